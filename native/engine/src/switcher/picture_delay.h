#pragma once
// Pictures shown late, to meet sound that comes late: an id whose "source_fx" asks for a delay shows its
// source's picture of that many Program ticks ago, and so do the parts a composite with a delay shows.
//
//   delay_frames(ms, num, den)   a delay in whole Program frames, rounded to the nearest frame
//   PictureDelay::hold(...)      once a tick, after the sources presented the tick's pictures: keeps the
//                                picture of every source wanted late and puts each wanted lateness's
//                                picture into a layer of its own; `tick` is the tick's number on the
//                                clock's grid, so ticks the clock skipped still count as ticks
//   PictureDelay::find(id, d)    the layer showing source `id` d ticks late, with the picture's size
//
// Each source wanted late has a ring of its pictures, one entry per tick, oldest first, held as they came
// (NV12 or RGBA bytes, or a copy of a decoded ten-bit texture); ticks that showed the same picture share
// one copy (a tick the clock skipped shares the picture of the tick before it), and a ring holds the deepest lateness asked plus one ticks. Until a ring is that deep its oldest
// picture is shown, so a delay that starts holds the picture for its length and then runs late. A source
// nobody wants late has no ring: nothing is copied. The source's own layer keeps its current picture
// for everything else that shows it (the thumbnails, a single-source output).
//
// Switcher thread only. hold() takes the table, picture, compositor and GPU locks in that order.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compositor/compositor.h"
#include "raster/device.h"
#include "sources/manager.h"
#include "switcher/pictures.h"

namespace engine::switcher {

// The longest a picture is held: the add-input form's longest delay.
inline constexpr uint32_t kMaxDelayMs = 10000;

// ms at fps_num / fps_den frames a second in whole frames, halves rounded up; 0 for a rate of 0.
uint64_t delay_frames(uint32_t ms, uint32_t fps_num, uint32_t fps_den);

struct HeldPicture {
  std::vector<uint8_t> bytes;  // NV12 (luma, then interleaved chroma) or RGBA when `rgba`
  raster::TexturePtr texture;  // instead of the bytes: a copy of a decoded texture that is not NV12
  uint32_t width = 0, height = 0;
  bool rgba = false;
};
using HeldPtr = std::shared_ptr<HeldPicture>;

class PictureDelay {
 public:
  // Source id -> the latenesses (ticks, each above 0) it is shown at this tick.
  using Wants = std::map<std::string, std::set<uint64_t>>;

  void hold(const Wants& wants, SourceTable& table, compositor::CompositorSlot& comp, uint64_t tick);
  std::optional<Found> find(const std::string& id, uint64_t late) const;
  // Whether the last hold kept pictures of `id` (a wanted id that is no open source keeps none).
  bool holds(const std::string& id) const { return rings_.count(id) > 0; }
  // Bytes of the pictures the rings hold (a shared picture counted once).
  uint64_t held_bytes() const;
  // The latenesses of the last hold left without a layer because every late slot was taken.
  uint64_t refused() const { return refused_; }

 private:
  struct Ring {
    std::deque<HeldPtr> ticks;  // oldest first
    uint64_t count = 0;         // the source's picture count of the newest entry
    uint64_t tick = 0;          // the tick of the newest entry
    std::vector<HeldPtr> spare;  // pictures out of the ring, filled again once nobody else holds them
  };
  struct View {
    uint64_t layer = 0;
    HeldPtr shown;  // the picture in the layer
  };
  void take(Ring& ring, sources::SourcePicture& pic, size_t keep, uint64_t tick, compositor::Compositor* comp);
  HeldPtr spare_of(Ring& ring);

  std::map<std::string, Ring> rings_;
  std::map<std::pair<std::string, uint64_t>, View> views_;
  uint64_t refused_ = 0;
};

}  // namespace engine::switcher
