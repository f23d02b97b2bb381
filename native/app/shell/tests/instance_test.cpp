/*
 * Checks how copies of the program agree on which one runs for a data folder, and how a later copy
 * passes its file on. Some tests start real probe processes and follow them through standard
 * output, exit code and the shared log; others use SingleInstance objects inside the test process
 * and poll takeHandOvers() while a thread or a forked child sends. In both, a copy must claim the
 * key and then listen before a hand-over can reach it. The HandOver tests cover the plain
 * functions that pick the file argument, choose its route and feed waiting paths one at a time.
 */
#include "app/shell/instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "app/shell/data_folder.h"
#include "app/shell/log.h"
#include "sys/lines.h"
#include "sys/process.h"
#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"

namespace tavonel {
namespace {

using namespace std::chrono_literals;

// A running probe and the reader of its output. Members are destroyed in reverse order, so the
// reader goes before the child whose descriptor it was given.
struct Probe {
  std::unique_ptr<sys::Child> child;
  std::unique_ptr<sys::LineReader> out;
  std::string line() {
    // Any status but a full line becomes "<end>", so a probe that stopped early shows up as a
    // plain text mismatch.
    std::string l;
    if (out->next(l) != sys::LineReader::Status::Line) return "<end>";
    return l;
  }
};

// The first copy for the key: it claimed the folder and listens for the copies after it.
::testing::AssertionResult claimedFirst(SingleInstance& instance, const std::string& key) {
  const InstanceRole role = instance.claim(key);
  // Failures are returned, not asserted, since the ASSERT_ macros work only in functions returning
  // void; the caller wraps the result in ASSERT_TRUE to stop.
  if (role != InstanceRole::First) return ::testing::AssertionFailure() << "claimed as role " << static_cast<int>(role) << ", not the first copy";
  if (!instance.listen()) return ::testing::AssertionFailure() << "the first copy does not listen";
  return ::testing::AssertionSuccess();
}

Probe startProbe(const std::filesystem::path& data, std::vector<std::string> args, const std::filesystem::path& cwd = {}) {
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .env = {{"TAVONEL_DATA_DIR", data.string()}}};
  o.cwd = cwd.string();
  // The program path goes in front as argument zero, which the probe leaves out when it reads its
  // options.
  args.insert(args.begin(), sys::exeFolder() + "/shell_instance_probe");
  auto c = sys::spawn(args, o);
  EXPECT_TRUE(c) << c.error;
  Probe p;
  p.child = std::move(*c);
  p.out = std::make_unique<sys::LineReader>(p.child->stdoutFd());
  return p;
}

TEST(SingleInstance, SecondCopyHandsItsFileToTheFirstAndEnds) {
  systest::TempFolder dir;
  auto data = dir.path / "Data";
  std::filesystem::create_directories(dir.path / "work");
  // With a count of 2 the first copy ends by itself after the two hand-overs below. Its exit code
  // 0 then proves that both came; it would be 3 after the 60 s limit.
  Probe first = startProbe(data, {"--count=2"});
  EXPECT_EQ(first.line(), "data:" + data.string());
  ASSERT_EQ(first.line(), "first");

  // A relative file argument is made absolute against the second copy's folder; options are skipped.
  Probe second = startProbe(data, {"older.tvn", "sub/../show.tvn", "--minimized"}, dir.path / "work");
  ASSERT_TRUE(second.child->waitFor(60s));
  EXPECT_EQ(second.child->exitCode(), 0);
  // The last argument that is no option wins, so older.tvn is passed over, and sub/../show.tvn
  // becomes work/show.tvn although no folder sub was made.
  EXPECT_EQ(first.line(), "received:" + (dir.path / "work" / "show.tvn").string());

  // Without a file argument the first copy is only asked to come to the front.
  Probe third = startProbe(data, {});
  ASSERT_TRUE(third.child->waitFor(60s));
  EXPECT_EQ(third.child->exitCode(), 0);
  EXPECT_EQ(first.line(), "received:");
  ASSERT_TRUE(first.child->waitFor(60s));
  EXPECT_EQ(first.child->exitCode(), 0);

  // Both copies wrote into the one log of the data folder.
  std::string log = systest::readFile(logFileIn(data));
  EXPECT_NE(log.find("[info] another Tavonel is running for this data folder: handed it over (" +
                     (dir.path / "work" / "show.tvn").string() + ")\n"),
            std::string::npos)
      << log;
  // The line feed right after "over" tells this entry from the one above, which goes on with the
  // path.
  EXPECT_NE(log.find("[info] another Tavonel is running for this data folder: handed it over\n"), std::string::npos)
      << log;
}

TEST(SingleInstance, SecondCopyGivesUpWhenTheFirstNeverAnswers) {
  systest::TempFolder dir;
  auto data = dir.path / "data";
  Probe first = startProbe(data, {"--no-listen"});
  // Skips the data: line, which the probe prints before its role.
  first.line();
  ASSERT_EQ(first.line(), "first");
  Probe second = startProbe(data, {"--tries=3", "x.tvn"});
  ASSERT_TRUE(second.child->waitFor(60s));
  // The probe ends with 0 for a second copy whether or not the hand-over worked, so the log line
  // below is what shows that it gave up.
  EXPECT_EQ(second.child->exitCode(), 0);
  // This copy does not listen and would otherwise stay until its 60 s are over.
  first.child->kill();
  std::string log = systest::readFile(logFileIn(data));
  EXPECT_NE(log.find("[warn] another Tavonel holds this data folder but its window did not answer\n"),
            std::string::npos)
      << log;
}

TEST(SingleInstance, DifferentDataFoldersRunSideBySide) {
  systest::TempFolder dir;
  Probe a = startProbe(dir.path / "show", {"--no-listen"});
  Probe b = startProbe(dir.path / "show/", {"--no-listen"});
  a.line();
  b.line();
  EXPECT_EQ(a.line(), "first");
  EXPECT_EQ(b.line(), "first");
}

TEST(SingleInstance, AnEndedFirstCopyLeavesTheFolderFree) {
  systest::TempFolder dir;
  std::string key = instanceKey(dir.path / "data");
  {
    // The claim lasts as long as its object: while one lives, two is refused even within the same
    // process, and the end of the block frees the key for again.
    SingleInstance one;
    ASSERT_TRUE(claimedFirst(one, key));
    SingleInstance two;
    EXPECT_EQ(two.claim(key), InstanceRole::Second);
  }
  SingleInstance again;
  EXPECT_TRUE(claimedFirst(again, key));
}

TEST(SingleInstance, OversizedHandOverIsDropped) {
  systest::TempFolder dir;
  std::string key = instanceKey(dir.path / "data");
  SingleInstance first;
  ASSERT_TRUE(claimedFirst(first, key));
  // 71680 bytes, sent from a separate thread because this one has to poll takeHandOvers()
  // meanwhile.
  std::thread sender([&] { handOverToFirstInstance(key, std::string(70 * 1024, 'a'), {3, 50ms, 2000ms}); });
  std::vector<std::string> got;
  for (int i = 0; i < 100; ++i) {
    for (auto& p : first.takeHandOvers()) got.push_back(p);
    std::this_thread::sleep_for(20ms);
  }
  // The thread uses key by reference, and destroying a std::thread that was not joined ends the
  // whole program, so no ASSERT_ may return between its start and this line.
  sender.join();
  EXPECT_TRUE(got.empty());
}

TEST(SingleInstance, PeerOfAnotherUserIsRefused) {
  systest::ScopedEnv env{"XDG_RUNTIME_DIR"};
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // A short folder of its own: socket paths are limited to 107 bytes.
  struct Short {
    std::filesystem::path path = "/tmp/tv-peer-" + std::to_string(::getpid());
    Short() {
      std::filesystem::create_directories(path);
      ::chmod(path.c_str(), 0700);
    }
    // Runs in the test process alone: the forked child leaves through _exit, so it does not delete
    // the folder under its parent.
    ~Short() { std::filesystem::remove_all(path); }
  } dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
  std::string key = instanceKey(dir.path / "data");
  SingleInstance first;
  ASSERT_TRUE(claimedFirst(first, key));
  auto sock = dir.path / "tavonel" / ("Tavonel.Instance." + key + ".sock");
  // Open the way so the other user can reach the socket at all; only the peer check stops it.
  ::chmod(dir.path.c_str(), 0755);
  ::chmod((dir.path / "tavonel").c_str(), 0755);
  ::chmod(sock.c_str(), 0666);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Exit codes 10 and 11 tell the parent which step failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and its last byte is left out of the copy, so the path stays terminated.
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
    const char path[] = "/tmp/evil.tvn";
    (void)!::write(fd, path, sizeof path - 1);
    ::shutdown(fd, SHUT_WR);
    // Waits for an answer or the end of the connection; whatever comes, the child then ends with
    // 0.
    char b;
    (void)!::read(fd, &b, 1);
    ::_exit(0);
  }
  std::vector<std::string> got;
  for (int i = 0; i < 50; ++i) {
    for (auto& p : first.takeHandOvers()) got.push_back(p);
    std::this_thread::sleep_for(20ms);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 0 shows that the connection was made, so the empty list below comes from the peer
  // check and not from a socket out of reach.
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's copy could not connect";
  EXPECT_TRUE(got.empty());

  // A copy of our own user still gets through (once the folders are private again).
  ::chmod(dir.path.c_str(), 0700);
  std::thread sender([&] { handOverToFirstInstance(key, "/srv/ok.tvn", {50, 50ms, 5000ms}); });
  // Stops at the first path received, or after about 5 s (250 times 20 ms).
  for (int i = 0; i < 250 && got.empty(); ++i) {
    for (auto& p : first.takeHandOvers()) got.push_back(p);
    std::this_thread::sleep_for(20ms);
  }
  sender.join();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "/srv/ok.tvn");
}

