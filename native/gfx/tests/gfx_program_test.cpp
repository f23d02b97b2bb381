// The real tavonel-gfx with the real browser: one renderer serves the whole scenario, because starting a
// browser costs seconds on a small machine.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "gfx/renderer.h"
#include "gfx/tests/gfx_test_kit.h"
#include "sys/tests/wait_for.h"
#include "sys/base64.h"
#include "sys/section.h"
#include "sys/tests/stand_in_parent.h"

namespace {

using namespace gfxtest;

const char* kFixed[] = {"program", "preview", "editor", "thumbs", "library", "bible", "lay0", "lay1", "lay2"};

struct Px {
  int r, g, b, a;
};
Px pixel(const GfxProc::Picture& p, uint32_t x, uint32_t y) {
  const uint8_t* q = p.rgba.data() + (size_t(y) * p.width + x) * 4;
  return {q[0], q[1], q[2], q[3]};
}
bool near(Px p, Px want, int tol = 4) {
  return std::abs(p.r - want.r) <= tol && std::abs(p.g - want.g) <= tol && std::abs(p.b - want.b) <= tol &&
         std::abs(p.a - want.a) <= tol;
}
std::string text(Px p) {
  return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
}

// Waits until the view's newest picture satisfies the check.
bool pictureShows(GfxProc& g, const std::string& view, const std::function<bool(const GfxProc::Picture&)>& ok,
                  seconds timeout) {
  auto deadline = steady_clock::now() + timeout;
  while (steady_clock::now() < deadline) {
    auto p = g.picture(view);
    if (p && ok(*p)) return true;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return false;
}

size_t texturesOf(int pid) {
  size_t n = 0;
  std::string prefix = "tavonel-" + std::to_string(geteuid()) + "-tex-" + std::to_string(pid) + "-";
  for (auto& e : std::filesystem::directory_iterator("/dev/shm"))
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  return n;
}

const char* kTonePage = R"(<!doctype html><html><body style="margin:0;background:#0000ff">
<script>
const c = new AudioContext();
const o = c.createOscillator();
o.frequency.value = 440;
o.connect(c.destination);
o.start();
console.log('tone at ' + c.sampleRate);
</script></body></html>)";

// Forty colours a twentieth of a second apart, the last one green; then the page is still, and says so
// once the green has been drawn and sent on.
const char* kStepsPage = R"(<!doctype html><html><body style="margin:0;background:#ff0000"><script>
let n = 0;
const step = setInterval(() => {
  n++;
  document.body.style.background = n < 40 ? 'rgb(' + (250 - 5 * n) + ',0,' + (5 * n) + ')' : '#00ff00';
  if (n < 40) return;
  clearInterval(step);
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => console.log('steps done'), 300)));
}, 50);
</script></body></html>)";

// A new colour each time the page draws, for as long as it lives.
const char* kMovingPage = R"(<!doctype html><html><body style="margin:0"><script>
let n = 0;
function draw() { n++; document.body.style.background = 'rgb(' + (n & 255) + ',' + ((n >> 8) & 255) + ',200)'; requestAnimationFrame(draw); }
draw();
</script></body></html>)";

// Counts its drawings in the top left pixel (red the low byte, green the high one), over a transparent
// page with a half-transparent blue box at the right.
const char* kCountingPage = R"page(<!doctype html><html><body style="margin:0;background:transparent">
<div id="n" style="position:absolute;left:0;top:0;width:8px;height:8px"></div>
<div style="position:absolute;left:200px;top:60px;width:80px;height:60px;background:rgba(0,0,255,0.5)"></div>
<script>
let n = 0;
const el = document.getElementById('n');
function draw() { n++; el.style.background = 'rgb(' + (n & 255) + ',' + ((n >> 8) & 255) + ',0)'; requestAnimationFrame(draw); }
draw();
</script></body></html>)page";

// The renderer's arguments for the host page at this size and rate, its cache and log in the test's folder.
std::vector<std::string> hostPageArgs(const systest::TempFolder& tmp, const char* width, const char* height,
                                      const char* fps) {
  return {"--page", hostPage(), "--width", width, "--height", height, "--fps", fps, "--cache", tmp.str("cache"),
          "--log", tmp.str("gfx.log")};
}

const char* kFloodPage = R"(<!doctype html><html><body><script>
for (let i = 0; i < 50000; i++) console.log('flood ' + i);
</script></body></html>)";

