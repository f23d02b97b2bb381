// Exclusive captures and the exclusive output on simulated devices (and once on SDL2's disk driver):
// resampling without drift, channel pairs, format choice and refusals, and Program's ring played out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/exclusive.h"
#include "core/sections.h"
#include "main/tests/engine_test_kit.h"

using namespace std::chrono_literals;
using namespace engine::audio;

namespace {

struct SimDevices {
  systest::TempFolder dir{"snd"};
  std::string file = dir.str("devices.txt");
  explicit SimDevices(const std::string& text) {
    write(text);
    setenv("TAVONEL_SOUND_SIM", file.c_str(), 1);
  }
  ~SimDevices() { unsetenv("TAVONEL_SOUND_SIM"); }
  void write(const std::string& text) { std::ofstream(file) << text; }
};

std::string eventsText(sys::Receiver<engine::Event>& rx) {
  std::string all;
  while (auto e = rx.tryRecv()) all += e->line + "\n";
  return all;
}

// Runs one capture on a fake clock until `seconds` of device time have passed.
std::shared_ptr<engine::sources::SourceSound> captureFor(const std::string& device, uint32_t pair, double seconds,
                                                          std::string* events = nullptr) {
  sys::FakeClock clock;
  auto t0 = clock.now();
  auto registry = std::make_shared<CaptureRegistry>();
  auto [tx, rx] = sys::makeChannel<engine::Event>();
  CaptureJob job{"cap", device, pair, registry, std::make_shared<std::atomic<bool>>(false), tx, &clock};
  auto stop = job.stop;
  std::shared_ptr<engine::sources::SourceSound> q;
  std::atomic<bool> ended{false};
  std::thread t([&ended, job = std::move(job)]() mutable {
    capture_thread(std::move(job));
    ended = true;
  });
  // Fake time may run ahead of a busy machine's capture thread: once its queue shows, the capture still
  // gets a tenth of a second of fake time, all within a limit in real time.
  const auto realEnd = std::chrono::steady_clock::now() + 20s;
  int after = 0;
  while ((clock.now() - t0 < std::chrono::duration<double>(seconds) || (after < 100 && !ended)) &&
         std::chrono::steady_clock::now() < realEnd) {
    std::this_thread::sleep_for(1ms);
    clock.advance(1ms);  // also for a capture that never waits on its device
    std::lock_guard lk(registry->mu);
    if (!q && registry->queues.count("cap")) q = registry->queues["cap"];
    if (q) ++after;
  }
  stop->store(true);
  t.join();
  EXPECT_TRUE(registry->queues.empty());  // a capture takes its queue out when it ends
  if (events) *events = eventsText(rx);
  return q;
}

}  // namespace

TEST(ExclusiveCapture, A44kDeviceIsResampledTo48kWithoutDriftOverAMinute) {
  SimDevices sim("capture mic44 channels=2 rates=44100 formats=I16 tone=440 name=Desk Mic\n");
  std::string events;
  auto q = captureFor("mic44", 0, 60.0, &events);
  ASSERT_TRUE(q);
  EXPECT_NE(events.find("audio input (exclusive): 44100 Hz, 2 channels, I16, 441 frames per period, channels 1-2"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find(R"({"event":"capture","id":"cap","ok":true,"error":null})"), std::string::npos) << events;
  std::lock_guard lk(q->mu);
  ASSERT_GE(q->total_frames, 60u * 48000);
  EXPECT_EQ(q->samples.size(), 48000u);  // nobody drained it: the newest half second stays
  // Every kept frame sits exactly where a 48 kHz copy of the device's tone has it: any drift of the
  // resampler would have moved its phase by the end of the minute.
  const uint64_t front = q->total_frames - q->samples.size() / 2;
  double worst = 0;
  for (size_t i = 0; i < q->samples.size() / 2; ++i) {
    double want = 0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(front + i) / 48000.0);
    worst = std::max(worst, std::fabs(q->samples[i * 2] - want));
  }
  EXPECT_LT(worst, 0.003);
}

