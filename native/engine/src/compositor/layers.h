#pragma once
// The compositor's layer slot numbers: which slot holds which picture. Every module that puts a picture
// into a slot takes its number from here.
//
//   0          the graphics overlay: the main program's graphics frames or its shared texture
//   1 .. 64    open sources, one slot each, given by the source manager
//   80         the colour bars of the thumbnail grid's inspection cell
//   89         Program's RGBA frames an output uploads for conversion
//   90 .. 97   the main program's feed lanes (shared textures)
//   100 .. 103 pictures of the feeds section
//   104 .. 143 sources shown late: one slot for each source and delay the switcher shows
//   150 .. 170 the portrait pass's own pictures
//   200 ..     composites the switcher keeps
#include <cstdint>

namespace compositor::layers {

inline constexpr uint64_t kGraphics = 0;
inline constexpr uint64_t kFirstSource = 1;
inline constexpr uint64_t kSourceCount = 64;
inline constexpr uint64_t kInspectBars = 80;
inline constexpr uint64_t kOutputUpload = 89;
inline constexpr uint64_t kFirstFeedLane = 90;
inline constexpr uint64_t kFeedLaneCount = 8;
inline constexpr uint64_t kFirstFeedsPicture = 100;
inline constexpr uint64_t kFeedsPictureCount = 4;
inline constexpr uint64_t kFirstDelayed = 104;
inline constexpr uint64_t kDelayedCount = 40;
inline constexpr uint64_t kFirstPortrait = 150;
inline constexpr uint64_t kFirstComposite = 200;

static_assert(kFirstSource + kSourceCount <= kOutputUpload);
static_assert(kFirstSource + kSourceCount <= kInspectBars && kInspectBars < kOutputUpload);
static_assert(kOutputUpload < kFirstFeedLane);
static_assert(kFirstFeedLane + kFeedLaneCount <= kFirstFeedsPicture);
static_assert(kFirstFeedsPicture + kFeedsPictureCount <= kFirstDelayed);
static_assert(kFirstDelayed + kDelayedCount <= kFirstPortrait && kFirstPortrait < kFirstComposite);

}  // namespace compositor::layers
