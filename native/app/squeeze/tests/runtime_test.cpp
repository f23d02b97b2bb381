// The squeezeback runtime over a fake clock and recorded engine and renderer links: starts by the
// operator, by graphics going on air and by schedule; ends by time, by its graphic, by a break; what
// the engine and the program view are told, also after they restart; the status the chip shows.
#include <gtest/gtest.h>

#include <ctime>

#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/squeeze/runtime.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::squeeze;

namespace {

// Gives seconds since the epoch for a local wall-clock time on one fixed day. Schedules are
// written in local time, so going through mktime makes "10:00" match in whatever time zone the
// test runs.
int64_t localTime(int hour, int minute) {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 10;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // -1 lets mktime work out whether daylight saving applies; a fixed value could shift the result
  // by an hour.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// A test sets requests on p or switches graphics on app, moves now by hand, calls tick, and then
// reads rt and what the two links recorded. Time stands still between ticks unless the test
// changes it.
struct Rig {
  AppState app;
  playout::Playout p;
  SqueezeRuntime rt;
  // Milliseconds since the epoch, the unit of the run's start and end times; tick also passes it
  // on as whole seconds.
  double now = static_cast<double>(localTime(9, 0)) * 1000;
  double ui = 20;
  bool engineUp = true, rendererUp = true;
  std::vector<json> engine, renderer;

  explicit Rig(const json& breaks, const json& graphics = json::array()) {
    app.setup = {{"breaks", breaks}, {"graphics", graphics}};
    app.rebuildGraphics();
  }
  void tick() {
    const SqueezeLinks links{[this] { return engineUp; }, [this](const json& c) { engine.push_back(c); },
                             [this] { return rendererUp; }, [this](const json& m) { renderer.push_back(m); }};
    tickSqueezebacks(rt, app, p, {now, static_cast<int64_t>(now / 1000), ui}, links);
  }
  // Slots count from 1, as in the graphics of the setup, while the app's list starts at 0.
  void graphic(int slot, bool on) { app.setGraphicOn(slot - 1, on); }
  bool onAir(int slot) const { return app.gfxSlots[static_cast<size_t>(slot - 1)].onAir; }
  // Hands over what was sent and empties the record, so the next check sees only messages sent
  // since this one.
  std::vector<json> takeEngine() { return std::exchange(engine, {}); }
  std::vector<json> takeRenderer() { return std::exchange(renderer, {}); }
  std::string lastNotice() const { return app.notices.empty() ? "" : app.notices.back().title; }
};

json squeezes(json list, bool armed = false, bool onlyLive = true) {
  return {{"squeezes", std::move(list)}, {"armed", armed}, {"onlyLive", onlyLive}};
}

// Entries in extra replace the defaults of the same name: {"animMs", 0} turns the 500 ms animation
// into 0.
json record(const std::string& id, const std::string& name, json extra = json::object()) {
  json r = {{"id", id}, {"name", name}, {"duration", 20}, {"animMs", 500}, {"rect", {0.5, 0, 0.5, 0.5}}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

// The command the engine is expected to get. out stays 0 while the squeezeback is in and becomes
// the moment it starts to grow back.
json squeezeCmd(const json& rect, double start, double out, double ms) {
  return {{"cmd", "squeeze"}, {"target", rect}, {"start", start}, {"out", out}, {"ms", ms}};
}
const json kClear = {{"cmd", "squeeze"}, {"rect", nullptr}};

}  // namespace

TEST(SqueezeRuntime, OperatorStartRunsItsDurationThenGrowsBackAndIsDropped) {
  Rig r(squeezes(json::array({record("s1", "Promo", {{"duration", 12.9}, {"animMs", 0}, {"rect", {0.1, 0.2, 0.3}}})})));
  const double t0 = r.now;
  r.p.squeezeRequest = "s1";
  r.tick();
  EXPECT_TRUE(r.p.squeezeRequest.empty());
  const json window = {0.25, 0, 0.75, 0.75};  // three elements are not a window
  EXPECT_EQ(r.takeEngine(), (std::vector<json>{squeezeCmd(window, t0, 0, 1)}));
  const std::vector<json> posted = r.takeRenderer();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["type"], "squeeze-run");
  EXPECT_EQ(posted[0]["sq"]["id"], "s1");
  EXPECT_EQ(posted[0]["sq"]["rect"], window);
  EXPECT_EQ(posted[0]["start"], t0);
  EXPECT_EQ(posted[0]["out"], 0.0);
  EXPECT_EQ(r.rt.status.id, "s1");
  EXPECT_EQ(r.rt.status.name, "Promo");
  // 12.9 seconds are shown rounded, as 13.
  EXPECT_EQ(r.rt.status.secondsLeft, 13);
  EXPECT_EQ(r.p.squeezeOnAirId, "s1");

  // One millisecond before the end the run must still be in.
  r.now = t0 + 12899;
  r.tick();
  EXPECT_TRUE(r.takeEngine().empty()) << "nothing is sent while nothing changes";
  EXPECT_EQ(r.rt.status.secondsLeft, 0);  // 0.1 s left rounds to 0
  r.now = t0 + 12900;
  r.tick();
  // Growing back repeats the command with the same start and window and only out filled in.
  EXPECT_EQ(r.takeEngine(), (std::vector<json>{squeezeCmd(window, t0, t0 + 12900, 1)}));
  EXPECT_EQ(r.takeRenderer()[0]["out"], t0 + 12900);
  EXPECT_TRUE(r.rt.status.ending);
  r.now += 1;  // animMs 0 animates over 1 ms
  r.tick();
  EXPECT_EQ(r.takeEngine(), (std::vector<json>{kClear}));
  const std::vector<json> cleared = r.takeRenderer();
  ASSERT_EQ(cleared.size(), 1u);
  // The renderer has no separate clear command: a run message with a null sq and start 0 says that
  // nothing is on.
  EXPECT_TRUE(cleared[0]["sq"].is_null());
  EXPECT_EQ(cleared[0]["start"], 0.0);
  EXPECT_EQ(r.rt.status.id, "");
  EXPECT_EQ(r.p.squeezeOnAirId, "");
}

TEST(SqueezeRuntime, RunNowTwiceKeepsTheSqueezeInAndEndRequestsGrowBack) {
  Rig r(squeezes({record("s1", "Promo"), record("s2", "Other")}));
  const double t0 = r.now;
  r.p.squeezeRequest = "s1";
  r.tick();
  r.now += 5000;
  r.p.squeezeRequest = "s1";
  r.tick();
  EXPECT_EQ(r.rt.run->startMs, t0);
  // The second request at 5 s gives a full 20 s from now, so the end moves from t0 + 20000 to t0 +
  // 25000. The start stays, as the window is already in.
  EXPECT_EQ(r.rt.run->endMs, r.now + 20000);
  EXPECT_EQ(r.rt.status.secondsLeft, 20);

  // An unknown id only brings a notice; the running squeezeback is not disturbed.
  r.p.squeezeRequest = "missing";
  r.tick();
  EXPECT_EQ(r.lastNotice(), "Save this squeezeback first.");
  EXPECT_EQ(r.rt.status.id, "s1");

  r.p.endSqueezeRequested = true;
  r.tick();
  EXPECT_FALSE(r.p.endSqueezeRequested);
  EXPECT_EQ(r.rt.run->offMs, r.now);
  r.now += 499;
  // The run is kept while it grows back, 500 ms here: at 499 it is still there, at 500 it is
  // dropped.
  r.tick();
  EXPECT_TRUE(r.rt.run.has_value());
  r.now += 1;
  r.tick();
  EXPECT_FALSE(r.rt.run.has_value());
}

TEST(SqueezeRuntime, GraphicsStartAndEndTheirSqueezeback) {
  const json graphics = json::parse(R"([
    {"id":"g1","name":"Sq","type":"squeeze","sqId":"s1","slot":1},
    {"id":"g2","name":"Ws","type":"workspace","slot":2,
     "layers":[{"type":"text"},{"type":"squeeze","sqId":"s2"},{"type":"squeeze","sqId":"s1"}]},
    {"id":"g3","name":"Gone","type":"squeeze","sqId":"deleted","slot":3}])");
  Rig r(squeezes({record("s1", "One"), record("s2", "Two")}), graphics);
  r.graphic(1, true);
  r.tick();
  ASSERT_TRUE(r.rt.run.has_value());
  EXPECT_EQ(r.rt.run->gfxId, "g1");
  // An end of 0 means the run has no time limit, which is also why the seconds left read 0.
  EXPECT_EQ(r.rt.run->endMs, 0);
  EXPECT_TRUE(r.rt.status.fromGfx);
  EXPECT_EQ(r.rt.status.secondsLeft, 0);
  // An hour is far beyond the record's 20 s duration, which must not count for a graphic.
  r.now += 3600 * 1000;
  r.tick();
  EXPECT_EQ(r.rt.run->offMs, 0) << "a graphic's squeezeback never ends by time";

  // The workspace's first squeeze layer replaces it, and the first graphic goes off air.
  r.graphic(2, true);
  r.tick();
  // The workspace has s2 and s1 as layers, and the first squeeze layer in order decides.
  EXPECT_EQ(jsonStr(r.rt.run->sq, "id"), "s2");
  EXPECT_EQ(r.rt.run->gfxId, "g2");
  EXPECT_FALSE(r.onAir(1));
  EXPECT_TRUE(r.onAir(2));

  r.graphic(2, false);
  r.tick();
  EXPECT_EQ(r.rt.run->offMs, r.now) << "its graphic left air";

  // This graphic names a squeezeback that is not in the setup, so it is taken off air again with a
  // notice.
  r.graphic(3, true);
  r.tick();
  EXPECT_EQ(r.lastNotice(),
            "The squeezeback of this graphic was deleted. Pick another in Playlists & Breaks \u2192 Squeezebacks.");
  EXPECT_FALSE(r.onAir(3));

  // The operator ending a graphic's squeezeback takes the graphic off air too.
  r.now += 1000;
  // The second added above covers the 500 ms in which s2 grows back, so graphic 1 can bring in its
  // own run.
  r.graphic(1, true);
  r.tick();
  ASSERT_EQ(r.rt.run->gfxId, "g1");
  r.p.endSqueezeRequested = true;
  r.tick();
  EXPECT_FALSE(r.onAir(1));
}

TEST(SqueezeRuntime, BreaksEndItAndRefuseIt) {
  Rig r(squeezes(json::array({record("s1", "One")})), json::parse(R"([{"id":"g1","name":"Sq","type":"squeeze","sqId":"s1","slot":1}])"));
  r.graphic(1, true);
  r.tick();
  ASSERT_TRUE(r.rt.run.has_value());
  // The first flag is a request that one tick uses up; breakOnAir stays set as long as the break
  // lasts.
  r.p.breakEndsSqueezeback = true;
  r.p.breakOnAir = true;
  r.tick();
  EXPECT_FALSE(r.p.breakEndsSqueezeback);
  EXPECT_EQ(r.rt.run->offMs, r.now);
  EXPECT_FALSE(r.onAir(1)) << "the graphic goes with its squeezeback";
  r.now += 1000;
  r.tick();
  // The old run has had its 500 ms and is gone, so this start is refused for the break alone.
  r.p.squeezeRequest = "s1";
  r.tick();
  EXPECT_FALSE(r.rt.run.has_value());
  EXPECT_EQ(r.lastNotice(), "A break is on air \u2014 the squeezeback can run after it.");
}

TEST(SqueezeRuntime, ScheduleStartsOnlyWhileArmedAndLive) {
  const json timed = record("s1", "Timed", {{"enabled", true}, {"schedule", {{"times", {"10:00"}}}}});
  struct Case {
    bool armed, onlyLive, live, starts;
  };
  // Arming is needed in any case. Being live matters only with onlyLive set, so the last case
  // starts off air.
  const Case cases[] = {{false, false, true, false}, {true, true, false, false}, {true, true, true, true},
                        {true, false, false, true}};
  for (const Case& c : cases) {
    Rig r(squeezes(json::array({timed}), c.armed, c.onlyLive));
    r.app.onAir = c.live;
    // The first tick is at 9:59:58 and the second exactly at 10:00, so the scheduled time is
    // reached between two ticks.
    r.now = static_cast<double>(localTime(9, 59)) * 1000 + 58000;
    r.tick();
    r.now += 2000;
    r.tick();
    EXPECT_EQ(r.rt.run.has_value(), c.starts) << c.armed << c.onlyLive << c.live;
  }
}

TEST(SqueezeRuntime, PeersThatComeBackHearTheStateAgain) {
  Rig r(squeezes(json::array({record("s1", "One")})));
  // The run starts even with both peers down; the messages are owed to them until they return.
  r.engineUp = r.rendererUp = false;
  r.p.squeezeRequest = "s1";
  r.tick();
  EXPECT_TRUE(r.engine.empty());
  EXPECT_TRUE(r.renderer.empty());
  r.engineUp = r.rendererUp = true;
  r.tick();
  // The second tick shows that the state is sent once per return and not on every tick.
  r.tick();
  EXPECT_EQ(r.takeEngine().size(), 1u);
  EXPECT_EQ(r.takeRenderer().size(), 1u);

  // After the run is gone a restarted engine is told to clear, once.
  r.p.endSqueezeRequested = true;
  r.tick();
  r.now += 600;
  r.tick();
  // Throws away what the engine heard about the end, so only messages after the restart are
  // counted.
  r.takeEngine();
  r.engineUp = false;
  // The runtime has to see the link down in a tick. Switching the flag off and on between two
  // ticks would go unnoticed.
  r.tick();
  r.engineUp = true;
  r.tick();
  r.tick();
  EXPECT_EQ(r.takeEngine(), (std::vector<json>{kClear}));
}

TEST(SqueezeRuntime, TestAidAsksForTheFirstSqueezebackOnceTheShowIsReady) {
  Rig r(squeezes({record("s1", "One"), record("s2", "Two")}));
  r.rt.testAid = true;
  r.ui = 60;
  r.tick();
  EXPECT_FALSE(r.rt.run.has_value()) << "however late, not before the show and the graphics are ready";
  // Once ready is set, the aid starts the first squeezeback of the list without any request from
  // the operator.
  r.rt.testReady = true;
  r.tick();
  ASSERT_TRUE(r.rt.run.has_value());
  EXPECT_EQ(jsonStr(r.rt.run->sq, "id"), "s1");
  r.p.endSqueezeRequested = true;
  r.tick();
  // A second is longer than the 500 ms animation, so the ended run is gone and a repeated start
  // would show up as a new one.
  r.now += 1000;
  r.ui = 30;
  r.tick();
  EXPECT_FALSE(r.rt.run.has_value()) << "once per run";
}
