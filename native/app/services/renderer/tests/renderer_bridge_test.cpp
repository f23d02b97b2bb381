// The frame's renderer section with the real tavonel-gfx: restarts with their back-off, and with the real
// engine the graphics overlay in the Program shot, graphics and web lanes, a renderer killed mid-show and
// the handle count.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/services/renderer/renderer_bridge.h"
#include "app/services/renderer/section_parts.h"
#include "app/services/renderer/tests/live_renderer.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/log.h"
#include "gfx/tests/gfx_test_kit.h"
#include "sys/base64.h"

namespace {

using namespace std::chrono;
using nlohmann::json;
using namespace tavonel;
using namespace tavonel::renderer;

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

RendererPaths pathsIn(const std::string& data) { return tavonel::testing::rendererPathsIn(data); }

TEST(RendererMedia, PagesMayLoadOnlyTheMediaAndPicturesTheShowNames) {
  AppState st;
  st.builders.classifyMediaFile = [](const std::string& p) {
    const std::string ext = p.substr(p.find_last_of('.') + 1);
    return ext == "png" ? "image" : ext == "mp4" ? "video" : ext == "wav" ? "audio" : "none";
  };
  Input logo;
  logo.kind = "image";
  logo.settings = {{"kind", "image"}, {"path", "/show/logo.png"}};
  logo.settings["slides"] = json::array({"/show/s1.png", "/home/op/.ssh/id_rsa", "rel.png"});
  st.inputs.push_back(logo);
  st.setup = {{"graphics", json::array({{{"items", json::array({{{"path", "/show/g.png"}},
                                                               {{"path", "/show/notes.txt"}}})}}})}};
  const json settings = {
      {"playlists", json::array({{{"items", json::array({{{"path", "/show/clip.mp4"}}, {{"path", "/etc/passwd"}}})}}})},
      {"breaks", {{"list", json::array({{{"clips", json::array({{{"path", "/show/ad.wav"}}})}}})},
                  {"squeezes", json::array({{{"frame", {{"path", "/show/frame.png"}}}}})}}}};
  EXPECT_EQ(rendererAllowedFiles(st, settings),
            (std::set<std::string>{"/show/logo.png", "/show/s1.png", "/show/clip.mp4", "/show/ad.wav",
                                   "/show/frame.png", "/show/g.png"}));
  st.builders.classifyMediaFile = nullptr;  // without a classifier nothing is known to be media
  EXPECT_TRUE(rendererAllowedFiles(st, settings).empty());
}

// The editor view's other graphics are those on air in slot order, never the edited workspace itself nor
// an input's overlay, and only when the operator asked for them.
TEST(RendererBridge, TheEditorsOtherGraphicsAreTheOnesOnAirButNotItselfNorOverlays) {
  AppState st;
  st.setup = {{"graphics", json::array({{{"id", "a"}, {"name", "A"}, {"slot", 1}},
                                        {{"id", "ws"}, {"name", "Edited"}, {"slot", 2}},
                                        {{"id", "ov"}, {"name", "Cam"}, {"slot", 3}, {"overlayOf", "in1"}},
                                        {{"id", "b"}, {"name", "B"}, {"slot", 4}},
                                        {{"id", "off"}, {"name", "Off"}, {"slot", 5}}})}};
  st.reloadGraphics();
  for (size_t i = 0; i < st.gfxSlots.size(); ++i)
    if (st.gfxSlots[i].graphicId != "off" && !st.gfxSlots[i].graphicId.empty()) st.setGraphicOn(static_cast<int32_t>(i), true);
  ASSERT_TRUE(st.isGraphicOnAir("ws") && st.isGraphicOnAir("ov") && st.isGraphicOnAir("b"));
  struct Case {
    std::string workspace;
    bool showOther;
    std::string list;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"ws", true, "a,b,", {"a", "b"}},
      {"a", true, "ws,b,", {"ws", "b"}},
      {"ws", false, "", {}},
      {"", true, "", {}},
  };
  for (const Case& c : cases) {
    const OtherGraphics others = otherGraphicsOnAir(st, c.workspace, c.showOther);
    EXPECT_EQ(others.list, c.list) << c.workspace;
    std::vector<std::string> ids;
    for (const json& g : others.graphics) ids.push_back(g["id"]);
    EXPECT_EQ(ids, c.ids) << c.workspace;
  }
}

