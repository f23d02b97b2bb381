/*
 * Checks how spoken words become Bible references, from the word tables up to whole transcripts.
 * The tables are compared in full first. findSpokenReferences is then run on sentences, and the
 * smaller jobs of reading numbers, repairing homophones and matching book names are checked on
 * word lists cut by splitWords. The cases stand in tables, most of them printing their input when
 * they fail, and no test needs another to run before it.
 */
#include "app/bible/spoken_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavonel::bible {
namespace {

TEST(BibleWords, SpokenReferenceWords) {
  using Words = std::set<std::string, std::less<>>;
  using Numbers = std::map<std::string, int, std::less<>>;
  EXPECT_EQ(chapterWords, (Words{"chapter", "chapters", "chap"}));
  EXPECT_EQ(rangeWords, (Words{"to", "through", "thru", "till", "until", "dash"}));
  // "and" counts as a verse word, which is how "jude and three" below gives Jude 3, yet between
  // two verses it makes a range: "john three sixteen and eighteen" gives 3:16-18.
  EXPECT_EQ(verseWords, (Words{"verse", "verses", "vs", "colon", "and", "from"}));
  EXPECT_EQ(bookOrdinals, (Numbers{{"1", 1}, {"i", 1}, {"first", 1}, {"1st", 1}, {"one", 1},
                                   {"2", 2}, {"ii", 2}, {"second", 2}, {"2nd", 2}, {"two", 2},
                                   {"3", 3}, {"iii", 3}, {"third", 3}, {"3rd", 3}, {"three", 3}}));
  EXPECT_EQ(unitNumbers, (Numbers{{"zero", 0}, {"oh", 0}, {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4},
                                  {"five", 5}, {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}}));
  EXPECT_EQ(teenNumbers, (Numbers{{"ten", 10}, {"eleven", 11}, {"twelve", 12}, {"thirteen", 13}, {"fourteen", 14},
                                  {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18},
                                  {"nineteen", 19}}));
  EXPECT_EQ(tensNumbers, (Numbers{{"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"fourty", 40}, {"fifty", 50},
                                  {"sixty", 60}, {"seventy", 70}, {"eighty", 80}, {"ninety", 90}}));
  // Maps a word to another word, not to a number, so a repair can replace it in the word list.
  // "to" is in rangeWords too, and its surroundings decide: "chapter to verse" is 2, "twenty eight
  // to thirty" is a range.
  EXPECT_EQ(spokenNumberHomophones,
            (std::map<std::string, std::string, std::less<>>{{"a", "eight"}, {"ate", "eight"}, {"for", "four"},
                                                              {"fore", "four"}, {"to", "two"}, {"too", "two"},
                                                              {"won", "one"}, {"tree", "three"}, {"free", "three"},
                                                              {"sex", "six"}, {"nein", "nine"}}));
}

}  // namespace
}  // namespace tavonel::bible

