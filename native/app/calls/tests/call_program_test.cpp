// The real `tavonel` with the real engine and renderer on a private Xvfb, against a fake call server on
// 127.0.0.1: a Call input on Program gets its room and guest link by itself, its studio page shows on
// the Program monitor and reports the call waiting for its guest, and the card's "New guest link",
// once confirmed, asks the server for a new link with the room's host token.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/net/server/http_server.h"
#include "app/window/tests/program_screen.h"

namespace {

using namespace tavonel::testing::screen;

class CallProgram : public tavonel::testing::ProgramScreen {
 protected:
  void SetUp() override {
    ProgramScreen::SetUp();
    if (IsSkipped()) return;
    server.setLoopbackOnly(true);
    ASSERT_TRUE(server.startServer(0, [this](const tavonel::web::Request& r) {
      std::lock_guard<std::mutex> g(lock);
      seen.push_back(r.method + " " + r.path + " " + (r.headers.count("authorization") ? r.headers.at("authorization") : ""));
      const bool link = r.path.find("/link") != std::string::npos;
      return tavonel::web::makeResponse(200, "application/json",
                                        link ? R"({"ok":true,"guestUrl":"https://guest.test/r1/second"})"
                                             : R"({"ok":true,"roomId":"r1","guestUrl":"https://guest.test/r1/first","hostToken":"host-1"})");
    }));
  }
  void TearDown() override {
    ProgramScreen::TearDown();
    server.stop();
  }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(lock);
    return seen;
  }
  tavonel::platform::HttpServer server;
  std::mutex lock;
  std::vector<std::string> seen;
};

TEST_F(CallProgram, ACallOnProgramGetsItsLinkShowsItsStudioPageAndANewLinkIsAskedFor) {
  json inputs = json::array();
  inputs.push_back({{"id", "c1"}, {"kind", "call"}, {"name", "Guest"}});
  inputs.push_back({{"id", "blue"}, {"kind", "test"}, {"name", "blue"}, {"graph", "color=c=blue:size=320x180:rate=25"}});
  const fs::path show = dir / "work" / "Call.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
  pastFirstRun({{"call", {{"server", "http://127.0.0.1:" + std::to_string(server.port())}}}});
  // The host token is sealed with this folder's key; prompts get their first button ("New link", then
  // "Save" at the close, into the test's folder).
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "0"}, {"XDG_CONFIG_HOME", (dir / "config").string()}}));
  ASSERT_TRUE(waitForLog("Call \"Guest\": room made")) << log();
  EXPECT_TRUE(waitForLog("Call \"Guest\": waiting - Waiting for the guest")) << log();
  std::ifstream store(dir / "data" / "call-rooms.json");
  const json rooms = json::parse(store, nullptr, false);
  ASSERT_TRUE(rooms.is_object() && rooms.contains("r1")) << rooms.dump();
  EXPECT_EQ(rooms["r1"]["token"].get<std::string>().rfind("dpapi1:", 0), 0u);

  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top)) << log();
  // The studio page on the Program monitor: its dark ground and the teal "Call" mark.
  const int x0 = left + 880, y0 = top + 40, x1 = left + 1600, y1 = top + 420;
  Shot shot;
  auto teal = [](int r, int g, int b) { return r < 90 && g > 140 && b > 120 && g - r > 70; };
  EXPECT_TRUE(waitUntil([&] { return screenshot(shot) && shot.countIf(teal, x0, y0, x1, y1) > 300; }, 90s))
      << "teal " << shot.countIf(teal, x0, y0, x1, y1) << "\n" << log();
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT")) keepShot(keep);

  // The card's "New guest link" button, left of its trash (the inputs panel below the GFX strip).
  run({"xdotool", "mousemove", std::to_string(left + 189), std::to_string(top + 606), "click", "1"});
  EXPECT_TRUE(waitForLog("Call \"Guest\": new guest link")) << log();
  const std::vector<std::string> asked = requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "POST /api/rooms ");
  EXPECT_EQ(asked[1], "POST /api/rooms/r1/link Bearer host-1");
}

}  // namespace
