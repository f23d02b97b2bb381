/*
 * Turns typed Bible references into book, chapter and verse numbers, and writes such numbers back
 * as text. One table in canonical order is the base: a book's number is its place in it, counted
 * from 1, and the alias map, name keys and public book list are each built from it once, on first
 * use. Parsing normalises dashes and spaces, splits the input with a regular expression, resolves
 * the book name and then checks the chapter against the table. A name is resolved by exact alias,
 * then with its leading ordinal rewritten as a digit, then by the start of a full name. Failure is
 * reported as book 0, not by an exception.
 */
#include "app/bible/references.h"

#include <mutex>
#include <regex>
#include <unordered_map>

#include "app/bible/translations.h"

namespace tavonel::bible {

namespace {

// Aliases go into the map as written, so they must already have the form bookKey gives: lower-case
// letters and digits, with no spaces or dots.
struct Row {
  const char* name;
  int32_t chapters;
  std::vector<const char*> aliases;
};

const std::vector<Row>& rows() {
  // The order is part of the data. Moving a row would renumber the books after it, and it also
  // decides which book wins when a short prefix fits several.
  static const std::vector<Row> table = {
      {"Genesis", 50, {"gen", "ge", "gn"}},
      {"Exodus", 40, {"ex", "exo", "exod"}},
      {"Leviticus", 27, {"lev", "le", "lv"}},
      {"Numbers", 36, {"num", "nu", "nm", "nb"}},
      {"Deuteronomy", 34, {"deut", "deu", "dt"}},
      {"Joshua", 24, {"josh", "jos", "jsh"}},
      {"Judges", 21, {"judg", "jdg", "jg", "jdgs"}},
      {"Ruth", 4, {"rth", "ru"}},
      {"1 Samuel", 31, {"1sam", "1sa", "1sm", "1s"}},
      {"2 Samuel", 24, {"2sam", "2sa", "2sm", "2s"}},
      {"1 Kings", 22, {"1kgs", "1ki", "1kg", "1k"}},
      {"2 Kings", 25, {"2kgs", "2ki", "2kg", "2k"}},
      {"1 Chronicles", 29, {"1chr", "1ch", "1chron"}},
      {"2 Chronicles", 36, {"2chr", "2ch", "2chron"}},
      {"Ezra", 10, {"ezr"}},
      {"Nehemiah", 13, {"neh", "ne"}},
      {"Esther", 10, {"est", "esth", "es"}},
      {"Job", 42, {"jb"}},
      {"Psalms", 150, {"ps", "psa", "psalm", "pss", "psm"}},
      {"Proverbs", 31, {"prov", "pro", "prv", "pr", "proverb"}},
      {"Ecclesiastes", 12, {"eccl", "ecc", "ec", "qoh"}},
      {"Song of Solomon", 8, {"song", "sos", "ss", "so", "songofsongs", "canticles"}},
      {"Isaiah", 66, {"isa", "is"}},
      {"Jeremiah", 52, {"jer", "je", "jr"}},
      {"Lamentations", 5, {"lam", "la", "lamentation"}},
      {"Ezekiel", 48, {"ezek", "eze", "ezk"}},
      {"Daniel", 12, {"dan", "da", "dn"}},
      {"Hosea", 14, {"hos", "ho"}},
      {"Joel", 3, {"jl"}},
      {"Amos", 9, {"am"}},
      {"Obadiah", 1, {"obad", "ob"}},
      {"Jonah", 4, {"jon", "jnh"}},
      {"Micah", 7, {"mic", "mc"}},
      {"Nahum", 3, {"nah", "na"}},
      {"Habakkuk", 3, {"hab", "hb"}},
      {"Zephaniah", 3, {"zeph", "zep", "zp"}},
      {"Haggai", 2, {"hag", "hg"}},
      {"Zechariah", 14, {"zech", "zec", "zc"}},
      {"Malachi", 4, {"mal", "ml"}},
      {"Matthew", 28, {"matt", "mat", "mt"}},
      {"Mark", 16, {"mrk", "mar", "mk", "mr"}},
      {"Luke", 24, {"luk", "lk"}},
      {"John", 21, {"jn", "jhn", "joh"}},
      {"Acts", 28, {"act", "ac"}},
      {"Romans", 16, {"rom", "ro", "rm", "roman"}},
      {"1 Corinthians", 16, {"1cor", "1co"}},
      {"2 Corinthians", 13, {"2cor", "2co"}},
      {"Galatians", 6, {"gal", "ga", "galatian"}},
      {"Ephesians", 6, {"eph", "ephes", "ephesian"}},
      {"Philippians", 4, {"phil", "php", "pp", "philippian", "philippines", "phillipians"}},
      {"Colossians", 4, {"col", "colossian"}},
      {"1 Thessalonians", 5, {"1thess", "1th", "1thes"}},
      {"2 Thessalonians", 3, {"2thess", "2th", "2thes"}},
      {"1 Timothy", 6, {"1tim", "1ti"}},
      {"2 Timothy", 4, {"2tim", "2ti"}},
      {"Titus", 3, {"tit", "ti"}},
      {"Philemon", 1, {"philem", "phm", "phlm"}},
      {"Hebrews", 13, {"heb", "hebrew"}},
      {"James", 5, {"jas", "jm"}},
      {"1 Peter", 5, {"1pet", "1pe", "1pt", "1p"}},
      {"2 Peter", 3, {"2pet", "2pe", "2pt", "2p"}},
      {"1 John", 5, {"1jn", "1jo", "1jhn"}},
      {"2 John", 1, {"2jn", "2jo", "2jhn"}},
      {"3 John", 1, {"3jn", "3jo", "3jhn"}},
      {"Jude", 1, {"jud", "jd"}},
      {"Revelation", 22, {"rev", "re", "rv", "revelations", "apocalypse"}},
  };
  return table;
}

const std::unordered_map<std::string, int32_t>& aliasMap() {
  static const std::unordered_map<std::string, int32_t> map = [] {
    std::unordered_map<std::string, int32_t> m;
    int32_t n = 0;
    for (const Row& r : rows()) {
      ++n;
      // emplace keeps an existing entry, so if two books claim the same key the earlier one holds
      // it.
      m.emplace(bookKey(r.name), n);
      for (const char* a : r.aliases) m.emplace(a, n);
    }
    return m;
  }();
  return map;
}

// Index i belongs to book i + 1, which bookFromKey relies on.
const std::vector<std::string>& nameKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const Row& r : rows()) k.push_back(bookKey(r.name));
    return k;
  }();
  return keys;
}

bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The leading ordinal of a book name as the pattern
// ^(1st|2nd|3rd|first|second|third|iii|ii|i|1|2|3)\s*(.+)$ takes it, alternatives left to right: the
// text rewritten as the ordinal's digit and the rest, or empty when there is nothing to rewrite.
std::string ordinalRewrite(const std::string& text) {
  static const std::pair<const char*, char> kAlternatives[] = {
      {"1st", '1'},   {"2nd", '2'},    {"3rd", '3'}, {"first", '1'}, {"second", '2'}, {"third", '3'},
      {"iii", '3'},   {"ii", '2'},     {"i", '1'},   {"1", '1'},     {"2", '2'},      {"3", '3'}};
  // Longer words come before their own beginnings, "iii" before "ii" before "i"; otherwise "iii
  // john" would be taken as 1 followed by "ii john".
  for (const auto& [word, digit] : kAlternatives) {
    const size_t n = std::char_traits<char>::length(word);
    if (text.compare(0, n, word) != 0) continue;
    size_t i = n;
    while (i < text.size() && isRegexSpace(text[i])) ++i;
    if (i == text.size()) {
      // For "ii" the second numeral uses up the whole text, so the loop goes on to "i" and gives
      // "1i".
      if (i == n) continue;  // nothing left for the rest: the next alternative is tried
      return {};             // the rest is one white-space character, not a letter
    }
    const char first = text[i];
    if (first < 'a' || first > 'z') return {};
    // The white space after the ordinal is dropped: "second kings" becomes "2kings".
    return std::string(1, digit) + text.substr(i);
  }
  return {};
}

// An exact alias wins, then the first book in table order whose name starts with the key. "jo" is
// no alias, so it gives Joshua, 6, ahead of Job and John.
int32_t bookFromKey(const std::string& key) {
  if (key.empty()) return 0;
  const auto& map = aliasMap();
  if (const auto it = map.find(key); it != map.end()) return it->second;
  const bool digit = key[0] >= '0' && key[0] <= '9';
  // A leading digit says little about the book, so such keys need three characters and plain ones
  // two. Shorter keys count only as exact aliases: "1s" is found, "1j" is not.
  if (key.size() < (digit ? 3u : 2u)) return 0;
  const auto& keys = nameKeys();
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i].compare(0, key.size(), key) == 0) return static_cast<int32_t>(i + 1);
  return 0;
}

}  // namespace

const std::vector<BookInfo>& bibleBooks() {
  static const std::vector<BookInfo> books = [] {
    std::vector<BookInfo> b;
    int32_t n = 0;
    for (const Row& r : rows()) b.push_back({++n, r.name, r.chapters});
    return b;
  }();
  return books;
}

size_t bookAliasCount() { return aliasMap().size(); }