TEST(ExclusiveCapture, PairsPickChannelsAndMonoFeedsBothSides) {
  SimDevices sim(
      "capture quad channels=4 rates=48000 tone=1000\n"
      "capture stereo channels=2 rates=48000 tone=1000\n"
      "capture mono channels=1 rates=48000 tone=1000\n");
  struct Case {
    const char* device;
    uint32_t pair;
    double left, right;  // peak of each side: channel c plays at 0.5 / (c + 1)
  } cases[] = {{"quad", 1, 0.5 / 3, 0.5 / 4}, {"stereo", 1, 0.25, 0.25}, {"mono", 0, 0.5, 0.5}};
  for (auto& c : cases) {
    auto q = captureFor(c.device, c.pair, 1.0);
    ASSERT_TRUE(q) << c.device;
    std::lock_guard lk(q->mu);
    float l = 0, r = 0;
    for (size_t i = 0; i + 1 < q->samples.size(); i += 2) {
      l = std::max(l, std::fabs(q->samples[i]));
      r = std::max(r, std::fabs(q->samples[i + 1]));
    }
    EXPECT_NEAR(l, c.left, 0.01) << c.device;
    EXPECT_NEAR(r, c.right, 0.01) << c.device;
  }
}

TEST(ExclusiveOpen, RefusalsNameTheFormatAndAbsurdRequestsAreRefused) {
  SimDevices sim(
      "render f32only channels=2 rates=48000 formats=F32\n"
      "render i16only channels=2 rates=48000 formats=I16\n");
  sys::FakeClock clock;
  auto ok = open_exclusive(Direction::Render, "i16only", 48000, 2, clock);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)->format, SampleFormat::I16);
  struct Case {
    const char* id;
    uint32_t rate, channels;
    const char* error;
  } cases[] = {
      {"f32only", 44100, 2, "the device does not accept 44100 Hz, 2 channels in exclusive mode (I16 not supported)"},
      {"f32only", 0, 2, "the device does not accept 0 Hz, 2 channels in exclusive mode (I16 not supported)"},
      {"f32only", 48000, 4000, "the device does not accept 48000 Hz, 4000 channels in exclusive mode (I16 not supported)"},
      {"gone", 48000, 2, "no sound device has the id \"gone\""},
  };
  for (auto& c : cases) {
    auto r = open_exclusive(Direction::Render, c.id, c.rate, c.channels, clock);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, c.error);
  }
}

// A device that goes away while it captures ends the capture with the sentence, as one that cannot
// open does, so the main program opens it again when it comes back.
TEST(ExclusiveCapture, ADeviceThatVanishesWhileCapturingEndsTheCaptureWithTheSentence) {
  SimDevices sim("capture mic channels=2 rates=48000 tone=440\n");
  sys::FakeClock clock;
  auto registry = std::make_shared<CaptureRegistry>();
  auto [tx, rx] = sys::makeChannel<engine::Event>();
  CaptureJob job{"cap", "mic", 0, registry, std::make_shared<std::atomic<bool>>(false), tx, &clock};
  auto stop = job.stop;
  std::atomic<bool> ended{false};
  std::thread t([&ended, job = std::move(job)]() mutable {
    capture_thread(std::move(job));
    ended = true;
  });
  auto runUntil = [&](auto done) {
    for (auto until = std::chrono::steady_clock::now() + 20s; !done() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(1ms);
      clock.advance(1ms);
    }
    return done();
  };
  EXPECT_TRUE(runUntil([&] {
    std::lock_guard lk(registry->mu);
    auto it = registry->queues.find("cap");
    return it != registry->queues.end() && it->second->total_frames > 4800;
  }));
  sim.write("# the microphone was unplugged\n");
  EXPECT_TRUE(runUntil([&] { return ended.load(); })) << "the capture went on waiting for a device that is gone";
  stop->store(true);
  t.join();
  const std::string events = eventsText(rx);
  EXPECT_NE(events.find(R"x({"event":"capture","id":"cap","ok":false,"error":"the device was removed"})x"), std::string::npos)
      << events;
  EXPECT_TRUE(registry->queues.empty());
}