namespace tavonel::bible {
namespace {

// Puts the references found into one string, so a single comparison covers their count, order,
// text and place. Book numbers start at 1 and the table at 0: John, 43, is row 42.
std::string show(const std::vector<Reference>& refs) {
  std::string s;
  for (const Reference& r : refs)
    s += (s.empty() ? "" : "; ") + formatReference(r, bibleBooks()[static_cast<size_t>(r.book - 1)].name) +
         (r.verseWord ? " v" : "") + " @" + std::to_string(r.wordIndex);
  return s;
}

TEST(SpokenReferences, WhatIsHeardInATranscript) {
  struct Case {
    const char* text;
    bool partial;
    const char* found;  // references with "v" for a heard verse word and "@" the first word
  };
  // The number after @ counts words from 0, and "3:16" counts as two: in "john 3:16 and romans
  // 8:28 ok" romans is word 4. A bare "john three" is not taken, but "john chapter three" is, and
  // so is "psalm twenty three". "john twenty two verse one" finds nothing, as John ends at chapter
  // 21.
  const Case cases[] = {
      {"turn to john chapter three verse sixteen", false, "John 3:16 v @2"},
      {"john three sixteen", false, "John 3:16 @0"},
      {"romans eight twenty eight to thirty", false, "Romans 8:28-30 @0"},
      {"john three sixteen and eighteen", false, "John 3:16-18 @0"},
      {"first corinthians thirteen verse four", false, "1 Corinthians 13:4 v @0"},
      {"second corinthian five seventeen", false, "2 Corinthians 5:17 @0"},
      {"psalm one hundred and nineteen verse five", false, "Psalms 119:5 v @0"},
      {"psalm twenty three", false, "Psalms 23 @0"},
      {"psalm 119:105", false, "Psalms 119:105 @0"},
      {"jude verse three", false, "Jude 3 v @0"},
      {"jude and three", false, "Jude 3 v @0"},
      {"john chapter to verse for", false, "John 2:4 v @0"},
      {"john three for god so loved", false, ""},
      {"have a cook two three", false, "Habakkuk 2:3 @0"},
      {"havoc cook chapter one", false, "Habakkuk 1 @0"},
      {"galicians five twenty two", false, "Galatians 5:22 @0"},
      {"i think john three sixteen is", false, "John 3:16 @2"},
      {"john three", false, ""},
      {"john chapter three", false, "John 3 @0"},
      {"john twenty two verse one", false, ""},
      {"john 3:16 and romans 8:28 ok", false, "John 3:16 @0; Romans 8:28 @4"},
      {"one samuel seventeen", false, ""},
      {"first genesis one one", false, "Genesis 1:1 @1"},
      {"third kings two", false, ""},
      {"second kings two eleven", false, "2 Kings 2:11 @0"},
      {"third john verse four", false, "3 John 4 v @0"},
      {"revelation twenty one verse four", false, "Revelation 21:4 v @0"},
      {"revelatin twenty one four", false, "Revelation 21:4 @0"},  // a long name heard a letter short
      {"first thessaloniki four sixteen", false, "1 Thessalonians 4:16 @0"},
      {"ephesians too ate", false, "Ephesians 2:8 @0"},
      {"mark a hundred", false, ""},
      {"john 3 1000", false, ""},
      {"Turn with me to John, chapter three, verse sixteen.", false, "John 3:16 v @4"},
      // While the transcript may still grow, a reference waits for a word that cannot continue it.
      {"john three sixteen", true, ""},
      {"john three sixteen twenty", true, ""},
      {"john three sixteen to", true, ""},
      {"john three sixteen for god", true, "John 3:16 @0"},
      {"turn to john chapter three verse sixteen", true, ""},
      {"turn to john chapter three verse sixteen please", true, "John 3:16 v @2"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(findSpokenReferences(c.text, c.partial)), c.found) << c.text;
}

// parseNumberWords takes a word list and a start index and gives ok, the value and next, the index
// of the first word it did not use. A bare "hundred" is 100, and in "ninety zero" the zero adds
// nothing to 90.
TEST(SpokenReferences, NumbersUpTo999) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"a hundred and nineteen", 119}, {"one hundred nineteen", 119}, {"hundred", 100},   {"twenty three", 23},
      {"316", 316},                    {"nine hundred ninety nine", 999}, {"seven", 7},   {"forty", 40},
      {"fourty two", 42},              {"thirteen", 13},               {"two hundred and", 200},
      {"ninety zero", 90}};
  for (const auto& [text, value] : cases) {
    const NumberMatch m = parseNumberWords(splitWords(text), 0);
    EXPECT_TRUE(m.ok) << text;
    EXPECT_EQ(m.value, value) << text;
  }
  for (const char* text : {"zero", "oh", "1000", "word", "oh hundred", "and"})
    EXPECT_FALSE(parseNumberWords(splitWords(text), 0).ok) << text;
  // All four words belong to 119, so next is 4. In the check after it, "and" is followed by no
  // number and is left over: next is 2, just past "hundred".
  EXPECT_EQ(parseNumberWords(splitWords("a hundred and nineteen"), 0).next, 4u);
  EXPECT_EQ(parseNumberWords(splitWords("two hundred and the"), 0).next, 2u) << "an and before no number stays";
}

