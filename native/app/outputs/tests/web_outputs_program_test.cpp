// The real `tavonel` with the real engine and renderer (Debian's Chromium) on a private X server under
// openbox, a web input showing a magenta page served on 127.0.0.1, on neither Program nor Preview: its screen output window, its NDI output and its tile of the NDI multiview (read by the
// project's own test receiver) and the preview of its Input settings window all show the page, which
// the renderer draws and the engine keeps no thumbnail of.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/net/server/http_server.h"
#include "app/platform/ndi/tests/receiver_dump.h"
#include "app/platform/outputs/screen_plans.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"

namespace {

using namespace tavonel::testing::screen;

constexpr uint32_t kMagenta = 0xff00ff, kBlue = 0x0000ff, kGrey = 0x808080;

using Picture = ndi_test::DumpedPicture;

class WebOutputs : public tavonel::testing::ProgramScreen {
 protected:
  void SetUp() override {
    ProgramScreen::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists("/usr/lib/chromium/chromium")) GTEST_SKIP() << "Debian's chromium is not installed";
    streams.open(dir / "ann");
    server.setLoopbackOnly(true);
    ASSERT_TRUE(server.startServer(0, [](const tavonel::web::Request&) {
      return tavonel::web::makeResponse(200, "text/html; charset=utf-8",
                                        "<!doctype html><html><body style=\"margin:0;background:#ff00ff\"></body></html>");
    }));
  }
  void TearDown() override {
    streams.stop();
    ProgramScreen::TearDown();
    server.stop();
  }
  void watch(const std::string& name, const std::string& file) { ASSERT_TRUE(streams.watch(name, dir / file)); }
  bool pictureUntil(const std::string& file, Picture& p, const std::function<bool(const Picture&)>& check) {
    return waitUntil([&] { return p.read(dir / file) && check(p); }, 120s);
  }
  // The client area of the visible window whose title matches `name`: left, top, width, height.
  bool windowBox(const std::string& name, int box[4]) {
    if (!windowOrigin(box[0], box[1], name)) return false;
    const std::string geometry = run({"xdotool", "search", "--onlyvisible", "--name", name, "getwindowgeometry"});
    const size_t at = geometry.find("Geometry: ");
    return at != std::string::npos && std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &box[2], &box[3]) == 2;
  }

  ndi_test::StreamWatchers streams;
  tavonel::platform::HttpServer server;
};

TEST_F(WebOutputs, TheRenderersPictureShowsOnItsScreenAndNdiOutputsAndInItsSettingsPreview) {
  json inputs = json::array();
  inputs.push_back({{"id", "grey"}, {"kind", "test"}, {"name", "grey"}, {"graph", "color=c=gray:size=320x180:rate=25"}});
  inputs.push_back({{"id", "blue"}, {"kind", "test"}, {"name", "blue"}, {"graph", "color=c=blue:size=320x180:rate=25"}});
  inputs.push_back({{"id", "w1"}, {"kind", "web"}, {"name", "Magenta page"}, {"url", "http://127.0.0.1:" + std::to_string(server.port()) + "/"}});
  // The show keeps its screen outputs; the settings its NDI outputs.
  const json screens = json::array({{{"id", "scr"}, {"enabled", true}, {"name", "Web screen"}, {"source", "input:w1"},
                                     {"display", 1}, {"mode", "window"}}});
  const fs::path show = dir / "work" / "Web.tvn";
  tavonel::writeProjectFile(
      show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}, {"outputs", screens}}, "3.0.2");
  const auto ndi = [](const char* id, const char* name, const char* source, const char* res) {
    return json{{"id", id}, {"enabled", true}, {"name", name}, {"source", source}, {"res", res}, {"audio", false}};
  };
  // The settings window on the left; the screen output's window opens over the middle of the screen.
  constexpr int kSettings[4] = {10, 40, 960, 640};
  pastFirstRun({{"tours", {{"off", true}}},
                {"video", {{"width", 1280}, {"height", 720}, {"fps", 30}}},
                {"pageBounds", {{"input-settings", {kSettings[0], kSettings[1], kSettings[2], kSettings[3]}}}},
                {"ndiOutputs", json::array({ndi("web", "Test Web", "input:w1", "360"),
                                            ndi("mv", "Test Multiview", "multiview", "720")})}});
  ASSERT_TRUE(startProgram(show, {{"NDI_RUNTIME_DIR_V6", sys::exeFolder() + "/ndi-runtime"},
                                  {"TAVONEL_NDI_STANDIN_DIR", streams.announcements.string()},
                                  {"TAVONEL_OPEN_WINDOW", "input-settings:3"}}));
  ASSERT_TRUE(waitForLog("NDI output \"Test Multiview\" on the network (multiview)")) << log();
  watch("Test Web", "web.ppm");
  watch("Test Multiview", "mv.ppm");

  // The NDI output of the web input: the page, where it showed "Connecting…" on black before.
  Picture p;
  EXPECT_TRUE(pictureUntil("web.ppm", p, [](const Picture& p) {
    return p.w == 640 && p.h == 360 && p.count(kMagenta) > 640 * 340;
  })) << "the web input's NDI output\n" << log();
  keep("web-ndi.ppm", dir / "web.ppm");
  // The multiview: Preview blue, Program grey, and the page in the third input's tile.
  const tavonel::platform::MultiviewLayout L = tavonel::platform::multiviewLayout(1280, 720, 3);
  ASSERT_EQ(L.tiles.size(), 3u);
  const auto in = [](const Picture& p, const tavonel::platform::RectF& r, uint32_t c) {
    return p.is(r.x + r.width * 0.3f, r.y + r.height * 0.3f, c) && p.is(r.x + r.width * 0.7f, r.y + r.height * 0.5f, c);
  };
  EXPECT_TRUE(pictureUntil("mv.ppm", p, [&](const Picture& p) {
    return p.w == 1280 && p.h == 720 && in(p, L.leftBox, kBlue) && in(p, L.tiles[0], kGrey) &&
           in(p, L.tiles[1], kBlue) && in(p, L.tiles[2], kMagenta);
  })) << "the multiview's tile of the web input";
  keep("web-multiview.ppm", dir / "mv.ppm");

  // The screen output's window, moved clear of the settings window: the page fills its picture.
  int screen[4] = {0, 0, 0, 0};
  ASSERT_TRUE(windowBox("Web screen", screen)) << log();
  run({"xdotool", "search", "--onlyvisible", "--name", "Web screen", "windowsize", "600", "378", "windowmove", "990", "80"});
  Shot shot;
  EXPECT_TRUE(until(shot, [&] {
    return windowBox("Web screen", screen) && screen[0] >= kSettings[0] + kSettings[2] &&
           shot.count(kMagenta, screen[0], screen[1], screen[0] + screen[2], screen[1] + screen[3], 8) >
               screen[2] * screen[3] / 2;
  })) << "the screen output's window at " << screen[0] << "," << screen[1] << " " << screen[2] << "x" << screen[3];
  keep("web-screen-output.png");

  // The Input settings window's preview of the web input.
  int settings[4] = {0, 0, 0, 0};
  ASSERT_TRUE(windowBox("^Input settings", settings)) << log();
  EXPECT_TRUE(until(shot, [&] {
    return shot.count(kMagenta, settings[0], settings[1], settings[0] + settings[2], settings[1] + settings[3], 8) >
           300 * 160;
  })) << "the Input settings preview";
  keep("web-input-settings.png");
}

}  // namespace
