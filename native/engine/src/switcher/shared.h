#pragma once
// SwitcherShared: the one record through which the command loop steers the switcher thread.
//
// The command handlers write a member under that member's own lock and return; the switcher thread
// takes every member over at its fixed step of the next tick. Nothing here waits for a tick. Where two
// locks are held together the order is: composites before released slots, feed lanes before lane flags.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "compositor/layers.h"
#include "core/command.h"
#include "sys/clock.h"

namespace engine {

inline constexpr size_t kFeedLanes = 8;
inline constexpr size_t kOverlayQueueMax = 2;

// A web page's (or the phone's, a call's) sound is heard through the main program's mixer, which holds it
// behind the moment the renderer passed it on; its pictures come to the engine at once. Shown at the first
// tick after they came, they led their sound by anything from nothing to a frame, by the page's frame phase
// against the ticks (different at each start), and by more on a busy machine, whose browser passes its
// sound on later: beeps 12 to 45 ms after their flashes by run and load. Such a lane's pictures go to the
// tick nearest the moment the sound that came with them is heard: about 30 ms after they came on a quiet
// machine and up to 60 on a loaded one; taken between the two, nearer the quiet one's, as a sound that
// trails its picture a little is heard as natural and one that leads it is not.
inline constexpr int64_t kPageSoundLagNs = 40000000;
// Pictures of such a lane waiting for their tick: the hold and half a frame at 60 a second, inside the
// six textures the renderer lends of a view.
inline constexpr size_t kHeardFeedQueueMax = 4;

struct FedTexture {
  uint64_t handle = 0;
  uint64_t came_ns = 0;  // engine clock
};
static_assert(kFeedLanes <= compositor::layers::kFeedLaneCount);

struct StingerMove {
  std::string source;   // engine source id of the stinger clip
  uint64_t cut_ms = 0;  // when Program changes underneath it
};

// A move to a new Program source that is under way.
struct Transition {
  std::string to;
  std::optional<StingerMove> stinger;
  std::optional<float> tbar_p;  // present while the T-bar holds the move
  sys::Instant started{};
  uint64_t ms = 0;
  TransitionKind kind = TransitionKind::cut;
};

// The main group: Program, Preview, the move under way and the overlay switch share one lock.
struct SwitcherMain {
  std::optional<std::string> program;
  std::optional<std::string> preview;
  std::optional<Transition> transition;
  bool overlay = false;
};

struct Composite {
  std::vector<CompPart> parts;
  uint64_t slot = compositor::layers::kFirstComposite;
  std::array<float, 4> bg{};
};

struct SqueezeRect {
  bool on = false;
  std::array<float, 4> rect{};
};

struct SqueezeAnim {
  bool on = false;
  std::array<float, 4> target{};
  double start = 0, out = 0, ms = 0;  // wall-clock milliseconds since 1970; length of one move
};

// A copy of Program the switcher is asked to keep at a size.
struct FeedRequest {
  bool on = false;
  uint32_t width = 0, height = 0;
};

struct SwitcherShared {
  std::mutex main_mu;
  SwitcherMain main;

  std::mutex preview_overlay_mu;
  std::optional<std::string> preview_overlay;

  std::mutex composites_mu;
  std::map<std::string, Composite> composites;  // ordered by the bytes of the id
  std::mutex released_mu;
  std::vector<uint64_t> released_slots;

  std::mutex overlay_mu;
  std::deque<uint64_t> overlay_handles;  // at most kOverlayQueueMax wait
  std::atomic<uint64_t> dropped_overlays{0};

  std::mutex feed_textures_mu;
  std::array<std::deque<FedTexture>, kFeedLanes> feed_textures{};  // oldest first
  std::array<bool, kFeedLanes> feed_heard{};  // the lane's pictures wait for the sound heard with them
  std::mutex feed_lanes_mu;
  std::unordered_map<std::string, size_t> feed_lanes;  // at most one id per lane, one lane per id
  std::mutex lane_changed_mu;
  std::array<bool, kFeedLanes> lane_changed{};

  std::mutex squeeze_rect_mu;
  SqueezeRect squeeze_rect;
  std::mutex squeeze_anim_mu;
  SqueezeAnim squeeze_anim;

  // The path of the Program still asked for; a newer request replaces one not yet served.
  std::mutex shot_mu;
  std::optional<std::string> shot_path;

  // "monitor_textures": taken by the switcher on a monitor-period tick while it has no monitor ring.
  std::atomic<bool> monitor_textures_wanted{false};
  // "monitor_size": the size the main program shows Program's (0) and Preview's (1) monitor at, width in
  // the high half, height in the low; 0: the ring's own size.
  std::array<std::atomic<uint64_t>, 2> monitor_shown{};
  // "portrait_monitor": the portrait monitor's size, followed by the portrait output.
  std::mutex portrait_mu;
  FeedRequest portrait_request;
  // The portrait ring's leases: when each of its twelve textures was lent ("monitor_release" ends one).
  std::mutex portrait_leases_mu;
  std::array<std::optional<sys::Instant>, 12> portrait_leases{};
  // "ndi_program", "call_return" and "decklink_program": the copies of Program the feeds keep.
  std::mutex ndi_mu;
  FeedRequest ndi_request;
  std::mutex call_mu;
  FeedRequest call_request;
  std::mutex decklink_mu;
  FeedRequest decklink_request;

  // Raised by the command loop at shutdown; the thread leaves at the end of its tick (or its wait).
  std::atomic<uint8_t> stop{0};
};

}  // namespace engine
