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

// A "TVNL" ring as the engine makes it, and the engine's side of it: everything queued once 256 frames
// are, halved, by a thread that sleeps until the port wakes it (as the engine's plug-in thread does),
// or by hand.
struct Ring {
  std::shared_ptr<sys::Section> s;
  static constexpr uint32_t kCap = 48000;
  std::atomic<bool> serving{false}, quit{false};
  std::thread thread;
  Ring() {
    auto r = sys::createSection(captureName("ring"), 64 + uint64_t(kCap) * 16);
    if (!r) throw std::runtime_error(r.error);
    s = *r;
    std::memcpy(s->data(), "TVNL", 4);
    s->put32(8, kCap);
    s->put32(12, 256);
  }
  ~Ring() {
    quit = true;
    s->wake32(16);
    if (thread.joinable()) thread.join();
  }
  float* in() { return reinterpret_cast<float*>(s->data() + 64); }
  float* out() { return in() + kCap * 2; }
  void engine() {
    const uint32_t r = s->load32(20), n = s->load32(16) - r, w = s->load32(24);
    if (n < 256) return;
    for (uint32_t i = 0; i < n; ++i)
      for (int c = 0; c < 2; ++c) out()[((w + i) % kCap) * 2 + c] = 0.5f * in()[((r + i) % kCap) * 2 + c];
    s->store32(20, r + n);
    s->store32(24, w + n);
    s->wake32(24);
  }
  // The thread; `serving` false makes it fall behind (it takes nothing until it is true again).
  void serve() {
    serving = true;
    thread = std::thread([this] {
      while (!quit) {
        const uint32_t w = s->load32(16);
        if (serving) engine();
        if (s->load32(16) == w) s->wait32(16, w, std::chrono::milliseconds(20));
      }
    });
  }
  // Output that arrives without input, as many frames as asked.
  void burst(uint32_t frames, float v) {
    uint32_t w = s->load32(24);
    for (uint32_t i = 0; i < frames; ++i) out()[((w + i) % kCap) * 2] = out()[((w + i) % kCap) * 2 + 1] = v;
    s->store32(24, w + frames);
  }
};

std::vector<float> ramp(uint32_t n, uint32_t start) {
  std::vector<float> b(size_t(n) * 2);
  for (uint32_t i = 0; i < n; ++i) b[i * 2] = b[i * 2 + 1] = static_cast<float>(start + i + 1);
  return b;
}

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

TEST(PluginRings, BlocksComeBackAtOnceAndLateSoundIsDropped) {
  Ring ring;
  ring.burst(700, 9.0f);  // produced before the port existed: never played
  PluginRingPort port(ring.s->osName(), ring.s->size());
  ASSERT_TRUE(port.hasView());
  // The stand-in engine may wait for a core on a busy machine: the port waits for it as long as it takes,
  // except where it is meant to fall behind.
  port.setAnswerWait(60s);
  ring.serve();
  // A block of 480 frames comes back halved in the same call: the slot adds no delay.
  uint32_t sent = 0;
  for (int cycle = 0; cycle < 20; ++cycle) {
    auto b = ramp(480, sent);
    port.process(b.data(), 480);
    for (uint32_t i = 0; i < 480; ++i) ASSERT_EQ(b[i * 2], 0.5f * static_cast<float>(sent + i + 1)) << "frame " << sent + i;
    sent += 480;
  }
  EXPECT_EQ(port.takeLag(), 0u);

  // The engine falls behind: the block is silence and counted. What it hands back late is played a block
  // late, and from then on the slot keeps that one block of slack: no second gap, never more delay.
  ring.serving = false;
  port.setAnswerWait(20ms);
  auto b = ramp(480, sent);
  port.process(b.data(), 480);
  EXPECT_EQ(*std::max_element(b.begin(), b.end()), 0.0f);
  EXPECT_EQ(port.takeLag(), 1u);
  sent += 480;
  ring.serving = true;
  port.setAnswerWait(60s);
  ring.s->wake32(16);
  ASSERT_TRUE(waitFor([&] { return ring.s->load32(20) == ring.s->load32(16); }));
  for (int cycle = 0; cycle < 3; ++cycle) {
    b = ramp(480, sent);
    port.process(b.data(), 480);
    for (uint32_t i = 0; i < 480; ++i)
      ASSERT_EQ(b[i * 2], 0.5f * static_cast<float>(sent - 480 + i + 1)) << "frame " << sent + i;
    sent += 480;
  }
  EXPECT_EQ(port.takeLag(), 0u);
  EXPECT_LE(port.queuedFrames(), 480u);

  // Blocks smaller than the engine's 256 wait for it to fill one: they come back one block late.
  Ring small;
  small.serve();
  PluginRingPort p2(small.s->osName(), small.s->size());
  p2.setAnswerWait(60s);
  sent = 0;
  for (int cycle = 0; cycle < 12; ++cycle) {
    b = ramp(100, sent);
    p2.process(b.data(), 100);
    for (uint32_t i = 0; i < 100; ++i) {
      const uint32_t t = sent + i;
      ASSERT_EQ(b[i * 2], t < 256 ? 0.0f : 0.5f * static_cast<float>(t - 256 + 1)) << "frame " << t;
    }
    sent += 100;
  }
  EXPECT_EQ(p2.takeLag(), 0u);

  // An engine that never answers: every block is silence and counted.
  Ring dead;
  PluginRingPort p3(dead.s->osName(), dead.s->size());
  for (int cycle = 0; cycle < 3; ++cycle) {
    b = ramp(480, 0);
    p3.process(b.data(), 480);
    EXPECT_EQ(*std::max_element(b.begin(), b.end()), 0.0f);
  }
  EXPECT_EQ(p3.takeLag(), 3u);

  // A slot that cannot be mapped passes its sound through.
  PluginRingPort none("Local\\" + captureName("absent"), 768064);
  EXPECT_FALSE(none.hasView());
  b = ramp(4, 0);
  none.process(b.data(), 4);
  EXPECT_EQ(b[6], 4.0f);
}

