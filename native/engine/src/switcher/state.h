#pragma once
// The switcher commands as changes of SwitcherShared: Program and Preview, takes, T-bar moves, the end of
// a timed move, composites, overlay and feed textures, feed lanes and squeezebacks.
//
// The functions on SwitcherMain expect the caller to hold the main lock; the ones on SwitcherShared take
// the locks they need themselves. Handles that the engine must close are handed back, never closed here.
#include <optional>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "sources/decode_pacing.h"
#include "switcher/shared.h"
#include "sys/clock.h"

namespace engine::switcher {

void apply_set(SwitcherMain& m, const SwitcherSet& c);
void apply_take(SwitcherMain& m, const Take& c, sys::Instant now);
void apply_tbar(SwitcherMain& m, const Tbar& c, sys::Instant now);
// Ends a timed move whose length has run out at `now`: Program becomes its target and the old Program
// goes to Preview. True when it ended one. A move held by the T-bar never ends here.
bool complete_due(SwitcherMain& m, sys::Instant now);

// "composite_set": keeps or removes a composite; a removed one's layer slot is queued for release.
void apply_composite(SwitcherShared& s, const CompositeSet& c);

// Queues an overlay handle; gives the handles pushed out of the queue (to be closed unless 0).
std::vector<uint64_t> push_overlay_handle(SwitcherShared& s, uint64_t handle);
// Stores a feed handle that came at `came_ns` (engine clock) on its lane; gives the handles to close: the
// one it replaced (a heard lane's oldest once kHeardFeedQueueMax wait), or this one when the lane is 8 or
// more.
std::vector<uint64_t> put_feed_texture(SwitcherShared& s, size_t lane, uint64_t handle, uint64_t came_ns);
// The lane's picture for a tick due at `tick_ns`: the newest waiting one, of a heard lane the newest whose
// sound is heard nearest this tick or before it (by the program clock `c`); the ones it passed over go
// back to be closed.
struct DueFeed {
  std::optional<uint64_t> shown;
  std::vector<uint64_t> passed;
};
DueFeed take_due_feed(SwitcherShared& s, size_t lane, uint64_t tick_ns, const sources::ProgramClockView& c);
void apply_feed_lane(SwitcherShared& s, const FeedLane& c);
void apply_squeeze(SwitcherShared& s, const Squeeze& c);

}  // namespace engine::switcher
