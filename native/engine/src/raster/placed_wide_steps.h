// The sixteen-pixel steps of a turned row (placed_wide.cpp), built twice there: with the taps' bytes read
// by the processor's gathers (TV_STEPS_WINDOWS 0), and where it has byte permutes (TV_STEPS_WINDOWS 1) from
// windows of the planes' rows as well. Both read the same bytes, so both give the same levels. Included
// only by placed_wide.cpp, inside a namespace of its own, with TV_STEPS naming the steps' target.

#if TV_STEPS_WINDOWS

// Rows of the windows: `rows` rows of `bytes` bytes each (32 or 16) from p on, `pitch` apart, one after
// the other in the two registers of a table of 128 bytes.
TV_STEPS inline __attribute__((always_inline)) void window_rows(const uint8_t* p, int32_t pitch, __m512i& lo, __m512i& hi) {
#define TV_ROW32(i) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + int64_t(i) * pitch))
  lo = _mm512_inserti64x4(_mm512_castsi256_si512(TV_ROW32(0)), TV_ROW32(1), 1);
  hi = _mm512_inserti64x4(_mm512_castsi256_si512(TV_ROW32(2)), TV_ROW32(3), 1);
#undef TV_ROW32
}

TV_STEPS inline __attribute__((always_inline)) __m512i window_rows16(const uint8_t* p, int32_t pitch) {
#define TV_ROW16(i) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + int64_t(i) * pitch))
  const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(TV_ROW16(0)), TV_ROW16(1), 1);
  const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(TV_ROW16(2)), TV_ROW16(3), 1);
#undef TV_ROW16
  return _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
}

// Each lane's byte offset into a table, copied into its four bytes and each byte moved one further: the
// four bytes from the offset on, as a gather of four bytes reads them.
TV_STEPS inline __attribute__((always_inline)) __m512i four_bytes(__m512i at) {
  const __m512i spread = _mm512_shuffle_epi8(at, _mm512_set4_epi32(0x0c0c0c0c, 0x08080808, 0x04040404, 0x00000000));
  return _mm512_add_epi8(spread, _mm512_set1_epi32(0x03020100));
}

// The least and greatest of lanes a and b, of values that rise or fall along the lanes (a coordinate's
// whole part across a row): their ends.
struct Ends {
  int32_t lo, hi;
};
inline Ends ends(const int32_t* v, int a, int b) { return {std::min(v[a], v[b]), std::max(v[a], v[b])}; }

