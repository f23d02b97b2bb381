// The camera library's formats as a host connects to them: the offered types, the scaler and the YUV
// conversion, and samples of a picture the main program's writer put into the section, in every type,
// black once the writer goes quiet or away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/platform/outputs/vcam_feed.h"
#include "protocol/vcam_section.h"
#include "sys/section.h"
#include "vcam/tavonel_vcam.h"

namespace vc = protocol::vcam;

namespace {

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.size(); i += 4) p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = 255;
  return p;
}

struct Yuv {
  int y, u, v;
  bool operator==(const Yuv& o) const { return y == o.y && u == o.u && v == o.v; }
};

// The Y, U and V of pixel (x, y) of a sample in any of the three layouts.
Yuv at(const std::vector<uint8_t>& s, const tvcam_media_type& t, uint32_t x, uint32_t y) {
  const uint32_t w = t.width, h = t.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (t.format == TVCAM_YUY2) {
    const uint8_t* row = &s[static_cast<size_t>(y) * w * 2];
    return {row[x * 2], row[(x & ~1u) * 2 + 1], row[(x & ~1u) * 2 + 3]};
  }
  const uint8_t* chroma = &s[static_cast<size_t>(w) * h];
  if (t.format == TVCAM_NV12)
    return {s[static_cast<size_t>(y) * w + x], chroma[(y / 2) * cw * 2 + (x / 2) * 2], chroma[(y / 2) * cw * 2 + (x / 2) * 2 + 1]};
  return {s[static_cast<size_t>(y) * w + x], chroma[(y / 2) * cw + x / 2], chroma[ch * cw + (y / 2) * cw + x / 2]};
}

std::ostream& operator<<(std::ostream& o, const Yuv& c) { return o << c.y << "/" << c.u << "/" << c.v; }

TEST(VcamFormats, OfferedTypesAndWhatIsAccepted) {
  const uint32_t bytes[9] = {3110400, 4147200, 3110400, 1382400, 1843200, 1382400, 345600, 460800, 345600};
  const uint32_t rates[9] = {746496746, 995328995, 746496746, 331776331, 442368442, 331776331, 82944082, 110592110, 82944082};
  for (uint32_t i = 0; i < TVCAM_TYPE_COUNT; ++i) {
    tvcam_media_type t{};
    ASSERT_EQ(tvcam_type(i, 0, &t), 0);
    EXPECT_EQ(t.image_bytes, bytes[i]) << i;
    EXPECT_EQ(t.bit_rate, rates[i]) << i;
    EXPECT_EQ(t.interval, 333333);
    EXPECT_EQ(t.bit_count, i % 3 == 1 ? 16u : 12u);
    EXPECT_EQ(tvcam_match_type(&t), static_cast<int>(i % 3));
  }
  tvcam_media_type t{};
  EXPECT_EQ(tvcam_type(9, 0, &t), -1);
  EXPECT_EQ(tvcam_type(0, 166665, &t), -1);
  EXPECT_EQ(tvcam_type(0, 2000001, &t), -1);
  ASSERT_EQ(tvcam_type(0, 2000000, &t), 0);
  tvcam_media_type odd = t;
  odd.width = 1024, odd.height = 768;
  EXPECT_EQ(tvcam_match_type(&odd), -1);
  odd = t, odd.fourcc = 0x32595559;  // YUY2's code with NV12's format
  EXPECT_EQ(tvcam_match_type(&odd), -1);
  EXPECT_EQ(tvcam_connect("TavonelVirtualCam_nothing", &odd), nullptr);
  EXPECT_EQ(tvcam_image_size(TVCAM_I420, 5, 3), 15u + 3 * 2 * 2);
}

TEST(VcamFormats, ColoursScalingAndOddSizes) {
  struct Case {
    uint8_t r, g, b;
    Yuv want;
  } cases[] = {{255, 255, 255, {235, 128, 128}}, {0, 0, 0, {16, 128, 128}}, {255, 0, 0, {82, 90, 240}}};
  for (uint32_t format : {TVCAM_NV12, TVCAM_YUY2, TVCAM_I420})
    for (const Case& c : cases) {
      tvcam_media_type t{};
      ASSERT_EQ(tvcam_type(format, 0, &t), 0);
      std::vector<uint8_t> out(t.image_bytes, 7);
      const auto src = solid(1920, 1080, c.r, c.g, c.b);
      tvcam_convert(src.data(), 1920, 1080, out.data(), 1920, 1080, format);
      EXPECT_EQ(at(out, t, 0, 0), c.want) << format;
      EXPECT_EQ(at(out, t, 1919, 1079), c.want) << format;
    }
  // 2 x 2 (left black, right white) to 640 x 360: the outer columns take one source column alone.
  std::vector<uint8_t> two = {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0};
  tvcam_media_type small{};
  ASSERT_EQ(tvcam_type(6, 0, &small), 0);
  std::vector<uint8_t> out(small.image_bytes);
  tvcam_convert(two.data(), 2, 2, out.data(), 640, 360, TVCAM_NV12);
  EXPECT_EQ(out[0], 16);
  EXPECT_EQ(out[159], 16);
  EXPECT_EQ(out[480], 235);
  EXPECT_EQ(out[639], 235);
  EXPECT_GT(out[320], 16);
  EXPECT_LT(out[320], 235);
  // Odd sizes stay inside their buffers (the sanitizer build watches).
  for (uint32_t format : {TVCAM_NV12, TVCAM_YUY2, TVCAM_I420}) {
    std::vector<uint8_t> o(tvcam_image_size(format, 5, 3));
    tvcam_convert(two.data(), 2, 2, o.data(), 5, 3, format);
    tvcam_convert(nullptr, 0, 0, o.data(), 5, 3, format);
    EXPECT_EQ(o[0], format == TVCAM_YUY2 ? 0x10 : 16);
  }
}

