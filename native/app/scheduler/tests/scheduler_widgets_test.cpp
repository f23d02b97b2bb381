// The scheduler page's value readers and the week grid's conversions.
#include "app/scheduler/scheduler_widgets.h"

#include <gtest/gtest.h>

#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/tests/zone.h"

using namespace tavonel::scheduler;

// Covers light, dark and unreadable input: pale yellow and white take the dark ink, while text
// that is no full colour falls back to white.
TEST(SchedulerWidgets, ReadableTextOnEveryProgrammeColour) {
  const struct {
    const char* colour;
    const char* text;
  } cases[] = {{"#ffffff", "#111827"}, {"#2563eb", "#ffffff"}, {"#ca8a04", "#ffffff"}, {"#16a34a", "#ffffff"},
               {"#fde047", "#111827"}, {"nonsense", "#ffffff"}, {"#12345", "#ffffff"}};
  for (const auto& c : cases) EXPECT_EQ(blockTextColour(c.colour), c.text) << c.colour;
  // A colour added to the list that is too light for white text fails here.
  for (const char* c : kProgrammeColours) EXPECT_EQ(blockTextColour(c), "#ffffff") << c;
}

TEST(SchedulerWidgets, HexColourValueReadsSevenBytesOnly) {
  EXPECT_EQ(hexColourValue("#2563eb"), 0x2563ebu);
  // One byte short of seven, so the whole value is refused and white comes back.
  EXPECT_EQ(hexColourValue("#2563e"), 0xffffffu);
  EXPECT_EQ(hexColourValue(""), 0xffffffu);
  EXPECT_EQ(hexColourValue("#25x3eb"), 0x25u);  // stops at the first byte that is no digit
  // The first byte is not compared with '#', and upper-case digits count too.
  EXPECT_EQ(hexColourValue("x2563EB"), 0x2563ebu);
}

TEST(SchedulerWidgets, GridConversionsSnapAndClamp) {
  const GridGeometry g{100, 50, 64, 120, 56, 5};
  EXPECT_FLOAT_EQ(dayColumnX(g, 2), 100 + 64 + 240);
  EXPECT_FLOAT_EQ(minuteToY(g, 90), 50 + 84);
  // Unsnapped inverse of the conversion, so fractional minutes can be aimed at.
  const auto yAt = [&](double minutes) { return static_cast<float>(50 + minutes / 60 * 56); };
  EXPECT_EQ(yToMinute(g, yAt(7.4)), 5);
  // 7.5 is one and a half steps of 5 and rounds up to 10; 7.4 above rounds down to 5.
  EXPECT_EQ(yToMinute(g, yAt(7.5)), 10);
  EXPECT_EQ(yToMinute(g, 0), 0);
  EXPECT_EQ(yToMinute(g, yAt(1500)), 1440);
  GridGeometry alt = g;
  alt.snap = 1;
  EXPECT_EQ(yToMinute(alt, yAt(607)), 607);
  EXPECT_EQ(xToDay(g, 100), 0);            // inside the hour labels
  EXPECT_EQ(xToDay(g, 100 + 64 + 119), 0);
  EXPECT_EQ(xToDay(g, 100 + 64 + 120), 1);
  EXPECT_EQ(xToDay(g, 5000), 6);
}

TEST(SchedulerWidgets, LocalTimeOfFollowsTheZone) {
  // Must come before local(), which reads the pinned zone.
  scheduler_test::Zone zone("Europe/London");
  const std::tm t = localTimeOf(scheduler_test::local(2025, 3, 3, 20, 0));
  EXPECT_EQ(t.tm_wday, 1);
  EXPECT_EQ(t.tm_hour, 20);
  EXPECT_EQ(t.tm_mday, 3);
}
