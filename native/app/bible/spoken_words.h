#pragma once
// The words of the spoken Bible-reference parser: chapter, range and verse words, book ordinals, and
// the numbers as they are spoken, with the words a recogniser hears for them.
#include <map>
#include <set>
#include <string>

namespace tavonel::bible {

extern const std::set<std::string, std::less<>> chapterWords;
extern const std::set<std::string, std::less<>> rangeWords;
extern const std::set<std::string, std::less<>> verseWords;
extern const std::map<std::string, int, std::less<>> bookOrdinals;
extern const std::map<std::string, int, std::less<>> unitNumbers;
extern const std::map<std::string, int, std::less<>> teenNumbers;
extern const std::map<std::string, int, std::less<>> tensNumbers;
extern const std::map<std::string, std::string, std::less<>> spokenNumberHomophones;

}  // namespace tavonel::bible

// Finding the Bible references in a recogniser's transcript.
//
//   findSpokenReferences (text, partial)   the references said, in transcript order; with partial (the
//        transcript may still grow) a reference counts only once a word follows that cannot continue it
//   bibleVocabulary ()                     the recogniser's word list for references (sorted, unique)
//   matchSpokenBook / parseNumberWords / parseTensAndUnits / isNumberWord / fixNumberHomophone /
//   editDistance                           the steps, for the tests
//
// Recognisers spell numbers as words or digits, hear "to" for "two" and mangle book names, so the books
// carry extra spoken forms, long words match within a small edit distance, and number homophones are
// repaired where the context wants a number.
#include <vector>

#include "app/bible/references.h"

namespace tavonel::bible {

struct SpokenBook {
  int32_t book = 0;
  std::vector<std::string> words;
  int32_t ordinal = 0;
  std::string spokenName;  // extra forms: the spoken name of the book they stand for
};

struct BookMatch {
  int32_t book = 0;
  size_t next = 0;
};

struct NumberMatch {
  int32_t value = 0;
  size_t next = 0;
  bool ok = false;
};

extern const std::vector<std::string> commonSermonWords;

std::string spokenBookName(const std::string& canonical);
const std::vector<SpokenBook>& spokenBookTable();
int editDistance(const std::string& a, const std::string& b);
BookMatch matchSpokenBook(const std::vector<std::string>& words, size_t i);
bool isNumberWord(const std::string& word);
NumberMatch parseTensAndUnits(const std::vector<std::string>& words, size_t i);
NumberMatch parseNumberWords(const std::vector<std::string>& words, size_t i);
// context: "chapter", "verse" or "verse-direct" (the verse number straight after the chapter number).
void fixNumberHomophone(std::vector<std::string>& words, size_t i, const std::string& context);
std::vector<Reference> findSpokenReferences(const std::string& text, bool partial);
const std::vector<std::string>& bibleVocabulary();

}  // namespace tavonel::bible
