// Outputs through the real tavonel-engine process: the test plays the main program, writing Program
// frames and sound into the engine section and reading the event lines.
#include <array>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "main/tests/engine_events.h"
#include "protocol/events.h"
#include "output_fixture.h"
#include "sys/lines.h"

using namespace std::chrono;
using json = nlohmann::json;

namespace {

class EngineRig : public enginetest::RigEngine {
 public:
  EngineRig(uint32_t w, uint32_t h) : EngineRig(w, h, enginetest::uniqueName("tvn-oe-", "")) {}
  EngineRig(uint32_t w, uint32_t h, const std::string& base)
      : enginetest::RigEngine({"--width", std::to_string(w), "--height", std::to_string(h), "--shm", base}) {
    params.width = w;
    params.height = h;
    params.base_name = base;
    auto ready = next("ready");
    if (!ready) throw std::runtime_error("no ready");
    auto s = sys::openSection((*ready)["os_name"].get<std::string>(), (*ready)["bytes"].get<uint64_t>(), true);
    if (!s) throw std::runtime_error(s.error);
    section = *s;
  }
  engine::EngineParams params;
  std::shared_ptr<sys::Section> section;
};

std::string startLine(const std::string& id, const std::string& extra) {
  return R"({"cmd":"start","id":")" + id + R"(","ffmpeg":"ffmpeg","fps_num":30,"fps_den":1)" + extra + "}";
}

// Stops one output and expects it to end as a finished file does.
void stopCleanly(EngineRig& e, const std::string& id) {
  e.send(R"({"cmd":"stop","id":")" + id + "\"}");
  auto ended = e.next("ended");
  ASSERT_TRUE(ended) << e.allText();
  EXPECT_EQ((*ended)["code"], 0);
}

}  // namespace

TEST(EngineOutputs, RecordsProgramFramesAndSoundOfTheSection) {
  EngineRig e(320, 240);
  systest::TempFolder tmp{"eng"};
  const std::string dir = tmp.str();
  std::string file = dir + "/show.mp4";
  outtest::SectionWriter writer(e.section, e.params, 30);
  e.send(startLine("rec", R"(,"encode":["-c:v","libx264","-preset","ultrafast","-c:a","aac"],"output":["-f","mp4",")" +
                              file + "\"]"));
  auto started = e.next("started");
  ASSERT_TRUE(started) << e.allText();
  auto t0 = steady_clock::now();
  // Converted to NV12 by the engine's compositor: ffmpeg gets no conversion filter.
  EXPECT_EQ((*started)["args"].dump().find("\"-vf\""), std::string::npos) << *started;
  auto s1 = e.next("stats");
  auto s2 = e.next("stats");
  ASSERT_TRUE(s1 && s2);
  // Two seconds of the writer's clock apart. A writer that fell behind (a loaded machine, an encoder slow
  // to start) writes what it owes at once, so its frames are counted with how far behind it said it was:
  // what it wrote plus what it still owed is what was due.
  const double owedThen = (*s1)["behind_ms"].get<double>() * 30 / 1000;
  const double owedNow = (*s2)["behind_ms"].get<double>() * 30 / 1000;
  const double gap = (*s2)["frames"].get<int>() + owedNow - ((*s1)["frames"].get<int>() + owedThen);
  EXPECT_GE(gap, 45) << *s1 << " " << *s2;
  EXPECT_LE(gap, 75) << *s1 << " " << *s2;
  EXPECT_GE((*s2)["fresh"].get<int>(), 30);  // writer and reader beat at the same rate
  // The picture clock starts a little after "started" is sent; stop between frames 149 and 150.
  std::this_thread::sleep_until(t0 + milliseconds(4970));
  e.send(R"({"cmd":"stop","id":"rec"})");
  auto ended = e.next("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["id"], "rec");
  EXPECT_EQ((*ended)["code"], 0);
  auto pr = outtest::probe(file);
  std::printf("engine recording: %ld frames at %s, sound %.3f s\n", pr.frames, pr.rate.c_str(), pr.audio_s);
  EXPECT_EQ(pr.rate, "30/1");
  EXPECT_GE(pr.frames, 140);  // 150 unless the machine delays the stop command
  EXPECT_LE(pr.frames, 160);
  EXPECT_NEAR(pr.audio_s, pr.frames / 30.0, 0.35);
}

