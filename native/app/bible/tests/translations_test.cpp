/*
 * Checks the way of a translation from a file on disk to verses that can be looked up and
 * searched. scanBibleTranslations lists the files with an id and names, loadBibleTranslation turns
 * one list entry into a Bible, and findBook, findChapter and searchBible work on its books. The
 * tests write small files into temporary folders of their own or build the books by hand; the last
 * one reads the King James text made by the build and is compiled when TAVONEL_BUILT_KJV is
 * defined.
 */
#include "app/bible/translations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "sys/tests/temp_folder.h"

namespace tavonel::bible {
namespace {

using nlohmann::json;

// KJV.json sorts before kjv.json ("K" is 0x4B, "k" 0x6B) and takes the id kjv, so the second file
// and the one in b are passed over. notes.txt, the file in sub and the name without ASCII letters
// or digits give no entry. The test needs a file system that tells upper from lower case.
TEST(BibleFiles, ScanOrderFirstFolderWinsAndIdsFromStems) {
  systest::TempFolder a, b;
  a.write("kjv.json", R"({"name":"King James","shortname":"KJV","verses":[]})");
  a.write("My Bible (2).json", "{}");
  a.write("KJV.json", R"({"name":"Second in its folder"})");
  a.write("notes.txt", "{}");
  a.write("\xc3\xa9.json", "{}");
  a.write("sub/asv.json", "{}");
  b.write("kjv.json", R"({"name":"Later folder"})");
  b.write("asv.JSON", R"({"shortname":""})");
  const auto list = scanBibleTranslations({"", a.path / "missing", a.path, b.path});
  ASSERT_EQ(list.size(), 3u);
  // Within a folder by file name as bytes: upper case before lower case.
  EXPECT_EQ(list[0].id, "kjv");
  EXPECT_EQ(list[0].name, "Second in its folder");
  EXPECT_EQ(list[0].shortName, "KJV");
  // The id keeps letters, in lower case, and digits, so the space and brackets go. With no name in
  // the file, the id in capitals serves as the name.
  EXPECT_EQ(list[1].id, "mybible2");
  EXPECT_EQ(list[1].name, "MYBIBLE2");
  EXPECT_EQ(list[2].id, "asv");
  EXPECT_EQ(list[2].shortName, "ASV") << "an empty short name falls back";
  EXPECT_EQ(list[2].path, b.path / "asv.JSON");
}

TEST(BibleFiles, NameReaderIsTolerantAndSurvivesLongValues) {
  EXPECT_EQ(readJsonStringField(R"({"shortname":"S","name" : "A \"quoted\" name"})", "name"), "A \"quoted\" name");
  EXPECT_EQ(readJsonStringField(R"({"meta":{"name":"deep"}})", "name"), "deep");
  // A "name" that is no string is passed over and the search goes on, into nested objects too. An
  // empty result stands alike for a value of another type, a bad escape and a string without its
  // end.
  EXPECT_EQ(readJsonStringField(R"({"name": 5, "x": {"name":"later"}})", "name"), "later");
  EXPECT_EQ(readJsonStringField(R"({"name": 5})", "name"), "");
  EXPECT_EQ(readJsonStringField(R"({"name":"bad \q escape"})", "name"), "");
  EXPECT_EQ(readJsonStringField(R"({"name":"\u00e9t\u00e9"})", "name"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(readJsonStringField(R"({"name":"cut short)", "name"), "");
  // A value longer than the 256 KiB the scan reads is cut off and so not found; a long one inside is.
  systest::TempFolder f;
  // 256 KiB is 262144 bytes: the value of 300000 letters loses its closing quote, so the stem in
  // capitals is used, while 200000 letters fit. big.json sorts first and is list[0].
  f.write("long.json", "{\"name\":\"" + std::string(300000, 'x') + "\"}");
  f.write("big.json", "{\"name\":\"" + std::string(200000, 'y') + "\"}");
  const auto list = scanBibleTranslations({f.path});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name.size(), 200000u);
  EXPECT_EQ(list[1].name, "LONG");
}

TEST(BibleFiles, JsonToInt) {
  // A string must be a number to its last character: " -7" gives -7, but "4 " and "43a" give 0.
  // Fractions are cut toward zero. 0 stands for failure as well, and the loader test below expects
  // entries whose book or chapter reads as 0 to be dropped.
  const std::pair<json, int32_t> cases[] = {
      {43, 43},        {"43", 43}, {" -7", -7},  {"+5", 5},   {"43a", 0}, {"", 0},    {" ", 0},
      {true, 0},       {nullptr, 0}, {3.9, 3},   {-3.9, -3},  {json::array(), 0}, {json::object(), 0},
      {"99999999999", 0}, {"4 ", 0}};
  for (const auto& [v, want] : cases) EXPECT_EQ(jsonToInt(v), want) << v.dump();
}

TEST(BibleFiles, LoaderSentencesAndShapes) {
  systest::TempFolder f;
  auto load = [&](const std::string& name, const std::string& text, Bible& out, std::string& error) {
    TranslationInfo info{translationId(name), "N", "S", f.write(name, text)};
    return loadBibleTranslation(info, out, &error);
  };
  Bible b;
  std::string error;
  EXPECT_FALSE(loadBibleTranslation({"gone", "G", "G", f.path / "gone.json"}, b, &error));
  EXPECT_EQ(error, "can't open " + (f.path / "gone.json").string());
  EXPECT_FALSE(load("bad.json", "{\"verses\": [", b, error));
  EXPECT_EQ(error, "bad.json is not valid JSON");
  EXPECT_FALSE(load("obj.json", R"({"verses": {"book":1}})", b, error));
  EXPECT_EQ(error, "obj.json has no verses");
  EXPECT_FALSE(load("skip.json", R"([{"book":"43a","chapter":1,"verse":1}, 5, {"book":1,"chapter":0,"verse":1}])", b, error));
  EXPECT_EQ(error, "skip.json has no verses");
  EXPECT_TRUE(b.books.empty()) << "a failed load leaves the Bible as it was";

  // A byte-order mark, a top-level array, reversed and duplicate verses, interleaved books.
  ASSERT_TRUE(load("arr.json",
                   "\xEF\xBB\xBF[{\"book\":43,\"chapter\":3,\"verse\":17,\"text\":\"second\"},"
                   "{\"book\":1,\"chapter\":\"1\",\"verse\":1,\"text\":\"In the <i>beginning</i> God \xc2\xb6  created\","
                   "\"book_name\":\"Genesis\"},"
                   "{\"book\":43,\"chapter\":3.9,\"verse\":16,\"text\":\"first\",\"book_name\":\"Later\"},"
                   "{\"book\":43,\"chapter\":3,\"verse\":16,\"text\":\"again\"},"
                   "{\"book\":67,\"chapter\":1,\"verse\":1}]",
                   b, error))
      << error;
  // Books come out by number, 1, 43, 67, though the file starts with 43. Number 67 is kept
  // although it lies past the 66 usual books.
  ASSERT_EQ(b.books.size(), 3u);
  EXPECT_EQ(b.books[0].name, "Genesis");
  EXPECT_EQ(b.books[0].chapters.at(1)[0].text, "In the beginning God created");
  EXPECT_EQ(b.books[1].name, "Book 43") << "the first verse of the book names it";
  // Chapter 3.9 is cut to 3, so three verses meet here. They are sorted by number, and the two
  // numbered 16 keep their file order.
  const auto& ch = b.books[1].chapters.at(3);
  ASSERT_EQ(ch.size(), 3u);
  EXPECT_EQ(ch[0].text, "first");
  EXPECT_EQ(ch[1].text, "again");
  EXPECT_EQ(ch[2].text, "second");
  EXPECT_EQ(b.books[2].number, 67);
  EXPECT_EQ(b.books[2].chapters.at(1)[0].text, "") << "a verse without text is kept";
  // Compares addresses: findChapter points into the books it is given, not to a copy, so its
  // result is good just as long as they stay unchanged.
  EXPECT_EQ(findChapter(b.books, 43, 3), &ch);
  EXPECT_EQ(findChapter(b.books, 43, 4), nullptr);
  EXPECT_EQ(findBook(b.books, 2), nullptr);

  Bible o;
  ASSERT_TRUE(load("o.json", R"({"verses":[{"book":2,"chapter":1,"verse":1,"text":"x"}]})", o, error));
  EXPECT_EQ(o.id, "o");
  EXPECT_EQ(o.shortName, "S");
}

TEST(BibleFiles, VerseTextCleaning) {
  // "a < b" keeps its sign because no tag closes. Brackets go but the words in them stay, and so
  // does no space before a comma, full stop, question or exclamation mark.
  const std::pair<const char*, const char*> cases[] = {
      {"In the <i>beginning</i> God \xc2\xb6 created", "In the beginning God created"},
      {"  word ,  next .  ", "word, next."},
      {"a < b", "a < b"},
      {"[Selah] {x} \xe2\x80\xb9said\xe2\x80\xba", "Selah x said"},
      {"\xc2\xb6\n  Then", "Then"},
      {"who ? yes !", "who? yes!"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanVerseText(in), want) << in;
}

TEST(BibleFiles, WordSearch) {
  Bible b;
  b.books.push_back({1, "Genesis", {}});
  b.books.push_back({2, "Exodus", {}});
  for (int v = 1; v <= 200; ++v) {
    const std::string t = v % 2 ? "Love and joy, everlasting" : "Beloved, enjoy it";
    // The third field is the lower-case text, filled by hand because the loader is not used. The
    // odd verses, 100 of the 200, say "everlasting", and the verses are split evenly between the
    // two books.
    b.books[v <= 100 ? 0 : 1].chapters[1].push_back({v, t, toLowerAscii(t)});
  }
  b.books[0].chapters[2].push_back({1, "Only love here", "only love here"});
  std::vector<SearchHit> hits;
  // Both words must occur, and case does not matter. "Beloved, enjoy it" holds "love" and "joy";
  // the verse in chapter 2 lacks "joy" and is not counted. The return value counts all 200 matches
  // while the list stops at 80.
  EXPECT_EQ(searchBible(b.books, "LOVE, joy", 80, &hits), 200) << "inside longer words as well";
  EXPECT_EQ(hits.size(), 80u);
  EXPECT_EQ(hits[0].bookName, "Genesis");
  EXPECT_EQ(hits[0].text, "Love and joy, everlasting");
  EXPECT_EQ(searchBible(b.books, "only", 80, &hits), 1);
  EXPECT_EQ(hits[0].chapter, 2);
  EXPECT_EQ(searchBible(b.books, "a b c", 80, &hits), 0);
  EXPECT_TRUE(hits.empty());
  EXPECT_EQ(searchBible(b.books, ",.;", 80, nullptr), 0);
  EXPECT_EQ(searchBible(b.books, "e.v.e.r", 80, nullptr), 100) << "punctuation is dropped inside a word";
}

#ifdef TAVONEL_BUILT_KJV
// The translation the build makes from Debian's King James text: every book, in order, with its names,
// and the verses where a reader looks for them.
TEST(BibleFiles, TheBuiltInKingJamesTranslation) {
  const auto list = scanBibleTranslations({std::filesystem::path(TAVONEL_BUILT_KJV).parent_path()});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "kjv");
  EXPECT_EQ(list[0].shortName, "KJV");
  Bible b;
  std::string error;
  ASSERT_TRUE(loadBibleTranslation(list[0], b, &error)) << error;
  ASSERT_EQ(b.books.size(), 66u);
  EXPECT_EQ(b.books.front().name, "Genesis");
  EXPECT_EQ(b.books.back().name, "Revelation");
  struct Case {
    int book, chapter, verse;
    const char* starts;
  };
  for (const Case& c : {Case{1, 1, 1, "In the beginning God created the heaven and the earth."},
                        Case{43, 3, 16, "For God so loved the world"}, Case{19, 119, 176, "I have gone astray"},
                        Case{66, 22, 21, "The grace of our Lord Jesus Christ"}}) {
    const auto* chapter = findChapter(b.books, c.book, c.chapter);
    ASSERT_NE(chapter, nullptr) << c.book << " " << c.chapter;
    const auto v = std::find_if(chapter->begin(), chapter->end(), [&](const Verse& x) { return x.number == c.verse; });
    ASSERT_NE(v, chapter->end()) << c.book << " " << c.chapter << ":" << c.verse;
    // rfind from position 0 can match just at the start, so a result of 0 means the verse begins
    // with these words.
    EXPECT_EQ(v->text.rfind(c.starts, 0), 0u) << v->text;
  }
  EXPECT_EQ(findBook(b.books, 19)->chapters.size(), 150u);
}
#endif

}  // namespace
}  // namespace tavonel::bible
