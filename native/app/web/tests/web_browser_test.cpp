// The switcher page in a real headless Chromium against the stand-in switcher: PIN gate, a click on the
// cut button, live state within 0.1 s of a cut made in the main window, pictures and the tally page.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/window/image.h"
#include "browser_kit.h"
#include "probe_kit.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using webtest::Browser;
using webtest::Probe;

namespace {

long long valueAfter(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + key.size()));
}

}  // namespace

TEST(WebBrowser, SwitcherPageLogsInCutsAndFollowsLive) {
  if (Browser::program().empty()) GTEST_SKIP() << "chromium is not installed";
  systest::TempFolder dir;
  Probe probe({"--data", dir.path.string(), "--pin", "482913"});
  ASSERT_GT(probe.port, 0);
  Browser browser(dir.path / "profile");
  ASSERT_TRUE(browser.started());
  const std::string base = "http://127.0.0.1:" + std::to_string(probe.port);
  std::string page = browser.open(base + "/");
  ASSERT_FALSE(page.empty());

  // The PIN gate first; a wrong PIN says so, the right one opens the switcher.
  ASSERT_TRUE(browser.waitTrue(page, "document.getElementById('gate').classList.contains('show')"));
  browser.eval(page, "document.getElementById('pin').focus()");
  browser.call("Input.insertText", {{"text", "111111"}}, page);
  ASSERT_TRUE(browser.click(page, "go"));
  EXPECT_TRUE(browser.waitTrue(page, "document.getElementById('err').textContent === 'Wrong PIN'"));
  browser.eval(page, "document.getElementById('pin').value = ''");
  browser.call("Input.insertText", {{"text", "482913"}}, page);
  ASSERT_TRUE(browser.click(page, "go"));
  ASSERT_TRUE(browser.waitTrue(page, "!!document.getElementById('cut') && window.PandrelSwitcher.programUid() === 'in1'"));
  EXPECT_EQ(browser.eval(page, "getComputedStyle(document.getElementById('gate')).display"), "none");

  // Watch Program change on the page, with the browser's clock.
  browser.eval(page,
               "window.__seen = []; window.__last = PandrelSwitcher.programUid();"
               "PandrelSwitcher.onRefresh(function () { var p = PandrelSwitcher.programUid();"
               " if (p !== window.__last) { window.__last = p; window.__seen.push([p, Date.now()]); } }); true");

  // A click on CUT cuts on the next frame of the switcher.
  long long clicked = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(browser.click(page, "cut"));
  ASSERT_TRUE(webtest::waitFor([&] { return probe.countLines("cut frame=") >= 1; }));
  std::string cut = probe.waitValue("cut frame=");
  EXPECT_NE(cut.find("program=in2 from=remote"), std::string::npos) << cut;
  std::printf("click to cut: %lld ms\n", valueAfter(cut, "wall=") - clicked);
  EXPECT_TRUE(browser.waitTrue(page, "window.PandrelSwitcher.programUid() === 'in2'"));

  // Cuts in the main window show on the page within 0.1 s; a raw event-stream reader beside the page
  // shows the server's part of it.
  int raw = webtest::connectTo(probe.port);
  webtest::sendText(raw, "GET /api/events HTTP/1.1\r\nAuthorization: Bearer 482913\r\n\r\n");
  webtest::readUntil(raw, "\"type\":\"state\"}\n\n", 5000);
  browser.eval(page, "window.__seen = []; true");
  std::vector<long long> pageMs, streamMs;
  std::string program = "in2";
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    size_t before = probe.countLines("cut frame=");
    program = program == "in1" ? "in2" : "in1";
    probe.say("cut");
    std::string got = webtest::readUntil(raw, "\"programUid\":\"" + program + "\"", 5000);
    long long arrived = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(webtest::waitFor([&] { return probe.countLines("cut frame=") > before; }));
    long long cutAt = valueAfter(probe.lines().back(), "wall=");
    ASSERT_TRUE(browser.waitTrue(page, "window.__seen.length > " + std::to_string(i) + " && window.__seen[" +
                                           std::to_string(i) + "][0] === '" + program + "'"));
    long long shown = browser.eval(page, "window.__seen[" + std::to_string(i) + "][1]").get<long long>();
    pageMs.push_back(shown - cutAt);
    streamMs.push_back(arrived - cutAt);
  }
  ::close(raw);
  std::sort(pageMs.begin(), pageMs.end());
  std::sort(streamMs.begin(), streamMs.end());
  std::printf("main window cut to page: median %lld ms, worst %lld ms; to the event stream: median %lld ms\n",
              pageMs[2], pageMs[4], streamMs[2]);
  EXPECT_LT(pageMs[2], 100);
  EXPECT_LT(streamMs[4], 100);

  // The page listens, so Program comes as a 480 x 270 JPEG, and the monitor shows it.
  // Program is input 1 now, whose picture is red (200, 40, 40) above its bar.
  std::string jar = "Authorization: Bearer 482913";
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(webtest::waitFor([&] {
    std::string out = webtest::exchange(probe.port, "GET /api/frame?c=program HTTP/1.1\r\n" + jar + "\r\n\r\n");
    if (out.rfind("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n", 0) != 0) return false;
    std::string jpeg = out.substr(out.find("\r\n\r\n") + 4);
    std::vector<uint8_t> bytes(jpeg.begin(), jpeg.end());
    if (!tavonel::decodeImage(bytes, px, w, h) || w != 480 || h != 270) return false;
    const uint8_t* centre = &px[(static_cast<size_t>(100) * w + 240) * 4];
    return std::abs(centre[0] - 200) < 12 && std::abs(centre[1] - 40) < 12;
  }));
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 270);
  EXPECT_TRUE(browser.waitTrue(page,
                               "(function(){var d=document.getElementById('pgm').getContext('2d')"
                               ".getImageData(240,100,1,1).data;return d[0]>150&&d[1]<90;})()"));

  // The tally page of input 2 (on Preview now) in a second tab, already logged in by the cookie.
  std::string tally = browser.open(base + "/tally/2");
  ASSERT_FALSE(tally.empty());
  EXPECT_TRUE(browser.waitTrue(tally, "document.getElementById('status').textContent === 'PREVIEW'"));
  EXPECT_EQ(browser.eval(tally, "document.body.getAttribute('data-tally')"), "preview");
  EXPECT_EQ(browser.eval(tally, "document.getElementById('name').textContent"), "Camera 2");
  probe.say("cut");
  EXPECT_TRUE(browser.waitTrue(tally, "document.getElementById('status').textContent === 'PROGRAM'"));
}
