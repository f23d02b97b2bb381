#include "app/shell/text.h"

#include <gtest/gtest.h>

namespace tavonel {
namespace {

TEST(TextConversion, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"C:\\Show\\clip.mp4", u"C:\\Show\\clip.mp4"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", u"Gr\u00FC\u00DFe \u20AC"},
      {"\xF0\x9F\x8E\xA5 live", u"\U0001F3A5 live"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf16(c.utf8), c.utf16);
    EXPECT_EQ(toUtf8(c.utf16), c.utf8);
    EXPECT_EQ(toUtf8(toUtf16(c.utf8)), c.utf8);
  }
}

TEST(TextConversion, IllFormedInputBecomesReplacementCharacters) {
  EXPECT_EQ(toUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(toUtf16("a\xE2\x82" "b"), u"a\uFFFDb") << "a truncated sequence is one replacement";
  EXPECT_EQ(toUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "an overlong form is rejected";
  EXPECT_EQ(toUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD") << "an encoded surrogate is rejected";
  EXPECT_EQ(toUtf16("\xE2\x82"), u"\uFFFD") << "truncated at the end";

  std::u16string lone = u"a";
  lone += char16_t(0xD800);
  lone += u"b";
  EXPECT_EQ(toUtf8(lone), "a\xEF\xBF\xBD" "b");
  std::u16string trailing = u"x";
  trailing += char16_t(0xDC00);
  EXPECT_EQ(toUtf8(trailing), "x\xEF\xBF\xBD");
}

TEST(TextConversion, StopsAtTheFirstNul) {
  EXPECT_EQ(toUtf16(std::string_view("ab\0cd", 5)), u"ab");
  EXPECT_EQ(toUtf8(std::u16string_view(u"ab\0cd", 5)), "ab");
}

}  // namespace
}  // namespace tavonel
