// The switcher view in the headless harness: its layout at narrow and wide windows, the card steps,
// the monitors with and without pictures, the side panel's fold, and input numbers typed on the keys.
#include <gtest/gtest.h>

#include <utility>

#include <nlohmann/json.hpp>
#include <SDL_scancode.h>

#include <optional>
#include <vector>

#include "app/mainwindow/inputs_panel.h"
#include "app/mainwindow/switcher_view.h"
#include "app/services/shortcuts/shortcuts.h"
#include "app/pages/tours.h"
#include "app/mainwindow/tests/harness/fake_engine.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/theme.h"
#include "sys/process.h"

using tavonel::AppState;
using tavonel::Input;
using tavonel::ProjectRequest;
namespace ui = tavonel::ui;
namespace host = tavonel::host;

namespace {

void addInputs(AppState& st, std::initializer_list<int> numbers) {
  for (int n : numbers) {
    Input in;
    in.num = n;
    in.name = "Input " + std::to_string(n);
    in.kind = "test";
    in.sourceId = "s" + std::to_string(n);
    st.inputs.push_back(std::move(in));
  }
}

}  // namespace

TEST(SwitcherLayout, MonitorsShareTheWidthAndKeepTheirMinimums) {
  mwtest::Harness h;
  AppState st;
  struct Row {
    float w, h;
    float monitorWidth, monitorHeight, cardPicture;
  };
  // Monitor width max((W - 198) / 2 - 31, 160); height the least of M x 9/16, 0.42 H and
  // max(H - 340 - card height, 140). Cards are 168, 188 or 212 wide by the window's width.
  const Row rows[] = {
      {1920, 1080, 830, 453.6f, 212},      // wide: 0.42 H decides
      {2560, 1440, 1150, 604.8f, 212},
      {1000, 700, 370, 208.125f, 168},     // narrow: 16:9 of the width decides
      {500, 1080, 160, 90, 168},           // narrower than the minimum: 160 wide, 16:9 of that
      {1920, 600, 830, 140, 212},          // low: the height floor of 140
      {1300, 800, 520, 292.5f, 188},       // medium cards, 16:9 of the width decides
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
    const ui::SwitcherLayout L = ui::switcherLayout(ImVec2(0, 0), ImVec2(r.w, r.h), st);
    EXPECT_FLOAT_EQ(L.monitorWidth, r.monitorWidth);
    EXPECT_NEAR(L.monitorHeight, r.monitorHeight, 0.01);
    EXPECT_FLOAT_EQ(L.cards.pictureWidth, r.cardPicture);
    // The group is centred, never nearer than 8 to the left edge, and in order: Preview, its meter,
    // the bar, the Program meter, Program.
    EXPECT_GE(L.preview.x, 8);
    EXPECT_FLOAT_EQ(L.previewMeter.x, L.preview.x + L.monitorWidth + 8);
    EXPECT_FLOAT_EQ(L.bar.x, L.preview.x + L.monitorWidth + 47);
    EXPECT_FLOAT_EQ(L.programMeter.x, L.bar.x + 150 + 16);
    EXPECT_FLOAT_EQ(L.program.x, L.programMeter.x + 31);
    EXPECT_FLOAT_EQ(L.preview.y, 44);
    EXPECT_GE(L.inputsPanelSize.y, 60);
    EXPECT_FLOAT_EQ(L.statusBar.y, r.h - 26);
    EXPECT_FLOAT_EQ(L.destinations.y, r.h - 78);
    EXPECT_FLOAT_EQ(L.inputTabs.y, r.h - 110);
  }
}

TEST(SwitcherLayout, CardsStepAtTheirWidthsInUnits) {
  struct Row {
    float width, scale, picture, strip;
  };
  const Row rows[] = {{1100, 1, 168, 30}, {1101, 1, 188, 32}, {1500, 1, 188, 32}, {1501, 1, 212, 36},
                      {2200, 2, 336, 60}, {2202, 2, 376, 64}, {3002, 2, 424, 72}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.width);
    const ui::CardMetrics m = ui::cardMetricsFor(r.width, r.scale);
    EXPECT_FLOAT_EQ(m.pictureWidth, r.picture);
    EXPECT_FLOAT_EQ(m.stripWidth, r.strip);
    EXPECT_FLOAT_EQ(m.outerWidth, r.picture + 4 * r.scale + r.strip);
    EXPECT_FLOAT_EQ(m.height, (22 + 3 + 28) * r.scale + r.picture * 9 / 16);
  }
}

