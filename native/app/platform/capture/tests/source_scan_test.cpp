// The background scan of capture sources and the page's tiles made from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/platform/capture/source_scan.h"

using namespace tavonel::platform;

namespace {

CaptureSource item(const std::string& id, int w, int h, bool picture, bool icon) {
  CaptureSource s;
  s.id = id;
  s.name = "Name of " + id;
  s.thumbWidth = w;
  s.thumbHeight = h;
  if (picture) s.thumb.assign(static_cast<size_t>(w * h * 4), 9);
  if (icon) {
    s.iconWidth = s.iconHeight = 32;
    s.icon.assign(32 * 32 * 4, 7);
  }
  return s;
}

// Polls the page side as a frame loop would, for up to 20 s.
bool collectWithin(std::shared_ptr<ScanFound>& pending, ScanFound& out) {
  for (int i = 0; i < 2000; ++i) {
    if (collectSourceScan(pending, out)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(SourceScan, ListsInTheBackgroundOneScanAtATime) {
  std::atomic<int> running{0}, most{0}, screenCalls{0};
  SourceListers l;
  auto slow = [&] {
    const int now = ++running;
    most = std::max(most.load(), now);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    --running;
  };
  l.screens = [&] {
    ++screenCalls;
    slow();
    return std::vector<CaptureSource>{item("screen:0", 4, 2, true, false)};
  };
  l.windows = [&] {
    slow();
    return std::vector<CaptureSource>{};
  };
  l.microphones = [] { return std::vector<std::string>{"Mic"}; };
  l.cameras = [&] {
    slow();
    return std::vector<std::string>{"Cam"};
  };

  std::shared_ptr<ScanFound> pageA, pageB;
  ASSERT_TRUE(startSourceScan(pageA, true, true, l));
  EXPECT_FALSE(startSourceScan(pageA, true, true, l));  // one pending scan per page
  ASSERT_TRUE(startSourceScan(pageB, false, false, l));
  ScanFound a, b;
  ASSERT_TRUE(collectWithin(pageA, a));
  ASSERT_TRUE(collectWithin(pageB, b));
  EXPECT_FALSE(pageA);
  EXPECT_EQ(most.load(), 1);  // the two scans never listed at the same time
  EXPECT_EQ(a.screens.size(), 1u);
  EXPECT_EQ(a.microphones, std::vector<std::string>{"Mic"});
  // Neither screens nor windows asked for: the device lists all the same.
  EXPECT_TRUE(b.screens.empty());
  EXPECT_TRUE(b.windows.empty());
  EXPECT_EQ(b.cameras, std::vector<std::string>{"Cam"});
  EXPECT_EQ(screenCalls.load(), 1);

  // A page that closes while its scan runs leaves the thread to finish and free the result.
  std::weak_ptr<ScanFound> left;
  {
    std::shared_ptr<ScanFound> closing;
    ASSERT_TRUE(startSourceScan(closing, true, true, l));
    left = closing;
  }
  for (int i = 0; i < 2000 && !left.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(left.expired());
}

TEST(SourceScan, RefillReleasesOldTexturesOnceAndMakesNewOnes) {
  std::vector<std::string> log;
  uint64_t next = 100;
  MakeTexture make = [&](const std::vector<uint8_t>& px, int32_t w, int32_t h) {
    EXPECT_EQ(px.size(), static_cast<size_t>(w * h * 4));
    log.push_back("make " + std::to_string(w) + "x" + std::to_string(h));
    return ++next;
  };
  ReleaseTexture release = [&](uint64_t t) { log.push_back("release " + std::to_string(t)); };

  std::vector<FoundSource> list;
  fillFoundSources(list, {item("window:1", 8, 4, true, true), item("window:2", 6, 3, false, false)}, make, release);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "window:1");
  EXPECT_EQ(list[0].label, "Name of window:1");
  EXPECT_EQ(list[0].thumbnail, 101u);
  EXPECT_EQ(list[0].icon, 102u);
  // No picture: no texture, but its size is kept.
  EXPECT_EQ(list[1].thumbnail, 0u);
  EXPECT_EQ(std::make_pair(list[1].width, list[1].height), std::make_pair(6, 3));
  EXPECT_EQ(log, (std::vector<std::string>{"make 8x4", "make 32x32"}));

  log.clear();
  fillFoundSources(list, {item("window:3", 2, 2, true, false)}, make, release);
  EXPECT_EQ(log, (std::vector<std::string>{"release 101", "release 102", "make 2x2"}));
  ASSERT_EQ(list.size(), 1u);

  // Without the page's texture callbacks the entries simply have none.
  fillFoundSources(list, {item("window:4", 2, 2, true, true)}, {}, {});
  EXPECT_EQ(list[0].thumbnail, 0u);
  EXPECT_EQ(list[0].icon, 0u);
}
