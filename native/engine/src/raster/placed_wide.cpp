// A turned frame's row sixteen pixels a step. On a processor with the wider registers the lean sampler
// and the blend run on sixteen pixels at once, with the operations of turned8() and over8() in their
// order on each lane, so each pixel's levels are theirs. The taps' bytes come from windows of the planes'
// rows picked apart by byte permutes where the processor has them and the row climbs gently, else from
// the processor's own gathers (placed_wide_steps.h, built once for each).
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "raster/placed_lanes.h"

// GCC 12 warns that the wide intrinsics' own placeholders may be (or are) read uninitialised when they
// are inlined: a known false positive of that compiler's headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#define TV_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma")))

namespace raster::kernels {

namespace {

TV_WIDE inline __m512 wide(__m256 v) { return _mm512_set1_ps(_mm256_cvtss_f32(v)); }
TV_WIDE inline __m512 floor16(__m512 v) { return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
TV_WIDE inline __m512 clamp01_16(__m512 v) { return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.f)); }
TV_WIDE inline __m512 lerp16(__m512 a, __m512 b, __m512 f) { return _mm512_fmadd_ps(_mm512_sub_ps(b, a), f, a); }
// Byte `b` of each lane, as a float: the end bytes by one mask or shift, the middle ones by one shuffle
// that brings the byte down with zeros above it.
TV_WIDE inline __m512 byte16(__m512i v, int b) {
  if (b == 0) return _mm512_cvtepi32_ps(_mm512_and_si512(v, _mm512_set1_epi32(255)));
  if (b == 3) return _mm512_cvtepi32_ps(_mm512_srli_epi32(v, 24));
  const int32_t z = int32_t(0x80808000u);
  return _mm512_cvtepi32_ps(_mm512_shuffle_epi8(v, _mm512_set4_epi32(z | (12 + b), z | (8 + b), z | (4 + b), z | b)));
}

// Coordinates are held within 1e7 texels before they become whole numbers; `hold` false where the
// caller knows they lie within that already (holding them then changes nothing). The steps below take
// it as a constant of the loop they are inlined into.
TV_WIDE inline __m512 held(__m512 t, bool hold) {
  return hold ? _mm512_min_ps(_mm512_max_ps(t, _mm512_set1_ps(-1e7f)), _mm512_set1_ps(1e7f)) : t;
}

// The left texel of each tap (held to 0 .. last) and its partner's share (0..1). `inside`: the caller
// knows every coordinate lies in [0, last + 1), where the holds change nothing and a coordinate's whole
// part is its truncation.
TV_WIDE inline __attribute__((always_inline)) __m512i left_taps16(__m512 t, __m512i last, __m512& f, bool hold,
                                                                  bool inside = false) {
  if (inside) {
    const __m512i a = _mm512_cvttps_epi32(t);
    f = _mm512_sub_ps(t, _mm512_cvtepi32_ps(a));
    return a;
  }
  t = held(t, hold);
  const __m512i a = _mm512_min_epi32(_mm512_max_epi32(_mm512_cvttps_epi32(floor16(t)), _mm512_setzero_si512()), last);
  f = clamp01_16(_mm512_sub_ps(t, _mm512_cvtepi32_ps(a)));
  return a;
}

// What the sixteen-lane steps of a row read, made once for the row. Held apart from the caller's
// fields: a store to the target may be any of those for all the compiler knows, so it would read them
// again (and widen them again) at every step.
struct WideRow {
  __m512 tyk, tyb, cyk, cyb, txk, txb, cxk, cxb;  // the coordinate functions of TurnedSetup
  __m512i ylast, clast;   // the last left texel of a tap: width - 2
  __m512i yrow, crow;     // the last top row of a tap: height - 2
  __m512i ypitch, cpitch, ylimit, climit;
  const uint8_t *y0, *y1, *c0, *c1;  // each plane's rows of a tap's top and bottom texels
  int32_t ypitch1, cpitch1, ylimit1, climit1;  // the same, one lane of each
  // Whether sixteen pixels of the row, or each half of them, climb so little across both planes that
  // their taps may come from windows of four of each plane's rows (placed_wide_steps.h).
  bool whole_windows = false, half_windows = false;
  // Whether the whole windows' spans are kept within them by the slopes alone, with room for the
  // multiply-adds' rounding, where the coordinates lie inside the planes; and which lane of each
  // coordinate holds its least (lane 0 where it rises along the row, else 15): of ry and lx in the
  // first two lanes of least_a, of rc and lc in the next two of least_b.
  bool whole_sure = false;
  __m512i least_a, least_b;
  // The same for the half windows: each half's least lane (its first or its last), of ry and lx in
  // lanes 0 .. 3 of halves_a, of rc and lc in lanes 4 .. 7 of halves_b.
  bool half_sure = false;
  __m512i halves_a, halves_b;
};

// Byte permutes over two registers: what the windows of the rows are picked apart with; the processors
// that have them have the byte dot products too, which those steps take a tap's differences by.
const bool kBytePermutes =
    wide_registers() && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");

// Whether the row's sixteens, or their halves, may take windows: across n + 1 pixels a coordinate moves n
// steps, so its whole parts there span at most 1 + that.
TV_WIDE inline void window_choice(const TurnedSetup& k, bool& whole, bool& half) {
  whole = half = false;
  if (!kBytePermutes) return;
  const float yk = std::fabs(_mm256_cvtss_f32(k.ty.k)), ck = std::fabs(_mm256_cvtss_f32(k.cy.k));
  const float xk = std::fabs(_mm256_cvtss_f32(k.tx.k)), uk = std::fabs(_mm256_cvtss_f32(k.cx.k));
  whole = 15 * yk < 2 && 15 * ck < 2 && 15 * xk < 29 && 15 * uk < 13;
  half = 7 * yk < 2 && 7 * ck < 2 && 7 * xk < 13 && 7 * uk < 5;
}

TV_WIDE inline WideRow wide_row(const PlacedRow& q, const TurnedSetup& k) {
  WideRow w;
  w.tyk = wide(k.ty.k), w.tyb = wide(k.ty.b), w.cyk = wide(k.cy.k), w.cyb = wide(k.cy.b);
  w.txk = wide(k.tx.k), w.txb = wide(k.tx.b), w.cxk = wide(k.cx.k), w.cxb = wide(k.cx.b);
  w.ylast = _mm512_set1_epi32(int32_t(q.y.width) - 2), w.clast = _mm512_set1_epi32(int32_t(q.uv.width) - 2);
  w.yrow = _mm512_set1_epi32(int32_t(q.y.height) - 2), w.crow = _mm512_set1_epi32(int32_t(q.uv.height) - 2);
  w.ypitch = _mm512_set1_epi32(k.ypitch), w.cpitch = _mm512_set1_epi32(k.cpitch);
  w.ylimit = _mm512_set1_epi32(k.ylimit), w.climit = _mm512_set1_epi32(k.climit);
  w.y0 = q.y.data, w.y1 = q.y.data + k.ypitch, w.c0 = q.uv.data, w.c1 = q.uv.data + k.cpitch;
  w.ypitch1 = k.ypitch, w.cpitch1 = k.cpitch, w.ylimit1 = k.ylimit, w.climit1 = k.climit;
  window_choice(k, w.whole_windows, w.half_windows);
  const float yk = _mm256_cvtss_f32(k.ty.k), ck = _mm256_cvtss_f32(k.cy.k);
  const float xk = _mm256_cvtss_f32(k.tx.k), uk = _mm256_cvtss_f32(k.cx.k);
  // A coordinate inside a plane (some thousands of texels at most) lies within a thousandth of a texel of
  // its line after the multiply-add's rounding: a hundredth of room is plenty.
  w.whole_sure = w.whole_windows && 15 * std::fabs(yk) < 1.99f && 15 * std::fabs(ck) < 1.99f &&
                 15 * std::fabs(xk) < 29.99f && 15 * std::fabs(uk) < 13.99f;
  auto least = [](float slope) { return slope >= 0 ? 0 : 15; };
  w.least_a = _mm512_setr_epi32(least(yk), 16 + least(xk), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  w.least_b = _mm512_setr_epi32(0, 0, least(ck), 16 + least(uk), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  w.half_sure = w.half_windows && 7 * std::fabs(yk) < 1.99f && 7 * std::fabs(ck) < 1.99f && 7 * std::fabs(xk) < 13.99f &&
                7 * std::fabs(uk) < 5.99f;
  auto half_least = [](float slope) { return slope >= 0 ? 0 : 7; };
  const int32_t hy = half_least(yk), hx = half_least(xk), hc = half_least(ck), hu = half_least(uk);
  w.halves_a = _mm512_setr_epi32(hy, 8 + hy, 16 + hx, 24 + hx, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  w.halves_b = _mm512_setr_epi32(0, 0, 0, 0, hc, 8 + hc, 16 + hu, 24 + hu, 0, 0, 0, 0, 0, 0, 0, 0);
  return w;
}

// over8() for sixteen pixels. Where every pixel below is opaque and the opacity `a` lies in 0..1, the
// alpha out is 255 (a 255 + 255 (1 - a) + 0.5 lies within a 10000th of 255.5, which the clamp takes to
// 255), so it is not worked out: `opaque_ok` says the opacity allows that. `black`: the pixels below are
// opaque black, whatever dst holds, so they are not read: each colour's share is 0 x (1 - a), no
// rounding at all, and the levels are those of the blend over black.
TV_WIDE inline __attribute__((always_inline)) void over16(uint8_t* dst, __m512 r, __m512 g, __m512 b, __m512 a,
                                                          bool opaque_ok, bool black = false, __mmask16 lanes = 0xffff) {
  const __m512 k255 = _mm512_set1_ps(255.f), half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps();
  const __m512i opaque = _mm512_set1_epi32(int32_t(0xff000000u));
  const __m512i p = black ? opaque : _mm512_maskz_loadu_epi32(lanes, dst);
  const __m512 k = _mm512_sub_ps(_mm512_set1_ps(1.f), a);
  const __m512 c[3] = {r, g, b};
  __m512i o = _mm512_setzero_si512();
  for (int i = 0; i < 3; ++i) {
    __m512 v = _mm512_fmadd_ps(c[i], k255, black ? half : _mm512_fmadd_ps(byte16(p, i), k, half));
    // With the opacity in 0..1 and the colour in 0..a, the sum lies in 0.5 .. 255.5 (give or take a
    // 10000th), which the cut to a whole number takes to a level as the clamp would.
    if (!opaque_ok) v = _mm512_min_ps(_mm512_max_ps(v, zero), k255);
    o = _mm512_or_si512(o, _mm512_slli_epi32(_mm512_cvttps_epi32(v), unsigned(8 * i)));
  }
  if (opaque_ok && (black || !_mm512_mask_cmplt_epu32_mask(lanes, p, opaque))) {
    o = _mm512_or_si512(o, opaque);
  } else {
    __m512 v = _mm512_fmadd_ps(a, k255, _mm512_fmadd_ps(black ? k255 : byte16(p, 3), k, half));
    v = _mm512_min_ps(_mm512_max_ps(v, zero), k255);
    o = _mm512_or_si512(o, _mm512_slli_epi32(_mm512_cvttps_epi32(v), 24));
  }
  _mm512_mask_storeu_epi32(dst, lanes, o);
}

namespace gathered {
#define TV_STEPS TV_WIDE
#define TV_STEPS_WINDOWS 0
#include "raster/placed_wide_steps.h"
#undef TV_STEPS_WINDOWS
#undef TV_STEPS
}  // namespace gathered

namespace windowed {
#define TV_STEPS __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,avx512vnni,avx2,fma")))
#define TV_STEPS_WINDOWS 1
#include "raster/placed_wide_steps.h"
#undef TV_STEPS_WINDOWS
#undef TV_STEPS
}  // namespace windowed

}  // namespace

TV_WIDE bool wide_windows(const TurnedSetup& k) {
  bool whole, half;
  window_choice(k, whole, half);
  return whole || half;
}

TV_WIDE int32_t turned_over_row(const PlacedRow& q, const TurnedSetup& k, float op, int32_t xa, int32_t n, uint8_t* dst,
                                bool black) {
  return kBytePermutes ? windowed::turned_row(q, k, op, xa, n, dst, black) : gathered::turned_row(q, k, op, xa, n, dst, black);
}

}  // namespace raster::kernels

#pragma GCC diagnostic pop
