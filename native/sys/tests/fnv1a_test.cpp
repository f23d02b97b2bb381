#include <gtest/gtest.h>

#include <string>

#include "sys/fnv1a.h"

namespace {

TEST(Fnv1a64, MatchesThePublishedVectors) {
  static_assert(sys::fnv1a64("") == 0xcbf29ce484222325ull);
  EXPECT_EQ(sys::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(sys::fnv1a64("foobar"), 0x85944171f73967e8ull);
  // Bytes above 0x7f count as themselves, not as negative chars.
  uint64_t h = sys::kFnv1a64Basis;
  for (unsigned char c : std::string("\xc3\xa9")) h = sys::fnv1a64Add(h, c);
  EXPECT_EQ(sys::fnv1a64("\xc3\xa9"), h);
  EXPECT_NE(sys::fnv1a64("\xc3\xa9"), sys::fnv1a64("\x43\x29"));
}

}  // namespace
