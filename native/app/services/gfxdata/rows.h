#pragma once
// How many rows the source of each data-driven graphic had when it was last read, for whatever steps
// through the rows (the main window's Next and Previous data row): host.service<gfxdata::Rows>(). The
// graphics-data feature answers; until it does, no graphic has any.
#include <functional>
#include <string>

namespace tavonel::gfxdata {

struct Rows {
  std::function<int(const std::string& id)> count;
  int of(const std::string& id) const { return count ? count(id) : 0; }
};

}  // namespace tavonel::gfxdata
