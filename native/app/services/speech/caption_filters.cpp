/*
 * Cleans recognised text for reading and masks single words. The two public functions are
 * independent; each reads a table that is built on first use and not changed afterwards.
 */
#include "app/services/speech/caption_filters.h"

#include <array>
#include <regex>
#include <set>

namespace tavonel::speech {

namespace {

// The search resumes after the inserted text, so a replacement is never scanned again. An empty
// search text would match forever and must not be passed.
std::string replaceAll(std::string s, const std::string& what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
  return s;
}

struct NoisePatterns {
  // Takes out [..], (..) and *..* with their contents; an opening sign without its partner matches
  // nothing and stays.
  std::regex asides{"\\[[^\\]]*\\]|\\([^)]*\\)|\\*[^*]*\\*", std::regex::ECMAScript};
  std::regex space{"\\s+", std::regex::ECMAScript};
  // The first five are rejected wherever they occur in the text. The last is anchored at both
  // ends, so "you." alone is dropped while "thank you" stays.
  std::array<std::regex, 6> reject{
      std::regex("thanks? (you )?for watching", std::regex::ECMAScript | std::regex::icase),
      std::regex("please subscribe", std::regex::ECMAScript | std::regex::icase),
      std::regex("subtitles? (by|made)", std::regex::ECMAScript | std::regex::icase),
      std::regex("amara\\.org", std::regex::ECMAScript | std::regex::icase),
      std::regex("transcri(bed|ption) by", std::regex::ECMAScript | std::regex::icase),
      std::regex("^\\s*(you|bye|\\.+|uh+|um+|hmm+)\\s*[.!?]?\\s*$", std::regex::ECMAScript | std::regex::icase)};
};

const NoisePatterns& patterns() {
  static const NoisePatterns p;  // built once; a function-local static is safe under concurrent first use
  return p;
}

const std::set<std::string>& profanityWords() {
  static const std::set<std::string> words = {
      "fuck",    "fucking", "fucked",  "fucker",  "motherfucker", "shit",   "shitty",  "bullshit", "bitch",
      "bitches", "bastard", "asshole", "dickhead", "cunt",        "piss",   "pissed",  "wank",     "wanker",
      "twat",    "prick",   "bollocks", "crap",    "damn",        "goddamn", "slut",   "whore",    "arsehole"};
  return words;
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string filterCaptionNoise(const std::string& text) {
  const NoisePatterns& p = patterns();
  std::string s = replaceAll(replaceAll(text, "\xE2\x99\xAA", " "), "\xE2\x99\xAB", " ");
  s = std::regex_replace(s, p.asides, " ");
  s = std::regex_replace(s, p.space, " ");
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  s = s.substr(first, s.find_last_not_of(' ') - first + 1);
  bool substance = false;
  // Needs one digit, ASCII letter or byte from 195 to 201, the UTF-8 lead bytes of accented Latin
  // letters. The unsigned type matters, since a signed char would make those bytes negative.
  for (unsigned char c : s)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 195 && c <= 201)) {
      substance = true;
      break;
    }
  if (!substance) return {};
  for (const std::regex& r : p.reject)
    if (std::regex_search(s, r)) return {};
  // Leading hyphens, dashes and spaces go in any mixture, so "- - hello" becomes "hello".
  while (!s.empty()) {
    if (s[0] == '-' || s[0] == ' ') s.erase(0, 1);
    else if (s.compare(0, 3, "\xE2\x80\x93") == 0 || s.compare(0, 3, "\xE2\x80\x94") == 0) s.erase(0, 3);
    else break;
  }
  return s;
}

std::string maskProfanity(const std::string& word, bool enabled) {
  if (!enabled || word.empty()) return word;
  if (!profanityWords().count(lowerAscii(word))) return word;
  // At least two asterisks follow the first byte; "damn" gives one letter and three.
  return word.substr(0, 1) + std::string(std::max<size_t>(word.size() - 1, 2), '*');
}

}  // namespace tavonel::speech
