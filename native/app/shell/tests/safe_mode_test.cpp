/*
 * Checks the marker that turns safe mode on after repeated failures. record() compares a failure
 * with earlier ones and, when two lie close enough together, sets active and writes the moment to
 * a file; load() restores that state in a later run while it is recent, and clear() ends it and
 * deletes the file. Times are passed in, so the tests need no waiting.
 */
#include "app/shell/safe_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/tests/temp_folder.h"

namespace tavonel {
namespace {

constexpr int64_t kNow = 1765000000000;  // a wall-clock moment in milliseconds

struct SafeModeTest : ::testing::Test {
  systest::TempFolder dir;
  RepeatFailureMarker marker;
  // The data folder is not created here, so record() has to make it before it can write the file.
  SafeModeTest() { marker.path = safeModeFileIn(dir.path / "data"); }
};

TEST_F(SafeModeTest, TwoResetsWithinTenMinutesTurnItOnOnce) {
  // The resets are milliseconds after kNow, and reported is what record() returns for them. 600000
  // is ten minutes, and the limit itself still counts. Only the call that turns the mode on gives
  // true, so a third reset gives false. In the last case 0 and 700000 are too far apart, but
  // 700000 and 900000 count.
  struct Case {
    std::vector<int64_t> resets;
    std::vector<bool> reported;
  } cases[] = {
      {{0, 600000}, {false, true}},
      {{0, 600001}, {false, false}},
      {{0, 100, 200}, {false, true, false}},
      {{0, 700000, 900000}, {false, false, true}},
  };
  for (const Case& c : cases) {
    RepeatFailureMarker m;
    m.path = marker.path;
    for (size_t i = 0; i < c.resets.size(); ++i) EXPECT_EQ(m.record(kNow + c.resets[i]), c.reported[i]) << i;
    ASSERT_TRUE(m.clear());
  }
}

TEST_F(SafeModeTest, SurvivesARestartForADay) {
  ASSERT_FALSE(marker.record(kNow));
  ASSERT_TRUE(marker.record(kNow + 1000));
  EXPECT_TRUE(marker.active);
  // The stored moment is that of the second reset, the one that turned the mode on.
  EXPECT_EQ(systest::readFile(marker.path), "{\"since\":" + std::to_string(kNow + 1000) + "}");

  RepeatFailureMarker restarted;
  restarted.path = marker.path;
  // 86400000 ms are 24 hours: one less is still on, exactly that many is off.
  restarted.load(kNow + 1000 + 86399999);
  EXPECT_TRUE(restarted.active);
  EXPECT_EQ(restarted.since, kNow + 1000);
  restarted.load(kNow + 1000 + 86400000);
  EXPECT_FALSE(restarted.active);
  EXPECT_TRUE(std::filesystem::exists(marker.path)) << "an old marker is ignored, not removed";
}

TEST_F(SafeModeTest, BadFilesLoadAsOff) {
  std::filesystem::create_directories(marker.path.parent_path());
  // Among these, 99999999999999 lies after kNow and 1e300 does not fit a 64-bit integer.
  const char* files[] = {"{\"since\":0}", "{\"since\":-5}", "{\"since\":99999999999999}", "{\"since\":\"1\"}",
                         "{}", "[1]", "not json", "", "{\"since\":1e300}"};
  for (const char* text : files) {
    systest::writeFile(marker.path, text);
    // Set beforehand, so a load() that merely left the flag alone would fail.
    marker.active = true;
    marker.load(kNow);
    EXPECT_FALSE(marker.active) << text;
  }
  std::filesystem::remove(marker.path);
  marker.load(kNow);
  EXPECT_FALSE(marker.active);

  // A fractional value is cut to an integer; other members are ignored.
  systest::writeFile(marker.path, "{\"other\":true,\"since\":" + std::to_string(kNow - 10) + ".75}");
  marker.load(kNow);
  EXPECT_TRUE(marker.active);
  EXPECT_EQ(marker.since, kNow - 10);
}

TEST_F(SafeModeTest, ClearStartsCountingAfresh) {
  marker.record(kNow);
  ASSERT_TRUE(marker.record(kNow + 1));
  ASSERT_TRUE(marker.clear());
  EXPECT_FALSE(marker.active);
  EXPECT_EQ(marker.since, 0);
  EXPECT_FALSE(std::filesystem::exists(marker.path));
  EXPECT_FALSE(marker.record(kNow + 2)) << "the resets before clearing are forgotten";
  // Pairs with the reset at kNow + 2, the first one counted after clearing.
  EXPECT_TRUE(marker.record(kNow + 3));
  EXPECT_TRUE(marker.clear());
  EXPECT_TRUE(marker.clear()) << "a missing file is no error";
}

TEST_F(SafeModeTest, UnwritableOrUndeletableFile) {
  // A folder in the marker's place can be neither written nor deleted as a file.
  std::filesystem::create_directories(marker.path / "x");
  marker.record(kNow);
  EXPECT_TRUE(marker.record(kNow + 1)) << "on for this run all the same";
  EXPECT_TRUE(marker.active);
  EXPECT_FALSE(marker.clear());
  // When the deletion fails, the mode stays on.
  EXPECT_TRUE(marker.active);
  // The failed write must leave no temporary file behind.
  EXPECT_FALSE(std::filesystem::exists(marker.path.string() + ".tmp"));
}

}  // namespace
}  // namespace tavonel