TEST(GfxProgram, ViewsFramesGraphicsWebViewsAndEndOfInput) {
  if (!browserPresent()) GTEST_SKIP() << "Chromium is not installed (/usr/lib/chromium/chromium); the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-prog");
  GfxProc g(hostPageArgs(tmp, "1280", "720", "30"));
  ASSERT_TRUE(g.error.empty()) << g.error;

  // Every fixed view loads the host page and says so. Nine pages of one browser starting on a busy 2-core
  // machine: one deadline for them all, and a view that does not come says what the renderer said.
  const auto allReady = steady_clock::now() + seconds(180);
  for (auto* v : kFixed) {
    const auto left = std::max(milliseconds(0), duration_cast<milliseconds>(allReady - steady_clock::now()));
    if (g.waitFor(isEvent("ready", v), left)) continue;
    std::string said;
    for (auto& j : g.since(0))
      if (j.value("event", "") != "frame") said += j.dump().substr(0, 300) + "\n";
    FAIL() << v << " never became ready" << (g.waitEnded(milliseconds(0)) ? " (the renderer ended)" : "") << "\n"
           << said;
  }

  // The first picture of the program view: a transparent 1280 x 720 picture another process can read.
  ASSERT_TRUE(pictureShows(g, "program", [](auto& p) { return p.width == 1280 && p.height == 720; }, seconds(30)));
  auto first = *g.picture("program");
  EXPECT_TRUE(near(pixel(first, 640, 360), {0, 0, 0, 0}, 0)) << text(pixel(first, 640, 360));

  {
    SCOPED_TRACE("a posted graphic appears with its alpha over the transparent background");
    // A half-transparent red box on the 1920 x 1080 stage at (300, 600), 960 x 216; the view is 2/3 of that.
    json box = {{"id", "g1"}, {"type", "workspace"}, {"anim", "none"}, {"animMs", 0},
                {"layers", json::array({{{"id", "i1"}, {"type", "shape"}, {"shape", "rect"}, {"x", 300}, {"y", 600},
                                         {"width", 50}, {"height", 20}, {"color", "#ff0000"}, {"opacity", 50}}})}};
    g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "gfx-items"}, {"items", json::array({box})}}}});
    g.send({{"cmd", "post"}, {"view", "program"},
            {"msg", {{"type", "gfx-state"}, {"list", json::array({json::array({"g1", true, 0, nullptr})})}}}});
    bool shown = pictureShows(g, "program", [](auto& p) { return near(pixel(p, 520, 470), {128, 0, 0, 128}); },
                              seconds(30));
    auto p = *g.picture("program");
    EXPECT_TRUE(shown) << "box pixel " << text(pixel(p, 520, 470));
    EXPECT_TRUE(near(pixel(p, 100, 100), {0, 0, 0, 0}, 0)) << text(pixel(p, 100, 100));
    EXPECT_TRUE(near(pixel(p, 190, 470), {0, 0, 0, 0}, 0)) << "left of the box " << text(pixel(p, 190, 470));
  }

  {
    SCOPED_TRACE("a state message with a generation: every picture that names it shows what it said");
    // A green box over the top left corner, which the kit reads from every picture; a crawl keeps the page
    // drawing, so the browser's pictures from just before the page ran the message are on their way too.
    json corner = {{"id", "g2"}, {"type", "workspace"}, {"anim", "none"}, {"animMs", 0},
                   {"layers", json::array({{{"id", "i1"}, {"type", "shape"}, {"shape", "rect"}, {"x", 0}, {"y", 0},
                                            {"width", 10}, {"height", 10}, {"color", "#00ff00"}},
                                           {{"id", "c1"}, {"type", "scroll"}, {"text", "Headlines all day long"},
                                            {"direction", "left"}, {"speed", 240}, {"width", 70}, {"fontSize", 36},
                                            {"color", "#0000ff"}}})}};
    g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "gfx-items"}, {"items", json::array({corner})}}}});
    g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "gfx-state"}, {"list", json::array()}}}});
    g.send({{"cmd", "post"}, {"view", "program"},
            {"msg", {{"type", "gfx-state"}, {"gen", 5}, {"list", json::array({json::array({"g2", true, 0, nullptr})})}}}});
    const auto green = [](uint32_t c) { return ((c >> 8) & 0xff) > 200 && (c & 0xff) < 60; };
    // Some pictures after the first that names it, so pictures drawn before it had their chance to come.
    size_t named = 0;
    EXPECT_TRUE(pictureShows(g, "program", [&](auto& p) {
      for (size_t i = 0; i < p.gens.size() && !named; ++i)
        if (p.gens[i] >= 5) named = i + 1;
      return named && p.gens.size() >= named + 5;
    }, seconds(30)));
    auto p = *g.picture("program");
    ASSERT_GT(named, 0u);
    std::string seen;
    for (size_t i = named - 1; i < p.gens.size(); ++i) seen += p.gens[i] < 5 ? '?' : green(p.corners[i]) ? 'G' : '-';
    EXPECT_EQ(seen.find_first_not_of('G'), std::string::npos) << "pictures from the first that names generation 5: " << seen;
    g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "gfx-state"}, {"list", json::array()}}}});
  }

  {
    SCOPED_TRACE("the editor's stage reports an item's box where its own fields put it, whatever its dx and dy");
    // A shape of 40 x 12 percent is centred: (576, 475) on the stage, 768 x 130; moved up by 420.
    const json ws = {{"id", "w1"}, {"type", "workspace"},
                     {"layers", json::array({{{"id", "i1"}, {"type", "shape"}, {"shape", "rect"}, {"width", 40},
                                              {"height", 12}, {"color", "#ff0000"}, {"dx", 0}, {"dy", -420}}})}};
    const size_t from = g.count();
    g.send({{"cmd", "post"}, {"view", "editor"}, {"msg", {{"type", "editor-ws"}, {"ws", ws}}}});
    const auto measured = g.waitFor([](const json& j) {
      return j.value("event", "") == "boxes" && j.value("view", "") == "editor" && j.contains("data") &&
             j["data"].contains("i1");
    }, seconds(30), from);
    ASSERT_TRUE(measured);
    const json box = g.event(*measured)["data"]["i1"];
    EXPECT_EQ(box, json::array({576, 475, 768, 130})) << box;
  }

  {
    SCOPED_TRACE("a squeezeback's design fades in around its window and is gone once it has faded out");
    const json sq = {{"id", "sq1"}, {"name", "Sponsor"}, {"animMs", 300}, {"rect", {0.25, 0, 0.75, 0.75}},
                     {"design", {{"layout", {{"items", {{{"kind", "box"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1},
                                                          {"fill", "#0000ff"}}}}}}}}};
    const auto wall = [] { return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()); };
    const double start = wall();
    g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "squeeze-run"}, {"sq", sq}, {"start", start}, {"out", 0}}}});
    // The L left of and below the window is the design's blue; the window shows what is under the view.
    EXPECT_TRUE(pictureShows(g, "program", [](auto& p) {
      return near(pixel(p, 100, 600), {0, 0, 255, 255}) && near(pixel(p, 800, 200), {0, 0, 0, 0}, 0);
    }, seconds(30)));
    g.send({{"cmd", "post"}, {"view", "program"},
            {"msg", {{"type", "squeeze-run"}, {"sq", sq}, {"start", start}, {"out", wall()}}}});
    // Its last picture, clear all over, comes even where the browser's stream of pictures skips the
    // page's last change; a picture taken of the still page keeps the view's transparency.
    bool clear = pictureShows(g, "program", [](auto& p) {
      return near(pixel(p, 100, 600), {0, 0, 0, 0}, 0) && near(pixel(p, 800, 200), {0, 0, 0, 0}, 0);
    }, seconds(30));
    auto p = *g.picture("program");
    EXPECT_TRUE(clear) << text(pixel(p, 100, 600)) << " " << text(pixel(p, 800, 200));
  }

  {
    SCOPED_TRACE("a caption goes from Program once it has stayed its time with no new words");
    // The line under the picture, on the stage from 64 above its bottom edge: rows 600 to 700 of the view.
    const auto captionShows = [](const GfxProc::Picture& p) {
      for (int y = 600; y < 700; y += 2)
        for (int x = 100; x < 1180; x += 2)
          if (pixel(p, x, y).a > 0) return true;
      return false;
    };
    // A hold long enough for a picture of the line to come on a busy machine.
    const int holdMs = 6000;
    g.send({{"cmd", "post"}, {"view", "program"},
            {"msg", {{"type", "caption-cfg"}, {"cfg", {{"landscape", true}, {"holdMs", holdMs}}}}}});
    for (const bool final : {false, true}) {
      SCOPED_TRACE(final ? "a finished line" : "a line the recogniser never finishes");
      const auto said = steady_clock::now();
      // A guess heard over a tone, sent again and again unchanged: no new speech.
      for (int i = 0; i < (final ? 1 : 3); ++i)
        g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "caption-feed"}, {"text", "DO"}, {"final", final}}}});
      ASSERT_TRUE(pictureShows(g, "program", captionShows, seconds(30)));
      EXPECT_TRUE(pictureShows(g, "program", [&](const auto& p) { return !captionShows(p); }, seconds(30)));
      EXPECT_GE(steady_clock::now() - said, milliseconds(holdMs)) << "it stays its time first";
    }
    g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "caption-cfg"}, {"cfg", nullptr}}}});
  }

  {
    SCOPED_TRACE("two caption lines of long speech stay two lines on Program");
    // The rows of the view that the caption covers, from the first to the last with any drawing.
    const auto coveredRows = [](const GfxProc::Picture& p) {
      int first = -1, last = -1;
      for (int y = 0; y < static_cast<int>(p.height); ++y)
        for (int x = 0; x < static_cast<int>(p.width); x += 2)
          if (pixel(p, x, y).a > 0) {
            if (first < 0) first = y;
            last = y;
            break;
          }
      return first < 0 ? 0 : last - first + 1;
    };
    g.send({{"cmd", "post"}, {"view", "program"},
            {"msg", {{"type", "caption-cfg"}, {"cfg", {{"landscape", true}, {"holdMs", 8000}, {"lines", 2}}}}}});
    const std::string words = "good evening and welcome to the news today the weather is fine and the market rose";
    g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "caption-feed"}, {"text", words}, {"final", true}}}});
    g.send({{"cmd", "post"}, {"view", "program"},
            {"msg", {{"type", "caption-feed"}, {"text", words + " by two percent"}, {"final", false}}}});
    // A line of the default size (7 % of half the stage's width, 1.3 high) in the view's pixels.
    const auto lineOf = [](const GfxProc::Picture& p) {
      return static_cast<int>(p.height * 0.07 * 0.5 * 1.3 * 1920 / 1080);
    };
    int rows = 0, line = 0;
    ASSERT_TRUE(pictureShows(g, "program", [&](const auto& p) {
      line = lineOf(p);
      return (rows = coveredRows(p)) > line;  // both rows are drawn
    }, seconds(30)));
    EXPECT_LT(rows, line * 5 / 2) << "no more than two lines show";
    g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "caption-cfg"}, {"cfg", nullptr}}}});
  }

  HttpServer http({{"/tone", kTonePage}, {"/hang", "HANG"}, {"/flood", kFloodPage}, {"/steps", kStepsPage},
                   {"/plain", "<html><body style='background:#00ff00'>plain</body></html>"}, {"/moving", kMovingPage},
                   {"/counting", kCountingPage}});
  {
    SCOPED_TRACE("a web view of a local page gives pictures and the page's sound");
    size_t from = g.count();
    g.send({{"cmd", "web-open"}, {"id", "t1"}, {"url", http.url("/tone")}, {"width", 640}, {"height", 360}});
    ASSERT_TRUE(pictureShows(g, "web:t1", [](auto& p) { return p.width == 640 && near(pixel(p, 320, 180), {0, 0, 255, 255}); },
                             seconds(30)));
    std::vector<uint8_t> pcm;
    auto deadline = steady_clock::now() + seconds(30);
    size_t at = from;
    while (pcm.size() < 48000 * 4 && steady_clock::now() < deadline) {
      auto i = g.waitFor(isEvent("audio", "web:t1"), seconds(5), at);
      if (!i) continue;
      auto bytes = sys::base64Decode(g.event(*i)["pcm"].get<std::string>());
      pcm.insert(pcm.end(), bytes.begin(), bytes.end());
      at = *i + 1;
    }
    if (pcm.size() < 48000u * 4)
      for (auto& j : g.since(from))
        if (j.value("event", "") != "frame") ADD_FAILURE() << j.dump().substr(0, 300);
    ASSERT_GE(pcm.size(), 48000u * 4) << "a second of the page's sound";
    // Interleaved stereo 16-bit at 48 kHz: a 440 Hz tone crosses zero upward 440 times a second.
    int up = 0, peak = 0;
    for (size_t f = 1; f < 48000; ++f) {
      auto s = [&](size_t k) { return int16_t(pcm[k * 4] | (pcm[k * 4 + 1] << 8)); };
      if (s(f - 1) < 0 && s(f) >= 0) ++up;
      peak = std::max(peak, std::abs(int(s(f))));
    }
    EXPECT_NEAR(up, 440, 20);
    EXPECT_GT(peak, 10000);
  }

  {
    SCOPED_TRACE("a page's last picture comes once the pictures it found still held are given back");
    size_t from = g.count();
    g.holdPictures("web:steps");
    g.send({{"cmd", "web-open"}, {"id", "steps"}, {"url", http.url("/steps")}, {"width", 320}, {"height", 180}});
    ASSERT_TRUE(g.waitFor([](auto& j) { return j.value("event", "") == "log" &&
                                               j.value("line", "").find("web:steps: steps done") == 0; },
                          seconds(30), from));
    // The view's six pictures were all held here long before the page's forty changes were drawn.
    EXPECT_TRUE(pictureShows(g, "web:steps", [](auto& p) { return p.width == 320; }, seconds(30)));
    g.letGo();
    EXPECT_TRUE(pictureShows(g, "web:steps", [](auto& p) { return near(pixel(p, 160, 90), {0, 255, 0, 255}); },
                             seconds(30)))
        << text(pixel(*g.picture("web:steps"), 160, 90));
    g.send({{"cmd", "web-close"}, {"id", "steps"}});
  }

  {
    SCOPED_TRACE("a moving page behind a resting view still sends its picture as it is now, and its full rate once shown");
    size_t from = g.count();
    g.send({{"cmd", "web-open"}, {"id", "mover"}, {"url", http.url("/moving")}, {"width", 320}, {"height", 180}});
    ASSERT_TRUE(pictureShows(g, "web:mover", [](auto& p) { return p.width == 320; }, seconds(30)));
    g.send({{"cmd", "visible"}, {"view", "web:mover"}, {"on", false}});
    ASSERT_TRUE(g.waitFor([](auto& j) { return j.value("event", "") == "log" &&
                                               j.value("line", "") == "web:mover view resting (not shown)"; },
                          seconds(10), from));
    // One picture a second, each of the page as it has moved on since.
    for (int i = 0; i < 3; ++i) {
      const auto was = *g.picture("web:mover");
      ASSERT_TRUE(pictureShows(g, "web:mover", [&](auto& p) { return p.frames > was.frames; }, seconds(30)))
          << "picture " << i << " while resting";
      EXPECT_FALSE(near(pixel(*g.picture("web:mover"), 160, 90), pixel(was, 160, 90), 0)) << "picture " << i;
    }
    // Shown again: twenty pictures come sooner than sixteen seconds of one a second would bring them.
    const uint64_t shown = g.picture("web:mover")->frames;
    g.send({{"cmd", "visible"}, {"view", "web:mover"}, {"on", true}});
    EXPECT_TRUE(pictureShows(g, "web:mover", [&](auto& p) { return p.frames >= shown + 20; }, seconds(12)))
        << g.picture("web:mover")->frames - shown << " pictures";
    g.send({{"cmd", "web-close"}, {"id", "mover"}});
  }

  {
    SCOPED_TRACE("a moving page comes at the view rate, as fast as its page draws allow and no faster, each picture a "
                 "new drawing with its alpha");
    g.send({{"cmd", "web-open"}, {"id", "count"}, {"url", http.url("/counting")}, {"width", 320}, {"height", 180}});
    ASSERT_TRUE(pictureShows(g, "web:count", [](auto& p) { return p.width == 320 && p.frames >= 10; }, seconds(30)));
    const uint64_t from = g.picture("web:count")->frames;
    const auto start = steady_clock::now();
    const uint64_t want = 60;
    ASSERT_TRUE(pictureShows(g, "web:count", [&](auto& p) { return p.frames >= from + want; }, seconds(60)))
        << g.picture("web:count")->frames - from << " pictures in a minute";
    const double took = duration<double>(steady_clock::now() - start).count();
    const auto p = *g.picture("web:count");
    auto drawing = [](uint32_t corner) { return int64_t(corner & 0xffff); };  // red + 256 green
    const std::vector<uint32_t> got(p.corners.begin() + static_cast<long>(from), p.corners.begin() + static_cast<long>(from + want));
    for (size_t i = 1; i < got.size(); ++i)
      ASSERT_GT(drawing(got[i]), drawing(got[i - 1])) << "picture " << i << " is not a newer drawing than the one before";
    const double rate = double(want - 1) / took;
    const double pageRate = double(drawing(got.back()) - drawing(got.front())) / took;
    // Never faster than the view rate (30), nor ever much slower than what the page drew allows on this
    // machine: a busy one slows the page's own drawing first.
    EXPECT_LE(rate, 30 * 1.1) << pageRate << " drawings a second";
    EXPECT_GE(rate, 0.6 * std::min(30.0, pageRate)) << pageRate << " drawings a second";
    EXPECT_TRUE(near(pixel(p, 240, 90), {0, 0, 128, 128})) << "the half-transparent box " << text(pixel(p, 240, 90));
    EXPECT_TRUE(near(pixel(p, 100, 90), {0, 0, 0, 0}, 0)) << "the page around it " << text(pixel(p, 100, 90));
    g.send({{"cmd", "web-close"}, {"id", "count"}});
  }

  {
    SCOPED_TRACE("bad input changes nothing else");
    size_t from = g.count();
    g.send({{"cmd", "post"}, {"view", "lay7"}, {"msg", {{"type", "wake"}}}});
    g.send({{"cmd", "web-js"}, {"view", "web:nosuch"}, {"code", "1"}});
    g.send({{"cmd", "web-open"}, {"id", "evil"}, {"url", "../../etc/passwd"}, {"app", true}});
    EXPECT_TRUE(g.waitFor([](auto& j) { return j.value("event", "") == "log" &&
                                               j.value("line", "").find("web-open refused") != std::string::npos; },
                          seconds(10), from));
    g.send({{"cmd", "web-open"}, {"id", "small"}, {"url", http.url("/plain")}, {"width", 10}, {"height", 99999}});
    g.send({{"cmd", "web-open"}, {"id", "hang"}, {"url", http.url("/hang")}, {"width", 640}, {"height", 360}});
    g.send({{"cmd", "web-open"}, {"id", "flood"}, {"url", http.url("/flood")}, {"width", 640}, {"height", 360}});
    // The clamped view comes at 320 x 2160, the page that never loads holds up nobody.
    EXPECT_TRUE(pictureShows(g, "web:small", [](auto& p) { return p.width == 320 && p.height == 2160; }, seconds(30)));
    EXPECT_TRUE(g.waitFor([](auto& j) { return j.value("event", "") == "log" &&
                                               j.value("line", "").find("web:flood: ") == 0 &&
                                               j.value("line", "").find("dropped") != std::string::npos; },
                          seconds(30), from));
    auto t0 = steady_clock::now();
    std::this_thread::sleep_for(seconds(2));
    size_t floodLines = 0;
    for (auto& j : g.since(from))
      if (j.value("event", "") == "log" && j.value("line", "").rfind("web:flood: flood ", 0) == 0) ++floodLines;
    double elapsed = duration<double>(steady_clock::now() - t0).count() + 30;
    EXPECT_LT(floodLines, 200 + 100 * elapsed) << "console lines of a flooding page are limited";
    EXPECT_FALSE(g.picture("web:hang"));
    // Still answering: the program view takes a new graphic state at once.
    g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "gfx-state"}, {"list", json::array()}}}});
    EXPECT_TRUE(pictureShows(g, "program", [](auto& p) { return near(pixel(p, 520, 470), {0, 0, 0, 0}, 0); }, seconds(20)));
  }

  {
    SCOPED_TRACE("closing a web view stops its pictures; textures are given back and reused");
    g.send({{"cmd", "web-close"}, {"id", "t1"}});
    std::this_thread::sleep_for(seconds(1));
    auto before = g.picture("web:t1")->frames;
    std::this_thread::sleep_for(seconds(2));
    EXPECT_EQ(g.picture("web:t1")->frames, before);
    EXPECT_EQ(g.openFailures(), 0);
    EXPECT_LE(texturesOf(g.child->pid()), 6u * 12) << "at most a small pool per view";
  }

  {
    SCOPED_TRACE("the end of input closes every view and the browser's processes");
    std::string profile = tmp.str("cache");
    ASSERT_FALSE(processesUsing(profile).empty());
    int pid = g.child->pid();
    g.child->closeStdin();
    ASSERT_TRUE(g.child->waitFor(seconds(20)));
    EXPECT_EQ(g.child->exitCode(), 0);
    auto deadline = steady_clock::now() + seconds(10);
    while (!processesUsing(profile).empty() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(processesUsing(profile).empty());
    EXPECT_EQ(texturesOf(pid), 0u);
  }
}

