// The NDI, call-return and DeckLink copies of Program through the real engine: the sections a test maps,
// their heads, sizes and sequence rules, and the pictures in them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <nlohmann/json.hpp>

#include "main/tests/engine_test_kit.h"
#include "output/feeds.h"
#include "protocol/feed_sections.h"
#include "sys/section.h"

namespace {

using namespace std::chrono;
using enginetest::EngineProc;
using nlohmann::json;

json next(EngineProc& e, const char* event, milliseconds timeout = seconds(20)) {
  auto l = e.lineStarting(std::string("{\"event\":\"") + event + "\"", timeout);
  return l ? json::parse(*l) : json();
}

// An engine whose Program is a red composite at 64 x 36, ticking at 30 a second.
void startRed(EngineProc& e) {
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  e.send(R"({"cmd":"composite_set","id":"red","parts":[],"bg":[1,0,0,1]})");
  e.send(R"({"cmd":"switcher_set","program":"red"})");
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
}

// Waits until the word at `at` is even and at least `least`.
bool waitEven(sys::Section& s, uint64_t at, uint32_t least) {
  auto until = steady_clock::now() + seconds(20);
  while (steady_clock::now() < until) {
    uint32_t q = s.load32(at);
    if (q % 2 == 0 && q >= least) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

TEST(FeedsEngine, NdiSectionFollowsItsSizeAndAlternatesSlots) {
  EngineProc e({"--width", "64", "--height", "36", "--shm", enginetest::uniqueName("tvn-fd-", "ndi")});
  startRed(e);
  const std::string stem = "Local\\tavonel-ndi-" + std::to_string(e.child->pid()) + "-";

  e.send(R"({"cmd":"ndi_program","width":1920,"height":1080})");
  auto big = next(e, "ndi_ready");
  ASSERT_TRUE(big.is_object());
  EXPECT_EQ(big, (json{{"event", "ndi_ready"}, {"os_name", stem + "1"}, {"bytes", 8294592}, {"width", 1920},
                       {"height", 1080}}));
  {
    auto s = sys::openSection(big["os_name"].get<std::string>(), 0, false);
    ASSERT_TRUE(s) << s.error;
    EXPECT_EQ((*s)->size(), 8294592u);
    EXPECT_EQ(std::memcmp((*s)->data(), "TVNP", 4), 0);
    EXPECT_EQ((*s)->load32(4), 1u);
    EXPECT_EQ((*s)->load32(8), 960u);
    EXPECT_EQ((*s)->load32(12), 1080u);
    EXPECT_EQ((*s)->load32(16), 2u);
    EXPECT_EQ((*s)->load32(20), 4147200u);
  }

  // An odd size is rounded down; the next section takes the next number and carries on the slots' turn.
  e.send(R"({"cmd":"ndi_program","width":65,"height":37})");
  auto small = next(e, "ndi_ready");
  ASSERT_TRUE(small.is_object());
  EXPECT_EQ(small["os_name"], stem + "2");
  EXPECT_EQ(small["width"], 64);
  EXPECT_EQ(small["height"], 36);
  const uint64_t F = protocol::ndi_frame_bytes(64, 36);
  EXPECT_EQ(small["bytes"], protocol::feed_section_bytes(F));
  auto s = sys::openSection(small["os_name"].get<std::string>(), protocol::feed_section_bytes(F), false);
  ASSERT_TRUE(s) << s.error;
  int last = -1;
  for (int i = 0; i < 4; ++i) {
    auto f = next(e, "ndi_frame");
    ASSERT_TRUE(f.is_object());
    int slot = f["slot"];
    if (last >= 0) { EXPECT_EQ(slot, 1 - last); }
    last = slot;
  }
  // Red in BT.709 limited range: U 102, Y 63, V 240, Y 63, in every pair of the written slot.
  const uint64_t at = protocol::feed_slot_offset(F, uint32_t(last));
  ASSERT_TRUE(waitEven(**s, at, 2));
  const uint8_t* px = (*s)->data() + at + 64;
  for (uint64_t off : {uint64_t(0), F / 2, F - 4}) {
    EXPECT_NEAR(px[off], 102, 2);
    EXPECT_NEAR(px[off + 1], 63, 2);
    EXPECT_NEAR(px[off + 2], 240, 2);
    EXPECT_NEAR(px[off + 3], 63, 2);
  }

  // Below 16 the feed stops: its section goes and no more NDI events come.
  e.send(R"({"cmd":"ndi_program","width":8,"height":8})");
  std::this_thread::sleep_for(milliseconds(400));
  e.send(R"({"cmd":"gpu_probe","width":16,"height":16})");
  for (;;) {
    auto l = e.line();
    ASSERT_TRUE(l);
    if (l->rfind("{\"event\":\"gpu_probe\"", 0) == 0) break;
  }
  for (;;) {
    auto l = e.line(milliseconds(600));
    if (!l) break;
    EXPECT_EQ(l->find("\"ndi_"), std::string::npos) << *l;
  }
  EXPECT_FALSE(sys::openSection(small["os_name"].get<std::string>(), 0, false));
  EXPECT_EQ(e.quit(), 0);
}

TEST(FeedsEngine, CallReturnWritesRgbaWithGrowingEvenSequences) {
  EngineProc e({"--width", "64", "--height", "36", "--shm", enginetest::uniqueName("tvn-fd-", "call")});
  startRed(e);
  e.send(R"({"cmd":"call_return","width":1281,"height":721})");
  auto ready = next(e, "call_ready");
  ASSERT_TRUE(ready.is_object());
  EXPECT_EQ(ready["os_name"], "Local\\tavonel-call-" + std::to_string(e.child->pid()) + "-1");
  EXPECT_EQ(ready["bytes"], 7372992);
  EXPECT_EQ(ready["width"], 1280);
  EXPECT_EQ(ready["height"], 720);
  auto s = sys::openSection(ready["os_name"].get<std::string>(), 7372992, false);
  ASSERT_TRUE(s) << s.error;
  EXPECT_EQ((*s)->load32(8), 1280u);
  EXPECT_EQ((*s)->load32(20), 3686400u);
  const uint64_t F = protocol::call_frame_bytes(1280, 720);
  const uint64_t slot0 = protocol::feed_slot_offset(F, 0), slot1 = protocol::feed_slot_offset(F, 1);
  ASSERT_TRUE(waitEven(**s, slot0, 4));
  ASSERT_TRUE(waitEven(**s, slot1, 4));
  uint32_t q = (*s)->load32(slot0);
  const uint8_t* px = (*s)->data() + slot0 + 64 + (360 * 1280 + 640) * 4;
  EXPECT_GT(px[0], 240);
  EXPECT_LT(px[1], 15);
  EXPECT_LT(px[2], 15);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ((*s)->load32(slot0), q) << "the copy above was torn";
  e.send(R"({"cmd":"call_return","width":8,"height":8})");
  EXPECT_EQ(e.quit(), 0);
}

struct DeckLinkName {
  std::string name = enginetest::uniqueName("tvn-dl-", "sec");
  DeckLinkName() { ::setenv("TAVONEL_DECKLINK_SHM", name.c_str(), 1); }
  ~DeckLinkName() { ::unsetenv("TAVONEL_DECKLINK_SHM"); }
};

TEST(FeedsEngine, DeckLinkWaitsForItsSectionThenFillsTheNextSlotInTheAskedMode) {
  DeckLinkName dl;
  EngineProc e({"--width", "64", "--height", "36", "--shm", enginetest::uniqueName("tvn-fd-", "dl")});
  startRed(e);
  e.send(R"({"cmd":"decklink_program","width":64,"height":36})");
  auto missing = next(e, "log");
  ASSERT_TRUE(missing.is_object());
  EXPECT_EQ(missing["id"], "decklink");
  EXPECT_EQ(missing["line"].get<std::string>().rfind("engine: Blackmagic output mapping not open yet: ", 0), 0u)
      << missing.dump();

  auto made = sys::createSection(dl.name, protocol::kDeckLinkMappedBytes);
  ASSERT_TRUE(made) << made.error;
  sys::Section& s = **made;
  s.store32(protocol::kDeckLinkPixelMode, 1);
  s.store32(protocol::kDeckLinkLatestFrame, 0xFFFFFFFFu);
  std::memcpy(s.data(), protocol::kDeckLinkMagic, 4);

  // After the last number comes 1, in slot 1, with the sequence 2 once whole.
  auto until = steady_clock::now() + seconds(20);
  while (s.load32(protocol::kDeckLinkLatestFrame) == 0xFFFFFFFFu && steady_clock::now() < until)
    std::this_thread::sleep_for(milliseconds(5));
  ASSERT_EQ(s.load32(protocol::kDeckLinkLatestFrame), 1u);
  const uint64_t one = protocol::decklink_slot_offset(1);
  EXPECT_EQ(s.load32(one), 2u);
  EXPECT_EQ(s.load32(one + protocol::kDeckLinkSlotWidth), 64u);
  EXPECT_EQ(s.load32(one + protocol::kDeckLinkSlotHeight), 36u);
  EXPECT_EQ(s.load32(one + protocol::kDeckLinkSlotMode), 1u);
  EXPECT_EQ(s.load32(protocol::kDeckLinkLive), 1u);
  const uint8_t* px = s.data() + one + protocol::kDeckLinkSlotPicture;
  EXPECT_NEAR(px[0], 102, 2);
  EXPECT_NEAR(px[1], 63, 2);
  EXPECT_NEAR(px[2], 240, 2);

  // The reader asks for BT.601; frames in that mode follow and the numbers go on.
  s.store32(protocol::kDeckLinkPixelMode, 2);
  bool seen = false;
  until = steady_clock::now() + seconds(20);
  while (!seen && steady_clock::now() < until) {
    uint32_t n = s.load32(protocol::kDeckLinkLatestFrame);
    uint64_t at = protocol::decklink_slot_offset(n % 3);
    if (s.load32(at + protocol::kDeckLinkSlotMode) == 2) {
      seen = true;
      const uint8_t* p = s.data() + at + protocol::kDeckLinkSlotPicture;
      EXPECT_NEAR(p[0], 90, 2);
      EXPECT_NEAR(p[1], 81, 2);
      EXPECT_NEAR(p[2], 240, 2);
      EXPECT_EQ(s.load32(at), 2 * n);
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_TRUE(seen);

  // The reader goes away mid-frame: the engine keeps its own mapping and goes on answering.
  made->reset();
  std::this_thread::sleep_for(milliseconds(200));
  e.send(R"({"cmd":"gpu_probe","width":16,"height":16})");
  EXPECT_TRUE(e.lineStarting("{\"event\":\"gpu_probe\""));
  EXPECT_TRUE(e.lineStarting("{\"event\":\"switcher_stats\""));
  // Too large for a slot: the feed goes off without a word.
  e.send(R"({"cmd":"decklink_program","width":4097,"height":36})");
  e.send(R"({"cmd":"gpu_probe","width":16,"height":16})");
  auto answer = e.line();
  while (answer && answer->rfind("{\"event\":\"switcher_stats\"", 0) == 0) answer = e.line();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->rfind("{\"event\":\"gpu_probe\"", 0), 0u) << *answer;
  EXPECT_EQ(e.quit(), 0);
}

TEST(FeedsEngine, DeckLinkRefusesASectionOfAnotherKind) {
  DeckLinkName dl;
  auto made = sys::createSection(dl.name, protocol::kDeckLinkMappedBytes);
  ASSERT_TRUE(made) << made.error;
  std::memcpy((*made)->data(), "TVNP", 4);
  EngineProc e({"--width", "64", "--height", "36", "--shm", enginetest::uniqueName("tvn-fd-", "dlm")});
  startRed(e);
  e.send(R"({"cmd":"decklink_program","width":64,"height":36})");
  auto l = next(e, "log");
  EXPECT_EQ(l.dump(), json({{"event", "log"}, {"id", "decklink"},
                            {"line", "engine: Blackmagic output mapping not open yet: not the Blackmagic output mapping"}})
                          .dump());
  EXPECT_EQ(e.quit(), 0);
}

TEST(FeedsUnits, RequestsRoundAndBound) {
  struct Case {
    uint32_t w, h;
    bool on;
    uint32_t ew, eh;
  };
  for (Case c : {Case{1081, 1921, true, 1080, 1920}, Case{16, 16, true, 16, 16}, Case{15, 100, false, 14, 100},
                 Case{0, 0, false, 0, 0}}) {
    auto r = engine::output::even_feed_request(c.w, c.h);
    EXPECT_EQ(r.on, c.on) << c.w << "x" << c.h;
    EXPECT_EQ(r.width, c.ew);
    EXPECT_EQ(r.height, c.eh);
  }
  for (Case c : {Case{4096, 2160, true, 4096, 2160}, Case{1279, 720, true, 1279, 720}, Case{4097, 720, false, 4097, 720},
                 Case{1920, 2161, false, 1920, 2161}, Case{15, 16, false, 15, 16}}) {
    auto r = engine::output::decklink_feed_request(c.w, c.h);
    EXPECT_EQ(r.on, c.on) << c.w << "x" << c.h;
    EXPECT_EQ(r.width, c.ew);
  }
}

TEST(FeedsUnits, StagingRingHandsBackThePictureOfTwoTicksAgo) {
  engine::output::StagingRing ring;
  std::vector<uint8_t> out;
  std::vector<int> got;
  for (uint8_t i = 1; i <= 5; ++i) {
    std::vector<uint8_t> p{i};
    if (ring.push(p, out)) got.push_back(out[0]);
  }
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

}  // namespace
