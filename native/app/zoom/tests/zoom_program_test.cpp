// The add-input page's Zoom tab in the real `tavonel` on a private Xvfb, with the user's own Zoom app:
// the Add button lights up only while a Zoom account is connected, and the page server answers for the
// running program once TAVONEL_ZOOM_HELPER asks for it at start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/addinput/tests/add_input_screen.h"
#include "app/session/project.h"
#include "app/shell/secret.h"
#include "app/zoom/tests/zoom_fakes.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class ZoomProgram : public tavonel::testing::AddInputScreen {
 protected:
  void SetUp() override {
    AddInputScreen::SetUp();
    if (IsSkipped()) return;
    pastFirstRun({{"tours", {{"off", true}}}});
    // The program seals and opens its protected strings with the key of this folder, as the test does.
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  void connectAccount() {
    const std::string record = json{{"email", "host@zoom.test"}, {"accessToken", "a"}, {"refreshToken", "r"},
                                    {"expiresAt", 4102444800000LL}, {"userId", ""}, {"userIdText", ""}}
                                   .dump();
    std::ofstream(dir / "data" / "zoom-dev.json") << json{{"enc", tavonel::protectSecret(record)}}.dump();
  }
  void start() {
    startOn("add-input:zoom", {{"TAVONEL_ZOOM_PROVIDER", "dev"},
                               {"ZOOM_CLIENT_ID", "client-1"},
                               {"ZOOM_CLIENT_SECRET", "secret-1"},
                               {"TAVONEL_ZOOM_HELPER", "1"},
                               {"TAVONEL_ZOOM_PAGE_PORT", std::to_string(tavonel::zoom::test::pagePort())}});
  }
  // Rows of the content area holding much of the add button's teal, bright (enabled) or dim.
  int addButtonRows(bool bright) {
    int area[4];
    tavonel::testing::Shot shot;
    if (!contentArea(area) || !screenshot(shot)) return 0;
    int rows = 0;
    for (int y = std::max(area[1], 0); y < std::min(area[3], shot.h); ++y) {
      int count = 0;
      for (int x = std::max(area[0], 0); x < std::min(area[2], shot.w); ++x) {
        const uint8_t* p = shot.at(x, y);
        count += bright ? p[0] < 45 && p[1] > 140 && p[1] < 180 && p[2] > 115 && p[2] < 155
                        : p[0] < 35 && p[1] > 84 && p[1] < 102 && p[2] > 78 && p[2] < 96;
      }
      if (count >= 24) ++rows;
    }
    return rows;
  }
};

TEST_F(ZoomProgram, AddIsEnabledOnlyWithAConnectedAccount) {
  connectAccount();
  start();
  ASSERT_TRUE(waitUntil([&] { return addButtonRows(true) > 10; }, 90s)) << log();
  // The page server of the running program serves the sign-in return and the SDK lookup.
  const tavonel::zoom::test::Reply info = tavonel::zoom::test::pageGet("/zoom/sdk-info");
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.body, R"({"script":null})");
  EXPECT_EQ(tavonel::zoom::test::pageGet("/zoom/callback?state=x").status, 400);
  stopProgram();

  fs::remove(dir / "data" / "zoom-dev.json");
  start();
  ASSERT_TRUE(waitUntil([&] { return addButtonRows(false) > 10; }, 90s)) << log();
  EXPECT_EQ(addButtonRows(true), 0) << "no account: Add stays dim";
}

// Removing a zoom input from the show ends the meeting it made: the trash of its card, the test copy's
// "Remove", and the maker's service is asked to delete that meeting.
TEST_F(ZoomProgram, RemovingAZoomInputEndsItsMeeting) {
  tavonel::zoom::test::ZoomFake fake;
  fake.answer("DELETE /api/v1/zoom/meetings/852", 200, json{{"ok", true}});
  fake.useHere();
  json inputs = json::array();
  inputs.push_back({{"id", "zm"}, {"kind", "zoom"}, {"name", "Panel"}, {"meetingId", "852"}});
  inputs.push_back({{"id", "blue"}, {"kind", "test"}, {"name", "blue"}, {"graph", "color=c=blue:size=320x180:rate=25"}});
  const fs::path show = dir / "work" / "Zoom.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 1}, {"previewIndex", 0}}, "3.0.2");
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "0"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top)) << log();
  // The trash of the first card (the window is 1600 x 900, the inputs panel below the GFX strip).
  run({"xdotool", "mousemove", std::to_string(left + 210), std::to_string(top + 606), "click", "1"});
  ASSERT_TRUE(waitForLog("input removed: Panel")) << log();
  EXPECT_TRUE(waitForLog("Zoom meeting 852: deleted")) << log();
  const auto deletes = fake.seen("DELETE /api/v1/zoom/meetings/852");
  ASSERT_EQ(deletes.size(), 1u);
}

}  // namespace