// The main program ends a squeezeback once its grow-back's time is up, which comes a little before the
// page's own fade says it is over: the design is taken away at once. A renderer that takes two pictures a
// second holds the browser's stream back for half a second after the fade's first picture, so the stream
// skips the page's last change, as a busy machine's does; the view must still end up clear.
TEST(GfxProgram, ASqueezebackEndedDuringItsFadeLeavesTheViewClear) {
  if (!browserPresent()) GTEST_SKIP() << "Chromium is not installed (/usr/lib/chromium/chromium); the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-squeeze");
  GfxProc g(hostPageArgs(tmp, "640", "360", "2"));
  ASSERT_TRUE(g.error.empty()) << g.error;
  ASSERT_TRUE(g.waitFor(isEvent("ready", "program"), seconds(180))) << "the program view never became ready";
  const json sq = {{"id", "sq1"}, {"name", "Sponsor"}, {"animMs", 300}, {"rect", {0.25, 0, 0.75, 0.75}},
                   {"design", {{"layout", {{"items", {{{"kind", "box"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1},
                                                        {"fill", "#0000ff"}}}}}}}}};
  const auto wall = [] { return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()); };
  const auto run = [&](const json& design, double start, double out) {
    g.send({{"cmd", "post"}, {"view", "program"},
            {"msg", {{"type", "squeeze-run"}, {"sq", design}, {"start", start}, {"out", out}}}});
  };
  const double start = wall();
  run(sq, start, 0);
  ASSERT_TRUE(pictureShows(g, "program", [](auto& p) { return near(pixel(p, 50, 300), {0, 0, 255, 255}); },
                           seconds(60)))
      << "the design never showed";
  const double out = wall();
  run(sq, start, out);
  // When the main program would: the moment its grow-back's time is up, a little before the page's fade
  // has said it is over.
  std::this_thread::sleep_until(system_clock::time_point(milliseconds(static_cast<int64_t>(out) + 300)));
  run(nullptr, 0, 0);
  bool clear = pictureShows(g, "program", [](auto& p) { return near(pixel(p, 50, 300), {0, 0, 0, 0}, 0); },
                            seconds(30));
  auto p = *g.picture("program");
  EXPECT_TRUE(clear) << "left of the window " << text(pixel(p, 50, 300));
}

