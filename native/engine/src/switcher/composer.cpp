#include "switcher/composer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "compositor/layers.h"
#include "core/sections.h"
#include "sources/manager.h"
#include "switcher/draw_list.h"
#include "switcher/squeeze.h"
#include "sys/texture.h"
#include "raster/gpu_lock.h"

namespace engine::switcher {

using compositor::DrawPart;

namespace {

constexpr float kBlack[4] = {0, 0, 0, 1};

// Finite min and max that take the other value when one of the two is not a number.
float min_num(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float max_num(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

std::string source_kind(const SourceEntry& e) { return e.source.reader ? e.source.reader->kind() : ""; }

// Writes an RGBA cell into a previews slot under the slot's sequence word (odd while written).
void write_cell(sys::Section& s, uint32_t slot, const uint8_t* rgba, uint32_t w, uint32_t h) {
  uint64_t stride = slot_stride(w, h);
  uint64_t off = protocol::picture_slot_offset(stride, slot);
  if (off + stride > s.size()) return;
  const uint64_t seq_at = off + offsetof(protocol::PreviewSlotHead, sequence);
  uint32_t seq = s.load32(seq_at);
  s.store32(seq_at, (seq + 1) | 1);
  std::memcpy(s.data() + off + sizeof(protocol::PreviewSlotHead), rgba, size_t(w) * h * 4);
  s.store32(seq_at, (seq | 1) + 1);
}

}  // namespace

// Draws the parts at w x h over opaque black and reads them back as RGBA rows from the top.
// Call with the compositor lock and the GPU lock held.
static std::optional<std::string> draw_and_read(compositor::Compositor& comp, Composer::ReadBack& rb, uint32_t w,
                                         uint32_t h, const std::vector<DrawPart>& parts, std::vector<uint8_t>& out) {
  auto& dev = *comp.backend().device;
  if (!rb.readback || rb.target.width != w || rb.target.height != h) {
    auto target = compositor::make_target(dev, w, h);
    if (!target) return target.error;
    auto readback = compositor::make_texture(dev, w, h, raster::Format::RGBA8, true);
    if (!readback) return readback.error;
    rb.target = *target;
    rb.readback = *readback;
  }
  comp.draw_parts(rb.target.view, w, h, parts, kBlack, nullptr);
  dev.copy(rb.readback, rb.target.texture);
  auto plane = dev.map(rb.readback, 0);
  if (!plane) return plane.error;
  out.resize(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(out.data() + size_t(y) * w * 4, plane->data + size_t(y) * plane->pitch, size_t(w) * 4);
  dev.unmap(rb.readback);
  return std::nullopt;
}

std::array<float, 4> fit_rect(uint8_t mode, bool overlay, uint32_t w, uint32_t h, uint32_t W, uint32_t H) {
  if (overlay) mode = 0;
  if (mode == 2) return {0, 0, 1, 1};
  float sx = float(W) / float(w), sy = float(H) / float(h);
  float scale;
  if (mode == 1) {
    if (!w || !h || !W || !H) return {0, 0, 1, 1};
    scale = max_num(sx, sy);
  } else {
    scale = min_num(sx, sy);
  }
  float rw = scale * float(w) / float(W), rh = scale * float(h) / float(H);
  return {(1 - rw) / 2, (1 - rh) / 2, rw, rh};
}

Composer::Composer(ComposerEnv env)
    : env_(std::move(env)),
      upload_(compositor_layer_upload(env_.compositor)),
      open_sources_(env_.sources),
      feeds_section_(env_.feeds, env_.compositor, env_.width, env_.height) {
  auto now = env_.clock->now();
  program_window_.start = now;
  preview_window_.start = now;
}

void Composer::release_composites() {
  std::vector<uint64_t> slots;
  {
    std::lock_guard lk(env_.shared->released_mu);
    slots.swap(env_.shared->released_slots);
  }
  if (slots.empty()) return;
  std::lock_guard lk(env_.compositor->mu);
  if (!env_.compositor->compositor) return;
  ENGINE_GPU_GUARD();
  for (uint64_t slot : slots) env_.compositor->compositor->release_layer(slot);
}

void Composer::present_sources(const Tick& t, const std::vector<std::string>& used) {
  std::unordered_set<std::string> in_use(used.begin(), used.end());
  {
    std::lock_guard lk(env_.sources->mu);
    for (auto& [id, entry] : env_.sources->entries)
      if (entry.source.off_air) entry.source.off_air->store(!in_use.count(id));
  }
  // Each source shows the picture due at this tick's deadline; a changed one goes into its layer.
  take_due_pictures(*env_.sources, t.deadline, upload_);
}

std::optional<Found> Composer::resolve(const std::string& id) {
  // The first kind of picture that knows the id answers for it.
  if (auto l = open_sources_.find(id); l.known) return l.found;
  if (auto l = feed_lanes_.find(id, env_.width, env_.height); l.known) return l.found;
  if (auto l = feeds_section_.find(id); l.known) return l.found;
  return std::nullopt;
}

std::optional<DrawPart> Composer::part_for(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  auto a = aliases_.find(*id);
  const std::string& shown = a != aliases_.end() ? a->second : *id;
  auto r = resolve(shown);
  if (!r) return std::nullopt;
  DrawPart p;
  p.slot = r->layer;
  bool overlay = overlay_ids_.count(*id) > 0;
  auto rect = fit_rect(env_.settings->fit.load(), overlay, r->width, r->height, env_.width, env_.height);
  std::copy(rect.begin(), rect.end(), p.dst);
  return p;
}

TickReport Composer::count_program(const Tick& t, const std::optional<std::string>& program) {
  TickReport r;
  std::optional<std::string> shown;
  uint64_t count = 0;
  std::string kind;
  if (program) {
    auto a = aliases_.find(*program);
    shown = a != aliases_.end() ? a->second : *program;
    std::lock_guard lk(env_.sources->mu);
    auto it = env_.sources->entries.find(*shown);
    if (it != env_.sources->entries.end() && it->second.source.picture) {
      std::lock_guard pl(it->second.source.picture->mu);
      count = it->second.source.picture->count;
      kind = source_kind(it->second);
    }
  }
  if (shown && prev_program_ == shown && count != 0 && prev_program_count_ != 0) {
    if (count == prev_program_count_) {
      ++r.repeats;
      ++program_window_.repeated;
    } else {
      ++program_window_.fresh;
      if (count > prev_program_count_ + 1) {
        r.skips = count - prev_program_count_ - 1;
        program_window_.skipped += r.skips;
      }
    }
  }
  prev_program_ = shown;
  prev_program_count_ = count;
  if (shown) program_window_.id = *shown, program_window_.kind = kind.empty() ? "other" : kind;
  if (t.woke - program_window_.start >= std::chrono::seconds(10)) {
    if (!program_window_.id.empty())
      env_.events.send(ev_log(program_window_.id, "engine: on Program (10 s): " + program_window_.kind + ", " +
                                                      std::to_string(program_window_.fresh) + " new pictures, " +
                                                      std::to_string(program_window_.repeated) + " repeated, " +
                                                      std::to_string(program_window_.skipped) + " skipped"));
    program_window_ = Window{};
    program_window_.start = t.woke;
  }
  return r;
}

void Composer::count_preview(const Tick& t, const std::optional<std::string>& preview) {
  Window& w = preview_window_;
  if (preview) {
    auto a = aliases_.find(*preview);
    std::string shown = a != aliases_.end() ? a->second : *preview;
    std::optional<uint64_t> count;
    std::string kind;
    {
      std::lock_guard lk(env_.sources->mu);
      auto it = env_.sources->entries.find(shown);
      if (it != env_.sources->entries.end() && it->second.source.picture) {
        std::lock_guard pl(it->second.source.picture->mu);
        count = it->second.source.picture->count;
        kind = source_kind(it->second);
      }
    }
    if (count) {
      ++w.ticks;
      if (shown != w.id) {
        w.id = shown;
        w.count = *count;
        w.kind = kind;
        w.last_new = t.woke;
      } else if (*count != w.count) {
        ++w.fresh;
        w.longest = std::max(w.longest, std::chrono::duration_cast<sys::Nanos>(t.woke - w.last_new));
        w.count = *count;
        w.last_new = t.woke;
      }
    }
  }
  if (t.woke - w.start >= std::chrono::seconds(10)) {
    if (w.fresh > 0)
      env_.events.send(ev_log(
          w.id, "engine: on Preview (10 s): " + w.kind + ", " + std::to_string(w.fresh) + " new pictures in " +
                    std::to_string(w.ticks) + " ticks, longest wait " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(w.longest).count()) +
                    " ms, decoded lightly 0 ticks"));
    w.fresh = 0;
    w.ticks = 0;
    w.longest = sys::Nanos(0);
    w.start = t.woke;
  }
}

TickReport Composer::overlay(bool on) {
  TickReport r;
  std::optional<uint64_t> handle;
  {
    std::lock_guard lk(env_.shared->overlay_mu);
    if (!env_.shared->overlay_handles.empty()) {
      handle = env_.shared->overlay_handles.front();
      env_.shared->overlay_handles.pop_front();
    }
  }
  bool opened = false;
  if (handle) {
    std::lock_guard lk(env_.compositor->mu);
    if (env_.compositor->compositor) {
      ENGINE_GPU_GUARD();
      opened = env_.compositor->compositor->set_layer_shared_texture(compositor::layers::kGraphics, *handle).has_value();
    } else {
      sys::closeSharedHandle(*handle);
    }
  }
  if (opened) overlay_texture_ = true;
  if (on) {
    if (opened) r.gfx_new = true;
    else if (overlay_texture_) r.gfx_repeat = true;
    // Until the first texture opens, the main program's CPU frames in the engine section feed the graphics slot.
    bool cpu = !overlay_texture_ && env_.engine &&
               graphics_from_section(*env_.engine, *env_.compositor, env_.width, env_.height, gfx_frames_);
    if (overlay_texture_ || cpu) {
      DrawPart p;
      p.slot = compositor::layers::kGraphics;
      program_.push_back(p);
    }
  }
  return r;
}

void Composer::write_previews(const Tick& t, const std::vector<DrawPart>& preview) {
  auto period = std::chrono::milliseconds(env_.monitor_period_ms);
  if (last_monitor_ && t.woke - *last_monitor_ < period) return;
  last_monitor_ = t.woke;
  std::shared_ptr<sys::Section> s;
  {
    std::lock_guard lk(env_.previews->mu);
    s = env_.previews->section;
  }
  if (!s) return;
  uint32_t w = s->load32(8), h = s->load32(12);
  std::lock_guard lk(env_.compositor->mu);
  auto* comp = env_.compositor->compositor.get();
  if (!comp) return;
  ENGINE_GPU_GUARD();
  for (auto [slot, parts] : {std::pair<uint32_t, const std::vector<DrawPart>*>{64, &program_}, {65, &preview}}) {
    if (draw_and_read(*comp, cells_, w, h, *parts, cell_)) continue;
    write_cell(*s, slot, cell_.data(), w, h);
  }
}

TickReport Composer::tick(const Tick& t) {
  SwitcherShared& s = *env_.shared;
  feed_lanes_.take(s, *env_.compositor);
  {
    std::lock_guard lk(env_.settings->aliases_mu);
    aliases_ = env_.settings->aliases;
  }
  std::optional<std::string> preview_overlay;
  {
    std::lock_guard lk(s.preview_overlay_mu);
    preview_overlay = s.preview_overlay;
  }
  std::vector<std::string> used;
  auto use = [&](const std::optional<std::string>& id) {
    if (!id) return;
    auto a = aliases_.find(*id);
    used.push_back(a != aliases_.end() ? a->second : *id);
  };
  use(t.state.program);
  use(t.state.preview);
  if (t.state.transition) {
    use(t.state.transition->to);
    if (t.state.transition->stinger) use(t.state.transition->stinger->source);
  }
  overlay_ids_.clear();
  {
    std::lock_guard lk(env_.settings->overlays_mu);
    for (auto& o : env_.settings->overlays) overlay_ids_.insert(o.id);
  }
  for (auto& id : overlay_ids_) use(id);
  use(preview_overlay);
  {
    std::lock_guard lk(s.composites_mu);
    for (auto& [id, c] : s.composites)
      for (auto& part : c.parts) use(part.src);
  }
  release_composites();
  present_sources(t, used);

  program_.clear();
  if (auto p = part_for(t.state.program)) program_.push_back(*p);
  // The move under way, the source overlays and the squeezeback; the graphics overlay goes on top below.
  draw_program_list(program_, program_.empty() ? std::nullopt : std::optional<size_t>(0),
                    {&t.state, t.woke, wall_ms(), env_.width, env_.height,
                     [this](const std::string& id, bool) { return part_for(id); }, env_.settings.get(),
                     env_.shared.get(), keep_clean_ ? &clean_ : nullptr});
  TickReport r = count_program(t, t.state.program);
  count_preview(t, t.state.preview);
  TickReport g = overlay(t.state.overlay);
  r.gfx_new = g.gfx_new;
  r.gfx_repeat = g.gfx_repeat;

  auto preview = preview_parts(program_, preview_overlay.has_value(),
                               preview_overlay ? std::nullopt : part_for(t.state.preview), part_for(preview_overlay));
  write_previews(t, preview);
  return r;
}

std::optional<std::string> Composer::read_program(const Tick&, std::vector<uint8_t>& out) {
  std::lock_guard lk(env_.compositor->mu);
  auto* comp = env_.compositor->compositor.get();
  if (!comp) return std::string("no GPU compositor");
  ENGINE_GPU_GUARD();
  return draw_and_read(*comp, shot_, env_.width, env_.height, program_, out);
}

}  // namespace engine::switcher
