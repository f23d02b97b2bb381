// The Playlists & Breaks page in the real `tavonel` with the real engine on a private Xvfb. Opened on
// its breaks tab: the automation switch arms the breaks (the break chip follows), "Run now" plays the
// break's generated green clip on Program and hands Program back, and "New playlist" takes the first
// free number and adds the playlist's input. Opened on its playlists tab: an imported list of three
// generated clips shows their pictures, and the playlist, added to the switcher and taken, plays them
// on Program in its order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class PlaylistsPageProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg"}; }

  // The program on `show` (no tours) with the playlists page open over its main window, its Program
  // pictures saved under shots/ and its questions answered with the first button, and `env` added;
  // `left` and `top` the main window's corner once the splash has gone.
  void openThePage(const fs::path& show, std::map<std::string, std::string> env, int& left, int& top) {
    pastFirstRun({{"tours", {{"off", true}}}});
    env.insert({{"TAVONEL_OPEN_WINDOW", "playlists"},
                {"TAVONEL_SHOT_DIR", (dir / "shots").string()},
                {"TAVONEL_TEST_ANSWER", "1"}});
    ASSERT_TRUE(startProgram(show, env));
    ASSERT_TRUE(waitForLog("splash window closed")) << log();
    ASSERT_TRUE(windowOrigin(left, top)) << log();
  }

  // How much of a saved Program picture is the colour.
  double share(const fs::path& png, int r, int g, int b) {
    std::vector<uint8_t> bytes, px;
    int w = 0, h = 0;
    if (!tavonel::readFileBytes(png.string(), bytes) || !tavonel::decodeImage(bytes, px, w, h) || w * h == 0) return 0;
    long n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4)
      n += std::abs(px[i] - r) < 40 && std::abs(px[i + 1] - g) < 40 && std::abs(px[i + 2] - b) < 40;
    return static_cast<double>(n) / (w * h);
  }
  // Whether Program comes to be mostly the colour within a minute, in the engine's own pictures.
  bool programShows(int r, int g, int b) {
    return waitUntil([&] {
      pressKeys("ctrl+shift+p");
      std::this_thread::sleep_for(1000ms);
      const auto shots = programShots();
      return !shots.empty() && share(shots.back(), r, g, b) > 0.5;
    }, 60s);
  }
};

}  // namespace

