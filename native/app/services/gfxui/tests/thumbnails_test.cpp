#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/services/gfxui/gfxui.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::ui;
using nlohmann::json;

// A fresh sheet: its own texture, and an empty queue.
struct Sheet {
  mwtest::Harness h;
  ThumbnailSheet sheet;
  uint64_t texture;
  int32_t frame = 0;
  explicit Sheet(uint64_t t) : texture(t) {
    // Past the first 0.3 s of the interface clock, before which nothing is asked for.
    h.dt = 1;
    h.frame([] {});
    setThumbnailSheet(sheet, texture, 0);
    takeThumbnailRequests(sheet);
  }
  // One frame in which every key is drawn; whether each drew.
  std::vector<bool> draw(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::vector<bool> drew;
    h.frame([&] {
      setThumbnailSheet(sheet, texture, frame);
      mwtest::inWindow("t", [&] {
        for (const auto& [key, sig] : keys)
          drew.push_back(drawThumbnailCell(sheet, key, sig, {{"id", key}}, "lib", ImVec2(0, 0), ImVec2(32, 18), true));
      });
    });
    return drew;
  }
};

TEST(GraphicsThumbnails, CellsGoLowestFreeFirstThenToTheLeastRecentlyWanted) {
  Sheet s(101);
  s.h.dt = 0.5f;
  std::vector<std::pair<std::string, std::string>> all;
  for (int i = 0; i < 36; ++i) all.push_back({"k" + std::to_string(i), "1"});
  s.draw(all);
  auto sent = takeThumbnailRequests(s.sheet);
  ASSERT_EQ(sent.size(), 36u);
  for (int i = 0; i < 36; ++i) {
    EXPECT_EQ(sent[size_t(i)]["tile"], i);
    EXPECT_EQ(sent[size_t(i)]["type"], "thumb");
    EXPECT_EQ(sent[size_t(i)]["kind"], "lib");
    EXPECT_EQ(sent[size_t(i)]["editor"], true);
  }
  // Every cell was wanted in this frame: a 37th key gets none yet.
  all.push_back({"k36", "1"});
  s.draw(all);
  EXPECT_TRUE(takeThumbnailRequests(s.sheet).empty());
  // k0..k34 and k36 drawn again: k35 was wanted longest ago, so k36 takes its cell.
  std::vector<std::pair<std::string, std::string>> most(all.begin(), all.begin() + 35);
  most.push_back({"k36", "1"});
  s.draw(most);
  sent = takeThumbnailRequests(s.sheet);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["tile"], 35);
  EXPECT_EQ(thumbnailSlotKeys(s.sheet)[35], "k36");
  // k35 asks again and takes a cell back from the least recently wanted key.
  s.draw({{"k35", "1"}});
  sent = takeThumbnailRequests(s.sheet);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["item"]["id"], "k35");
}

TEST(GraphicsThumbnails, OneCommandPerSignatureAtMostEveryThirdOfASecondAndReadyAfterTwoSheetFrames) {
  Sheet s(202);
  s.h.dt = 0.05f;
  for (int i = 0; i < 5; ++i) s.draw({{"a", "1"}});
  EXPECT_EQ(takeThumbnailRequests(s.sheet).size(), 1u);
  // Not drawn before the sheet moved on two frames and 0.1 s passed.
  s.frame = 1;
  EXPECT_FALSE(s.draw({{"a", "1"}})[0]);
  s.frame = 2;
  EXPECT_TRUE(s.draw({{"a", "1"}})[0]);
  // Two changes within 0.3 s: one command now, the second later; the old picture stays meanwhile.
  s.h.dt = 0.4f;
  s.draw({{"a", "1"}});
  s.h.dt = 0.05f;
  EXPECT_TRUE(s.draw({{"a", "2"}})[0]);
  EXPECT_TRUE(s.draw({{"a", "3"}})[0]);
  EXPECT_EQ(takeThumbnailRequests(s.sheet).size(), 1u);
  s.h.dt = 0.4f;
  s.draw({{"a", "3"}});
  const auto later = takeThumbnailRequests(s.sheet);
  EXPECT_EQ(later.size(), 1u);
  // A new sheet texture forgets every cell: the key is asked for again.
  s.texture = 203;
  s.draw({{"a", "3"}});
  EXPECT_EQ(takeThumbnailRequests(s.sheet).size(), 1u);
  // No sheet: nothing is drawn or queued.
  s.texture = 0;
  EXPECT_FALSE(s.draw({{"b", "1"}})[0]);
  EXPECT_TRUE(takeThumbnailRequests(s.sheet).empty());
}

