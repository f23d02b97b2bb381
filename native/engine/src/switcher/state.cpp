/*
 * Carries out the switcher commands on the shared state. Takes and T-bar moves store a Transition,
 * change Program at once or, with the T-bar back at zero, drop the move; complete_due later ends a
 * timed one through the same cut_to that an immediate cut uses. Feed pictures are queued by
 * put_feed_texture and taken out by take_due_feed under one lock.
 */
#include "switcher/state.h"

#include <algorithm>
#include <cmath>

namespace engine::switcher {

namespace {

bool timed(TransitionKind kind, uint64_t ms) { return kind != TransitionKind::cut && ms > 0; }

// Program becomes `to`; the old Program, when there was one, goes to Preview; any move is dropped.
void cut_to(SwitcherMain& m, const std::string& to) {
  if (m.program) m.preview = std::move(m.program);
  m.program = to;
  m.transition.reset();
}

// Far enough back for any move a person can make; keeps the instant arithmetic inside 64 bits.
constexpr double kMaxBackSeconds = 1e9;

}  // namespace

// An absent member leaves its value alone and an empty name clears it. Setting Program drops the
// move under way but, unlike cut_to, leaves Preview as it was.
void apply_set(SwitcherMain& m, const SwitcherSet& c) {
  if (c.program) {
    if (c.program->empty()) m.program.reset();
    else m.program = *c.program;
    m.transition.reset();
  }
  if (c.preview) {
    if (c.preview->empty()) m.preview.reset();
    else m.preview = *c.preview;
  }
  if (c.overlay) m.overlay = *c.overlay;
}

void apply_take(SwitcherMain& m, const Take& c, sys::Instant now) {
  // A stinger is tried before the kind is looked at. It needs a length and a source on Program;
  // without them the take is handled below as an ordinary one.
  if (c.stinger && c.ms > 0 && m.program) {
    Transition t;
    t.to = c.to;
    t.stinger = StingerMove{*c.stinger, std::min(c.cut_ms, c.ms)};
    t.started = now;
    t.ms = c.ms;
    t.kind = TransitionKind::cut;
    m.transition = std::move(t);
    return;
  }
  if (timed(c.kind, c.ms) && m.program) {
    if (m.transition && m.transition->tbar_p && m.transition->to == c.to) {
      // The move goes on by itself from where the T-bar left it, with the T-bar's kind.
      float back = static_cast<float>(c.ms) * *m.transition->tbar_p / 1000.0f;
      double secs = std::clamp(static_cast<double>(back), 0.0, kMaxBackSeconds);
      m.transition->tbar_p.reset();
      m.transition->ms = c.ms;
      m.transition->started = now - std::chrono::duration_cast<sys::Nanos>(std::chrono::duration<double>(secs));
      return;
    }
    Transition t;
    t.to = c.to;
    t.started = now;
    t.ms = c.ms;
    t.kind = c.kind;
    m.transition = std::move(t);
    return;
  }
  if (timed(c.kind, c.ms)) {  // nothing on Program: the target goes straight there
    m.program = c.to;
    m.transition.reset();
    return;
  }
  cut_to(m, c.to);
}

void apply_tbar(SwitcherMain& m, const Tbar& c, sys::Instant now) {
  if (c.p >= 1.0f) {
    cut_to(m, c.to);
    return;
  }
  if (!m.program || c.p <= 0.0f) {
    m.transition.reset();
    return;
  }
  Transition t;
  t.to = c.to;
  t.tbar_p = c.p;
  t.started = now;
  // This length is not used while the T-bar holds the move: complete_due passes over it, and
  // apply_take sets the real one when it lets the move run on.
  t.ms = 1;
  t.kind = c.kind == TransitionKind::cut ? TransitionKind::fade : c.kind;
  m.transition = std::move(t);
}

bool complete_due(SwitcherMain& m, sys::Instant now) {
  if (!m.transition || m.transition->tbar_p) return false;
  auto elapsed = now - m.transition->started;
  // A start later than now would become a huge unsigned number below and end the move at once.
  if (elapsed.count() < 0) return false;
  uint64_t elapsedMs = static_cast<uint64_t>(std::chrono::duration_cast<sys::Nanos>(elapsed).count()) / 1000000u;
  if (elapsedMs < m.transition->ms) return false;
  std::string to = std::move(m.transition->to);
  cut_to(m, to);
  return true;
}

void apply_composite(SwitcherShared& s, const CompositeSet& c) {
  std::lock_guard lk(s.composites_mu);
  // An empty part list with a background is kept, as a composite of background alone.
  bool remove = !c.parts || (c.parts->empty() && !c.bg);
  if (remove) {
    auto it = s.composites.find(c.id);
    if (it == s.composites.end()) return;
    {
      std::lock_guard rl(s.released_mu);
      s.released_slots.push_back(it->second.slot);
    }
    s.composites.erase(it);
    return;
  }
  auto it = s.composites.find(c.id);
  uint64_t slot;
  if (it != s.composites.end()) {
    slot = it->second.slot;
  } else {
    std::vector<uint64_t> used;
    used.reserve(s.composites.size());
    for (auto& [id, comp] : s.composites) used.push_back(comp.slot);
    std::sort(used.begin(), used.end());
    // Takes the lowest free slot: with the first, second and fourth in use, a new composite gets
    // the third. An existing one keeps its slot through updates.
    slot = compositor::layers::kFirstComposite;
    for (uint64_t u : used) {
      if (u < slot) continue;
      if (u != slot) break;
      ++slot;
    }
  }
  Composite& comp = s.composites[c.id];
  comp.parts = *c.parts;
  comp.slot = slot;
  comp.bg = c.bg.value_or(std::array<float, 4>{0, 0, 0, 0});
}

std::vector<uint64_t> push_overlay_handle(SwitcherShared& s, uint64_t handle) {
  std::vector<uint64_t> dropped;
  std::lock_guard lk(s.overlay_mu);
  s.overlay_handles.push_back(handle);
  // The newest handle stays; with two waiting, a third pushes the oldest out.
  while (s.overlay_handles.size() > kOverlayQueueMax) {
    dropped.push_back(s.overlay_handles.front());
    s.overlay_handles.pop_front();
    s.dropped_overlays.fetch_add(1);
  }
  return dropped;
}

std::vector<uint64_t> put_feed_texture(SwitcherShared& s, size_t lane, uint64_t handle, uint64_t came_ns) {
  if (lane >= kFeedLanes) return {handle};
  std::vector<uint64_t> dropped;
  std::lock_guard lk(s.feed_textures_mu);
  std::deque<FedTexture>& q = s.feed_textures[lane];
  q.push_back({handle, came_ns});
  const size_t keep = s.feed_heard[lane] ? kHeardFeedQueueMax : 1;
  // More than one can fall out: a lane with four waiting that is no longer heard keeps only the
  // new picture and gives back four handles.
  while (q.size() > keep) {
    dropped.push_back(q.front().handle);
    q.pop_front();
  }
  return dropped;
}

DueFeed take_due_feed(SwitcherShared& s, size_t lane, uint64_t tick_ns, const sources::ProgramClockView& c) {
  DueFeed out;
  if (lane >= kFeedLanes) return out;
  std::lock_guard lk(s.feed_textures_mu);
  std::deque<FedTexture>& q = s.feed_textures[lane];
  const bool heard = s.feed_heard[lane];
  // Stops at the first picture not yet due. With A and B due and C not, B is shown, A goes to
  // passed and C stays queued.
  while (!q.empty() && (!heard || sources::align_with_sound(q.front().came_ns, kPageSoundLagNs, c) <= tick_ns)) {
    if (out.shown) out.passed.push_back(*out.shown);
    out.shown = q.front().handle;
    q.pop_front();
  }
  return out;
}

void apply_feed_lane(SwitcherShared& s, const FeedLane& c) {
  std::lock_guard lk(s.feed_lanes_mu);
  // Frees the id's old lane and removes another id from the wanted one, so the map stays one to
  // one. A command without a lane, or with one out of range, only removes the id.
  for (auto it = s.feed_lanes.begin(); it != s.feed_lanes.end();) {
    if (it->first == c.id || (c.lane && it->second == *c.lane)) it = s.feed_lanes.erase(it);
    else ++it;
  }
  if (c.lane && *c.lane < kFeedLanes) {
    {
      // Taken while feed_lanes_mu is held, so code that needs both must lock in this order.
      std::lock_guard fl(s.feed_textures_mu);
      s.feed_heard[*c.lane] = c.heard;
    }
    s.feed_lanes[c.id] = *c.lane;
    std::lock_guard fl(s.lane_changed_mu);
    s.lane_changed[*c.lane] = true;
  }
}

namespace {

bool usable_rect(const std::array<float, 4>& r) {
  for (float v : r)
    if (!std::isfinite(v)) return false;
  return r[2] > 0.01f && r[3] > 0.01f;
}

}  // namespace

void apply_squeeze(SwitcherShared& s, const Squeeze& c) {
  if (c.target) {
    bool valid = usable_rect(*c.target) && std::isfinite(c.start) && std::isfinite(c.out);
    {
      std::lock_guard lk(s.squeeze_anim_mu);
      // An unusable target still ends what was there: the animation goes off here and the fixed
      // rectangle below, so squeeze_now gives none.
      s.squeeze_anim.on = valid;
      if (valid) {
        s.squeeze_anim.target = *c.target;
        s.squeeze_anim.start = c.start;
        s.squeeze_anim.out = c.out;
        s.squeeze_anim.ms = std::max(c.ms, 1.0);
      }
    }
    std::lock_guard lk(s.squeeze_rect_mu);
    s.squeeze_rect.on = false;
    return;
  }
  {
    std::lock_guard lk(s.squeeze_anim_mu);
    s.squeeze_anim.on = false;
  }
  std::lock_guard lk(s.squeeze_rect_mu);
  s.squeeze_rect.rect = c.rect.value_or(std::array<float, 4>{0, 0, 0, 0});
  s.squeeze_rect.on = c.rect && usable_rect(*c.rect);
}

}  // namespace engine::switcher
