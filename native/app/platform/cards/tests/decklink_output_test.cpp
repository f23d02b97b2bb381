// The card output's player on a clock of the test's own, with runs that end when the test says; the card
// scan's stored list; and the writer's view of the playout section.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "app/platform/cards/decklink_output.h"
#include "decklink/card_playout.h"
#include "decklink/playout_section.h"
#include "decklink/simulated_card.h"

using namespace tavonel::platform;
using nlohmann::json;

namespace {

// Runs that do nothing until the test ends them or speaks for them.
struct FakeRuns {
  // The player reads this through its clock callback, so a test moves time by assigning it and
  // nothing has to sleep.
  uint64_t now = 1000;
  // These three lists grow together, one entry per launch: back() is the latest run, and the size
  // of `sessions` is the number of launches so far.
  std::vector<std::shared_ptr<dl::Session>> sessions;
  std::vector<dl::EventSink> sinks;
  std::vector<std::vector<std::string>> options;
  // Declared last, so it is destroyed first, while the lists its launch callback fills still
  // exist.
  DecklinkPlayer player{[this](const std::vector<std::string>& o, dl::EventSink sink) {
                          sessions.push_back(std::make_shared<dl::Session>());
                          sinks.push_back(std::move(sink));
                          options.push_back(o);
                          return sessions.back();
                        },
                        [this] { return now; }};

