// Program through the real engine: two real ffmpeg sources, the switcher's commands, and the Program
// shot and previews cells that show which source is on air.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/sections.h"
#include "switcher/tests/engine_proc.h"
#include "sys/section.h"
#include "sys/texture.h"

namespace {

using namespace switcher_test;
using nlohmann::json;

using systest::TempFolder;

Rgb pixelAt(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t x, uint32_t y) {
  const uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
  return {p[0], p[1], p[2]};
}


std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class ProgramEngine : public RedAndBlueClips {
 protected:
  ProgramEngine() : RedAndBlueClips("prog", "160x90") {}
  // Asks for a shot and gives its picture (empty when it failed).
  std::vector<uint8_t> shot(EngineProc& e, const std::string& name) {
    std::string path = tmp.str() + "/" + name;
    e.send(json({{"cmd", "program_shot"}, {"path", path}}).dump());
    auto l = e.lineStarting("{\"event\":\"program_shot\"");
    if (!l) return {};
    auto j = json::parse(*l);
    EXPECT_EQ(j["path"], path);
    EXPECT_EQ(j["width"], 160);
    EXPECT_EQ(j["height"], 90);
    EXPECT_TRUE(j["error"].is_null()) << *l;
    return readFile(path);
  }
};

TEST_F(ProgramEngine, ProgramAndPreviewFollowTheCommandsAtTheNextTick) {
  std::string base = uniqueBase("prog");
  EngineProc e({"--width", "160", "--height", "90", "--shm", base});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  e.send(R"({"cmd":"previews","width":32,"height":18,"fps":15})");
  auto ready = e.lineStarting("{\"event\":\"previews_ready\"");
  ASSERT_TRUE(ready);
  e.send(R"({"cmd":"switcher_start","fps_num":25,"fps_den":1,"monitor_fps":30})");
  e.send(openLine("red", tmp.str("red.mp4")));
  e.send(openLine("blue", tmp.str("blue.mp4")));
  ASSERT_TRUE(awaitOpened(e, 2));

  // Nothing on Program: the shot is opaque black.
  auto black = shot(e, "none.rgba");
  ASSERT_EQ(black.size(), 160u * 90 * 4);
  EXPECT_EQ(pixelAt(black, 160, 80, 45).r, 0);
  EXPECT_EQ(black[3], 255);

  e.send(R"({"cmd":"switcher_set","program":"red","preview":"blue"})");
  // The source's first picture may still be on its way; the shot is taken again until it shows.
  std::vector<uint8_t> pic;
  for (int i = 0; i < 50; ++i) {
    pic = shot(e, "red.rgba");
    if (pic.size() == 160u * 90 * 4 && isRed(pixelAt(pic, 160, 80, 45))) break;
    std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_EQ(pic.size(), 160u * 90 * 4);
  EXPECT_TRUE(isRed(pixelAt(pic, 160, 10, 10)));
  EXPECT_TRUE(isRed(pixelAt(pic, 160, 150, 80)));

  // The previews cells "@program" and "@preview" follow at the monitor rate.
  auto s = sys::openSection("Local\\" + base + "-pv1", 0, false);
  ASSERT_TRUE(s) << s.error;
  uint64_t stride = engine::slot_stride(32, 18);
  auto cell = [&](uint32_t slot) {
    uint64_t off = 64 + slot * stride;
    std::vector<uint8_t> px((*s)->data() + off + 64, (*s)->data() + off + 64 + 32 * 18 * 4);
    return std::make_pair((*s)->load32(off), pixelAt(px, 32, 16, 9));
  };
  auto cells_show = [&](bool (*program_is)(Rgb), bool (*preview_is)(Rgb)) {
    for (int i = 0; i < 200; ++i) {
      auto [pseq, program] = cell(64);
      auto [vseq, preview] = cell(65);
      if (pseq % 2 == 0 && vseq % 2 == 0 && pseq > 0 && program_is(program) && preview_is(preview)) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  };
  EXPECT_TRUE(cells_show(isRed, isBlue));  // also tells that blue has its first picture

  // A cut: the take and the shot right behind it are served by the same next tick.
  e.send(R"({"cmd":"take","to":"blue","kind":"cut"})");
  pic = shot(e, "blue.rgba");
  ASSERT_EQ(pic.size(), 160u * 90 * 4);
  EXPECT_TRUE(isBlue(pixelAt(pic, 160, 80, 45)));
  EXPECT_TRUE(cells_show(isBlue, isRed));

  // A timed move shows the old Program until it is done, then the target with the old one on Preview.
  e.send(R"({"cmd":"take","to":"red","kind":"fade","ms":300})");
  std::this_thread::sleep_for(milliseconds(600));
  pic = shot(e, "faded.rgba");
  ASSERT_EQ(pic.size(), 160u * 90 * 4);
  EXPECT_TRUE(isRed(pixelAt(pic, 160, 80, 45)));

  // The graphics overlay: a shared texture another process made, laid over Program while it is on.
  // Left half opaque magenta, right half transparent (premultiplied).
  sys::SharedTextureInfo info{160, 90, 28, 1, 160 * 4, 160 * 90 * 4};
  auto tex = sys::createSharedTexture(info);
  ASSERT_TRUE(tex) << tex.error;
  for (uint32_t y = 0; y < 90; ++y)
    for (uint32_t x = 0; x < 80; ++x) {
      uint8_t* p = (*tex)->data() + (y * 160 + x) * 4;
      p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
    }
  e.send(json({{"cmd", "overlay_texture"}, {"handle", std::to_string((*tex)->id())}}).dump());
  e.send(R"({"cmd":"switcher_set","overlay":true})");
  pic = shot(e, "overlay.rgba");
  ASSERT_EQ(pic.size(), 160u * 90 * 4);
  Rgb left = pixelAt(pic, 160, 20, 45), right = pixelAt(pic, 160, 140, 45);
  EXPECT_TRUE(left.r > 200 && left.b > 200 && left.g < 60) << left.r << "," << left.g << "," << left.b;
  EXPECT_TRUE(isRed(right));
  e.send(R"({"cmd":"switcher_set","overlay":false})");
  pic = shot(e, "no-overlay.rgba");
  EXPECT_TRUE(isRed(pixelAt(pic, 160, 20, 45)));

  // A picture the main program put into the feeds section, found by its key; a slot caught while it
  // is being written (odd sequence) is never shown.
  auto feeds = sys::openSection("Local\\" + base + "-fd", 0, true);
  ASSERT_TRUE(feeds) << feeds.error;
  uint64_t fstride = engine::slot_stride(160, 90);
  auto put_feed = [&](uint32_t k, const std::string& key, uint32_t seq, uint8_t r, uint8_t g, uint8_t b) {
    uint64_t off = 64 + k * fstride;
    (*feeds)->store32(off, 1);
    (*feeds)->put32(off + 4, 80);
    (*feeds)->put32(off + 8, 45);
    (*feeds)->put32(off + 12, static_cast<uint32_t>(key.size()));
    std::memcpy((*feeds)->data() + off + 16, key.data(), key.size());
    for (uint32_t i = 0; i < 80 * 45; ++i) {
      uint8_t* p = (*feeds)->data() + off + 64 + i * 4;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
    (*feeds)->store32(off, seq);
  };
  put_feed(2, "gfxlay:lower", 2, 0, 255, 0);
  put_feed(3, "torn", 5, 255, 255, 255);
  e.send(R"({"cmd":"switcher_set","program":"gfxlay:lower"})");
  pic = shot(e, "feed.rgba");
  ASSERT_EQ(pic.size(), 160u * 90 * 4);
  Rgb green = pixelAt(pic, 160, 80, 45);
  EXPECT_TRUE(green.g > 200 && green.r < 60 && green.b < 60) << green.r << "," << green.g << "," << green.b;
  e.send(R"({"cmd":"switcher_set","program":"torn"})");
  pic = shot(e, "torn.rgba");
  ASSERT_EQ(pic.size(), 160u * 90 * 4);
  EXPECT_EQ(pixelAt(pic, 160, 80, 45).r, 0);

  // "switcher_set" with an empty Program leaves none: black again.
  e.send(R"({"cmd":"switcher_set","program":""})");
  pic = shot(e, "empty.rgba");
  ASSERT_EQ(pic.size(), 160u * 90 * 4);
  EXPECT_EQ(pixelAt(pic, 160, 80, 45).b, 0);

  // A shot to a path that cannot be written answers with the error, and writes nothing.
  std::string bad = tmp.str("no-such-folder/x.rgba");
  e.send(json({{"cmd", "program_shot"}, {"path", bad}}).dump());
  auto l = e.lineStarting("{\"event\":\"program_shot\"");
  ASSERT_TRUE(l);
  EXPECT_NE(l->find("No such file or directory (os error 2)"), std::string::npos) << *l;

  auto asked = steady_clock::now();
  EXPECT_EQ(e.quit(), 0);
  EXPECT_LT(steady_clock::now() - asked, milliseconds(1500));
}

}  // namespace
