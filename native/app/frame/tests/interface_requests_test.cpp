// The frame loop's side of the main window's requests: handed files one a frame, toast actions,
// the shortcut bindings kept equal to the settings, and one-frame requests ending with the frame.
#include <gtest/gtest.h>

#include "app/frame/interface_requests.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"

using namespace tavonel;
using nlohmann::json;

TEST(InterfaceRequests, HandedFilesBecomeRequestsOneAFrameAndProjectsOneAtATime) {
  AppState app;
  std::vector<std::string> pending = {"/shows/Title.TVNT", "/gfx/lower.tavo", "/shows/Sunday.tvn", "/shows/Monday.tvn"};
  using Texts = std::vector<std::string>;
  EXPECT_TRUE(takeHandedFile(app, pending));
  EXPECT_TRUE(takeHandedFile(app, pending)) << "an import waiting holds back no other";
  EXPECT_EQ(app.requests.takeTexts(),
            (Texts{"action:gfxlib:importFile:/shows/Title.TVNT", "action:gfxlib:importFile:/gfx/lower.tavo"}));
  EXPECT_TRUE(takeHandedFile(app, pending));
  EXPECT_EQ(app.openProjectPath, "/shows/Sunday.tvn");
  EXPECT_TRUE(app.requests.waitingTexts().empty());
  EXPECT_FALSE(takeHandedFile(app, pending)) << "the project waits to be opened";
  app.openProjectPath.clear();
  EXPECT_TRUE(takeHandedFile(app, pending));
  EXPECT_EQ(app.openProjectPath, "/shows/Monday.tvn");
  EXPECT_TRUE(pending.empty());
  EXPECT_FALSE(takeHandedFile(app, pending));
}

TEST(InterfaceRequests, ToastActionsAndTheEndOfTheFrame) {
  AppState app;
  postNotice(app.notices, Notice{"schedule-sources", 2, "Sources missing", "", 0, -1, "Open the scheduler"});
  postNotice(app.notices, Notice{"other", 0, "Other", "", 0, -1, ""});
  std::string action = "schedule-sources";
  takeToastActions(app, action);
  EXPECT_TRUE(action.empty());
  EXPECT_EQ(app.requests.takeTexts(), std::vector<std::string>{"scheduler"});
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].id, "other");
  action = "gpu-safe";  // another step's id stays for it
  takeToastActions(app, action);
  EXPECT_EQ(action, "gpu-safe");
  // A screenshot that cannot be opened (gone since) is asked of the file manager's folder request, which
  // says what stands in the way.
  postNotice(app.notices, Notice{"shot:/nowhere/Tavonel-Program.png", 1, "Screenshot saved", "", 6, -1, "Open"});
  action = "shot:/nowhere/Tavonel-Program.png";
  takeToastActions(app, action);
  EXPECT_TRUE(action.empty());
  const std::vector<RevealFile> revealed = app.requests.take<RevealFile>();
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0].path, "/nowhere/Tavonel-Program.png");
  EXPECT_EQ(app.notices.size(), 1u) << "the screenshot's notice is dismissed";

  app.quickPlayRequested = app.cutRequested = true;
  app.replayMarkRequest = 2;
  app.dataRowStep = -1;
  clearInterfaceRequests(app);
  EXPECT_FALSE(app.quickPlayRequested || app.cutRequested);
  EXPECT_EQ(app.replayMarkRequest, 0);
  EXPECT_EQ(app.dataRowStep, 0);
}

TEST(InterfaceRequests, TheBindingsFollowTheSettingsShortcuts) {
  AppState app;
  Settings settings;
  settings.document = json::object();
  keepShortcutBindings(app, settings);
  EXPECT_EQ(app.shortcutBindings, json::object());
  settings.document["shortcuts"] = json::parse(R"({"cut": null, "take": {"code": "KeyT"}})");
  keepShortcutBindings(app, settings);
  EXPECT_EQ(app.shortcutBindings, settings.document["shortcuts"]);
  settings.document.erase("shortcuts");
  keepShortcutBindings(app, settings);
  EXPECT_EQ(app.shortcutBindings, json::object());
  settings.document = json::array();  // a settings document of the wrong type has no shortcuts
  keepShortcutBindings(app, settings);
  EXPECT_EQ(app.shortcutBindings, json::object());
}
