// The Control view: the multiview board's frame and tiles, the deck's slots and mappings, and the
// controls acting on the application state through a headless window.
#include <gtest/gtest.h>

#include <string>

#include "app/mainwindow/control_deck.h"
#include "app/mainwindow/control_view.h"
#include "app/mainwindow/multiview.h"
#include "app/mainwindow/switcher_view.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel;
using namespace tavonel::ui;

namespace {

void addInputs(AppState& app, std::initializer_list<int> numbers) {
  for (int n : numbers) {
    Input in;
    in.num = n;
    in.name = "Cam " + std::to_string(n);
    in.id = "in" + std::to_string(n);
    in.sourceId = "s" + std::to_string(n);
    app.inputs.push_back(std::move(in));
  }
}

}  // namespace

TEST(Multiview, BoardKeepsItsProportionsAndCentres) {
  struct {
    float x, y, w, h, k, ox, oy;
  } cases[] = {
      {0, 0, 1712, 1072, 1, 0, 0},
      {10, 20, 3424, 1072, 1, 10 + 856, 20},       // wide: centred across
      {0, 0, 856, 4000, 0.5f, 0, 1732},             // tall: centred down
      {0, 0, 1000, 700, 1000.0f / 1712, 0, 37},     // (700 - 626.17) / 2 rounds to 37
  };
  for (const auto& c : cases) {
    const BoardFrame b = boardFrame(c.x, c.y, c.w, c.h);
    EXPECT_FLOAT_EQ(b.k, c.k) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(b.ox, c.ox) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(b.oy, c.oy) << c.w << "x" << c.h;
  }
  const BoardFrame b = boardFrame(0, 0, 856, 536);
  EXPECT_FLOAT_EQ(b.at(1712, 1072).x, 856);
  EXPECT_FLOAT_EQ(b.size(100, 10).x, 50);
}

TEST(Multiview, FourTilesBecomeEightAtTheFifthInput) {
  EXPECT_EQ(tileCount(0), 4);
  EXPECT_EQ(tileCount(4), 4);
  EXPECT_EQ(tileCount(5), 8);
  EXPECT_EQ(tileCount(20), 8);
  const TileSpot big = tileSpot(4, 3);
  EXPECT_FLOAT_EQ(big.x, 1284);
  EXPECT_FLOAT_EQ(big.y, 490);
  EXPECT_FLOAT_EQ(big.h, 240);
  const TileSpot small = tileSpot(5, 5);
  EXPECT_FLOAT_EQ(small.x, 432);
  EXPECT_FLOAT_EQ(small.y, 614);
  EXPECT_FLOAT_EQ(small.h, 116);
}

TEST(Multiview, LabelsOfInputs) {
  AppState app;
  addInputs(app, {1, 7});
  app.inputs[1].name.clear();
  EXPECT_EQ(inputLabel(app, 0), "Cam 1");
  EXPECT_EQ(inputLabel(app, 1), "7");
  EXPECT_EQ(inputLabel(app, 2), "");
  EXPECT_EQ(inputLabel(app, -1), "");
}

TEST(ControlDeck, SlotsFindInputsByNumberThenPosition) {
  AppState app;
  addInputs(app, {1, 2, 5});
  struct {
    int slot, index;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {5, 2}, {4, -1}, {10, -1}, {0, -1}};
  for (const auto& c : cases) EXPECT_EQ(app.inputForSlot(c.slot), c.index) << "slot " << c.slot;
}

TEST(ControlDeck, TbarFaderAndKnobMappings) {
  // The T-bar: the handle's top runs from 774 to 974; a grab keeps the pointer's place on the handle.
  EXPECT_FLOAT_EQ(tbarHandleTop(0), 774);
  EXPECT_FLOAT_EQ(tbarHandleTop(1), 974);
  EXPECT_FLOAT_EQ(tbarHandleTop(7), 974);
  EXPECT_DOUBLE_EQ(tbarFromPointer(774 + 10 + 100, 10), 0.5);
  EXPECT_DOUBLE_EQ(tbarFromPointer(0, 10), 0);
  EXPECT_DOUBLE_EQ(tbarFromPointer(5000, 10), 1);
  // The fader: top of travel is full level, and back.
  struct {
    float value, offset;
  } fader[] = {{1, 10}, {0, 218}, {0.5f, 114}, {2, 10}, {-1, 218}};
  for (const auto& f : fader) EXPECT_FLOAT_EQ(faderOffset(f.value), f.offset) << f.value;
  EXPECT_FLOAT_EQ(faderValue(10), 1);
  EXPECT_FLOAT_EQ(faderValue(218), 0);
  EXPECT_FLOAT_EQ(faderValue(500), 0);
  // Knobs: 200 units of downward drag cover the range; the pointer runs -135..135 degrees.
  EXPECT_FLOAT_EQ(knobValue(1 - 0.2f, 100), 0.7f);
  EXPECT_FLOAT_EQ(knobValue(0.5f, -300), 0);
  EXPECT_FLOAT_EQ(knobValue(0.5f, 300), 1);
  EXPECT_FLOAT_EQ(knobAngle(0), -135);
  EXPECT_FLOAT_EQ(knobAngle(0.5f), 0);
  EXPECT_FLOAT_EQ(knobAngle(1), 135);
  EXPECT_FLOAT_EQ(controlTabBoxX(0, 100, 151), -26);  // narrower than the box: not clamped
}

