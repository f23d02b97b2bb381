// The mixer's ends of other producers: a plug-in slot's shared ring processed by a stand-in for the
// engine's plug-in thread, a simulated capture device converted and resampled into the mix, unplugged
// and plugged in again, and the extra Program device with its queue between two clocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "app/platform/audio/audio_io.h"
#include "app/platform/audio/device_capture.h"
#include "app/platform/audio/extra_output.h"
#include "app/platform/audio/plugin_ring.h"
#include "app/shell/log.h"
#include "sys/tests/temp_folder.h"

using namespace std::chrono_literals;
using namespace tavonel::platform;
namespace fs = std::filesystem;

namespace {

std::string captureName(const char* tag) {
  static int n = 0;
  return std::string("tvn-plug-") + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(n++);
}

// A "TVNL" ring as the engine makes it, and the engine's side of it: whole blocks of 256 frames,
// halved, by hand (`engine`) or by a thread (`serve`) that sleeps until the port's write wakes it and
// never looks on its own, so a port that forgot the wake would leave it asleep.
struct Ring {
  std::shared_ptr<sys::Section> s;
  static constexpr uint32_t kCap = 48000;
  std::atomic<bool> quit{false};
  std::thread thread;
  // All four counters start at `start`.
  explicit Ring(uint32_t start = 0) {
    auto r = sys::createSection(captureName("ring"), 64 + uint64_t(kCap) * 16);
    if (!r) throw std::runtime_error(r.error);
    s = *r;
    std::memcpy(s->data(), "TVNL", 4);
    s->put32(8, kCap);
    s->put32(12, 256);
    for (uint64_t at : {16, 20, 24, 28}) s->put32(at, start);
  }
  ~Ring() {
    quit = true;
    // A wake alone is lost when the thread has looked at the write counter but not yet gone to sleep on
    // it: it would then sleep for the hour. Moving the counter makes that sleep return at once.
    s->store32(16, s->load32(16) + 1);
    s->wake32(16);
    if (thread.joinable()) thread.join();
  }
  float* in() { return reinterpret_cast<float*>(s->data() + 64); }
  float* out() { return in() + kCap * 2; }
  uint32_t pending() const { return s->load32(16) - s->load32(20); }
  void engine() {
    while (pending() >= 256) {
      const uint32_t r = s->load32(20), w = s->load32(24);
      for (uint32_t i = 0; i < 256; ++i)
        for (int c = 0; c < 2; ++c) out()[((w + i) % kCap) * 2 + c] = 0.5f * in()[((r + i) % kCap) * 2 + c];
      s->store32(20, r + 256);
      s->store32(24, w + 256);
      s->wake32(24);
    }
  }
  void serve() {
    thread = std::thread([this] {
      while (!quit) {
        const uint32_t w = s->load32(16);
        engine();
        if (s->load32(16) == w) s->wait32(16, w, std::chrono::hours(1));
      }
    });
  }
  // Waits until the thread has taken every whole block written.
  bool caughtUp() {
    for (auto end = std::chrono::steady_clock::now() + 10s; pending() >= 256;) {
      if (std::chrono::steady_clock::now() >= end) return false;
      s->wait32(24, s->load32(24), 100ms);
    }
    return true;
  }
  // Output that arrives without input: `frames` frames of the values first, first + 1, ...
  void burst(uint32_t frames, float first) {
    const uint32_t w = s->load32(24);
    for (uint32_t i = 0; i < frames; ++i)
      out()[((w + i) % kCap) * 2] = out()[((w + i) % kCap) * 2 + 1] = first + static_cast<float>(i);
    s->store32(24, w + frames);
  }
};

// Frames of the values start + 1, start + 2, ...
std::vector<float> ramp(uint32_t n, uint32_t start) {
  std::vector<float> b(size_t(n) * 2);
  for (uint32_t i = 0; i < n; ++i) b[i * 2] = b[i * 2 + 1] = static_cast<float>(start + i + 1);
  return b;
}
// What a halving slot plays at frame t of a ramp from 0 when it delays by `delay` frames.
float halvedRamp(uint32_t t, uint32_t delay) { return t < delay ? 0.0f : 0.5f * static_cast<float>(t - delay + 1); }

// Source "a" of a mixer, pushed 480 frames a cycle after a first 2,000 that prime it, so that the mixer
// plays its frame t at master frame t; silent but for clicks of 0.5 at the frames asked for.
struct ClickSource {
  sys::FakeClock clock;
  AudioIo io{false, clock};
  uint64_t pushed = 0, played = 0;
  std::vector<uint64_t> clicks;
  ClickSource() { io.setSourceGains({{"a", 1.0f}}, 1.0f); }
  // One cycle of 480 frames, then every ring's engine takes what waits; adds the master frames that
  // sounded, with their value, to `heard`.
  void cycle(const std::vector<Ring*>& rings, std::vector<std::pair<uint64_t, float>>& heard) {
    const uint32_t frames = pushed == 0 ? 2000 : 480;
    std::vector<float> s(size_t(frames) * 2, 0.0f);
    for (uint64_t c : clicks)
      if (c >= pushed && c < pushed + frames) s[(c - pushed) * 2] = s[(c - pushed) * 2 + 1] = 0.5f;
    io.pushSourceSamples("a", s.data(), frames);
    pushed += frames;
    std::vector<float> out;
    io.mixCycle(480, out);
    for (Ring* r : rings) r->engine();
    for (uint32_t i = 0; i < 480; ++i)
      if (out[i * 2] != 0.0f) heard.push_back({played + i, out[i * 2]});
    played += 480;
    clock.advance(10ms);
  }
};

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream(p.string() + ".tmp") << text;
  fs::rename(p.string() + ".tmp", p);
}

