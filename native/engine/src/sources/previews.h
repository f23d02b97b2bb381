#pragma once
// The current previews section: made and replaced by the "previews" command (none before the first).
// Each source's picture thread writes its cell into it and the switcher its "@program" and "@preview"
// cells; a writer takes the section under the lock and writes after letting go.
#include <memory>
#include <mutex>

#include "sys/section.h"

namespace engine {

struct PreviewsHolder {
  std::mutex mu;
  std::shared_ptr<sys::Section> section;
};

}  // namespace engine
