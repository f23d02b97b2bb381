/*
 * Measures encoding speed by pushing two alternating noise pictures through a freshly opened
 * encoder and timing the loop together with the final flush. Each way out sends exactly one event,
 * with either the rate or the reason for failing.
 */
#include "output/gpu_probe.h"

#include <chrono>

#include "output/encode_hub.h"
#include "output/h264_encoder.h"

namespace engine::output {

void run_encoder_probe(EventSender events, uint32_t width, uint32_t height, uint32_t fps, uint32_t frames) {
  auto fail = [&](const std::string& why) {
    events.send(ev_gpu_probe(width, height, false, 0, 0, 0.0, "", why));
  };
  if (encode_hub::any_registered()) return fail("an output is encoding");
  const uint64_t bitrate = height <= 1080 ? 6000000 : 20000000;
  auto enc = open_encoder(width, height, fps, 1, bitrate);
  if (!enc) return fail(enc.error);
  // Two pictures of noise, so the encoder cannot coast on a still picture.
  const size_t px = size_t(width) * height;
  std::vector<uint8_t> pics[2];
  // The seed must not be 0, because the shifts and XORs below would then give 0 for ever.
  uint32_t x = 0x2545F491;
  for (auto& pic : pics) {
    pic.resize(px * 4);
    for (size_t i = 0; i < px; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // Sets alpha to 255 and leaves the noise in the three colour bytes.
      uint32_t v = x | 0xFF000000u;
      pic[i * 4] = static_cast<uint8_t>(v);
      pic[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
      pic[i * 4 + 2] = static_cast<uint8_t>(v >> 16);
      pic[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
    }
  }
  auto t0 = std::chrono::steady_clock::now();
  bool refitted = false;
  uint32_t done = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    auto r = (*enc)->encode_rgba(pics[i % 2]);
    if (!r) {
      const bool big = width > 1920 || height > 1080;
      // Some encoders open at a large size and fail only on the first picture. That gets one retry
      // at a smaller encode size, unless open_encoder() has already shrunk it.
      if (i == 0 && big && !refitted && (*enc)->encode_width() == width && (*enc)->encode_height() == height) {
        auto [fw, fh] = fit_1080(width, height);
        auto again = H264Encoder::make(width, height, fw, fh, fps, 1, bitrate);
        if (!again) return fail(again.error);
        enc = std::move(again);
        refitted = true;
        // The loop's ++i wraps this back to 0, so the smaller encoder gets the full number of
        // pictures, with the clock restarted below.
        i = static_cast<uint32_t>(-1);
        t0 = std::chrono::steady_clock::now();
        continue;
      }
      return fail(r.error);
    }
    ++done;
  }
  if (frames > 0) (void)(*enc)->flush();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double rate = done == 0 || secs <= 0 ? 0.0 : done / secs;
  events.send(ev_gpu_probe(width, height, true, (*enc)->encode_width(), (*enc)->encode_height(), rate, (*enc)->name(),
                           std::nullopt));
}

}  // namespace engine::output
