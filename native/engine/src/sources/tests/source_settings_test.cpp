// The source commands that change how the switcher uses a picture, run through their handlers.
#include <gtest/gtest.h>

#include "main/handlers.h"

namespace {

using namespace engine;
using namespace std::chrono;
using sources::BlurMode;
using sources::Fit;

TEST(SourceCommands, AliasesSetReplaceAndRemove) {
  Engine e;
  auto& s = *e.source_settings;
  SourceAlias a{"cam1", std::string("cam2")};
  handle(e, a);
  EXPECT_EQ(s.aliases.at("cam1"), "cam2");
  SourceAlias self{"cam1", std::string("cam1")};
  handle(e, self);
  EXPECT_EQ(s.aliases.count("cam1"), 0u);
  handle(e, a);
  SourceAlias none{"cam1", std::nullopt};
  handle(e, none);
  EXPECT_TRUE(s.aliases.empty());
}

TEST(SourceCommands, OverlaysFadeAndTurnBackFromWhereTheyWere) {
  sources::SourceSettings s;
  auto t = steady_clock::now();
  sources::set_overlays(s, {"a", "b", "a"}, t);
  ASSERT_EQ(s.overlays.size(), 2u);
  EXPECT_TRUE(s.overlays[0].on);
  EXPECT_EQ(s.overlays[0].since, t);

  sources::set_overlays(s, {"b"}, t + seconds(2));  // a starts its fade-out
  EXPECT_FALSE(s.overlays[0].on);
  EXPECT_EQ(s.overlays[0].since, t + seconds(2));
  EXPECT_TRUE(s.overlays[1].on);
  EXPECT_EQ(s.overlays[1].since, t);  // unchanged
  sources::set_overlays(s, {"b"}, t + seconds(3));
  EXPECT_EQ(s.overlays[0].since, t + seconds(2));

  // 0.1 s into the fade-out, turned on again: the fade-in starts 0.35 s back.
  auto now = t + seconds(2) + milliseconds(100);
  sources::set_overlays(s, {"a", "b"}, now);
  EXPECT_TRUE(s.overlays[0].on);
  EXPECT_NEAR(duration<double>(now - s.overlays[0].since).count(), 0.35, 1e-6);

  sources::set_overlays(s, {}, now + seconds(5));
  EXPECT_FALSE(s.overlays[0].on);
  EXPECT_FALSE(s.overlays[1].on);
  EXPECT_EQ(s.overlays.size(), 2u);  // the switcher removes faded entries, not the command
}

TEST(SourceCommands, FitInspectAndBackgrounds) {
  Engine e;
  auto& s = *e.source_settings;
  EXPECT_EQ(s.fit.load(), static_cast<uint8_t>(Fit::Fill));
  const std::pair<const char*, Fit> fits[] = {{"fit", Fit::Fit}, {"stretch", Fit::Stretch}, {"Fit", Fit::Fill},
                                              {"", Fit::Fill},   {"fill", Fit::Fill}};
  for (auto [text, want] : fits) {
    FitMode f{text};
    handle(e, f);
    EXPECT_EQ(s.fit.load(), static_cast<uint8_t>(want)) << text;
  }
  Inspect i{"cam", true, true};
  handle(e, i);
  EXPECT_EQ(s.inspect.id, "cam");
  EXPECT_TRUE(s.inspect.bars && s.inspect.feed);

  // A mask needs settings first; then each accepted mask takes the next serial across sources.
  SourceBgMask early{"cam", 4, 2, "AAAAAAAAAAA="};
  handle(e, early);
  EXPECT_EQ(s.backgrounds.count("cam"), 0u);
  SourceBg bg{"cam", "light", 250};
  handle(e, bg);
  auto first = s.backgrounds.at("cam");
  EXPECT_EQ(first->blur, BlurMode::Light);
  EXPECT_EQ(first->touch, 1.0f);
  SourceBg low{"cam", "light", -5};
  handle(e, low);
  EXPECT_EQ(s.backgrounds.at("cam")->touch, 0.0f);  // level 0 with a blur still stores settings
  EXPECT_EQ(first->touch, 1.0f);                    // a reader's record never changes under it
  SourceBg other{"cam2", "strong", 50};
  handle(e, other);

  SourceBgMask seven{"cam", 4, 2, "AAAAAAAAAA=="};  // 7 bytes for a 4 x 2 mask
  handle(e, seven);
  EXPECT_EQ(s.backgrounds.at("cam")->mask_serial, 0u);
  SourceBgMask bad{"cam", 4, 2, "AAAA*AAAAAA="};
  handle(e, bad);
  SourceBgMask zero{"cam", 0, 2, "AAAAAAAAAAA="};
  handle(e, zero);
  EXPECT_EQ(s.backgrounds.at("cam")->mask, nullptr);
  SourceBgMask eight{"cam", 4, 2, "AAAAAAAAAAA="};
  handle(e, eight);
  SourceBgMask second{"cam2", 2, 2, "AQIDBA=="};
  handle(e, second);
  auto cam = s.backgrounds.at("cam"), cam2 = s.backgrounds.at("cam2");
  EXPECT_EQ(cam->mask_serial, 1u);
  EXPECT_EQ(cam->mask->size(), 8u);
  EXPECT_EQ(cam->mask_width, 4u);
  EXPECT_EQ(cam2->mask_serial, 2u);
  EXPECT_EQ(*cam2->mask, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(cam2->blur, BlurMode::Strong);

  // No blur at level 0 removes the settings and the mask with them.
  SourceBg off{"cam", "", 0};
  handle(e, off);
  EXPECT_EQ(s.backgrounds.count("cam"), 0u);
  handle(e, eight);
  EXPECT_EQ(s.backgrounds.count("cam"), 0u);
}

}  // namespace
