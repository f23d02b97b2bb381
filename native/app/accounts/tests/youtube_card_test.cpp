// The settings page's YouTube account card, drawn headless: the client id is stored as typed, the
// secret only protected, and the first help step opens the console through "url:".
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/accounts/youtube_card.h"
#include "app/session/app_state.h"
#include "app/shell/secret.h"
#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"
#include "app/ui/kit/tests/imgui_harness.h"

#include <imgui_internal.h>

namespace tavonel::accounts {
namespace {

using json = nlohmann::json;

struct Card {
  systest::TempFolder keys;
  systest::ScopedEnv env{"XDG_CONFIG_HOME"};
  kittest::Harness h;
  AppState app;
  json settings = json::object();
  std::vector<std::string> changed, requests;
  YouTubeCardRun run;
  YouTubeCardState state;
  Card() { ::setenv("XDG_CONFIG_HOME", keys.path.c_str(), 1); }
  void draw() {
    ui::PageContext ctx{app};
    ctx.settings = &settings;
    ctx.settingsChanged = [this](const std::string& k) { changed.push_back(k); };
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    h.frame([&] { drawYouTubeCard(run, state, ctx, 800); });
  }
  // Over (x, y), then pressed and let go, a frame each.
  void clickAt(float x, float y) {
    kittest::Harness::mouseAt(ImVec2(x, y));
    draw();
    kittest::Harness::mouseButton(true);
    draw();
    kittest::Harness::mouseButton(false);
    draw();
  }
  // Clicks down the column at x until a field takes the keyboard, then types into it.
  bool typeInto(float x, const char* text) {
    const ImGuiID before = ImGui::GetActiveID();
    for (float y = 60; y < 200; y += 4) {
      clickAt(x, y);
      const ImGuiID now = ImGui::GetActiveID();
      if (!ImGui::GetIO().WantTextInput || now == 0 || now == before) continue;
      kittest::Harness::type(text);
      draw();
      draw();
      return true;
    }
    return false;
  }
};

TEST(YouTubeCard, TheClientIdIsStoredAsTypedAndTheSecretProtected) {
  Card c;
  c.draw();
  EXPECT_TRUE(c.settings["youtube"].is_object()) << "drawing makes the member";
  ASSERT_TRUE(c.typeInto(60, "1234.apps"));
  ASSERT_TRUE(c.typeInto(460, "GOCSPX-secret"));
  ASSERT_TRUE(c.settings["youtube"].contains("clientId")) << c.settings.dump();
  EXPECT_EQ(c.settings["youtube"]["clientId"], "1234.apps");
  const std::string stored = c.settings["youtube"].value("clientSecret", "");
  EXPECT_TRUE(isProtectedSecret(stored)) << stored << " " << lastSecretKeyProblem();
  EXPECT_EQ(unprotectSecret(stored), "GOCSPX-secret");
  EXPECT_EQ(c.settings.dump().find("GOCSPX"), std::string::npos);
  ASSERT_FALSE(c.changed.empty());
  EXPECT_EQ(c.changed.back(), "youtube");
}

TEST(YouTubeCard, TheFirstHelpStepOpensTheConsole) {
  Card c;
  c.draw();
  c.state.helpOpen = true;
  c.draw();
  // Down the card, a click on each line until one asks for an address (the help line may close the help:
  // it is opened again).
  float at = 0;
  for (float y = 150; y < 480 && c.requests.empty(); y += 4) {
    at = y;
    c.state.helpOpen = true;
    c.clickAt(200, y);
  }
  ASSERT_EQ(c.requests.size(), 1u);
  EXPECT_EQ(c.requests[0], "url:https://console.cloud.google.com/projectcreate");
  // The rest of the steps ask for nothing.
  for (float y = at + 30; y < at + 150; y += 6) {
    c.clickAt(200, y);
  }
  EXPECT_EQ(c.requests.size(), 1u);
}

TEST(YouTubeCard, TheDisabledConnectButtonSaysWhyOnHover) {
  Card c;
  c.draw();
  const std::string why = "YouTube sign-in comes with the platform sign-in work";
  // Down the card's left edge, where only the Connect button carries a tooltip.
  ImGuiWindow* tip = nullptr;
  for (float y = 40; y < 320 && !tip; y += 4) {
    kittest::Harness::mouseAt(ImVec2(40, y));
    c.draw();
    c.draw();
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    if (w && w->Active) tip = w;
  }
  ASSERT_NE(tip, nullptr) << "no tooltip over the Connect button";
  // The tooltip holds the scope's sentence, not the general "not in this build" one.
  float wanted = 0;
  c.h.frame([&] { wanted = ImGui::CalcTextSize(why.c_str()).x; });
  EXPECT_NEAR(tip->ContentSize.x, wanted, 1.0f);
  // Pressing it still does nothing.
  const size_t before = c.requests.size();
  kittest::Harness::mouseButton(true);
  c.draw();
  kittest::Harness::mouseButton(false);
  c.draw();
  EXPECT_EQ(c.requests.size(), before);
  EXPECT_TRUE(c.changed.empty());
}

}  // namespace
}  // namespace tavonel::accounts
