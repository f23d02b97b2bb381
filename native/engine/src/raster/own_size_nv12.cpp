// An NV12 picture at its own size into straight RGBA8, a row at a time: the chroma's bilinear taps at
// own size fall on quarters, so they are whole numbers (sixteenths of a level), and the BT.709
// conversion is folded into one multiply and add a channel. The colour is the layer draw's but for float
// rounding: a level may land one away where the draw's value sits on a half.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/blur_taps.h"
#include "raster/layer_rows.h"

namespace raster {

namespace {

// Each channel's level is luma * kY plus its chroma terms (cb and cr in sixteenths of a level) plus its
// offset.
constexpr float kY = 255.f / 219.f;
constexpr float kRV = 1.5748f * 255.f / 224.f / 16.f;
constexpr float kGU = 0.1873f * 255.f / 224.f / 16.f, kGV = 0.4681f * 255.f / 224.f / 16.f;
constexpr float kBU = 1.8556f * 255.f / 224.f / 16.f;
// The offsets of luma 16 and chroma 128 (2048 sixteenths), and the half that rounds.
constexpr float kR0 = -16.f * kY - 2048.f * kRV + 0.5f;
constexpr float kG0 = -16.f * kY + 2048.f * (kGU + kGV) + 0.5f;
constexpr float kB0 = -16.f * kY - 2048.f * kBU + 0.5f;

// One output row's chroma, cb and cr in sixteenths of a level a pixel (pairs, cb first): rows a and b of
// the CbCr plane weighed 1 : 3 (an even output row) or 3 : 1 (odd), then each pixel 1 : 3 or 3 : 1
// between its sample and the one on its side, as the bilinear taps at own size do. `mid` holds cw + 2
// samples: the row's own with its end samples repeated on each side, which is the taps' clamp.
__attribute__((target("avx2"))) void chroma_row(const uint8_t* a, const uint8_t* b, bool even, int32_t cw,
                                                uint32_t* mid, uint32_t* out) {
  uint16_t* m = reinterpret_cast<uint16_t*>(mid + 1);
  const __m256i wa = _mm256_set1_epi16(even ? 1 : 3), wb = _mm256_set1_epi16(even ? 3 : 1);
  int32_t i = 0;
  for (; i + 16 <= 2 * cw; i += 16) {
    const __m256i va = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
    const __m256i vb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + i),
                        _mm256_add_epi16(_mm256_mullo_epi16(va, wa), _mm256_mullo_epi16(vb, wb)));
  }
  for (; i < 2 * cw; ++i) m[i] = uint16_t((even ? 1 : 3) * a[i] + (even ? 3 : 1) * b[i]);
  mid[0] = mid[1], mid[cw + 1] = mid[cw];
  // Sample k gives pixels 2k (with sample k - 1) and 2k + 1 (with k + 1); a sample is a cb, cr pair.
  const uint32_t* c = mid + 1;
  int32_t k = 0;
  for (; k + 8 <= cw; k += 8) {
    const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k));
    const __m256i three = _mm256_add_epi16(own, _mm256_add_epi16(own, own));
    const __m256i e = _mm256_add_epi16(three, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k - 1)));
    const __m256i o = _mm256_add_epi16(three, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k + 1)));
    const __m256i lo = _mm256_unpacklo_epi32(e, o), hi = _mm256_unpackhi_epi32(e, o);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  const uint16_t* cs = reinterpret_cast<const uint16_t*>(c);
  uint16_t* os = reinterpret_cast<uint16_t*>(out);
  for (; k < cw; ++k)
    for (int ch = 0; ch < 2; ++ch) {
      const uint16_t own = uint16_t(3 * cs[2 * k + ch]);
      os[4 * k + ch] = uint16_t(cs[2 * (k - 1) + ch] + own);
      os[4 * k + 2 + ch] = uint16_t(own + cs[2 * (k + 1) + ch]);
    }
}

