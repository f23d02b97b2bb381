/*
 * Checks the program's log file: the form of its lines, the masking of secrets, the roll-over to
 * an older copy at openLog(), and what happens when the file cannot be opened. The log is state
 * shared by the whole process: openLog() sets the file, the log calls append to it, and after
 * closeLog() they write nothing. The roll-over tests prepare a file of a chosen size, open the log
 * once, and then look at what stands in the folder.
 */
#include "app/shell/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"

namespace tavonel {
namespace {

using systest::readFile;
using systest::TempFolder;

// Splits at line feeds. s stands just past the last one found, so it equals the size only when
// nothing is left over; a tail without a line feed is not returned but fails the check.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t s = 0, e;
  while ((e = text.find('\n', s)) != std::string::npos) {
    out.push_back(text.substr(s, e - s));
    s = e + 1;
  }
  EXPECT_EQ(s, text.size()) << "the log ends with a line feed";
  return out;
}

void makeFile(const std::filesystem::path& p, uint64_t size) {
  std::filesystem::create_directories(p.parent_path());
  systest::writeFile(p, "old\n");
  // Growing fills the file with zero bytes and shrinking cuts it, so size 4 keeps exactly "old"
  // and its line feed.
  std::filesystem::resize_file(p, size);
}

// path is built from dir and must stay declared after it. The destructor body runs before the
// members are destroyed, so the log is closed before dir goes and is not left open for the next
// test.
struct LogTest : ::testing::Test {
  TempFolder dir;
  std::filesystem::path path = logFileIn(dir.path);
  ~LogTest() override { closeLog(); }
};

TEST_F(LogTest, WritesOneStampedLinePerCallWithItsLevel) {
  ASSERT_TRUE(openLog(path));
  EXPECT_EQ(openLogPath(), path);
  EXPECT_EQ(path, dir.path / "logs" / "tavonel.log");
  logInfo("Tavonel starting");
  logWarn("a warning");
  logError("an error");
  // A level outside the known ones is written as info.
  logLine(static_cast<LogLevel>(7), "odd level");
  // The view spans 10 bytes, across the zero byte; the written text ends at that byte, leaving
  // "cut".
  logInfo(std::string_view("cut\0hidden", 10));
  logInfo("");
  auto got = lines(readFile(path));
  ASSERT_EQ(got.size(), 6u);
  const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
  const char* rest[] = {"[info] Tavonel starting", "[warn] a warning", "[error] an error",
                        "[info] odd level", "[info] cut", "[info] "};
  for (size_t i = 0; i < got.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(got[i], m, stamp)) << got[i];
    EXPECT_EQ(got[i].substr(m.length()), rest[i]);
  }
}

TEST_F(LogTest, StampIsTheLocalTimeOfTheLine) {
  ASSERT_TRUE(openLog(path));
  auto seconds = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  // Whole seconds on both sides, since the stamp is compared without its milliseconds; the line
  // may fall into the same second as either.
  time_t before = seconds();
  logInfo("now");
  time_t after = seconds();
  std::string line = readFile(path);
  struct tm t {};
  // strptime stops after the seconds and leaves the milliseconds and the message unread.
  ASSERT_TRUE(strptime(line.c_str(), "%Y-%m-%d %H:%M:%S", &t));
  // Lets mktime work out whether daylight saving applies; the zero from the initialization would
  // say that it does not.
  t.tm_isdst = -1;
  time_t at = mktime(&t);
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
}

TEST_F(LogTest, SecretsNeverReachTheFile) {
  ASSERT_TRUE(openLog(path));
  logInfo("output_start rtmp://a.example.com/live2/abcd-1234-efgh srt://h:9000?mode=caller&passphrase=hunter22");
  std::string text = readFile(path);
  EXPECT_EQ(text.find("abcd-1234"), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter22"), std::string::npos) << text;
  // Only the last part of this path is masked; the host and the part before it stay readable.
  EXPECT_NE(text.find("rtmp://a.example.com/live2/***"), std::string::npos) << text;
}

TEST_F(LogTest, AppendsToAnExistingLogAndWritesNothingAfterClose) {
  makeFile(path, 4);
  ASSERT_TRUE(openLog(path));
  logInfo("second run");
  closeLog();
  EXPECT_TRUE(openLogPath().empty());
  logInfo("after close");
  auto got = lines(readFile(path));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "old");
  EXPECT_NE(got[1].find("second run"), std::string::npos);
}