TEST(ExclusiveCapture, ADeviceThatCannotOpenEndsAtOnceWithTheSentence) {
  SimDevices sim("capture picky channels=2 rates=22050 mix=48000 formats=F32\n");
  std::string events;
  captureFor("picky", 0, 0.5, &events);
  EXPECT_NE(events.find(R"x({"event":"capture","id":"cap","ok":false,"error":"the device does not accept 16000 Hz, 1 channels in exclusive mode (I16 not supported)"})x"),
            std::string::npos)
      << events;
}

namespace {

// An engine section whose ring holds `value` in every sample, with the writer at `written` frames.
struct ProgramSound {
  std::shared_ptr<sys::Section> section;
  ProgramRing ring;
  ProgramSound(uint32_t channels, float value, uint32_t written) {
    engine::EngineParams p;
    p.width = 16;
    p.height = 16;
    p.audio_channels = channels;
    static int n = 0;
    auto s = sys::createSection("tvn-snd-out-" + std::to_string(getpid()) + "-" + std::to_string(n++),
                                engine::engine_section_bytes(p));
    if (!s) throw std::runtime_error(s.error);
    section = *s;
    ring = ProgramRing{section, engine::engine_audio_ring_offset(p), p.audio_rate, channels, p.audio_capacity};
    auto* f = reinterpret_cast<float*>(section->data() + ring.ring_offset);
    std::fill(f, f + static_cast<size_t>(p.audio_capacity) * channels, value);
    section->store32(kRingCounterOffset, written);
  }
};

std::vector<float> readFloats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> f(b.size() / 4);
  std::memcpy(f.data(), b.data(), f.size() * 4);
  return f;
}

}  // namespace

