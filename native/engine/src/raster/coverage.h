#pragma once
// Where an RGBA picture holds anything, tile by tile: worked out once, as the picture is copied in, so
// that every draw of it after (a still graphic is drawn over Program on every tick, and into every
// monitor picture) reads and blends only the tiles that change what lies below.
//
// A tile is clear when drawing it changes nothing whatever the opacity (a premultiplied picture: every
// byte 0, since colour with no alpha still adds; a straight one: every alpha 0), opaque when every
// alpha is 255, partly covered otherwise.
//
//   copy_with_coverage(dst, src, premultiplied, pool)   copies the rows and tells each tile's state
//   coverage_of(plane, premultiplied, pool)              tells them of a picture already there
//   Coverage::row_clear(r) / Coverage::span(...)        what a draw asks of it
#include <algorithm>
#include <cstdint>
#include <vector>

namespace raster {

class Pool;
struct Plane;

struct Coverage {
  static constexpr uint32_t kTileW = 32, kTileH = 8;  // pixels
  enum State : uint8_t { kClear = 0, kPartial = 1, kOpaque = 2 };

  uint32_t width = 0, height = 0;  // the picture's
  uint32_t cols = 0, rows = 0;     // tiles across and down
  std::vector<uint8_t> tiles;      // State, a row of tiles after another
  // Per tile row, the tile columns [lo, hi) outside which every tile is clear (lo = hi: all of it).
  std::vector<uint16_t> lo, hi;

  bool known() const { return !tiles.empty(); }
  bool all_clear() const {
    for (uint32_t r = 0; r < rows; ++r)
      if (lo[r] < hi[r]) return false;
    return known();
  }
  // Whether texel row y lies in a tile row that is clear from end to end (rows past the picture are).
  bool row_clear(int32_t y) const {
    if (y < 0 || uint32_t(y) >= height) return true;
    const uint32_t r = uint32_t(y) / kTileH;
    return lo[r] >= hi[r];
  }
  State at(uint32_t col, uint32_t row) const { return State(tiles[size_t(row) * cols + col]); }
  // The texel columns [a, b) of row y outside which the row is clear; false when all of it is.
  bool span(int32_t y, int32_t& a, int32_t& b) const {
    if (row_clear(y)) return false;
    const uint32_t r = uint32_t(y) / kTileH;
    a = int32_t(lo[r] * kTileW), b = int32_t(std::min(uint32_t(hi[r]) * kTileW, width));
    return true;
  }
};

// Copies the rows of `src` into `dst` (two RGBA8 planes of one size) and gives the state of each tile of
// the copy, tile rows spread over the pool. None (an empty coverage) for planes of other shapes, which
// are not copied.
Coverage copy_with_coverage(const Plane& dst, const Plane& src, bool premultiplied, Pool* pool);
// The state of each tile of an RGBA8 plane as it stands.
Coverage coverage_of(const Plane& p, bool premultiplied, Pool* pool);

}  // namespace raster
