// The NDI tab of the add-input page in the real `tavonel` on a private Xvfb, with the project's own
// runtime and a test sender process: the sender's tile shows its picture beside the set-up panel, our
// own outputs are not listed, and "Add NDI source" adds the input, whose receiver then streams.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "app/addinput/tests/add_input_screen.h"
#include "sys/process.h"

using namespace std::chrono_literals;

namespace {

class NdiScreen : public tavonel::testing::AddInputScreen {
 protected:
  std::unique_ptr<sys::Child> sender;
  std::string announcements;

  void SetUp() override {
    tavonel::testing::AddInputScreen::SetUp();
    if (IsSkipped()) return;
    announcements = (dir / "ann").string();
    std::filesystem::create_directories(announcements);
    std::filesystem::permissions(announcements, std::filesystem::perms::owner_all);  // closed to others, as the runtime asks
    // An NDI output of the program's own, to be left out of the tab.
    std::ofstream(dir / "data" / "settings.json")
        << nlohmann::json{{"language", "en"}, {"systemCheck", false}, {"importedElectron", true},
                          {"tours", {{"off", true}}},
                          {"ndiOutputs", {{{"id", "o1"}, {"enabled", true}, {"name", "Tavonel"}}}}}
               .dump();
    sys::SpawnOptions o;
    o.env = {{"TAVONEL_NDI_STANDIN_DIR", announcements}};
    auto c = sys::spawn({sys::exeFolder() + "/tavonel-ndi-sender", "--name", "Screen Cam", "--colour", "e02020"}, o);
    ASSERT_TRUE(c) << c.error;
    sender = std::move(*c);
  }
  void TearDown() override {
    if (sender) sender->kill();
    tavonel::testing::AddInputScreen::TearDown();
  }
};

}  // namespace

TEST_F(NdiScreen, TheSetUpPanelAddsTheSourceAndItsReceiverStreams) {
  startOn("add-input:ndi", {{"NDI_RUNTIME_DIR_V6", sys::exeFolder() + "/ndi-runtime"},
                            {"TAVONEL_NDI_STANDIN_DIR", announcements}, {"TAVONEL_ADDIN_SETUP", "1"},
                            {"TAVONEL_LOG_COMMANDS", "1"}});
  int area[4];
  ASSERT_TRUE(contentArea(area)) << log();
  const auto red = [](const uint8_t* p) { return p[0] > 180 && p[1] < 80 && p[2] < 80; };
  const auto teal = [](const uint8_t* p) { return p[0] < 60 && p[1] > 130 && p[1] < 190 && p[2] > 110 && p[2] < 170; };
  // The tile's still is the sender's red; the button is the one filled block of the primary colour.
  tavonel::testing::Shot shot;
  // Every pixel of a 25 x 11 block (the panel's outline is a line, the radio dots are smaller).
  const auto filled = [&](int x0, int y0) {
    for (int y = y0; y <= y0 + 10; ++y)
      for (int x = x0; x <= x0 + 24; ++x)
        if (!teal(shot.at(x, y))) return false;
    return true;
  };
  int bx = -1, by = -1;
  ASSERT_TRUE(waitUntil([&] {
    if (!screenshot(shot)) return false;
    int reds = 0;
    for (int y = area[1]; y < std::min(area[3], shot.h); ++y)
      for (int x = area[0]; x < std::min(area[2], shot.w); ++x) reds += red(shot.at(x, y));
    bx = by = -1;
    for (int y = std::min(area[3], shot.h) - 12; y > area[1] && bx < 0; --y)
      for (int x = std::min(area[2], shot.w) - 30; x > area[0]; --x)
        if (filled(x, y)) {
          bx = x + 12, by = y + 5;
          break;
        }
    return reds > 2000 && bx >= 0;
  }, 90s)) << log();
  bool added = false;
  for (int i = 0; i < 6 && !added; ++i) {
    run({"xdotool", "mousemove", std::to_string(bx), std::to_string(by), "sleep", "0.3", "mousedown", "1", "sleep",
         "0.3", "mouseup", "1", "sleep", "0.3"});
    added = waitUntil([&] { return log().find("input added: ") != std::string::npos; }, 10s);
  }
  ASSERT_TRUE(added) << log();
  const std::string l = log();
  const size_t at = l.find("input added: ");
  const std::string line = l.substr(at, l.find('\n', at) - at);
  for (const char* part : {"\"ndi\":true", "\"ndiBandwidth\":\"high\"", "\"ndiBuffer\":3", "\"ndiLowLatency\":false",
                           "\"ndiAudio\":true", "(Screen Cam)\""})
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  EXPECT_EQ(line.find("(Tavonel)"), std::string::npos) << "our own output was offered: " << line;
  // The receiver's format opens the engine source.
  EXPECT_TRUE(waitForLog("[ndi] receiving \"", 60s)) << log();
  EXPECT_TRUE(waitForLog("(Screen Cam)\": -f rawvideo -pixel_format uyvy422", 60s)) << log();
}
