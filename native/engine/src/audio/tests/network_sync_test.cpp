// A network input's picture and sound kept together through the real tavonel-engine: ffmpeg sends an MPEG-TS
// stream over UDP with a white flash and a beep at the start of every second, the engine reads it as the
// main program opens a network address, the test plays the main program's mixer, and a recording of
// Program tells from its own file how far each beep is from its flash. A media file with a gray flash and
// the same beep follows the stream on Program in the same recording: what the mixer and the recording add
// themselves is in both, so the stream is held to what the file shows.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/sections.h"
#include "main/tests/engine_events.h"
#include "protocol/sections.h"
#include "sys/process.h"
#include "sys/section.h"
#include "sys/tests/flash_beep.h"
#include "sys/tests/free_port.h"

using namespace std::chrono;

namespace {

constexpr uint32_t kNetW = 320, kNetH = 180;

class NetEngine : public enginetest::RigEngine {
 public:
  explicit NetEngine(const std::string& base)
      : enginetest::RigEngine({"--width", std::to_string(kNetW), "--height", std::to_string(kNetH), "--shm", base}) {
    params.width = kNetW;
    params.height = kNetH;
    params.base_name = base;
    auto ready = next("ready");
    if (!ready) throw std::runtime_error("no ready");
    auto m = sys::openSection((*ready)["os_name"].get<std::string>(), (*ready)["bytes"].get<uint64_t>(), true);
    if (!m) throw std::runtime_error(m.error);
    main = *m;
    lanes = enginetest::openSoundLanes(*ready);
  }
  int laneOf(const std::string& key) const {
    return enginetest::laneCarrying(*lanes, key);
  }
  engine::EngineParams params;
  std::shared_ptr<sys::Section> main, lanes;
};

// The main program's mixer, as far as the sources' sound goes: each lane, once 2160 frames (45 ms) of it
// are queued, is read at 48000 frames a second of this clock until it runs dry and waits for 45 ms again,
// heard or not; the lane of the source on Program is heard, and what it plays goes into the engine
// section's ring, which moves at the device's pace whether anything plays or not.
class LaneMixer {
 public:
  LaneMixer(NetEngine& e, std::vector<std::string> keys) : e_(e) {
    for (auto& k : keys) lanes_[k];
    th_ = std::thread([this] { loop(); });
  }
  ~LaneMixer() {
    stop_ = true;
    th_.join();
  }
  void hear(const std::string& key) {
    std::lock_guard lk(mu_);
    heard_ = key;
  }

 private:
  struct Lane {
    int lane = -1;
    uint32_t read = 0, written = 0;
    bool playing = false;
  };
  void loop() {
    const engine::EngineParams& p = e_.params;
    auto* ring = reinterpret_cast<float*>(e_.main->data() + engine::engine_audio_ring_offset(p));
    const auto start = steady_clock::now();
    uint64_t done = 0;
    while (!stop_) {
      for (auto& [key, l] : lanes_) {
        if (l.lane < 0 && (l.lane = e_.laneOf(key)) >= 0) l.read = e_.lanes->load32(protocol::audio_lane_offset(l.lane));
        if (l.lane < 0) continue;
        l.written = e_.lanes->load32(protocol::audio_lane_offset(l.lane));
        if (l.written - l.read > 24000) l.read = l.written - 2160;  // too long a queue is cut, as the mixer does
      }
      std::string heard;
      {
        std::lock_guard lk(mu_);
        heard = heard_;
      }
      const uint64_t due = static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now() - start).count()) * 48 / 1000;
      for (; done < due; ++done) {
        float out[2] = {0, 0};
        for (auto& [key, l] : lanes_) {
          if (l.lane < 0) continue;
          if (!l.playing && l.written - l.read >= 2160) l.playing = true;
          if (l.playing && l.read == l.written) l.playing = false;
          if (!l.playing) continue;
          float v[2];
          std::memcpy(v, e_.lanes->data() + protocol::audio_lane_offset(l.lane) + 64 + (l.read % 48000) * 8, 8);
          ++l.read;
          if (key == heard) out[0] = v[0], out[1] = v[1];
        }
        std::memcpy(ring + (done % p.audio_capacity) * p.audio_channels, out, sizeof out);
      }
      e_.main->store32(44, static_cast<uint32_t>(done));
      std::this_thread::sleep_for(milliseconds(2));
    }
  }
  NetEngine& e_;
  std::map<std::string, Lane> lanes_;
  std::mutex mu_;
  std::string heard_;
  std::atomic<bool> stop_{false};
  std::thread th_;
};

