#pragma once
// A comma- or semicolon-separated text as a sheet: record r, field c is cell (r, c), every cell text
// (never a number, never filled), no merges. The delimiter is the one the first line holds more of
// (a comma on a tie). Quotes may open anywhere in a field, "" inside quotes is one quote, and CR, LF
// and CRLF all end a record; a blank line is an empty record, so the rows below keep their numbers.
// A leading UTF-8 byte-order mark is dropped; fields are trimmed and empty ones stored as no cell.
// Other character sets are not converted: their bytes that are no UTF-8 become U+FFFD.
#include <string_view>

#include "app/workbook/sheet.h"

namespace tavonel::workbook {

SheetGrid readCsvGrid(std::string_view bytes);

}  // namespace tavonel::workbook