// Straight RGBA pixels, or packed colour (3 bytes a pixel, with up to 8 bytes written past the row) for
// the blur, which sums only the colour of an opaque picture.
template <bool kPacked>
__attribute__((target("avx2"))) void rgba_row_avx2(const uint8_t* y, const uint16_t* cc, int32_t n, uint8_t* out) {
  const __m256 ky = _mm256_set1_ps(kY), krv = _mm256_set1_ps(kRV), kgu = _mm256_set1_ps(kGU);
  const __m256 kgv = _mm256_set1_ps(kGV), kbu = _mm256_set1_ps(kBU);
  const __m256 r0 = _mm256_set1_ps(kR0), g0 = _mm256_set1_ps(kG0), b0 = _mm256_set1_ps(kB0);
  const __m256i low = _mm256_set1_epi32(0xffff), opaque = _mm256_set1_epi32(255);
  // The packs leave each lane's four pixels channel by channel; this puts them pixel by pixel.
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13,
                                         2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i squeeze = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9, 2, 6, 10,
                                           3, 7, 11, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  constexpr int32_t kBytes = kPacked ? 3 : 4;
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256 l = _mm256_mul_ps(
        _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)))), ky);
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cc + 2 * x));
    const __m256 u = _mm256_cvtepi32_ps(_mm256_and_si256(c, low)), v = _mm256_cvtepi32_ps(_mm256_srli_epi32(c, 16));
    const __m256 R = _mm256_add_ps(_mm256_add_ps(l, r0), _mm256_mul_ps(v, krv));
    const __m256 G = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(l, g0), _mm256_mul_ps(u, kgu)), _mm256_mul_ps(v, kgv));
    const __m256 B = _mm256_add_ps(_mm256_add_ps(l, b0), _mm256_mul_ps(u, kbu));
    // The packs' saturation is the clamp to 0..255 (truncating first changes no level inside it).
    const __m256i rg = _mm256_packus_epi32(_mm256_cvttps_epi32(R), _mm256_cvttps_epi32(G));
    const __m256i ba = _mm256_packus_epi32(_mm256_cvttps_epi32(B), opaque);
    const __m256i px = _mm256_packus_epi16(rg, ba);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * kBytes),
                        kPacked ? _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, squeeze), join)
                                : _mm256_shuffle_epi8(px, order));
  }
  for (; x < n; ++x) {
    const float l = float(y[x]) * kY, u = float(cc[2 * x]), v = float(cc[2 * x + 1]);
    const float c[3] = {l + kR0 + v * kRV, l + kG0 - u * kGU - v * kGV, l + kB0 + u * kBU};
    for (int i = 0; i < 3; ++i) out[x * kBytes + i] = uint8_t(std::min(std::max(c[i], 0.f), 255.f));
    if (!kPacked) out[x * 4 + 3] = 255;
  }
}

TV_WIDE_KERNELS_BEGIN

// Named apart from kernels::kWide (a marker in the scaler's tables, never 0): a call inside namespace
// kernels would find that one first and take the wide rows on a processor without them.
const bool kWideRows = wide_registers() && __builtin_cpu_supports("avx512vbmi");