// The taps of the sixteen pixels from windows of four rows of 32 bytes of each plane, where their whole
// parts span at most two rows and 30 bytes of luma (14 texels of chroma) and the windows lie inside the
// planes; false leaves them to the gathers.
TV_STEPS inline __attribute__((always_inline)) bool whole_windows(const WideRow& w, __m512i ry, __m512i lx, __m512i rc,
                                                                  __m512i lc, __m512i& y0, __m512i& y1, __m512i& c0,
                                                                  __m512i& c1, bool sure = false) {
  Ends y, x, c, u;
  if (sure) {
    // The row's own slopes keep its spans within the windows (WideRow::whole_sure): only the least of
    // each is needed, the lane the row's slope says.
    const __m128i lo = _mm512_castsi512_si128(_mm512_mask_blend_epi32(0xc, _mm512_permutex2var_epi32(ry, w.least_a, lx),
                                                                       _mm512_permutex2var_epi32(rc, w.least_b, lc)));
    y.lo = _mm_cvtsi128_si32(lo), x.lo = _mm_extract_epi32(lo, 1), c.lo = _mm_extract_epi32(lo, 2), u.lo = _mm_extract_epi32(lo, 3);
  } else {
    alignas(64) int32_t e[16];
    // Lanes 0 and 15 of each.
    const __m512i pick = _mm512_setr_epi32(0, 15, 16, 31, 0, 15, 16, 31, 0, 15, 16, 31, 0, 15, 16, 31);
    _mm256_store_si256(reinterpret_cast<__m256i*>(e),
                       _mm512_castsi512_si256(_mm512_mask_blend_epi32(0xf0, _mm512_permutex2var_epi32(ry, pick, lx),
                                                                      _mm512_permutex2var_epi32(rc, pick, lc))));
    // e: ry's ends, lx's, rc's, lc's.
    y = ends(e, 0, 1), x = ends(e, 2, 3), c = ends(e, 4, 5), u = ends(e, 6, 7);
    if (y.hi - y.lo > 2 || x.hi - x.lo > 30 || c.hi - c.lo > 2 || u.hi - u.lo > 14) return false;
  }
  const int64_t yat = int64_t(y.lo) * w.ypitch1 + x.lo, cat = int64_t(c.lo) * w.cpitch1 + 2 * int64_t(u.lo);
  // The last window row's 32 bytes end inside the plane, as four bytes read at the last offset they may start at.
  if (yat + 3 * int64_t(w.ypitch1) + 28 > w.ylimit1 || cat + 3 * int64_t(w.cpitch1) + 28 > w.climit1) return false;
  __m512i ylo, yhi, clo, chi;
  window_rows(w.y0 + yat, w.ypitch1, ylo, yhi);
  window_rows(w.c0 + cat, w.cpitch1, clo, chi);
  // Each tap's place in its table: 32 bytes a row, less the window's own corner.
  const __m512i yi = _mm512_sub_epi32(_mm512_add_epi32(_mm512_slli_epi32(ry, 5), lx), _mm512_set1_epi32(y.lo * 32 + x.lo));
  const __m512i ci = _mm512_sub_epi32(_mm512_add_epi32(_mm512_slli_epi32(rc, 5), _mm512_slli_epi32(lc, 1)),
                                      _mm512_set1_epi32(c.lo * 32 + 2 * u.lo));
  const __m512i yt = four_bytes(yi), ct = four_bytes(ci), below = _mm512_set1_epi8(32);
  y0 = _mm512_permutex2var_epi8(ylo, yt, yhi);
  y1 = _mm512_permutex2var_epi8(ylo, _mm512_add_epi8(yt, below), yhi);
  c0 = _mm512_permutex2var_epi8(clo, ct, chi);
  c1 = _mm512_permutex2var_epi8(clo, _mm512_add_epi8(ct, below), chi);
  return true;
}

// a in the first eight lanes, b in the last eight.
TV_STEPS inline __attribute__((always_inline)) __m512i halves(int32_t a, int32_t b) {
  return _mm512_mask_blend_epi32(0xff00, _mm512_set1_epi32(a), _mm512_set1_epi32(b));
}

