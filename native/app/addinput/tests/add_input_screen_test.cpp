// The add-input page's Photos and Camera tabs in the real `tavonel` on a private Xvfb: a picked
// folder of photos becomes a slides input, and a camera tile shows the camera's own picture.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/addinput/tests/add_input_screen.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class AddInputScreen : public tavonel::testing::AddInputScreen {
 protected:
  void SetUp() override {
    tavonel::testing::AddInputScreen::SetUp();
    if (IsSkipped()) return;
    pastFirstRun({{"tours", {{"off", true}}}});
  }
  void start(const std::string& tab, std::map<std::string, std::string> env) { startOn("add-input:" + tab, env); }
  // The pixels of the content area that `match` takes, as their bounding box and number.
  tavonel::testing::Shot::Box findIn(const int area[4], const std::function<bool(const uint8_t*)>& match) {
    tavonel::testing::Shot::Box box;
    tavonel::testing::Shot shot;
    if (!screenshot(shot)) return box;
    for (int y = std::max(area[1], 0); y < std::min(area[3], shot.h); ++y) {
      for (int x = std::max(area[0], 0); x < std::min(area[2], shot.w); ++x) {
        if (!match(shot.at(x, y))) continue;
        box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y), box.x1 = std::max(box.x1, x),
        box.y1 = std::max(box.y1, y);
        ++box.n;
      }
    }
    return box;
  }
  void clickAt(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1", "sleep", "0.3",
         "mouseup", "1", "sleep", "0.3"});
  }
  bool ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{sys::findProgram("ffmpeg"), "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    sys::SpawnOptions o;
    o.err = sys::Stdio::Null;
    auto c = sys::spawn(argv, o);
    return c && (*c)->waitFor(60s) && (*c)->exitCode() == 0;
  }
};

}  // namespace

TEST_F(AddInputScreen, APickedPhotoFolderBecomesASlidesInput) {
  const fs::path folder = dir / "work" / "Trip Photos";
  fs::create_directories(folder);
  for (const char* name : {"2.png", "10.png", "1.png"}) {
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=orange:s=64x36", "-frames:v", "1", (folder / name).string()}));
  }
  start("photos", {{"TAVONEL_TEST_PICK", folder.string()}});
  int area[4];
  ASSERT_TRUE(contentArea(area)) << log();
  // The start tile's icon is the only teal on the tab: the primary colour, a mark of about 24 px. Until the
  // page is drawn the area shows the main window, whose Preview label is teal too; and in the page's first
  // frame its Slideshow card has no height yet, so the tile shows some 200 px above where it stays. On a
  // busy machine a screenshot catches either, so the icon counts once two shots in a row agree, and it is
  // looked for again before every click.
  const auto teal = [](const uint8_t* p) { return p[0] < 45 && p[1] > 140 && p[1] < 180 && p[2] > 115 && p[2] < 155; };
  const auto settledIcon = [&](tavonel::testing::Shot::Box& icon) {
    tavonel::testing::Shot::Box before;
    return waitUntil([&] {
      icon = findIn(area, teal);
      const bool mark = icon.n > 0 && icon.x1 - icon.x0 < 48 && icon.y1 - icon.y0 < 48;
      const bool same = mark && before.n == icon.n && before.x0 == icon.x0 && before.y0 == icon.y0;
      before = mark ? icon : tavonel::testing::Shot::Box{};
      return same;
    }, 60s);
  };
  // A click may go to giving the window the keyboard first; the tile is inert while an import runs.
  bool added = false;
  for (int i = 0; i < 6 && !added; ++i) {
    tavonel::testing::Shot::Box icon;
    // A tile dimmed by an import already under way is not clicked again.
    if (settledIcon(icon)) clickAt((icon.x0 + icon.x1) / 2, (icon.y0 + icon.y1) / 2);
    added = waitUntil([&] { return log().find("\"kind\":\"slides\"") != std::string::npos; }, 10s);
  }
  ASSERT_TRUE(added) << log();
  const std::string l = log();
  const size_t at = l.find("input added: ");
  ASSERT_NE(at, std::string::npos) << l;
  const std::string line = l.substr(at, l.find('\n', at) - at);
  EXPECT_NE(line.find("\"name\":\"Trip Photos\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"slideAuto\":5"), std::string::npos) << line;
  const std::string order = (folder / "1.png").string() + "\",\"" + (folder / "2.png").string() + "\",\"" +
                            (folder / "10.png").string();
  EXPECT_NE(line.find(order), std::string::npos) << line;
}

TEST_F(AddInputScreen, ACameraTileShowsTheCamerasPicture) {
  const fs::path devices = dir / "work" / "devices.json";
  std::ofstream(devices) << R"({"video": ["Desk Cam"], "audio": ["Desk Mic"]})";
  start("camera", {{"TAVONEL_FAKE_DEVICES", devices.string()}});
  int area[4];
  ASSERT_TRUE(contentArea(area)) << log();
  // The stand-in camera's picture is a colour test card: strong yellow and magenta where the tile's
  // icon would otherwise be the only thing drawn.
  const auto yellow = [](const uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] < 70; };
  const auto magenta = [](const uint8_t* p) { return p[0] > 150 && p[1] < 70 && p[2] > 150; };
  EXPECT_TRUE(waitUntil([&] { return findIn(area, yellow).n > 200 && findIn(area, magenta).n > 200; }, 90s)) << log();
}