TEST(RendererBridge, TheInputsAGraphicShowsInItsOwnBoxes) {
  struct Case {
    json graphic;
    std::set<std::string> inputs;
  };
  const Case cases[] = {
      {{{"type", "workspace"},
        {"layers", json::array({{{"type", "pip"}, {"inputId", "in1"}},
                                {{"type", "vset"}, {"sources", json::array({"in2", "", 5, "in1"})}},
                                {{"type", "shape"}, {"inputId", "in9"}}})}},
       {"in1", "in2"}},
      {{{"type", "pip"}, {"inputId", "in3"}}, {"in3"}},
      {{{"type", "pip"}, {"inputId", ""}}, {}},
      {json::array(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(inputsShownBy(c.graphic), c.inputs) << c.graphic.dump();
}

TEST(RendererSupervision, RestartsAfterTwoSecondsThenThirtyAndAdvisesOnce) {
  systest::TempFolder tmp("tvn-gfx-sup");
  ASSERT_TRUE(openLog(tmp.str("logs/tavonel.log")));
  // A renderer whose browser is missing ends at once, as on a machine without Chromium.
  setenv("TAVONEL_GFX_BROWSER", "/nonexistent/chromium", 1);
  GfxProcessClient client;
  RendererBridge bridge(client, pathsIn(tmp.str()));
  AppState st;
  st.programFpsNum = 60000, st.programFpsDen = 1001;
  bool engineReady = false;
  std::vector<json> sent;
  EngineLink engine{[&] { return engineReady; }, [&](const json& j) { sent.push_back(j); }};
  json settings = json::object();
  auto tick = [&](double now) { bridge.tick(st, engine, settings, now, 0); };
  // Ticks at `now` until the renderer started at that time has ended and been stopped.
  auto untilStopped = [&](double now) {
    auto end = steady_clock::now() + seconds(10);
    while (client.isRunning() && steady_clock::now() < end) {
      std::this_thread::sleep_for(milliseconds(10));
      tick(now);
    }
    return !client.isRunning();
  };

  tick(0);
  EXPECT_FALSE(client.isRunning()) << "nothing starts before the engine is ready";
  engineReady = true;
  double t = 0;
  std::vector<double> startedAt;
  for (int start = 1; start <= 6; ++start) {
    // Not a moment before its time.
    if (start > 1) {
      tick(bridge.nextStart() - 0.05);
      EXPECT_FALSE(client.isRunning()) << "start " << start;
      t = bridge.nextStart();
    }
    tick(t);
    ASSERT_TRUE(client.isRunning()) << "start " << start;
    startedAt.push_back(t);
    EXPECT_EQ(bridge.starts(), start);
    ASSERT_TRUE(untilStopped(t));
    EXPECT_DOUBLE_EQ(bridge.nextStart(), t + (start < 5 ? 2.0 : 30.0)) << "after start " << start;
    if (start == 2) {
      EXPECT_FALSE(std::filesystem::exists(tmp.str("gfx-cache-2")));
    }
    if (start == 3) {
      EXPECT_TRUE(std::filesystem::exists(tmp.str("gfx-cache-2")));
    }
  }
  ASSERT_EQ(st.notices.size(), 1u) << "the advice comes once";
  EXPECT_EQ(st.notices[0].title, "Graphics could not start");
  EXPECT_EQ(st.notices[0].level, 3);
  EXPECT_EQ(st.notices[0].seconds, 20);
  // Root or not, the advice is the same: as root the browser starts with its sandbox off.
  EXPECT_EQ(st.notices[0].body,
            "Graphics, the Bible, web inputs and Call inputs are paused. Tavonel keeps trying; if it stays like this, "
            "restart Tavonel.");
  closeLog();
  std::string log = readAll(tmp.str("logs/tavonel.log"));
  EXPECT_NE(log.find("graphics host started (1920x1080, 60 fps)"), std::string::npos);
  EXPECT_NE(log.find("graphics: the browser could not start: /nonexistent/chromium: No such file or directory (os error 2)"),
            std::string::npos);
  EXPECT_NE(log.find("the graphics host stopped; starting it again"), std::string::npos);
  EXPECT_NE(log.find("the graphics host stopped again; next try in 30 s"), std::string::npos);
  EXPECT_NE(log.find("the graphics host keeps stopping"), std::string::npos);
  EXPECT_TRUE(sent.empty()) << "nothing reaches the engine from a renderer that never became ready";
  unsetenv("TAVONEL_GFX_BROWSER");
}

json boxGraphic(const std::string& id, int slot, const char* colour) {
  return {{"id", id}, {"type", "workspace"}, {"name", id}, {"slot", slot}, {"anim", "none"}, {"animMs", 0},
          {"layers", json::array({{{"id", id + "i"}, {"type", "shape"}, {"shape", "rect"}, {"x", 300}, {"y", 600},
                                   {"width", 50}, {"height", 20}, {"color", colour}, {"opacity", 100}}})}};
}

size_t countOf(const std::vector<json>& sent, const json& want) {
  size_t n = 0;
  for (auto& j : sent) n += j == want;
  return n;
}
// A lane's picture went to the engine, from the frame loop or as it came.
bool sentFeedTexture(tavonel::testing::LiveRenderer& live, int lane) {
  auto is = [lane](const json& j) { return j.value("cmd", "") == "feed_texture" && j.value("lane", -1) == lane; };
  std::lock_guard lk(live.anyThreadMu);
  return std::any_of(live.sent.begin(), live.sent.end(), is) ||
         std::any_of(live.sentFromAnyThread.begin(), live.sentFromAnyThread.end(), is);
}

TEST(RendererBridge, OverlayLanesWebViewsAndARestartWithTheRealEngine) {
  if (!gfxtest::browserPresent()) GTEST_SKIP() << "Chromium is not installed; the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-bridge");
  ASSERT_TRUE(openLog(tmp.str("logs/tavonel.log")));
  tavonel::testing::LiveRenderer live(tmp.str());
  EngineClient& ec = live.ec;
  ASSERT_TRUE(ec.isReady()) << ec.status();
  auto now = [&] { return live.now(); };
  auto frame = [&] { live.frame(); };
  auto until = [&](const std::function<bool()>& f, double seconds) { return live.until(f, seconds); };
  AppState& st = live.st;
  std::vector<json>& sent = live.sent;
  GfxProcessClient& client = live.client;
  RendererBridge& bridge = live.bridge;

  gfxtest::HttpServer http(std::map<std::string, std::string>{{"/page", "<html><body style='margin:0;background:#00ff00'></body></html>"}});
  st.setup = {{"graphics", json::array({boxGraphic("g1", 1, "#ff0000"), boxGraphic("g2", 2, "#00ff00"),
                                        boxGraphic("g3", 3, "#0000ff"), boxGraphic("g4", 4, "#ffffff")})}};
  st.rebuildGraphics();
  Input layers;
  layers.kind = "layers", layers.id = "in1", layers.sourceId = "s1";
  layers.settings = {{"layers", json::array({{{"src", "g:g1"}}, {{"src", "g:g2"}}, {{"src", "g:g2"}},
                                             {{"src", "g:g3"}}, {{"src", "g:g4"}}})}};
  st.inputs.push_back(layers);
  Input web;
  web.kind = "web", web.id = "in2", web.sourceId = "s2";
  web.settings = {{"url", http.url("/page")}, {"width", 320}, {"height", 180}};
  st.inputs.push_back(web);
  ASSERT_TRUE(until([&] { return bridge.ready(); }, 90)) << "the renderer's views became ready";

  // Lanes: the first three graphics the layers input needs, the fourth waits; the web input gets lane 3.
  EXPECT_EQ(bridge.laneGraphics(), (std::array<std::string, 3>{"g1", "g2", "g3"}));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(countOf(sent, {{"cmd", "feed_lane"}, {"id", "gfxlay:g" + std::to_string(i + 1)}, {"lane", i}}), 1u);
  EXPECT_EQ(countOf(sent, {{"cmd", "feed_lane"}, {"id", "gfxlay:g4"}, {"lane", 0}}), 0u);
  EXPECT_EQ(bridge.webLane("in2"), 3);
  EXPECT_EQ(countOf(sent, {{"cmd", "feed_lane"}, {"id", "s2"}, {"lane", 3}, {"heard", true}}), 1u);
  EXPECT_TRUE(until([&] { return sentFeedTexture(live, 0) && sentFeedTexture(live, 2) && sentFeedTexture(live, 3); }, 30));
  EXPECT_TRUE(until([&] {
    auto* p = bridge.sourcePicture("s2");
    return p && p->width == 320 && p->rgba.size() >= 4 && p->rgba[1] == 255;
  }, 30)) << "the web page's green picture reached the input";
  // The input's Reload (its card or Input Settings) loads the page again.
  const int loads = http.requests("/page");
  EXPECT_GE(loads, 1);
  st.webPageRequests.push_back({{"id", "in2"}, {"kind", "reload"}});
  EXPECT_TRUE(until([&] { return http.requests("/page") > loads; }, 30)) << "the reload reached the page";

  // The program view's graphic in the engine's Program: GFX slot 1 on air.
  st.setGraphicOn(0, true);
  std::string shotPath = tmp.str("shot.rgba");
  bool red = until([&] {
    static double asked = -1;
    for (auto& s : ec.takeProgramShots())
      if (s.error.empty() && s.width == 320) {
        std::string px = readAll(shotPath);
        if (px.size() == 320u * 180 * 4) {
          const uint8_t* p = reinterpret_cast<const uint8_t*>(px.data()) + (118 * 320 + 130) * 4;
          if (p[0] > 200 && p[1] < 60 && p[2] < 60) return true;
        }
      }
    if (now() - asked > 0.5) {
      asked = now();
      ec.send({{"cmd", "program_shot"}, {"path", shotPath}});
    }
    return false;
  }, 40);
  EXPECT_TRUE(red) << "the graphic appears in the Program shot";
  EXPECT_EQ(countOf(sent, {{"cmd", "switcher_set"}, {"overlay", true}}), 1u);

  // The first graphic is no longer needed: its lane is freed once and the fourth takes it.
  st.inputs[0].settings["layers"][0]["visible"] = false;
  frame();
  EXPECT_EQ(countOf(sent, {{"cmd", "feed_lane"}, {"id", "gfxlay:g1"}, {"lane", nullptr}}), 1u);
  EXPECT_EQ(bridge.laneGraphics()[0], "g4");

  // The renderer dies mid-show: it comes back after 2 s and everything is announced again.
  size_t overlayAnnouncements = countOf(sent, {{"cmd", "switcher_set"}, {"overlay", true}});
  std::string profile = tmp.str("gfx-cache");
  // Timed from the kill: the bridge's 2 s run from the frame that sees the death, never before the kill,
  // while the test's own look at the death may come much later on a busy machine.
  const double killedAt = now();
  kill(client.processId(), SIGKILL);
  ASSERT_TRUE(until([&] { return !client.isRunning(); }, 10));
  ASSERT_TRUE(until([&] { return client.isRunning(); }, 10));
  EXPECT_GE(now() - killedAt, 1.99);
  ASSERT_TRUE(until([&] { return bridge.ready(); }, 90));
  frame();
  // A new renderer gets its lanes afresh, in the order the inputs need them.
  EXPECT_EQ(bridge.laneGraphics(), (std::array<std::string, 3>{"g2", "g3", "g4"}));
  EXPECT_EQ(countOf(sent, {{"cmd", "feed_lane"}, {"id", "gfxlay:g4"}, {"lane", 2}}), 1u);
  EXPECT_EQ(countOf(sent, {{"cmd", "feed_lane"}, {"id", "s2"}, {"lane", 3}, {"heard", true}}), 2u);
  EXPECT_EQ(countOf(sent, {{"cmd", "switcher_set"}, {"overlay", true}}), overlayAnnouncements + 1);
  for (int i = 0; i < 30; ++i) frame();

  auto counts = client.handleCounts();
  EXPECT_GT(counts.received, 10u);
  EXPECT_EQ(counts.received, counts.moved + counts.closed) << "every handle moved or closed once";

  // Closing: "quit" ends the renderer and the browser's processes with it.
  bridge.close();
  EXPECT_FALSE(client.isRunning());
  auto end = steady_clock::now() + seconds(10);
  while (!gfxtest::processesUsing(profile).empty() && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(100));
  EXPECT_TRUE(gfxtest::processesUsing(profile).empty());
  ec.stop();
  closeLog();
  std::string log = readAll(tmp.str("logs/tavonel.log"));
  EXPECT_NE(log.find("graphics host ready"), std::string::npos);
  EXPECT_NE(log.find("the graphics host stopped; starting it again"), std::string::npos);
}

// A renderer killed with a graphic on air: Program keeps the graphic whole while the renderer is gone and
// while the new one comes up, and the new renderer's pictures (told a new colour) reach Program. The
// graphic fades in slowly, and a crawl keeps the page drawing, so a new page that played its fade again
// from nothing would show it faint or not at all for a second and more.
TEST(RendererSupervision, AKilledRendererLeavesTheGraphicOnProgramUntilTheNewOneDrawsIt) {
  if (!gfxtest::browserPresent()) GTEST_SKIP() << "Chromium is not installed; the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-kill");
  ASSERT_TRUE(openLog(tmp.str("logs/tavonel.log")));
  tavonel::testing::LiveRenderer live(tmp.str());
  ASSERT_TRUE(live.ec.isReady()) << live.ec.status();
  AppState& st = live.st;
  json g = boxGraphic("g1", 1, "#ff0000");
  g["anim"] = "fade", g["animMs"] = 1500;
  // A crawl beside the box makes the page send a picture every frame of its fade.
  g["layers"].push_back({{"id", "c1"}, {"type", "scroll"}, {"text", "Headlines all day long"}, {"direction", "left"},
                         {"speed", 240}, {"width", 70}, {"fontSize", 36}, {"color", "#0000ff"}});
  st.setup = {{"graphics", json::array({g})}};
  st.rebuildGraphics();
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90));
  st.setGraphicOn(0, true);

  // Program shots one after another; each one read gives the graphic's colour where the box stands:
  // 'R' red, 'G' green, '-' anything else (faint, partly faded, or no graphic).
  int asked = 0;
  bool waiting = false;
  auto look = [&](std::string& seen) {
    for (auto& s : live.ec.takeProgramShots()) {
      waiting = false;
      std::string px = readAll(s.path);
      std::remove(s.path.c_str());
      if (!s.error.empty() || px.size() != 320u * 180 * 4) continue;
      const uint8_t* p = reinterpret_cast<const uint8_t*>(px.data()) + (118 * 320 + 130) * 4;
      seen += p[0] > 200 && p[1] < 60 ? 'R' : p[1] > 200 && p[0] < 60 ? 'G' : '-';
    }
    if (!waiting) {
      live.ec.send({{"cmd", "program_shot"}, {"path", tmp.str("shot" + std::to_string(asked++) + ".rgba")}});
      waiting = true;
    }
  };
  std::string seen;
  ASSERT_TRUE(live.until([&] { look(seen); return !seen.empty() && seen.back() == 'R'; }, 30)) << seen;

  kill(live.client.processId(), SIGKILL);
  ASSERT_TRUE(live.until([&] { return !live.bridge.ready(); }, 10));
  seen.clear();
  ASSERT_TRUE(live.until([&] { look(seen); return live.bridge.ready(); }, 90)) << seen;
  // Past the length of the fade, with pictures of the new renderer on their way.
  const double readyAt = live.now();
  const uint64_t sinkSent = live.overlaysSent.load();
  ASSERT_TRUE(live.until([&] { look(seen); return live.now() - readyAt > 2.0 && live.overlaysSent.load() > sinkSent; }, 30));
  // Not one shot without it: the new page's pictures from before it ran what is on air never reach Program.
  EXPECT_EQ(seen.find('-'), std::string::npos) << "Program's graphic, shot by shot: " << seen;
  EXPECT_GT(seen.size(), 20u);

  st.setup["graphics"][0]["layers"][0]["color"] = "#00ff00";
  st.rebuildGraphics();
  seen.clear();
  EXPECT_TRUE(live.until([&] { look(seen); return !seen.empty() && seen.back() == 'G'; }, 30)) << seen;
  closeLog();
  // The new page's pictures reached Program because one said it shows what is on air, not because the
  // wait for such a picture ran out.
  EXPECT_EQ(readAll(tmp.str("logs/tavonel.log")).find("has not drawn the graphics on air"), std::string::npos);
}

