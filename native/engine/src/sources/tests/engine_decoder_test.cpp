// Sources decoded inside the real engine process: files with "-re" decode without a child and keep
// their rate, what the decoder cannot take falls back to the ffmpeg child with one log line, looping
// never ends the source, a live input that ends is "disconnected" while a network input that drops plays
// again once its sender is back, a source faster than its clock still shows on Program, and the decode
// self-test.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <cstdlib>

#include "media/tests/rotated_mp4.h"
#include "media_fixture.h"

namespace {

using namespace srctest;

// Lines holding `text` among every line the engine sent so far.
int countOf(const EngineProc& e, const std::string& text) {
  int n = 0;
  for (auto* lines : {&e.logs, &e.seen})
    for (auto& l : *lines) n += l.find(text) != std::string::npos;
  return n;
}

// A clip that carries the self-test's codes: the picture counter on the row at 1/8 of the height and
// the id on the row at 3/8, as black and white blocks.
bool makeCodedClip(const std::string& path, int id, const std::string& rate, double seconds,
                   const std::string& pix_fmt = "yuv420p") {
  std::string bit16 = "mod(trunc(N/pow(2,trunc(X*16/W))),2)";
  std::string bit8 = "mod(trunc(" + std::to_string(id) + "/pow(2,trunc(X*8/W))),2)";
  std::string lum = "if(lt(abs(Y-H/8),H/32),if(" + bit16 + ",235,16),if(lt(abs(Y-3*H/8),H/32),if(" + bit8 +
                    ",235,16),128))";
  return runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:size=320x180:rate=" + rate + ",format=yuv420p,geq=lum='" + lum +
                                               "':cb=128:cr=128",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", std::to_string(seconds),
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", pix_fmt, "-c:a", "aac", path});
}

TEST(EngineDecoder, FilesDecodeInsideTheEngineAndLoopWithoutEnding) {
  TempFolder tmp("inside");
  ASSERT_TRUE(makeClip(tmp.str("clip.mp4"), 1));
  EngineProc e("inside", Reader::Inside);
  ASSERT_TRUE(e.line());  // ready
  std::string clip = "file:" + tmp.str("clip.mp4");
  e.write(openLine("once", ffmpegPath(), {"-re", "-i", clip}, true));
  e.write(openLine("loop", ffmpegPath(), {"-re", "-stream_loop", "-1", "-i", clip}, true));
  EXPECT_TRUE(e.saw(R"({"event":"source_opened","id":"once","width":320,"height":180,"duration":1.0)"));
  EXPECT_TRUE(e.saw(R"({"event":"source_opened","id":"loop","width":320,"height":180,"duration":1.0)"));
  EXPECT_TRUE(e.children().empty());
  // The single pass ends after about its second; the looping one is still going past three passes.
  auto t0 = steady_clock::now();
  EXPECT_TRUE(e.saw(R"({"event":"source_ended","id":"once","reason":"source ended"})", seconds(20)));
  EXPECT_GT(steady_clock::now() - t0, milliseconds(600));  // paced at its rate, not decoded at once
  std::this_thread::sleep_for(seconds(3));
  e.write(R"({"cmd":"source_close","id":"loop"})" "\n");
  auto ended = e.until(R"("event":"source_ended","id":"loop")");
  ASSERT_TRUE(ended);
  EXPECT_NE(ended->find(R"("reason":"closed")"), std::string::npos);
  EXPECT_EQ(countOf(e, "decoding in the engine unavailable"), 0);
  EXPECT_EQ(e.quit(), 0);
}

TEST(EngineDecoder, WhatTheDecoderCannotTakeFallsBackToTheChildWithOneLine) {
  TempFolder tmp("fallback");
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "10", "-c:v", "libx264",
                         "-preset", "ultrafast", "-pix_fmt", "yuv420p", tmp.str("rot.mp4")}));
  ASSERT_TRUE(mediatest::rotate_mp4(tmp.str("rot.mp4")));
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "10", "-c:v", "mjpeg",
                         tmp.str("m.avi")}));
  struct Case {
    std::string id, input, why;
  };
  const Case cases[] = {
      {"rot", "file:" + tmp.str("rot.mp4"), "rotated video"},
      {"mjpeg", tmp.str("m.avi"), "the engine does not decode this codec"},
  };
  EngineProc e("fallback", Reader::Inside);
  ASSERT_TRUE(e.line());
  for (auto& c : cases) e.write(openLine(c.id, ffmpegPath(), {"-re", "-hwaccel", "auto", "-i", c.input}));
  // Sound asked of a file that has none: the child still shows its pictures.
  e.write(openLine("silent", ffmpegPath(), {"-re", "-i", "file:" + tmp.str("rot.mp4")}, true));
  // A NUL inside the input: the name up to it is a real file, so only the decoder's own check refuses it.
  ASSERT_TRUE(makeClip(tmp.str("clip.mp4"), 10));
  std::string nul = openLine("nul", ffmpegPath(), {"-re", "-i", "file:" + tmp.str("clip.mp4") + "@@junk"});
  nul.replace(nul.find("@@"), 2, "\\u0000");
  e.write(nul);
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(e.saw(R"({"event":"source_opened","id":")" + c.id + "\""));
  }
  EXPECT_TRUE(e.saw(R"({"event":"source_opened","id":"nul")"));
  EXPECT_TRUE(e.saw(R"({"event":"source_opened","id":"silent")"));
  auto deadline = steady_clock::now() + seconds(10);
  while (e.children().size() < 3 && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
  EXPECT_GE(e.children().size(), 3u);
  EXPECT_EQ(countOf(e, "decoding in the engine unavailable"), 4);
  EXPECT_EQ(countOf(e, R"("id":"nul","line":"engine: decoding in the engine unavailable (argument has a NUL byte); decoding with an ffmpeg process")"), 1);
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(countOf(e, R"("id":")" + c.id + R"(","line":"engine: decoding in the engine unavailable ()" + c.why +
                                  "); decoding with an ffmpeg process\""),
              1);
  }
  EXPECT_EQ(e.quit(), 0);
}

