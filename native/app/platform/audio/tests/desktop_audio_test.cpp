// Desktop Audio in the mixer against a real sound server of the test's own: without a server the
// channel says so and comes up by itself once one runs; with Program playing on the speakers through
// that server, Desktop Audio carries another program's tone and not Program, so Program neither
// doubles nor echoes.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/platform/audio/audio_io.h"
#include "app/shell/log.h"
#include "sys/tests/private_sound_server.h"

using namespace std::chrono_literals;
using namespace tavonel::platform;
namespace fs = std::filesystem;

namespace {

int countLines(const fs::path& p, const std::string& part) {
  std::ifstream in(p);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += l.find(part) != std::string::npos;
  return n;
}

// What a source of the server (an output's monitor) carries, recorded by parec.
struct Recording {
  std::unique_ptr<sys::Child> parec;
  std::vector<float> frames;
  std::string partial;
  explicit Recording(const std::string& source) {
    sys::SpawnOptions o;
    o.out = sys::Stdio::Pipe;
    auto c = sys::spawn({"parec", "--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20",
                         "--device=" + source},
                        o);
    if (!c) return;
    parec = std::move(*c);
    ::fcntl(parec->stdoutFd(), F_SETFL, ::fcntl(parec->stdoutFd(), F_GETFL) | O_NONBLOCK);
  }
  void pump() {
    char buf[16384];
    for (ssize_t n; parec && (n = ::read(parec->stdoutFd(), buf, sizeof buf)) > 0;) partial.append(buf, size_t(n));
    const size_t whole = partial.size() / 8 * 8;
    if (whole == 0) return;  // nothing to add, and an empty vector's data() may be null
    const size_t at = frames.size();
    frames.resize(at + whole / 4);
    std::memcpy(frames.data() + at, partial.data(), whole);
    partial.erase(0, whole);
  }
};

// The amplitude of `hz` in the last `n` frames of `stereo`.
double lastLevel(const std::vector<float>& stereo, double hz, size_t n) {
  const size_t frames = stereo.size() / 2;
  return frames < n ? 0 : systest::toneLevel(stereo, hz, frames - n, n);
}

}  // namespace

TEST(DesktopAudio, WaitsForASoundServerThenSwitchesToADevice) {
  systest::TempFolder dir("tv-desk");
  systest::ScopedEnv env{"TAVONEL_SOUND_SIM"};
  const fs::path log = dir / "tavonel.log";
  ASSERT_TRUE(tavonel::openLog(log));
  dir.write("devices.txt", "capture mic1 channels=1 name=Desk Microphone\n");
  setenv("TAVONEL_SOUND_SIM", dir.str("devices.txt").c_str(), 1);
  // Where the server will be, before it runs.
  systest::PrivateSoundServer server(dir);

  sys::FakeClock clock;
  AudioIo io(false, clock);
  io.setSourceGains({{"ch:desk", 1.0f}}, 1.0f);
  io.setCaptureChannels({{"ch:desk", "", true}});
  std::vector<float> out;
  auto cycle = [&] {
    io.mixCycle(480, out);
    std::this_thread::sleep_for(10ms);
  };
  EXPECT_TRUE(systest::waitFor([&] {
    cycle();
    return io.captureStatus("ch:desk") == "Desktop Audio needs a PulseAudio or PipeWire sound server";
  }));

  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  systest::Stranger player(systest::playCommand(systest::writeTone(dir, "a440.raw", 440)));
  // The next attempt, at most 2 s on, finds the server and the player's tone.
  EXPECT_TRUE(systest::waitFor([&] {
    cycle();
    float l = 0, r = 0;
    io.inputLevels("ch:desk", l, r);
    return io.captureStatus("ch:desk").empty() && l > 0.4f && r > 0.4f;
  }));

  // Switching the channel from Desktop Audio to a device makes a new capture.
  io.setCaptureChannels({{"ch:desk", "Desk Microphone", false}});
  EXPECT_TRUE(systest::waitFor([&] {
    cycle();
    return io.channelState("ch:desk") == 1;
  }));
  io.setCaptureChannels({});
  cycle();
  tavonel::closeLog();
  EXPECT_EQ(countLines(log, "audio input \"Desktop Audio\": Desktop Audio needs a PulseAudio or PipeWire sound server"), 1);
  EXPECT_EQ(countLines(log, "audio input \"Desktop Audio\": working again"), 1);
}

