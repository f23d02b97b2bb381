// The order of who gives way, as Linux lets an ordinary user make it: children and threads at their
// levels, a child behind Program held there, and a thread that gave way still starting Program's threads
// and children at Program's level, both as this process runs and (when it runs as root) as a user
// without any privilege.
#include <gtest/gtest.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sys/priority.h"
#include "sys/process.h"

namespace {

using sys::Priority;

std::string readOutput(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// The niceness a child reports (nice(1) without a command prints its own), run as `argv` at `level`.
std::string childNiceness(std::vector<std::string> argv, std::optional<Priority> level) {
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
  o.priority = level;
  auto c = sys::spawn(argv, o);
  if (!c) return c.error;
  std::string out = readOutput((*c)->stdoutFd());
  (*c)->wait();
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

constexpr Priority kLevels[] = {Priority::Program, Priority::Graphics, Priority::Window, Priority::Operator,
                                Priority::Background};

// Program's threads and children ask for a short turn on a shared processor; every other level keeps
// the default, also when the launcher (a Program thread) made it. On a kernel that keeps no such
// setting there is nothing to see.
TEST(Priority, OnlyProgramsThreadsAndChildrenAskForAShortTurn) {
  unsigned long long program = 0;
  sys::runAt(Priority::Program, [&] { program = sys::threadSliceNs(); });
  if (program != sys::kProgramSliceNs) GTEST_SKIP() << "this kernel keeps no turn of a thread's own";
  const std::string shortTurn = std::to_string(sys::kProgramSliceNs);
  for (Priority level : kLevels) {
    const bool isProgram = level == Priority::Program;
    SCOPED_TRACE(sys::niceness(level));
    unsigned long long inside = 0, started = 0, own = 0;
    sys::runAt(level, [&] {
      inside = sys::threadSliceNs();
      std::thread([&] { started = sys::threadSliceNs(); }).join();
    });
    sys::startThread(level, [&] { own = sys::threadSliceNs(); }).join();
    for (unsigned long long slice : {inside, started, own}) EXPECT_EQ(slice == sys::kProgramSliceNs, isProgram) << slice;
    // A child prints its own turn from /proc.
    const std::string line = childNiceness({"sh", "-c", "grep se.slice /proc/self/sched | grep -o '[0-9]*$'"}, level);
    EXPECT_EQ(line == shortTurn, isProgram) << line;
  }
}

TEST(Priority, ChildrenAndThreadsTakeTheirLevelsAndTheCallerKeepsItsOwn) {
  const int ours = sys::threadNiceness();
  ASSERT_LE(ours, 19 - sys::stepsBehindProgram(Priority::Background)) << "started too far back to see the levels";
  EXPECT_EQ(sys::niceness(Priority::Program), ours) << "Program's level is where the program started";
  int previous = ours - 1;
  for (Priority level : kLevels) {
    const int want = sys::niceness(level);
    SCOPED_TRACE(want);
    EXPECT_GT(want, previous) << "each level stands behind the one before";
    previous = want;
    EXPECT_EQ(childNiceness({"nice"}, level), std::to_string(want));
    int inside = -100, started = -100;
    sys::runAt(level, [&] {
      inside = sys::threadNiceness();
      std::thread([&] { started = sys::threadNiceness(); }).join();
    });
    EXPECT_EQ(inside, want);
    EXPECT_EQ(started, want) << "threads the work starts take its level";
    int own = -100;
    sys::startThread(level, [&] { own = sys::threadNiceness(); }).join();
    EXPECT_EQ(own, want);
  }
  EXPECT_EQ(sys::threadNiceness(), ours);
}

// A browser raises some of its own threads as far forward as it may: behind Program it stays behind,
// also as root, and so does what it starts.
TEST(Priority, AChildBehindProgramNeverComesAhead) {
  const int graphics = sys::niceness(Priority::Graphics);
  EXPECT_EQ(childNiceness({"nice", "-n", "-3", "nice"}, Priority::Graphics), std::to_string(graphics));
  EXPECT_EQ(childNiceness({"sh", "-c", "nice -n -5 nice"}, Priority::Graphics), std::to_string(graphics));
  // Gone further back, it returns at most to its level (as far as the system's hard limit allows).
  const std::string back = childNiceness({"nice", "-n", "2", "nice", "-n", "-4", "nice"}, Priority::Graphics);
  EXPECT_GE(std::stoi(back), graphics) << back;
  EXPECT_LE(std::stoi(back), graphics + 2) << back;
}

// The body of the next test, in a process of its own (this program started again with TV_PRIORITY_BODY
// set, to the user id it first becomes when it is not empty): its main thread gives way as the
// operator's window does, then starts Program's work. Prints what differs and ends 1, else ends 0.
int giveWayThenStartProgramsWork(const char* becomeUser) {
  if (*becomeUser) {
    const uid_t uid = static_cast<uid_t>(std::atoi(becomeUser));
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0 || geteuid() == 0) {
      std::printf("could not become user %u\n", uid);
      return 1;
    }
  }
  int bad = 0;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) std::printf("%s\n", what.c_str()), ++bad;
  };
  const int start = sys::threadNiceness();
  sys::startPriorities(Priority::Program);
  const int program = sys::niceness(Priority::Program), window = sys::niceness(Priority::Window);
  expect(program == start, "Program's level " + std::to_string(program) + ", started at " + std::to_string(start));
  expect(sys::placeThread(Priority::Window), "the window thread could not give way");
  expect(sys::threadNiceness() == window, "the window thread at " + std::to_string(sys::threadNiceness()));
  expect(!sys::placeThread(Priority::Program) && sys::threadNiceness() == window,
         "the window thread came forward to " + std::to_string(sys::threadNiceness()));
  int copier = -100, graphics = -100;
  sys::startThread(Priority::Program, [&] { copier = sys::threadNiceness(); }).join();
  expect(copier == program, "a recording's copy thread started at " + std::to_string(copier));
  sys::runAt(Priority::Graphics, [&] { graphics = sys::threadNiceness(); });
  expect(graphics == sys::niceness(Priority::Graphics), "graphics work at " + std::to_string(graphics));
  const std::string engine = childNiceness({"nice"}, std::nullopt);
  expect(engine == std::to_string(program), "a child spawned from the window thread at " + engine);
  return bad == 0 ? 0 : 1;
}

[[maybe_unused]] const int kBody = [] {
  if (const char* as = std::getenv("TV_PRIORITY_BODY")) {
    std::fflush(stdout);
    std::_Exit(giveWayThenStartProgramsWork(as));
  }
  return 0;
}();

TEST(Priority, AThreadThatGaveWayStartsProgramsThreadsAndChildrenAtProgramsLevel) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> users = {""};
  // As root the order must not lean on root's right to bring a thread forward: the same as nobody.
  if (geteuid() == 0) users.push_back("65534");
  for (const std::string& user : users) {
    SCOPED_TRACE(user.empty() ? "as this process runs" : "as user " + user);
    sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Inherit, .env = {{"TV_PRIORITY_BODY", user}}};
    auto c = sys::spawn({self}, o);
    ASSERT_TRUE(c) << c.error;
    const std::string said = readOutput((*c)->stdoutFd());
    (*c)->wait();
    ASSERT_TRUE((*c)->exitCode());
    EXPECT_EQ(*(*c)->exitCode(), 0) << said;
  }
}

}  // namespace
