#include "switcher/composer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "compositor/layers.h"
#include "compositor/looks.h"
#include "core/sections.h"
#include "sources/manager.h"
#include "switcher/composites.h"
#include "switcher/draw_list.h"
#include "switcher/squeeze.h"
#include "sys/texture.h"
#include "previews/previews.h"
#include "raster/gpu_lock.h"

namespace engine::switcher {

using compositor::DrawPart;

namespace {

// Finite min and max in single precision that take the other value when one of the two is not a number.
float min_num_f(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float max_num_f(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

std::string source_kind(const SourceEntry& e) { return e.source.reader ? e.source.reader->kind() : ""; }

// Monitors are drawn into the ring at most this often, whatever the Program rate.
constexpr sys::Nanos kDrawingGap{27'333'000};
// While Program's ticks are pressed, Program's monitor is still drawn at least this often (5 a second).
constexpr sys::Nanos kProgramMonitorGap{200'000'000};
// Program's monitor pictures the main program may hold before the next is drawn: the one its window
// shows, the one on its way, and one more. A window that draws fewer frames than Program's rate gives
// back the pictures it passed over as it takes the next, so it is drawn for at about its own rate.
constexpr size_t kProgramMonitorsLent = 3;
// A lease the main program never ends ends by itself after this (as the ring's own does).
constexpr sys::Nanos kMonitorLease{2'000'000'000};

}  // namespace

std::array<float, 4> fit_rect(uint8_t mode, bool overlay, uint32_t w, uint32_t h, uint32_t W, uint32_t H) {
  if (overlay) mode = 0;
  if (mode == 2) return {0, 0, 1, 1};
  float sx = float(W) / float(w), sy = float(H) / float(h);
  float scale;
  if (mode == 1) {
    if (!w || !h || !W || !H) return {0, 0, 1, 1};
    scale = max_num_f(sx, sy);
  } else {
    scale = min_num_f(sx, sy);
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
  // The first tick is a monitor-period tick.
  drawing_at_ = now;
  period_at_ = now - std::chrono::milliseconds(env_.monitor_period_ms);
  preview_drawn_at_ = now;
  if (const char* v = std::getenv("TAVONEL_ENGINE_SLOW_PREVIEW_MS")) {
    char* end = nullptr;
    unsigned long ms = std::strtoul(v, &end, 10);
    if (end && *end == 0 && ms <= 10000) slow_preview_ms_ = static_cast<uint32_t>(ms);
  }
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

void Composer::render_composites(const std::map<std::string, Composite>& snapshot) {
  composites_.clear();
  if (snapshot.empty()) return;
  const uint64_t longest = delay_frames(kMaxDelayMs, env_.fps_num, env_.fps_den);
  const auto now = env_.clock->now();
  const bool log = std::getenv("TAVONEL_COMPOSITE_LOG") &&
                   (!composite_log_at_ || now - *composite_log_at_ > std::chrono::seconds(3));
  const uint32_t W = env_.width, H = env_.height;
  render_passes(snapshot, [&](const std::string& id, const Composite& c) {
    std::vector<BuiltPart> built;
    for (const CompPart& part : c.parts) {
      if (part.src == id || !(part.opacity > 0)) continue;
      auto a = aliases_.find(part.src);
      const uint64_t late = std::min(late_of(id) + late_of(part.src), longest);
      const std::string& shown = a != aliases_.end() ? a->second : part.src;
      auto found = resolve(shown, late);
      if (!found) continue;
      BuiltPart b;
      b.layer = found->layer;
      b.opacity = std::min(part.opacity, 1.0f);
      b.fit = part.stretch ? PartFit::stretch : part.fit ? PartFit::contain : PartFit::cover;
      b.rect = part.rect;
      b.clip = part.clip;
      // The source keeps its own effects in the composite, its look laid out in the part's box as it
      // is in the frame on Program.
      const auto box = [](float f, uint32_t n) {
        const float v = std::round(f * float(n));
        return v >= 1 && v <= float(n) * 64 ? static_cast<uint32_t>(v) : 1u;
      };
      const uint8_t mode = b.fit == PartFit::stretch ? 2 : b.fit == PartFit::cover ? 1 : 0;
      with_effects(b.effects, part.src, shown, *found, box(part.rect[2], W), box(part.rect[3], H), mode);
      built.push_back(b);
    }
    if (log) {
      std::string lanes = "{", ready = "[";
      for (auto& [lane_id, lane] : feed_lanes_.lane_map())
        lanes += (lanes.size() > 1 ? ", \"" : "\"") + lane_id + "\": " + std::to_string(lane);
      for (size_t i = 0; i < kFeedLanes; ++i)
        ready += std::string(i ? ", " : "") + (feed_lanes_.has_picture(i) ? "true" : "false");
      env_.events.send(ev_log("switcher", "engine: composite " + id + ": " + std::to_string(built.size()) + " of " +
                                              std::to_string(c.parts.size()) + " parts placed; lanes " + lanes +
                                              "} ready " + ready + "]"));
    }
    std::lock_guard lk(env_.compositor->mu);
    auto* comp = env_.compositor->compositor.get();
    if (!comp || W == 0 || H == 0) return false;
    ENGINE_GPU_GUARD();
    if (auto error = draw_composite(*comp, c.slot, W, H, c.bg, built)) {
      std::fprintf(stderr, "engine: layers composite into layer %llu: %s\n", static_cast<unsigned long long>(c.slot),
                   error->c_str());
      return false;
    }
    composites_[id] = Found{c.slot, W, H};
    return true;
  });
  if (log) composite_log_at_ = now;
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

PictureDelay::Wants Composer::take_delays(const std::map<std::string, Composite>& composites) {
  delays_ms_.clear();
  {
    std::lock_guard lk(env_.settings->effects_mu);
    for (const auto& [id, fx] : env_.settings->effects) delays_ms_[id] = std::min(fx->delay_ms, kMaxDelayMs);
  }
  PictureDelay::Wants wants;
  if (delays_ms_.empty()) return wants;
  auto shown = [&](const std::string& id) -> const std::string& {
    auto a = aliases_.find(id);
    return a != aliases_.end() ? a->second : id;
  };
  // Every id late of its own, on air or not; a composite is late through its parts.
  for (const auto& [id, ms] : delays_ms_) {
    if (ms == 0 || composites.count(shown(id))) continue;
    if (const uint64_t late = late_of(id)) wants[shown(id)].insert(late);
  }
  const uint64_t longest = delay_frames(kMaxDelayMs, env_.fps_num, env_.fps_den);
  for (const auto& [cid, c] : composites) {
    const uint64_t own = late_of(cid);
    for (const CompPart& part : c.parts) {
      if (part.src == cid || !(part.opacity > 0) || composites.count(shown(part.src))) continue;
      if (const uint64_t late = std::min(own + late_of(part.src), longest)) wants[shown(part.src)].insert(late);
    }
  }
  return wants;
}

uint64_t Composer::late_of(const std::string& id) const {
  auto d = delays_ms_.find(id);
  if (d == delays_ms_.end()) {
    auto a = aliases_.find(id);
    if (a != aliases_.end()) d = delays_ms_.find(a->second);
  }
  if (d == delays_ms_.end()) return 0;
  return delay_frames(d->second, env_.fps_num, env_.fps_den);
}

void Composer::report_delays(const PictureDelay::Wants& wanted) {
  PictureDelay::Wants wants;
  for (const auto& [id, lates] : wanted)
    if (delay_.holds(id)) wants.emplace(id, lates);
  auto text = [](const std::set<uint64_t>& lates) {
    std::string t;
    for (uint64_t l : lates) t += (t.empty() ? "" : ", ") + std::to_string(l);
    return t;
  };
  for (const auto& [id, lates] : wants) {
    auto last = last_wants_.find(id);
    if (last == last_wants_.end() || last->second != lates)
      env_.events.send(ev_log(id, "engine: shown " + text(lates) + " frames late"));
  }
  for (const auto& [id, lates] : last_wants_)
    if (!wants.count(id)) env_.events.send(ev_log(id, "engine: shown on time again"));
  last_wants_ = wants;
  const bool refused = delay_.refused() > 0 && delay_refused_ == 0;
  delay_refused_ = delay_.refused();
  if (refused) {
    env_.events.send(ev_log("switcher", "engine: more late pictures than the " +
                                            std::to_string(compositor::layers::kDelayedCount) +
                                            " it can hold at once: the rest are shown on time"));
  }
}

std::optional<Found> Composer::resolve(const std::string& id, uint64_t late) {
  // The first kind of picture that knows the id answers for it; a composite drawn this tick comes first.
  if (auto c = composites_.find(id); c != composites_.end()) return c->second;
  // A source shown late answers from the pictures it held; an id that holds none (a feed lane, a
  // feeds-section picture) is shown as it is.
  if (late > 0)
    if (auto held = delay_.find(id, late)) return held;
  if (auto l = open_sources_.find(id); l.known) return l.found;
  if (auto l = feed_lanes_.find(id, env_.width, env_.height); l.known) return l.found;
  if (auto l = feeds_section_.find(id); l.known) return l.found;
  return std::nullopt;
}

std::optional<DrawPart> Composer::part_for(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  auto a = aliases_.find(*id);
  const std::string& shown = a != aliases_.end() ? a->second : *id;
  auto r = resolve(shown, late_of(*id));
  if (!r) return std::nullopt;
  DrawPart p;
  p.slot = r->layer;
  bool overlay = overlay_ids_.count(*id) > 0;
  const uint8_t fit = env_.settings->fit.load();
  auto rect = fit_rect(fit, overlay, r->width, r->height, env_.width, env_.height);
  std::copy(rect.begin(), rect.end(), p.dst);
  with_effects(p, *id, shown, *r, env_.width, env_.height, overlay ? 0 : fit);
  return p;
}

void Composer::with_effects(DrawPart& p, const std::string& id, const std::string& shown, const Found& r, uint32_t W,
                            uint32_t H, uint8_t fit) {
  // The effects named for the id itself win over those of the source answering for it.
  p.background = sources::background_of(*env_.settings, id);
  if (!p.background && shown != id) p.background = sources::background_of(*env_.settings, shown);
  p.background_may_lag = pressed_;
  auto fx = sources::effects_of(*env_.settings, id);
  if (!fx && shown != id) fx = sources::effects_of(*env_.settings, shown);
  if (fx) {
    if (!fx->regions.empty() || (fx->look && !fx->look->effects.empty())) p.source_fx = fx;
    if (fx->fx) p.fx = compositor::feed_effects(*fx->fx);
    if (fx->look) {
      auto lc = compositor::look_constants(*fx->look, r.width, r.height, W, H, std::optional<uint8_t>(fit));
      p.look = lc.look;
      std::copy(lc.dst, lc.dst + 4, p.dst);
    }
  }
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

void Composer::announce_monitors() {
  while (!announcements_.empty()) {
    bool passed = true;
    {
      std::lock_guard lk(env_.compositor->mu);
      if (auto* comp = env_.compositor->compositor.get()) {
        ENGINE_GPU_GUARD();
        passed = comp->fence_done(announcements_.front().fence);
      }
    }
    if (!passed) return;  // later pictures wait too, so announcements keep the order of drawing
    env_.events.send(ev_monitor_frame(static_cast<uint32_t>(announcements_.front().index), announcements_.front().which));
    announcements_.pop_front();
  }
}

// One monitor picture into the next free ring texture; false when every texture is lent.
bool Composer::draw_monitor(const std::vector<DrawPart>& parts, const char* which) {
  std::optional<int> slot;
  {
    std::lock_guard lk(env_.compositor->mu);
    auto* comp = env_.compositor->compositor.get();
    if (!comp) return false;
    ENGINE_GPU_GUARD();
    const uint64_t shown = env_.shared->monitor_shown[std::strcmp(which, "program") == 0 ? 0 : 1].load(
        std::memory_order_relaxed);
    slot = comp->render_to_monitor_slot(parts, static_cast<uint32_t>(shown >> 32), static_cast<uint32_t>(shown));
    if (slot && slow_preview_ms_ && std::strcmp(which, "preview") == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(slow_preview_ms_));
  }
  if (!slot) return false;
  std::lock_guard lk(env_.compositor->mu);
  auto* comp = env_.compositor->compositor.get();
  if (!comp) return true;
  ENGINE_GPU_GUARD();
  announcements_.push_back(Announcement{which, comp->insert_fence(), *slot});
  const auto& ring = comp->backend().monitor_ring;
  if (std::strcmp(which, "program") == 0 && ring && ring->lent_at[size_t(*slot)])
    program_lent_.emplace_back(*slot, *ring->lent_at[size_t(*slot)]);
  return true;
}

// Whether a monitor picture that took `cost` last time still fits in this tick, drawn now: it must end
// before the next tick's deadline, less a tenth of a period kept for the wake-up itself. The tick has
// given its Program to the outputs by then, so what it took is its own time, whatever the last tick did.
bool Composer::room_for(const Tick& t, sys::Nanos cost) const {
  if (t.period <= sys::Nanos(0)) return true;
  return env_.clock->now() + cost <= t.deadline + t.period - t.period / 10;
}

// Whether this tick draws Preview. Program's own work comes first: Preview is drawn when it fits in
// what Program leaves of the tick, so a heavy Preview is drawn at a lower rate instead of stretching
// ticks; never on a tick that is already late, but at least once a second so its monitor keeps moving.
bool Composer::preview_turn(const Tick& t) {
  const sys::Nanos program_work = std::max(t.last_work - preview_spent_last_, sys::Nanos(0));
  const auto now = env_.clock->now();
  if (now - preview_drawn_at_ >= std::chrono::seconds(1)) return true;
  if (t.late || t.period <= sys::Nanos(0)) return t.period <= sys::Nanos(0);
  const sys::Nanos budget = t.period * 9 / 10;  // a little of the tick kept for the wake-up itself
  return program_work + preview_cost_ <= budget && room_for(t, preview_cost_);
}

// Whether this drawing tick draws Program's monitor. It is the operator's picture of Program, not what
// Program's outputs take: on a tick that woke late, or after one whose work took most of its period, it is
// left out, so the tick's time goes to Program's own pictures first; but it is drawn at least every
// kProgramMonitorGap so the operator's Program keeps moving while the processor is short.
bool Composer::program_monitor_turn(const Tick& t) {
  if (!program_monitor_taken_up()) return false;
  if (t.period <= sys::Nanos(0)) return true;
  if (env_.clock->now() - program_monitor_at_ >= kProgramMonitorGap) return true;
  return !t.pressed() && room_for(t, program_monitor_cost_);
}

// Whether the main program has taken up Program's monitor pictures so far: fewer than
// kProgramMonitorsLent are still lent to it. A picture it has not taken up is one nobody has seen yet,
// and drawing another behind it is work for a picture nobody shows.
bool Composer::program_monitor_taken_up() {
  std::lock_guard lk(env_.compositor->mu);
  auto* comp = env_.compositor->compositor.get();
  const auto* ring = comp && comp->backend().monitor_ring ? &*comp->backend().monitor_ring : nullptr;
  if (!ring) {
    program_lent_.clear();
    return true;
  }
  const auto now = comp->backend().clock->now();
  std::erase_if(program_lent_, [&](const std::pair<int, sys::Instant>& l) {
    const auto& at = ring->lent_at[size_t(l.first)];
    return !at || *at != l.second || now - l.second > kMonitorLease;  // given back, lent anew or ended
  });
  return program_lent_.size() < kProgramMonitorsLent;
}

template <class Draw>
void Composer::timed_preview(Draw&& draw) {
  const auto start = env_.clock->now();
  draw();
  const auto end = env_.clock->now();
  const auto took = std::chrono::duration_cast<sys::Nanos>(end - start);
  preview_cost_ = took;
  preview_spent_ += took;
  preview_drawn_at_ = end;
}

void Composer::draw_monitors(const std::optional<std::vector<DrawPart>>& preview, bool preview_due,
                             bool program_due) {
  drawing_at_ = env_.clock->now();
  static const std::vector<DrawPart> kNone;  // no Preview picture: the monitor shows black
  const auto& preview_list = preview ? *preview : kNone;
  auto draw_program = [&] {
    if (!program_due) return;
    const auto start = env_.clock->now();
    if (!draw_monitor(program_, "program")) return;
    program_monitor_at_ = drawing_at_;
    program_monitor_cost_ = std::chrono::duration_cast<sys::Nanos>(env_.clock->now() - start);
  };
  if (!preview_due) {
    draw_program();
    return;
  }
  auto draw_preview = [&] { timed_preview([&] { preview_first_ = !draw_monitor(preview_list, "preview"); }); };
  // After a drawing tick on which every texture was lent, Preview gets the first free one.
  if (preview_first_) {
    draw_preview();
    draw_program();
  } else {
    draw_program();
    draw_preview();
  }
}

void Composer::monitor_period_step(const Tick& t, const std::optional<std::vector<DrawPart>>& preview,
                                   bool preview_due) {
  period_at_ = t.woke;
  std::shared_ptr<sys::Section> s;
  {
    std::lock_guard lk(env_.previews->mu);
    s = env_.previews->section;
  }
  if (!s || ring_) return;
  if (env_.shared->monitor_textures_wanted.exchange(false)) {
    std::vector<uint64_t> handles;
    std::optional<std::string> error;
    uint32_t w = 0, h = 0;
    bool made = false;
    {
      std::lock_guard lk(env_.compositor->mu);
      if (auto* comp = env_.compositor->compositor.get()) {
        ENGINE_GPU_GUARD();
        error = comp->make_ring(handles);
        made = !error;
        if (made) w = comp->backend().monitor_ring->width, h = comp->backend().monitor_ring->height;
      }
    }
    if (made) {
      std::vector<std::string> texts;
      for (uint64_t id : handles) texts.push_back(std::to_string(id));
      env_.events.send(ev_monitor_textures(texts, w, h));
      ring_ = true;
      cell_pending_ = {};
      return;
    }
    if (error) env_.events.send(ev_log("monitor", "engine: shared monitor textures unavailable: " + *error));
  }
  const uint32_t W = s->load32(8), H = s->load32(12);
  std::vector<std::pair<uint32_t, const std::vector<DrawPart>*>> requests{{64, &program_}};
  if (preview && preview_due) requests.push_back({65, &*preview});
  for (auto [slot, parts] : requests) {
    bool& pending = cell_pending_[slot - 64];
    bool gone = false;
    auto cell = [&] {
      std::lock_guard lk(env_.compositor->mu);
      auto* comp = env_.compositor->compositor.get();
      if (!comp) {
        gone = true;
        return;
      }
      ENGINE_GPU_GUARD();
      if (pending) {
        // A picture still on its way is left for the next period; the cell keeps the previous one.
        if (!comp->collect_preview(slot, cell_)) return;
        pending = false;
        previews::write_cell(*s, slot, cell_);
      }
      auto r = comp->render_preview(slot, *parts, W, H, cell_);
      if (!r) return;  // dropped without a word
      if (slot == 65 && slow_preview_ms_) std::this_thread::sleep_for(std::chrono::milliseconds(slow_preview_ms_));
      if (*r) previews::write_cell(*s, slot, cell_);
      else pending = true;
    };
    if (slot == 65) timed_preview(cell);
    else cell();
    if (gone) return;
  }
}

TickReport Composer::tick(const Tick& t) {
  SwitcherShared& s = *env_.shared;
  preview_spent_last_ = preview_spent_;
  preview_spent_ = sys::Nanos(0);
  pressed_ = t.pressed();
  feed_lanes_.take(s, *env_.compositor,
                   static_cast<uint64_t>(std::chrono::duration_cast<sys::Nanos>(t.deadline.time_since_epoch()).count()));
  {
    std::lock_guard lk(env_.settings->aliases_mu);
    aliases_ = env_.settings->aliases;
  }
  {
    std::lock_guard lk(s.preview_overlay_mu);
    preview_overlay_ = s.preview_overlay;
  }
  const std::optional<std::string>& preview_overlay = preview_overlay_;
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
  std::map<std::string, Composite> composites;
  {
    std::lock_guard lk(s.composites_mu);
    composites = s.composites;
  }
  for (auto& [id, c] : composites)
    for (auto& part : c.parts) use(part.src);
  PictureDelay::Wants wants = take_delays(composites);
  for (const auto& [id, lates] : wants) used.push_back(id);
  release_composites();
  present_sources(t, used);
  delay_.hold(wants, *env_.sources, *env_.compositor, t.k);
  report_delays(wants);
  render_composites(composites);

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
  return r;
}

void Composer::monitors(const Tick& t) {
  const std::optional<std::string>& preview_overlay = preview_overlay_;
  // Pictures finished since the last tick are announced, then drawn anew on drawing ticks, and at the
  // monitor period the ring is made when asked for, or the "@program" and "@preview" cells are drawn
  // while there is none.
  const auto now = t.woke;
  const bool period_tick = now - period_at_ >= std::chrono::milliseconds(env_.monitor_period_ms);
  const bool drawing_tick = ring_ && now - drawing_at_ >= kDrawingGap;
  std::optional<std::vector<DrawPart>> preview;
  bool preview_due = false;
  if (period_tick || drawing_tick) {
    preview_due = preview_turn(t);
    auto parts = preview_parts(program_, preview_overlay.has_value(),
                               preview_overlay ? std::nullopt : part_for(t.state.preview), part_for(preview_overlay));
    if (!parts.empty() || preview_overlay) preview = std::move(parts);
  }
  announce_monitors();
  if (drawing_tick) draw_monitors(preview, preview_due, program_monitor_turn(t));
  portrait_step(t);
  if (period_tick) monitor_period_step(t, preview, preview_due);
}

std::optional<std::string> Composer::read_program(const Tick&, std::vector<uint8_t>& out) {
  std::lock_guard lk(env_.compositor->mu);
  auto* comp = env_.compositor->compositor.get();
  if (!comp) return std::string("no GPU compositor");
  ENGINE_GPU_GUARD();
  return compositor::draw_and_read(*comp, shot_, env_.width, env_.height, program_, out);
}

}  // namespace engine::switcher
