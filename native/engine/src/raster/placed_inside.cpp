// The inside of a turned frame's row, where every tap of both planes lies inside its plane: its groups of
// eight pixels drawn in passes over runs of the row, their texels read from windows of the rows where
// the row's slant allows.
#include <immintrin.h>

#include <algorithm>

#include "raster/placed_lanes.h"

namespace raster::kernels {

namespace {

// Across most of a row every tap of both planes lies inside its plane, a row and a texel from its
// partners, so no coordinate needs holding, clamping or checking. Those groups of eight pixels are drawn
// in three passes over a run of the row: their texel positions and shares first (and their texels, where
// windows of the rows hold them, below), then the other pixels' texels read one by one with the scalar
// loads (the luma's two rows of a tap into one word), then the interpolation, the conversion and the blend. Apart, each pass's steps depend on nothing of the step
// before, and the processor overlaps them, which it cannot do when one group's reads wait on its own
// coordinates and its arithmetic on its reads. The operations on each value are turned8()'s and over8()'s,
// so the levels are theirs.

// The pixels a run of the inside takes at most: its rows of work stay in the first-level cache.
constexpr int32_t kInsideRun = 128;

// Whether each of the eight pixels whose centres are X has every tap inside without clamping: luma
// columns 0 .. width - 4 (where turned8()'s four-byte reads end in the plane, so no group it hands on to
// placed8() is taken here), chroma columns 0 .. width - 2, rows 0 .. height - 2 of both. A coordinate
// that is not a number, or far out, becomes a low whole number.
__attribute__((target("avx2,fma"), always_inline)) inline bool inside8(const TurnedSetup& k, __m256i xlast,
                                                                     __m256i clast, __m256 X) {
  const __m256i ry = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_fmadd_ps(k.ty.k, X, k.ty.b)));
  const __m256i rc = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_fmadd_ps(k.cy.k, X, k.cy.b)));
  const __m256i lx = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_fmadd_ps(k.tx.k, X, k.tx.b)));
  const __m256i lc = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_fmadd_ps(k.cx.k, X, k.cx.b)));
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  __m256i out = _mm256_or_si256(_mm256_cmpgt_epi32(zero, ry), _mm256_cmpgt_epi32(ry, _mm256_sub_epi32(k.yhm1, one)));
  out = _mm256_or_si256(out, _mm256_or_si256(_mm256_cmpgt_epi32(zero, rc), _mm256_cmpgt_epi32(rc, _mm256_sub_epi32(k.chm1, one))));
  out = _mm256_or_si256(out, _mm256_or_si256(_mm256_cmpgt_epi32(zero, lx), _mm256_cmpgt_epi32(lx, xlast)));
  out = _mm256_or_si256(out, _mm256_or_si256(_mm256_cmpgt_epi32(zero, lc), _mm256_cmpgt_epi32(lc, clast)));
  return _mm256_testz_si256(out, out);
}

// turned8()'s conversion with its roundings spelled out: each coefficient's product fused into the sum
// it goes into, the luma's scale rounded on its own.
__attribute__((target("avx2,fma"), always_inline)) inline void yuv_to_rgb8(__m256 Yv, __m256 Cb, __m256 Cr, __m256& R,
                                                                         __m256& G, __m256& B) {
  const __m256 l = _mm256_mul_ps(_mm256_sub_ps(Yv, _mm256_set1_ps(16.f)), _mm256_set1_ps(1.f / 219.f));
  const __m256 i224 = _mm256_set1_ps(1.f / 224.f), k128 = _mm256_set1_ps(128.f);
  const __m256 cbn = _mm256_mul_ps(_mm256_sub_ps(Cb, k128), i224), crn = _mm256_mul_ps(_mm256_sub_ps(Cr, k128), i224);
  R = clamp01_8(_mm256_fmadd_ps(_mm256_set1_ps(1.5748f), crn, l));
  G = clamp01_8(_mm256_fnmadd_ps(_mm256_set1_ps(0.4681f), crn, _mm256_fnmadd_ps(_mm256_set1_ps(0.1873f), cbn, l)));
  B = clamp01_8(_mm256_fmadd_ps(_mm256_set1_ps(1.8556f), cbn, l));
}

