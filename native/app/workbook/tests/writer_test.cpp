/*
 * Writes a sample workbook and checks it from three sides: through a Python script, through the
 * sheet reader of this library, and as exact XML after unpacking the archive. `writeWorkbook`
 * makes the bytes in memory; `saveWorkbookFile` puts them on disk and returns an empty string on
 * success or a sentence that says what went wrong. Escaping, column letters and saving have tests
 * of their own. The tests that touch the disk work in a `TempFolder`, and the last one lowers a
 * limit of the whole process, which it has to put back before it checks anything.
 */
#include "app/workbook/writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/workbook/sheet.h"
#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"
#include "app/workbook/tests/fixtures.h"
#include "app/workbook/zip.h"

namespace tavonel::workbook {
namespace {

using systest::TempFolder;

// A small week in the layout the schedule export uses: a bold header, a time column, programmes as
// filled and merged runs, a second sheet of plain lines.
WorkbookOut sampleBook() {
  // Styles are a chain of indexes. The last value of a cell picks a format, where 0 is the default
  // and n means `formats[n - 1]`; a format starts with its font index and its fill index. "Time"
  // has style 1, so `formats[0]`: font 2, bold white, on fill 0, "#1f2937". Inserting a font, fill
  // or format in the middle shifts what the later numbers mean.
  WorkbookOut b;
  b.fonts = {FontOut{}, FontOut{true, ""}, FontOut{true, "#ffffff"}, FontOut{true, "#111827"}};
  b.fills = {"#1f2937", "#f3f4f6", "#2563eb", "#fde68a"};
  // A fill index of -1 means no fill. The strings are horizontal and vertical alignment, where an
  // empty one is left out of the XML, and the flag is text wrapping.
  b.formats = {
      {2, 0, {"center", "center", false}},
      {1, 1, {"center", "top", false}},
      {0, -1, {"", "top", true}},
      {2, 2, {"left", "top", true}},
      {3, 3, {"left", "top", true}},
  };
  SheetOut grid;
  grid.name = "Weekly schedule";
  // First column, last column, width, counted from zero with both ends included: {1, 7, 24} is
  // written as min 2, max 8.
  grid.columns = {{0, 0, 9}, {1, 7, 24}};
  grid.frozen = FrozenPane{1, 1, "B2"};
  grid.defaultRowHeight = 20;
  grid.landscape = true;
  // Row, height, cells. B3 has no text but repeats style 4, because it is the covered half of the
  // merge B2:B3 and should still carry the fill. C2 has a style without a fill and stands for a
  // free slot.
  grid.rows = {
      {0, 24, {{0, "Time", 1}, {1, "Sunday", 1}, {2, "Monday", 1}}},
      {1, 20, {{0, "06:00", 2}, {1, "News & <Weather>\nwith \"Ann\"", 4}, {2, "", 3}}},
      {2, 20, {{0, "06:30", 2}, {1, "", 4}, {2, "Café", 5}}},
  };
  grid.merges = {{1, 1, 2, 1}};
  SheetOut notes;
  notes.name = "How to fill it in";
  // This form leaves out the sheet views, page margins and page setup, and puts a cell's type
  // before its style. Rows of height 0 get no height attribute, and the empty second row is still
  // written as an element.
  notes.plainForm = true;
  notes.columns = {{0, 0, 120}};
  notes.rows = {{0, 0, {{0, "Title line", 2}}}, {1, 0, {}}, {2, 0, {{0, "1. Keep the first row", 0}}}};
  b.sheets = {grid, notes};
  return b;
}

TEST(WorkbookWriter, AnotherProgramReadsTheSameGridMergesAndFills) {
  TempFolder t;
  const auto file = t.path / "week.xlsx";
  ASSERT_EQ(saveWorkbookFile(file, writeWorkbook(sampleBook())), "");
  const std::string script = std::filesystem::path(WORKBOOK_FIXTURES_SCRIPT).parent_path() / "readback.py";
  // Error output is merged in, so a Python traceback shows up in the failed comparison. The fills
  // come back as eight digits with the alpha FF in front. B3 and C2 are not listed: one is covered
  // by the merge, the other has neither text nor fill.
  EXPECT_EQ(systest::commandOutput("/usr/bin/python3 '" + script + "' '" + file.string() + "' 2>&1"),
            "intact\n"
            "sheet Weekly schedule\n"
            "cell A1 \"Time\" FF1F2937 bold\n"
            "cell B1 \"Sunday\" FF1F2937 bold\n"
            "cell C1 \"Monday\" FF1F2937 bold\n"
            "cell A2 \"06:00\" FFF3F4F6 bold\n"
            "cell B2 \"News & <Weather>\\nwith \\\"Ann\\\"\" FF2563EB bold\n"
            "cell A3 \"06:30\" FFF3F4F6 bold\n"
            "cell C3 \"Café\" FFFDE68A bold\n"
            "merge B2:B3\n"
            "sheet How to fill it in\n"
            "cell A1 \"Title line\" FFF3F4F6 bold\n"
            "cell A3 \"1. Keep the first row\" - plain\n");

  // And our own reader sees the same.
  SheetGrid g;
  ASSERT_TRUE(readXlsxSheet(test::readBytes(file), g));
  EXPECT_EQ(g.cells.at({1, 1}).text, "News & <Weather>\nwith \"Ann\"");
  EXPECT_EQ(g.cells.at({1, 1}).fill, "#2563eb");
  // Our reader does report the covered cell B3, with the fill the writer gave it.
  EXPECT_EQ(g.cells.at({2, 1}).fill, "#2563eb");
  EXPECT_EQ(g.cells.at({2, 2}).fill, "#fde68a");
  EXPECT_EQ(g.cells.count({1, 2}), 0u);  // a free cell: no text, no fill
  ASSERT_EQ(g.merges.size(), 1u);
  EXPECT_EQ(g.merges[0].lastRow, 2);
}

TEST(WorkbookWriter, PartsAreWrittenByteForByte) {
  ZipEntries parts;
  ASSERT_TRUE(readZip(writeWorkbook(sampleBook(), 0), parts));
  // The entries come out sorted by name, not in the order they have in the archive.
  std::vector<std::string> names;
  for (const auto& [name, data] : parts) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                                             "xl/styles.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                             "xl/worksheets/sheet2.xml"}));
  const std::string& sheet1 = parts["xl/worksheets/sheet1.xml"];
  // Long pieces on purpose: they pin the order of elements and attributes as well as their values.
  // The zero-based positions appear here counted from one, so column 0 is written as min 1.
  for (const char* piece :
       {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"1\" ySplit=\"1\" topLeftCell=\"B2\" activePane=\"bottomRight\" state=\"frozen\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"20\"/><cols><col min=\"1\" max=\"1\" width=\"9\" customWidth=\"1\"/><col min=\"2\" max=\"8\" width=\"24\" customWidth=\"1\"/></cols><sheetData><row r=\"1\" ht=\"24\" customHeight=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Time</t></is></c>",
        "<c r=\"C2\" s=\"3\"/>",
        "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"B2:B3\"/></mergeCells><pageMargins left=\"0.4\" right=\"0.4\" top=\"0.5\" bottom=\"0.5\" header=\"0.3\" footer=\"0.3\"/><pageSetup orientation=\"landscape\" fitToHeight=\"0\"/></worksheet>"}) {
    EXPECT_NE(sheet1.find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(parts["xl/worksheets/sheet2.xml"],
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cols><col min=\"1\" max=\"1\" width=\"120\" customWidth=\"1\"/></cols><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\" s=\"2\"><is><t xml:space=\"preserve\">Title line</t></is></c></row><row r=\"2\"></row><row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">1. Keep the first row</t></is></c></row></sheetData></worksheet>");
  const std::string& styles = parts["xl/styles.xml"];
  // Two built-in fills come first, so fill index 0 becomes fillId 2 and four fills give a count of
  // 6. The default format takes slot 0 of cellXfs, so five formats also give 6, and a cell's style
  // number can be written as it is. The format with fill -1 gets fillId 0.
  for (const char* piece :
       {"<fonts count=\"4\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Calibri\"/></font>",
        "<fills count=\"6\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF1F2937\"/><bgColor indexed=\"64\"/></patternFill></fill>",
        "<cellXfs count=\"6\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/><xf numFmtId=\"0\" fontId=\"2\" fillId=\"2\" borderId=\"1\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"center\"/></xf>",
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment vertical=\"top\" wrapText=\"1\"/></xf>",
        "<border><left style=\"thin\"><color rgb=\"FFD1D5DB\"/></left>"}) {
    EXPECT_NE(styles.find(piece), std::string::npos) << piece;
  }
  // The same input gives the same bytes.
  EXPECT_EQ(writeWorkbook(sampleBook(), 0), writeWorkbook(sampleBook(), 0));
}

TEST(WorkbookWriter, TextsAreEscapedIntoWellFormedXml) {
  struct Case {
    std::string in, out;
  };
  // Tab, line feed and carriage return stay, while other control characters are dropped, as are
  // U+FFFE and U+FFFF, which XML does not allow. A broken byte becomes U+FFFD instead, and a
  // U+FFFD already in the text is kept. The explicit length 9 is needed because the literal holds
  // a NUL.
  const std::vector<Case> cases = {
      {"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"},
      {"line\nnext\ttab\rcr", "line\nnext\ttab\rcr"},
      {std::string("nul\0bell\x07", 9), "nulbell"},
      {"caf\xE9", "caf\xEF\xBF\xBD"},
      {"\xEF\xBF\xBE\xEF\xBF\xBFok\xEF\xBF\xBD", "ok\xEF\xBF\xBD"},
      {"\xE2\x80\xA6 \xE2\x86\x92", "\xE2\x80\xA6 \xE2\x86\x92"},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlEscape(c.in), c.out);
  // There is no letter for zero, so 25 is Z and the next column, 26, is AA rather than BA.
  for (auto [col, letters] : std::vector<std::pair<int, std::string>>{{0, "A"}, {7, "H"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {16383, "XFD"}})
    EXPECT_EQ(columnLetters(col), letters);

  // A title full of control characters still gives a workbook another program opens.
  WorkbookOut b;
  // The sheet name is cleaned like the cell text. This book has no fonts, fills or formats, so it
  // also shows that style 0 needs none.
  b.sheets.push_back({.name = "S\x01heet", .rows = {{0, 0, {{0, std::string("A\0B\x1F\xFF", 5), 0}}}}});
  TempFolder t;
  ASSERT_EQ(saveWorkbookFile(t.path / "c.xlsx", writeWorkbook(b)), "");
  const std::string script = std::filesystem::path(WORKBOOK_FIXTURES_SCRIPT).parent_path() / "readback.py";
  EXPECT_EQ(systest::commandOutput("/usr/bin/python3 '" + script + "' '" + (t.path / "c.xlsx").string() + "' 2>&1"),
            "intact\nsheet Sheet\ncell A1 \"AB\xEF\xBF\xBD\" - plain\n");
}

TEST(WorkbookWriter, SavingReplacesWholeOrSaysWhatWentWrong) {
  TempFolder t;
  const auto target = t.path / "week.xlsx";
  { std::ofstream(target) << "old workbook"; }
  // An existing file is replaced, and the name with ".tmp" must be gone once the save has
  // succeeded.
  ASSERT_EQ(saveWorkbookFile(target, "new bytes"), "");
  EXPECT_EQ(test::readBytes(target), "new bytes");
  EXPECT_FALSE(std::filesystem::exists(t.path / "week.xlsx.tmp"));

  { std::ofstream(t.path / "plain") << "x"; }
  // A missing parent and a parent that is a plain file give the same sentence.
  EXPECT_EQ(saveWorkbookFile(t.path / "gone/week.xlsx", "x"), "That folder is not there any more — choose another one.");
  EXPECT_EQ(saveWorkbookFile(t.path / "plain/week.xlsx", "x"), "That folder is not there any more — choose another one.");
  // The inner folder makes any removal of the target visible: after the refusal it must still be
  // there.
  std::filesystem::create_directories(t.path / "folder.xlsx/inner");
  EXPECT_EQ(saveWorkbookFile(t.path / "folder.xlsx", "x"), "A folder has that name — choose another file name.");
  EXPECT_TRUE(std::filesystem::exists(t.path / "folder.xlsx/inner"));

  // A refused write (the file-size limit stands in for a disk that will not take more) keeps the old
  // file and leaves no temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Just the soft limit is lowered. An unprivileged process may raise that again up to the hard
  // limit, which the restore below depends on.
  small.rlim_cur = 4;
  setrlimit(RLIMIT_FSIZE, &small);
  // The result is kept and the limit restored before any check runs, since test output sent to a
  // file would run into the four bytes as well.
  const std::string failure = saveWorkbookFile(target, "far more than four bytes");
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(failure, "That disk cannot hold a file this big — choose another place.");
  EXPECT_EQ(test::readBytes(target), "new bytes");
  EXPECT_FALSE(std::filesystem::exists(t.path / "week.xlsx.tmp"));
}

}  // namespace
}  // namespace tavonel::workbook
