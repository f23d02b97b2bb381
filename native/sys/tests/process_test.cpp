#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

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
  sys::SpawnOptions o;
  o.in = sys::Stdio::Pipe;
  o.out = sys::Stdio::Pipe;
  o.env = {{"TV_PROBE", "x y"}};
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

TEST(Process, MissingProgramFailsAtOnceWithSystemText) {
  auto c = sys::spawn({"tv-no-such-program-here"});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error, "No such file or directory (os error 2)");
  auto d = sys::spawn({"/nonexistent/dir/prog"});
  EXPECT_EQ(d.error, "No such file or directory (os error 2)");
}

TEST(Process, KillEndsHangingChildAndItsGroup) {
  sys::SpawnOptions o;
  o.out = sys::Stdio::Pipe;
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
