// The program's control of its card captures: which run events reach the frame loop and as what,
// starting and stopping by input id, the pipe names, and the card-input list that is scanned in the
// background and kept for 10 s. One capture runs end to end on a simulated card file.
#include <gtest/gtest.h>

#include <system_error>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/platform/capture/tests/test_util.h"
#include "app/platform/cards/decklink_capture.h"

using namespace tavonel::platform;
using nlohmann::json;
using namespace std::chrono;

namespace {

json ev(const std::string& name, json more = json::object()) {
  more["event"] = name;
  return more;
}

std::vector<json> queued(DecklinkCapture::Queue& q) {
  std::vector<json> out;
  for (auto& [id, e] : q.events) out.push_back(e);
  q.events.clear();
  return out;
}

template <class F>
bool waitFor(F done) {
  const auto end = steady_clock::now() + seconds(20);
  while (steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return done();
}

}  // namespace

TEST(CardCaptureEvents, EachRunEventReachesTheFrameLoopAsItsRoleSays) {
  const json busy = {{"event", "error"}, {"ok", false}, {"code", "E_BUSY"}, {"error", "Busy is in use"}};
  const json exitEvent = {{"event", "exit"}, {"code", "E_EXIT"}, {"error", "The Blackmagic capture stopped."}};
  struct Row {
    std::vector<json> run;
    std::vector<json> queued;
  } rows[] = {
      // An error before any format fails the capture; its stop then adds nothing.
      {{ev("warning", {{"message", "m"}}), busy, ev("stopped")},
       {ev("warning", {{"message", "m"}}), {{"event", "fail"}, {"ok", false}, {"code", "E_BUSY"}, {"error", "Busy is in use"}}}},
      // After formats an error is only an error; an unasked stop is an exit.
      {{ev("format", {{"gen", 1}}), ev("started"), ev("stats"), ev("format", {{"gen", 2}}), busy, ev("signal", {{"present", true}}),
        ev("stopped")},
       {ev("format", {{"gen", 1}}), ev("format", {{"gen", 2}}), busy, ev("signal", {{"present", true}}), exitEvent}},
      // Stopped by itself before it said anything.
      {{ev("stopped")}, {{{"event", "fail"}, {"code", "E_EXIT"}, {"error", "The Blackmagic capture stopped."}}}},
      {{ev("started"), ev("stats")}, {}},
  };
  for (const Row& r : rows) {
    DecklinkCapture::Proc proc;
    DecklinkCapture::Queue q;
    for (const json& e : r.run) onCaptureEvent(proc, q, "s12", e);
    EXPECT_EQ(json(queued(q)), json(r.queued));
  }
  DecklinkCapture::Proc stopped;
  DecklinkCapture::Queue q;
  onCaptureEvent(stopped, q, "s12", ev("format"));
  stopped.stopRequested = true;
  for (const json& e : {ev("format"), busy, ev("stopped")}) onCaptureEvent(stopped, q, "s12", e);
  EXPECT_EQ(q.events.size(), 1u);
  EXPECT_EQ(q.events[0].first, "s12");
}

TEST(CardCaptureTable, OneCapturePerInputStoppedWithoutWaiting) {
  struct Started {
    int index;
    bool audio;
    std::string base;
    std::shared_ptr<tavonel::platform::dl::Session> session;
  };
  std::vector<Started> starts;
  DecklinkCapture capture([&](int index, int64_t id, uint32_t mode, bool audio, const std::string& base,
                              std::function<void(const json&)> sink) {
    EXPECT_EQ(id, 0);
    EXPECT_EQ(mode, 0u);
    auto session = std::make_shared<tavonel::platform::dl::Session>();
    starts.push_back({index, audio, base, session});
    sink(ev("format"));
    return session;
  });
  capture.start("s12", 1, true);
  capture.start("s12", 2, false);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[0].session->stop.load());
  EXPECT_FALSE(starts[1].session->stop.load());
  EXPECT_EQ(starts[1].index, 2);
  EXPECT_FALSE(starts[1].audio);
  const std::string name = std::filesystem::path(starts[0].base).filename().string();
  EXPECT_EQ(name.rfind("tavonel-dl-" + std::to_string(::getpid()) + "-s12-", 0), 0u) << name;
  EXPECT_NE(starts[0].base, starts[1].base);
  EXPECT_TRUE(capture.has("s12"));
  EXPECT_EQ(capture.takeEvents().size(), 2u);
  capture.stop("s12");
  capture.stop("never");
  EXPECT_FALSE(capture.has("s12"));
  EXPECT_TRUE(starts[1].session->stop.load());
  capture.start("a", 0, true);
  capture.start("b", 0, true);
  capture.stopAll();
  EXPECT_FALSE(capture.has("a") || capture.has("b"));
  EXPECT_TRUE(starts[3].session->stop.load());
}