// What the recording shows: when the first picture that is not an empty Program's black comes, the
// flashes (a bright picture after a dark one; white ones the stream's, gray ones the file's), the beeps
// (loud sound after 100 ms of quiet) and where the sound ends, in seconds of the file.
struct NetMarks {
  double first = -1, soundEnd = 0;
  std::vector<double> white, gray, beeps;
};
NetMarks netMarksOf(const std::string& file) {
  NetMarks m;
  const std::string gray = synctest::output({"ffmpeg", "-v", "error", "-i", file, "-vf", "scale=4:4,format=gray",
                                             "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
  std::vector<double> pts;
  std::istringstream in(synctest::output({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "packet=pts_time", "-of", "csv=p=0", file}));
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) pts.push_back(std::atof(l.c_str()));
  std::sort(pts.begin(), pts.end());
  if (gray.size() != pts.size() * 16) return m;
  auto luma = [&](size_t i) { return static_cast<uint8_t>(gray[i * 16 + 5]); };
  for (size_t i = 0; i < pts.size(); ++i) {
    if (m.first < 0 && luma(i) > 8) m.first = pts[i];
    if (luma(i) > 90 && (i == 0 || luma(i - 1) <= 90)) (luma(i) > 180 ? m.white : m.gray).push_back(pts[i]);
  }
  const std::string pcm = synctest::output(
      {"ffmpeg", "-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
  const double soundStart =
      std::atof(synctest::output({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "packet=pts_time", "-of", "csv=p=0", "-read_intervals", "%+#1", file})
                    .c_str());
  const auto* f = reinterpret_cast<const float*>(pcm.data());
  const size_t n = pcm.size() / 4;
  for (size_t i = 0, quiet = 4800; i < n; ++i) {
    if (std::fabs(f[i]) > 0.2f) {
      if (quiet >= 4800) m.beeps.push_back(soundStart + double(i) / 48000);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  m.soundEnd = soundStart + double(n) / 48000;
  return m;
}

// How far each flash's nearest beep lies after it (those whose beep could lie past the end left out).
std::vector<double> beepOffsets(const std::vector<double>& flashes, const NetMarks& m) {
  std::vector<double> out;
  for (double t : flashes) {
    if (t + 0.15 > m.soundEnd) break;
    auto near = std::min_element(m.beeps.begin(), m.beeps.end(),
                                 [t](double a, double b) { return std::fabs(a - t) < std::fabs(b - t); });
    if (near != m.beeps.end()) out.push_back(*near - t);
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

TEST(NetworkSync, AUdpStreamsBeepStaysWithItsFlashOnProgramFromItsFirstSecond) {
  const int port = systest::freePort(SOCK_DGRAM);
  ASSERT_GT(port, 0);
  systest::TempFolder dir("net-sync");
  const std::string recording = dir.str("program.mp4"), clip = dir.str("clip.mp4");
  std::vector<std::string> make = synctest::sources({.seconds = 20, .colour = "gray"});
  make.insert(make.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", clip});
  ASSERT_TRUE(enginetest::runFfmpeg(make));
  // The sender, at its own pace, before anyone listens: the input joins a stream that runs.
  const std::string url = "udp://127.0.0.1:" + std::to_string(port);
  std::vector<std::string> send{enginetest::ffmpegPath(), "-hide_banner", "-loglevel", "error", "-re"};
  for (auto& a : synctest::sources({.seconds = 0})) send.push_back(a);
  send.insert(send.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "30", "-pix_fmt",
                           "yuv420p", "-c:a", "aac", "-b:a", "128k", "-f", "mpegts", url + "?pkt_size=1316"});
  auto sender = sys::spawn(send, {.in = sys::Stdio::Null});
  ASSERT_TRUE(sender) << sender.error;

  NetEngine e(enginetest::uniqueName("tvn-net-", ""));
  LaneMixer mixer(e, {"s1", "f1"});
  // The recording runs first, through Program's own encode (the one a recording and the streams share),
  // so what it shows of the stream is the stream's own from its first picture.
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  e.send(R"({"cmd":"start","id":"rec","ffmpeg":"ffmpeg","fps_num":30,"fps_den":1,"source":"@program",)"
         R"("d3d11_encode":true,"encode":["-c:v","libx264","-b:v","1000k","-preset","veryfast","-tune","zerolatency",)"
         R"("-g","30","-c:a","aac","-b:a","128k","-ar","48000","-ac","2"],"output":["-f","mp4",")" + recording +
         "\"]}");
  ASSERT_TRUE(e.next("direct_encode_ready")) << e.allText();
  ASSERT_TRUE(e.next("stats")) << e.allText();
  e.send(enginetest::sourceOpen("f1", enginetest::ffmpegPath(), {"-re", "-i", "file:" + clip}, true, kNetW, kNetH));
  // The stream as the main program opens a network address with the default buffer.
  e.send(enginetest::sourceOpen("s1", enginetest::ffmpegPath(),
                                {"-flags", "low_delay", "-probesize", "1000000", "-analyzeduration", "1000000", "-i", url},
                                true, kNetW, kNetH));
  e.send(R"({"cmd":"switcher_set","program":"s1"})");
  mixer.hear("s1");
  for (int opened = 0; opened < 2;) {
    auto ev = e.next("source_opened", seconds(20));
    ASSERT_TRUE(ev) << e.allText();
    ++opened;
  }
  auto showFor = [&](milliseconds span) {
    for (const auto until = steady_clock::now() + span; steady_clock::now() < until;) e.next("", milliseconds(100));
  };
  showFor(milliseconds(5500));
  e.send(R"({"cmd":"switcher_set","program":"f1"})");
  mixer.hear("f1");
  showFor(milliseconds(2500));
  e.send(R"({"cmd":"stop","id":"rec"})");
  ASSERT_TRUE(e.next("ended", seconds(20))) << e.allText();

  const NetMarks m = netMarksOf(recording);
  ASSERT_GE(m.first, 0) << "the stream never showed";
  ASSERT_GE(m.white.size(), 4u) << e.allText();
  ASSERT_GE(m.gray.size(), 2u) << e.allText();
  // The first flash is one of the stream's first second, and every second has its flash.
  EXPECT_LE(m.white[0] - m.first, 1.0 + 1.0 / 30);
  for (size_t i = 1; i < m.white.size(); ++i)
    EXPECT_NEAR(m.white[i] - m.white[i - 1], 1.0, 2.0 / 30) << "the flash at " << m.white[i] << " s";
  const std::vector<double> stream = beepOffsets(m.white, m), file = beepOffsets(m.gray, m);
  ASSERT_FALSE(stream.empty());
  ASSERT_FALSE(file.empty());
  const double fileOffset = median(file);
  std::printf("beep after flash: the stream %.0f ms (%.0f to %.0f, %zu flashes), the file %.0f ms\n",
              median(stream) * 1000, *std::min_element(stream.begin(), stream.end()) * 1000,
              *std::max_element(stream.begin(), stream.end()) * 1000, stream.size(), fileOffset * 1000);
  // Within a frame of the file; each flash within two and a half (a tick composed late on a busy machine
  // shows a picture a slot off).
  EXPECT_NEAR(median(stream), fileOffset, 1.0 / 30);
  for (size_t i = 0; i < stream.size(); ++i)
    EXPECT_NEAR(stream[i], fileOffset, 2.5 / 30) << "the flash at " << m.white[i] << " s";
}
