// The shortcuts editor capturing keys pressed in a headless interface, and the first-run language
// page picked with the mouse.
#include <gtest/gtest.h>

#include "app/session/app_state.h"
#include "app/settings_pages/language_page.h"
#include "app/settings_pages/shortcuts_editor.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel;
using namespace tavonel::ui;
using nlohmann::json;

namespace {

constexpr int kEnter = 40, kEscape = 41, kBackspace = 42, kSpace = 44, kF5 = 62, kF13 = 104, kF14 = 105;

struct Editor {
  mwtest::Harness h{ImVec2(1200, 900)};
  AppState app;
  json settings = json::object();
  std::vector<std::string> saves;
  HtmlPage page;

  void frame() {
    h.frame([&] {
      PageContext ctx{app};
      ctx.settings = &settings;
      ctx.settingsChanged = [this](const std::string& w) { saves.push_back(w); };
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 880));
      ImGui::Begin("shortcuts", nullptr, ImGuiWindowFlags_NoDecoration);
      app.capturingShortcut = false;  // as the frame loop does before the interface is drawn
      drawShortcutsEditor(page, ctx, 900);
      ImGui::End();
    });
  }
  void press(int key, bool ctrl = false) {
    h.key(key, ctrl);
    frame();
  }
  void wait(const std::string& id) {
    page.capturingShortcut = id;
    page.shortcutNotice.clear();
    frame();
    EXPECT_TRUE(app.capturingShortcut);
  }
};

}  // namespace

TEST(ShortcutsEditor, CaptureRefusesTakenIgnoresReservedAndAssignsTheRest) {
  Editor e;
  e.wait("fxFade");
  e.press(kEnter);  // Cut's combination
  EXPECT_EQ(e.page.shortcutNotice, "Used by Cut");
  EXPECT_EQ(e.page.capturingShortcut, "fxFade");
  EXPECT_FALSE(e.settings.contains("shortcuts"));
  e.press(kF5);
  EXPECT_EQ(e.page.capturingShortcut, "fxFade");
  EXPECT_TRUE(e.saves.empty());
  e.press(kF13);
  EXPECT_TRUE(e.page.capturingShortcut.empty());
  EXPECT_EQ(e.settings["shortcuts"]["fxFade"]["code"], "F13");
  EXPECT_EQ(e.saves, std::vector<std::string>{"settings"});
  e.frame();
  EXPECT_FALSE(e.app.capturingShortcut);

  // Escape ends a wait and keeps what was there.
  e.wait("fxFade");
  e.press(kEscape);
  EXPECT_TRUE(e.page.capturingShortcut.empty());
  EXPECT_EQ(e.settings["shortcuts"]["fxFade"]["code"], "F13");

  // Ctrl+Backspace clears like Backspace: a null entry, "Not set", kept across a reload of the file.
  e.wait("cut");
  e.press(kBackspace, true);
  ASSERT_TRUE(e.settings["shortcuts"].contains("cut"));
  EXPECT_TRUE(e.settings["shortcuts"]["cut"].is_null());
  EXPECT_EQ(shortcuts::hotkeyLabel(shortcuts::shortcutFor(json::parse(e.settings["shortcuts"].dump()), "cut")), "Not set");
  // With Cut cleared, Enter is free for another action.
  e.wait("fxWipe");
  e.press(kEnter);
  EXPECT_EQ(e.settings["shortcuts"]["fxWipe"]["code"], "Enter");

  // Back to the default combination: the entry goes away instead of being stored.
  e.wait("take");
  e.press(kF14);
  EXPECT_EQ(e.settings["shortcuts"]["take"]["code"], "F14");
  e.wait("take");
  e.press(kSpace);
  EXPECT_FALSE(e.settings["shortcuts"].contains("take"));
}

