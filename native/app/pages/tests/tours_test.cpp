// Guided tours: the tours file, starting by themselves, stepping, recording, and where the card goes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "app/pages/tours.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel::ui;
using nlohmann::json;

namespace {

constexpr int kEnter = 40, kEscape = 41, kLeft = 80, kRight = 79;

// One window, "mixer", that reports its parts as the test says, with its tour drawn after it.
struct MixerWindow {
  mwtest::Harness h;
  json settings = json::object();
  int saves = 0;
  bool reportBuses = true;
  bool mayStart = false;

  MixerWindow() {
    resetTours();
    loadToursText(R"({"mixer": [
      {"title": "Intro", "html": "The <b>mixer</b>."},
      {"target": "openBuses", "title": "Buses"},
      {"target": "thin", "title": "Never shown"},
      {"title": "Last", "doneLabel": "Done"}],
      "empty": []})");
  }
  ~MixerWindow() { resetTours(); }

  void frame() {
    h.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(100, 100));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("mixer");
      beginTourTargets("mixer");
      if (reportBuses) tourTarget("openBuses", ImVec2(150, 150), ImVec2(250, 180));
      tourTarget("thin", ImVec2(300, 300), ImVec2(301, 400));
      ImGui::End();
      drawTour("mixer", ImGui::GetMainViewport(), ImVec2(100, 100), ImVec2(1000, 700), &settings, [&] { ++saves; },
               mayStart);
    });
  }
  // A key, then the frame in which the tour settles on the step the key led to.
  void press(int key) {
    h.key(key);
    frame();
    frame();
  }
};

}  // namespace

TEST(Tours, OnlyAnObjectOfNonEmptyStepArraysGivesTours) {
  const std::pair<const char*, bool> cases[] = {{"", false},  {"[1]", false}, {"{bad", false},
                                                {"{\"mixer\": []}", false}, {"{\"mixer\": {}}", false},
                                                {"{\"mixer\": [{}]}", true}, {"{/*c*/\"mixer\": [{}]}", false}};
  for (const auto& [text, exists] : cases) {
    resetTours();
    loadToursText(text);
    EXPECT_EQ(tourExists("mixer"), exists) << text;
    startTour("mixer");
    EXPECT_EQ(tourActive(), exists) << text;
  }
  loadTours("/nonexistent/tours.json");
  EXPECT_FALSE(tourExists("mixer"));
  resetTours();
}

TEST(Tours, StepsSkipWhatIsNotOnScreenAndFinishingIsRecordedOnce) {
  MixerWindow w;
  startTour("mixer");
  w.frame();
  EXPECT_EQ(tourStepIndex(), 0);
  w.press(kEnter);
  EXPECT_EQ(tourStepIndex(), 1);
  w.press(kRight);  // over the one-pixel-wide target
  EXPECT_EQ(tourStepIndex(), 3);
  w.press(kLeft);  // back over it again
  EXPECT_EQ(tourStepIndex(), 1);
  w.h.key(kEnter);
  w.press(kEscape);  // Enter wins over Escape in the same frame
  EXPECT_EQ(tourStepIndex(), 3);
  EXPECT_EQ(w.saves, 0);
  w.press(kEnter);  // past the last step
  EXPECT_FALSE(tourActive());
  EXPECT_EQ(w.settings["tours"]["mixer"], true);
  EXPECT_EQ(w.saves, 1);

  // Done: it does not start by itself again, but a request starts it.
  w.mayStart = true;
  w.h.frames(60, [&] {});
  w.frame();
  EXPECT_FALSE(tourActive());
  startTour("mixer");
  EXPECT_TRUE(tourActive());
}

TEST(Tours, EscapeEndsTheTourAndATargetGoneFromTheWindowIsSkipped) {
  MixerWindow w;
  w.reportBuses = false;
  startTour("mixer");
  w.frame();
  w.press(kEnter);
  EXPECT_EQ(tourStepIndex(), 3);
  w.press(kLeft);
  EXPECT_EQ(tourStepIndex(), 0);  // nothing showable between: back to the first
  w.press(kEscape);
  EXPECT_FALSE(tourActive());
  EXPECT_EQ(w.settings["tours"]["mixer"], true);
}

TEST(Tours, StartsByItselfAfterItsDelayUnlessDoneOrTurnedOff) {
  for (const json& remembered : {json::object(), json{{"off", true}}, json{{"mixer", true}}, json{{"mixer", "yes"}}}) {
    MixerWindow w;
    w.mayStart = true;
    w.settings["tours"] = remembered;
    w.frame();  // first seen now
    w.h.frames(30, [&] {});  // 0.5 s
    w.frame();
    EXPECT_FALSE(tourActive()) << remembered;
    w.h.frames(15, [&] {});  // past 0.7 s
    w.frame();
    const bool starts = !remembered.contains("off") && !(remembered.contains("mixer") && remembered["mixer"] == true);
    EXPECT_EQ(tourActive(), starts) << remembered;
  }
}

TEST(Tours, ClosingTheTourWindowEndsTheTourUnrecorded) {
  MixerWindow w;
  startTour("mixer");
  w.frame();
  tourWindowClosed("other");
  EXPECT_TRUE(tourActive());
  tourWindowClosed("mixer");
  EXPECT_FALSE(tourActive());
  EXPECT_FALSE(w.settings.contains("tours"));
}

TEST(Tours, TheCardGoesWhereThereIsRoom) {
  struct Case {
    std::optional<TourRect> target;
    const char* preferred;
    char side;
    float x, y;
  };
  const float W = 1000, H = 700, cw = 340, ch = 200;
  const Case cases[] = {
      {std::nullopt, "", 'c', (W - cw) / 2, (H - ch) / 2},
      {TourRect{100, 100, 200, 150}, "", 'b', 12, 150 + 6 + 16},
      {TourRect{100, 600, 200, 650}, "top", 't', 12, 600 - 6 - 16 - ch},
      {TourRect{100, 100, 200, 150}, "top", 'b', 12, 172},   // no room above: below
      {TourRect{100, 400, 200, 690}, "", 'r', 200 + 6 + 16, (394 + 692) / 2 - ch / 2},
      {TourRect{0, 0, 1000, 700}, "left", 'o', 498 - cw / 2, 348 - ch / 2},
  };
  for (const Case& c : cases) {
    const TourCardPlacement p = placeTourCard(c.target, cw, ch, W, H, c.preferred, 6);
    EXPECT_EQ(p.side, c.side) << c.preferred;
    EXPECT_FLOAT_EQ(p.cardX, c.x) << c.side;
    EXPECT_FLOAT_EQ(p.cardY, c.y) << c.side;
  }
  // The arrow keeps 18 pixels from the card's near corner and 32 from its far one.
  const TourCardPlacement p = placeTourCard(TourRect{0, 100, 10, 120}, cw, ch, W, H, "bottom", 6);
  EXPECT_FLOAT_EQ(p.arrowX, p.cardX + 18);
  EXPECT_FLOAT_EQ(p.arrowY, p.cardY - 7);
}