// An engine started again gets the still page's last picture, repainted for it, however soon the renderer
// sends that back: here it is back before the frame that asked for it has ended (while the frame hands the
// engine its own picture), as on a busy machine where the frame loop is held up just then.
TEST(RendererBridge, ANewEngineGetsTheStillPagesLastPictureHoweverSoonItComesBack) {
  systest::TempFolder tmp("tvn-gfx-repaint");
  const std::string record = tmp.str("record.txt");
  {
    std::ofstream f(tmp.str("script.txt"));
    for (const char* v : {"program", "preview", "editor", "thumbs", "library", "bible"})
      f << R"({"event":"ready","view":")" << v << "\"}\n";
  }
  setenv("TAVONEL_FAKE_GFX_RECORD", record.c_str(), 1);
  setenv("TAVONEL_FAKE_GFX_SCRIPT", tmp.str("script.txt").c_str(), 1);
  setenv("TAVONEL_FAKE_GFX_REPAINT", "1000", 1);  // its pictures show everything it was told
  GfxProcessClient client;
  RendererBridge bridge(client, RendererPaths{sys::exeFolder() + "/gfx_fake_renderer", "/p/gfx-host.html", tmp.str(),
                                              tmp.str("config")});
  AppState st;
  st.programWidth = 320, st.programHeight = 180;
  json settings = json::object();
  auto answered = [&] {
    std::ifstream f(record);
    size_t n = 0;
    for (std::string l; std::getline(f, l);) n += l == "answered repaint";
    return n;
  };
  auto waitFor = [](const std::function<bool()>& done, double seconds) {
    const auto end = steady_clock::now() + duration<double>(seconds);
    while (!done()) {
      if (steady_clock::now() > end) return false;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
  };
  bool engineReady = true;
  size_t holdUpUntil = 0;  // answered repaints the frame waits for while it hands over its own picture
  std::vector<json> sent;
  std::mutex mu;
  std::vector<json> asTheyCame;
  EngineLink engine{[&] { return engineReady; },
                    [&](const json& j) {
                      sent.push_back(j);
                      // The frame is held up while it hands over its own picture: a repaint asked for
                      // before it is answered meanwhile.
                      if (holdUpUntil && j.value("cmd", "") == "overlay_texture") {
                        waitFor([&] { return answered() >= holdUpUntil; }, 1.0);
                        holdUpUntil = 0;
                      }
                    },
                    [&](const json& j) {
                      std::lock_guard lk(mu);
                      asTheyCame.push_back(j);
                      return true;
                    }};
  double now = 0;
  auto tick = [&] { bridge.tick(st, engine, settings, now += 0.03, 0); };
  ASSERT_TRUE(waitFor([&] { tick(); return bridge.ready(); }, 10));
  tick();

  auto handedOver = [&] {
    return std::any_of(sent.begin(), sent.end(), [](const json& j) { return j.value("cmd", "") == "overlay_texture"; });
  };
  bool scene = false;
  for (int attempt = 0; attempt < 20 && !scene; ++attempt) {
    // The engine stops; meanwhile the page drew one more picture, which waits for the next frame.
    engineReady = false;
    tick();
    {
      std::lock_guard lk(mu);
      asTheyCame.clear();
    }
    const size_t before = answered();
    client.repaint("program");
    ASSERT_TRUE(waitFor([&] { return answered() == before + 1; }, 10));
    // A new engine: the frame hands it that picture and asks for the page's last one again. (The picture
    // may reach the client only after the frame's look; then the scene is set again.)
    engineReady = true;
    sent.clear();
    holdUpUntil = before + 2;
    tick();
    holdUpUntil = 0;
    scene = handedOver();
  }
  ASSERT_TRUE(scene) << "the picture that waited never went to the new engine with its first frame";
  EXPECT_EQ(countOf(sent, {{"cmd", "switcher_set"}, {"overlay", true}}), 1u);
  const bool repainted = waitFor([&] {
    tick();
    std::lock_guard lk(mu);
    return std::any_of(asTheyCame.begin(), asTheyCame.end(),
                       [](const json& j) { return j.value("cmd", "") == "overlay_texture"; });
  }, 5);
  EXPECT_TRUE(repainted) << "the repainted picture reached the new engine";
  bridge.close();
  unsetenv("TAVONEL_FAKE_GFX_REPAINT");
  unsetenv("TAVONEL_FAKE_GFX_SCRIPT");
  unsetenv("TAVONEL_FAKE_GFX_RECORD");
}

