#include "switcher/transitions.h"

#include <algorithm>
#include <chrono>
#include <cmath>


namespace engine::switcher {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kShapeSoftness = 0.000375f;

void set_wipe(DrawPart& p, float dx, float dy, float progress, float softness) {
  p.wipe = raster::Wipe{dx, dy, progress, softness};
}

// A vertical scale by z about the centre (the cube's faces).
void squash_y(DrawPart& p, float z, uint32_t H) {
  if (is_placed(p)) {
    float cy = p.look->place.y / float(H);
    p.look->place.y = (cy * z + (0.5f - 0.5f * z)) * float(H);
    p.look->place.half_h *= z;
    return;
  }
  p.dst[1] = p.dst[1] * z + (0.5f - 0.5f * z);
  p.dst[3] *= z;
}

// A horizontal map x' = x m + c, w' = w m (the cube's faces).
void map_x(DrawPart& p, float m, float c, uint32_t W) {
  if (is_placed(p)) {
    float cx = p.look->place.x / float(W);
    p.look->place.x = (cx * m + c) * float(W);
    p.look->place.half_w *= m;
    return;
  }
  p.dst[0] = p.dst[0] * m + c;
  p.dst[2] *= m;
}

// The half-planes of a shape pattern of size g: direction x, y and progress of each.
std::vector<std::array<float, 3>> shape_planes(TransitionKind kind, float g, uint32_t W, uint32_t H) {
  const float c = 0.25f / std::sqrt(2.0f);
  const float q = 0.5f - 0.25f * g / std::sqrt(2.0f);
  const float r = 0.5f - 0.125f * g;
  switch (kind) {
    case TransitionKind::stinger1: return {{0, -0.25f, r}, {0, 0.25f, r}};
    case TransitionKind::stinger2: return {{-0.25f, 0, r}, {0.25f, 0, r}};
    case TransitionKind::stinger3: {
      std::vector<std::array<float, 3>> planes;
      const float diag = std::sqrt(float(W) * float(W) + float(H) * float(H));
      for (int i = 0; i < 24; ++i) {
        float th = float(i) * 2 * kPi / 24;
        float vx = float(W) * std::cos(th), vy = float(H) * std::sin(th);
        float len = std::max(std::sqrt(vx * vx + vy * vy), 0.000001f);
        planes.push_back({-0.25f * vx / len, -0.25f * vy / len, 0.5f - (g * 0.55f * diag * 0.25f) / len});
      }
      return planes;
    }
    case TransitionKind::stinger4: return {{-c, c, q}, {c, -c, q}};
    case TransitionKind::stinger5: return {{-c, -c, q}, {-c, c, q}, {c, -c, q}, {c, c, q}};
    case TransitionKind::stinger6: return {{-0.25f, 0, 0.625f - 0.25f * g}};
    case TransitionKind::stinger7: return {{0, -0.25f, 0.625f - 0.25f * g}};
    case TransitionKind::stinger8: return {{-0.25f, 0, r}, {0.25f, 0, r}, {0, -0.25f, r}, {0, 0.25f, r}};
    default: return {};
  }
}

bool is_shape(TransitionKind kind) {
  return uint8_t(kind) >= uint8_t(TransitionKind::stinger1) && uint8_t(kind) <= uint8_t(TransitionKind::stinger8);
}

}  // namespace

float ease(float t) { return t * t * (3 - 2 * t); }

float transition_progress(const Transition& tr, sys::Instant now) {
  float t;
  if (tr.tbar_p) {
    t = *tr.tbar_p;
  } else if (tr.ms == 0) {
    t = 1;
  } else {
    auto ns = std::chrono::duration_cast<sys::Nanos>(now - tr.started).count();
    float secs = float(ns / 1000000000) + float(ns % 1000000000) / 1e9f;
    t = secs * 1000.0f / float(tr.ms);
  }
  if (!(t >= 0)) return 0;  // negative, or not a number
  return std::min(t, 1.0f);
}

bool is_placed(const DrawPart& p) { return p.look && p.look->positioned; }

void move_part(DrawPart& p, float dx, float dy, uint32_t W, uint32_t H) {
  if (is_placed(p)) {
    p.look->place.x += dx * float(W);
    p.look->place.y += dy * float(H);
    return;
  }
  p.dst[0] += dx;
  p.dst[1] += dy;
}

// Blurs a part by `x` pixels through its effect list: a plain part takes the neutral look first, and the
// blur goes after the part's own effects. Below half a pixel the part is left as it is.
void blur_part(DrawPart& p, float x) {
  if (x < 0.5f) return;
  auto fx = p.source_fx ? std::make_shared<protocol::SourceFx>(*p.source_fx) : std::make_shared<protocol::SourceFx>();
  if (!fx->look) fx->look = protocol::Look{};
  protocol::Effect blur;
  blur.type = "blur";
  blur.p = {x, 0, 0, 0};
  fx->look->effects.push_back(std::move(blur));
  if (!p.look) p.look = compositor::PartLook{};
  p.source_fx = std::move(fx);
}