TEST(EngineOutputs, SameIdEndsTheOldOneFirstAndFailedStartsAnswer) {
  EngineRig e(64, 48);
  std::string out = R"(,"no_audio":true,"output":["-f","null","-"])";
  e.send(startLine("a", out));
  ASSERT_TRUE(e.next("started"));
  e.send(startLine("a", out));
  auto ended = e.next("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["id"], "a");
  ASSERT_TRUE(e.next("started"));  // the new one, after the old one's end

  // A failing start with the same id: the running one ends, then "error" and "ended" with no code.
  e.send(R"({"cmd":"start","id":"a","ffmpeg":"/nonexistent/ffmpeg","fps_num":30,"fps_den":1})");
  ended = e.next("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["code"], 0) << e.allText();
  auto err = e.next("error");
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)["message"], "start a: No such file or directory (os error 2)");
  ended = e.next("ended");
  ASSERT_TRUE(ended);
  EXPECT_TRUE((*ended)["code"].is_null());

  e.send(R"({"cmd":"start","id":"b","ffmpeg":"ffmpeg","fps_num":30,"fps_den":0})");
  err = e.next("error");
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)["message"], "start b: bad frame rate");
  // Stopping an id that does not run says nothing; the engine still answers afterwards.
  e.send(R"({"cmd":"stop","id":"zzz"})");
  e.send(R"({"cmd":"display_open","id":"d1","x":0,"y":0,"width":8193,"height":100})");
  auto log = e.next("log");
  ASSERT_TRUE(log);
  EXPECT_EQ((*log)["line"], "engine: display output d1 could not open: display size 8193x100 out of range");
}

TEST(EngineOutputs, SinkGivesAPrivatePipeWithTheMuxedBytes) {
  EngineRig e(64, 48);
  outtest::SectionWriter writer(e.section, e.params, 30);
  e.send(startLine("s", R"(,"file":"sink","encode":["-c:v","libx264","-preset","ultrafast","-c:a","aac"],)"
                        R"("output":["-f","mpegts","pipe:1"])"));
  auto sink = e.next("sink");
  ASSERT_TRUE(sink) << e.allText();
  std::string path = (*sink)["path"];
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, getuid());
  struct stat dst {};
  ASSERT_EQ(lstat(std::filesystem::path(path).parent_path().c_str(), &dst), 0);
  EXPECT_EQ(dst.st_mode & 0777, 0700u);

  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string bytes;
  char buf[65536];
  auto until = steady_clock::now() + seconds(20);
  while (bytes.size() < 188 * 20 && steady_clock::now() < until) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  EXPECT_FALSE(std::filesystem::exists(path));  // gone from the folder once we hold it open
  ASSERT_GE(bytes.size(), 188u * 20);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(static_cast<unsigned char>(bytes[i * 188]), 0x47) << i;
  e.send(R"({"cmd":"stop","id":"s"})");
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
  auto ended = e.next("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["code"], 0);
}

TEST(EngineOutputs, StreamKeysNeverLeaveInTheClear) {
  EngineRig e(64, 48);
  // Nothing listens on port 1: ffmpeg names the destination in its failure and exits.
  e.send(startLine("live", R"(,"no_audio":true,"encode":["-c:v","libx264"],)"
                           R"("output":["-f","flv","rtmp://127.0.0.1:1/live2/sk_live_c0ffee42"])"));
  auto started = e.next("started");
  ASSERT_TRUE(started);
  auto ended = e.next("ended");
  ASSERT_TRUE(ended);
  EXPECT_NE((*ended)["code"], 0);
  std::string all = e.allText();
  EXPECT_EQ(all.find("sk_live_c0ffee42"), std::string::npos) << all;
  EXPECT_NE(all.find("rtmp://127.0.0.1:1/live2/***"), std::string::npos) << all;
}

TEST(EngineOutputs, QuitFinishesRunningRecordings) {
  systest::TempFolder tmp{"quit"};
  const std::string dir = tmp.str();
  std::string file = dir + "/cut-short.mp4";
  {
    EngineRig e(160, 120);
    outtest::SectionWriter writer(e.section, e.params, 30);
    e.send(startLine("q", R"(,"encode":["-c:v","libx264","-preset","ultrafast","-c:a","aac"],"output":["-f","mp4",")" +
                              file + "\"]"));
    ASSERT_TRUE(e.next("started"));
    // A second and a half of pictures taken by the encoder: what the quit has to finish, however long a
    // busy machine keeps the encoder from starting.
    for (int frames = 0; frames < 45;) {
      auto stats = e.next("stats");
      ASSERT_TRUE(stats) << e.allText();
      frames = (*stats)["frames"].get<int>();
    }
    auto t = steady_clock::now();
    e.send(R"({"cmd":"quit"})");
    auto ended = e.next("ended");
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["code"], 0);
    EXPECT_TRUE(e.child->waitFor(seconds(5)));
    EXPECT_EQ(e.child->exitCode(), 0);
    EXPECT_LT(steady_clock::now() - t, seconds(3));
  }
  auto pr = outtest::probe(file);
  EXPECT_GE(pr.frames, 30);
  EXPECT_GT(pr.audio_s, 0.8);
}