// The operator's window is the first to give way on a busy machine; the graphics on air must not give way
// with it. While the frame loop runs three frames a second, a crawl on air reaches the engine as the
// renderer draws it, many new pictures a frame, and so do the same crawl in a layers input's lane and a
// moving web page; every handle is still accounted for.
TEST(RendererBridge, AGraphicOnAirKeepsItsRateWhileTheWindowDrawsThreeFramesASecond) {
  if (!gfxtest::browserPresent()) GTEST_SKIP() << "Chromium is not installed; the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-rate");
  tavonel::testing::LiveRenderer live(tmp.str());
  ASSERT_TRUE(live.ec.isReady()) << live.ec.status();
  AppState& st = live.st;
  const json crawl = {{"id", "c1"}, {"type", "scroll"}, {"text", "Headlines all day long"}, {"direction", "left"},
                      {"speed", 240}, {"width", 70}, {"fontSize", 36}, {"color", "#ffffff"}};
  st.setup = {{"graphics", json::array({{{"id", "g1"}, {"type", "workspace"}, {"name", "g1"}, {"slot", 1},
                                         {"anim", "none"}, {"animMs", 0}, {"layers", json::array({crawl})}}})}};
  st.rebuildGraphics();
  gfxtest::HttpServer http(std::map<std::string, std::string>{{"/moving", R"(<!doctype html><html><body style="margin:0"><script>
let n = 0;
function draw() { n++; document.body.style.background = 'rgb(' + (n & 255) + ',80,200)'; requestAnimationFrame(draw); }
draw();
</script></body></html>)"}});
  Input layers;
  layers.kind = "layers", layers.id = "in1", layers.sourceId = "s1";
  layers.settings = {{"layers", json::array({{{"src", "g:g1"}}})}};
  st.inputs.push_back(layers);
  Input web;
  web.kind = "web", web.id = "in2", web.sourceId = "s2";
  web.settings = {{"url", http.url("/moving")}, {"width", 320}, {"height", 180}};
  st.inputs.push_back(web);
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90)) << "the renderer's views became ready";
  st.setGraphicOn(0, true);
  const auto fedTo = [&](int lane) {
    std::lock_guard lk(live.anyThreadMu);
    return std::count_if(live.sentFromAnyThread.begin(), live.sentFromAnyThread.end(), [lane](const json& j) {
      return j.value("cmd", "") == "feed_texture" && j.value("lane", -1) == lane;
    });
  };
  ASSERT_TRUE(live.until([&] { return fedTo(0) > 0 && fedTo(3) > 0; }, 60)) << "the lanes fed the engine as they came";
  const EngineSwitcherStats& stats = live.ec.switcherStats();
  ASSERT_TRUE(live.until([&] { return stats.received && stats.gfxNew > 0; }, 60)) << "the crawl reached the engine";

  // A window that draws a frame every third of a second (its frames' own work aside).
  live.eachFrame = [] { std::this_thread::sleep_for(milliseconds(300)); };
  int64_t serial = stats.events, fresh = 0;
  int frames = 0;
  const uint64_t sentBefore = live.overlaysSent.load();
  const auto lane0Before = fedTo(0), lane3Before = fedTo(3);
  for (; frames < 12; ++frames) {
    live.frame();
    // The engine says once a second how many new pictures it laid over Program; a count this loop's
    // slow frames miss only lowers the sum.
    if (stats.events != serial) fresh += stats.gfxNew;
    serial = stats.events;
  }
  EXPECT_GT(fresh, 3 * frames) << "new graphics pictures in the engine over " << frames << " window frames";
  EXPECT_GT(live.overlaysSent.load() - sentBefore, uint64_t(3 * frames)) << "pictures sent on as they came";
  EXPECT_GT(fedTo(0) - lane0Before, 3 * frames) << "the layers input's crawl";
  EXPECT_GT(fedTo(3) - lane3Before, 3 * frames) << "the web page";
  EXPECT_TRUE(live.bridge.sourcePicture("s2")) << "the window still has the web page's picture";

  // The engine dies mid-show (kill -9) and the frame loop starts another, as the program does. Pictures
  // were on their way to it and it held others; the renderer gets those back or gives them up within
  // seconds, so the crawl is back on Program with the new engine's first seconds.
  ::kill(live.ec.processId(), SIGKILL);
  ASSERT_TRUE(live.until([&] { return live.ec.takeExited(); }, 10));
  live.frame();
  live.ec.stop();
  ASSERT_TRUE(tvtest::startReadyEngine(live.ec, 320, 180)) << live.ec.status();
  live.ec.send({{"cmd", "switcher_start"}, {"fps_num", 30}, {"fps_den", 1}, {"monitor_fps", 30}});
  const auto restarted = steady_clock::now();
  serial = stats.events;
  bool back = false;
  while (!back && steady_clock::now() - restarted < seconds(20)) {
    live.frame();
    back = stats.events != serial && stats.gfxNew > 5;
    serial = stats.events;
  }
  ASSERT_TRUE(back) << "the crawl never came back to the new engine";
  EXPECT_LT(steady_clock::now() - restarted, seconds(5)) << "the crawl came back only long after the new engine";
  live.eachFrame = nullptr;

  // Off air: the pictures wait for the frame loop again, which closes them; none is lost on the way.
  st.setGraphicOn(0, false);
  live.bridge.close();
  const auto counts = live.client.handleCounts();
  EXPECT_EQ(counts.received, counts.moved + counts.closed) << "every handle moved or closed once";
}