int countLines(const fs::path& p, const std::string& part) {
  std::ifstream in(p);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += l.find(part) != std::string::npos;
  return n;
}

template <class F>
bool waitFor(F done, std::chrono::milliseconds limit = 10s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

}  // namespace

TEST(PluginRings, APortPlaysEveryFrame1536FramesLaterWhateverTheBlock) {
  // The counters start 2,000 frames short of their wrap at 2^32, and the engine made 700 frames of
  // output before the port existed: those are never played.
  struct Case {
    uint32_t n;
    bool woken;  // the engine's thread answers the port's wake, else the engine runs between blocks
  } cases[] = {{100, false}, {256, true}, {480, false}, {480, true}, {1024, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("blocks of " + std::to_string(c.n) + (c.woken ? ", woken engine" : ""));
    Ring ring(0u - 2000);
    ring.burst(700, 9000.0f);
    PluginRingPort port(ring.s->osName(), ring.s->size());
    ASSERT_TRUE(port.hasView());
    if (c.woken) ring.serve();
    for (uint32_t sent = 0; sent < 6000; sent += c.n) {
      auto b = ramp(c.n, sent);
      port.process(b.data(), c.n);
      for (uint32_t i = 0; i < c.n; ++i) ASSERT_EQ(b[i * 2], halvedRamp(sent + i, 1536)) << "frame " << sent + i;
      if (c.woken) ASSERT_TRUE(ring.caughtUp()) << "the port's write did not wake the engine";
      else ring.engine();
    }
    EXPECT_EQ(port.takeLag(), 0u);
  }
}

TEST(PluginRings, AnEngineThatFallsBehindCostsSilenceOnceAndTheDelayComesBack) {
  // The engine keeps up for six blocks, then takes nothing until the port runs short, then keeps up
  // again. The short block plays what there was, then silence; the port starts again from 1,536 silent
  // frames, and when the engine's backlog comes it is more than the block and 2,048 frames, so it is cut
  // to the newest 1,536: the delay is 1,536 again, plus the frames that had not made a block of the
  // engine's yet.
  struct Case {
    uint32_t n, silentFrom, playsAgainAt, delayAfter;
  } cases[] = {
      {256, 3072, 3328, 1536},  // the 13th block finds nothing; every frame sent was in a whole block
      {480, 4352, 4800, 1728},  // the 10th finds 32 frames; 192 of the 4,800 sent did not make a block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("blocks of " + std::to_string(c.n));
    Ring ring;
    PluginRingPort port(ring.s->osName(), ring.s->size());
    uint32_t lags = 0;
    for (uint32_t sent = 0, cycle = 0; sent < c.playsAgainAt + 4000; sent += c.n, ++cycle) {
      auto b = ramp(c.n, sent);
      port.process(b.data(), c.n);
      const uint32_t lag = port.takeLag();
      if (lag) {
        EXPECT_EQ(port.queuedFrames(), 1536u);
      }
      lags += lag;
      for (uint32_t i = 0; i < c.n; ++i) {
        const uint32_t t = sent + i;
        const float want = t < c.silentFrom ? halvedRamp(t, 1536) : t < c.playsAgainAt ? 0.0f : halvedRamp(t, c.delayAfter);
        ASSERT_EQ(b[i * 2], want) << "frame " << t;
      }
      if (cycle < 6 || lags > 0) ring.engine();
    }
    EXPECT_EQ(lags, 1u);
  }
}

TEST(PluginRings, AShortOrFloodedQueueIsSetBackTo1536Frames) {
  struct Case {
    uint32_t arrives;  // frames the engine hands back at once into the empty queue of a 480-frame block
    float first;       // the first frame played
    uint32_t played, lag, queuedAfter;
  } cases[] = {
      {380, 1, 380, 1, 1536},       // 100 frames of silence, then the 1,536 silent frames of the delay
      {2528, 1, 480, 0, 2048},      // the block and 2,048 frames: all kept
      {2529, 994, 480, 0, 1056},    // one more: cut to the newest 1,536 before the take
      {5000, 3465, 480, 0, 1056},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.arrives) + " frames arrive");
    Ring ring;
    PluginRingPort port(ring.s->osName(), ring.s->size());
    std::vector<float> b(1536 * 2);
    port.process(b.data(), 1536);  // the queue's first 1,536 silent frames
    ASSERT_EQ(port.queuedFrames(), 0u);
    ring.burst(c.arrives, 1.0f);
    b = ramp(480, 0);
    port.process(b.data(), 480);
    for (uint32_t i = 0; i < 480; ++i)
      ASSERT_EQ(b[i * 2], i < c.played ? c.first + static_cast<float>(i) : 0.0f) << "frame " << i;
    EXPECT_EQ(port.takeLag(), c.lag);
    EXPECT_EQ(port.queuedFrames(), c.queuedAfter);
  }
  // A slot that cannot be mapped passes its sound through.
  PluginRingPort none("Local\\" + captureName("absent"), 768064);
  EXPECT_FALSE(none.hasView());
  auto b = ramp(4, 0);
  none.process(b.data(), 4);
  EXPECT_EQ(b, ramp(4, 0));
}

