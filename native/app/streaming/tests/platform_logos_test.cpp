// The platform logos: every streaming preset ships a picture beside the program, and the start-up load
// stores one texture per preset in the strip's logo store (none where a picture does not load).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/services/destinations/destinations.h"
#include "app/streaming/platform_logos.h"
#include "app/services/streaming/presets.h"
#include "app/window/image.h"
#include "sys/process.h"

using namespace tavonel;
using namespace tavonel::streaming;

namespace {
std::string brandingFolder() { return sys::exeFolder() + "/assets/branding"; }
}  // namespace

TEST(PlatformLogos, EveryPresetShipsASmallPictureNamedAfterItsId) {
  for (const PlatformPreset& p : platformPresets()) {
    SCOPED_TRACE(p.id);
    std::vector<std::uint8_t> bytes, pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(readFileBytes(brandingFolder() + "/" + p.id + ".png", bytes));
    ASSERT_TRUE(decodeImage(bytes, pixels, w, h, 256));
    EXPECT_EQ(w, h);
    EXPECT_GE(w, 32);
  }
}

TEST(PlatformLogos, TheLoadStoresOneTexturePerPresetAndNoneForAPictureThatFails) {
  static int textures[64];
  std::vector<std::string> asked;
  PlatformLogos logos;
  const int loaded = loadPlatformLogos(logos, "/shipped", [&](const std::string& path) -> void* {
    asked.push_back(path);
    if (path == "/shipped/kick.png") return nullptr;  // a picture that does not decode
    return &textures[asked.size()];
  });
  ASSERT_EQ(asked.size(), platformPresets().size());
  EXPECT_EQ(loaded, static_cast<int>(platformPresets().size()) - 1);
  EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), asked.size());
  EXPECT_EQ(asked.front(), "/shipped/" + platformPresets().front().id + ".png");
  for (const PlatformPreset& p : platformPresets()) {
    SCOPED_TRACE(p.id);
    if (p.id == "kick") EXPECT_EQ(destinations::platformLogo(p.id), nullptr);
    else EXPECT_NE(destinations::platformLogo(p.id), nullptr);
  }
  // After a device loss the strip draws no texture of the old device.
  int dropped = 0;
  releasePlatformLogos(logos, [&](void*) { ++dropped; });
  EXPECT_EQ(dropped, loaded);
  EXPECT_EQ(destinations::platformLogo("twitch"), nullptr);
}
