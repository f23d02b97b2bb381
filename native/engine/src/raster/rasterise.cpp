// The rasteriser of the layer kernels: the colour of each row's span of a prepared draw on the separable or
// the per-pixel path, and the rows of the wiped copies of one picture drawn as a group. The draws are
// made ready in rasterise_prepare.cpp; rasterise_bands.cpp hands their bands of rows to the pool.
#include <bit>

#include "raster/prepared_draw.h"

namespace raster::kernels {

namespace {

thread_local Scratch tls;

// Makes sure the cache holds rows r0 and r1 of the plane scaled to the span; gives their slots.
template <class Cache, class Fill>
void cached_rows(Cache& c, int32_t r0, int32_t r1, int& s0, int& s1, Fill fill) {
  auto find = [&](int32_t r) { return c.id[0] == r ? 0 : (c.id[1] == r ? 1 : -1); };
  s0 = find(r0);
  if (s0 < 0) {
    s0 = (c.id[0] == r1) ? 1 : 0;
    fill(r0, s0);
    c.id[s0] = r0;
  }
  s1 = find(r1);
  if (s1 < 0) {
    s1 = 1 - s0;
    fill(r1, s1);
    c.id[s1] = r1;
  }
}

// cached_rows() for outputs [from, to) of the span: a row the cache holds gets only the outputs it lacks
// (and any between them and those it has), scaled by fill(row, slot, first, end).
template <class Fill>
void cached_piece_rows(RowCache& c, int32_t r0, int32_t r1, int32_t from, int32_t to, int& s0, int& s1, Fill fill) {
  auto find = [&](int32_t r) { return c.id[0] == r ? 0 : (c.id[1] == r ? 1 : -1); };
  auto cover = [&](int32_t r, int slot, bool held) {
    if (!held) {
      fill(r, slot, from, to);
      c.id[slot] = r, c.lo[slot] = from, c.hi[slot] = to;
      return;
    }
    if (from < c.lo[slot]) fill(r, slot, from, c.lo[slot]), c.lo[slot] = from;
    if (to > c.hi[slot]) fill(r, slot, c.hi[slot], to), c.hi[slot] = to;
  };
  s0 = find(r0);
  const bool held0 = s0 >= 0;
  if (!held0) s0 = (c.id[0] == r1) ? 1 : 0;
  cover(r0, s0, held0);
  s1 = find(r1);
  const bool held1 = s1 >= 0;
  if (!held1) s1 = 1 - s0;
  cover(r1, s1, held1);
}

// Asks for the cache lines of the texels a row's taps read.
inline void prefetch_span(const uint8_t* row, const Taps& t, int32_t texel_bytes = 1) {
  if (t.i0.empty()) return;
  const int32_t a = std::min({t.i0.front(), t.i1.front(), t.i0.back(), t.i1.back()});
  const int32_t b = std::max({t.i0.front(), t.i1.front(), t.i0.back(), t.i1.back()});
  const uint8_t* from = row + int64_t(a) * texel_bytes;
  const uint8_t* to = row + int64_t(b + 1) * texel_bytes;
  for (const uint8_t* q = from; q < to; q += 64) __builtin_prefetch(q, 0, 3);
  __builtin_prefetch(to - 1, 0, 3);
}

// Where draw g (a graphic at its own size) reads output row y's pixels from column xa on, up to n of them:
// the first texel's address and the bytes from there; false where it draws none of them.
bool graphic_row(const Prepared& g, int32_t y, int32_t xa, int32_t n, const uint8_t*& at, int32_t& bytes) {
  const int32_t start = std::max(xa, g.x0), end = std::min(xa + n, g.x1);
  if (y < g.y0 || y >= g.y1 || start >= end) return false;
  const LayerDraw& d = *g.d;
  int32_t r0, r1;
  float fy;
  row_taps(g.cy0 + (g.cy1 - g.cy0) * ((y + 0.5f - g.Y0) / (g.Y1 - g.Y0)), d.tex, r0, r1, fy);
  if (fy >= 0.5f) r0 = r1;
  int32_t c0 = g.cols.i0[start - g.x0], c1 = c0 + (end - start);
  // Of a picture whose clear tiles are known, only what the draw will read.
  if (g.coverage) {
    int32_t a, b;
    if (!g.coverage->span(r0, a, b)) return false;
    c0 = std::max(c0, a), c1 = std::min(c1, b);
    if (c0 >= c1) return false;
  }
  at = d.tex.data + static_cast<uint64_t>(r0) * d.tex.pitch + static_cast<uint64_t>(c0) * 4;
  bytes = (c1 - c0) * 4;
  return true;
}

// Texels [c0, c0 + n) of source row r of a picture at its own size (a one-to-one draw) blended into dst,
// tile by tile as its coverage says: clear tiles are not read, opaque ones at full opacity are stored as
// the blend would give them (colour as it is, alpha 1), the rest blended. The row two on is asked for
// ahead, as far as it is not clear.
void blend_covered(const Coverage& cv, const Plane& tex, int32_t r, int32_t c0, int32_t n, uint8_t* dst, float op,
                   bool premultiplied, bool bgra) {
  int32_t a, b;
  if (r + 2 < int32_t(tex.height) && cv.span(r + 2, a, b)) {
    a = std::max(a, c0), b = std::min(b, c0 + n);
    const uint8_t* ahead = tex.data + static_cast<uint64_t>(r + 2) * tex.pitch;
    for (int32_t x = a * 4; x < b * 4; x += 64) __builtin_prefetch(ahead + x, 0, 3);
  }
  if (!cv.span(r, a, b)) return;
  a = std::max(a, c0), b = std::min(b, c0 + n);
  const uint8_t* src = tex.data + static_cast<uint64_t>(r) * tex.pitch;
  const uint32_t tr = uint32_t(r) / Coverage::kTileH;
  // Stored as they are only where the blend gives the texel itself: full opacity, the target's order.
  const bool store = op == 1.f && !bgra;
  constexpr int32_t TW = int32_t(Coverage::kTileW);
  for (int32_t x = a; x < b;) {
    const Coverage::State st = cv.at(uint32_t(x / TW), tr);
    const Coverage::State kind = st == Coverage::kOpaque && !store ? Coverage::kPartial : st;
    int32_t e = std::min((x / TW + 1) * TW, b);
    while (e < b) {
      const Coverage::State next = cv.at(uint32_t(e / TW), tr);
      if ((next == Coverage::kOpaque && !store ? Coverage::kPartial : next) != kind) break;
      e = std::min(e + TW, b);
    }
    uint8_t* to = dst + static_cast<size_t>(x - c0) * 4;
    if (kind == Coverage::kOpaque) std::memcpy(to, src + static_cast<size_t>(x) * 4, static_cast<size_t>(e - x) * 4);
    else if (kind == Coverage::kPartial) blend_direct(to, src + static_cast<size_t>(x) * 4, e - x, op, premultiplied, bgra);
    x = e;
  }
}

// The pixels [xa, xb) of output row y of an axis-aligned draw that read a texel outside the clear tiles
// of its picture, narrowed from what they are; false when there are none.
bool covered_pixels(const Prepared& p, int32_t y, int32_t& xa, int32_t& xb) {
  const LayerDraw& d = *p.d;
  const Coverage& cv = *p.coverage;
  int32_t r0, r1;
  float fy;
  row_taps(p.cy0 + (p.cy1 - p.cy0) * ((y + 0.5f - p.Y0) / (p.Y1 - p.Y0)), d.tex, r0, r1, fy);
  int32_t a0 = 0, b0 = 0, a1 = 0, b1 = 0;
  const bool in0 = cv.span(r0, a0, b0), in1 = cv.span(r1, a1, b1);
  if (!in0 && !in1) return false;
  if (p.mirror) return true;
  // Texels [a, b) hold something on either row; the taps of the span rise from left to right.
  const int32_t a = in0 && in1 ? std::min(a0, a1) : in0 ? a0 : a1, b = in0 && in1 ? std::max(b0, b1) : in0 ? b0 : b1;
  const auto& i0 = p.cols.i0;
  const auto& i1 = p.cols.i1;
  const int32_t ka = int32_t(std::lower_bound(i1.begin(), i1.end(), a) - i1.begin());
  const int32_t kb = int32_t(std::lower_bound(i0.begin(), i0.end(), b) - i0.begin());
  xa = std::max(xa, p.x0 + ka), xb = std::min(xb, p.x0 + kb);
  return xa < xb;
}

// The span's colour for an axis-aligned quad. Source rows are scaled horizontally once and kept while the
// following output rows blend between them.
// With `direct`, an opaque two-plane layer (or a plain RGBA one) is drawn into that row at once; returns
// true when it was.
// `k` and `len` pick the piece of the span that is drawn (pixels p.x0 + k onwards); the source rows are
// still scaled across the whole span, so the cache serves every piece of the row and the next rows.
bool fill_separable(const Prepared& p, int32_t y, Scratch& s, uint8_t* direct = nullptr, int32_t k = 0,
                    int32_t len = -1) {
  const LayerDraw& d = *p.d;
  int32_t n = p.x1 - p.x0;
  if (len < 0) len = n;
  float v = (y + 0.5f - p.Y0) / (p.Y1 - p.Y0);
  float sv = p.cy0 + (p.cy1 - p.cy0) * v;
  int32_t r0, r1, s0 = 0, s1 = 0;
  float fy;
  row_taps(sv, d.tex, r0, r1, fy);
  const Taps& t = p.cols;
  auto row = [&](const Plane& pl, int32_t r) { return pl.data + static_cast<uint64_t>(r) * pl.pitch; };
  if (p.fixed && direct) {
    // The source is read once, cold from memory: as each source row is scaled, the row it takes two
    // output rows on is asked for along with it, a line at a time, so those lines arrive while the
    // arithmetic goes on instead of all at once ahead of it.
    auto two_rows_on = [&](const Plane& pl, int32_t r) -> const uint8_t* {
      const float rows = 2.f * static_cast<float>(pl.height) * (p.cy1 - p.cy0) / (p.Y1 - p.Y0);
      if (!(std::fabs(rows) < 1e6f)) return nullptr;
      const int32_t on = std::lround(rows) != 0 ? static_cast<int32_t>(std::lround(rows)) : rows < 0 ? -1 : 1;
      return r + on >= 0 && r + on < static_cast<int32_t>(pl.height) ? row(pl, r + on) : nullptr;
    };
    cached_rows(s.tex16, r0, r1, s0, s1, [&](int32_t r, int slot) {
      hscale_y16(row(d.tex, r), t, n, s.tex16.ch[slot][0].data(), two_rows_on(d.tex, r));
    });
    const int ys0 = s0, ys1 = s1;
    const int16_t yfy = q15(fy);
    const Taps& ct = p.ccols;
    row_taps(sv, d.tex_uv, r0, r1, fy);
    cached_rows(s.uv16, r0, r1, s0, s1, [&](int32_t r, int slot) {
      hscale_uv16(row(d.tex_uv, r), ct, n, s.uv16.ch[slot][0].data(), s.uv16.ch[slot][1].data(),
                  two_rows_on(d.tex_uv, r));
    });
    nv12_fixed_row(s.tex16.ch[ys0][0].data() + k, s.tex16.ch[ys1][0].data() + k, yfy, s.uv16.ch[s0][0].data() + k,
                   s.uv16.ch[s1][0].data() + k, s.uv16.ch[s0][1].data() + k, s.uv16.ch[s1][1].data() + k, q15(fy), len,
                   direct);
    return true;
  }
  if (p.kind == Kind::Nv12 || p.kind == Kind::P010) {
    const bool p010 = p.kind == Kind::P010;
    // As for the fixed-point rows above: the source rows two output rows on are asked for now, once for
    // the row (its first piece).
    if (k == 0 && y + 2 < p.y1) {
      const float ahead = p.cy0 + (p.cy1 - p.cy0) * ((y + 2.5f - p.Y0) / (p.Y1 - p.Y0));
      const int32_t tb = p010 ? 2 : 1;
      int32_t a0, a1;
      float af;
      row_taps(ahead, d.tex, a0, a1, af);
      prefetch_span(row(d.tex, a1), p.cols, tb);
      if (a0 != a1) prefetch_span(row(d.tex, a0), p.cols, tb);
      row_taps(ahead, d.tex_uv, a0, a1, af);
      prefetch_span(row(d.tex_uv, a1), p.ccols, 2 * tb);
    }
    // A see-through picture at its own size takes its luma from the plane: no scaled luma rows.
    const bool texels = direct && p.blend_nv12 && p.luma_texels;
    if (!texels)
      cached_piece_rows(s.tex, r0, r1, k, k + len, s0, s1, [&](int32_t r, int slot, int32_t a, int32_t b) {
        if (p010) hscale_r16(row(d.tex, r), t, a, b, s.tex.ch[slot][0].data());
        else hscale_y(row(d.tex, r), t, a, b, s.tex.ch[slot][0].data());
      });
    const int ys0 = s0, ys1 = s1;
    const float yfy = fy;
    const Taps& ct = p.ccols;
    row_taps(sv, d.tex_uv, r0, r1, fy);
    cached_piece_rows(s.uv, r0, r1, k, k + len, s0, s1, [&](int32_t r, int slot, int32_t a, int32_t b) {
      if (p010) hscale_rg16(row(d.tex_uv, r), ct, a, b, s.uv.ch[slot][0].data(), s.uv.ch[slot][1].data());
      else hscale_uv(row(d.tex_uv, r), ct, a, b, s.uv.ch[slot][0].data(), s.uv.ch[slot][1].data());
    });
    if (texels) {
      nv12_blend_row(nullptr, nullptr, 0.f, s.uv.ch[s0][0].data() + k, s.uv.ch[s1][0].data() + k,
                     s.uv.ch[s0][1].data() + k, s.uv.ch[s1][1].data() + k, fy, len, d.opacity, direct,
                     p.over_clear ? &p.clear_px : nullptr, row(d.tex, y - p.loy) + (p.x0 + k - p.lox));
      return true;
    }
    if (direct && p.blend_nv12) {
      nv12_blend_row(s.tex.ch[ys0][0].data() + k, s.tex.ch[ys1][0].data() + k, yfy, s.uv.ch[s0][0].data() + k,
                     s.uv.ch[s1][0].data() + k, s.uv.ch[s0][1].data() + k, s.uv.ch[s1][1].data() + k, fy, len,
                     d.opacity, direct, p.over_clear ? &p.clear_px : nullptr);
      return true;
    }
    if (direct) {
      // The graphic drawn over this row later in the band is asked for as the row is worked out.
      const uint8_t* ahead = nullptr;
      int32_t ahead_bytes = 0;
      if (p.later_graphic) graphic_row(*p.later_graphic, y, p.x0 + k, len, ahead, ahead_bytes);
      nv12_opaque_row(s.tex.ch[ys0][0].data() + k, s.tex.ch[ys1][0].data() + k, yfy, s.uv.ch[s0][0].data() + k,
                      s.uv.ch[s1][0].data() + k, s.uv.ch[s0][1].data() + k, s.uv.ch[s1][1].data() + k, fy, len,
                      direct, ahead, ahead_bytes);
      return true;
    }
    vlerp(s.tex.ch[ys0][0].data() + k, s.tex.ch[ys1][0].data() + k, yfy, len, s.r.data());
    vlerp(s.uv.ch[s0][0].data() + k, s.uv.ch[s1][0].data() + k, fy, len, s.g.data());
    vlerp(s.uv.ch[s0][1].data() + k, s.uv.ch[s1][1].data() + k, fy, len, s.b.data());
    yuv_to_rgb(s.r.data(), s.g.data(), s.b.data(), s.a.data(), len);
    return false;
  }
  if (p.coverage) {
    // Only the pieces of rows where the picture holds anything are drawn: only those are scaled.
    cached_piece_rows(s.tex, r0, r1, k, k + len, s0, s1, [&](int32_t r, int slot, int32_t a, int32_t b) {
      auto& c = s.tex.ch[slot];
      hscale_rgba(row(d.tex, r), t, a, b, c[0].data(), c[1].data(), c[2].data(), p.opaque && direct ? nullptr : c[3].data());
    });
  } else {
    cached_rows(s.tex, r0, r1, s0, s1, [&](int32_t r, int slot) {
      auto& c = s.tex.ch[slot];
      // An opaque picture's alpha is 1 everywhere: its rows are never read.
      hscale_rgba(row(d.tex, r), t, n, c[0].data(), c[1].data(), c[2].data(), p.opaque && direct ? nullptr : c[3].data());
    });
  }
  const auto &A = s.tex.ch[s0], &B = s.tex.ch[s1];
  int ir = p.kind == Kind::Bgra ? 2 : 0, ib = 2 - ir;
  if (direct && p.opaque) {
    rgba_opaque_row(A[ir].data() + k, B[ir].data() + k, A[1].data() + k, B[1].data() + k, A[ib].data() + k,
                    B[ib].data() + k, fy, len, direct);
    return true;
  }
  if (direct && p.blend_rgba) {
    rgba_blend_row(A[ir].data() + k, B[ir].data() + k, A[1].data() + k, B[1].data() + k, A[ib].data() + k,
                   B[ib].data() + k, A[3].data() + k, B[3].data() + k, fy, len, d.opacity, d.premultiplied, direct);
    return true;
  }
  float* out[4] = {s.r.data(), s.g.data(), s.b.data(), s.a.data()};
  if (p.kind == Kind::Bgra) std::swap(out[0], out[2]);
  for (int c = 0; c < 4; ++c) vlerp(A[c].data() + k, B[c].data() + k, fy, len, out[c]);
  return false;
}

}  // namespace

// The covered span of a placed quad on row y. Returns false when empty.
bool placed_span(const Prepared& p, int32_t y, int32_t& xa, int32_t& xb) {
  float cy = y + 0.5f - p.ty;
  // c(x) = (a_u * x + b_u, a_v * x + b_v) at pixel centre x + 0.5
  float au = p.i00, bu = p.i01 * cy - p.i00 * p.tx;
  float av = p.i10, bv = p.i11 * cy - p.i10 * p.tx;
  float lo = -1e30f, hi = 1e30f;
  auto limit = [&](float a, float b) {  // 0 <= a * X + b < 1 for X = x + 0.5
    if (std::fabs(a) < 1e-12f) {
      if (b < 0.f || b >= 1.f) lo = 1e30f;
      return;
    }
    float e0 = -b / a, e1 = (1.f - b) / a;
    if (a > 0) lo = std::max(lo, e0), hi = std::min(hi, e1);
    else lo = std::max(lo, e1), hi = std::min(hi, e0);
  };
  limit(au, bu);
  limit(av, bv);
  if (!(lo < hi)) return false;
  xa = std::max(p.x0, to_px(std::ceil(lo - 0.5f)));
  xb = std::min(p.x1, to_px(std::ceil(hi - 0.5f)));
  return xa < xb;
}

namespace {

// The colour per pixel of pixels [xa, xb) of a placed quad's row y.
PlacedRow placed_row(const Prepared& p, int32_t y) {
  PlacedRow q;
  float cy = y + 0.5f - p.ty;
  q.au = p.i00, q.bu = p.i01 * cy - p.i00 * p.tx;
  q.av = p.i10, q.bv = p.i11 * cy - p.i10 * p.tx;
  q.cx0 = p.cx0, q.cy0 = p.cy0, q.cx1 = p.cx1, q.cy1 = p.cy1;
  q.mirror = p.mirror, q.y = p.d->tex, q.uv = p.d->tex_uv;
  return q;
}

void fill_placed(const Prepared& p, int32_t y, int32_t xa, int32_t xb, Scratch& s) {
  const LayerDraw& d = *p.d;
  const PlacedRow q = placed_row(p, y);
  const float au = q.au, bu = q.bu, av = q.av, bv = q.bv;
  int32_t x = xa;
  if (p.kind == Kind::Nv12 && kAvx2)
    x += placed_nv12_avx2(q, xa, xb - xa, s.r.data(), s.g.data(), s.b.data(), s.a.data(), s.su.data(), s.sv.data());
  for (; x < xb; ++x) {
    float X = x + 0.5f;
    float u = sat(au * X + bu), v = sat(av * X + bv);
    if (p.mirror) u = 1.f - u;
    float su = p.cx0 + (p.cx1 - p.cx0) * u, sv = p.cy0 + (p.cy1 - p.cy0) * v;
    float c[4];
    fetch_colour(d, su, sv, c);
    int32_t i = x - xa;
    s.r[i] = c[0], s.g[i] = c[1], s.b[i] = c[2], s.a[i] = c[3];
    s.su[i] = su, s.sv[i] = sv;
  }
}

bool whole_span(const Prepared& p, int32_t y, float W, float H, int32_t& xa, int32_t& xb);

}  // namespace

// The pixels of row y a draw fills with full opacity, whatever lies below: [xa, xb), or false.
bool covered_span(const Prepared& p, int32_t y, float W, float H, int32_t& xa, int32_t& xb) {
  if (p.wipe_covers && y >= p.y0 && y < p.y1) return whole_span(p, y, W, H, xa, xb);
  if (!p.covers || y < p.y0 || y >= p.y1) return false;
  if (p.placed) return placed_span(p, y, xa, xb);
  xa = p.x0, xb = p.x1;
  return true;
}

namespace {

// The colour (straight, 0..1) and key alpha across texel columns [c0, c0 + n) of source row `row`, each
// sampled `half` texel further right and down (0 or 1 half): what the sampler gives there, clamped to
// the picture's edges as it clamps, into a key row.
void key_row(const Prepared& p, int32_t row, int32_t c0, int32_t n, int half_x, int half_y, Scratch::KeyRow& k) {
  const LayerDraw& d = *p.d;
  const int32_t w = static_cast<int32_t>(d.tex.width), h = static_cast<int32_t>(d.tex.height);
  for (auto* v : {&k.r, &k.g, &k.b, &k.a, &k.k})
    if (v->size() < static_cast<size_t>(n)) v->resize(static_cast<size_t>(n));
  const float dx = half_x ? 0.5f : 0.f, dy = half_y ? 0.5f : 0.f;
  auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
  constexpr float k255 = 1.f / 255.f;
  int32_t r0, r1;
  float fy;
  taps_at(static_cast<float>(row) + dy, h, r0, r1, fy);
  const uint8_t* l0 = d.tex.data + static_cast<uint64_t>(r0) * d.tex.pitch;
  const uint8_t* l1 = d.tex.data + static_cast<uint64_t>(r1) * d.tex.pitch;
  if (p.kind == Kind::Nv12) {
    // The chroma plane sampled where the position falls on it: (t + 0.5) / 2 - 0.5 for texel position t.
    const int32_t cw = static_cast<int32_t>(d.tex_uv.width), chh = static_cast<int32_t>(d.tex_uv.height);
    int32_t v0, v1;
    float fv;
    taps_at((static_cast<float>(row) + dy + 0.5f) * 0.5f - 0.5f, chh, v0, v1, fv);
    const uint8_t* c0row = d.tex_uv.data + static_cast<uint64_t>(v0) * d.tex_uv.pitch;
    const uint8_t* c1row = d.tex_uv.data + static_cast<uint64_t>(v1) * d.tex_uv.pitch;
    for (int32_t i = 0; i < n; ++i) {
      const float t = static_cast<float>(c0 + i) + dx;
      int32_t x0, x1, u0, u1;
      float fx, fu;
      taps_at(t, w, x0, x1, fx);
      taps_at((t + 0.5f) * 0.5f - 0.5f, cw, u0, u1, fu);
      const float yy = half_x || half_y ? lerp(lerp(l0[x0] * k255, l0[x1] * k255, fx), lerp(l1[x0] * k255, l1[x1] * k255, fx), fy)
                                        : l0[x0] * k255;
      const float cbv = lerp(lerp(c0row[u0 * 2] * k255, c0row[u1 * 2] * k255, fu),
                             lerp(c1row[u0 * 2] * k255, c1row[u1 * 2] * k255, fu), fv);
      const float crv = lerp(lerp(c0row[u0 * 2 + 1] * k255, c0row[u1 * 2 + 1] * k255, fu),
                             lerp(c1row[u0 * 2 + 1] * k255, c1row[u1 * 2 + 1] * k255, fu), fv);
      const float l = (255.f * yy - 16.f) / 219.f, cb = (255.f * cbv - 128.f) / 224.f, cr = (255.f * crv - 128.f) / 224.f;
      k.r[i] = clamp01(l + 1.5748f * cr), k.g[i] = clamp01(l - 0.1873f * cb - 0.4681f * cr);
      k.b[i] = clamp01(l + 1.8556f * cb), k.a[i] = 1.f;
    }
  } else {
    const int ir = p.kind == Kind::Bgra ? 2 : 0, ib = 2 - ir;
    const int order[4] = {ir, 1, ib, 3};
    float* out[4] = {k.r.data(), k.g.data(), k.b.data(), k.a.data()};
    if (!half_x && !half_y) {
      // On texel centres the sampler gives the texels themselves.
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t* a = l0 + std::clamp(c0 + i, 0, w - 1) * 4;
        for (int ch = 0; ch < 4; ++ch) out[ch][i] = a[order[ch]] * k255;
      }
      key_alphas(d.look, k.r.data(), k.g.data(), k.b.data(), n, k.k.data());
      k.id = Scratch::KeyRow::key(row, half_x, half_y);
      return;
    }
    for (int32_t i = 0; i < n; ++i) {
      int32_t x0, x1;
      float fx;
      taps_at(static_cast<float>(c0 + i) + dx, w, x0, x1, fx);
      const uint8_t *a = l0 + x0 * 4, *b = l0 + x1 * 4, *c = l1 + x0 * 4, *e = l1 + x1 * 4;
      for (int ch = 0; ch < 4; ++ch) {
        const int o = order[ch];
        out[ch][i] = lerp(lerp(a[o] * k255, b[o] * k255, fx), lerp(c[o] * k255, e[o] * k255, fx), fy);
      }
    }
  }
  key_alphas(d.look, k.r.data(), k.g.data(), k.b.data(), n, k.k.data());
  k.id = Scratch::KeyRow::key(row, half_x, half_y);
}

// Pixels [xa, xb) of row y of a key_rows draw: the colour of each pixel's own texel into the span and
// the key alpha smoothed as shade_look smooths it into s.key: (2 own + 4 neighbours one texel away) / 6,
// or (4 own + 8 neighbours one and a half texels away) / 12.
void key_rows_piece(const Prepared& p, int32_t y, int32_t xa, int32_t xb, Scratch& s) {
  constexpr int32_t kMargin = 2;  // columns read beyond the draw on each side
  const int32_t ty = y - p.koy, c0 = p.x0 - p.kox - kMargin, n = p.x1 - p.x0 + 2 * kMargin;
  const bool eight = p.d->look.key_smoothing >= 2;
  // The rows this one reads: (row, half right, half down). Rows half a texel down of ty + 1 and ty - 2
  // are the positions 1.5 texels below and above.
  struct Want {
    int32_t row;
    int hx, hy;
  };
  Want wants[6];
  int count = 0;
  wants[count++] = {ty, 0, 0};
  if (eight) {
    wants[count++] = {ty, 1, 0};
    wants[count++] = {ty + 1, 0, 1}, wants[count++] = {ty - 2, 0, 1};
    wants[count++] = {ty + 1, 1, 1}, wants[count++] = {ty - 2, 1, 1};
  } else {
    wants[count++] = {ty - 1, 0, 0}, wants[count++] = {ty + 1, 0, 0};
  }
  Scratch::KeyRow* rows[6] = {};
  for (int j = 0; j < count; ++j)
    for (auto& k : s.key_rows)
      if (k.id == Scratch::KeyRow::key(wants[j].row, wants[j].hx, wants[j].hy)) rows[j] = &k;
  for (int j = 0; j < count; ++j) {
    if (rows[j]) continue;
    // The slot used longest ago among those no row of this one needs.
    Scratch::KeyRow* pick = nullptr;
    for (auto& k : s.key_rows) {
      if (std::find(rows, rows + count, &k) != rows + count) continue;
      if (!pick || k.used < pick->used) pick = &k;
    }
    key_row(p, wants[j].row, c0, n, wants[j].hx, wants[j].hy, *pick);
    rows[j] = pick;
  }
  for (int j = 0; j < count; ++j) rows[j]->used = ++s.key_clock;
  if (s.key.size() < static_cast<size_t>(xb - xa)) s.key.resize(static_cast<size_t>(xb - xa));
  const Scratch::KeyRow& mid = *rows[0];
  for (int32_t x = xa; x < xb; ++x) {
    const int32_t i = x - p.x0 + kMargin, o = x - xa;  // the texel's place in the key rows, the pixel's in the span
    s.r[o] = mid.r[i], s.g[o] = mid.g[i], s.b[o] = mid.b[i], s.a[o] = mid.a[i];
    if (!eight) {
      s.key[o] = (2.f * mid.k[i] + (mid.k[i + 1] + mid.k[i - 1] + rows[2]->k[i] + rows[1]->k[i])) / 6.f;
      continue;
    }
    // Half a texel right of column c is c + 0.5: x + 1.5 is column i + 1 of those rows, x - 1.5 column i - 2.
    const Scratch::KeyRow &side = *rows[1], &below = *rows[2], &above = *rows[3], &below_side = *rows[4],
                          &above_side = *rows[5];
    float sum = side.k[i + 1] + side.k[i - 2] + below.k[i] + above.k[i];
    sum += below_side.k[i + 1] + above_side.k[i - 2] + above_side.k[i + 1] + below_side.k[i - 2];
    s.key[o] = (4.f * mid.k[i] + sum) / 12.f;
  }
}

// Draws pixels [xa, xb) of row y of a draw; with `over_clear` a turned first draw's pixels there hold
// nothing yet (see draw_bands()).
void draw_piece(const Prepared& p, const Target& target, int32_t y, int32_t xa, int32_t xb, Scratch& s, bool over_clear = true) {
  const LayerDraw& d = *p.d;
  const float W = static_cast<float>(target.width), H = static_cast<float>(target.height);
  const bool premultiplied = d.premultiplied && !d.two_plane;
  uint8_t* row = target.row(y);
  const int32_t n = xb - xa, k = xa - p.x0;
  if (p.identity) {
    float v = (y + 0.5f - p.Y0) / (p.Y1 - p.Y0);
    int32_t r0, r1;
    float fy;
    row_taps(p.cy0 + (p.cy1 - p.cy0) * v, d.tex, r0, r1, fy);
    // A row position within a 512th of a texel row is that row, whichever side of it float rounding put it.
    if (fy >= 1.f - 1.f / 512.f) r0 = r1, fy = 0.f;
    if ((fy <= 1.f / 512.f || r0 == r1) && p.coverage) {
      blend_covered(*p.coverage, d.tex, r0, p.cols.i0[k], n, row + xa * 4, d.opacity, premultiplied, p.kind == Kind::Bgra);
      return;
    }
    if (fy <= 1.f / 512.f || r0 == r1) {
      const uint8_t* src = d.tex.data + static_cast<uint64_t>(r0) * d.tex.pitch + static_cast<uint64_t>(p.cols.i0[k]) * 4;
      // A full-frame graphic is read once, cold from memory, and its rows cross pages the processor's own
      // fetching ahead stops at: the row two on is asked for while this one is blended.
      if (r0 + 2 < static_cast<int32_t>(d.tex.height)) {
        const uint8_t* ahead = src + 2 * static_cast<uint64_t>(d.tex.pitch);
        for (int32_t b = 0; b < n * 4; b += 64) __builtin_prefetch(ahead + b, 0, 3);
      }
      blend_direct(row + xa * 4, src, n, d.opacity, premultiplied, p.kind == Kind::Bgra);
      return;
    }
  }
  // A turned or moved video frame under a look that only adjusts goes from its planes into the target in
  // one pass: the colour never makes the round trip through the span arrays.
  const bool look_over = p.placed && p.kind == Kind::Nv12 && kAvx2 && d.program == PixelProgram::Look && !premultiplied &&
                         d.wipe.edge < 0.f && !p.opaque && !d.look.chroma_key && !d.look.luma_key && !d.look.correct &&
                         !d.look.straight;
  if (look_over && n >= 8) {
    // Over the clear (opaque black), which was left out: the pixels not done are left black.
    const int32_t done = placed_nv12_look_over_avx2(placed_row(p, y), d.look, d.opacity, xa, n, row + xa * 4, p.over_clear);
    if (done < n) draw_piece(p, target, y, xa + done, xb, s, false);
    return;
  }
  if (p.placed && p.over_clear && over_clear) std::fill_n(reinterpret_cast<uint32_t*>(row) + xa, n, p.clear_px);
  if (p.unit) {
    float v = (y + 0.5f - p.Y0) / (p.Y1 - p.Y0);
    int32_t r0, r1;
    float fy;
    row_taps(p.cy0 + (p.cy1 - p.cy0) * v, d.tex, r0, r1, fy);
    const uint8_t* row0 = d.tex.data + static_cast<uint64_t>(r0) * d.tex.pitch;
    const uint8_t* row1 = d.tex.data + static_cast<uint64_t>(r1) * d.tex.pitch;
    if (rgba_key_over(d, row0, row1, p.cols.i0.data() + k, p.cols.i1.data() + k, p.cols.f.data() + k, fy, n,
                      p.kind == Kind::Bgra, row + xa * 4))
      return;
  }
  if (p.key_rows) {
    key_rows_piece(p, y, xa, xb, s);
    shade_look(d, s.r.data(), s.g.data(), s.b.data(), s.a.data(), n, premultiplied, nullptr, nullptr, s.key.data());
    if (d.wipe.edge >= 0.f) apply_wipe(d.wipe, xa, y, n, W, H, s.r.data(), s.g.data(), s.b.data(), s.a.data());
    blend_over(row + xa * 4, s.r.data(), s.g.data(), s.b.data(), s.a.data(), n);
    return;
  }
  if (p.placed) {
    fill_placed(p, y, xa, xb, s);
  } else if (fill_separable(p, y, s, (p.opaque || p.blend_rgba || p.blend_nv12) ? row + xa * 4 : nullptr, k, n)) {
    return;
  }
  if (d.program == PixelProgram::Look)
    shade_look(d, s.r.data(), s.g.data(), s.b.data(), s.a.data(), n, premultiplied, p.placed ? s.su.data() : nullptr,
               p.placed ? s.sv.data() : nullptr);
  else {
    if (d.effects) feed_effects(*d.effects, s.r.data(), s.g.data(), s.b.data(), s.a.data(), n, premultiplied);
    shade_layer(s.r.data(), s.g.data(), s.b.data(), s.a.data(), n, d.opacity, premultiplied);
  }
  if (d.wipe.edge >= 0.f) apply_wipe(d.wipe, xa, y, n, W, H, s.r.data(), s.g.data(), s.b.data(), s.a.data());
  if (p.opaque) store_opaque(row + xa * 4, s.r.data(), s.g.data(), s.b.data(), n);
  else blend_over(row + xa * 4, s.r.data(), s.g.data(), s.b.data(), s.a.data(), n);
}

}  // namespace