TEST(PluginRings, AChainOfKSlotsDelaysItsSourceByKTimes1536Frames) {
  for (size_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(std::to_string(k) + " slots");
    std::vector<std::unique_ptr<Ring>> rings;
    std::vector<Ring*> engines;
    std::vector<PluginSlotRef> chain;
    for (size_t i = 0; i < k; ++i) {
      rings.push_back(std::make_unique<Ring>());
      engines.push_back(rings.back().get());
      chain.push_back({"slot" + std::to_string(i), rings.back()->s->osName(), rings.back()->s->size()});
    }
    ClickSource src;
    src.io.setPluginChains({{"a", chain}});
    src.clicks = {1000};
    std::vector<std::pair<uint64_t, float>> heard;
    while (src.played < 1000 + k * 1536 + 960) src.cycle(engines, heard);
    EXPECT_EQ(heard, (std::vector<std::pair<uint64_t, float>>{{1000 + k * 1536, std::ldexp(0.5f, -int(k))}}));
    std::map<std::string, uint32_t> lag;
    src.io.takePluginLag(lag);
    EXPECT_TRUE(lag.empty());
  }
}

TEST(PluginRings, AChainCountsTheLateSlotAndStartsAReopenedSectionAfresh) {
  using Heard = std::vector<std::pair<uint64_t, float>>;
  Ring one, two;
  ClickSource src;
  src.io.setPluginChains({{"a", {{"slot1", one.s->osName(), one.s->size()}, {"slot2", two.s->osName(), two.s->size()}}}});
  Heard heard;
  for (int i = 0; i < 10; ++i) src.cycle({&one, &two}, heard);
  std::map<std::string, uint32_t> lag;
  src.io.takePluginLag(lag);
  EXPECT_TRUE(lag.empty());

  // The first slot's engine stops: the chain runs short, counted on that slot alone.
  for (int i = 0; i < 8 && lag.empty(); ++i) {
    src.cycle({&two}, heard);
    src.io.takePluginLag(lag);
  }
  EXPECT_EQ(lag, (std::map<std::string, uint32_t>{{"slot1", 1}}));

  // Its engine restarted, the slot comes back on a section of another name: the port over the old one
  // is given up and the new one delays by 1,536 frames from its first block, as the second slot still
  // does.
  Ring three;
  src.io.setPluginChains({{"a", {{"slot1", three.s->osName(), three.s->size()}, {"slot2", two.s->osName(), two.s->size()}}}});
  const uint32_t oldWritten = one.s->load32(16);
  const uint64_t reopenedAt = src.played;
  heard.clear();
  const uint64_t click = src.pushed + 100;
  src.clicks = {click};
  while (src.played < click + 3072 + 960) src.cycle({&three, &two}, heard);
  EXPECT_EQ(heard, (Heard{{click + 3072, 0.125f}}));
  EXPECT_EQ(one.s->load32(16), oldWritten);
  EXPECT_EQ(three.s->load32(16), src.played - reopenedAt);

  // A slot that leaves the chain (bypassed) is not fed; one that cannot be mapped passes its sound on.
  src.io.setPluginChains({{"a", {{"ghost", "Local\\" + captureName("absent"), 768064},
                                 {"slot1", three.s->osName(), three.s->size()}}}});
  const uint32_t bypassed = two.s->load32(16);
  heard.clear();
  const uint64_t again = src.pushed + 100;
  src.clicks = {again};
  while (src.played < again + 1536 + 960) src.cycle({&three, &two}, heard);
  EXPECT_EQ(heard, (Heard{{again + 1536, 0.25f}}));
  EXPECT_EQ(two.s->load32(16), bypassed);
  lag.clear();
  src.io.takePluginLag(lag);
  EXPECT_TRUE(lag.empty());
}