// The switcher hands its composed Program to an output that asks for "@program": a red source on
// Program is what the recording shows.
TEST(EngineOutputs, RecordsTheSwitchersProgram) {
  EngineRig e(320, 240);
  systest::TempFolder tmp{"prog"};
  const std::string dir = tmp.str();
  std::string file = dir + "/program.mp4";
  e.send(R"({"cmd":"source_open","id":"red","ffmpeg":"ffmpeg","input":["-re","-f","lavfi","-i","color=c=red:size=320x240:rate=30"],"max_width":320,"max_height":240})");
  ASSERT_TRUE(e.next("source_opened")) << e.allText();
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  e.send(R"({"cmd":"switcher_set","program":"red"})");
  e.send(startLine("prog", R"(,"source":"@program","no_audio":true,"encode":["-c:v","libx264","-preset","ultrafast"],"output":["-f","mp4",")" +
                               file + "\"]"));
  ASSERT_TRUE(e.next("started")) << e.allText();
  ASSERT_TRUE(e.next("stats")) << e.allText();
  stopCleanly(e, "prog");
  // The last frame, as RGB: red where the source is.
  std::string rgb = outtest::run({"ffmpeg", "-v", "error", "-sseof", "-0.5", "-i", file, "-frames:v", "1", "-f", "rawvideo",
                                  "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(rgb.size(), 320u * 240 * 3);
  size_t mid = (120 * 320 + 160) * 3;
  EXPECT_GT(static_cast<uint8_t>(rgb[mid]), 200);
  EXPECT_LT(static_cast<uint8_t>(rgb[mid + 1]), 60);
  EXPECT_LT(static_cast<uint8_t>(rgb[mid + 2]), 60);
}

// The portrait recording runs beside the Program recording through the shared encode: the portrait
// picture is the framed crop of Program (its right half, blue) with the white bar across it, at the
// size the start asked for, while Program keeps its red left half.
TEST(EngineOutputs, RecordsThePortraitPictureBesideProgram) {
  EngineRig e(320, 240);
  systest::TempFolder tmp{"portrait"};
  const std::string dir = tmp.str();
  const std::string prog = dir + "/program.mp4", port = dir + "/program-portrait.mp4";
  e.send(R"({"cmd":"source_open","id":"halves","ffmpeg":"ffmpeg","input":["-re","-f","lavfi","-i","color=c=red:size=320x240:rate=30,drawbox=x=160:y=0:w=160:h=240:color=blue:t=fill"],"max_width":320,"max_height":240})");
  ASSERT_TRUE(e.next("source_opened")) << e.allText();
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  e.send(R"({"cmd":"switcher_set","program":"halves"})");
  e.send(R"({"cmd":"portrait_set","spec":{"bars":[[0,0.45,1,0.1]],"blur":null,"parts":[{"dst":[0,0,1,1],"src":[0.5,0,0.5,1]}]}})");
  e.send(startLine("record", R"(,"source":"@program","no_audio":true,"encode":["-c:v","libx264","-preset","ultrafast"],"output":["-f","mp4",")" +
                                 prog + "\"]"));
  e.send(startLine("precord", R"(,"source":"@portrait","width":216,"height":384,"d3d11_encode":true,"no_audio":true,)"
                              R"("encode":["-c:v","libx264","-b:v","2000k"],"output":["-f","mp4",")" + port + "\"]"));
  for (int started = 0; started < 2;) {
    auto ev = e.next("started", seconds(30));
    ASSERT_TRUE(ev) << e.allText();
    ++started;
  }
  EXPECT_NE(e.allText().find("engine: in-engine conversion + shared H.264 encode enabled"), std::string::npos) << e.allText();
  std::this_thread::sleep_for(seconds(3));
  e.send(R"({"cmd":"stop","id":"precord"})");
  e.send(R"({"cmd":"stop","id":"record"})");
  for (int ended = 0; ended < 2; ++ended) ASSERT_TRUE(e.next("ended", seconds(30))) << e.allText();

  const std::string size = outtest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=codec_name,width,height", "-of", "csv=p=0", port});
  EXPECT_EQ(size, "h264,216,384\n");
  auto pixel = [](const std::string& file, int w, int h, int x, int y) {
    std::string rgb = outtest::run({"ffmpeg", "-v", "error", "-sseof", "-0.5", "-i", file, "-frames:v", "1", "-f",
                                    "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::array<int, 3> px{-1, -1, -1};
    if (rgb.size() != size_t(w) * h * 3) return px;
    const size_t at = (size_t(y) * w + x) * 3;
    for (int c = 0; c < 3; ++c) px[size_t(c)] = static_cast<uint8_t>(rgb[at + size_t(c)]);
    return px;
  };
  const auto top = pixel(port, 216, 384, 108, 60), bar = pixel(port, 216, 384, 108, 192);
  EXPECT_LT(top[0], 60) << "the portrait shows Program's right half";
  EXPECT_GT(top[2], 180);
  EXPECT_GT(bar[0], 180) << "the bar is drawn across the portrait";
  EXPECT_GT(bar[1], 180);
  const auto left = pixel(prog, 320, 240, 60, 120);
  EXPECT_GT(left[0], 200) << "Program keeps its whole picture";
  EXPECT_LT(left[2], 60);
}

// A child that ignores the end of its input and every polite signal: its stop waits out the grace on a
// thread of its own, while the command loop answers at once; "ended" follows when it is killed.
TEST(EngineOutputs, StoppingAHungChildDoesNotHoldTheCommandLoop) {
  EngineRig e(64, 48);
  systest::TempFolder tmp{"hang"};
  const std::string dir = tmp.str();
  std::string script = dir + "/stuck-ffmpeg";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\ntrap '' TERM INT HUP PIPE\nwhile :; do sleep 1; done\n";
  }
  chmod(script.c_str(), 0700);
  e.send(R"({"cmd":"start","id":"stuck","ffmpeg":")" + script +
         R"(","fps_num":30,"fps_den":1,"no_audio":true,"encode":[],"output":["-f","null","-"]})");
  ASSERT_TRUE(e.next("started")) << e.allText();
  std::this_thread::sleep_for(milliseconds(300));
  auto t = steady_clock::now();
  e.send(R"({"cmd":"stop","id":"stuck"})");
  e.send(R"({"cmd":"display_open","id":"d1","x":0,"y":0,"width":8193,"height":100})");
  auto log = e.next("log", seconds(20));
  while (log && (*log)["line"].get<std::string>().find("display output d1") == std::string::npos)
    log = e.next("log", seconds(20));
  ASSERT_TRUE(log) << e.allText();
  EXPECT_LT(steady_clock::now() - t, seconds(4)) << "the command loop waited for the stuck child";
  auto ended = e.next("ended", seconds(30));
  ASSERT_TRUE(ended) << e.allText();
  EXPECT_EQ((*ended)["id"], "stuck");
  EXPECT_GE(steady_clock::now() - t, seconds(8));  // the child still got its grace
}

