/*
 * Turns cells into minutes of the day. A numeric cell is worked out arithmetically and a text goes
 * to the caller's reader. A range is first brought to plain hyphens, then cut at its joiners, and
 * its two pieces go through that same reader before am/pm and midnight are settled.
 */
#include "app/workbook/time_cells.h"

#include <cmath>
#include <string>
#include <vector>

#include "app/shell/helpers.h"
#include "app/shell/text.h"

namespace tavonel::workbook {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Length of the joiner that starts at i ("-", "to", "until", letters in any case), or 0.
size_t joinerAt(const std::string& lower, size_t i) {
  if (lower[i] == '-') return 1;
  if (lower.compare(i, 2, "to") == 0) return 2;
  if (lower.compare(i, 5, "until") == 0) return 5;
  return 0;
}

// The pieces between joiners, each joiner taking the white space on both its sides; empty pieces
// are dropped.
std::vector<std::string> splitAtJoiners(const std::string& text) {
  // Offsets found in this copy index the original too, so lowering must keep the length.
  const std::string lower = lowerAscii(text);
  std::vector<std::string> tokens;
  std::string piece;
  size_t i = 0;
  while (i < text.size()) {
    // A joiner may be preceded by white space, which then belongs to it.
    size_t j = i;
    while (j < text.size() && isSpace(text[j])) ++j;
    const size_t len = j < text.size() ? joinerAt(lower, j) : 0;
    if (len == 0) {
      // White space before an ordinary character stays in the piece: "9 pm" remains one token.
      piece.append(text, i, j - i + (j < text.size() ? 1 : 0));
      i = j + 1;
      continue;
    }
    j += len;
    while (j < text.size() && isSpace(text[j])) ++j;
    if (!piece.empty()) tokens.push_back(std::move(piece));
    piece.clear();
    i = j;
  }
  if (!piece.empty()) tokens.push_back(std::move(piece));
  return tokens;
}

}  // namespace

bool endsWithAmPm(std::string_view text) {
  if (text.size() < 2) return false;
  const std::string tail = lowerAscii(text.substr(text.size() - 2));
  return tail == "am" || tail == "pm";
}

int cellMinutes(const SheetCell& cell, const TimeReader& readTime) {
  if (!cell.isNumber) return readTime(cell.text);
  const double x = cell.number;
  if (!std::isfinite(x) || x < 0) return -1;
  const double whole = std::floor(x);
  // 0.99999 of a day rounds to 1440, which the remainder folds to 0.
  if (x != whole) return static_cast<int>(std::lround((x - whole) * 1440) % 1440);
  // The limit keeps a bare date serial such as 45000 from passing as a time.
  return x <= 24 ? static_cast<int>(x) * 60 : -1;
}

bool parseTimeRange(const SheetCell& cell, const TimeReader& readTime, int& start, int& end) {
  std::string text = trimSpace(cell.text);
  for (const std::string_view dash : {"\xE2\x80\x93", "\xE2\x80\x94"}) {
    for (size_t at; (at = text.find(dash)) != std::string::npos;) text.replace(at, dash.size(), "-");
  }
  const std::vector<std::string> tokens = splitAtJoiners(text);
  if (tokens.size() != 2) return false;
  const std::string& a = tokens[0];
  const std::string& b = tokens[1];
  int e = readTime(b);
  if (e < 0) return false;
  int s = readTime(a);
  if (endsWithAmPm(b) && !endsWithAmPm(a)) {
    // "9 - 10pm": lent is 1260, below 1320, and replaces 540. "11 - 1pm": 1380 is not below 780,
    // so 660 stays.
    const int lent = readTime(a + " " + b.substr(b.size() - 2));
    const int endOfDay = e == 0 && lent > 0 ? 1440 : e;
    if (lent >= 0 && (lent < endOfDay || s < 0)) s = lent;
  }
  if (s < 0) return false;
  start = s;
  // A span of 0 to 0 keeps its end at 0, and an end before the start is passed on as read.
  end = e == 0 && s > 0 ? 1440 : e;
  return true;
}

}  // namespace tavonel::workbook
