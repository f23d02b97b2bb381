/*
 * Turns folders of JSON Bible files into a list of translations, and one chosen file into a book
 * tree held in memory. Scanning reads just the head of a file and finds two names by text search;
 * loading parses the whole file, cleans the verse texts and sorts them. Both skip entries they
 * can't use and go on with the rest. Search depends on the lower-cased copy that loading stores
 * beside the verse text. No state is kept between calls.
 */
#include "app/bible/translations.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

namespace tavonel::bible {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A file shorter than the limit sets the stream's fail bit, so the length comes from gcount() and
// not from the stream's state. A file that can't be opened gives an empty string. The text may
// stop in the middle of a token, which readJsonStringField has to cope with.
std::string readHead(const fs::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string out(limit, '\0');
  in.read(out.data(), static_cast<std::streamsize>(limit));
  out.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return out;
}

}  // namespace

// Bytes outside a-z pass unchanged, so UTF-8 text stays valid and keeps its length; accented
// letters are not converted.
std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// searchBible folds its query by this same ASCII rule. The two must stay alike, or words would no
// longer match the stored lowerText.
std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "King James (1769).json" becomes "kingjames1769". Different files can end in the same id, and a
// stem with no usable character gives an empty one; the scan handles both.
std::string translationId(const fs::path& file) {
  std::string id;
  for (char c : toLowerAscii(file.stem().string()))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') id.push_back(c);
  return id;
}

// A hand scanner rather than a regular expression: libstdc++'s matcher recurses once per character
// and a long "name" value would overflow the stack.
std::string readJsonStringField(std::string_view text, std::string_view key) {
  // The quotes are part of the search text, so looking for "name" does not stop inside "book_name"
  // or "shortname". Nesting is not looked at: the first usable match in the text wins.
  const std::string quoted = "\"" + std::string(key) + "\"";
  size_t from = 0;
  while (true) {
    const size_t at = text.find(quoted, from);
    if (at == std::string_view::npos) return {};
    from = at + 1;
    size_t i = at + quoted.size();
    while (i < text.size() && isSpace(static_cast<unsigned char>(text[i]))) ++i;
    // Without a colon the match was a value, not a key. In {"type":"name","name":"X"} the first
    // hit is followed by a comma, so the search moves on to the second.
    if (i >= text.size() || text[i] != ':') continue;
    ++i;
    while (i < text.size() && isSpace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] != '"') continue;
    const size_t start = ++i;
    bool closed = false;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\') {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // value. At the end of the text or before a line break there is nothing to escape, and the
        // value counts as unclosed.
        if (i + 1 >= text.size() || text[i + 1] == '\n' || text[i + 1] == '\r') break;
        i += 2;
        continue;
      }
      ++i;
    }
    if (!closed) continue;
    const std::string literal = "\"" + std::string(text.substr(start, i - start)) + "\"";
    // The JSON parser decodes the escapes. It is told not to throw, so a literal it rejects, such
    // as one holding a raw line break, gives an empty string and ends the search.
    const json value = json::parse(literal, nullptr, false);
    if (value.is_string()) return value.get<std::string>();
    return {};
  }
}