// Draws rows [ya, yb) of a draw. Pixels that a later draw in `above` covers fully are left out: what
// would be drawn there is replaced anyway, so each of those pixels is drawn once, by the draw on top.
void draw_rows(const Prepared& p, const Target& target, int32_t ya, int32_t yb,
               const std::vector<const Prepared*>& above) {
  const LayerDraw& d = *p.d;
  if (p.own_rows) {
    for (int32_t y = std::max(ya, p.y0); y < std::min(yb, p.y1); ++y)
      own_size_row(d.tex, d.tex_uv, y, p.x0, p.x1, target.row(y) + p.x0 * 4);
    return;
  }
  Scratch& s = tls;
  s.fit(static_cast<size_t>(target.width));
  s.rows_for(p.rows_key);
  for (auto& k : s.key_rows) k.id = Scratch::KeyRow::kNone;  // rows of another draw, or another picture
  size_t span = static_cast<size_t>(p.x1 - p.x0);
  s.tex.fit(span, 4), s.uv.fit(span, 2);
  if (p.fixed) s.tex16.fit(span, 1), s.uv16.fit(span, 2);
  std::vector<std::pair<int32_t, int32_t>> cover;
  for (int32_t y = std::max(ya, p.y0); y < std::min(yb, p.y1); ++y) {
    uint8_t* row = target.row(y);
    if (p.solid) {
      int32_t n = p.x1 - p.x0;
      std::fill_n(s.r.data(), n, 0.f), std::fill_n(s.g.data(), n, 0.f), std::fill_n(s.b.data(), n, 0.f);
      std::fill_n(s.a.data(), n, d.opacity);
      blend_over(row + p.x0 * 4, s.r.data(), s.g.data(), s.b.data(), s.a.data(), n);
      continue;
    }
    int32_t xa = p.x0, xb = p.x1;
    if (p.placed && !placed_span(p, y, xa, xb)) continue;
    if (p.coverage && !p.placed && !covered_pixels(p, y, xa, xb)) continue;
    uncovered_runs(above, y, float(target.width), float(target.height), xa, xb, cover,
                   [&](int32_t a, int32_t b) { draw_piece(p, target, y, a, b, s); });
  }
}