// rgba_row_avx2<true>() sixteen pixels a step on the wider registers, with its operations in its order
// (no fused multiply-add there, none here), so the same levels; writes no byte past the pixels it does.
// It spreads the chroma across from `c`, the row's weighed samples (cb, cr pairs, with the clamp's sample
// on each side), as chroma_row() does, with the same sums: the even pixels in the low eight lanes and the
// odd ones in the high eight, which the last shuffle puts back in their order, so no row of chroma a
// pixel is written out and read back.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2"), optimize("fp-contract=off"))) int32_t packed_row_wide(
    const uint8_t* y, const uint32_t* c, int32_t n, uint8_t* out) {
  const __m512 ky = _mm512_set1_ps(kY), krv = _mm512_set1_ps(kRV), kgu = _mm512_set1_ps(kGU);
  const __m512 kgv = _mm512_set1_ps(kGV), kbu = _mm512_set1_ps(kBU);
  const __m512 r0 = _mm512_set1_ps(kR0), g0 = _mm512_set1_ps(kG0), b0 = _mm512_set1_ps(kB0);
  const __m512i low = _mm512_set1_epi32(0xffff), opaque = _mm512_set1_epi32(255);
  const __m128i parted = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  // The packs leave each 128-bit lane's four lanes channel by channel (R, G, B, then the filler); byte i
  // of the packed pixels is channel i % 3 of pixel i / 3, whose lane is its half of the row (even or
  // odd) then its place there.
  alignas(64) uint8_t order[64];
  for (int i = 0; i < 64; ++i) {
    const int p = i / 3, ch = i % 3, lane = (p % 2) * 8 + p / 2;
    order[i] = uint8_t(i < 48 ? (lane / 4) * 16 + ch * 4 + lane % 4 : 0);
  }
  const __m512i pick = _mm512_load_si512(order);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    // Sample k gives pixels 2k (with sample k - 1) and 2k + 1 (with k + 1).
    const uint32_t* s = c + x / 2;
    const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i three = _mm256_add_epi16(own, _mm256_add_epi16(own, own));
    const __m256i e = _mm256_add_epi16(three, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s - 1)));
    const __m256i o = _mm256_add_epi16(three, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1)));
    const __m512i cc = _mm512_inserti64x4(_mm512_castsi256_si512(e), o, 1);
    const __m128i luma = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)), parted);
    const __m512 l = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(luma)), ky);
    const __m512 u = _mm512_cvtepi32_ps(_mm512_and_si512(cc, low)), v = _mm512_cvtepi32_ps(_mm512_srli_epi32(cc, 16));
    const __m512 R = _mm512_add_ps(_mm512_add_ps(l, r0), _mm512_mul_ps(v, krv));
    const __m512 G = _mm512_sub_ps(_mm512_sub_ps(_mm512_add_ps(l, g0), _mm512_mul_ps(u, kgu)), _mm512_mul_ps(v, kgv));
    const __m512 B = _mm512_add_ps(_mm512_add_ps(l, b0), _mm512_mul_ps(u, kbu));
    // The narrow row's packs, so its clamp to 0..255 (no level here comes near the 16 bits between).
    const __m512i rg = _mm512_packus_epi32(_mm512_cvttps_epi32(R), _mm512_cvttps_epi32(G));
    const __m512i ba = _mm512_packus_epi32(_mm512_cvttps_epi32(B), opaque);
    const __m512i px = _mm512_packus_epi16(rg, ba);
    _mm512_mask_storeu_epi8(out + size_t(x) * 3, __mmask64(0xffffffffffffull), _mm512_permutexvar_epi8(pick, px));
  }
  return x;
}

// The first half of chroma_row() sixteen samples a step on the wider registers: rows a and b weighed
// into `mid`, with the clamp's samples on each side.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"))) void weigh_rows_wide(const uint8_t* a, const uint8_t* b, bool even,
                                                                               int32_t cw, uint32_t* mid) {
  uint16_t* m = reinterpret_cast<uint16_t*>(mid + 1);
  const __m512i wa = _mm512_set1_epi16(even ? 1 : 3), wb = _mm512_set1_epi16(even ? 3 : 1);
  int32_t i = 0;
  for (; i + 32 <= 2 * cw; i += 32) {
    const __m512i va = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)));
    const __m512i vb = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
    _mm512_storeu_si512(m + i, _mm512_add_epi16(_mm512_mullo_epi16(va, wa), _mm512_mullo_epi16(vb, wb)));
  }
  for (; i < 2 * cw; ++i) m[i] = uint16_t((even ? 1 : 3) * a[i] + (even ? 3 : 1) * b[i]);
  mid[0] = mid[1], mid[cw + 1] = mid[cw];
}