// The main program's sound thread writing Program's ring: 10 ms at a time on the real clock.
class RingWriter {
 public:
  explicit RingWriter(ProgramSound& p) : t_([this, &p] {
      for (auto next = std::chrono::steady_clock::now(); !stop_; next += 10ms) {
        std::this_thread::sleep_until(next);
        p.section->store32(kRingCounterOffset, p.section->load32(kRingCounterOffset) + 480);
      }
    }) {}
  ~RingWriter() {
    stop_ = true;
    t_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread t_;
};

TEST(ExclusiveOutput, PlaysProgramSoundAtFullScaleOnA16BitDevice) {
  systest::TempFolder out("snd-out");
  std::string played = out.str("played.f32");
  SimDevices sim("render spk channels=2 rates=48000 formats=I16 file=" + played + "\n");
  ProgramSound program(2, 1.0f, 96000);
  auto [tx, rx] = sys::makeChannel<engine::Event>();
  SoundSide side;
  set_output(side, tx, std::string("spk"), program.ring);
  {
    RingWriter writer(program);
    std::this_thread::sleep_for(300ms);
  }
  set_output(side, tx, std::nullopt, program.ring);  // stops it, and says nothing about it
  std::string events = eventsText(rx);
  EXPECT_EQ(events,
            "{\"event\":\"wasapi_output\",\"device\":\"spk\",\"ok\":true,\"error\":null}\n"
            "{\"event\":\"log\",\"id\":\"wasapi\",\"line\":\"audio output (exclusive): 48000 Hz, I16, 480 frames per period\"}\n");
  auto f = readFloats(played);
  ASSERT_GT(f.size(), 960u * 4);
  for (size_t i = 0; i < 960; ++i) EXPECT_EQ(f[i], 0.0f);  // the silent buffer before the start
  EXPECT_FLOAT_EQ(*std::max_element(f.begin(), f.end()), 32767.0f / 32768.0f);
}

// When the main program stops writing Program's sound the device plays silence, not its last frames over
// and over; when it writes again its new sound plays on in order, a lead behind it again.
TEST(ExclusiveOutput, APauseOfTheWriterIsSilenceAndItsNewSoundPlaysOnInOrder) {
  systest::TempFolder out("snd-pause");
  std::string played = out.str("played.f32");
  SimDevices sim("render spk channels=2 rates=48000 formats=F32 file=" + played + "\n");
  ProgramSound program(2, 0.0f, 0);
  // Each frame holds its own number, so what is played says which frame it was.
  auto* ring = reinterpret_cast<float*>(program.section->data() + program.ring.ring_offset);
  for (uint32_t i = 0; i < program.ring.capacity; ++i) ring[i * 2] = ring[i * 2 + 1] = static_cast<float>(i + 1);
  auto [tx, rx] = sys::makeChannel<engine::Event>();
  SoundSide side;
  set_output(side, tx, std::string("spk"), program.ring);
  // The writer: 1 s of sound, half a second of nothing, half a second more, 10 ms at a time.
  auto write = [&](std::chrono::milliseconds length) {
    for (auto next = std::chrono::steady_clock::now(), end = next + length; next < end; next += 10ms) {
      std::this_thread::sleep_until(next);
      program.section->store32(kRingCounterOffset, program.section->load32(kRingCounterOffset) + 480);
    }
  };
  write(1000ms);
  std::this_thread::sleep_for(500ms);
  write(500ms);
  std::this_thread::sleep_for(200ms);
  set_output(side, tx, std::nullopt, program.ring);
  const std::vector<float> f = readFloats(played);
  ASSERT_GT(f.size(), 48000u * 2) << eventsText(rx);
  // Frames in the order played, 0 for silence. A machine too busy to keep the output fed may make it
  // skip ahead; it must never play a frame again.
  float last = 0;
  size_t silent = 0, again = 0, heard = 0;
  for (size_t i = 0; i < f.size(); i += 2) {
    if (f[i] == 0) {
      ++silent;
      continue;
    }
    ++heard;
    if (f[i] <= last) ++again;
    last = f[i];
  }
  EXPECT_EQ(again, 0u) << "frames were played twice";
  EXPECT_GT(silent, 16000u) << "the pause was not silence";  // about half a second of it, and the ends
  EXPECT_GT(heard, 60000u);  // the 72,000 frames written, less what a busy machine skipped
  EXPECT_GE(last, 71000.0f) << "the sound written after the pause was not played to its end";
}

TEST(ExclusiveOutput, RefusesProgramSoundThatIsNotStereo) {
  SimDevices sim("render spk channels=2 rates=48000\n");
  ProgramSound program(6, 0.0f, 0);
  auto [tx, rx] = sys::makeChannel<engine::Event>();
  OutputJob job{"spk", program.ring, std::make_shared<std::atomic<bool>>(false), tx};
  output_thread(job);
  EXPECT_EQ(eventsText(rx),
            "{\"event\":\"log\",\"id\":\"wasapi\",\"line\":\"audio output (exclusive): Program sound is not stereo\"}\n"
            "{\"event\":\"wasapi_output\",\"device\":\"spk\",\"ok\":false,\"error\":\"Program sound is not stereo\"}\n");
}

// SDL2's disk driver stands in for a real card: what the output plays ends up in its file.
TEST(ExclusiveOutput, PlaysAToneIntoSdlsDiskDriver) {
  unsetenv("TAVONEL_SOUND_SIM");
  systest::TempFolder out("snd-disk");
  std::string file = out.str("disk.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ProgramSound program(2, 0.0f, 0);
  auto* ring = reinterpret_cast<float*>(program.section->data() + program.ring.ring_offset);
  for (uint32_t i = 0; i < program.ring.capacity; ++i)
    ring[i * 2] = ring[i * 2 + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / 48000.0));
  auto devices = sys::sound::list_endpoints(Direction::Render);
  ASSERT_TRUE(devices) << devices.error;
  ASSERT_FALSE(devices->empty());
  auto [tx, rx] = sys::makeChannel<engine::Event>();
  SoundSide side;
  set_output(side, tx, devices->front().id, program.ring);
  {
    RingWriter writer(program);
    auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until &&
           (!std::filesystem::exists(file) || std::filesystem::file_size(file) < 48000 * 8))
      std::this_thread::sleep_for(20ms);
  }
  set_output(side, tx, std::nullopt, program.ring);
  std::string events = eventsText(rx);
  ASSERT_NE(events.find("\"ok\":true"), std::string::npos) << events;
  auto f = readFloats(file);
  ASSERT_GE(f.size(), 48000u);
  float peak = 0;
  for (size_t i = f.size() / 2; i < f.size(); ++i) peak = std::max(peak, std::fabs(f[i]));
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}