TEST(WebPlayers, ScriptsThatDriveAPlayersPage) {
  struct Case {
    double seconds;
    bool play;
    const char* want;
  };
  for (const Case& c : {Case{12.5, false, "(function(){var v=document.querySelector('video');if(v){v.currentTime=12.500000;}})();"},
                        Case{3, true, "(function(){var v=document.querySelector('video');if(v){v.currentTime=3.000000;v.play();}})();"}})
    EXPECT_EQ(playerSeekScript(c.seconds, c.play), c.want);
  // A video at its end reports it instead of being started again by the play script.
  EXPECT_NE(std::string(kPlayerPlayScript).find("if(v.ended)console.log('tavonel:call '+JSON.stringify({ended:true}));else if(v.paused)v.play();"),
            std::string::npos);
}

// A playlist deck's online video through the real renderer and engine: a page on 127.0.0.1 with a
// 2 s red video stands in for the video site's embed page.
TEST(WebPlayers, ADeckPlaysThroughAWebViewReportsItsLengthAndEndAndCloses) {
  if (!gfxtest::browserPresent()) GTEST_SKIP() << "Chromium is not installed; the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-players");
  ASSERT_TRUE(openLog(tmp.str("logs/tavonel.log")));
  std::string clip = tmp.str("red.webm");
  std::string cmd = "ffmpeg -v error -y -f lavfi -i color=c=red:s=160x90:r=25:d=2 -c:v libvpx -b:v 200k '" + clip + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string bytes = readAll(clip);
  ASSERT_FALSE(bytes.empty());
  std::string page = "<html><body style='margin:0;background:#000'><video muted playsinline style='width:100%;height:100%' "
                     "src='data:video/webm;base64," +
                     sys::base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) +
                     "'></video></body></html>";
  gfxtest::HttpServer http(std::map<std::string, std::string>{{"/embed", page}});

  tavonel::testing::LiveRenderer live(tmp.str());
  ASSERT_TRUE(live.ec.isReady()) << live.ec.status();
  auto frame = [&] { live.frame(); };
  auto until = [&](const std::function<bool()>& f, double seconds) { return live.until(f, seconds); };
  std::vector<json>& sent = live.sent;
  RendererBridge& bridge = live.bridge;
  WebPlayers players;
  bridge.setWebPlayers(&players);
  WebPlayer& deck = players["s7~0"];
  deck.address = http.url("/embed");
  deck.playing = true;
  ASSERT_TRUE(until([&] { return bridge.ready(); }, 90)) << "the renderer's views became ready";
  frame();
  // The view feeds the engine under the deck's own name, so the playlist's alias shows it.
  EXPECT_EQ(bridge.webLane("yt:s7~0"), 3);
  EXPECT_EQ(countOf(sent, {{"cmd", "feed_lane"}, {"id", "s7~0"}, {"lane", 3}, {"heard", true}}), 1u);
  EXPECT_TRUE(until([&] { return deck.duration > 0; }, 40)) << "the page reported the video's length";
  EXPECT_NEAR(deck.duration, 2.0, 0.2);
  EXPECT_TRUE(until([&] {
    auto* p = bridge.sourcePicture("s7~0");
    return p && p->width == 1920 && p->rgba.size() >= 4 * 1920 * 540 + 4 && p->rgba[(1920 * 540 + 960) * 4] > 200 &&
           p->rgba[(1920 * 540 + 960) * 4 + 1] < 60;
  }, 30)) << "the playing video's red picture reached the deck";
  EXPECT_TRUE(until([&] { return deck.ended; }, 30)) << "the page told the video's end";

  // Held at a jump: the jump is sent once; the video does not start again by itself.
  deck.ended = false;
  deck.playing = false;
  deck.jumpTo = 0.5;
  frame();
  EXPECT_DOUBLE_EQ(deck.jumpTo, -1);
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_FALSE(deck.ended) << "a paused deck reports no end";

  // The deck goes: its view closes and its lane is let go exactly once.
  players.clear();
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(bridge.webLane("yt:s7~0"), -1);
  EXPECT_EQ(countOf(sent, {{"cmd", "feed_lane"}, {"id", "s7~0"}, {"lane", nullptr}}), 1u);
  EXPECT_EQ(bridge.sourcePicture("s7~0"), nullptr);
  bridge.close();
  live.ec.stop();
  closeLog();
}

}  // namespace

namespace {

// The pages' links with each hook a test's own lambda; a hook left empty keeps the link's default.
struct PagesLinkStandIn final : tavonel::renderer::GraphicsPagesLink {
  std::function<bool()> isOpen;
  std::function<tavonel::renderer::EditorViewWish()> wish;
  std::function<std::vector<std::pair<std::string, json>>()> data;
  std::function<void(const tavonel::renderer::ViewPicture*)> shown;
  std::function<void(const std::string&, const std::string&)> stageSet;
  std::function<void(const json&)> geometrySet;
  std::function<bool()> wantThumbs;
  std::function<std::vector<json>()> thumbs;
  std::function<void(const tavonel::renderer::ViewPicture*, int32_t)> sheetSet;
  std::function<void(int32_t, const std::string&)> tile;

  bool open() override { return isOpen(); }
  tavonel::renderer::EditorViewWish request() override { return wish(); }
  std::vector<std::pair<std::string, json>> takeData() override { return data ? data() : decltype(data())(); }
  void picture(const tavonel::renderer::ViewPicture* p) override {
    if (shown) shown(p);
  }
  void stage(const std::string& name, const std::string& why) override {
    if (stageSet) stageSet(name, why);
  }
  void geometry(const json& g) override {
    if (geometrySet) geometrySet(g);
  }
  bool thumbsWanted() override { return wantThumbs && wantThumbs(); }
  std::vector<json> takeThumbs() override { return thumbs ? thumbs() : std::vector<json>(); }
  void sheet(const tavonel::renderer::ViewPicture* p, int32_t frame) override {
    if (sheetSet) sheetSet(p, frame);
  }
  void tileAnswer(int32_t t, const std::string& answer) override {
    if (tile) tile(t, answer);
  }
};
struct LibraryLinkStandIn final : tavonel::renderer::LibraryPageLink {
  std::function<bool()> isOpen;
  std::function<tavonel::renderer::EditorViewWish()> wish;
  std::function<void(const tavonel::renderer::ViewPicture*)> shown;
  std::function<void(const std::string&, const std::string&)> stageSet;

