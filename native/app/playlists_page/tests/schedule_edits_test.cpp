// The "When it runs" card's changes to a schedule and the time picker's wheels.
#include "app/playlists_page/schedule_edits.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace tavonel::ui;
using namespace tavonel::ui::playlists;

TEST(ScheduleEdits, EveryIsHeldAndTheWindowEdgesAreNormalisedOrCleared) {
  json s = {{"mode", "every"}};
  const std::pair<const char*, int> every[] = {{"0", 30}, {"soon", 30}, {"5000", 1440}, {"-3", 1}, {"15", 15}};
  for (const auto& [text, value] : every) {
    setEvery(s, text);
    EXPECT_EQ(s["every"], value) << text;
    // The JSON library finds 30 and 30.0 equal, so the comparison above would not notice a value
    // stored as a floating-point number.
    EXPECT_TRUE(s["every"].is_number_integer());
  }
  // This relies on "15" being the last entry of the table, since that is the value still stored.
  EXPECT_FALSE(setEvery(s, "15"));  // the same value is no change
  // The same key is written each time, so an unreadable text such as "7:5" is seen to clear the
  // 19:05 stored just before it. Seconds are kept when typed.
  const std::pair<const char*, const char*> edges[] = {
      {"7:05 pm", "19:05"}, {"7:5", ""}, {"09:30:15", "09:30:15"}, {"12:00 am", "00:00"}, {"noon", ""}, {"", ""}};
  for (const auto& [text, value] : edges) {
    setWindowEdge(s, "from", text);
    EXPECT_EQ(s["from"], value) << text;
  }
}

TEST(ScheduleEdits, TimesAreDeduplicatedSortedAddedOnceAndRemovedWithTheirCopies) {
  json s = {{"times", {"18:00", "09:00", "18:00", "lunch", 7}}};
  // Reading merges the two 18:00 entries and skips the number 7, but the stored list stays as it
  // is.
  const std::vector<ScheduleTime> shown = scheduleTimes(s);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "lunch");  // unreadable first, still listed so it can be removed
  EXPECT_EQ(shown[1].text, "09:00");
  EXPECT_EQ(shown[2].text, "18:00");

  std::string pending = "7:30 pm";
  EXPECT_TRUE(addScheduleTime(s, pending));
  EXPECT_EQ(pending, "");
  // A new time is appended in 24-hour form; sorting happens only when the list is read for
  // display.
  EXPECT_EQ(s["times"].back(), "19:30");
  pending = "19:30";
  EXPECT_FALSE(addScheduleTime(s, pending));  // there already; the field still empties
  EXPECT_EQ(pending, "");
  pending = "7:30:15";
  EXPECT_TRUE(addScheduleTime(s, pending));
  EXPECT_EQ(s["times"].back(), "07:30:15");
  pending = "half past";
  EXPECT_FALSE(addScheduleTime(s, pending));
  EXPECT_EQ(pending, "half past");  // kept for correction

  // Both stored copies of 18:00 must go, or the merged entry would still be shown after its
  // removal. Entries that do not match, even unreadable ones, stay in place.
  EXPECT_TRUE(removeScheduleTime(s, "18:00"));
  EXPECT_EQ(s["times"], json::array({"09:00", "lunch", 7, "19:30", "07:30:15"}));
}

TEST(ScheduleEdits, DaysStartFromEveryDayAndNeverStoreAllSeven) {
  // An empty list means every day. Switching one day off therefore first writes out the other six,
  // Monday first and Sunday (0) last, and completing the seven empties the list again.
  json s = {{"days", json::array()}};
  EXPECT_TRUE(daySelected(s, 2));
  toggleScheduleDay(s, 2);  // Tuesday off
  EXPECT_EQ(s["days"], json::array({1, 3, 4, 5, 6, 0}));
  EXPECT_FALSE(daySelected(s, 2));
  toggleScheduleDay(s, 2);  // all seven again
  EXPECT_EQ(s["days"], json::array());
  s["days"] = json::array({3});
  toggleScheduleDay(s, 3);  // the last one off: every day
  EXPECT_EQ(s["days"], json::array());
  s["days"] = json::array({1, 2, 3, 4, 5, 6});
  toggleScheduleDay(s, 0);
  EXPECT_EQ(s["days"], json::array());
  // Entries the editor never writes do not stop a click.
  s["days"] = json::array({"mon", true, 9, 4});
  // The click drops what is not a day number from 0 to 6, so only 4 is kept, and true is not taken
  // for 1.
  toggleScheduleDay(s, 5);
  EXPECT_EQ(s["days"], json::array({4, 5}));
}

TEST(ScheduleEdits, ListsOfTheWrongShapeReadAsEmptyAndBecomeListsOnlyWhenChanged) {
  json s = {{"times", "09:00"}, {"days", 3}};
  EXPECT_TRUE(scheduleTimes(s).empty());
  EXPECT_TRUE(daySelected(s, 4));
  // The stored string equals the text to remove, yet it is not a list, so nothing matches and the
  // value stays untouched.
  EXPECT_FALSE(removeScheduleTime(s, "09:00"));
  EXPECT_EQ(s["times"], "09:00");
  std::string pending = "10:00";
  EXPECT_TRUE(addScheduleTime(s, pending));
  EXPECT_EQ(s["times"], json::array({"10:00"}));
  // The number 3 reads as every day, so this click switches Thursday off and stores the other six.
  toggleScheduleDay(s, 4);
  EXPECT_EQ(s["days"], json::array({1, 2, 3, 5, 6, 0}));
}

TEST(TimePicker, OpensOnTheTextOrTheTimeNowAndWritesTwentyFourHours) {
  TimePickerState s = openTimePicker("13:05", 0);
  EXPECT_EQ(s.hour, 1);
  EXPECT_EQ(s.minute, 5);
  EXPECT_TRUE(s.pm);
  EXPECT_EQ(timePickerText(s, false), "13:05");
  // The second argument is the time now in seconds since midnight, used because the text is empty.
  // Its 27 seconds are dropped, so the picker opens on a whole minute.
  s = openTimePicker("", 9 * 3600 + 41 * 60 + 27);
  EXPECT_EQ(s.hour, 9);
  EXPECT_EQ(s.minute, 41);
  EXPECT_EQ(s.second, 0);
  EXPECT_FALSE(s.pm);
  // The wheel has no hour 0: midnight is held as 12 with pm false, and writing the text turns it
  // back into 00.
  s = openTimePicker("00:20:09", 0);
  EXPECT_EQ(s.hour, 12);
  EXPECT_FALSE(s.pm);
  EXPECT_EQ(timePickerText(s, true), "00:20:09");
  s.hour = 12;
  s.pm = false;
  // With false as the second argument the seconds are left out, although the state still holds 9
  // from the text it was opened on.
  EXPECT_EQ(timePickerText(s, false), "00:20");  // 12 AM
  s.pm = true;
  EXPECT_EQ(timePickerText(s, false), "12:20");  // 12 PM
}
