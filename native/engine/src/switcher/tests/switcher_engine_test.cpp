// The switcher commands through the real engine process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <nlohmann/json.hpp>

#include "core/sections.h"
#include "switcher/tests/engine_proc.h"
#include "sys/section.h"
#include "sys/texture.h"

namespace {

using namespace switcher_test;
using nlohmann::json;

// Turns a missing line into a null value, so a timeout shows up as a failed is_object() check in
// the test instead of an exception from the parser.
json parse(const std::optional<std::string>& l) {
  if (!l) return json();
  return json::parse(*l);
}

// Reads three reports in a row: the first carries what happened before the start, while the later
// two cover running time and can be held to the tick rate.
TEST(SwitcherEngine, StatisticsComeEverySecondWithTheirMembersAndShutdownStaysPrompt) {
  EngineProc e({"--width", "64", "--height", "36", "--shm", uniqueBase("stats")});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  // Three overlay handles before the thread takes one: the first is dropped and counted.
  e.send(R"({"cmd":"overlay_texture","handle":"0"})");
  // A plus sign and leading zeros are accepted in a handle. If one of these were refused as
  // invalid, the queue of two would not overflow and no drop would be counted.
  e.send(R"({"cmd":"overlay_texture","handle":"+0"})");
  e.send(R"({"cmd":"overlay_texture","handle":"0000"})");
  e.send(R"({"cmd":"switcher_start","fps_num":30000,"fps_den":1001})");
  e.send(R"({"cmd":"switcher_start","fps_num":1,"fps_den":1})");  // ignored: the rate is fixed
  auto t0 = steady_clock::now();
  auto first = parse(e.lineStarting("{\"event\":\"switcher_stats\""));
  auto second = parse(e.lineStarting("{\"event\":\"switcher_stats\""));
  auto third = parse(e.lineStarting("{\"event\":\"switcher_stats\""));
  auto took = steady_clock::now() - t0;
  ASSERT_TRUE(first.is_object() && second.is_object() && third.is_object());
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"event", "frames", "gfx_dropped", "gfx_new", "gfx_repeats", "late",
                                            "render_ms", "repeats", "skips", "vram_budget_mb", "vram_mb",
                                            "worst_ms"}));
  // The two times must be written with a decimal point even when they are whole: the parser would
  // take a bare 0 as an integer, and this check would fail.
  EXPECT_TRUE(first["render_ms"].is_number_float());
  EXPECT_TRUE(first["worst_ms"].is_number_float());
  EXPECT_EQ(first["gfx_dropped"], 1);
  // The count starts again with each report; a running total would still be 1 here.
  EXPECT_EQ(second["gfx_dropped"], 0);
  // About 30 ticks a second; the grid catches up after a stall, so even a loaded machine stays near it.
  for (auto* s : {&second, &third}) {
    // Also shows that the second start was ignored, since one tick a second would give about 1
    // frame per report.
    EXPECT_GE((*s)["frames"].get<int>(), 20) << s->dump();
    EXPECT_LE((*s)["frames"].get<int>(), 40) << s->dump();
  }
  // Three reports at one a second take roughly 3 s from the start. Half of that still rules out
  // reports sent in a burst, and the upper bound is wide for a slow machine.
  EXPECT_GT(took, milliseconds(1500));  // one a second, not faster
  EXPECT_LT(took, seconds(8));

  auto asked = steady_clock::now();
  EXPECT_EQ(e.quit(seconds(5)), 0);
  // The 5 s given to quit is merely the limit for waiting; this is the actual demand on how fast
  // the process ends.
  EXPECT_LT(steady_clock::now() - asked, milliseconds(1500));
}

