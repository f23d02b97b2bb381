#include "sources/picture_copy.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::sources {

void interleave8(const uint8_t* u, const uint8_t* v, uint8_t* out, uint32_t n) {
  uint32_t x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= n; x += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(a, b));
  }
#endif
  for (; x < n; ++x) out[2 * x] = u[x], out[2 * x + 1] = v[x];
}

void copy_into(const raster::Texture& t, const media::ShimPicture& pic) {
  raster::Plane y = t.plane(0), uv = t.plane(1);
  const uint32_t w = std::min(pic.width, y.width), h = std::min(pic.height, y.height);
  const bool ten = pic.format == media::kPictureP010;
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* s = pic.data[0] + static_cast<ptrdiff_t>(r) * pic.stride[0];
    uint8_t* d = y.data + static_cast<size_t>(r) * y.pitch;
    if (!ten || pic.planes == 2) {
      std::memcpy(d, s, static_cast<size_t>(w) * (ten ? 2 : 1));
    } else {
      auto* ds = reinterpret_cast<uint16_t*>(d);
      auto* ss = reinterpret_cast<const uint16_t*>(s);
      for (uint32_t x = 0; x < w; ++x) ds[x] = static_cast<uint16_t>(ss[x] << 6);
    }
  }
  const uint32_t cw = w / 2, ch = h / 2;
  for (uint32_t r = 0; r < ch; ++r) {
    uint8_t* d = uv.data + static_cast<size_t>(r) * uv.pitch;
    if (pic.planes == 2) {
      std::memcpy(d, pic.data[1] + static_cast<ptrdiff_t>(r) * pic.stride[1], static_cast<size_t>(cw) * (ten ? 4 : 2));
      continue;
    }
    const uint8_t* u = pic.data[1] + static_cast<ptrdiff_t>(r) * pic.stride[1];
    const uint8_t* v = pic.data[2] + static_cast<ptrdiff_t>(r) * pic.stride[2];
    if (!ten) {
      interleave8(u, v, d, cw);
    } else {
      auto* ds = reinterpret_cast<uint16_t*>(d);
      auto* us = reinterpret_cast<const uint16_t*>(u);
      auto* vs = reinterpret_cast<const uint16_t*>(v);
      for (uint32_t x = 0; x < cw; ++x)
        ds[2 * x] = static_cast<uint16_t>(us[x] << 6), ds[2 * x + 1] = static_cast<uint16_t>(vs[x] << 6);
    }
  }
}

}  // namespace engine::sources