TEST_F(LogTest, RollsOverOnlyWhenLargerThanTheLimit) {
  const std::filesystem::path rolled = dir.path / "logs" / "tavonel.1.log";
  makeFile(path, kLogRollLimit);
  ASSERT_TRUE(openLog(path));
  closeLog();
  // Exactly at the limit the file stays, and opening and closing alone add nothing to it.
  EXPECT_EQ(std::filesystem::file_size(path), kLogRollLimit);
  EXPECT_FALSE(std::filesystem::exists(rolled));

  // One byte more rolls, replacing an older rolled file.
  makeFile(path, kLogRollLimit + 1);
  makeFile(rolled, 10);
  ASSERT_TRUE(openLog(path));
  logInfo("fresh");
  closeLog();
  // The size tells the files apart: limit + 1 is the log just rolled, while 10 would be the older
  // copy still in place.
  EXPECT_EQ(std::filesystem::file_size(rolled), kLogRollLimit + 1);
  auto got = lines(readFile(path));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("[info] fresh"), std::string::npos);
}

// The log and its older copy tell what the operator did: theirs alone, also when an earlier version
// of the program left them readable by others.
TEST_F(LogTest, TheLogAndItsOlderCopyAreTheOwnersAlone) {
  namespace fs = std::filesystem;
  // One byte over the limit, so that opening also rolls and both files can be checked.
  makeFile(path, kLogRollLimit + 1);
  fs::permissions(path, fs::perms(0644));
  fs::permissions(path.parent_path(), fs::perms(0755));
  ASSERT_TRUE(openLog(path));
  logInfo("fresh");
  closeLog();
  EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
  // A rename keeps a file's mode, so the 0644 set above would follow it here unless it is narrowed
  // as well.
  EXPECT_EQ(fs::status(dir.path / "logs" / "tavonel.1.log").permissions(), fs::perms(0600));
}

TEST_F(LogTest, FailedRollOverIsRecordedAndLoggingGoesOn) {
  // A folder in the way of the rolled name makes every rename fail.
  std::filesystem::create_directories(dir.path / "logs" / "tavonel.1.log" / "inside");
  makeFile(path, kLogRollLimit + 1);
  ASSERT_TRUE(openLog(path));
  logInfo("still here");
  closeLog();
  std::string text = readFile(path);
  EXPECT_EQ(text.size() > kLogRollLimit + 1, true);
  // Skips the old content, whose zero bytes have no line feed and would run into the first new
  // line.
  auto tail = lines(text.substr(kLogRollLimit + 1));
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0].rfind("[warn] the previous log could not be rolled over: ", 0), 0u) << tail[0];
  EXPECT_NE(tail[0].find("(os error "), std::string::npos) << tail[0];
  EXPECT_NE(tail[1].find("[info] still here"), std::string::npos);
}

TEST_F(LogTest, LogOfAnotherRunningCopyIsNotRolledAway) {
  // Another copy of the program on this data folder has the log open (and locked shared).
  makeFile(path, kLogRollLimit + 100);
  // flock belongs to the open file description, so a second open in this same process counts like
  // one of another process.
  int other = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  ASSERT_TRUE(openLog(path));
  logInfo("second copy");
  closeLog();
  ::close(other);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "logs" / "tavonel.1.log"));
  // Larger than before, so the new line went into the shared file.
  EXPECT_GT(std::filesystem::file_size(path), kLogRollLimit + 100);
}

TEST_F(LogTest, OpenFailsQuietlyWhenTheFolderCannotBeMade) {
  systest::writeFile(dir.path / "logs", "a file where the folder should be");
  EXPECT_FALSE(openLog(path));
  logInfo("nowhere");  // must not fail
  EXPECT_TRUE(openLogPath().empty());
}

TEST(FileTimeStamp, FormatsLocalTimeForFileNames) {
  systest::ScopedEnv env{"TZ"};
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(fileTimeStamp(0), "1970-01-01_00-00-00");
  EXPECT_EQ(fileTimeStamp(1715954589), "2024-05-17_14-03-09");
  ::setenv("TZ", "CET-1", 1);
  ::tzset();
  // In a POSIX TZ text the sign counts west of UTC, so CET-1 is one hour ahead and the epoch reads
  // 01:00.
  EXPECT_EQ(fileTimeStamp(0), "1970-01-01_01-00-00");
}

}  // namespace
}  // namespace tavonel
