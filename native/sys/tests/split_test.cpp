/*
 * Runs a table of texts through sys::splitNonEmpty and compares the parts in order, so leading,
 * trailing and doubled separators, and texts made of nothing else, must add no empty part.
 */
#include "sys/split.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitNonEmpty, KeepsEveryPartAndDropsTheEmptyOnes) {
  const struct {
    const char* text;
    char separator;
    std::vector<std::string> want;
  } cases[] = {
      {"", ':', {}},
      {":", ':', {}},
      {"a", ':', {"a"}},
      {"::/usr/lib/clap:", ':', {"/usr/lib/clap"}},
      {"a:b::c", ':', {"a", "b", "c"}},
      {"one|two words|", '|', {"one", "two words"}},
      {"a:b", '|', {"a:b"}},  // another separator is part of the text
  };
  for (const auto& c : cases) EXPECT_EQ(sys::splitNonEmpty(c.text, c.separator), c.want) << '"' << c.text << '"';
}

}  // namespace