// Byte `b` of each lane, as a float: the end bytes by one mask or shift, the middle ones by one shuffle
// that brings the byte down with zeros above it.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 byte8(__m256i v, int b) {
  if (b == 0) return _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(255)));
  if (b == 3) return _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 24));
  const int32_t z = int32_t(0x80808000u);
  const __m128i pick = _mm_setr_epi32(z | b, z | (4 + b), z | (8 + b), z | (12 + b));
  return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(pick)));
}

// The colour c (premultiplied, 0..1) over a pixel whose share 1 - a of the sum is nothing: over8()'s sums
// are then c 255 + 0.5 on their own, and the alpha is 255. That is the case where the colour is opaque
// (the share below is 0) and where the pixel below is opaque black (its levels are 0), as the first frame
// drawn over the clear finds it.
__attribute__((target("avx2,fma"), always_inline)) inline void over8_alone(uint8_t* dst, __m256 r, __m256 g, __m256 b) {
  const __m256 k255 = _mm256_set1_ps(255.f), half = _mm256_set1_ps(0.5f);
  __m256i o = _mm256_or_si256(_mm256_set1_epi32(int32_t(0xff000000u)), _mm256_cvttps_epi32(_mm256_fmadd_ps(r, k255, half)));
  o = _mm256_or_si256(o, _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_fmadd_ps(g, k255, half)), 8));
  o = _mm256_or_si256(o, _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_fmadd_ps(b, k255, half)), 16));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), o);
}

// over8() where the opacity `a` lies in 0..1 and the colours in 0..a: every sum then lies in 0.5 .. 255.5
// (give or take a 10000th), which the clamp to 0..255 leaves as it is or takes to 255, a level the cut to a
// whole number gives as well, so there is no clamp. Where every pixel below is opaque the alpha out is 255
// (a 255 + 255 (1 - a) + 0.5 lies within a 10000th of 255.5), so it is not worked out; where they are
// all opaque black, the levels below add nothing (over8_alone()).
__attribute__((target("avx2,fma"), always_inline)) inline void over8_lean(uint8_t* dst, __m256 r, __m256 g, __m256 b, __m256 a) {
  const __m256 k255 = _mm256_set1_ps(255.f), half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(p, _mm256_set1_epi32(int32_t(0xff000000u)))) == -1)
    return over8_alone(dst, r, g, b);
  const __m256 k = _mm256_sub_ps(_mm256_set1_ps(1.f), a);
  const __m256 d[3] = {byte8(p, 0), byte8(p, 1), byte8(p, 2)};
  const __m256 c[3] = {r, g, b};
  __m256i o = _mm256_setzero_si256();
  for (int i = 0; i < 3; ++i) {
    const __m256 v = _mm256_fmadd_ps(c[i], k255, _mm256_fmadd_ps(d[i], k, half));
    o = _mm256_or_si256(o, _mm256_slli_epi32(_mm256_cvttps_epi32(v), 8 * i));
  }
  const __m256i opaque = _mm256_set1_epi32(int32_t(0xff000000u));
  if (_mm256_testc_si256(p, opaque)) {
    o = _mm256_or_si256(o, opaque);
  } else {
    __m256 v = _mm256_fmadd_ps(a, k255, _mm256_fmadd_ps(byte8(p, 3), k, half));
    v = _mm256_min_ps(_mm256_max_ps(v, zero), k255);
    o = _mm256_or_si256(o, _mm256_slli_epi32(_mm256_cvttps_epi32(v), 24));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), o);
}