// The same from windows of four rows of 16 bytes for each half of the sixteen pixels (lanes 0-7 in the
// first register of the table, 8-15 in the second), where each half's whole parts span at most two rows
// and 14 bytes of luma (6 texels of chroma).
TV_STEPS inline __attribute__((always_inline)) bool half_windows(const WideRow& w, __m512i ry, __m512i lx, __m512i rc,
                                                                 __m512i lc, __m512i& y0, __m512i& y1, __m512i& c0,
                                                                 __m512i& c1, bool sure = false) {
  int64_t yat[2], cat[2];
  int32_t ya[2], xa[2], ca[2], ua[2];
  if (sure) {
    // As whole_windows() does (WideRow::half_sure): each half's least, in lanes 0 .. 7: ry's of both
    // halves, lx's, rc's and lc's.
    alignas(32) int32_t e[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(e),
                       _mm512_castsi512_si256(_mm512_mask_blend_epi32(0xf0, _mm512_permutex2var_epi32(ry, w.halves_a, lx),
                                                                      _mm512_permutex2var_epi32(rc, w.halves_b, lc))));
    for (int h = 0; h < 2; ++h) {
      ya[h] = e[h], xa[h] = e[2 + h], ca[h] = e[4 + h], ua[h] = e[6 + h];
      yat[h] = int64_t(ya[h]) * w.ypitch1 + xa[h], cat[h] = int64_t(ca[h]) * w.cpitch1 + 2 * int64_t(ua[h]);
      if (yat[h] + 3 * int64_t(w.ypitch1) + 12 > w.ylimit1 || cat[h] + 3 * int64_t(w.cpitch1) + 12 > w.climit1) return false;
    }
  } else {
    alignas(64) int32_t e[16];
    // Lanes 0, 7, 8 and 15 of each.
    const __m512i pick = _mm512_setr_epi32(0, 7, 8, 15, 16, 23, 24, 31, 0, 7, 8, 15, 16, 23, 24, 31);
    _mm512_store_si512(e, _mm512_mask_blend_epi32(0xff00, _mm512_permutex2var_epi32(ry, pick, lx),
                                                   _mm512_permutex2var_epi32(rc, pick, lc)));
    // e: ry's lanes 0, 7, 8, 15, then lx's, rc's and lc's.
    for (int h = 0; h < 2; ++h) {
      const Ends y = ends(e, 2 * h, 2 * h + 1), x = ends(e, 4 + 2 * h, 5 + 2 * h), c = ends(e, 8 + 2 * h, 9 + 2 * h),
                 u = ends(e, 12 + 2 * h, 13 + 2 * h);
      if (y.hi - y.lo > 2 || x.hi - x.lo > 14 || c.hi - c.lo > 2 || u.hi - u.lo > 6) return false;
      yat[h] = int64_t(y.lo) * w.ypitch1 + x.lo, cat[h] = int64_t(c.lo) * w.cpitch1 + 2 * int64_t(u.lo);
      if (yat[h] + 3 * int64_t(w.ypitch1) + 12 > w.ylimit1 || cat[h] + 3 * int64_t(w.cpitch1) + 12 > w.climit1) return false;
      ya[h] = y.lo, xa[h] = x.lo, ca[h] = c.lo, ua[h] = u.lo;
    }
  }
  const __m512i ylo = window_rows16(w.y0 + yat[0], w.ypitch1), yhi = window_rows16(w.y0 + yat[1], w.ypitch1);
  const __m512i clo = window_rows16(w.c0 + cat[0], w.cpitch1), chi = window_rows16(w.c0 + cat[1], w.cpitch1);
  // Each tap's place in the table: 16 bytes a row from where its half's window starts there (0 or 64),
  // less the window's own corner.
  const __m512i yi = _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(ry, 4), lx),
                                      halves(-(ya[0] * 16 + xa[0]), 64 - (ya[1] * 16 + xa[1])));
  const __m512i ci = _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(rc, 4), _mm512_slli_epi32(lc, 1)),
                                      halves(-(ca[0] * 16 + 2 * ua[0]), 64 - (ca[1] * 16 + 2 * ua[1])));
  const __m512i yt = four_bytes(yi), ct = four_bytes(ci), below = _mm512_set1_epi8(16);
  y0 = _mm512_permutex2var_epi8(ylo, yt, yhi);
  y1 = _mm512_permutex2var_epi8(ylo, _mm512_add_epi8(yt, below), yhi);
  c0 = _mm512_permutex2var_epi8(clo, ct, chi);
  c1 = _mm512_permutex2var_epi8(clo, _mm512_add_epi8(ct, below), chi);
  return true;
}

#endif

// What turned16() reads for sixteen pixels before its arithmetic: each plane's taps (the four bytes from
// each tap's left texel on its top and bottom rows) and their shares.
struct Taps16 {
  __m512i y0, y1, c0, c1;
  __m512 fx, fy, fcx, fc;
};

