// Composites: the order of the passes, where a part lands, and nested composites through the real engine.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>
#include <nlohmann/json.hpp>

#include "switcher/composites.h"
#include "switcher/tests/engine_proc.h"

namespace {

using namespace engine;
using namespace engine::switcher;
using nlohmann::json;

// Each part fills the whole frame, so only the ids and slots matter to the pass tests. The slot is
// the value render_passes hands back for a drawn composite.
Composite comp(uint64_t slot, std::vector<std::string> srcs) {
  Composite c;
  c.slot = slot;
  for (auto& s : srcs) c.parts.push_back(CompPart{s, {0, 0, 1, 1}});
  return c;
}

TEST(Composites, PassesDrawInnerFirstThreeDeepAndNeverCycles) {
  // A composite can be drawn once the other composites among its parts are done; plain sources
  // such as cam hold nothing up. Chain d, e, f, g needs four rounds and chain a, b, c three, while
  // m1 and m2 wait for each other for good.
  std::map<std::string, Composite> snap{
      {"a", comp(200, {"b", "cam"})}, {"b", comp(201, {"c"})}, {"c", comp(202, {"cam"})},   // three deep
      {"d", comp(203, {"e"})},        {"e", comp(204, {"f"})}, {"f", comp(205, {"g"})},     // four deep
      {"g", comp(206, {})},           {"m1", comp(207, {"m2"})}, {"m2", comp(208, {"m1"})},  // each other
      {"self", comp(209, {"self"})}};
  std::vector<std::string> order;
  auto done = render_passes(snap, [&](const std::string& id, const Composite&) {
    order.push_back(id);
    return true;
  });
  // Round one draws c, g and self, round two b and f, round three a and e, by id within a round. A
  // composite showing itself does not wait for itself.
  EXPECT_EQ(order, (std::vector<std::string>{"c", "g", "self", "b", "f", "a", "e"}));
  // d would need a fourth round, as it shows e, which is only drawn in the third.
  EXPECT_EQ(done.count("d"), 0u);
  EXPECT_EQ(done.count("m1") + done.count("m2"), 0u);
  EXPECT_EQ(done.at("self"), 209u);

  // One that fails to draw keeps the composites that show it from being drawn.
  order.clear();
  // The callback's result decides whether an id counts as done, so a false for c holds back b, and
  // through b also a.
  done = render_passes(snap, [&](const std::string& id, const Composite&) {
    order.push_back(id);
    return id != "c";
  });
  EXPECT_EQ(done.count("b") + done.count("a"), 0u);
}

// The picture is 640x480 and the quarter box is 960x540 at (960, 540). Contain scales by the
// smaller ratio, 540/480 = 1.125, giving 720x540 centred at x = 960 + 120. Cover scales by the
// larger, 960/640 = 1.5, giving 960x720 from y = 540 - 90, and the scissor cuts it back to the
// box.
TEST(Composites, PartsAreContainedCoveredOrStretchedAndClipped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::array<float, 4> quarter{0.5f, 0.5f, 0.5f, 0.5f}, whole{0, 0, 1, 1};
  struct Case {
    const char* what;
    std::array<float, 4> rect, clip;
    PartFit fit;
    float x, y, w, h;          // destination in pixels
    int32_t l, t, r, b;        // scissor
  } cases[] = {
      {"4:3 contained", quarter, whole, PartFit::contain, 1080, 540, 720, 540, 960, 540, 1920, 1080},
      {"4:3 covering, cut above and below", quarter, whole, PartFit::cover, 960, 450, 960, 720, 960, 540, 1920, 1080},
      {"stretched", quarter, whole, PartFit::stretch, 960, 540, 960, 540, 960, 540, 1920, 1080},
      {"clipped on the right", whole, {0, 0, 0.6f, 1}, PartFit::stretch, 0, 0, 1920, 1080, 0, 0, 1152, 1080},
      {"a clip that is not a number is ignored", quarter, {nan, nan, nan, nan}, PartFit::contain, 1080, 540, 720, 540,
       960, 540, 1920, 1080},
      {"a box past the frame", {0.9f, -0.2f, 0.5f, 0.5f}, whole, PartFit::stretch, 1728, -216, 960, 540, 1728, 0, 1920,
       324},
  };
  for (const Case& c : cases) {
    auto p = place_part(c.rect, c.clip, c.fit, 640, 480, 1920, 1080);
    ASSERT_TRUE(p) << c.what;
    // The destination is in fractions of the frame and may reach outside it, as with the box at y
    // = -216; the scissor is in whole pixels and stays inside, so that box keeps rows 0 to 324.
    EXPECT_NEAR(p->dst[0] * 1920, c.x, 0.01) << c.what;
    EXPECT_NEAR(p->dst[1] * 1080, c.y, 0.01) << c.what;
    EXPECT_NEAR(p->dst[2] * 1920, c.w, 0.01) << c.what;
    EXPECT_NEAR(p->dst[3] * 1080, c.h, 0.01) << c.what;
    EXPECT_EQ((std::array<int32_t, 4>{p->scissor[0], p->scissor[1], p->scissor[2], p->scissor[3]}),
              (std::array<int32_t, 4>{c.l, c.t, c.r, c.b}))
        << c.what;
  }
  // No area, or nothing left inside the clip.
  EXPECT_FALSE(place_part({0, 0, 0.0004f, 1}, whole, PartFit::contain, 640, 480, 1920, 1080));
  // The clip is measured on the frame, not on the box: it ends at 480 px, left of the box's start
  // at 960 px. The case before it is a box 0.0004 * 1920 = 0.77 px wide, less than one pixel.
  EXPECT_FALSE(place_part(quarter, {0, 0, 0.25f, 1}, PartFit::contain, 640, 480, 1920, 1080));
}

// A file that cannot be opened gives an empty vector, which the size checks on each shot then
// catch.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(CompositesEngine, NestedCompositesShowOnProgramAndCyclesStayBlack) {
  using namespace switcher_test;
  systest::TempFolder tmp("comp");
  ::setenv("TAVONEL_COMPOSITE_LOG", "", 1);
  // A child process gets its environment when it starts, so the log variable is set only around
  // this constructor and does not reach engines started later.
  EngineProc e({"--width", "64", "--height", "36", "--shm", uniqueBase("comp")});
  ::unsetenv("TAVONEL_COMPOSITE_LOG");
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  // outer (red): its left half shows mid (green), whose top half shows inner (blue). "self" shows itself
  // over white; m1 and m2 show each other.
  for (const char* line : {
           R"({"cmd":"composite_set","id":"inner","parts":[],"bg":[0,0,1,1]})",
           R"({"cmd":"composite_set","id":"mid","parts":[{"src":"inner","rect":[0,0,1,0.5],"stretch":true}],"bg":[0,1,0,1]})",
           R"({"cmd":"composite_set","id":"outer","parts":[{"src":"mid","rect":[0,0,0.5,1],"stretch":true,"opacity":2}],"bg":[1,0,0,1]})",
           R"({"cmd":"composite_set","id":"self","parts":[{"src":"self","rect":[0,0,1,1]}],"bg":[1,1,1,1]})",
           R"({"cmd":"composite_set","id":"m1","parts":[{"src":"m2","rect":[0,0,1,1]}],"bg":[1,1,1,1]})",
           R"({"cmd":"composite_set","id":"m2","parts":[{"src":"m1","rect":[0,0,1,1]}],"bg":[1,1,1,1]})",
           R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})"})
    e.send(line);
  // With the log asked for, every composite drawn says how many of its parts it placed.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);;) {
    // Each wait has its own 20 seconds, so the overall deadline is checked too; otherwise a steady
    // flow of other log lines could keep the loop going for ever.
    auto l = e.lineStarting("{\"event\":\"log\"", std::chrono::seconds(20));
    ASSERT_TRUE(l && std::chrono::steady_clock::now() < until);
    auto j = json::parse(*l);
    if (j["line"].get<std::string>().rfind("engine: composite outer: ", 0) != 0) continue;
    EXPECT_EQ(j["id"], "switcher");
    EXPECT_EQ(j["line"], "engine: composite outer: 1 of 1 parts placed; lanes {} ready [false, false, false, false, "
                         "false, false, false, false]");
    break;
  }
  // Puts a composite on Program and returns its pixels. The 250 ms pause spans about seven ticks
  // at 30 a second, so the new Program is on air before the shot is asked for. The file is read
  // only after the engine has answered.
  auto shot = [&](const std::string& program) {
    e.send(json({{"cmd", "switcher_set"}, {"program", program}}).dump());
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const std::string path = tmp / (program + ".rgba");
    e.send(json({{"cmd", "program_shot"}, {"path", path}}).dump());
    auto l = e.lineStarting("{\"event\":\"program_shot\"");
    // An ASSERT cannot be used in a lambda that returns a value, so a failed shot is only recorded
    // here and the callers' size checks end the test.
    EXPECT_TRUE(l && json::parse(*l)["error"].is_null()) << (l ? *l : "no answer");
    return readFile(path);
  };
  // Rows run from the top, 64 pixels of four bytes each: pixel (10, 5) starts at byte (5 * 64 +
  // 10) * 4 = 1320. Alpha is left out, and the position is not checked against the buffer.
  auto at = [](const std::vector<uint8_t>& px, int x, int y) {
    size_t i = (size_t(y) * 64 + x) * 4;
    return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
  };
  auto outer = shot("outer");
  // This has to be an ASSERT, since at() would read past the end of a short buffer.
  ASSERT_EQ(outer.size(), 64u * 36 * 4);
  // Mid covers columns 0 to 31 and inner rows 0 to 17 of those, so the three points each lie well
  // inside one colour, away from the edges.
  EXPECT_EQ(at(outer, 10, 5), (std::array<int, 3>{0, 0, 255}));    // inner, in mid's top half
  EXPECT_EQ(at(outer, 10, 30), (std::array<int, 3>{0, 255, 0}));   // mid below it
  EXPECT_EQ(at(outer, 50, 18), (std::array<int, 3>{255, 0, 0}));   // outer's own background
  auto self = shot("self");
  ASSERT_EQ(self.size(), 64u * 36 * 4);
  // The part that shows itself covers the whole frame, so white here means it left the background
  // as it was.
  EXPECT_EQ(at(self, 32, 18), (std::array<int, 3>{255, 255, 255}));
  auto cycle = shot("m1");
  ASSERT_EQ(cycle.size(), 64u * 36 * 4);
  // Both backgrounds are white, so black shows that m1 was not drawn at all, rather than drawn
  // without its part.
  EXPECT_EQ(at(cycle, 32, 18), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(e.quit(), 0);
}

}  // namespace
