#include "switcher/portrait.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compositor/layers.h"
#include "convert/nv12_converter.h"
#include "raster/effect_passes.h"
#include "raster/gpu_lock.h"
#include "switcher/composer.h"

namespace engine::switcher {

namespace {

// Layer slots the portrait pass fills for itself between the late sources and the composites: Program,
// the two caption pictures and the white of the bars.
// The parts drawn smaller than they are in Program each get a box-filtered copy of their own.
constexpr uint64_t kPortraitProgram = compositor::layers::kFirstPortrait, kPortraitCaption = kPortraitProgram + 1,
                   kPortraitWhite = kPortraitProgram + 3, kPortraitFill = kPortraitProgram + 4,
                   kPortraitSmallPart = kPortraitProgram + 5, kPortraitSmallParts = 16;
static_assert(kPortraitSmallPart + kPortraitSmallParts <= compositor::layers::kFirstComposite);

constexpr float kBlack[4] = {0, 0, 0, 1};

void put_slot(compositor::RasterBackend& b, uint64_t n, raster::TexturePtr texture, raster::ViewPtr view, uint32_t w,
              uint32_t h, bool premultiplied, bool opaque = false) {
  if (n >= b.slots.size()) b.slots.resize(n + 1);
  compositor::LayerSlot s;
  s.texture = std::move(texture);
  s.view = std::move(view);
  s.width = w, s.height = h;
  s.kind = compositor::SlotKind::Picture;
  s.premultiplied = premultiplied;
  s.opaque = opaque;
  b.slots[n] = std::move(s);
}

// The bilinear taps of n samples spread evenly over a pixel `step` wide around each centre, along one
// axis of a frame `size` pixels long, clamped at its edge: worked out once per column and once per row
// instead of at every sample.
struct AxisTap {
  uint32_t i0, i1;
  float a;
};
std::vector<AxisTap> axis_taps(const std::vector<float>& centres, float step, int n, uint32_t size) {
  std::vector<AxisTap> taps(centres.size() * size_t(n));
  const float f = float(size);
  for (size_t p = 0; p < centres.size(); ++p)
    for (int s = 0; s < n; ++s) {
      const float t = centres[p] + ((float(s) + 0.5f) / float(n) - 0.5f) * step;
      const float x = std::clamp(t * f - 0.5f, 0.f, f - 1);
      const uint32_t i0 = uint32_t(x);
      taps[p * size_t(n) + size_t(s)] = {i0, std::min(i0 + 1, size - 1), x - float(i0)};
    }
  return taps;
}

#if defined(__SSE2__)
// One RGBA texel's four bytes as four 32-bit lanes.
inline __m128i texel(const uint8_t* p) {
  int32_t bytes;
  std::memcpy(&bytes, p, 4);
  const __m128i z = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), z), z);
}
#endif

// For each pixel of the grid whose centres lie at us x vs (in 0..1 of the frame), the mean of n x n
// bilinear samples spread evenly over its step_u x step_v footprint, RGBA in 0..1, handed to put(px, py,
// mean) row by row.
template <class Put>
void box_means(const raster::Plane& frame, const std::vector<float>& us, const std::vector<float>& vs, float step_u,
               float step_v, int n, Put&& put) {
  const std::vector<AxisTap> xs = axis_taps(us, step_u, n, frame.width), ys = axis_taps(vs, step_v, n, frame.height);
  const float count = float(n * n);
  for (size_t py = 0; py < vs.size(); ++py)
    for (size_t px = 0; px < us.size(); ++px) {
      float mean[4];
#if defined(__SSE2__)
      // The four channels side by side: each lane does the scalar steps below in their order, so the
      // same levels.
      const __m128 k255 = _mm_set1_ps(255.f);
      __m128 sum = _mm_setzero_ps();
      for (int sy = 0; sy < n; ++sy) {
        const AxisTap& ty = ys[py * size_t(n) + size_t(sy)];
        const uint8_t* r0 = frame.data + size_t(ty.i0) * frame.pitch;
        const uint8_t* r1 = frame.data + size_t(ty.i1) * frame.pitch;
        const __m128 ay = _mm_set1_ps(ty.a);
        for (int sx = 0; sx < n; ++sx) {
          const AxisTap& tx = xs[px * size_t(n) + size_t(sx)];
          const __m128 ax = _mm_set1_ps(tx.a);
          const __m128i a0 = texel(r0 + tx.i0 * 4), b0 = texel(r1 + tx.i0 * 4);
          const __m128 top = _mm_add_ps(_mm_cvtepi32_ps(a0),
                                        _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(texel(r0 + tx.i1 * 4), a0)), ax));
          const __m128 bottom = _mm_add_ps(_mm_cvtepi32_ps(b0),
                                           _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(texel(r1 + tx.i1 * 4), b0)), ax));
          sum = _mm_add_ps(sum, _mm_div_ps(_mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), ay)), k255));
        }
      }
      _mm_storeu_ps(mean, _mm_div_ps(sum, _mm_set1_ps(count)));