  bool open() override { return isOpen(); }
  tavonel::renderer::EditorViewWish request() override { return wish(); }
  void picture(const tavonel::renderer::ViewPicture* p) override {
    if (shown) shown(p);
  }
  void stage(const std::string& name, const std::string& why) override {
    if (stageSet) stageSet(name, why);
  }
};

// The editor page's side of the editor view, as the page's feature wires it.
struct EditorPageStandIn {
  json ws;
  int64_t revision = 1;
  bool loop = false;
  double speed = 1;
  std::string command;
  const tavonel::renderer::ViewPicture* picture = nullptr;
  json geometry;
  std::string stage;
  std::vector<std::pair<std::string, json>> data;
  PagesLinkStandIn link() {
    PagesLinkStandIn l;
    l.isOpen = [] { return true; };
    l.wish = [this] {
      tavonel::renderer::EditorViewWish w;
      w.shown = true;
      w.document = ws.is_object() ? &ws : nullptr;
      w.key = ws.is_object() ? ws.value("id", "") : "";
      w.revision = revision;
      w.loop = loop;
      w.speed = speed;
      w.command = std::move(command);
      command.clear();
      return w;
    };
    l.data = [this] { return std::move(data); };
    l.shown = [this](const tavonel::renderer::ViewPicture* p) { picture = p; };
    l.stageSet = [this](const std::string& name, const std::string&) { stage = name; };
    l.geometrySet = [this](const json& g) { geometry = g; };
    return l;
  }
};

// The renderer beside the real engine under a data folder of the test's own, with the program's log
// in its logs folder until the test ends (closed before the renderer and the engine stop).
struct LoggedLiveRenderer {
  systest::TempFolder tmp;
  const bool logOpen;
  tavonel::testing::LiveRenderer live;

  explicit LoggedLiveRenderer(const char* tag)
      : tmp(tag), logOpen(openLog(tmp.str("logs/tavonel.log"))), live(tmp.str()) {}
  ~LoggedLiveRenderer() { closeLog(); }
  LoggedLiveRenderer(const LoggedLiveRenderer&) = delete;
  LoggedLiveRenderer& operator=(const LoggedLiveRenderer&) = delete;

  // The log opened and the engine ready.
  ::testing::AssertionResult started() {
    if (!logOpen) return ::testing::AssertionFailure() << "the log could not be opened";
    if (!live.ec.isReady()) return ::testing::AssertionFailure() << live.ec.status();
    return ::testing::AssertionSuccess();
  }
};

// Skips where no browser is installed; otherwise starts the logged renderer as `run`, its parts as `live`.
#define START_LOGGED_LIVE_RENDERER(tag)                                                                          \
  if (!gfxtest::browserPresent()) GTEST_SKIP() << "Chromium is not installed; the renderer cannot run here"; \
  LoggedLiveRenderer run(tag);                                                                                 \
  ASSERT_TRUE(run.started());                                                                                  \
  tavonel::testing::LiveRenderer& live = run.live

// The editor page's workspace with these layers.
json editorWorkspace(json layers) {
  return {{"id", "gw"}, {"type", "workspace"}, {"name", "W"}, {"anim", "none"}, {"animMs", 0}, {"layers", std::move(layers)}};
}

// Whether the picture's pixel at stage point (x, y) is close to the colour.
bool pixelNear(const tavonel::renderer::ViewPicture& p, int x, int y, int r, int g, int b) {
  if (p.empty() || !p.width || !p.height) return false;
  const size_t row = size_t(y) * p.height / 1080, col = size_t(x) * p.width / 1920;
  const uint8_t* q = p.rgba.data() + (row * p.width + col) * 4;
  return std::abs(q[0] - r) < 40 && std::abs(q[1] - g) < 40 && std::abs(q[2] - b) < 40 && q[3] > 200;
}

}  // namespace

TEST(RendererBridge, TheEditorViewDrawsTheWorkspaceReportsItsBoxesAndIsSentOnlyWhatChanged) {
  START_LOGGED_LIVE_RENDERER("tvn-gfx-editor");
  EditorPageStandIn page;
  page.ws = editorWorkspace(json::array({{{"id", "s1"}, {"type", "shape"}, {"shape", "rect"}, {"x", 0}, {"y", 0},
                                         {"width", 50}, {"height", 50}, {"color", "#ff0000"}, {"opacity", 100}},
                                        {{"id", "t1"}, {"type", "template"}, {"name", "Title"},
                                         {"fields", {{"title", "Hello"}}},
                                         {"tpl", {{"layers", json::array({{{"id", "p1"}, {"kind", "text"}, {"text", "{title}"},
                                                                          {"a", {{"x", 1200}, {"y", 900}, {"size", 60}}}}})}}}}}));
  PagesLinkStandIn link = page.link();
  live.bridge.setGraphicsPages(&link);
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90));
  ASSERT_TRUE(live.until([&] { return page.picture && pixelNear(*page.picture, 480, 270, 255, 0, 0); }, 30))
      << "the editor view's picture shows the red shape";
  ASSERT_TRUE(live.until([&] { return page.geometry.is_object() && page.geometry.contains("s1"); }, 30));
  EXPECT_EQ(page.geometry["s1"], json::array({0, 0, 960, 540}));
  ASSERT_TRUE(page.geometry["__parts"].contains("t1"));
  ASSERT_EQ(page.geometry["__parts"]["t1"].size(), 1u);
  EXPECT_EQ(page.geometry["__parts"]["t1"][0][0], "p1");
  EXPECT_EQ(page.geometry["__parts"]["t1"][0][3], 1200);
  EXPECT_EQ(page.stage, "studio");
  const int ws = live.bridge.editorWorkspacesSent(), ctl = live.bridge.editorControlsSent();
  EXPECT_GE(ws, 1);
  for (int i = 0; i < 10; ++i) live.frame();
  EXPECT_EQ(live.bridge.editorWorkspacesSent(), ws) << "nothing changed, nothing sent";
  EXPECT_EQ(live.bridge.editorControlsSent(), ctl);
  // A revision bump sends the workspace once more; a one-shot command goes once.
  page.ws["layers"][0]["color"] = "#0000ff";
  ++page.revision;
  page.command = "replay";
  for (int i = 0; i < 5; ++i) live.frame();
  EXPECT_EQ(live.bridge.editorWorkspacesSent(), ws + 1);
  EXPECT_EQ(live.bridge.editorControlsSent(), ctl + 1);
  EXPECT_TRUE(live.until([&] { return page.picture && pixelNear(*page.picture, 480, 270, 0, 0, 255); }, 30))
      << "the new revision is drawn";
  // A renderer killed mid-show: once its views are ready again, the workspace is sent again.
  const int before = live.bridge.editorWorkspacesSent();
  kill(live.client.processId(), SIGKILL);
  ASSERT_TRUE(live.until([&] { return !live.bridge.ready(); }, 30));
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90)) << "the renderer came back";
  EXPECT_TRUE(live.until([&] { return live.bridge.editorWorkspacesSent() > before; }, 10));
  EXPECT_TRUE(live.until([&] { return page.picture && pixelNear(*page.picture, 480, 270, 0, 0, 255); }, 30));
  live.bridge.setGraphicsPages(nullptr);
}

