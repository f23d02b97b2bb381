#include <immintrin.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "compositor/compositor.h"
#include "gles/gles_compositor.h"
#include "sys/os_error.h"
#include "sys/texture.h"

namespace compositor {

using raster::Device;
using raster::Format;
using raster::LayerDraw;
using raster::Result;

namespace {

// How long a still graphic scaled to a size no interface picture draws any more is kept.
constexpr std::chrono::seconds kScaledKept{2};

// An interface picture's draw of a still graphic over the whole of a target smaller than its picture:
// taken from the picture scaled to that size once (ScaledPicture), from the second draw of one picture on.
// `d` is the draw as it would be; it becomes the draw of the scaled picture.
void from_scaled(RasterBackend& b, const DrawPart& part, const LayerSlot& s, const raster::Plane& target, LayerDraw& d) {
  if (!d.coverage || s.two_plane || !s.premultiplied || part.fx || part.wipe.edge >= 0 || part.clip != kUncut) return;
  if (!(part.dst[0] == 0 && part.dst[1] == 0 && part.dst[2] == 1 && part.dst[3] == 1)) return;
  const uint32_t w = target.width, h = target.height;
  if (w == 0 || h == 0 || w > s.width || h > s.height || (w == s.width && h == s.height)) return;
  const sys::Instant now = b.clock->now();
  const auto [at, fresh] = b.scaled.try_emplace({part.slot, w, h});
  if (fresh) {
    // The monitors are drawn at the size the window shows them, which moves with every resize: a size
    // nothing has drawn for a while goes, so a resize does not leave a picture behind for each size it
    // passed through.
    std::erase_if(b.scaled, [&](const auto& e) { return &e.second != &at->second && now - e.second.used > kScaledKept; });
  }
  ScaledPicture& sp = at->second;
  sp.used = now;
  if (sp.serial != s.serial) {
    sp.serial = s.serial, sp.made = false;  // a new picture: scaled only if it is drawn here again
    return;
  }
  if (!sp.made) {
    if (!sp.target.view || sp.target.width != w || sp.target.height != h) {
      auto t = make_target(*b.device, w, h);
      if (!t) return;
      sp.target = *t;
    }
    LayerDraw whole = d;
    whole.opacity = 1;
    static const float kClear[4] = {0, 0, 0, 0};
    const raster::Plane into = sp.target.view->get();
    raster::draw_layers(b.device->pool(), into, {whole}, nullptr, kClear);
    sp.coverage = raster::coverage_of(into, true, &b.device->pool());
    sp.made = true;
  }
  d.tex = sp.target.view->get();
  d.tex.format = Format::RGBA8;
  d.tex_uv = d.tex;
  d.premultiplied = true;
  d.coverage = &sp.coverage;
}

// Whether a part leaves every pixel under it as it was: its slot holds no picture, it has no opacity (a
// dip's hidden side, a fade's first frame), or its picture is empty and drawn as it is, with no look,
// effects or background that could add to it (the graphics overlay with nothing on air).
bool leaves_as_is(const RasterBackend& b, const DrawPart& part) {
  if (part.slot >= b.slots.size() || b.slots[part.slot].kind == SlotKind::Empty) return true;
  if (!(part.opacity > 0.f)) return true;
  const LayerSlot& s = b.slots[part.slot];
  return s.clear && !part.look && !part.fx && !part.source_fx && !part.background;
}

// The layer draws of the parts whose slots hold a picture, in order. Given the target, a first part that
// covers it may be prepared right in it (`bottom_drawn` then says so, and nothing is to be cleared).
// Pictures for the interface (`approximate`) may take the cheaper fixed-point rows.
std::vector<LayerDraw> layer_draws(RasterBackend& b, const std::vector<DrawPart>& parts,
                                   const raster::Plane* target = nullptr, bool* bottom_drawn = nullptr,
                                   bool approximate = false) {
  std::vector<LayerDraw> draws;
  draws.reserve(parts.size() + 2);
  for (const DrawPart& part : parts) {
    if (leaves_as_is(b, part)) continue;
    const LayerSlot& s = b.slots[part.slot];
    const bool cut = part.clip != kUncut;
    // A part cut to a rectangle is never prepared in place: its picture would reach past the cut.
    const bool first = draws.empty() && bottom_drawn && !*bottom_drawn && !cut;
    bool here = false;
    auto prepared = part.source_fx || part.background
                        ? prepared_draw(b, part, first ? target : nullptr, first ? &here : nullptr)
                        : std::nullopt;
    if (here) {
      *bottom_drawn = true;
      continue;
    }
    if (prepared) {
      if (part.look && part.look->letterbox) {
        LayerDraw black;
        black.mode = raster::LayerMode::Black;
        black.opacity = part.opacity;
        std::copy(part.clip.begin(), part.clip.end(), black.clip);
        draws.push_back(black);
      }
      std::copy(part.clip.begin(), part.clip.end(), prepared->clip);
      draws.push_back(*prepared);
      continue;
    }
    LayerDraw d;
    d.tex = s.view->get();
    d.tex.format = s.view->format;
    d.tex_uv = s.chroma_view ? s.chroma_view->get() : d.tex;
    if (s.chroma_view) d.tex_uv.format = s.chroma_view->format;
    std::memcpy(d.dst, part.dst, sizeof d.dst);
    std::copy(part.clip.begin(), part.clip.end(), d.clip);
    d.wipe = part.wipe;
    d.opacity = part.opacity;
    d.two_plane = s.two_plane;
    d.premultiplied = s.premultiplied;
    d.opaque = s.opaque && !s.two_plane;
    d.approximate = approximate;
    if (!s.two_plane && s.coverage.known()) d.coverage = &s.coverage;
    if (!part.look) {
      d.effects = part.fx;
      if (approximate && target) from_scaled(b, part, s, *target, d);
      draws.push_back(d);
      continue;
    }
    const PartLook& lk = *part.look;
    if (lk.letterbox) {
      // Black over the whole target at the part's opacity, under the frame and never wiped.
      LayerDraw black;
      black.mode = raster::LayerMode::Black;
      black.opacity = part.opacity;
      std::copy(part.clip.begin(), part.clip.end(), black.clip);
      draws.push_back(black);
    }
    d.program = raster::PixelProgram::Look;
    d.look = lk.params;
    if (lk.positioned) {
      d.mode = raster::LayerMode::Placed;
      d.place = lk.place;
    }
    draws.push_back(d);
  }
  return draws;
}

}  // namespace

std::vector<gles::Part> gles_parts(const std::vector<DrawPart>& parts) {
  std::vector<gles::Part> out;
  out.reserve(parts.size());
  for (const DrawPart& p : parts) {
    gles::Part g;
    g.slot = p.slot, g.opacity = p.opacity;
    std::memcpy(g.dst, p.dst, sizeof g.dst);
    g.wipe[0] = p.wipe.dx, g.wipe[1] = p.wipe.dy, g.wipe[2] = p.wipe.edge, g.wipe[3] = p.wipe.softness;
    out.push_back(g);
  }
  return out;
}

void Compositor::draw_parts(const ViewPtr& target, uint32_t width, uint32_t height, const std::vector<DrawPart>& parts,
                            const float* background, const int32_t* scissor) {
  draw_parts_banded(target, width, height, parts, background, scissor, {});
}

void Compositor::draw_parts_into(raster::Plane tp, const std::vector<DrawPart>& parts, const float* background) {
  RasterBackend& b = *b_;
  bool bottom_drawn = false;
  auto draws = layer_draws(b, parts, &tp, &bottom_drawn, true);
  // An interface picture is small: a few workers with several bands each cost less than all of them
  // woken for one band apiece.
  raster::draw_layers(b.device->pool(), tp, draws, nullptr, bottom_drawn ? nullptr : background, {}, 4);
}

void Compositor::draw_parts_banded(const ViewPtr& target, uint32_t width, uint32_t height,
                                   const std::vector<DrawPart>& parts, const float* background, const int32_t* scissor,
                                   const std::function<void(int32_t, int32_t)>& after_band, bool approximate) {
  if (!target) return;
  RasterBackend& b = *b_;
  raster::Plane tp = target->get();
  // The viewport is width x height from the target's corner; a clear covers the whole view.
  const float* fused_clear = background;
  if (background && (width < tp.width || height < tp.height)) {
    b.device->clear(target, background);
    fused_clear = nullptr;
  }
  tp.width = std::min(tp.width, width);
  tp.height = std::min(tp.height, height);
  // The two sides of a blur transition are blurred and mixed a row at a time, written once.
  if (!scissor && draw_blurred_pair(b, parts, tp, after_band)) return;
  // Under a scissor the clear and the bottom part reach past it, so nothing is prepared in place.
  bool bottom_drawn = false;
  auto draws = layer_draws(b, parts, scissor ? nullptr : &tp, scissor ? nullptr : &bottom_drawn, approximate);
  raster::draw_layers(b.device->pool(), tp, draws, scissor, bottom_drawn ? nullptr : fused_clear, after_band);
}

void Compositor::draw_parts_in_bands(uint32_t width, uint32_t height, const std::vector<DrawPart>& parts,
                                     const float background[4],
                                     const std::function<void(const raster::Plane&, int32_t, int32_t)>& band_done) {
  raster::draw_layers_in_bands(b_->device->pool(), width, height, layer_draws(*b_, parts), background, band_done);
}

std::optional<std::string> Compositor::render_nv12_frame(const std::vector<DrawPart>& parts, std::vector<uint8_t>& out,
                                                         bool keep_frame) {
  RasterBackend& b = *b_;
  if (b.gl) return b.gl->render_readback(gles_parts(parts), out);
  static const float black[4] = {0, 0, 0, 1};
  const raster::Plane src = b.frame_view->get();
  const uint32_t w = b.converter->width(), h = b.converter->height();
  if (w != b.width || h != b.height || w % 2 || h % 2) {
    draw_parts(b.frame_view, b.width, b.height, parts, black, nullptr);
    auto c = b.converter->convert(*b.device, b.nv12_target, 0);
    if (!c) return c.error;
    return read_nv12(out);
  }
  // The packed frame has the NV12 texture's own layout (rows of `width` bytes, CbCr rows after the Y
  // rows), so each band of the frame is converted straight into `out` as soon as it is composed, while
  // its rows are still in cache; the NV12 target and its read-back copy would only repeat those bytes.
  out.resize(static_cast<size_t>(w) * (h + h / 2));
  raster::Plane y{out.data(), w, w, h, Format::R8};
  raster::Plane uv{out.data() + static_cast<size_t>(w) * h, w, w / 2, h / 2, Format::RG8};
  auto convert_band = [&](int32_t y0, int32_t y1) {
    convert::convert_rows(src, y, uv, w, h, static_cast<uint32_t>(y0), static_cast<uint32_t>(y1));
  };
  // Parts prepared into work pictures may be prepared right in the frame, and the two sides of a blur
  // transition are mixed into it: those take the frame.
  const bool prepares = std::any_of(parts.begin(), parts.end(), [](const DrawPart& p) { return p.source_fx || p.background; });
  if (keep_frame || prepares) {
    draw_parts_banded(b.frame_view, b.width, b.height, parts, black, nullptr, convert_band);
    return std::nullopt;
  }
  raster::Plane frame = src;
  frame.width = std::min(frame.width, w), frame.height = std::min(frame.height, h);
  if (draw_blurred_pair(b, parts, frame, convert_band)) return std::nullopt;
  // Each band goes from the worker's own rows to NV12: the frame is neither written nor read again.
  raster::draw_layers_in_bands(b.device->pool(), w, h, layer_draws(b, parts), black,
                               [&](const raster::Plane& rows, int32_t y0, int32_t) {
                                 const auto r0 = static_cast<size_t>(y0);
                                 convert::convert_rows(rows, raster::Plane{y.data + r0 * w, w, w, rows.height, Format::R8},
                                                       raster::Plane{uv.data + r0 / 2 * w, w, w / 2, rows.height / 2, Format::RG8},
                                                       w, rows.height, 0, rows.height);
                               });
  return std::nullopt;
}

std::optional<std::string> Compositor::read_nv12(std::vector<uint8_t>& out) {
  RasterBackend& b = *b_;
  Device& dev = *b.device;
  dev.copy(b.nv12_readback, b.nv12_target);
  auto m = dev.map(b.nv12_readback, 0);
  if (!m) return m.error;
  uint64_t w = b.width, rows = b.height + b.height / 2;
  out.resize(w * rows);
  // The CbCr rows follow the Y rows at the same pitch.
  const uint8_t* src = m->data;
  uint64_t pitch = m->pitch;
  dev.pool().run(static_cast<int64_t>(rows), 64, [&](int64_t r0, int64_t r1) {
    if (pitch == w) {
      std::memcpy(out.data() + r0 * w, src + r0 * w, (r1 - r0) * w);
      return;
    }
    for (int64_t r = r0; r < r1; ++r) std::memcpy(out.data() + r * w, src + r * pitch, w);
  });
  dev.unmap(b.nv12_readback);
  return std::nullopt;
}

// ---- monitor ring and fences --------------------------------------------------------------------------

Result<std::pair<MonitorRing, std::vector<uint64_t>>> make_monitor_ring(Device& device, uint32_t width, uint32_t height) {
  using R = Result<std::pair<MonitorRing, std::vector<uint64_t>>>;
  MonitorRing ring;
  std::vector<uint64_t> handles;
  for (int i = 0; i < MonitorRing::kCount; ++i) {
    raster::TextureDesc d;
    d.width = width, d.height = height, d.format = Format::RGBA8, d.shared = true;
    auto t = device.create_texture(d);
    if (!t) return R::fail(t.error);  // what was made goes with `ring`, and the creator unlinks it
    if (!(*t)->shared) return R::fail(sys::osErrorText(EFAULT));
    auto v = device.view(*t);
    if (!v) return R::fail(v.error);
    ring.textures.push_back(*t);
    ring.views.push_back(*v);
    handles.push_back((*t)->shared->id());
  }
  ring.width = width, ring.height = height, ring.next = 0;
  return R::ok({std::move(ring), std::move(handles)});
}

std::optional<std::string> Compositor::make_ring(std::vector<uint64_t>& handles) {
  auto [w, h] = reduced_monitor_size(b_->width, b_->height);
  auto r = make_monitor_ring(*b_->device, w, h);
  if (!r) return r.error;
  b_->monitor_ring = std::move(r->first);
  handles = std::move(r->second);
  return std::nullopt;
}

namespace {

// Red and blue trade places in every pixel of the plane, 32 bytes a step where the processor can.
__attribute__((target("avx2"))) uint32_t swap_row_avx2(uint8_t* row, uint32_t bytes) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                         10, 9, 8, 11, 14, 13, 12, 15);
  uint32_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    auto* at = reinterpret_cast<__m256i*>(row + i);
    _mm256_storeu_si256(at, _mm256_shuffle_epi8(_mm256_loadu_si256(at), order));
  }
  return i;
}

