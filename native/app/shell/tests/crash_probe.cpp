// The crash-test program: starts the way the main program does (log, crash handlers, the previous
// run's report as the "crash" notice), prints the notices it posted as "notice:<id>|<title>|<body>"
// lines, and with TAVONEL_CRASH_TEST=1 fails in the way its argument names:
//   segv         an access violation (the frame loop's crash test)
//   two-threads  two threads fault at the same moment
//   log-writer   a thread faults while it holds the log's lock, blocked writing to a full pipe
//   abort, terminate (an exception nobody catches), pure-virtual
//   throw-1000   (no crash) the first-chance log sees one throw site 1000 times and another once
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/shell/crash.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

// Outside the unnamed namespace and never inlined, so the stacks name them.
struct Base;
__attribute__((noinline)) void callPure(Base* b);
struct Base {
  Base() { callPure(this); }
  virtual ~Base() = default;
  virtual void pure() = 0;
};
struct Derived : Base {
  void pure() override {}
};
void callPure(Base* b) { b->pure(); }

__attribute__((noinline)) void throwSomewhere(int i) {
  if (i >= 0) throw std::runtime_error("probe throw " + std::to_string(i % 3));
}
__attribute__((noinline)) void throwElsewhere() { throw std::out_of_range("elsewhere"); }

namespace {

void twoThreads() {
  std::atomic<int> ready{0};
  auto body = [&] {
    tavonel::crashThreadInit();
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    tavonel::forceAccessViolation();
  };
  std::thread a(body), b(body);
  a.join();
  b.join();
}

void logWriter() {
  // The log is a pipe nobody reads: the writer blocks inside the log's lock once the pipe is full.
  std::thread writer([] {
    tavonel::crashThreadInit();
    const std::string big(4000, 'x');
    for (;;) tavonel::logInfo(big);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  pthread_kill(writer.native_handle(), SIGSEGV);
  writer.join();
}

}  // namespace

int main(int argc, char** argv) {
  const char* data = std::getenv("TAVONEL_DATA_DIR");
  if (!data || argc < 2) return 2;
  const std::filesystem::path dataDir = data;
  const std::string mode = argv[1];
  const std::filesystem::path logPath =
      argc > 2 ? std::filesystem::path(argv[2]) : tavonel::logFileIn(dataDir);
  tavonel::openLog(logPath);
  tavonel::logInfo("crash probe starting");
  const std::filesystem::path crashes = dataDir / "crashes";
  tavonel::installCrashHandlers(crashes);
  if (tavonel::isDevelopmentDataFolder(dataDir)) tavonel::installFirstChanceLogging();

  tavonel::Notices notices;
  const std::filesystem::path previous = tavonel::takePreviousCrashReport(crashes);
  if (!previous.empty()) {
    tavonel::logWarn("the previous run crashed; report " + previous.string());
    tavonel::postNotice(notices, {"crash", 2, "Tavonel closed unexpectedly",
                                  "Your last session was restored. A crash report was saved:\n" + previous.string(),
                                  20, -1, ""});
  }
  for (const auto& n : notices) {
    std::string body = n.body;
    for (char& c : body)
      if (c == '\n') c = '|';
    std::printf("notice:%s|%s|%s\n", n.id.c_str(), n.title.c_str(), body.c_str());
  }
  std::fflush(stdout);

  if (mode == "throw-1000") {
    for (int i = 0; i < 1000; ++i) {
      try {
        throwSomewhere(i);
      } catch (const std::exception&) {
      }
    }
    try {
      throwElsewhere();
    } catch (const std::exception&) {
    }
    tavonel::closeLog();
    return 0;
  }
  const char* test = std::getenv("TAVONEL_CRASH_TEST");
  if (!test || test[0] != '1') {
    tavonel::closeLog();
    return 0;
  }
  if (mode == "segv") tavonel::forceAccessViolation();
  else if (mode == "two-threads") twoThreads();
  else if (mode == "log-writer") logWriter();
  else if (mode == "abort") std::abort();
  else if (mode == "terminate") throw std::runtime_error("nobody catches this");
  else if (mode == "pure-virtual") Derived d;
  tavonel::closeLog();
  return 0;
}