// A crawl on Program is drawn by the program view's band page, a strip of the rows it runs in, laid over
// the program page's pictures: what the picture shows stays the same. A half-transparent green box
// reaches into the crawl's rows, so rows from the wrong place would break its edge; a graphic taken off
// leaves no band rows behind.
TEST(GfxProgram, ACrawlsRowsComeFromItsBandAndThePictureStaysTheSame) {
  if (!browserPresent()) GTEST_SKIP() << "Chromium is not installed (/usr/lib/chromium/chromium); the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-band");
  GfxProc g(hostPageArgs(tmp, "640", "360", "10"));
  ASSERT_TRUE(g.error.empty()) << g.error;
  ASSERT_TRUE(g.waitFor(isEvent("ready", "program"), seconds(180))) << "the program view never became ready";
  // On the 1920 x 1080 stage: the crawl's box at y 777.6, 61.2 high (rows 259 to 280 of the view, a third
  // of it); the box (its size in per cent of the stage) from y 740 to 821 (rows 246.7 to 273.7), x 0 to
  // 240 (left of the crawl's box).
  const json crawl = {{"id", "g1"}, {"type", "workspace"}, {"anim", "none"}, {"animMs", 0},
                      {"layers", json::array({{{"id", "b1"}, {"type", "shape"}, {"shape", "rect"}, {"x", 0},
                                               {"y", 740}, {"width", 12.5}, {"height", 7.5}, {"color", "#00ff00"},
                                               {"opacity", 50}},
                                              {{"id", "c1"}, {"type", "scroll"}, {"text", "Headlines all day long"},
                                               {"direction", "left"}, {"speed", 300}, {"width", 70},
                                               {"fontSize", 36}, {"color", "#0000ff"}}})}};
  const size_t from = g.count();
  g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "gfx-items"}, {"items", json::array({crawl})}}}});
  g.send({{"cmd", "post"}, {"view", "program"},
          {"msg", {{"type", "gfx-state"}, {"list", json::array({json::array({"g1", true, 0, nullptr})})}}}});
  const auto apart = g.waitFor([](const json& j) {
    return j.value("event", "") == "log" && j.value("line", "").find("crawls are drawn apart") != std::string::npos;
  }, seconds(60), from);
  ASSERT_TRUE(apart) << "the crawl was never drawn apart";
  EXPECT_NE(g.event(*apart)["line"].get<std::string>().find("rows 259 to 280"), std::string::npos)
      << g.event(*apart)["line"];
  // The crawl's blue text in its rows, and where it is moves from one picture to the next.
  const auto blueAt = [](const GfxProc::Picture& p) {
    std::string cols;
    for (uint32_t x = 96; x < 544; x += 2) {
      bool blue = false;
      for (uint32_t y = 259; y < 280 && !blue; ++y) {
        const Px q = pixel(p, x, y);
        blue = q.b > 150 && q.r < 80 && q.g < 80;
      }
      cols += blue ? '#' : '.';
    }
    return cols;
  };
  std::set<std::string> seen;
  const bool moves = pictureShows(g, "program", [&](auto& p) {
    const std::string cols = blueAt(p);
    if (cols.find('#') != std::string::npos) seen.insert(cols);
    return seen.size() >= 3;
  }, seconds(30));
  EXPECT_TRUE(moves) << "looks of the crawl's rows seen: " << seen.size();
  auto p = *g.picture("program");
  // The box's edge stays where the stage puts it, across the band's first row and in it.
  const Px above = pixel(p, 40, 250), inside = pixel(p, 40, 272);
  EXPECT_TRUE(near(above, {0, 128, 0, 128})) << "above the band " << text(above);
  EXPECT_TRUE(near(inside, {0, 128, 0, 128})) << "in the band, over the box's last whole row " << text(inside);
  EXPECT_TRUE(near(pixel(p, 40, 274), {0, 0, 0, 0}, 0)) << "below the box, in the band " << text(pixel(p, 40, 274));
  EXPECT_TRUE(near(pixel(p, 40, 290), {0, 0, 0, 0}, 0)) << "below the band " << text(pixel(p, 40, 290));

  // A view made smaller takes the crawl's rows at their new place: a quarter of the stage, rows 194 to
  // 210, and the box's last whole row 204.
  const size_t before = g.count();
  g.send({{"cmd", "size"}, {"width", 480}, {"height", 270}});
  const auto again = g.waitFor([](const json& j) {
    return j.value("event", "") == "log" && j.value("line", "").find("crawls are drawn apart") != std::string::npos;
  }, seconds(60), before);
  ASSERT_TRUE(again) << "the crawl was not drawn apart again after the resize";
  EXPECT_NE(g.event(*again)["line"].get<std::string>().find("rows 194 to 210"), std::string::npos)
      << g.event(*again)["line"];
  EXPECT_TRUE(pictureShows(g, "program", [](auto& p) {
    return p.width == 480 && near(pixel(p, 20, 204), {0, 128, 0, 128}) && near(pixel(p, 20, 206), {0, 0, 0, 0}, 0);
  }, seconds(30))) << "the box's edge in the band after the resize: " << g.picture("program")->width << " "
                     << text(pixel(*g.picture("program"), 20, 204)) << " " << text(pixel(*g.picture("program"), 20, 206));

  g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "gfx-state"}, {"list", json::array()}}}});
  const auto clearRows = [](const GfxProc::Picture& p) {
    for (uint32_t y = 180; y < 215; ++y)
      for (uint32_t x = 0; x < p.width; ++x)
        if (!near(pixel(p, x, y), {0, 0, 0, 0}, 0)) return false;
    return true;
  };
  EXPECT_TRUE(pictureShows(g, "program", clearRows, seconds(30))) << "the crawl's rows kept something";
}