#else
      float sum[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < n; ++sy) {
        const AxisTap& ty = ys[py * size_t(n) + size_t(sy)];
        const uint8_t* r0 = frame.data + size_t(ty.i0) * frame.pitch;
        const uint8_t* r1 = frame.data + size_t(ty.i1) * frame.pitch;
        for (int sx = 0; sx < n; ++sx) {
          const AxisTap& tx = xs[px * size_t(n) + size_t(sx)];
          for (int c = 0; c < 4; ++c) {
            const float top = r0[tx.i0 * 4 + c] + (r0[tx.i1 * 4 + c] - r0[tx.i0 * 4 + c]) * tx.a;
            const float bottom = r1[tx.i0 * 4 + c] + (r1[tx.i1 * 4 + c] - r1[tx.i0 * 4 + c]) * tx.a;
            sum[c] += (top + (bottom - top) * ty.a) / 255.f;
          }
        }
      }
      for (int k = 0; k < 4; ++k) mean[k] = sum[k] / count;
#endif
      put(uint32_t(px), uint32_t(py), mean);
    }
}

}  // namespace

int portrait_samples(const std::array<float, 2>& step, uint32_t frame_w, uint32_t frame_h) {
  const float span = std::max(step[0] * float(frame_w), step[1] * float(frame_h));
  return std::clamp(int(std::ceil(span * 0.5f)), 1, 4);
}

std::vector<uint8_t> portrait_part(const raster::Plane& frame, const std::array<float, 4>& src, uint32_t width,
                                   uint32_t height, int n) {
  std::vector<uint8_t> out(size_t(width) * height * 4, 0);
  if (frame.width == 0 || frame.height == 0 || width == 0 || height == 0) return out;
  n = std::clamp(n, 1, 4);
  const float step_u = src[2] / float(width), step_v = src[3] / float(height);
  std::vector<float> us(width), vs(height);
  for (uint32_t px = 0; px < width; ++px) us[px] = src[0] + (float(px) + 0.5f) * step_u;
  for (uint32_t py = 0; py < height; ++py) vs[py] = src[1] + (float(py) + 0.5f) * step_v;
  box_means(frame, us, vs, step_u, step_v, n, [&](uint32_t px, uint32_t py, const float* mean) {
    uint8_t* o = out.data() + (size_t(py) * width + px) * 4;
    for (int k = 0; k < 3; ++k) o[k] = uint8_t(std::clamp(mean[k], 0.f, 1.f) * 255.f + 0.5f);
    o[3] = 255;  // parts are opaque
  });
  return out;
}

std::vector<uint8_t> portrait_fill(const raster::Plane& frame, const std::array<float, 4>& rect, uint32_t width,
                                   uint32_t height, uint32_t& fill_h) {
  constexpr uint32_t kW = 72;
  fill_h = std::max<uint32_t>(uint32_t(std::lround(72.0 * height / std::max<uint32_t>(width, 1))), 2);
  raster::WorkPicture fill;
  fill.resize(kW, fill_h);
  if (frame.width == 0 || frame.height == 0) return fill.px;
  // The rectangle covers the picture and 4 pixels beyond each edge, so the blur has no dark rim.
  const float qx = -4.f / kW, qy = -4.f / float(fill_h), qw = 80.f / kW, qh = float(fill_h + 8) / float(fill_h);
  const float step_u = rect[2] / 80.f, step_v = rect[3] / float(fill_h + 8);
  const int n = portrait_samples({step_u, step_v}, frame.width, frame.height);
  std::vector<float> us(kW), vs(fill_h);
  for (uint32_t px = 0; px < kW; ++px) us[px] = rect[0] + (((float(px) + 0.5f) / kW - qx) / qw) * rect[2];
  for (uint32_t py = 0; py < fill_h; ++py) vs[py] = rect[1] + (((float(py) + 0.5f) / float(fill_h) - qy) / qh) * rect[3];
  box_means(frame, us, vs, step_u, step_v, n, [&](uint32_t px, uint32_t py, const float* mean) {
    // Darker to 62 % and 15 % more saturated, so the parts stand out from their own background.
    float g[3];
    for (int k = 0; k < 3; ++k) g[k] = mean[k] * 0.62f;
    const float l = 0.2126f * g[0] + 0.7152f * g[1] + 0.0722f * g[2];
    uint8_t* o = fill.at(px, py);
    for (int k = 0; k < 3; ++k) o[k] = uint8_t(std::clamp(l + (g[k] - l) * 1.15f, 0.f, 1.f) * 255.f + 0.5f);
    o[3] = 255;
  });
  // Two 13-tap passes of 2/3 pixel steps: a Gaussian of 2 pixels at this scale.
  raster::separable_blur(fill, 2.f);
  return fill.px;
}