TEST(DeviceCaptures, ConvertAndResampleToFortyEightKilohertz) {
  // 441 frames of 16-bit mono at 44.1 kHz become 480 stereo frames with left equal to right.
  sys::sound::Packet p;
  p.frames = 441;
  p.bytes.resize(441 * 2);
  for (uint32_t i = 0; i < 441; ++i) {
    int16_t v = static_cast<int16_t>(i * 64);
    std::memcpy(&p.bytes[i * 2], &v, 2);
  }
  Resampler rs;
  rs.rate = 44100;
  std::vector<float> out;
  convertPacket(p, 1, sys::sound::SampleFormat::I16, rs, out);
  ASSERT_NEAR(out.size() / 2.0, 480, 1);
  for (size_t i = 0; i < out.size() / 2; ++i) ASSERT_EQ(out[i * 2], out[i * 2 + 1]);
  // Linear between neighbours: output frame k sits at input position k x 44100 / 48000 - 1.
  const double pos = 100 * 44100.0 / 48000 - 1;
  EXPECT_NEAR(out[200], pos * 64 / 32768, 1e-6);
  // The phase carries into the next packet: 100 packets give 48,000 frames, give or take one.
  size_t total = out.size() / 2;
  for (int k = 1; k < 100; ++k) {
    out.clear();
    convertPacket(p, 1, sys::sound::SampleFormat::I16, rs, out);
    total += out.size() / 2;
  }
  EXPECT_NEAR(static_cast<double>(total), 48000, 1);
  // A silent packet gives zeros (after the step from the last sound); 32-bit integers read at full scale 1.0.
  p.silent = true;
  out.clear();
  convertPacket(p, 1, sys::sound::SampleFormat::I16, rs, out);
  EXPECT_EQ(*std::max_element(out.begin() + 4, out.end()), 0.0f);
  sys::sound::Packet q;
  q.frames = 1;
  int32_t two[2] = {-2147483647 - 1, 1073741824};
  q.bytes.resize(8);
  std::memcpy(q.bytes.data(), two, 8);
  Resampler flat;
  out.clear();
  convertPacket(q, 2, sys::sound::SampleFormat::I32, flat, out);
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.5f}));
}

