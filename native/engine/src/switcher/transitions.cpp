#include "switcher/transitions.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iterator>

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

// The kernels, one a kind and named like it (transition_kinds.h lists the kinds): each turns the
// tick's A and B, copies it may change, into the parts that show the kind at this progress.
namespace kernels {

struct Tick {
  std::optional<DrawPart> a;  // absent: Program had no picture
  DrawPart b;
  float t;  // linear progress, 0..1
  float s;  // eased
  uint32_t W, H;
};
using Kernel = std::vector<DrawPart> (*)(Tick&);

// A then B, A left out when absent: the list most kinds draw.
std::vector<DrawPart> both(const Tick& k) {
  std::vector<DrawPart> out;
  if (k.a) out.push_back(*k.a);
  out.push_back(k.b);
  return out;
}

std::vector<DrawPart> fade(Tick& k) {
  k.b.opacity *= k.s;
  return both(k);
}
constexpr Kernel cut = fade;

std::vector<DrawPart> wipe(Tick& k, float dx, float dy) {
  set_wipe(k.b, dx, dy, k.s, 0.02f);
  return both(k);
}
std::vector<DrawPart> wipe_left(Tick& k) { return wipe(k, 1, 0); }
std::vector<DrawPart> wipe_right(Tick& k) { return wipe(k, -1, 0); }
std::vector<DrawPart> wipe_up(Tick& k) { return wipe(k, 0, 1); }
std::vector<DrawPart> wipe_down(Tick& k) { return wipe(k, 0, -1); }

// B moved by (dx, dy) and A, when `push`, by as much less a whole picture.
std::vector<DrawPart> slide(Tick& k, float x, float y, bool push) {
  const float s = k.s;
  if (push && k.a) move_part(*k.a, x * -s, y * -s, k.W, k.H);
  move_part(k.b, x * (1 - s), y * (1 - s), k.W, k.H);
  return both(k);
}
std::vector<DrawPart> slide_left(Tick& k) { return slide(k, 1, 0, false); }
std::vector<DrawPart> slide_right(Tick& k) { return slide(k, -1, 0, false); }
std::vector<DrawPart> slide_up(Tick& k) { return slide(k, 0, 1, false); }
std::vector<DrawPart> slide_down(Tick& k) { return slide(k, 0, -1, false); }
std::vector<DrawPart> push_left(Tick& k) { return slide(k, 1, 0, true); }
std::vector<DrawPart> push_right(Tick& k) { return slide(k, -1, 0, true); }
std::vector<DrawPart> push_up(Tick& k) { return slide(k, 0, 1, true); }
std::vector<DrawPart> push_down(Tick& k) { return slide(k, 0, -1, true); }

std::vector<DrawPart> zoom(Tick& k) {
  scale_part(k.b, 0.55f + 0.45f * k.s, k.W, k.H);
  k.b.opacity *= k.s;
  return both(k);
}

std::vector<DrawPart> cross_zoom(Tick& k) {
  const float s = k.s;
  if (k.a) {
    scale_part(*k.a, 1 + 0.55f * s, k.W, k.H);
    k.a->opacity *= 1 - 0.85f * s;
  }
  scale_part(k.b, 1.55f - 0.55f * s, k.W, k.H);
  k.b.opacity *= s;
  return both(k);
}

std::vector<DrawPart> fly(Tick& k) {
  const float s = k.s;
  if (k.a) {
    scale_part(*k.a, 1 - 0.15f * s, k.W, k.H);
    k.a->opacity *= 1 - 0.5f * s;
  }
  scale_part(k.b, 0.35f + 0.65f * s, k.W, k.H);
  move_part(k.b, 0.55f * (1 - s), 0.35f * (1 - s), k.W, k.H);
  k.b.opacity *= std::min(1.0f, 1.15f * s);
  return both(k);
}

std::vector<DrawPart> fly_rotate(Tick& k) {
  const float s = k.s;
  if (k.a) {
    scale_part(*k.a, 1 - 0.2f * s, k.W, k.H);
    transform_part(*k.a, -0.35f * s, k.W, k.H);
    k.a->opacity *= 1 - 0.55f * s;
  }
  scale_part(k.b, 0.3f + 0.7f * s, k.W, k.H);
  move_part(k.b, 0.45f * (1 - s), -0.25f * (1 - s), k.W, k.H);
  transform_part(k.b, 0.9f * (1 - s), k.W, k.H);
  k.b.opacity *= std::min(1.0f, 1.2f * s);
  return both(k);
}

// The cube's two faces, the whole cube scaled vertically by z.
std::vector<DrawPart> faces(Tick& k, float z) {
  const float th = k.s * kPi / 2;
  if (k.a) {
    squash_y(*k.a, z, k.H);
    const float av = std::max(std::cos(th), 0.001f);
    map_x(*k.a, z * av, 0.5f * av * (1 - z), k.W);
  }
  squash_y(k.b, z, k.H);
  const float bv = std::max(std::sin(th), 0.001f);
  map_x(k.b, z * bv, 1 - 0.5f * bv * (1 + z), k.W);
  return both(k);
}
std::vector<DrawPart> cube(Tick& k) { return faces(k, 1.0f); }
std::vector<DrawPart> cube_zoom(Tick& k) { return faces(k, 1 - 0.12f * std::sin(kPi * k.s)); }

std::vector<DrawPart> merge(Tick& k) {
  const float s = k.s;
  if (s < 0.5f) {
    if (k.a) {
      scale_part(*k.a, 1 - s, k.W, k.H);
      move_part(*k.a, -0.44f * s, 0, k.W, k.H);
    }
    scale_part(k.b, 1 - s, k.W, k.H);
    move_part(k.b, 0.44f * s, 0, k.W, k.H);
    k.b.opacity *= 2 * s;
    return both(k);
  }
  scale_part(k.b, s, k.W, k.H);
  return {k.b};
}

std::vector<DrawPart> barn_door(Tick& k) {
  std::vector<DrawPart> out;
  if (k.a) out.push_back(*k.a);
  set_wipe(k.b, 0.25f, 0, 0.5f + 0.125f * k.s, 0.0005f);
  out.push_back(k.b);
  if (k.a && k.s < 1) {
    DrawPart side = *k.a;
    set_wipe(side, 0.25f, 0, 0.5f - 0.125f * k.s, 0.0005f);
    out.push_back(side);
  }
  return out;
}

std::vector<DrawPart> roller_door(Tick& k) {
  set_wipe(k.b, 0, 0.25f, 0.375f + 0.25f * k.s, 0.001f);
  return both(k);
}

std::vector<DrawPart> alpha_fade(Tick& k) {
  const float s = k.s;
  if (k.a) k.a->opacity *= 1 - s * s;
  k.b.opacity *= s * s * (3 - 2 * s);
  return both(k);
}

std::vector<DrawPart> blur(Tick& k) {
  if (k.a) blur_part(*k.a, 24 * k.s);
  blur_part(k.b, 24 * (1 - k.s));
  k.b.opacity *= k.s;
  return both(k);
}

std::vector<DrawPart> dip(Tick& k) {
  if (k.a) k.a->opacity *= std::max(0.0f, 1 - 2 * k.s);
  k.b.opacity *= std::max(0.0f, 2 * k.s - 1);
  return both(k);
}

// Shape patterns: one picture at a time, drawn once per half-plane (direction x, y and progress)
// outside a shape of size g.
using Planes = std::vector<std::array<float, 3>>;
std::vector<DrawPart> shapes(Tick& k, Planes (*planes)(float g, uint32_t W, uint32_t H)) {
  const bool first = k.t < 0.5f;
  if (first && !k.a) return {};
  const DrawPart& pic = first ? *k.a : k.b;
  const float g = ease(std::min(1.0f, first ? 2 * k.t : 2 * (1 - k.t)));
  if (g < 0.001f) return {pic};
  std::vector<DrawPart> out;
  for (const auto& hp : planes(g, k.W, k.H)) {
    DrawPart copy = pic;
    set_wipe(copy, hp[0], hp[1], hp[2], kShapeSoftness);
    out.push_back(std::move(copy));
  }
  return out;
}
// The sizes the patterns share: a band's edge, and a diagonal's direction and edge.
float band(float g) { return 0.5f - 0.125f * g; }
const float kDiagonal = 0.25f / std::sqrt(2.0f);
float diagonal(float g) { return 0.5f - 0.25f * g / std::sqrt(2.0f); }

std::vector<DrawPart> stinger1(Tick& k) {
  return shapes(k, [](float g, uint32_t, uint32_t) -> Planes { return {{0, -0.25f, band(g)}, {0, 0.25f, band(g)}}; });
}
std::vector<DrawPart> stinger2(Tick& k) {
  return shapes(k, [](float g, uint32_t, uint32_t) -> Planes { return {{-0.25f, 0, band(g)}, {0.25f, 0, band(g)}}; });
}
std::vector<DrawPart> stinger3(Tick& k) {
  return shapes(k, [](float g, uint32_t W, uint32_t H) {
    Planes planes;
    const float diag = std::sqrt(float(W) * float(W) + float(H) * float(H));
    for (int i = 0; i < 24; ++i) {
      float th = float(i) * 2 * kPi / 24;
      float vx = float(W) * std::cos(th), vy = float(H) * std::sin(th);
      float len = std::max(std::sqrt(vx * vx + vy * vy), 0.000001f);
      planes.push_back({-0.25f * vx / len, -0.25f * vy / len, 0.5f - (g * 0.55f * diag * 0.25f) / len});
    }
    return planes;
  });
}
std::vector<DrawPart> stinger4(Tick& k) {
  return shapes(k, [](float g, uint32_t, uint32_t) -> Planes {
    const float c = kDiagonal, q = diagonal(g);
    return {{-c, c, q}, {c, -c, q}};
  });
}
std::vector<DrawPart> stinger5(Tick& k) {
  return shapes(k, [](float g, uint32_t, uint32_t) -> Planes {
    const float c = kDiagonal, q = diagonal(g);
    return {{-c, -c, q}, {-c, c, q}, {c, -c, q}, {c, c, q}};
  });
}
std::vector<DrawPart> stinger6(Tick& k) {
  return shapes(k, [](float g, uint32_t, uint32_t) -> Planes { return {{-0.25f, 0, 0.625f - 0.25f * g}}; });
}
std::vector<DrawPart> stinger7(Tick& k) {
  return shapes(k, [](float g, uint32_t, uint32_t) -> Planes { return {{0, -0.25f, 0.625f - 0.25f * g}}; });
}
std::vector<DrawPart> stinger8(Tick& k) {
  return shapes(k, [](float g, uint32_t, uint32_t) -> Planes {
    const float r = band(g);
    return {{-0.25f, 0, r}, {0.25f, 0, r}, {0, -0.25f, r}, {0, 0.25f, r}};
  });
}

}  // namespace kernels

namespace {

// Each kind's kernel, by enum value, made from the kind list itself.
constexpr kernels::Kernel kKernels[] = {
#define TV_KIND_KERNEL(name, row, id, label) kernels::name,
    TV_TRANSITION_KINDS(TV_KIND_KERNEL)
#undef TV_KIND_KERNEL
};
static_assert(std::size(kKernels) == transition_kind_count);

}  // namespace

std::vector<DrawPart> transition_parts(TransitionKind kind, const std::optional<DrawPart>& a, const DrawPart& b,
                                       float t, uint32_t W, uint32_t H) {
  t = std::clamp(std::isnan(t) ? 0.0f : t, 0.0f, 1.0f);
  kernels::Tick tick{a, b, t, ease(t), W, H};
  const size_t k = static_cast<size_t>(kind);
  return k < transition_kind_count ? kKernels[k](tick) : kernels::both(tick);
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
