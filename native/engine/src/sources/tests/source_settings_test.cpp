// The source commands that change how the switcher uses a picture, run through their handlers.
#include <gtest/gtest.h>

#include <cmath>

#include "main/handlers.h"

namespace {

using namespace engine;
using namespace std::chrono;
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

TEST(SourceCommands, FitModes) {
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
}

}  // namespace

namespace {

TEST(SourceCommands, BackgroundSettingsAndMasks) {
  Engine e;
  auto& s = *e.source_settings;
  // A mask for a source without settings is dropped.
  EXPECT_FALSE(sources::set_background_mask(s, "cam", 2, 1, "AAA="));
  struct Case {
    const char* blur;
    float touch;
    int mode;
    float level;
    bool kept;
  } cases[] = {
      {"light", 50, 1, 0.5f, true}, {"strong", 0, 2, 0, true},   {"Strong", 150, 0, 1, true},
      {"medium", -5, 0, 0, false},  {"off", 0, 0, 0, false},      {"light", NAN, 1, 0, true},
  };
  for (const Case& c : cases) {
    SourceBg cmd{"cam", c.blur, c.touch};
    handle(e, cmd);
    auto b = sources::background_of(s, "cam");
    ASSERT_EQ(b != nullptr, c.kept) << c.blur << " " << c.touch;
    if (!b) continue;
    EXPECT_EQ(b->blur, c.mode) << c.blur;
    EXPECT_FLOAT_EQ(b->touch, c.level) << c.touch;
  }
  // Masks: bad base64, a zero side or too few bytes change nothing; a good one counts the serial up and
  // stays when the settings change.
  SourceBg on{"cam", "light", 0};
  handle(e, on);
  EXPECT_FALSE(sources::set_background_mask(s, "cam", 2, 1, "!!"));
  EXPECT_FALSE(sources::set_background_mask(s, "cam", 0, 1, "AAA="));
  EXPECT_FALSE(sources::set_background_mask(s, "cam", 2, 2, "AAA="));
  EXPECT_FALSE(sources::set_background_mask(s, "cam", 2, 1, "AP-8="));  // no alphabet to skip over
  EXPECT_EQ(sources::background_of(s, "cam")->mask, nullptr);
  SourceBgMask m{"cam", 2, 1, "AP8="};  // 0, 255
  handle(e, m);
  auto b = sources::background_of(s, "cam");
  ASSERT_TRUE(b && b->mask);
  EXPECT_EQ(*b->mask, (std::vector<uint8_t>{0, 255}));
  EXPECT_TRUE(b->draws());
  const uint64_t seq = b->mask_seq;
  handle(e, m);
  EXPECT_GT(sources::background_of(s, "cam")->mask_seq, seq);
  SourceBg strong{"cam", "strong", 20};
  handle(e, strong);
  EXPECT_EQ(sources::background_of(s, "cam")->mask_w, 2u);
  EXPECT_EQ(sources::background_of(s, "cam")->blur, 2);
}

}  // namespace
