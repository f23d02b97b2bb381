#pragma once
// The 66 books by number, name, chapter count and common abbreviations, and the typed references on
// them ("John 3:16", "1 Cor 13:4-7", "Ps 23").
//
//   bibleBooks ()                  the canonical table, in number order
//   bookKey (text)                 lower-cased, only a-z and 0-9 kept ("1 Cor." -> "1cor")
//   splitWords (text)              the runs between spaces
//   bookFromName (text)            1..66, or 0
//   parseBibleReference (text)     a Reference; book 0 when the text is none
//   formatReference (ref, name)    "John 3:16-18", "Jude 5", "Psalms 23"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavonel::bible {

struct BookInfo {
  int32_t number = 0;
  std::string name;
  int32_t chapters = 0;
};

struct Reference {
  int32_t book = 0;  // 0: no reference
  int32_t chapter = 0;
  int32_t verse = 0;     // 0: the whole chapter
  int32_t verseEnd = 0;  // 0: no range
  bool verseWord = false;
  int32_t wordIndex = 0;
  bool operator==(const Reference&) const = default;
};

const std::vector<BookInfo>& bibleBooks();
// Every name and alias key with its book (257 keys).
size_t bookAliasCount();
std::string bookKey(std::string_view text);
std::vector<std::string> splitWords(std::string_view text);
int32_t bookFromName(std::string_view text);
Reference parseBibleReference(std::string_view text);
std::string formatReference(const Reference& ref, const std::string& nameOverride);

}  // namespace tavonel::bible