// Where a recording's video has its key frames: the index of each key packet, in order.
static std::vector<size_t> keyFramePackets(const std::string& file) {
  std::string v = outtest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                                "-of", "csv=p=0", file});
  std::vector<size_t> keys;
  std::istringstream in(v);
  size_t n = 0;
  for (std::string l; std::getline(in, l); ++n)
    if (l.find('K') != std::string::npos) keys.push_back(n);
  return keys;
}

// Two recordings of the same picture on the shared route: one encode inside the engine, each ffmpeg only
// copying the H.264 out of the engine's transport stream.
TEST(EngineOutputs, TwoRecordingsShareOneEncode) {
  EngineRig e(320, 240);
  systest::TempFolder tmp{"shared"};
  const std::string dir = tmp.str();
  outtest::SectionWriter writer(e.section, e.params, 30);
  auto startShared = [&](const std::string& id, const std::string& rate) {
    e.send(startLine(id, R"(,"d3d11_encode":true,"encode":["-c:v","h264_nvenc","-b:v",")" + rate +
                              R"(","-c:a","aac"],"output":["-f","mp4",")" + dir + "/" + id + ".mp4\"]"));
  };
  startShared("a", "2M");
  auto ready = e.next("direct_encode_ready");
  ASSERT_TRUE(ready) << e.allText();
  startShared("b", "1000k");
  ASSERT_TRUE(e.next("direct_encode_ready")) << e.allText();
  auto all = e.allText();
  EXPECT_NE(all.find("engine: encoding with software encoder (libx264)"), std::string::npos) << all;
  EXPECT_NE(all.find("engine: sharing the running encode at its 2000 kb/s (asked for 1000 kb/s)"),
            std::string::npos)
      << all;
  // The encoder probe does not compete with a running shared encode.
  e.send(R"({"cmd":"gpu_probe","width":640,"height":360,"fps":30,"frames":30})");
  auto probe = e.next("gpu_probe");
  ASSERT_TRUE(probe) << e.allText();
  EXPECT_EQ((*probe)["ok"], false);
  EXPECT_EQ((*probe)["error"], "an output is encoding");
  std::this_thread::sleep_for(milliseconds(5500));
  e.send(R"({"cmd":"stop","id":"a"})");
  e.send(R"({"cmd":"stop","id":"b"})");
  int ended = 0;
  while (ended < 2) {
    auto ev = e.next("ended");
    ASSERT_TRUE(ev) << e.allText();
    EXPECT_EQ((*ev)["code"], 0) << e.allText();
    ++ended;
  }
  for (const char* id : {"a", "b"}) {
    std::string file = dir + "/" + id + ".mp4";
    std::string codec = outtest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=codec_name,r_frame_rate", "-of", "default=nw=1", file});
    EXPECT_NE(codec.find("codec_name=h264"), std::string::npos) << id << ": " << codec;
    EXPECT_NE(codec.find("r_frame_rate=30/1"), std::string::npos) << id << ": " << codec;
    // Two seconds of pictures between key frames, and one more where the second recording joined, so it
    // starts at once.
    auto keys = keyFramePackets(file);
    ASSERT_GE(keys.size(), 2u) << id;
    int shorter = 0;
    for (size_t i = 1; i < keys.size(); ++i) {
      if (keys[i] - keys[i - 1] < 60u && std::string(id) == "a" && shorter++ == 0) continue;
      EXPECT_EQ(keys[i] - keys[i - 1], 60u) << id << " key pictures at " << ::testing::PrintToString(keys);
    }
    EXPECT_GT(outtest::probe(file).audio_s, 2.0) << id;
  }
}

