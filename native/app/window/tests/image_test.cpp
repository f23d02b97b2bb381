#include "app/window/image.h"
#include "sys/tests/temp_folder.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using tavonel::decodeImage;
using tavonel::encodeJpeg;
using tavonel::savePng;

namespace {


// Four flat quadrants (red, green, blue, half-transparent white) so lossy codecs keep recognisable colours.
std::vector<std::uint8_t> quadrants(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      int q = (y >= h / 2) * 2 + (x >= w / 2);
      const std::uint8_t c[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};
      std::memcpy(p, c[q], 4);
    }
  return px;
}


std::vector<std::uint8_t> readAll(const fs::path& p) {
  std::vector<std::uint8_t> b;
  EXPECT_TRUE(tavonel::readFileBytes(p.string(), b));
  return b;
}

}  // namespace

TEST(ImageFiles, PngKeepsTransparencyAndScreenshotsRoundTrip) {
  auto src = quadrants(64, 48);
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(decodeImage(tavonel::encodePng(src, 64, 48), px, w, h));
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  EXPECT_EQ(px, src);  // lossless, alpha intact, not premultiplied

  systest::TempFolder dir;
  auto file = dir.path / "shot.png";
  ASSERT_EQ(savePng(file.string(), src.data(), 64, 48), "");
  ASSERT_TRUE(decodeImage(readAll(file), px, w, h));
  ASSERT_EQ(w, 64);
  for (size_t i = 0; i < px.size(); i += 4) {
    // Screenshots are opaque pictures: colour kept exactly, alpha dropped.
    EXPECT_EQ(px[i], src[i]);
    EXPECT_EQ(px[i + 1], src[i + 1]);
    EXPECT_EQ(px[i + 2], src[i + 2]);
    EXPECT_EQ(px[i + 3], 255);
  }
}

TEST(ImageFiles, JpegRoundTripInBothPixelOrders) {
  auto rgba = quadrants(96, 64);
  auto bgra = rgba;
  for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  for (bool bgraOrder : {false, true}) {
    auto jpeg = encodeJpeg(bgraOrder ? bgra.data() : rgba.data(), 96, 64, 0.9f, bgraOrder);
    ASSERT_FALSE(jpeg.empty());
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(decodeImage(jpeg, px, w, h));
    ASSERT_EQ(w, 96);
    ASSERT_EQ(h, 64);
    // The middle of the top-left quadrant is red in both orders.
    const std::uint8_t* p = &px[(16 * 96 + 24) * 4];
    EXPECT_GT(p[0], 220) << bgraOrder;
    EXPECT_LT(p[1], 40) << bgraOrder;
    EXPECT_LT(p[2], 40) << bgraOrder;
    EXPECT_EQ(p[3], 255);
  }
}

TEST(ImageFiles, JpegQualityIsClampedToItsRange) {
  auto px = quadrants(64, 64);
  EXPECT_EQ(encodeJpeg(px.data(), 64, 64, 1.7f, false), encodeJpeg(px.data(), 64, 64, 1.0f, false));
  EXPECT_EQ(encodeJpeg(px.data(), 64, 64, -1.f, false), encodeJpeg(px.data(), 64, 64, 0.f, false));
  EXPECT_LT(encodeJpeg(px.data(), 64, 64, 0.f, false).size(), encodeJpeg(px.data(), 64, 64, 1.f, false).size());
  EXPECT_TRUE(encodeJpeg(px.data(), 0, 64, 0.5f, false).empty());
  EXPECT_TRUE(encodeJpeg(nullptr, 64, 64, 0.5f, false).empty());
}

TEST(ImageFiles, LargestSideScalesDownKeepingTheShape) {
  auto big = quadrants(4000, 3000);
  auto jpeg = encodeJpeg(big.data(), 4000, 3000, 0.8f, false);
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(decodeImage(jpeg, px, w, h, 1000));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 750);
  ASSERT_EQ(px.size(), 1000u * 750u * 4u);
  EXPECT_GT(px[(100 * 1000 + 900) * 4 + 1], 220);  // top-right stays green
  ASSERT_TRUE(decodeImage(jpeg, px, w, h, 0));
  EXPECT_EQ(w, 4000);
  EXPECT_EQ(h, 3000);
  // A picture already inside the limit is left alone; a tall one is limited by its height.
  auto tall = quadrants(10, 40);
  ASSERT_TRUE(decodeImage(tavonel::encodePng(tall, 10, 40), px, w, h, 20));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 20);
  ASSERT_TRUE(decodeImage(tavonel::encodePng(tall, 10, 40), px, w, h, 100));
  EXPECT_EQ(w, 10);
}

