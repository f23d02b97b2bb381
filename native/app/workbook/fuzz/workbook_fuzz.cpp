// Feeds arbitrary bytes to the readers the schedule import runs on a picked file: the workbook
// reader (and through it the container, the decoder, the XML scan and the fills), the CSV reader and
// the time cells. Beyond the sanitizers it checks that every text a grid holds is valid UTF-8, that a
// failed read leaves the grid as it was and says why, and that the decoder keeps to its limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/workbook/csv.h"
#include "app/workbook/sheet.h"
#include "app/workbook/time_cells.h"
#include "app/workbook/zip.h"
#include "sys/lines.h"

namespace {

using namespace tavonel::workbook;

void checkGrid(const SheetGrid& g) {
  const auto hour = [](std::string_view t) { return t.size() == 1 && t[0] >= '0' && t[0] <= '9' ? (t[0] - '0') * 60 : -1; };
  for (const auto& [pos, cell] : g.cells) {
    if (pos.first < 0 || pos.second < 0 || !sys::isValidUtf8(cell.text)) std::abort();
    int s, e;
    const int m = cellMinutes(cell, hour);
    if (m < -1 || m > 1440) std::abort();
    if (parseTimeRange(cell, hour, s, e) && (s < 0 || e < 0 || e > 1440)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  SheetGrid grid;
  grid.cells[{0, 0}] = SheetCell{"sentinel"};
  std::string error;
  if (readXlsxSheet(bytes, grid, &error)) {
    checkGrid(grid);
  } else if (error.empty() || grid.cells.size() != 1 || grid.cells.begin()->second.text != "sentinel") {
    std::abort();
  }
  checkGrid(readCsvGrid(bytes));
  std::string out;
  const size_t limit = size * 4;
  inflateRaw(bytes, out, limit);
  if (out.size() > limit) std::abort();
  return 0;
}
