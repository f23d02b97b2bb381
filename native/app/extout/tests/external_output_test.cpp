// The frame's card output step with a real playout section, a stand-in for the playout run (the test
// speaks for it and beats as its reader) and the engine and the mixer's card feed recorded.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/extout/external_output.h"
#include "app/session/app_state.h"
#include "decklink/playout_section.h"

using namespace tavonel;
using namespace tavonel::extout;
using nlohmann::json;
namespace dl = tavonel::platform::dl;

namespace {

// The process id keeps test programs running side by side apart, and the counter keeps the rigs
// within one program apart.
std::string sectionName() {
  static int n = 0;
  return "tavonel-test-extout-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

struct Rig {
  std::vector<std::shared_ptr<dl::Session>> sessions;
  std::vector<dl::EventSink> sinks;
  // Separate from now, which frame() advances: a test that waits for the player to restart a run
  // must move this one itself.
  uint64_t ms = 1000;  // the player's clock
  // Each start adds one session and one sink, so the number of sessions is the number of runs
  // started, and back() is the latest.
  ExternalOutput out{[this](const std::vector<std::string>&, dl::EventSink sink) {
                       sessions.push_back(std::make_shared<dl::Session>());
                       sinks.push_back(std::move(sink));
                       return sessions.back();
                     },
                     [this] { return ms; }};
  AppState app;
  json settings = json::object();
  double now = 10;
  bool engineReady = true, handshake = true;
  int64_t fpsNum = 30000, fpsDen = 1001;
  std::vector<json> sent;
  std::vector<std::pair<bool, int32_t>> feedCalls;
  std::vector<float> pending;  // the mixer's ten-channel frames for the next take
  std::unique_ptr<dl::PlayoutReader> reader;

  Rig() { out.sectionName = sectionName(); }
  ~Rig() {
    reader.reset();
    // Shutting down waits for the runs, and no real run exists here to end by itself, so each is
    // marked done first.
    for (auto& s : sessions) s->done = true;
    stopExternalOutput(out);
    EXPECT_FALSE(out.feed.isOpen());
  }

  void frame() {
    // More than the 0.25 s between heartbeats, so each frame with an open section also reads the
    // reader state anew.
    now += 0.3;
    if (reader) reader->beat(dl::tickNow());
    ExternalOutputFrame f{app, settings};
    f.now = now;
    f.engineReady = engineReady;
    f.handshakeDone = handshake;
    f.fpsNum = fpsNum;
    f.fpsDen = fpsDen;
    f.soundBus = 2;
    f.send = [this](const json& c) { sent.push_back(c); };
    f.setFeed = [this](bool on, int32_t bus) {
      // The step calls this on every frame the section is open; only changes are kept, so back()
      // is the latest state.
      if (feedCalls.empty() || feedCalls.back() != std::make_pair(on, bus)) feedCalls.emplace_back(on, bus);
    };
    // The swap hands the frames over once; the clear keeps whatever came back from being delivered
    // on the next take.
    f.takeFeed = [this](std::vector<float>& frames) { frames.swap(pending), pending.clear(); };
    runExternalOutput(out, f);
  }
  void enable(int channels = 2) {
    settings["decklink"] = {{"enabled", true}, {"mode", 1214854448}, {"audioChannels", channels}};
  }
  // The run opened the section and asks for a 1080-line picture with sound.
  void runReads() {
    // Needs a frame() beforehand, since the step is what creates the section. The values stored
    // below are seen by the step on its next frame.
    auto r = dl::PlayoutReader::open(out.sectionName);
    ASSERT_TRUE(r) << r.error;
    reader = std::move(*r);
    reader->store(dl::kHeadWidth, 1920);
    reader->store(dl::kHeadHeight, 1080);
    reader->store(dl::kHeadSoundWanted, 1);
  }
  void started(int64_t fpsN, int64_t fpsD, const char* mode) {
    sinks.back()({{"event", "started"}, {"device", "Sim"}, {"mode", mode}, {"fpsN", fpsN}, {"fpsD", fpsD}});
  }
  // Also checks that nothing but size commands was sent. "0x0" in the list is the command to stop.
  std::vector<std::string> sizes() const {
    std::vector<std::string> s;
    for (const json& c : sent) {
      EXPECT_EQ(c["cmd"], "decklink_program");
      s.push_back(std::to_string(c["width"].get<int>()) + "x" + std::to_string(c["height"].get<int>()));
    }
    return s;
  }
  size_t mismatches() const {
    size_t n = 0;
    for (const Notice& x : app.notices) n += x.title == "Frame rate mismatch";
    return n;
  }
};

}  // namespace

TEST(ExternalOutput, StaysOffUnlessEnabledWithAMode) {
  // In turn: no settings, mode 0, a missing mode that reads as 0, a mode without enabled, and text
  // where an object belongs.
  const char* cases[] = {R"({})", R"({"decklink":{"enabled":true,"mode":0}})", R"({"decklink":{"enabled":true}})",
                         R"({"decklink":{"enabled":false,"mode":1214854448}})", R"({"decklink":"on"})"};
  for (const char* c : cases) {
    Rig rig;
    rig.settings = json::parse(c);
    for (int i = 0; i < 3; ++i) rig.frame();
    EXPECT_TRUE(rig.sessions.empty()) << c;
    EXPECT_FALSE(rig.out.feed.isOpen()) << c;
    EXPECT_EQ(rig.app.decklinkState, json({{"state", "off"}})) << c;
    EXPECT_TRUE(rig.sent.empty()) << c;
    // Shows that the settings alone kept the output off, not the lack of a route to a card.
    EXPECT_TRUE(rig.app.externalOutputAvailable);
  }
}

TEST(ExternalOutput, EngineIsToldTheCardsSizeOnceAndAgainAfterARestart) {
  Rig rig;
  rig.enable();
  // The section opens and the run starts, but with no reader the size is empty, the same as the
  // last size at the outset, so no command goes out.
  rig.frame();
  ASSERT_EQ(rig.sessions.size(), 1u);
  EXPECT_TRUE(rig.out.feed.isOpen());
  EXPECT_EQ(rig.app.decklinkState["state"], "starting");
  EXPECT_TRUE(rig.sent.empty()) << "nothing is sent before a size is known";
  rig.runReads();
  for (int i = 0; i < 4; ++i) rig.frame();
  EXPECT_EQ(rig.sizes(), (std::vector<std::string>{"1920x1080"}));
  // The engine restarts: nothing while it has not answered, then the size again.
  rig.handshake = false;
  rig.engineReady = false;
  rig.frame();
  // Being ready is not enough: until the handshake is done the step only marks the size to be sent
  // again.
  rig.engineReady = true;
  rig.frame();
  EXPECT_EQ(rig.sent.size(), 1u);
  rig.handshake = true;
  rig.frame();
  rig.frame();
  EXPECT_EQ(rig.sizes(), (std::vector<std::string>{"1920x1080", "1920x1080"}));
  // Off: the engine stops its copy, once.
  rig.settings["decklink"]["enabled"] = false;
  rig.frame();
  rig.frame();
  EXPECT_EQ(rig.sizes(), (std::vector<std::string>{"1920x1080", "1920x1080", "0x0"}));
  EXPECT_FALSE(rig.out.feed.isOpen());
  EXPECT_EQ(rig.app.decklinkState, json({{"state", "off"}}));
  // Switching off passes bus -1, whatever bus was routed; the rig routes bus 2.
  EXPECT_EQ(rig.feedCalls.back(), std::make_pair(false, -1));
}

TEST(ExternalOutput, SwitchingOffBeforeAnySizeSendsNothing) {
  Rig rig;
  rig.enable();
  rig.frame();
  rig.frame();
  rig.settings["decklink"]["enabled"] = false;
  rig.frame();
  EXPECT_TRUE(rig.sent.empty());
  // The run is only asked to end here; its session is not done yet.
  EXPECT_TRUE(rig.sessions.front()->stop.load());
}

TEST(ExternalOutput, StaleReaderStopsTheEngineCopyAndTheSoundUntilItBeatsAgain) {
  Rig rig;
  rig.enable();
  rig.frame();
  rig.runReads();
  rig.frame();
  rig.frame();
  ASSERT_EQ(rig.sizes(), (std::vector<std::string>{"1920x1080"}));
  EXPECT_EQ(rig.feedCalls.back(), std::make_pair(true, 2));
  // The reader's beat stops (the run hangs): after 1.5 s it is not present any more.
  std::unique_ptr<dl::PlayoutReader> hung = std::move(rig.reader);
  // With the reader moved out of the rig, frame() no longer beats for it. A beat dated 1700 ms
  // back is past the 1.5 s limit at once, without a wait in the test.
  hung->beat(dl::tickNow() - 1700);
  rig.frame();
  EXPECT_EQ(rig.sizes(), (std::vector<std::string>{"1920x1080", "0x0"}));
  // The section is still open, so the routed bus 2 is passed on and only the switch goes to false.
  EXPECT_EQ(rig.feedCalls.back(), std::make_pair(false, 2));
  // Four whole frames, which would bring the counter to 4 if the step took them.
  rig.pending.assign(10 * 4, 0.5f);
  rig.frame();
  EXPECT_EQ(rig.out.feed.writer()->soundCounter(), 0u) << "no sound goes in while the reader is away";
  rig.reader = std::move(hung);
  rig.frame();
  EXPECT_EQ(rig.sizes(), (std::vector<std::string>{"1920x1080", "0x0", "1920x1080"}));
  EXPECT_EQ(rig.feedCalls.back(), std::make_pair(true, 2));
}

TEST(ExternalOutput, SoundGoesToTheRingsTheChannelSettingAsksFor) {
  struct Case {
    int channels;
    bool extra;
  } cases[] = {{16, true}, {8, true}, {2, false}};
  for (const Case& c : cases) {
    Rig rig;
    rig.enable(c.channels);
    rig.frame();
    rig.runReads();
    // Lets the step learn that the reader wants sound before any is pending; the empty take writes
    // nothing.
    rig.frame();
    std::vector<float> frames;
    // Channel k holds (k + 1) / 20 in each frame, from 0.05 in the first to 0.5 in the tenth, so a
    // sample's value tells which channel it came from.
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 10; ++k) frames.push_back(float(k + 1) / 20.0f);
    rig.pending = frames;
    rig.frame();
    SCOPED_TRACE(c.channels);
    EXPECT_EQ(rig.out.feed.writer()->soundCounter(), 3u);
    sys::Section& s = rig.out.feed.writer()->section();
    EXPECT_EQ(s.load32(dl::kHeadSoundCount), 3u);
    EXPECT_EQ(s.load32(dl::kHeadExtraChannels), c.extra ? 8u : 0u);
    const int16_t* stereo = rig.reader->stereoRing();
    const int16_t* extra = rig.reader->extraRing();
    // Index 2 * 2 is the left sample of the third frame, as the stereo ring holds two samples a
    // frame.
    EXPECT_EQ(stereo[2 * 2], dl::soundSample(0.05f));
    EXPECT_EQ(stereo[2 * 2 + 1], dl::soundSample(0.10f));
    // The extra ring holds eight samples a frame, channels three to ten of the mix: its last is
    // 0.5 and its first 0.15. With two channels asked for it stays at zero.
    EXPECT_EQ(extra[2 * 8 + 7], c.extra ? dl::soundSample(0.5f) : 0);
    EXPECT_EQ(extra[0], c.extra ? dl::soundSample(0.15f) : 0);
  }
}