// A start that cannot have its thread is a failed start the input falls back from, not a throw
// into the frame.
TEST(CardCaptureTable, AStartWithoutAThreadFailsTheInputInsteadOfThrowing) {
  DecklinkCapture capture([](int, int64_t, uint32_t, bool, const std::string&, std::function<void(const json&)>)
                              -> std::shared_ptr<tavonel::platform::dl::Session> {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_NO_THROW(capture.start("s12", 0, true));
  const auto events = capture.takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "s12");
  EXPECT_EQ(events[0].second.value("event", ""), "fail");
  EXPECT_EQ(events[0].second.value("code", ""), "E_START");
}

TEST(CardInputs, ScannedInTheBackgroundAndKeptTenSeconds) {
  std::atomic<int> scans{0};
  std::atomic<bool> release{false};
  steady_clock::time_point now = steady_clock::now();
  std::mutex clockLock;
  auto clock = [&] {
    std::lock_guard lock(clockLock);
    return now;
  };
  auto advance = [&](milliseconds by) {
    std::lock_guard lock(clockLock);
    now += by;
  };
  CardInputList list(
      [&] {
        while (!release.load()) std::this_thread::sleep_for(milliseconds(5));
        const int n = ++scans;
        return json{{"ok", false}, {"code", "E_NO_DRIVER"}, {"scan", n}};  // no "inputs"
      },
      clock);
  json out;
  EXPECT_FALSE(list.take(out));  // the first ask starts a scan and never waits for it
  EXPECT_FALSE(list.take(out));  // nor does it start a second
  release = true;
  ASSERT_TRUE(waitFor([&] { return list.take(out); }));
  EXPECT_EQ(scans.load(), 1);
  EXPECT_EQ(out["inputs"], json::array());
  EXPECT_EQ(out["scan"], 1);
  advance(seconds(10));  // exactly 10 s is still fresh
  EXPECT_TRUE(list.take(out));
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(scans.load(), 1);
  advance(milliseconds(10));
  EXPECT_TRUE(list.take(out));  // the old list, and one refresh behind it
  EXPECT_EQ(out["scan"], 1);
  ASSERT_TRUE(waitFor([&] { return list.take(out) && out["scan"] == 2; }));
  EXPECT_EQ(scans.load(), 2);
}

TEST(CardCaptureTable, ASimulatedCardRunsEndToEndAndABusyOneFails) {
  const auto folder = captest::tempFolder("card-file");
  const std::string file = (folder / "cards.json").string();
  std::ofstream(file) << json({{"cards",
                                {{{"name", "Sim"}, {"capture", true}, {"formatDetection", true}, {"modes", {"Hi50"}}},
                                 {{"name", "Taken"}, {"capture", true}, {"busy", true}, {"modes", {"Hi50"}}}}}})
                             .dump();
  ::setenv("TAVONEL_DECKLINK_SIM", file.c_str(), 1);
  std::vector<std::pair<std::string, json>> events;
  {
    DecklinkCapture capture;
    capture.start("cam", 0, true);
    capture.start("busy", 1, true);
    auto seen = [&](const std::string& id, const std::string& name) {
      for (auto& e : capture.takeEvents()) events.push_back(std::move(e));
      for (const auto& [i, e] : events)
        if (i == id && e.value("event", "") == name) return true;
      return false;
    };
    ASSERT_TRUE(waitFor([&] { return seen("cam", "format"); }));
    ASSERT_TRUE(waitFor([&] { return seen("busy", "fail"); }));
    capture.stopAll();
  }
  for (const auto& [id, e] : events) {
    if (id == "busy") { EXPECT_EQ(e["code"], "E_BUSY"); }
    if (id == "cam" && e["event"] == "format") { EXPECT_EQ(e["fieldOrder"], "tt"); }
  }
  // The busy run's own end after its failure adds nothing.
  for (const auto& [id, e] : events) EXPECT_NE(e.value("code", ""), "E_EXIT");
  ::unsetenv("TAVONEL_DECKLINK_SIM");
  std::filesystem::remove_all(folder);
}
