/*
 * Unpacks the package, finds the first sheet's part through the workbook's relationships and turns
 * its cells and merges into a grid. Cells name shared strings and styles by index, so both lists
 * are complete before the first cell is read. The XML is scanned as views into the unpacked
 * entries, which therefore live until the grid is filled.
 */
#include "app/workbook/sheet.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/workbook/fills.h"
#include "app/workbook/xml.h"
#include "app/workbook/zip.h"
#include "sys/lines.h"

namespace tavonel::workbook {

namespace {

// The sheet is read from XML parts and their relationships only; pictures, printer settings and
// the like are never unpacked.
bool neededPart(std::string_view name) { return name.ends_with(".xml") || name.ends_with(".rels"); }

// Whole numbers print without exponent or point; the 1e15 bound also keeps the cast within long
// long. Others get 15 significant digits, which hides binary rounding: 0.1 + 0.2 reads "0.3".
std::string numberText(double x) {
  if (std::trunc(x) == x && std::fabs(x) < 1e15) {
    const long long whole = static_cast<long long>(x);
    return std::to_string(whole);  // -0 reads as 0
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

// A cell whose reference can't be parsed is dropped. When two cells carry the same reference, the
// later one replaces the earlier, unless it has neither text nor fill.
void readSheetCell(std::string_view tag, std::string_view body, const std::vector<std::string>& strings,
                   const std::vector<std::string>& styleFills, SheetGrid& grid) {
  int32_t row, col;
  if (!parseCellRef(xmlAttr(tag, "r"), row, col)) return;
  const std::string type = xmlAttr(tag, "t");
  bool hasValue = false;
  std::string_view value;
  forEachElement(body, "v", [&](std::string_view, std::string_view b) {
    if (!hasValue) value = b;
    hasValue = true;
  });
  SheetCell cell;
  if (type == "s") {
    // A shared string cell holds an index into strings, not text; without a value, -1 fails the
    // range check and the text stays empty.
    const int i = hasValue ? cInt(value) : -1;
    if (i >= 0 && static_cast<size_t>(i) < strings.size()) cell.text = strings[static_cast<size_t>(i)];
  } else if (type == "inlineStr") {
    cell.text = joinTextRuns(body);
  } else if (type == "str" || type == "e") {
    if (hasValue) cell.text = decodeXmlEntities(value);
  } else if (type == "b") {
    if (hasValue) cell.text = value == "1" ? "TRUE" : "FALSE";
  } else if (hasValue) {
    cell.isNumber = true;
    cell.number = cDouble(value);
    cell.text = numberText(cell.number);
  }
  const int style = cInt(xmlAttr(tag, "s"));
  if (style >= 0 && static_cast<size_t>(style) < styleFills.size()) cell.fill = styleFills[static_cast<size_t>(style)];
  // A filled cell without text is kept, for its colour; one with neither is not stored.
  if (cell.text.empty() && cell.fill.empty()) return;
  cell.text = sys::sanitizeUtf8(cell.text);
  grid.cells[{row, col}] = std::move(cell);
}

void readMergeCell(std::string_view tag, SheetGrid& grid) {
  const std::string ref = xmlAttr(tag, "ref");
  const size_t colon = ref.find(':');
  if (colon == std::string::npos) return;
  int32_t r1, c1, r2, c2;
  if (!parseCellRef(std::string_view(ref).substr(0, colon), r1, c1) ||
      !parseCellRef(std::string_view(ref).substr(colon + 1), r2, c2))
    return;
  // The corners are put in order, so "B3:A1" gives rows 0 to 2 and columns 0 to 1.
  grid.merges.push_back({std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)});
}

}  // namespace

// Letters count in base 26 without a zero, A = 1 to Z = 26: "AA10" gives 1 * 26 + 1 = 27, so
// column 26, row 9. The range check after every step keeps the 64-bit sums from overflowing, and
// row and col are written only on success.
bool parseCellRef(std::string_view ref, int32_t& row, int32_t& col) {
  size_t i = 0;
  int64_t letters = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
    letters = letters * 26 + (ref[i] - 'A' + 1);
    if (letters > INT32_MAX) return false;
  }
  if (i == 0 || i == ref.size()) return false;
  int64_t digits = 0;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    digits = digits * 10 + (ref[i] - '0');
    if (digits > INT32_MAX) return false;
  }
  if (digits < 1) return false;
  row = static_cast<int32_t>(digits - 1);
  col = static_cast<int32_t>(letters - 1);
  return true;
}

bool readXlsxSheet(std::string_view bytes, SheetGrid& grid, std::string* error) {
  ZipEntries entries;
  if (!readZip(bytes, entries, error, neededPart)) return false;

  std::vector<std::string> strings;
  // An item without text still adds an entry, since cells find their string by position.
  forEachElement(zipEntryText(entries, "xl/sharedStrings.xml"), "si",
                 [&](std::string_view, std::string_view body) { strings.push_back(joinTextRuns(body)); });

  // This path stands when the workbook part or its relationships are missing, or no relationship
  // with a target matches the sheet's id.
  std::string path = "xl/worksheets/sheet1.xml";
  const std::string_view sheetTag = firstElementTag(zipEntryText(entries, "xl/workbook.xml"), "sheet");
  const std::string_view rels = zipEntryText(entries, "xl/_rels/workbook.xml.rels");
  if (!sheetTag.empty() && !rels.empty()) {
    const std::string id = xmlAttr(sheetTag, "r:id");
    forEachElement(rels, "Relationship", [&](std::string_view tag, std::string_view) {
      if (xmlAttr(tag, "Id") != id) return;
      std::string target = xmlAttr(tag, "Target");
      if (target.empty()) return;
      // A target with a leading slash starts at the package root, any other at xl/:
      // "worksheets/sheet2.xml" becomes "xl/worksheets/sheet2.xml".
      if (target[0] == '/') {
        path = target.substr(1);
      } else {
        if (target.starts_with("./")) target.erase(0, 2);
        path = "xl/" + target;
      }
    });
  }
  const std::string_view sheet = zipEntryText(entries, path);
  if (sheet.empty()) {
    if (error) *error = "The workbook has no sheet";
    return false;
  }
  const std::vector<std::string> styleFills = readCellStyleFills(entries);

  // Cleared only here, after the last return of false, so a failed read keeps the caller's grid.
  grid.cells.clear();
  grid.merges.clear();
  forEachElement(firstElementBody(sheet, "sheetData"), "c", [&](std::string_view tag, std::string_view body) {
    readSheetCell(tag, body, strings, styleFills, grid);
  });
  // Searched in the whole sheet, because merges are stored outside sheetData.
  forEachElement(sheet, "mergeCell", [&](std::string_view tag, std::string_view) { readMergeCell(tag, grid); });
  return true;
}

}  // namespace tavonel::workbook