// ---- a run's texels from windows of the rows --------------------------------------------------------
//
// Where a row's taps climb or fall less than three source rows (luma) or two (chroma) across eight pixels,
// and move less than thirteen texels (luma) or five (chroma), the texels of a group of eight all lie in a
// window of five (four) rows of sixteen bytes from the group's first row and column. Each window row is one
// load, sent to every lane's place by one shuffle; each lane then takes the rows its taps are on. Those are
// the bytes the scalar reads would give, with a fraction of their instructions.

__attribute__((target("avx2,fma"), always_inline)) inline __m256i end_lane(__m256 slope) {
  return _mm256_set1_epi32(_mm256_cvtss_f32(slope) >= 0.f ? 0 : 7);
}

// Where a group's window starts in a plane of `texel` bytes a texel: the row and column of the lanes that
// hold the least of each (`rl`, `xl`: Windows' lanes); with each lane's row and column from there.
__attribute__((target("avx2,fma"), always_inline)) inline int64_t window_origin(__m256i r, __m256i x, __m256i rl, __m256i xl,
                                                                              int32_t pitch, int texel, __m256i& dr, __m256i& dx) {
  const __m256i rb = _mm256_permutevar8x32_epi32(r, rl), xb = _mm256_permutevar8x32_epi32(x, xl);
  dr = _mm256_sub_epi32(r, rb), dx = _mm256_sub_epi32(x, xb);
  return int64_t(_mm256_cvtsi256_si32(rb)) * pitch + texel * int64_t(_mm256_cvtsi256_si32(xb));
}

// The rows of a group's window, each of its sixteen bytes sent to every lane's place.
template <int rows>
struct WindowRows {
  __m256i row[rows];
  const __m256i& operator[](int i) const { return row[i]; }
};

// The window's rows from p on, their bytes sent to the lanes by `pick`.
template <int rows>
__attribute__((target("avx2,fma"), always_inline)) inline WindowRows<rows> window_rows(const uint8_t* p, int32_t pitch, __m256i pick) {
  WindowRows<rows> w;
  for (int i = 0; i < rows; ++i)
    w.row[i] = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + int64_t(i) * pitch))), pick);
  return w;
}

// The luma words (top pair, bottom pair) of a group whose taps' rows are ry and left columns lx; false,
// reading nothing, where the window would pass the plane's end.
template <bool flat>
__attribute__((target("avx2,fma"), always_inline)) inline bool luma_window(const Windows& w, const uint8_t* Y, int32_t pitch,
                                                                         __m256i ry, __m256i lx, __m256i& out, int64_t& base) {
  __m256i dr, dx;
  base = window_origin(ry, lx, w.ly, w.lx, pitch, 1, dr, dx);
  if (base > w.yend) return false;
  constexpr int rows = flat ? 3 : 5;
  const auto row = window_rows<rows>(Y + base, pitch, _mm256_add_epi32(_mm256_mullo_epi32(dx, _mm256_set1_epi32(0x01010101)),
                                                                     _mm256_set1_epi32(0x01000100)));
  // A tap on row rb + d: its top pair from window row d, its bottom pair from d + 1.
  __m256i pair[rows - 1];
  for (int i = 0; i < rows - 1; ++i) pair[i] = _mm256_blend_epi16(row[i], row[i + 1], 0xAA);
  const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(dr, _mm256_set1_epi32(1)), _mm256_set1_epi32(1));
  if constexpr (flat) {
    out = _mm256_blendv_epi8(pair[0], pair[1], odd);
  } else {
    const __m256i high = _mm256_cmpgt_epi32(dr, _mm256_set1_epi32(1));
    out = _mm256_blendv_epi8(_mm256_blendv_epi8(pair[0], pair[1], odd), _mm256_blendv_epi8(pair[2], pair[3], odd), high);
  }
  return true;
}