TEST(DeviceCaptures, ASimulatedMicrophoneIsMixedAndSurvivesUnplugging) {
  systest::TempFolder dir;
  const fs::path sim = dir / "devices.txt", log = dir / "tavonel.log";
  ASSERT_TRUE(tavonel::openLog(log));
  const std::string mic = "capture mic1 channels=1 rates=44100 formats=I16 tone=440 mix=44100 name=Desk Microphone\n";
  writeFile(sim, mic);
  setenv("TAVONEL_SOUND_SIM", sim.c_str(), 1);
  sys::FakeClock clock;
  AudioIo io(false, clock);
  io.setSourceGains({{"ch:mic", 1.0f}}, 1.0f);
  io.setCaptureChannels({{"ch:mic", "Desk Microphone", false}, {"ch:gone", "No Such Device", false}});
  std::vector<float> out;
  auto cycle = [&] {
    io.mixCycle(480, out);
    std::this_thread::sleep_for(10ms);
  };
  float peak = 0;
  ASSERT_TRUE(waitFor([&] {
    cycle();
    for (uint32_t i = 0; i < 480; ++i) {
      EXPECT_EQ(out[i * 2], out[i * 2 + 1]);  // one channel gives left and right alike
      peak = std::max(peak, std::fabs(out[i * 2]));
    }
    return peak > 0.45f && io.channelState("ch:mic") == 1;
  })) << "the microphone never reached the mix";
  EXPECT_LT(peak, 0.51f);  // the simulated tone is at 0.5
  EXPECT_TRUE(waitFor([&] { cycle(); return io.captureStatus("ch:gone") == "device not found (unplugged?)"; }));

  // Unplugged while streaming, then absent, then back.
  writeFile(sim, "# nothing plugged in\n");
  EXPECT_TRUE(waitFor([&] { cycle(); return io.captureStatus("ch:mic") == "the device stopped (unplugged?)"; }));
  EXPECT_TRUE(waitFor([&] { cycle(); return io.captureStatus("ch:mic") == "device not found (unplugged?)"; }, 15s));
  writeFile(sim, mic);
  EXPECT_TRUE(waitFor([&] { cycle(); return io.captureStatus("ch:mic").empty(); }, 15s));
  EXPECT_TRUE(waitFor([&] { cycle(); return io.channelState("ch:mic") == 1; }));
  io.setCaptureChannels({});
  cycle();
  tavonel::closeLog();
  EXPECT_EQ(countLines(log, "audio input \"No Such Device\": device not found (unplugged?)"), 1);
  EXPECT_EQ(countLines(log, "audio input \"Desk Microphone\": the device stopped (unplugged?)"), 1);
  EXPECT_EQ(countLines(log, "audio input \"Desk Microphone\": working again"), 1);

  // No sound system at all: the strip says so in this system's own words.
  setenv("TAVONEL_SOUND_SIM", (dir / "no-such-devices.txt").c_str(), 1);
  AudioIo bare(false, clock);
  bare.setCaptureChannels({{"ch:mic", "Desk Microphone", false}});
  EXPECT_TRUE(waitFor([&] {
    bare.mixCycle(480, out);
    std::this_thread::sleep_for(10ms);
    return bare.captureStatus("ch:mic") == "the sound system is not available";
  }));
  unsetenv("TAVONEL_SOUND_SIM");
}

TEST(ExtraOutput, KeepsItsQueueBetweenFortyAndOneHundredTwentyMilliseconds) {
  systest::TempFolder dir;
  const fs::path sim = dir / "devices.txt", played = dir / "played.f32", log = dir / "tavonel.log";
  ASSERT_TRUE(tavonel::openLog(log));
  writeFile(sim, "render spk channels=2 rates=48000 name=Speakers\nrender desk channels=2 rates=48000 file=" +
                     played.string() + " name=Desk Speakers\n");
  setenv("TAVONEL_SOUND_SIM", sim.c_str(), 1);
  EXPECT_EQ(listOutputDevices(), (std::vector<std::string>{"Speakers", "Desk Speakers"}));
  {
    ExtraSoundOutput missing("Hall");
    EXPECT_TRUE(waitFor([&] { return missing.status() == "is not connected"; }));
    // A slower device lets the queue grow until more than 120 ms wait, then it is cut to 60 ms.
    std::vector<float> block(480 * 2, 0.25f);
    for (int i = 0; i < 12; ++i) missing.push(block.data(), 480);
    EXPECT_EQ(missing.queued(), 5760u);
    missing.push(block.data(), 480);
    EXPECT_EQ(missing.queued(), 2880u);
  }
  // Through the mixer: the extra device plays the master even with the speakers' monitor off.
  sys::FakeClock clock;
  AudioIo io(false, clock);
  io.setSourceGains({{"a", 1.0f}}, 1.0f);
  io.setMonitor(false);
  io.setProgramOut("Desk Speakers");
  std::vector<float> out;
  auto cycle = [&] {
    std::vector<float> s(2000 * 2, 0.5f);
    io.pushSourceSamples("a", s.data(), 2000);
    io.mixCycle(480, out);
    clock.advance(10ms);
    std::this_thread::sleep_for(10ms);
  };
  auto loudest = [&] {
    std::ifstream in(played, std::ios::binary);
    float v = 0, most = 0;
    while (in.read(reinterpret_cast<char*>(&v), 4)) most = std::max(most, v);
    return most;
  };
  EXPECT_TRUE(waitFor([&] {
    cycle();
    return loudest() == 0.5f;
  })) << "the master never played on the extra device";
  EXPECT_TRUE(io.hasProgramOut());
  io.setProgramOut("");  // "Off" removes the output and joins its thread
  cycle();
  EXPECT_FALSE(io.hasProgramOut());
  tavonel::closeLog();
  EXPECT_EQ(countLines(log, "Program sound on \"Hall\": is not connected"), 1);
  EXPECT_EQ(countLines(log, "Program sound also plays on \"Desk Speakers\""), 1);
  unsetenv("TAVONEL_SOUND_SIM");
}