const bool kSwapAvx2 = __builtin_cpu_supports("avx2");

}  // namespace

void swap_red_blue(raster::Plane p) {
  const uint32_t bytes = p.width * 4;
  for (uint32_t y = 0; y < p.height; ++y) {
    uint8_t* row = p.data + size_t(y) * p.pitch;
    uint32_t i = kSwapAvx2 ? swap_row_avx2(row, bytes) : 0;
    for (; i + 4 <= bytes; i += 4) std::swap(row[i], row[i + 2]);
  }
}

std::optional<int> Compositor::render_to_monitor_slot(const std::vector<DrawPart>& parts, uint32_t shown_width,
                                                      uint32_t shown_height) {
  if (!b_->monitor_ring) return std::nullopt;
  MonitorRing& ring = *b_->monitor_ring;
  sys::Instant now = b_->clock->now();
  int taken = -1;
  for (int k = 0; k < MonitorRing::kCount; ++k) {
    int i = static_cast<int>((ring.next + k) % MonitorRing::kCount);
    const auto& lent = ring.lent_at[i];
    // A lease ends strictly after 2 seconds; a stamp later than now counts as no time passed.
    if (!lent || (now > *lent && now - *lent > std::chrono::seconds(2))) {
      taken = i;
      break;
    }
  }
  if (taken < 0) return std::nullopt;
  ring.next = static_cast<uint64_t>(taken) + 1;
  ring.lent_at[taken] = now;
  static const float black[4] = {0, 0, 0, 1};
  // The monitor texture is the ring's own size: its plane is the viewport.
  raster::Plane into = ring.views[taken]->get();
  into.width = std::min(into.width, ring.width);
  into.height = std::min(into.height, ring.height);
  // Shown smaller, it is drawn at the size shown: fewer pixels here, and none to scale in the main program.
  const bool shown = shown_width > 0 && shown_height > 0 && shown_width <= into.width && shown_height <= into.height;
  if (shown) into.width = shown_width, into.height = shown_height;
  // Nothing drawn over the black, as in an empty show with the graphics overlay idle: the window knows
  // the picture by its stamp and need not look at its pixels every frame.
  const bool black_only =
      std::all_of(parts.begin(), parts.end(), [&](const DrawPart& p) { return leaves_as_is(*b_, p); });
  draw_parts_into(into, parts, black);
  // Drawn for the window as it shows it, it goes in the window's own order too: turned here while its
  // rows are still in this processor's caches, it is copied in there as it stands.
  if (shown) swap_red_blue(into);
  if (const auto& shared = ring.textures[size_t(taken)]->shared)
    sys::notePicture(*shared, sys::PictureNote{into.width, into.height, black_only ? kBlackMonitorStamp : 0,
                                               shown ? static_cast<uint32_t>(Format::BGRA8) : 0u});
  return taken;
}

void Compositor::release_monitor(uint64_t index) {
  if (!b_->monitor_ring || index >= MonitorRing::kCount) return;
  b_->monitor_ring->lent_at[index].reset();
}

uint64_t Compositor::insert_fence() {
  RasterBackend& b = *b_;
  raster::FencePtr f;
  if (!b.fence_pool.empty()) {
    f = std::move(b.fence_pool.back());
    b.fence_pool.pop_back();
  } else {
    f = b.device->make_fence();
  }
  b.device->signal(f);
  uint64_t n = b.next_fence++;
  b.fences[n] = std::move(f);
  return n;
}

bool Compositor::fence_done(uint64_t fence) {
  RasterBackend& b = *b_;
  auto it = b.fences.find(fence);
  if (it == b.fences.end()) return true;
  if (!b.device->passed(it->second)) return false;
  if (b.fence_pool.size() < 16) b.fence_pool.push_back(std::move(it->second));
  b.fences.erase(it);
  return true;
}

}  // namespace compositor