  // Runs before any member is destroyed, so no session still counts as running when the player
  // itself goes.
  ~FakeRuns() {
    for (auto& s : sessions) s->done = true;
  }
  // Plays a run's end in its real order: the error event first, then the done flag that
  // supervise() looks at. An empty code ends the run without a word. At least one launch must have
  // happened.
  void end(const std::string& code) {
    if (!code.empty()) sinks.back()(dl::errorEvent(code, "run failed with " + code));
    sessions.back()->done = true;
  }
};

std::string stateOf(const DecklinkPlayer& p) { return p.status().value("state", ""); }

// The process id keeps parallel test processes apart and the counter keeps the tests of one
// process apart, so no two of them share a section by accident.
std::string outputSectionName() {
  static int n = 0;
  return "tavonel-test-feed-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

}  // namespace

// One timeline per row group: what happens at which time, and what the player shows and has launched
// after it has supervised.
TEST(DecklinkPlayer, RestartPolicyTimeline) {
  // Rows build on each other: the player is never reset, so a row's result depends on those above
  // it, and `launches` is the running total since the first row.
  struct Row {
    uint64_t at;       // ms on the test's clock
    const char* what;  // "start", "end" (code: the run's error event, "" none), "started", "" nothing
    const char* code;
    const char* state;
    size_t launches;
    // E_BUSY is visible while the player waits to restart, but E_START appears only once the
    // player has given up.
    const char* error;  // the status "code" expected, "" for none
  };
  // Each wait counts from the moment the end was supervised: a busy end at 100 is still waiting at
  // 5099 and launches at 5100. The run that started playing at 107500 clears the earlier failures,
  // so its end at 108000 waits 2 s again, the next ones at 110000 and 115000 wait 5 s and 15 s,
  // and the end at 130000 is final.
  const Row rows[] = {
      // A busy card is tried again every 5 s without end and the count of restarts stays 0.
      {0, "start", "", "starting", 1, ""},
      {100, "end", "E_BUSY", "restarting", 1, "E_BUSY"},
      {5099, "", "", "restarting", 1, "E_BUSY"},
      {5100, "", "", "starting", 2, ""},
      {5200, "end", "E_BUSY", "restarting", 2, "E_BUSY"},
      {10200, "", "", "starting", 3, ""},
      {10300, "end", "E_BUSY", "restarting", 3, "E_BUSY"},
      {15300, "", "", "starting", 4, ""},
      {15400, "end", "E_BUSY", "restarting", 4, "E_BUSY"},
      {20400, "", "", "starting", 5, ""},
      {20500, "end", "E_BUSY", "restarting", 5, "E_BUSY"},
      {25500, "", "", "starting", 6, ""},
      // Ends without an error: 2, 5 and 15 s later, then the output stops.
      {30000, "start", "", "starting", 7, ""},
      {30000, "end", "", "restarting", 7, ""},
      {31999, "", "", "restarting", 7, ""},
      {32000, "", "", "starting", 8, ""},
      {32000, "end", "", "restarting", 8, ""},
      {37000, "", "", "starting", 9, ""},
      {37000, "end", "", "restarting", 9, ""},
      {51999, "", "", "restarting", 9, ""},
      {52000, "", "", "starting", 10, ""},
      {52000, "end", "", "error", 10, "E_EXIT"},
      {90000, "", "", "error", 10, "E_EXIT"},
      // A run that played gives the next failures a fresh set of three.
      {100000, "start", "", "starting", 11, ""},
      {100000, "end", "", "restarting", 11, ""},
      {102000, "", "", "starting", 12, ""},
      {102000, "end", "", "restarting", 12, ""},
      {107000, "", "", "starting", 13, ""},
      {107500, "started", "", "playing", 13, ""},
      {108000, "end", "", "restarting", 13, ""},
      {110000, "", "", "starting", 14, ""},
      // A failure with an error event after the three restarts keeps that error.
      {110000, "end", "E_START", "restarting", 14, ""},
      {115000, "", "", "starting", 15, ""},
      {115000, "end", "E_START", "restarting", 15, ""},
      {130000, "", "", "starting", 16, ""},
      {130000, "end", "E_START", "error", 16, "E_START"},
      {200000, "", "", "error", 16, "E_START"},
      // A code no restart cures stops at once.
      {300000, "start", "", "starting", 17, ""},
      {300000, "end", "E_NO_DEVICE", "error", 17, "E_NO_DEVICE"},
      {400000, "", "", "error", 17, "E_NO_DEVICE"},
  };
  FakeRuns runs;
  DecklinkPlayer& player = runs.player;
  const std::vector<std::string> options = {"run", "--device", "0", "--mode", "1215312437"};
  for (const Row& r : rows) {
    // The clock moves first, then the row's event happens, and only then does supervise() act on
    // both. Checking before supervise() would show the state of the row above.
    runs.now = r.at;
    const std::string what = r.what;
    if (what == "start") {
      player.start(options);
      // A new launch waits until the previous session is done. At 30000 the sixth run is still
      // live, so without this line the count would stay at 6 instead of reaching 7. On the first
      // row there is no session yet, hence the size check.
      if (runs.sessions.size()) runs.sessions.back()->done = true;  // the run asked to stop ends
    }
    if (what == "end") runs.end(r.code);
    if (what == "started") runs.sinks.back()({{"event", "started"}, {"device", "Card"}, {"mode", "1080p25"}});
    player.supervise();
    SCOPED_TRACE(std::to_string(r.at) + " " + what + " " + r.code);
    EXPECT_EQ(stateOf(player), r.state);
    EXPECT_EQ(runs.sessions.size(), r.launches);
    EXPECT_EQ(player.status().value("code", ""), r.error);
  }
  // Restarts reuse the options given to start() unchanged.
  EXPECT_EQ(runs.options.back(), options);
}

TEST(DecklinkPlayer, BusyWithoutSentenceSaysTheCardIsInUse) {
  FakeRuns runs;
  DecklinkPlayer& player = runs.player;
  player.start({"run"});
  player.supervise();
  // The event has no "error" text, so the sentence expected below has to come from the player.
  runs.sinks.back()({{"event", "error"}, {"code", "E_BUSY"}});
  runs.sessions.back()->done = true;
  player.supervise();
  // Compares the whole object, so an extra or missing key fails too.
  EXPECT_EQ(player.status(), json({{"state", "restarting"}, {"code", "E_BUSY"}, {"error", "The card is in use by another program."}}));
  EXPECT_EQ(player.restarts(), 0);
  // The clock still stands at 1000, so the next try is due at 6000.
  EXPECT_EQ(player.restartAt(), runs.now + 5000);
}

TEST(DecklinkPlayer, EventsOfARetiredLaunchAreIgnoredAndTheNextWaitsForIt) {
  FakeRuns runs;
  DecklinkPlayer& player = runs.player;
  player.start({"run", "a"});
  player.supervise();
  // Copied, because sinks.back() will mean the new run after the next launch, while this test goes
  // on speaking for the old one.
  dl::EventSink old = runs.sinks.back();
  std::shared_ptr<dl::Session> oldSession = runs.sessions.back();
  player.start({"run", "b"});
  // start() itself asks the running session to stop; no supervise() call is needed for that.
  EXPECT_TRUE(oldSession->stop.load());
  for (int i = 0; i < 3; ++i) player.supervise();
  EXPECT_EQ(runs.sessions.size(), 1u) << "the next run waits until the last has ended";
  EXPECT_EQ(stateOf(player), "starting");
  // One of these events would show "playing" and the other would end in a permanent error if they
  // were taken as the current run's. The state must follow neither.
  old({{"event", "started"}, {"device", "Old"}});
  old(dl::errorEvent("E_NO_DEVICE", "gone"));
  EXPECT_EQ(stateOf(player), "starting");
  oldSession->done = true;
  player.supervise();
  ASSERT_EQ(runs.sessions.size(), 2u);
  EXPECT_EQ(runs.options.back(), (std::vector<std::string>{"run", "b"}));
  // Still ignored now that its successor is running, so being replaced is final for a launch.
  old({{"event", "started"}});
  EXPECT_EQ(stateOf(player), "starting");
  player.stop();
  // After stop() even the latest launch is retired, and its late "started" must not turn the
  // output back on.
  runs.sinks.back()({{"event", "started"}});
  EXPECT_EQ(stateOf(player), "off");
}

TEST(DecklinkPlayer, EventsShapeTheStatus) {
  FakeRuns runs;
  DecklinkPlayer& player = runs.player;
  player.start({"run"});
  player.supervise();
  // A reference into the vector, valid only because this test launches no second run that could
  // make the vector grow.
  dl::EventSink& sink = runs.sinks.back();
  sink({{"event", "stats"}, {"late", 3}});
  EXPECT_FALSE(player.status().contains("late")) << "stats before playing are not kept";
  sink({{"event", "started"}, {"device", "DeckLink Duo"}, {"mode", "1080i50"}, {"width", 1920}, {"height", 1080},
        {"audio", true}, {"fpsN", 25000}, {"fpsD", 1000}, {"pixelFormat", "UYVY"}});
  // "receiving", "channels" and "driver" were not in the event: the player fills them in when
  // playing begins.
  json s = player.status();
  EXPECT_EQ(s, json({{"state", "playing"}, {"receiving", true}, {"device", "DeckLink Duo"}, {"mode", "1080i50"},
                     {"width", 1920}, {"height", 1080}, {"audio", true}, {"channels", 2}, {"pixelFormat", "UYVY"},
                     {"fpsN", 25000}, {"fpsD", 1000}, {"driver", ""}}));
  // Of these keys only late, dropped and receiving reach the status. "sent" and "bufferedAudioMs"
  // are left out, as is "other" from the card event below.
  sink({{"event", "stats"}, {"late", 3}, {"dropped", 1}, {"receiving", false}, {"sent", 99}, {"bufferedAudioMs", 5}});
  sink({{"event", "card"}, {"reference", true}, {"referenceMode", "1080i50"}, {"temperature", 41}, {"other", 1}});
  sink({{"event", "warning"}, {"message", "sending the mix only"}});
  // status() returned a copy earlier, so it has to be asked again to see the three events.
  s = player.status();
  EXPECT_EQ(s["late"], 3);
  EXPECT_EQ(s["dropped"], 1);
  EXPECT_EQ(s["receiving"], false);
  EXPECT_FALSE(s.contains("sent"));
  EXPECT_FALSE(s.contains("bufferedAudioMs"));
  EXPECT_FALSE(s.contains("other"));
  EXPECT_EQ(s["reference"], true);
  EXPECT_EQ(s["temperature"], 41);
  EXPECT_EQ(s["warning"], "sending the mix only");
  // The event alone changes nothing. As the timeline test shows, the player acts on a run's end
  // when supervise() finds its session done.
  sink({{"event", "stopped"}});
  EXPECT_EQ(stateOf(player), "playing");
}

// The real run on the simulated card with its status report, and a player that ends while its run winds down.
TEST(DecklinkPlayer, RealRunPlaysWithTheCardsReportAndThePlayerWaitsForItsEnd) {
  const std::string name = outputSectionName();
  const std::string file = testing::TempDir() + "extout-cards-" + std::to_string(getpid()) + ".json";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(R"({"version":"16.1.0","cards":[{"name":"Sim Out","id":77,"playback":true,"channels":16,"modes":["Hi50","Hp25"],"reference":true,"referenceMode":"Hp25","temperature":45}]})", f);
    std::fclose(f);
  }
  ::setenv("TAVONEL_DECKLINK_SIM", file.c_str(), 1);
  // Opened before the player starts, because the run is given this section's name, and declared
  // outside the block so that it outlives the player.
  DeckLinkFeed feed;
  ASSERT_TRUE(feed.open(name));
  {
    // Built without callbacks, so it launches real runs on the real clock. The block ends the
    // player before the environment variable and the card file are removed.
    DecklinkPlayer player;
    player.start({"run", "--device", "0", "--mode", std::to_string(0x48693530), "--shm", name});
    json s;
    // Waits at most about 10 s (500 turns of 20 ms) and leaves early on "error", so a failed start
    // shows its status at once. The heartbeat keeps the section's writer present for the run
    // meanwhile.
    for (int i = 0; i < 500; ++i) {
      player.supervise();
      feed.heartbeat();
      s = player.status();
      if (s.value("state", "") == "playing" || s.value("state", "") == "error") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(s.value("state", ""), "playing") << s.dump();
    EXPECT_EQ(s.value("device", ""), "Sim Out");
    // The card's own report follows within a few seconds.
    for (int i = 0; i < 500 && !s.contains("temperature"); ++i) {
      // No supervise() here: the card's report arrives through the run's events, which update the
      // status by themselves.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      feed.heartbeat();
      s = player.status();
    }
    EXPECT_EQ(s.value("reference", false), true) << s.dump();
    // The card file says "Hp25"; the status carries the readable name.
    EXPECT_EQ(s.value("referenceMode", ""), "1080p25");
    EXPECT_EQ(s.value("temperature", 0), 45);
    // The same run seen from the other side: what it wrote into the section for the feed to read.
    const DeckLinkReaderState r = feed.readerState();
    EXPECT_TRUE(r.alive);
    EXPECT_EQ(r.width, 1920);
    EXPECT_EQ(r.height, 1080);
    EXPECT_TRUE(r.wantsSound);
    player.stop();
    // The state is "off" as soon as stop() returns, whether or not the run has ended.
    EXPECT_EQ(stateOf(player), "off");
    // The player's end waits for the run, which is still winding down.
  }
  ::unsetenv("TAVONEL_DECKLINK_SIM");
  std::remove(file.c_str());
}

TEST(OutputCardScan, StoredTestListIsMarkedAndKept) {
  ::setenv("TAVONEL_EXT_FAKE_CARDS", "1yes", 1);
  startOutputCardScan();
  startOutputCardScan();  // a scan runs: nothing more
  json list;
  // The list is not asked for while a scan runs, because || stops at its first true operand. After
  // about 5 s the loop gives up and the check for an object below fails.
  for (int i = 0; i < 500 && (outputCardScanRunning() || !takeOutputCardScan(list)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::unsetenv("TAVONEL_EXT_FAKE_CARDS");
  ASSERT_TRUE(list.is_object());
  ASSERT_EQ(list["devices"].size(), 1u);
  const json& d = list["devices"][0];
  EXPECT_EQ(d["maker"], "Blackmagic");
  EXPECT_EQ(d["provider"], "decklink");
  EXPECT_EQ(d["id"], "1234");
  EXPECT_EQ(d["modes"].size(), 4u);
  EXPECT_EQ(d["modes"][1]["name"], "1080p25");
  json again;
  // Taking the list does not empty it, so a second caller gets the same answer.
  EXPECT_TRUE(takeOutputCardScan(again));
  EXPECT_EQ(again, list);
}

TEST(OutputCardScan, LogLineNamesCountDriverAndError) {
  struct Case {
    // The count is the length of "devices", 0 when the key is missing. The bracket prefers the
    // "error" sentence and falls back to the code.
    const char* answer;
    const char* line;
  } cases[] = {
      {R"({"ok":true,"devices":[{},{}],"driver":"16.1.0"})", "External output: 2 card(s), Desktop Video 16.1.0"},
      {R"({"ok":false,"code":"E_NO_DRIVER","error":"Not installed."})", "External output: 0 card(s) (Not installed.)"},
      {R"({"ok":false,"code":"E_NO_DRIVER"})", "External output: 0 card(s) (E_NO_DRIVER)"},
  };
  for (const Case& c : cases) {
    json a = json::parse(c.answer);
    EXPECT_EQ(markOutputCards(a), c.line);
  }
}

TEST(DeckLinkFeed, ReaderStateFollowsTheReadersBeat) {
  const std::string name = outputSectionName();
  DeckLinkFeed feed;
  EXPECT_FALSE(feed.readerState().alive);
  ASSERT_TRUE(feed.open(name));
  // The test plays the reader itself and stores its head values by hand, so no card or run is
  // involved.
  auto reader = dl::PlayoutReader::open(name);
  ASSERT_TRUE(reader);
  (*reader)->store(dl::kHeadWidth, 1280);
  (*reader)->store(dl::kHeadHeight, 720);
  (*reader)->store(dl::kHeadSoundWanted, 1);
  (*reader)->store(dl::kHeadSoundChannels, 16);
  // The cases stay clear of the exact limits: a beat 1300 ms old is alive and one of 1700 ms is
  // not; 800 ms ahead is accepted and 1200 ms ahead is not.
  struct Case {
    bool none;    // no beat at all
    int64_t age;  // ms behind now (below 0: ahead of it)
    bool alive;
  } cases[] = {{true, 0, false}, {false, 1700, false}, {false, 1300, true}, {false, 0, true},
               {false, -800, true}, {false, -1200, false}};
  for (const Case& c : cases) {
    // A stored 0 stands for no beat, so the lowest bit is set to keep a real tick from being 0.
    // That moves the beat by 1 ms at most, far less than the gaps between the cases.
    const uint32_t beat = c.none ? 0u : uint32_t(int64_t(dl::tickNow()) - c.age) | 1u;
    (*reader)->store(dl::kHeadReaderBeat, beat);
    const DeckLinkReaderState r = feed.readerState();
    EXPECT_EQ(r.alive, c.alive) << c.age;
    // Size and sound wishes are reported even when the beat is too old, so a caller has to look at
    // `alive` as well.
    EXPECT_TRUE(r.wantsSound);
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.height, 720);
    EXPECT_EQ(r.channels, 16);
  }
  feed.heartbeat();
  EXPECT_TRUE((*reader)->writerPresent(dl::tickNow()));
  feed.close();
  // close() withdraws the writer at once; the reader does not have to wait for the heartbeat to
  // age.
  EXPECT_FALSE((*reader)->writerPresent(dl::tickNow()));
  EXPECT_FALSE(feed.readerState().wantsSound);
}

TEST(DeckLinkFeed, AnotherWriterIsRefused) {
  const std::string name = outputSectionName();
  DeckLinkFeed first, second;
  ASSERT_TRUE(first.open(name));
  std::string why;
  EXPECT_FALSE(second.open(name, &why));
  EXPECT_EQ(why, dl::kPlayoutInUse);
  first.close();
  // The object whose open was refused can be used again, and the name is free once its first
  // writer has closed.
  EXPECT_TRUE(second.open(name));
}
