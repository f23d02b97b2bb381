#pragma once
// Cell fill colours of a workbook: for every cell format of the style part, the colour a cell of that
// format is filled with, as "#rrggbb" (lower case) or empty for none. Direct ARGB and RGB colours,
// the theme's twelve slots (lt1, dk1, lt2, dk2, accent1-6, hlink, folHlink, as a colour's "theme"
// counts them), the legacy 64-colour palette and tints are resolved. Nothing here fails: what cannot
// be read has no colour (or "#000000" for an unreadable theme slot).
//
//   readCellStyleFills (entries)      one colour per <xf> of <cellXfs>, by its fillId
//   readThemeColours (entries)        the twelve theme colours, or none without a usable theme
//   resolveSheetColour (tag, theme)   the colour of an <fgColor>/<color> start tag; ARGB alpha 00 is none
//   applyTint (colour, tint)          each channel moved towards black (tint < 0) or white (> 0)
#include <string>
#include <string_view>
#include <vector>

#include "app/workbook/zip.h"

namespace tavonel::workbook {

std::vector<std::string> readCellStyleFills(const ZipEntries& entries);
std::vector<std::string> readThemeColours(const ZipEntries& entries);
std::string resolveSheetColour(std::string_view startTag, const std::vector<std::string>& theme);
std::string applyTint(const std::string& colour, double tint);

// The bytes of the entry with exactly that name, or empty when there is none.
std::string_view zipEntryText(const ZipEntries& entries, const std::string& name);

}  // namespace tavonel::workbook
