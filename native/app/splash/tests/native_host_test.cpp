/*
 * Checks the dialog slots and the two text helpers without real windows: the address of a local
 * int stands in for a window handle.
 */
#include "app/splash/native_host.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavonel::platform {
namespace {

TEST(NativeDialogs, ClosedSlotsStayClosedAndAGoneInputClosesItsDialog) {
  NativeDialogs d;
  d.closeAll();
  d.refreshInputDialogs(0);
  EXPECT_FALSE(d.portraitOpen());
  EXPECT_FALSE(d.systemCheckOpen());
  int fake = 0;
  d.slots[1].window = &fake;
  d.slots[1].inputIndex = 2;
  d.refreshInputDialogs(3);
  // Indexes start at 0, so with three inputs number 2 still exists.
  EXPECT_NE(d.slots[1].window, nullptr);
  d.refreshInputDialogs(2);  // input 2 was removed
  EXPECT_EQ(d.slots[1].window, nullptr);
  EXPECT_EQ(d.slots[1].inputIndex, -1);
  // Closing resets the window and the input but must keep the link to the owner.
  EXPECT_EQ(d.slots[1].holder, &d);
}

// The status reaches only an open portrait window, and a window opened again starts without one.
TEST(NativeDialogs, PortraitStatusGoesToTheOpenWindowOnly) {
  NativeDialogs d;
  d.setPortraitStatus("Recording portrait.");
  EXPECT_EQ(d.portraitStatus(), "");
  int page = 0;
  d.showPortraitWindow(&page);
  EXPECT_TRUE(d.portraitOpen());
  d.setPortraitStatus("Portrait destinations: TikTok.");
  EXPECT_EQ(d.portraitStatus(), "Portrait destinations: TikTok.");
  d.showPortraitWindow(&page);  // still open: the text stays
  EXPECT_EQ(d.portraitStatus(), "Portrait destinations: TikTok.");
  d.showPortraitWindow(nullptr);
  EXPECT_FALSE(d.portraitOpen());
  EXPECT_EQ(d.portraitStatus(), "");
  EXPECT_EQ(d.slots[5].holder, &d);
}

TEST(NativeDialogs, LevelAndMarkTexts) {
  EXPECT_EQ(levelText(0), "Level -inf dB");
  // The gain is an amplitude: 20 * log10(3.162) is 10.
  EXPECT_EQ(levelText(std::pow(10.0, 0.5)), "Level 10.0 dB");
  EXPECT_EQ(levelText(1), "Level 0.0 dB");
  EXPECT_EQ(markText(0, 0), "No Mark In / Out (right-click the timeline to set them)");
  // 75.5 s is 1:15.50, and a Mark Out of 0 counts as not set.
  EXPECT_EQ(markText(75.5, 0), "Mark In 1:15.50  \u00b7  Mark Out end");
  // Minutes run past 59: 62 * 60 + 5.25 = 3725.25.
  EXPECT_EQ(markText(-3, 3725.25), "Mark In 0:00.00  \u00b7  Mark Out 62:05.25");
}

}  // namespace
}  // namespace tavonel::platform