void scale_part(DrawPart& p, float k, uint32_t W, uint32_t H) {
  const float o = 0.5f - 0.5f * k;
  if (is_placed(p)) {
    float cx = p.look->place.x / float(W), cy = p.look->place.y / float(H);
    p.look->place.x = (cx * k + o) * float(W);
    p.look->place.y = (cy * k + o) * float(H);
    p.look->place.half_w *= k;
    p.look->place.half_h *= k;
    return;
  }
  p.dst[0] = p.dst[0] * k + o;
  p.dst[1] = p.dst[1] * k + o;
  p.dst[2] *= k;
  p.dst[3] *= k;
}

void transform_part(DrawPart& p, float radians, uint32_t W, uint32_t H) {
  if (!is_placed(p)) {
    if (!p.look) p.look.emplace();  // the neutral look
    auto& lk = *p.look;
    lk.positioned = true;
    lk.place.x = (p.dst[0] + p.dst[2] / 2) * float(W);
    lk.place.y = (p.dst[1] + p.dst[3] / 2) * float(H);
    lk.place.half_w = p.dst[2] * float(W) / 2;
    lk.place.half_h = p.dst[3] * float(H) / 2;
    lk.place.cos = 1, lk.place.sin = 0, lk.place.out_w = float(W), lk.place.out_h = float(H);
  }
  auto& pl = p.look->place;
  const float c = std::cos(radians), s = std::sin(radians);
  const float c0 = pl.cos, s0 = pl.sin;
  pl.cos = c0 * c - s0 * s;
  pl.sin = s0 * c + c0 * s;
}

