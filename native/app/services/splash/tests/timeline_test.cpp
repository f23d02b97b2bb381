#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/services/splash/painter.h"
#include "app/services/splash/splash.h"
#include "app/shell/log.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::splash {
namespace {

// Runs the timeline at 60 frames a second from `from` to `to` seconds.
struct Clock {
  SplashState shared;
  Timeline tl;
  double t = 0;
  void runTo(double to, const std::function<void(double)>& each = nullptr) {
    while (t < to) {
      t += 1.0 / 60;
      tl.step(shared, t, 1.f / 60);
      if (each) each(t);
      if (tl.done(t)) return;
    }
  }
  void status(const std::string& s, float fraction) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!s.empty() && !shared.finishing) shared.status = s;
    shared.progress = std::max(shared.progress, std::clamp(fraction, 0.f, 1.f) * 100);
  }
  void finish(const std::string& text) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.finalText = text;
    shared.finishing = true;
  }
};

TEST(SplashTimeline, WithoutReportsTheBarCreepsTowards90) {
  Clock c;
  c.runTo(3);
  EXPECT_NEAR(c.tl.displayed, 57.4, 3.0);  // the shown value trails its target a little
  c.runTo(8);
  EXPECT_NEAR(c.tl.displayed, 84.0, 1.5);
  c.runTo(60);
  EXPECT_LE(c.tl.displayed, 90.0);
  EXPECT_GT(c.tl.displayed, 89.0);
  EXPECT_LT(c.tl.finishNoticed, 0);
}

TEST(SplashTimeline, ReportsRaiseTheBarAndOnlyLaterStatusChangesAnimate) {
  Clock c;
  c.shared.status = "Starting up\u2026";
  c.runTo(0.1);
  EXPECT_GT(c.tl.frameAt(c.t).statusAge, 99);  // the first text appears without the rise
  c.status("Starting the video engine\u2026", 0.55f);
  c.runTo(0.2);
  EXPECT_LT(c.tl.frameAt(c.t).statusAge, 0.2);
  c.runTo(1.5);
  EXPECT_NEAR(c.tl.displayed, 55, 0.5);
  c.status("", 0.2f);  // an empty text and a smaller fraction change nothing
  c.status("Loading", -3);
  EXPECT_EQ(c.shared.progress, 55);
  EXPECT_EQ(c.shared.status, "Loading");
  c.status("x", 7);
  EXPECT_EQ(c.shared.progress, 100);
}

TEST(SplashTimeline, FinishCompletesTheBarThenFadesAndCloses) {
  for (const std::string finalText : {"Ready", ""}) {
    Clock c;
    c.status("Restoring your workspace\u2026", 0.9f);
    c.runTo(2);
    c.finish(finalText);
    c.status("too late", 0.95f);  // ignored while finishing, but the fraction still counts
    EXPECT_EQ(c.shared.progress, 95);
    const double finishedAt = c.t;
    double fullAt = -1;
    c.runTo(10, [&](double t) {
      if (fullAt < 0 && c.tl.displayed >= 99.5f) fullAt = t;
    });
    ASSERT_GE(c.tl.completed, 0);
    EXPECT_LE(c.tl.completed - finishedAt, 0.72);
    EXPECT_NEAR(c.tl.fadeStart - c.tl.completed, 0.18, 0.02);
    EXPECT_TRUE(c.tl.done(c.t));
    EXPECT_NEAR(c.t - c.tl.fadeStart, 0.76, 0.02);
    EXPECT_EQ(c.tl.status, finalText.empty() ? "Restoring your workspace\u2026" : finalText);
    EXPECT_LT(c.tl.visibility, 0.2);  // the head fades out near 100 %
  }
}

TEST(SplashFinish, ReadyAfterSixSecondsOrAt25AndNeverBeforeTheHold) {
  struct Case {
    double elapsed, hold;
    bool ready, due;
  };
  const Case cases[] = {
      {5.9, 0, true, false}, {6, 0, true, true},     {24.9, 0, false, false}, {25, 0, false, true},
      {8, 10, true, false},  {10, 10, true, true},   {30, 40, false, false},  {39.9, 40, true, false},
      {40, 40, false, true}, {25, -3, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finishDue(c.elapsed, c.hold, c.ready), c.due)
        << c.elapsed << " s, hold " << c.hold << (c.ready ? ", ready" : ", not ready");
  }
  // A test copy's shorter least time ends a ready start-up sooner, but neither the hold nor a start-up
  // that is not ready.
  EXPECT_TRUE(finishDue(0.5, 0, true, 0.5));
  EXPECT_FALSE(finishDue(0.4, 0, true, 0.5));
  EXPECT_FALSE(finishDue(3, 0, false, 0));
  EXPECT_FALSE(finishDue(3, 4, true, 0));
}

// The progress texts follow start-up: "Loading graphics…" once the engine is up, "Restoring your
// workspace…" once the graphics' views are ready as well, and a text once shown is never taken back.
TEST(Splash, ProgressFollowsTheEngineAndTheGraphicsViews) {
  struct Case {
    int shown;
    bool engineUp, viewsReady;
    int step;
  };
  const Case cases[] = {
      {0, false, true, 0},  // views count as ready without an engine, but nothing is up yet
      {0, true, false, 1}, {1, true, false, 1}, {0, true, true, 2}, {1, true, true, 2},
      {2, false, false, 2}, {1, false, true, 1},  // an engine that stops again takes nothing back
  };
  for (const Case& c : cases)
    EXPECT_EQ(startupStep(c.shown, {c.engineUp, c.viewsReady}), c.step)
        << "shown " << c.shown << (c.engineUp ? ", engine up" : "") << (c.viewsReady ? ", views ready" : "");
}

TEST(Splash, OperationsBeforeStartAndAfterClose) {
  ::unsetenv("TAVONEL_SPLASH_NO_THREAD");
  ::unsetenv("DISPLAY");  // no window here: the thread ends at once
  Splash s;
  EXPECT_EQ(s.elapsedSeconds(), 0);
  EXPECT_FALSE(s.isRunning());
  s.close();
  s.close();
  s.start("3.0.2", true, false);
  s.close();
  EXPECT_FALSE(s.isRunning());
  EXPECT_EQ(s.elapsedSeconds(), 0);
}

TEST(Splash, AThreadThatCannotStartDoesNotStopStartUp) {
  const systest::TempFolder dir("tvsplash");
  const std::string log = dir.str("tavonel.log");
  openLog(log);
  ::setenv("TAVONEL_SPLASH_NO_THREAD", "1", 1);
  Splash s;
  s.start("3.0.2", true, false);
  EXPECT_FALSE(s.isRunning());
  s.setStatus("Loading configuration\u2026", 0.08f);
  s.finish("Ready");
  s.close();
  closeLog();
  ::unsetenv("TAVONEL_SPLASH_NO_THREAD");
  std::ifstream f(log);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[warn] splash: the splash thread could not start ("), std::string::npos) << text;
}

}  // namespace
}  // namespace tavonel::splash
