// The source commands that change how the switcher uses a picture, run through their handlers.
#include <gtest/gtest.h>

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