TEST(EngineOutputs, GpuProbeMeasuresTheEncoder) {
  EngineRig e(64, 48);
  e.send(R"({"cmd":"gpu_probe","width":640,"height":360,"fps":30,"frames":30})");
  auto p = e.next("gpu_probe");
  ASSERT_TRUE(p) << e.allText();
  EXPECT_EQ((*p)["ok"], true) << p->dump();
  EXPECT_EQ((*p)["codec"], "libx264");
  EXPECT_EQ((*p)["encode_width"], 640);
  EXPECT_GT((*p)["fps"].get<double>(), 0.0);
}

// An encoder that cannot open: the reason is told and the output records on the raw route all the same.
TEST(EngineOutputs, AnEncoderThatCannotOpenFallsBackToTheRawRoute) {
  setenv("TAVONEL_ENGINE_ENCODER", "h264_amf", 1);
  EngineRig e(160, 120);
  unsetenv("TAVONEL_ENGINE_ENCODER");
  systest::TempFolder tmp{"fallback"};
  const std::string dir = tmp.str();
  std::string file = dir + "/raw.mp4";
  outtest::SectionWriter writer(e.section, e.params, 30);
  e.send(startLine("f", R"(,"d3d11_encode":true,"no_audio":true,"encode":["-c:v","h264_nvenc"],"output":["-f","mp4",")" +
                            file + "\"]"));
  auto started = e.next("started");
  ASSERT_TRUE(started) << e.allText();
  auto all = e.allText();
  EXPECT_NE(all.find("engine: direct encode unavailable for this build, source, or encoder: "
                     "open a GPU encoder: h264_amf: "),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("direct_encode_ready"), std::string::npos) << all;
  EXPECT_EQ((*started)["args"][6], "-f");
  EXPECT_EQ((*started)["args"][7], "matroska");
}

