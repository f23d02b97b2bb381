/*
 * Starts the crash probe as a child process on a fresh temporary data folder, lets it fail in the
 * way its mode names, and checks what is left on disk: the dumps and last-crash.txt under crashes,
 * and the log under logs. The failures need a process of their own because they end it. runProbe
 * gathers the child's output lines and how it ended, and reports lists the dumps. Where one test
 * runs the probe several times on one folder, each run starts from the files the run before it
 * left, so the order of the runs matters.
 */
#include "app/shell/crash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "sys/tests/temp_folder.h"
#include "sys/lines.h"
#include "sys/process.h"
#include "app/shell/tests/occurrences.h"

namespace tavonel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How one run went. An empty exitCode is what a death by signal looks like, but also a probe that
// never started or did not end in time, so the tests check ended before they read anything into
// it.
struct ProbeRun {
  std::optional<int> exitCode;
  bool ended = false;
  std::vector<std::string> lines;
};

// In a sanitizer build the sanitizer's own fault handler would answer first; the probe is there to
// show ours, so it is told to leave faults alone. Other builds ignore the variable.
std::string probeSanitizerOptions() {
  const char* old = std::getenv("ASAN_OPTIONS");
  // Our settings go last because the sanitizer lets a later setting override an earlier one, so
  // they win over whatever the caller had set.
  return std::string(old ? old : "") + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

// Runs the crash probe on a data folder with the crash test switched on.
ProbeRun runProbe(const fs::path& data, const std::string& mode, const std::string& logPath = {}) {
  // Standard output is piped because the notices arrive there; error output, such as the runtime's
  // own words on an abort, is dropped.
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null,
                      .env = {{"TAVONEL_DATA_DIR", data.string()}, {"TAVONEL_CRASH_TEST", "1"}, {"ASAN_OPTIONS", probeSanitizerOptions()}}};
  std::vector<std::string> argv = {sys::exeFolder() + "/shell_crash_probe", mode};
  // The probe takes a second argument as its log file; without one it logs inside the data folder.
  if (!logPath.empty()) argv.push_back(logPath);
  auto c = sys::spawn(argv, o);
  EXPECT_TRUE(c) << c.error;
  ProbeRun r;
  if (!c) return r;
  // The output is read to its end before the wait: a child blocked on a full pipe would never
  // exit. The 120 seconds therefore start only once the output has ended.
  sys::LineReader out((*c)->stdoutFd());
  std::string line;
  while (out.next(line) == sys::LineReader::Status::Line) r.lines.push_back(line);
  r.ended = (*c)->waitFor(120s);
  r.exitCode = (*c)->exitCode();
  return r;
}

std::vector<fs::path> reports(const fs::path& data) {
  std::vector<fs::path> out;
  std::error_code ec;
  // With the error code given, a missing crashes folder yields an empty list instead of an
  // exception. The comparison is case-sensitive, so a .DMP file is not listed, and the order of
  // the result is unspecified.
  for (const auto& e : fs::directory_iterator(data / "crashes", ec))
    if (e.path().extension() == ".dmp") out.push_back(e.path());
  return out;
}

using shelltest::occurrences;