// The chroma dwords of a group's top (a) and bottom (b) taps: rows rc, left columns lc.
template <bool flat>
__attribute__((target("avx2,fma"), always_inline)) inline bool chroma_window(const Windows& w, const uint8_t* C, int32_t pitch,
                                                                           __m256i rc, __m256i lc, __m256i& a, __m256i& b,
                                                                           int64_t& base) {
  __m256i dr, dx;
  base = window_origin(rc, lc, w.cy, w.cx, pitch, 2, dr, dx);
  if (base > w.cend) return false;
  const auto row = window_rows<flat ? 3 : 4>(C + base, pitch, _mm256_add_epi32(_mm256_mullo_epi32(dx, _mm256_set1_epi32(0x02020202)),
                                                                             _mm256_set1_epi32(0x03020100)));
  const __m256i one = _mm256_cmpgt_epi32(dr, _mm256_setzero_si256());
  if constexpr (flat) {
    a = _mm256_blendv_epi8(row[0], row[1], one), b = _mm256_blendv_epi8(row[1], row[2], one);
  } else {
    const __m256i two = _mm256_cmpgt_epi32(dr, _mm256_set1_epi32(1));
    a = _mm256_blendv_epi8(_mm256_blendv_epi8(row[0], row[1], one), row[2], two);
    b = _mm256_blendv_epi8(_mm256_blendv_epi8(row[1], row[2], one), row[3], two);
  }
  return true;
}

// How many groups ahead the windows' rows are asked for (into the first-level cache), from the step between
// the last two groups' windows: the processor's own fetching ahead does not follow a row's slant.
constexpr int64_t kWindowsAhead = 4;

// Asks for the `rows` rows of the window kWindowsAhead groups on from the one at `base` (the last group's
// at `last`), held to the plane: only the lines a later group may read are asked for.
__attribute__((target("avx2,fma"), always_inline)) inline void ask_windows_ahead(const uint8_t* plane, int64_t base, int64_t last,
                                                                               int64_t end, int rows, int64_t pitch) {
  const int64_t ahead = std::clamp(base + kWindowsAhead * (base - last), int64_t(0), end);
  for (int i = 0; i < rows; ++i) _mm_prefetch(reinterpret_cast<const char*>(plane + ahead + i * pitch), _MM_HINT_T0);
}

// The third pass's work on one group: its texels (the luma's two rows of a tap in one word, the chroma's
// top and bottom dwords) and shares, interpolated, converted and blended over `to`, or with `black` (the
// opacity in 0..1) over opaque black that `to` does not hold yet.
__attribute__((target("avx2,fma"), always_inline)) inline void inside_blend(__m256i y, __m256i a, __m256i b, __m256 f, __m256 fy,
                                                                          __m256 g, __m256 fc, __m256 vop, bool solid, bool lean,
                                                                          bool black, uint8_t* to) {
  const __m256 Yv = lerp8(lerp8(byte8(y, 0), byte8(y, 1), f), lerp8(byte8(y, 2), byte8(y, 3), f), fy);
  const __m256 Cb = lerp8(lerp8(byte8(a, 0), byte8(a, 2), g), lerp8(byte8(b, 0), byte8(b, 2), g), fc);
  const __m256 Cr = lerp8(lerp8(byte8(a, 1), byte8(a, 3), g), lerp8(byte8(b, 1), byte8(b, 3), g), fc);
  __m256 R, G, B;
  yuv_to_rgb8(Yv, Cb, Cr, R, G, B);
  if (solid) over8_alone(to, R, G, B);
  else if (black) over8_alone(to, _mm256_mul_ps(R, vop), _mm256_mul_ps(G, vop), _mm256_mul_ps(B, vop));
  else if (lean) over8_lean(to, _mm256_mul_ps(R, vop), _mm256_mul_ps(G, vop), _mm256_mul_ps(B, vop), vop);
  else over8(to, _mm256_mul_ps(R, vop), _mm256_mul_ps(G, vop), _mm256_mul_ps(B, vop), vop);
}

