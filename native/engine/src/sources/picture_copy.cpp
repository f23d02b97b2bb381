#include "sources/picture_copy.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::sources {

namespace {

#if defined(__SSE2__)
inline bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
#endif

// Nothing reads a ring texture while its picture is copied in, and a reader comes a frame's time later if at
// all: its rows are written past the caches. Such stores need no read of the lines they fill, a third of a
// copy's memory traffic, and leave the decoder's own working set in the caches.
void copy_row(uint8_t* d, const uint8_t* s, size_t n) {
#if defined(__SSE2__)
  size_t head = std::min<size_t>(n, (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15);
  std::memcpy(d, s, head);
  size_t x = head;
  for (; x + 64 <= n; x += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 32));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + x), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + x + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + x + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + x + 48), e);
  }
  for (; x + 16 <= n; x += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
  std::memcpy(d + x, s + x, n - x);
#else
  std::memcpy(d, s, n);
#endif
}

}  // namespace

void interleave8(const uint8_t* u, const uint8_t* v, uint8_t* out, uint32_t n) {
  uint32_t x = 0;
#if defined(__SSE2__)
  // An output that starts on an even byte reaches a 16-byte boundary after a few pairs; one on an odd
  // byte never does and is written through the caches.
  if ((reinterpret_cast<uintptr_t>(out) & 1) == 0) {
    for (; x < n && !aligned16(out + 2 * x); ++x) out[2 * x] = u[x], out[2 * x + 1] = v[x];
    for (; x + 16 <= n; x += 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(a, b));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(a, b));
    }
  }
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
      copy_row(d, s, static_cast<size_t>(w) * (ten ? 2 : 1));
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
      copy_row(d, pic.data[1] + static_cast<ptrdiff_t>(r) * pic.stride[1], static_cast<size_t>(cw) * (ten ? 4 : 2));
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
#if defined(__SSE2__)
  // Stores past the caches are ordered on their own: they are all in before the picture is handed over.
  _mm_sfence();
#endif
}

}  // namespace engine::sources
