// The card helper as a program: its command line, the lines it prints, the quit word on its input, the
// capture test read by a real ffmpeg, and the section test modes reading frames a writer put there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "decklink/card.h"
#include "decklink/playout_section.h"
#include "sys/process.h"

using namespace tavonel::platform::dl;
using nlohmann::json;

namespace {

// The helper started with its three standard streams on pipes (stdout and stderr read into files).
struct Helper {
  pid_t pid = -1;
  int in = -1;
  std::string outPath, errPath;
  // Forks and runs tavonel-decklink from the test program's own folder. The child's standard input
  // is the read end of a pipe whose write end stays in `in`; its output goes to two files, so a
  // helper that prints a lot cannot block on a full pipe. The process id and the counter in the
  // file names keep helpers apart.
  Helper(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    static int n = 0;
    const std::string base = std::filesystem::temp_directory_path() / ("tv-helper-" + std::to_string(getpid()) + "-" + std::to_string(++n));
    outPath = base + ".out", errPath = base + ".err";
    int p[2];
    if (pipe(p) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(p[0], 0);
      int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(o, 1), dup2(e, 2);
      // The child must give up its copy of the write end. While it held one, closeInput() in the
      // parent could never bring the helper an end of input.
      close(p[1]);
      // putenv keeps the pointer it is given, so each setting is handed over as a writable copy
      // that is not freed.
      for (const std::string& kv : env) putenv(strdup(kv.c_str()));
      std::vector<char*> argv;
      const std::string exe = sys::exeFolder() + "/tavonel-decklink";
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      // Reached when execv fails. _exit skips the exit handlers and stream buffers copied from the
      // test process, and wait() then returns 127.
      _exit(127);
    }
    close(p[0]);
    in = p[1];
  }
  // Writes the text as it is, so the caller supplies the newlines. A failed ASSERT leaves this
  // method but not the test that called it.
  void say(const std::string& text) { ASSERT_EQ(write(in, text.data(), text.size()), ssize_t(text.size())); }
  // Resetting `in` lets the destructor call this again without closing a descriptor number that
  // has since been reused.
  void closeInput() {
    if (in >= 0) close(in), in = -1;
  }
  // The exit code, waiting up to `seconds`; -1 when it is still running.
  int wait(int seconds = 30) {
    // Polls without blocking, 100 tries of 10 ms for each second, so a helper that hangs costs a
    // failed check and not a stuck test run.
    for (int i = 0; i < seconds * 100; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // Once the process is collected its id may be given to another one; clearing it keeps the
        // destructor from killing a stranger.
        pid = -1;
        // An end by a signal is reported as 128, whichever signal it was.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string out() const { return slurp(outPath); }
  std::string err() const { return slurp(errPath); }
  std::vector<json> lines() const {
    std::vector<json> v;
    std::istringstream s(out());
    // Parsing without exceptions turns a bad line, such as one the running helper has half
    // written, into a discarded value. printed() passes over it because it is no object.
    for (std::string l; std::getline(s, l);) v.push_back(json::parse(l, nullptr, false));
    return v;
  }
  // Reads the output file afresh on each call, so a test can poll it while the helper is still
  // running.
  bool printed(const std::string& event) const {
    for (const json& j : lines())
      if (j.is_object() && j.value("event", "") == event) return true;
    return false;
  }
  // Also runs when an ASSERT ends a test early: the input is closed, a helper not yet collected is
  // killed and waited for, and its two files go.
  ~Helper() {
    closeInput();
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    std::filesystem::remove(outPath), std::filesystem::remove(errPath);
  }
};

// Compared as a whole with the helper's standard error, so a change to the helper's usage text has
// to be made here too.
const char* kUsage =
    "usage: tavonel-decklink list | inputs | run --device N [--id ID] --mode MODE [--audio 0|1] [--shm NAME]\n"
    "       tavonel-decklink capture --device N [--id ID] [--mode MODE] [--audio 0|1] [--pipe NAME]\n"
    "       tavonel-decklink shm-test [--width W] [--height H] [--format uyvy|bgra] [--wait MS] [--shm NAME]\n";

TEST(Helper, CommandLineAnswers) {
  // A listing without a driver is still a success for the shell: it exits with 0 and puts the
  // failure into its JSON. An absent or unknown command, "List" with a capital included, gives 1
  // and the usage text; a bad size gives 2.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // exact standard output
    bool usage;
  } cases[] = {
      {{}, 1, "", true},
      {{"List"}, 1, "", true},
      {{"list"}, 0,
       "{\"ok\":false,\"code\":\"E_NO_DRIVER\",\"error\":\"Blackmagic Desktop Video is not installed.\",\"devices\":[]}\n",
       false},
      {{"inputs"}, 0,
       "{\"ok\":false,\"code\":\"E_NO_DRIVER\",\"error\":\"Blackmagic Desktop Video is not installed.\",\"inputs\":[]}\n",
       false},
      {{"run", "--device", "0", "--mode"}, 1,
       "{\"event\":\"error\",\"ok\":false,\"code\":\"E_ARGS\",\"error\":\"No video format given.\"}\n", false},
      {{"capture-test", "--width", "0"}, 2, "{\"event\":\"error\",\"ok\":false,\"code\":\"E_ARGS\",\"error\":\"Bad size.\"}\n", false},
      {{"shm-order", "--height", "2161"}, 2, "{\"event\":\"error\",\"ok\":false,\"code\":\"E_ARGS\",\"error\":\"Bad size.\"}\n", false},
      {{"shm-test", "--width", "4097"}, 2, "{\"event\":\"error\",\"ok\":false,\"code\":\"E_ARGS\",\"error\":\"Bad size.\"}\n", false},
  };
  for (const Case& c : cases) {
    // The library path names no existing file, so a driver installed on the test machine cannot
    // change the listings.
    Helper h(c.args, {"TAVONEL_DECKLINK_LIBRARY=/nonexistent/driver.so", "TAVONEL_DECKLINK_SIM="});
    h.closeInput();
    EXPECT_EQ(h.wait(), c.code) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(h.out(), c.out);
    EXPECT_EQ(h.err(), c.usage ? kUsage : "");
  }
}

// The path depends on the process id alone, so two of these must not be alive at once in one
// process. The temporary stream is closed at the end of its statement, so the file is complete
// before a helper starts.
struct CardFile {
  std::string path = std::filesystem::temp_directory_path() / ("tv-helper-card-" + std::to_string(getpid()) + ".json");
  explicit CardFile(const json& cards) { std::ofstream(path) << cards.dump(); }
  ~CardFile() { std::filesystem::remove(path); }
};

TEST(Helper, RunStopsOnQuitOrTheEndOfItsInput) {
  // Quotes and a backslash in the name check that the "started" line escapes them.
  json sim = {{"name", "Sim \"Out\"\\1"}, {"playback", true}, {"modes", {"Hp25"}}};
  CardFile card(json{{"cards", json::array({sim})}});
  const std::string shm = "tavonel-test-helper-" + std::to_string(getpid());
  for (bool byWord : {true, false}) {
    Helper h(std::vector<std::string>{"run", "--mode", std::to_string(fourcc("Hp25")), "--audio", "false", "--shm", shm},
             std::vector<std::string>{"TAVONEL_DECKLINK_SIM=" + card.path});
    // Waits up to 20 seconds for the start, so that what follows stops a playout that is really
    // running.
    for (int i = 0; i < 2000 && !h.printed("started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(h.printed("started")) << h.out() << h.err();
    EXPECT_NE(h.out().find("\"device\":\"Sim \\\"Out\\\"\\\\1\""), std::string::npos) << h.out();
    EXPECT_NE(h.out().find("\"audio\":true"), std::string::npos);  // only "0" switches sound off
    if (byWord) {
      h.say("QUIT\n quit\n");
      EXPECT_EQ(h.wait(1), -1);  // neither capitals nor a space in front stop it
      // A line that begins with the word is enough; what follows it is ignored. The input is still
      // open here, so the word is what ends the run, while the second pass ends it by closing the
      // pipe.
      h.say("quit now\n");
    } else {
      h.closeInput();
    }
    EXPECT_EQ(h.wait(), 0);
    EXPECT_TRUE(h.printed("stopped"));
  }
}

// A capture whose pipes cannot be made says so in one error line, naming the program it feeds and the
// system's reason, and ends there with 2 rather than capturing on into nothing.
TEST(Helper, CaptureWithoutItsPipesEndsWithOneErrorLine) {
  CardFile card(json{{"cards", json::array({json{{"name", "In"}, {"capture", true}, {"modes", {"Hp25"}},
                                                 {"signal", json::array({json{{"mode", "Hp25"}}})}}})}});
  // The folder does not exist, so no pipe can be made in it. The input stays open, so an end of
  // input cannot be the cause of the exit.
  Helper h({"capture", "--mode", std::to_string(fourcc("Hp25")), "--pipe", "/nonexistent-tavonel-folder/in"},
           {"TAVONEL_DECKLINK_SIM=" + card.path});
  EXPECT_EQ(h.wait(), 2) << h.out() << h.err();
  const std::string out = h.out();
  const std::string error =
      "{\"event\":\"error\",\"ok\":false,\"code\":\"E_PIPE\",\"error\":\"Could not create the pipes to Tavonel "
      "(No such file or directory (os error 2)).\"}\n";
  // Without this guard a shorter output would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GE(out.size(), error.size()) << out;
  EXPECT_EQ(out.substr(out.size() - error.size()), error) << "the error is the last line:\n" << out;
  EXPECT_EQ(out.find("Windows"), std::string::npos) << out;
}

// A card's name goes out as one valid JSON text however odd its bytes: the three named escapes, every
// other byte below 0x20 as \u00XX, and the bytes from the space up (0x7F and UTF-8 too) as they are.
TEST(Helper, LinesEscapeControlBytesAndNothingElse) {
  // The literal is split because a hex escape takes in every hex digit after it: "\x01E" would be
  // a single byte. The bytes above 0x7F must form valid UTF-8, or writing the card file would
  // throw.
  const std::string name = std::string("A\tB\nC\rD\x01" "E\x1f" "F G\x7f" "\xc3\xa9\"\\");
  CardFile card(json{{"cards", json::array({json{{"name", name}, {"playback", true}, {"modes", {"Hp25"}}}})}});
  Helper h({"list"}, {"TAVONEL_DECKLINK_SIM=" + card.path});
  h.closeInput();
  EXPECT_EQ(h.wait(), 0) << h.err();
  const std::string escaped = "\"A\\tB\\nC\\rD\\u0001E\\u001fF G\x7f\xc3\xa9\\\"\\\\\"";
  EXPECT_NE(h.out().find(escaped), std::string::npos) << h.out();
  // Read back, the line gives the name byte for byte.
  const json line = json::parse(h.out().substr(0, h.out().find('\n')));
  ASSERT_TRUE(line.contains("devices")) << line.dump();
  ASSERT_FALSE(line["devices"].empty()) << line.dump();
  EXPECT_EQ(line["devices"][0].value("name", ""), name);
}

TEST(Helper, CaptureTestFeedsARealFfmpegThroughTheTwoFifos) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tv-helper-ct-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  const std::string base = (folder / "pipe").string();
  Helper h({"capture-test", "--pipe", base});
  // Waits for the sound pipe as well, since ffmpeg fails at once on an input path that does not
  // exist.
  for (int i = 0; i < 1000 && !std::filesystem::exists(base + "-a1"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string video = (folder / "v.raw").string(), audio = (folder / "a.raw").string();
  // The sizes, rates and sample formats describe raw streams without headers, so they must match
  // what the helper writes. The passthrough mode keeps ffmpeg from repeating or dropping pictures,
  // which the frame count below relies on.
  const std::string cmd = "ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt uyvy422 -s 1280x720 -r 25 -i " + base +
                          "-v1 -f s16le -ar 48000 -ac 2 -i " + base + "-a1 -map 0:v -fps_mode passthrough -f rawvideo " + video +
                          " -map 1:a -f s16le " + audio;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(h.wait(), 0);
  const std::vector<json> lines = h.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front()["event"], "format");
  EXPECT_EQ(lines.front()["videoPipe"], base + "-v1");
  EXPECT_EQ(lines.back()["event"], "stopped");
  const std::string v = Helper::slurp(video), a = Helper::slurp(audio);
  const size_t frame = 1280 * 720 * 2;
  EXPECT_EQ(v.size() % frame, 0u);
  // The test picture runs for 75 frames, and those the helper reports as dropped must account
  // exactly for the missing ones.
  EXPECT_EQ(v.size() / frame, 75u - lines.back()["videoDropped"].get<size_t>());
  ASSERT_GE(v.size(), frame);
  // Frames made before ffmpeg opened the pipe may have been dropped, so the first one read is some frame
  // k: its ramp starts 8k pixels in and still runs from 16 to 234.
  auto rampOf = [&](size_t k) {
    // Bytes run U, Y, V, Y for two pixels; both chroma bytes are neutral at 128 and the two lumas
    // are equal. For k = 0, column 0 gives 16 and column 1278 gives 1278 * 219 / 1280 = 218, plus
    // 16 is 234. For k = 1, column 0 is already 17. The casts matter where char is signed, since
    // 234 would read as negative.
    for (int c = 0; c < 1280; c += 2)
      if (uint8_t(v[c * 2 + 1]) != ((c + 8 * k) % 1280) * 219 / 1280 + 16 || v[c * 2 + 3] != v[c * 2 + 1] ||
          uint8_t(v[c * 2]) != 128 || uint8_t(v[c * 2 + 2]) != 128)
        return false;
    return true;
  };
  bool found = false;
  // The largest shift is 74 * 8 = 592 pixels, less than the width, so no two values of k stand for
  // the same shift.
  for (size_t k = 0; k < 75 && !found; ++k) found = rampOf(k);
  EXPECT_TRUE(found) << "the first picture read is no frame of the ramp";
  // Points at the last 2560 bytes of the last whole frame. Chroma at 128 lies between 16 and 234,
  // so the two extremes checked come from luma.
  const uint8_t* last = reinterpret_cast<const uint8_t*>(v.data()) + frame * (v.size() / frame - 1) + frame - 1280 * 2;
  EXPECT_EQ(*std::min_element(last, last + 1280 * 2), 16);  // the bottom row of the last: 16 ... 234
  EXPECT_EQ(*std::max_element(last, last + 1280 * 2), 234);

  // The tone: 1 kHz at 8000, the same in both channels.
  ASSERT_GE(a.size(), 48u * 4 * 10);
  const int16_t* s = reinterpret_cast<const int16_t*>(a.data());
  int16_t peak = 0;
  for (size_t i = 0; i < 480; ++i) {
    EXPECT_EQ(s[i * 2], s[i * 2 + 1]);
    // The step is 2 * pi * 1000 / 48000, so a period takes 48 frames and frame 12 reaches the peak
    // of 8000. The sound read must start at phase zero.
    EXPECT_NEAR(s[i * 2], std::trunc(std::sin(0.1308996938995746 * double(i)) * 8000), 1.0) << i;
    peak = std::max(peak, s[i * 2]);
  }
  EXPECT_GE(peak, 7990);
  std::filesystem::remove_all(folder);
}

// A writer that keeps frames of one value coming, as the engine does.
struct Writer {
  std::unique_ptr<PlayoutWriter> w;
  std::atomic<bool> quit{false};
  std::thread t;
  // Opens the section by name and starts a thread that writes a white picture and a block of sound
  // about every 20 ms. The size is captured by value because the thread outlives this call.
  Writer(const std::string& name, int width, int height) {
    auto opened = PlayoutWriter::open(name);
    EXPECT_TRUE(opened) << opened.error;
    w = std::move(*opened);
    t = std::thread([this, width, height] {
      sys::Section& s = w->section();
      // 960 frames are 20 ms at 48 kHz, which matches the sleep at the end of each round.
      std::vector<float> tone(960 * 2, 0.25f);
      while (!quit) {
        // Each frame goes into the next of three slots. Its counter is odd while the pixels change
        // and even once they are whole: frame 4 goes into slot 1 with 7, then 8. The latest number
        // is set after that, so it never names a frame still being written.
        const uint32_t n = s.load32(kHeadLatest) + 1;
        const uint64_t at = protocol::decklink_slot_offset(n % 3);
        s.store32(at, 2 * n - 1);
        s.store32(at + 4, width), s.store32(at + 8, height), s.store32(at + 12, 0);
        std::memset(s.data() + at + 64, 255, size_t(width) * height * 4);
        s.store32(at, 2 * n);
        s.store32(kHeadLatest, n);
        // Setting the lowest bit keeps the stored tick from ever being zero.
        s.store32(kHeadWriterTick, tickNow() | 1);
        s.store32(kHeadLive, 1);
        w->writeSound(tone.data(), 960, 2, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  // The thread must be joined before the members go: it uses the section, and destroying a running
  // std::thread ends the program.
  ~Writer() {
    quit = true;
    t.join();
  }
};

TEST(Helper, SectionModesReadTheWritersFrames) {
  const std::string shm = "tavonel-test-helper-shm-" + std::to_string(getpid());
  // Declared before both helpers, so it is destroyed last and frames keep coming while either of
  // them reads.
  Writer writer(shm, 64, 36);
  Helper test({"shm-test", "--width", "64", "--height", "36", "--shm", shm});
  EXPECT_EQ(test.wait(), 0) << test.out();
  const json t = test.lines().at(0);
  EXPECT_EQ(t["ok"], true);
  EXPECT_EQ(t["magic"], "TVDL");
  EXPECT_EQ(t["version"], 2);
  EXPECT_GT(t["seq"].get<int>(), 0);
  EXPECT_EQ(t["topLeft"], json({128, 235, 128, 235}));  // white in BT.601 for a picture of 36 lines
  // The writer's 0.25 as a 16-bit sample: 0.25 * 32768 = 8192.
  EXPECT_EQ(t["lastSample"], json({8192, 8192}));
  EXPECT_EQ(t["audioRate"], 48000);

  Helper order({"shm-order", "--ticks", "20", "--interval", "40", "--shm", shm});
  EXPECT_EQ(order.wait(), 0) << order.out();
  const json o = order.lines().at(0);
  ASSERT_EQ(o["played"].size(), 20u);
  uint32_t last = 0;
  for (const json& n : o["played"]) {  // the frame held only ever moves forward
    EXPECT_GE(n.get<uint32_t>(), last);
    last = n.get<uint32_t>();
  }
  // A list of twenty zeros would pass the loop above, so this checks that a frame was really
  // picked up.
  EXPECT_GT(last, 0u);
}

}  // namespace
