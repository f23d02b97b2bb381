/*
 * Checks two steps that turn a sheet into times: splitting CSV bytes into a grid of text cells,
 * and reading cells as minutes of the day or as a start and an end. The CSV cases flatten the grid
 * into a map from position to text and compare it whole, so an extra cell fails just as a missing
 * one does. The time cases hand `testTime` to `cellMinutes` and `parseTimeRange`; it answers from
 * a fixed table and logs what it was asked in `asked`. That log is shared by the whole binary, so
 * it has to be cleared before a test compares it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/workbook/csv.h"
#include "app/workbook/time_cells.h"

namespace tavonel::workbook {
namespace {

// Also checks what holds for a CSV grid: text cells without fill and no merges. An empty field is
// not stored, so it shows up as an absent key.
std::map<std::pair<int, int>, std::string> texts(const SheetGrid& g) {
  std::map<std::pair<int, int>, std::string> out;
  for (const auto& [pos, cell] : g.cells) {
    EXPECT_FALSE(cell.isNumber);
    EXPECT_TRUE(cell.fill.empty());
    out[{pos.first, pos.second}] = cell.text;
  }
  EXPECT_TRUE(g.merges.empty());
  return out;
}

using Texts = std::map<std::pair<int, int>, std::string>;

TEST(CsvGrid, RecordsFieldsAndQuotes) {
  struct Case {
    const char* name;
    std::string csv;
    Texts cells;
  };
  // Positions are {row, column} from zero. The first line picks the separator for the whole text:
  // "Time;Monday;Tuesday" has two semicolons and no comma, so "1,5" on the next line stays one
  // cell.
  const std::vector<Case> cases = {
      {"commas", "Time,Monday\n06:00, News ,\n", {{{0, 0}, "Time"}, {{0, 1}, "Monday"}, {{1, 0}, "06:00"}, {{1, 1}, "News"}}},
      {"a byte-order mark", "\xEF\xBB\xBFTime,Monday", {{{0, 0}, "Time"}, {{0, 1}, "Monday"}}},
      {"semicolons win the first line", "Time;Monday;Tuesday\n1,5;x", {{{0, 0}, "Time"}, {{0, 1}, "Monday"}, {{0, 2}, "Tuesday"}, {{1, 0}, "1,5"}, {{1, 1}, "x"}}},
      {"a tie is a comma", "Time,Mon;Tue", {{{0, 0}, "Time"}, {{0, 1}, "Mon;Tue"}}},
      {"quotes", "\"a,b\nc \"\"d\"\"\",e", {{{0, 0}, "a,b\nc \"d\""}, {{0, 1}, "e"}}},
      {"a quote mid-field", "ab\"c,d\"e,f", {{{0, 0}, "abc,de"}, {{0, 1}, "f"}}},
      {"CR, LF and CRLF", "a\rb\nc\r\nd", {{{0, 0}, "a"}, {{1, 0}, "b"}, {{2, 0}, "c"}, {{3, 0}, "d"}}},
      {"blank lines keep the numbering", "Time,Mon\n\n\n07:00,x\n", {{{0, 0}, "Time"}, {{0, 1}, "Mon"}, {{3, 0}, "07:00"}, {{3, 1}, "x"}}},
      {"an unclosed quote takes the rest", "a,\"b\nc", {{{0, 0}, "a"}, {{0, 1}, "b\nc"}}},
      {"spaces only", "  ,\t\n \" \"", {}},
      {"Latin-1 bytes become U+FFFD", "Caf\xE9,ok", {{{0, 0}, "Caf\xEF\xBF\xBD"}, {{0, 1}, "ok"}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(readCsvGrid(c.csv)), c.cells);
  }
  // UTF-16 is not converted: its day names never read as text.
  const std::string utf16("T\0i\0m\0e\0,\0M\0o\0n\0", 16);
  // The split falls on the single byte ','. Its high byte, a NUL, then opens the second cell,
  // which therefore has 7 bytes: 8 before the comma, 1 for it, 7 after.
  const Texts wide = texts(readCsvGrid(utf16));
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide.at({0, 1}), std::string("\0M\0o\0n\0", 7));
}

// The schedule's own time reader stands behind `readTime`; this one knows the texts the cases use
// and remembers what it was asked, so the tests see which texts reached it.
std::vector<std::string> asked;
// Logs before the lookup, so texts it does not know are recorded too; for those it answers -1,
// meaning no time.
int testTime(std::string_view t) {
  static const std::map<std::string, int, std::less<>> known = {
      {"06:00", 360}, {"07:00", 420}, {"08:00", 480}, {"6", 360},      {"7", 420},        {"9", 540},
      {"10.30", 630}, {"9 pm", 1260}, {"10pm", 1320}, {"9am", 540},    {"5pm", 1020},     {"11", 660},
      {"11 pm", 1380}, {"1 pm", 780}, {"12 pm", 720}, {"10 p.m.", 1320}, {"22:00", 1320}, {"00:00", 0},
      {"23:00", 1380}, {"01:00", 60}, {"12am", 0},     {"11 am", 660}};
  asked.emplace_back(t);
  const auto it = known.find(t);
  return it == known.end() ? -1 : it->second;
}

SheetCell text(const std::string& t) { return SheetCell{t, false, 0, {}}; }
SheetCell number(double x) { return SheetCell{"", true, x, {}}; }

TEST(TimeCells, NumbersAndTexts) {
  struct Case {
    SheetCell cell;
    int minutes;
  };
  // A fraction is a part of the day: 0.25 * 1440 = 360, and 45000.75 drops its date part and gives
  // 1080. 0.99999 rounds up to 1440 and wraps to 0. The whole numbers 7 and 24 are hours, while 25
  // is neither an hour nor a time.
  const std::vector<Case> cases = {
      {number(0.25), 360},   {number(0.5), 720}, {number(45000.75), 1080}, {number(0.99999), 0},
      {number(7), 420},      {number(24), 1440}, {number(25), -1},         {number(45000), -1},
      {number(-0.5), -1},    {number(std::numeric_limits<double>::infinity()), -1},
      {number(std::numeric_limits<double>::quiet_NaN()), -1},
      {text("06:00"), 360},  {text("0.25"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(cellMinutes(c.cell, testTime), c.minutes) << c.cell.text << c.cell.number;
  EXPECT_TRUE(endsWithAmPm("10PM"));
  EXPECT_TRUE(endsWithAmPm("am"));
  EXPECT_FALSE(endsWithAmPm("m"));
  EXPECT_FALSE(endsWithAmPm("10 p.m."));
}

TEST(TimeCells, Ranges) {
  struct Case {
    std::string text;
    bool ok;
    int start, end;
  };
  const std::string en = "\xE2\x80\x93", em = "\xE2\x80\x94";
  // "9 - 10pm" reads the end as 1320, then tries the start as "9 pm" = 1260, which lies before the
  // end and is taken. An end at midnight becomes 1440 when the start is later than 0, so "22:00 -
  // 00:00" does not run backwards.
  const std::vector<Case> cases = {
      {"06:00 - 07:00", true, 360, 420},
      {"06:00" + en + "07:00", true, 360, 420},
      {"06:00 " + em + " 07:00", true, 360, 420},
      {" 6 to 7 ", true, 360, 420},
      {"6 TO 7", true, 360, 420},
      {"9 until 10.30", true, 540, 630},
      {"9 - 10pm", true, 1260, 1320},    // the end's pm is lent to the start
      {"9am - 5pm", true, 540, 1020},
      {"11 - 1 pm", true, 660, 780},     // lent, 23:00 would come after the end: 11:00 stays
      {"12 - 1 pm", true, 720, 780},
      {"11 - 12am", true, 660, 1440},
      {"9 - 10 p.m.", true, 540, 1320},  // a dotted suffix is not lent
      {"22:00 - 00:00", true, 1320, 1440},
      {"00:00 - 00:00", true, 0, 0},
      {"23:00 - 01:00", true, 1380, 60},  // the import moves such an end to the next day
      {"06:00", false, 0, 0},
      {"06:00 - 07:00 - 08:00", false, 0, 0},
      {"- 07:00", false, 0, 0},
      {"06:00 -", false, 0, 0},
      {"06:00 - 7:00 News", false, 0, 0},
      {"Tomorrow", false, 0, 0},          // "to" inside a word splits it: "" / "morrow"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects -7, so it shows whether the outputs were written: a refused range must leave
    // both as they were.
    int s = -7, e = -7;
    EXPECT_EQ(parseTimeRange(text(c.text), testTime, s, e), c.ok);
    EXPECT_EQ(s, c.ok ? c.start : -7);
    EXPECT_EQ(e, c.ok ? c.end : -7);
  }
  // A long cell costs one pass and no recursion.
  int s, e;
  EXPECT_FALSE(parseTimeRange(text(std::string(2'000'000, 'x') + " - 7"), testTime, s, e));
  // The ranges above have filled the log. The expected order shows the end being read first, then
  // the plain start, then the start with the lent suffix.
  asked.clear();
  parseTimeRange(text("9 - 10pm"), testTime, s, e);
  EXPECT_EQ(asked, (std::vector<std::string>{"10pm", "9", "9 pm"}));
}

}  // namespace
}  // namespace tavonel::workbook