TEST_F(PlaylistsPageProgram, TheBreaksTabArmsRunsABreakOnProgramAndMakesTheNextFreePlaylist) {
  const fs::path green = dir / "work" / "green.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0x00ff00:size=320x180:rate=25", "-f", "lavfi", "-i",
                      "sine=f=440:r=48000", "-t", "14", "-pix_fmt", "yuv420p", "-shortest", green.string()}));
  const fs::path show = dir / "work" / "Breaks.tvn";
  tavonel::writeProjectFile(
      show,
      json{{"inputs",
            {{{"id", "grey"}, {"kind", "test"}, {"name", "Grey"}, {"graph", "color=c=0x808080:size=320x180:rate=25"}},
             {{"id", "bars"}, {"kind", "test"}, {"name", "Bars"}, {"graph", "smptebars=size=320x180:rate=25"}}}},
           {"playlists", {{{"id", "p1"}, {"name", "Playlist 1"}, {"items", json::array()}},
                          {{"id", "p3"}, {"name", "Playlist 3"}, {"items", json::array()}}}},
           {"breaks",
            {{"armed", false},
             {"onlyLive", false},
             {"list", {{{"id", "ads"}, {"name", "Ads"}, {"enabled", true}, {"kind", "advert"},
                        {"schedule", {{"mode", "times"}, {"times", {"23:59"}}, {"days", json::array()}}},
                        {"clips", {{{"id", "g"}, {"name", "Green"}, {"path", green.string()}, {"duration", 14}}}}}}}}},
           {"programIndex", 0},
           {"previewIndex", 1}},
      "3.0.2");
  int left = -1, top = -1;
  ASSERT_NO_FATAL_FAILURE(openThePage(show, {{"TAVONEL_PL_TAB", "breaks"}, {"TAVONEL_LOG_COMMANDS", "1"}}, left, top));

  // The page shows over the main window; its New button (the primary fill at the foot of the side
  // column, 288 units wide) gives the interface scale, and with the selected tab's bar places it.
  Shot shot;
  Shot::Box box;
  float s = 1;
  const bool placed = waitUntil([&] {
    if (!screenshot(shot)) return false;
    box = shot.find(0x13a58b, left + 100, top + 40, left + 1500, top + 870, 2);
    if (box.n < 200 * 20 || box.y1 - box.y0 < 300) return false;
    int x = box.x0;
    while (shot.is(x, box.y1 - 4, 0x13a58b, 2)) ++x;
    s = static_cast<float>(x - box.x0) / 288;
    return s > 0.5f;
  }, 90s);
  keep("breaks-tab.png");
  ASSERT_TRUE(placed) << box.x0 << "," << box.y0 << " " << box.x1 << "," << box.y1 << " n=" << box.n << "\n" << log();
  auto at = [&](float units) { return static_cast<int>(units * s + 0.5f); };
  const int ox = box.x0 - at(12), oy = box.y0 - at(70), bottom = box.y1 + at(12);

  // Automation on: the chip leaves "Breaks off" and announces the next break.
  click(ox + at(12 + 288 - 12 - 22), oy + at(88 + 12 + 36));
  ASSERT_TRUE(waitForLog("Next on time: Ads at ")) << log();
  ASSERT_TRUE(screenshot(shot));
  keep("armed.png");

  // "Run now": the tinted button at the top right of the break editor.
  Shot::Box runButton = shot.find(0x4a1d20, ox + at(328), oy, left + 1600, oy + at(60), 2);
  ASSERT_GT(runButton.n, 200) << "no Run now button; page at " << ox << "," << oy << " scale " << s << " box " << box.x0 << "," << box.y0 << " " << box.x1 << "," << box.y1;
  click((runButton.x0 + runButton.x1) / 2, (runButton.y0 + runButton.y1) / 2);
  ASSERT_TRUE(waitForLog("Break \"Ads\" on air (1 clip)")) << log();
  // Program is green while the break plays, seen in the engine's own Program picture.
  ASSERT_TRUE(programShows(0, 255, 0)) << log();
  ASSERT_TRUE(screenshot(shot));
  keep("on-air.png");
  ASSERT_TRUE(waitForLog("Break \"Ads\" finished.", 60s)) << log();
  // And back: the grey input that was on Program.
  EXPECT_TRUE(programShows(0x80, 0x80, 0x80)) << log();
  EXPECT_EQ(count("Break \"Ads\" on air"), 1u) << log();
  // The engine's takes left the break's clip on Preview; the bars that the operator had there go back.
  const std::string previewSet = "\"cmd\":\"switcher_set\",\"preview\":\"";
  const std::string first = log();
  const size_t named = first.find(previewSet);
  ASSERT_NE(named, std::string::npos) << first;
  const std::string bars = first.substr(named, first.find('}', named) - named);
  EXPECT_TRUE(waitUntil([&] {
    const std::string now = log();
    return now.find(bars, now.find("Break \"Ads\" finished.")) != std::string::npos;
  }, 30s)) << bars << "\n" << log();

  // The playlists tab: New takes the first free number (1 and 3 are taken, 2 playlists exist). New is
  // pressed once the side column shows the playlists: a busy machine can take longer than a pause to
  // draw the tab, and a press before would land on the breaks tab's foot instead.
  Shot breaksTab;
  ASSERT_TRUE(screenshot(breaksTab));
  const int sideX1 = ox + at(12 + 288), sideY0 = oy + at(60), sideY1 = bottom - at(12 + 32 + 12);
  const auto pressTab = [&] { click(ox + at(16 + 45), oy + at(44)); };
  pressTab();
  auto pressed = std::chrono::steady_clock::now();
  int changed = 0;
  ASSERT_TRUE(waitUntil([&] {
    if (!screenshot(shot)) return false;
    changed = tavonel::testing::differing(breaksTab, shot, ox, sideY0, sideX1, sideY1);
    if (changed > at(100) * at(40)) return true;
    // A press whose button went up before a starved program's next frame is not seen: pressed again,
    // as an operator would (the open tab pressed once more stays open).
    if (std::chrono::steady_clock::now() - pressed > 15s) pressTab(), pressed = std::chrono::steady_clock::now();
    return false;
  }, 60s)) << "the side column did not change to the playlists (" << changed << " pixels)\n" << log();
  click(ox + at(12 + 144), bottom - at(12 + 16));
  EXPECT_TRUE(waitForLog("input added: playlist \"Playlist 4\"")) << log();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(screenshot(shot));
  keep("new-playlist.png");
  // With the page closed the main window's break chip shows the armed break's next time.
  run({"xdotool", "search", "--name", "^Tavonel", "windowfocus", "--sync"});
  run({"xdotool", "keydown", "Escape", "sleep", "0.4", "keyup", "Escape"});
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(screenshot(shot));
  keep("chip.png");
  program->terminate();
  ASSERT_TRUE(program->waitFor(60s));
  EXPECT_EQ(program->exitCode(), 0) << log();
}