namespace {

struct ViewUnderTest {
  AppState& app;
  SwitcherFrame frame;
  ControlMemory memory;
  void operator()() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1712, 1114));
    ImGui::Begin("view", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    simpleView(app, frame, memory, ImVec2(0, 0), 1712, 1072 + 42 * tavonel::ui::kit::scale);
    ImGui::End();
  }
};

}  // namespace

TEST(ControlView, DeckAndTilesWriteTheApplicationState) {
  mwtest::Harness h({1712, 1200});
  AppState app;
  addInputs(app, {1, 2, 3});
  app.previewIndex = 1;
  app.programIndex = 0;
  app.simpleViewOn = true;
  ViewUnderTest view{app};
  const float top = 42 * kit::scale;  // the board starts under the title bar, at scale 1
  h.frame([&] { view(); });
  const BoardFrame B = boardFrame(0, top, 1712, 1072);
  ASSERT_FLOAT_EQ(B.k, 1);

  // PROGRAM row key 3: Preview becomes input 3 and a cut is asked for.
  h.click(B.at(46 + 92 * 2 + 43, 794 + 41), [&] { view(); });
  EXPECT_EQ(app.previewIndex, 2);
  EXPECT_TRUE(app.cutRequested);
  app.cutRequested = false;
  // PREVIEW row key 2 puts input 2 on Preview and empties the graphic on Preview; key 5 has no input.
  app.previewGfx = "g1";
  h.click(B.at(46 + 92 + 43, 936 + 41), [&] { view(); });
  EXPECT_EQ(app.previewIndex, 1);
  EXPECT_TRUE(app.previewGfx.empty());
  EXPECT_FALSE(app.cutRequested);
  h.click(B.at(46 + 92 * 4 + 43, 936 + 41), [&] { view(); });
  EXPECT_EQ(app.previewIndex, 1);

  // Transition type and rate keys.
  h.click(B.at(1123 + 65 * 3 + 30, 922 + 28), [&] { view(); });
  EXPECT_EQ(app.fx, "Wipe");
  h.click(B.at(1123 + 65 * 4 + 30, 990 + 28), [&] { view(); });
  EXPECT_EQ(app.fxMs, 2000);

  // The T-bar dragged to the very bottom stores exactly 1 and raises moved, then released.
  bool moved = false;
  h.drag(B.at(1047, 774 + 30), B.at(1047, 1300), 4, [&] { view(); }, [&] { moved = moved || app.tbarMoved; });
  EXPECT_DOUBLE_EQ(app.tbarPosition, 1.0);
  EXPECT_TRUE(moved);
  EXPECT_TRUE(app.tbarReleased);
  // With a graphic on Preview the handle does not move.
  app.tbarPosition = 0;
  app.tbarMoved = app.tbarReleased = false;
  app.previewGfx = "g1";
  h.drag(B.at(1047, 774 + 30), B.at(1047, 1300), 4, [&] { view(); });
  EXPECT_DOUBLE_EQ(app.tbarPosition, 0.0);
  EXPECT_FALSE(app.tbarMoved);
  app.previewGfx.clear();

  // The master fader dragged to the top reads full level.
  app.masterFader = 0.5f;
  h.drag(B.at(1576, 754 + faderOffset(0.5f) + 20), B.at(1576, 700), 4, [&] { view(); });
  EXPECT_FLOAT_EQ(app.masterFader, 1.0f);

  // A tile click puts its input on Preview; a double click cuts it. The frame loop cuts between frames,
  // as the program's does, so the second click's release comes after the cut.
  const auto cutThenView = [&] {
    if (app.cutRequested) {
      app.swapProgramPreview();
      app.cutRequested = false;
    }
    view();
  };
  h.click(B.at(858 + 200, 490 + 120), cutThenView);
  EXPECT_EQ(app.previewIndex, 2);
  EXPECT_FALSE(app.cutRequested);
  ASSERT_EQ(app.programIndex, 0);
  h.click(B.at(432 + 200, 490 + 120), cutThenView);
  h.click(B.at(432 + 200, 490 + 120), cutThenView);
  h.frame(cutThenView);
  EXPECT_EQ(app.programIndex, 1);
  EXPECT_EQ(app.previewIndex, 0);  // what was on Program, not the tile again
  EXPECT_FALSE(app.cutRequested);
  app.programIndex = 0;
  app.previewIndex = 1;
  // The empty fourth tile takes no click.
  app.cutRequested = false;
  h.click(B.at(1284 + 200, 490 + 120), [&] { view(); });
  EXPECT_EQ(app.previewIndex, 1);

  // The Audio tab (right of the middle of the bar) replaces the board: its keys no longer act. It stays
  // chosen after leaving the view; Close leaves it from the next frame.
  const float middle = controlTabBoxX(0, 1712, 0);
  h.click(ImVec2(middle + 30, 6 + 15), [&] { view(); });
  h.click(B.at(46 + 43, 936 + 41), [&] { view(); });
  EXPECT_EQ(app.previewIndex, 1);
  h.click(ImVec2(1712 - 20, 8 + 13), [&] { view(); });
  EXPECT_FALSE(app.simpleViewOn);
  app.simpleViewOn = true;
  h.click(B.at(46 + 43, 936 + 41), [&] { view(); });
  EXPECT_EQ(app.previewIndex, 1);
  // Back on Switcher, the bus keys act again.
  h.click(ImVec2(middle - 30, 6 + 15), [&] { view(); });
  h.click(B.at(46 + 43, 936 + 41), [&] { view(); });
  EXPECT_EQ(app.previewIndex, 0);
}