TEST(RendererBridge, TheLibraryViewShowsThePreviewedItemOnceARevisionAndAnswersItsStage) {
  START_LOGGED_LIVE_RENDERER("tvn-gfx-library");
  json item = {{"id", "lib-builtin:shape-rect"}, {"type", "shape"}, {"shape", "rect"}, {"x", 0}, {"y", 0},
               {"width", 50}, {"height", 50}, {"color", "#ff0000"}, {"opacity", 100}};
  int64_t revision = 1;
  std::string command, stage;
  const tavonel::renderer::ViewPicture* picture = nullptr;
  bool open = true;
  LibraryLinkStandIn link;
  link.isOpen = [&] { return open; };
  link.wish = [&] {
    tavonel::renderer::EditorViewWish w;
    w.shown = open;
    w.document = &item;
    w.key = "builtin:shape-rect";
    w.revision = revision;
    w.loop = true;
    w.command = std::move(command);
    command.clear();
    w.editorMode = true;
    return w;
  };
  link.shown = [&](const tavonel::renderer::ViewPicture* p) { picture = p; };
  link.stageSet = [&](const std::string& name, const std::string&) { stage = name; };
  live.bridge.setLibraryPage(&link);
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90));
  ASSERT_TRUE(live.until([&] { return picture && pixelNear(*picture, 480, 270, 255, 0, 0); }, 30))
      << "the library view's picture shows the red shape";
  EXPECT_FALSE(stage.empty());
  const int sent = live.bridge.libraryWorkspacesSent();
  for (int i = 0; i < 10; ++i) live.frame();
  EXPECT_EQ(live.bridge.libraryWorkspacesSent(), sent) << "nothing changed, nothing sent";
  item["color"] = "#0000ff";
  ++revision;
  command = "replay";
  for (int i = 0; i < 5; ++i) live.frame();
  EXPECT_EQ(live.bridge.libraryWorkspacesSent(), sent + 1);
  EXPECT_TRUE(live.until([&] { return picture && pixelNear(*picture, 480, 270, 0, 0, 255); }, 30))
      << "the new revision is drawn";
  live.bridge.setLibraryPage(nullptr);
}

TEST(RendererBridge, TheThumbsViewDrawsTheMainWindowsCardsWhileTheEditorShowsNothing) {
  START_LOGGED_LIVE_RENDERER("tvn-gfx-cards");
  // The graphics pages are closed; a main-window card waits for its picture.
  std::vector<json> queued = {{{"type", "thumb"}, {"tile", 0}, {"kind", "card"}, {"editor", false},
                               {"item", boxGraphic("g1", 1, "#ff0000")}}};
  std::vector<std::pair<int32_t, std::string>> answers;
  const tavonel::renderer::ViewPicture* sheet = nullptr;
  PagesLinkStandIn link;
  link.isOpen = [] { return false; };
  link.wish = [] { return tavonel::renderer::EditorViewWish{}; };
  link.wantThumbs = [] { return true; };
  link.thumbs = [&] {
    std::vector<json> out = std::move(queued);
    queued.clear();
    return out;
  };
  link.sheetSet = [&](const tavonel::renderer::ViewPicture* p, int32_t) { sheet = p; };
  link.tile = [&](int32_t tile, const std::string& bg) { answers.emplace_back(tile, bg); };
  live.bridge.setGraphicsPages(&link);
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90));
  EXPECT_TRUE(live.until([&] { return !answers.empty(); }, 30)) << "the card's cell was drawn and answered";
  if (!answers.empty()) { EXPECT_EQ(answers[0].first, 0); }
  EXPECT_TRUE(live.until([&] { return sheet && !sheet->empty(); }, 30));
  live.bridge.setGraphicsPages(nullptr);
}

// A picture-in-picture and a virtual set's box show their input's picture once the frame has one, in the
// editor view as on Program; until then the box's own dark look.
TEST(RendererBridge, PictureInPictureAndVirtualSetBoxesShowTheirInputsPictures) {
  START_LOGGED_LIVE_RENDERER("tvn-gfx-pip");
  for (const char* id : {"in1", "in2"}) {
    Input in;
    in.id = id;
    in.name = id;
    live.st.inputs.push_back(in);
  }
  // A green picture for in1 only; in2 has none yet.
  const std::string green =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAJCAIAAAC0SDtlAAAAE0lEQVR4nGNg+M9AGhrVMCg0AACU5o9xn9LV1wAAAABJRU5ErkJggg==";
  bool pictures = false;
  int asked = 0;
  live.bridge.setInputPictures([&](const std::string& id) {
    ++asked;
    return pictures && id == "in1" ? InputPicture{green, 1} : InputPicture{};
  });
  EditorPageStandIn page;
  page.ws = editorWorkspace(json::array({{{"id", "v1"}, {"type", "vset"}, {"layout", "double"}, {"frameWidth", 0},
                                         {"sources", json::array({"in2", "in1"})}},
                                        {{"id", "p1"}, {"type", "pip"}, {"inputId", "in1"}, {"corner", "tl"}, {"size", 30}}}));
  PagesLinkStandIn link = page.link();
  live.bridge.setGraphicsPages(&link);
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90));
  ASSERT_TRUE(live.until([&] { return page.picture && pixelNear(*page.picture, 300, 200, 27, 31, 38); }, 30))
      << "the picture-in-picture's dark box while its input has no picture";
  EXPECT_GT(asked, 0) << "the pictures of the shown inputs were asked for";
  pictures = true;
  EXPECT_TRUE(live.until([&] { return page.picture && pixelNear(*page.picture, 300, 200, 0, 255, 0); }, 30))
      << "the picture-in-picture at (48, 48) shows in1's picture";
  EXPECT_TRUE(pixelNear(*page.picture, 1400, 540, 0, 255, 0)) << "the virtual set's second box shows in1";
  EXPECT_TRUE(pixelNear(*page.picture, 700, 540, 27, 31, 38)) << "its first box, in2 without a picture, stays dark";
  live.bridge.setGraphicsPages(nullptr);
}

// A template part restyled in the editor ("parts" of the item) is drawn moved and recoloured, and its
// measured box follows it, so the editor's part handles stay on the part.
TEST(RendererBridge, ARestyledTemplatePartIsDrawnMovedAndRecolouredAndMeasuredThere) {
  START_LOGGED_LIVE_RENDERER("tvn-gfx-parts");
  EditorPageStandIn page;
  const json box = {{"id", "b1"}, {"kind", "rect"},
                   {"a", {{"x", 100}, {"y", 100}, {"w", 300}, {"h", 300}, {"fill", "#ff0000"}}}};
  page.ws = editorWorkspace(json::array({{{"id", "t1"}, {"type", "template"}, {"name", "Box"}, {"fields", json::object()},
                                         {"tpl", {{"layers", json::array({box})}}}}}));
  PagesLinkStandIn link = page.link();
  live.bridge.setGraphicsPages(&link);
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90));
  ASSERT_TRUE(live.until([&] { return page.picture && pixelNear(*page.picture, 250, 250, 255, 0, 0); }, 30))
      << "the template's red box as the template has it";
  page.ws["layers"][0]["parts"] = {{"b1", {{"dx", 1000}, {"dy", 400}, {"color", "#00ff00"}}}};
  ++page.revision;
  EXPECT_TRUE(live.until([&] { return page.picture && pixelNear(*page.picture, 1250, 650, 0, 255, 0); }, 30))
      << "the part moved by (1000, 400) and green";
  EXPECT_FALSE(pixelNear(*page.picture, 250, 250, 255, 0, 0)) << "nothing left where the template put it";
  EXPECT_TRUE(live.until([&] {
    const json& p = page.geometry.is_object() ? page.geometry["__parts"]["t1"] : json();
    return p.is_array() && !p.empty() && p[0][3] == 1100 && p[0][4] == 500;
  }, 30)) << page.geometry.dump();
  // Reset: the override erased, the part is back as the template has it.
  page.ws["layers"][0].erase("parts");
  ++page.revision;
  EXPECT_TRUE(live.until([&] { return page.picture && pixelNear(*page.picture, 250, 250, 255, 0, 0); }, 30));
  live.bridge.setGraphicsPages(nullptr);
}