// The second half: the weighed samples from sample k on spread across their pixels into `out`.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"))) void spread_wide(const uint32_t* mid, int32_t cw, int32_t k,
                                                                           uint32_t* out) {
  const uint32_t* c = mid + 1;
  const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  for (; k + 16 <= cw; k += 16) {
    const __m512i own = _mm512_loadu_si512(c + k);
    const __m512i three = _mm512_add_epi16(own, _mm512_add_epi16(own, own));
    const __m512i e = _mm512_add_epi16(three, _mm512_loadu_si512(c + k - 1));
    const __m512i o = _mm512_add_epi16(three, _mm512_loadu_si512(c + k + 1));
    _mm512_storeu_si512(out + 2 * k, _mm512_permutex2var_epi32(e, first, o));
    _mm512_storeu_si512(out + 2 * k + 16, _mm512_permutex2var_epi32(e, second, o));
  }
  const uint16_t* cs = reinterpret_cast<const uint16_t*>(c);
  uint16_t* os = reinterpret_cast<uint16_t*>(out);
  for (; k < cw; ++k)
    for (int ch = 0; ch < 2; ++ch) {
      const uint16_t own = uint16_t(3 * cs[2 * k + ch]);
      os[4 * k + ch] = uint16_t(cs[2 * (k - 1) + ch] + own);
      os[4 * k + 2 + ch] = uint16_t(own + cs[2 * (k + 1) + ch]);
    }
}

// chroma_row() sixteen samples a step on the wider registers: the same sums, so the same sixteenths.
void chroma_row_wide(const uint8_t* a, const uint8_t* b, bool even, int32_t cw, uint32_t* mid, uint32_t* out) {
  weigh_rows_wide(a, b, even, cw, mid);
  spread_wide(mid, cw, 0, out);
}

TV_WIDE_KERNELS_END

// Whether the planes are a picture own_size_nv12() draws into a w x h target.
bool fits(const Plane& y, const Plane& uv, int32_t w, int32_t h) {
  return kernels::kAvx2 && y.data && uv.data && y.format == Format::R8 && uv.format == Format::RG8 && w >= 2 && h >= 2 &&
         w % 2 == 0 && h % 2 == 0 && int32_t(y.width) == w && int32_t(y.height) == h && int32_t(uv.width) == w / 2 &&
         int32_t(uv.height) == h / 2;
}

// Row yy of the picture into `out`: straight RGBA, or packed colour.
// The chroma rows a luma row reads, and this thread's room for n chroma samples' sums and spread:
// row yy reads chroma rows m - 1 and m (even) or m and m + 1 (odd), clamped.
struct ChromaRows {
  const uint8_t *a, *b;
  bool even;
  uint32_t *mid, *cc;
};
ChromaRows chroma_rows(const Plane& uv, int32_t yy, int32_t n) {
  static thread_local std::vector<uint32_t> mid, cc;
  if (mid.size() < size_t(n + 2)) mid.resize(size_t(n + 2));
  if (cc.size() < size_t(2 * n)) cc.resize(size_t(2 * n));
  const int32_t m = yy / 2, ch = int32_t(uv.height);
  const bool even = yy % 2 == 0;
  const int32_t ra = even ? std::max(m - 1, 0) : m, rb = even ? m : std::min(m + 1, ch - 1);
  return {uv.data + size_t(ra) * uv.pitch, uv.data + size_t(rb) * uv.pitch, even, mid.data(), cc.data()};
}

template <bool kPacked = false>
void picture_row(const Plane& y, const Plane& uv, int32_t yy, uint8_t* out) {
  const int32_t w = int32_t(y.width), cw = int32_t(uv.width);
  const ChromaRows c = chroma_rows(uv, yy, cw);
  const uint8_t* luma = y.data + size_t(yy) * y.pitch;
  const uint16_t* chroma = reinterpret_cast<const uint16_t*>(c.cc);
  int32_t done = 0;
  if (kPacked && kWideRows) {
    // The wide packed row spreads the chroma itself; the pixels it leaves take theirs from `cc`.
    weigh_rows_wide(c.a, c.b, c.even, cw, c.mid);
    done = packed_row_wide(luma, c.mid + 1, w, out);
    spread_wide(c.mid, cw, done / 2, c.cc);
  } else {
    (kWideRows ? chroma_row_wide : chroma_row)(c.a, c.b, c.even, cw, c.mid, c.cc);
  }
  rgba_row_avx2<kPacked>(luma + done, chroma + 2 * done, w - done, out + size_t(done) * (kPacked ? 3 : 4));
}

}  // namespace

