// The real `tavonel` with the real engine on a private Xvfb with two screens, the Outputs page open:
// "Add screen" puts a new output on the second display, "Add NDI output" names the next sender, and
// without the network runtime the page's link reaches the desktop's opener as one web address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/outputs_page/page.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"

using namespace tavonel::testing::screen;

namespace {

// Where the test places the page's window on the screen: left, top, width, height of its body.
constexpr int kPage[4] = {100, 60, 900, 660};

class OutputsPageScreen : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg"}; }
  void SetUp() override {
    xvfb.moreScreens = {"1280x720x24"};
    ProgramScreen::SetUp();
  }
  void settingsWith(const json& extra) {
    json s = {{"tours", {{"off", true}}}, {"pageBounds", {{"outputs", {kPage[0], kPage[1], kPage[2], kPage[3]}}}}};
    s.update(extra);
    pastFirstRun(s);
  }
  json saved() {
    std::ifstream in(dir / "data" / "settings.json");
    const json j = json::parse(in, nullptr, false);
    return j.is_discarded() ? json::object() : j;
  }
  // A click at a point of the page's body, placed where the program says it put the page's window.
  void clickBody(int x, int y) {
    const json b = saved()["pageBounds"]["outputs"];
    ASSERT_TRUE(b.is_array() && b.size() == 4) << saved().dump();
    const int bx = b[0].get<int>() + x, by = b[1].get<int>() + y;
    run({"xdotool", "mousemove", std::to_string(bx), std::to_string(by), "sleep", "0.3", "mousedown", "1", "sleep",
         "0.2", "mouseup", "1"});
  }
  void clickSection(int index) { clickBody(110, 12 + 24 + index * 50); }
  // The section's action button, at the right end of the column (at most 760 pixels).
  void clickAction() {
    const int width = saved()["pageBounds"]["outputs"][2].get<int>();
    clickBody(220 + 24 + std::min(760, width - 220 - 48) - 30, 24 + 16);
  }
  void waitForPage() {
    ASSERT_TRUE(waitForLog("splash window closed")) << log();
    ASSERT_TRUE(windowOrigin(left, top)) << log();
    std::this_thread::sleep_for(3s);
  }
  int left = 0, top = 0;
};

TEST_F(OutputsPageScreen, AddedScreenAndNdiOutputsOnTwoDisplays) {
  settingsWith({{"outputs", {{{"id", "oGone"}, {"name", "Gone"}, {"source", "input:missing"}, {"display", 3},
                              {"mode", "fullscreen"}, {"enabled", false}},
                             {{"id", "oMain"}, {"name", "Over the switcher"}, {"display", 1}, {"mode", "fullscreen"}}}},
                {"ndiOutputs", {{{"id", "oStage"}, {"name", "Stage"}, {"source", "program"}, {"res", "540"},
                                 {"enabled", true}}}}});
  ASSERT_TRUE(startProgram({}, {{"TAVONEL_OPEN_WINDOW", "outputs"},
                                {"NDI_RUNTIME_DIR_V6", sys::exeFolder() + "/ndi-runtime"}}));
  waitForPage();
  tavonel::testing::Shot shot;
  ASSERT_TRUE(screenshot(shot));
  keep("outputs-screens.png");

  clickAction();
  ASSERT_TRUE(waitUntil([&] { return saved()["outputs"].size() == 3; }, 60s)) << saved().dump();
  const json added = saved()["outputs"][2];
  EXPECT_EQ(added["display"], 2) << "the display the switcher is not on";
  EXPECT_EQ(added["name"], "Output 3");
  EXPECT_EQ(added["enabled"], false);
  EXPECT_EQ(saved()["outputs"][0]["display"], 3) << "a gone display is kept";
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(screenshot(shot));
  keep("outputs-screens-added.png");

  clickSection(1);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(screenshot(shot));
  keep("outputs-ndi.png");
  clickAction();
  ASSERT_TRUE(waitUntil([&] { return saved()["ndiOutputs"].size() == 2; }, 60s)) << saved().dump();
  EXPECT_EQ(saved()["ndiOutputs"][1]["name"], "Tavonel Output 2");
  EXPECT_NE(saved()["ndiOutputs"][1]["id"], added["id"]);

  for (int section : {2, 3}) {
    clickSection(section);
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(screenshot(shot));
    keep("outputs-section-" + std::to_string(section) + ".png");
  }
}

TEST_F(OutputsPageScreen, WithoutTheRuntimeTheToolsLinkGoesToTheOpenerAsOneAddress) {
  // The desktop's opener, standing in: it writes down the arguments it was given, one a line.
  const fs::path bin = dir / "bin", said = dir / "opener-args";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << said.string()
                                  << "'\n";
  ::chmod((bin / "xdg-open").c_str(), 0755);
  settingsWith({{"ndiOutputs", {{{"id", "oStage"}, {"name", "Stage"}, {"enabled", true}}}}});
  ASSERT_TRUE(startProgram({}, {{"TAVONEL_OPEN_WINDOW", "outputs:ndi"},
                                {"NDI_RUNTIME_DIR_V6", (dir / "nothing-here").string()},
                                {"PATH", bin.string() + ":" + std::getenv("PATH")}}));
  waitForPage();
  tavonel::testing::Shot shot;
  ASSERT_TRUE(screenshot(shot));
  keep("outputs-ndi-missing.png");
  // "Get the NDI runtime" under the card's text.
  clickBody(220 + 24 + 44 + 50, 24 + 28 + 40 + 20 + 16 + 22 + 8 + 40 + 10 + 16);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(said) && fs::file_size(said) > 0; }, 60s)) << log();
  std::ifstream in(said);
  std::stringstream args;
  args << in.rdbuf();
  EXPECT_EQ(args.str(), std::string(tavonel::outputs_page::kNdiToolsAddress) + "\n");
  EXPECT_EQ(saved()["ndiOutputs"].size(), 1u) << "nothing added without the runtime";
}

}  // namespace