TEST(SwitcherLayout, TheBarGrowsBelowShortMonitorsButNotPastItsLimits) {
  mwtest::Harness h;
  AppState st;
  const ui::TransitionBarSizes s = ui::transitionBarSizes();
  EXPECT_FLOAT_EQ(s.tall, s.compact + 28);
  // Tall monitors: the bar is the monitor's height and 8.
  ui::SwitcherLayout L = ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 1080), st);
  EXPECT_FLOAT_EQ(L.barHeight, L.monitorHeight + 8);
  // Short monitors (140): at most F + 88, and not below max(tall, F + 8).
  L = ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 600), st);
  EXPECT_FLOAT_EQ(L.barHeight, std::min(140.f + 88, std::max(s.tall, 148.f)));
}

TEST(SwitcherLayout, TheSidePanelKeepsItsWidthWithinLimitsAndFoldsAway) {
  mwtest::Harness h;
  AppState st;
  EXPECT_FLOAT_EQ(ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 1080), st).sideWidth, 350);  // default
  EXPECT_FLOAT_EQ(ui::switcherLayout(ImVec2(0, 0), ImVec2(1000, 1080), st).sideWidth, 300);  // 0.3 W
  st.baySideWidth = 100;  // below the minimum
  EXPECT_FLOAT_EQ(ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 1080), st).sideWidth, 240);
  st.baySideWidth = 5000;  // above 0.6 W
  EXPECT_FLOAT_EQ(ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 1080), st).sideWidth, 1152);
  st.baySideWidth = 400;
  st.baySideHidden = true;
  const ui::SwitcherLayout L = ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 1080), st);
  EXPECT_FLOAT_EQ(L.sideWidth, 400);  // folding keeps the width
  EXPECT_FLOAT_EQ(L.inputsRight, 1920 - 8 + 12);
}

TEST(SwitcherView, MonitorsShowTheEnginePicturesOrTheirPlaceholders) {
  mwtest::Harness h;
  mwtest::FakeEngine engine;
  AppState st;
  addInputs(st, {1, 2});
  engine.showMonitors({41, 42}, 0, 1);
  ui::SwitcherFrame fr;
  ui::SwitcherMemory memory;
  fr.engine = &engine.client();
  fr.pictures = engine.pictures();
  h.frame([&] { ui::drawSwitcher(st, fr, memory); });
  const ui::SwitcherLayout L = ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 1080), st);
  const ui::Fit16x9 pvw = ui::fit16x9(L.preview, ImVec2(L.monitorWidth, L.monitorHeight));
  const ui::Fit16x9 pgm = ui::fit16x9(L.program, ImVec2(L.programBoxWidth, L.monitorHeight));
  bool sawPreview = false, sawProgram = false;
  for (const mwtest::DrawnPicture& p : mwtest::drawnPictures()) {
    if (p.texture == mwtest::FakeEngine::textureOf(42)) {
      sawPreview = true;
      EXPECT_FLOAT_EQ(p.min.x, pvw.min.x);
      EXPECT_FLOAT_EQ(p.max.y, pvw.max.y);
    }
    if (p.texture == mwtest::FakeEngine::textureOf(41)) {
      sawProgram = true;
      EXPECT_FLOAT_EQ(p.min.x, pgm.min.x);
      EXPECT_FLOAT_EQ(p.max.x, pgm.max.x);
    }
  }
  EXPECT_TRUE(sawPreview);
  EXPECT_TRUE(sawProgram);
  // The boxes are black behind the pictures; the meters sit beside them.
  EXPECT_TRUE(mwtest::drewColourIn(IM_COL32(0, 0, 0, 255), L.preview, L.preview));
  EXPECT_TRUE(mwtest::drewColourIn(tavonel::ui::kit::colour(tavonel::ui::kit::tokens.bg2), L.programMeter,
                                   ImVec2(L.programMeter.x + 23, L.programMeter.y + L.monitorHeight)));

  // Without an engine client every monitor shows its placeholder, whatever pictures are left over.
  fr.engine = nullptr;
  h.frame([&] { ui::drawSwitcher(st, fr, memory); });
  EXPECT_TRUE(mwtest::drawnPictures().empty());
  EXPECT_TRUE(mwtest::drewColourIn(tavonel::ui::kit::colour(tavonel::ui::kit::tokens.textFaint), L.preview,
                                   ImVec2(L.preview.x + L.monitorWidth, L.preview.y + L.monitorHeight)));
}

