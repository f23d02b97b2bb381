#pragma once
// The switcher's side of the program feed: Program, and the clean feed, converted to NV12 once per tick
// for every output that takes them.
//
// The switcher thread keeps one EncoderFrames and calls `encoder_frames_tick` once per tick, after the
// tick's Program draw list is complete and before the Program shot, with the clean parts (Program's
// draw list before the source overlays, the squeezeback and the graphics overlay are applied) only while
// `wants_clean(feed)` holds, and with `at`, when the tick began: the pictures carry it as their place in
// the show. Program is read back only while an output takes it; the clean feed's picture target lives
// only while a clean output runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "compositor/compositor.h"
#include "output/program_feed.h"

namespace engine::output {

struct EncoderFrames {
  std::vector<uint8_t> program_buf;  // exchanged with the mailbox, so each tick refills an old frame
  std::vector<uint8_t> clean_buf;
  std::vector<uint8_t> portrait_buf;  // the switcher's portrait picture, drawn while the portrait encode runs
  std::optional<compositor::WorkTarget> clean_target;  // made on first use, dropped when unused
};

void encoder_frames_tick(EncoderFrames& st, ProgramFeed& feed, compositor::CompositorSlot& slot,
                         const std::vector<compositor::DrawPart>& program,
                         const std::vector<compositor::DrawPart>* clean, uint64_t time_ns, sys::Instant at = {});

}  // namespace engine::output
