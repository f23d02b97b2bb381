// The network output's sender over the project's own runtime, watched by receivers in the test.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/platform/ndi/ndi_receiver.h"
#include "app/platform/ndi/ndi_sender.h"
#include "app/platform/ndi/tests/ndi_rig.h"

using namespace tavonel::platform;
using ndi_test::Watcher;

namespace {

std::string senderFullName(const std::string& stream) { return ndiMachineName() + " (" + stream + ")"; }

bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> announced() {
  const NdiRuntime& rt = ndi_test::receiveRuntime();
  NdiFindSettings fs{true, nullptr, nullptr};
  void* finder = rt.findCreate(&fs);
  uint32_t n = 0;
  const NdiSourceDesc* list = rt.findSources(finder, &n);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back(list[i].name);
  return out;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

TEST(NdiSender, WithoutARuntimeNothingStartsAndQueuesAreIgnored) {
  const NdiSendRuntime none = loadNdiSendRuntime(ndi_test::lookupWith({}));
  NdiSender s(none);
  std::string error;
  EXPECT_FALSE(s.start("Tavonel", &error));
  EXPECT_EQ(error, none.reason);
  EXPECT_FALSE(s.running());
  const float sound[4] = {0, 0, 0, 0};
  s.queueAudio(sound, 2);
  EXPECT_EQ(s.queuedSound(), 0u);
  EXPECT_EQ(s.connections(), 0);
}

TEST(NdiSender, PicturesReachAReceiverWithTheirRateAndTheCountFollowsIt) {
  ndi_test::privateAnnouncements();
  NdiSender s(ndi_test::sendRuntime());
  std::string error;
  ASSERT_TRUE(s.start("Sender Test", &error)) << error;
  EXPECT_EQ(s.connections(), 0);
  std::vector<uint8_t> uyvy(64 * 36 * 2, 128);
  {
    Watcher w(senderFullName("Sender Test"));
    ASSERT_TRUE(waitUntil([&] { return s.connections() == 1; })) << "the receiver is never counted";
    // A rate of 0/0 goes out as 30000/1001; the picture keeps going until the receiver has one.
    Watcher::Got g;
    for (int i = 0; i < 100 && g.kind != kNdiFrameVideo; ++i) {
      s.queueVideo(uyvy.data(), 64, 36, true, 0, 0);
      g = w.next(200);
    }
    ASSERT_EQ(g.kind, kNdiFrameVideo);
    EXPECT_EQ(g.fourcc, static_cast<uint32_t>(kNdiFourccUyvy));
    EXPECT_EQ(g.width, 64);
    EXPECT_EQ(g.rateN, 30000);
    EXPECT_EQ(g.rateD, 1001);
  }
  EXPECT_TRUE(waitUntil([&] { return s.connections() == 0; })) << "a receiver that left is still counted";
  s.stop();
  EXPECT_EQ(s.connections(), 0);
  EXPECT_FALSE(has(announced(), senderFullName("Sender Test")));
}

TEST(NdiSender, AtMostOneSecondOfSoundWaitsAndTheOldestGoes) {
  ndi_test::privateAnnouncements();
  NdiSender s(ndi_test::sendRuntime());
  ASSERT_TRUE(s.start("Sound Cap Test", nullptr));
  Watcher w(senderFullName("Sound Cap Test"));
  ASSERT_TRUE(waitUntil([&] { return s.connections() == 1; }));
  // 120,000 values in one go: the oldest 24,000 are dropped before the thread sees any.
  std::vector<float> values(120000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i / 2);
  s.queueAudio(values.data(), values.size() / 2);
  const Watcher::Got g = w.next(10000, false);
  ASSERT_EQ(g.kind, kNdiFrameAudio);
  ASSERT_EQ(g.samples, 48000);
  EXPECT_EQ(g.left.front(), 12000.0f);
  EXPECT_EQ(g.left.back(), 59999.0f);
}

TEST(NdiSender, ANewNameEndsTheOldSourceFirst) {
  ndi_test::privateAnnouncements();
  NdiSender s(ndi_test::sendRuntime());
  ASSERT_TRUE(s.start("Rename A", nullptr));
  EXPECT_TRUE(has(announced(), senderFullName("Rename A")));
  ASSERT_TRUE(s.start("Rename B", nullptr));
  const std::vector<std::string> now = announced();
  EXPECT_FALSE(has(now, senderFullName("Rename A")));
  EXPECT_TRUE(has(now, senderFullName("Rename B")));
  EXPECT_EQ(s.name(), "Rename B");
}