// Pictures the engine drops before its switcher opened them (newer ones came first) go back to the
// renderer that lent them, so its few pictures are not held for nothing; the ones it keeps stay its own.
TEST(SwitcherEngine, PicturesDroppedBeforeTheyWereShownAreGivenBack) {
  // The test plays the renderer: it makes the textures, lends a handle of each to the engine and
  // watches the lent counts from its own side.
  EngineProc e({"--width", "64", "--height", "36", "--shm", uniqueBase("giveback")});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  std::vector<std::shared_ptr<sys::SharedTexture>> overlays, feeds;
  for (auto* list : {&overlays, &feeds})
    for (int i = 0; i < 4; ++i) {
      // Rows are 64 pixels of 4 bytes, and the total is 36 such rows. The lists keep the textures
      // alive for the whole test, as their lent counts are read until the end.
      auto t = sys::createSharedTexture({64, 36, 28, 1, 64 * 4, 64 * 36 * 4});
      ASSERT_TRUE(t) << t.error;
      list->push_back(*t);
    }
  // Before the switcher runs nothing is taken: four overlays for a queue of two, four pictures for one lane.
  for (auto& t : overlays)
    e.send(json({{"cmd", "overlay_texture"}, {"handle", std::to_string(sys::lendSharedTexture(*t))}}).dump());
  // Lane 1 is not bound as a heard lane, so it keeps a single waiting picture and each new one
  // replaces the last.
  for (auto& t : feeds)
    e.send(json({{"cmd", "feed_texture"}, {"lane", 1}, {"handle", std::to_string(sys::lendSharedTexture(*t))}}).dump());
  // One count per texture in the order they were sent, so comparing the whole list shows which
  // pictures came back and not just how many.
  const auto lent = [](const std::vector<std::shared_ptr<sys::SharedTexture>>& list) {
    std::vector<uint32_t> n;
    for (auto& t : list) n.push_back(sys::sharedTextureLentHandles(*t));
    return n;
  };
  // The engine works in another process, so a count changes some time after the command was sent.
  // This asks every 10 ms for up to 10 s, then once more after the deadline in case the last sleep
  // ran past it.
  const auto until = [](const std::function<bool()>& done) {
    for (auto end = steady_clock::now() + seconds(10); steady_clock::now() < end; std::this_thread::sleep_for(milliseconds(10)))
      if (done()) return true;
    return done();
  };
  // With four handles and room for two, the first two must be back at 0 while the last two are
  // still lent.
  EXPECT_TRUE(until([&] { return lent(overlays) == std::vector<uint32_t>{0, 0, 1, 1}; })) << "the two oldest overlays";
  EXPECT_TRUE(until([&] { return lent(feeds) == std::vector<uint32_t>{0, 0, 0, 1}; })) << "all but the lane's newest";
  // Once it ticks, the switcher takes the rest over.
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  // The two overlays that waited in the queue now drop to 0 as well, so no handle of the four is
  // left outstanding.
  EXPECT_TRUE(until([&] { return lent(overlays) == std::vector<uint32_t>{0, 0, 0, 0}; }));
  EXPECT_EQ(e.quit(seconds(5)), 0);
}

// Ending must not depend on the next tick. Here that tick can be five seconds away, so a thread
// that slept until it would miss the 1500 ms limit.
TEST(SwitcherEngine, EndOfInputWithASlowClockStillEndsPromptly) {
  EngineProc e({"--width", "16", "--height", "16", "--shm", uniqueBase("slow")});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  e.send(R"({"cmd":"switcher_start","fps_num":1,"fps_den":5})");  // one tick every five seconds
  // Gives the engine time to start its clock, so that the end of input finds it waiting between
  // two ticks.
  std::this_thread::sleep_for(milliseconds(300));
  auto asked = steady_clock::now();
  // Input is closed without a quit command, as when the parent process goes away; the engine must
  // still leave with status 0.
  e.child->closeStdin();
  EXPECT_EQ(e.exitWithin(seconds(5)), 0);
  EXPECT_LT(steady_clock::now() - asked, milliseconds(1500));
}