TEST(ExternalOutput, FrameRateMismatchIsToldOncePerChangeToPlaying) {
  // Only twice Program's rate is excused, not half of it: a card at 25 for a Program at 50 is
  // told.
  struct Case {
    int64_t programN, programD, cardN, cardD;
    size_t notices;
  } cases[] = {
      {30000, 1001, 25000, 1000, 1},   // 25 for 29.97
      {30000, 1001, 60000, 1001, 0},   // 59.94 for 29.97: twice the rate
      {30000, 1001, 30000, 1001, 0},
      {25, 1, 50, 1, 0},
      {50, 1, 25, 1, 1},
      {30, 0, 30, 1, 0},               // a zero denominator counts as 1
      {30, 1, 30, 0, 0},               // a card rate of 0 says nothing
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.fpsNum = c.programN;
    rig.fpsDen = c.programD;
    rig.enable();
    rig.frame();
    rig.started(c.cardN, c.cardD, "1080i50");
    rig.frame();
    // A second frame in the playing state, which must not add another notice.
    rig.frame();
    SCOPED_TRACE(std::to_string(c.cardN) + "/" + std::to_string(c.cardD));
    EXPECT_EQ(rig.app.decklinkState["state"], "playing");
    EXPECT_EQ(rig.mismatches(), c.notices);
    EXPECT_EQ(rig.out.rateMismatch, c.notices == 1);
  }
  // Playing again after a restart tells again.
  Rig rig;
  rig.enable();
  rig.frame();
  rig.started(25, 1, "1080p25");
  rig.frame();
  ASSERT_EQ(rig.mismatches(), 1u);
  EXPECT_EQ(rig.app.notices.back().body,
            "The card plays 25 frames a second (1080p25) but Program runs at 29.97. Set Settings \u2192 Video \u2192 "
            "Frame rate to the card's rate for smooth motion.");
  EXPECT_EQ(rig.app.notices.back().level, 2);
  // The run ends without being asked, so the player goes to restarting rather than off.
  rig.sessions.back()->done = true;
  rig.frame();
  EXPECT_EQ(rig.app.decklinkState["state"], "restarting");
  // Moves the player's clock past its wait, so the next frame starts the second run.
  rig.ms += 2000;
  rig.frame();
  ASSERT_EQ(rig.sessions.size(), 2u);
  rig.started(25, 1, "1080p25");
  rig.frame();
  rig.frame();
  // The state left playing in between, so the second start is a new edge and the same mismatch is
  // told again.
  EXPECT_EQ(rig.mismatches(), 2u);
}