TEST(EngineDecoder, LiveInputsEndAsDisconnectedOrAsNeverOpened) {
  TempFolder tmp("live");
  ASSERT_TRUE(makeClip(tmp.str("clip.mp4"), 1));
  EngineProc e("live", Reader::Inside);
  ASSERT_TRUE(e.line());
  // Without "-re" an input is live: decoded as it comes, with no child, and its end is a disconnection.
  e.write(openLine("live", ffmpegPath(), {"-i", tmp.str("clip.mp4")}));
  e.write(openLine("gone", ffmpegPath(), {"-i", tmp.str("nothing-here.mp4")}));
  e.write(openLine("dash", ffmpegPath(), {"-i", "-leading-dash.mp4"}));
  // The engine's standard input carries its commands: never a source's input.
  e.write(openLine("stdin", ffmpegPath(), {"-i", "pipe:0"}));
  EXPECT_TRUE(e.saw(R"({"event":"source_opened","id":"live","width":320,"height":180,"duration":0.0})"));
  EXPECT_TRUE(e.saw(R"({"event":"source_ended","id":"live","reason":"disconnected"})"));
  EXPECT_TRUE(e.saw(R"x({"event":"source_ended","id":"gone","reason":"no video (could not open the source)"})x"));
  EXPECT_TRUE(e.saw(R"x({"event":"source_ended","id":"dash","reason":"no video (could not open the source)"})x"));
  EXPECT_EQ(countOf(e, R"("id":"gone","line":"engine: could not open )"), 1);
  EXPECT_TRUE(e.saw(R"x({"event":"source_ended","id":"stdin","reason":"no video (could not open the source)"})x"));
  EXPECT_EQ(countOf(e, R"("line":"engine: could not open pipe:0: the engine's standard streams are not an input")"), 1);
  EXPECT_TRUE(e.children().empty());
  EXPECT_EQ(e.quit(), 0);
}

// An SRT caller added before its listener is up keeps calling, as an operator expects of a sender that
// comes up later: it neither ends nor reports a failure while nobody answers, and it plays within a few
// seconds of the listener coming up five seconds late.
TEST(EngineDecoder, AnSrtCallerKeepsCallingUntilItsListenerAnswers) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  close(fd);
  EngineProc e("srt-late", Reader::Inside);
  ASSERT_TRUE(e.line());
  const auto opened = steady_clock::now();
  e.write(openLine("caller", ffmpegPath(),
                   {"-flags", "low_delay", "-probesize", "1000000", "-analyzeduration", "1000000", "-i",
                    "srt://127.0.0.1:" + port + "?mode=caller&transtype=live&latency=200000"},
                   true));
  // Nobody answers: the input says once that it calls again, and does not end.
  auto calling = e.until("calling again until it answers", seconds(20));
  ASSERT_TRUE(calling) << "no word of calling again";
  EXPECT_NE(calling->find("srt://127.0.0.1:" + port), std::string::npos) << *calling;
  const auto late = opened + seconds(5);
  EXPECT_FALSE(e.until("\"id\":\"caller\"", duration_cast<milliseconds>(late - steady_clock::now())))
      << "the caller gave up or showed something before its listener was up";
  auto listener = sys::spawn({ffmpegPath(), "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                              "testsrc=size=320x180:rate=30", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                              "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-c:a",
                              "aac", "-f", "mpegts", "srt://127.0.0.1:" + port + "?mode=listener&transtype=live"},
                             {.in = sys::Stdio::Null});
  ASSERT_TRUE(listener) << listener.error;
  const auto up = steady_clock::now();
  auto shown = e.until("\"event\":\"source_", seconds(15));
  ASSERT_TRUE(shown) << "the caller never played after its listener came up" << [&] {
    std::string all;
    for (auto& l : e.seen) all += l + "\n";
    return all;
  }();
  EXPECT_NE(shown->find("source_opened"), std::string::npos) << *shown;
  std::printf("the caller played %.1f s after its listener came up\n",
              duration_cast<milliseconds>(steady_clock::now() - up).count() / 1000.0);
  (*listener)->kill();
  EXPECT_EQ(e.quit(), 0);
}

// A network input that played and dropped (its sender stopped) keeps trying, calling its sender again or
// waiting for it again, and plays on under the same source once the sender is back: it neither ends nor
// says it could not open meanwhile, and a close still ends it as closed.
TEST(EngineDecoder, ADroppedNetworkInputPlaysAgainWhenItsSenderIsBack) {
  auto freePort = [](int type) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return std::to_string(ntohs(a.sin_port));
  };
  struct Case {
    const char* id;
    std::string input;              // what the input opens
    std::vector<std::string> send;  // the sender's output arguments
    bool pushes;                    // the sender pushes to the input (else the input calls it)
  };
  const std::string srt = freePort(SOCK_DGRAM), rtmp = freePort(SOCK_STREAM);
  const Case cases[] = {
      {"srt_caller", "srt://127.0.0.1:" + srt + "?mode=caller&transtype=live&latency=200000",
       {"-f", "mpegts", "srt://127.0.0.1:" + srt + "?mode=listener&transtype=live"}, false},
      {"rtmp_listener", "rtmp://127.0.0.1:" + rtmp + "/live/test", {"-f", "flv", "rtmp://127.0.0.1:" + rtmp + "/live/test"},
       true},
  };
  auto sender = [](const Case& c) {
    std::vector<std::string> argv{ffmpegPath(), "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                  "testsrc=size=320x180:rate=30", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                  "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "15",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac"};
    argv.insert(argv.end(), c.send.begin(), c.send.end());
    auto s = sys::spawn(argv, {.in = sys::Stdio::Null});
    return s ? std::move(*s) : nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EngineProc e(c.id, Reader::Inside);
    ASSERT_TRUE(e.line());
    std::vector<std::string> input{"-flags", "low_delay", "-probesize", "1000000", "-analyzeduration", "1000000"};
    if (c.pushes) input.insert(input.end(), {"-listen", "1"});
    input.insert(input.end(), {"-i", c.input});
    e.write(openLine(c.id, ffmpegPath(), input, true));
    // A push must find the input listening: it is tried again until it stays.
    auto connect = [&] {
      auto until = steady_clock::now() + seconds(15);
      std::unique_ptr<sys::Child> s;
      do {
        s = sender(c);
      } while (c.pushes && s && s->waitFor(milliseconds(1500)) && steady_clock::now() < until);
      return s;
    };
    auto s = connect();
    ASSERT_TRUE(s);
    const std::string opened = R"({"event":"source_opened","id":")" + std::string(c.id) + "\"";
    ASSERT_TRUE(e.saw(opened, seconds(20))) << "it never played";
    // The sender stops as a sender does when its operator stops it.
    s->terminate();
    s->waitFor(seconds(5));
    auto dropped = e.until("dropped (", seconds(20));
    ASSERT_TRUE(dropped) << "the drop was not noticed";
    EXPECT_NE(dropped->find(c.pushes ? "waiting for it again" : "calling again until it answers"), std::string::npos)
        << *dropped;
    const size_t seenBefore = e.seen.size();
    s = connect();
    ASSERT_TRUE(s);
    const auto back = steady_clock::now();
    ASSERT_TRUE(e.until(opened, seconds(20))) << "it did not play again once its sender was back";
    std::printf("%s played again %.1f s after its sender was back\n", c.id,
                duration_cast<milliseconds>(steady_clock::now() - back).count() / 1000.0);
    for (size_t i = seenBefore; i < e.seen.size(); ++i)
      EXPECT_EQ(e.seen[i].find("source_ended"), std::string::npos) << e.seen[i];
    e.write(std::string(R"({"cmd":"source_close","id":")") + c.id + "\"}\n");
    auto ended = e.until(R"("event":"source_ended","id":")" + std::string(c.id) + "\"", seconds(20));
    ASSERT_TRUE(ended);
    EXPECT_NE(ended->find(R"("reason":"closed")"), std::string::npos) << *ended;
    s->kill();
    EXPECT_EQ(e.quit(), 0);
  }
}

