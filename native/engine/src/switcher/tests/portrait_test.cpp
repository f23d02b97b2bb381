// The portrait monitor: slot choice with leases, and the ring through the real engine.
#include <gtest/gtest.h>

#include <set>
#include <nlohmann/json.hpp>

#include "switcher/portrait.h"
#include "switcher/tests/engine_proc.h"
#include "sys/texture.h"

namespace {

using namespace engine::switcher;
using nlohmann::json;

TEST(Portrait, SlotsAreTakenFromTheStartAndLeasesEndAfterTwoSeconds) {
  const sys::Instant t0 = sys::Instant{} + std::chrono::hours(1);
  std::array<std::optional<sys::Instant>, 12> leases{};
  EXPECT_EQ(choose_portrait_slot(leases, 0, t0), 0);
  EXPECT_EQ(choose_portrait_slot(leases, 17, t0), 5);
  for (int i = 0; i < 12; ++i) leases[size_t(i)] = t0 + std::chrono::milliseconds(10 * i);
  EXPECT_EQ(choose_portrait_slot(leases, 3, t0 + std::chrono::seconds(1)), std::nullopt);
  // A lease of exactly two seconds still holds; a hair more frees it, counted from the start.
  EXPECT_EQ(choose_portrait_slot(leases, 0, t0 + kPortraitLease), std::nullopt);
  EXPECT_EQ(choose_portrait_slot(leases, 0, t0 + kPortraitLease + std::chrono::nanoseconds(1)), 0);
  EXPECT_EQ(choose_portrait_slot(leases, 5, t0 + kPortraitLease + std::chrono::milliseconds(25)), 0);
  leases[7].reset();
  EXPECT_EQ(choose_portrait_slot(leases, 3, t0), 7);
}

TEST(PortraitEngine, RingOfTwelveAtTheEvenSizeShowsProgramAndWaitsForReleases) {
  using namespace switcher_test;
  EngineProc e({"--width", "64", "--height", "36", "--shm", uniqueBase("portrait")});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  e.send(R"({"cmd":"composite_set","id":"red","parts":[],"bg":[1,0,0,1]})");
  e.send(R"({"cmd":"switcher_set","program":"red"})");
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  e.send(R"({"cmd":"portrait_monitor","width":91,"height":161})");
  auto l = e.lineStarting("{\"event\":\"portrait_textures\"");
  ASSERT_TRUE(l);
  auto ring = json::parse(*l);
  EXPECT_EQ(ring["width"], 90);
  EXPECT_EQ(ring["height"], 160);
  ASSERT_EQ(ring["handles"].size(), 12u);

  // Twelve pictures, one in each texture in turn, then none while all are lent.
  std::vector<int> order;
  auto first = steady_clock::now();
  while (order.size() < 12) {
    auto f = e.lineStarting("{\"event\":\"monitor_frame\"");
    ASSERT_TRUE(f);
    auto j = json::parse(*f);
    if (j["which"] == "portrait") order.push_back(j["index"]);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  auto tex = sys::openSharedTexture(std::stoull(ring["handles"][3].get<std::string>()));
  ASSERT_TRUE(tex) << tex.error;
  EXPECT_EQ((*tex)->info().width, 90u);
  EXPECT_EQ((*tex)->info().height, 160u);
  const uint8_t* px = (*tex)->data() + size_t(80) * (*tex)->info().rowPitch + 45 * 4;
  EXPECT_GT(px[0], 200);
  EXPECT_LT(px[1], 50);
  EXPECT_LT(px[2], 50);

  e.send(R"({"cmd":"monitor_release","which":"portrait","index":5})");
  auto f = e.lineStarting("{\"event\":\"monitor_frame\"");
  ASSERT_TRUE(f);
  // Slot 0's lease runs out two seconds after it was lent; before that only the released slot is free.
  if (steady_clock::now() - first < milliseconds(1500)) {
    EXPECT_EQ(json::parse(*f)["index"], 5) << *f;
  }

  e.send(R"({"cmd":"portrait_monitor","width":0,"height":0})");
  e.send(R"({"cmd":"quit"})");
  EXPECT_EQ(e.exitWithin(seconds(10)), 0);
}

}  // namespace
