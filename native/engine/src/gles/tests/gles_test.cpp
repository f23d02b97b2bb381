// The GPU compositor on OpenGL ES through EGL (Mesa's software rasteriser on a machine without a GPU):
// layers, the reduced composite pass, both read-backs and the self-test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gles/gles_compositor.h"

namespace {

using gles::GlesCompositor;
using gles::Part;

// A failure is recorded but does not stop the test; the caller gets null and must check it with
// ASSERT_TRUE before use.
std::unique_ptr<GlesCompositor> make(uint32_t w, uint32_t h) {
  auto c = GlesCompositor::make(w, h);
  EXPECT_TRUE(c) << c.error;
  return c ? std::move(*c) : nullptr;
}

std::vector<uint8_t> solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::vector<uint8_t> v(size_t(w) * h * 4);
  for (size_t i = 0; i < v.size(); i += 4) v[i] = r, v[i + 1] = g, v[i + 2] = b, v[i + 3] = a;
  return v;
}

// BT.709 luma in the limited range: black gives 16, white 235, and the orange 255, 136, 0 gives
// 146.
int luma_of(int r, int g, int b) {
  return int(std::lround(16 + 219 * (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0));
}

// The other fields keep the defaults of Part, with which a layer fills the whole frame.
Part on(uint64_t slot, float opacity = 1) {
  Part p;
  p.slot = slot, p.opacity = opacity;
  return p;
}

TEST(GlesCompositor, DescribesItsAdapterAndRefusesOddSizes) {
  auto c = make(64, 36);
  ASSERT_TRUE(c);
  const std::string& d = c->description();
  EXPECT_GT(d.size(), std::string(" (OpenGL ES)").size());
  // The suffix is 12 characters long. The size check above shows that a name stands before it.
  EXPECT_EQ(d.substr(d.size() - 12), " (OpenGL ES)");
  // One pair is odd in width, the other in height. NV12 halves its chroma in both directions, so
  // either must be refused.
  for (auto [w, h] : {std::pair{65u, 36u}, std::pair{64u, 35u}}) {
    auto odd = GlesCompositor::make(w, h);
    EXPECT_FALSE(odd);
    EXPECT_EQ(odd.error, "output size must be even for NV12");
  }
}

TEST(GlesCompositor, FrameReadBackIsPackedNv12) {
  // 1920: rows that are not a multiple of 256 bytes; 66: a width the four-byte packing does not divide.
  for (auto size : {std::pair{1920u, 1080u}, std::pair{66u, 36u}}) {
    const uint32_t w = size.first, h = size.second;
    SCOPED_TRACE(w);
    auto c = make(w, h);
    ASSERT_TRUE(c);
    // Starts with a wrong size and wrong bytes, so the checks below prove that the read-back sets
    // both.
    std::vector<uint8_t> out(7, 1);
    // A returned value is an error text, so ASSERT_FALSE means success. With no parts the frame is
    // plain black.
    ASSERT_FALSE(c->render_readback({}, out));
    // A full luma plane plus a half-size chroma plane: 66 x 36 gives 2376 + 1188 = 3564 bytes.
    ASSERT_EQ(out.size(), size_t(w) * h * 3 / 2);
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[size_t(w) * h - 1], 16);
    // The first byte after the luma plane is the first Cb; 128 is neutral, without colour.
    EXPECT_EQ(out[size_t(w) * h], 128);
    EXPECT_EQ(out.back(), 128);
    // White on the left half, orange on the bottom right quarter.
    auto white = solid(4, 4, 255, 255, 255), orange = solid(4, 4, 255, 136, 0);
    c->upload_rgba(0, white.data(), 4, 4);
    c->upload_rgba(1, orange.data(), 4, 4);
    Part left = on(0), corner = on(1);
    left.dst[2] = 0.5f;
    corner.dst[0] = corner.dst[1] = 0.5f, corner.dst[2] = corner.dst[3] = 0.5f;
    ASSERT_FALSE(c->render_readback({left, corner}, out));
    auto Y = [&](uint32_t x, uint32_t y) { return int(out[size_t(y) * w + x]); };
    auto CbCr = [&](uint32_t x, uint32_t y) {
      // Chroma has one row of `w` bytes for two rows of pixels, and one Cb, Cr pair for two
      // columns. At 66 x 36, pixel (62, 32) is at 2376 + 16 * 66 + 62 = 3494.
      size_t o = size_t(w) * h + size_t(y / 2) * w + (x / 2) * 2;
      return std::pair{int(out[o]), int(out[o + 1])};
    };
    EXPECT_EQ(Y(2, 2), 235);
    // The top right quarter is covered by neither part and stays black.
    EXPECT_EQ(Y(w - 3, 2), 16);
    EXPECT_NEAR(Y(w - 4, h - 4), luma_of(255, 136, 0), 1);
    EXPECT_EQ(CbCr(2, 2), std::pair(128, 128));
    auto [cb, cr] = CbCr(w - 4, h - 4);
    EXPECT_LT(cb, 100);  // orange: little blue, much red
    EXPECT_GT(cr, 170);
  }
}