// The reads of turned16(): false, reading nothing more, where a lane's taps leave the planes. `rows`:
// the caller knows every tap's top row lies from 0 up to three short of its plane's last row, and
// (with `inside`) every left texel up to the last but one, so no tap leaves its plane and none is
// looked for.
TV_STEPS inline __attribute__((always_inline)) bool fetch16(const WideRow& w, __m512 X, bool hold, bool inside, Taps16& t,
                                                            __mmask16 lanes = 0xffff, bool rows = false) {
  const __m512 ty = _mm512_fmadd_ps(w.tyk, X, w.tyb), cy = _mm512_fmadd_ps(w.cyk, X, w.cyb);
  const __m512 fly = floor16(held(ty, hold)), flc = floor16(held(cy, hold));
  const __m512i ry = _mm512_cvttps_epi32(fly), rc = _mm512_cvttps_epi32(flc);
  // A row below 0 or past the last top row: unsigned, the rows below 0 are past it too.
  if (!rows) {
    const __mmask16 out = _mm512_cmpgt_epu32_mask(ry, w.yrow) | _mm512_cmpgt_epu32_mask(rc, w.crow);
    if (out & lanes) return false;
  }
  t.fy = _mm512_sub_ps(ty, fly), t.fc = _mm512_sub_ps(cy, flc);
  const __m512i lx = left_taps16(_mm512_fmadd_ps(w.txk, X, w.txb), w.ylast, t.fx, hold, inside);
  const __m512i lc = left_taps16(_mm512_fmadd_ps(w.cxk, X, w.cxb), w.clast, t.fcx, hold, inside);
  const __m512i yo = _mm512_add_epi32(_mm512_mullo_epi32(ry, w.ypitch), lx);
  const __m512i co = _mm512_add_epi32(_mm512_mullo_epi32(rc, w.cpitch), _mm512_slli_epi32(lc, 1));
  if (!(rows && inside)) {
    const __mmask16 over = _mm512_cmpgt_epi32_mask(_mm512_add_epi32(yo, w.ypitch), w.ylimit) |
                           _mm512_cmpgt_epi32_mask(_mm512_add_epi32(co, w.cpitch), w.climit);
    if (over & lanes) return false;
  }
#if TV_STEPS_WINDOWS
  const bool windowed = lanes == 0xffff && ((w.whole_windows && whole_windows(w, ry, lx, rc, lc, t.y0, t.y1, t.c0, t.c1,
                                                                              rows && inside && w.whole_sure)) ||
                                            (w.half_windows && half_windows(w, ry, lx, rc, lc, t.y0, t.y1, t.c0, t.c1,
                                                                            rows && inside && w.half_sure)));
#else
  const bool windowed = false;
#endif
  if (!windowed) {
    // Lanes past the end of the row read nothing.
    const __m512i none = _mm512_setzero_si512();
    t.y0 = _mm512_mask_i32gather_epi32(none, lanes, yo, w.y0, 1);
    t.y1 = _mm512_mask_i32gather_epi32(none, lanes, yo, w.y1, 1);
    t.c0 = _mm512_mask_i32gather_epi32(none, lanes, co, w.c0, 1);
    t.c1 = _mm512_mask_i32gather_epi32(none, lanes, co, w.c1, 1);
  }
  return true;
}

#if TV_STEPS_WINDOWS
// lerp16() of a tap's two texels, byte `a` of each lane and the one `less` (a byte dot product's weights)
// takes it from: the difference of two levels is the difference of their floats, exactly, here worked out
// in whole numbers by one dot product.
TV_STEPS inline __attribute__((always_inline)) __m512 taps(__m512i v, int a, int32_t less, __m512 f) {
  const __m512 d = _mm512_cvtepi32_ps(_mm512_dpbusd_epi32(_mm512_setzero_si512(), v, _mm512_set1_epi32(less)));
  return _mm512_fmadd_ps(d, f, byte16(v, a));
}
#endif

