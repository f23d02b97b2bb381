#include "app/scheduler/schedule_import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sys/tests/temp_folder.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::scheduler;

namespace {

// One line per programme: day, start, end, title, colour and notes (ids are fresh every import).
std::vector<std::string> lines(const ScheduleImport& r) {
  std::vector<std::string> out;
  for (const json& b : r.blocks) {
    EXPECT_EQ(b["source"]["type"], "manual");
    EXPECT_EQ(b["ident"], "default");
    EXPECT_EQ(b["id"].get<std::string>().rfind("sb", 0), 0u);
    out.push_back(std::to_string(b["day"].get<int>()) + " " + std::to_string(b["start"].get<int>()) + "-" +
                  std::to_string(b["end"].get<int>()) + " " + b["title"].get<std::string>() + " " +
                  b["color"].get<std::string>() + (b["notes"] == "" ? "" : " [" + b["notes"].get<std::string>() + "]"));
  }
  return out;
}

using Lines = std::vector<std::string>;

const std::string kNoDayRow = "No row of day names (Sunday, Monday, \xE2\x80\xA6) was found.";

}  // namespace

// Workbooks saved by another program: a heading above the day names, day names written MON, Tue.,
// wednesday and "Friday 12 June", a day name merged over two columns, times as text, an Excel time
// and "9 AM", a merged programme with a fill and notes, titles repeated, rows past midnight.
TEST(ScheduleImport, ADayRowSheetAndATransposedOneGiveTheSameWeek) {
  RandomScheduleIds ids;
  systest::TempFolder dir;
  ASSERT_EQ(std::system(("/usr/bin/python3 '" SCHEDULER_TESTS_DIR "/week_books.py' '" + dir.path.string() + "'").c_str()), 0);
  const Lines expected = {
      "0 360-420 Service #ea580c",
      "1 360-540 Morning Show #ff0000 [with Ann]",
      "1 540-1316 News #2563eb",   // the row of 21:56 is empty: two programmes of one title
      "1 1320-1380 News #2563eb",
      "1 1380-1440 Late #16a34a",  // Late repeated over midnight: its second part is Tuesday's
      "2 0-60 Late #16a34a",
      "2 360-420 Kids Time #dc2626",
      "2 540-1316 kids  time #dc2626",  // the same title key: the same colour
      "3 0-60 Night #9333ea",  // after midnight in Tuesday's column
  };
  const std::vector<std::string> warnings = {"Sunday 06:00 \"Other\" overlaps another programme and was left out."};
  for (const char* name : {"week.xlsx", "week-turned.xlsx"}) {
    SCOPED_TRACE(name);
    const ScheduleImport r = importScheduleFile(systest::readFile(dir.path / name), name, ids);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(lines(r), expected);
    EXPECT_EQ(r.warnings, warnings);
  }
  // A workbook whose name ends in .xls is still read as a workbook.
  EXPECT_EQ(lines(importScheduleFile(systest::readFile(dir.path / "week.xlsx"), "week.XLS", ids)), expected);
}

