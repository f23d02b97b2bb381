#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/effects/effects.h"
#include "app/window/image.h"
#include "sys/base64.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tavonel::effects {
namespace {

using Json = nlohmann::json;

std::vector<uint8_t> lutBytes(const Json& lut) { return sys::base64Decode(lut["data"].get<std::string>()); }

TEST(CubeLut, ReadsTablesAndRefusesBadFiles) {
  Json lut;
  std::string error;
  const std::string identity =
      "TITLE \"id\"\n# comment\nlut_3d_size 2\r\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1 extra\n";
  ASSERT_TRUE(parseCubeLut("id.cube", identity, lut, error)) << error;
  EXPECT_EQ(lut["size"], 2);
  EXPECT_EQ(lut["name"], "id.cube");
  const std::vector<uint8_t> expected = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
  EXPECT_EQ(lutBytes(lut), expected);

  // A domain of 0..2 halves the values; values out of range are held to 0..255.
  ASSERT_TRUE(parseCubeLut("d.cube",
                           "LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n2 1 0\n2 2 2\n2 2 2\n2 2 2\n2 2 2\n2 2 2\n2 2 2\n2 2 2\n",
                           lut, error));
  std::vector<uint8_t> first = lutBytes(lut);
  first.resize(3);
  EXPECT_EQ(first, (std::vector<uint8_t>{255, 128, 0}));
  ASSERT_TRUE(parseCubeLut("c.cube", "LUT_3D_SIZE 2\n1.2 -0.1 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n", lut, error));
  first = lutBytes(lut);
  first.resize(2);
  EXPECT_EQ(first, (std::vector<uint8_t>{255, 0}));

  // A large table is cut down to 33 points per axis, blended from the file's points.
  std::string big = "LUT_3D_SIZE 65\n";
  for (int b = 0; b < 65; ++b)
    for (int g = 0; g < 65; ++g)
      for (int r = 0; r < 65; ++r) big += std::to_string(r / 64.0) + " " + std::to_string(g / 64.0) + " " + std::to_string(b / 64.0) + "\n";
  ASSERT_TRUE(parseCubeLut("big.cube", big, lut, error));
  EXPECT_EQ(lut["size"], 33);
  const auto bytes = lutBytes(lut);
  ASSERT_EQ(bytes.size(), 33u * 33 * 33 * 3);
  EXPECT_EQ(bytes[(16) * 3], 128);  // the middle red point

  const std::string zeros8 = "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n";
  struct Bad {
    std::string text;
    const char* error;
  } bad[] = {
      {"LUT_1D_SIZE 4\n0 0 0\n", kLut1dRefused},
      {"LUT_3D_SIZE 1\n0 0 0\n", kLutInvalid},
      {"LUT_3D_SIZE 257\n", kLutInvalid},
      {"LUT_3D_SIZE 2\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n", kLutInvalid},
      {"LUT_3D_SIZE 2\n0 0 nan\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\nx y z\n", kLutInvalid},
      // Domains that are no finite numbers, or whose span is none.
      {"LUT_3D_SIZE 2\nDOMAIN_MIN 1e999 0 0\n" + zeros8, kLutInvalid},
      {"LUT_3D_SIZE 2\nDOMAIN_MAX 1 inf 1\n" + zeros8, kLutInvalid},
      {"LUT_3D_SIZE 2\nDOMAIN_MIN 0 0\n" + zeros8, kLutInvalid},
      {"LUT_3D_SIZE 2\nDOMAIN_MIN -1e308 0 0\nDOMAIN_MAX 1e308 1 1\n" + zeros8, kLutInvalid},
  };
  for (const Bad& b : bad) {
    Json kept = {{"name", "before"}};
    error.clear();
    EXPECT_FALSE(parseCubeLut("bad.cube", b.text, kept, error)) << b.text;
    EXPECT_EQ(error, b.error) << b.text;
    EXPECT_EQ(kept["name"], "before");
  }
}

TEST(MaskPictures, DataUrlsKeysAndTheResolver) {
  EXPECT_EQ(decodeDataUrl("data:image/png;base64,AQID"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(decodeDataUrl("data:image/png,AQID").empty());
  EXPECT_TRUE(decodeDataUrl("image/png;base64,AQID").empty());
  EXPECT_EQ(decodeDataUrl("data:image/webp;base64,-_8="), (std::vector<uint8_t>{0xfb, 0xff}));
  EXPECT_EQ(decodeDataUrl("data:image/jpeg;base64,+/8="), (std::vector<uint8_t>{0xfb, 0xff}));
  // Any other kind of text is no mask: never an address or a path to be read.
  for (const char* other : {"data:image/svg+xml;base64,AQID", "data:text/html;base64,AQID", "data:;base64,AQID",
                            "data:image/pngx;base64,AQID", "http://127.0.0.1/m.png", "file:///etc/passwd", "/etc/passwd"})
    EXPECT_TRUE(decodeDataUrl(other).empty()) << other;
  const std::string seventy = "data:image/png;base64," + std::string(48, 'A');
  EXPECT_EQ(maskKey(seventy), "mask:70:" + seventy.substr(6));

  // A real PNG written here goes through the real decoder.
  const std::string dir = (std::filesystem::temp_directory_path() / ("tvn-mask-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> rgba = {255, 255, 255, 255, 0, 0, 0, 255};
  ASSERT_EQ(savePng(dir + "/m.png", rgba.data(), 2, 1), "");
  std::ifstream f(dir + "/m.png", std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  const std::string url = "data:image/png;base64," + sys::base64Encode(png.data(), png.size());
  MaskCache cache;
  Mask m;
  ASSERT_TRUE(cache.resolve(url, m));
  EXPECT_EQ(m.width, 2u);
  EXPECT_EQ(m.height, 1u);
  EXPECT_EQ(sys::base64Decode(m.data), rgba);
  EXPECT_EQ(m.key, maskKey(url));

  // Not a picture, and a PNG that says it is 20000 pixels wide: unusable, the record left as it was.
  std::vector<uint8_t> huge = png;
  huge[16] = 0, huge[17] = 0, huge[18] = 0x4e, huge[19] = 0x20;
  huge.insert(huge.end(), {0, 0, 0});  // masks are cached by length and tail: this one must not share a key
  // A 29-byte GIF that says it is 19807x20041 is refused on its header, as the PNG is.
  const std::vector<uint8_t> hugeGif = {'G', 'I', 'F', '8', '9', 'a', 0x5f, 0x4d, 0x49, 0x4e, 0, 0, 0, ',', 0,
                                        0, 0, 0, 0x5f, 0x4d, 0x49, 0x4e, 0, 2, 2, 0x44, 0x01, 0, ';'};
  // A lossless WebP whose header says 10000 x 10000: refused before a pixel is made.
  std::vector<uint8_t> hugeWebp = {'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 14, 0, 0, 0, 0x2f};
  const uint32_t side = 10000 - 1, bits = side | (side << 14);
  for (int i = 0; i < 4; ++i) hugeWebp.push_back(uint8_t(bits >> (8 * i)));
  hugeWebp.insert(hugeWebp.end(), 12, 0);
  for (const std::string& badUrl : {std::string("data:image/png;base64,AAAAAAAA"),
                                    "data:image/png;base64," + sys::base64Encode(huge.data(), huge.size()),
                                    "data:image/jpeg;base64," + sys::base64Encode(hugeGif.data(), hugeGif.size()),
                                    "data:image/webp;base64," + sys::base64Encode(hugeWebp.data(), hugeWebp.size()),
                                    "data:image/x-png;base64," + sys::base64Encode(png.data(), png.size())}) {
    Mask kept;
    kept.key = "before";
    EXPECT_FALSE(cache.resolve(badUrl, kept)) << badUrl.substr(0, 40);
    EXPECT_EQ(kept.key, "before");
  }

  // Twenty distinct masks: never more than 17 kept.
  for (int i = 0; i < 20; ++i) {
    cache.resolve("data:image/png;base64,AAAA" + std::to_string(i), m);
    EXPECT_LE(cache.size(), 17u);
  }
}

}  // namespace
}  // namespace tavonel::effects