// The program's own pages draw at the view rate: their animation frames come no faster, and endless
// animations (of the page's style or made by script) move on once a view period, the easing between
// their keyframes kept; one eased as a whole and one that ends are left alone. The page reports after two
// seconds of frames.
const char* kRatePage = R"(<!doctype html><html><head><style>
#c { animation: slide 4s linear infinite } #e { animation: slide 4s ease-in-out infinite }
@keyframes slide { from { transform: translateX(0) } to { transform: translateX(-100px) } }
</style></head><body><div id="c">c</div><div id="e">e</div><div id="w">w</div><div id="f">f</div><div id="x">x</div><script>
if (new URLSearchParams(location.search).get('view') === 'program') {
  document.getElementById('w').animate([{ transform: 'translateX(0)' }, { transform: 'translateX(-100px)' }],
                                       { duration: 2000, iterations: Infinity });
  document.getElementById('f').animate([{ opacity: 0 }, { opacity: 1 }], { duration: 60000 });
  document.getElementById('x').animate([{ opacity: 0 }, { opacity: 1 }],
                                       { duration: 2000, iterations: Infinity, easing: 'ease-in' });
  // The animation's own easing, and its keyframes' where they have one other than linear (a style's ease).
  const easing = (id) => document.getAnimations().filter((a) => a.effect.target.id === id).map((a) =>
      [a.effect.getTiming().easing].concat(a.effect.getKeyframes().map((k) => k.easing).filter((e) => e !== 'linear'))
          .join(' ')).join();
  let frames = 0, first = 0;
  requestAnimationFrame(function count(t) {
    if (!first) first = t;
    frames++;
    if (t - first < 2000) return requestAnimationFrame(count);
    console.log('rate ' + JSON.stringify({ frames: frames, ms: t - first, crawl: easing('c'), eased: easing('e'),
                                           script: easing('w'), ending: easing('f'), whole: easing('x') }));
  });
}
</script></body></html>)";

