/*
 * Replaces secrets in a text with "***" and leaves the rest readable. maskSecrets copies the text
 * and runs four passes over the copy: URLs, name=value pairs, command-line options and JSON
 * members. The last three ask isSecretName whether a name introduces a secret, while the URL pass
 * goes by position. The passes edit the string in place through maskRange and go on from the index
 * it returns, since the text may have shrunk or grown.
 */
#include "app/shell/mask.h"

#include <array>
#include <cctype>

namespace tavonel {
namespace {

constexpr std::string_view kMask = "***";
// Lower case, as they are compared with a lowered name. The array size must equal the number of
// words: a spare entry would be an empty word, and every name ends in that.
constexpr std::array<std::string_view, 5> kSecretWords = {"passphrase", "password", "key", "token", "streamid"};

bool isNameChar(char c) {
  // The cast matters: isalnum is undefined for a negative char, which bytes of UTF-8 text can be.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}
bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Replaces [from, to) of s with the mask unless it is empty or masked already; returns the index
// just after the replacement.
size_t maskRange(std::string& s, size_t from, size_t to) {
  // Leaving "***" alone lets a later pass cross text that an earlier one has masked.
  if (to <= from || std::string_view(s).substr(from, to - from) == kMask) return to;
  s.replace(from, to - from, kMask);
  return from + kMask.size();
}

size_t urlEnd(const std::string& s, size_t from) {
  size_t e = from;
  while (e < s.size() && !isSpace(s[e]) && s[e] != '"' && s[e] != '\'' && s[e] != '<' && s[e] != '>') ++e;
  return e;
}

bool isRtmp(std::string_view scheme) {
  std::string l = lower(scheme);
  return l == "rtmp" || l == "rtmps" || l == "rtmpt" || l == "rtmpe" || l == "rtmpte" || l == "rtmpts";
}

// User information of every URL, and everything after the application name of rtmp URLs.
void maskUrls(std::string& s) {
  size_t pos = 0;
  while ((pos = s.find("://", pos)) != std::string::npos) {
    size_t k = pos;
    while (k > 0 && isSchemeChar(s[k - 1])) --k;
    std::string_view scheme = std::string_view(s).substr(k, pos - k);
    size_t a = pos + 3;
    size_t e = urlEnd(s, a);
    size_t authEnd = s.find_first_of("/?#", a);
    if (authEnd == std::string::npos || authEnd > e) authEnd = e;
    size_t at = s.rfind('@', authEnd == 0 ? 0 : authEnd - 1);
    if (at != std::string::npos && at >= a && at < authEnd) {
      size_t after = maskRange(s, a, at);
      // Unsigned on purpose or not, this also works when the text grows: for a one-letter user, 1
      // - 3 wraps round, and subtracting it moves both ends 2 further.
      size_t shift = (at - a) - (after - a);
      authEnd -= shift;
      e -= shift;
    }
    if (!scheme.empty() && isRtmp(scheme) && authEnd < e && s[authEnd] == '/') {
      size_t pathEnd = s.find_first_of("?#", authEnd);
      if (pathEnd == std::string::npos || pathEnd > e) pathEnd = e;
      size_t second = s.find('/', authEnd + 1);
      if (second != std::string::npos && second + 1 < pathEnd) {
        size_t after = maskRange(s, second + 1, pathEnd);
        e = e - (pathEnd - after);
      }
    }
    pos = e > a ? e : a;
  }
}

// name=value, as in URL queries, ffmpeg option strings and "--name=value" arguments.
void maskAssignments(std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=') continue;
    size_t j = i;
    while (j > 0 && isNameChar(s[j - 1])) --j;
    if (j == i || !isSecretName(std::string_view(s).substr(j, i - j))) continue;
    size_t v = i + 1;
    size_t e = v;
    while (e < s.size() && s[e] != '&' && !isSpace(s[e]) && s[e] != '"' && s[e] != '\'') ++e;
    // One back, because the loop's ++i then lands just after the value.
    i = maskRange(s, v, e) - 1;
  }
}

// "-name value" and "--name value" as command-line options, also inside a quoted argument list.
void maskOptions(std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // A dash inside a word or right after '=' starts no option, so "stream-key" is not read as
    // "-key".
    if (s[i] != '-' || (i > 0 && (isNameChar(s[i - 1]) || s[i - 1] == '='))) continue;
    size_t n = i;
    while (n < s.size() && s[n] == '-') ++n;
    size_t ne = n;
    while (ne < s.size() && isNameChar(s[ne])) ++ne;
    if (ne == n || ne >= s.size() || !isSecretName(std::string_view(s).substr(n, ne - n))) continue;
    // The option ends at a blank or a closing quote; its value follows after blanks, quotes and a comma.
    if (!isSpace(s[ne]) && s[ne] != '"' && s[ne] != '\'') continue;
    size_t v = ne;
    while (v < s.size() && (isSpace(s[v]) || s[v] == '"' || s[v] == '\'' || s[v] == ',')) ++v;
    // Another option or the end of a list follows, so this option is taken to have no value.
    if (v >= s.size() || s[v] == '-' || s[v] == ']') {
      i = ne;
      continue;
    }
    size_t e = v;
    while (e < s.size() && !isSpace(s[e]) && s[e] != '"' && s[e] != '\'') ++e;
    i = maskRange(s, v, e) - 1;
  }
}

size_t closingQuote(const std::string& s, size_t from) {
  for (size_t e = from; e < s.size(); ++e) {
    // Skips the escaped character, so \" does not end the string.
    if (s[e] == '\\') ++e;
    else if (s[e] == '"') return e;
  }
  return std::string::npos;
}

// "name": "value" of JSON texts.
void maskJsonMembers(std::string& s) {
  size_t i = 0;
  while ((i = s.find('"', i)) != std::string::npos) {
    size_t ne = closingQuote(s, i + 1);
    if (ne == std::string::npos) return;
    size_t c = ne + 1;
    while (c < s.size() && isSpace(s[c])) ++c;
    if (c >= s.size() || s[c] != ':') {
      i = ne + 1;
      continue;
    }
    size_t v = c + 1;
    while (v < s.size() && isSpace(s[v])) ++v;
    if (v >= s.size() || s[v] != '"' || !isSecretName(std::string_view(s).substr(i + 1, ne - i - 1))) {
      // Goes on right after the colon, so that members of a nested object are visited too.
      i = c + 1;
      continue;
    }
    size_t e = closingQuote(s, v + 1);
    // A text cut off inside the value is masked to its end.
    if (e == std::string::npos) e = s.size();
    i = maskRange(s, v + 1, e) + 1;
  }
}

}  // namespace

bool isSecretName(std::string_view name) {
  std::string l = lower(name);
  // Only the end of the name counts: "streamKey" and "stream_key" match, "keyframe" does not.
  for (std::string_view w : kSecretWords) {
    if (l.size() >= w.size() && std::string_view(l).substr(l.size() - w.size()) == w) return true;
  }
  return false;
}

std::string maskSecrets(std::string_view text) {
  std::string s(text);
  maskUrls(s);
  maskAssignments(s);
  maskOptions(s);
  maskJsonMembers(s);
  return s;
}

}  // namespace tavonel
