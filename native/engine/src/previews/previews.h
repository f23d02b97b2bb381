#pragma once
// The previews thread: a small moving picture of every engine source for the main program.
//
// One thread per previews instance ("previews" command) wakes at the asked rate (at most 30 a second),
// draws each source whose picture changed and hands the result over one of two ways:
//   memory path  the picture is read back one tick later and written into the source's cell of the
//                previews section, under the cell's sequence word (odd while written)
//   grid path    once the main program asked for the thumbnail grid ("thumb_textures"), the picture is
//                drawn straight into the grid texture the main program does not hold, which is then
//                announced with "thumb_frame" once the device has finished it
// Cell 64 of the grid is the inspection cell: colour bars or the inspected source ("inspect").
//
//   run(args)          the thread body; returns once the stop flag is up
//   gives_way(...)     whether a tick leaves its drawing to Program: while Program's ticks are pressed
//                      for time the previews draw at most once a second, so they still move
//   period_ms(fps)     the tick period
//   letterbox / fit    the placement of a source picture in a cell
//   inspect_part       the inspection cell's part
//   bars_picture       the 640 x 360 colour bars
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "compositor/compositor.h"
#include "core/events.h"
#include "sources/manager.h"
#include "sources/previews.h"
#include "sources/source_settings.h"
#include "sys/section.h"

namespace engine::previews {

struct Args {
  EventSender events;
  std::shared_ptr<sys::Section> section;
  std::shared_ptr<SourceTable> sources;
  std::shared_ptr<compositor::CompositorSlot> compositor;
  std::shared_ptr<std::atomic<bool>> stop;
  uint32_t fps = 15;
  std::shared_ptr<PreviewsShared> shared;
  std::shared_ptr<sources::SourceSettings> settings;  // the engine-wide fit mode
};

void run(Args a);

// 1000 / min(fps, 30) ms; one second for 0.
uint32_t period_ms(uint32_t fps);

// Program was pressed within the last half second (pressed_ns, 0 for never) and the previews drew less
// than a second ago (drawn_ns, 0 for never): the tick draws nothing. All on the monotonic clock.
bool gives_way(int64_t pressed_ns, int64_t drawn_ns, int64_t now_ns);

using Rect = std::array<float, 4>;
// A sw x sh picture in a W x H cell, whole and centred.
Rect letterbox(uint32_t sw, uint32_t sh, uint32_t W, uint32_t H);
// By the engine-wide fit mode: 0 (and anything but 1 and 2) fit, 1 fill, 2 stretch.
Rect fit(uint8_t mode, uint32_t sw, uint32_t sh, uint32_t W, uint32_t H);

// effects: the picture effects the cell shows the picture through ("@bars" for the bars, "@feed" for the
// feed editor's copy, else the source's own), or none.
compositor::DrawPart inspect_part(const Inspection& inspection, uint64_t layer, uint32_t sw, uint32_t sh, uint32_t W,
                                  uint32_t H, uint8_t fit_mode,
                                  const std::shared_ptr<const protocol::SourceFx>& effects = nullptr);

inline constexpr uint32_t kBarsWidth = 640, kBarsHeight = 360;
std::vector<uint8_t> bars_picture();

// Writes a picture into cell `slot` of a previews section: sequence s becomes odd, the pixels (at most one
// cell's bytes) are copied, and the sequence ends 2 above an even start.
void write_cell(sys::Section& s, uint32_t slot, const std::vector<uint8_t>& picture);

}  // namespace engine::previews