TEST(ExternalOutput, SectionThatCannotBeHadIsAnErrorAndTriedAgain) {
  Rig rig;
  rig.enable();
  // Another writer holds the section: the program cannot feed it.
  auto opened = dl::PlayoutWriter::open(rig.out.sectionName);
  ASSERT_TRUE(opened);
  std::unique_ptr<dl::PlayoutWriter> other = std::move(*opened);
  for (int i = 0; i < 3; ++i) {
    rig.frame();
    EXPECT_EQ(rig.app.decklinkState,
              json({{"state", "error"}, {"error", "Could not open the External output's shared memory."}}));
    // The player is started only once the section is open, so a failed open leaves no run behind.
    EXPECT_TRUE(rig.sessions.empty());
  }
  // Letting go of the section is enough: the failed tries left the option key empty, so the next
  // frame tries again with unchanged settings.
  other.reset();
  rig.frame();
  EXPECT_EQ(rig.sessions.size(), 1u);
  EXPECT_EQ(rig.app.decklinkState["state"], "starting");
}

TEST(ExternalOutput, ChangedOptionsRestartTheRunOnTheSameSection) {
  Rig rig;
  rig.enable();
  rig.frame();
  dl::PlayoutWriter* writer = rig.out.feed.writer();
  // Alters the option list and with it the key, while the output stays wanted.
  rig.settings["decklink"]["audioOffsetMs"] = 40;
  rig.sessions.back()->done = true;  // the old run ends when asked
  rig.frame();
  rig.frame();
  EXPECT_EQ(rig.sessions.size(), 2u);
  // The same writer shows that the section stayed open across the restart instead of being closed
  // and made again.
  EXPECT_EQ(rig.out.feed.writer(), writer);
  EXPECT_EQ(rig.app.decklinkState["state"], "starting");
}
