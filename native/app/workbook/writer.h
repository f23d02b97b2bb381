#pragma once
// Writing a workbook: sheets of text cells with formats (font, fill, alignment, a thin border),
// merged ranges, column widths, row heights and a frozen corner, packed as an .xlsx that spreadsheet
// programs open. Every text is an inline string and every part is stored, not compressed. The parts
// are written byte for byte the same for the same input, apart from the archive's date.
//
//   writeWorkbook (book, when)      the package bytes; `when` dates the archive's entries
//   xmlEscape (text)                & < > " escaped; ill-formed UTF-8 repaired (U+FFFD) and characters
//                                   XML 1.0 forbids (controls other than tab, LF, CR; U+FFFE, U+FFFF)
//                                   dropped, so any text gives a well-formed part
//   columnLetters (col)             0 -> "A", 25 -> "Z", 26 -> "AA"
//   saveWorkbookFile (path, bytes)  replaces the file whole (temporary file, synced, close checked,
//                                   renamed); "" or a sentence that names what went wrong
//
// Styles: format 0 is the plain default no cell needs to name; `formats[i]` is format i + 1. Fill i of
// a format is the i-th entry of `fills` (fill ids 0 and 1 are the two every package carries, "none"
// and "gray125"), font i the i-th of `fonts`. Borders: 0 none, 1 a thin line of `borderColour`.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbook/sheet.h"

namespace tavonel::workbook {

struct FontOut {
  bool bold = false;
  std::string colour;  // "#rrggbb" or empty for the program's default
};

struct AlignmentOut {
  std::string horizontal;  // "", "left", "center", ...
  std::string vertical;    // "", "top", "center", ...
  bool wrap = false;
};

struct FormatOut {
  int font = 0;
  int fill = -1;  // index into `fills`, or -1 for none
  AlignmentOut alignment;
};

struct CellOut {
  int32_t col = 0;
  std::string text;  // empty: a cell with a format and no value
  int format = 0;
};

struct RowOut {
  int32_t row = 0;      // from 0
  double height = 0;    // 0: the sheet's default
  std::vector<CellOut> cells;
};

struct ColumnOut {
  int32_t first = 0, last = 0;  // from 0, inclusive
  double width = 0;
};

struct FrozenPane {
  int32_t rows = 0, cols = 0;  // kept in view above and left of the scrolling part
  std::string topLeftCell;     // where the scrolling part opens
};

struct SheetOut {
  std::string name;
  std::vector<ColumnOut> columns;
  std::vector<RowOut> rows;  // ascending
  std::vector<MergedRange> merges;
  std::optional<FrozenPane> frozen;
  double defaultRowHeight = 0;  // 0: none given
  bool landscape = false;       // printed across, with narrow margins
  // The short form of a sheet of plain lines: no relationships namespace, and a cell names its type
  // before its format and leaves format 0 out.
  bool plainForm = false;
};

struct WorkbookOut {
  std::vector<FontOut> fonts{FontOut{}};
  std::vector<std::string> fills;  // "#rrggbb", solid
  std::vector<FormatOut> formats;
  std::string borderColour = "#d1d5db";
  std::vector<SheetOut> sheets;
};

std::string writeWorkbook(const WorkbookOut& book, std::time_t when = std::time(nullptr));
std::string xmlEscape(std::string_view text);
std::string columnLetters(int32_t col);
std::string saveWorkbookFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tavonel::workbook