TEST(GfxProgram, OwnPagesDrawAtTheViewRate) {
  if (!browserPresent()) GTEST_SKIP() << "Chromium is not installed (/usr/lib/chromium/chromium); the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-rate");
  const std::string page = tmp.str("rate.html");
  std::ofstream(page) << kRatePage;
  GfxProc g({"--page", page, "--width", "320", "--height", "180", "--fps", "20", "--cache", tmp.str("cache")});
  ASSERT_TRUE(g.error.empty()) << g.error;
  auto said = g.waitFor([](const json& j) {
    return j.value("event", "") == "log" && j.value("line", "").rfind("program: rate ", 0) == 0;
  }, seconds(180));
  ASSERT_TRUE(said) << "the page never reported";
  const json r = json::parse(g.event(*said)["line"].get<std::string>().substr(14));
  // Twenty a second at most (a frame or two either side of the count); a busy machine only gives fewer.
  EXPECT_GT(r["frames"].get<int>(), 0) << r;
  EXPECT_LE(r["frames"].get<double>(), r["ms"].get<double>() / 50 + 2) << r;
  EXPECT_EQ(r["crawl"], "steps(80)") << r;  // 4 s of 50 ms periods
  EXPECT_EQ(r["script"], "steps(40)") << r;
  EXPECT_EQ(r["eased"], "steps(80) ease-in-out ease-in-out") << r;
  EXPECT_EQ(r["whole"], "ease-in") << r;
  EXPECT_EQ(r["ending"], "linear") << r;
}