TEST(VcamFormats, EveryTypeShowsTheWrittenPictureAndBlackWhenTheWriterGoes) {
  const std::string name = "TavonelVirtualCam_fmt_" + std::to_string(getpid());
  tavonel::platform::VirtualCamFeed feed(name);
  ASSERT_TRUE(feed.open());
  feed.setFrameRate(30, 1);
  // Left half red, right half white.
  std::vector<uint8_t> pic = solid(1280, 720, 255, 255, 255);
  for (size_t i = 0; i < pic.size(); i += 4)
    if ((i / 4) % 1280 < 640) pic[i + 1] = pic[i + 2] = 0;
  for (uint32_t i = 0; i < TVCAM_TYPE_COUNT; ++i) {
    SCOPED_TRACE(i);
    // A writer silent for two seconds has stopped, as a reader sees it; the types' checks can take that long
    // on a busy machine, so the picture is written again for each, as a running show keeps writing.
    ASSERT_TRUE(feed.writeFrame(pic.data(), 1280, 720));
    tvcam_media_type t{};
    ASSERT_EQ(tvcam_type(i, 0, &t), 0);
    tvcam_stream* s = tvcam_connect(name.c_str(), &t);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> sample(t.image_bytes);
    EXPECT_EQ(tvcam_sample(s, sample.data(), sample.size() - 1, nullptr, nullptr), TVCAM_SMALL);
    int64_t start = -1, end = -1;
    ASSERT_EQ(tvcam_sample(s, sample.data(), sample.size(), &start, &end), 1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 333333);
    EXPECT_EQ(at(sample, t, t.width / 8, t.height / 2), (Yuv{82, 90, 240}));
    EXPECT_EQ(at(sample, t, t.width - t.width / 8, t.height / 2), (Yuv{235, 128, 128}));
    EXPECT_EQ(tvcam_sample(s, sample.data(), sample.size(), &start, &end), 0) << "same picture again";
    EXPECT_EQ(start, 333333);
    EXPECT_EQ(at(sample, t, t.width / 8, t.height / 2), (Yuv{82, 90, 240}));
    tvcam_disconnect(s);
  }

  tvcam_media_type t{};
  ASSERT_EQ(tvcam_type(4, 0, &t), 0);
  tvcam_stream* s = tvcam_connect(name.c_str(), &t);
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> sample(t.image_bytes);
  ASSERT_EQ(tvcam_sample(s, sample.data(), sample.size(), nullptr, nullptr), 1);
  // The writer's tick 2001 ms old: black; a fresh stamp and a new picture bring it back.
  auto section = sys::openSection(name, vc::kSectionBytes, true);
  ASSERT_TRUE(section) << section.error;
  (*section)->store32(vc::kOffWriterTick, vc::tick_count() - 2001);
  EXPECT_EQ(tvcam_sample(s, sample.data(), sample.size(), nullptr, nullptr), -1);
  EXPECT_EQ(at(sample, t, 10, 10), (Yuv{16, 128, 128}));
  feed.setFrameRate(30, 1);
  ASSERT_TRUE(feed.writeFrame(pic.data(), 1280, 720));
  EXPECT_EQ(tvcam_sample(s, sample.data(), sample.size(), nullptr, nullptr), 1);
  EXPECT_EQ(at(sample, t, 10, 10), (Yuv{82, 90, 240}));
  // The writer gone for good: black, and the host keeps sampling.
  feed.close();
  section->reset();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(tvcam_sample(s, sample.data(), sample.size(), nullptr, nullptr), -1);
  EXPECT_EQ(at(sample, t, 10, 10), (Yuv{16, 128, 128}));
  tvcam_disconnect(s);
}

}  // namespace
