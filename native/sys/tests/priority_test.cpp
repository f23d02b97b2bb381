// The order of who gives way, as Linux lets an ordinary user make it: children and threads at their
// levels, a child behind Program held there, and a thread that gave way still starting Program's threads
// and children at Program's level, both as this process runs and (when it runs as root) as a user
// without any privilege.
#include <gtest/gtest.h>
#include <grp.h>
#include <unistd.h>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sys/lines.h"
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

// The processors as a list ("0-2,5" without spans: "0,1,2,5"), and back.
std::string cpuList(const cpu_set_t& set) {
  std::string out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out += (out.empty() ? "" : ",") + std::to_string(c);
  return out;
}
cpu_set_t cpuSet(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return set;
}

// What the kernel allows a process's main thread ("" once it has gone).
std::string allowedOf(pid_t pid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(pid, sizeof set, &set) == 0 ? cpuList(set) : std::string();
}

// Waits up to 5 s for `done`, looking every 10 ms.
bool within5s(const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5); std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The body of the next test, in a process of its own started on a few processors (TV_PROCESSORS_BODY
// names every processor the test may use): threads and processes that bind themselves elsewhere, as
// the libraries do, come back onto the processors the process was started on.
int holdToStartProcessors(const char* wider) {
  int bad = 0;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) std::printf("%s\n", what.c_str()), ++bad;
  };
  sys::startPriorities(Priority::Program);
  const cpu_set_t own = sys::ownProcessors();
  std::vector<int> all, outside;
  for (const char* p = wider; *p;) {
    char* end = nullptr;
    const int c = static_cast<int>(std::strtol(p, &end, 10));
    if (end == p) break;
    all.push_back(c);
    if (!CPU_ISSET(c, &own)) outside.push_back(c);
    p = *end == ',' ? end + 1 : end;
  }
  std::vector<int> mine;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &own)) mine.push_back(c);
  expect(!outside.empty() && !mine.empty(), "no processor outside " + cpuList(own) + " of " + wider);
  if (bad) return 1;
  auto affinity = [] {
    cpu_set_t now;
    CPU_ZERO(&now);
    sched_getaffinity(0, sizeof now, &now);
    return now;
  };
  // A thread bound to every processor, and one to one of ours and one outside (a library's own choice,
  // partly ours): the first back on all of ours, the second on its own one of ours.
  struct Case {
    const char* what;
    std::vector<int> binds;
    cpu_set_t back;
  };
  std::vector<Case> cases = {{"a thread bound to every processor", all, own},
                             {"a thread bound to one of ours and one outside", {mine[0], outside[0]}, cpuSet({mine[0]})}};
  for (const Case& c : cases) {
    std::string ended;
    std::thread([&] {
      const cpu_set_t binds = cpuSet(c.binds);
      if (sched_setaffinity(0, sizeof binds, &binds) != 0) {
        ended = "could not bind";
        return;
      }
      if (!within5s([&] {
            const cpu_set_t now = affinity();
            return CPU_EQUAL(&now, &c.back) != 0;
          }))
        ended = "still on " + cpuList(affinity());
    }).join();
    expect(ended.empty(), std::string(c.what) + ": " + ended);
  }
  // A process started from here and one started from that one, each binding itself elsewhere: held once
  // the watcher holds the processes started from this one.
  sys::holdProcessors(true);
  const std::string widen = "taskset -p -c " + std::string(wider) + " $$ >/dev/null; echo $$; exec sleep 10";
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Inherit};
  auto c = sys::spawn({"/bin/sh", "-c", "(" + widen + ") & /bin/sh -c '" + widen + "' & wait"}, o);
  expect(bool(c), "could not start the processes");
  if (!c) return 1;
  sys::LineReader out((*c)->stdoutFd());
  for (int i = 0; i < 2; ++i) {
    std::string line;
    if (out.next(line) != sys::LineReader::Status::Line) {
      expect(false, "a process did not start");
      break;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(line));
    expect(within5s([&] { return allowedOf(pid) == cpuList(own); }),
           "process " + line + " still on " + allowedOf(pid) + ", not " + cpuList(own));
  }
  (*c)->kill();
  return bad == 0 ? 0 : 1;
}

[[maybe_unused]] const int kProcessorsBody = [] {
  if (const char* wider = std::getenv("TV_PROCESSORS_BODY")) {
    const int code = holdToStartProcessors(wider);
    std::fflush(stdout);
    std::_Exit(code);
  }
  return 0;
}();

TEST(Priority, ThreadsAndProcessesThatBindThemselvesElsewhereComeBackOntoTheStartProcessors) {
  cpu_set_t ours;
  CPU_ZERO(&ours);
  ASSERT_EQ(sched_getaffinity(0, sizeof ours, &ours), 0);
  if (CPU_COUNT(&ours) < 2) GTEST_SKIP() << "one processor: nowhere else to go";
  int first = 0;
  while (!CPU_ISSET(first, &ours)) ++first;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Inherit,
                      .env = {{"TV_PROCESSORS_BODY", cpuList(ours)}}};
  // Started on one processor of ours, so the rest are outside it.
  auto c = sys::spawn({"taskset", "-c", std::to_string(first), self}, o);
  ASSERT_TRUE(c) << c.error;
  const std::string said = readOutput((*c)->stdoutFd());
  (*c)->wait();
  ASSERT_TRUE((*c)->exitCode());
  EXPECT_EQ(*(*c)->exitCode(), 0) << said;
}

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