// The arithmetic of turned16() on what fetch16() read: the bilinear sums and the conversion to colour,
// held to 0..1 unless `clamp` is false (black16() holds the levels instead).
template <bool kClamp = true>
TV_STEPS inline __attribute__((always_inline)) void shade16(const Taps16& t, __m512& R, __m512& G, __m512& B) {
  const __m512i y0 = t.y0, y1 = t.y1, c0 = t.c0, c1 = t.c1;
  const __m512 fx = t.fx, fy = t.fy, fcx = t.fcx, fc = t.fc;
#if TV_STEPS_WINDOWS
  // Byte 1 less byte 0, byte 2 less byte 0, byte 3 less byte 1: taps()'s differences.
  constexpr int32_t kLuma = 0x000001ff, kCb = 0x000100ff, kCr = 0x0100ff00;
  const __m512 Yv = lerp16(taps(y0, 0, kLuma, fx), taps(y1, 0, kLuma, fx), fy);
  const __m512 Cb = lerp16(taps(c0, 0, kCb, fcx), taps(c1, 0, kCb, fcx), fc);
  const __m512 Cr = lerp16(taps(c0, 1, kCr, fcx), taps(c1, 1, kCr, fcx), fc);
#else
  const __m512 Yv = lerp16(lerp16(byte16(y0, 0), byte16(y0, 1), fx), lerp16(byte16(y1, 0), byte16(y1, 1), fx), fy);
  const __m512 Cb = lerp16(lerp16(byte16(c0, 0), byte16(c0, 2), fcx), lerp16(byte16(c1, 0), byte16(c1, 2), fcx), fc);
  const __m512 Cr = lerp16(lerp16(byte16(c0, 1), byte16(c0, 3), fcx), lerp16(byte16(c1, 1), byte16(c1, 3), fcx), fc);
#endif
  const __m512 k16 = _mm512_set1_ps(16.f), k128 = _mm512_set1_ps(128.f);
  const __m512 i219 = _mm512_set1_ps(1.f / 219.f), i224 = _mm512_set1_ps(1.f / 224.f);
  const __m512 l = _mm512_mul_ps(_mm512_sub_ps(Yv, k16), i219);
  const __m512 cbn = _mm512_mul_ps(_mm512_sub_ps(Cb, k128), i224);
  const __m512 crn = _mm512_mul_ps(_mm512_sub_ps(Cr, k128), i224);
  R = _mm512_add_ps(l, _mm512_mul_ps(_mm512_set1_ps(1.5748f), crn));
  G = _mm512_sub_ps(_mm512_sub_ps(l, _mm512_mul_ps(_mm512_set1_ps(0.1873f), cbn)), _mm512_mul_ps(_mm512_set1_ps(0.4681f), crn));
  B = _mm512_add_ps(l, _mm512_mul_ps(_mm512_set1_ps(1.8556f), cbn));
  if (kClamp) R = clamp01_16(R), G = clamp01_16(G), B = clamp01_16(B);
}

// What over16() writes over black at an opacity `a` in 0..1 (`one`: exactly 1), for colour shade16()
// left unheld. Holding a level to 0..1 before the opacity, the scale to 255 and the cut to a whole number
// gives what holding the whole number to 0 .. `top` after them gives, `top` being the level of colour 1:
// each step keeps the order of its values, so a colour above 1 lands at or above that level and one
// below 0 at or below 0 (a colour's whole number stays far within 16 bits, where the packs saturate).
// The packs' saturation takes the bottom, and one byte minimum the top of all three colours at once.
TV_STEPS inline __attribute__((always_inline)) void black16(uint8_t* dst, __m512 r, __m512 g, __m512 b, __m512 a, bool one,
                                                            __m512i top, __mmask16 lanes = 0xffff) {
  const __m512 k255 = _mm512_set1_ps(255.f), half = _mm512_set1_ps(0.5f);
  if (!one) r = _mm512_mul_ps(r, a), g = _mm512_mul_ps(g, a), b = _mm512_mul_ps(b, a);
  const __m512i R = _mm512_cvttps_epi32(_mm512_fmadd_ps(r, k255, half));
  const __m512i G = _mm512_cvttps_epi32(_mm512_fmadd_ps(g, k255, half));
  const __m512i B = _mm512_cvttps_epi32(_mm512_fmadd_ps(b, k255, half));
  // The packs work within each 128-bit lane: R0-3 G0-3 B0-3 A0-3 there, put back in pixel order.
  const __m512i order = _mm512_set4_epi32(0x0f0b0703, 0x0e0a0602, 0x0d090501, 0x0c080400);
  const __m512i rg = _mm512_packus_epi32(R, G), ba = _mm512_packus_epi32(B, _mm512_set1_epi32(255));
  __m512i px = _mm512_shuffle_epi8(_mm512_packus_epi16(rg, ba), order);
  if (!one) px = _mm512_min_epu8(px, top);
  _mm512_mask_storeu_epi32(dst, lanes, px);
}