TEST(ImageFiles, UnreadableBytesAreRefused) {
  std::vector<std::uint8_t> px{1, 2, 3};
  int w = 7, h = 7;
  EXPECT_FALSE(decodeImage({}, px, w, h));
  EXPECT_FALSE(decodeImage({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, px, w, h));
  auto png = tavonel::encodePng(quadrants(8, 8), 8, 8);
  png.resize(png.size() / 2);  // cut short
  EXPECT_FALSE(decodeImage(png, px, w, h));
  EXPECT_EQ(w, 7);  // outputs untouched on failure
}

// A few bytes may claim a picture of gigabytes: every format's header is read first and a side over
// the limit is refused before a pixel is made (decoding these took seconds and 1.5 GB).
TEST(ImageFiles, PicturesClaimingAHugeSizeAreRefusedBeforeDecoding) {
  const std::uint8_t W[2] = {0x5f, 0x4d}, H[2] = {0x49, 0x4e};  // 19807 x 20041, little-endian
  std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', W[0], W[1], H[0], H[1], 0, 0, 0,
                                   ',', 0, 0, 0, 0, W[0], W[1], H[0], H[1], 0, 2, 2, 0x44, 0x01, 0, ';'};
  std::vector<std::uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, W[0], W[1], 0, 0,
                                   H[0], H[1], 0, 0, 1, 0, 24, 0, 0, 0, 0, 0};
  bmp.resize(58, 0);
  auto small = quadrants(16, 16);
  auto jpeg = encodeJpeg(small.data(), 16, 16, 0.8f, false);
  for (size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = H[1], jpeg[i + 6] = H[0], jpeg[i + 7] = W[1], jpeg[i + 8] = W[0];
      break;
    }
  for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::vector<std::uint8_t>>>{
           {"gif", gif}, {"bmp", bmp}, {"jpeg", jpeg}}) {
    std::vector<std::uint8_t> px{1};
    int w = 7, h = 7;
    EXPECT_FALSE(decodeImage(bytes, px, w, h, 1024)) << name;
    EXPECT_EQ(w, 7) << name;
    EXPECT_EQ(px.size(), 1u) << name;
  }
  // The limit is the caller's: a real picture over it is refused whatever its format, one inside it is read.
  auto wide = quadrants(40, 10);
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  EXPECT_FALSE(decodeImage(tavonel::encodePng(wide, 40, 10), px, w, h, 0, 32));
  EXPECT_FALSE(decodeImage(encodeJpeg(wide.data(), 40, 10, 0.8f, false), px, w, h, 0, 32));
  ASSERT_TRUE(decodeImage(tavonel::encodePng(wide, 40, 10), px, w, h, 0, 40));
  EXPECT_EQ(w, 40);
}

// A header within the side limits may still claim more pixels than its file could hold: 34 bytes of
// run-length TGA claimed 9496 x 6144 and decoded for seconds into hundreds of megabytes. Such a file is
// refused before decoding; a real picture packed as tightly as its format allows is still read.
TEST(ImageFiles, PicturesClaimingMorePixelsThanTheirFileHoldsAreRefused) {
  const std::vector<std::uint8_t> found = {0xf1, 0x00, 0x0a, 0, 0, 0, 0, 0x06, 0, 0, 0, 0x10, 0x18, 0x25, 0x00, 0x18,
                                           0x10, 0, 0, 0, 0, 0x83, 0x3d, 0x00, 0x3d, 0x60, 0x0f, 0x00, 0xa2, 0x2b,
                                           0x4c, 0x45, 0x2e, 0x00};
  std::vector<std::uint8_t> px{1};
  int w = 7, h = 7;
  EXPECT_FALSE(decodeImage(found, px, w, h, 1024));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(px.size(), 1u);

  // One grey of 512 x 512 as run-length TGA: full 128-pixel runs, two bytes each.
  std::vector<std::uint8_t> tga = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 8, 0};
  for (int run = 0; run < 512 * 512 / 128; ++run) tga.insert(tga.end(), {0xff, 0x80});
  ASSERT_TRUE(decodeImage(tga, px, w, h, 1024));
  EXPECT_EQ(w, 512);
  EXPECT_EQ(px[4 * (511 * 512 + 511)], 0x80);
  // One colour of 2048 x 2048 as PNG packs far tighter, and is read too.
  const std::vector<std::uint8_t> flat(size_t(2048) * 2048 * 4, 0x40);
  const auto png = tavonel::encodePng(flat, 2048, 2048);
  ASSERT_TRUE(decodeImage(png, px, w, h, 1024)) << png.size() << " bytes";
  EXPECT_EQ(w, 1024);
}