TEST(CrashReports, AFaultLeavesOneSymbolisedReportAndTheNextStartTellsOnce) {
  systest::TempFolder dir;
  const fs::path data = dir.path / "data";
  ProbeRun crashed = runProbe(data, "segv");
  ASSERT_TRUE(crashed.ended);
  EXPECT_FALSE(crashed.exitCode.has_value());  // ended by the fault's own signal

  auto dumps = reports(data);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_TRUE(std::regex_match(dumps[0].filename().string(), std::regex(R"(tavonel-\d{8}-\d{6}\.dmp)")));
  struct stat st {};
  ASSERT_EQ(::stat(dumps[0].c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string report = systest::readFile(dumps[0]);
  EXPECT_NE(report.find("reason: unhandled signal"), std::string::npos);
  // Signal code 1 is SEGV_MAPERR, an address with nothing mapped at it.
  EXPECT_NE(report.find("signal: 11 (SIGSEGV), code 1, fault address 0x0000000000000010"), std::string::npos);
  // The checks below look only at the text between this heading and the memory map, so a function
  // name elsewhere in the report cannot satisfy them.
  const size_t symbolised = report.find("symbolised backtrace:");
  ASSERT_NE(symbolised, std::string::npos);
  // The faulting function with its file and line comes first, then its caller.
  const std::string frames = report.substr(symbolised, report.find("memory map:") - symbolised);
  EXPECT_TRUE(std::regex_search(frames, std::regex(R"(tavonel::forceAccessViolation\(\) at .*crash\.cpp:\d+)")))
      << frames;
  EXPECT_NE(frames.find("main at "), std::string::npos) << frames;
  EXPECT_LT(frames.find("forceAccessViolation"), frames.find("main at "));

  const std::string log = systest::readFile(data / "logs" / "tavonel.log");
  EXPECT_EQ(occurrences(log, "CRASH:"), 1u) << log;
  // 0x0000000B is 11, the number of SIGSEGV, written as an exception code.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[error\] CRASH: unhandled signal, exception )"
                      R"(0x0000000B at 0x[0-9a-f]+; report tavonel-\d{8}-\d{6}\.dmp\n)")))
      << log;
  EXPECT_EQ(systest::readFile(data / "crashes" / "last-crash.txt"), dumps[0].string());

  // No branch of the probe matches "none", so this run only goes through the start-up: it finds
  // the earlier crash, posts the notice and returns 0.
  ProbeRun next = runProbe(data, "none");
  EXPECT_EQ(next.exitCode, 0);
  ASSERT_EQ(next.lines.size(), 1u);
  // The probe prints line feeds in the body as bars, which keeps a notice on one line; the last
  // bar here stands for the one before the path.
  EXPECT_EQ(next.lines[0], "notice:crash|Tavonel closed unexpectedly|Your last session was restored. A crash "
                           "report was saved:|" + dumps[0].string());
  EXPECT_NE(systest::readFile(data / "logs" / "tavonel.log").find("[warn] the previous run crashed; report " +
                                                              dumps[0].string()),
            std::string::npos);
  EXPECT_FALSE(fs::exists(data / "crashes" / "last-crash.txt"));
  // With last-crash.txt gone, a third start has nothing to tell, although the crash happened in
  // the same folder.
  ProbeRun after = runProbe(data, "none");
  EXPECT_TRUE(after.lines.empty());
}

TEST(CrashReports, TwoThreadsFaultingAtOnceGiveOneReport) {
  systest::TempFolder dir;
  const fs::path data = dir.path / "data";
  ProbeRun r = runProbe(data, "two-threads");
  ASSERT_TRUE(r.ended);
  EXPECT_FALSE(r.exitCode.has_value());
  EXPECT_EQ(reports(data).size(), 1u);
  // Report names resolve only to the second, so two reports could end up under one name. The count
  // of log lines would still show the second.
  EXPECT_EQ(occurrences(systest::readFile(data / "logs" / "tavonel.log"), "CRASH:"), 1u);
  EXPECT_TRUE(fs::exists(data / "crashes" / "last-crash.txt"));
}

TEST(CrashReports, AFaultInsideTheLogWriterDoesNotHang) {
  systest::TempFolder dir;
  const fs::path data = dir.path / "data";
  const fs::path fifo = dir.path / "log.pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading but never read, so the probe's log writer blocks on the full pipe.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // O_NONBLOCK lets the open succeed while no writer exists yet; a blocking open would wait here
  // for a probe that is started only afterwards. The descriptor stays open during the run because
  // without a reader the probe's writes would fail instead of block.
  ASSERT_GE(reader, 0);
  ProbeRun r = runProbe(data, "log-writer", fifo.string());
  ::close(reader);
  // This is the point of the test: a crash handler that waited for the log's lock would wait
  // forever, since the thread holding it is the one that faulted.
  ASSERT_TRUE(r.ended);
  EXPECT_FALSE(r.exitCode.has_value());
  auto dumps = reports(data);
  ASSERT_EQ(dumps.size(), 1u);
  // The probe raises this signal with pthread_kill and not by a bad access, and the report has to
  // tell the two apart. The log is not checked, as it went into the unread pipe.
  EXPECT_NE(systest::readFile(dumps[0]).find("(sent by a process)"), std::string::npos);
  EXPECT_EQ(systest::readFile(data / "crashes" / "last-crash.txt"), dumps[0].string());
}

