/*
 * Turns the style part into one colour per cell format in two steps: the fills are resolved into a
 * list, then each format picks from it by index. A fill may name a theme slot, so the theme is
 * read before the fills. The lists are looked up by position, so an entry that can't be resolved
 * still takes its place, as an empty string or as black.
 */
#include "app/workbook/fills.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/shell/text.h"
#include "app/workbook/xml.h"

namespace tavonel::workbook {

namespace {

// Entries 8 to 15 repeat 0 to 7, so indexes 2 and 10 both give FF0000.
constexpr const char* kIndexedPalette[64] = {
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",  //
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",  //
    "800000", "008000", "000080", "808000", "800080", "008080", "C0C0C0", "808080",  //
    "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF",  //
    "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",  //
    "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99",  //
    "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696",  //
    "003366", "339966", "003300", "333300", "993300", "993366", "333399", "333333"};

// The exact length tells ARGB (8) from RGB (6) and makes an empty text fail.
bool allHex(std::string_view s, size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string hashColour(std::string_view digits) { return "#" + lowerAscii(digits); }

}  // namespace

// The view points into the map's own string, so it holds only while that entry stays in place
// unchanged.
std::string_view zipEntryText(const ZipEntries& entries, const std::string& name) {
  const auto it = entries.find(name);
  return it == entries.end() ? std::string_view{} : std::string_view(it->second);
}

// A text that is not seven characters long comes back as it is, the empty "no fill" included.
// "#808080" with tint 0.5 gives 128 + 127 * 0.5 = 191.5 per channel, rounded to 192: "#c0c0c0";
// with -0.5 it gives 64: "#404040".
std::string applyTint(const std::string& colour, double tint) {
  if (tint == 0 || colour.size() != 7) return colour;
  const unsigned long v = cHex(std::string_view(colour).substr(1));
  const auto channel = [&](int shift) {
    const double c = static_cast<double>((v >> shift) & 0xFF);
    const double t = tint < 0 ? c * (1 + tint) : c + (255 - c) * tint;
    // A tint beyond -1 or 1 leaves the byte range; clamped, each channel keeps to the two hex
    // digits that out has room for.
    return static_cast<int>(std::clamp<long>(std::lround(t), 0, 255));
  };
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", channel(16), channel(8), channel(0));
  return out;
}

// Tried in the order rgb, theme, indexed. A theme or palette index out of range falls through to
// the next form, and in the end to no colour.
std::string resolveSheetColour(std::string_view tag, const std::vector<std::string>& theme) {
  if (tag.empty()) return {};
  const std::string rgb = xmlAttr(tag, "rgb");
  const double tint = cDouble(xmlAttr(tag, "tint"));
  if (allHex(rgb, 8)) {
    if (rgb.compare(0, 2, "00") == 0) return {};  // fully transparent: no fill at all
    return applyTint(hashColour(std::string_view(rgb).substr(2)), tint);
  }
  if (allHex(rgb, 6)) return applyTint(hashColour(rgb), tint);
  std::string v;
  if (findXmlAttr(tag, "theme", v)) {
    const int i = cInt(v);
    if (i >= 0 && static_cast<size_t>(i) < theme.size()) return applyTint(theme[static_cast<size_t>(i)], tint);
  }
  if (findXmlAttr(tag, "indexed", v)) {
    const int i = cInt(v);
    if (i >= 0 && i < 64) return applyTint(hashColour(kIndexedPalette[i]), tint);
  }
  return {};
}

std::vector<std::string> readThemeColours(const ZipEntries& entries) {
  const auto it = entries.find("xl/theme/theme1.xml");
  if (it == entries.end()) return {};
  const std::string_view scheme = firstElementBody(it->second, "a:clrScheme");
  if (scheme.empty()) return {};
  static constexpr const char* kSlots[12] = {"lt1",     "dk1",     "lt2",     "dk2",     "accent1", "accent2",
                                             "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  std::vector<std::string> out;
  // Each slot adds exactly one entry, readable or not, so index 4 is accent1 whatever came before
  // it.
  for (const char* slot : kSlots) {
    const std::string_view body = firstElementBody(scheme, std::string("a:") + slot);
    std::string value = xmlAttr(firstElementTag(body, "a:srgbClr"), "val");
    // A slot without a plain RGB value may name a system colour; its lastClr then supplies the
    // digits.
    if (!allHex(value, 6)) value = xmlAttr(firstElementTag(body, "a:sysClr"), "lastClr");
    out.push_back(allHex(value, 6) ? hashColour(value) : "#000000");
  }
  return out;
}

std::vector<std::string> readCellStyleFills(const ZipEntries& entries) {
  const auto it = entries.find("xl/styles.xml");
  if (it == entries.end()) return {};
  const std::vector<std::string> theme = readThemeColours(entries);
  std::vector<std::string> fills;
  forEachElement(firstElementBody(it->second, "fills"), "fill", [&](std::string_view, std::string_view body) {
    const std::string pattern = xmlAttr(firstElementTag(body, "patternFill"), "patternType");
    const std::string_view fg = firstElementTag(body, "fgColor");
    const std::string_view stop = firstElementBody(body, "stop");
    if (!pattern.empty() && pattern != "none" && !fg.empty()) {
      fills.push_back(resolveSheetColour(fg, theme));  // any pattern counts as a full fill
    } else if (!stop.empty()) {
      // A gradient is reduced to the colour of its first stop.
      fills.push_back(resolveSheetColour(firstElementTag(stop, "color"), theme));
    } else {
      // An empty entry holds the place of a fill without colour, since fillId counts the fills by
      // position.
      fills.emplace_back();
    }
  });
  std::vector<std::string> styles;
  // Only the xf elements inside cellXfs count: one from elsewhere in the part would shift the
  // index that a cell's "s" attribute refers to.
  forEachElement(firstElementBody(it->second, "cellXfs"), "xf", [&](std::string_view tag, std::string_view) {
    const int id = cInt(xmlAttr(tag, "fillId"));
    styles.push_back(id >= 0 && static_cast<size_t>(id) < fills.size() ? fills[static_cast<size_t>(id)] : "");
  });
  return styles;
}

}  // namespace tavonel::workbook
