/*
 * Checks that bytes become lower-case hex in order, with leading zeros kept (0x0f gives 0f).
 */
#include <gtest/gtest.h>

#include "sys/hex.h"

namespace {

TEST(LowerHex, TwoDigitsEachByteHighHalfFirst) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xf0, 0xa5, 0x7e, 0xff};
  EXPECT_EQ(sys::lowerHex(bytes, sizeof bytes), "000ff0a57eff");
  EXPECT_EQ(sys::lowerHex(bytes, 0), "");
}

}  // namespace
