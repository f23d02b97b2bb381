#include "app/web/remote_pictures.h"

#include <gtest/gtest.h>

#include "app/window/image.h"
#include "sys/texture.h"

using namespace tavonel::web;

namespace {

// Each pixel's bytes tell its place: byte 0 = x, byte 1 = y, byte 2 = x + y, byte 3 = 7.
std::vector<uint8_t> ramp(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y);
      p[3] = 7;
    }
  return px;
}

void decodeSize(const std::string& jpeg, int& w, int& h) {
  std::vector<uint8_t> bytes(jpeg.begin(), jpeg.end()), pixels;
  w = h = 0;
  ASSERT_TRUE(tavonel::decodeImage(bytes, pixels, w, h));
}

}  // namespace

TEST(RemotePictures, FourPointAverage) {
  // 4 x 2 to 2 x 1: every result pixel is the exact 2 x 2 average, alpha 255.
  auto src = ramp(4, 2);
  auto out = scalePicture(src.data(), 4, 2, false, 2, 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 1, 255, 2, 0, 3, 255}));
  // The same size copies every pixel; swap exchanges bytes 0 and 2.
  out = scalePicture(src.data(), 4, 2, true, 4, 2);
  EXPECT_EQ(out[4 * 5 + 0], 2);  // pixel (1, 1): byte 2 was x + y = 2
  EXPECT_EQ(out[4 * 5 + 2], 1);
  EXPECT_EQ(out[4 * 5 + 3], 255);
  // 1280 wide to 480: for j = 1 the columns are 2 and 4 (x0 = 2, x1 = 4; bytes 0 average (2+4+2+4)/4).
  auto wide = ramp(1280, 4);
  out = scalePicture(wide.data(), 1280, 4, false, 480, 2);
  EXPECT_EQ(out[4 * 1 + 0], 3);
  // A source of width 1 uses its one column everywhere, and a smaller picture is enlarged by repeats.
  auto one = ramp(1, 2);
  out = scalePicture(one.data(), 1, 2, false, 3, 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4 * 11 + 1], 1);
}

TEST(RemotePictures, HalvingsAndJpegSizes) {
  auto big = ramp(1920, 1080);
  Picture p = readScaled({big.data(), 1920, 1080, 0, true}, 480);
  EXPECT_EQ(p.width, 480);
  EXPECT_EQ(p.height, 270);
  EXPECT_TRUE(p.bgra);
  // Two mip steps, each the rounded mean of 2 x 2: x bytes 0..3 give 1 and 3, then 2.
  EXPECT_EQ(p.pixels[0], 2);
  p = readScaled({big.data(), 1920, 1080, 0, false}, 700);
  EXPECT_EQ(p.width, 960);

  // Program and the portrait come through their channel's scaled read-back: nothing on the first
  // call (and after a size change), then the copy the call before made.
  int w = 0, h = 0;
  tavonel::readback::ScaledReadback program, portraitChannel;
  const PictureView bigView{big.data(), 1920, 1080, 0, true};
  EXPECT_EQ(programJpeg(program, bigView), "");
  decodeSize(programJpeg(program, bigView), w, h);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 270);
  EXPECT_EQ(program.level(), 2) << "read two halvings down, at 480 x 270";
  EXPECT_EQ(programJpeg(program, {}), "");

  auto portrait = ramp(1080, 1920);
  const PictureView tall{portrait.data(), 1080, 1920, 0, false};
  EXPECT_EQ(portraitJpeg(portraitChannel, tall), "");
  decodeSize(portraitJpeg(portraitChannel, tall), w, h);
  EXPECT_EQ(w, 540);
  EXPECT_EQ(h, 960);
  EXPECT_EQ(portraitChannel.level(), 1);
  auto small = ramp(360, 640);
  const PictureView smallView{small.data(), 360, 640, 0, false};
  EXPECT_EQ(portraitJpeg(portraitChannel, smallView), "") << "a new size answers nothing once";
  decodeSize(portraitJpeg(portraitChannel, smallView), w, h);
  EXPECT_EQ(w, 360);
  EXPECT_EQ(h, 640);

  // An input's crop inside a larger atlas, rows apart by the atlas width.
  auto atlas = ramp(400, 300);
  PictureView cell{atlas.data() + (10 * 400 + 20) * 4, 160, 90, 400 * 4, true};
  decodeSize(inputJpeg(cell), w, h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 144);
  EXPECT_EQ(inputJpeg({atlas.data(), 15, 90, 400 * 4, true}), "");
}

TEST(RemotePictures, ViewsOfSharedTextures) {
  sys::SharedTextureInfo info;
  info.width = 400;
  info.height = 200;
  info.format = 87;  // BGRA
  info.rowPitch = 400 * 4;
  info.bytes = 400 * 200 * 4;
  auto made = sys::createSharedTexture(info);
  ASSERT_TRUE(made) << made.error;
  auto texture = *made;
  PictureView whole = pictureOfTexture(texture.get());
  EXPECT_EQ(whole.width, 400);
  EXPECT_EQ(whole.height, 200);
  EXPECT_TRUE(whole.bgra);
  PictureView cell = cropOfTexture(texture.get(), 0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(cell.width, 200);
  EXPECT_EQ(cell.height, 100);
  EXPECT_EQ(cell.rowBytes, 1600u);
  EXPECT_EQ(cell.pixels, texture->data() + 100 * 1600 + 100 * 4);
  EXPECT_TRUE(cropOfTexture(texture.get(), 0.5f, 0.5f, 0.5f, 1.0f).empty());
  EXPECT_TRUE(pictureOfTexture(nullptr).empty());

  // A monitor the engine drew at the window's size fills the top left of its texture, in the order its
  // note says.
  info.format = 28;  // RGBA
  auto monitor = sys::createSharedTexture(info);
  ASSERT_TRUE(monitor);
  sys::notePicture(**monitor, {320, 180, 7, 87});
  PictureView part = pictureOfTexture(monitor->get());
  EXPECT_EQ(part.width, 320);
  EXPECT_EQ(part.height, 180);
  EXPECT_EQ(part.rowBytes, 1600u);
  EXPECT_TRUE(part.bgra);
  sys::notePicture(**monitor, {800, 180, 7, 0});  // a part past the texture is the whole of it
  part = pictureOfTexture(monitor->get());
  EXPECT_EQ(part.width, 400);
  EXPECT_FALSE(part.bgra);

  info.format = 103;  // NV12: not a picture of four bytes a pixel
  info.bytes = 400 * 200 * 3 / 2;
  auto nv12 = sys::createSharedTexture(info);
  ASSERT_TRUE(nv12);
  EXPECT_TRUE(pictureOfTexture(nv12->get()).empty());
}
