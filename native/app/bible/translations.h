#pragma once
// Bible translations: JSON files, one translation each, found in an ordered list of folders.
//
//   scanBibleTranslations (folders)        every "*.json" with a usable id, first folder wins; reads only
//                                          the first 256 KiB of each file for its two names
//   loadBibleTranslation (info, out, err)  the whole file into a Bible (books, chapters, verses)
//   findBook / findChapter                 lookups in a loaded translation
//   searchBible (books, query, max, hits)  every verse holding all the query's words; the count is all
//                                          matches, the hit list at most `max`
//   cleanVerseText, readJsonStringField, jsonToInt, toUpperAscii, toLowerAscii   the text helpers
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::bible {

struct TranslationInfo {
  std::string id;         // the file's stem, lower-cased, only a-z 0-9 - _
  std::string name;       // the file's "name", else the upper-cased id
  std::string shortName;  // the file's "shortname", else the upper-cased id
  std::filesystem::path path;
};

struct Verse {
  int32_t number = 0;
  std::string text;
  std::string lowerText;  // for the search only
};

struct Book {
  int32_t number = 0;
  std::string name;
  std::map<int32_t, std::vector<Verse>> chapters;
};

struct Bible {
  std::string id, name, shortName;
  std::vector<Book> books;  // ascending number, never empty once loaded
};

struct SearchHit {
  int32_t book = 0, chapter = 0, verse = 0;
  std::string bookName;
  std::string text;
};

// A folder that cannot be stepped through raises std::filesystem::filesystem_error.
std::vector<TranslationInfo> scanBibleTranslations(const std::vector<std::filesystem::path>& folders);
// False with the reason in `error` (when given); `out` then stays as it was.
bool loadBibleTranslation(const TranslationInfo& info, Bible& out, std::string* error = nullptr);

const Book* findBook(const std::vector<Book>& books, int32_t number);
const std::vector<Verse>* findChapter(const std::vector<Book>& books, int32_t number, int32_t chapter);
int32_t searchBible(const std::vector<Book>& books, std::string_view query, int32_t maxHits,
                    std::vector<SearchHit>* hits);

std::string cleanVerseText(std::string_view text);
std::string readJsonStringField(std::string_view text, std::string_view key);
int32_t jsonToInt(const nlohmann::json& value);
std::string toUpperAscii(std::string_view text);
std::string toLowerAscii(std::string_view text);
// The id a file of this stem gets (empty: the file is not listed).
std::string translationId(const std::filesystem::path& file);

}  // namespace tavonel::bible
