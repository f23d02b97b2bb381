#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sys/lines.h"
#include "sys/process.h"

namespace {

std::string readAllFd(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

TEST(Process, PipesArgumentsVerbatimAndExitCode) {
  sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe, .env = {{"TV_PROBE", "x y"}}};
  // The argument with quotes and a semicolon must arrive as one argument, untouched by any shell.
  auto c = sys::spawn({"sh", "-c", "cat; printf '%s|%s' \"$1\" \"$TV_PROBE\"; exit 3", "sh", "a 'b'; echo no"}, o);
  ASSERT_TRUE(c) << c.error;
  ASSERT_TRUE(sys::writeAll((*c)->stdinFd(), "in\n", 3));
  (*c)->closeStdin();
  EXPECT_EQ(readAllFd((*c)->stdoutFd()), "in\na 'b'; echo no|x y");
  (*c)->wait();
  ASSERT_TRUE((*c)->exitCode());
  EXPECT_EQ(*(*c)->exitCode(), 3);
}

// A thread kept to some of the processors counts only those; its own threads inherit the restriction.
TEST(Process, UsableProcessorsAreTheOnesTheProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(sys::usableProcessors(), CPU_COUNT(&all));
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE && cpus.size() < 2; ++i)
    if (CPU_ISSET(i, &all)) cpus.push_back(i);
  for (size_t n = 1; n <= cpus.size(); ++n) {
    int counted = 0;
    std::thread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (size_t k = 0; k < n; ++k) CPU_SET(cpus[k], &some);
      if (sched_setaffinity(0, sizeof some, &some) == 0) std::thread([&] { counted = sys::usableProcessors(); }).join();
    }).join();
    EXPECT_EQ(counted, int(n));
  }
}

TEST(Process, AVariableTheProgramKeepsForItselfReachesNoChild) {
  ::setenv("TV_OWN_PROBE", "ours", 1);
  ::setenv("TV_SHARED_PROBE", "theirs", 1);
  sys::keepFromChildren("TV_OWN_PROBE");
  sys::SpawnOptions o{.out = sys::Stdio::Pipe};
  auto c = sys::spawn({"sh", "-c", "printf '%s|%s' \"${TV_OWN_PROBE-unset}\" \"$TV_SHARED_PROBE\""}, o);
  ASSERT_TRUE(c) << c.error;
  EXPECT_EQ(readAllFd((*c)->stdoutFd()), "unset|theirs");
  (*c)->wait();
  EXPECT_STREQ(std::getenv("TV_OWN_PROBE"), "ours") << "the program's own environment keeps it";
}

// A child may be started from a thread of its own (a media probe) at the moment the program ends: the
// names the program keeps from its children must outlive the exit, or that start reads freed memory.
TEST(Process, AChildStartedWhileTheProgramEndsDoesNotCrashIt) {
  for (int round = 0; round < 6; ++round) {
    EXPECT_EXIT(
        {
          for (int i = 0; i < 4000; ++i) sys::keepFromChildren("TV_OWN_PROBE_WITH_A_LONG_NAME_" + std::to_string(i));
          std::atomic<int> started{0};
          for (int t = 0; t < 3; ++t)
            std::thread([&started] {
              for (;;) {
                started.fetch_add(1);
                auto c = sys::spawn({"true"}, {});
                if (c) (*c)->wait();
              }
            }).detach();
          while (started.load() < 3) std::this_thread::yield();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(Process, FurtherDescriptorsReachTheChildAtTheirNumbers) {
  // The child writes to its descriptor 4 and reads its descriptor 3, as a browser's DevTools pipe does.
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
  sys::SpawnOptions o;
  o.fds = {{3, toChild[0]}, {4, fromChild[1]}};
  auto c = sys::spawn({"/bin/sh", "-c", "read line <&3; echo \"got $line\" >&4"}, o);
  ASSERT_TRUE(c) << c.error;
  close(toChild[0]);
  close(fromChild[1]);
  ASSERT_EQ(write(toChild[1], "hello\n", 6), 6);
  close(toChild[1]);
  EXPECT_EQ(readAllFd(fromChild[0]), "got hello\n");
  close(fromChild[0]);
  (*c)->wait();
  EXPECT_EQ((*c)->exitCode(), 0);
}

TEST(Process, MissingProgramFailsAtOnceWithSystemText) {
  auto c = sys::spawn({"tv-no-such-program-here"});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error, "No such file or directory (os error 2)");
  auto d = sys::spawn({"/nonexistent/dir/prog"});
  EXPECT_EQ(d.error, "No such file or directory (os error 2)");
}

TEST(Process, KillEndsHangingChildAndItsGroup) {
  sys::SpawnOptions o{.out = sys::Stdio::Pipe};
  auto c = sys::spawn({"sh", "-c", "sleep 30 & sleep 30"}, o);
  ASSERT_TRUE(c);
  EXPECT_FALSE((*c)->waitFor(std::chrono::milliseconds(50)));
  (*c)->kill();
  EXPECT_TRUE((*c)->waitFor(std::chrono::seconds(5)));
  EXPECT_FALSE((*c)->exitCode());  // ended by a signal
  // The grandchild held the pipe open; with the whole group gone the pipe reaches its end.
  EXPECT_EQ(readAllFd((*c)->stdoutFd()), "");
  (*c)->kill();  // killing an ended child is harmless
}

TEST(Process, ChildrenDieWithTheSpawningProcess) {
  // A middle process spawns a sleeper through our layer... here simulated with a thread that ends:
  // the parent-death signal must not fire when the spawning thread ends, only with the process.
  std::unique_ptr<sys::Child> kept;
  std::thread([&] {
    auto c = sys::spawn({"sleep", "30"});
    ASSERT_TRUE(c);
    kept = std::move(*c);
  }).join();
  EXPECT_FALSE(kept->waitFor(std::chrono::milliseconds(200)));
  kept->kill();
  EXPECT_TRUE(kept->waitFor(std::chrono::seconds(5)));
}

}  // namespace
