#include "switcher/picture_delay.h"

#include <algorithm>
#include <unordered_set>

#include "compositor/layers.h"
#include "raster/gpu_lock.h"

namespace engine::switcher {

namespace {

// Pictures kept out of a ring for refilling: enough for the ones the layers still draw from.
constexpr size_t kSpareMost = 4;

uint64_t bytes_of(const HeldPicture& h) { return h.texture ? h.texture->slice_bytes : h.bytes.size(); }

}  // namespace

uint64_t delay_frames(uint32_t ms, uint32_t fps_num, uint32_t fps_den) {
  if (fps_num == 0 || fps_den == 0) return 0;
  const uint64_t den = uint64_t(fps_den) * 1000;
  return (uint64_t(ms) * fps_num * 2 + den) / (den * 2);
}

HeldPtr PictureDelay::spare_of(Ring& ring) {
  for (auto it = ring.spare.begin(); it != ring.spare.end(); ++it) {
    if (it->use_count() != 1) continue;
    HeldPtr p = std::move(*it);
    ring.spare.erase(it);
    return p;
  }
  return std::make_shared<HeldPicture>();
}

// The source's picture of this tick onto the ring's end: the newest entry again when the picture did not
// change, else a copy. Called with the picture's lock, and the compositor's and the GPU lock when `comp`.
void PictureDelay::take(Ring& ring, sources::SourcePicture& pic, size_t keep, uint64_t tick, compositor::Compositor* comp) {
  // Ticks the clock skipped since the last entry showed what that entry showed: without them a delay
  // would run later by every skipped tick until the ring filled again.
  if (!ring.ticks.empty() && tick > ring.tick + 1) {
    const uint64_t skipped = std::min<uint64_t>(tick - ring.tick - 1, keep);
    for (uint64_t i = 0; i < skipped; ++i) ring.ticks.push_back(ring.ticks.back());
  }
  ring.tick = tick;
  const bool has = pic.count != 0 && (!pic.bytes.empty() || pic.texture);
  if (!has || (!ring.ticks.empty() && pic.count == ring.count)) {
    // Nothing new: the tick shows what the one before it showed (a source still without a picture adds
    // nothing).
    if (!ring.ticks.empty()) ring.ticks.push_back(ring.ticks.back());
  } else {
    HeldPtr h = spare_of(ring);
    const compositor::LayerPicture lp = layer_picture(pic);
    h->width = lp.width;
    h->height = lp.height;
    h->rgba = lp.rgba;
    if (lp.texture) {
      // A ten-bit decoded picture: the decoder would make a texture for every one held, and keep them all
      // after the delay is gone, so it is copied into one of the ring's own.
      h->bytes.clear();
      raster::Device* dev = comp ? comp->backend().device.get() : nullptr;
      const auto& want = lp.texture->desc;
      if (!h->texture || h->texture->desc.width != want.width || h->texture->desc.height != want.height ||
          h->texture->desc.format != want.format) {
        h->texture.reset();
        if (dev) {
          raster::TextureDesc d;
          d.width = want.width, d.height = want.height, d.format = want.format;
          if (auto t = dev->create_texture(d)) h->texture = *t;
        }
      }
      if (h->texture && dev) dev->copy(h->texture, lp.texture);
      else h->texture.reset();
    } else {
      h->texture.reset();
      h->bytes.assign(lp.bytes, lp.bytes + lp.size);
    }
    if (h->texture || !h->bytes.empty()) {
      ring.ticks.push_back(std::move(h));
      ring.count = pic.count;
    } else if (!ring.ticks.empty()) {
      ring.ticks.push_back(ring.ticks.back());
    }
  }
  while (ring.ticks.size() > keep) {
    HeldPtr old = std::move(ring.ticks.front());
    ring.ticks.pop_front();
    // Ticks that showed one picture sit side by side: it is out of the ring once the next is another.
    if (ring.ticks.empty() || ring.ticks.front() != old) {
      ring.spare.push_back(std::move(old));
      if (ring.spare.size() > kSpareMost) ring.spare.erase(ring.spare.begin());
    }
  }
}

void PictureDelay::hold(const Wants& wants, SourceTable& table, compositor::CompositorSlot& slot, uint64_t tick) {
  std::vector<uint64_t> released;
  for (auto it = views_.begin(); it != views_.end();) {
    auto w = wants.find(it->first.first);
    if (w != wants.end() && w->second.count(it->first.second)) {
      ++it;
      continue;
    }
    released.push_back(it->second.layer);
    it = views_.erase(it);
  }
  for (auto it = rings_.begin(); it != rings_.end();) {
    if (wants.count(it->first)) ++it;
    else it = rings_.erase(it);
  }

  {
    std::lock_guard tl(table.mu);
    for (const auto& [id, lates] : wants) {
      auto e = table.entries.find(id);
      if (e == table.entries.end() || !e->second.source.picture || lates.empty()) {
        // A source that is not open shows nothing, late or not.
        rings_.erase(id);
        for (auto v = views_.lower_bound({id, 0}); v != views_.end() && v->first.first == id;) {
          released.push_back(v->second.layer);
          v = views_.erase(v);
        }
        continue;
      }
      Ring& ring = rings_[id];
      sources::SourcePicture& pic = *e->second.source.picture;
      std::lock_guard pl(pic.mu);
      std::lock_guard cl(slot.mu);
      ENGINE_GPU_GUARD();
      take(ring, pic, static_cast<size_t>(*lates.rbegin()) + 1, tick, slot.compositor.get());
    }
  }

  refused_ = 0;
  std::lock_guard cl(slot.mu);
  compositor::Compositor* comp = slot.compositor.get();
  if (!comp) return;
  ENGINE_GPU_GUARD();
  for (uint64_t layer : released) comp->release_layer(layer);
  std::unordered_set<uint64_t> taken;
  for (const auto& [key, v] : views_) taken.insert(v.layer);
  for (const auto& [id, lates] : wants) {
    auto r = rings_.find(id);
    if (r == rings_.end() || r->second.ticks.empty()) continue;
    const std::deque<HeldPtr>& ticks = r->second.ticks;
    for (uint64_t late : lates) {
      const HeldPtr& due = ticks.size() > late ? ticks[ticks.size() - 1 - late] : ticks.front();
      auto v = views_.find({id, late});
      if (v == views_.end()) {
        uint64_t layer = compositor::layers::kFirstDelayed;
        const uint64_t end = layer + compositor::layers::kDelayedCount;
        while (layer < end && taken.count(layer)) ++layer;
        if (layer == end) {
          ++refused_;
          continue;
        }
        taken.insert(layer);
        v = views_.emplace(std::make_pair(id, late), View{layer, nullptr}).first;
      }
      if (v->second.shown == due) continue;
      v->second.shown = due;
      compositor::LayerPicture lp;
      lp.width = due->width;
      lp.height = due->height;
      lp.rgba = due->rgba;
      if (due->texture) {
        lp.texture = due->texture;
      } else {
        // The layer draws from the held bytes where they lie; they are filled again only once it let go.
        lp.bytes = due->bytes.data();
        lp.size = due->bytes.size();
        lp.keep = due;
      }
      comp->set_layer_video(v->second.layer, lp);
    }
  }
}

std::optional<Found> PictureDelay::find(const std::string& id, uint64_t late) const {
  auto v = views_.find({id, late});
  if (v == views_.end() || !v->second.shown) return std::nullopt;
  return Found{v->second.layer, v->second.shown->width, v->second.shown->height};
}

uint64_t PictureDelay::held_bytes() const {
  uint64_t total = 0;
  for (const auto& [id, ring] : rings_) {
    const HeldPicture* last = nullptr;
    for (const HeldPtr& h : ring.ticks) {
      if (h.get() == last) continue;
      last = h.get();
      total += bytes_of(*h);
    }
  }
  return total;
}

}  // namespace engine::switcher
