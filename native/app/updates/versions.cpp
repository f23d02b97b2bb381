// Version texts: their order, their form in a query and in file names.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "app/updates/updater.h"

namespace tavonel::updates {

namespace {

// The whole part has to be a number: "12" gives 12, while "12x" gives 0 because strtod's end
// pointer stops short of the text's end.
int32_t partValue(const std::string& part) {
  if (part.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(part.c_str(), &end);
  if (end != part.c_str() + part.size() || !std::isfinite(v)) return 0;
  // Held at the int32 ends before the cast, since casting an out-of-range double to an integer is
  // undefined.
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

}  // namespace

ParsedVersion parseVersion(const std::string& input) {
  std::string text = input.empty() ? "0" : input;
  // The plus is cut first, so a dash behind it is not taken for a prerelease: "1.4.2-beta.1+a-b"
  // leaves 1.4.2 and "beta.1".
  if (const size_t plus = text.find('+'); plus != std::string::npos) text.resize(plus);
  ParsedVersion v;
  std::string core = text;
  if (const size_t dash = text.find('-'); dash != std::string::npos) {
    core = text.substr(0, dash);
    v.prerelease = text.substr(dash + 1);
    // A second dash ends the prerelease: "1.0.0-rc-2" keeps just "rc".
    if (const size_t next = v.prerelease.find('-'); next != std::string::npos) v.prerelease.resize(next);
  }
  int32_t* parts[3] = {&v.major, &v.minor, &v.patch};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t dot = core.find('.', start);
    *parts[i] = partValue(core.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return v;
}

// The parts compare as numbers, so 1.10.0 is above 1.9.0; the prerelease counts only when all
// three are equal.
int compareVersions(const std::string& a, const std::string& b) {
  const ParsedVersion x = parseVersion(a), y = parseVersion(b);
  const int32_t xs[3] = {x.major, x.minor, x.patch}, ys[3] = {y.major, y.minor, y.patch};
  for (int i = 0; i < 3; ++i)
    if (xs[i] != ys[i]) return xs[i] < ys[i] ? -1 : 1;
  if (x.prerelease == y.prerelease) return 0;
  // A version without a prerelease is the higher one: 1.2.0 is above 1.2.0-beta.
  if (x.prerelease.empty()) return 1;
  if (y.prerelease.empty()) return -1;
  return x.prerelease < y.prerelease ? -1 : 1;  // byte order; a prefix is the smaller
}

std::string formEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a byte above 127 held in a signed char would index hex with a negative
  // number. "a+b c" becomes "a%2Bb+c".
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                       c == '-' || c == '.' || c == '_';
    if (plain) out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Slashes are among the characters dropped, so a version cannot add a folder to the file name:
// "1.2/3" becomes "1.23".
std::string safeVersion(const std::string& version) {
  std::string out;
  for (char c : version)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.') out += c;
  return out;
}

std::string packageName(const std::string& version, bool patch) {
  return std::string(patch ? "Tavonel-Update-" : "Tavonel-Setup-") + safeVersion(version) + ".tar.gz";
}

// The version goes in as given, not filtered as in packageName.
std::string signedStatement(const std::string& version, const std::string& patchFrom) {
  return "Tavonel " + version + " " + kPlatformWord + (patchFrom.empty() ? "" : " from " + patchFrom) + "\n";
}

std::string signedStatement(const nlohmann::json& release) {
  const auto member = [&](const char* key) -> const nlohmann::json* {
    if (!release.is_object()) return nullptr;
    const auto it = release.find(key);
    return it == release.end() ? nullptr : &*it;
  };
  // A member of another type reads as empty text instead of making get throw.
  const auto text = [&](const char* key) {
    const nlohmann::json* v = member(key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  };
  const nlohmann::json* patch = member("patch");
  // A taken patch says true; a patch with no base named is signed for none, as "from" followed by
  // nothing names no version.
  if (patch && patch->is_boolean() && patch->get<bool>())
    return "Tavonel " + text("version") + " " + kPlatformWord + " from " + text("from") + "\n";
  // Without a true "patch", a "from" in the release is ignored.
  return signedStatement(text("version"), "");
}

}  // namespace tavonel::updates
