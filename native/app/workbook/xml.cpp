/*
 * Reads XML by scanning its text, without building a tree. The element finders all rest on one
 * forward scan and return views into the caller's text, which must outlive them; attribute values
 * and text runs are decoded into strings of their own. The number readers follow the C library's
 * lenient rules but work on views, which need no terminating zero.
 */
#include "app/workbook/xml.h"

#include <charconv>
#include <climits>
#include <cstdint>

#include "app/shell/text.h"

namespace tavonel::workbook {

namespace {

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A character number as UTF-8; one that is no Unicode scalar value (0 too, which no XML text may
// hold) becomes U+FFFD.
void appendCharacter(std::string& out, uint32_t cp) {
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  appendUtf8(out, cp);
}

// strtoul's reading of a character number: leading white space, then digits of the base; no digits
// give 0. A value past `cap` is held at it.
uint32_t characterNumber(std::string_view s, int base, uint32_t cap) {
  size_t i = 0;
  while (i < s.size() && isCSpace(s[i])) ++i;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Capped after each digit, so the 64-bit value cannot overflow however long the input.
    if (v > cap) v = cap;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

bool elementStartsAt(std::string_view text, size_t at, std::string_view name) {
  if (at >= text.size() || text.size() - at < 1 + name.size()) return false;
  if (text[at] != '<' || text.substr(at + 1, name.size()) != name) return false;
  // The character after the name decides: a search for "c" must not stop at "<cols>". Text that
  // ends right after the name is no element.
  const size_t after = at + 1 + name.size();
  if (after >= text.size()) return false;
  const char c = text[after];
  return c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n' || c == '\r';
}

// Visits elements in document order and stops quietly at a tag or body that is never closed. A
// body ends at the first closing tag of the same name, so elements of that name must not nest
// inside each other.
void forEachElement(std::string_view text, std::string_view name, const ElementVisitor& visit) {
  std::string open = "<";
  open += name;
  std::string close = "</";
  close += name;
  close += '>';
  size_t pos = 0;
  for (;;) {
    const size_t lt = text.find(open, pos);
    if (lt == std::string_view::npos) return;
    if (!elementStartsAt(text, lt, name)) {
      pos = lt + 1;
      continue;
    }
    const size_t gt = text.find('>', lt);
    if (gt == std::string_view::npos) return;
    const std::string_view tag = text.substr(lt, gt - lt + 1);
    if (text[gt - 1] == '/') {
      // A self-closed element is visited too, with an empty body.
      visit(tag, {});
      pos = gt + 1;
      continue;
    }
    const size_t endTag = text.find(close, gt);
    if (endTag == std::string_view::npos) return;
    visit(tag, text.substr(gt + 1, endTag - gt - 1));
    pos = endTag + close.size();
  }
}

// The visitor has no way to stop the scan, so the flag holds on to the first match even when its
// body is empty. No match and an empty body look the same to the caller.
std::string_view firstElementBody(std::string_view text, std::string_view name) {
  std::string_view out;
  bool seen = false;
  forEachElement(text, name, [&](std::string_view, std::string_view body) {
    if (!seen) out = body;
    seen = true;
  });
  return out;
}

std::string_view firstElementTag(std::string_view text, std::string_view name) {
  std::string_view out;
  bool seen = false;
  forEachElement(text, name, [&](std::string_view tag, std::string_view) {
    if (!seen) out = tag;
    seen = true;
  });
  return out;
}

bool findXmlAttr(std::string_view tag, std::string_view name, std::string& value) {
  std::string key(name);
  key += "=\"";
  size_t at = 0;
  for (;;) {
    at = tag.find(key, at);
    if (at == std::string_view::npos) return false;
    // White space must come before the name, or "id" would match inside r:id="rId1".
    if (at == 0 || isCSpace(tag[at - 1])) break;
    ++at;
  }
  const size_t start = at + key.size();
  if (start >= tag.size()) return false;
  const size_t end = tag.find('"', start);
  if (end == std::string_view::npos) return false;
  // Written only on success; on failure the caller's value stays as it was.
  value = decodeXmlEntities(tag.substr(start, end - start));
  return true;
}

// A missing attribute and an empty one both give ""; findXmlAttr tells them apart.
std::string xmlAttr(std::string_view tag, std::string_view name) {
  std::string v;
  findXmlAttr(tag, name, v);
  return v;
}

// A single pass whose output is not read again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string decodeXmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t semi = text.find(';', i);
    // The longest ordinary reference, "&#x10FFFF;", has its semicolon 9 places on. Anything
    // further away is taken as a bare ampersand.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view ref = text.substr(i + 1, semi - i - 1);
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref == "amp") out += '&';
    else if (ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      // Past the Unicode range is past it, however far: held just above, it becomes U+FFFD.
      appendCharacter(out, characterNumber(ref.substr(hex ? 2 : 1), hex ? 16 : 10, 0x110000));
    } else {
      // An unknown name is kept whole, with its ampersand and semicolon.
      out.append(text.substr(i, semi - i + 1));
    }
    i = semi;
  }
  return out;
}

std::string joinTextRuns(std::string_view fragment) {
  std::string out;
  // Runs are joined with nothing between them: "ab" and "c" give "abc".
  forEachElement(fragment, "t", [&](std::string_view, std::string_view body) { out += decodeXmlEntities(body); });
  return out;
}

int cInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isCSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Held one above INT_MAX so that "-2147483648" still comes out exactly; a positive value is
    // brought down to INT_MAX below.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

double cDouble(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isCSpace(s[i])) ++i;
  // from_chars takes no leading plus, so it is skipped here, except before a minus: "+-5" then
  // fails to parse and gives 0.
  if (i < s.size() && s[i] == '+' && !(i + 1 < s.size() && s[i + 1] == '-')) ++i;
  double v = 0;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
  return r.ec == std::errc() || r.ec == std::errc::result_out_of_range ? v : 0.0;
}

// Expects bare digits: "0x1F" stops at the x and gives 0.
unsigned long cHex(std::string_view s) { return characterNumber(s, 16, 0xFFFFFFFFu); }

}  // namespace tavonel::workbook