TEST(DesktopAudio, CarriesAnotherProgramAndNotProgramOnTheSpeakers) {
  systest::TempFolder dir("tv-desk");
  systest::ScopedEnv env{"SDL_AUDIODRIVER", "TAVONEL_SOUND_SIM"};
  unsetenv("TAVONEL_SOUND_SIM");
  systest::PrivateSoundServer server(dir);
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  // The speakers are the server's default output, as on a desktop.
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);

  AudioIo io;
  // Program is a 1 kHz tone and Desktop Audio, both heard, with the master column's speaker switch on;
  // each tone at 0.25, so that nothing clips where they add up.
  io.setSourceGains({{"tone", 1.0f}, {"ch:desk", 1.0f}}, 1.0f);
  io.setMonitor(true);
  io.setCaptureChannels({{"ch:desk", "", true}});
  io.setTap("ch:desk", 0);
  io.setTap("master", 1);
  std::vector<float> desk, master;
  const auto t0 = std::chrono::steady_clock::now();
  uint64_t pushed = 0;
  // Feeds the tone as it is due (the way a web page's sound arrives) and collects the taps.
  auto feed = [&] {
    const auto due = uint64_t(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 48000) + 1920;
    std::vector<float> s;
    for (; pushed < due; ++pushed) {
      const float v = float(0.25 * std::sin(2 * M_PI * 1000 * double(pushed) / 48000));
      s.push_back(v), s.push_back(v);
    }
    if (!s.empty()) io.pushSourceSamples("tone", s.data(), s.size() / 2);
    std::vector<float> got;
    io.takeTap(got, 0);
    desk.insert(desk.end(), got.begin(), got.end());
    io.takeTap(got, 1);
    master.insert(master.end(), got.begin(), got.end());
  };
  systest::Stranger player(systest::playCommand(systest::writeTone(dir, "a440.raw", 440, 0.25)));
  Recording speakers("studio.monitor");
  ASSERT_TRUE(speakers.parec);

  // Program reaches the speakers, and the other program's tone Desktop Audio.
  ASSERT_TRUE(systest::waitFor([&] {
    feed();
    speakers.pump();
    // Program's tone is fed by this test, so on a busy machine part of it comes late: heard is enough here.
    return lastLevel(speakers.frames, 1000, 12000) > 0.1 && lastLevel(desk, 440, 12000) > 0.2;
  })) << "speakers " << lastLevel(speakers.frames, 1000, 12000) << " (" << io.deviceStatus() << "), Desktop Audio "
      << lastLevel(desk, 440, 12000) << " (" << io.captureStatus("ch:desk") << ")";
  // A second of both, once both flow.
  const size_t deskFrom = desk.size(), masterFrom = master.size();
  ASSERT_TRUE(systest::waitFor([&] {
    feed();
    speakers.pump();
    return desk.size() >= deskFrom + 96000 && master.size() >= masterFrom + 96000;
  }));
  const std::vector<float> d(desk.begin() + long(deskFrom), desk.end()), m(master.begin() + long(masterFrom), master.end());
  // The other program plays in a process of its own, which a busy machine may starve: whatever of its
  // tone reached the server is heard, and Program carries it once.
  const double other = systest::toneLevel(d, 440, 0, 48000);
  EXPECT_GT(other, 0.05);
  EXPECT_LT(systest::toneLevel(d, 1000, 0, 48000), 0.005) << "Program came back through Desktop Audio";
  // Program carries each tone once, at the level it was played. The test feeds Program's tone itself, so
  // on a busy machine some of it comes late and is missed: that lowers its level, while an echo through
  // Desktop Audio would double it.
  EXPECT_NEAR(systest::toneLevel(m, 440, 0, 48000), other, 0.05);
  const double program = systest::toneLevel(m, 1000, 0, 48000);
  EXPECT_GT(program, 0.05);
  EXPECT_LT(program, 0.3) << "Program's tone is heard more than once";
}