TEST(ImageFiles, SavePngReportsTheFailingStepAndLeavesNoFile) {
  systest::TempFolder dir;
  auto px = quadrants(8, 8);
  EXPECT_EQ(savePng((dir.path / "a.png").string(), px.data(), 0, 8), "no picture");
  EXPECT_FALSE(fs::exists(dir.path / "a.png"));

  // Root ignores permission bits, so a folder the kernel refuses to write is used: sysfs answers
  // "permission denied" for new files, which is what a read-only folder gives a normal user.
  if (fs::exists("/sys/kernel")) {
    EXPECT_EQ(savePng("/sys/tavonel-shot.png", px.data(), 8, 8), "opening the file failed (0x80070005)");
    EXPECT_FALSE(fs::exists("/sys/tavonel-shot.png"));
  }
  // A "folder" that is really a file.
  std::ofstream(dir.path / "plain") << "x";
  EXPECT_EQ(savePng((dir.path / "plain" / "shot.png").string(), px.data(), 8, 8),
            "opening the file failed (0x80070003)");

  EXPECT_EQ(tavonel::failureText("PNG size", 0x80004005), "PNG size failed (0x80004005)");
}

TEST(ImageFiles, SavePngReplacesAnExistingFile) {
  systest::TempFolder dir;
  auto file = dir.path / "shot.png";
  std::ofstream(file) << "an older, longer file that must be replaced completely by the new picture";
  auto px = quadrants(4, 4);
  ASSERT_EQ(savePng(file.string(), px.data(), 4, 4), "");
  std::vector<std::uint8_t> out;
  int w = 0, h = 0;
  ASSERT_TRUE(decodeImage(readAll(file), out, w, h));
  EXPECT_EQ(w, 4);
}

// The hash that lets an unchanged picture skip its upload: the padding between rows is not the picture,
// and a single changed byte anywhere (the last pixel of a row too) or another size is a new picture.
TEST(PixelsHash, SeesEveryPixelAndNothingElse) {
  const int w = 37, h = 5;
  const std::size_t tight = w * 4, padded = tight + 12;
  std::vector<std::uint8_t> a(tight * h), b(padded * h, 0xEE);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 7);
  for (int y = 0; y < h; ++y) std::memcpy(b.data() + y * padded, a.data() + y * tight, tight);
  const std::uint64_t base = tavonel::pixelsHash(a.data(), w, h, tight);
  EXPECT_EQ(tavonel::pixelsHash(b.data(), w, h, padded), base);
  b[padded - 1] ^= 1;  // padding
  EXPECT_EQ(tavonel::pixelsHash(b.data(), w, h, padded), base);
  const std::size_t changes[] = {0, 31, 32, tight - 1, tight, tight * 3 + 100, a.size() - 1};
  for (std::size_t at : changes) {
    SCOPED_TRACE(at);
    std::vector<std::uint8_t> c = a;
    c[at] ^= 0x10;
    EXPECT_NE(tavonel::pixelsHash(c.data(), w, h, tight), base);
  }
  EXPECT_NE(tavonel::pixelsHash(a.data(), w - 1, h, tight), base);
  EXPECT_NE(tavonel::pixelsHash(a.data(), w, h - 1, tight), base);
  std::vector<std::uint8_t> black(64 * 4 * 2, 0);
  EXPECT_NE(tavonel::pixelsHash(black.data(), 64, 2, 256), tavonel::pixelsHash(black.data(), 128, 1, 512));
}