namespace {

// Every file below the folder that holds the text in UTF-8, percent-encoded or in UTF-16.
std::vector<std::string> filesHolding(const std::filesystem::path& folder, const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string(1, c) + '\0';
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos)
      out.push_back(std::filesystem::relative(it->path(), folder).string());
  }
  return out;
}

}  // namespace

// A program page that needs a token (the phone input's receiver page) gets its link through the
// renderer's own channel, never in its address: after the page has used it and the browser has closed,
// no file of the browser's profile holds the token or the link code. What an earlier version left
// there (the page opened at an address that carried the link) is removed at the next start.
TEST(GfxProgram, NoLinkOfAProgramPageIsKeptInTheBrowsersProfile) {
  if (!browserPresent()) GTEST_SKIP() << "Chromium is not installed (/usr/lib/chromium/chromium); the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-link");
  const std::string code = "cdSecretCode7", token = "tkSecret0123456789abcdef01234567";
  HttpServer phoneService({});
  const int port = std::stoi(phoneService.url("").substr(17));
  const json link = {{"code", code}, {"port", port}, {"token", token}};
  const std::string offer = "/api/s/" + code + "/offer?t=" + token + "&after=0";
  const std::filesystem::path profile = tmp.path / "cache";
  auto quit = [](GfxProc& g) {
    g.send({{"cmd", "quit"}});
    return g.waitEnded(seconds(60));
  };

  {
    SCOPED_TRACE("the page opened as earlier versions did, its link in its address, leaves it in the profile");
    GfxProc g(hostPageArgs(tmp, "320", "180", "5"));
    ASSERT_TRUE(g.error.empty()) << g.error;
    ASSERT_TRUE(g.waitFor(isEvent("ready", "program"), seconds(180)));
    g.send({{"cmd", "web-open"}, {"id", "old"}, {"width", 320}, {"height", 180},
            {"url", std::string(gfx::kAppOrigin) + "/app/phone-studio.html#" + gfx::percentEncode(link.dump())}});
    ASSERT_TRUE(g.waitFor([](const json& j) { return j.value("event", "") == "call" && j.value("view", "") == "web:old"; },
                          seconds(90)))
        << "the page never loaded";
    ASSERT_TRUE(quit(g));
    EXPECT_FALSE(filesHolding(profile, token).empty()) << "the browser kept nothing: this test shows nothing";
  }

  GfxProc g(hostPageArgs(tmp, "320", "180", "5"));
  ASSERT_TRUE(g.error.empty()) << g.error;
  const auto removed = g.waitFor([](const json& j) {
    return j.value("event", "") == "log" && j.value("line", "").rfind("removed ", 0) == 0 &&
           j.value("line", "").find(" of the browser profile that kept a program page's link: ") != std::string::npos;
  }, seconds(60));
  ASSERT_TRUE(removed) << "the kept link is not removed at the start";
  EXPECT_NE(g.event(*removed).value("line", "").find("History"), std::string::npos) << g.event(*removed).dump();
  ASSERT_TRUE(g.waitFor(isEvent("ready", "program"), seconds(180)));
  const int before = phoneService.requests(offer);
  g.send({{"cmd", "web-open"}, {"id", "ph1"}, {"app", true}, {"width", 320}, {"height", 180},
          {"url", "phone-studio.html#" + gfx::percentEncode(link.dump())}});
  // The page has its link: it asks the phone service for the phone's offer with the token.
  ASSERT_TRUE(systest::waitFor([&] { return phoneService.requests(offer) > before; }, 90)) << "the page never asked for an offer";
  ASSERT_TRUE(g.waitFor([](const json& j) { return j.value("event", "") == "call" && j.value("view", "") == "web:ph1"; },
                        seconds(30)));
  ASSERT_TRUE(quit(g));
  EXPECT_EQ(filesHolding(profile, token), std::vector<std::string>{});
  EXPECT_EQ(filesHolding(profile, code), std::vector<std::string>{});
  EXPECT_EQ(filesHolding(profile, gfx::percentEncode(link.dump()).substr(0, 24)), std::vector<std::string>{});
}

