// The real tavonel-engine program, started as a child and driven over its pipes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/sections.h"
#include "main/tests/engine_test_kit.h"
#include "sys/section.h"
#include "sys/tests/stand_in_parent.h"

namespace {

using namespace std::chrono;

using enginetest::EngineProc;

std::string uniqueBase(const char* tag) { return enginetest::uniqueName("tvn-t-", tag); }

// The engine's next line, or a text no answer matches when none came in time.
std::string nextLine(EngineProc& e) { return e.line().value_or("(no line)"); }

TEST(EngineProcess, ReadyAnnouncesSectionsThatAnotherProcessOpens) {
  std::string base = uniqueBase("ready");
  EngineProc e({"--width", "64", "--height", "32", "--slots", "4", "--shm", base});
  auto ready = e.line();
  ASSERT_TRUE(ready);
  uint64_t engineBytes = 256 + 4 * engine::slot_stride(64, 32) + 96000ull * 2 * 4;
  uint64_t feedsBytes = 64 + 4 * engine::slot_stride(64, 32);
  EXPECT_EQ(*ready, "{\"event\":\"ready\",\"shm\":\"" + base + "\",\"os_name\":\"Local\\\\" + base + "\",\"bytes\":" +
                        std::to_string(engineBytes) +
                        ",\"version\":1,\"width\":64,\"height\":32,\"slots\":4,\"audio_rate\":48000,\"audio_channels\":2,"
                        "\"audio_capacity\":96000,\"feeds_os_name\":\"Local\\\\" + base + "-fd\",\"feeds_bytes\":" +
                        std::to_string(feedsBytes) + ",\"audio_os_name\":\"Local\\\\" + base +
                        "-ao\",\"audio_bytes\":12290112}");

  struct Expect {
    std::string name;
    uint64_t bytes;
    const char* magic;
    std::vector<std::pair<uint64_t, uint32_t>> words;
  };
  const Expect expects[] = {
      {"Local\\" + base, engineBytes, "TVNE",
       {{4, 1}, {8, 64}, {12, 32}, {16, 4}, {20, 64 * 32 * 4}, {24, 0}, {32, 48000}, {36, 2}, {40, 96000}, {44, 0}}},
      {"Local\\" + base + "-fd", feedsBytes, "TVNF", {{4, 1}, {8, 64}, {12, 32}, {16, 4}, {20, 64 * 32 * 4}}},
      {"Local\\" + base + "-ao", 12290112, "TVNA", {{4, 1}, {8, 32}, {12, 48000}, {16, 48000}}},
  };
  for (const auto& x : expects) {
    auto s = sys::openSection(x.name, 0, false);
    ASSERT_TRUE(s) << x.name << ": " << s.error;
    EXPECT_EQ((*s)->size(), x.bytes) << x.name;
    EXPECT_EQ(std::memcmp((*s)->data(), x.magic, 4), 0) << x.name;
    for (auto [off, v] : x.words) EXPECT_EQ((*s)->load32(off), v) << x.name << " @" << off;
  }
  e.write("{\"cmd\":\"quit\"}\n");
  EXPECT_EQ(e.exitWithin(seconds(5)), 0);
  // The engine lets go of its names when it leaves.
  EXPECT_FALSE(sys::openSection("Local\\" + base, 0, false));
}

TEST(EngineProcess, BadLinesAreReportedAndTheLoopGoesOn) {
  EngineProc e({"--width", "16", "--height", "16", "--shm", uniqueBase("bad")});
  ASSERT_TRUE(e.line());
  e.write("\n   \r\n");  // no reply for blank lines
  e.write("quit\n");
  e.write("{\"cmd\":\"stop\"}\n");
  e.write("{\"cmd\":\"quit\"} x\n");
  e.write("\xC2\xA0\n");
  e.write("{\"cmd\":\"nope\"}\n");
  auto l1 = e.line(), l2 = e.line(), l3 = e.line(), l4 = e.line();
  ASSERT_TRUE(l1 && l2 && l3 && l4);
  EXPECT_EQ(l1->rfind(R"({"event":"error","message":"bad command: expected value at line 1 column )", 0), 0u) << *l1;
  EXPECT_EQ(*l2, R"({"event":"error","message":"bad command: missing field `id`"})");
  EXPECT_EQ(l3->rfind(R"({"event":"error","message":"bad command: trailing characters at line 1 column )", 0), 0u) << *l3;
  EXPECT_NE(l4->find("bad command: unknown variant `nope`, expected one of `start`, `stop`"), std::string::npos) << *l4;
  // The last command without a line feed still runs: quit at end of input.
  e.write("{\"cmd\":\"quit\"}");
  e.child->closeStdin();
  EXPECT_EQ(e.exitWithin(seconds(5)), 0);
  EXPECT_FALSE(e.line(milliseconds(500)));
}

// Bytes that are not UTF-8 and a line longer than any command are answered "bad command" like any
// other line that does not read, and the next command is read as usual.
TEST(EngineProcess, LinesThatCannotBeCommandsAreRefusedAndTheLoopGoesOn) {
  EngineProc e({"--width", "16", "--height", "16", "--shm", uniqueBase("hostile")});
  ASSERT_TRUE(e.line());
  e.write("{\"cmd\":\"stop\",\"id\":\"\xff\"}\n");
  EXPECT_EQ(nextLine(e), R"({"event":"error","message":"bad command: the line is not valid UTF-8"})");
  // 129 MiB without a line feed: more than the largest picture a command carries, with room.
  const std::string piece(1 << 20, 'A');
  e.write("{\"cmd\":\"portrait_caption\",\"data\":\"");
  for (int i = 0; i < 129; ++i) e.write(piece);
  e.write("\"}\n{\"cmd\":\"stop\"}\n");
  EXPECT_EQ(nextLine(e), R"({"event":"error","message":"bad command: the line is longer than 134217728 bytes"})");
  EXPECT_EQ(nextLine(e), R"({"event":"error","message":"bad command: missing field `id`"})");
  EXPECT_EQ(e.quit(), 0);
}

// Commands for facilities this engine does not have, and those whose answers only a running switcher
// gives, are read and checked without a word; a malformed one is still an error.
TEST(EngineProcess, UnservedCommandsAreReadAndLetGo) {
  EngineProc e({"--width", "16", "--height", "16", "--shm", uniqueBase("unserved")});
  ASSERT_TRUE(e.line());
  for (const char* line :
       {R"({"cmd":"monitor_textures"})", R"({"cmd":"thumb_textures"})", R"({"cmd":"thumb_release","index":1})",
        R"({"cmd":"portrait_monitor","on":true})", R"({"cmd":"plugin_close","slot":"a"})",
        R"({"cmd":"display_close","id":"d"})", R"({"cmd":"ndi_program","width":1280,"height":720})",
        R"({"cmd":"call_return","width":1280,"height":720})", R"({"cmd":"decklink_program","width":1920,"height":1080})",
        R"({"cmd":"source_fx","id":"cam"})", R"({"cmd":"source_bg","id":"cam","blur":"light","touch":50})",
        R"({"cmd":"source_bg_mask","id":"cam","w":2,"h":1,"data":"AAA="})", R"({"cmd":"inspect","id":"cam"})"})
    e.send(line);
  e.send(R"({"cmd":"source_bg_mask","id":"cam","w":2,"h":1})");
  EXPECT_EQ(nextLine(e), R"({"event":"error","message":"bad command: missing field `data`"})");
  EXPECT_EQ(e.quit(), 0);
}

// Closing, showing or saving a plug-in before any scan or open has nothing to act on: no answer, and
// the first answer that comes is the scan's.
TEST(EngineProcess, PluginCommandsBeforeAnyOpenAreLetGo) {
  EngineProc e({"--width", "16", "--height", "16", "--shm", uniqueBase("plugins")});
  ASSERT_TRUE(e.line());
  e.send(R"({"cmd":"plugin_save_state","slot":"s1"})");
  e.send(R"({"cmd":"plugin_close","slot":"s1"})");
  e.send(R"({"cmd":"plugin_editor","slot":"s1"})");
  e.send(R"({"cmd":"plugin_scan"})");
  auto l = e.line();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->rfind(R"({"event":"plugin_list","plugins":[)", 0), 0u) << *l;
  EXPECT_EQ(e.quit(), 0);
}

TEST(EngineProcess, EndOfInputAndQuitEndPromptly) {
  for (bool viaQuit : {true, false}) {
    EngineProc e({"--width", "16", "--height", "16", "--shm", uniqueBase(viaQuit ? "q" : "eof")});
    ASSERT_TRUE(e.line());
    auto t0 = steady_clock::now();
    if (viaQuit) e.write("{\"cmd\":\"quit\"}\n{\"cmd\":\"nope\"}\n");
    else e.child->closeStdin();
    EXPECT_EQ(e.exitWithin(seconds(10)), 0);
    EXPECT_LT(steady_clock::now() - t0, seconds(1) + milliseconds(500));
    EXPECT_FALSE(e.line(milliseconds(200)));  // nothing after quit is read
  }
}

TEST(EngineProcess, SecondEngineWithTheSameBaseNameExitsWithCode2) {
  std::string base = uniqueBase("dup");
  EngineProc first({"--width", "16", "--height", "16", "--shm", base});
  ASSERT_TRUE(first.line());
  EngineProc second({"--width", "16", "--height", "16", "--shm", base});
  auto l = second.line();
  ASSERT_TRUE(l);
  EXPECT_EQ(*l, R"({"event":"error","message":"shared memory: shared memory name already in use"})");
  EXPECT_EQ(second.exitWithin(seconds(5)), 2);
  // The first engine's section is untouched and still serves.
  auto s = sys::openSection(base, 0, false);
  ASSERT_TRUE(s);
  EXPECT_EQ(std::memcmp((*s)->data(), "TVNE", 4), 0);
  first.write("{\"cmd\":\"quit\"}\n");
  EXPECT_EQ(first.exitWithin(seconds(5)), 0);
}

TEST(EngineProcess, VersionWinsOverSelfTests) {
  EngineProc e({"--selftest-decode", "--version"});
  EXPECT_EQ(e.line(), "tavonel-engine 0.1.0");
  EXPECT_EQ(e.exitWithin(seconds(5)), 0);
}

TEST(EngineProcess, KeepsRunningWhenItsOutputReaderHasGone) {
  EngineProc e({"--width", "16", "--height", "16", "--shm", uniqueBase("gone")});
  ASSERT_TRUE(e.line());
  e.child->closeStdout();
  for (int i = 0; i < 50; ++i) e.write("{\"cmd\":\"bogus\"}\n");  // each makes an event that cannot be written
  EXPECT_EQ(e.exitWithin(milliseconds(300)), -1000);  // still running
  e.write("{\"cmd\":\"quit\"}\n");
  EXPECT_EQ(e.exitWithin(seconds(5)), 0);
}

// Names in /dev/shm that start with the base name: the engine's sections.
int namesLeft(const std::string& base) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
    if (entry.path().filename().string().rfind(base, 0) == 0) ++n;
  return n;
}

// The main program killed outright (a crash): the engine, whose input stays open here, takes its
// sections out of /dev/shm itself instead of leaving them to the next start, and ends.
TEST(EngineProcess, AParentThatDiesLeavesNoSectionsBehind) {
  const std::string base = uniqueBase("orphan");
  systest::StandInParent parent({sys::exeFolder() + "/tavonel-engine", "--width", "64", "--height", "36", "--shm", base},
                                60);
  ASSERT_EQ(parent.error, "");
  const pid_t pid = parent.pid;
  const auto until = steady_clock::now() + seconds(20);
  while (namesLeft(base) < 3 && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(20));
  ASSERT_GE(namesLeft(base), 3);  // the engine, feeds and sound sections

  parent.kill();
  const auto gone = steady_clock::now() + seconds(10);
  while ((namesLeft(base) > 0 || !systest::ended(pid)) && steady_clock::now() < gone)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(namesLeft(base), 0);
  EXPECT_TRUE(systest::ended(pid));
  if (!systest::ended(pid)) ::kill(pid, SIGKILL);
  sys::unlinkSectionFamily(base);
}

}  // namespace