// Draws `groups` groups of eight pixels from pixel x (all inside, as inside8() says) over dst, for one
// choice of windows for each plane: 0 none, 1 three rows, 2 five (four for chroma). Built without fusing
// on its own: which multiplies the compiler would fuse into adds depends on what is around them, and the
// roundings must be turned8()'s. The reads texel by texel are left as scalar loads: gathered into vectors a
// lane at a time by the compiler, each waits on the one before it.
template <int luma, int chroma>
__attribute__((target("avx2,fma"), optimize("fp-contract=off", "no-tree-slp-vectorize"))) void inside_over_with(
    const PlacedRow& q, const TurnedSetup& k, const Windows& w, float op, bool black, int32_t x, int32_t groups, uint8_t* dst) {
  alignas(32) float fx[kInsideRun], fy[kInsideRun], fcx[kInsideRun], fcy[kInsideRun];
  alignas(32) int32_t yo[kInsideRun], co[kInsideRun];
  alignas(32) uint32_t yt[kInsideRun], c0[kInsideRun], c1[kInsideRun];
  const __m256i ypitch = _mm256_set1_epi32(k.ypitch), cpitch = _mm256_set1_epi32(k.cpitch);
  const __m256 vop = _mm256_set1_ps(op);
  const bool lean = op >= 0.f && op <= 1.f;
  // At full opacity the colour times 1 is the colour, and nothing of the pixel below is left.
  const bool solid = op == 1.f;
  const uint8_t* Y = q.y.data;
  const uint8_t* C = q.uv.data;
  const size_t yp = size_t(k.ypitch), cp = size_t(k.cpitch);
  int64_t ylast = -1, clast = -1;  // the last group's windows
  for (int32_t done = 0; done < groups;) {
    const int32_t m = std::min(groups - done, kInsideRun / 8), px = 8 * m;
    uint32_t yread = 0, cread = 0;  // the groups whose luma, chroma came from windows
    __m256 X = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x + 8 * done), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                             _mm256_set1_ps(0.5f));
    for (int32_t j = 0; j < px; j += 8, X = _mm256_add_ps(X, _mm256_set1_ps(8.f))) {
      const __m256 ty = _mm256_fmadd_ps(k.ty.k, X, k.ty.b), cy = _mm256_fmadd_ps(k.cy.k, X, k.cy.b);
      const __m256 tx = _mm256_fmadd_ps(k.tx.k, X, k.tx.b), cx = _mm256_fmadd_ps(k.cx.k, X, k.cx.b);
      const __m256 fly = _mm256_floor_ps(ty), flc = _mm256_floor_ps(cy), flx = _mm256_floor_ps(tx), flcx = _mm256_floor_ps(cx);
      _mm256_store_ps(fy + j, _mm256_sub_ps(ty, fly));
      _mm256_store_ps(fcy + j, _mm256_sub_ps(cy, flc));
      _mm256_store_ps(fx + j, _mm256_sub_ps(tx, flx));
      _mm256_store_ps(fcx + j, _mm256_sub_ps(cx, flcx));
      const __m256i ry = _mm256_cvttps_epi32(fly), lx = _mm256_cvttps_epi32(flx);
      const __m256i rc = _mm256_cvttps_epi32(flc), lc = _mm256_cvttps_epi32(flcx);
      __m256i v, a, b;
      int64_t base = 0;
      if (luma && luma_window<luma == 1>(w, Y, k.ypitch, ry, lx, v, base)) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(yt + j), v);
        yread |= 1u << (j / 8);
        if (ylast >= 0) ask_windows_ahead(Y, base, ylast, w.yend, luma == 1 ? 3 : 5, int64_t(yp));
        ylast = base;
      } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(yo + j), _mm256_add_epi32(_mm256_mullo_epi32(ry, ypitch), lx));
      }
      if (chroma && chroma_window<chroma == 1>(w, C, k.cpitch, rc, lc, a, b, base)) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(c0 + j), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(c1 + j), b);
        cread |= 1u << (j / 8);
        if (clast >= 0) ask_windows_ahead(C, base, clast, w.cend, chroma == 1 ? 3 : 4, int64_t(cp));
        clast = base;
      } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(co + j),
                           _mm256_add_epi32(_mm256_mullo_epi32(rc, cpitch), _mm256_slli_epi32(lc, 1)));
      }
    }
    for (int32_t j = 0; j < px; j += 8) {
      if (!(yread >> (j / 8) & 1))
        for (int32_t i = j; i < j + 8; ++i) {
          uint16_t t, b;
          std::memcpy(&t, Y + yo[i], 2), std::memcpy(&b, Y + yo[i] + yp, 2);
          yt[i] = uint32_t(t) | uint32_t(b) << 16;
        }
      if (!(cread >> (j / 8) & 1))
        for (int32_t i = j; i < j + 8; ++i) std::memcpy(&c0[i], C + co[i], 4), std::memcpy(&c1[i], C + co[i] + cp, 4);
    }
    for (int32_t j = 0; j < px; j += 8)
      inside_blend(_mm256_load_si256(reinterpret_cast<const __m256i*>(yt + j)), _mm256_load_si256(reinterpret_cast<const __m256i*>(c0 + j)),
                   _mm256_load_si256(reinterpret_cast<const __m256i*>(c1 + j)), _mm256_load_ps(fx + j), _mm256_load_ps(fy + j),
                   _mm256_load_ps(fcx + j), _mm256_load_ps(fcy + j), vop, solid, lean, black, dst + size_t(8 * done + j) * 4);
    done += m;
  }
}

