// A source read through the real ffmpeg inside this process: pictures on the source clock, sound over
// the private socket, the right picture size for raw-video inputs, and strangers kept off the socket.
#include <sys/socket.h>
#include <sys/un.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include <cstdlib>

#include "media_fixture.h"
#include "sources/sources.h"

namespace {

using namespace srctest;
using namespace engine::sources;

struct Events : EventLog {
  engine::EventSender tx;
  Events() {
    auto [t, r] = sys::makeChannel<engine::Event>();
    tx = std::move(t);
    rx = std::move(r);
  }
};

engine::SourceParams params(const std::string& id, std::vector<std::string> input, bool audio) {
  engine::SourceParams p;
  p.id = id;
  p.ffmpeg = ffmpegPath();
  p.input = std::move(input);
  p.max_width = 1280;
  p.max_height = 720;
  p.audio = audio;
  return p;
}

TEST(SourceReader, PicturesAtTheFileRateAndSoundAt48000) {
  ChildReaderOnly child_only;  // these read through the ffmpeg child
  TempFolder tmp("rate");
  ASSERT_TRUE(makeClip(tmp.str("clip.mp4"), 10));
  Events ev;
  auto s = open_source(params("clip", {"-re", "-i", "file:" + tmp.str("clip.mp4")}, true), ev.tx);
  ASSERT_TRUE(s) << s.error;
  std::string opened = ev.wait("source_opened");
  EXPECT_EQ(opened, R"({"event":"source_opened","id":"clip","width":320,"height":180,"duration":10.0})");
  EXPECT_STREQ(s->reader->kind(), "FFmpeg command line");

  // The consumer's side: one take per 10 ms frame, as the switcher does.
  auto take = [&] {
    std::lock_guard lk(s->queue->mu);
    s->queue->advance(*s->picture, std::chrono::steady_clock::now());
  };
  auto counts = [&] {
    uint64_t pics, frames;
    {
      std::lock_guard lk(s->picture->mu);
      pics = s->picture->count;
    }
    std::lock_guard lk(s->sound->mu);
    frames = s->sound->total_frames;
    return std::pair{pics, frames};
  };
  auto settle = steady_clock::now() + milliseconds(1500);
  while (steady_clock::now() < settle) {
    take();
    std::this_thread::sleep_for(milliseconds(10));
  }
  auto [p0, f0] = counts();
  auto from = steady_clock::now();
  while (steady_clock::now() - from < seconds(3)) {
    take();
    std::this_thread::sleep_for(milliseconds(10));
  }
  auto [p1, f1] = counts();
  double secs = duration<double>(steady_clock::now() - from).count();
  double fps = (p1 - p0) / secs, rate = (f1 - f0) / secs;
  EXPECT_GT(fps, 15);
  EXPECT_LT(fps, 32);
  EXPECT_GT(rate, 30000);
  EXPECT_LT(rate, 60000);
  {
    std::lock_guard lk(s->picture->mu);
    EXPECT_EQ(s->picture->width, 320u);
    EXPECT_EQ(s->picture->height, 180u);
    EXPECT_EQ(s->picture->bytes.size(), 320u * 270u);
    EXPECT_FALSE(s->picture->rgba);
  }
  {
    std::lock_guard lk(s->sound->mu);
    EXPECT_TRUE(s->sound->picture_started);
    EXPECT_LE(s->sound->samples.size(), kSoundKeepFloats);
    float peak = 0;
    for (float v : s->sound->samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);  // the sine, not silence
  }
  s->drop(steady_clock::now() + seconds(5));
  EXPECT_NE(ev.wait("source_ended"), "");
  EXPECT_NE(ev.all.back().find("\"reason\":\"closed\""), std::string::npos) << ev.all.back();
  EXPECT_TRUE(wait_reader_threads(steady_clock::now() + seconds(10)));
}

TEST(SourceReader, ARawVideoInputLargerThanWantedIsReadAtTheScaledSize) {
  ChildReaderOnly child_only;  // these read through the ffmpeg child
  TempFolder tmp("raw");
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-t", "2", "-f", "rawvideo",
                         "-pix_fmt", "rgba", tmp.str("in.rgba")}));
  Events ev;
  auto p = params("raw",
                  {"-f", "rawvideo", "-pixel_format", "rgba", "-video_size", "640x360", "-framerate", "25", "-i",
                   tmp.str("in.rgba")},
                  false);
  p.max_width = 320;
  p.max_height = 180;
  auto s = open_source(p, ev.tx);
  ASSERT_TRUE(s) << s.error;
  EXPECT_NE(ev.wait("source_opened").find("\"width\":320,\"height\":180"), std::string::npos);
  std::string ended = ev.wait("source_ended");
  EXPECT_NE(ended.find("source ended"), std::string::npos) << ended;
  std::lock_guard qk(s->queue->mu);
  s->queue->advance(*s->picture, steady_clock::now() + seconds(10));
  std::lock_guard lk(s->picture->mu);
  EXPECT_EQ(s->picture->count, 50u);  // every picture whole: none lost to a wrong size
  s.value->picture.reset();
}