namespace kernels {

bool own_size_fits(const Plane& y, const Plane& uv, int32_t w, int32_t h) { return fits(y, uv, w, h); }
void own_size_row(const Plane& y, const Plane& uv, int32_t row, int32_t x0, int32_t x1, uint8_t* out) {
  if (x0 == 0 && x1 == int32_t(y.width)) return picture_row(y, uv, row, out);
  // The chroma samples of the pixels from x0 to x1 and one more on each side where the row has one: every
  // pixel of the span then has its own neighbours, and the clamp at the ends of these samples falls only
  // on pixels outside it. The sums are the whole row's.
  const int32_t cw = int32_t(uv.width);
  const int32_t k0 = std::max(x0 / 2 - 1, 0), k1 = std::min((x1 + 1) / 2 + 1, cw), n = k1 - k0;
  const ChromaRows c = chroma_rows(uv, row, n);
  (kWideRows ? chroma_row_wide : chroma_row)(c.a + size_t(k0) * 2, c.b + size_t(k0) * 2, c.even, n, c.mid, c.cc);
  const uint16_t* chroma = reinterpret_cast<const uint16_t*>(c.cc) + 2 * (x0 - 2 * k0);
  rgba_row_avx2<false>(y.data + size_t(row) * y.pitch + x0, chroma, x1 - x0, out);
}

}  // namespace kernels

bool own_size_nv12(Pool& pool, const Plane& y, const Plane& uv, const Plane& target) {
  const int32_t w = int32_t(target.width), h = int32_t(target.height);
  if (!target.data || target.format != Format::RGBA8 || !fits(y, uv, w, h)) return false;
  pool.run(h, 16, [&](int64_t ya, int64_t yb) {
    for (int32_t yy = int32_t(ya); yy < int32_t(yb); ++yy) picture_row(y, uv, yy, target.data + size_t(yy) * target.pitch);
  });
  return true;
}

bool own_size_nv12_blurred(Pool& pool, const Plane& y, const Plane& uv, const Plane& target, float radius) {
  const int32_t w = int32_t(target.width), h = int32_t(target.height);
  if (!target.data || target.format != Format::RGBA8 || !fits(y, uv, w, h)) return false;
  // The picture's rows go straight into the blur's first pass, never through the target.
  tap_blur_opaque_rows([&](int32_t yy, uint8_t* out) { picture_row<true>(y, uv, yy, out); }, uint32_t(w), uint32_t(h),
                       radius / 3, target.data, target.pitch, &pool);
  return true;
}

bool own_size_nv12_blurred_mix(Pool& pool, const Plane& under_y, const Plane& under_uv, float under_radius,
                               const Plane& over_y, const Plane& over_uv, float over_radius, float opacity,
                               const Plane& target, const std::function<void(int32_t, int32_t)>& after_rows) {
  const int32_t w = int32_t(target.width), h = int32_t(target.height);
  if (!target.data || target.format != Format::RGBA8 || !fits(under_y, under_uv, w, h) || !fits(over_y, over_uv, w, h))
    return false;
  const RowSource under = [&](int32_t yy, uint8_t* out) { picture_row<true>(under_y, under_uv, yy, out); };
  const RowSource over = [&](int32_t yy, uint8_t* out) { picture_row<true>(over_y, over_uv, yy, out); };
  tap_blur_opaque_mix(under, std::max(under_radius, 0.f) / 3, over, std::max(over_radius, 0.f) / 3, opacity, uint32_t(w),
                      uint32_t(h), target.data, target.pitch, &pool, after_rows);
  return true;
}

}  // namespace raster