// Scaling a monitor to the size it is drawn: each output pixel mixes the source pixels around its
// centre as a linear filter does, the edges clamp to the outermost pixels, and red and blue trade
// places on request. Widths that leave a pixel over after pairs and rows of every length check the
// vector steps against the plain ones.
TEST(ScalePixels, MixesAroundEachCentreClampsAtTheEdgesAndSwapsOnRequest) {
  for (int dw : {1, 2, 3, 7, 16, 33}) {
    SCOPED_TRACE(dw);
    const int w = dw * 2, h = 4, dh = 2;
    // Green alternates black and white from column to column, red marks the upper half, blue is even.
    const std::size_t pitch = static_cast<std::size_t>(w) * 4 + 8;  // rows padded with bytes of no pixel
    std::vector<std::uint8_t> src(pitch * h, 0xAB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = src.data() + y * pitch + x * 4;
        const std::uint8_t level = x % 2 ? 255 : 0;
        p[0] = y < 2 ? 200 : 0, p[1] = level, p[2] = 10, p[3] = 255;
      }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4);
    tavonel::scalePixelsLinear(src.data(), w, h, pitch, out.data(), dw, dh, false);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        const std::uint8_t* q = out.data() + (y * dw + x) * 4;
        // Half-way between a black and a white column, the upper row wholly from the upper half.
        EXPECT_EQ(q[1], 128) << x << "," << y;
        EXPECT_EQ(q[0], y == 0 ? 200 : 0) << x << "," << y;
        EXPECT_EQ(q[2], 10);
        EXPECT_EQ(q[3], 255);
      }
    tavonel::scalePixelsLinear(src.data(), w, h, pitch, out.data(), dw, dh, true);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[2], 200);
    EXPECT_EQ(out[3], 255);
  }
  // Any picture at uneven steps: every level within one of the filter's exact mix (each of the two
  // steps rounds once), in both orders.
  const int w = 37, h = 11, dw = 23, dh = 7;
  std::vector<std::uint8_t> noisy(static_cast<std::size_t>(w) * h * 4);
  std::uint32_t seed = 12345;
  for (std::uint8_t& b : noisy) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  const auto at = [&](int x, int y, int c) { return double(noisy[(static_cast<std::size_t>(y) * w + x) * 4 + c]); };
  for (bool swap : {false, true}) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4);
    tavonel::scalePixelsLinear(noisy.data(), w, h, static_cast<std::size_t>(w) * 4, out.data(), dw, dh, swap);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        const double sx = std::clamp((x + 0.5) * w / dw - 0.5, 0.0, double(w - 1));
        const double sy = std::clamp((y + 0.5) * h / dh - 0.5, 0.0, double(h - 1));
        const int x0 = int(sx), y0 = int(sy), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const double fx = sx - x0, fy = sy - y0;
        for (int c = 0; c < 4; ++c) {
          const double v = (at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx) * (1 - fy) +
                           (at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx) * fy;
          const int into = swap && c != 3 ? 2 - c : c;
          EXPECT_NEAR(out[(static_cast<std::size_t>(y) * dw + x) * 4 + into], v, 1.5) << x << "," << y << "," << c;
        }
      }
  }
  // Made larger, the first and last pixels take the outermost source pixels whole.
  const std::uint8_t two[8] = {0, 0, 0, 255, 255, 255, 255, 255};
  std::uint8_t wide[5 * 4];
  tavonel::scalePixelsLinear(two, 2, 1, 8, wide, 5, 1, false);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(wide[16], 255);
  EXPECT_EQ(wide[8], 128);
}