TEST(ScheduleImport, GridRulesOnCsvText) {
  RandomScheduleIds ids;
  struct Case {
    const char* what;
    std::string csv;
    Lines blocks;
    std::vector<std::string> warnings;
  };
  std::string farBelow;
  for (int i = 0; i < 40; ++i) farBelow += "x\n";
  farBelow += "Time,Monday,Tuesday\n06:00,News,\n";
  std::string elevenTitles = "Time,Mon,Tue\n";
  for (int i = 0; i < 11; ++i) elevenTitles += std::to_string(6 + i) + ":00,T" + std::to_string(i) + ",\n";
  const std::vector<Case> cases = {
      {"times without ends take the next row's start; the last the distance above",
       "Time,Mon,Tue\n06:00,A,\n07:00,B,\n09:00,C,X\n",
       {"1 360-420 A #2563eb", "1 420-540 B #16a34a", "1 540-660 C #dc2626", "2 540-660 X #9333ea"}, {}},
      {"a single time row lasts an hour", "Time;Sun;Sat\n10:00;Only;\n", {"0 600-660 Only #2563eb"}, {}},
      {"a range ends where it says, so the same title after a gap is a second programme",
       "Time,Mon,Tue\n06:00 - 07:00,Show,\n08:00,Show,\n",
       {"1 360-420 Show #2563eb", "1 480-600 Show #2563eb"}, {}},
      {"same title with a different one between: three programmes", "Time,Mon,Tue\n6,A,\n7,B,\n8,A,\n",
       {"1 360-420 A #2563eb", "1 420-480 B #16a34a", "1 480-540 A #2563eb"}, {}},
      {"Friday rows past midnight are Saturday's", "Time,Fri,Mon\n22:00,L,\n23:00,L,\n00:00,M,\n01:00,M,\n",
       {"5 1320-1440 L #2563eb", "6 0-120 M #16a34a"}, {}},
      {"23:58 - 00:10 on Saturday: only the Sunday part; 4 minutes: nothing",
       "Time,Sat,Mon\n23:58 - 00:10,Epilogue,\n10:00 - 10:04,,Blip\n",
       {"0 0-10 Epilogue #2563eb"}, {}},
      {"lines of a cell: the title, then the notes; CR LF ends, spaces and empty lines dropped",
       "Time,Mon,Tue\r\n06:00,\"News\r\n  Local edition  \r\n\r\nwith weather\",\r\n",
       {"1 360-420 News #2563eb [Local edition\nwith weather]"}, {}},
      {"the eleventh title gets the first colour again", elevenTitles,
       {"1 360-420 T0 #2563eb", "1 420-480 T1 #16a34a", "1 480-540 T2 #dc2626", "1 540-600 T3 #9333ea",
        "1 600-660 T4 #ea580c", "1 660-720 T5 #0891b2", "1 720-780 T6 #ca8a04", "1 780-840 T7 #db2777",
        "1 840-900 T8 #4b5563", "1 900-960 T9 #0f766e", "1 960-1020 T10 #2563eb"}, {}},
      {"a row holding only Monday is no day row", "Monday\n06:00,News\n", {}, {kNoDayRow}},
      {"day names below the 40th row are not looked for", farBelow, {}, {kNoDayRow}},
      {"an empty file", "", {}, {kNoDayRow}},
      {"dates are no times", "Date,Mon,Tue\n45000,News,\n",
       {}, {"No column of times (06:00, 6 AM, 06:00 - 07:00\xE2\x80\xA6) was found."}},
      {"day names but no programme", "Time,Mon,Tue\n06:00,,\n", {}, {"No programmes were found under the day names."}},
      {"Latin-1 text degrades to U+FFFD", "Time,Mon,Tue\n06:00,Caf\xE9,\n", {"1 360-420 Caf\xEF\xBF\xBD #2563eb"}, {}},
      {"UTF-16 text has no day names", std::string("\xFF\xFET\0i\0m\0e\0,\0M\0o\0n\0", 18), {}, {kNoDayRow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScheduleImport r = importScheduleFile(c.csv, "week.csv", ids);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(lines(r), c.blocks);
    EXPECT_EQ(r.warnings, c.warnings);
  }
}

TEST(ScheduleImport, FilesThatCannotBeReadSayWhy) {
  RandomScheduleIds ids;
  const std::string xls = "Old .xls files are not supported \xE2\x80\x94 save it as .xlsx (Excel Workbook) or CSV first.";
  for (const char* name : {"week.xls", "WEEK.XLS", ".xls"}) EXPECT_EQ(importScheduleFile("\xD0\xCF\x11\xE0", name, ids).error, xls);
  // The name alone does not make a workbook: a CSV called .xlsx is read as CSV.
  EXPECT_EQ(importScheduleFile("Time,Mon,Tue\n06:00,News,\n", "week.xlsx", ids).blocks.size(), 1u);
  // Bytes that begin like a workbook but are none give the container's sentence and nothing else.
  const ScheduleImport broken = importScheduleFile(std::string("PK\x03\x04", 4) + std::string(40, '\0'), "w.xlsx", ids);
  EXPECT_FALSE(broken.error.empty());
  EXPECT_TRUE(broken.blocks.empty());
  EXPECT_TRUE(broken.warnings.empty());
}

// A sheet that stores one cell at its far corner (and a merged range reaching it) costs what it
// stores, not what it spans.
TEST(ScheduleImport, AFarCellIsCheap) {
  RandomScheduleIds ids;
  workbook::SheetGrid g;
  g.cells[{0, 0}].text = "Time";
  g.cells[{0, 1}].text = "Mon";
  g.cells[{0, 2}].text = "Tue";
  g.cells[{1, 0}].text = "06:00";
  g.cells[{1, 1}].text = "News";
  g.cells[{1048575, 16383}].text = "07:00";
  g.cells[{1048574, 16382}].text = "far";
  g.merges.push_back({1048570, 16000, 1048575, 16383});
  const auto t0 = std::chrono::steady_clock::now();
  const ScheduleImport r = parseScheduleGrid(g, ids);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(lines(r), Lines{"1 360-420 News #2563eb"});
  EXPECT_EQ(transposeGrid(transposeGrid(g)).cells.size(), g.cells.size());
}

TEST(ScheduleImport, DayNames) {
  for (auto [text, day] : std::vector<std::pair<const char*, int>>{
           {"Sun", 0}, {" MONDAY ", 1}, {"Tue.", 2}, {"wednesday", 3}, {"Thursday 4 June", 4}, {"fri", 5},
           {"Saturn", 6}, {"Mo", -1}, {"", -1}, {"Time", -1}, {"Weekday", -1}})
    EXPECT_EQ(dayFromName(text), day) << text;
}