TEST(SpokenReferences, HomophonesAreRepairedByContext) {
  struct Case {
    const char* words;
    size_t at;
    const char* context;
    const char* after;
  };
  // In the context "chapter", "to" turns into "two" before "verse" but stays before "god". "for
  // god" becomes "four" under "verse" and stays under "verse-direct", where "tree" is still
  // repaired. As the last word, "for" stays under "chapter" while "a" under "verse" becomes
  // "eight".
  const Case cases[] = {
      {"to verse", 0, "chapter", "two"},      {"to god", 0, "chapter", "to"},
      {"for sixteen", 0, "chapter", "four"},  {"for", 0, "chapter", "for"},
      {"for god", 0, "verse", "four"},        {"for god", 0, "verse-direct", "for"},
      {"tree god", 0, "verse-direct", "three"}, {"a", 0, "verse", "eight"},
      {"loved", 0, "verse", "loved"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> w = splitWords(c.words);
    fixNumberHomophone(w, c.at, c.context);
    EXPECT_EQ(w[c.at], c.after) << c.words << " / " << c.context;
  }
  std::vector<std::string> w = {"john"};
  fixNumberHomophone(w, 5, "verse");  // past the end: nothing
  EXPECT_EQ(w.size(), 1u);
}

// Book 0 means no match. One wrong letter is forgiven in the long "deuteronomi" but not in "jog",
// which is not read as Job. An ordinal alone, "i", is no book, and neither is "third kings", as
// there are two books of Kings.
TEST(SpokenReferences, BookNamesAndTheirSpokenForms) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"john", 43},          {"second kings", 12}, {"third john", 64},      {"third kings", 0},
      {"song of songs", 22}, {"song of solomon", 22}, {"acts of the apostles", 44}, {"psalm", 19},
      {"filipinos", 50},     {"hag eye", 37},     {"hagee", 37},           {"zachary", 38},
      {"1st samuel", 9},     {"ii timothy", 55},  {"i", 0},                {"genesys", 1},
      {"phillipians", 50},   {"job", 18},         {"jog", 0},              {"deuteronomi", 5}};
  for (const auto& [text, book] : cases) EXPECT_EQ(matchSpokenBook(splitWords(text), 0).book, book) << text;
  EXPECT_EQ(matchSpokenBook(splitWords("acts of the apostles two"), 0).next, 4u);

  const std::vector<SpokenBook>& table = spokenBookTable();
  // The rows below are read by index, so the size is asserted first. The four-word phrase stands
  // at 0, ahead of three-word ones at 1 and 3; a row put in before them moves these indexes.
  ASSERT_EQ(table.size(), 107u);
  EXPECT_EQ(table[0].words, (std::vector<std::string>{"acts", "of", "the", "apostles"}));
  EXPECT_EQ(table[1].words, (std::vector<std::string>{"song", "of", "solomon"}));
  EXPECT_EQ(table[3].words, (std::vector<std::string>{"have", "a", "cook"}));
  for (const SpokenBook& row : table) {
    if (row.words == std::vector<std::string>{"corinthian"}) { EXPECT_EQ(row.ordinal, 1); }
  }

  EXPECT_EQ(editDistance("kitten", "sitting"), 3);
  // The true distance is 5, the five added letters, but for lengths this far apart the function
  // answers 9 instead.
  EXPECT_EQ(editDistance("john", "johnathan"), 9) << "lengths more than 2 apart";
  EXPECT_EQ(editDistance("", ""), 0);
}

// The count is also in the log line "recognising 325 words" that the voice program test waits for,
// so a new word changes both. binary_search further down gives right answers just on a sorted
// list.
TEST(SpokenReferences, TheRecognisersWordList) {
  const std::vector<std::string>& v = bibleVocabulary();
  ASSERT_EQ(v.size(), 325u);
  EXPECT_EQ(v.front(), "a");
  EXPECT_EQ(v.back(), "zero");
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  for (const char* w : {"habakkuk", "hundred", "chapter", "thru", "first", "iii", "nein", "apostles"})
    EXPECT_TRUE(std::binary_search(v.begin(), v.end(), std::string(w))) << w;
  for (const char* w : {"1st", "ii", "1"}) EXPECT_FALSE(std::binary_search(v.begin(), v.end(), std::string(w))) << w;
}

}  // namespace
}  // namespace tavonel::bible
