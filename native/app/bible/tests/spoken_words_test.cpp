#include "app/bible/spoken_words.h"

#include <gtest/gtest.h>

namespace tavonel::bible {
namespace {

TEST(BibleWords, SpokenReferenceWords) {
  EXPECT_EQ(chapterWords.size(), 3u);
  EXPECT_TRUE(rangeWords.count("dash") && rangeWords.count("to"));
  EXPECT_TRUE(verseWords.count("colon") && verseWords.count("from"));
  EXPECT_EQ(bookOrdinals.size(), 15u);
  EXPECT_EQ(bookOrdinals.at("iii"), 3);
  EXPECT_EQ(bookOrdinals.at("second"), 2);
  EXPECT_EQ(unitNumbers.at("oh"), 0);
  EXPECT_EQ(unitNumbers.at("zero"), 0);
  EXPECT_EQ(unitNumbers.size(), 11u);
  EXPECT_EQ(teenNumbers.at("nineteen"), 19);
  EXPECT_EQ(teenNumbers.size(), 10u);
  EXPECT_EQ(tensNumbers.at("forty"), 40);
  EXPECT_EQ(tensNumbers.at("fourty"), 40);
  EXPECT_EQ(tensNumbers.size(), 9u);
  EXPECT_EQ(spokenNumberHomophones.at("to"), "two");
  EXPECT_EQ(spokenNumberHomophones.at("a"), "eight");
  EXPECT_EQ(spokenNumberHomophones.at("nein"), "nine");
  EXPECT_EQ(spokenNumberHomophones.size(), 11u);
}

}  // namespace
}  // namespace tavonel::bible
