// The mixer's intake of engine sound lanes and pushed sound, cycle by cycle on a fake clock, against a
// real audio-out section written the way the engine writes it, and Program written back into a real
// engine section.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/platform/audio/audio_io.h"
#include "app/shell/log.h"
#include "protocol/sections.h"

using namespace std::chrono_literals;
using tavonel::platform::AudioIo;

namespace {

std::string uniqueName(const char* tag) {
  static int n = 0;
  return std::string("tvn-aio-") + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(n++);
}

// A folder of its own with the program's log open in it and the sound system simulated from a devices
// file there, which the test may write again while a device is open; all of it goes at the end.
struct SimulatedSound {
  std::filesystem::path dir, sim, log;
  SimulatedSound(const char* tag, const std::string& devices)
      : dir(std::filesystem::temp_directory_path() / uniqueName(tag)),
        sim(dir / "devices.txt"),
        log(dir / "tavonel.log") {
    std::filesystem::create_directories(dir);
    opened = tavonel::openLog(log);
    std::ofstream(sim) << devices;
    setenv("TAVONEL_SOUND_SIM", sim.c_str(), 1);
  }
  ~SimulatedSound() {
    tavonel::closeLog();
    unsetenv("TAVONEL_SOUND_SIM");
    std::filesystem::remove_all(dir);
  }
  bool opened = false;
};

// The engine's side of one lane: key, counter and frames of a constant value.
struct Lanes {
  std::shared_ptr<sys::Section> s;
  Lanes() {
    auto r = sys::createSection(uniqueName("ao"), protocol::kAudioOutBytes);
    if (!r) throw std::runtime_error(r.error);
    s = *r;
    auto h = protocol::audio_out_head();
    std::memcpy(s->data(), &h, sizeof h);
  }
  void key(int lane, const std::string& k) {
    uint64_t at = protocol::audio_lane_offset(lane);
    std::memset(s->data() + at + 8, 0, 48);
    std::memcpy(s->data() + at + 8, k.data(), k.size());
    s->store32(at + 4, static_cast<uint32_t>(k.size()));
  }
  void write(int lane, uint32_t frames, float value = 0.5f) {
    uint64_t at = protocol::audio_lane_offset(lane);
    uint32_t c = s->load32(at);
    auto* ring = reinterpret_cast<float*>(s->data() + at + 64);
    for (uint32_t i = 0; i < frames; ++i, ++c) ring[(c % 48000) * 2] = ring[(c % 48000) * 2 + 1] = value;
    s->store32(at, c);
  }
  uint32_t queue(const AudioIo& io, int lane) {
    return s->load32(protocol::audio_lane_offset(lane)) - io.laneStates()[lane].readPosition;
  }
};

struct Mixer {
  sys::FakeClock clock;
  Lanes lanes;
  AudioIo io{false, clock};
  std::vector<float> master;
  Mixer() {
    io.setAudioOutSection(lanes.s->osName());
    io.setSourceGains({{"s1", 1.0f}}, 1.0f);
  }
  void cycle(uint32_t n = 480) {
    io.mixCycle(n, master);
    clock.advance(10ms);
  }
  // The engine keys lane 0 to s1 and one cycle sees it, empty.
  void keyLane() {
    lanes.key(0, "s1");
    cycle();
  }
  // `frames` more of lane 0, and the cycle that takes them.
  void feed(uint32_t frames) {
    lanes.write(0, frames);
    cycle();
  }
};

}  // namespace