TEST(GlesCompositor, PartsRectanglesOpacityAndWipes) {
  auto c = make(64, 36);
  ASSERT_TRUE(c);
  auto white = solid(8, 8, 255, 255, 255);
  std::vector<uint8_t> out;
  // Twenty see-through white layers: the sixteenth is the last drawn, and a part on an empty slot
  // takes no place among them.
  std::vector<Part> parts{on(99)};
  for (uint64_t s = 0; s < 20; ++s) {
    c->upload_rgba(s, white.data(), 8, 8);
    parts.push_back(on(s, 0.1f));
  }
  ASSERT_FALSE(c->render_readback(parts, out));
  // Sixteen layers leave 0.9^16 = 0.185 of the black, so luma is about 194. Twenty layers would
  // give about 208, and fifteen, had the empty slot taken a place, about 190; the tolerance of 1.5
  // tells these apart.
  EXPECT_NEAR(out[18 * 64 + 32], luma_of(0, 0, 0) + 219 * (1 - std::pow(0.9, 16)), 1.5);
  // A wipe to the right at half way keeps the left half; progress below 0 keeps it all.
  Part wiped = on(0);
  wiped.wipe[0] = 1, wiped.wipe[1] = 0, wiped.wipe[2] = 0.5f, wiped.wipe[3] = 0;
  ASSERT_FALSE(c->render_readback({wiped}, out));
  // The edge lies at x = 32. The pixels checked are 30 and 33, a little to either side, so
  // rounding at the edge itself does not matter.
  EXPECT_EQ(out[18 * 64 + 30], 235);
  EXPECT_EQ(out[18 * 64 + 33], 16);
  wiped.wipe[2] = -1;
  ASSERT_FALSE(c->render_readback({wiped}, out));
  EXPECT_EQ(out[18 * 64 + 60], 235);
  // A rectangle covers its pixels only.
  Part box = on(0);
  // On 64 x 36 this covers x 32 to 47 and y 18 to 26. The three pixels checked are one inside, one
  // above and one to the right.
  box.dst[0] = 0.5f, box.dst[1] = 0.5f, box.dst[2] = 0.25f, box.dst[3] = 0.25f;
  ASSERT_FALSE(c->render_readback({box}, out));
  EXPECT_EQ(out[20 * 64 + 34], 235);
  EXPECT_EQ(out[16 * 64 + 34], 16);
  EXPECT_EQ(out[20 * 64 + 50], 16);
}

TEST(GlesCompositor, Nv12LayersAreOpaqueAndKeepTheirLevels) {
  auto c = make(64, 36);
  ASSERT_TRUE(c);
  std::vector<uint8_t> frame(64 * 36 * 3 / 2, 120);
  // The chroma plane starts after the 64 * 36 luma bytes and gets Cb 100 and Cr 150 in turn; luma
  // stays at 120.
  for (size_t i = 64 * 36; i + 1 < frame.size(); i += 2) frame[i] = 100, frame[i + 1] = 150;
  auto white = solid(8, 8, 255, 255, 255);
  c->upload_rgba(0, white.data(), 8, 8);
  c->upload_nv12(1, frame.data(), 64, frame.data() + 64 * 36, 64, 64, 36);
  std::vector<uint8_t> out;
  // The NV12 layer lies over a white one. Were it see-through, the white would lift luma above 120
  // and pull the chroma towards 128.
  ASSERT_FALSE(c->render_readback({on(0), on(1)}, out));
  EXPECT_NEAR(out[10 * 64 + 10], 120, 2);
  // Chroma row 5 belongs to pixel rows 10 and 11, and bytes 10 and 11 of it are the Cb and Cr of
  // columns 10 and 11.
  EXPECT_NEAR(out[64 * 36 + 5 * 64 + 10], 100, 2);
  EXPECT_NEAR(out[64 * 36 + 5 * 64 + 11], 150, 2);
}