TEST(HandOver, FileArgumentAndRoute) {
  EXPECT_EQ(fileArgument({}, "/w"), "");
  EXPECT_EQ(fileArgument({"--background"}, "/w"), "");
  EXPECT_EQ(fileArgument({"a.tvn", "b.tvn", "-x"}, "/w"), "/w/b.tvn");
  // An absolute path does not use the folder and is only normalized.
  EXPECT_EQ(fileArgument({"/abs/./c.tvn"}, "/w"), "/abs/c.tvn");

  // In these cases a path fills exactly one of the two results: .tavo and .tvnt (also written
  // .TVNT) become an import request, .tvn and .pdlx a path to reopen. The path itself keeps its
  // letter case.
  struct Case {
    const char* path;
    const char* request;
    const char* reopen;
  } cases[] = {
      {"/s/lower-third.tavo", "action:gfxlib:importFile:/s/lower-third.tavo", ""},
      {"/s/Title.TVNT", "action:gfxlib:importFile:/s/Title.TVNT", ""},
      {"/s/show.tvn", "", "/s/show.tvn"},
      {"/s/old.pdlx", "", "/s/old.pdlx"},
  };
  for (const Case& c : cases) {
    HandOverRoute r = routeHandedOverPath(c.path);
    EXPECT_EQ(r.request, c.request);
    EXPECT_EQ(r.reopenPath, c.reopen);
  }
}

