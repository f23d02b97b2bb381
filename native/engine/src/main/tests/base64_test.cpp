#include <gtest/gtest.h>

#include "main/base64.h"

namespace {

std::optional<std::string> dec(std::string_view s) {
  auto r = engine::decode_base64(s);
  if (!r) return std::nullopt;
  return std::string(r->begin(), r->end());
}

TEST(Base64, Table) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"TWFu", std::string("Man")},
      {"TWE=", std::string("Ma")},
      {"TQ==", std::string("M")},
      {" T W\tF\nu\r\f", std::string("Man")},      // blanks and line breaks anywhere
      {"TQ==TQ==", std::string("MM")},             // a '=' ends only its own group
      {"TWFuT", std::string("Man")},               // a last group of one character adds nothing
      {"TQ=!TWFu", std::string("MMan")},           // after '=' the group is not looked at
      {"TW-u", std::nullopt},                      // URL-safe alphabet is refused
      {"TW_u", std::nullopt},
      {"TW\vu", std::nullopt},                     // vertical tab is not a blank
      {"", std::string()},
      {" \n\t", std::string()},
      {"/+//", std::string("\xff\xef\xff", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(dec(c.in), c.out) << c.in;
}

}  // namespace