namespace {

// ---- wiped parts of one picture ---------------------------------------------------------------------
//
// A wipe keeps a half-plane of its layer; the shape patterns draw one picture many times, each copy under
// its own wipe. Drawn one by one, every copy would shade the whole picture again. Consecutive wiped draws
// of the same picture, placed alike, are drawn as a group instead: each piece of a row gets its colour once and
// each pixel gets only the copies whose mask is not zero there, starting from the last one that covers
// it fully when the picture is opaque (an opaque copy at full mask replaces whatever was below it).

}  // namespace

// Whether b draws the same picture in the same place as a, so the rows of one serve the other.
bool same_picture(const Prepared& a, const Prepared& b) {
  const LayerDraw &x = *a.d, &y = *b.d;
  return x.tex.data == y.tex.data && x.tex_uv.data == y.tex_uv.data && x.tex.format == y.tex.format &&
         x.tex_uv.format == y.tex_uv.format && x.tex.pitch == y.tex.pitch && x.tex.width == y.tex.width &&
         x.tex.height == y.tex.height && x.tex_uv.width == y.tex_uv.width && x.tex_uv.height == y.tex_uv.height &&
         std::memcmp(x.dst, y.dst, sizeof x.dst) == 0 && x.opacity == y.opacity && x.two_plane == y.two_plane &&
         x.premultiplied == y.premultiplied && a.kind == b.kind && a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 &&
         a.y1 == b.y1;
}

