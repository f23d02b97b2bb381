// Feeds whole translation files to the Bible's reader, the way a file dropped into the translations
// folder reaches it: the folder scan (names from the file's head), the full load, the lookups and the
// verse search. The same bytes are also typed as a reference. Beyond the sanitizers it checks what the
// dock relies on: a failed load leaves the shown translation untouched, a loaded one has its books,
// chapters and verses numbered from 1 in ascending order with cleaned texts, and a word of a verse
// finds that verse.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/bible/references.h"
#include "app/bible/translations.h"
#include "sys/tests/fuzz_check.h"

namespace {

void check(bool ok, const char* what) { systest::fuzzCheck("bible_translation_fuzz", ok, what); }

// The first run of at least two ASCII letters or digits: a word the search must find again.
std::string firstWord(std::string_view text) {
  std::string word;
  for (char ch : text) {
    const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (letter) {
      word.push_back(ch);
    } else if (word.size() >= 2) {
      return word;
    } else {
      word.clear();
    }
  }
  return word.size() >= 2 ? word : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  using namespace tavonel::bible;
  static const fs::path folder = [] {
    const auto d = fs::temp_directory_path() / ("tavonel-bible-fuzz-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  static const std::string file = (folder / "Fuzz.json").string();
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  const std::vector<TranslationInfo> found = scanBibleTranslations({folder});
  check(found.size() == 1 && found[0].id == "fuzz", "the file is listed once under its lower-cased stem");
  check(!found[0].name.empty() && !found[0].shortName.empty(), "a listed translation always has both names");

  Bible shown;
  shown.id = "shown";
  shown.books.push_back(Book{7, "Kept", {}});
  std::string error;
  if (!loadBibleTranslation(found[0], shown, &error)) {
    check(!error.empty(), "a refused file says why");
    check(shown.id == "shown" && shown.books.size() == 1 && shown.books[0].name == "Kept",
          "a refused file leaves the shown translation as it was");
  } else {
    check(shown.id == "fuzz" && !shown.books.empty(), "a loaded translation has books");
    int32_t lastBook = 0;
    for (const Book& book : shown.books) {
      check(book.number > lastBook, "books ascend from 1 without repeats");
      lastBook = book.number;
      check(!book.chapters.empty() && book.chapters.begin()->first > 0, "chapters are numbered from 1");
      check(findBook(shown.books, book.number) == &book, "a book is found by its number");
      for (const auto& [chapter, verses] : book.chapters) {
        check(findChapter(shown.books, book.number, chapter) == &verses, "a chapter is found by its number");
        int32_t lastVerse = 0;
        for (const Verse& verse : verses) {
          check(verse.number > 0 && verse.number >= lastVerse, "verses are numbered from 1 in order");
          lastVerse = verse.number;
          const std::string& t = verse.text;
          check(t.find_first_of("[]{}") == std::string::npos, "brackets and braces are cleaned out");
          check(t.empty() || (t.front() != ' ' && t.back() != ' ' && t.find("  ") == std::string::npos),
                "a verse's spaces are single and inside it");
        }
      }
    }
    const Verse& first = shown.books.front().chapters.begin()->second.front();
    const std::string word = firstWord(first.text);
    if (!word.empty()) {
      std::vector<SearchHit> hits;
      const int32_t count = searchBible(shown.books, word, 3, &hits);
      check(count >= 1, "a word of a verse finds that verse");
      check(hits.size() == static_cast<size_t>(count < 3 ? count : 3), "the hit list holds at most the asked number");
    }
  }

  const std::string_view typed(reinterpret_cast<const char*>(data), size < 200 ? size : 200);
  const Reference ref = parseBibleReference(typed);
  if (ref.book != 0) {
    check(ref.book >= 1 && ref.book <= 66, "a reference names one of the 66 books");
    check(!formatReference(ref, "").empty(), "a reference can be written out");
  }
  return 0;
}
