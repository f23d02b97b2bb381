// A draw made ready for the rasteriser's rows: its kind, its pixel range after clipping, its mapping and
// the tap tables of its columns.
#include "raster/prepared_draw.h"

namespace raster::kernels {

namespace {

bool finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Whether a keyed draw with smoothed edges lays every pixel centre on a texel centre of its
// source (a picture drawn at its own size, unmirrored, whole or cropped to whole texels): the neighbours
// the smoothing reads are then the texels next to it. Sets the offsets from pixels to texels.
bool own_size_key(const LayerDraw& d, Prepared& p) {
  if (!kAvx2 || d.look.key_smoothing < 1 || p.mirror || d.premultiplied || d.mode == LayerMode::Placed) return false;
  if (p.kind != Kind::Rgba && p.kind != Kind::Bgra && p.kind != Kind::Nv12) return false;
  if (p.kind == Kind::Nv12 && (d.tex.width % 2 || d.tex.height % 2 || d.tex_uv.width * 2 != d.tex.width ||
                               d.tex_uv.height * 2 != d.tex.height))
    return false;
  const float tw = static_cast<float>(d.tex.width), th = static_cast<float>(d.tex.height);
  auto whole = [](float v) { return std::fabs(v - std::round(v)) < 1e-3f; };
  const float cw = (p.cx1 - p.cx0) * tw, ch = (p.cy1 - p.cy0) * th;
  if (!(p.X1 > p.X0) || !(p.Y1 > p.Y0) || std::fabs((p.X1 - p.X0) - cw) > 1e-3f || std::fabs((p.Y1 - p.Y0) - ch) > 1e-3f)
    return false;
  const float ox = p.X0 - p.cx0 * tw, oy = p.Y0 - p.cy0 * th;
  if (!whole(ox) || !whole(oy) || std::fabs(ox) > 1e7f || std::fabs(oy) > 1e7f) return false;
  p.kox = static_cast<int32_t>(std::round(ox)), p.koy = static_cast<int32_t>(std::round(oy));
  return true;
}

}  // namespace

// `head`: the first draw of the group of wiped draws of one picture that the draw before this one is in,
// if any. A draw that joins that group is drawn from the head's rows and tables, so its own tap tables
// are not built (a shape pattern draws one picture two dozen times a frame).
bool prepare(const LayerDraw& d, const Plane& target, const int32_t* sc, Prepared& p, const Prepared* head) {
  p.d = &d;
  float W = static_cast<float>(target.width), H = static_cast<float>(target.height);
  int32_t cl = 0, ct = 0, cr = static_cast<int32_t>(target.width), cb = static_cast<int32_t>(target.height);
  if (sc) cl = std::max(cl, sc[0]), ct = std::max(ct, sc[1]), cr = std::min(cr, sc[2]), cb = std::min(cb, sc[3]);
  cl = std::max(cl, d.clip[0]), ct = std::max(ct, d.clip[1]), cr = std::min(cr, d.clip[2]), cb = std::min(cb, d.clip[3]);
  if (cl >= cr || ct >= cb) return false;
  if (d.mode == LayerMode::Black) {
    p.solid = true;
    p.x0 = cl, p.x1 = cr, p.y0 = ct, p.y1 = cb;
    return true;
  }
  const bool look = d.program == PixelProgram::Look;
  const Placement& pl = d.place;
  const float place[8] = {pl.x, pl.y, pl.half_w, pl.half_h, pl.cos, pl.sin, pl.out_w, pl.out_h};
  const float wipe[4] = {d.wipe.dx, d.wipe.dy, d.wipe.edge, d.wipe.softness};
  // Placement from a command that is not a number draws nothing.
  if (!finite(d.dst, 4) || !finite(place, 8) || !finite(wipe, 4) || (look && !finite(d.look.crop, 4))) return false;
  p.mirror = look && d.look.mirror;
  if (look) p.cx0 = d.look.crop[0], p.cy0 = d.look.crop[1], p.cx1 = d.look.crop[2], p.cy1 = d.look.crop[3];
  const bool two = d.two_plane;
  if (!d.tex.data || d.tex.width == 0 || d.tex.height == 0) return false;
  if (two && (!d.tex_uv.data || d.tex_uv.width == 0 || d.tex_uv.height == 0)) return false;
  if (two) {
    if (d.tex.format == Format::R8 && d.tex_uv.format == Format::RG8) p.kind = Kind::Nv12;
    else if (d.tex.format == Format::R16 && d.tex_uv.format == Format::RG16) p.kind = Kind::P010;
    else p.kind = Kind::Generic;
  }
  else if (d.tex.format == Format::RGBA8) p.kind = Kind::Rgba;
  else if (d.tex.format == Format::BGRA8) p.kind = Kind::Bgra;
  else p.kind = Kind::Generic;
  if (d.coverage && d.coverage->known() && d.program == PixelProgram::Layer && !d.effects &&
      (p.kind == Kind::Rgba || p.kind == Kind::Bgra) && d.coverage->width == d.tex.width &&
      d.coverage->height == d.tex.height)
    p.coverage = d.coverage;

  // The quad's corners: c in the unit square maps to pixel M * c + t.
  if (d.mode == LayerMode::Placed) {
    if (pl.out_w == 0.f || pl.out_h == 0.f) return false;
    // q = (c - 0.5) * 2 * (hw, hh); r = rotate(q); p = (centre + r) / (out_w, out_h); pixel = p * (W, H)
    const float cs = pl.cos, sn = pl.sin, hw = pl.half_w, hh = pl.half_h;
    float ax = 2 * hw, ay = 2 * hh;
    float sx = W / pl.out_w, sy = H / pl.out_h;
    p.m00 = cs * ax * sx, p.m01 = -sn * ay * sx;
    p.m10 = sn * ax * sy, p.m11 = cs * ay * sy;
    p.tx = (pl.x - cs * hw + sn * hh) * sx;
    p.ty = (pl.y - sn * hw - cs * hh) * sy;
    p.placed = true;
  } else {
    p.X0 = d.dst[0] * W, p.X1 = (d.dst[0] + d.dst[2]) * W;
    p.Y0 = d.dst[1] * H, p.Y1 = (d.dst[1] + d.dst[3]) * H;
    // Key edge smoothing reads around each pixel's sample position: the per-pixel path keeps those.
    bool smoothed_key = look && d.look.chroma_key && d.look.key_smoothing >= 1;
    if (smoothed_key && own_size_key(d, p)) smoothed_key = false, p.key_rows = true;
    if (p.X1 < p.X0 || p.Y1 < p.Y0 || p.kind == Kind::Generic || smoothed_key) {
      p.m00 = p.X1 - p.X0, p.m01 = 0, p.m10 = 0, p.m11 = p.Y1 - p.Y0, p.tx = p.X0, p.ty = p.Y0;
      p.placed = true;
    }
  }
  if (p.placed) {
    // Opaque video with a look that only adjusts at full alpha, or with no look: alpha comes out exactly 1.
    const LookParams& L = d.look;
    const bool video = p.kind == Kind::Nv12 || p.kind == Kind::P010;
    const bool plain = look ? (!L.chroma_key && !L.luma_key && !L.straight && L.alpha >= 1.f)
                            : !d.effects.has_value();
    p.covers = video && plain && d.opacity == 1.f && d.wipe.edge < 0.f;
    float det = p.m00 * p.m11 - p.m01 * p.m10;
    if (std::fabs(det) < 1e-9f) return false;  // a quad with no area draws nothing
    p.i00 = p.m11 / det, p.i01 = -p.m01 / det, p.i10 = -p.m10 / det, p.i11 = p.m00 / det;
    float xs[4] = {p.tx, p.tx + p.m00, p.tx + p.m01, p.tx + p.m00 + p.m01};
    float ys[4] = {p.ty, p.ty + p.m10, p.ty + p.m11, p.ty + p.m10 + p.m11};
    float minx = *std::min_element(xs, xs + 4), maxx = *std::max_element(xs, xs + 4);
    float miny = *std::min_element(ys, ys + 4), maxy = *std::max_element(ys, ys + 4);
    p.x0 = std::max(cl, to_px(std::floor(minx)));
    p.x1 = std::min(cr, to_px(std::ceil(maxx)) + 1);
    p.y0 = std::max(ct, to_px(std::floor(miny)));
    p.y1 = std::min(cb, to_px(std::ceil(maxy)) + 1);
    return p.x0 < p.x1 && p.y0 < p.y1;
  }
  // Pixel centres inside [X0, X1) x [Y0, Y1): left and top edges are in, right and bottom out.
  p.x0 = std::max(cl, to_px(std::ceil(p.X0 - 0.5f)));
  p.x1 = std::min(cr, to_px(std::ceil(p.X1 - 0.5f)));
  p.y0 = std::max(ct, to_px(std::ceil(p.Y0 - 0.5f)));
  p.y1 = std::min(cb, to_px(std::ceil(p.Y1 - 0.5f)));
  if (p.x0 >= p.x1 || p.y0 >= p.y1) return false;
  // What the tables decide below (a copy, a unit look, fixed rows) never applies to a wiped layer draw.
  if (head && groupable(*head) && groupable(p) && same_picture(*head, p)) return true;
  build_taps(p.cols, p.x0, p.x1, p.X0, p.X1, p.cx0, p.cx1, p.mirror, static_cast<int32_t>(d.tex.width));
  if (p.kind == Kind::Rgba || p.kind == Kind::Bgra) build_rgba_windows(p.cols, static_cast<int32_t>(d.tex.width));
  if (p.kind == Kind::Nv12 || p.kind == Kind::P010) {
    build_taps(p.ccols, p.x0, p.x1, p.X0, p.X1, p.cx0, p.cx1, p.mirror, static_cast<int32_t>(d.tex_uv.width));
    if (p.kind == Kind::Nv12) {
      build_groups(p.cols, 1, static_cast<int32_t>(d.tex.width));
      build_groups(p.ccols, 2, static_cast<int32_t>(d.tex_uv.width));
    }
  }
  const bool effects = !look && d.effects.has_value();
  const bool wiped = d.wipe.edge >= 0.f;
  const bool rgba = p.kind == Kind::Rgba || p.kind == Kind::Bgra;
  p.opaque = (p.kind == Kind::Nv12 || p.kind == Kind::P010 || (rgba && d.opaque)) && !look && !effects &&
             d.opacity >= 1.f && !wiped;
  p.identity = rgba && !look && !effects && !wiped && one_to_one(p.cols);
  p.unit = rgba && look && !p.key_rows && one_to_one(p.cols);
  p.blend_rgba = rgba && !look && !effects && !wiped;
  p.blend_nv12 = kAvx2 && p.kind == Kind::Nv12 && !look && !effects && !wiped && d.opacity < 1.f && d.opacity >= 0.f;
  if (p.blend_nv12 && !p.mirror) {
    const float tw = static_cast<float>(d.tex.width), th = static_cast<float>(d.tex.height);
    const float ox = p.X0 - p.cx0 * tw, oy = p.Y0 - p.cy0 * th;
    auto whole = [](float v) { return std::fabs(v) < 1e7f && std::fabs(v - std::round(v)) < 1e-3f; };
    if (std::fabs((p.X1 - p.X0) - (p.cx1 - p.cx0) * tw) < 1e-3f && std::fabs((p.Y1 - p.Y0) - (p.cy1 - p.cy0) * th) < 1e-3f &&
        whole(ox) && whole(oy)) {
      p.lox = static_cast<int32_t>(std::round(ox)), p.loy = static_cast<int32_t>(std::round(oy));
      p.luma_texels = p.x0 - p.lox >= 0 && p.x1 - p.lox <= int32_t(d.tex.width) && p.y0 - p.loy >= 0 &&
                      p.y1 - p.loy <= int32_t(d.tex.height);
    }
  }
  p.fixed = kAvx2 && p.opaque && p.kind == Kind::Nv12 && d.approximate;
  p.own_rows = p.fixed && d.dst[0] == 0.f && d.dst[1] == 0.f && d.dst[2] == 1.f && d.dst[3] == 1.f &&
               own_size_fits(d.tex, d.tex_uv, int32_t(target.width), int32_t(target.height));
  if (p.fixed && !p.own_rows)
    build_fixed(p.cols, 1, static_cast<int32_t>(d.tex.width)),
        build_fixed(p.ccols, 2, static_cast<int32_t>(d.tex_uv.width));
  p.covers = p.opaque;
  return true;
}

}  // namespace raster::kernels