// The portrait captions and the 9:16 cards come back from Program's page as pictures of bands of the
// upright picture, which the section hands to the engine with their places; off takes a picture away.
TEST(RendererBridge, PortraitCaptionsAndCardsReachTheEngineAsPicturesOfTheirBands) {
  START_LOGGED_LIVE_RENDERER("tvn-gfx-pcap");
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90));
  const json cfg = {{"enabled", true}, {"portrait", true}, {"style", "boxed"}, {"position", "lower"},
                    {"highlight", "#00ff00"}, {"color", "#ffffff"}, {"size", 8}, {"holdMs", 8000}};
  live.client.post({{"type", "caption-portrait"}, {"cfg", cfg}, {"width", 720}, {"height", 1280}}, false);
  live.client.post({{"type", "caption-feed"}, {"text", "for god so loved"}, {"final", true}}, false);
  auto caption = [&](bool withPicture) -> const json* {
    for (auto it = live.sent.rbegin(); it != live.sent.rend(); ++it)
      if (it->value("cmd", "") == "portrait_caption" && !it->contains("slot"))
        return (*it)["data"].get<std::string>().empty() == !withPicture ? &*it : nullptr;
    return nullptr;
  };
  ASSERT_TRUE(live.until([&] { return caption(true) != nullptr; }, 30));
  const json c = *caption(true);
  const int w = c["w"], h = c["h"];
  EXPECT_EQ(w, 360) << "half the portrait width";
  const std::vector<uint8_t> rgba = sys::base64Decode(c["data"].get<std::string>());
  ASSERT_EQ(rgba.size(), size_t(w) * h * 4);
  const std::vector<double> dst = c["dst"];
  ASSERT_EQ(dst.size(), 4u);
  EXPECT_DOUBLE_EQ(dst[0], 0);
  EXPECT_DOUBLE_EQ(dst[2], 1);
  EXPECT_GT(dst[1], 0.4) << "the lower place";
  EXPECT_LE(dst[1] + dst[3], 0.70 + 1e-9) << "above the phone app's comments";
  int white = 0, green = 0, dark = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint8_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
    if (a > 200 && r > 220 && g > 220 && b > 220) ++white;
    if (a > 200 && r < 60 && g > 200 && b < 60) ++green;
    if (a > 150 && r < 30 && g < 30 && b < 30) ++dark;
  }
  EXPECT_GT(white, 200) << "the words in the text colour";
  EXPECT_GT(green, 50) << "the newest word in the highlight colour";
  EXPECT_GT(dark, 1000) << "the boxed look's box";
  live.client.post({{"type", "caption-portrait"}, {"cfg", nullptr}, {"width", 720}, {"height", 1280}}, false);
  EXPECT_TRUE(live.until([&] { return caption(false) != nullptr; }, 30)) << "the picture is taken away";

  // The 9:16 cards come back the same way, in their own slot: a goal bar three-quarters full.
  auto cards = [&](bool withPicture) -> const json* {
    for (auto it = live.sent.rbegin(); it != live.sent.rend(); ++it)
      if (it->value("cmd", "") == "portrait_caption" && it->value("slot", 0) == 1)
        return (*it)["data"].get<std::string>().empty() == !withPicture ? &*it : nullptr;
    return nullptr;
  };
  const json goal = {{"goal", {{"on", true}, {"label", "Likes"}, {"target", 400}, {"current", 300}}}};
  live.client.post({{"type", "portrait-gfx"}, {"cfg", goal}, {"width", 720}, {"height", 1280}}, false);
  ASSERT_TRUE(live.until([&] { return cards(true) != nullptr; }, 30));
  const json k = *cards(true);
  const std::vector<uint8_t> picture = sys::base64Decode(k["data"].get<std::string>());
  const int kw = k["w"], kh = k["h"];
  ASSERT_EQ(picture.size(), size_t(kw) * kh * 4);
  const std::vector<double> kdst = k["dst"];
  EXPECT_GT(kdst[1], 0.13) << "below the apps' headers";
  EXPECT_LE(kdst[1] + kdst[3], 0.70 + 1e-9) << "above the comments";
  // Along the bar's middle row, the yellow fill covers about three quarters of the bar's length.
  int bestRow = 0, bestYellow = 0;
  for (int y = 0; y < kh; ++y) {
    int yellow = 0;
    for (int x = 0; x < kw; ++x) {
      const uint8_t* q = &picture[(size_t(y) * kw + x) * 4];
      if (q[3] > 200 && q[0] > 220 && q[1] > 180 && q[2] < 60) ++yellow;
    }
    if (yellow > bestYellow) bestYellow = yellow, bestRow = y;
  }
  int bar = 0;
  for (int x = 0; x < kw; ++x) bar += picture[(size_t(bestRow) * kw + x) * 4 + 3] > 40;
  ASSERT_GT(bar, 0);
  EXPECT_NEAR(double(bestYellow) / bar, 0.72, 0.1) << bestYellow << " of " << bar;
  live.client.post({{"type", "portrait-gfx"}, {"cfg", nullptr}, {"width", 720}, {"height", 1280}}, false);
  EXPECT_TRUE(live.until([&] { return cards(false) != nullptr; }, 30)) << "the cards are taken away";
}

TEST(RendererBridge, TheStudioPagesOfPhoneAndCallInputsAreGivenTheirLinkAfterTheHash) {
  struct Case {
    std::string page, expected;
  };
  const Case cases[] = {
      {tavonel::renderer::phoneStudioPage("abc2", 40123, "00ff"),
       "phone-studio.html#%7B%22code%22%3A%22abc2%22%2C%22port%22%3A40123%2C%22token%22%3A%2200ff%22%7D"},
      // A token's special characters are escaped too, so the fragment is one piece.
      {tavonel::renderer::phoneStudioPage("k", 1, "a+b/c=#&%"),
       "phone-studio.html#%7B%22code%22%3A%22k%22%2C%22port%22%3A1%2C%22token%22%3A%22a%2Bb%2Fc%3D%23%26%25%22%7D"},
      {tavonel::renderer::callStudioPage({"https://call.test", "h t", true}, "r1", "1080p", "in-1"),
       "call-studio.html#%7B%22id%22%3A%22in-1%22%2C%22quality%22%3A%221080p%22%2C%22room%22%3A%22r1%22%2C"
       "%22server%22%3A%22https%3A%2F%2Fcall.test%22%2C%22token%22%3A%22h%20t%22%7D"},
      // A room made on another PC: the page alone, no credentials.
      {tavonel::renderer::callStudioPage({}, "r1", "720p", "in-1"), "call-studio.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.page, c.expected);
}
