// The speech engine section: each card's state from the speech status, and the shipped section drawn
// headless with its buttons pressed.
#include <gtest/gtest.h>

#include "app/settings_pages/speech_section.h"
#include "app/settings_pages/tests/shipped_page.h"

using namespace tavonel;
using namespace tavonel::ui;
using nlohmann::json;

namespace {

const json kList = {{"items", json::array({{{"id", "vosk"}, {"title", "Built-in"}, {"mb", 29}},
                                           {{"id", "base.en"}, {"title", "Base"}, {"mb", 142}, {"rec", true}},
                                           {{"id", "small"}, {"title", "Small"}, {"mb", 488}, {"all", true}}})},
                    {"use", "Use"},
                    {"downloadUse", "Download and use ({size})"},
                    {"inUse", "In use"}};

const SpeechCard& card(const std::vector<SpeechCard>& cards, const std::string& id) {
  for (const SpeechCard& c : cards)
    if (c.id == id) return c;
  throw std::runtime_error(id);
}

TEST(SpeechSection, CardsFollowTheStatusAndTheSettings) {
  AppState app;
  app.speechStatus.whisperPresent = true;
  app.speechStatus.installedModels = {{"small", true}};
  app.speechStatus.voskBytes = 28557013;
  auto cards = speechCards(app, nullptr, kList);
  EXPECT_TRUE(card(cards, "vosk").inUse);  // no "speech" settings: the built-in engine
  EXPECT_EQ(card(cards, "vosk").mainButton, "");
  EXPECT_EQ(card(cards, "vosk").mb, 29);  // the size of the model this copy fetches
  EXPECT_EQ(card(cards, "base.en").mainButton, "Download and use (142 MB)");
  EXPECT_FALSE(card(cards, "base.en").removeShown);
  EXPECT_EQ(card(cards, "small").mainButton, "Use");
  EXPECT_TRUE(card(cards, "small").removeShown);

  const json whisper = {{"speech", {{"engine", "whisper"}, {"model", "small"}}}};
  cards = speechCards(app, &whisper, kList);
  EXPECT_TRUE(card(cards, "small").inUse);
  EXPECT_FALSE(card(cards, "small").removeShown);  // never the model in use
  EXPECT_EQ(card(cards, "vosk").mainButton, "Use");

  app.modelDownloading = "base.en";
  app.speechStatus.bytesTotal = 0;
  cards = speechCards(app, &whisper, kList);
  EXPECT_TRUE(card(cards, "base.en").downloading);
  EXPECT_EQ(card(cards, "base.en").percent, -1);  // "..." until the size is known
  EXPECT_EQ(card(cards, "base.en").mainButton, "");
  app.speechStatus.bytesTotal = 1000;
  app.speechStatus.bytesDone = 427;
  EXPECT_EQ(card(speechCards(app, &whisper, kList), "base.en").percent, 42);

  app.modelDownloading.clear();
  app.modelDownloadError = "the server answered 404";
  app.modelLastAsked = "base.en";
  cards = speechCards(app, &whisper, kList);
  EXPECT_TRUE(card(cards, "base.en").failed);
  EXPECT_FALSE(card(cards, "small").failed);

  app.speechStatus.whisperPresent = false;
  cards = speechCards(app, nullptr, kList);
  EXPECT_TRUE(card(cards, "small").engineMissing);
  EXPECT_EQ(card(cards, "small").mainButton, "");
  EXPECT_TRUE(card(cards, "small").removeShown);  // an installed model can still be removed
}

using SpeechPage = tavonel::test::ShippedSettingsPage;

TEST(SpeechSection, TheShippedSectionDownloadsSwitchesAndRemoves) {
  SpeechPage p;
  p.app.speechStatus.whisperPresent = true;
  p.app.speechStatus.installedModels = {{"small", true}};
  p.selectTab("speech");
  ImVec2 at;
  ASSERT_TRUE(p.find("In use", &at));
  ASSERT_TRUE(p.find("Download and use (148 MB)", &at));
  p.click(ImVec2(at.x + 8, at.y + 4));
  EXPECT_EQ(p.app.modelDownloadRequest, "base.en");
  EXPECT_EQ(p.app.modelLastAsked, "base.en");

  p.app.modelDownloading = "base.en";
  p.app.speechStatus.bytesDone = 50;
  p.app.speechStatus.bytesTotal = 200;
  p.frames(2);
  EXPECT_TRUE(p.find("25%", &at));

  ASSERT_TRUE(p.find("Remove", &at));
  p.click(ImVec2(at.x + 8, at.y + 4));
  EXPECT_EQ(p.app.modelRemoveRequest, "small");
  ASSERT_TRUE(p.find("Use", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  EXPECT_EQ(p.settings["speech"]["engine"], "whisper");
  EXPECT_EQ(p.settings["speech"]["model"], "small");
  EXPECT_FALSE(p.saves.empty());
  p.frames(2);
  EXPECT_TRUE(p.find("Spoken language", &at));  // a multilingual model in use
}

// A badge stands clear of the name before it: the name is measured as wide as it is drawn.
TEST(SpeechSection, BadgesStandClearOfTheNames) {
  SpeechPage p;
  p.app.speechStatus.whisperPresent = true;
  p.selectTab("speech");
  p.frames(2);
  float nameEnd = -1, badge = -1;
  for (const tavonel::testing::DrawnText& t : tavonel::testing::drawnTexts()) {
    const std::string name = "Built-inrecogniser";  // after the engine's letter in its tile
    if (t.text.size() >= name.size() && t.text.compare(t.text.size() - name.size(), name.size(), name) == 0)
      nameEnd = t.glyphs.back().second.x;
    if (t.text.rfind("Inuse", 0) == 0) badge = t.pos.x;
  }
  std::string runs;
  for (const tavonel::testing::DrawnText& t : tavonel::testing::drawnTexts()) runs += t.text + "|";
  ASSERT_GE(nameEnd, 0) << "the built-in engine's name\n" << runs;
  ASSERT_GE(badge, 0) << "its In use badge";
  // The name's last glyph ("r") is about 6 pixels wide; 8 units of gap and 6 of the badge's inset follow.
  EXPECT_GE(badge - nameEnd, 6 + 8 + 6 - 2);
}

}  // namespace
