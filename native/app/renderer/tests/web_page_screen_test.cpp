// The real `tavonel` with the real engine and renderer on a private Xvfb under openbox, a web input on
// Program showing a page served on 127.0.0.1: the input's page window opens as a window of its own, and
// a click on the page's lower right quarter, typing into the field it focuses and the wheel each change
// the page, in the window and on Program.
#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/net/server/http_server.h"
#include "app/session/project.h"
#include "app/window/tests/program_screen.h"

namespace {

using namespace tavonel::testing::screen;

// Blue until a click; red after a click in the lower right quarter (cyan elsewhere: the click landed
// at the wrong place of the page), which focuses the field; green once it holds "ok" and Enter was
// pressed; yellow once the page is scrolled after that.
constexpr const char* kPage = R"(<!doctype html>
<html><head><style>
html,body{margin:0;height:300%}
#bg{position:fixed;left:0;top:0;right:0;bottom:0;background:#0000ff}
#box{position:fixed;left:40px;top:40px;font-size:60px;width:600px}
#msg{position:fixed;left:40px;top:160px;font:80px sans-serif;color:#fff}
</style></head><body>
<div id=bg></div><input id=box><div id=msg>Click the lower right</div>
<script>
const bg = document.getElementById('bg'), box = document.getElementById('box'), msg = document.getElementById('msg');
let stage = 0;
function set(s, colour, text) { stage = s; bg.style.background = colour; msg.textContent = text; }
document.addEventListener('mousedown', e => {
  if (stage > 1) return;
  if (e.clientX > innerWidth / 2 && e.clientY > innerHeight / 2) {
    set(1, '#ff0000', 'Type ok, then Enter');
    setTimeout(() => box.focus(), 0);
  } else {
    set(0, '#00ffff', 'Clicked at ' + e.clientX + ',' + e.clientY);
  }
});
box.addEventListener('keydown', e => {
  if (stage === 1 && e.key === 'Enter' && box.value === 'ok') set(2, '#00ff00', 'Now scroll down');
});
addEventListener('scroll', () => { if (stage === 2 && scrollY > 50) set(3, '#ffff00', 'Done'); });
</script></body></html>)";

class WebPageScreen : public tavonel::testing::ProgramScreen {
 protected:
  void SetUp() override {
    ProgramScreen::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists("/usr/lib/chromium/chromium")) GTEST_SKIP() << "Debian's chromium is not installed";
    server.setLoopbackOnly(true);
    ASSERT_TRUE(server.startServer(0, [](const tavonel::web::Request&) {
      return tavonel::web::makeResponse(200, "text/html; charset=utf-8", kPage);
    }));
  }
  void TearDown() override {
    ProgramScreen::TearDown();
    server.stop();
  }
  tavonel::platform::HttpServer server;
};

TEST_F(WebPageScreen, AClickTypingAndTheWheelInItsWindowReachThePageOnProgram) {
  json inputs = json::array();
  inputs.push_back({{"id", "w1"}, {"kind", "web"}, {"name", "Sign-in page"},
                    {"url", "http://127.0.0.1:" + std::to_string(server.port()) + "/"}});
  inputs.push_back({{"id", "grey"}, {"kind", "test"}, {"name", "grey"}, {"graph", "color=c=gray:size=320x180:rate=25"}});
  const fs::path show = dir / "work" / "Web.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
  pastFirstRun();
  // The input's own page request opens its window once the main window shows.
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_OPEN_WINDOW", "webpage:w1"}, {"TAVONEL_TEST_ANSWER", "1"},
                                  {"TAVONEL_SHOT_DIR", (dir / "shots").string()}}));
  ASSERT_TRUE(waitForLog("web page window: opened")) << log();
  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top, "^Sign-in page")) << "the window is named after its input\n" << log();

  int width = 0, height = 0;
  const std::string geometry = run({"xdotool", "search", "--onlyvisible", "--name", "^Sign-in page", "getwindowgeometry"});
  const size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height), 2) << geometry;

  // The page's picture in the window: the blue box, as large as the window gives it.
  Shot shot;
  Shot::Box page;
  const auto pictureIs = [&](uint32_t rgb) {
    page = shot.find(rgb, left, top, left + width, top + height);
    return page.n > 300 * 200;
  };
  ASSERT_TRUE(until(shot, [&] { return pictureIs(0x0000ff); }, 90s)) << "the page in its window\n" << log();
  keep("web-page-window.png");
  const int x = page.x0 + (page.x1 - page.x0) * 3 / 4, y = page.y0 + (page.y1 - page.y0) * 3 / 4;

  click(x, y);
  EXPECT_TRUE(until(shot, [&] { return pictureIs(0xff0000); }, 60s))
      << (pictureIs(0x00ffff) ? "the click reached the page at another place" : "the click did not reach the page");
  run({"xdotool", "type", "--delay", "80", "ok"});
  run({"xdotool", "key", "Return"});
  EXPECT_TRUE(until(shot, [&] { return pictureIs(0x00ff00); }, 60s)) << "typing and Enter reach the page";
  run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "5", "sleep", "0.2", "click", "5"});
  EXPECT_TRUE(until(shot, [&] { return pictureIs(0xffff00); }, 60s)) << "the wheel scrolls the page";
  keep("web-page-window-after.png");

  // Program shows the page as the window left it.
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  bool yellow = false;
  for (int attempt = 0; attempt < 5 && !yellow; ++attempt) {
    ASSERT_TRUE(programShot(rgba, w, h)) << log();
    const uint8_t* p = &rgba[(static_cast<size_t>(h / 2) * w + w / 2) * 4];
    yellow = p[0] > 200 && p[1] > 200 && p[2] < 60;
  }
  EXPECT_TRUE(yellow) << "Program shows the page the window changed";
  keep("web-page-program.png", programShots().empty() ? fs::path() : programShots().back());
}

}  // namespace