TEST(SourceReader, TheSoundSocketRefusesAnyoneButTheChild) {
  ChildReaderOnly child_only;  // these read through the ffmpeg child
  TempFolder tmp("peer");
  // A stand-in ffmpeg that tells us its arguments and then waits, never connecting.
  std::string fake = writeScript(tmp.str("ffmpeg"), "echo \"$@\" > " + tmp.str("args.txt") + "\nexec sleep 30");
  Events ev;
  auto p = params("peer", {"-i", "x"}, true);
  p.ffmpeg = fake;
  auto s = open_source(p, ev.tx);
  ASSERT_TRUE(s) << s.error;
  std::string url;
  for (int i = 0; i < 200 && url.empty(); ++i) {
    std::ifstream f(tmp.str("args.txt"));
    std::string w;
    while (f >> w)
      if (w.rfind("unix:", 0) == 0) url = w.substr(5);
    if (url.empty()) std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_FALSE(url.empty());
  struct stat st {};
  ASSERT_EQ(stat(std::filesystem::path(url).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, url.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  float intruder[4] = {1, 1, 1, 1};
  (void)!send(fd, intruder, sizeof intruder, MSG_NOSIGNAL);
  EXPECT_NE(ev.wait("refused a sound connection"), "");
  char b;
  EXPECT_LE(recv(fd, &b, 1, 0), 0);  // closed on us
  close(fd);
  {
    std::lock_guard lk(s->sound->mu);
    EXPECT_EQ(s->sound->total_frames, 0u);
  }
  s->drop(steady_clock::now() + seconds(5));
  EXPECT_NE(ev.wait("source_ended"), "");
  EXPECT_NE(ev.all.back().find("closed"), std::string::npos);
}

}  // namespace

namespace {

TEST(SourceReader, SoundOnlyAndAlphaSources) {
  ChildReaderOnly child_only;  // these read through the ffmpeg child
  TempFolder tmp("kinds");
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", tmp.str("tone.wav")}));
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=25", "-t", "1", "-c:v", "png", tmp.str("a.mov")}));
  Events ev;
  auto wave = params("wave", {"-i", tmp.str("tone.wav")}, true);
  wave.audio_only = true;
  wave.max_width = 100;
  wave.max_height = 4000;
  auto w = open_source(wave, ev.tx);
  ASSERT_TRUE(w) << w.error;
  EXPECT_EQ(ev.wait("\"id\":\"wave\",\"width\""), R"({"event":"source_opened","id":"wave","width":320,"height":720,"duration":2.0})");

  auto alpha = params("alpha", {"-i", tmp.str("a.mov")}, false);
  alpha.alpha = true;
  auto a = open_source(alpha, ev.tx);
  ASSERT_TRUE(a) << a.error;
  EXPECT_NE(ev.wait(R"("id":"alpha","reason")").find("source ended"), std::string::npos);
  {
    std::lock_guard qk(a->queue->mu);
    a->queue->advance(*a->picture, steady_clock::now() + seconds(10));
    std::lock_guard lk(a->picture->mu);
    EXPECT_TRUE(a->picture->rgba);
    EXPECT_EQ(a->picture->bytes.size(), 64u * 36u * 4u);
    EXPECT_EQ(a->picture->count, 25u);
  }
  w->drop(steady_clock::now() + seconds(5));
  a->drop(steady_clock::now() + seconds(5));
}

TEST(SourceReader, WhatFfmpegSaysBeforeItFails) {
  ChildReaderOnly child_only;  // these read through the ffmpeg child
  TempFolder tmp("says");
  // Ten lines, one of them an error, and never a picture size: the error is passed on, then the last
  // eight lines in one summary, and the source reports it has no video.
  std::string body;
  for (int i = 0; i < 10; ++i)
    body += "echo '" + std::string(i == 8 ? "[in @ 0x1] Error opening input" : "  line " + std::to_string(i)) + "' >&2\n";
  Events ev;
  auto p = params("says", {"-i", "x"}, false);
  p.ffmpeg = writeScript(tmp.str("ffmpeg"), body + "exit 1");
  auto s = open_source(p, ev.tx);
  ASSERT_TRUE(s) << s.error;
  EXPECT_EQ(ev.wait("Error opening"), R"({"event":"log","id":"says","line":"[in @ 0x1] Error opening input"})");
  EXPECT_EQ(ev.wait("source failed"),
            R"({"event":"log","id":"says","line":"source failed to open: line 2 | line 3 | line 4 | line 5 | line 6 | line 7 | [in @ 0x1] Error opening input | line 9"})");
  EXPECT_EQ(ev.wait("source_ended"), R"j({"event":"source_ended","id":"says","reason":"no video (could not open the source)"})j");

  // A size of nothing would have the reader spin on empty pictures; it gives up the same way.
  auto z = params("zero", {"-i", "x"}, false);
  z.ffmpeg = writeScript(tmp.str("zero"), "echo 'Output #0, rawvideo, to pipe:1:' >&2\n"
                                       "echo '  Stream #0:0: Video: rawvideo, nv12, 0x0' >&2\nexec sleep 30");
  auto zs = open_source(z, ev.tx);
  ASSERT_TRUE(zs) << zs.error;
  EXPECT_EQ(ev.wait("\"id\":\"zero\",\"reason\""), R"j({"event":"source_ended","id":"zero","reason":"no video (could not open the source)"})j");
  EXPECT_TRUE(std::none_of(ev.all.begin(), ev.all.end(),
                           [](const std::string& l) { return l.find("source_opened") != std::string::npos; }));
  s->drop(steady_clock::now() + seconds(5));
  zs->drop(steady_clock::now() + seconds(5));
}

TEST(SourceReader, EndlessProgressOutputKeepsOnlyItsLastRedraw) {
  ChildReaderOnly child_only;  // these read through the ffmpeg child
  TempFolder tmp("progress");
  // Progress redrawn 20000 times (about 2 MB with no line feed), then an error on the same line: what
  // reaches the log is the end of it, about 64 KiB.
  Events ev;
  auto p = params("prog", {"-i", "x"}, false);
  p.ffmpeg = writeScript(tmp.str("ffmpeg"),
                         "i=0; while [ $i -lt 20000 ]; do printf 'frame=%6d fps= 25 q=-0.0 size=N/A time=00:00:01.00 "
                         "bitrate=N/A speed=1x    \\r' $i; i=$((i+1)); done >&2\n"
                         "echo 'Error at the end' >&2\nexit 1");
  auto s = open_source(p, ev.tx);
  ASSERT_TRUE(s) << s.error;
  std::string err = ev.wait("Error at the end", seconds(60));
  ASSERT_NE(err, "");
  EXPECT_LT(err.size(), 80u * 1024) << err.substr(0, 300);  // 64 KiB, a read more, and JSON escapes
  EXPECT_NE(err.find("frame= 19999"), std::string::npos);
  s->drop(steady_clock::now() + seconds(5));
}

}  // namespace
