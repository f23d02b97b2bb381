// The graphics pacing line: statistics summed over 10 s windows of the interface clock, said only for a
// window in which a new overlay picture arrived.
#include <gtest/gtest.h>

#include "app/renderer/graphics_pacing.h"

using namespace tavonel::renderer;

TEST(GraphicsPacing, TenSecondWindowsSumEachRecordOnceAndStaySilentWithoutNewPictures) {
  GraphicsPacing p;
  // Nothing before the first record, however long.
  EXPECT_EQ(notePacing(p, 0, {}, 50.0), "");
  // One record a second; a frame that repeats the serial adds nothing.
  for (int s = 1; s <= 10; ++s) {
    EXPECT_EQ(notePacing(p, s, {30, 25, 4, 1}, 100.0 + s - 1), "") << s;
    EXPECT_EQ(notePacing(p, s, {30, 25, 4, 1}, 100.0 + s - 0.5), "") << s;
  }
  EXPECT_EQ(notePacing(p, 11, {30, 5, 0, 0}, 110.0),
            "graphics pacing (10 s): 255 new, 40 repeated, 10 dropped, of 330 Program frames");
  // The next window starts at zero; without a new overlay picture it says nothing and starts again.
  for (int s = 12; s <= 21; ++s) EXPECT_EQ(notePacing(p, s, {30, 0, 30, 0}, 110.0 + s - 11), "") << s;
  // A restarted engine counts its records from 1 again: still new records.
  EXPECT_EQ(notePacing(p, 1, {30, 2, 0, 0}, 121.5), "");
  EXPECT_EQ(notePacing(p, 2, {30, 1, 0, 0}, 131.0),
            "graphics pacing (10 s): 3 new, 0 repeated, 0 dropped, of 60 Program frames");
}
