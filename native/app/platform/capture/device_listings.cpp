/*
 * Reads and writes the text listings of devices and modes, and picks a card out of the listed
 * names. The two format functions print lines that the two parse functions can read back, so a
 * change to the wording or spacing on one side has to be matched on the other. Everything works on
 * strings and vectors passed in, with no shared state.
 */
#include "app/platform/capture/device_listings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "app/platform/capture/child_output.h"
#include "app/shell/text.h"

namespace tavonel::platform {

namespace {


bool allSpace(const std::string& s, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (!isAsciiSpace(s[i])) return false;
  return true;
}

bool hasWholeWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at == 0 || !isAsciiAlnum(text[at - 1]);
    const size_t end = at + word.size();
    const bool after = end >= text.size() || !isAsciiAlnum(text[end]);
    if (before && after) return true;
  }
  return false;
}

// The rate as a mode's text carries it: to the nearest thousandth, halves away from zero.
double thousandths(double rate) { return std::round(rate * 1000.0) / 1000.0; }

std::string rateText(double rate) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", rate);
  return buf;
}

}  // namespace

// Works from the right end of the line, so a name may hold parentheses: `[x] "Cam (2)" (video)`
// gives Cam (2). The "Alternative name" lines end in a quote, not a parenthesis, and drop out at
// the first test.
std::vector<std::string> parseDeviceListing(const std::string& text) {
  std::vector<std::string> out;
  for (std::string line : outputLines(text)) {
    while (!line.empty() && isAsciiSpace(line.back())) line.pop_back();
    if (line.empty()) continue;
    const size_t bracket = line.find(']');
    if (bracket == std::string::npos || line.back() != ')') continue;
    const size_t open = line.rfind('(');
    if (open == std::string::npos || open == 0) continue;
    const size_t closeQuote = line.rfind('"', open - 1);
    if (closeQuote == std::string::npos || closeQuote == 0) continue;
    const size_t openQuote = line.rfind('"', closeQuote - 1);
    if (openQuote == std::string::npos || openQuote <= bracket) continue;
    if (!allSpace(line, bracket + 1, openQuote)) continue;
    // At least one space must part the quote from the parenthesis; allSpace alone would accept the
    // empty gap.
    if (open - closeQuote < 2 || !allSpace(line, closeQuote + 1, open)) continue;
    std::string kind = line.substr(open + 1, line.size() - open - 2);
    for (char& c : kind)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // "(audio, video)" and "(none)" pass, "(audio)" does not.
    if (!hasWholeWord(kind, "video") && kind != "none") continue;
    out.push_back(line.substr(openQuote + 1, closeQuote - openQuote - 1));
  }
  return out;
}

std::vector<CaptureMode> parseModeListing(const std::string& text) {
  static const std::string kKey = "max s=";
  std::vector<CaptureMode> out;
  std::set<std::string> seen;
  // Only the "max" half of an entry counts; its "min s=" half never matches the key.
  for (size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1)) {
    if (at > 0 && isAsciiAlnum(text[at - 1])) continue;
    int w = 0, h = 0;
    double rate = 0;
    // The line ends the entry, so a number is never read across it.
    const size_t lineEnd = std::min(text.find('\n', at), text.size());
    const std::string entry = text.substr(at, lineEnd - at);
    if (std::sscanf(entry.c_str(), "max s=%dx%d fps=%lf", &w, &h, &rate) != 3) continue;
    const double rounded = thousandths(rate);
    // Tested after rounding, so a rate of 0.0004 counts as 0 and is dropped; the negated
    // comparison also turns away NaN.
    if (w == 0 || h == 0 || !(rounded > 0)) continue;
    CaptureMode m{w, h, rounded, true};
    // Pixel formats are not part of a mode, so two of them with the same size and rate collapse
    // into the first one listed.
    if (!seen.insert(captureModeValue(m)).second) continue;
    out.push_back(m);
  }
  return out;
}

// Widest first, then tallest, then fastest: 1280x720 at 60, 1920x1080 at 30 and 1920x1080 at 60
// come out in reverse.
std::vector<CaptureMode> sortCaptureModes(std::vector<CaptureMode> modes) {
  std::stable_sort(modes.begin(), modes.end(), [](const CaptureMode& a, const CaptureMode& b) {
    if (a.width != b.width) return a.width > b.width;
    if (a.height != b.height) return a.height > b.height;
    return a.rate > b.rate;
  });
  return modes;
}

DeviceChoice findCardDevice(const std::string& displayName, const std::vector<std::string>& deviceNames) {
  std::vector<std::string> cards;
  for (const std::string& n : deviceNames)
    if (isBlackmagicWdmName(n)) cards.push_back(n);
  const size_t k = static_cast<size_t>(std::max(0, deviceOrdinal(displayName)));
  if (k >= cards.size()) return {};
  // The number counts earlier cards of the same name: with cards A, A, B, index 1 gives A with
  // number 1 and index 2 gives B with number 0. An index past the end has already returned an
  // empty choice.
  DeviceChoice c{cards[k], 0};
  for (size_t i = 0; i < k; ++i)
    if (cards[i] == cards[k]) ++c.number;
  return c;
}

// parseDeviceListing takes the last two quotes before the kind as the name's ends and reads line
// by line, so a double quote or line break inside a name would lose the entry.
std::string listedDeviceName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '"') c = '\'';
    else if (c == '\n' || c == '\r') c = ' ';
  return out;
}

std::string formatDeviceListing(const std::vector<DeviceEntry>& devices) {
  std::string out;
  for (const DeviceEntry& d : devices) {
    out += "[v4l2 @ devices] \"" + listedDeviceName(d.name) + "\" (video)\n";
    out += "[v4l2 @ devices]   Alternative name \"" + d.id + "\"\n";
  }
  return out;
}

// The space before "max s=" is needed: parseModeListing skips a key that directly follows a letter
// or digit.
std::string formatModeListing(const std::vector<ListedMode>& modes) {
  std::string out;
  for (const ListedMode& m : modes) {
    out += "[v4l2 @ devices]   pixel_format=" + m.pixelFormat + "  min s=" + std::to_string(m.smallest.width) + "x" +
           std::to_string(m.smallest.height) + " fps=" + rateText(m.smallest.rate) +
           " max s=" + std::to_string(m.largest.width) + "x" + std::to_string(m.largest.height) +
           " fps=" + rateText(m.largest.rate) + "\n";
  }
  return out;
}

}  // namespace tavonel::platform
