#pragma once
// Where an output's picture thread takes its frames: one route per kind of picture, behind one interface.
//
//   from_section    Program's RGBA frames of the engine section (what the main program composes), as
//                   they are or converted to NV12 (route_section.cpp)
//   from_feed       the switcher's Program or clean feed, already NV12 (route_feed.cpp)
//   from_portrait   the switcher's portrait picture, NV12 at the portrait size (route_feed.cpp)
//   from_source     one open source, fitted into the frame on the compositor (route_source.cpp)
//
// pick_route (route.cpp) is the one place that chooses the route of a "start" command.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sections.h"
#include "output/program_feed.h"
#include "sys/clock.h"

namespace compositor {
struct CompositorSlot;
class Compositor;
}  // namespace compositor

namespace engine {
struct SourceTable;
}

namespace engine::output {

class PictureRoute {
 public:
  virtual ~PictureRoute() = default;
  // The frame of this tick: W x H RGBA, or W x H x 3 / 2 NV12 when the route converts. `fresh` tells
  // whether it is a new picture; an error of the compositor ends the output.
  struct Frame {
    const std::vector<uint8_t>* bytes = nullptr;
    bool fresh = false;
    std::optional<std::string> error;
  };
  virtual Frame next() = 0;
  // Routes whose pictures carry their place in the show (the switcher's, by the tick they were composed
  // for): waits until the newest picture is one of `from` or later, or until `until`, and returns the
  // newest picture's place then (none before the first). Other routes answer none at once.
  virtual std::optional<sys::Instant> wait_for(sys::Instant from, sys::Instant until) {
    (void)from, (void)until;
    return std::nullopt;
  }
};

// An output's clock of frame `period` begins with one of the switcher's ticks when its route's pictures
// carry their place in the show: slot n then holds the picture of the tick that began with it, and the
// sound lined up with the first slot meets every picture at its own time. The first picture is waited
// for (up to `wait`); the clock begins at the last tick on that picture's grid that is not in the future.
// Other routes' clocks begin `now`; one whose first picture did not come, when the wait ended.
sys::Instant clock_start(PictureRoute& route, sys::Instant now, sys::Nanos period, sys::Nanos wait);
// Before the slot beginning at `due` takes its picture: the picture of the tick that began with it comes
// once Program is composed, so it is waited for, up to kSlotWait past the slot. A picture from within
// half a period before the slot is its own; a route whose newest picture is older than a second (nothing
// composes) is not waited for.
inline constexpr std::chrono::milliseconds kSlotWait{100};
void wait_for_slot(PictureRoute& route, sys::Instant due, sys::Nanos period);

// What a route may read.
struct RouteInputs {
  std::shared_ptr<sys::Section> main;  // the engine section
  EngineParams params;
  std::shared_ptr<ProgramFeed> feed;
  std::shared_ptr<compositor::CompositorSlot> compositor;
  std::shared_ptr<SourceTable> sources;
};

// Frames of the engine section, RGBA or (nv12) converted.
std::unique_ptr<PictureRoute> from_section(const RouteInputs& in, bool nv12);
// The Program feed or (clean) the clean feed; the route counts as one of the feed's consumers while it
// lives, so the switcher converts the feed only while someone takes it.
std::unique_ptr<PictureRoute> from_feed(const RouteInputs& in, bool clean);
// The switcher's portrait picture at width x height (even, 16..4096); the route counts as the portrait's
// consumer while it lives and names the size the switcher draws it at.
std::unique_ptr<PictureRoute> from_portrait(const RouteInputs& in, uint32_t width, uint32_t height);
// The open source `id`.
std::unique_ptr<PictureRoute> from_source(const RouteInputs& in, const std::string& id);

// The route of a "start" command's "source": with the compositor (`convert`), "@program" and "@clean"
// take the switcher's feeds, another id that source, and none the section converted to NV12; without
// it, the section's RGBA frames.
std::unique_ptr<PictureRoute> pick_route(const RouteInputs& in, bool convert, const std::optional<std::string>& source);

// Composes one layer into the frame and reads it back as NV12, under the compositor's lock and the GPU
// lock, after `fill` has put the picture into the layer. A slot without a compositor leaves `nv12` as it is.
std::optional<std::string> compose_one(compositor::CompositorSlot& slot, const float dst[4], uint64_t layer,
                                       const std::function<void(compositor::Compositor&)>& fill,
                                       std::vector<uint8_t>& nv12);

}  // namespace engine::output