// Every step width of the scaling gives exactly the levels of its two rounded steps done one byte at a
// time (rows first, then columns), at monitor sizes and at widths that leave one to three pixels
// after the widest steps, in both orders.
TEST(ScalePixels, EveryStepWidthGivesTheLevelsOfThePlainSteps) {
  struct Size {
    int w, h, dw, dh;
  };
  for (const Size& z : {Size{1280, 720, 670, 376}, Size{1920, 1080, 761, 428}, Size{37, 11, 23, 7}, Size{64, 9, 33, 5},
                        Size{10, 3, 6, 2}}) {
    const std::size_t pitch = static_cast<std::size_t>(z.w) * 4 + 4;
    std::vector<std::uint8_t> src(pitch * static_cast<std::size_t>(z.h));
    std::uint32_t seed = 777;
    for (std::uint8_t& b : src) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const auto tap = [](int i, int from, int to, int& first, int& second) {
      const double at = std::clamp((i + 0.5) * (double(from) / double(to)) - 0.5, 0.0, double(from - 1));
      first = static_cast<int>(at);
      second = std::min(first + 1, from - 1);
      return static_cast<int>(std::lround((at - first) * 256));
    };
    for (bool swap : {false, true}) {
      std::vector<std::uint8_t> out(static_cast<std::size_t>(z.dw) * z.dh * 4);
      tavonel::scalePixelsLinear(src.data(), z.w, z.h, pitch, out.data(), z.dw, z.dh, swap);
      int wrong = 0;
      for (int y = 0; y < z.dh; ++y) {
        int y0 = 0, y1 = 0;
        const int wy = tap(y, z.h, z.dh, y0, y1);
        for (int x = 0; x < z.dw; ++x) {
          int x0 = 0, x1 = 0;
          const int wx = tap(x, z.w, z.dw, x0, x1);
          for (int c = 0; c < 4; ++c) {
            const auto mixedRow = [&](int sx) {
              return (src[y0 * pitch + sx * 4 + c] * (256 - wy) + src[y1 * pitch + sx * 4 + c] * wy + 128) >> 8;
            };
            const int level = (mixedRow(x0) * (256 - wx) + mixedRow(x1) * wx + 128) >> 8;
            const int into = swap && c != 3 ? 2 - c : c;
            if (out[(static_cast<std::size_t>(y) * z.dw + x) * 4 + into] != level && ++wrong <= 3)
              ADD_FAILURE() << z.w << "x" << z.h << " to " << z.dw << "x" << z.dh << " at " << x << "," << y << "," << c;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << z.w << "x" << z.h << " to " << z.dw << "x" << z.dh << (swap ? " swapped" : "");
    }
  }
}

// The sizes windows draw a texture at: the largest since the last question, in texels of the whole
// texture; a texture no window drew since, or one never asked about, has none.
TEST(DrawnSizes, TheLargestDrawSinceTheLastTake) {
  const unsigned texture = 4242;
  ImDrawList list(nullptr);
  ImDrawList* lists[1] = {&list};
  ImDrawData data;
  data.Valid = true, data.CmdLists = lists, data.CmdListsCount = 1, data.FramebufferScale = ImVec2(2, 2);
  const auto quad = [&](unsigned tex, float x0, float x1, float u1) {
    const auto base = static_cast<ImDrawIdx>(list.VtxBuffer.Size);
    list.VtxBuffer.push_back({ImVec2(x0, 0), ImVec2(0, 0), IM_COL32_WHITE});
    list.VtxBuffer.push_back({ImVec2(x1, 0), ImVec2(u1, 0), IM_COL32_WHITE});
    list.VtxBuffer.push_back({ImVec2(x1, 50), ImVec2(u1, 1), IM_COL32_WHITE});
    list.VtxBuffer.push_back({ImVec2(x0, 50), ImVec2(0, 1), IM_COL32_WHITE});
    ImDrawCmd cmd;
    cmd.TextureId = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex));
    cmd.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
    cmd.ElemCount = 6;
    for (int i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + i));
    list.CmdBuffer.push_back(cmd);
  };
  quad(texture, 0, 100, 1);      // 200 x 100 pixels of the whole texture
  quad(texture, 0, 40, 0.25f);   // a quarter of it over 80 pixels: 320 texels wide
  quad(texture + 1, 0, 300, 1);  // never asked about
  int w = -1, h = -1;
  tavonel::noteDrawnSizes(&data);
  tavonel::takeDrawnSize(texture, w, h);
  EXPECT_EQ(w, 0);  // not asked about before this draw
  tavonel::noteDrawnSizes(&data);
  tavonel::takeDrawnSize(texture, w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 100);
  tavonel::takeDrawnSize(texture, w, h);
  EXPECT_EQ(w, 0);  // not drawn since
  tavonel::takeDrawnSize(texture + 1, w, h);
  EXPECT_EQ(w, 0);
}