// The level colour 1 gets at opacity `a` over black, in the three colour bytes of each pixel, alpha 255.
TV_STEPS inline __m512i black_top(__m512 a) {
  const int32_t l = _mm_cvtsi128_si32(_mm512_castsi512_si128(
      _mm512_cvttps_epi32(_mm512_fmadd_ps(a, _mm512_set1_ps(255.f), _mm512_set1_ps(0.5f)))));
  const uint32_t v = uint32_t(std::clamp(l, 0, 255));
  return _mm512_set1_epi32(int32_t(0xff000000u | v | v << 8 | v << 16));
}

// turned8() for the sixteen pixels whose centres are X. `inside`: every column coordinate of the row lies
// inside its plane (0 up to its last texel).
TV_STEPS inline __attribute__((always_inline)) bool turned16(const WideRow& w, __m512 X, bool hold, bool inside, __m512& R,
                                                             __m512& G, __m512& B, __mmask16 lanes = 0xffff) {
  Taps16 t;
  if (!fetch16(w, X, hold, inside, t, lanes)) return false;
  shade16(t, R, G, B);
  return true;
}

// The lean sampler's pixels of a neutral look's row from xa on, sixteen at a time, until fewer than 16
// are left or a group needs the narrow path; returns how many it drew. Unlike the narrow path it asks for
// no lines of its own row ahead: at this pace working out their addresses costs more than the waits it
// spares (the rows further down are asked for once a row). `black`: the pixels are opaque black that is
// not in dst yet, which is written without being read.
// `kRows`: fetch16()'s `rows` for every pixel (with kInside).
template <bool kHold, bool kInside, bool kBlack, bool kRows = false>
TV_STEPS int32_t turned_over_wide(const PlacedRow& q, const TurnedSetup& k, float op, int32_t xa, int32_t n, uint8_t* dst) {
  const WideRow w = wide_row(q, k);
  const __m512 vop = _mm512_set1_ps(op);
  const bool opaque_ok = op >= 0.f && op <= 1.f;
  const bool packed = kBlack && opaque_ok, one = op == 1.f;
  const __m512i top = packed ? black_top(vop) : _mm512_setzero_si512();
  // Pixel centres, sixteen further at each step: whole numbers and a half, exact in a float.
  const __m512 step = _mm512_set1_ps(16.f);
  __m512 X = _mm512_add_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(xa),
                                                               _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15))),
                           _mm512_set1_ps(0.5f));
  int32_t i = 0;
  // In runs of a few steps: every step's reads first, then every step's arithmetic and blend. One step's
  // reads wait on its coordinates and its arithmetic on its reads; apart, the processor overlaps the
  // reads of the whole run, which one step after the other leaves it too few instructions ahead to do.
  constexpr int32_t kRun = 4;
  Taps16 taps[kRun];
  for (bool more = true; more && i + 16 <= n;) {
    int32_t m = 0;
    for (; m < kRun && i + 16 * (m + 1) <= n; ++m, X = _mm512_add_ps(X, step))
      if (!fetch16(w, X, kHold, kInside, taps[m], 0xffff, kRows)) {
        more = false;
        break;
      }
    for (int32_t j = 0; j < m; ++j, i += 16) {
      __m512 R, G, B;
      if (packed) {
        shade16<false>(taps[j], R, G, B);
        black16(dst + size_t(i) * 4, R, G, B, vop, one, top);
        continue;
      }
      shade16(taps[j], R, G, B);
      over16(dst + size_t(i) * 4, _mm512_mul_ps(R, vop), _mm512_mul_ps(G, vop), _mm512_mul_ps(B, vop), vop, opaque_ok, kBlack);
    }
    if (m < kRun) break;
  }
  if (i + 16 <= n) return i;  // a step needs the narrow path
  // The last few pixels of the row in one step of as many lanes, rather than one by one on the scalar path.
  if (i < n && i + 16 > n) {
    const __mmask16 lanes = __mmask16((1u << (n - i)) - 1);
    __m512 R, G, B;
    if (!turned16(w, X, kHold, kInside, R, G, B, lanes)) return i;
    over16(dst + size_t(i) * 4, _mm512_mul_ps(R, vop), _mm512_mul_ps(G, vop), _mm512_mul_ps(B, vop), vop, opaque_ok, kBlack,
           lanes);
    return n;
  }
  return i;
}

