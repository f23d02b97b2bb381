// The dock's width, its resize edge, the search box, the verse list and the widgets, drawn in the
// kit's headless harness over a real Bible show with a small translation file.
#include "app/bible/dock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/bible/show.h"
#include "app/bible/tests/dock_rig.h"
#include "app/models/graphics/document.h"
#include "sys/tests/temp_folder.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"

namespace tavonel {
namespace {

using nlohmann::json;

struct DockRig : bibletest::DockShow {
  float width = 0;

  DockRig()
      : DockShow(ImVec2(1600, 2000), [](int v) {
          return v == 16 ? std::string("For God so loved the world") : "verse " + std::to_string(v) + " of light";
        }) {}
  void body() {
    show.tick(ImGui::GetTime());
    mwtest::inWindow("main", [&] {
      width = bibleDockWidth(dock, 1600);
      if (width > 0) drawBibleDock(dock, app, ImVec2(1600 - width, 36), ImVec2(width, 2000 - 62));
    });
  }
  void frames(int n) { h.frames(n, [&] { body(); }); }
  void frame() { h.frame([&] { body(); }); }
  void waitLoaded() {
    for (int i = 0; i < 1000 && (!show.bible || show.loadRunning()); ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(show.bible);
  }
};

// Ctrl+B (and a MIDI or remote "bibleDock") opens and closes the panel, but not in the simple
// Switcher view, which shows no Bible panel: the panel must not change there unseen.
TEST(BibleDock, TheShortcutTogglesThePanelOnlyInTheEditView) {
  DockRig r;
  r.settings["bibleDock"] = {{"open", false}, {"width", 400}};
  r.frame();
  r.app.simpleViewOn = true;
  bibleDockShortcut(r.dock, r.app);
  EXPECT_FALSE(isBibleDockOpen(r.dock));
  EXPECT_EQ(r.settings["bibleDock"]["open"], false);
  r.app.simpleViewOn = false;
  bibleDockShortcut(r.dock, r.app);
  EXPECT_TRUE(isBibleDockOpen(r.dock));
  EXPECT_EQ(r.settings["bibleDock"]["open"], true);
  bibleDockShortcut(r.dock, r.app);
  EXPECT_FALSE(isBibleDockOpen(r.dock));
}

TEST(BibleDock, WidthAnimatesAndReadsTheSavedWidth) {
  DockRig r;
  r.settings["bibleDock"] = {{"open", false}, {"width", 200}};
  r.frame();
  EXPECT_EQ(r.width, 0);
  toggleBibleDock(r.dock);
  EXPECT_EQ(r.settings["bibleDock"]["open"], true);
  EXPECT_TRUE(r.show.isStarted) << "opening starts the show";
  r.frames(6);  // 0.1 s of 0.22
  EXPECT_GT(r.width, 0);
  EXPECT_LT(r.width, 360);
  r.frames(12);
  EXPECT_EQ(r.width, 360) << "a saved width of 200 draws the minimum";
  toggleBibleDock(r.dock);
  r.frames(20);
  EXPECT_EQ(r.width, 0);

  // Read at once after an attach: a saved open dock shows its width in the first frame.
  DockRig q;
  q.settings["bibleDock"] = {{"open", true}, {"width", 500.0}};
  q.frame();
  EXPECT_EQ(q.width, 500);
  q.settings["bibleDock"] = {{"open", "yes"}};
  attachBibleDock(q.dock, &q.show, &q.settings, {});
  q.frames(20);
  EXPECT_EQ(q.width, 0) << "an open that is no boolean reads as closed";
}

TEST(BibleDock, DoubleClickResetSurvivesTheHeldButton) {
  DockRig r;
  r.settings["bibleDock"] = {{"open", true}, {"width", 600}};
  r.frames(2);
  ASSERT_EQ(r.width, 600);
  const float edge = 1600 - r.width;
  // A drag to the left widens the dock.
  r.h.drag(ImVec2(edge, 400), ImVec2(edge - 100, 400), 5, [&] { r.body(); });
  EXPECT_NEAR(r.dock.width, 700, 1);
  EXPECT_EQ(r.settings["bibleDock"]["width"], 700.0);
  r.frames(2);
  // Double-click on the edge, and keep the button down a few frames before letting go.
  const float e2 = 1600 - r.width;
  mwtest::Harness::mouseAt(ImVec2(e2, 400));
  r.frame();
  mwtest::Harness::mouseButton(true);
  r.frame();
  mwtest::Harness::mouseButton(false);
  r.frame();
  mwtest::Harness::mouseButton(true);
  r.frame();
  r.frames(3);
  mwtest::Harness::mouseButton(false);
  r.frame();
  EXPECT_EQ(r.dock.width, 480);
  EXPECT_EQ(r.settings["bibleDock"]["width"], 480.0);
  r.frames(20);
  EXPECT_EQ(r.width, 480);
}

TEST(BibleDock, TypedReferenceWordsSearchAndShiftClick) {
  DockRig r;
  r.settings["bibleDock"] = {{"open", true}, {"width", 480}};
  r.frames(2);
  r.waitLoaded();
  // The search box sits 44 + 12 below the dock's top, the field 30 from its left.
  const float x0 = 1600 - r.width + 12;
  r.h.click(ImVec2(x0 + 60, 36 + 56 + 18), [&] { r.body(); });
  mwtest::Harness::type("John 3:16");
  r.frame();
  r.h.key(40);  // Enter
  r.frame();
  r.frame();
  ASSERT_TRUE(r.show.shown);
  EXPECT_EQ(r.show.shown->ref, "John 3:16");
  EXPECT_EQ(r.dock.searchText[0], 0) << "the box empties after a jump";
  // Words search 0.3 s after the last key.
  r.h.click(ImVec2(x0 + 60, 36 + 56 + 18), [&] { r.body(); });
  mwtest::Harness::type("light");
  r.frame();
  r.frames(6);
  EXPECT_FALSE(r.show.searchState) << "not before 0.3 s";
  r.frames(20);
  ASSERT_TRUE(r.show.searchState);
  EXPECT_EQ(r.show.searchState->total, 29);
  // Escape returns to the chapter.
  r.h.key(41);
  r.frame();
  r.frame();
  EXPECT_FALSE(r.show.searchState);
  // Shift-click extends the shown verse to a range, both ways (rows of one line: 34 high, from 144
  // below the dock's top with the list's padding).
  ASSERT_TRUE(r.show.showReference({43, 3, 16, 18}, 0, false));
  r.show.browseVerse = 0;
  r.frames(2);
  auto rowY = [](int verse) { return 36.0f + 144 + 34 * (verse - 1) + 17; };
  auto shiftClick = [&](int verse) {
    mwtest::Harness::mouseAt(ImVec2(x0 + 100, rowY(verse)));
    r.frame();
    ImGui::GetIO().KeyShift = true;
    mwtest::Harness::mouseButton(true);
    r.frame();
    ImGui::GetIO().KeyShift = true;
    mwtest::Harness::mouseButton(false);
    r.frame();
    r.frames(25);  // past the double-click time
  };
  shiftClick(20);
  EXPECT_EQ(r.show.shown->ref, "John 3:16-20");
  shiftClick(10);
  EXPECT_EQ(r.show.shown->ref, "John 3:10-20");
  // A plain click shows one verse and is the verse SHOW takes.
  r.h.click(ImVec2(x0 + 100, rowY(5)), [&] { r.body(); });
  EXPECT_EQ(r.show.shown->ref, "John 3:5");
  EXPECT_EQ(r.dock.pickedVerse, 5);
}

// The pencil opens the graphics editor on the Bible graphic's workspace, made first when there is none.
TEST(BibleDock, ThePencilOpensTheEditorOnTheBibleWorkspace) {
  DockRig r;
  auto look = [&] { mwtest::inWindow("look", [&] { drawBibleLookRow(r.dock, r.app, ImVec2(0, 100), 400); }); };
  r.h.frames(2, look);
  r.h.click(ImVec2(400 - 32 + 16, 100 + 16), look);
  std::string id;
  for (const json& g : r.app.setup["graphics"])
    if (g.value("name", "") == "Bible") id = g.value("id", "");
  ASSERT_FALSE(id.empty()) << r.app.setup.dump();
  EXPECT_EQ(r.app.requests.takeTexts(), std::vector<std::string>{graphics::kEditGraphicRequest + id});
}

TEST(BibleDock, Widgets) {
  mwtest::Harness h;
  h.frame([&] {
    mwtest::inWindow("w", [&] {
      ImFont* f = ui::kit::fonts().interRegular13;
      EXPECT_EQ(fitText(f, "Genesis", 1000), "Genesis");
      const std::string cut = fitText(f, "Genesis", measureFontText(f, "Gen\u2026"));
      EXPECT_EQ(cut, "Gen\u2026");
      const std::string multi = fitText(f, "abc\u00e9\u00e9\u00e9", measureFontText(f, "abc\u00e9\u2026") + 0.5f);
      EXPECT_EQ(multi, "abc\u00e9\u2026") << "never half a character";
      EXPECT_EQ(fitText(f, "Genesis", 1), "");
      const float plain = drawSpacedCaps(f, ImVec2(0, 0), 0xffffff, "On air", false);
      EXPECT_NEAR(plain, measureFontText(f, "ON AIR") + 6 * 0.06f * ui::kit::fontPx(f), 0.5f);
      EXPECT_EQ(dockStepper("s", ImVec2(10, 10), ImVec2(100, 32), true, true, "a", "b"), 0);
      EXPECT_EQ(wrappedLineCount(f, "", 100), 0);
    });
  });
}

}  // namespace
}  // namespace tavonel