namespace {

// The arguments the main program gives a recording and a stream of Program with libx264.
const std::string kX264Encode =
    R"(["-c:v","libx264","-b:v","1000k","-maxrate","1000k","-bufsize","2000k","-color_range","tv",)"
    R"("-colorspace","bt709","-color_primaries","bt709","-color_trc","bt709","-bsf:v",)"
    R"("h264_metadata=colour_primaries=1:transfer_characteristics=1:matrix_coefficients=1","-preset","veryfast",)"
    R"("-tune","zerolatency","-g","60","-af","aresample=async=1000","-c:a","aac","-b:a","128k","-ar","48000","-ac","2"])";

// A moving Program: the switcher composes a test picture of ffmpeg's.
void moveProgram(EngineRig& e) {
  e.send(R"({"cmd":"source_open","id":"bars","ffmpeg":"ffmpeg","input":["-re","-f","lavfi","-i","testsrc2=size=320x240:rate=30"],"max_width":320,"max_height":240})");
  if (!e.next("source_opened")) throw std::runtime_error("no source: " + e.allText());
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  e.send(R"({"cmd":"switcher_set","program":"bars"})");
}

// What ffmpeg says, at its warning level, while it decodes a whole file.
std::string decodeComplaints(const std::string& file) {
  sys::SpawnOptions o{.out = sys::Stdio::Null, .err = sys::Stdio::Pipe};
  auto c = sys::spawn({"ffmpeg", "-v", "warning", "-i", file, "-f", "null", "-"}, o);
  if (!c) return "ffmpeg did not start";
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = read((*c)->stderrFd(), buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
  (*c)->wait();
  return err;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A file's streams as ffprobe reads their packets: each stream's length (from its first packet's time to
// the end of its last) and the video's picture times.
struct Timing {
  double video_s = -1, audio_s = -1;
  std::vector<double> pictures;
  double largest_gap() const {
    double g = 0;
    for (size_t i = 1; i < pictures.size(); ++i) g = std::max(g, pictures[i] - pictures[i - 1]);
    return g;
  }
};

Timing timing(const std::string& file) {
  Timing t;
  auto packets = [&](const char* stream, std::vector<double>* times) {
    std::istringstream in(outtest::run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                        "packet=pts_time,duration_time", "-of", "csv=p=0", file}));
    double first = 1e30, end = -1e30;
    for (std::string l; std::getline(in, l);) {
      double pts = 0, dur = 0;
      if (std::sscanf(l.c_str(), "%lf,%lf", &pts, &dur) < 1) continue;
      first = std::min(first, pts);
      end = std::max(end, pts + dur);
      if (times) times->push_back(pts);
    }
    return end > first ? end - first : -1.0;
  };
  t.video_s = packets("v:0", &t.pictures);
  t.audio_s = packets("a:0", nullptr);
  std::sort(t.pictures.begin(), t.pictures.end());
  return t;
}

}  // namespace

// A recording into the main program's sink and a stream with the same libx264 settings: one encode in the
// engine, each ffmpeg only copying its pictures, and both files whole.
TEST(EngineOutputs, ARecordingAndAStreamWithTheSameX264SettingsShareOneEncode) {
  EngineRig e(320, 240);
  systest::TempFolder tmp{"x264share"};
  const std::string dir = tmp.str();
  outtest::SectionWriter writer(e.section, e.params, 30);
  moveProgram(e);
  e.send(startLine("rec", R"(,"source":"@program","d3d11_encode":true,"file":"sink","encode":)" + kX264Encode +
                              R"(,"output":["-f","matroska","pipe:1"])"));
  auto sink = e.next("sink");
  ASSERT_TRUE(sink) << e.allText();
  // The main program's side of the sink: everything ffmpeg muxes goes into the recording's file.
  std::thread reader([path = (*sink)["path"].get<std::string>(), file = dir + "/rec.mkv"] {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::ofstream out(file, std::ios::binary);
    char buf[65536];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) out.write(buf, n);
    if (fd >= 0) close(fd);
  });
  // The stream goes live a while into the recording, between two of its key pictures.
  for (bool recording = false; !recording;) {
    auto s = e.next("stats");
    if (!s) {
      reader.detach();
      FAIL() << e.allText();
    }
    recording = (*s)["id"] == "rec" && (*s)["frames"].get<int>() >= 10;
  }
  e.send(startLine("live", R"(,"source":"@program","d3d11_encode":true,"encode":)" + kX264Encode +
                               R"(,"output":["-flags","+global_header","-f","tee","[f=flv:onfail=ignore])" + dir +
                               R"(/stream.flv"])"));
  // Both on the shared route, and both have taken three seconds of pictures.
  std::map<std::string, int> frames;
  while (frames["rec"] < 90 || frames["live"] < 90) {
    auto s = e.next("stats");
    if (!s) {
      reader.detach();
      FAIL() << e.allText();
    }
    frames[(*s)["id"].get<std::string>()] = (*s)["frames"].get<int>();
  }
  e.send(R"({"cmd":"stop","id":"live"})");
  e.send(R"({"cmd":"stop","id":"rec"})");
  for (int ended = 0; ended < 2; ++ended) {
    auto ev = e.next("ended");
    ASSERT_TRUE(ev) << e.allText();
    EXPECT_EQ((*ev)["code"], 0) << e.allText();
  }
  reader.join();
  const std::string all = e.allText();
  EXPECT_EQ(count(all, "\"event\":\"direct_encode_ready\""), 2) << all;
  EXPECT_EQ(count(all, "engine: encoding with software encoder (libx264)"), 1) << all;
  EXPECT_EQ(count(all, "engine: sharing the running encode\""), 1) << all;  // same rate: no suffix
  // The stream joined the running encode and began at its next picture, not at the next group of pictures.
  for (const auto& ev : e.seen) {
    const std::string line = ev.value("line", "");
    if (ev["event"] == "log" && line.rfind("engine: waited ", 0) == 0) {
      EXPECT_LE(std::atoi(line.c_str() + 15), 2) << line;
    }
  }
  for (const auto& ev : e.seen)
    if (ev["event"] == "started") { EXPECT_NE(ev["args"].dump().find(R"("-c:v","copy")"), std::string::npos) << ev; }
  for (const char* name : {"rec.mkv", "stream.flv"}) {
    SCOPED_TRACE(name);
    const std::string file = dir + "/" + name;
    const std::string codec = outtest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "stream=codec_name,width,height", "-of", "csv=p=0", file});
    EXPECT_EQ(codec, "h264,320,240\n");
    EXPECT_EQ(decodeComplaints(file), "");
    const Timing t = timing(file);
    EXPECT_GE(t.pictures.size(), 85u);
    EXPECT_GT(t.audio_s, 2.5);
  }
}

