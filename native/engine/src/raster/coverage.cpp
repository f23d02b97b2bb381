#include "raster/coverage.h"

#include <cstring>

#include "raster/device.h"
#include "raster/pool.h"

namespace raster {

namespace {

// Alpha bytes of two RGBA texels in one 64-bit word, and everything else.
constexpr uint64_t kAlpha = 0xff000000ff000000ull;

// What texels [x0, x1) of a row add to a tile's two tests: any byte that counts for clear, and the AND of
// alphas (all ones while every alpha is 255).
inline void look_at(const uint8_t* row, uint32_t x0, uint32_t x1, uint64_t clear_bits, uint64_t& any, uint64_t& all) {
  const uint8_t* p = row + size_t(x0) * 4;
  const uint8_t* end = row + size_t(x1) * 4;
  uint64_t a = 0, b = ~0ull;
  for (; p + 8 <= end; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    a |= w & clear_bits, b &= w | ~kAlpha;
  }
  if (p < end) {  // an odd last texel
    uint32_t w;
    std::memcpy(&w, p, 4);
    const uint64_t v = uint64_t(w) | (kAlpha & 0xff00000000000000ull);
    a |= v & clear_bits & 0xffffffffull, b &= v | ~kAlpha;
  }
  any |= a, all &= b;
}

}  // namespace

Coverage copy_with_coverage(const Plane& dst, const Plane& src, bool premultiplied, Pool* pool) {
  Coverage c;
  if (!dst.data || !src.data || dst.width != src.width || dst.height != src.height || dst.width == 0 ||
      dst.height == 0 || texel_bytes(dst.format) != 4 || texel_bytes(src.format) != 4 ||
      (dst.format != Format::RGBA8 && dst.format != Format::BGRA8) || dst.format != src.format)
    return c;
  const uint32_t W = dst.width, H = dst.height, TW = Coverage::kTileW, TH = Coverage::kTileH;
  c.width = W, c.height = H;
  c.cols = (W + TW - 1) / TW, c.rows = (H + TH - 1) / TH;
  c.tiles.assign(size_t(c.cols) * c.rows, Coverage::kClear);
  c.lo.assign(c.rows, 0), c.hi.assign(c.rows, 0);
  // A straight texel with no alpha adds nothing whatever its colour; a premultiplied one adds its colour.
  const uint64_t clear_bits = premultiplied ? ~0ull : kAlpha;
  const size_t row_bytes = size_t(W) * 4;
  auto tile_rows = [&](int64_t r0, int64_t r1) {
    std::vector<uint64_t> any(c.cols), all(c.cols);
    for (int64_t r = r0; r < r1; ++r) {
      std::fill(any.begin(), any.end(), 0), std::fill(all.begin(), all.end(), ~0ull);
      const uint32_t y0 = uint32_t(r) * TH, y1 = std::min(y0 + TH, H);
      for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* from = src.data + size_t(y) * src.pitch;
        uint8_t* to = dst.data + size_t(y) * dst.pitch;
        if (to != from) std::memcpy(to, from, row_bytes);
        // The copy just written is read back while in cache.
        for (uint32_t t = 0; t < c.cols; ++t) look_at(to, t * TW, std::min(t * TW + TW, W), clear_bits, any[t], all[t]);
      }
      uint8_t* states = c.tiles.data() + size_t(r) * c.cols;
      uint32_t lo = c.cols, hi = 0;
      for (uint32_t t = 0; t < c.cols; ++t) {
        states[t] = all[t] == ~0ull ? Coverage::kOpaque : any[t] ? Coverage::kPartial : Coverage::kClear;
        if (states[t] != Coverage::kClear) lo = std::min(lo, t), hi = t + 1;
      }
      c.lo[size_t(r)] = uint16_t(lo < hi ? lo : 0), c.hi[size_t(r)] = uint16_t(hi);
    }
  };
  if (pool && pool->threads() > 1) pool->run(int64_t(c.rows), 4, tile_rows);
  else tile_rows(0, int64_t(c.rows));
  return c;
}

Coverage coverage_of(const Plane& p, bool premultiplied, Pool* pool) { return copy_with_coverage(p, p, premultiplied, pool); }

}  // namespace raster
