// Engine supervision over the real engine client and stand-in engine programs (small shell scripts that
// answer "ready", write down the commands they get and end when told), on an interface clock the test
// moves itself: the handshake, the restart policy with its notices, back-off after failed starts,
// quiet restarts, fit mode and the decode switches of GPU safe mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/frame/engine_supervision.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/log.h"
#include "sys/tests/temp_folder.h"
#include "app/shell/tests/occurrences.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

struct Supervision : ::testing::Test {
  systest::TempFolder tmp;
  tavonel::EngineClient engine;
  tavonel::AppState app;
  tavonel::EngineSupervision s;
  std::vector<std::string> stopped;
  int forgotten = 0;
  tavonel::SupervisedEngine e{engine, app, "", tavonel::VideoFormat{}, false, {}, {}};

  void SetUp() override {
    tavonel::openLog(tmp / "tavonel.log");
    e.engineStopped = [this](const std::string& why) { stopped.push_back(why); };
    e.forgetEngineState = [this] { ++forgotten; };
  }
  void TearDown() override {
    engine.stop();
    tavonel::closeLog();
  }

  // A stand-in engine: answers "ready" (and the adapter), writes each command to `commands`, and ends
  // with code 7 after `linesBeforeExit` commands (0: runs until its input closes).
  std::string script(const std::string& name, int linesBeforeExit, const std::string& extra = "") {
    const fs::path p = tmp / name;
    std::ofstream(p) << "#!/bin/sh\n"
                     << extra << "echo '{\"event\":\"ready\"}'\n"
                     << "echo '{\"event\":\"gpu\",\"adapter\":\"Stand-in adapter\",\"error\":null}'\n"
                     << "n=0\nwhile read line; do case \"$line\" in *'\"quit\"'*) exit 0;; esac\n"
                     << "echo \"$line\" >> '" << (tmp / "commands").string() << "'\n"
                     << "n=$((n+1)); [ " << linesBeforeExit << " -gt 0 ] && [ $n -ge " << linesBeforeExit
                     << " ] && exit 7\ndone\n";
    ::chmod(p.c_str(), 0755);
    return p.string();
  }
  std::vector<std::string> commands() { return lines(systest::readFile(tmp / "commands")); }
  std::string log() { return systest::readFile(tmp / "tavonel.log"); }

  bool pollUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      engine.poll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Runs phase 4 at interface time t after the engine's events arrived.
  void frameAt(double t) {
    engine.poll();
    tavonel::superviseEngine(s, e, t);
  }
  const tavonel::Notice* notice(const std::string& title) {
    for (const auto& n : app.notices)
      if (n.title == title) return &n;
    return nullptr;
  }
  // Brings a (re)started engine up to ready, runs the frame that sends the handshake, and waits
  // for the stand-in to end after reading it.
  void readyThenExit(double t) {
    ASSERT_TRUE(pollUntil([&] { return engine.isReady(); })) << log();
    frameAt(t);
    ASSERT_TRUE(pollUntil([&] { return !engine.isReady(); })) << log();
  }
};

}  // namespace

TEST_F(Supervision, EveryEngineThatComesUpGetsTheHandshakeOnceInOrder) {
  e.format = tavonel::VideoFormat{1920, 1080, 60000, 1001};
  e.enginePath = script("engine.sh", 0);
  ASSERT_TRUE(engine.start(e.enginePath, 1920, 1080));
  frameAt(0);  // not ready yet: nothing
  ASSERT_TRUE(pollUntil([&] { return engine.isReady(); }));
  frameAt(0.1);
  frameAt(0.2);
  tavonel::keepEngineSettings(s, engine, json{{"video", {{"fitMode", "fit"}}}});
  tavonel::keepEngineSettings(s, engine, json{{"video", {{"fitMode", "fit"}}}});
  ASSERT_TRUE(pollUntil([&] { return commands().size() >= 5; })) << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto got = commands();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], R"({"cmd":"previews","fps":15,"height":270,"width":480})");
  EXPECT_EQ(got[1], R"({"cmd":"switcher_start","fps_den":1001,"fps_num":60000,"monitor_fps":30})");
  EXPECT_EQ(got[2], R"({"cmd":"monitor_textures"})");
  EXPECT_EQ(got[3], R"({"cmd":"thumb_textures"})");
  EXPECT_EQ(got[4], R"({"cmd":"fit_mode","mode":"fit"})");
  EXPECT_NE(log().find("[info] GPU: Stand-in adapter\n"), std::string::npos);
  EXPECT_NE(log().find("[info] pictures that are not 16:9: fit\n"), std::string::npos);
  EXPECT_TRUE(app.notices.empty());
  EXPECT_FALSE(s.restartPending);
}

