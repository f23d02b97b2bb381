// Transitions, timed: the Program frame of one tick while a move is under way, for every kind.
//
// Two 1920x1080 NV12 pictures (A and B) in layer slots of the engine's software compositor; for each kind
// at progress 0.25 and 0.75 the parts of the move are built and composed into the 1080p NV12 frame the
// encoders take. Reports the mean time per frame and how many parts were drawn; the plain Program frame
// (one part) is the reference.
//
//   tavonel-bench-transitions [frames]    (default 30)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "switcher/transitions.h"

namespace {

using namespace engine;
using namespace engine::switcher;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kW = 1920, kH = 1080;

double time_frames(compositor::Compositor& c, const std::vector<DrawPart>& parts, int frames,
                   std::vector<uint8_t>& out) {
  c.render_nv12_frame(parts, out);  // warm
  auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) c.render_nv12_frame(parts, out);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  auto dev = std::make_shared<raster::Device>("bench device", 0);
  auto b = compositor::make_backend(dev, kW, kH);
  if (!b) {
    std::printf("no compositor: %s\n", b.error.c_str());
    return 1;
  }
  compositor::Compositor c(std::move(*b));
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> bytes(size_t(kW) * kH * 3 / 2);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(16 + (k * 7 + i * 50) % 220);
    compositor::LayerPicture p;
    p.bytes = bytes.data(), p.size = bytes.size(), p.width = kW, p.height = kH;
    c.set_layer_video(1 + i, p);
  }
  DrawPart a, bp;
  a.slot = 1, bp.slot = 2;
  std::vector<uint8_t> out;
  std::printf("1920x1080 NV12 frame, %d frames each\n", frames);
  std::printf("%-12s %8.2f ms  (1 part)\n", "program", time_frames(c, {a}, frames, out));
  for (size_t k = 0; k < transition_kind_count; ++k) {
    auto kind = TransitionKind(k);
    for (float t : {0.25f, 0.75f}) {
      auto parts = transition_parts(kind, a, bp, t, kW, kH);
      std::printf("%-12s t=%.2f %8.2f ms  (%zu parts)\n", transition_kind_name(kind), t,
                  time_frames(c, parts, frames, out), parts.size());
    }
  }
  return 0;
}