std::optional<int> choose_portrait_slot(const std::array<std::optional<sys::Instant>, 12>& leases, uint64_t start,
                                        sys::Instant now) {
  for (uint64_t k = 0; k < 12; ++k) {
    const int slot = int((start + k) % 12);
    const auto& lent = leases[size_t(slot)];
    if (!lent || now - *lent > kPortraitLease) return slot;
  }
  return std::nullopt;
}

namespace {

// What the portrait pass draws over black, in order: the fill, the parts, the bars and the captions, each
// a plain picture in a layer slot of its own (Program's frame, composed first into `program` unless
// `composed` holds it).
std::optional<std::string> portrait_draws(compositor::Compositor& comp, const std::vector<compositor::DrawPart>& parts,
                                          uint32_t program_w, uint32_t program_h, compositor::WorkTarget& program,
                                          uint32_t width, uint32_t height, const compositor::WorkTarget* composed,
                                          std::vector<compositor::DrawPart>& draws) {
  compositor::RasterBackend& b = comp.backend();
  if (composed && (!composed->texture || composed->width != program_w || composed->height != program_h))
    composed = nullptr;
  if (!composed) {
    if (!program.texture || program.width != program_w || program.height != program_h) {
      auto made = compositor::make_target(*b.device, program_w, program_h);
      if (!made) return made.error;
      program = *made;
    }
    comp.draw_parts(program.view, program_w, program_h, parts, kBlack, nullptr);
  }
  const compositor::WorkTarget& frame = composed ? *composed : program;
  // Program is composed over opaque black: every pixel of it is opaque.
  put_slot(b, kPortraitProgram, frame.texture, frame.view, program_w, program_h, true, true);

  // The fill, the parts, the bars and the captions are drawn in one pass over black, band by band, each
  // band handed on while its rows are in cache; every pixel a part covers is drawn by that part alone.
  draws.clear();
  if (b.portrait.blur) {
    uint32_t fill_h = 0;
    const std::vector<uint8_t> fill = portrait_fill(frame.view->get(), *b.portrait.blur, width, height, fill_h);
    comp.upload_rgba(kPortraitFill, fill.data(), fill.size(), 72, fill_h, true);
    compositor::DrawPart d;
    d.slot = kPortraitFill;
    draws.push_back(d);
  }
  const float W = float(width), H = float(height);
  uint64_t small = 0;
  for (const compositor::PortraitPart& p : b.portrait.parts) {
    if (!(p.src[2] > 0 && p.src[3] > 0 && p.dst[2] > 0 && p.dst[3] > 0)) continue;
    // A part drawn smaller than it is in Program is box-filtered over each pixel's footprint, so fine
    // detail does not shimmer; at the same size or larger one sample is as good.
    const std::array<float, 2> step{p.src[2] / std::max(p.dst[2] * W, 1.f), p.src[3] / std::max(p.dst[3] * H, 1.f)};
    const int n = portrait_samples(step, program_w, program_h);
    if (n > 1 && small < kPortraitSmallParts) {
      const uint32_t pw = uint32_t(std::clamp(std::lround(p.dst[2] * W), 1L, long(width)));
      const uint32_t ph = uint32_t(std::clamp(std::lround(p.dst[3] * H), 1L, long(height)));
      const std::vector<uint8_t> px = portrait_part(frame.view->get(), {p.src[0], p.src[1], p.src[2], p.src[3]}, pw, ph, n);
      const uint64_t slot = kPortraitSmallPart + small++;
      comp.upload_rgba(slot, px.data(), px.size(), pw, ph, true);
      compositor::DrawPart d;
      d.slot = slot;
      std::copy(p.dst, p.dst + 4, d.dst);
      draws.push_back(d);
      continue;
    }
    // The whole frame, scaled so that the source rectangle lands on the destination, cut to it.
    compositor::DrawPart d;
    d.slot = kPortraitProgram;
    d.dst[2] = p.dst[2] / p.src[2];
    d.dst[3] = p.dst[3] / p.src[3];
    d.dst[0] = p.dst[0] - p.src[0] * d.dst[2];
    d.dst[1] = p.dst[1] - p.src[1] * d.dst[3];
    d.clip = {int32_t(std::clamp(std::floor(p.dst[0] * W), 0.0f, W)), int32_t(std::clamp(std::floor(p.dst[1] * H), 0.0f, H)),
              int32_t(std::clamp(std::ceil((p.dst[0] + p.dst[2]) * W), 0.0f, W)),
              int32_t(std::clamp(std::ceil((p.dst[1] + p.dst[3]) * H), 0.0f, H))};
    if (d.clip[0] >= d.clip[2] || d.clip[1] >= d.clip[3]) continue;
    draws.push_back(d);
  }
  if (!b.portrait.bars.empty()) {
    if (kPortraitWhite >= b.slots.size() || b.slots[kPortraitWhite].kind == compositor::SlotKind::Empty) {
      auto white = compositor::make_target(*b.device, 2, 2);
      if (!white) return white.error;
      const float one[4] = {1, 1, 1, 1};
      b.device->clear(white->view, one);
      put_slot(b, kPortraitWhite, white->texture, white->view, 2, 2, true);
    }
    for (const auto& r : b.portrait.bars) {
      compositor::DrawPart d;
      d.slot = kPortraitWhite;
      std::copy(r.begin(), r.end(), d.dst);
      d.opacity = 0.9f;
      draws.push_back(d);
    }
  }
  for (uint64_t i = 0; i < b.captions.size(); ++i) {
    const compositor::CaptionSlot& c = b.captions[i];
    if (!c.texture || !c.view) continue;
    put_slot(b, kPortraitCaption + i, c.texture, c.view, c.texture->desc.width, c.texture->desc.height, false);
    compositor::DrawPart d;
    d.slot = kPortraitCaption + i;
    std::copy(c.dst.begin(), c.dst.end(), d.dst);
    draws.push_back(d);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> render_portrait(compositor::Compositor& comp, const std::vector<compositor::DrawPart>& parts,
                                           uint32_t program_w, uint32_t program_h, compositor::WorkTarget& program,
                                           const raster::ViewPtr& target, uint32_t width, uint32_t height,
                                           const compositor::WorkTarget* composed,
                                           const std::function<void(int32_t, int32_t)>& after_band) {
  std::vector<compositor::DrawPart> draws;
  if (auto error = portrait_draws(comp, parts, program_w, program_h, program, width, height, composed, draws))
    return error;
  comp.draw_parts_banded(target, width, height, draws, kBlack, nullptr, after_band);
  return std::nullopt;
}

std::optional<std::string> render_portrait_nv12(compositor::Compositor& comp,
                                                const std::vector<compositor::DrawPart>& parts, uint32_t program_w,
                                                uint32_t program_h, compositor::WorkTarget& program, uint32_t width,
                                                uint32_t height, const compositor::WorkTarget* composed,
                                                std::vector<uint8_t>& nv12) {
  if (width < 2 || height < 2 || width % 2 || height % 2) return std::string("the portrait size is not even");
  std::vector<compositor::DrawPart> draws;
  if (auto error = portrait_draws(comp, parts, program_w, program_h, program, width, height, composed, draws))
    return error;
  nv12.resize(size_t(width) * height * 3 / 2);
  uint8_t* const luma = nv12.data();
  uint8_t* const chroma = nv12.data() + size_t(width) * height;
  // Only the encoder reads the picture: each band goes from the worker's own rows to NV12, so no RGBA
  // picture of the whole portrait is written out and read back.
  std::atomic<bool> converted{true};
  comp.draw_parts_in_bands(width, height, draws, kBlack, [&](const raster::Plane& rows, int32_t y0, int32_t) {
    using raster::Format;
    using raster::Plane;
    const size_t r0 = size_t(y0);
    if (!convert::convert_rows(rows, Plane{luma + r0 * width, width, width, rows.height, Format::R8},
                               Plane{chroma + r0 / 2 * width, width, width / 2, rows.height / 2, Format::RG8}, width,
                               rows.height, 0, rows.height))
      converted = false;
  });
  if (!converted) return std::string("the portrait picture could not be converted");
  return std::nullopt;
}

bool Composer::draw_portrait_feed(uint32_t width, uint32_t height, std::vector<uint8_t>& nv12) {
  if (width < 16 || height < 16 || width % 2 || height % 2) return false;
  std::lock_guard lk(env_.compositor->mu);
  auto* comp = env_.compositor->compositor.get();
  if (!comp) return false;
  ENGINE_GPU_GUARD();
  compositor::RasterBackend& b = comp->backend();
  // The encode path has composed this tick's Program into the frame already: the portrait starts from it.
  // A layout changed since holds only if it reads within what was drawn.
  bool drawn = b.frame_program == &program_;
  if (drawn && b.frame_cut) {
    const auto reads = compositor::portrait_reads(b.portrait, b.width, b.height, width, height);
    const auto& cut = *b.frame_cut;
    drawn = reads && (*reads)[0] >= cut[0] && (*reads)[1] >= cut[1] && (*reads)[2] <= cut[2] && (*reads)[3] <= cut[3];
  }
  std::optional<compositor::WorkTarget> composed;
  if (drawn) composed = compositor::WorkTarget{b.frame, b.frame_view, b.width, b.height};
  b.frame_program = nullptr;
  return !render_portrait_nv12(*comp, program_, env_.width, env_.height, portrait_program_, width, height,
                               composed ? &*composed : nullptr, nv12);
}

void Composer::portrait_step(const Tick& t) {
  SwitcherShared& s = *env_.shared;
  FeedRequest r;
  {
    std::lock_guard lk(s.portrait_mu);
    r = s.portrait_request;
  }
  if (!r.on) {
    portrait_ring_.reset();  // the textures go; a new request makes a new ring
    return;
  }
  if (!portrait_ring_ || portrait_ring_->width != r.width || portrait_ring_->height != r.height) {
    std::optional<std::string> error;
    std::vector<uint64_t> handles;
    {
      std::lock_guard lk(env_.compositor->mu);
      auto* comp = env_.compositor->compositor.get();
      if (!comp) {
        error = "the portrait monitor needs the Direct3D 11 compositor";
      } else {
        ENGINE_GPU_GUARD();
        auto made = compositor::make_monitor_ring(*comp->backend().device, r.width, r.height);
        if (!made) error = made.error;
        else portrait_ring_ = std::move(made->first), handles = std::move(made->second);
      }
    }
    if (error) {
      env_.events.send(ev_log("monitor", "engine: portrait monitor unavailable: " + *error));
      std::lock_guard lk(s.portrait_mu);
      s.portrait_request.on = false;  // not retried until the main program asks again
      return;
    }
    {
      std::lock_guard lk(s.portrait_leases_mu);
      s.portrait_leases = {};
    }
    portrait_start_ = 0;
    std::vector<std::string> texts;
    for (uint64_t id : handles) texts.push_back(std::to_string(id));
    env_.events.send(ev_portrait_textures(texts, r.width, r.height));
  }
  const auto now = t.woke;
  if (portrait_at_ && now - *portrait_at_ < kPortraitGap) return;
  portrait_at_ = now;
  std::optional<int> slot;
  {
    std::lock_guard lk(s.portrait_leases_mu);
    slot = choose_portrait_slot(s.portrait_leases, portrait_start_, now);
    if (!slot) return;
    portrait_start_ = uint64_t(*slot) + 1;
    s.portrait_leases[size_t(*slot)] = now;
  }
  std::lock_guard lk(env_.compositor->mu);
  auto* comp = env_.compositor->compositor.get();
  std::optional<std::string> error = std::string("no compositor");
  if (comp) {
    ENGINE_GPU_GUARD();
    error = render_portrait(*comp, program_, env_.width, env_.height, portrait_program_,
                            portrait_ring_->views[size_t(*slot)], r.width, r.height);
    if (!error) announcements_.push_back(Announcement{"portrait", comp->insert_fence(), *slot});
  }
  if (error) {
    std::lock_guard ll(s.portrait_leases_mu);
    s.portrait_leases[size_t(*slot)].reset();  // freed at once, nothing said
  }
}

}  // namespace engine::switcher