// The luma words of a group (its taps' top pair in the low half, bottom pair in the high half): from the
// window of its rows where that lies in the plane, asking for the rows kWindowsAhead groups on, else texel
// by texel. `last` is the last group's window.
template <bool flat>
__attribute__((target("avx2,fma"), always_inline)) inline __m256i luma_texels(const Windows& w, const TurnedSetup& k, const uint8_t* Y,
                                                                            __m256i ry, __m256i lx, int64_t& last) {
  __m256i v;
  int64_t base = 0;
  if (luma_window<flat>(w, Y, k.ypitch, ry, lx, v, base)) {
    if (last >= 0) ask_windows_ahead(Y, base, last, w.yend, flat ? 3 : 5, int64_t(k.ypitch));
    last = base;
    return v;
  }
  alignas(32) int32_t o[8];
  alignas(32) uint32_t t[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), _mm256_add_epi32(_mm256_mullo_epi32(ry, _mm256_set1_epi32(k.ypitch)), lx));
  for (int i = 0; i < 8; ++i) {
    uint16_t top, bottom;
    std::memcpy(&top, Y + o[i], 2), std::memcpy(&bottom, Y + o[i] + k.ypitch, 2);
    t[i] = uint32_t(top) | uint32_t(bottom) << 16;
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
}

// The chroma dwords of a group's top (a) and bottom (b) taps, as luma_texels() takes the luma's.
template <bool flat>
__attribute__((target("avx2,fma"), always_inline)) inline void chroma_texels(const Windows& w, const TurnedSetup& k, const uint8_t* C,
                                                                           __m256i rc, __m256i lc, int64_t& last, __m256i& a,
                                                                           __m256i& b) {
  int64_t base = 0;
  if (chroma_window<flat>(w, C, k.cpitch, rc, lc, a, b, base)) {
    if (last >= 0) ask_windows_ahead(C, base, last, w.cend, flat ? 3 : 4, int64_t(k.cpitch));
    last = base;
    return;
  }
  alignas(32) int32_t o[8];
  alignas(32) uint32_t t[8], u[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o),
                     _mm256_add_epi32(_mm256_mullo_epi32(rc, _mm256_set1_epi32(k.cpitch)), _mm256_slli_epi32(lc, 1)));
  for (int i = 0; i < 8; ++i) std::memcpy(&t[i], C + o[i], 4), std::memcpy(&u[i], C + o[i] + k.cpitch, 4);
  a = _mm256_load_si256(reinterpret_cast<const __m256i*>(t)), b = _mm256_load_si256(reinterpret_cast<const __m256i*>(u));
}

