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

// Addresses, extensions and header names are compared with these, so a folded or missed byte changes
// which input kind, file type or header the program sees.
TEST(TextMatching, PrefixSuffixAndAsciiLowerCase) {
  struct Affix {
    std::string_view text, affix;
    bool starts, ends;
  } affixes[] = {
      {"rtmp://live/key", "rtmp://", true, false},
      {"rtmp:", "rtmp://", false, false},  // shorter than the prefix
      {"RTMP://live", "rtmp://", false, false},
      {"clip.mp4", ".mp4", false, true},
      {"mp4", ".mp4", false, false},
      {"clip.MP4", ".mp4", false, false},
      {"a.b.a", "a", true, true},
      {"anything", "", true, true},
      {"", "", true, true},
      {"", "x", false, false},
  };
  for (const Affix& c : affixes) {
    EXPECT_EQ(startsWith(c.text, c.affix), c.starts) << c.text << " / " << c.affix;
    EXPECT_EQ(endsWith(c.text, c.affix), c.ends) << c.text << " / " << c.affix;
  }

  struct Lower {
    std::string_view text, lower;
  } lowers[] = {
      {"", ""},
      {"RTMP://Live.Example/Key", "rtmp://live.example/key"},
      {"AZaz09", "azaz09"},
      {"@[`{", "@[`{"},  // the neighbours of A-Z and a-z stay
      {"\xC3\x80RE \xC3\x89T\xC3\x89", "\xC3\x80re \xC3\x89t\xC3\x89"},  // only ASCII letters fold
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},  // a NUL does not end the text
  };
  for (const Lower& c : lowers) EXPECT_EQ(lowerAscii(c.text), c.lower) << c.text;
  EXPECT_EQ(lowerAscii('Q'), 'q');
  EXPECT_EQ(lowerAscii('\xC0'), '\xC0');
}

TEST(TextCutting, CutsOnlyBetweenCharacters) {
  struct Cut {
    std::string_view text;
    size_t maxBytes;
    std::string_view kept;
  };
  const Cut cuts[] = {
      {"short", 10, "short"},
      {"exact", 5, "exact"},
      {"abcdef", 3, "abc"},
      {"a\xC3\xA9" "b", 2, "a"},  // two-byte character split: left out whole
      {"a\xC3\xA9" "b", 3, "a\xC3\xA9"},  // it fits
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"},  // three-byte character split after its first byte
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},  // and after its second
      {"\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC\xE2\x82\xAC"},
      {"\xF0\x9F\x8E\xA5", 3, ""},  // one four-byte character, too long
      {"anything", 0, ""},
      {"", 0, ""},
  };
  for (const Cut& c : cuts) EXPECT_EQ(cutOnCharacter(c.text, c.maxBytes), c.kept) << c.text << " " << c.maxBytes;
}

}  // namespace
}  // namespace tavonel
