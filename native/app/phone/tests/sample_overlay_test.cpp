/*
 * Drives the sample overlay with hand-picked times instead of a clock, so that comments, hearts
 * and the viewer count can be predicted or bounded. Each state starts from its own seed, and the
 * checks on one state build on what its earlier calls left behind, so the order of the calls
 * matters. Random results are tested by their ranges and by drawing often enough to see every
 * value of a small set.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/phone/sample_overlay.h"

namespace {

using namespace tavonel::phone;

TEST(SampleOverlay, CommentsStartWithFiveAndGrowEveryIntervalUpToNine) {
  SampleOverlayState s(7);
  advanceSampleOverlay(s, "tiktok", true, 10.0);
  // The first call fills the list with five comments dated one second back and adds the one due at
  // once, so 5 + 1 = 6. The fatal check also guards the indexing below.
  ASSERT_EQ(s.comments.size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(s.comments[i].made, 9.0);
  EXPECT_DOUBLE_EQ(s.comments[5].made, 10.0);

  advanceSampleOverlay(s, "tiktok", true, 12.2);  // before the next one is due
  EXPECT_EQ(s.comments.size(), 6u);
  double t = 10.0;
  // The times run 12.3, 14.6, 16.9, 19.2 and on, each one interval further, so the sizes go 7, 8,
  // 9 and then stay at 9.
  for (size_t want = 7; want <= 12; ++want) {
    t += 2.3;
    advanceSampleOverlay(s, "tiktok", true, t);
    EXPECT_EQ(s.comments.size(), std::min<size_t>(want, 9)) << t;
  }
  EXPECT_DOUBLE_EQ(s.comments.back().made, t);  // the newest is kept, the oldest dropped

  // Overlay off: the list stands still.
  const size_t n = s.comments.size();
  const double newest = s.comments.back().made;
  for (int i = 0; i < 10; ++i) advanceSampleOverlay(s, "tiktok", false, t += 2.3);
  EXPECT_EQ(s.comments.size(), n);
  EXPECT_DOUBLE_EQ(s.comments.back().made, newest);

  // Another platform: a fresh list of five, a second old, plus the one due now when on.
  advanceSampleOverlay(s, "shorts", false, t + 0.1);
  // Only five here, since the overlay is off and the comment due now is not added.
  ASSERT_EQ(s.comments.size(), 5u);
  for (const SampleComment& c : s.comments) EXPECT_DOUBLE_EQ(c.made, t + 0.1 - 1);
  EXPECT_EQ(s.madeFor, "shorts");
}

TEST(SampleOverlay, TheSameSeedMakesTheSameComments) {
  SampleOverlayState a(42), b(42);
  advanceSampleOverlay(a, "reels", true, 0);
  advanceSampleOverlay(b, "reels", true, 0);
  ASSERT_EQ(a.comments.size(), b.comments.size());
  std::set<int> kinds;
  for (size_t i = 0; i < a.comments.size(); ++i) {
    EXPECT_EQ(a.comments[i].name, b.comments[i].name);
    EXPECT_EQ(a.comments[i].text, b.comments[i].text);
  }
  // Joins and gifts name their sender in the whole line.
  SampleOverlayState s(3);
  // Enough draws that each of the three kinds is practically certain to turn up for the check
  // after the loop.
  for (int i = 0; i < 400; ++i) {
    const SampleComment c = makeSampleComment(s, 0);
    kinds.insert(c.kind);
    if (c.kind == 1) { EXPECT_EQ(c.text, c.name + " joined"); }
    if (c.kind == 2) { EXPECT_EQ(c.text, c.name + " sent a gift"); }
  }
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2}));
}

TEST(SampleOverlay, RandomNumbersStayInTheirRanges) {
  SampleOverlayState s(1);
  // The last bound lies just above the signed 32-bit range, so a signed step in the arithmetic
  // would show up.
  for (uint32_t n : {1u, 5u, 7u, 10u, 0x80000001u}) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 500; ++i) {
      const uint32_t v = sampleInt(s, n);
      ASSERT_LT(v, n);
      seen.insert(v);
    }
    // 500 draws can cover at most 500 values, so full coverage is asked of the small bounds only.
    if (n <= 10) { EXPECT_EQ(seen.size(), n) << n; }
  }
  for (int i = 0; i < 1000; ++i) {
    const float u = sampleUniform(s);
    ASSERT_GE(u, 0.f);
    ASSERT_LT(u, 1.f);
  }
}

TEST(SampleOverlay, HeartsExpireAndViewersDriftAboveTheFloor) {
  SampleOverlayState s(9);
  EXPECT_EQ(s.viewers, 1240);
  EXPECT_EQ(sampleViewerText(s.viewers), "1.2K");
  double t = 0;
  for (int i = 0; i < 40; ++i) advanceSampleOverlay(s, "tiktok", true, t += 0.65);
  EXPECT_FALSE(s.hearts.empty());
  for (const SampleHeart& h : s.hearts) {
    EXPECT_GE(h.drift, -5.f);
    EXPECT_LE(h.drift, 5.f);
    EXPECT_GE(h.offset, 0.f);
    EXPECT_LE(h.offset, 4.f);
  }
  // With the overlay off no new heart joins, and 2.8 s is enough for the youngest one to expire.
  advanceSampleOverlay(s, "tiktok", false, t + 2.8);
  EXPECT_TRUE(s.hearts.empty());

  // Every change is within -18 and +22 and the count never falls below 300.
  SampleOverlayState v(11);
  // Close to the floor on purpose: a full drop of 18 would give 292, which has to be held at 300.
  v.viewers = 310;
  int last = v.viewers;
  for (int i = 0; i < 300; ++i) {
    advanceSampleOverlay(v, "tiktok", false, 3.0 * i);
    ASSERT_GE(v.viewers, 300);
    ASSERT_GE(v.viewers - last, -18);
    ASSERT_LE(v.viewers - last, 22);
    last = v.viewers;
  }

  // Covers both sides of the switch to K at 1000 and the rounding to one decimal: 15.96 becomes
  // 16.0K.
  const std::pair<int, const char*> texts[] = {{300, "300"}, {999, "999"}, {1000, "1.0K"}, {1240, "1.2K"},
                                               {15960, "16.0K"}};
  for (const auto& [n, text] : texts) EXPECT_EQ(sampleViewerText(n), text) << n;
}

}  // namespace