namespace {

// The font's triangles (their texture places, in drawing order) inside a rectangle of the last frame:
// what text is written there.
std::vector<float> glyphsIn(ImVec2 min, ImVec2 max) {
  std::vector<float> out;
  const ImDrawData* data = ImGui::GetDrawData();
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  for (int n = 0; data && n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.TextureId != atlas) continue;
      for (unsigned k = 0; k < cmd.ElemCount; ++k) {
        const ImDrawVert& v = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + k)])];
        if (v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y) out.insert(out.end(), {v.uv.x, v.uv.y});
      }
    }
  }
  return out;
}

}  // namespace

TEST(SwitcherView, ACardPressedForPreviewIsNamedUnderTheMonitorsInTheFrameOfThePress) {
  mwtest::Harness h;
  AppState st;
  addInputs(st, {1, 2});
  ui::SwitcherFrame fr;
  ui::SwitcherMemory memory;
  const auto body = [&] { ui::drawSwitcher(st, fr, memory); };
  const ui::SwitcherLayout L = ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 1080), st);
  const ImVec2 rowMin(L.preview.x, L.rowTop), rowMax(L.preview.x + L.monitorWidth, L.rowTop + 80);
  st.previewIndex = 1;
  h.frames(2, body);
  const std::vector<float> second = glyphsIn(rowMin, rowMax);
  st.previewIndex = 0;
  h.frames(2, body);
  ASSERT_NE(glyphsIn(rowMin, rowMax), second) << "the row under the monitors names the input on Preview";

  const ui::CardMetrics m = ui::cardMetrics();
  const ui::PanelLayout panel = ui::inputsPanelLayout(st, L.inputsPanelSize.x, m);
  ASSERT_GE(panel.cells.size(), 2u);
  const ImVec2 picture(L.inputsPanel.x + panel.cells[1].pos.x + m.outerWidth / 2,
                       L.inputsPanel.y + panel.cells[1].pos.y + m.nameRow + m.pictureHeight / 2);
  mwtest::Harness::mouseAt(picture);
  h.frame(body);
  mwtest::Harness::mouseButton(true);
  h.frame(body);
  ASSERT_EQ(st.previewIndex, 1) << "the press landed on the second card's picture";
  EXPECT_EQ(glyphsIn(rowMin, rowMax), second) << "named only a frame later";
  mwtest::Harness::mouseButton(false);
  h.frame(body);
}

