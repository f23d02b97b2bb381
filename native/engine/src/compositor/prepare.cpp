// The preparation of a part whose source has regions or a look with an effect chain: the slot's picture
// is drawn through its look (or its feed effects) into a work picture of the crop size, the regions and
// the effects run over that picture, and the part is drawn from it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "compositor/compositor.h"

namespace compositor {

namespace {

// The work picture's widest side: the passes run on the CPU, so bigger crops are prepared at this size
// and scaled up when drawn.
constexpr uint32_t kMaxWorkSide = 1920;

raster::RegionSpec region_in_crop(const protocol::Region& r, const float crop[4], bool mirror) {
  raster::RegionSpec s;
  const float cw = std::max(crop[2] - crop[0], 1e-6f), ch = std::max(crop[3] - crop[1], 1e-6f);
  s.x = (r.x - crop[0]) / cw, s.y = (r.y - crop[1]) / ch, s.w = r.w / cw, s.h = r.h / ch;
  if (mirror) s.x = 1 - s.x - s.w;
  s.shape = r.shape, s.type = r.type;
  s.strength = r.strength.value_or(0.5f), s.opacity = r.opacity.value_or(1.f);
  std::copy(r.rgb.begin(), r.rgb.end(), s.rgb);
  return s;
}

// A look that leaves the picture exactly as it is read: no adjustment, key, correction, crop or mirror
// (the neutral look a transition gives a plain part before blurring it).
bool neutral(const raster::LookParams& L) {
  const raster::LookParams n;
  return !L.chroma_key && !L.luma_key && !L.correct && !L.mirror && L.offset[0] == 0 && L.offset[1] == 0 &&
         L.offset[2] == 0 && L.offset_all == 0 && L.contrast == 1 && L.saturation == 1 && L.black == 0 &&
         L.white == 1 && L.alpha >= 1 && std::equal(L.crop, L.crop + 4, n.crop);
}

// The blur's amount is its diameter; the kernel takes the radius.
float blur_radius(const protocol::Effect& e) { return std::min(std::max(e.p[0], 0.f), 100.f) / 2; }

// The radius of a part that is a video picture, read through a neutral look and blurred once, over the
// whole of `target` at the picture's own size (no larger than a work picture) with no wipe: what each
// side of a blur transition is. None for any other part.
std::optional<float> own_size_blurred(const RasterBackend& b, const DrawPart& part, const raster::Plane& target) {
  if (part.slot >= b.slots.size()) return std::nullopt;
  const LayerSlot& s = b.slots[part.slot];
  const auto& fx = part.source_fx;
  const bool plain = s.two_plane && (part.look ? neutral(part.look->params) : !part.fx);
  const bool whole = part.dst[0] == 0 && part.dst[1] == 0 && part.dst[2] == 1 && part.dst[3] == 1;
  if (s.kind == SlotKind::Empty || !s.view || !s.chroma_view || !plain || !whole || part.wipe.edge >= 0 ||
      (part.background && part.background->draws()) || !fx || !fx->regions.empty() || !fx->look ||
      fx->look->effects.size() != 1 || fx->look->effects.front().type != "blur" ||
      (part.look && (part.look->positioned || part.look->letterbox)) || s.width != target.width ||
      s.height != target.height || std::max(s.width, s.height) > kMaxWorkSide)
    return std::nullopt;
  return blur_radius(fx->look->effects.front());
}

// The slot's planes, the picture a preparation reads.
std::array<raster::Plane, 2> slot_planes(const LayerSlot& s) {
  std::array<raster::Plane, 2> p{};
  p[0] = s.view->get();
  if (s.chroma_view) p[1] = s.chroma_view->get();
  return p;
}

size_t row_bytes(const raster::Plane& p) { return p.data ? size_t(p.width) * raster::texel_bytes(p.format) : 0; }

// Whether `from` holds a copy of these planes.
bool same_planes(const PreparedFrom& from, const std::array<raster::Plane, 2>& planes) {
  size_t at = 0;
  for (size_t i = 0; i < planes.size(); ++i) {
    const raster::Plane& p = planes[i];
    if (from.formats[i] != p.format || from.sizes[2 * i] != p.width || from.sizes[2 * i + 1] != p.height) return false;
    const size_t n = row_bytes(p);
    if (at + n * p.height > from.picture.size()) return false;
    for (uint32_t y = 0; y < p.height; ++y, at += n)
      if (std::memcmp(from.picture.data() + at, p.data + size_t(y) * p.pitch, n) != 0) return false;
  }
  return at == from.picture.size();
}

void copy_planes(PreparedFrom& from, const std::array<raster::Plane, 2>& planes) {
  size_t total = 0;
  for (const raster::Plane& p : planes) total += row_bytes(p) * p.height;
  from.picture.resize(total);
  size_t at = 0;
  for (size_t i = 0; i < planes.size(); ++i) {
    const raster::Plane& p = planes[i];
    from.formats[i] = p.format, from.sizes[2 * i] = p.width, from.sizes[2 * i + 1] = p.height;
    const size_t n = row_bytes(p);
    for (uint32_t y = 0; y < p.height; ++y, at += n) std::memcpy(from.picture.data() + at, p.data + size_t(y) * p.pitch, n);
  }
}

}  // namespace

bool draw_blurred_pair(RasterBackend& b, const std::vector<DrawPart>& parts, const raster::Plane& target,
                       const std::function<void(int32_t, int32_t)>& after_band) {
  if (parts.size() != 2 || target.format != raster::Format::RGBA8 || !(parts[0].opacity >= 1) ||
      !(parts[1].opacity > 0 && parts[1].opacity < 1))
    return false;
  const auto under = own_size_blurred(b, parts[0], target), over = own_size_blurred(b, parts[1], target);
  if (!under || !over) return false;
  auto planes = [&](const DrawPart& p) {
    const LayerSlot& s = b.slots[p.slot];
    std::pair<raster::Plane, raster::Plane> yuv{s.view->get(), s.chroma_view->get()};
    yuv.first.format = s.view->format, yuv.second.format = s.chroma_view->format;
    return yuv;
  };
  const auto [uy, uuv] = planes(parts[0]);
  const auto [oy, ouv] = planes(parts[1]);
  return raster::own_size_nv12_blurred_mix(b.device->pool(), uy, uuv, *under, oy, ouv, *over, parts[1].opacity, target,
                                           after_band);
}

std::optional<raster::LayerDraw> prepared_draw(RasterBackend& b, const DrawPart& part, const raster::Plane* bottom,
                                               bool* drawn) {
  const auto& fx = part.source_fx;
  const bool background = part.background && part.background->draws();
  if ((!fx && !background) || part.slot >= b.slots.size()) return std::nullopt;
  const LayerSlot& s = b.slots[part.slot];
  const bool chain = fx && fx->look && !fx->look->effects.empty();
  const bool regions = fx && !fx->regions.empty();
  if ((!regions && !chain && !background) || s.kind == SlotKind::Empty || !s.view) return std::nullopt;

  float crop[4] = {0, 0, 1, 1};
  if (part.look) std::copy(part.look->params.crop, part.look->params.crop + 4, crop);
  float cw = std::max((crop[2] - crop[0]) * float(s.width), 1.f), ch = std::max((crop[3] - crop[1]) * float(s.height), 1.f);
  if (const float big = std::max(cw, ch); big > float(kMaxWorkSide)) cw *= kMaxWorkSide / big, ch *= kMaxWorkSide / big;
  const uint32_t w = std::max<uint32_t>(uint32_t(std::lround(cw)), 1), h = std::max<uint32_t>(uint32_t(std::lround(ch)), 1);

  // A video picture read through a neutral look (or no look and no feed effects) is opaque straight colour
  // as the layer program draws it: the opaque path writes each work pixel once, with nothing to clear.
  const bool plain = s.two_plane && (part.look ? neutral(part.look->params) : !part.fx);
  // Only blurred, it stays opaque: as the bottom part over the whole target at the target's own size, its
  // draw would only copy it there, so it is prepared in the target itself.
  const bool only_blurs = chain && !regions && !background &&
                          std::all_of(fx->look->effects.begin(), fx->look->effects.end(),
                                      [](const protocol::Effect& e) { return e.type == "blur"; });
  const bool whole = part.dst[0] == 0 && part.dst[1] == 0 && part.dst[2] == 1 && part.dst[3] == 1;
  const bool in_place = bottom && drawn && plain && only_blurs && whole && part.opacity >= 1 &&
                        part.wipe.edge < 0 && !(part.look && (part.look->positioned || part.look->letterbox)) &&
                        bottom->format == raster::Format::RGBA8 && bottom->width == w && bottom->height == h;
  WorkTarget& t = b.prepared[part.slot];
  if (!in_place && (!t.view || t.width != w || t.height != h)) {
    auto made = make_target(*b.device, w, h);
    if (!made) return std::nullopt;
    t = *made;
  }
  // The draw of the work picture, once it is prepared.
  auto prepared_picture = [&] {
    raster::LayerDraw out;
    out.tex = t.view->get();
    out.tex.format = t.view->format;
    out.tex_uv = out.tex;
    std::copy(part.dst, part.dst + 4, out.dst);
    out.wipe = part.wipe;
    out.opacity = part.opacity;
    // A video picture stays opaque through every pass but a mask effect's: it is stored, not blended.
    out.opaque = plain && (!chain || std::none_of(fx->look->effects.begin(), fx->look->effects.end(),
                                                  [](const protocol::Effect& e) { return e.type == "mask"; }));
    if (part.look && part.look->positioned) {
      out.mode = raster::LayerMode::Placed;
      out.place = part.look->place;
    }
    return out;
  };
  // A part with a background treatment prepared from the same picture with the same settings is drawn
  // from its work picture as it stands; with only the mask or the treatment changed, the treatment's
  // blurs of that picture serve again. Any other preparation of the slot overwrites what was kept.
  PreparedFrom* from = nullptr;
  bool same_picture = false;
  if (background && !in_place) {
    from = &b.prepared_from[part.slot];
    const auto planes = slot_planes(s);
    const std::optional<raster::LookParams> look = part.look ? std::optional(part.look->params) : std::nullopt;
    same_picture = from->width == w && from->height == h && from->look == look && from->fx == part.fx &&
                   from->premultiplied == s.premultiplied && same_planes(*from, planes);
    const raster::Background& bg = *part.background;
    if (same_picture && from->target == t.view && from->source_fx == fx && from->blur == bg.blur &&
        from->touch == bg.touch && from->mask_seq == bg.mask_seq && from->mask == bg.mask->data())
      return prepared_picture();
    if (!same_picture) {
      copy_planes(*from, planes);
      from->width = w, from->height = h, from->look = look, from->fx = part.fx, from->premultiplied = s.premultiplied;
    }
    from->target = nullptr;  // set again once the preparation is done
  } else {
    b.prepared_from.erase(part.slot);
  }

  raster::LayerDraw d;
  d.tex = s.view->get();
  d.tex.format = s.view->format;
  d.tex_uv = s.chroma_view ? s.chroma_view->get() : d.tex;
  if (s.chroma_view) d.tex_uv.format = s.chroma_view->format;
  d.two_plane = s.two_plane;
  d.premultiplied = s.premultiplied;
  const bool straight = part.look.has_value() && !plain;
  if (!plain) {
    static const float kClear[4] = {0, 0, 0, 0};
    b.device->clear(t.view, kClear);
  }
  if (straight) {
    d.program = raster::PixelProgram::Look;
    d.look = part.look->params;
    d.look.straight = true;
  } else if (!plain) {
    d.effects = part.fx;
  }
  raster::Plane tp = in_place ? *bottom : t.view->get();
  // A video picture at its own size that is blurred first is converted in one pass: a level of
  // difference at a rounding edge does not outlive the blur.
  const bool blurred_first = plain && chain && !background && !regions && fx->look->effects.front().type == "blur";
  // Effects already run: an opaque picture's first blur reads the picture's rows as they are converted.
  size_t done = 0;
  if (blurred_first && raster::own_size_nv12_blurred(b.device->pool(), d.tex, d.tex_uv, tp, blur_radius(fx->look->effects.front())))
    done = 1;
  else if (!(blurred_first && raster::own_size_nv12(b.device->pool(), d.tex, d.tex_uv, tp)))
    raster::draw_layers(b.device->pool(), tp, {d}, nullptr);

  // The passes work in place on the straight picture; feed effects leave it premultiplied.
  const raster::PictureRef img{tp.data, tp.pitch, w, h};
  auto& pool = b.device->pool();
  if (!straight && !plain)
    pool.run(int64_t(h), 16, [&](int64_t ya, int64_t yb) {
      for (int64_t y = ya; y < yb; ++y) {
        uint8_t* row = img.at(0, uint32_t(y));
        for (uint32_t x = 0; x < w; ++x, row += 4)
          if (row[3] > 0 && row[3] < 255)
            for (int i = 0; i < 3; ++i) row[i] = uint8_t(std::min(255u, (row[i] * 255u + row[3] / 2u) / row[3]));
      }
    });
  if (background)
    raster::background_treatment(img, *part.background, from->work, same_picture, plain, &pool, part.background_may_lag);
  const bool mirror = part.look && part.look->params.mirror;
  if (regions)
    for (const protocol::Region& r : fx->regions) raster::region_pass(img, region_in_crop(r, crop, mirror), &pool);
  // A picture opaque everywhere stays so through blurs, which then skip the weighting by alpha.
  bool opaque = plain && !background && !regions;
  if (chain)
    for (size_t i = done; i < fx->look->effects.size(); ++i) {
      const protocol::Effect& e = fx->look->effects[i];
      if (opaque && e.type == "blur" && raster::opaque_blur(img, blur_radius(e), &pool)) continue;
      opaque = opaque && e.type == "blur";
      raster::EffectSpec spec;
      spec.type = e.type;
      std::copy(e.p.begin(), e.p.end(), spec.p);
      spec.key = e.key, spec.size[0] = e.size[0], spec.size[1] = e.size[1], spec.data = e.data;
      raster::effect_pass(img, spec, b.effect_textures, &pool);
    }

  if (in_place) {
    *drawn = true;
    return std::nullopt;
  }
  if (from) {
    const raster::Background& bg = *part.background;
    from->target = t.view, from->source_fx = fx;
    from->blur = bg.blur, from->touch = bg.touch, from->mask_seq = bg.mask_seq, from->mask = bg.mask->data();
  }
  return prepared_picture();
}

}  // namespace compositor
