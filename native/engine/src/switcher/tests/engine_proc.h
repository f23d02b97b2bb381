#pragma once
// The real tavonel-engine for the switcher's tests (the shared engine test kit).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "main/tests/engine_test_kit.h"

namespace switcher_test {

using namespace std::chrono;
using enginetest::EngineProc;
using enginetest::runFfmpeg;

inline std::string uniqueBase(const char* tag) { return enginetest::uniqueName("tvn-sw-", tag); }

inline std::string ffmpeg() { return enginetest::ffmpegPath(); }

// A few seconds of one flat colour at the given size.
inline bool makeColourClip(const std::string& path, const char* colour, const std::string& size = "160x90") {
  return runFfmpeg({"-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=" + size + ":rate=25", "-t", "3",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
}

// A source that loops its clip for as long as the test runs.
inline std::string openLine(const std::string& id, const std::string& clip) {
  return enginetest::sourceOpen(id, ffmpeg(), {"-stream_loop", "-1", "-re", "-i", "file:" + clip});
}

// Reads the engine's lines until `count` different sources have said "source_opened".
inline ::testing::AssertionResult awaitOpened(EngineProc& e, size_t count) {
  std::set<std::string> opened;
  while (opened.size() < count) {
    auto l = e.lineStarting(R"({"event":"source_opened")");
    if (!l) return ::testing::AssertionFailure() << opened.size() << " of " << count << " sources opened";
    opened.insert(nlohmann::json::parse(*l)["id"].get<std::string>());
  }
  return ::testing::AssertionSuccess();
}

// A test of the real engine with two clips of one flat colour each, "red.mp4" and "blue.mp4" of `size`,
// in a folder of its own; skipped where there is no ffmpeg to make them.
class RedAndBlueClips : public ::testing::Test {
 protected:
  RedAndBlueClips(const char* tag, const std::string& size) : tmp{tag}, size_(size) {}
  void SetUp() override {
    if (ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(makeColourClip(tmp.str("red.mp4"), "red", size_));
    ASSERT_TRUE(makeColourClip(tmp.str("blue.mp4"), "blue", size_));
  }
  systest::TempFolder tmp;

 private:
  std::string size_;
};

struct Rgb {
  int r, g, b;
};
inline bool isRed(Rgb c) { return c.r > 180 && c.g < 70 && c.b < 70; }
inline bool isBlue(Rgb c) { return c.b > 180 && c.r < 70 && c.g < 70; }

// The engine's Program at 160 x 90, as "program_shot" writes it: RGBA rows.
constexpr uint32_t kShotW = 160, kShotH = 90;
struct Shot {
  std::vector<uint8_t> px;
  bool ok() const { return px.size() == size_t(kShotW) * kShotH * 4; }
  Rgb at(uint32_t x, uint32_t y) const {
    const uint8_t* p = px.data() + (size_t(y) * kShotW + x) * 4;
    return {p[0], p[1], p[2]};
  }
};

// A test of the real engine at 160 x 90 that looks at Program: shots taken on request, and waited for.
class ProgramShots : public ::testing::Test {
 protected:
  explicit ProgramShots(const char* tag) : tmp{tag}, base(uniqueBase(tag)) {}
  // Starts the engine and waits for its "ready".
  ::testing::AssertionResult startEngine() {
    e = std::make_unique<EngineProc>(std::vector<std::string>{"--width", "160", "--height", "90", "--shm", base});
    if (!e->lineStarting("{\"event\":\"ready\"")) return ::testing::AssertionFailure() << "no ready";
    return ::testing::AssertionSuccess();
  }
  void TearDown() override {
    if (!e) return;
    EXPECT_EQ(e->quit(), 0);
  }
  Shot shot() {
    std::string path = tmp.str("shot-") + std::to_string(++shots) + ".rgba";
    e->send(nlohmann::json({{"cmd", "program_shot"}, {"path", path}}).dump());
    Shot s;
    if (!e->lineStarting("{\"event\":\"program_shot\"")) return s;
    std::ifstream f(path, std::ios::binary);
    s.px.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return s;
  }
  // Takes shots until one passes the check; false after `ms` milliseconds.
  bool waitFor(const std::function<bool(const Shot&)>& check, int ms) {
    auto end = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < end) {
      Shot s = shot();
      if (s.ok() && check(s)) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }
  systest::TempFolder tmp;
  std::string base;
  std::unique_ptr<EngineProc> e;
  int shots = 0;
};

}  // namespace switcher_test