// The stand-in ticks (a second's switcher figures every 50 ms) until a file says to hold, as a stopped
// engine would: the operator is told once, the notice stays while it is silent and goes when it ticks.
TEST_F(Supervision, AnEngineThatStopsTickingIsSaidOnceUntilItTicksAgain) {
  const std::string hold = (tmp / "hold").string();
  e.enginePath = script("engine.sh", 0,
                        "( while kill -0 $$ 2>/dev/null; do [ -e '" + hold +
                            "' ] || echo '{\"event\":\"switcher_stats\",\"frames\":30}'; sleep 0.05; done ) &\n");
  ASSERT_TRUE(engine.start(e.enginePath, 1920, 1080));
  ASSERT_TRUE(pollUntil([&] { return engine.isReady() && engine.switcherStats().events > 0; })) << log();
  frameAt(0);
  const auto first = engine.switcherStats().events;
  ASSERT_TRUE(pollUntil([&] { return engine.switcherStats().events > first; }));
  frameAt(1);  // a tick heard at 1
  std::ofstream(hold) << "";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  frameAt(1.5);  // what was still on its way: the last tick is heard at 1 or 1.5
  frameAt(2.9);
  EXPECT_EQ(notice("The video engine is not responding"), nullptr);
  EXPECT_FALSE(s.notResponding);
  frameAt(3.6);
  EXPECT_TRUE(s.notResponding);
  ASSERT_NE(notice("The video engine is not responding"), nullptr);
  EXPECT_EQ(notice("The video engine is not responding")->id, tavonel::kEngineNotRespondingNotice);
  for (double t : {4.0, 8.0, 12.0}) frameAt(t);
  EXPECT_EQ(std::count_if(app.notices.begin(), app.notices.end(),
                          [](const auto& n) { return n.title == "The video engine is not responding"; }),
            1);
  EXPECT_NE(log().find("[warn] the video engine has not ticked for 2 s\n"), std::string::npos) << log();

  const auto before = engine.switcherStats().events;
  fs::remove(hold);
  ASSERT_TRUE(pollUntil([&] { return engine.switcherStats().events > before; }));
  frameAt(12.1);
  EXPECT_FALSE(s.notResponding);
  EXPECT_EQ(notice("The video engine is not responding"), nullptr);
  EXPECT_NE(log().find("[info] the video engine answers again\n"), std::string::npos);
}

TEST_F(Supervision, ThreeExitsWithinAMinuteRestartAndTheFourthGivesUp) {
  e.enginePath = script("engine.sh", 1);  // ends after the first command of every handshake
  ASSERT_TRUE(engine.start(e.enginePath, 1920, 1080));
  readyThenExit(0);
  double t = 1;
  for (int exit = 1; exit <= 3; ++exit) {
    SCOPED_TRACE("exit " + std::to_string(exit));
    frameAt(t);
    ASSERT_NE(notice("The video engine stopped \xE2\x80\x94 restarting it"), nullptr);
    EXPECT_EQ(notice("The video engine stopped \xE2\x80\x94 restarting it")->body,
              "Engine exit code 7. Inputs it was playing are reopened when it is back.");
    EXPECT_EQ(stopped.size(), static_cast<size_t>(exit));
    frameAt(t + 1.49);
    EXPECT_EQ(s.restartHistory.size(), static_cast<size_t>(exit - 1)) << "started before 1.5 s";
    frameAt(t + 1.5);
    EXPECT_EQ(s.restartHistory.size(), static_cast<size_t>(exit));
    EXPECT_EQ(forgotten, exit);
    // Ready: the restart is confirmed, the stop notice goes, the handshake goes out, the engine ends again.
    ASSERT_TRUE(pollUntil([&] { return engine.isReady(); }));
    frameAt(t + 2);
    EXPECT_EQ(notice("The video engine stopped \xE2\x80\x94 restarting it"), nullptr);
    ASSERT_NE(notice("Video engine"), nullptr);
    EXPECT_EQ(notice("Video engine")->level, 2);
    ASSERT_TRUE(pollUntil([&] { return !engine.isReady(); }));
    t += 3;
  }
  frameAt(t);
  ASSERT_NE(notice("The video engine keeps stopping"), nullptr);
  EXPECT_EQ(notice("The video engine keeps stopping")->id, "engine");
  EXPECT_FALSE(s.restartPending);
  frameAt(t + 100);
  EXPECT_EQ(s.restartHistory.size(), 3u);
  EXPECT_NE(log().find("[error] the engine keeps stopping; not restarting it again\n"), std::string::npos);
  EXPECT_EQ(commands().size(), 4u);  // one "previews" per engine process
}

