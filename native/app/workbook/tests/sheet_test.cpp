#include "app/workbook/sheet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/workbook/fills.h"
#include "app/workbook/tests/fixtures.h"
#include "app/workbook/zip.h"

namespace tavonel::workbook {
namespace {

using test::fixture;

// A failed load is reported without ending the test, and the grid is returned as the reader left
// it.
SheetGrid read(const std::string& name) {
  SheetGrid grid;
  std::string error;
  EXPECT_TRUE(readXlsxSheet(fixture(name), grid, &error)) << name << ": " << error;
  return grid;
}

// The pointer leads into the grid's own map, so the grid must outlive it. For a temporary grid use
// `textAt`, which returns a copy.
const SheetCell* at(const SheetGrid& g, int row, int col) {
  const auto it = g.cells.find({row, col});
  return it == g.cells.end() ? nullptr : &it->second;
}

std::string textAt(const SheetGrid& g, int row, int col) {
  const SheetCell* c = at(g, row, col);
  return c ? c->text : "<none>";
}

TEST(SheetReader, ReadsWhatASpreadsheetProgramWrites) {
  const SheetGrid g = read("week.xlsx");
  EXPECT_EQ(textAt(g, 0, 1), "Monday");
  EXPECT_EQ(textAt(g, 1, 1), "News\nLocal edition");
  EXPECT_EQ(at(g, 1, 1)->fill, "#ff0000");
  ASSERT_TRUE(at(g, 1, 0));
  EXPECT_TRUE(at(g, 1, 0)->isNumber);
  EXPECT_DOUBLE_EQ(at(g, 1, 0)->number, 0.25);
  EXPECT_EQ(textAt(g, 1, 0), "0.25");
  EXPECT_EQ(textAt(g, 2, 0), "7");
  // The numbers for the first channel: 4F is 79, and 79 * 0.4 + 255 * 0.6 = 184.6, rounded to 185
  // = b9.
  EXPECT_EQ(at(g, 1, 2)->fill, "#b9cde5");  // theme accent1 4F81BD lightened by 0.6
  EXPECT_EQ(textAt(g, 2, 2), "TRUE");
  EXPECT_EQ(at(g, 2, 2)->fill, "#ff0000");  // indexed 10
  EXPECT_EQ(textAt(g, 3, 3), "44927");
  EXPECT_EQ(textAt(g, 4, 3), "1e+20");
  // A range is first row, first column, last row, last column, both ends included: this one is
  // B2:B3.
  EXPECT_EQ(g.merges, (std::vector<MergedRange>{{1, 1, 2, 1}}));
  EXPECT_EQ(textAt(read("hidden-first.xlsx"), 0, 0), "hidden sheet");
}

TEST(SheetReader, CellTypesStylesAndReferences) {
  const SheetGrid g = read("cells.xlsx");
  struct Case {
    int row, col;
    const char* text;
    bool isNumber;
    double number;
    const char* fill;
  };
  const std::vector<Case> cases = {
      {0, 0, "News", false, 0, ""},
      {0, 1, "Breakfastph", false, 0, ""},  // rich runs and the phonetic run
      {0, 3, "inline ", false, 0, ""},
      {0, 4, "a&b", false, 0, ""},
      {0, 5, "#N/A", false, 0, ""},
      {1, 0, "0.375", true, 0.375, ""},
      {1, 1, "2024", true, 2024, ""},
      {1, 2, "0", true, 0, ""},
      {1, 3, "FALSE", false, 0, ""},
      {1, 5, "", false, 0, "#ff0000"},          // self-closing, filled solid
      {1, 8, "3", true, 3, "#00b050"},          // the gradient's first stop
      {1, 9, "4", true, 4, "#b4c7e7"},          // a hatch counts as a fill; theme 4 with tint
      {1, 10, "5", true, 5, "#ffffff"},         // seven-digit rgb: the theme slot lt1 (a system colour)
      {2, 2, "8", true, 8, ""},                 // the later of two cells at C3
      {2, 51, "0", true, 0, ""},                // minus zero
      {1048575, 16383, "far", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
    const SheetCell* cell = at(g, c.row, c.col);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text, c.text);
    EXPECT_EQ(cell->isNumber, c.isNumber);
    EXPECT_DOUBLE_EQ(cell->number, c.number);
    EXPECT_EQ(cell->fill, c.fill);
  }
  // Not stored: a shared string out of range, a boolean without value, and the cells whose
  // references are lower case, absolute, absent or row 0. Stored without fill: a fill of pattern
  // none, an ARGB of alpha 00, a fill id past the fills, a style past the formats.
  EXPECT_FALSE(at(g, 0, 2));
  EXPECT_FALSE(at(g, 1, 4));
  // These four cells hold 1, 2, 6 and 7, hence `col - 5`; the columns between them, with 3 to 5,
  // are in the table above.
  for (int col : {6, 7, 11, 12}) {
    ASSERT_TRUE(at(g, 1, col)) << col;
    EXPECT_EQ(at(g, 1, col)->text, std::to_string(col - 5));
    EXPECT_EQ(at(g, 1, col)->fill, "");
  }
  EXPECT_FALSE(at(g, 2, 1));
  // The 16 cases plus the four cells of the loop. The exact count proves that the cells with
  // refused references were not stored somewhere else.
  EXPECT_EQ(g.cells.size(), cases.size() + 4);
  EXPECT_EQ(g.merges, (std::vector<MergedRange>{{0, 0, 1, 2}, {4, 1, 6, 1}}));
}

TEST(SheetReader, TheFirstSheetIsFoundThroughItsRelationship) {
  for (const char* name : {"target-absolute.xlsx", "target-dot.xlsx", "target-bare.xlsx"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(textAt(read(name), 1, 1), "found");
  }
  for (const char* name : {"target-missing.xlsx", "no-sheet.xlsx"}) {
    SheetGrid g;
    // A cell put in beforehand shows that a failed read leaves the caller's grid alone.
    g.cells[{0, 0}] = {"untouched"};
    std::string error;
    EXPECT_FALSE(readXlsxSheet(fixture(name), g, &error)) << name;
    EXPECT_EQ(error, "The workbook has no sheet");
    EXPECT_EQ(textAt(g, 0, 0), "untouched");
  }
  SheetGrid g;
  std::string error;
  EXPECT_FALSE(readXlsxSheet("plain text", g, &error));
  EXPECT_EQ(error, "Not a zip / xlsx file");
  EXPECT_FALSE(readXlsxSheet(fixture("bomb.zip"), g, &error));
  EXPECT_EQ(error, "A file in the zip could not be unpacked");
}

TEST(SheetReader, TextsAreAlwaysValidUtf8) {
  const std::string sheet =
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9 &#xDFFF;</t></is></c>"
      "</row></sheetData></worksheet>";
  SheetGrid g;
  // The archive holds nothing but the sheet part, without a workbook or relationships, so this
  // also covers finding the sheet by its usual path. Both the raw byte E9 and the surrogate DFFF
  // must come out as U+FFFD.
  ASSERT_TRUE(readXlsxSheet(writeZip({{"xl/worksheets/sheet1.xml", sheet}}), g));
  EXPECT_EQ(textAt(g, 0, 0), "caf\xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST(SheetReader, CellReferences) {
  struct Case {
    const char* ref;
    bool ok;
    int row, col;
  };
  // Letters count in base 26 with A as 1: AZ is 1 * 26 + 26 = 52, so column 51, and XFD is 24 *
  // 676 + 6 * 26 + 4 = 16384, so 16383. The last two references exceed 32 bits and must be
  // refused, not wrapped into some valid cell.
  const std::vector<Case> cases = {
      {"A1", true, 0, 0},        {"B3", true, 2, 1},          {"AZ10", true, 9, 51}, {"XFD1048576", true, 1048575, 16383},
      {"a1", false, 0, 0},       {"$A$1", false, 0, 0},       {"A", false, 0, 0},    {"1", false, 0, 0},
      {"A0", false, 0, 0},       {"Sheet1!A1", false, 0, 0},  {"A 1", false, 0, 0},  {"", false, 0, 0},
      {"A99999999999", false, 0, 0}, {"ZZZZZZZZ1", false, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t row = -5, col = -5;
    EXPECT_EQ(parseCellRef(c.ref, row, col), c.ok) << c.ref;
    if (c.ok) {
      EXPECT_EQ(row, c.row) << c.ref;
      EXPECT_EQ(col, c.col) << c.ref;
    }
  }
}

}  // namespace
}  // namespace tavonel::workbook