// An encoder that cannot keep up with the show (each picture costs it three frame periods at the asked
// preset): the recording still holds the whole show, a picture in every slot of the clock, its sound as
// long as its picture; the encode steps to faster presets, and the output says what it gives up.
TEST(EngineOutputs, AnEncoderThatCannotKeepUpKeepsTheShowsLengthAndItsSound) {
  setenv("TAVONEL_ENGINE_ENCODE_COST_MS", "100", 1);
  EngineRig e(320, 240);
  unsetenv("TAVONEL_ENGINE_ENCODE_COST_MS");
  systest::TempFolder tmp{"slowenc"};
  const std::string file = tmp.str() + "/show.mp4";
  outtest::SectionWriter writer(e.section, e.params, 30);
  moveProgram(e);
  e.send(startLine("rec", R"(,"source":"@program","d3d11_encode":true,"encode":)" + kX264Encode +
                              R"(,"output":["-f","mp4",")" + file + "\"]"));
  ASSERT_TRUE(e.next("direct_encode_ready")) << e.allText();
  const auto t0 = steady_clock::now();
  // Two steps: a picture at superfast still costs more than a frame period, at ultrafast it does not.
  for (int steps = 0; steps < 2;) {
    auto l = e.next("log");
    ASSERT_TRUE(l) << e.allText();
    if ((*l)["line"].get<std::string>().rfind("engine: the encoder falls behind the show at preset ", 0) == 0) ++steps;
  }
  std::this_thread::sleep_until(std::max(steady_clock::now() + seconds(1), t0 + seconds(6)));
  const double shown = duration<double>(steady_clock::now() - t0).count();
  stopCleanly(e, "rec");

  const std::string all = e.allText();
  EXPECT_NE(all.find("engine: the encoder falls behind the show at preset veryfast"), std::string::npos) << all;
  EXPECT_NE(all.find("engine: the encoder falls behind the show at preset superfast"), std::string::npos) << all;
  EXPECT_EQ(count(all, std::string(protocol::event::kOutputBehind) + ": its encoder cannot keep up with the show, so it "
                                                                     "gives way in quality"),
            1)
      << all;
  const Timing t = timing(file);
  std::printf("slow encoder: %.3f s of show, picture %.3f s (%zu pictures, largest gap %.0f ms), sound %.3f s\n", shown,
              t.video_s, t.pictures.size(), t.largest_gap() * 1000, t.audio_s);
  EXPECT_NEAR(t.video_s, shown, 1.0);
  // A picture in every slot: no gap longer than one frame, as many pictures as the file's length holds.
  EXPECT_LT(t.largest_gap(), 1.0 / 30 + 0.002);
  EXPECT_NEAR(double(t.pictures.size()), t.video_s * 30, 1.5);
  // Picture and sound within a frame (and the sound encoder's last frame of 1024 samples).
  EXPECT_NEAR(t.audio_s, t.video_s, 1.0 / 30 + 1024.0 / 48000);
  EXPECT_EQ(decodeComplaints(file), "");
}

