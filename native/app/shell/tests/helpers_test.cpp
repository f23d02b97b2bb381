#include "app/shell/helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"

namespace tavonel {
namespace {

double dB(double gain) { return 20 * std::log10(gain); }

TEST(FaderToGain, FollowsTheFaderLaw) {
  EXPECT_NEAR(faderToGain(1.0f), std::pow(10.0, 0.5), 1e-6);
  EXPECT_NEAR(faderToGain(0.7f), 1.0, 1e-6);
  EXPECT_NEAR(dB(faderToGain(0.85f)), 5.0, 1e-4);    // straight dB scale above unity
  EXPECT_NEAR(dB(faderToGain(0.35f)), -30.0, 1e-4);  // halfway down the lower scale
  EXPECT_NEAR(dB(faderToGain(0.016f)), -58.63, 0.01);
  EXPECT_NEAR(faderToGain(0.016f), 0.00117, 0.00001);
  EXPECT_EQ(faderToGain(0.015f), 0.0);
  EXPECT_EQ(faderToGain(0.0f), 0.0);
  EXPECT_EQ(faderToGain(-0.5f), 0.0);
  // Gain rises with the fader.
  double last = 0;
  for (int i = 2; i <= 100; ++i) {
    double g = faderToGain(i / 100.0f);
    EXPECT_GT(g, last) << i;
    last = g;
  }
}

TEST(AccentFromHex, ParsesOrFallsBackToTheDefault) {
  struct Case {
    const char* text;
    uint32_t colour;
  } cases[] = {
      {"#13a58b", 0x13A58B}, {"13A58B", 0x13A58B}, {"#1a8", 0x11AA88}, {"1a8", 0x11AA88},
      {"#FF8000", 0xFF8000}, {"000000", 0x000000}, {"#0f766e", 0x13A58B}, {"0F766E", 0x13A58B},
      {"#12345", 0x13A58B},  {"#12345g", 0x13A58B}, {"", 0x13A58B},       {"##123456", 0x13A58B},
      {"#1g8", 0x13A58B},    {" 123456", 0x13A58B}, {"+12345", 0x13A58B}, {"0x1234", 0x13A58B},
  };
  for (const Case& c : cases) EXPECT_EQ(accentFromHex(c.text), c.colour) << c.text;
}

TEST(Screenshot, StampedNameAndANumberWhenTaken) {
  systest::ScopedEnv env{"TZ"};
  systest::TempFolder dir;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::time_t t = 1715954589;  // 2024-05-17 14:03:09 UTC
  auto first = screenshotPathIn(dir.path, t);
  EXPECT_EQ(first, dir.path / "Tavonel-Program-2024-05-17_14-03-09.png");
  systest::writeFile(first, "png");
  auto second = screenshotPathIn(dir.path, t);
  EXPECT_EQ(second, dir.path / "Tavonel-Program-2024-05-17_14-03-09-2.png");
  std::filesystem::create_directory(second);  // a folder of that name counts as taken too
  EXPECT_EQ(screenshotPathIn(dir.path, t), dir.path / "Tavonel-Program-2024-05-17_14-03-09-3.png");
}

TEST(Screenshot, FolderFromOverrideOrPictures) {
  systest::ScopedEnv env{"TAVONEL_SHOT_DIR", "HOME", "XDG_CONFIG_HOME"};
  systest::TempFolder dir;
  ::setenv("TAVONEL_SHOT_DIR", (dir.path / "shots" / "deep").c_str(), 1);
  auto p = nextScreenshotPath();
  EXPECT_EQ(p.parent_path(), dir.path / "shots" / "deep");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / "shots" / "deep"));
  EXPECT_EQ(p.filename().string().rfind("Tavonel-Program-", 0), 0u);

  ::unsetenv("TAVONEL_SHOT_DIR");
  ::setenv("HOME", dir.path.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir.path / "conf").c_str(), 1);
  EXPECT_EQ(picturesFolder(), dir.path / "Pictures");
  std::filesystem::create_directories(dir.path / "conf");
  systest::writeFile(dir.path / "conf" / "user-dirs.dirs", "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(picturesFolder(), dir.path / "Bilder");
  EXPECT_EQ(nextScreenshotPath().parent_path(), dir.path / "Bilder" / "Tavonel");
}

TEST(PathExists, FilesAndFolders) {
  systest::TempFolder dir;
  systest::writeFile(dir.path / "f", "x");
  EXPECT_TRUE(pathExists((dir.path / "f").string()));
  EXPECT_TRUE(pathExists(dir.path.string()));
  EXPECT_FALSE(pathExists((dir.path / "missing").string()));
  EXPECT_FALSE(pathExists(""));
}