// A draw the group path takes: an axis-aligned layer-program draw under a wipe with a forward soft edge.
bool groupable(const Prepared& p) {
  const LayerDraw& d = *p.d;
  return !p.solid && !p.placed && d.program == PixelProgram::Layer && !d.effects && d.wipe.edge >= 0.f &&
         (d.wipe.edge + 0.0001f) - (d.wipe.edge - d.wipe.softness) > 0.f &&
         (p.kind == Kind::Nv12 || p.kind == Kind::P010 || p.kind == Kind::Rgba || p.kind == Kind::Bgra);
}

namespace {

// Where one wipe's mask is whole, partial or zero along row y: [x0, c1) and [c2, x1) are the two ends,
// [c1, c2) the soft edge between them; `full_first` says which end keeps the layer whole. The cuts are
// taken a little into the soft edge, so the ends hold exactly mask 1 and mask 0 as apply_wipe computes
// them and the soft edge is worked out pixel by pixel.
struct Cuts {
  int32_t c1 = 0, c2 = 0;
  bool full_first = true;
};
Cuts wipe_cuts(const Wipe& w, int32_t y, int32_t x0, int32_t x1, float W, float H) {
  constexpr double kMargin = 1e-5;  // far above the rounding of the mask's own arithmetic
  const double e0 = double(w.edge - w.softness) - kMargin, e1 = double(w.edge + 0.0001f) + kMargin;
  const double py = (y + 0.5) / H - 0.5;
  // e(x) = A x + B at pixel x
  const double A = double(w.dx) / W, B = (0.5 / W - 0.5) * w.dx + py * w.dy + 0.5;
  Cuts c;
  auto clampx = [&](double v) { return static_cast<int32_t>(std::clamp(v, double(x0), double(x1))); };
  if (std::fabs(A) * W < 1e-9) {  // the edge runs along the row: one state for all of it
    int32_t at = B <= e0 ? x1 : (B >= e1 ? x0 : -1);
    if (at < 0) c.c1 = x0, c.c2 = x1;
    else c.c1 = c.c2 = at;
    return c;
  }
  const double xf = (e0 - B) / A, xz = (e1 - B) / A;
  if (A > 0) {  // whole for x <= xf, zero for x >= xz
    c.c1 = clampx(std::floor(xf) + 1);
    c.c2 = std::max(c.c1, clampx(std::ceil(xz)));
  } else {  // zero for x <= xz, whole for x >= xf
    c.full_first = false;
    c.c1 = clampx(std::floor(xz) + 1);
    c.c2 = std::max(c.c1, clampx(std::ceil(xf)));
  }
  return c;
}

// The pixels of row y where an opaque wiped draw's mask is whole: [xa, xb), or false.
bool whole_span(const Prepared& p, int32_t y, float W, float H, int32_t& xa, int32_t& xb) {
  const Cuts c = wipe_cuts(p.d->wipe, y, p.x0, p.x1, W, H);
  if (c.full_first) xa = p.x0, xb = c.c1;
  else xa = c.c2, xb = p.x1;
  return xa < xb;
}

enum class MaskState { Zero, Soft, Full };
MaskState state_at(const Cuts& c, int32_t x) {
  if (x >= c.c1 && x < c.c2) return MaskState::Soft;
  bool first = x < c.c1;
  return first == c.full_first ? MaskState::Full : MaskState::Zero;
}

}  // namespace

