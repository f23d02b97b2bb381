#pragma once
// What the previews share with the rest of the engine:
//   PreviewsHolder   the current previews section, made and replaced by the "previews" command (none
//                    before the first); the source manager labels a source's cell in it, the previews
//                    thread draws the sources' cells and the switcher the "@program" and "@preview" cells
//   PreviewsShared   the thumbnail-grid request ("thumb_textures") and the inspection choice ("inspect")
//                    that the previews thread takes up on its next tick, and when Program's tick was last
//                    pressed for time, which the previews give way to
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sys/section.h"

namespace engine {

struct PreviewsHolder {
  std::mutex mu;
  std::shared_ptr<sys::Section> section;
};

// The source shown in the inspection cell, or the colour bars; `serial` moves on with every change.
struct Inspection {
  std::optional<std::string> id;  // absent until an "inspect" names one, and again after an empty id
  bool bars = false;
  bool feed = false;  // the source as it arrives, without its look
  uint64_t serial = 0;
};

struct PreviewsShared {
  std::atomic<bool> thumb_textures_wanted{false};
  // The monotonic clock's nanoseconds at the last tick of Program that ran late or whose work took most
  // of its period; 0 while none has.
  std::atomic<int64_t> program_pressed_ns{0};
  std::mutex inspection_mu;
  Inspection inspection;
};

}  // namespace engine