TEST(SoundLanes, ANewKeyStartsEmptyAndPrimesBeforeItPlays) {
  Mixer m;
  m.lanes.key(0, "s1");
  m.lanes.write(0, 5000);
  m.cycle();  // first seen: what was written before is not played
  EXPECT_EQ(m.lanes.queue(m.io, 0), 0u);
  m.feed(2000);
  EXPECT_FALSE(m.io.laneStates()[0].playing);
  EXPECT_EQ(m.master[0], 0.0f);
  m.feed(860);
  EXPECT_FALSE(m.io.laneStates()[0].playing);
  // Its first block once 50 ms are left behind it.
  m.feed(20);
  EXPECT_TRUE(m.io.laneStates()[0].playing);
  EXPECT_FLOAT_EQ(m.master[100], 0.5f);
  EXPECT_EQ(m.lanes.queue(m.io, 0), 2400u);

  m.lanes.key(0, "s2");  // a new owner: from its current counter, silent again
  m.cycle();
  EXPECT_EQ(m.io.laneStates()[0].key, "s2");
  EXPECT_EQ(m.lanes.queue(m.io, 0), 0u);
  EXPECT_FALSE(m.io.laneStates()[0].playing);
  // A lane that starts on more than it holds in play begins with the sound due now, not the oldest.
  m.io.setSourceGains({{"s2", 1.0f}}, 1.0f);
  m.cycle();
  m.lanes.write(0, 2000, 0.2f);
  m.lanes.write(0, 2880, 0.4f);
  m.cycle();
  EXPECT_TRUE(m.io.laneStates()[0].playing);
  EXPECT_FLOAT_EQ(m.master[479 * 2], 0.4f);
  EXPECT_EQ(m.lanes.queue(m.io, 0), 2400u);
}

TEST(SoundLanes, ALongQueueIsCutAndASurplusSkippedWithOneReportEach) {
  Mixer m;
  m.keyLane();
  m.feed(30000);
  EXPECT_EQ(m.lanes.queue(m.io, 0), 2400u);
  m.feed(30000);
  auto b = m.io.breaks();
  ASSERT_EQ(b.size(), 1u);  // once in ten seconds
  EXPECT_EQ(b[0], "s1: skipped 565 ms (queue too long)");  // 30,000 queued, 2,880 kept

  // A queue held near 20,000 frames for a whole half-second window drops to 50 ms at once.
  Mixer d;
  d.keyLane();
  d.feed(2880);
  d.lanes.write(0, 18000);
  for (int i = 0; i < 60; ++i) {
    d.feed(480);
  }
  auto db = d.io.breaks();
  ASSERT_EQ(db.size(), 1u);
  EXPECT_EQ(db[0], "s1: skipped 375 ms (surplus)");  // 18,000 above the 2,400 it holds
  EXPECT_EQ(d.lanes.queue(d.io, 0), 2400u);
}

// A delayed copy of an input is heard under its own key, its source's sound exactly its delay late, while
// the source itself is silent; until the delay has passed the copy gives silence.
TEST(SoundLanes, ADelayedCopyPlaysItsSourceExactlyItsDelayLate) {
  Mixer m;
  m.io.setSourceGains({{"copy", 1.0f}}, 1.0f);
  m.io.setDelayedCopies({{"copy", tavonel::platform::DelayedCopy{"s1", 960}}});
  m.keyLane();
  const uint64_t at = protocol::audio_lane_offset(0);
  auto* ring = reinterpret_cast<float*>(m.lanes.s->data() + at + 64);
  uint32_t c = m.lanes.s->load32(at), k = 0;
  const auto write = [&](uint32_t frames) {
    for (uint32_t end = k + frames; k < end; ++k, ++c) ring[(c % 48000) * 2] = ring[(c % 48000) * 2 + 1] = (k + 1) / 100000.0f;
    m.lanes.s->store32(at, c);
  };
  write(2880);  // the source starts holding 50 ms after its first block, and is written on as it is read
  std::vector<float> heard;
  for (int i = 0; i < 8; ++i) {
    m.cycle();
    write(480);
    for (uint32_t f = 0; f < 480; ++f) heard.push_back(m.master[f * 2]);
  }
  for (size_t f = 0; f < 960; ++f) ASSERT_EQ(heard[f], 0.0f) << "frame " << f;
  for (size_t k = 0; k + 960 < heard.size(); ++k) ASSERT_FLOAT_EQ(heard[960 + k], (k + 1) / 100000.0f) << "frame " << k;
}