TEST(GlesCompositor, LayersAndPictureTargetsAreReusedWhileTheirSizeStays) {
  auto c = make(64, 36);
  ASSERT_TRUE(c);
  auto a = solid(8, 8, 1, 2, 3), b = solid(16, 8, 1, 2, 3);
  std::vector<uint8_t> nv(16 * 8 * 3 / 2, 128);
  c->upload_rgba(0, a.data(), 8, 8);
  // The same slot at the same size takes the new picture without a new layer, so the count stays
  // at 1.
  c->upload_rgba(0, a.data(), 8, 8);
  EXPECT_EQ(c->layers_made(), 1u);
  c->upload_rgba(0, b.data(), 16, 8);
  EXPECT_EQ(c->layers_made(), 2u);
  // The size is again 16 x 8 with 128 luma bytes before the chroma, but the format changes from
  // RGBA to NV12, which calls for a new layer.
  c->upload_nv12(0, nv.data(), 16, nv.data() + 128, 16, 16, 8);
  EXPECT_EQ(c->layers_made(), 3u);
  c->release_layer(0);
  EXPECT_FALSE(c->has_layer(0));

  std::vector<uint8_t> out;
  ASSERT_FALSE(c->render_thumb_readback({}, 320, 180, out));
  // Four bytes a pixel, 320 * 180 * 4. With no parts the picture is black and opaque, as the bytes
  // checked below show.
  ASSERT_EQ(out.size(), 230400u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3], 255);
  ASSERT_FALSE(c->render_thumb_readback({}, 320, 180, out));
  EXPECT_EQ(c->thumb_targets_made(), 1u);
  // A second size needs a second target, while the repeat above was served by the first.
  ASSERT_FALSE(c->render_thumb_readback({}, 480, 270, out));
  EXPECT_EQ(c->thumb_targets_made(), 2u);
  EXPECT_EQ(out.size(), 480u * 270 * 4);
}

TEST(GpuSelfTest, PrintsItsLinesAndWritesTheTestFrame) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("tv-gpu-selftest-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "out.nv12").string();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(gles::probe_adapter(path, out, err), 0);
  // The self-test left the stream at its end, so it must go back before the lines can be read.
  std::rewind(out);
  char line[256];
  std::vector<std::string> lines;
  while (std::fgets(line, sizeof line, out)) lines.push_back(line);
  std::fclose(out);
  std::fclose(err);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("adapter: ", 0), 0u);
  EXPECT_NE(lines[1].find(" ms/frame, 1382400 bytes\n"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].rfind("gpu init ", 0), 0u);
  EXPECT_NE(lines[3].find(" ms + composite/convert/readback "), std::string::npos) << lines[3];
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> frame((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(frame.size(), 1382400u);
  auto Y = [&](int x, int y) { return int(frame[size_t(y) * 1280 + x]); };
  // The first point lies in the half kept by the orange wipe. The second lies right of it and
  // below the box, where the base shows alone.
  EXPECT_NEAR(Y(320, 360), luma_of(255, 136, 0), 2);
  EXPECT_NEAR(Y(960, 360), luma_of(17, 34, 51), 2);
  // Near the middle of the half-opaque white box: base luma 43 and white 235 meet at 139.
  EXPECT_NEAR(Y(1056, 122), (luma_of(17, 34, 51) + luma_of(255, 255, 255)) / 2.0, 2);

  // A folder that does not exist: the four lines, then the failure.
  out = std::tmpfile(), err = std::tmpfile();
  EXPECT_EQ(gles::probe_adapter((dir / "missing" / "out.nv12").string(), out, err), 1);
  std::rewind(err);
  ASSERT_TRUE(std::fgets(line, sizeof line, err));
  EXPECT_STREQ(line, "write failed: No such file or directory (os error 2)\n");
  std::fclose(out);
  std::fclose(err);
  std::filesystem::remove_all(dir);
}

}  // namespace