TEST_F(Supervision, AttemptsOlderThanAMinuteNoLongerCount) {
  e.enginePath = script("engine.sh", 1);
  ASSERT_TRUE(engine.start(e.enginePath, 1920, 1080));
  readyThenExit(0);
  // Attempts at 1.5, 3.5 and 63 (the first is more than 60 s old when the last engine ends at 64).
  for (double exitAt : {0.0, 2.0, 61.5}) {
    frameAt(exitAt);
    frameAt(exitAt + 1.5);
    readyThenExit(exitAt + 1.6);
  }
  frameAt(64);
  EXPECT_TRUE(s.restartPending);
  EXPECT_EQ(notice("The video engine keeps stopping"), nullptr);
}

TEST_F(Supervision, FailedStartsBackOffThreeThenFourAndAHalfSecondsThenGiveUp) {
  e.enginePath = script("engine.sh", 1);
  ASSERT_TRUE(engine.start(e.enginePath, 1920, 1080));
  readyThenExit(0);
  e.enginePath = (tmp / "gone" / "tavonel-engine").string();
  frameAt(10);  // exit: first attempt due at 11.5
  const double due[] = {11.5, 14.5, 19};
  for (int i = 0; i < 3; ++i) {
    frameAt(due[i] - 0.01);
    EXPECT_EQ(s.restartTries, i) << "attempt before " << due[i];
    frameAt(due[i]);
    EXPECT_EQ(s.restartTries, i + 1) << "no attempt at " << due[i];
  }
  EXPECT_FALSE(s.restartPending);
  const tavonel::Notice* n = notice("The video engine could not restart");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->body, engine.status() + "\nSave your work and restart Tavonel.");
  EXPECT_NE(n->body.find("(error 2)"), std::string::npos) << n->body;
  frameAt(60);
  EXPECT_EQ(s.restartTries, 3);
  EXPECT_EQ(shelltest::occurrences(log(), "the engine did not start again: "), 3u);
}

TEST_F(Supervision, AQuietRestartPostsNoNoticeAndSafeModeReachesTheEngine) {
  e.enginePath = script("engine.sh", 0, "echo \"decode=${TAVONEL_ENGINE_GPU_DECODE-unset} hw=${TAVONEL_ENGINE_HWACCEL-unset}\" > '" +
                                          (tmp / "env").string() + "'\n");
  ::setenv("TAVONEL_ENGINE_GPU_DECODE", "1", 1);  // the program's own environment says nothing for the engine
  e.safeMode = true;
  tavonel::scheduleQuietRestart(s, 0.2);
  frameAt(0.1);
  EXPECT_EQ(engine.processId(), 0);
  frameAt(0.2);
  ASSERT_TRUE(pollUntil([&] { return engine.isReady(); }));
  frameAt(0.3);
  EXPECT_TRUE(app.notices.empty());
  EXPECT_FALSE(s.restartPending);
  EXPECT_TRUE(s.handshakeDone);
  EXPECT_TRUE(s.decodeSafeMode);
  EXPECT_EQ(systest::readFile(tmp / "env"), "decode=0 hw=0\n");
  EXPECT_NE(log().find("[info] engine restarted\n"), std::string::npos);

  // Safe mode off: the next engine gets neither switch, whatever the program's environment holds.
  engine.stop();
  e.safeMode = false;
  tavonel::scheduleQuietRestart(s, 1);
  frameAt(1);
  ASSERT_TRUE(pollUntil([&] { return engine.isReady(); }));
  EXPECT_EQ(systest::readFile(tmp / "env"), "decode=unset hw=unset\n");
  ::unsetenv("TAVONEL_ENGINE_GPU_DECODE");
}

TEST_F(Supervision, FitModeFollowsTheSettingsAndIsSentAgainToANewEngine) {
  e.enginePath = script("engine.sh", 0);
  tavonel::keepEngineSettings(s, engine, json::object());  // no engine: nothing
  ASSERT_TRUE(engine.start(e.enginePath, 1920, 1080));
  ASSERT_TRUE(pollUntil([&] { return engine.isReady(); }));
  const json cases[] = {json::object(), json{{"video", "wide"}}, json{{"video", {{"fitMode", "stretch"}}}}};
  for (const json& settings : cases) tavonel::keepEngineSettings(s, engine, settings);
  engine.stop();
  tavonel::keepEngineSettings(s, engine, cases[2]);  // not ready: forgotten
  EXPECT_TRUE(s.lastFitMode.empty());
  ASSERT_TRUE(engine.start(e.enginePath, 1920, 1080));
  ASSERT_TRUE(pollUntil([&] { return engine.isReady(); }));
  tavonel::keepEngineSettings(s, engine, cases[2]);
  ASSERT_TRUE(pollUntil([&] { return commands().size() >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(commands(), (std::vector<std::string>{R"({"cmd":"fit_mode","mode":"fill"})",
                                                  R"({"cmd":"fit_mode","mode":"stretch"})",
                                                  R"({"cmd":"fit_mode","mode":"stretch"})"}));
}
