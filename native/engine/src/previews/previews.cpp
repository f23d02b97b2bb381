#include "previews/previews.h"

#include "compositor/looks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>

#include "compositor/layers.h"
#include "protocol/sections.h"
#include "raster/gpu_lock.h"

namespace engine::previews {

using compositor::DrawPart;

namespace {

float min_num(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float max_num(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

Rect placed(float scale, uint32_t sw, uint32_t sh, uint32_t W, uint32_t H) {
  float w = scale * float(sw) / float(W), h = scale * float(sh) / float(H);
  return {(1 - w) / 2, (1 - h) / 2, w, h};
}

DrawPart part_at(const Rect& r, uint64_t layer) {
  DrawPart p;
  std::memcpy(p.dst, r.data(), sizeof p.dst);
  p.slot = layer;
  p.opacity = 1;
  return p;
}

// Puts the source's picture into its layer, unless the layer holds it already: the switcher's tick
// puts every new picture there too, and whichever comes first spares the other the upload.
void to_layer(compositor::Compositor& comp, SourceEntry& e, sources::SourcePicture& pic) {
  if (e.last_layer_picture == pic.count) return;
  comp.set_layer_video(e.layer, layer_picture(pic));
  e.last_layer_picture = pic.count;
}

// A thumbnail texture drawn but not yet announced: announced once the device has passed its fence.
struct Pending {
  uint64_t fence = 0;
  uint32_t index = 0;
  std::vector<uint32_t> cells;
};

class Thread {
 public:
  explicit Thread(Args a) : a_(std::move(a)) {
    W_ = a_.section->load32(offsetof(protocol::PictureHead, head.width));
    H_ = a_.section->load32(offsetof(protocol::PictureHead, head.height));
  }

  // The thumbnails finished since the last tick are announced; nothing is drawn.
  void announce() { deliver_thumb_events(); }

  void tick() {
    deliver_thumb_events();
    std::lock_guard table_lock(a_.sources->mu);
    {
      std::lock_guard lk(a_.shared->inspection_mu);
      inspection_ = a_.shared->inspection;
    }
    bool made = take_grid_request();
    if (made || grid_path_) {
      grid_path_ = true;
      grid_tick();
    } else {
      memory_tick();
    }
  }

  void drop_pending() { pending_.clear(); }

 private:
  // ---- memory path ----

  void memory_tick() {
    for (auto& [id, e] : a_.sources->entries) {
      const uint32_t slot = static_cast<uint32_t>(e.slot);
      if (e.preview_pending) {
        bool got = false;
        {
          std::lock_guard ck(a_.compositor->mu);
          if (!a_.compositor->compositor) {
            e.preview_pending = false;
          } else {
            ENGINE_GPU_GUARD();
            got = a_.compositor->compositor->collect_preview(slot, buffer_);
          }
        }
        if (got) {
          e.preview_pending = false;
          write_cell(*a_.section, slot, buffer_);
        } else if (e.preview_pending) {
          continue;  // one read-back per cell in flight; a newer picture waits for it
        }
      }
      auto pic = e.source.picture;
      if (!pic) continue;
      std::unique_lock pk(pic->mu);
      if (pic->count == 0 || pic->count == e.last_preview_picture || (pic->bytes.empty() && !pic->texture)) continue;
      e.last_preview_picture = pic->count;
      const uint32_t sw = pic->width, sh = pic->height;
      std::lock_guard ck(a_.compositor->mu);
      auto* comp = a_.compositor->compositor.get();
      if (!comp) continue;
      ENGINE_GPU_GUARD();
      to_layer(*comp, e, *pic);
      pk.unlock();
      auto r = comp->render_preview(slot, {part_at(letterbox(sw, sh, W_, H_), e.layer)}, W_, H_, buffer_);
      if (!r) continue;  // dropped: the cell keeps its picture until the next one
      if (*r) write_cell(*a_.section, slot, buffer_);
      else e.preview_pending = true;
    }
  }

  // ---- grid path ----

  // Makes the grid when the main program asked for it; true when it was made in this tick.
  bool take_grid_request() {
    if (!a_.shared->thumb_textures_wanted.exchange(false)) return false;
    std::vector<uint64_t> handles;
    std::optional<std::string> error;
    {
      std::lock_guard ck(a_.compositor->mu);
      auto* comp = a_.compositor->compositor.get();
      if (!comp) {
        // The compositor is not there yet: the request waits for a later tick.
        a_.shared->thumb_textures_wanted.store(true);
        return false;
      }
      ENGINE_GPU_GUARD();
      error = comp->make_thumb_grid(W_, H_, handles);
    }
    if (error) {
      a_.events.send(
          ev_log("previews", "engine: thumbnail textures failed (" + *error + "); thumbnails go through memory"));
      return false;
    }
    for (auto& [id, e] : a_.sources->entries) {
      e.last_preview_picture = 0;
      e.preview_pending = false;
    }
    // Announcements of the replaced grid's textures would name pictures the main program no longer has.
    pending_.clear();
    std::vector<std::string> texts;
    for (uint64_t h : handles) texts.push_back(std::to_string(h));
    a_.events.send(ev_thumb_textures(texts, W_, H_, compositor::ThumbGrid::kCols, compositor::ThumbGrid::kRows));
    return true;
  }

  // Prepares the texture this tick draws into (at most once a tick); false when none is free.
  bool prepare(compositor::Compositor& comp) {
    if (prepared_) return true;
    auto back = comp.prepare_thumb_back(to_draw_);
    if (!back) return false;
    back_ = *back;
    prepared_ = true;
    return true;
  }

  void grid_tick() {
    const bool had_id = inspection_.id.has_value();
    bool changed = inspection_.serial != seen_inspection_;
    std::vector<uint32_t> cells;
    prepared_ = false;
    // The cells of sources with a new picture are drawn whole below: the back texture need not get the
    // front's picture of them first.
    to_draw_.clear();
    for (auto& [id, e] : a_.sources->entries) {
      auto pic = e.source.picture;
      if (!pic) continue;
      std::lock_guard pk(pic->mu);
      if (pic->count != 0 && (!pic->bytes.empty() || pic->texture) && pic->count != e.last_preview_picture)
        to_draw_.push_back(static_cast<uint32_t>(e.slot));
    }
    const uint8_t mode = a_.settings ? a_.settings->fit.load() : 0;
    auto effects_for = [&](const std::string& id) {
      return a_.settings ? sources::effects_of(*a_.settings, id) : nullptr;
    };
    // The bars are drawn again when the look they are shown through changes.
    auto bars_fx = had_id && inspection_.bars ? effects_for("@bars") : nullptr;
    if (bars_fx != last_bars_fx_) changed = true;
    // So is the inspected source when its look or effects change: a still picture brings no new frame
    // that would show them.
    const std::string inspected_key = inspection_.feed ? std::string("@feed") : inspection_.id.value_or(std::string());
    auto inspected_fx = had_id && !inspection_.bars ? effects_for(inspected_key) : nullptr;
    if (had_id && !inspection_.bars && inspected_fx != last_inspected_fx_) changed = true;
    // The inspected picture is shown with its background treatment, as Program shows it; the feed is
    // shown as it comes.
    auto inspected_bg = had_id && !inspection_.bars && !inspection_.feed && a_.settings
                            ? sources::background_of(*a_.settings, *inspection_.id)
                            : nullptr;
    if (inspected_bg != last_inspected_bg_) changed = true;
    if (had_id && changed && inspection_.bars) {
      std::lock_guard ck(a_.compositor->mu);
      auto* comp = a_.compositor->compositor.get();
      if (comp) {
        ENGINE_GPU_GUARD();
        if (prepare(*comp)) {
          if (bars_.empty()) bars_ = bars_picture();
          comp->upload_rgba(compositor::layers::kInspectBars, bars_.data(), bars_.size(), kBarsWidth, kBarsHeight);
          DrawPart p =
              inspect_part(inspection_, compositor::layers::kInspectBars, kBarsWidth, kBarsHeight, W_, H_, mode, bars_fx);
          if (!comp->render_thumb_cell(back_, kInspectCell, p)) cells.push_back(kInspectCell);
          changed = false;
          last_bars_fx_ = bars_fx;
        }
      }
    }
    for (auto& [id, e] : a_.sources->entries) {
      auto pic = e.source.picture;
      if (!pic) continue;
      std::unique_lock pk(pic->mu);
      const bool inspected = had_id && *inspection_.id == id && !inspection_.bars;
      const bool draw = pic->count != 0 && (!pic->bytes.empty() || pic->texture) &&
                        (pic->count != e.last_preview_picture || (inspected && changed));
      if (!draw) continue;
      std::lock_guard ck(a_.compositor->mu);
      auto* comp = a_.compositor->compositor.get();
      if (!comp) break;
      ENGINE_GPU_GUARD();
      if (!prepare(*comp)) break;  // both textures lent: the changes wait, their counters untouched
      e.last_preview_picture = pic->count;
      const uint32_t sw = pic->width, sh = pic->height;
      to_layer(*comp, e, *pic);
      pk.unlock();
      const uint32_t slot = static_cast<uint32_t>(e.slot);
      if (!comp->render_thumb_cell(back_, slot, part_at(fit(mode, sw, sh, W_, H_), e.layer))) cells.push_back(slot);
      if (inspected) {
        DrawPart p = inspect_part(inspection_, e.layer, sw, sh, W_, H_, mode, inspected_fx);
        p.background = inspected_bg;
        if (!comp->render_thumb_cell(back_, kInspectCell, p)) cells.push_back(kInspectCell);
        changed = false;
        last_inspected_fx_ = inspected_fx;
        last_inspected_bg_ = inspected_bg;
      }
    }
    if (prepared_) {
      uint64_t fence = 0;
      {
        std::lock_guard ck(a_.compositor->mu);
        auto* comp = a_.compositor->compositor.get();
        if (comp) {
          ENGINE_GPU_GUARD();
          comp->publish_thumb(back_, cells);
        }
      }
      {
        std::lock_guard ck(a_.compositor->mu);
        auto* comp = a_.compositor->compositor.get();
        if (comp) {
          ENGINE_GPU_GUARD();
          fence = comp->insert_fence();
        }
      }
      pending_.push_back(Pending{fence, back_, std::move(cells)});
    }
    // A change that met both textures lent is drawn on a later tick: the bars are still, so nothing else
    // would bring them back.
    if (!had_id || !changed) seen_inspection_ = inspection_.serial;
  }

  void deliver_thumb_events() {
    while (!pending_.empty()) {
      bool done = true;
      {
        std::lock_guard ck(a_.compositor->mu);
        if (auto* comp = a_.compositor->compositor.get()) {
          ENGINE_GPU_GUARD();
          done = comp->fence_done(pending_.front().fence);
        }
      }
      if (!done) return;
      a_.events.send(ev_thumb_frame(pending_.front().index, pending_.front().cells));
      pending_.pop_front();
    }
  }

  static constexpr uint32_t kInspectCell = 64;
  Args a_;
  uint32_t W_ = 0, H_ = 0;
  std::vector<uint8_t> buffer_;  // the read-back picture, kept for the whole instance
  std::vector<uint8_t> bars_;
  std::shared_ptr<const protocol::SourceFx> last_bars_fx_;
  std::shared_ptr<const protocol::SourceFx> last_inspected_fx_;
  std::shared_ptr<const raster::Background> last_inspected_bg_;
  bool grid_path_ = false;
  Inspection inspection_;
  uint64_t seen_inspection_ = 0;
  std::deque<Pending> pending_;
  bool prepared_ = false;
  uint32_t back_ = 0;
  std::vector<uint32_t> to_draw_;
};

}  // namespace

uint32_t period_ms(uint32_t fps) { return 1000 / (fps == 0 ? 1 : std::min<uint32_t>(fps, 30)); }

bool gives_way(int64_t pressed_ns, int64_t drawn_ns, int64_t now_ns) {
  constexpr int64_t kPressedFor = 500'000'000, kLongestWait = 1'000'000'000;
  return pressed_ns != 0 && now_ns - pressed_ns < kPressedFor && drawn_ns != 0 && now_ns - drawn_ns < kLongestWait;
}

Rect letterbox(uint32_t sw, uint32_t sh, uint32_t W, uint32_t H) {
  if (!sw || !sh || !W || !H) return {0, 0, 1, 1};
  return placed(min_num(float(W) / float(sw), float(H) / float(sh)), sw, sh, W, H);
}

Rect fit(uint8_t mode, uint32_t sw, uint32_t sh, uint32_t W, uint32_t H) {
  if (mode == 2) return {0, 0, 1, 1};
  if (mode == 1) {
    if (!sw || !sh || !W || !H) return {0, 0, 1, 1};
    return placed(max_num(float(W) / float(sw), float(H) / float(sh)), sw, sh, W, H);
  }
  return letterbox(sw, sh, W, H);
}

DrawPart inspect_part(const Inspection& inspection, uint64_t layer, uint32_t sw, uint32_t sh, uint32_t W, uint32_t H,
                      uint8_t fit_mode, const std::shared_ptr<const protocol::SourceFx>& effects) {
  // The feed is always shown whole; the finished picture follows the fit mode, or its look's framing.
  DrawPart p = part_at(inspection.feed ? letterbox(sw, sh, W, H) : fit(fit_mode, sw, sh, W, H), layer);
  if (!effects) return p;
  if (effects->fx) p.fx = compositor::feed_effects(*effects->fx);
  if (effects->look) {
    auto lc = compositor::look_constants(*effects->look, sw, sh, W, H, inspection.feed ? uint8_t(0) : fit_mode);
    p.look = lc.look;
    std::copy(lc.dst, lc.dst + 4, p.dst);
  }
  if (!effects->regions.empty() || (effects->look && !effects->look->effects.empty())) p.source_fx = effects;
  return p;
}

std::vector<uint8_t> bars_picture() {
  std::vector<uint8_t> px(size_t(kBarsWidth) * kBarsHeight * 4);
  static constexpr uint8_t kBars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                          {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
  for (uint32_t y = 0; y < kBarsHeight; ++y) {
    const bool ramp = double(y) / kBarsHeight > 0.75;
    for (uint32_t x = 0; x < kBarsWidth; ++x) {
      uint8_t* p = px.data() + (size_t(y) * kBarsWidth + x) * 4;
      if (ramp) {
        auto k = static_cast<uint32_t>(std::floor(double(x) / kBarsWidth * 6));
        auto v = static_cast<uint8_t>(std::lround(double(k) / 5 * 255));
        p[0] = p[1] = p[2] = v;
      } else {
        auto k = static_cast<uint32_t>(std::floor(double(x) / kBarsWidth * 7));
        p[0] = kBars[k][0], p[1] = kBars[k][1], p[2] = kBars[k][2];
      }
      p[3] = 255;
    }
  }
  return px;
}

void write_cell(sys::Section& s, uint32_t slot, const std::vector<uint8_t>& picture) {
  const uint32_t W = s.load32(offsetof(protocol::PictureHead, head.width));
  const uint32_t H = s.load32(offsetof(protocol::PictureHead, head.height));
  const uint64_t stride = protocol::slot_stride(W, H);
  const uint64_t off = protocol::picture_slot_offset(stride, slot);
  if (slot >= protocol::kPreviewSlots || off + stride > s.size()) return;
  const uint64_t seq_at = off + offsetof(protocol::PreviewSlotHead, sequence);
  const uint32_t seq = s.load32(seq_at);
  s.store32(seq_at, (seq + 1) | 1);
  std::memcpy(s.data() + off + sizeof(protocol::PreviewSlotHead), picture.data(),
              std::min<size_t>(picture.size(), size_t(W) * H * 4));
  s.store32(seq_at, (seq | 1) + 1);
}

void run(Args a) {
  if (a.stop->load()) return;
  const auto period = std::chrono::milliseconds(period_ms(a.fps));
  auto stop = a.stop;
  auto shared = a.shared;
  Thread t(std::move(a));
  int64_t drawn = 0;
  for (;;) {
    // The stop flag is looked at while sleeping too, so the engine can leave within its shutdown deadline
    // even at one picture a second; a stop seen there ends the thread before another tick.
    auto until = std::chrono::steady_clock::now() + period;
    while (!stop->load()) {
      auto now = std::chrono::steady_clock::now();
      if (now >= until) break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(50)));
    }
    if (stop->load()) break;
    // Program first: the thumbnails draw under the device's one lock, which Program's tick waits for.
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (shared && gives_way(shared->program_pressed_ns.load(), drawn, now)) {
      t.announce();
      continue;
    }
    t.tick();
    drawn = now;
    if (stop->load()) break;
  }
  t.drop_pending();
}

}  // namespace engine::previews
