#include <gtest/gtest.h>

#include "sys/base64.h"

namespace {

TEST(Base64Strict, DecodesOnlyTheAlphabetAndBlanks) {
  using Bytes = std::vector<uint8_t>;
  const std::pair<const char*, std::optional<Bytes>> cases[] = {
      {"AAAAQA==", Bytes{0, 0, 0, 0x40}},
      {" AAAA\r\n\tQA==", Bytes{0, 0, 0, 0x40}},  // blanks are skipped
      {"AAAAQA==junk!", Bytes{0, 0, 0, 0x40}},    // "=" ends the data
      {"", Bytes{}},
      {"AA*A", std::nullopt},
      {"AAAA-_", std::nullopt},  // the URL alphabet is not this one
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(sys::base64DecodeStrict(text), want) << text;
}

}  // namespace
