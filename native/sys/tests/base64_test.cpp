#include <gtest/gtest.h>

#include "sys/base64.h"

namespace {

TEST(Base64Strict, DecodesOnlyTheAlphabetAndBlanks) {
  using Bytes = std::vector<uint8_t>;
  const std::pair<const char*, std::optional<Bytes>> cases[] = {
      {"AAAAQA==", Bytes{0, 0, 0, 0x40}},
      {" AAAA\r\n\tQA==", Bytes{0, 0, 0, 0x40}},  // blanks are skipped
      {"QUJD", Bytes{'A', 'B', 'C'}},
      {"QUI=", Bytes{'A', 'B'}},
      {"QQ==QUI=", Bytes{'A', 'A', 'B'}},  // "=" ends only its own group
      {"QQ=*", Bytes{'A'}},                // nor is anything after it in the group read
      {"QUJDR", Bytes{'A', 'B', 'C'}},     // a last group of one character adds nothing
      {"AAAAQA==junk!", std::nullopt},
      {"", Bytes{}},
      {" \n\t", Bytes{}},
      {"AA*A", std::nullopt},
      {"AAAA-_", std::nullopt},  // the URL alphabet is not this one
      {"QUJD\vQUJD", std::nullopt},  // a vertical tab is no blank
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(sys::base64DecodeStrict(text), want) << text;
}

}  // namespace
