#pragma once
// A sheet as the schedule import reads it: the stored cells (text, number, fill) and the merged
// ranges. Both the workbook reader and the CSV reader give one; the import maps it onto the week.
//
//   readXlsxSheet (bytes, grid, error)  the first sheet of an .xlsx package (hidden or not): shared and
//                                       inline strings, numbers, booleans, fills through the styles,
//                                       merges. False, with the container's sentence or "The workbook
//                                       has no sheet", leaves the grid untouched.
//   parseCellRef (ref, row, col)        "B3" -> (2, 1); lower case, '$', a sheet name, row 0 or a
//                                       position past the int range fail
//
// Texts in a grid are always valid UTF-8: ill-formed bytes from the file become U+FFFD.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavonel::workbook {

struct SheetCell {
  std::string text;
  bool isNumber = false;
  double number = 0;
  std::string fill;  // "#rrggbb" or empty
};

struct MergedRange {
  int32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;  // inclusive, first <= last
  bool operator==(const MergedRange&) const = default;
};

// Row, then column, both from 0: walking the map visits the stored cells row by row, so a reader
// never needs to visit every position of a sheet that stores a cell far away.
using CellPos = std::pair<int32_t, int32_t>;

struct SheetGrid {
  std::map<CellPos, SheetCell> cells;
  std::vector<MergedRange> merges;
};

bool readXlsxSheet(std::string_view bytes, SheetGrid& grid, std::string* error = nullptr);
bool parseCellRef(std::string_view ref, int32_t& row, int32_t& col);

}  // namespace tavonel::workbook
