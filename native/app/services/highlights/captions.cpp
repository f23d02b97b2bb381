/*
 * Turns an SRT text into cues and writes those that fall inside a clip as an ASS text. parseSrt
 * cuts the text into blocks at blank lines and reads their times with parseSrtTime; captionStyle
 * works out the font and a caption box in fractions of the picture; writeAssSubtitles turns that
 * box into pixel margins and moves the cues onto the clip's own time line. Give captionStyle and
 * writeAssSubtitles the same width and height, because the font size is already in pixels. The
 * functions share no state, and unusable settings fall back to defaults.
 */
#include "app/services/highlights/captions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"

namespace tavonel::highlights {

using json = nlohmann::json;

namespace {

// A rectangle in fractions of the picture, with x and y at its top left corner.
struct Area {
  double x, y, w, h;
};

// The strips that start at x = 0 limit the caption box from above or below, and those at the right
// edge limit its width; captionStyle tells them apart by x and w. Any other platform, "none"
// included, covers nothing.
std::vector<Area> coveredAreas(const std::string& platform) {
  if (platform == "tiktok") return {{0, 0, 1, 0.13}, {0.84, 0.4, 0.16, 0.48}, {0, 0.7, 0.84, 0.3}, {0.84, 0.88, 0.16, 0.12}};
  if (platform == "shorts") return {{0, 0, 1, 0.08}, {0.84, 0.5, 0.16, 0.36}, {0, 0.79, 0.84, 0.21}, {0.84, 0.86, 0.16, 0.14}};
  if (platform == "reels") return {{0, 0, 1, 0.1}, {0.85, 0.55, 0.15, 0.33}, {0, 0.78, 0.85, 0.22}, {0.85, 0.88, 0.15, 0.12}};
  return {};
}

std::string oneOf(const std::string& v, std::initializer_list<const char*> allowed, const char* fallback) {
  for (const char* a : allowed)
    if (v == a) return v;
  return fallback;
}

// std::lround gives no defined result for NaN or for values outside long, so those become 0 or are
// held to a thousand million either way.
long lroundSafe(double v) {
  if (!std::isfinite(v)) return 0;
  return std::lround(std::clamp(v, -1e9, 1e9));
}

// One block of SRT lines: at most one cue.
void flushSrtBlock(std::vector<std::string>& block, std::vector<CaptionCue>& cues) {
  // block.size() stands for "no timing line": such a block yields no cue. Lines above the timing
  // line, such as the cue's number, are passed over.
  size_t timing = block.size();
  for (size_t i = 0; i < block.size(); ++i)
    if (block[i].find("-->") != std::string::npos) {
      timing = i;
      break;
    }
  if (timing < block.size()) {
    const std::string& line = block[timing];
    const size_t arrow = line.find("-->");
    CaptionCue cue;
    cue.startMs = parseSrtTime(line.substr(0, arrow));
    // parseSrtTime stops after the milliseconds, so anything that follows the end time on the line
    // is ignored.
    cue.endMs = parseSrtTime(line.substr(arrow + 3));
    std::string text;
    for (size_t i = timing + 1; i < block.size(); ++i) {
      const std::string t = trimBlank(block[i]);
      text += (i == timing + 1 ? "" : " ") + t;
    }
    cue.text = trimBlank(text);
    // A time that could not be read is -1 and drops the cue. An end before its start passes here
    // and is dropped by writeAssSubtitles.
    if (cue.startMs >= 0 && cue.endMs >= 0 && !cue.text.empty()) cues.push_back(std::move(cue));
  }
  block.clear();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Up to `width` digits (at least one) after optional white space; false when there are none. Values
// beyond nine digits are refused rather than overflowing.
bool readNumber(const std::string& t, size_t& i, size_t width, long long& value) {
  while (i < t.size() && isSpace(t[i])) ++i;
  size_t n = 0;
  value = 0;
  while (i < t.size() && n < width && t[i] >= '0' && t[i] <= '9') {
    if (n >= 9) return false;
    value = value * 10 + (t[i] - '0');
    ++i, ++n;
  }
  return n > 0;
}

}  // namespace

std::string trimBlank(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t a = 0, b = text.size();
  while (a < b && blank(text[a])) ++a;
  while (b > a && blank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

// "1:02:03,5" gives ((1 * 60 + 2) * 60 + 3) * 1000 + 500 = 3723500. The fraction is filled up to
// three digits, so ",5" means 500 ms, not 5. The nine-digit limit in readNumber keeps the hours
// from overflowing the sum.
double parseSrtTime(const std::string& t) {
  size_t i = 0;
  long long h = 0, m = 0, s = 0;
  if (!readNumber(t, i, 64, h) || i >= t.size() || t[i++] != ':') return -1;
  if (!readNumber(t, i, 2, m) || i >= t.size() || t[i++] != ':') return -1;
  if (!readNumber(t, i, 2, s) || i >= t.size()) return -1;
  const char sep = t[i++];
  if (sep != ',' && sep != '.') return -1;
  size_t digits = 0;
  long long ms = 0;
  while (i < t.size() && digits < 3 && t[i] >= '0' && t[i] <= '9') ms = ms * 10 + (t[i++] - '0'), ++digits;
  if (digits == 0) return -1;
  while (digits < 3) ms *= 10, ++digits;
  return static_cast<double>(((h * 60 + m) * 60 + s) * 1000 + ms);
}

std::vector<CaptionCue> parseSrt(const std::string& text) {
  std::vector<CaptionCue> cues;
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r') clean += c;
  std::vector<std::string> block;
  size_t start = 0;
  // The comparison includes the size so that a last line without a line feed is still read; start
  // then becomes size + 1 and ends the loop.
  while (start <= clean.size()) {
    size_t end = clean.find('\n', start);
    if (end == std::string::npos) end = clean.size();
    std::string line = clean.substr(start, end - start);
    if (trimBlank(line).empty()) flushSrtBlock(block, cues);
    else block.push_back(std::move(line));
    start = end + 1;
  }
  // The last block often has no blank line after it, so it is flushed here. With an empty block
  // this does nothing.
  flushSrtBlock(block, cues);
  return cues;
}

// The faces the set-up installs (Inter, and DejaVu's serif and condensed sans), so each choice of the
// captions page burns in as it looks live; a family the machine lacks would silently become the
// subtitle renderer's one fallback face for every choice.
std::string captionFontFamily(const std::string& font) {
  if (font == "heavy") return "Inter Black";
  if (font == "condensed") return "DejaVu Sans Condensed";
  if (font == "serif") return "DejaVu Serif";
  return "Inter";  // "sans", and "rounded", which has no face of its own
}

// The style is settled first because the default font and capitals depend on it. The vertical
// place of the box comes next, and the sides last, since they depend on which covered areas the
// box lies beside. A portrait 1080 x 1920 picture with the default settings gets a box from about
// 0.555 to 0.675 down the picture and from 0.05 to 0.82 across it.
CaptionStyle captionStyle(const json& settings, int width, int height, bool portrait) {
  CaptionStyle c;
  c.style = oneOf(jsonStr(settings, "style"), {"bold", "clean", "boxed", "outline"}, "bold");
  const bool heavyDefault = c.style == "bold" || c.style == "outline";
  const std::string font =
      oneOf(jsonStr(settings, "font"), {"sans", "heavy", "condensed", "rounded", "serif"}, heavyDefault ? "heavy" : "sans");
  double size = jsonNum(settings, "size", 7);
  // std::clamp lets NaN through, so it has to be caught before.
  if (!std::isfinite(size)) size = 7;
  size = std::clamp(size, 3.0, 14.0);
  const std::string colour = jsonStr(settings, "color");
  // Just the length and the "#" are tested here; assColour turns digits that are not hexadecimal
  // into white.
  c.colour = colour.size() == 7 && colour[0] == '#' ? colour : "#ffffff";
  c.position = oneOf(jsonStr(settings, "position"), {"top", "middle", "lower"}, "lower");
  const std::string platform = oneOf(jsonStr(settings, "platform"), {"tiktok", "shorts", "reels", "none"}, "tiktok");
  const int lines = jsonNum(settings, "lines", 2) == 1 ? 1 : 2;
  c.caps = c.style == "bold";
  if (settings.is_object() && settings.contains("caps") && settings["caps"].is_boolean()) c.caps = settings["caps"].get<bool>();

  c.fontName = captionFontFamily(font);
  const double w = std::max(width, 1), h = std::max(height, 1);
  // The size is a percentage of the shorter side: 7 in a 1080 x 1920 picture is 75.6 pixels, in
  // either orientation.
  c.fontSize = std::min(w, h) * size / 100;

  double left = 0.1, right = 0.9, top = 0.08, bottom = 0.92;
  std::vector<Area> areas;
  if (portrait) {
    left = 0.05, right = 0.95, top = 0.05, bottom = 0.95;
    areas = coveredAreas(platform);
  }
  // Full-width strips at the top push the box down and strips reaching the bottom push it up, with
  // a gap of 0.025. For "tiktok" this gives top = 0.13 + 0.025 = 0.155 and bottom = 0.7 - 0.025 =
  // 0.675.
  for (const Area& a : areas) {
    if (a.x > 0) continue;
    if (a.w >= 1 && a.y <= 0) top = std::max(top, a.y + a.h + 0.025);
    else if (a.y + a.h >= 1) bottom = std::min(bottom, a.y - 0.025);
  }
  // Room for the lines at 1.28 font sizes apiece plus half a size, but no more than the free
  // height. The 0.02 keeps the height positive.
  const double boxHeight = std::min(std::max(bottom - top, 0.02), (lines * c.fontSize * 1.28 + c.fontSize * 0.5) / h);
  double boxTop = bottom - boxHeight;
  if (c.position == "top") {
    boxTop = top;
  } else if (c.position == "middle") {
    const double mid = 0.5 - boxHeight / 2;
    // A centred box that would reach past the free space is moved up to its lower limit, or down
    // to its upper one.
    boxTop = mid > bottom - boxHeight ? bottom - boxHeight : std::max(top, mid);
  }
  const double boxBottom = boxTop + boxHeight;
  // An area at the side narrows the box only where their heights overlap. With "tiktok" a lower
  // box meets the right column (0.4 to 0.88) and ends at 0.82, while a two-line box of default
  // size at the top keeps 0.95.
  for (const Area& a : areas) {
    if (!(a.y < boxBottom && a.y + a.h > boxTop)) continue;
    if (a.x <= 0 && a.w >= 1) continue;
    if (a.x > 0.5) right = std::min(right, a.x - 0.02);
    else if (a.x + a.w < 0.5) left = std::max(left, a.x + a.w + 0.02);
  }
  c.left = left;
  c.right = right;
  c.top = boxTop;
  c.bottom = boxBottom;
  return c;
}

// ASS writes colours as alpha, blue, green, red, with alpha 0 opaque and 255 invisible: "#ff8000"
// with alpha 0 becomes "&H000080FF".
std::string assColour(const std::string& colour, int alpha) {
  std::string rest = !colour.empty() && colour[0] == '#' ? colour.substr(1) : colour;
  const bool hex = rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char ch) {
                     return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
                   });
  if (!hex) rest = "ffffff";
  for (char& ch : rest)
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
  char buf[8];
  std::snprintf(buf, sizeof buf, "&H%02X", std::clamp(alpha, 0, 255));
  return std::string(buf) + rest.substr(4, 2) + rest.substr(2, 2) + rest.substr(0, 2);
}

// The time is rounded to hundredths before it is split, so a carry reaches the minutes: 59999 ms
// is 6000 hundredths and prints "0:01:00.00", not 60 seconds. Negative and non-finite times print
// as zero.
std::string assTime(double ms) {
  double r = std::isfinite(ms) ? std::round(ms / 10) : 0;
  long long cs = r < 0 ? 0 : static_cast<long long>(std::min(r, 9e15));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%02lld", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
  return buf;
}

std::string writeAssSubtitles(const std::vector<CaptionCue>& cues, double startMs, double endMs, const CaptionStyle& st,
                              int width, int height) {
  const double W = width, H = height;
  const long fs = st.fontSize > 0 ? lroundSafe(st.fontSize) : lroundSafe(W * 0.07);
  const std::string style = st.style.empty() ? "bold" : st.style;
  std::string fontName = st.fontName.empty() ? "Inter" : st.fontName;
  // A comma would end the font field and shift the fields after it in the Style line.
  std::replace(fontName.begin(), fontName.end(), ',', ' ');
  const std::string primary = assColour(st.colour, 0);
  const std::string back = style == "boxed" ? assColour("#080b0f", 85) : assColour("#000000", 96);
  // With border style 3 the box is painted in the outline colour and the outline width is its
  // padding, which is why "boxed" puts the back colour here.
  const std::string outlineColour = style == "boxed" ? back : assColour("#000000", 0);
  // ASS writes true as -1.
  const int bold = style == "clean" ? 0 : -1;
  const int borderStyle = style == "boxed" ? 3 : 1;
  const long outline = style == "clean" ? 0 : style == "boxed" ? lroundSafe(fs * 0.18) : lroundSafe(fs * 0.09);
  const long shadow = style == "clean" ? lroundSafe(fs * 0.08) : 0;
  // Numeric keypad positions: 8 is top centre, 5 the middle, 2 bottom centre. The vertical margin
  // counts from the edge the text is aligned to, so a box bottom of 0.675 in a height of 1920
  // gives 624.
  const int alignment = st.position == "top" ? 8 : st.position == "middle" ? 5 : 2;
  const long marginL = lroundSafe(W * st.left), marginR = lroundSafe((1 - st.right) * W);
  const long marginV = st.position == "top" ? lroundSafe(H * st.top) : st.position == "middle" ? 0 : lroundSafe((1 - st.bottom) * H);

  std::string out;
  out += "[Script Info]\nScriptType: v4.00+\n";
  // The script's resolution equals the picture size, so the font size and margins below are
  // picture pixels.
  out += "PlayResX: " + std::to_string(width) + "\nPlayResY: " + std::to_string(height) + "\n";
  out += "WrapStyle: 0\nScaledBorderAndShadow: yes\n\n[V4+ Styles]\n";
  out += "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
         "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
         "MarginR, MarginV, Encoding\n";
  out += "Style: Default," + fontName + "," + std::to_string(fs) + "," + primary + "," + primary + "," + outlineColour +
         "," + back + "," + std::to_string(bold) + ",0,0,0,100,100,0,0," + std::to_string(borderStyle) + "," +
         std::to_string(outline) + "," + std::to_string(shadow) + "," + std::to_string(alignment) + "," +
         std::to_string(marginL) + "," + std::to_string(marginR) + "," + std::to_string(marginV) + ",1\n";
  out += "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (const CaptionCue& cue : cues) {
    if (!(cue.endMs > startMs && cue.startMs < endMs)) continue;
    // The cue is cut to the clip and shifted: in a clip from 10000 to 40000, a cue from 9000 to
    // 12000 runs from 0 to 2000.
    const double s = std::max(cue.startMs, startMs) - startMs, e = std::min(cue.endMs, endMs) - startMs;
    // Drops slivers left at the clip's edges, and cues whose end lies before their start.
    if (e - s < 200) continue;
    std::string text;
    size_t from = 0;
    while (from <= cue.text.size()) {
      size_t to = cue.text.find('\n', from);
      if (to == std::string::npos) to = cue.text.size();
      std::string line;
      for (size_t i = from; i < to; ++i)
        if (cue.text[i] != '\\' && cue.text[i] != '{' && cue.text[i] != '}') line += cue.text[i];
      if (!line.empty()) text += (text.empty() ? "" : " ") + line;
      from = to + 1;
    }
    // Plain letters a to z are raised; the bytes of other UTF-8 characters stay as they are.
    if (st.caps)
      for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    out += "Dialogue: 0," + assTime(s) + "," + assTime(e) + ",Default,,0,0,0,," + text + "\n";
  }
  return out;
}

}  // namespace tavonel::highlights