TEST(ShortcutsEditor, WithoutSettingsTheCaptureStillEndsAndReports) {
  AppState app;
  HtmlPage page;
  page.capturingShortcut = "record";
  int calls = 0;
  PageContext ctx{app};
  ctx.settingsChanged = [&](const std::string&) { ++calls; };
  EXPECT_EQ(applyCapturedKey(page, ctx, shortcuts::Hotkey{"KeyR", true, false, false}), CaptureOutcome::Assigned);
  EXPECT_TRUE(page.capturingShortcut.empty());
  EXPECT_EQ(calls, 1);
  page.capturingShortcut = "record";
  EXPECT_EQ(applyCapturedKey(page, ctx, shortcuts::Hotkey{"KeyL", true, false, true}), CaptureOutcome::Ignored);
  EXPECT_EQ(applyCapturedKey(page, ctx, shortcuts::Hotkey{"Tab", false, false, false}), CaptureOutcome::Ignored);
  EXPECT_EQ(page.capturingShortcut, "record");
}

namespace {

struct LanguagePage {
  mwtest::Harness h{ImVec2(600, 700)};
  AppState app;
  LanguageChoice choice;
  json settings = json::object();
  bool haveSettings = true;
  std::vector<std::string> saves, requests;

  void draw() {
    PageContext ctx{app};
    ctx.width = 480;
    ctx.height = 560;
    if (haveSettings) ctx.settings = &settings;
    ctx.settingsChanged = [this](const std::string& w) { saves.push_back(w); };
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 560));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("language", nullptr, ImGuiWindowFlags_NoDecoration);
    drawLanguage(choice, ctx);
    ImGui::End();
    ImGui::PopStyleVar();
  }
  void click(ImVec2 p) {
    h.click(p, [&] { draw(); });
  }
  void clickContinue() { click(ImVec2(480 - 36 - 80, 560 - 24 - 18)); }
  // Walks down the list area clicking until the row of `code` is chosen.
  bool choose(const std::string& code) {
    for (float y = 120; y < 480; y += 12) {
      click(ImVec2(240, y));
      if (choice.chosen == code) return true;
    }
    return false;
  }
};

}  // namespace

TEST(LanguagePage, ChoosingSpanishStoresSavesAndAsksToCloseOnce) {
  LanguagePage p;
  p.click(ImVec2(1, 1));
  EXPECT_EQ(continueLabel(p.choice.chosen), "Continue");
  p.clickContinue();  // nothing chosen: nothing happens
  EXPECT_TRUE(p.requests.empty());
  EXPECT_FALSE(p.settings.contains("language"));

  ASSERT_TRUE(p.choose("es"));
  EXPECT_EQ(continueLabel(p.choice.chosen), "Continuar");
  p.clickContinue();
  EXPECT_EQ(p.settings["language"], "es");
  EXPECT_EQ(p.saves, std::vector<std::string>{"settings"});
  EXPECT_EQ(p.requests, std::vector<std::string>{"action:languageChosen"});
}

TEST(LanguagePage, TheChoiceIsSeededFromTheSettingsAndNeedsASettingsDocument) {
  struct Case {
    json language;
    const char* chosen;
    const char* label;
  };
  const Case cases[] = {{"fr", "fr", "Continuer"}, {"de", "de", "Continue"}, {42, "", "Continue"}, {"pt", "pt", "Continuar"}};
  for (const Case& c : cases) {
    LanguagePage p;
    p.settings["language"] = c.language;
    p.click(ImVec2(1, 1));
    EXPECT_EQ(p.choice.chosen, c.chosen) << c.language;
    EXPECT_EQ(continueLabel(p.choice.chosen), c.label);
  }
  // An unknown code is still a choice: Continue stores it again.
  LanguagePage p;
  p.choice.chosen = "de";
  p.clickContinue();
  EXPECT_EQ(p.settings["language"], "de");
  // Without a settings document Continue does nothing and the page stays open.
  LanguagePage none;
  none.haveSettings = false;
  none.clickContinue();
  EXPECT_TRUE(none.requests.empty());
  EXPECT_TRUE(none.saves.empty());
}