// Damaged or changing input never takes the engine down: a stream whose pictures change size mid-way
// goes on in the new size, a truncated file plays what it holds.
TEST(EngineDecoder, StreamsThatChangeSizeOrAreCutShortPlayToTheirEnd) {
  TempFolder tmp("change");
  for (const char* size : {"320x180", "160x90"})
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", std::string("testsrc2=size=") + size + ":rate=25", "-t", "1", "-c:v",
                           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mpegts",
                           tmp / (std::string(size) + ".ts")}));
  {
    std::ofstream out(tmp.str("both.ts"), std::ios::binary);
    for (const char* size : {"320x180", "160x90"}) {
      std::ifstream in(tmp / (std::string(size) + ".ts"), std::ios::binary);
      out << in.rdbuf();
    }
    std::ifstream in(tmp.str("320x180.ts"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(tmp.str("cut.ts"), std::ios::binary) << bytes.substr(0, bytes.size() / 2 + 77);
  }
  EngineProc e("change", Reader::Inside);
  ASSERT_TRUE(e.line());
  e.write(openLine("both", ffmpegPath(), {"-re", "-i", "file:" + tmp.str("both.ts")}));
  e.write(openLine("cut", ffmpegPath(), {"-re", "-i", "file:" + tmp.str("cut.ts")}));
  EXPECT_TRUE(e.saw(R"({"event":"source_opened","id":"both","width":320,"height":180)"));
  EXPECT_TRUE(e.saw(R"({"event":"source_ended","id":"cut","reason":"source ended"})", seconds(20)));
  EXPECT_TRUE(e.saw(R"({"event":"source_ended","id":"both","reason":"source ended"})", seconds(20)));
  EXPECT_TRUE(e.children().empty());
  EXPECT_EQ(e.quit(), 0);
}

// A source whose pictures come faster than its clock (an input read without "-re") shows on Program
// through either reader.
TEST(EngineDecoder, ASourceFasterThanItsClockStillShowsOnProgram) {
  TempFolder tmp("fast");
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x36:rate=25", "-t", "60", "-c:v", "libx264",
                         "-preset", "ultrafast", "-pix_fmt", "yuv420p", tmp.str("red.mp4")}));
  for (const char* decode : {"1", "0"}) {
    SCOPED_TRACE(std::string("TAVONEL_ENGINE_GPU_DECODE=") + decode);
    EngineProc e(std::string("fast") + decode, std::string(decode) == "1" ? Reader::Inside : Reader::Child);
    ASSERT_TRUE(e.line());
    e.write(R"({"cmd":"switcher_start","fps_num":25,"fps_den":1,"monitor_fps":25})" "\n");
    e.write(openLine("red", ffmpegPath(), {"-stream_loop", "-1", "-i", "file:" + tmp.str("red.mp4")}));
    ASSERT_TRUE(e.saw(R"({"event":"source_opened","id":"red")"));
    e.write(R"({"cmd":"switcher_set","program":"red"})" "\n");
    bool red = false;
    for (int i = 0; i < 60 && !red; ++i) {
      std::string shot = tmp / ("shot-" + std::to_string(i) + ".rgba");
      e.write(R"({"cmd":"program_shot","path":)" + jsonText(shot) + "}\n");
      ASSERT_TRUE(e.until(R"("event":"program_shot")"));
      std::ifstream f(shot, std::ios::binary);
      std::string px((std::istreambuf_iterator<char>(f)), {});
      size_t mid = (18 * 64 + 32) * 4;
      if (px.size() == 64u * 36 * 4)
        red = static_cast<uint8_t>(px[mid]) > 200 && static_cast<uint8_t>(px[mid + 1]) < 60;
      if (!red) std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_TRUE(red);
    EXPECT_EQ(e.quit(), 0);
  }
}