// Accepts numbers and numbers written as strings, since files differ in this. Other types give 0,
// which loadBibleTranslation treats as missing.
int32_t jsonToInt(const json& v) {
  if (v.is_number_integer()) return static_cast<int32_t>(v.get<int64_t>());
  if (v.is_number_unsigned()) return static_cast<int32_t>(v.get<uint64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Written as a negated range test so that NaN also gives 0. The cast drops the fraction, so
    // 2147483647.9 still fits and is let through.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return 0;
    return static_cast<int32_t>(d);
  }
  if (!v.is_string()) return 0;
  const std::string& s = v.get_ref<const std::string&>();
  size_t i = 0;
  while (i < s.size() && isSpace(static_cast<unsigned char>(s[i]))) ++i;
  size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  const size_t digits = j;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  // The digits must reach the end of the string: " 12" gives 12 and "+3" gives 3, but "12 ", "3a"
  // and "-" give 0.
  if (j == digits || j != s.size()) return 0;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise spoil a good number.
  errno = 0;
  const long long n = std::strtoll(s.c_str() + i, nullptr, 10);
  if (errno == ERANGE || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(n);
}

// Works in two passes: the first removes markup into a scratch string, the second settles the
// blanks this leaves. "the<i>beginning</i> , God" becomes "the beginning, God".
std::string cleanVerseText(std::string_view text) {
  std::string scratch;
  scratch.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '<') {
      // A tag becomes a blank so that the words on its two sides don't join. A "<" with no ">"
      // after it is kept as text.
      const size_t close = text.find('>', i + 1);
      if (close != std::string_view::npos) {
        scratch.push_back(' ');
        i = close + 1;
        continue;
      }
    }
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB6) {  // pilcrow
      i += 2;
      while (i < text.size() && isSpace(static_cast<unsigned char>(text[i]))) ++i;
      continue;
    }
    // These three-byte sequences are the UTF-8 forms of U+2039 and U+203A, the single angle
    // quotes. They vanish without leaving a blank.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xB9 || static_cast<unsigned char>(text[i + 2]) == 0xBA)) {
      i += 3;
      continue;
    }
    // Just the brackets go; the words between them stay, so "[was]" becomes "was".
    if (c == '[' || c == ']' || c == '{' || c == '}') {
      ++i;
      continue;
    }
    scratch.push_back(static_cast<char>(c));
    ++i;
  }
  std::string out;
  out.reserve(scratch.size());
  bool pendingSpace = false;
  for (char ch : scratch) {
    if (isSpace(static_cast<unsigned char>(ch))) {
      pendingSpace = true;
      continue;
    }
    // A run of blanks is written as one, and only when a further character follows, so neither end
    // of the text keeps any. None is written before closing punctuation.
    if (pendingSpace && !out.empty() && !std::strchr("!,.:;?", ch)) out.push_back(' ');
    pendingSpace = false;
    out.push_back(ch);
  }
  return out;
}

std::vector<TranslationInfo> scanBibleTranslations(const std::vector<fs::path>& folders) {
  std::set<std::string> seen;
  std::vector<TranslationInfo> result;
  for (const fs::path& folder : folders) {
    if (folder.empty()) continue;
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ec) continue;
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      // With an error code, an entry whose type can't be read is skipped instead of ending the
      // scan by an exception.
      std::error_code fileEc;
      if (!e.is_regular_file(fileEc) || fileEc) continue;
      if (toLowerAscii(e.path().extension().string()) == ".json") files.push_back(e.path());
    }
    // Directory order is unspecified. Sorting by file name makes the list stable and settles which
    // of two files with the same id in one folder is kept.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const fs::path& file : files) {
      const std::string id = translationId(file);
      // The id is claimed before the file is read, so a file without readable names is still
      // listed, under its upper-cased id.
      if (id.empty() || !seen.insert(id).second) continue;
      const std::string head = readHead(file, 262144);
      TranslationInfo info;
      info.id = id;
      info.name = readJsonStringField(head, "name");
      info.shortName = readJsonStringField(head, "shortname");
      if (info.name.empty()) info.name = toUpperAscii(id);
      if (info.shortName.empty()) info.shortName = toUpperAscii(id);
      info.path = file;
      result.push_back(std::move(info));
    }
  }
  return result;
}