namespace {

// The colour a clip picture or a Program picture mostly shows: 'r', 'g', 'b', or 0.
char dominant(const Shot& shot, int x0, int y0, int x1, int y1) {
  const auto near = [](int v, int want) { return std::abs(v - want) < 60; };
  const int r = shot.countIf([&](int R, int G, int B) { return near(R, 255) && near(G, 0) && near(B, 0); }, x0, y0, x1, y1);
  const int g = shot.countIf([&](int R, int G, int B) { return near(R, 0) && near(G, 255) && near(B, 0); }, x0, y0, x1, y1);
  const int b = shot.countIf([&](int R, int G, int B) { return near(R, 0) && near(G, 0) && near(B, 255); }, x0, y0, x1, y1);
  const int all = std::max(1, (x1 - x0) * (y1 - y0));
  if (r * 2 > all) return 'r';
  if (g * 2 > all) return 'g';
  if (b * 2 > all) return 'b';
  return 0;
}

}  // namespace

TEST_F(PlaylistsPageProgram, ImportedClipsShowTheirPicturesAndPlayOnProgramInOrder) {
  fs::create_directories(dir / "work" / "clips");
  const std::pair<const char*, const char*> clips[] = {{"red.mp4", "0xff0000"}, {"green.mp4", "0x00ff00"}, {"blue.mp4", "0x0000ff"}};
  for (const auto& [name, colour] : clips)
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=320x180:rate=25", "-f", "lavfi", "-i",
                        "sine=f=440:r=48000", "-t", "5", "-pix_fmt", "yuv420p", "-shortest", (dir / "work" / "clips" / name).string()}));
  // A list with a byte-order mark, a comment and paths relative to it.
  std::ofstream(dir / "work" / "show.m3u") << "\xEF\xBB\xBF#EXTM3U\n#EXTINF:5,Red\nclips/red.mp4\nclips/green.mp4\r\n\nclips/blue.mp4\n";
  const fs::path show = dir / "work" / "Playlist.tvn";
  tavonel::writeProjectFile(
      show,
      json{{"inputs", {{{"id", "grey"}, {"kind", "test"}, {"name", "Grey"}, {"graph", "color=c=0x808080:size=320x180:rate=25"}},
                       {{"id", "bars"}, {"kind", "test"}, {"name", "Bars"}, {"graph", "smptebars=size=320x180:rate=25"}}}},
           {"playlists", {{{"id", "p1"}, {"name", "Show"}, {"items", json::array()}, {"repeat", "off"}}}},
           {"programIndex", 0},
           {"previewIndex", 1}},
      "3.0.2");
  int left = -1, top = -1;
  ASSERT_NO_FATAL_FAILURE(openThePage(show, {{"TAVONEL_TEST_PICK", (dir / "work" / "show.m3u").string()}}, left, top));

  // The New button at the foot of the side column gives the scale and the page's left and bottom
  // edges; the selected tab's bar above it gives the page's top.
  Shot shot;
  Shot::Box box;
  float s = 1;
  int oy = -1, listTop = -1;
  auto at = [&](float units) { return static_cast<int>(units * s + 0.5f); };
  int ox = 0, bottom = 0, mainX = 0;
  // Until the page has settled in its place: its parts must agree with each other.
  const bool placed = waitUntil([&] {
    if (!screenshot(shot)) return false;
    box = shot.find(0x13a58b, left + 100, top + 40, left + 1500, top + 870, 2);
    if (box.n < 200 * 20 || box.y1 - box.y0 < 300) return false;
    // The lowest primary fill is the New button (the main window's Preview tag lies higher up).
    int x0 = left + 100;
    while (x0 < left + 1500 && !shot.is(x0, box.y1 - 4, 0x13a58b, 2)) ++x0;
    int x = x0;
    while (shot.is(x, box.y1 - 4, 0x13a58b, 2)) ++x;
    s = static_cast<float>(x - x0) / 288;
    if (s < 0.5f) return false;
    oy = -1;
    for (int y = top; y < box.y1 && oy < 0; ++y)
      if (shot.is(x0 + at(20), y, 0x13a58b, 2) && shot.is(x0 + at(60), y, 0x13a58b, 2)) oy = y - at(70);
    if (oy < 0) return false;
    ox = x0 - at(12), bottom = box.y1 + at(12), mainX = ox + at(312 + 16);
    // The clip list reaches down to 16 units above the page's bottom; the adding row lies 12 above it.
    listTop = bottom - at(16) - 3;
    while (listTop > oy && shot.is(mainX + at(8), listTop - 1, 0x1b222b, 3)) --listTop;
    return listTop > oy + at(200);
  }, 90s);
  keep("playlist-empty.png");
  ASSERT_TRUE(placed) << box.x0 << "," << box.y0 << " " << box.x1 << "," << box.y1 << " oy " << oy << " list " << listTop
                      << "\n" << log();
  const int addY = listTop - at(12) - at(32) + at(3);
  std::vector<std::pair<int, int>> buttons;
  for (int x = mainX; x < mainX + at(700); ++x) {
    if (!shot.is(x, addY, 0x222a35, 3)) continue;
    if (buttons.empty() || x > buttons.back().second + 2) buttons.push_back({x, x});
    else buttons.back().second = x;
  }
  ASSERT_GE(buttons.size(), 3u) << "adding row at y " << addY;
  click((buttons[2].first + buttons[2].second) / 2, addY + at(12));

  // Three rows with the clips' pictures, red, green and blue.
  const auto rowTop = [&](int i) { return listTop + at(4) + at(68) * i; };
  const auto picture = [&](int i) {
    const int x0 = mainX + at(4 + 30 + 26 + 12), y0 = rowTop(i) + at(6);
    return dominant(shot, x0 + at(8), y0 + at(8), x0 + at(88), y0 + at(46));
  };
  const bool shown = waitUntil([&] {
    return screenshot(shot) && picture(0) == 'r' && picture(1) == 'g' && picture(2) == 'b';
  }, 60s);
  keep("playlist-imported.png");
  ASSERT_TRUE(shown) << picture(0) << picture(1) << picture(2) << "\n" << log();

  // "Add to switcher" (the primary button of the header), then "Take to Program" (the on-air tint).
  Shot::Box add = shot.find(0x13a58b, mainX + at(200), oy + at(16), left + 1900, oy + at(48), 2);
  ASSERT_GT(add.n, 200) << "no Add to switcher";
  click((add.x0 + add.x1) / 2, (add.y0 + add.y1) / 2);
  ASSERT_TRUE(waitForLog("input added: playlist \"Show\"")) << log();
  Shot::Box take;
  ASSERT_TRUE(waitUntil([&] {
    if (!screenshot(shot)) return false;
    take = shot.find(0x4a1d20, mainX, oy + at(16), left + 1900, oy + at(100), 2);
    return take.n > 200;
  }, 30s)) << log();
  keep("playlist-in-switcher.png");
  click((take.x0 + take.x1) / 2, (take.y0 + take.y1) / 2);

  // Program, in the engine's own pictures: red, then green, then blue. (A test copy takes pointer
  // motion away while a button is held, so the rows' drag is checked in the headless clip list test.)
  std::string order;
  size_t seen = 0;
  waitUntil([&] {
    pressKeys("ctrl+shift+p");
    std::this_thread::sleep_for(700ms);
    const auto shots = programShots();
    for (; seen < shots.size(); ++seen) {
      std::vector<uint8_t> bytes;
      Shot pic;
      if (!tavonel::readFileBytes(shots[seen].string(), bytes) || !tavonel::decodeImage(bytes, pic.px, pic.w, pic.h)) continue;
      const char c = dominant(pic, 0, 0, pic.w, pic.h);
      if (c && (order.empty() || order.back() != c)) order += c;
    }
    return order.size() >= 3;
  }, 90s);
  ASSERT_TRUE(screenshot(shot));
  keep("playlist-on-program.png");
  EXPECT_EQ(order.substr(0, 3), "rgb") << log();
  program->terminate();
  ASSERT_TRUE(program->waitFor(60s));
  EXPECT_EQ(program->exitCode(), 0) << log();
}