TEST(EngineDecoder, SelfTestPlaysCodedFilesAtTheirRates) {
  TempFolder tmp("selftest");
  ASSERT_TRUE(makeCodedClip(tmp.str("07_a.mp4"), 7, "30", 2));
  ASSERT_TRUE(makeCodedClip(tmp.str("b_23976.mp4"), 0, "24000/1001", 2));
  ASSERT_TRUE(makeCodedClip(tmp.str("08_ten.mp4"), 8, "25", 4, "yuv420p10le"));  // published as P010
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .env = {{"TAVONEL_FFMPEG", ffmpegPath()}}};
  o.unsetEnv = {"TAVONEL_ENGINE_GPU_DECODE"};
  auto c = sys::spawn({sys::exeFolder() + "/tavonel-engine", "--selftest-decode", "4", tmp.str("07_a.mp4"),
                       tmp.str("b_23976.mp4"), tmp.str("08_ten.mp4")},
                      o);
  ASSERT_TRUE(c) << c.error;
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read((*c)->stdoutFd(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  (*c)->wait();
  EXPECT_EQ((*c)->exitCode(), 0) << out;
  std::istringstream lines(out);
  std::string a, b, ten;
  std::getline(lines, a);
  std::getline(lines, b);
  std::getline(lines, ten);
  EXPECT_EQ(a.rfind("OK   07_a.mp4 ", 0), 0u) << out;
  EXPECT_NE(a.find(" gpu   320x180 "), std::string::npos) << a;
  EXPECT_NE(a.find(" ids {7: "), std::string::npos) << a;
  EXPECT_EQ(b.rfind("OK   b_23976.mp4 ", 0), 0u) << out;
  // Two seconds of clip in four of run: the counter went round at least once, and the source never ended.
  auto loops = b.find(" loops ");
  ASSERT_NE(loops, std::string::npos);
  EXPECT_GE(std::stoi(b.substr(loops + 7)), 1) << b;
  EXPECT_EQ(b.find("ENDED"), std::string::npos) << b;
  EXPECT_EQ(ten.rfind("OK   08_ten.mp4 ", 0), 0u) << out;
  EXPECT_NE(ten.find(" ids {8: "), std::string::npos) << ten;
  // Speed about 1.00x: within the verdict's bounds, and the sound arrives at about 48000 frames a second
  // (over a short run the sound read ahead of the pictures weighs a little).
  for (auto* l : {&a, &b, &ten}) {
    auto at = l->find(" speed ");
    ASSERT_NE(at, std::string::npos);
    double speed = std::stod(l->substr(at + 7));
    EXPECT_NEAR(speed, 1.0, 0.1) << *l;
    auto au = l->find(" audio ");
    ASSERT_NE(au, std::string::npos);
    EXPECT_NEAR(std::stod(l->substr(au + 7)), 48000, 6000) << *l;
  }
}

TEST(EngineDecoder, SelfTestWithoutFilesRunsItsTimeAndPasses) {
  auto t0 = steady_clock::now();
  sys::SpawnOptions o{.out = sys::Stdio::Pipe};
  auto c = sys::spawn({sys::exeFolder() + "/tavonel-engine", "--selftest-decode", "0.5"}, o);
  ASSERT_TRUE(c) << c.error;
  char buf[256];
  EXPECT_EQ(read((*c)->stdoutFd(), buf, sizeof buf), 0);  // prints nothing
  (*c)->wait();
  EXPECT_EQ((*c)->exitCode(), 0);
  EXPECT_GE(steady_clock::now() - t0, milliseconds(450));
}

}  // namespace