// inside_over_with() where both planes take windows: no group then waits on reads of its own, so each is
// drawn in one go, from its coordinates to its blend, without the passes' rows of work between (the
// processor overlaps one group's windows with the arithmetic of the one before). The operations on each
// value are the passes', so the levels are theirs. `blend` is the opacity's case, settled once for the
// run: 2 whole, 1 within 0..1, 0 any other. The target's rows are no other memory of the draw's, and the
// row's mappings are copies, so the loop keeps them in registers instead of reading them again after
// every store.
enum Blend { kOtherOpacity, kLeanOpacity, kWholeOpacity, kOverBlack };
template <int luma, int chroma, int blend>
__attribute__((target("avx2,fma"), optimize("fp-contract=off", "no-tree-slp-vectorize"))) void inside_over_windowed_in(
    const PlacedRow& q, const TurnedSetup& row, const Windows& windows_of_row, float op, int32_t x, int32_t groups,
    uint8_t* __restrict dst) {
  const __m256 vop = _mm256_set1_ps(op);
  constexpr bool solid = blend == kWholeOpacity, lean = blend == kLeanOpacity, black = blend == kOverBlack;
  const Windows w = windows_of_row;
  const TurnedSetup k = row;
  int64_t ylast = -1, clast = -1;
  __m256 X = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                           _mm256_set1_ps(0.5f));
  for (int32_t j = 0; j < groups; ++j, X = _mm256_add_ps(X, _mm256_set1_ps(8.f))) {
    const __m256 ty = _mm256_fmadd_ps(k.ty.k, X, k.ty.b), cy = _mm256_fmadd_ps(k.cy.k, X, k.cy.b);
    const __m256 tx = _mm256_fmadd_ps(k.tx.k, X, k.tx.b), cx = _mm256_fmadd_ps(k.cx.k, X, k.cx.b);
    const __m256 fly = _mm256_floor_ps(ty), flc = _mm256_floor_ps(cy), flx = _mm256_floor_ps(tx), flcx = _mm256_floor_ps(cx);
    const __m256i v = luma_texels<luma == 1>(w, k, q.y.data, _mm256_cvttps_epi32(fly), _mm256_cvttps_epi32(flx), ylast);
    __m256i a, b;
    chroma_texels<chroma == 1>(w, k, q.uv.data, _mm256_cvttps_epi32(flc), _mm256_cvttps_epi32(flcx), clast, a, b);
    inside_blend(v, a, b, _mm256_sub_ps(tx, flx), _mm256_sub_ps(ty, fly), _mm256_sub_ps(cx, flcx), _mm256_sub_ps(cy, flc), vop, solid,
                 lean, black, dst + size_t(8 * j) * 4);
  }
}

template <int luma, int chroma>
__attribute__((target("avx2,fma"))) void inside_over_windowed(const PlacedRow& q, const TurnedSetup& k, const Windows& w, float op,
                                                              bool black, int32_t x, int32_t groups, uint8_t* dst) {
  if (op == 1.f) inside_over_windowed_in<luma, chroma, kWholeOpacity>(q, k, w, op, x, groups, dst);
  else if (black) inside_over_windowed_in<luma, chroma, kOverBlack>(q, k, w, op, x, groups, dst);
  else if (op >= 0.f && op <= 1.f) inside_over_windowed_in<luma, chroma, kLeanOpacity>(q, k, w, op, x, groups, dst);
  else inside_over_windowed_in<luma, chroma, kOtherOpacity>(q, k, w, op, x, groups, dst);
}

}  // namespace