TEST(SwitcherView, AGraphicOnPreviewShowsOverProgramUntilItIsOnAir) {
  mwtest::Harness h;
  mwtest::FakeEngine engine;
  AppState st;
  addInputs(st, {1, 2});
  st.gfxSlots.push_back({1, "Lower third", false, "g1", ""});
  st.previewGfx = "g1";
  engine.showMonitors({41, 42}, 0, 1);
  ui::SwitcherFrame fr;
  ui::SwitcherMemory memory;
  fr.engine = &engine.client();
  fr.pictures = engine.pictures();
  fr.pictures.graphic = mwtest::FakeEngine::textureOf(77);
  fr.pictures.premultipliedBlend = [](const ImDrawList*, const ImDrawCmd*) {};
  const ui::SwitcherLayout L = ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 1080), st);
  auto texturesInPreview = [&] {
    std::vector<ImTextureID> out;
    for (const mwtest::DrawnPicture& p : mwtest::drawnPictures())
      if (p.min.x < L.preview.x + L.monitorWidth) out.push_back(p.texture);
    return out;
  };
  h.frame([&] { ui::drawSwitcher(st, fr, memory); });
  EXPECT_EQ(texturesInPreview(), (std::vector<ImTextureID>{mwtest::FakeEngine::textureOf(41), mwtest::FakeEngine::textureOf(77)}));
  // Without the premultiplied blend the graphic's picture would draw wrong, so it is left out.
  fr.pictures.premultipliedBlend = nullptr;
  h.frame([&] { ui::drawSwitcher(st, fr, memory); });
  EXPECT_EQ(texturesInPreview(), (std::vector<ImTextureID>{mwtest::FakeEngine::textureOf(41)}));
  fr.pictures.premultipliedBlend = [](const ImDrawList*, const ImDrawCmd*) {};
  // On air: Program alone, and the row under the monitor says so in Program red.
  st.gfxSlots[0].onAir = true;
  h.frame([&] { ui::drawSwitcher(st, fr, memory); });
  EXPECT_EQ(texturesInPreview(), (std::vector<ImTextureID>{mwtest::FakeEngine::textureOf(41)}));
  EXPECT_TRUE(mwtest::drewColourIn(tavonel::ui::kit::colour(tavonel::ui::kit::tokens.pgm), ImVec2(L.preview.x, L.rowTop),
                                   ImVec2(L.preview.x + L.monitorWidth, L.rowTop + 20)));
  // An input's overlay that waits shows that input's Preview picture and no graphic.
  st.gfxSlots[0].onAir = false;
  st.gfxSlots[0].overlayOf = "in1";
  h.frame([&] { ui::drawSwitcher(st, fr, memory); });
  EXPECT_EQ(texturesInPreview(), (std::vector<ImTextureID>{mwtest::FakeEngine::textureOf(42)}));
}

TEST(SwitcherView, TheFoldButtonAndTheSplitterChangeTheSidePanelAndAskForASave) {
  mwtest::Harness h;
  AppState st;
  ui::SwitcherFrame fr;
  ui::SwitcherMemory memory;
  auto draw = [&] { ui::drawSwitcher(st, fr, memory); };
  ui::SwitcherLayout L = ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 1080), st);
  h.click(ImVec2(1920 - 8 - 13, L.tabRowTop + 13), draw);
  EXPECT_TRUE(st.baySideHidden);
  EXPECT_TRUE(st.viewSettingsDirty);
  h.click(ImVec2(1920 - 8 - 13, L.tabRowTop + 13), draw);
  EXPECT_FALSE(st.baySideHidden);
  st.viewSettingsDirty = false;
  // Dragging the splitter 100 to the left widens the panel by 100; letting go asks for a save.
  const ImVec2 grip(L.inputsRight - 8, L.inputsPanel.y + 40);
  h.drag(grip, ImVec2(grip.x - 100, grip.y), 5, draw);
  EXPECT_EQ(st.baySideWidth, 450);
  EXPECT_TRUE(st.viewSettingsDirty);
}

// Digits typed on the number keys put the input of that number on Preview.
class TypedNumbers : public ::testing::Test {
 protected:
  mwtest::Harness h;
  AppState st;
  ui::SwitcherFrame fr;
  ui::SwitcherMemory memory;
  void draw() { ui::drawSwitcher(st, fr, memory); }
  void press(int digit, bool keypad = false) {
    const int key = keypad ? (digit == 0 ? ui::keys::kKeypad0 : ui::keys::kKeypad1 + digit - 1)
                           : (digit == 0 ? ui::keys::kDigit0 : ui::keys::kDigit1 + digit - 1);
    h.key(key);
    h.frame([&] { draw(); });
  }
  void idle(double seconds) {
    const int n = static_cast<int>(seconds / h.dt) + 1;
    h.frames(n, [&] { draw(); });
  }
};

TEST_F(TypedNumbers, ADigitThatCouldStillGrowWaitsForTheNextOrTheTimeout) {
  addInputs(st, {1, 12, 3});
  st.previewIndex = 2;
  press(1);
  EXPECT_EQ(st.previewIndex, 2);  // 12 may follow
  idle(0.3);
  EXPECT_EQ(st.previewIndex, 2);
  idle(0.3);
  EXPECT_EQ(st.previewIndex, 0);  // 0.45 s without a digit: input 1
  press(1);
  press(2, true);  // the keypad counts too
  EXPECT_EQ(st.previewIndex, 1);  // input 12 at the second digit
}