std::vector<DrawPart> transition_parts(TransitionKind kind, const std::optional<DrawPart>& a_in, const DrawPart& b_in,
                                       float t, uint32_t W, uint32_t H) {
  t = std::clamp(std::isnan(t) ? 0.0f : t, 0.0f, 1.0f);
  const float s = ease(t);
  std::optional<DrawPart> a = a_in;
  DrawPart b = b_in;
  auto both = [&]() {
    std::vector<DrawPart> out;
    if (a) out.push_back(*a);
    out.push_back(b);
    return out;
  };
  using K = TransitionKind;
  switch (kind) {
    case K::cut:
    case K::fade: b.opacity *= s; return both();
    case K::wipe_left: set_wipe(b, 1, 0, s, 0.02f); return both();
    case K::wipe_right: set_wipe(b, -1, 0, s, 0.02f); return both();
    case K::wipe_up: set_wipe(b, 0, 1, s, 0.02f); return both();
    case K::wipe_down: set_wipe(b, 0, -1, s, 0.02f); return both();
    case K::slide_left: move_part(b, 1 - s, 0, W, H); return both();
    case K::slide_right: move_part(b, s - 1, 0, W, H); return both();
    case K::slide_up: move_part(b, 0, 1 - s, W, H); return both();
    case K::slide_down: move_part(b, 0, s - 1, W, H); return both();
    case K::push_left:
      if (a) move_part(*a, -s, 0, W, H);
      move_part(b, 1 - s, 0, W, H);
      return both();
    case K::push_right:
      if (a) move_part(*a, s, 0, W, H);
      move_part(b, s - 1, 0, W, H);
      return both();
    case K::push_up:
      if (a) move_part(*a, 0, -s, W, H);
      move_part(b, 0, 1 - s, W, H);
      return both();
    case K::push_down:
      if (a) move_part(*a, 0, s, W, H);
      move_part(b, 0, s - 1, W, H);
      return both();
    case K::zoom:
      scale_part(b, 0.55f + 0.45f * s, W, H);
      b.opacity *= s;
      return both();
    case K::cross_zoom:
      if (a) {
        scale_part(*a, 1 + 0.55f * s, W, H);
        a->opacity *= 1 - 0.85f * s;
      }
      scale_part(b, 1.55f - 0.55f * s, W, H);
      b.opacity *= s;
      return both();
    case K::fly:
      if (a) {
        scale_part(*a, 1 - 0.15f * s, W, H);
        a->opacity *= 1 - 0.5f * s;
      }
      scale_part(b, 0.35f + 0.65f * s, W, H);
      move_part(b, 0.55f * (1 - s), 0.35f * (1 - s), W, H);
      b.opacity *= std::min(1.0f, 1.15f * s);
      return both();
    case K::fly_rotate:
      if (a) {
        scale_part(*a, 1 - 0.2f * s, W, H);
        transform_part(*a, -0.35f * s, W, H);
        a->opacity *= 1 - 0.55f * s;
      }
      scale_part(b, 0.3f + 0.7f * s, W, H);
      move_part(b, 0.45f * (1 - s), -0.25f * (1 - s), W, H);
      transform_part(b, 0.9f * (1 - s), W, H);
      b.opacity *= std::min(1.0f, 1.2f * s);
      return both();
    case K::cube:
    case K::cube_zoom: {
      const float th = s * kPi / 2;
      const float z = kind == K::cube ? 1.0f : 1 - 0.12f * std::sin(kPi * s);
      if (a) {
        squash_y(*a, z, H);
        const float av = std::max(std::cos(th), 0.001f);
        map_x(*a, z * av, 0.5f * av * (1 - z), W);
      }
      squash_y(b, z, H);
      const float bv = std::max(std::sin(th), 0.001f);
      map_x(b, z * bv, 1 - 0.5f * bv * (1 + z), W);
      return both();
    }
    case K::merge:
      if (s < 0.5f) {
        if (a) {
          scale_part(*a, 1 - s, W, H);
          move_part(*a, -0.44f * s, 0, W, H);
        }
        scale_part(b, 1 - s, W, H);
        move_part(b, 0.44f * s, 0, W, H);
        b.opacity *= 2 * s;
        return both();
      }
      scale_part(b, s, W, H);
      return {b};
    case K::barn_door: {
      std::vector<DrawPart> out;
      if (a) out.push_back(*a);
      set_wipe(b, 0.25f, 0, 0.5f + 0.125f * s, 0.0005f);
      out.push_back(b);
      if (a && s < 1) {
        DrawPart side = *a;
        set_wipe(side, 0.25f, 0, 0.5f - 0.125f * s, 0.0005f);
        out.push_back(side);
      }
      return out;
    }
    case K::roller_door: set_wipe(b, 0, 0.25f, 0.375f + 0.25f * s, 0.001f); return both();
    case K::alpha_fade:
      if (a) a->opacity *= 1 - s * s;
      b.opacity *= s * s * (3 - 2 * s);
      return both();
    case K::blur:
      if (a) blur_part(*a, 24 * s);
      blur_part(b, 24 * (1 - s));
      b.opacity *= s;
      return both();
    case K::dip:
      if (a) a->opacity *= std::max(0.0f, 1 - 2 * s);
      b.opacity *= std::max(0.0f, 2 * s - 1);
      return both();
    default: break;
  }
  if (!is_shape(kind)) return both();
  // Shape patterns: one picture at a time, drawn once per half-plane outside a shape of size g.
  const bool first = t < 0.5f;
  if (first && !a) return {};
  const DrawPart& pic = first ? *a : b;
  const float g = ease(std::min(1.0f, first ? 2 * t : 2 * (1 - t)));
  if (g < 0.001f) return {pic};
  std::vector<DrawPart> out;
  for (const auto& hp : shape_planes(kind, g, W, H)) {
    DrawPart copy = pic;
    set_wipe(copy, hp[0], hp[1], hp[2], kShapeSoftness);
    out.push_back(std::move(copy));
  }
  return out;
}

// GCC 12 warns that the optional's value may be read uninitialised on the stinger road, where every
// read is behind its has_value check; the warning is a known false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void apply_transition(std::vector<DrawPart>& list, std::optional<size_t> at, const std::optional<DrawPart>& target,
                      const std::optional<DrawPart>& stinger, const Transition& tr, sys::Instant now, uint32_t W,
                      uint32_t H) {
  if (at && *at >= list.size()) at.reset();
  if (tr.stinger) {
    auto ns = std::chrono::duration_cast<sys::Nanos>(now - tr.started).count();
    const uint64_t whole_ms = ns > 0 ? uint64_t(ns) / 1000000u : 0;
    const bool has_at = at.has_value();
    const size_t at_i = has_at ? at.value() : list.size();
    size_t after = list.size();
    if (whole_ms >= tr.stinger->cut_ms && target) {
      if (has_at) {
        list[at_i] = *target;
        after = at_i + 1;
      } else {
        list.push_back(*target);
        after = list.size();
      }
    } else if (has_at) {
      after = at_i + 1;
    }
    if (stinger) list.insert(list.begin() + std::ptrdiff_t(after), *stinger);
    return;
  }
  if (!target) return;  // the target has no picture yet: Program stays as it is
  std::optional<DrawPart> a;
  size_t pos = list.size();
  if (at) {
    a = list[*at];
    pos = *at;
    list.erase(list.begin() + std::ptrdiff_t(pos));
  }
  auto parts = transition_parts(tr.kind, a, *target, transition_progress(tr, now), W, H);
  list.insert(list.begin() + std::ptrdiff_t(pos), parts.begin(), parts.end());
}
#pragma GCC diagnostic pop

}  // namespace engine::switcher