TEST(PluginRings, ChainsDelayTheirSourceAndReportLag) {
  Ring one, two;
  sys::FakeClock clock;
  AudioIo io(false, clock);
  io.setSourceGains({{"a", 1.0f}}, 1.0f);
  io.setPluginChains({{"a", {{"slot1", one.s->osName(), one.s->size()}, {"slot2", two.s->osName(), two.s->size()}}}});
  one.serve();
  two.serve();
  std::vector<float> out;
  // The two slots add no delay: the sound comes in the first block, or, where a stand-in engine was late
  // for a block (a busy machine), one block later for each such block, and those are counted.
  int firstSound = -1, lateBlocks = 0;
  std::map<std::string, uint32_t> lag;
  for (int cycle = 0; cycle < 12 && firstSound < 0; ++cycle) {
    std::vector<float> s(2000 * 2, 0.5f);
    io.pushSourceSamples("a", s.data(), 2000);
    io.mixCycle(480, out);
    for (uint32_t i = 0; i < 480 && firstSound < 0; ++i)
      if (out[i * 2] != 0) firstSound = cycle * 480 + static_cast<int>(i);
    io.takePluginLag(lag);
    if (firstSound < 0 && !lag.empty()) ++lateBlocks;
    lag.clear();
    clock.advance(10ms);
  }
  EXPECT_EQ(firstSound, 480 * lateBlocks);
  // An engine that stops processing makes the chain run short: counted per slot.
  one.serving = false;
  for (int cycle = 0; cycle < 8; ++cycle) {
    std::vector<float> s(2000 * 2, 0.5f);
    io.pushSourceSamples("a", s.data(), 2000);
    io.mixCycle(480, out);
    clock.advance(10ms);
  }
  io.takePluginLag(lag);
  EXPECT_GE(lag["slot1"], 1u);
  io.takePluginLag(lag);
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

TEST(DeviceCaptures, DesktopAudioIsTheMonitorOfTheOutput) {
  systest::TempFolder dir;
  const fs::path sim = dir / "devices.txt";
  writeFile(sim, "capture mic1 channels=1 name=Desk Microphone\n");
  setenv("TAVONEL_SOUND_SIM", sim.c_str(), 1);
  sys::FakeClock clock;
  AudioIo io(false, clock);
  io.setSourceGains({{"ch:desk", 1.0f}}, 1.0f);
  io.setCaptureChannels({{"ch:desk", "", true}});
  std::vector<float> out;
  auto cycle = [&] {
    io.mixCycle(480, out);
    std::this_thread::sleep_for(10ms);
  };
  // Without a monitor source there is no Desktop Audio: the sentence the operator is shown.
  EXPECT_TRUE(waitFor([&] {
    cycle();
    return io.captureStatus("ch:desk") == "Desktop Audio needs Windows 10 version 2004 or later";
  }));
  writeFile(sim, "capture mic1 channels=1 name=Desk Microphone\ncapture mon channels=2 tone=1000 name=Monitor of Speakers\n");
  float peak = 0;
  EXPECT_TRUE(waitFor([&] {
    cycle();
    for (float v : out) peak = std::max(peak, v);
    return io.captureStatus("ch:desk").empty() && peak > 0.45f;
  }, 15s));
  // Switching the channel to a device makes a new capture.
  io.setCaptureChannels({{"ch:desk", "Desk Microphone", false}});
  EXPECT_TRUE(waitFor([&] {
    cycle();
    return io.channelState("ch:desk") == 1;
  }));
  unsetenv("TAVONEL_SOUND_SIM");
}
