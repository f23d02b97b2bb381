/*
 * Converts 4-byte pixels to NV12 and passes pictures through a mailbox that holds only the newest
 * one. publish_rgba converts into the caller's scratch buffer and hands it to publish_nv12, which
 * swaps it in under the mailbox's lock and wakes the waiters. A picture nobody read in time is
 * simply replaced, and seq shows a reader that this happened.
 */
#include "output/program_feed.h"

#include <cstring>

namespace engine::output {

void publish_nv12(Nv12Mailbox& box, std::vector<uint8_t>& frame, uint64_t time_ns, sys::Instant at) {
  {
    std::lock_guard lk(box.mu);
    // Swapping exchanges only the buffers' pointers, so the lock is held briefly whatever the
    // picture's size.
    box.frame.swap(frame);
    box.seq += 1;
    box.time_ns = time_ns;
    box.at = at == sys::Instant{} ? sys::realClock().now() : at;
  }
  box.cv.notify_all();
}

void publish_rgba(Nv12Mailbox& box, const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                  PixelOrder order, uint64_t time_ns, std::vector<uint8_t>& scratch, sys::Instant at) {
  rgba_to_nv12(pixels, width, height, stride, order, scratch);
  publish_nv12(box, scratch, time_ns, at);
}

std::optional<sys::Instant> wait_for_picture(Nv12Mailbox& box, sys::Instant from, sys::Instant until) {
  std::unique_lock lk(box.mu);
  // On a timeout the result can still be a picture older than `from`, so the caller has to compare
  // the returned time.
  box.cv.wait_until(lk, until, [&] { return box.seq > 0 && box.at >= from; });
  if (box.seq == 0) return std::nullopt;
  return box.at;
}

void rgba_to_nv12(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride, PixelOrder order,
                  std::vector<uint8_t>& out) {
  const size_t w = width, h = height;
  out.resize(w * h * 3 / 2);
  const int ri = order == PixelOrder::Rgba ? 0 : 2, bi = order == PixelOrder::Rgba ? 2 : 0;
  uint8_t* y = out.data();
  uint8_t* uv = out.data() + w * h;
  // BT.709 limited range in 8.8 fixed point; +128 rounds, the offsets put luma at 16 and chroma at 128.
  for (size_t row = 0; row < h; ++row) {
    const uint8_t* p = pixels + row * stride;
    uint8_t* yl = y + row * w;
    for (size_t x = 0; x < w; ++x, p += 4) {
      int r = p[ri], g = p[1], b = p[bi];
      // The weights add up to 220, so white gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235, and
      // no clamp is needed.
      yl[x] = static_cast<uint8_t>(((47 * r + 157 * g + 16 * b + 128) >> 8) + 16);
    }
  }
  for (size_t row = 0; row < h; row += 2) {
    const uint8_t* p0 = pixels + row * stride;
    // A last row or column without a partner is counted twice, so the sum still holds four
    // samples.
    const uint8_t* p1 = row + 1 < h ? p0 + stride : p0;
    uint8_t* ul = uv + (row / 2) * w;
    for (size_t x = 0; x < w; x += 2) {
      size_t x1 = x + 1 < w ? x + 1 : x;
      int r = p0[x * 4 + ri] + p0[x1 * 4 + ri] + p1[x * 4 + ri] + p1[x1 * 4 + ri];
      int g = p0[x * 4 + 1] + p0[x1 * 4 + 1] + p1[x * 4 + 1] + p1[x1 * 4 + 1];
      int b = p0[x * 4 + bi] + p0[x1 * 4 + bi] + p1[x * 4 + bi] + p1[x1 * 4 + bi];
      // Sums of four pixels: divide by 4 inside the 8.8 shift (>> 10).
      int u = ((-26 * r - 86 * g + 112 * b + 512) >> 10) + 128;
      // Each chroma row of weights adds up to 0, so any grey gives exactly 128. Full blue sums to
      // 1020, and u becomes ((112 * 1020 + 512) >> 10) + 128 = 240.
      int v = ((112 * r - 102 * g - 10 * b + 512) >> 10) + 128;
      ul[x] = static_cast<uint8_t>(u < 0 ? 0 : u > 255 ? 255 : u);
      if (x + 1 < w) ul[x + 1] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

void nv12_black(uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  size_t luma = static_cast<size_t>(width) * height;
  out.resize(luma * 3 / 2);
  std::memset(out.data(), 16, luma);
  std::memset(out.data() + luma, 128, out.size() - luma);
}

}  // namespace engine::output