bool loadBibleTranslation(const TranslationInfo& info, Bible& out, std::string* error) {
  std::ifstream in(info.path, std::ios::binary);
  if (!in) {
    if (error) *error = "can't open " + info.path.string();
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string fileName = info.path.filename().string();
  std::string_view body(text);
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  json doc = json::parse(body.begin(), body.end(), nullptr, false);
  // The parsed document owns its strings, so the raw text is freed before the book tree is built.
  // `body` points into that text and must not be used from here on.
  text.clear();
  text.shrink_to_fit();
  if (doc.is_discarded()) {
    if (error) *error = fileName + " is not valid JSON";
    return false;
  }
  // Two layouts are accepted: a bare array of verses, or an object with a "verses" array. Anything
  // else ends below as a file without verses.
  const json* verses = nullptr;
  if (doc.is_array()) verses = &doc;
  else if (doc.is_object()) {
    const auto it = doc.find("verses");
    if (it != doc.end() && it->is_array()) verses = &*it;
  }
  // The map gathers verses in whatever order the file has them and yields the books by ascending
  // number, as Bible::books promises.
  std::map<int32_t, Book> books;
  if (verses) {
    for (const json& e : *verses) {
      if (!e.is_object()) continue;
      auto number = [&e](const char* key) {
        const auto it = e.find(key);
        return it == e.end() ? 0 : jsonToInt(*it);
      };
      const int32_t b = number("book"), c = number("chapter"), v = number("verse");
      if (b <= 0 || c <= 0 || v <= 0) continue;
      auto [it, made] = books.try_emplace(b);
      Book& book = it->second;
      // The book's name comes from its first accepted verse; names on later verses are not looked
      // at.
      if (made) {
        book.number = b;
        const auto name = e.find("book_name");
        book.name = name != e.end() && name->is_string() ? name->get<std::string>() : "Book " + std::to_string(b);
      }
      Verse verse;
      verse.number = v;
      const auto t = e.find("text");
      verse.text = cleanVerseText(t != e.end() && t->is_string() ? std::string_view(t->get_ref<const std::string&>())
                                                                 : std::string_view());
      verse.lowerText = toLowerAscii(verse.text);
      book.chapters[c].push_back(std::move(verse));
    }
  }
  if (books.empty()) {
    if (error) *error = fileName + " has no verses";
    return false;
  }
  std::vector<Book> list;
  list.reserve(books.size());
  for (auto& [n, book] : books) {
    // The stable sort keeps verses with the same number in file order.
    for (auto& [c, vs] : book.chapters)
      std::stable_sort(vs.begin(), vs.end(), [](const Verse& a, const Verse& b) { return a.number < b.number; });
    list.push_back(std::move(book));
  }
  out.id = info.id;
  out.name = info.name;
  out.shortName = info.shortName;
  out.books = std::move(list);
  return true;
}

// The pointer leads into the caller's vector, so it holds only while that vector and its books are
// left unchanged. findChapter's result has the same limit.
const Book* findBook(const std::vector<Book>& books, int32_t number) {
  for (const Book& b : books)
    if (b.number == number) return &b;
  return nullptr;
}

const std::vector<Verse>* findChapter(const std::vector<Book>& books, int32_t number, int32_t chapter) {
  const Book* b = findBook(books, number);
  if (!b) return nullptr;
  const auto it = b->chapters.find(chapter);
  return it == b->chapters.end() ? nullptr : &it->second;
}

int32_t searchBible(const std::vector<Book>& books, std::string_view query, int32_t maxHits,
                    std::vector<SearchHit>* hits) {
  std::vector<std::string> words;
  std::string word;
  // Words under two bytes are dropped. The measure is bytes, so "a" goes while a single accented
  // letter in UTF-8 stays.
  auto endWord = [&] {
    if (word.size() >= 2) words.push_back(word);
    word.clear();
  };
  // Blanks alone split words. Other ASCII signs drop out without ending the word, so "3:16" is
  // searched as "316".
  for (char ch : query) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (isSpace(c)) {
      endWord();
      continue;
    }
    if (c >= 'A' && c <= 'Z') word.push_back(static_cast<char>(c - 'A' + 'a'));
    else if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'' || c == '-')
      word.push_back(static_cast<char>(c));
  }
  endWord();
  if (hits) hits->clear();
  if (words.empty()) return 0;
  int32_t count = 0;
  for (const Book& b : books)
    for (const auto& [c, verses] : b.chapters)
      for (const Verse& v : verses) {
        bool all = true;
        // Words match anywhere in the verse, in any order and also inside longer words: "love"
        // finds "beloved".
        for (const std::string& w : words)
          if (w.size() > v.lowerText.size() ||
              !memmem(v.lowerText.data(), v.lowerText.size(), w.data(), w.size())) {
            all = false;
            break;
          }
        if (!all) continue;
        ++count;
        // Counting goes on after the list is full. The signed comparison makes a zero or negative
        // maxHits collect nothing.
        if (hits && static_cast<int64_t>(hits->size()) < maxHits)
          hits->push_back({b.number, c, v.number, b.name, v.text});
      }
  return count;
}

}  // namespace tavonel::bible
