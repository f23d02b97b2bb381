/*
 * Hides secret values in a text by running four passes over one copy of it: URLs, name=value
 * pairs, command-line options and JSON members. The last three find a name, ask is_secret_name
 * about it and mask the value that follows. Each pass edits the string in place and goes on behind
 * the replacement, so indexes taken before an edit have to be corrected or dropped. A value that
 * is already the mask is left alone, so passes may meet the same value twice.
 */
#include "protocol/mask.h"

#include <array>
#include <cctype>

namespace protocol {
namespace {

constexpr std::string_view kMask = "***";
// Kept in lower case, because they are compared with lowered names.
constexpr std::array<std::string_view, 5> kSecretWords = {"passphrase", "password", "key", "token", "streamid"};

bool is_name_char(char c) {
  // The cast matters: isalnum is undefined for negative char values, which bytes above 0x7F can
  // be.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}
bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Replaces [from, to) of s with the mask unless it is empty or masked already; returns the index
// just after the replacement.
size_t mask_range(std::string& s, size_t from, size_t to) {
  // For an empty range this returns `to`, so callers go on from the same place in either case.
  if (to <= from || std::string_view(s).substr(from, to - from) == kMask) return to;
  s.replace(from, to - from, kMask);
  return from + kMask.size();
}

size_t url_end(const std::string& s, size_t from) {
  size_t e = from;
  while (e < s.size() && !is_space(s[e]) && s[e] != '"' && s[e] != '\'' && s[e] != '<' && s[e] != '>') ++e;
  return e;
}

bool is_rtmp(std::string_view scheme) {
  std::string l = lower(scheme);
  return l == "rtmp" || l == "rtmps" || l == "rtmpt" || l == "rtmpe" || l == "rtmpte" || l == "rtmpts";
}

// User information of every URL, and everything after the application name of rtmp URLs.
void mask_urls(std::string& s) {
  size_t pos = 0;
  while ((pos = s.find("://", pos)) != std::string::npos) {
    size_t k = pos;
    while (k > 0 && is_scheme_char(s[k - 1])) --k;
    std::string_view scheme = std::string_view(s).substr(k, pos - k);
    size_t a = pos + 3;
    size_t e = url_end(s, a);
    // The authority ends at the first '/', '?' or '#', but never beyond the URL itself.
    size_t auth_end = s.find_first_of("/?#", a);
    if (auth_end == std::string::npos || auth_end > e) auth_end = e;
    // The last '@' counts, so in "u:p@ss@host" all of "u:p@ss" is masked. rfind can run back into
    // earlier text, hence the check against a.
    size_t at = s.rfind('@', auth_end == 0 ? 0 : auth_end - 1);
    if (at != std::string::npos && at >= a && at < auth_end) {
      size_t after = mask_range(s, a, at);
      // User information shorter than the mask makes this wrap around, and the unsigned
      // subtractions below still land right: for "u" the shift is -2 and both ends move up by 2.
      size_t shift = (at - a) - (after - a);
      auth_end -= shift;
      e -= shift;
    }
    if (!scheme.empty() && is_rtmp(scheme) && auth_end < e && s[auth_end] == '/') {
      size_t path_end = s.find_first_of("?#", auth_end);
      if (path_end == std::string::npos || path_end > e) path_end = e;
      size_t second = s.find('/', auth_end + 1);
      if (second != std::string::npos && second + 1 < path_end) {
        // Stops before '?' or '#', so a query stays in place for the assignment pass.
        size_t after = mask_range(s, second + 1, path_end);
        e = e - (path_end - after);
      }
    }
    // Always past the "://" just handled, so the loop moves on even when nothing follows it.
    pos = e > a ? e : a;
  }
}

// name=value, as in URL queries, ffmpeg option strings and "--name=value" arguments.
void mask_assignments(std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=') continue;
    size_t j = i;
    while (j > 0 && is_name_char(s[j - 1])) --j;
    // The name is read backwards from the '=', so "a&token=x" yields "token" and not "a&token".
    if (j == i || !is_secret_name(std::string_view(s).substr(j, i - j))) continue;
    size_t v = i + 1;
    size_t e = v;
    while (e < s.size() && s[e] != '&' && !is_space(s[e]) && s[e] != '"' && s[e] != '\'') ++e;
    // The loop's own increment then lands on the character just after the value.
    i = mask_range(s, v, e) - 1;
  }
}

// "-name value" and "--name value" as command-line options, also inside a quoted argument list.
void mask_options(std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // A dash inside a name, as in "stream-key", or right after '=' does not start an option.
    if (s[i] != '-' || (i > 0 && (is_name_char(s[i - 1]) || s[i - 1] == '='))) continue;
    size_t n = i;
    while (n < s.size() && s[n] == '-') ++n;
    size_t ne = n;
    while (ne < s.size() && is_name_char(s[ne])) ++ne;
    if (ne == n || ne >= s.size() || !is_secret_name(std::string_view(s).substr(n, ne - n))) continue;
    // The option ends at a blank or a closing quote; its value follows after blanks, quotes and a comma.
    if (!is_space(s[ne]) && s[ne] != '"' && s[ne] != '\'') continue;
    size_t v = ne;
    while (v < s.size() && (is_space(s[v]) || s[v] == '"' || s[v] == '\'' || s[v] == ',')) ++v;
    // A dash here is taken as the next option and ']' as the end of the list. Going on from ne
    // lets that next option be looked at in its turn.
    if (v >= s.size() || s[v] == '-' || s[v] == ']') {
      i = ne;
      continue;
    }
    size_t e = v;
    while (e < s.size() && !is_space(s[e]) && s[e] != '"' && s[e] != '\'') ++e;
    i = mask_range(s, v, e) - 1;
  }
}

// Expects `from` just after an opening quote. A backslash skips the character behind it, so an
// escaped quote does not end the string.
size_t closing_quote(const std::string& s, size_t from) {
  for (size_t e = from; e < s.size(); ++e) {
    if (s[e] == '\\') ++e;
    else if (s[e] == '"') return e;
  }
  return std::string::npos;
}

// "name": "value" of JSON texts.
void mask_json_members(std::string& s) {
  size_t i = 0;
  while ((i = s.find('"', i)) != std::string::npos) {
    size_t ne = closing_quote(s, i + 1);
    if (ne == std::string::npos) return;
    size_t c = ne + 1;
    while (c < s.size() && is_space(s[c])) ++c;
    // No colon follows, so this string is a value or an array element; the search goes on behind
    // its closing quote.
    if (c >= s.size() || s[c] != ':') {
      i = ne + 1;
      continue;
    }
    size_t v = c + 1;
    while (v < s.size() && is_space(s[v])) ++v;
    // Resuming right after the colon rather than behind the value lets members of a nested object
    // be found.
    if (v >= s.size() || s[v] != '"' || !is_secret_name(std::string_view(s).substr(i + 1, ne - i - 1))) {
      i = c + 1;
      continue;
    }
    size_t e = closing_quote(s, v + 1);
    // A text cut off inside the value is masked to its end.
    if (e == std::string::npos) e = s.size();
    // mask_range returns the place of the closing quote, so one more steps over it; otherwise that
    // quote would be taken for an opening one.
    i = mask_range(s, v + 1, e) + 1;
  }
}

}  // namespace

bool is_secret_name(std::string_view name) {
  std::string l = lower(name);
  for (std::string_view w : kSecretWords) {
    // Only the end of the name counts: "streamKey" matches "key", "keyframe" does not. The size
    // test comes first because the subtraction would wrap for a shorter name.
    if (l.size() >= w.size() && std::string_view(l).substr(l.size() - w.size()) == w) return true;
  }
  return false;
}

std::string mask_secrets(std::string_view text) {
  std::string s(text);
  mask_urls(s);
  mask_assignments(s);
  mask_options(s);
  mask_json_members(s);
  return s;
}

}  // namespace protocol