TEST(HandOver, OnePendingPathPerFrameWhileNothingElseWaits) {
  std::vector<std::string> pending = {"/s/a.tvn", "/s/t.tvnt", "/s/b.tvn"};
  std::string request, reopen;
  // The front path is taken only while both request and reopen are empty, so the caller must clear
  // the one it has handled before the next can follow: a.tvn fills reopen, t.tvnt then fills
  // request, and b.tvn fills reopen again.
  ASSERT_TRUE(takePendingOpen(pending, request, reopen));
  EXPECT_EQ(reopen, "/s/a.tvn");
  EXPECT_FALSE(takePendingOpen(pending, request, reopen)) << "the project open is still waiting";
  reopen.clear();
  ASSERT_TRUE(takePendingOpen(pending, request, reopen));
  EXPECT_EQ(request, "action:gfxlib:importFile:/s/t.tvnt");
  EXPECT_FALSE(takePendingOpen(pending, request, reopen));
  request.clear();
  ASSERT_TRUE(takePendingOpen(pending, request, reopen));
  EXPECT_EQ(reopen, "/s/b.tvn");
  EXPECT_TRUE(pending.empty());
  reopen.clear();
  EXPECT_FALSE(takePendingOpen(pending, request, reopen));
}

}  // namespace
}  // namespace tavonel