TEST_F(TypedNumbers, AnUnambiguousDigitTakesAtOnceAndZeroAloneKeepsNothing) {
  addInputs(st, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  st.previewGfx = "g1";
  press(7);
  EXPECT_EQ(st.previewIndex, 6);
  EXPECT_TRUE(st.previewGfx.empty());
  press(0);
  idle(0.6);
  EXPECT_EQ(st.previewIndex, 6);
  press(4);
  EXPECT_EQ(st.previewIndex, 3);
}

TEST_F(TypedNumbers, OneDigitPerFrameAndNoneWithCtrlOrWhileAPromptAsks) {
  addInputs(st, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  h.key(ui::keys::kDigit1 + 2);
  h.key(ui::keys::kDigit1 + 4);
  h.frame([&] { draw(); });
  EXPECT_EQ(st.previewIndex, 2);  // 3, the lower of the two
  h.key(ui::keys::kDigit1 + 5, true);
  h.frame([&] { draw(); });
  EXPECT_EQ(st.previewIndex, 2);
  st.prompts.buttons = {"Yes", "No"};
  press(6);
  EXPECT_EQ(st.previewIndex, 2);
}

TEST_F(TypedNumbers, WithoutNumbersADigitCountsPositionsAndAMissOrAnOutOfRangeNumberChangesNothing) {
  addInputs(st, {0, 0, 0});
  press(2);
  EXPECT_EQ(st.previewIndex, 1);
  press(5);  // there is no fifth input
  idle(0.6);
  EXPECT_EQ(st.previewIndex, 1);
}

// The switcher drawn in the headless harness, with what its keys run written down in `ran`.
class SwitcherKeys : public ::testing::Test {
 protected:
  mwtest::Harness h;
  AppState st;
  ui::SwitcherFrame fr;
  ui::SwitcherMemory memory;
  std::vector<std::string> ran;
};

TEST_F(SwitcherKeys, CtrlKeysRaiseTheProjectRequestsWithExactModifiers) {
  auto draw = [&] { ui::drawSwitcher(st, fr, memory); };
  // A chord, then a frame with every key up.
  auto chord = [&](int key, bool ctrl, bool shift) {
    h.key(key, ctrl, shift);
    h.frame(draw);
    h.frame(draw);
  };
  using Ask = ProjectRequest::Ask;
  const auto asked = [this] {
    std::vector<Ask> out;
    for (const ProjectRequest& r : st.requests.take<ProjectRequest>()) out.push_back(r.ask);
    return out;
  };
  const struct {
    int key;
    bool ctrl, shift;
    std::vector<Ask> asks;
  } chords[] = {
      {ui::keys::kS, true, false, {Ask::Save}}, {ui::keys::kS, true, true, {Ask::SaveAs}},
      {ui::keys::kO, true, true, {}},  // Ctrl+Shift+O is nothing
      {ui::keys::kN, false, false, {}},  // N alone is nothing
      {ui::keys::kZ, true, true, {Ask::Redo}}, {ui::keys::kZ, true, false, {Ask::Undo}},
      {ui::keys::kY, true, false, {Ask::Redo}},
  };
  for (const auto& c : chords) {
    chord(c.key, c.ctrl, c.shift);
    EXPECT_EQ(asked(), c.asks) << c.key << (c.ctrl ? " ctrl" : "") << (c.shift ? " shift" : "");
  }
  // Held, Ctrl+Z repeats with the key's repeat rate.
  ImGui::GetIO().KeysDown[ui::keys::kZ] = true;
  ImGui::GetIO().KeyCtrl = true;
  int undos = 0;
  for (int i = 0; i < 60; ++i) {
    ImGui::GetIO().KeyCtrl = true;
    h.frame(draw);
    undos += static_cast<int>(asked().size());
  }
  ImGui::GetIO().KeysDown[ui::keys::kZ] = false;
  EXPECT_GE(undos, 3);
  EXPECT_LT(undos, 30);
}

TEST_F(SwitcherKeys, AShortcutRunsAloneThroughTheActionTable) {
  addInputs(st, {1, 2, 3});
  fr.runAction = [&](const std::string& id, const host::ActionCall& call) {
    ran.push_back(id + " from " + call.from);
    return true;
  };
  // Enter is Cut's chord by default; the digit typed with it is ignored: a shortcut ran this frame.
  h.key(SDL_SCANCODE_RETURN);
  h.key(ui::keys::kDigit1 + 2);
  h.frame([&] { ui::drawSwitcher(st, fr, memory); });
  EXPECT_EQ(ran, std::vector<std::string>{"cut from keyboard"});
  EXPECT_EQ(st.previewIndex, 1);
  h.frame([&] { ui::drawSwitcher(st, fr, memory); });
  EXPECT_EQ(ran.size(), 1u);
  // A chord the settings cleared runs nothing, and then the digit is the switcher's.
  st.shortcutBindings = tavonel::shortcuts::clearShortcut(nlohmann::json::object(), "cut");
  h.key(SDL_SCANCODE_RETURN);
  h.key(ui::keys::kDigit1 + 2);
  h.frame([&] { ui::drawSwitcher(st, fr, memory); });
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(st.previewIndex, 2);
}

// F1 to F12 are the GFX slot keys the slot messages name ("(F3)"): each takes its slot on or off air
// through the action table, once per press, never with a modifier, and never past slot 12.
TEST_F(SwitcherKeys, TheFunctionKeysTakeTheirGfxSlotOnOrOffAir) {
  addInputs(st, {1, 2});
  fr.runAction = [&](const std::string& id, const host::ActionCall& call) {
    ran.push_back(id + " " + call.target + " from " + call.from);
    return true;
  };
  const auto draw = [&] { ui::drawSwitcher(st, fr, memory); };
  const struct {
    int scancode;
    bool ctrl, shift, alt;
    std::vector<std::string> runs;
  } presses[] = {
      {SDL_SCANCODE_F3, false, false, false, {"toggleKey 3 from keyboard"}},
      {SDL_SCANCODE_F12, false, false, false, {"toggleKey 12 from keyboard"}},
      {SDL_SCANCODE_F1, false, true, false, {}},
      {SDL_SCANCODE_F1, true, false, false, {}},
      {SDL_SCANCODE_F1, false, false, true, {}},
      {SDL_SCANCODE_F13, false, false, false, {}},
  };
  for (const auto& p : presses) {
    ran.clear();
    h.key(p.scancode, p.ctrl, p.shift, p.alt);
    h.frame(draw);
    h.frame(draw);
    EXPECT_EQ(ran, p.runs) << p.scancode << (p.ctrl ? " ctrl" : "") << (p.shift ? " shift" : "") << (p.alt ? " alt" : "");
  }
  // Held, a slot key acts once: a second toggle would take the graphic straight back off.
  ran.clear();
  ImGui::GetIO().KeysDown[SDL_SCANCODE_F2] = true;
  for (int i = 0; i < 60; ++i) h.frame(draw);
  ImGui::GetIO().KeysDown[SDL_SCANCODE_F2] = false;
  EXPECT_EQ(ran, std::vector<std::string>{"toggleKey 2 from keyboard"});
  // While a prompt asks, the key is the prompt's.
  ran.clear();
  st.prompts.buttons = {"Yes", "No"};
  h.key(SDL_SCANCODE_F3);
  h.frame(draw);
  EXPECT_TRUE(ran.empty());
}

// While a dropdown or menu of the main window is open, its keys are its own: a digit, a shortcut and
// the project keys typed at it change nothing on air, Escape closes it, and then they act again.
TEST_F(SwitcherKeys, AnOpenDropdownKeepsItsKeysAndEscapeClosesIt) {
  addInputs(st, {1, 2, 3});
  fr.runAction = [&](const std::string& id, const host::ActionCall&) {
    ran.push_back(id);
    return true;
  };
  bool open = true;
  const auto draw = [&] {
    ui::drawSwitcher(st, fr, memory);
    // A dropdown of the window, as the transition chooser's: drawn after the switcher's keys were read.
    mwtest::inWindow("##dropdown-owner", [&] {
      if (open) ImGui::OpenPopup("##list");
      open = false;
      if (ImGui::BeginPopup("##list")) {
        ImGui::TextUnformatted("Fade");
        ImGui::EndPopup();
      }
    });
  };
  h.frame(draw);
  ASSERT_TRUE(ImGui::IsPopupOpen("##list", ImGuiPopupFlags_AnyPopupId));
  const int before = st.previewIndex;
  ASSERT_NE(before, 2);
  for (const auto& [key, ctrl] : std::vector<std::pair<int, bool>>{
           {ui::keys::kDigit1 + 2, false}, {ui::keys::kSpace, false}, {ui::keys::kS, true}}) {
    h.key(key, ctrl);
    h.frame(draw);
  }
  EXPECT_EQ(st.previewIndex, before);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(st.requests.take<ProjectRequest>().empty());
  h.key(ui::keys::kEscape);
  h.frame(draw);
  h.frame(draw);
  EXPECT_FALSE(ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  h.key(ui::keys::kDigit1 + 2);
  h.frame(draw);
  EXPECT_EQ(st.previewIndex, 2);
  h.key(ui::keys::kSpace);
  h.frame(draw);
  EXPECT_EQ(ran, std::vector<std::string>{"take"});
}

// The welcome tour ("index", as shipped) walks every part of the main window it names: each step finds
// its part reported by the view, so none is skipped, and the lit part is where the view drew it.
TEST(SwitcherTour, TheWelcomeTourPointsAtEveryPartOfTheMainWindowItNames) {
  mwtest::Harness h;
  AppState st;
  addInputs(st, {1, 2});
  ui::SwitcherFrame fr;
  ui::SwitcherMemory memory;
  ui::resetTours();
  ui::loadTours(sys::exeFolder() + "/assets/tours.json");
  ASSERT_TRUE(ui::tourExists("index"));
  nlohmann::json settings = nlohmann::json::object();
  auto frame = [&] {
    h.frame([&] {
      ui::drawSwitcher(st, fr, memory);
      ImGuiViewport* vp = ImGui::GetMainViewport();
      ui::drawTour("index", vp, vp->WorkPos, vp->WorkSize, &settings, nullptr, true);
    });
  };
  frame();
  const ui::SwitcherLayout L = ui::switcherLayout(ImVec2(0, 0), ImVec2(1920, 1080), st);
  for (const char* name : {"pvwMonitor", "pgmMonitor", "transition", "slots", "inputs", "mixer", "destinations",
                           "live", "menuAddInput", "menuGraphics", "menuPlaylists", "menuScheduler", "menuOutputs",
                           "menuSettings", "automate"}) {
    SCOPED_TRACE(name);
    const std::optional<ui::TourRect> r = ui::reportedTourTarget("index", name);
    ASSERT_TRUE(r.has_value());
    EXPECT_GT(r->x1 - r->x0, 10);
    EXPECT_GT(r->y1 - r->y0, 10);
  }
  const ui::TourRect pgm = *ui::reportedTourTarget("index", "pgmMonitor");
  EXPECT_FLOAT_EQ(pgm.x0, L.program.x);
  EXPECT_FLOAT_EQ(pgm.y0, L.program.y);
  EXPECT_FLOAT_EQ(pgm.x1, L.program.x + L.programBoxWidth);
  EXPECT_FLOAT_EQ(pgm.y1, L.program.y + L.monitorHeight);

  ui::startTour("index");
  constexpr int kEnter = 40;
  int steps = 1;
  frame();
  ASSERT_EQ(ui::tourStepIndex(), 0);
  while (ui::tourActive() && steps < 20) {
    h.key(kEnter);
    frame();
    frame();
    if (ui::tourActive()) { EXPECT_EQ(ui::tourStepIndex(), steps++) << "a step was skipped"; }
  }
  EXPECT_EQ(steps, 8);  // the welcome card and its seven parts
  EXPECT_TRUE(settings["tours"]["index"].get<bool>());
  ui::resetTours();
}
