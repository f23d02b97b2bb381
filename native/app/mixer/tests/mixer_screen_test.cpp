// The real `tavonel` with the real engine on a private Xvfb: the mixer page, opened from the master
// column's menu in the side panel, draws its board, a simulated microphone's strip shows its tone, and
// the buses page opened from the same menu draws its bus strips.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/session/project.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

using tavonel::testing::differing;
class MixerScreen : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg"}; }

  // Past the first run with the tours off, over simulated sound devices: speakers, and a microphone
  // playing a 440 Hz tone.
  void soundDevicesPastFirstRun() {
    pastFirstRun({{"tours", {{"off", true}}}});
    std::ofstream(dir / "sound.txt") << "render spk channels=2 rates=48000 formats=F32 name=Test Speakers\n"
                                     << "capture mic1 channels=2 rates=48000 formats=F32 tone=440 name=Desk Microphone\n";
  }
  // Opens the master column's menu (its button at (A + 85, y0 + 16)) and picks the row at y0 + rowY,
  // up to five times, until a screenshot within 10 s of a pick shows what `shown` looks for.
  bool pickFromMasterMenu(int A, int y0, int rowY, Shot& shot, const std::function<bool(const Shot&)>& shown) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      run({"xdotool", "mousemove", std::to_string(A + 85), std::to_string(y0 + 16), "mousedown", "1", "sleep", "0.3",
           "mouseup", "1"});
      std::this_thread::sleep_for(700ms);
      run({"xdotool", "mousemove", std::to_string(A + 2), std::to_string(y0 + rowY), "mousedown", "1", "sleep", "0.3",
           "mouseup", "1"});
      for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(500ms);
        if (!screenshot(shot)) return false;
        if (shown(shot)) return true;
      }
    }
    return false;
  }
};

}  // namespace

TEST_F(MixerScreen, TheMixerAndBusesPagesDrawWithALiveDeviceMeter) {
  // A simulated microphone plays a steady tone into a device channel of the session's mixer; a test
  // input gives the side panel something to show beside it.
  const json inputs = json::array({{{"id", "in-bars"}, {"kind", "test"}, {"name", "Bars"},
                                    {"graph", "smptebars=size=320x180:rate=25"}}});
  const json mixer = {{"channels", json::array({{{"id", "mic1"}, {"kind", "device"}, {"device", "Desk Microphone"},
                                                  {"name", "Desk Mic"}, {"pos", 0.3}}})}};
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"mixer", mixer}, {"programIndex", 0}}, "3.0.2");
  soundDevicesPastFirstRun();

  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "1"}, {"TAVONEL_SOUND_SIM", (dir / "sound.txt").string()}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();

  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top)) << "no window on screen\n" << log();
  std::this_thread::sleep_for(3s);

  // The window is 1600 x 900 and its side panel is low: the master column is compact, with its menu
  // at the top right of the panel (8 units in from the window's edge, the panel's top at 590).
  Shot shot;
  ASSERT_TRUE(screenshot(shot));
  const Shot before = shot;
  const int A = left + 1600 - 8 - 104, y0 = top + 592;
  const int x0 = left, x1 = left + 1600, yTop = top, yBottom = top + 900;
  const int pageBackground = before.count(0x0a0b0d, x0, yTop, x1, yBottom, 1);
  // The page's own near-black background, which the switcher does not use.
  const bool page = pickFromMasterMenu(A, y0, 79, shot, [&](const Shot& sh) {
    return sh.count(0x0a0b0d, x0, yTop, x1, yBottom, 1) > pageBackground + 200 * 100;
  });
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT")) keepShot(keep);
  ASSERT_TRUE(page) << "the mixer page shows its board\n" << log();

  // The microphone's strip meters light green from the running mixer's levels, and the screen there
  // changed from before the page opened.
  bool lit = false;
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end && !lit;) {
    ASSERT_TRUE(screenshot(shot));
    lit = shot.count(0x30a46c, x0, yTop, x1, yBottom, 6) > 400;
    if (!lit) std::this_thread::sleep_for(500ms);
  }
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT_AFTER"))
    keepShot(keep);
  EXPECT_TRUE(lit) << "the device strip's meters show the tone\n" << log();
  EXPECT_GT(differing(before, shot, x0, yTop, x1, yBottom), 1000);

  // The same menu's third row opens the buses page over the mixer page, with its sunken background.
  const int sunkenBefore = shot.count(0x0d1116, x0, yTop, x1, yBottom, 1);
  const bool buses = pickFromMasterMenu(A, y0, 111, shot, [&](const Shot& sh) {
    return sh.count(0x0d1116, x0, yTop, x1, yBottom, 1) > sunkenBefore + 200 * 100;
  });
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT_BUSES"))
    keepShot(keep);
  EXPECT_TRUE(buses) << "the buses page shows its bus strips\n" << log();

  program->terminate();
  ASSERT_TRUE(program->waitFor(60s));
  EXPECT_EQ(program->exitCode(), 0) << log();
}

TEST_F(MixerScreen, TheAudioFxPageShowsTheMixersGainReduction) {
  // A simulated microphone plays a tone at -6 dBFS into a channel whose compressor starts at -30 dB, so
  // the running mixer takes about 20 dB off it; its gate and EQ are on too.
  const json fx = {{"delayMs", 0},
                   {"gate", {{"enabled", true}, {"threshold", -60}}},
                   {"eq", {{"enabled", true}, {"low", 9}, {"mid", -6}, {"midFreq", 2500}, {"hpf", 60}}},
                   {"comp", {{"enabled", true}, {"threshold", -30}, {"ratio", 10}}}};
  const json mixer = {{"channels", json::array({{{"id", "mic1"}, {"kind", "device"}, {"device", "Desk Microphone"},
                                                  {"name", "Desk Mic"}, {"pos", 0.3}, {"fx", fx}}})}};
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", json::array()}, {"mixer", mixer}}, "3.0.2");
  soundDevicesPastFirstRun();
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "1"},
                                  {"TAVONEL_SOUND_SIM", (dir / "sound.txt").string()},
                                  {"TAVONEL_OPEN_WINDOW", "audio-fx"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();

  // The page's picture wells, the gate meter's green and the compressor's gain-reduction bar (--warn)
  // fed from the running mixer.
  Shot shot;
  bool page = false, live = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end && !live;) {
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(screenshot(shot));
    page = shot.count(0x0a0d11, 0, 0, shot.w, shot.h, 1) > 3 * 100 * 60;
    live = page && shot.count(0xf0a43a, 0, 0, shot.w, shot.h, 8) > 8 * 80 && shot.count(0x27c946, 0, 0, shot.w, shot.h, 24) > 200;
  }
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT_FX")) keepShot(keep);
  EXPECT_TRUE(page) << "the audio effects page shows its section cards\n" << log();
  EXPECT_TRUE(live) << "the gate meter and the gain-reduction bar show the running mixer\n" << log();

  program->terminate();
  ASSERT_TRUE(program->waitFor(60s));
  EXPECT_EQ(program->exitCode(), 0) << log();
}