void draw_group_rows(const std::vector<const Prepared*>& group, const Target& target, int32_t ya, int32_t yb,
                     const std::vector<const Prepared*>& above) {
  const Prepared& p = *group.front();
  const LayerDraw& d = *p.d;
  Scratch& s = tls;
  const float W = static_cast<float>(target.width), H = static_cast<float>(target.height);
  s.fit(static_cast<size_t>(target.width));
  s.rows_for(p.rows_key);
  const size_t span = static_cast<size_t>(p.x1 - p.x0);
  s.tex.fit(span, 4), s.uv.fit(span, 2);
  const bool premultiplied = d.premultiplied && !d.two_plane;
  const bool opaque = (p.kind == Kind::Nv12 || p.kind == Kind::P010) && d.opacity == 1.f;
  const size_t n_parts = group.size();
  std::vector<Cuts> cuts(n_parts);
  // Where a copy's mask state changes along a row, from the left.
  struct Change {
    int32_t at;
    uint8_t part;
    MaskState to;
  };
  std::vector<Change> changes;
  std::vector<int32_t> marks;
  std::vector<std::pair<int32_t, int32_t>> cover;
  for (int32_t y = std::max(ya, p.y0); y < std::min(yb, p.y1); ++y) {
    bool any = false;
    for (size_t i = 0; i < n_parts; ++i) {
      cuts[i] = wipe_cuts(group[i]->d->wipe, y, p.x0, p.x1, W, H);
      const Cuts& c = cuts[i];
      any = any || (c.full_first ? c.c2 > p.x0 : c.c1 < p.x1);
    }
    if (!any) continue;
    marks.assign({p.x0, p.x1});
    for (const Cuts& c : cuts) marks.push_back(c.c1), marks.push_back(c.c2);
    // Pieces a later draw covers fully are left to it.
    cover.clear();
    for (const Prepared* q : above) {
      int32_t ca, cb;
      if (covered_span(*q, y, W, H, ca, cb) && ca < p.x1 && cb > p.x0) {
        cover.emplace_back(ca, cb);
        marks.push_back(std::clamp(ca, p.x0, p.x1)), marks.push_back(std::clamp(cb, p.x0, p.x1));
      }
    }
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    uint8_t* row = target.row(y);
    // An opaque video picture's whole pieces go straight from its scaled rows into the target; the colour
    // rows are made only for the pieces under a soft edge (or of a picture that is not opaque).
    // The colour of the piece at hand, made once for it (s.r ... s.a from the piece's first pixel on).
    int32_t shaded_at = -1;
    auto colour = [&](int32_t k, int32_t len) {
      if (shaded_at == k) return;
      fill_separable(p, y, s, nullptr, k, len);
      shade_layer(s.r.data(), s.g.data(), s.b.data(), s.a.data(), len, d.opacity, premultiplied);
      shaded_at = k;
    };
    const bool direct = opaque && d.opacity == 1.f;
    // Neighbouring pieces that take the picture as it is, whole, are drawn in one go: a row of a shape
    // pattern is cut at every copy's edges, and each piece costs its setting up. Pixels [run_a, run_b)
    // wait for that; a piece's own blends come after its copy, so the wait ends before them.
    int32_t run_a = 0, run_b = 0;
    auto draw_run = [&]() {
      if (run_b > run_a) fill_separable(p, y, s, row + run_a * 4, run_a - p.x0, run_b - run_a);
      run_a = run_b = 0;
    };
    // Each copy's mask state at the pieces, one bit a copy, kept up as the pieces pass its cuts: a row
    // of a shape pattern has dozens of pieces and as many copies, too many to ask each copy at each piece.
    uint64_t full = 0, soft = 0;
    size_t next_change = 0;
    changes.clear();
    for (size_t i = 0; i < n_parts; ++i) {
      const Cuts& c = cuts[i];
      const MaskState st = state_at(c, p.x0);
      full |= uint64_t(st == MaskState::Full) << i, soft |= uint64_t(st == MaskState::Soft) << i;
      const MaskState second = c.full_first ? MaskState::Zero : MaskState::Full;
      if (c.c1 > p.x0) changes.push_back({c.c1, uint8_t(i), c.c1 < c.c2 ? MaskState::Soft : second});
      if (c.c2 > c.c1) changes.push_back({c.c2, uint8_t(i), second});
    }
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
    for (size_t m = 0; m + 1 < marks.size(); ++m) {
      const int32_t sa = marks[m], sb = marks[m + 1];
      for (; next_change < changes.size() && changes[next_change].at <= sa; ++next_change) {
        const Change& c = changes[next_change];
        const uint64_t bit = uint64_t(1) << c.part;
        full = c.to == MaskState::Full ? full | bit : full & ~bit;
        soft = c.to == MaskState::Soft ? soft | bit : soft & ~bit;
      }
      if (sa < p.x0 || sb > p.x1 || sa >= sb) continue;
      if (std::any_of(cover.begin(), cover.end(), [&](auto c) { return c.first <= sa && sb <= c.second; })) continue;
      // An opaque picture starts from the last copy whole here; then come the copies whose mask is not
      // zero, in their order.
      const size_t from = opaque && full ? size_t(63 - std::countl_zero(full)) : 0;
      const int32_t k = sa - p.x0, len = sb - sa;
      for (uint64_t drawn = (full | soft) >> from << from; drawn; drawn &= drawn - 1) {
        const size_t i = size_t(std::countr_zero(drawn));
        const MaskState st = full >> i & 1 ? MaskState::Full : MaskState::Soft;
        if (st == MaskState::Full) {
          if (direct) {
            // The same opaque colour twice is the colour once: later whole copies add nothing.
            if (i == from) {
              if (run_b != sa) draw_run(), run_a = sa;
              run_b = sb;
            }
            continue;
          }
          draw_run();
          colour(k, len);
          blend_over(row + sa * 4, s.r.data(), s.g.data(), s.b.data(), s.a.data(), len);
          continue;
        }
        draw_run();
        colour(k, len);
        std::copy_n(s.r.data(), len, s.mr.data()), std::copy_n(s.g.data(), len, s.mg.data());
        std::copy_n(s.b.data(), len, s.mb.data()), std::copy_n(s.a.data(), len, s.ma.data());
        apply_wipe(group[i]->d->wipe, sa, y, len, W, H, s.mr.data(), s.mg.data(), s.mb.data(), s.ma.data());
        blend_over(row + sa * 4, s.mr.data(), s.mg.data(), s.mb.data(), s.ma.data(), len);
      }
    }
    draw_run();
  }
}

}  // namespace raster::kernels