TEST(GraphicsThumbnails, RetryIsHonouredFortyTimesInARow) {
  Sheet s(303);
  s.h.dt = 0.4f;
  s.draw({{"r", "1"}});
  ASSERT_EQ(takeThumbnailRequests(s.sheet).size(), 1u);
  int resent = 0;
  for (int i = 0; i < 41; ++i) {
    setThumbnailResult(s.sheet, 0, "retry");
    s.draw({{"r", "1"}});
    resent += static_cast<int>(takeThumbnailRequests(s.sheet).size());
  }
  EXPECT_EQ(resent, 40);
  setThumbnailResult(s.sheet, 0, "dark");
  EXPECT_EQ(thumbnailAnswer(s.sheet, "r"), "dark");
  setThumbnailResult(s.sheet, 0, "retry");
  s.draw({{"r", "1"}});
  EXPECT_EQ(takeThumbnailRequests(s.sheet).size(), 1u) << "an answer resets the count";
  setThumbnailResult(s.sheet, 36, "retry");
  setThumbnailResult(s.sheet, -1, "x");
  setThumbnailResult(s.sheet, 5, "x");  // a free cell
  EXPECT_EQ(thumbnailAnswer(s.sheet, "nobody"), "");
}

TEST(GraphicsThumbnails, MainWindowCardsAskForTheirGraphicAndKeepTheSheetDrawingUntilReady) {
  Sheet s(404);
  s.h.dt = 0.2f;
  const json g = {{"id", "g1"}, {"type", "workspace"}, {"name", "Score"}, {"layers", json::array()}};
  auto card = [&](const json& graphic) {
    bool drew = false;
    s.h.frame([&] {
      setThumbnailSheet(s.sheet, s.texture, s.frame);
      mwtest::inWindow("t", [&] { drew = drawGraphicCardThumbnail(s.sheet, graphic, ImVec2(0, 0), ImVec2(64, 36)); });
    });
    return drew;
  };
  // Long after any card waited: the thumbs view may rest.
  s.h.dt = 2;
  s.h.frame([] {});
  EXPECT_FALSE(thumbnailsWantedRecently(s.sheet));
  s.h.dt = 0.2f;
  EXPECT_FALSE(card(g));
  auto sent = takeThumbnailRequests(s.sheet);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], json({{"type", "thumb"}, {"tile", 0}, {"kind", "card"}, {"item", g}, {"editor", false}}));
  EXPECT_EQ(thumbnailSlotKeys(s.sheet)[0], "card:g1");
  EXPECT_TRUE(thumbnailsWantedRecently(s.sheet)) << "waiting for its picture";
  s.frame = 2;
  EXPECT_TRUE(card(g));
  // Ready and unchanged: no longer waiting, so the view rests 1.5 s later.
  for (int i = 0; i < 8; ++i) card(g);
  EXPECT_FALSE(thumbnailsWantedRecently(s.sheet));
  EXPECT_TRUE(takeThumbnailRequests(s.sheet).empty());
  // An edited graphic is asked for again and wakes the view.
  json edited = g;
  edited["name"] = "Score 2";
  EXPECT_TRUE(card(edited)) << "the old picture stays until the new one is drawn";
  EXPECT_EQ(takeThumbnailRequests(s.sheet).size(), 1u);
  EXPECT_TRUE(thumbnailsWantedRecently(s.sheet));
  // No id: nothing drawn, nothing asked, nothing woken.
  s.h.dt = 2;
  s.h.frame([] {});
  EXPECT_FALSE(card({{"type", "workspace"}}));
  EXPECT_TRUE(takeThumbnailRequests(s.sheet).empty());
  EXPECT_FALSE(thumbnailsWantedRecently(s.sheet));
}

TEST(GraphicsThumbnails, OnlyCardsThatShowSqueezebacksAreSignedByTheSqueezebackList) {
  const json plain = {{"id", "g1"}, {"name", "squeeze me"}};
  const json squeeze = {{"id", "g2"}, {"layers", json::array({{{"type", "squeeze"}}})}};
  ThumbnailSheet sheet;
  const std::string plainBefore = graphicCardSignature(sheet, plain);
  const std::string squeezeBefore = graphicCardSignature(sheet, squeeze);
  bumpSqueezeGeneration(sheet);
  EXPECT_EQ(graphicCardSignature(sheet, plain), plainBefore);
  EXPECT_NE(graphicCardSignature(sheet, squeeze), squeezeBefore);
  // FNV-1a 64 of the compact text.
  EXPECT_EQ(graphicCardSignature(sheet, json::object()), "645223143103797797") << "\"{}\"";
}

}  // namespace
