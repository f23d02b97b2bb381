/*
 * Turns files into JSON and back, and handles the path texts found inside documents. Reading goes
 * from raw bytes through a strict parse. Writing goes from a finished text through one replace
 * step, whose failed stage picks the sentence thrown. Paths cross between text and filesystem form
 * only if they are valid UTF-8. The remaining functions keep no state: they fold Windows-form
 * texts for comparison and gather absolute paths from a JSON tree.
 */
#include "app/session/files.h"

#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/shell/helpers.h"
#include "app/shell/replace_file.h"
#include "sys/os_error.h"

namespace tavonel {

namespace {

constexpr const char* kCannotOpen = "The file could not be opened.";
constexpr const char* kDamaged = "The file is damaged (not valid JSON).";
constexpr const char* kCannotWrite = "The file could not be written (is the folder read-only?).";
constexpr const char* kDiskRefused = "The disk refused the write (is it full?).";

// Decodes each sequence to its code point, because the lead and continuation bits alone would let
// bad forms through: C0 80 has the right shape but decodes to 0, below the 0x80 a two-byte form
// must reach. Empty text is valid.
bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop below, which reads s[i + k] unchecked; a text ending in the middle
    // of a sequence fails here.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

}  // namespace

std::string readFileBytes(const std::filesystem::path& path) {
  std::string text;
  if (readFileUpTo(path, text) != FileRead::read) throw std::runtime_error(kCannotOpen);
  return text;
}

nlohmann::json parseJsonText(std::string_view text) {
  if (text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  try {
    // Strict: no comments, nothing after the value, strings in valid UTF-8.
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const nlohmann::json::exception&) {
    // Replaces the library's exception, so callers get a sentence fit to show instead of parser
    // detail.
    throw std::runtime_error(kDamaged);
  }
}

nlohmann::json readJsonFile(const std::filesystem::path& path) { return parseJsonText(readFileBytes(path)); }

void writeBytesAtomic(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) makeOwnerOnlyFolder(folder);  // a failure shows when the file is opened
  switch (const ReplaceFailure f = replaceFileBytes(path, bytes); f.step) {
    case ReplaceFailure::Step::None:
      return;
    case ReplaceFailure::Step::Open:
      throw std::runtime_error(kCannotWrite);
    case ReplaceFailure::Step::Write:
      throw std::runtime_error(kDiskRefused);
    case ReplaceFailure::Step::Rename:
      throw std::runtime_error("The file could not be replaced: " + sys::osErrorText(f.err));
  }
}

void writeFileAtomic(const std::filesystem::path& path, const nlohmann::json& value, int indent) {
  // The whole text is built before the disk is touched. With the default error handler, dump would
  // throw on a string holding invalid UTF-8, and the save would fail.
  const std::string text = value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  writeBytesAtomic(path, text);
}

std::filesystem::path pathFromUtf8(std::string_view text) {
  // std::system_error derives from std::runtime_error, so handlers for the latter catch this too.
  if (!validUtf8(text)) throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence));
  return std::filesystem::path(std::string(text));
}

std::string pathToUtf8(const std::filesystem::path& path) {
  const std::string& s = path.native();
  if (!validUtf8(s)) throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence));
  return s;
}

bool isWindowsFormPath(std::string_view text) {
  const bool drive = text.size() >= 2 && text[1] == ':' &&
                     ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  return drive || text.find('\\') != std::string_view::npos;
}

// "C:/Media/A.mp4" and "c:\media\a.mp4" both give "c:\media\a.mp4". Bytes outside ASCII stay as
// they are, so accented capitals are not folded.
std::string pathKey(std::string_view text) {
  std::string key(text);
  if (!isWindowsFormPath(text)) return key;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    else if (c == '/') c = '\\';
  }
  return key;
}

std::string absolutePathOf(const nlohmann::json& value) {
  if (!value.is_string()) return {};
  const std::string& p = value.get_ref<const std::string&>();
  // The minimum lengths leave out a lone "/" and a bare "C:".
  const bool posix = p.size() >= 2 && p[0] == '/';
  const bool windows = p.size() >= 3 && (p[1] == ':' || (p[0] == '\\' && p[1] == '\\'));
  return posix || windows ? p : std::string();
}

void collectAbsolutePath(std::set<std::string>& paths, const nlohmann::json& value) {
  std::string p = absolutePathOf(value);
  // The set drops exact repeats only; texts differing in case or separator stay separate entries,
  // since pathKey is not applied here.
  if (!p.empty()) paths.insert(std::move(p));
}

void collectPathsDeep(std::set<std::string>& paths, const nlohmann::json& value, int depth) {
  // The root is depth 0, so containers at depth 6 are still read and those at 7 are not. This also
  // bounds the recursion on deeply nested documents.
  if (depth > 6) return;
  if (value.is_array()) {
    // Strings directly in an array add nothing: the call for them matches neither branch. Only a
    // "path" member of an object counts.
    for (const nlohmann::json& e : value) collectPathsDeep(paths, e, depth + 1);
  } else if (value.is_object()) {
    if (const auto it = value.find("path"); it != value.end()) collectAbsolutePath(paths, *it);
    for (const auto& [key, member] : value.items()) {
      if (member.is_array() || member.is_object()) collectPathsDeep(paths, member, depth + 1);
    }
  }
}

}  // namespace tavonel