// An isolated recording of one input whose ffmpeg takes its pictures slower than the show (about 17 of
// the show's 30 a second): its file still holds the whole show, its sound as long as its picture; the
// pictures ffmpeg had no time for are left to the one before them, evenly, and the output says so once.
TEST(EngineOutputs, AnIsolatedRecordingWhoseFfmpegCannotKeepUpKeepsTheShow) {
  EngineRig e(320, 240);
  systest::TempFolder tmp{"slowiso"};
  const std::string file = tmp.str() + "/iso.mp4";
  outtest::SectionWriter writer(e.section, e.params, 30);
  e.send(R"({"cmd":"source_open","id":"cam","ffmpeg":"ffmpeg","input":["-re","-f","lavfi","-i","testsrc2=size=320x240:rate=30"],"max_width":320,"max_height":240})");
  ASSERT_TRUE(e.next("source_opened")) << e.allText();
  const json ffmpeg = outtest::slowFfmpeg(tmp.str(), 200000);
  e.send(R"({"cmd":"start","id":"iso","ffmpeg":)" + ffmpeg.dump() +
         R"(,"fps_num":30,"fps_den":1,"source":"cam","encode":["-c:v","libx264","-preset","ultrafast","-c:a","aac"],)"
         R"("output":["-f","mp4",")" + file + R"("]})");
  ASSERT_TRUE(e.next("started")) << e.allText();
  const auto t0 = steady_clock::now();
  for (bool told = false; !told;) {
    auto l = e.next("log");
    ASSERT_TRUE(l) << e.allText();
    told = (*l)["line"].get<std::string>().rfind(protocol::event::kOutputBehind, 0) == 0;
  }
  std::this_thread::sleep_until(std::max(steady_clock::now(), t0 + seconds(6)));
  const double shown = duration<double>(steady_clock::now() - t0).count();
  stopCleanly(e, "iso");

  const std::string all = e.allText();
  EXPECT_EQ(count(all, std::string(protocol::event::kOutputBehind) + ": its encoder cannot keep up with the show, so it "
                                                                     "gives way in quality (pictures repeated)"),
            1)
      << all;
  const Timing t = timing(file);
  std::printf("slow isolated recording: %.3f s of show, picture %.3f s (%zu pictures, largest gap %.0f ms), sound %.3f s\n",
              shown, t.video_s, t.pictures.size(), t.largest_gap() * 1000, t.audio_s);
  EXPECT_NEAR(t.video_s, shown, 1.0);
  EXPECT_LT(double(t.pictures.size()), t.video_s * 30 * 0.9) << "every picture went to ffmpeg";
  // The pictures ffmpeg gets are spread over the show's time: the slots left out lie between them, not
  // in runs that stand the picture still (refusing each slot while the queue was full left gaps of a
  // quarter second).
  EXPECT_LT(t.largest_gap(), 0.2);
  EXPECT_NEAR(t.audio_s, t.video_s, 1.0 / 30 + 1024.0 / 48000);
  EXPECT_EQ(decodeComplaints(file), "");
}
