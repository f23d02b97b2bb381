// Display outputs through the real engine on a private Xvfb screen: the window shows letterboxed Program
// at its rectangle, Escape is reported, "display_close" removes it, and windows that cannot open leave
// nothing behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <nlohmann/json.hpp>

#include "display/display.h"
#include "main/tests/engine_test_kit.h"
#include "sys/process.h"

namespace {

using namespace std::chrono;
using enginetest::EngineProc;
using enginetest::Screen;
using nlohmann::json;

// Runs a shell line on the screen; its standard output.
std::string run(const Screen& s, const std::string& line) {
  // The DISPLAY prefix and the stderr redirect suit one simple command, not a chain. A command
  // that cannot run shows up only as empty output, and callers test for that.
  std::string out;
  FILE* f = ::popen(("DISPLAY=" + s.name + " " + line + " 2>/dev/null").c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ::pclose(f);
  return out;
}

// The pattern is anchored at both ends, so only the exact title matches. The result has one window
// id per line and is empty when there is none.
std::string outputWindows(const Screen& s) { return run(s, "xdotool search --name '^Tavonel Output$'"); }

// The screen as RGB rows.
std::vector<uint8_t> grab(const Screen& s) {
  // A full grab is 640 x 480 x 3 = 921600 bytes; a failed one is shorter, so check the size before
  // reading pixels.
  return [&] {
    std::string raw = run(s, enginetest::ffmpegPath() + " -v error -f x11grab -video_size 640x480 -i " + s.name +
                                 " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    return std::vector<uint8_t>(raw.begin(), raw.end());
  }();
}

// Does no bounds check. Pixel (260, 178) starts at (178 * 640 + 260) * 3 = 342540.
std::array<int, 3> at(const std::vector<uint8_t>& px, int x, int y) {
  size_t i = (size_t(y) * 640 + x) * 3;
  return {px[i], px[i + 1], px[i + 2]};
}

// On a timeout this gives a null json, whose "line" is null too, so the comparison fails instead
// of the test crashing.
json nextLog(EngineProc& e, milliseconds timeout = seconds(20)) {
  auto l = e.lineStarting("{\"event\":\"log\"", timeout);
  return l ? json::parse(*l) : json();
}

class DisplayEngine : public ::testing::Test {
 protected:
  // DISPLAY is set in the test's own process so that an engine started afterwards inherits it.
  void SetUp() override {
    if (!screen.start()) GTEST_SKIP() << "no Xvfb";
    if (run(screen, "command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
    ::setenv("DISPLAY", screen.name.c_str(), 1);
  }
  // Runs after a failed assertion too, so the delay cannot leak into the next test.
  void TearDown() override { ::unsetenv("TAVONEL_DISPLAY_OPEN_DELAY_MS"); }
  Screen screen;
};

TEST_F(DisplayEngine, ShowsLetterboxedProgramReportsEscapeAndCloses) {
  EngineProc e({"--width", "64", "--height", "36", "--shm", enginetest::uniqueName("tvn-dp-", "show")});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  // No parts and a red background make the whole Program red, so anything black inside the window
  // must be a bar.
  e.send(R"({"cmd":"composite_set","id":"red","parts":[],"bg":[1,0,0,1]})");
  e.send(R"({"cmd":"switcher_set","program":"red"})");
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  // Only the width is out of range, by one pixel; 4320 is within the 8192 limit.
  e.send(R"({"cmd":"display_open","id":"big","x":0,"y":0,"width":8193,"height":4320})");
  EXPECT_EQ(nextLog(e)["line"], "engine: display output big could not open: display size 8193x4320 out of range");
  e.send(R"({"cmd":"display_open","id":"d1","x":100,"y":50,"width":320,"height":256})");
  EXPECT_EQ(nextLog(e)["line"], "engine: display output d1 at 320x256 (Program)");

  // 64 x 36 in 320 x 256: 320 x 180 at (0, 38), black above and below.
  bool red = false;
  std::vector<uint8_t> px;
  // The log line comes before the first tick has drawn the window, so the screen is polled until
  // its centre turns red.
  for (auto until = steady_clock::now() + seconds(20); !red && steady_clock::now() < until;) {
    px = grab(screen);
    if (px.size() == 640u * 480 * 3) {
      auto c = at(px, 100 + 160, 50 + 128);
      red = c[0] > 200 && c[1] < 50 && c[2] < 50;
    }
    if (!red) std::this_thread::sleep_for(milliseconds(200));
  }
  // Must stop the test here: `red` is set only from a full-size grab, and the checks below index
  // `px` unchecked.
  ASSERT_TRUE(red);
  // The scale is min(320 / 64, 256 / 36) = 5, so the picture covers rows 38 to 217. Rows 39 and
  // 216 lie just inside it, near opposite corners.
  for (auto [x, y] : {std::pair{100 + 2, 50 + 39}, {100 + 317, 50 + 216}}) {
    auto c = at(px, x, y);
    EXPECT_GT(c[0], 200) << x << "," << y;
  }
  // Rows 20 and 240 fall in the upper and lower bars, which are filled with exact zeros, so no
  // tolerance is needed.
  for (auto [x, y] : {std::pair{100 + 160, 50 + 20}, {100 + 160, 50 + 240}}) {
    EXPECT_EQ(at(px, x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
  }

  // Escape twice gives two events; the window stays; other keys say nothing.
  std::string wid = outputWindows(screen);
  ASSERT_FALSE(wid.empty());
  wid = wid.substr(0, wid.find('\n'));
  run(screen, "xdotool windowfocus --sync " + wid + " key a Escape Escape");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(e.lineStarting("{\"event\":\"display_closed\""), R"({"event":"display_closed","id":"d1"})");
  EXPECT_FALSE(outputWindows(screen).empty());

  e.send(R"({"cmd":"display_close","id":"d1"})");
  // The command only takes the display off the list and a later tick closes the window, hence the
  // polling.
  bool gone = false;
  for (auto until = steady_clock::now() + seconds(10); !gone && steady_clock::now() < until;) {
    gone = outputWindows(screen).empty();
    if (!gone) std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(e.quit(), 0);
}

TEST_F(DisplayEngine, AWindowLaterThanThreeSecondsIsReportedAndNeverStays) {
  ::setenv("TAVONEL_DISPLAY_OPEN_DELAY_MS", "4000", 1);
  // Started after the delay is set, because the engine gets its environment at launch.
  EngineProc e({"--width", "64", "--height", "36", "--shm", enginetest::uniqueName("tvn-dp-", "slow")});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  auto asked = steady_clock::now();
  e.send(R"({"cmd":"display_open","id":"slow","x":0,"y":0,"width":320,"height":240,"preview":true})");
  EXPECT_EQ(nextLog(e)["line"], "engine: display output slow could not open: display window did not open");
  auto took = steady_clock::now() - asked;
  // The lower bound shows that the open really waited for the window; the upper one leaves slack
  // above three seconds.
  EXPECT_GT(took, milliseconds(2500));
  EXPECT_LT(took, seconds(6));
  // The engine goes on answering while the late window comes and goes.
  e.send(R"({"cmd":"display_close","id":"slow"})");
  // The probe's answer shows that commands are still being handled.
  e.send(R"({"cmd":"gpu_probe","width":16,"height":16})");
  EXPECT_TRUE(e.lineStarting("{\"event\":\"gpu_probe\""));
  // The report came about three seconds after the request and the delay lasts four, so this sleep
  // runs past the moment the late window could appear.
  std::this_thread::sleep_for(seconds(3));
  EXPECT_EQ(outputWindows(screen), "");
  EXPECT_EQ(e.quit(), 0);
}

TEST(DisplayNoScreen, IsReportedAndTheEngineGoesOn) {
  const char* had = std::getenv("DISPLAY");
  // Copied before the variable is unset, since the pointer from getenv may not survive that; `had`
  // then serves only as a flag.
  const std::string saved = had ? had : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  EngineProc e({"--width", "64", "--height", "36", "--shm", enginetest::uniqueName("tvn-dp-", "none")});
  // The engine already has its own environment, and restoring before the first ASSERT means an
  // early return cannot leave DISPLAY unset for later tests.
  if (had) ::setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  e.send(R"({"cmd":"display_open","id":"n","x":0,"y":0,"width":320,"height":240})");
  EXPECT_EQ(nextLog(e)["line"], "engine: display output n could not open: display window: no screen to open it on");
  // This id never reached the list, so the close finds nothing and must do no harm.
  e.send(R"({"cmd":"display_close","id":"n"})");
  e.send(R"({"cmd":"gpu_probe","width":16,"height":16})");
  EXPECT_TRUE(e.lineStarting("{\"event\":\"gpu_probe\""));
  EXPECT_EQ(e.quit(), 0);
}

// The cases cover bars above and below, an exact fit, an upright window, and an upright Program
// with bars at the sides, where 607.5 must round up to 608.
TEST(DisplayUnits, LetterboxKeepsProgramsShape) {
  struct Case {
    uint32_t pw, ph, W, H;
    engine::display::Letterbox want;
  } cases[] = {
      {1920, 1080, 1280, 1024, {1280, 720, 0, 152}},
      {1920, 1080, 1920, 1200, {1920, 1080, 0, 60}},
      {1920, 1080, 1280, 720, {1280, 720, 0, 0}},
      {1920, 1080, 1024, 1280, {1024, 576, 0, 352}},
      {1080, 1920, 1920, 1080, {608, 1080, 656, 0}},
  };
  for (const Case& c : cases) {
    auto l = engine::display::letterbox(c.pw, c.ph, c.W, c.H);
    // Compared as arrays because Letterbox defines no equality of its own.
    EXPECT_EQ((std::array<uint32_t, 4>{l.width, l.height, l.x, l.y}),
              (std::array<uint32_t, 4>{c.want.width, c.want.height, c.want.x, c.want.y}))
        << c.W << "x" << c.H;
  }
}

}  // namespace
