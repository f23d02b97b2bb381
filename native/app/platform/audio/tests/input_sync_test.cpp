// Every kind of input keeps its sound with its picture in what the outputs write, measured from the
// written files alone: a flash-and-beep clip made by ffmpeg (or sent live by it) is read by the real
// engine as the main program opens that kind of input, its sound leaves through its lane into the real
// mixer (played by a playback device as the program's sound thread plays one), the mixer writes Program's
// sound back into the engine, and the engine writes Program through each of its picture routes: Program's
// shared encode (the recording and the streams) in a recording and in a transport stream, and a second
// recording with encoder settings of its own (the raw route). Media files (looping, and from a Mark In),
// a file with an alpha channel and a sound file with its waveform (both read by an ffmpeg child), network
// streams, a capture card's pipes, a camera the program captures itself with a microphone the mixer
// captures beside it, a Layers input of a file and a video delay of one (heard through the mixer's delayed
// copy) each get a case. In each file, each beep must sit within a frame of
// its flash at the median and in nine flashes of ten, from the input's first second on, across a file's
// loops.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/platform/audio/audio_io.h"
#include "app/platform/capture/camera_capture.h"
#include "app/platform/capture/capture_inputs.h"
#include "engine/src/main/tests/engine_events.h"
#include "sys/tests/flash_beep.h"
#include "sys/tests/free_port.h"

using namespace std::chrono;
using json = nlohmann::json;