// A plain abort ends a process by SIGABRT with no exit code, so the 3 shows that the installed
// handlers ended the process themselves.
TEST(CrashReports, AbortTerminateAndPureVirtualCallsEndWithExitCode3) {
  const struct {
    const char* mode;
    std::vector<std::string> lines;
  } cases[] = {
      {"abort", {"CRASH: abort, exception 0xE0C0DE01 at "}},
      {"terminate",
       {"CRASH: C++ exception std::runtime_error: nobody catches this\n",
        "CRASH: unhandled exception, exception 0xE06D7363 at "}},
      {"pure-virtual", {"CRASH: pure virtual call, exception 0xE0C0DE01 at "}},
  };
  for (const auto& c : cases) {
    systest::TempFolder dir;
    const fs::path data = dir.path / c.mode;
    ProbeRun r = runProbe(data, c.mode);
    ASSERT_TRUE(r.ended) << c.mode;
    EXPECT_EQ(r.exitCode, 3) << c.mode;
    EXPECT_EQ(reports(data).size(), 1u) << c.mode;
    const std::string log = systest::readFile(data / "logs" / "tavonel.log");
    // Each search starts where the previous line was found, which checks the order as well. After
    // a miss the position stays, so the remaining lines are still looked for.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      size_t found = log.find(line, at);
      EXPECT_NE(found, std::string::npos) << c.mode << ": " << line << "\n" << log;
      at = found == std::string::npos ? at : found;
    }
    // Counted by the report name and not by "CRASH:", because terminate writes two such lines for
    // one report.
    EXPECT_EQ(occurrences(log, "; report tavonel-"), 1u) << log;
  }
}

TEST(CrashReports, StartPrunesAllButTheFiveNewestReports) {
  systest::TempFolder dir;
  const fs::path data = dir.path / "data";
  fs::create_directories(data / "crashes");
  for (int i = 1; i <= 7; ++i)
    systest::writeFile(data / "crashes" / ("tavonel-2024010" + std::to_string(i) + "-120000.dmp"), "x");
  // Older than the other reports, yet it must survive: with its upper-case extension it does not
  // count as a report, and neither does notes.txt. Of the seven that count, 1 and 2 go and 3 to 7
  // stay.
  systest::writeFile(data / "crashes" / "tavonel-20000101-000000.DMP", "x");
  systest::writeFile(data / "crashes" / "notes.txt", "x");
  EXPECT_EQ(runProbe(data, "none").exitCode, 0);
  for (int i = 1; i <= 7; ++i)
    EXPECT_EQ(fs::exists(data / "crashes" / ("tavonel-2024010" + std::to_string(i) + "-120000.dmp")), i > 2) << i;
  EXPECT_TRUE(fs::exists(data / "crashes" / "tavonel-20000101-000000.DMP"));
  EXPECT_TRUE(fs::exists(data / "crashes" / "notes.txt"));
}

TEST(CrashReports, FirstChanceLogWritesEachThrowSiteOnce) {
  systest::TempFolder dir;
  EXPECT_TRUE(isDevelopmentDataFolder(dir.path / "build" / "data"));
  EXPECT_TRUE(isDevelopmentDataFolder("/x/appdata-dev"));
  EXPECT_FALSE(isDevelopmentDataFolder("/home/u/.config/Tavonel/native"));

  // The folder's name matters: the probe turns first-chance logging on only if
  // isDevelopmentDataFolder accepts the path.
  const fs::path data = dir.path / "appdata-probe";
  EXPECT_EQ(runProbe(data, "throw-1000").exitCode, 0);
  const std::string log = systest::readFile(data / "logs" / "tavonel.log");
  // 1001 throws come from two places. throwSomewhere cycles through three messages, so telling
  // throws apart by text would give four lines; two shows that the place decides.
  EXPECT_EQ(occurrences(log, "[warn] THROWN "), 2u) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(THROWN std::runtime_error: probe throw 0 at [^\n]*throwSomewhere)")))
      << log;
  EXPECT_NE(log.find("THROWN std::out_of_range: elsewhere at "), std::string::npos) << log;

  // Not a development folder: no first-chance log.
  const fs::path plain = dir.path / "plain";
  EXPECT_EQ(runProbe(plain, "throw-1000").exitCode, 0);
  EXPECT_EQ(occurrences(systest::readFile(plain / "logs" / "tavonel.log"), "THROWN"), 0u);
}

}  // namespace
}  // namespace tavonel