// One reader serves project files, logos and served pages: each of them must tell a file read whole
// from one that is not a file, too large, or missing, and a pipe must not hold the caller.
TEST(ReadFileUpTo, ReadsRegularFilesWholeAndRefusesTheRest) {
  systest::TempFolder dir;
  const std::string bytes("a\0b\xff", 4);
  systest::writeFile(dir.path / "f", bytes);
  systest::writeFile(dir.path / "empty", "");
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* name;
    uint64_t limit;
    FileRead outcome;
    std::string bytes;
  };
  const Case cases[] = {
      {"f", UINT64_MAX, FileRead::read, bytes},  {"f", 4, FileRead::read, bytes},
      {"f", 3, FileRead::tooLarge, ""},          {"empty", 0, FileRead::read, ""},
      {"missing", UINT64_MAX, FileRead::unreadable, ""}, {"pipe", UINT64_MAX, FileRead::unreadable, ""},
      {"", UINT64_MAX, FileRead::unreadable, ""},  // the folder itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" up to ") + std::to_string(c.limit));
    std::string out = "left over";
    EXPECT_EQ(readFileUpTo(dir.path / c.name, out, c.limit), c.outcome);
    EXPECT_EQ(out, c.bytes);
    EXPECT_EQ(readWholeFile(dir.path / c.name, c.limit), c.bytes);
  }
}

// The kernel's one-value files end in a line feed; some tools leave a carriage return or blanks.
TEST(FirstLineOf, GivesTheFirstLineWithoutItsTrailingBlanks) {
  systest::TempFolder dir;
  systest::writeFile(dir.path / "online", "1\n");
  systest::writeFile(dir.path / "crlf", "Discharging \r\nsecond\n");
  systest::writeFile(dir.path / "empty", "");
  EXPECT_EQ(firstLineOf(dir.path / "online"), "1");
  EXPECT_EQ(firstLineOf(dir.path / "crlf"), "Discharging");
  EXPECT_EQ(firstLineOf(dir.path / "empty"), "");
  EXPECT_EQ(firstLineOf(dir.path / "missing"), "");
}

// A bounded memory of who was seen: past its size the one seen longest ago goes.
TEST(NoteSeenKeepingNewest, ForgetsTheOldestPastTheBound) {
  std::map<std::string, double> seen;
  noteSeenKeepingNewest(seen, std::string("a"), 5.0, 2);
  noteSeenKeepingNewest(seen, std::string("b"), 1.0, 2);
  noteSeenKeepingNewest(seen, std::string("a"), 7.0, 2);  // seen again: no new entry
  EXPECT_EQ(seen.size(), 2u);
  noteSeenKeepingNewest(seen, std::string("c"), 9.0, 2);
  EXPECT_EQ(seen, (std::map<std::string, double>{{"a", 7.0}, {"c", 9.0}}));
}

TEST(ReadBigEndian32, TwoHalvesAsOneValue) {
  std::istringstream in(std::string("\x00\x01\x12\x34\x56\x78\xAB", 7), std::ios::binary);
  EXPECT_EQ(readBigEndian32(in, 2), 0x12345678u);
  EXPECT_EQ(readBigEndian32(in, 0), 0x00011234u);
}

TEST(RevealInFileManager, OpensTheFolderOfTheFile) {
  systest::ScopedEnv env{"PATH"};
  systest::TempFolder dir;
  auto bin = dir.path / "bin";
  std::filesystem::create_directories(bin);
  auto record = dir.path / "opened.txt";
  systest::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".tmp' && mv '" +
                                        record.string() + ".tmp' '" + record.string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  std::filesystem::create_directories(dir.path / "shots");
  EXPECT_EQ(revealInFileManager(dir.path / "shots" / "a b.png"), "");
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(systest::readFile(record), (dir.path / "shots").string());
}

TEST(TestCopy, OnlyTheValueOneCounts) {
  systest::ScopedEnv env{"TAVONEL_BACKGROUND"};
  ::unsetenv("TAVONEL_BACKGROUND");
  EXPECT_FALSE(isTestCopy());
  ::setenv("TAVONEL_BACKGROUND", "0", 1);
  EXPECT_FALSE(isTestCopy());
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  EXPECT_TRUE(isTestCopy());
}

