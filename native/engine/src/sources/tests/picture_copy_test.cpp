// The copy of a decoded picture into its ring texture: every luma and chroma byte lands where a plain
// loop puts it, whatever the width, the source's row offsets and where the texture's rows start.
#include "sources/picture_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "raster/device.h"

namespace {

using engine::sources::copy_into;
using engine::sources::interleave8;

struct Case {
  uint32_t width, height;
  int planes;  // 3: planar chroma, 2: interleaved chroma
  bool ten;    // P010
  int skew;    // bytes the source's planes start past an aligned address
};

TEST(PictureCopy, EveryByteLandsWhereAPlainLoopPutsIt) {
  raster::Device dev("test", 1);
  const Case cases[] = {
      {2, 2, 3, false, 0},  {6, 4, 3, false, 1},    {30, 6, 3, false, 3},   {34, 8, 3, false, 7},
      {66, 4, 3, false, 0}, {130, 6, 3, false, 5},  {1366, 4, 3, false, 1}, {1920, 6, 3, false, 0},
      {34, 6, 2, false, 2}, {1366, 4, 2, false, 9}, {34, 4, 2, true, 2},    {130, 4, 3, true, 0},
  };
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " planes " << c.planes << (c.ten ? " P010" : ""));
    raster::TextureDesc desc;
    desc.width = c.width, desc.height = c.height, desc.format = c.ten ? raster::Format::P010 : raster::Format::NV12;
    auto t = dev.create_texture(desc);
    ASSERT_TRUE(t);
    const uint32_t b = c.ten ? 2 : 1, cw = c.width / 2, ch = c.height / 2;
    // Rows longer than the picture, as a decoder's frames have them.
    const int ystride = static_cast<int>(c.width * b + 48),
              cstride = static_cast<int>(cw * b * (c.planes == 2 ? 2 : 1) + 40);
    std::vector<uint8_t> ybuf(c.skew + static_cast<size_t>(ystride) * c.height),
        ubuf(c.skew + static_cast<size_t>(cstride) * ch), vbuf(c.skew + static_cast<size_t>(cstride) * ch);
    for (auto* buf : {&ybuf, &ubuf, &vbuf})
      for (auto& x : *buf) x = static_cast<uint8_t>(rng());
    if (c.ten)  // ten-bit planar samples keep their top six bits clear, as the decoder gives them
      for (auto* buf : {&ybuf, &ubuf, &vbuf})
        if (c.planes == 3 || buf == &ybuf)
          for (size_t i = c.skew + 1; i < buf->size(); i += 2) (*buf)[i] &= 3;
    media::ShimPicture pic;
    pic.format = c.ten ? media::kPictureP010 : media::kPictureNv12;
    pic.width = c.width, pic.height = c.height, pic.planes = c.planes;
    pic.data[0] = ybuf.data() + c.skew, pic.data[1] = ubuf.data() + c.skew, pic.data[2] = vbuf.data() + c.skew;
    pic.stride[0] = ystride, pic.stride[1] = cstride, pic.stride[2] = cstride;
    copy_into(**t, pic);

    raster::Plane y = (*t)->plane(0), uv = (*t)->plane(1);
    auto sample = [&](const uint8_t* row, uint32_t x) -> uint16_t {
      if (!c.ten) return row[x];
      uint16_t s = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
      return c.planes == 3 ? static_cast<uint16_t>(s << 6) : s;
    };
    auto texel = [&](const uint8_t* row, uint32_t x) -> uint16_t {
      return c.ten ? static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8) : row[x];
    };
    int wrong = 0;
    for (uint32_t r = 0; r < c.height; ++r)
      for (uint32_t x = 0; x < c.width; ++x)
        wrong += texel(y.data + r * y.pitch, x) != sample(pic.data[0] + r * ystride, x);
    for (uint32_t r = 0; r < ch; ++r)
      for (uint32_t x = 0; x < cw; ++x) {
        const uint8_t* out = uv.data + r * uv.pitch;
        uint16_t want_u =
            c.planes == 2 ? sample(pic.data[1] + r * cstride, 2 * x) : sample(pic.data[1] + r * cstride, x);
        uint16_t want_v =
            c.planes == 2 ? sample(pic.data[1] + r * cstride, 2 * x + 1) : sample(pic.data[2] + r * cstride, x);
        wrong += texel(out, 2 * x) != want_u;
        wrong += texel(out, 2 * x + 1) != want_v;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PictureCopy, InterleavingFillsExactlyItsPairsAtEveryOutputOffset) {
  std::mt19937 rng(11);
  for (uint32_t n : {1u, 15u, 16u, 17u, 40u, 961u})
    for (size_t offset = 0; offset < 18; ++offset) {
      SCOPED_TRACE(testing::Message() << n << " pairs at offset " << offset);
      std::vector<uint8_t> u(n), v(n), out(2 * n + 64, 0xEE);
      for (uint32_t i = 0; i < n; ++i) u[i] = static_cast<uint8_t>(rng()), v[i] = static_cast<uint8_t>(rng());
      // From an aligned start, so that every offset from a 16-byte boundary is met.
      uint8_t* base = out.data() + ((16 - (reinterpret_cast<uintptr_t>(out.data()) & 15)) & 15);
      interleave8(u.data(), v.data(), base + offset, n);
      int wrong = 0;
      for (uint32_t i = 0; i < n; ++i) wrong += base[offset + 2 * i] != u[i] || base[offset + 2 * i + 1] != v[i];
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(base[offset + 2 * n], 0xEE);  // nothing past the last pair
      if (base + offset > out.data()) {
        EXPECT_EQ(base[offset - 1], 0xEE);  // nor before the first
      }
    }
}

}  // namespace
