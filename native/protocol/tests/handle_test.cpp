// Handle texts: what names a handle and what names none, both ways.
#include "protocol/handle.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(HandleText, ReadsDecimalIdsAndNothingElse) {
  struct {
    const char* text;
    std::optional<uint64_t> want;
  } cases[] = {
      {"12", 12},  {"+12", 12}, {"0007", 7}, {"0", 0}, {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", {}}, {"99999999999999999999", {}}, {"-12", {}}, {"12a", {}}, {"", {}}, {"+", {}},
      {" 1", {}}, {"1.0", {}},
  };
  for (auto& c : cases) EXPECT_EQ(read_handle(c.text), c.want) << c.text;
  for (uint64_t id : {uint64_t{0}, uint64_t{987654321012}, UINT64_MAX}) EXPECT_EQ(read_handle(handle_text(id)), id);
  EXPECT_EQ(handle_text(1234), "1234");
}

}  // namespace
}  // namespace protocol