// The mixer holds each lane at 50 ms of sound behind the block it reads, whatever the engine's writes
// do: a writer that runs a little fast or slow against the device is followed by reading as much faster
// or slower, and writes or cycles that come late now and then move nothing, so the sound never wanders
// from its picture by more than a few ms. (Reading on at 0.5% off for whole seconds after a dip moved a
// beep 20 ms against its flash and back.)
TEST(SoundLanes, TheQueueIsHeldAtFiftyMsWhateverTheWritesDo) {
  struct Case {
    const char* what;
    std::function<uint32_t(int)> written;  // frames the engine writes before cycle i
    double rate;                           // the reading speed over the last ten seconds
  } cases[] = {
      {"even", [](int) { return 480u; }, 1.0},
      {"0.05% fast", [](int i) { return 480u + (i % 4 == 3 ? 1u : 0u); }, 480.25 / 480},
      {"0.4% slow", [](int i) { return 480u - (i % 5 < 2 ? 1u : 2u); }, 478.4 / 480},
      // A 40 ms stall of the writer every second, made up at once after it.
      {"stalling writer", [](int i) { return i % 100 < 50 || i % 100 > 54 ? 480u : i % 100 == 54 ? 2400u : 0u; }, 1.0},
      // Five cycles' sound at once every 1.3 s, as a sound thread held up 40 ms finds it.
      {"late cycles", [](int i) { return i % 130 < 65 || i % 130 > 69 ? 480u : i % 130 == 65 ? 2400u : 0u; }, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mixer m;
    m.keyLane();
    uint64_t read = 0, readAt = 0;
    uint32_t low = UINT32_MAX, high = 0;
    m.lanes.write(0, 2400);
    for (int i = 0; i < 2000; ++i) {
      m.lanes.write(0, c.written(i));
      m.cycle();
      const tavonel::platform::LaneState st = m.io.laneStates()[0];
      ASSERT_TRUE(st.playing || i == 0) << "cycle " << i;
      if (i == 1000) readAt = st.readPosition;
      if (i >= 1000) read = st.readPosition - readAt;
      if (i >= 100 && st.level >= 0) low = std::min<uint32_t>(low, st.level), high = std::max<uint32_t>(high, st.level);
    }
    EXPECT_NEAR(double(read) / (999 * 480), c.rate, 0.0004);
    EXPECT_GE(low, 2400u - 240) << "a level 5 ms under the 50 ms held";
    EXPECT_LE(high, 2400u + 240) << "a level 5 ms over the 50 ms held";
    if (c.rate == 1.0) EXPECT_EQ(m.io.laneStates()[0].rate, 1.0);
  }
}

TEST(SoundLanes, SilentLanesStillConsumeAndAHaltedSourceIsFlushedFor150ms) {
  Mixer m;
  m.io.setSourceGains({{"s1", 0.0f}}, 1.0f);
  m.keyLane();
  m.feed(3000);
  EXPECT_EQ(m.lanes.queue(m.io, 0), 2400u);  // consumed at gain 0, in step for when the fader opens
  EXPECT_EQ(m.master[0], 0.0f);
  m.io.noteSourceChange("s1");
  for (int i = 0; i < 15; ++i) {
    m.feed(480);
    EXPECT_EQ(m.lanes.queue(m.io, 0), 0u);
  }
  m.feed(2400);
  EXPECT_GT(m.lanes.queue(m.io, 0), 0u);  // the stamp expired: it primes again
}

TEST(PushedSound, PlaysWhilePushesComeAndIsForgottenTwoSecondsAfterTheLast) {
  Mixer m;
  m.io.setSourceGains({{"web:1", 1.0f}}, 0.5f);
  std::vector<float> big(60000 * 2, 0.25f);
  m.io.pushSourceSamples("web:1", big.data(), 60000);  // more than a second: the newest 96,000 values stay
  m.cycle();
  // Primed at once; a new source fades in from silence and the master down to its gain across the block.
  EXPECT_FLOAT_EQ(m.master[479 * 2], 0.125f);
  EXPECT_EQ(m.io.channelState("web:1"), 1);
  m.clock.advance(2100ms);
  m.cycle();
  m.cycle();
  EXPECT_EQ(m.master[0], 0.0f);
}

TEST(PushedSound, BurstsOfAWebPagePlayWithoutGapsOnceSettled) {
  // A page's sound comes in blocks longer than the mixer's (here 2,048 frames, about 43 ms), a little
  // early or late; the mixer takes 480 frames every 10 ms.
  Mixer m;
  m.io.setSourceGains({{"web:1", 1.0f}}, 1.0f);
  const std::vector<float> burst(2048 * 2, 0.25f);
  uint64_t pushed = 0;
  int silent = 0;
  for (int cycle = 0; cycle < 600; ++cycle) {
    const int64_t late = cycle % 7 < 3 ? 480 : -480;  // 10 ms of jitter either way
    while (static_cast<int64_t>(pushed) <= int64_t(cycle) * 480 + late) {
      m.io.pushSourceSamples("web:1", burst.data(), 2048);
      pushed += 2048;
    }
    m.cycle();
    if (cycle >= 100)
      for (int i = 0; i < 480; ++i) silent += m.master[size_t(i) * 2] == 0;
  }
  EXPECT_EQ(silent, 0) << "frames of silence in the last five seconds";
}

TEST(PushedSound, APageWhoseClockRunsApartIsHeardAsFarBehindItsPushesThroughTheShow) {
  // A page's sound comes on the browser's clock in blocks of 512 frames, here 0.3% faster or slower than
  // the mixer's. A marked block every 2 s from the third second on must be heard as long after its push
  // as every other (within a block's length and a little), and the sound must never break.
  for (const double rate : {1.003, 0.997}) {
    SCOPED_TRACE(rate);
    Mixer m;
    m.io.setSourceGains({{"web:1", 1.0f}}, 1.0f);
    const std::vector<float> plain(512 * 2, 0.25f), marked(512 * 2, 0.75f);
    uint64_t pushed = 0;
    int64_t markedAt = -1;  // the frame of the mixer's clock the marked block was pushed at
    bool heard = true;
    std::vector<int64_t> delays;
    int silent = 0;
    for (int cycle = 0; cycle < 2000; ++cycle) {
      while (static_cast<double>(pushed) <= cycle * 480 * rate) {
        const bool mark = cycle >= 300 && cycle % 200 == 100 && heard;
        if (mark) markedAt = int64_t(cycle) * 480, heard = false;
        m.io.pushSourceSamples("web:1", (mark ? marked : plain).data(), 512);
        pushed += 512;
      }
      m.cycle();
      for (int i = 0; i < 480; ++i) {
        const float v = m.master[size_t(i) * 2];
        if (cycle >= 100) silent += v == 0;
        if (v > 0.5f && !heard) delays.push_back(int64_t(cycle) * 480 + i - markedAt), heard = true;
      }
    }
    ASSERT_GE(delays.size(), 7u);
    const auto [low, high] = std::minmax_element(delays.begin(), delays.end());
    EXPECT_LE(*high - *low, 480) << "frames between the soonest and the latest a marked block was heard";
    EXPECT_EQ(silent, 0) << "frames of silence once settled";
  }
}

TEST(MixerProgram, MasterOrItsBusGoesIntoTheEngineRing) {
  Mixer m;
  protocol::EngineHead head = protocol::engine_head(16, 16, 2, 48000, 2, 96000);
  auto sec = sys::createSection(uniqueName("eng"), protocol::engine_audio_ring_offset(head) + 96000ull * 8);
  ASSERT_TRUE(sec) << sec.error;
  std::memcpy((*sec)->data(), &head, sizeof head);
  m.io.setEngineSection((*sec)->osName(), 48000, 2, 96000);
  m.io.setSourceGains({{"s1", 0.5f}}, 1.0f);
  m.io.setRouting({{"s1", 2u}}, {0, 0.25f, 0, 0}, -1);
  m.keyLane();
  m.lanes.write(0, 4000, 0.8f);
  m.cycle();
  m.cycle();
  EXPECT_EQ((*sec)->load32(44), 3u * 480);
  const auto* ring = reinterpret_cast<const float*>((*sec)->data() + protocol::engine_audio_ring_offset(head));
  EXPECT_FLOAT_EQ(ring[2 * 480 * 2 + 10], 0.4f);
  EXPECT_NEAR(m.io.busMeter(1)[0], 100, 1);  // 0.4 on bus B at a quarter
  m.io.setRouting({{"s1", 2u}}, {0, 0.25f, 0, 0}, 1);
  m.cycle();
  EXPECT_FLOAT_EQ(ring[3 * 480 * 2 + 10], 0.1f);
}

TEST(SoundSummary, EveryTenSecondsWhenAskedForOrWhenSomethingBroke) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / uniqueName("log");
  fs::create_directories(dir);
  const fs::path log = dir / "tavonel.log";
  ASSERT_TRUE(tavonel::openLog(log));
  auto count = [&](const std::string& part) {
    std::ifstream in(log);
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l.find(part) != std::string::npos;
    return n;
  };
  for (const char* value : {static_cast<const char*>("1"), static_cast<const char*>(nullptr)}) {
    if (value) setenv("TAVONEL_SOUND_LOG", value, 1);
    else unsetenv("TAVONEL_SOUND_LOG");
    Mixer m;
    for (int i = 0; i < 2200; ++i) m.cycle();  // 22 s of cycles, no breaks
  }
  EXPECT_EQ(count("sound (heard) in the last 10 s: no breaks; queued 0 ms on average, 0 ms at most; device 0 ms"), 2);
  // A break is logged once when it happens and counted in the next summary.
  Mixer m;
  m.keyLane();
  m.feed(30000);
  m.feed(30000);
  for (int i = 0; i < 1000; ++i) m.cycle();
  tavonel::closeLog();
  EXPECT_EQ(count("sound: s1 skipped 565 ms (queue too long)"), 1);
  EXPECT_EQ(count("sound (heard) in the last 10 s: s1 ran dry x1; s1 skipped x2; queued"), 1);
  fs::remove_all(dir);
}

