#include "app/models/portrait/punch.h"

#include <gtest/gtest.h>

namespace tavonel::portrait {
namespace {

using json = nlohmann::json;

TEST(PortraitPunchIn, SettingsAndCurve) {
  const PunchInSettings d = readPunchInSettings(nullptr);
  EXPECT_FALSE(d.enabled);
  EXPECT_TRUE(d.autoPunch);
  EXPECT_EQ(d.source, "master");
  struct Point {
    double t, factor;
  };
  for (const Point p : {Point{-5, 1}, Point{150, 1.06}, Point{300, 1.12}, Point{1000, 1.12}, Point{1950, 1.06},
                        Point{2100, 1}, Point{5000, 1}})
    EXPECT_NEAR(punchFactor(p.t, d), p.factor, 1e-9) << p.t;
  const PunchInSettings s = readPunchInSettings(
      {{"amount", 50}, {"easeMs", 99.5}, {"sensitivity", 7.5}, {"target", "both"}, {"auto", 0}, {"source", ""}});
  EXPECT_EQ(s.amount, 35);
  EXPECT_EQ(s.easeMs, 100);
  EXPECT_EQ(s.sensitivity, 8);
  EXPECT_EQ(s.target, "both");
  EXPECT_TRUE(s.autoPunch);
  EXPECT_EQ(s.source, "master");
  EXPECT_EQ(readPunchInSettings({{"amount", "30"}}).amount, 12);
}

TEST(PortraitPunchIn, MeterSources) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(punchMeterOf(""), (P{"master", ""}));
  EXPECT_EQ(punchMeterOf("program"), (P{"master", ""}));
  EXPECT_EQ(punchMeterOf("bus:C"), (P{"bus", "C"}));
  EXPECT_EQ(punchMeterOf("bus:c"), (P{"bus", ""}));
  EXPECT_EQ(punchMeterOf("bus:AB"), (P{"input", "bus:AB"}));
  EXPECT_EQ(punchMeterOf("in7"), (P{"input", "in7"}));
}

TEST(PortraitPunchIn, RequestsExtendAndOffRefuses) {
  PunchInRuntime r;
  PunchInSettings s = readPunchInSettings({{"enabled", false}});
  std::vector<std::string> logs;
  auto log = [&](const std::string& l) { logs.push_back(l); };
  EXPECT_FALSE(startPunchIn(r, s, 1000, false, log));
  EXPECT_TRUE(startPunchIn(r, s, 1000, true, log));  // "Try it" is never refused
  EXPECT_EQ(logs.back(), "punch-in (Try it): 12% closer");
  s.enabled = true;
  r = PunchInRuntime{};
  startPunchIn(r, s, 10000, false, log);
  startPunchIn(r, s, 11000, false, log);  // back to full zoom, holding again
  EXPECT_DOUBLE_EQ(r.startMs, 11000 - 300);
  EXPECT_NEAR(punchFrame(r, s, 0, 11000 + 1500, log), 1.12, 1e-9);
  EXPECT_DOUBLE_EQ(punchFrame(r, s, 0, 11000 + 1800, log), 1);
  EXPECT_DOUBLE_EQ(r.startMs, -1);
}

// A level sequence at 30 frames a second through the frame's punch-in.
struct Levels {
  PunchInRuntime r;
  PunchInSettings s = readPunchInSettings({{"enabled", true}});
  double now = 1000;
  int starts = 0;
  void run(double seconds, double level) {
    for (int i = 0; i < int(seconds * 30); ++i) {
      punchFrame(r, s, level, now, [this](const std::string&) { ++starts; });
      now += 1000.0 / 30;
    }
  }
};

TEST(PortraitPunchIn, DetectorFiresOnceAfterItsYoungTimeAndHonoursTheCooldown) {
  Levels young;
  young.run(2.9, 0.5);  // loud from the first moment: it is still learning and never fires
  EXPECT_EQ(young.starts, 0);

  Levels l;
  l.run(4, 0.05);  // the background
  l.run(1, 0.4);   // a jump: fires once
  EXPECT_EQ(l.starts, 1);
  l.run(2, 0.4);   // still loud: no second firing
  EXPECT_EQ(l.starts, 1);
  l.run(1, 0.05);
  l.run(1, 0.4);   // a new jump within the 8 s cooldown: nothing
  EXPECT_EQ(l.starts, 1);
  l.run(6, 0.05);
  l.run(1, 0.4);   // after the cooldown: fires again
  EXPECT_EQ(l.starts, 2);
  // Changing the watched source makes it young again.
  l.s.source = "bus:A";
  l.run(1, 0.05);
  l.run(1, 0.4);
  EXPECT_EQ(l.starts, 2);
}

TEST(PortraitPunchIn, SilenceAndBadLevelsNeverFire) {
  PunchInDetector d;
  const PunchInSettings s;
  for (int i = 0; i < 600; ++i) EXPECT_FALSE(d.update(i % 2 ? std::nan("") : -1.0, 1000 + i * 33.0, s));
  EXPECT_DOUBLE_EQ(d.ageMs, 0);
}

}  // namespace
}  // namespace tavonel::portrait