// Keeps only ASCII letters and digits, so spacing and punctuation make no difference: "Song of
// Solomon" gives "songofsolomon". Text without any such character gives an empty key.
std::string bookKey(std::string_view text) {
  std::string out;
  for (char c : toLowerAscii(text))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  return out;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Returns the book's number or 0. Dots count as spaces, so "1. Sam." becomes "1 sam", whose key
// "1sam" is an alias of book 9.
int32_t bookFromName(std::string_view text) {
  std::string lower = toLowerAscii(text);
  for (char& c : lower)
    if (c == '.') c = ' ';
  std::string joined;
  for (const std::string& w : splitWords(lower)) {
    if (!joined.empty()) joined.push_back(' ');
    joined += w;
  }
  const auto& map = aliasMap();
  // The whole name is looked up before any ordinal is split off. Otherwise "is" would be rewritten
  // to "1s" and give 1 Samuel instead of Isaiah.
  if (const auto it = map.find(bookKey(joined)); it != map.end()) return it->second;
  const std::string rewritten = ordinalRewrite(joined);
  if (!rewritten.empty()) {
    if (const int32_t b = bookFromKey(bookKey(rewritten))) return b;
    // "Isai 53:5": the "i" was no ordinal, so the original text is tried as well.
  }
  return bookFromKey(bookKey(joined));
}

// Returns a default Reference when the text does not parse, the book is unknown or the chapter is
// out of range. Verse numbers are not checked against the book, since the table knows only chapter
// counts.
Reference parseBibleReference(std::string_view input) {
  std::string text;
  text.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    // An en or em dash is three bytes in UTF-8, E2 80 93 or E2 80 94. Both become '-', the only
    // range sign the pattern knows; skipping 2 here plus the loop's own step passes all three
    // bytes.
    if (i + 2 < input.size() && input[i] == '\xE2' && input[i + 1] == '\x80' &&
        (input[i + 2] == '\x93' || input[i + 2] == '\x94')) {
      text.push_back('-');
      i += 2;
      continue;
    }
    text.push_back(input[i]);
  }
  size_t a = 0, b = text.size();
  while (a < b && isRegexSpace(text[a])) ++a;
  while (b > a && isRegexSpace(text[b - 1])) --b;
  text = text.substr(a, b - a);
  if (text.empty()) return {};
  // Group 1 is the book, 2 to 4 are chapter, verse and range end, and 5 and 6 are verse and end
  // when no chapter is given, as in "Jude v5". The book part is matched lazily so that a following
  // "v" can be read as the verse mark. The pattern is compiled once, on the first call.
  static const std::regex pattern(
      R"(^((?:[1-3]|i{1,3}|1st|2nd|3rd|first|second|third)?\s*[a-z][a-z .]*?)\s*(?:(\d+)(?:\s*(?:[:.,]|\s|v(?:erse)?s?)\s*(\d+)(?:\s*-\s*(\d+))?)?|v(?:erse)?s?\s*(\d+)(?:\s*-\s*(\d+))?)?\s*$)",
      std::regex::ECMAScript | std::regex::icase);
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) return {};
  const int32_t book = bookFromName(m[1].str());
  if (book == 0) return {};
  const int32_t chapters = bibleBooks()[static_cast<size_t>(book - 1)].chapters;
  auto value = [&m](int g) -> int32_t {
    if (!m[g].matched) return 0;
    const std::string s = m[g].str();
    // Nine digits always fit an int32_t. Longer runs are replaced by one huge number, so stol
    // can't overflow and such a chapter fails the range check.
    if (s.size() > 9) return 1000000000;  // beyond any chapter or verse
    return static_cast<int32_t>(std::stol(s));
  };
  // A bare book name means its first chapter, and verse 0 stands for the whole chapter.
  int32_t n = 1, verse = 0, end = 0;
  bool verseGiven = false;
  if (m[2].matched) {
    n = value(2);
    verse = value(3);
    end = value(4);
    verseGiven = m[3].matched;
  } else {
    verse = value(5);
    end = value(6);
    verseGiven = m[5].matched;
  }
  Reference r;
  r.book = book;
  // In a one-chapter book a lone number above 1 is a verse: "Jude 5" is chapter 1, verse 5. "Jude
  // 1" stays chapter 1, and "Jude 1:5" goes the ordinary way.
  if (chapters == 1 && m[2].matched && !verseGiven && n > 1) {
    r.chapter = 1;
    r.verse = n;
  } else {
    r.chapter = n;
    r.verse = verse;
    if (r.chapter < 1 || r.chapter > chapters) return {};
  }
  // A range that runs backwards loses its end: "John 3:16-12" gives just verse 16, while "3:16-18"
  // keeps 18.
  r.verseEnd = r.verse != 0 && end >= r.verse ? end : 0;
  return r;
}

// A non-empty nameOverride replaces the table's English name, for instance with a translation's
// own. A book number outside the table is tolerated and, without an override, leaves the name
// empty.
std::string formatReference(const Reference& ref, const std::string& nameOverride) {
  const bool canonical = ref.book >= 1 && ref.book <= static_cast<int32_t>(bibleBooks().size());
  std::string name = !nameOverride.empty() ? nameOverride
                     : canonical           ? bibleBooks()[static_cast<size_t>(ref.book - 1)].name
                                           : std::string();
  if (ref.verse == 0) return name + " " + std::to_string(ref.chapter);
  std::string out = name + " ";
  // One-chapter books are written without the chapter, "Jude 5" rather than "Jude 1:5", which
  // parseBibleReference reads back as verse 5. This goes by book number, so it also holds under an
  // override name.
  if (canonical && bibleBooks()[static_cast<size_t>(ref.book - 1)].chapters == 1) out += std::to_string(ref.verse);
  else out += std::to_string(ref.chapter) + ":" + std::to_string(ref.verse);
  if (ref.verseEnd != 0) out += "-" + std::to_string(ref.verseEnd);
  return out;
}

}  // namespace tavonel::bible
