/*
 * Checks the bookkeeping of the dialog slots and the texts for levels and mark points without any
 * real window. A slot counts as open while its window pointer is non-null, so the address of a
 * local int is enough to open one. The dialog tests then drive a NativeDialogs of their own
 * through its calls and read the slots back.
 */
#include "app/services/splash/splash.h"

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
  // The argument is the number of inputs. With 3 the indexes run from 0 to 2, so input 2 keeps its
  // dialog; with 2, index 2 lies past the end and the slot is cleared.
  d.refreshInputDialogs(3);
  EXPECT_NE(d.slots[1].window, nullptr);
  d.refreshInputDialogs(2);  // input 2 was removed
  EXPECT_EQ(d.slots[1].window, nullptr);
  EXPECT_EQ(d.slots[1].inputIndex, -1);
  // Closing resets the window and the index but must keep the slot's pointer back to its owner.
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

// The system-check window takes what it is handed only while open; its buttons follow the check.
TEST(NativeDialogs, TheSystemCheckWindowShowsWhatItIsHandedWhileOpen) {
  NativeDialogs d;
  d.setSystemCheck("Readiness 54/100", "report", false, true, true, false);
  EXPECT_TRUE(d.slots[4].status.empty());
  int fake = 0;
  d.slots[4].window = &fake;
  ASSERT_TRUE(d.systemCheckOpen());
  d.setSystemCheck("Readiness 54/100", "report", false, true, true, false);
  EXPECT_EQ(d.slots[4].status, "Readiness 54/100");
  EXPECT_EQ(d.slots[4].lastLog, "report");
  EXPECT_EQ(d.slots[4].enabled, (std::array<bool, 6>{true, true, true, true, false, true}));
  d.setSystemCheck("Checking", "", true, false, true, true);
  // The first flag turns all six buttons off, even though the last two flags are set here.
  EXPECT_EQ(d.slots[4].enabled, (std::array<bool, 6>{}));
  d.setSystemCheck("Measures", "", false, false, false, true);
  EXPECT_EQ(d.slots[4].enabled, (std::array<bool, 6>{true, true, false, false, true, false}));
  d.closeAll();
  EXPECT_FALSE(d.systemCheckOpen());
}

TEST(NativeDialogs, LevelAndMarkTexts) {
  EXPECT_EQ(levelText(0), "Level -inf dB");
  // Levels are amplitude ratios: 20 * log10(10^0.5) is 10 dB.
  EXPECT_EQ(levelText(std::pow(10.0, 0.5)), "Level 10.0 dB");
  EXPECT_EQ(levelText(1), "Level 0.0 dB");
  EXPECT_EQ(markText(0, 0), "No Mark In / Out (right-click the timeline to set them)");
  EXPECT_EQ(markText(75.5, 0), "Mark In 1:15.50  \u00b7  Mark Out end");
  // A negative time is shown as zero, and minutes do not carry into hours: 3725.25 s is 62 * 60 +
  // 5.25.
  EXPECT_EQ(markText(-3, 3725.25), "Mark In 0:00.00  \u00b7  Mark Out 62:05.25");
}

}  // namespace
}  // namespace tavonel::platform