// turned_over_wide() for pixels [xa, xa + n) of the row, each coordinate a multiply-add in the pixel: where
// it lies within 1e7 at both ends (as the same multiply-add gives it) it does everywhere between and is
// not held. The middle of the row, whose columns lie inside their planes (0 up to the last texel), is
// drawn without the holds at the planes' sides, in the same steps of sixteen from xa.
TV_STEPS int32_t turned_row(const PlacedRow& q, const TurnedSetup& k, float op, int32_t xa, int32_t n, uint8_t* dst,
                            bool black) {
  // At full opacity nothing below shows: 0 x a pixel's level is 0 exactly, as over black.
  black = black || op == 1.f;
  const float ends[2] = {float(xa) + 0.5f, float(xa + ((n + 15) & ~15) - 1) + 0.5f};
  bool free = true;
  for (const Axis* a : {&k.ty, &k.cy, &k.tx, &k.cx})
    for (float X : ends) {
      const float t = std::fma(_mm256_cvtss_f32(a->k), X, _mm256_cvtss_f32(a->b));
      free = free && t > -1e7f && t < 1e7f;
    }
  auto part = [&](bool inside, int32_t from, int32_t count, bool rows = false) {
    uint8_t* d = dst + size_t(from) * 4;
    if (inside && rows) return black ? turned_over_wide<false, true, true, true>(q, k, op, xa + from, count, d)
                                     : turned_over_wide<false, true, false, true>(q, k, op, xa + from, count, d);
    if (!free) return black ? turned_over_wide<true, false, true>(q, k, op, xa + from, count, d)
                            : turned_over_wide<true, false, false>(q, k, op, xa + from, count, d);
    if (!inside) return black ? turned_over_wide<false, false, true>(q, k, op, xa + from, count, d)
                              : turned_over_wide<false, false, false>(q, k, op, xa + from, count, d);
    return black ? turned_over_wide<false, true, true>(q, k, op, xa + from, count, d)
                 : turned_over_wide<false, true, false>(q, k, op, xa + from, count, d);
  };
  // [lo, hi) narrowed to where each line's coordinate (slope m, offset b) lies from 0 up to its limit, a
  // pixel further in on each side than the lines give (the multiply-adds round).
  struct Line {
    double m, b, limit;
  };
  const auto narrow = [](double& lo, double& hi, std::initializer_list<Line> lines) {
    for (const Line& l : lines) {
      if (l.m == 0) {
        if (!(l.b >= 0 && l.b < l.limit)) hi = lo;
        continue;
      }
      const double x0 = (0 - l.b) / l.m - 0.5, x1 = (l.limit - l.b) / l.m - 0.5;
      lo = std::max(lo, std::min(x0, x1) + 1), hi = std::min(hi, std::max(x0, x1) - 1);
    }
  };
  const auto line = [](const Axis& a, double limit) {  // no vector instruction: a lambda has no target
    float m, b;
    std::memcpy(&m, &a.k, sizeof m), std::memcpy(&b, &a.b, sizeof b);
    return Line{m, b, limit};
  };
  // The pixels whose columns lie inside both planes, a pixel further in on each side than the lines
  // give (the multiply-adds round), in whole steps; each end is checked with the steps' own multiply-add.
  int32_t first = 0, past = 0;
  if (free) {
    double lo = double(xa), hi = double(xa + n);
    narrow(lo, hi, {line(k.tx, double(q.y.width) - 1), line(k.cx, double(q.uv.width) - 1)});
    if (hi > lo) {
      first = std::min(n, int32_t(std::ceil((lo - xa) / 16)) * 16);
      past = std::max(first, int32_t(std::floor((hi - xa) / 16)) * 16);
    }
    for (int p = 0; p < 2 && past > first; ++p) {
      const Axis& a = p == 0 ? k.tx : k.cx;
      const float last = float(p == 0 ? q.y.width : q.uv.width) - 1;
      for (float X : {float(xa + first) + 0.5f, float(xa + past - 1) + 0.5f}) {
        const float t = std::fma(_mm256_cvtss_f32(a.k), X, _mm256_cvtss_f32(a.b));
        if (!(t >= 0.f && t < last)) first = past = 0;
      }
    }
  }
  if (past <= first) return part(false, 0, n);
  // The steps of the middle whose taps' top rows lie from 0 up to three short of their planes' last rows
  // (a row turned a little crosses all of a plane's rows only near its top and bottom): [ra, rb), whole
  // steps from xa, a pixel further in on each side than the lines give, each end checked with the steps'
  // own multiply-add; the rows between its ends lie between theirs, so no tap there is looked for leaving
  // its plane.
  int32_t ra = 0, rb = 0;
  {
    double lo = double(xa + first), hi = double(xa + past);
    // Up to the row past the last allowed.
    narrow(lo, hi, {line(k.ty, double(q.y.height) - 2), line(k.cy, double(q.uv.height) - 2)});
    if (hi > lo) {
      ra = std::clamp(int32_t(std::ceil((lo - xa) / 16)) * 16, first, past);
      rb = std::clamp(int32_t(std::floor((hi - xa) / 16)) * 16, ra, past);
    }
    for (int p = 0; p < 2 && rb > ra; ++p) {
      const Axis& a = p == 0 ? k.ty : k.cy;
      const float last = float(p == 0 ? q.y.height : q.uv.height) - 3;
      for (float X : {float(xa + ra) + 0.5f, float(xa + rb - 1) + 0.5f}) {
        const float t = std::floor(std::fma(_mm256_cvtss_f32(a.k), X, _mm256_cvtss_f32(a.b)));
        if (!(t >= 0.f && t <= last)) ra = rb = first;
      }
    }
  }
  if (rb <= ra) ra = rb = past;
  // The row's pieces in order: its ends, the middle either side of its rows well inside, and those.
  const struct {
    bool inside, rows;
    int32_t from, to;
  } pieces[] = {{false, false, 0, first}, {true, false, first, ra}, {true, true, ra, rb},
                {true, false, rb, past}, {false, false, past, n}};
  int32_t done = 0;
  for (const auto& c : pieces) {
    if (c.to <= c.from) continue;
    const int32_t d = part(c.inside, c.from, c.to - c.from, c.rows);
    done += d;
    if (d < c.to - c.from) return done;
  }
  return done;
}
