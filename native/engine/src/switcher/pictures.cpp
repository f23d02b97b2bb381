/*
 * Answers, for a source id, which compositor layer shows it and at what size. The routes into the
 * layers differ: an open source's layer is only looked up here, a feed lane's texture is put in by
 * take(), and a feeds-section picture is copied inside find() itself. FeedLanes::find() therefore
 * reflects the last take(), which has to run first for a tick's answers to be current.
 */
#include "switcher/pictures.h"

#include <cstring>

#include "compositor/layers.h"
#include "core/sections.h"
#include "raster/gpu_lock.h"
#include "switcher/state.h"
#include "sys/texture.h"

namespace engine::switcher {

Lookup OpenSources::find(const std::string& id) {
  std::shared_ptr<sources::SourcePicture> pic;
  uint64_t layer = 0;
  {
    std::lock_guard lk(table_->mu);
    auto it = table_->entries.find(id);
    if (it == table_->entries.end() || !it->second.source.picture) return {};
    // The shared pointer keeps the picture alive after the table lock is dropped, so the table and
    // picture locks are not held together here.
    pic = it->second.source.picture;
    layer = it->second.layer;
  }
  std::lock_guard pl(pic->mu);
  if ((!pic->bytes.empty() || pic->texture) && pic->width && pic->height) {
    last_[id] = Last{layer, pic->width, pic->height};
    return {true, Found{layer, pic->width, pic->height}};
  }
  // A source reopened under its id (a paused clip started for a take, a seek, a restarted stream)
  // keeps its layer, and the layer its last picture, until the new reader's first picture replaces it.
  // A closed source's layer is released, so a later source never draws an old one's picture from it.
  auto last = last_.find(id);
  // The layer must match too: an id remembered on layer 40 that now has layer 41 is known but
  // without a picture until its new one arrives.
  if (last != last_.end() && last->second.layer == layer)
    return {true, Found{layer, last->second.width, last->second.height}};
  return {true, std::nullopt};
}

namespace {

// A lent handle the engine never opened goes back to its lender; one it holds is dropped.
void close_fed(uint64_t handle) {
  if (handle != 0 && !sys::closeSharedHandle(handle)) sys::returnSharedHandle(handle);
}

}  // namespace

void FeedLanes::take(SwitcherShared& s, compositor::CompositorSlot& slot, uint64_t tick_ns) {
  {
    // Flags are cleared before the due textures are taken; the other way round, a picture arriving
    // this tick for a reassigned lane would be wiped.
    std::lock_guard lk(s.lane_changed_mu);
    for (size_t i = 0; i < kFeedLanes; ++i)
      if (s.lane_changed[i]) {
        s.lane_changed[i] = false;
        lanes_[i].has_picture = false;
      }
  }
  const sources::ProgramClockView clock = sources::read_program_clock();
  for (size_t i = 0; i < kFeedLanes; ++i) {
    DueFeed due = take_due_feed(s, i, tick_ns, clock);
    for (uint64_t h : due.passed) close_fed(h);
    if (!due.shown) continue;
    std::lock_guard lk(slot.mu);
    if (!slot.compositor) {
      close_fed(*due.shown);
      continue;
    }
    ENGINE_GPU_GUARD();
    if (auto size = slot.compositor->set_layer_shared_texture(compositor::layers::kFirstFeedLane + i, *due.shown))
      lanes_[i] = Lane{true, size->first, size->second};
  }
  // Copied under the lock, so find() needs none and sees one mapping until the next take().
  std::lock_guard lk(s.feed_lanes_mu);
  lane_map_ = s.feed_lanes;
}

Lookup FeedLanes::find(const std::string& id, uint32_t W, uint32_t H) const {
  auto l = lane_map_.find(id);
  if (l == lane_map_.end() || l->second >= kFeedLanes || !lanes_[l->second].has_picture) return {};
  const Lane& lane = lanes_[l->second];
  uint32_t w = lane.width, h = lane.height;
  // One missing dimension replaces both, so the size is never half the lane's and half the
  // caller's.
  if (!w || !h) w = W, h = H;
  return {true, Found{compositor::layers::kFirstFeedLane + l->second, w, h}};
}

Lookup FeedsSection::find(const std::string& id) {
  if (!feeds_) return {};
  sys::Section& f = *feeds_;
  uint64_t stride = slot_stride(width_, height_);
  for (uint32_t k = 0; k < compositor::layers::kFeedsPictureCount; ++k) {
    using protocol::FeedSlotHead;
    uint64_t off = protocol::picture_slot_offset(stride, k);
    if (off + stride > f.size()) break;
    uint32_t keylen = f.load32(off + offsetof(FeedSlotHead, key_length));
    // The length is bounded by the key field before the compare, and must equal the id's, so
    // "cam1" does not match "cam10".
    if (keylen < 1 || keylen > sizeof(FeedSlotHead::key) || keylen != id.size()) continue;
    if (std::memcmp(f.data() + off + offsetof(FeedSlotHead, key), id.data(), keylen) != 0) continue;
    uint32_t seq = f.load32(off + offsetof(FeedSlotHead, sequence));
    uint32_t w = f.load32(off + offsetof(FeedSlotHead, width)), h = f.load32(off + offsetof(FeedSlotHead, height));
    const uint64_t layer = compositor::layers::kFirstFeedsPicture + k;
    auto cached = seq_.find(id);
    // With 6 copied last, 6 is not copied again, 7 is passed over as odd, and 8 is copied. The
    // size limits bound the copy below.
    if (seq != 0 && seq % 2 == 0 && (cached == seq_.end() || cached->second != seq) && w >= 1 && w <= width_ &&
        h >= 1 && h <= height_) {
      size_t bytes = size_t(w) * h * 4;
      copy_.resize(bytes);
      // Copied privately first, so a torn picture is dropped before it reaches the layer.
      std::memcpy(copy_.data(), f.data() + off + sizeof(FeedSlotHead), bytes);
      if (f.load32(off + offsetof(FeedSlotHead, sequence)) == seq) {  // not torn by a writer meanwhile
        std::lock_guard cl(slot_->mu);
        if (slot_->compositor) {
          ENGINE_GPU_GUARD();
          slot_->compositor->upload_rgba(layer, copy_.data(), bytes, w, h);
        }
        seq_[id] = seq;
      }
    }
    if (seq_.count(id)) return {true, Found{layer, w, h}};
    return {true, std::nullopt};
  }
  return {};
}

}  // namespace engine::switcher
