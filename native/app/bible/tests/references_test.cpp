/*
 * Checks how typed text becomes a book, chapter and verses, and how those become text again.
 * Tables pair each input with the expected book number or Reference, whose four numbers are book,
 * chapter, first verse and last verse. A 0 stands for a part not given, and a Reference of zeros
 * means the text was refused. The cases hold no state, so their order is free.
 */
#include "app/bible/references.h"

#include <gtest/gtest.h>

#include <set>

namespace tavonel::bible {
namespace {

TEST(BibleReferences, BookTableAndAliases) {
  const auto& books = bibleBooks();
  ASSERT_EQ(books.size(), 66u);
  // A fixed count, so adding or losing an alias has to be matched here.
  EXPECT_EQ(bookAliasCount(), 257u);
  int chapters = 0;
  for (const BookInfo& b : books) {
    chapters += b.chapters;
    EXPECT_EQ(bookFromName(b.name), b.number) << b.name;
    EXPECT_EQ(bookFromName(bookKey(b.name)), b.number) << b.name;
  }
  EXPECT_EQ(chapters, 1189);
  // A short form can have a fixed owner: "jo" is book 6, not John. 0 means no book was found.
  const std::pair<const char*, int> cases[] = {
      {"gen", 1},        {"Ex.", 2},         {"1 Cor", 46},   {"1 Cor.", 46},     {"first john", 62},
      {"ii kings", 12},  {"1st Samuel", 9},  {"III John", 64}, {"Ps", 19},        {"song of songs", 22},
      {"Canticles", 22}, {"Revelations", 66}, {"phile", 57},   {"jo", 6},         {"1 j", 0},
      {"Isai", 23},      {"isa", 23},        {"is", 23},      {"apocalypse", 66}, {"x", 0},
      {"", 0},           {"philippines", 50}, {"2 Thess", 53}, {"  john  ", 43},  {"zz", 0}};
  for (const auto& [text, want] : cases) EXPECT_EQ(bookFromName(text), want) << text;
}

TEST(BibleReferences, TypedReferences) {
  struct Case {
    const char* text;
    Reference want;
  };
  // Jude has one chapter, so "Jude 5" is verse 5, yet "Jude 1" is the whole chapter. A last verse
  // before the first is dropped, an equal one is kept, and a chapter beyond the book refuses the
  // text. The en dash literal is split before 18 because a hex escape would take in the digits.
  const Case cases[] = {
      {"John 3:16", {43, 3, 16, 0}},         {"1 Cor 13:4-7", {46, 13, 4, 7}},    {"Ps 23", {19, 23, 0, 0}},
      {"jn 3 16", {43, 3, 16, 0}},           {"John 3.16", {43, 3, 16, 0}},       {"John 3,16", {43, 3, 16, 0}},
      {"John 3 v16", {43, 3, 16, 0}},        {"John 3 verse 16", {43, 3, 16, 0}}, {"JOHN 3:16", {43, 3, 16, 0}},
      {"John3:16", {43, 3, 16, 0}},          {"John v16", {43, 1, 16, 0}},        {"John", {43, 1, 0, 0}},
      {"Jude 5", {65, 1, 5, 0}},             {"Jude 1", {65, 1, 0, 0}},           {"Jude 1:5", {65, 1, 5, 0}},
      {"Jude 2:1", {}},                      {"John 22", {}},                     {"John 3:18-16", {43, 3, 18, 0}},
      {"John 3:16\xe2\x80\x93" "18", {43, 3, 16, 18}}, {"John 3:16 \xe2\x80\x94 18", {43, 3, 16, 18}},
      {"First John 4:8", {62, 4, 8, 0}},     {"II Kings 2", {12, 2, 0, 0}},       {"1st Samuel 17", {9, 17, 0, 0}},
      {"3 John 4", {64, 1, 4, 0}},           {"Isa 53:5", {23, 53, 5, 0}},        {"Is 53:5", {23, 53, 5, 0}},
      {"Isaiah 53:5", {23, 53, 5, 0}},       {"Isai 53:5", {23, 53, 5, 0}},       {"Song of Songs 2:1", {22, 2, 1, 0}},
      {"song of solomon 2:1", {22, 2, 1, 0}}, {"Revelations 21:4", {66, 21, 4, 0}}, {"Phile 4", {57, 1, 4, 0}},
      {"Jo 3:16", {6, 3, 16, 0}},            {"John 3:16, 18", {}},               {"Gen 1:1-2:3", {}},
      {"John 3-5", {}},                      {"", {}},                            {"   ", {}},
      {"love one another", {}},              {"\tJohn 3:16 \n", {43, 3, 16, 0}},  {"John 0", {}},
      {"John 3:16-16", {43, 3, 16, 16}},
  };
  for (const Case& c : cases) {
    const Reference r = parseBibleReference(c.text);
    EXPECT_EQ(r, c.want) << c.text << " gave {" << r.book << "," << r.chapter << "," << r.verse << "," << r.verseEnd
                         << "}";
  }
}

TEST(BibleReferences, Formatting) {
  EXPECT_EQ(formatReference({43, 3, 16, 18}, ""), "John 3:16-18");
  EXPECT_EQ(formatReference({65, 1, 5, 0}, ""), "Jude 5");
  EXPECT_EQ(formatReference({65, 1, 5, 7}, ""), "Jude 5-7");
  EXPECT_EQ(formatReference({19, 23, 0, 0}, ""), "Psalms 23");
  EXPECT_EQ(formatReference({43, 3, 16, 0}, "Juan"), "Juan 3:16");
  // Book 67 is past the table, so the name is empty but its space remains.
  EXPECT_EQ(formatReference({67, 2, 3, 0}, ""), " 2:3");
  // Only spaces separate words: the tab stays inside one, and repeated spaces add no empty words.
  EXPECT_EQ(splitWords("  a\tb  c "), (std::vector<std::string>{"a\tb", "c"}));
}

}  // namespace
}  // namespace tavonel::bible
