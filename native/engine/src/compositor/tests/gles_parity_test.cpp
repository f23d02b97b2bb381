// The GPU compositor and the software compositor draw the same picture for the draws both do: layers in
// rectangles, opacity, wipes, RGBA pictures and NV12 frames.
#include <gtest/gtest.h>

#include <cstdlib>

#include "compositor/compositor.h"
#include "gles/gles_compositor.h"

namespace {

using namespace compositor;

// Both sides are even, as NV12 output requires.
constexpr uint32_t kParityW = 96, kParityH = 54;

// A failed backend is recorded here and comes back as null, so the caller has to check the pointer
// before using it.
std::unique_ptr<Compositor> software(const std::shared_ptr<raster::Device>& dev) {
  auto b = make_backend(dev, kParityW, kParityH);
  EXPECT_TRUE(b) << b.error;
  return b ? std::make_unique<Compositor>(std::move(*b)) : nullptr;
}

TEST(GlesParity, SameLevelsAsTheSoftwareCompositorWithinTwo) {
  auto dev = std::make_shared<raster::Device>("test device", 2);
  auto soft = software(dev);
  auto gpu = software(dev);
  ASSERT_TRUE(soft && gpu);
  auto gl = gles::GlesCompositor::make(kParityW, kParityH);
  ASSERT_TRUE(gl) << gl.error;
  // Both compositors start out the same on one device; attaching the GL compositor to this one's
  // backend is the only difference between them.
  gpu->backend().gl = std::shared_ptr<gles::GlesCompositor>(std::move(*gl));

  // A frame with smooth ramps (bilinear taps of the two samplers may round apart on sharp steps) and a
  // half-transparent graphic.
  std::vector<uint8_t> frame(kParityW * kParityH * 3 / 2);
  // The largest value is 30 + 95 + 53 = 178, so the ramp never wraps around a byte, which would
  // make a sharp step.
  for (uint32_t y = 0; y < kParityH; ++y)
    for (uint32_t x = 0; x < kParityW; ++x) frame[y * kParityW + x] = uint8_t(30 + x + y);
  for (uint32_t i = kParityW * kParityH; i + 1 < frame.size(); i += 2) frame[i] = uint8_t(100 + (i / 2) % 40), frame[i + 1] = 150;
  std::vector<uint8_t> graphic(16 * 16 * 4);
  // Alpha 160 is about 0.63; with the box's opacity of 0.75 the graphic covers about 0.47.
  for (size_t i = 0; i < graphic.size(); i += 4) graphic[i] = 240, graphic[i + 1] = 200, graphic[i + 2] = 40, graphic[i + 3] = 160;
  for (Compositor* c : {soft.get(), gpu.get()}) {
    LayerPicture p;
    p.bytes = frame.data(), p.size = frame.size(), p.width = kParityW, p.height = kParityH;
    c->set_layer_video(1, p);
    c->upload_rgba(2, graphic.data(), graphic.size(), 16, 16);
  }
  DrawPart video;
  video.slot = 1;
  DrawPart box;
  box.slot = 2, box.opacity = 0.75f;
  box.dst[0] = 0.25f, box.dst[1] = 0.25f, box.dst[2] = 0.5f, box.dst[3] = 0.5f;
  DrawPart wiped = video;
  wiped.wipe = raster::Wipe{0.7f, 0.3f, 0.45f, 0.2f};
  DrawPart faint = video;
  faint.opacity = 0.4f;
  // Each list adds something: plain video, a blended box, a wipe after the box, layer opacity, and
  // no layers at all.
  const std::vector<DrawPart> lists[] = {{video}, {video, box}, {box, wiped}, {faint}, {}};
  for (size_t i = 0; i < std::size(lists); ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> a, b;
    // The render calls return something true on failure, so false means that the frame was drawn.
    ASSERT_FALSE(soft->render_nv12_frame(lists[i], a));
    ASSERT_FALSE(gpu->render_nv12_frame(lists[i], b));
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    size_t at = 0;
    // Keeps the byte index of the worst difference: below 96 * 54 = 5184 it lies in the Y plane,
    // from there on in UV.
    for (size_t k = 0; k < a.size(); ++k)
      if (std::abs(int(a[k]) - int(b[k])) > worst) worst = std::abs(int(a[k]) - int(b[k])), at = k;
    EXPECT_LE(worst, 2) << "at byte " << at;
  }
  // RGBA read-backs too.
  std::vector<uint8_t> a, b;
  // Half the size each way; the odd height of 27 is fine for RGBA, which has no halved chroma
  // plane.
  ASSERT_FALSE(soft->render_rgba({video, box}, 48, 27, a));
  ASSERT_FALSE(gpu->render_rgba({video, box}, 48, 27, b));
  ASSERT_EQ(a.size(), b.size());
  int worst = 0;
  for (size_t k = 0; k < a.size(); ++k) worst = std::max(worst, std::abs(int(a[k]) - int(b[k])));
  EXPECT_LE(worst, 2);
}

}  // namespace