// Each command makes a new section under a name with the next number, so a reader of the previous
// one is not handed a section of another size.
TEST(SwitcherEngine, EachPreviewsMakesTheNextGenerationWithProgramAndPreviewEntries) {
  std::string base = uniqueBase("pv");
  EngineProc e({"--width", "64", "--height", "36", "--shm", base});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  struct {
    uint32_t w, h, want_w, want_h;
  } sizes[] = {{480, 270, 480, 270}, {10, 9, 16, 16}, {481, 17, 480, 16}};
  uint32_t generation = 0;
  for (auto& sz : sizes) {
    ++generation;
    e.send("{\"cmd\":\"previews\",\"width\":" + std::to_string(sz.w) + ",\"height\":" + std::to_string(sz.h) +
           ",\"fps\":15}");
    auto ready = parse(e.lineStarting("{\"event\":\"previews_ready\""));
    ASSERT_TRUE(ready.is_object());
    std::string name = "Local\\" + base + "-pv" + std::to_string(generation);
    EXPECT_EQ(ready["os_name"], name);
    EXPECT_EQ(ready["width"], sz.want_w);
    EXPECT_EQ(ready["height"], sz.want_h);
    // Slots count from 0, so the Program and Preview entries at 64 and 65 are the last two of the
    // 66.
    EXPECT_EQ(ready["slots"], 66);
    EXPECT_EQ(ready["bytes"], engine::previews_section_bytes(sz.want_w, sz.want_h));
    auto s = sys::openSection(name, 0, false);
    ASSERT_TRUE(s) << s.error;
    EXPECT_EQ(std::memcmp((*s)->data(), "TVNP", 4), 0);
    // The stride depends on the size the engine settled on. Using the size asked for would put the
    // offsets below in the wrong place for the second and third rows.
    uint64_t stride = engine::slot_stride(sz.want_w, sz.want_h);
    for (auto [slot, key] : {std::pair<uint32_t, std::string>{64, "@program"}, {65, "@preview"}}) {
      // The slots follow a header of 64 bytes. Within a slot the length of the key is at byte 4
      // and its text at byte 8, read by that length and not up to a terminating zero.
      uint64_t off = 64 + slot * stride;
      EXPECT_EQ((*s)->load32(off + 4), key.size());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>((*s)->data() + off + 8), key.size()), key);
    }
  }
  EXPECT_EQ(e.quit(seconds(5)), 0);
}

// The events are read one by one in the order of the commands, with no skipping. That is how the
// silent case is proved: if the picture for lane 9 made an event, it would turn up where the error
// for the bad take is expected.
TEST(SwitcherEngine, BadHandlesAreLoggedAndBadFieldsRefused) {
  EngineProc e({"--width", "16", "--height", "16", "--shm", uniqueBase("bad")});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  e.send(R"({"cmd":"overlay_texture","handle":"-12"})");
  e.send(R"({"cmd":"feed_texture","lane":1,"handle":"12a"})");
  e.send(R"({"cmd":"feed_texture","lane":9,"handle":"0"})");  // closed and ignored, no event
  e.send(R"({"cmd":"take","to":"A","kind":"nope"})");
  EXPECT_EQ(e.line(), R"({"event":"log","id":"switcher","line":"engine: ignored invalid overlay texture handle"})");
  EXPECT_EQ(e.line(), R"({"event":"log","id":"switcher","line":"engine: ignored invalid feed texture handle"})");
  auto bad = e.line();
  ASSERT_TRUE(bad);
  // Only the start of the message is compared, so the wording of the reason may change without
  // breaking the test. rfind with position 0 matches at the very beginning or not at all.
  EXPECT_EQ(bad->rfind(R"({"event":"error","message":"bad command: )", 0), 0u) << *bad;
  // The engine must still be running after four bad commands and leave normally when asked.
  EXPECT_EQ(e.quit(seconds(5)), 0);
}

}  // namespace
