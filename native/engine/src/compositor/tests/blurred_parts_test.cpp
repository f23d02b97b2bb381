// A blurred video part, drawn through the compositor, against the general blur run over the same part's
// unblurred picture: the video read straight into its work picture and blurred there, narrow and wide.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "compositor/compositor.h"
#include "compositor/tests/soft_rig.h"
#include "raster/effect_passes.h"

namespace {

using namespace compositor;

constexpr uint32_t kBlurW = 64, kBlurH = 36;  // the picture's own size, so the part's work picture is the frame

struct BlurredParts : SoftRig<kBlurW, kBlurH> {
  void SetUp() override {
    SoftRig::SetUp();
    if (HasFatalFailure()) return;
    // Detail down to the pixel in both planes, so a blur that reads the wrong place shows.
    std::vector<uint8_t> v(size_t(kBlurW) * kBlurH * 3 / 2);
    for (uint32_t y = 0; y < kBlurH; ++y)
      for (uint32_t x = 0; x < kBlurW; ++x) v[y * kBlurW + x] = uint8_t(16 + (x * 29 + y * 13 + (x / 9) * 70) % 220);
    for (size_t i = size_t(kBlurW) * kBlurH; i + 1 < v.size(); i += 2) v[i] = uint8_t(40 + i * 7 % 170), v[i + 1] = uint8_t(210 - i % 150);
    LayerPicture p;
    p.bytes = v.data(), p.size = v.size(), p.width = kBlurW, p.height = kBlurH;
    c->set_layer_video(1, p);
  }
  raster::WorkPicture draw(const DrawPart& part) { return draw(std::vector<DrawPart>{part}); }
  raster::WorkPicture draw(const std::vector<DrawPart>& parts, const int32_t* scissor = nullptr) {
    static const float black[4] = {0, 0, 0, 1};
    c->draw_parts(t.view, kBlurW, kBlurH, parts, black, scissor);
    auto pl = t.view->get();
    raster::WorkPicture out;
    out.resize(kBlurW, kBlurH);
    for (uint32_t y = 0; y < kBlurH; ++y) std::memcpy(out.at(0, y), pl.data + size_t(y) * pl.pitch, size_t(kBlurW) * 4);
    return out;
  }
};

DrawPart blurred_part(float amount) {
  DrawPart part;
  part.slot = 1, part.look = PartLook{};
  auto fx = std::make_shared<protocol::SourceFx>();
  fx->look = protocol::Look{};
  protocol::Effect e;
  e.type = "blur", e.p = {amount, 0, 0, 0};
  fx->look->effects.push_back(e);
  part.source_fx = fx;
  return part;
}

TEST_F(BlurredParts, ABottomPartPreparedInTheFrameGivesTheFrameOfItsWorkPicture) {
  // A scissor over the whole frame draws the same frame, but never prepares a part in the frame itself.
  const int32_t whole[4] = {0, 0, int32_t(kBlurW), int32_t(kBlurH)};
  std::vector<uint8_t> v(size_t(kBlurW) * kBlurH * 3 / 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(30 + (i * 11) % 190);
  LayerPicture p;
  p.bytes = v.data(), p.size = v.size(), p.width = kBlurW, p.height = kBlurH;
  c->set_layer_video(2, p);
  DrawPart over = blurred_part(20.25f);  // the incoming part of a blur transition, half-transparent on top
  over.slot = 2, over.opacity = 0.4f;
  for (float amount : {3.75f, 20.25f}) {
    SCOPED_TRACE(amount);
    const std::vector<DrawPart> parts = {blurred_part(amount), over};
    EXPECT_EQ(draw(parts).px, draw(parts, whole).px);
    DrawPart smaller = blurred_part(amount);  // not over the whole frame: drawn from its work picture
    smaller.dst[2] = 0.5f;
    EXPECT_EQ(draw({smaller, over}).px, draw({smaller, over}, whole).px);
  }
}

TEST_F(BlurredParts, ABlurTransitionsFrameReachesTheEncoderAsTheFrameConverted) {
  // The two sides of a blur transition: the frame's rows are converted as they are mixed, and must give
  // what converting the finished frame gives.
  std::vector<uint8_t> v(size_t(kBlurW) * kBlurH * 3 / 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(30 + (i * 11) % 190);
  LayerPicture p;
  p.bytes = v.data(), p.size = v.size(), p.width = kBlurW, p.height = kBlurH;
  c->set_layer_video(2, p);
  for (auto [under, over, opacity] : {std::tuple{3.75f, 20.25f, 0.16f}, std::tuple{20.25f, 3.75f, 0.84f}}) {
    SCOPED_TRACE(::testing::Message() << under << " under " << over << " at " << opacity);
    DrawPart top = blurred_part(over);
    top.slot = 2, top.opacity = opacity;
    const std::vector<DrawPart> parts = {blurred_part(under), top};
    std::vector<uint8_t> direct, again;
    ASSERT_FALSE(c->render_nv12_frame(parts, direct));
    RasterBackend& b = c->backend();
    ASSERT_TRUE(b.converter->convert(*b.device, b.nv12_target, 0));
    ASSERT_FALSE(c->read_nv12(again));
    EXPECT_EQ(direct, again);
    // The frame itself is the two parts drawn one over the other.
    const int32_t whole[4] = {0, 0, int32_t(kBlurW), int32_t(kBlurH)};
    const raster::WorkPicture want = draw(parts, whole);
    auto pl = b.frame_view->get();
    for (uint32_t y = 0; y < kBlurH; ++y)
      EXPECT_EQ(std::memcmp(pl.data + size_t(y) * pl.pitch, want.at(0, y), size_t(kBlurW) * 4), 0) << "row " << y;
  }
}

TEST_F(BlurredParts, AVideoPartBlursLikeTheGeneralBlurOfItsPicture) {
  // `amount` is the effect's value (twice the standard deviation).
  for (float amount : {3.75f, 9.f, 12.f, 20.25f, 23.f}) {
    SCOPED_TRACE(amount);
    DrawPart plain;
    plain.slot = 1, plain.look = PartLook{};
    raster::WorkPicture want = draw(plain);
    raster::separable_blur(want, amount / 2);
    raster::WorkPicture got = draw(blurred_part(amount));
    int worst = 0;
    for (size_t i = 0; i < got.px.size(); ++i) worst = std::max(worst, std::abs(int(got.px[i]) - int(want.px[i])));
    EXPECT_LE(worst, 1);  // the float blur rounds its sums, the whole-number one only its result
  }
}

}  // namespace