TEST(TestSwitches, FittingAndFirstCharacterReads) {
  systest::ScopedEnv env{"TAVONEL_BACKGROUND", "TAVONEL_VCAM_TEST", "TAVONEL_SPLASH_HOLD", "TAVONEL_CAPTION_TEST"};
  struct Case {
    const char* value;
    bool fitting, first;
  } cases[] = {{"1", true, true},      {"1x", true, true},    {"123", true, true}, {"1234", false, true},
               {"0", false, false},    {"yes", false, false}, {"10", true, true},  {"", false, false},
               {"1\xC3\xA9", true, true}};
  for (const Case& c : cases) {
    ::setenv("TAVONEL_BACKGROUND", c.value, 1);
    EXPECT_EQ(envFittingFlag("TAVONEL_BACKGROUND"), c.fitting) << c.value;
    EXPECT_EQ(isTestCopy(), c.fitting) << c.value;
    EXPECT_EQ(envFlag("TAVONEL_BACKGROUND"), c.first) << c.value;
    ::setenv("TAVONEL_CAPTION_TEST", c.value, 1);
    EXPECT_EQ(captionTestEnabled(), c.first) << c.value;
  }
  ::unsetenv("TAVONEL_CAPTION_TEST");
  EXPECT_FALSE(captionTestEnabled());
  ::unsetenv("TAVONEL_VCAM_TEST");
  EXPECT_FALSE(envFlag("TAVONEL_VCAM_TEST"));
  ::setenv("TAVONEL_SPLASH_HOLD", "2.5", 1);
  EXPECT_EQ(envFittingText("TAVONEL_SPLASH_HOLD", 16), "2.5");
  ::setenv("TAVONEL_SPLASH_HOLD", "123456789012345", 1);  // 15 characters and the terminator fit
  EXPECT_EQ(envFittingText("TAVONEL_SPLASH_HOLD", 16), "123456789012345");
  ::setenv("TAVONEL_SPLASH_HOLD", "1234567890123456", 1);
  EXPECT_EQ(envFittingText("TAVONEL_SPLASH_HOLD", 16), "");
}

TEST(Numbers, RoundToTenthGoesHalfAwayFromZero) {
  const std::pair<double, double> cases[] = {{2.25, 2.3}, {-2.25, -2.3}, {2.24, 2.2}, {0, 0}, {-0.04, -0.0}, {0.05, 0.1}};
  for (const auto& [x, want] : cases) EXPECT_DOUBLE_EQ(roundToTenth(x), want) << x;
}

// In a zone with daylight saving (Berlin: clocks forward on 2025-03-30 at 02:00): the time of day on
// the day of the given moment, whatever its hour, and the skipped hour lands after the change.
TEST(Numbers, ClockTimeOnTheDayOfAMoment) {
  systest::ScopedEnv env({"TZ"});
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  const struct {
    int64_t t;  // UTC
    int hour, minute;
    int64_t want;  // UTC
  } cases[] = {
      {1741527296, 9, 30, 1741509000},   // 2025-03-09 13:34:56 UTC, 14:34 in Berlin: 09:30 CET is 08:30 UTC
      {1741561199, 0, 0, 1741474800},    // 22:59:59 UTC, 23:59:59 in Berlin: that day's midnight
      {1741561200, 0, 0, 1741561200},    // 23:00 UTC is the next day's midnight in Berlin
      {1743325200, 2, 30, 1743298200},   // 2025-03-30 09:00 UTC: 02:30 does not exist, 03:30 CEST (01:30 UTC)
      {1743325200, 12, 0, 1743328800},   // 12:00 CEST is 10:00 UTC
  };
  for (const auto& c : cases) EXPECT_EQ(clockTimeOnDayOf(c.t, c.hour, c.minute), c.want) << c.t;
}

TEST(TextHelpers, TrimAndFormEncode) {
  EXPECT_EQ(trimSpace(" \t\r\n a b \v\f"), "a b");
  EXPECT_EQ(trimSpace(" \n "), "");
  // A NUL byte is escaped like any byte outside the kept set, never taken for its end.
  EXPECT_EQ(formEncode(std::string("a\0b", 3), "-"), "a%00b");
  EXPECT_EQ(formEncode("x-y z/~", "-~"), "x-y+z%2F~");
  EXPECT_EQ(formEncode("\xff", ""), "%FF");
}

TEST(TextHelpers, PercentEncodingKeepsTheUnreservedBytesInEitherCase) {
  EXPECT_EQ(percentEncode("a b&c\xC3\xA9-._~Z9"), "a%20b%26c%C3%A9-._~Z9");
  EXPECT_EQ(percentEncode("k/\xC3\xA9", true), "k%2f%c3%a9");
  EXPECT_EQ(percentEncode(""), "");
}

}  // namespace
}  // namespace tavonel