TEST(SoundDevice, PlaysTheMasterThroughTheSoundSystem) {
  // SDL's disk driver stands in for the speakers and writes what it plays to a file.
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / uniqueName("disk");
  fs::create_directories(dir);
  const fs::path file = dir / "played.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  unsetenv("TAVONEL_SOUND_SIM");
  float loudest = 0;
  {
    AudioIo io;
    io.setSourceGains({{"web:1", 1.0f}}, 1.0f);
    for (int i = 0; i < 1000 && loudest < 0.25f; ++i) {
      std::vector<float> s(480 * 2, 0.25f);
      io.pushSourceSamples("web:1", s.data(), 480);
      std::this_thread::sleep_for(10ms);
      std::ifstream in(file, std::ios::binary);
      for (float v = 0; in.read(reinterpret_cast<char*>(&v), 4);) loudest = std::max(loudest, v);
    }
    EXPECT_EQ(io.deviceStatus(), "speakers");
  }
  EXPECT_FLOAT_EQ(loudest, 0.25f);
  fs::remove_all(dir);
}

// The speakers' clock against the system clock: a first reading after 30 s, and every 30 s from then on a
// line saying how far the device ran off since that first reading.
TEST(SoundDevice, TheSpeakersClockIsLoggedAgainstTheSystemClock) {
  SimulatedSound sound("clock", "render spk channels=2 rates=48000 ppm=+250 name=Speakers\n");
  ASSERT_TRUE(sound.opened);
  auto lines = [&] {
    std::vector<std::string> out;
    std::ifstream in(sound.log);
    for (std::string l; std::getline(in, l);)
      if (auto at = l.find("sound clock: "); at != std::string::npos) out.push_back(l.substr(at));
    return out;
  };
  {
    // The device plays on the fake clock, which moves as fast as the mixer asks for its next block.
    sys::FakeClock clock;
    AudioIo io(true, clock);
    for (auto until = std::chrono::steady_clock::now() + 20s; lines().size() < 2 && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(10ms);
  }
  tavonel::closeLog();
  const std::vector<std::string> got = lines();
  ASSERT_GE(got.size(), 2u);
  double ppm[2] = {0, 0}, over[2] = {0, 0}, ms[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(std::sscanf(got[i].c_str(), "sound clock: the speakers ran %lf ppm against the system clock over %lf s (%lf ms)",
                          &ppm[i], &over[i], &ms[i]),
              3)
        << got[i];
    EXPECT_NEAR(ppm[i], 250, 1) << got[i];
  }
  EXPECT_EQ(over[0], 30) << got[0];
  EXPECT_EQ(over[1], 60) << got[1];  // against the same first reading
  EXPECT_NEAR(ms[1], 15, 0.1) << got[1];
  EXPECT_NE(got[0].find("ran +2"), std::string::npos) << got[0];
}

TEST(SoundDevice, AMissingDeviceIsReportedOnceAndTakenUpWhenItComes) {
  SimulatedSound sound("nodev", "capture mic channels=2 name=Desk Microphone\n");
  ASSERT_TRUE(sound.opened);
  auto waitFor = [](auto done) {
    for (int i = 0; i < 1500 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  };
  {
    AudioIo io;
    EXPECT_TRUE(waitFor([&] { return io.deviceStatus() == "no speakers or headphones"; }));
    // With nothing to play on, the mix still runs: Program reaches the engine ring and the meters.
    protocol::EngineHead head = protocol::engine_head(16, 16, 2, 48000, 2, 96000);
    auto sec = sys::createSection(uniqueName("eng"), protocol::engine_audio_ring_offset(head) + 96000ull * 8);
    ASSERT_TRUE(sec) << sec.error;
    std::memcpy((*sec)->data(), &head, sizeof head);
    io.setEngineSection((*sec)->osName(), 48000, 2, 96000);
    io.setSourceGains({{"web:1", 1.0f}}, 1.0f);
    float left = 0, right = 0, loudest = 0;
    const auto* ring = reinterpret_cast<const float*>((*sec)->data() + protocol::engine_audio_ring_offset(head));
    for (int i = 0; i < 450; ++i) {  // 4.5 s: two more attempts, 2 seconds apart
      std::vector<float> s(480 * 2, 0.25f);
      io.pushSourceSamples("web:1", s.data(), 480);
      std::this_thread::sleep_for(10ms);
      // The meter falls back between pushes a busy machine spaces out: its highest reading counts.
      if (i >= 200) {
        float l = 0, r = 0;
        io.masterLevels(l, r);
        left = std::max(left, l);
        right = std::max(right, r);
      }
    }
    const uint32_t written = (*sec)->load32(44);
    for (uint32_t f = 0; f < std::min<uint32_t>(written, 96000); ++f) loudest = std::max(loudest, ring[f * 2]);
    EXPECT_GT(written, 48000u * 3) << "frames of Program written in 4.5 s";
    EXPECT_FLOAT_EQ(loudest, 0.25f);
    EXPECT_GT(left, 0.2f);
    std::ofstream(sound.sim) << "render spk channels=2 rates=48000 name=Desk Speakers\n";
    EXPECT_TRUE(waitFor([&] { return io.deviceStatus() == "speakers"; }));
  }
  tavonel::closeLog();
  std::ifstream in(sound.log);
  int warnings = 0, playing = 0;
  for (std::string l; std::getline(in, l);) {
    warnings += l.find("[warn] sound: no speakers or headphones") != std::string::npos;
    playing += l.find("sound: playing on speakers") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(playing, 1);
}