// The groups [g0, g1) of eight pixels from pixel x0 (group g at x0 + 8 g) that lie inside, as inside8()
// says. Each coordinate is a multiply-add in the pixel, so it only grows or only falls along the row, and
// the pixels whose taps are all inside are one stretch of it: a group is inside when its two end pixels
// are, and the groups inside are one run.
__attribute__((target("avx2,fma"))) void inside_groups(const PlacedRow& q, const TurnedSetup& k, int32_t x0, int32_t groups,
                                                      int32_t& g0, int32_t& g1) {
  const __m256i xlast = _mm256_set1_epi32(int32_t(q.y.width) - 4), clast = k.cwm2;
  const __m256 ends = _mm256_setr_ps(0.5f, 7.5f, 0.5f, 7.5f, 0.5f, 7.5f, 0.5f, 7.5f);
  g0 = 0, g1 = groups;
  while (g0 < g1 && !inside8(k, xlast, clast, _mm256_add_ps(_mm256_set1_ps(float(x0 + 8 * g0)), ends))) ++g0;
  while (g1 > g0 && !inside8(k, xlast, clast, _mm256_add_ps(_mm256_set1_ps(float(x0 + 8 * (g1 - 1))), ends))) --g1;
}

__attribute__((target("avx2,fma"))) Windows windows(const PlacedRow& q, const TurnedSetup& k) {
  Windows w;
  auto steep = [](float slope, float most) { return !(7.f * std::fabs(slope) < most); };
  const int64_t ysize = int64_t(k.ypitch) * (int64_t(q.y.height) - 1) + int64_t(q.y.width);
  const int64_t csize = int64_t(k.cpitch) * (int64_t(q.uv.height) - 1) + 2 * int64_t(q.uv.width);
  // 0.01 spare for the coordinates' own rounding, far more than they carry at any plane size.
  w.luma = !steep(_mm256_cvtss_f32(k.ty.k), 2.99f) && !steep(_mm256_cvtss_f32(k.tx.k), 12.99f);
  w.chroma = !steep(_mm256_cvtss_f32(k.cy.k), 1.99f) && !steep(_mm256_cvtss_f32(k.cx.k), 4.99f);
  w.flat = w.luma && !steep(_mm256_cvtss_f32(k.ty.k), 0.99f);
  w.flat_chroma = w.chroma && !steep(_mm256_cvtss_f32(k.cy.k), 0.99f);
  w.yend = ysize - 4 * int64_t(k.ypitch) - 16, w.cend = csize - 3 * int64_t(k.cpitch) - 16;
  w.ly = end_lane(k.ty.k), w.lx = end_lane(k.tx.k), w.cy = end_lane(k.cy.k), w.cx = end_lane(k.cx.k);
  return w;
}

__attribute__((target("avx2,fma"))) void inside_over(const PlacedRow& q, const TurnedSetup& k, const Windows& w, float op,
                                                    bool black, int32_t x, int32_t groups, uint8_t* dst) {
  const int luma = w.flat ? 1 : w.luma ? 2 : 0, chroma = w.flat_chroma ? 1 : w.chroma ? 2 : 0;
  using Draw = void (*)(const PlacedRow&, const TurnedSetup&, const Windows&, float, bool, int32_t, int32_t, uint8_t*);
  static constexpr Draw draws[3][3] = {
      {inside_over_with<0, 0>, inside_over_with<0, 1>, inside_over_with<0, 2>},
      {inside_over_with<1, 0>, inside_over_windowed<1, 1>, inside_over_windowed<1, 2>},
      {inside_over_with<2, 0>, inside_over_windowed<2, 1>, inside_over_windowed<2, 2>},
  };
  draws[luma][chroma](q, k, w, op, black, x, groups, dst);
}

}  // namespace raster::kernels
