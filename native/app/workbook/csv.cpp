/*
 * One pass over the bytes gathers characters in a buffer: a delimiter closes the field into a
 * cell, a line end closes the record, and both are plain text while a quote is open.
 */
#include "app/workbook/csv.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/helpers.h"
#include "sys/lines.h"

namespace tavonel::workbook {

SheetGrid readCsvGrid(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::string_view firstLine = bytes.substr(0, bytes.find('\n'));
  const char delimiter =
      std::count(firstLine.begin(), firstLine.end(), ';') > std::count(firstLine.begin(), firstLine.end(), ',') ? ';'
                                                                                                               : ',';
  SheetGrid grid;
  int32_t row = 0;
  int32_t col = 0;
  std::string field;
  bool recordHasFields = false;
  // The column moves on for an empty field too: "a,,b" stores (0, 0) and (0, 2).
  const auto endField = [&] {
    std::string text = trimSpace(field);
    if (!text.empty()) grid.cells[{row, col}] = SheetCell{sys::sanitizeUtf8(text), false, 0, {}};
    field.clear();
    ++col;
    recordHasFields = true;
  };
  // endField sets recordHasFields, so the reset has to come after it.
  const auto endRecord = [&] {
    endField();
    ++row;
    col = 0;
    recordHasFields = false;
  };
  bool quoting = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (quoting) {
      if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoting = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoting = true;
    } else if (c == delimiter) {
      endField();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      endRecord();
    } else {
      field += c;
    }
  }
  // Closes a last record that has no line end. After "a," the buffer is empty and only
  // recordHasFields tells that a record is still open.
  if (!field.empty() || recordHasFields) endRecord();
  return grid;
}

}  // namespace tavonel::workbook