// The main program killed outright (a crash): the renderer, whose input stays open here, takes its
// pictures out of /dev/shm itself instead of leaving them to the next start, and ends.
TEST(GfxProgram, AParentThatDiesLeavesNoTexturesBehind) {
  if (!browserPresent()) GTEST_SKIP() << "Chromium is not installed (/usr/lib/chromium/chromium); the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-orphan");
  systest::StandInParent parent({sys::exeFolder() + "/tavonel-gfx", "--page", hostPage(), "--width", "320", "--height",
                                 "180", "--fps", "10", "--cache", tmp.str("cache")},
                                300);
  ASSERT_EQ(parent.error, "");
  const pid_t pid = parent.pid;
  const auto until = steady_clock::now() + seconds(180);
  while (texturesOf(pid) == 0 && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(50));
  ASSERT_GT(texturesOf(pid), 0u) << "the renderer drew nothing";

  parent.kill();
  const auto gone = steady_clock::now() + seconds(20);
  while ((texturesOf(pid) > 0 || !systest::ended(pid)) && steady_clock::now() < gone)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(texturesOf(pid), 0u);
  EXPECT_TRUE(systest::ended(pid));
  if (!systest::ended(pid)) ::kill(pid, SIGKILL);
  // What a failing renderer left, so later runs do not meet it.
  const std::string zero = sys::sharedTextureName(static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 32);
  sys::unlinkSectionFamily(zero.substr(0, zero.size() - 2));
}

TEST(GfxProgram, MissingBrowserIsReportedAndTheRendererEnds) {
  GfxProc g({"--page", hostPage()}, {{"TAVONEL_GFX_BROWSER", "/nonexistent/chromium"}});
  ASSERT_TRUE(g.error.empty()) << g.error;
  auto i = g.waitFor(isEvent("log"), seconds(20));
  ASSERT_TRUE(i);
  EXPECT_EQ(g.event(*i)["line"],
            "the browser could not start: /nonexistent/chromium: No such file or directory (os error 2)");
  ASSERT_TRUE(g.child->waitFor(seconds(10)));
  EXPECT_EQ(g.child->exitCode(), 1);
}

TEST(GfxProgram, MissingPageSwitchIsRefused) {
  GfxProc g({"--width", "1280"});
  auto i = g.waitFor(isEvent("log"), seconds(20));
  ASSERT_TRUE(i);
  EXPECT_NE(g.event(*i)["line"].get<std::string>().find("--page"), std::string::npos);
  ASSERT_TRUE(g.child->waitFor(seconds(10)));
  EXPECT_EQ(g.child->exitCode(), 2);
}

}  // namespace