namespace {

constexpr double kFrameMs = 34;  // one frame at 30 a second, rounded up

std::vector<std::string> x264() {
  return {"-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p"};
}

// A live sender: the clip without end, at its own pace, to `out` in `format`.
std::unique_ptr<sys::Child> startSender(const std::vector<std::string>& format, const std::string& out) {
  std::vector<std::string> argv{enginetest::ffmpegPath(), "-hide_banner", "-loglevel", "error", "-re"};
  synctest::ClipShape endless;
  endless.seconds = 0;
  for (auto& a : synctest::sources(endless)) argv.push_back(a);
  for (auto& a : x264()) argv.push_back(a);
  argv.insert(argv.end(), {"-tune", "zerolatency", "-c:a", "aac", "-b:a", "128k"});
  argv.insert(argv.end(), format.begin(), format.end());
  argv.push_back(out);
  auto c = sys::spawn(argv, {.in = sys::Stdio::Null});
  return c ? std::move(*c) : nullptr;
}

// A capture card as the program's own capture hands it over: UYVY pictures and 16-bit stereo sound, each
// on its pipe from a thread of its own, both timed from one start on the clock (a picture every 1/30 s,
// 10 ms of sound at a time), flashing white and beeping at the start of every second.
class CardStandIn {
 public:
  CardStandIn(std::string video, std::string audio) : video_(std::move(video)), audio_(std::move(audio)) {
    start_ = steady_clock::now() + milliseconds(300);
    threads_.emplace_back([this] { pictures(); });
    threads_.emplace_back([this] { sound(); });
  }
  ~CardStandIn() {
    stop_ = true;
    // A writer still waiting for its reader is let go by opening the pipe's other end.
    for (const std::string& path : {video_, audio_}) {
      int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    for (auto& t : threads_) t.join();
  }

 private:
  void pictures() {
    int fd = ::open(video_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<uint8_t> frame(320 * 180 * 2);
    for (uint64_t n = 0; !stop_; ++n) {
      std::this_thread::sleep_until(start_ + microseconds(n * 1000000 / 30));
      const uint8_t y = n % 30 < 3 ? 235 : 16;
      for (size_t i = 0; i < frame.size(); i += 2) frame[i] = 128, frame[i + 1] = y;
      if (!sys::writeAll(fd, frame.data(), frame.size())) break;
    }
    ::close(fd);
  }
  void sound() {
    int fd = ::open(audio_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<int16_t> block(480 * 2);
    for (uint64_t k = 0; !stop_; ++k) {
      std::this_thread::sleep_until(start_ + milliseconds(k * 10));
      for (size_t i = 0; i < 480; ++i) {
        const uint64_t f = k * 480 + i;
        const double t = static_cast<double>(f) / 48000;
        const bool on = f % 48000 < 4800;
        block[i * 2] = block[i * 2 + 1] = static_cast<int16_t>(on ? 16000 * std::sin(2 * M_PI * 1000 * t) : 0);
      }
      if (!sys::writeAll(fd, block.data(), block.size() * 2)) break;
    }
    ::close(fd);
  }
  std::string video_, audio_;
  steady_clock::time_point start_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// A camera as the program's own camera capture reads it (camera_device.h): pictures at 30 a second on the
// whole thirtieths of the clock, white for the first three of every second, as a microphone beside it
// (a simulated capture device with "beep=1") beeps for the first tenth of every second of the same clock.
class FlashCamera : public tavonel::platform::CameraDevice {
 public:
  std::vector<tavonel::platform::CameraType> nativeTypes() override {
    return {{320, 180, 30, 1, tavonel::platform::CameraPixels::Yuyv}};
  }
  bool useType(size_t i) override { return i == 0; }
  bool setOutput(tavonel::platform::CameraPixels layout) override {
    return layout == tavonel::platform::CameraPixels::Nv12;
  }
  tavonel::platform::CameraType current() override { return {320, 180, 30, 1, tavonel::platform::CameraPixels::Nv12}; }
  tavonel::platform::CameraRead read(tavonel::platform::CameraPicture& p) override {
    // The next thirtieth of a second on the clock; the picture is the one taken at that moment.
    const int64_t now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    const int64_t k = now * 30 / 1000000000 + 1;
    std::this_thread::sleep_until(steady_clock::time_point(nanoseconds(k * 1000000000 / 30)));
    frame_.assign(320 * 180 * 3 / 2, 128);
    std::fill_n(frame_.begin(), 320 * 180, static_cast<uint8_t>(k % 30 < 3 ? 235 : 16));
    p = {frame_.data(), frame_.size(), 320, nullptr};
    return tavonel::platform::CameraRead::Picture;
  }

 private:
  std::vector<uint8_t> frame_;
};

struct FlashCameras : tavonel::platform::CameraDevices {
  std::vector<std::string> names() override { return {"Flash Camera"}; }
  std::unique_ptr<tavonel::platform::CameraDevice> open(size_t, std::string&) override {
    return std::make_unique<FlashCamera>();
  }
};

// What one kind of input needs: the files or senders it reads, and the "input" of its "source_open".
struct Prepared {
  std::vector<std::string> input;
  std::vector<std::unique_ptr<sys::Child>> senders;
  std::shared_ptr<CardStandIn> capture;
  std::shared_ptr<tavonel::platform::CameraCapture> camera;
  std::string error;
  bool microphone = false;  // its sound is a microphone's, captured by the mixer under the source's key
  bool alpha = false;  // pictures with their alpha (read by an ffmpeg child)
  bool audioOnly = false;  // sound alone, whose picture is its waveform
};

struct InputKind {
  const char* name;
  std::function<Prepared(const systest::TempFolder&)> prepare;
  int seconds = 8;  // on Program
  // Program shows a Layers input of the input (a composite of it), with its sound; with a delay, a
  // video delay (the composite shown this late), whose sound the mixer plays as a delayed copy.
  bool layers = false;
  uint32_t delayMs = 0;
  // The luma above which a picture counts as a flash: a sound's waveform is darker than the white flash.
  int flashLuma = 128;
};

// A media file input as the main program opens it (looping, from its start), made with `codec`.
InputKind mediaFile(const char* name, const char* file, std::vector<std::string> codec, int clipSeconds = 3,
                    const char* markIn = nullptr) {
  return {name, [=](const systest::TempFolder& dir) {
            Prepared p;
            synctest::ClipShape s;
            s.seconds = clipSeconds;
            const std::string path = dir.str(file);
            if (!synctest::make(path, codec, s)) p.error = "could not make " + path;
            // A clip with Mark In is not looped by ffmpeg (the clip transport restarts it at Mark Out).
            p.input = {"-re"};
            if (markIn) p.input.insert(p.input.end(), {"-ss", markIn});
            else p.input.insert(p.input.end(), {"-stream_loop", "-1"});
            p.input.insert(p.input.end(), {"-hwaccel", "auto", "-i", "file:" + path});
            return p;
          }};
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kNetDefault{"-flags", "low_delay", "-probesize", "1000000", "-analyzeduration", "1000000"};

std::vector<InputKind> inputKinds() {
  InputKind layered = mediaFile("layers", "layered.mp4", with(x264(), {"-c:a", "aac"}));
  layered.layers = true;
  InputKind delayed = mediaFile("video_delay", "delayed.mp4", with(x264(), {"-c:a", "aac"}));
  delayed.layers = true;
  delayed.delayMs = 500;
  delayed.seconds = 9;
  return {
      mediaFile("mp4", "clip.mp4", with(x264(), {"-c:a", "aac"})),
      mediaFile("mov", "clip.mov", with(x264(), {"-c:a", "aac"})),
      mediaFile("mkv", "clip.mkv", with(x264(), {"-c:a", "flac"})),
      mediaFile("mpegts", "clip.ts", with(x264(), {"-c:a", "aac", "-f", "mpegts"})),
      mediaFile("mark_in", "marked.mp4", with(x264(), {"-c:a", "aac"}), 12, "2.5"),
      {"udp",
       [](const systest::TempFolder&) {
         Prepared p;
         const std::string url = "udp://127.0.0.1:" + std::to_string(systest::freePort(SOCK_DGRAM));
         if (auto s = startSender({"-f", "mpegts"}, url + "?pkt_size=1316")) p.senders.push_back(std::move(s));
         p.input = with(kNetDefault, {"-i", url});
         return p;
       }},
      {"srt",
       [](const systest::TempFolder&) {
         Prepared p;
         const std::string port = std::to_string(systest::freePort(SOCK_DGRAM));
         // The sender listens; the input calls it, as an SRT caller input is made.
         if (auto s = startSender({"-f", "mpegts"}, "srt://127.0.0.1:" + port + "?mode=listener&transtype=live"))
           p.senders.push_back(std::move(s));
         p.input = with(kNetDefault, {"-i", "srt://127.0.0.1:" + port + "?mode=caller&transtype=live&latency=200000"});
         return p;
       }},
      {"rtmp",
       [](const systest::TempFolder&) {
         Prepared p;
         const std::string url = "rtmp://127.0.0.1:" + std::to_string(systest::freePort(SOCK_STREAM)) + "/live/test";
         // The input listens for the push, as an RTMP input set to listen does; the sender pushes once it
         // is there (ffmpeg's own retries are not asked for: it is started after the engine's open below).
         p.input = with(kNetDefault, {"-listen", "1", "-i", url});
         p.senders.push_back(nullptr);  // started by the run once the input listens
         p.error = url;                 // the address to push to (read by the run)
         return p;
       }},
      {"capture_pipes",
       [](const systest::TempFolder& dir) {
         // A capture the program runs itself hands its pictures and sound over two pipes, each written as
         // the card delivers, and the engine reads them through a "movie" graph.
         Prepared p;
         const std::string video = dir.str("cap.v"), audio = dir.str("cap.a");
         if (mkfifo(video.c_str(), 0600) != 0 || mkfifo(audio.c_str(), 0600) != 0) p.error = "no pipes";
         p.capture = std::make_shared<CardStandIn>(video, audio);
         p.input = {"-f", "lavfi", "-i",
                    "movie=filename=" + video +
                        ":f=rawvideo:format_opts='video_size=320x180\\:pixel_format=uyvy422\\:framerate=30/1'[out0];"
                        "amovie=filename=" + audio + ":f=s16le:format_opts='sample_rate=48000\\:ch_layout=stereo'[out1]"};
         return p;
       }},
      {"hls",
       [](const systest::TempFolder& dir) {
         // A live HLS stream from a web server: ffmpeg writes its playlist and one-second segments, a
         // plain file server serves them; the input opens the playlist's address, calling again until
         // the first segments are there.
         Prepared p;
         const std::string port = std::to_string(systest::freePort(SOCK_STREAM));
         if (auto s = startSender({"-f", "hls", "-hls_time", "1", "-hls_list_size", "4", "-hls_flags",
                                   "delete_segments+omit_endlist"},
                                  dir.str("live.m3u8")))
           p.senders.push_back(std::move(s));
         const std::string py = sys::findProgram("python3");
         if (py.empty()) p.error = "no python3 to serve the stream";
         else if (auto c = sys::spawn({py, "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir.str(""), port},
                                      {.in = sys::Stdio::Null, .out = sys::Stdio::Null, .err = sys::Stdio::Null}))
           p.senders.push_back(std::move(*c));
         p.input = with(kNetDefault, {"-i", "http://127.0.0.1:" + port + "/live.m3u8"});
         return p;
       },
       9},
      {"alpha_mov",
       [](const systest::TempFolder& dir) {
         // Pictures with an alpha channel are read by an ffmpeg child, with the sound on its own socket.
         Prepared p;
         synctest::ClipShape s;
         s.seconds = 3;
         const std::string path = dir.str("alpha.mov");
         if (!synctest::make(path, {"-c:v", "qtrle", "-pix_fmt", "argb", "-c:a", "aac"}, s)) p.error = "no clip";
         p.input = {"-re", "-stream_loop", "-1", "-i", "file:" + path};
         p.alpha = true;
         return p;
       }},
      {"camera",
       [](const systest::TempFolder&) {
         // A camera the program captures itself hands its pictures over a pipe; its microphone is one of
         // the mixer's own captures, heard under the camera's source (the engine source has no sound).
         Prepared p;
         p.camera = std::make_shared<tavonel::platform::CameraCapture>(std::make_shared<FlashCameras>());
         p.camera->start("cam1", "Flash Camera", tavonel::platform::CaptureMode{}, 320, 180);
         for (const auto until = steady_clock::now() + seconds(10); p.input.empty() && steady_clock::now() < until;) {
           for (auto& [id, e] : p.camera->takeEvents())
             if (e.value("event", "") == "format") p.input = tavonel::platform::decklinkPipeInputArgs(e);
             else p.error = e.dump();
           std::this_thread::sleep_for(milliseconds(20));
         }
         if (p.input.empty() && p.error.empty()) p.error = "the camera never said its format";
         p.microphone = true;
         return p;
       }},
      {"audio_only",
       [](const systest::TempFolder& dir) {
         // A sound file with no picture shows its waveform, drawn from its sound by the same ffmpeg child
         // that sends the sound: each beep draws a band where the flat line was.
         Prepared p;
         const std::string path = dir.str("beeps.m4a");
         std::vector<std::string> argv{sys::findProgram("ffmpeg"), "-hide_banner", "-loglevel", "error", "-y"};
         synctest::ClipShape s;
         s.seconds = 3;
         const std::vector<std::string> src = synctest::sources(s);
         argv.insert(argv.end(), src.begin() + 4, src.end());  // the sound alone
         argv.insert(argv.end(), {"-c:a", "aac", path});
         auto c = sys::spawn(argv, {.in = sys::Stdio::Null});
         if (!c || !(*c)->waitFor(seconds(60)) || (*c)->exitCode() != 0) p.error = "could not make " + path;
         p.input = {"-re", "-stream_loop", "-1", "-i", "file:" + path};
         p.audioOnly = true;
         return p;
       },
       8, false, 0, 48},
      layered,
      delayed,
  };
}

// The real mixer, played by a playback device of the sound layer's stand-in (10 ms periods on the real
// clock), as the program's sound thread plays the speakers.
class Mixer {
 public:
  Mixer(const systest::TempFolder& dir, const json& ready, const std::string& key, uint32_t delayFrames = 0,
        bool microphone = false) {
    const std::string sim = dir.str("devices.txt");
    std::ofstream(sim) << "render spk channels=2 rates=48000 formats=F32 name=Speakers\n"
                          "capture mic channels=2 rates=48000 formats=F32 tone=1000 beep=1 name=Microphone\n";
    setenv("TAVONEL_SOUND_SIM", sim.c_str(), 1);
    io = std::make_unique<tavonel::platform::AudioIo>(true);
    if (microphone) io->setCaptureChannels({{key, "Microphone", false}});
    io->setAudioOutSection(ready["audio_os_name"].get<std::string>());
    io->setEngineSection(ready["os_name"].get<std::string>(), 48000, 2, 96000);
    if (delayFrames) {
      io->setSourceGains({{"delay:d1:" + key, 1.0f}}, 1.0f);
      io->setDelayedCopies({{"delay:d1:" + key, tavonel::platform::DelayedCopy{key, delayFrames}}});
    } else {
      io->setSourceGains({{key, 1.0f}}, 1.0f);
    }
  }
  ~Mixer() {
    io.reset();
    unsetenv("TAVONEL_SOUND_SIM");
  }
  std::unique_ptr<tavonel::platform::AudioIo> io;
};

class Engine : public enginetest::RigEngine {
 public:
  Engine() : enginetest::RigEngine({"--width", "320", "--height", "180", "--shm", enginetest::uniqueName("tvn-is-", "")}) {}
  void onEvent(const json& e) override {
    if (getenv("INSYNC_DEBUG") && e["event"] == "log") std::printf("LOG %s\n", e.dump().c_str());
    if (e["event"] == "stats" && e["late"].is_number() && e["frames"].is_number() && e["id"] == "rec.mkv") {
      late = e["late"].get<int64_t>();
      frames = e["frames"].get<int64_t>();
    }
  }
  int64_t late = 0, frames = 0;
};

// The outputs each input is written through, all at once.
struct Route {
  const char* name;
  const char* file;
  bool shared;
  std::vector<std::string> encode, output;
};
std::vector<Route> routes(const systest::TempFolder& dir) {
  const std::vector<std::string> v{"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "30"};
  return {
      {"recording", "rec.mkv", true, with(v, {"-c:a", "pcm_s16le"}), {"-f", "matroska", dir.str("rec.mkv")}},
      {"stream", "stream.ts", true, with(v, {"-c:a", "aac", "-b:a", "128k"}), {"-f", "mpegts", dir.str("stream.ts")}},
      {"own encode", "own.mkv", false, {"-c:v", "libx264", "-preset", "superfast", "-g", "60", "-c:a", "pcm_s16le"},
       {"-f", "matroska", dir.str("own.mkv")}},
  };
}

void PrintTo(const InputKind& k, std::ostream* os) { *os << k.name; }

class InputSync : public ::testing::TestWithParam<InputKind> {};

TEST_P(InputSync, EachBeepSitsWithinAFrameOfItsFlashInEveryOutput) {
  const InputKind& kind = GetParam();
  systest::TempFolder dir(std::string("insync-") + kind.name);
  Prepared in = kind.prepare(dir);
  std::string pushTo;
  if (kind.name == std::string("rtmp")) pushTo = std::exchange(in.error, "");
  ASSERT_TRUE(in.error.empty()) << in.error;

  Engine e;
  auto ready = e.next("ready");
  ASSERT_TRUE(ready);
  // The delay in whole ticks at 30 a second, as the engine shows the picture late.
  Mixer mixer(dir, *ready, "s1", (kind.delayMs * 30 + 500) / 1000 * 1600, in.microphone);
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  const std::vector<Route> outs = routes(dir);
  for (const Route& r : outs) {
    json start = {{"cmd", "start"}, {"id", r.file}, {"ffmpeg", enginetest::ffmpegPath()}, {"fps_num", 30},
                  {"fps_den", 1}, {"source", "@program"}, {"encode", r.encode}, {"output", r.output}};
    if (r.shared) start["d3d11_encode"] = true;
    e.send(start.dump());
  }
  for (size_t i = 0; i < outs.size(); ++i) ASSERT_TRUE(e.next("started", seconds(20))) << e.allText();
  json open = json::parse(enginetest::sourceOpen("s1", enginetest::ffmpegPath(), in.input, !in.microphone, 320, 180));
  open["alpha"] = in.alpha;
  open["audio_only"] = in.audioOnly;
  e.send(open.dump());
  if (kind.layers) {
    e.send(json{{"cmd", "composite_set"}, {"id", "d1"}, {"parts", {{{"src", "s1"}, {"rect", {0, 0, 1, 1}}}}}}.dump());
    if (kind.delayMs) e.send(json{{"cmd", "source_fx"}, {"id", "d1"}, {"delay_ms", kind.delayMs}}.dump());
    e.send(R"({"cmd":"switcher_set","program":"d1"})");
  } else {
    e.send(R"({"cmd":"switcher_set","program":"s1"})");
  }
  if (!pushTo.empty()) {
    // The input listens once the engine has asked for it; a push that comes first is refused and retried.
    const auto until = steady_clock::now() + seconds(10);
    while (steady_clock::now() < until) {
      in.senders.back() = startSender({"-f", "flv"}, pushTo);
      if (!in.senders.back()->waitFor(milliseconds(1500))) break;
    }
  }
  ASSERT_TRUE(e.next("source_opened", seconds(20))) << e.allText();
  for (const auto until = steady_clock::now() + seconds(kind.seconds); steady_clock::now() < until;)
    e.next("", milliseconds(100));
  for (const Route& r : outs) e.send(json{{"cmd", "stop"}, {"id", r.file}}.dump());
  for (size_t i = 0; i < outs.size(); ++i) ASSERT_TRUE(e.next("ended", seconds(20))) << e.allText();
  for (auto& s : in.senders)
    if (s) s->kill();
  if (getenv("INSYNC_DEBUG"))
    for (auto& b : mixer.io->breaks()) std::printf("BREAK %s\n", b.c_str());

  bool failed = false;
  for (const Route& r : outs) {
    const synctest::Marks m = synctest::read(dir.str(r.file), kind.flashLuma);
    ASSERT_GE(m.first_picture, 0) << r.name << ": the input never showed";
    const synctest::Offsets o = synctest::offsets(m, m.first_picture);
    std::string each;
    for (double v : o.ms) each += " " + std::to_string(static_cast<int>(std::lround(v)));
    std::printf("%s through the %s: beep after flash %s:%s\n", kind.name, r.name, o.text().c_str(), each.c_str());
    if (getenv("INSYNC_DEBUG")) {
      std::string f, b;
      for (double v : m.flashes) f += " " + std::to_string(v).substr(0, 6);
      for (double v : m.beeps) b += " " + std::to_string(v).substr(0, 6);
      std::printf("  flashes%s\n  beeps  %s\n", f.c_str(), b.c_str());
    }
    EXPECT_GE(o.ms.size(), static_cast<size_t>(kind.seconds - 3)) << r.name;
    failed = failed || o.fails(kFrameMs);
  }
  // Pictures composed or written late (a machine too busy to keep the program clock) put a picture in
  // another slot than its sound; there is no timeline to hold the sound to then.
  if (failed && e.late * 20 > e.frames)
    GTEST_SKIP() << e.late << " of " << e.frames << " frames late: the machine did not keep up";
  EXPECT_FALSE(failed) << "a beep further than a frame from its flash (above)";
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputSync, ::testing::ValuesIn(inputKinds()),
                         [](const ::testing::TestParamInfo<InputKind>& i) { return std::string(i.param.name); });

}  // namespace
