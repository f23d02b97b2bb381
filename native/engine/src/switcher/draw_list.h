#pragma once
// The Program draw list of a tick, assembled in a fixed order: the Program part (or the parts of the
// move under way, with a stinger on top), then the source overlays at their fade levels, then the
// squeezeback over all of those; the graphics overlay goes on top afterwards, never squeezed.
//
//   overlay_level(entry, now)          an overlay's fade level, 0..1 (0.45 s each way)
//   overlay_parts(settings, now, f)    prunes finished fades and gives the overlay parts in order
//   draw_program_list(...)             the one call of the composing step that turns the Program part into
//                                      the finished list below the graphics overlay
//   preview_parts(...)                 what Preview shows: its source alone, or Program with the Preview
//                                      overlay's source laid over it
//   read_graphics_frame / graphics_from_section    the CPU path of the graphics overlay: the latest
//                                      complete frame the main program wrote into the engine section
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compositor/compositor.h"
#include "sources/source_settings.h"
#include "switcher/shared.h"
#include "sys/clock.h"
#include "sys/section.h"

namespace engine::switcher {

// The part of a source id this tick, or none; `overlay` asks for the contained fit of a source overlay.
using PartFor = std::function<std::optional<compositor::DrawPart>(const std::string& id, bool overlay)>;

float overlay_level(const sources::OverlayEntry& e, sys::Instant now);

// Under the overlays lock (held while the parts are built): drops entries whose fade-out is complete and
// gives the part of each remaining one with its opacity times its level.
std::vector<compositor::DrawPart> overlay_parts(sources::SourceSettings& settings, sys::Instant now,
                                                      const PartFor& part_for);

struct ProgramListInputs {
  const SwitcherMain* state = nullptr;
  sys::Instant now{};       // the tick's instant, on the program clock
  double wall_ms = 0;       // the wall clock for squeezebacks
  uint32_t width = 0, height = 0;
  PartFor part_for;
  sources::SourceSettings* settings = nullptr;  // source overlays; none: no overlays
  SwitcherShared* shared = nullptr;             // squeezebacks; none: no squeezeback
  // When set, receives the list as it stands before the source overlays and the squeezeback (the clean feed).
  std::vector<compositor::DrawPart>* clean = nullptr;
};

// `list` holds the Program part (or nothing when Program has no picture) and, possibly, parts before it.
// `program_at` is the Program part's index.
void draw_program_list(std::vector<compositor::DrawPart>& list, std::optional<size_t> program_at,
                       const ProgramListInputs& in);

// With a Preview overlay id: the finished Program list followed by the overlay's part (when it has one).
// Without: the Preview source's part alone, or nothing.
std::vector<compositor::DrawPart> preview_parts(const std::vector<compositor::DrawPart>& program,
                                                      bool overlay_id,
                                                      const std::optional<compositor::DrawPart>& preview,
                                                      const std::optional<compositor::DrawPart>& overlay);

// The graphics overlay's full-frame part in its layer slot.
compositor::DrawPart graphics_part();

// Copies the section's latest graphics frame into `buf` when it is new (not `last`), not 0, complete
// (its slot's sequence is 2n before and after the copy) and W x H; gives its number, or none.
std::optional<uint32_t> read_graphics_frame(const sys::Section& s, uint32_t W, uint32_t H, uint32_t last,
                                            std::vector<uint8_t>& buf);

// What the CPU path keeps between ticks.
struct GraphicsFrames {
  uint32_t last = 0;  // the last frame number uploaded; 0: none yet
  // Two frames taking turns: a frame is handed over to the layer slot, which draws from it while it shows
  // it, and the next is read into the other one, which nothing else holds.
  std::array<std::shared_ptr<std::vector<uint8_t>>, 2> bufs;
};

// Uploads a new frame into the graphics layer slot (under the compositor and GPU locks); true when the graphics
// part is to be drawn: a new upload, or the previous picture again once one was uploaded.
bool graphics_from_section(const sys::Section& s, compositor::CompositorSlot& comp, uint32_t W, uint32_t H,
                           GraphicsFrames& g);

}  // namespace engine::switcher
