// The real engine writing Program into the playout section the main program made: a playout run on a
// simulated card plays the engine's frames (converted exactly as the reader converts them) with the
// tone the main program writes, the helper's section test reads them, and a second writer is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/platform/capture/tests/test_util.h"
#include "decklink/card_playout.h"
#include "decklink/playout_frames.h"
#include "decklink/playout_section.h"
#include "decklink/simulated_card.h"
#include "engine/src/main/tests/engine_test_kit.h"
#include "sys/tests/temp_folder.h"

using namespace tavonel::platform::dl;
using enginetest::EngineProc;
using nlohmann::json;

namespace {

TEST(PlayoutEngine, PlaysTheEnginesProgramWithTheToneAndRefusesASecondWriter) {
  const std::string name = enginetest::uniqueName("tvn-dl-", "play");
  ::setenv("TAVONEL_DECKLINK_SHM", name.c_str(), 1);
  auto writer = PlayoutWriter::open(name);
  ASSERT_TRUE(writer) << writer.error;
  auto second = PlayoutWriter::open(name);
  ASSERT_FALSE(second);  // another program's writer would interleave its sound
  EXPECT_EQ(second.error, kPlayoutInUse);

  EngineProc e({"--width", "320", "--height", "180", "--shm", enginetest::uniqueName("tvn-pl-", "eng")});
  ::unsetenv("TAVONEL_DECKLINK_SHM");
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  e.send(R"({"cmd":"composite_set","id":"red","parts":[],"bg":[1,0,0,1]})");
  e.send(R"({"cmd":"switcher_set","program":"red"})");
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  e.send(R"({"cmd":"decklink_program","width":1920,"height":1080})");

  // The main program's share: the heartbeat and a 1 kHz tone, as the frame loop would give them.
  std::atomic<bool> quit{false};
  std::thread program([&] {
    const auto begin = std::chrono::steady_clock::now();
    uint64_t done = 0;
    while (!quit) {
      (*writer)->heartbeat(tickNow());
      const uint64_t due = uint64_t(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() * 48000);
      std::vector<float> block(size_t(due - done) * 2);
      for (uint64_t i = 0; i < due - done; ++i)
        block[i * 2] = block[i * 2 + 1] = float(0.5 * std::sin(2 * M_PI * 1000 * double(done + i) / 48000));
      (*writer)->writeSound(block.data(), int(due - done), 2, false);
      done = due;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  const std::filesystem::path folder = captest::tempFolder("playout-engine");
  const std::string prefix = (folder / "card").string();
  // One picture of four is kept: a busy machine may take a while to give the tone below.
  json card = {{"name", "Sim Out"}, {"playback", true}, {"modes", {"Hi59"}}, {"record", prefix}, {"recordEvery", 4}};
  std::shared_ptr<Driver> driver = simulatedDriver({{"cards", {card}}});
  std::atomic<bool> stop{false};
  std::mutex m;
  std::vector<json> events;
  std::thread run([&] {
    runPlayout(driver.get(), parsePlayoutOptions({"x", "--mode", std::to_string(fourcc("Hi59")), "--shm", name}),
               [&](const json& ev) {
                 std::lock_guard lock(m);
                 events.push_back(ev);
               },
               stop);
  });
  const size_t frame = 1920 * 1080 * 2;
  // The longest stretch of the recorded sound that obeys the 1 kHz sine's recurrence
  // x[k+1] = 2 cos(w) x[k] - x[k-1].
  const auto longestTone = [&] {
    const std::string audio = systest::readFile(prefix + ".audio");
    const int16_t* s = reinterpret_cast<const int16_t*>(audio.data());
    const double c = 2 * std::cos(2 * M_PI * 1000 / 48000);
    size_t streak = 0, longest = 0;
    for (size_t i = 1; i + 1 < audio.size() / 4; ++i) {
      const bool fits = s[i * 2] != 0 && std::abs(s[(i + 1) * 2] - (c * s[i * 2] - s[(i - 1) * 2])) < 10;
      streak = fits ? streak + 1 : 0;
      longest = std::max(longest, streak);
    }
    return longest;
  };
  // Plays until frames of the engine have been shown for a while, and then until the card has recorded
  // enough pictures and half a second of unbroken tone (on a busy machine the tone is broken wherever
  // this test's own writer fell behind, so that can take longer).
  bool receiving = false;
  for (int i = 0; i < 300 && !receiving; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(m);
    for (const json& ev : events) receiving = receiving || (ev.value("event", "") == "stats" && ev.value("receiving", false) && ev.value("sent", 0) > 60);
  }
  for (int i = 0; i < 300 && receiving; ++i) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(prefix + ".video", ec);
    if (!ec && size / frame > 40 && longestTone() > 24000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  run.join();
  quit = true;
  program.join();
  ASSERT_TRUE(receiving) << json(events).dump();

  // The engine was asked for UYVY BT.709 (a mode above 576 lines), so its frames go to the card as they are;
  // the pictures shown are black or the engine's red, the same everywhere.
  const std::string video = systest::readFile(prefix + ".video");
  ASSERT_EQ(video.size() % frame, 0u);
  std::vector<uint8_t> red(8), redUyvy(4);
  for (int i = 0; i < 2; ++i) red[i * 4] = 255, red[i * 4 + 3] = 255;
  convertRgba(red.data(), redUyvy.data(), 4, 2, 1, false, true, false);
  int reds = 0;
  for (size_t at = 0; at < video.size(); at += frame) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(video.data()) + at;
    if (p[1] == 0x10 && p[0] == 0x80) continue;  // black before the first picture
    ++reds;
    for (size_t k : {size_t(0), frame / 2, frame - 4})
      for (int b = 0; b < 4; ++b) ASSERT_NEAR(p[k + b], redUyvy[b], 2) << "frame " << at / frame << " byte " << k + b;
  }
  EXPECT_GT(reds, 30);

  // Sound in blocks of 1601 and 1602, the tone unbroken for half a second at least.
  std::ifstream blocks(prefix + ".blocks");
  int64_t time, frames;
  while (blocks >> time >> frames) ASSERT_TRUE(frames == 1601 || frames == 1602) << frames;
  EXPECT_GT(longestTone(), 24000u);
  // The helper's section modes read the same engine's frames.
  auto helper = [&](const std::string& args) {
    const std::string cmd = sys::exeFolder() + "/tavonel-decklink " + args + " --shm " + name;
    FILE* f = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (f && std::fgets(buf, sizeof buf, f)) out += buf;
    const int rc = f ? pclose(f) : -1;
    return std::make_pair(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, json::parse(out, nullptr, false));
  };
  auto [testCode, test] = helper("shm-test --width 1920 --height 1080");
  EXPECT_EQ(testCode, 0) << test.dump();
  EXPECT_EQ(test["ok"], true);
  EXPECT_EQ(test["magic"], "TVDL");
  for (const char* at : {"topLeft", "center", "bottomRight"})
    for (int b = 0; b < 4; ++b) EXPECT_NEAR(test[at][b].get<int>(), redUyvy[b], 2) << at;
  auto [orderCode, order] = helper("shm-order --width 1920 --height 1080 --ticks 25");
  EXPECT_EQ(orderCode, 0);
  ASSERT_EQ(order["played"].size(), 25u) << order.dump();
  uint32_t last = 0;
  for (const json& n : order["played"]) {
    EXPECT_GE(n.get<uint32_t>(), last);
    last = n.get<uint32_t>();
  }
  EXPECT_GT(last, 0u) << order.dump();  // the engine's frames, one behind its newest

  e.send(R"({"cmd":"quit"})");
  EXPECT_EQ(e.exitWithin(std::chrono::seconds(10)), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
