// Keyboard shortcuts in the main window: matching pressed keys in headless frames (exact modifiers, no
// repeat, one action a frame), what stops them, and the switcher's requests the actions raise through
// the action table (the other features' rows are run in main/tests/actions_test.cpp).
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include "app/host/tests/view_rig.h"
#include "app/mainwindow/shortcuts.h"
#include "app/mainwindow/switcher_actions.h"
#include "app/mainwindow/tests/overlay_frames.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"

using namespace tavonel;
using namespace tavonel::shortcuts;
using nlohmann::json;
using overlaytest::Frames;

namespace {

// The switcher's rows in a feature host over the test's application state; `called` lists every call
// the keyboard made, whether a row had the id or not.
struct Switcher {
  AppState app;
  Settings settings;
  tvtest::ViewRig rig{app, settings};
  std::vector<std::string> called;
  host::ActionRunner run = [this](const std::string& id, const host::ActionCall& call) {
    called.push_back(id + " from " + call.from);
    host::FrameView v = rig.view();
    return rig.host.actions().run(id, call, v);
  };
  Switcher() { mainwindow::addSwitcherActions(rig.host.actions()); }
};

struct Polled : Switcher {
  Frames ui;
  std::vector<std::string> ran;
  void frame() {
    ui.frame([&] {
      const std::string id = pollShortcuts(app, run);
      if (!id.empty()) ran.push_back(id);
    });
  }
};

TEST(Shortcuts, PressedChordsRunWithExactModifiersOnceAndOneAFrame) {
  struct Row {
    const char* what;
    int key;
    bool ctrl, alt, shift;
    const char* runs;
  } rows[] = {
      {"Space takes", SDL_SCANCODE_SPACE, false, false, false, "take"},
      {"Shift+Space runs nothing", SDL_SCANCODE_SPACE, false, false, true, ""},
      {"Ctrl+Space runs nothing", SDL_SCANCODE_SPACE, true, false, false, ""},
      {"Enter cuts", SDL_SCANCODE_RETURN, false, false, false, "cut"},
      {"Ctrl+Alt+Right is the next slide", SDL_SCANCODE_RIGHT, true, true, false, "slideNext"},
      {"Right alone is nothing", SDL_SCANCODE_RIGHT, false, false, false, ""},
      {"Ctrl+Alt+Left is the previous slide", SDL_SCANCODE_LEFT, true, true, false, "slidePrev"},
      {"Ctrl+Shift+J punches in", SDL_SCANCODE_J, true, false, true, "punchIn"},
      {"Ctrl+PageUp steps the data back", SDL_SCANCODE_PAGEUP, true, false, false, "dataPrev"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Polled p;
    Frames::modifiers(r.ctrl, r.alt, r.shift);
    Frames::press(r.key);
    p.frame();
    EXPECT_EQ(p.ran, r.runs[0] ? std::vector<std::string>{r.runs} : std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("held Space takes once");
    Polled p;
    Frames::modifiers(false, false, false);
    p.ui.hold(SDL_SCANCODE_SPACE);
    for (int i = 0; i < 90; ++i) p.frame();  // 1.5 s: well past the key repeat delay
    EXPECT_EQ(p.ran, std::vector<std::string>{"take"});
    EXPECT_TRUE(p.app.quickPlayRequested);
  }
  {
    SCOPED_TRACE("Ctrl+Shift+M and K in one frame: only the earlier row runs");
    Polled p;
    Frames::modifiers(true, false, true);
    Frames::press(SDL_SCANCODE_K);
    Frames::press(SDL_SCANCODE_M);
    p.frame();
    EXPECT_EQ(p.ran, std::vector<std::string>{"markHighlight"});
    EXPECT_EQ(p.called, std::vector<std::string>{"markHighlight from keyboard"});
  }
}

TEST(Shortcuts, NothingFiresWhileAPromptACaptureATourOrATextFieldHasTheKeyboard) {
  {
    Polled p;
    p.app.prompts.buttons = {"Save", "Don't save", "Cancel"};
    Frames::press(SDL_SCANCODE_SPACE);
    p.frame();
    p.app.prompts.reset();
    p.app.capturingShortcut = true;
    Frames::press(SDL_SCANCODE_SPACE);
    p.frame();
    p.app.capturingShortcut = false;
    // A tour's card takes the keys until the tour ends.
    ui::loadToursText(R"({"index": [{"text": "Welcome"}]})");
    ui::startTour("index");
    ASSERT_TRUE(ui::tourActive());
    Frames::press(SDL_SCANCODE_SPACE);
    p.frame();
    ui::resetTours();
    EXPECT_TRUE(p.ran.empty());
    EXPECT_FALSE(p.app.quickPlayRequested);
    p.frame();  // every key up
    Frames::press(SDL_SCANCODE_SPACE);
    p.frame();
    EXPECT_EQ(p.ran, std::vector<std::string>{"take"});
  }
  {
    // A focused text field takes Space as a space.
    Polled p;
    char text[32] = "";
    auto field = [&] {
      ImGui::Begin("form");
      ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##name", text, sizeof text);
      ImGui::End();
      const std::string id = pollShortcuts(p.app, p.run);
      if (!id.empty()) p.ran.push_back(id);
    };
    p.ui.frames(3, field);
    Frames::press(SDL_SCANCODE_SPACE);
    ImGui::GetIO().AddInputCharacter(' ');
    p.ui.frame(field);
    p.ui.frame(field);
    EXPECT_TRUE(p.ran.empty());
    EXPECT_STREQ(text, " ");
  }
  {
    // A cleared cut no longer fires on Enter; a rebound take fires on its new chord only.
    Polled p;
    p.app.shortcutBindings = setShortcut(clearShortcut(json::object(), "cut"), "take", {"KeyT", false, true, false});
    Frames::press(SDL_SCANCODE_RETURN);
    p.frame();
    Frames::press(SDL_SCANCODE_SPACE);
    p.frame();
    EXPECT_TRUE(p.ran.empty());
    Frames::modifiers(false, true, false);
    Frames::press(SDL_SCANCODE_T);
    p.frame();
    Frames::modifiers(false, false, false);
    EXPECT_EQ(p.ran, std::vector<std::string>{"take"});
  }
}

TEST(Shortcuts, TheSwitchersActionsRaiseTheirRequests) {
  Switcher s;
  AppState& app = s.app;
  app.inputs.resize(3);
  app.inputs[0].kind = "test";
  app.inputs[2].kind = "slides";
  app.programIndex = 0;
  app.previewIndex = 1;
  app.builders.stepSlideIndex = [](const json&, int step, int) { return 4 + step; };
  EXPECT_TRUE(runShortcutAction(s.run, "fxWipe"));
  EXPECT_EQ(app.fx, "Wipe");
  EXPECT_TRUE(app.quickPlayRequested);
  EXPECT_TRUE(runShortcutAction(s.run, "openAddInput"));
  EXPECT_EQ(app.requests.waitingTexts(), std::vector<std::string>{"add-input"});
  // The only slides input gets the step though it is neither on Program nor on Preview.
  EXPECT_TRUE(runShortcutAction(s.run, "slideNext"));
  ASSERT_EQ(app.inputRequests.size(), 1u);
  EXPECT_EQ(app.inputRequests[0].index, 2);
  EXPECT_EQ(app.inputRequests[0].kind, "slide");
  EXPECT_EQ(app.inputRequests[0].value, 5);
  EXPECT_FALSE(runShortcutAction(s.run, "noSuchAction"));
  EXPECT_EQ(app.inputRequests.size(), 1u);
  EXPECT_EQ(s.called.back(), "noSuchAction from keyboard");
}

}  // namespace
