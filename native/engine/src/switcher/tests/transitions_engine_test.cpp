// Takes, T-bar moves, stingers, squeezebacks and the Program draw list through the real engine: real
// ffmpeg sources, the switcher's commands, and the Program shot; the graphics overlay comes from a shared
// texture this test process makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "raster/device.h"
#include "core/sections.h"
#include "sys/section.h"
#include "switcher/tests/engine_proc.h"
#include "sys/texture.h"

namespace {

using namespace switcher_test;
using nlohmann::json;

constexpr uint32_t kEngineW = 160, kEngineH = 90;

using systest::TempFolder;

bool isGreen(Rgb c) { return c.g > 90 && c.r < 70 && c.b < 70; }  // lavfi "green" is half level
bool isBlack(Rgb c) { return c.r < 30 && c.g < 30 && c.b < 30; }
bool isWhite(Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; }
bool isMix(Rgb c) { return c.r > 90 && c.r < 170 && c.b > 90 && c.b < 170 && c.g < 50; }

class TransitionsEngine : public ProgramShots {
 protected:
  TransitionsEngine() : ProgramShots("tr") {}
  void SetUp() override {
    if (ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(makeColourClip((tmp / "red.mp4").string(), "red", "160x90"));
    ASSERT_TRUE(makeColourClip((tmp / "blue.mp4").string(), "blue", "160x90"));
    ASSERT_TRUE(makeColourClip((tmp / "green.mp4").string(), "green", "80x90"));
    ASSERT_TRUE(startEngine());
    e->send(R"({"cmd":"switcher_start","fps_num":25,"fps_den":1,"monitor_fps":15})");
    e->send(openLine("red", (tmp / "red.mp4").string()));
    e->send(openLine("blue", (tmp / "blue.mp4").string()));
    e->send(openLine("sting", (tmp / "green.mp4").string()));
    ASSERT_TRUE(awaitOpened(*e, 3));
    // Every source's first picture on Program once, so later shots never wait for a decoder.
    for (const char* id : {"sting", "blue", "red"}) {
      e->send(json({{"cmd", "switcher_set"}, {"program", id}}).dump());
      ASSERT_TRUE(waitFor([&](const Shot& s) { return !isBlack(s.at(40, 45)); }, 20000)) << id;
    }
  }
};

double wallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(TransitionsEngine, TbarPositionsTakesAndCuts) {
  // Red on Program, blue the target. A held fade at 0.5 mixes the two evenly.
  e->send(R"({"cmd":"tbar","to":"blue","kind":"fade","p":0.5})");
  Shot s = shot();
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(isMix(s.at(80, 45))) << s.at(80, 45).r << " " << s.at(80, 45).b;
  // A held wipe from the left at 0.5: blue on the left half, red on the right.
  e->send(R"({"cmd":"tbar","to":"blue","kind":"wipe_left","p":0.5})");
  s = shot();
  EXPECT_TRUE(isBlue(s.at(20, 45)));
  EXPECT_TRUE(isRed(s.at(140, 45)));
  // A take finishes the move from where the T-bar left it, with the T-bar's kind.
  e->send(R"({"cmd":"take","to":"blue","kind":"fade","ms":8000})");
  s = shot();
  EXPECT_TRUE(isBlue(s.at(20, 45)));
  EXPECT_TRUE(isRed(s.at(150, 45))) << "still a wipe, not a fade";
  // The wipe's soft edge keeps a trace of red in the last column until the move has completed.
  EXPECT_TRUE(waitFor([](const Shot& s) { return isBlue(s.at(2, 2)) && isBlue(s.at(159, 87)); }, 20000));

  // A timed push to the left: it starts on blue, shows both pictures side by side, ends on red.
  e->send(R"({"cmd":"take","to":"red","kind":"push_left","ms":3000})");
  s = shot();
  EXPECT_TRUE(isBlue(s.at(20, 45)));
  EXPECT_TRUE(waitFor([](const Shot& s) { return isBlue(s.at(5, 45)) && isRed(s.at(155, 45)); }, 10000));
  EXPECT_TRUE(waitFor([](const Shot& s) { return isRed(s.at(2, 45)) && isRed(s.at(157, 45)); }, 20000));

  // A cut changes Program at the next tick.
  e->send(R"({"cmd":"take","to":"blue","kind":"cut"})");
  s = shot();
  EXPECT_TRUE(isBlue(s.at(80, 45)));
  // A cut with a length is a cut all the same: no fade over those seconds, the target at the next tick.
  e->send(R"({"cmd":"take","to":"red","kind":"cut","ms":6000})");
  s = shot();
  EXPECT_TRUE(isRed(s.at(80, 45))) << s.at(80, 45).r << " " << s.at(80, 45).b;
  e->send(R"({"cmd":"take","to":"blue","kind":"cut"})");
  s = shot();
  EXPECT_TRUE(isBlue(s.at(80, 45)));

  // A built-in shape pattern held half-way is black all over.
  e->send(R"({"cmd":"tbar","to":"red","kind":"stinger6","p":0.5})");
  s = shot();
  EXPECT_TRUE(isBlack(s.at(5, 5)) && isBlack(s.at(80, 45)) && isBlack(s.at(155, 85)));
  e->send(R"({"cmd":"tbar","to":"red","kind":"stinger6","p":0.25})");
  s = shot();
  EXPECT_TRUE(isBlack(s.at(20, 45)));
  EXPECT_TRUE(isBlue(s.at(140, 45)));
}

TEST_F(TransitionsEngine, StingerClipRunsOverTheTakeAndProgramChangesAtTheCutPoint) {
  // The clip is contained (80 x 90 in the middle third), so Program shows either side of it.
  e->send(R"({"cmd":"fit_mode","mode":"fit"})");
  e->send(R"({"cmd":"take","to":"blue","kind":"fade","ms":7000,"stinger":"sting","cut_ms":2500})");
  auto asked = steady_clock::now();
  Shot s = shot();
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(isGreen(s.at(80, 45)));
  EXPECT_TRUE(isRed(s.at(10, 45)));
  // After the cut point: the target under the clip.
  EXPECT_TRUE(waitFor([](const Shot& s) { return isBlue(s.at(10, 45)) && isGreen(s.at(80, 45)); }, 20000));
  EXPECT_GE(steady_clock::now() - asked, milliseconds(2500));
  // At the end: the target alone.
  EXPECT_TRUE(waitFor([](const Shot& s) { return isBlue(s.at(10, 45)) && isBlue(s.at(80, 45)); }, 20000));
  EXPECT_GE(steady_clock::now() - asked, milliseconds(7000));
}

TEST_F(TransitionsEngine, SqueezebackSourceOverlayAndGraphicsOverlayInTheirOrder) {
  // A graphics overlay from this process: white in the top-left corner, clear elsewhere.
  sys::SharedTextureInfo info;
  info.width = kEngineW, info.height = kEngineH;
  info.format = static_cast<uint32_t>(raster::Format::RGBA8);
  info.rowPitch = kEngineW * 4;
  info.bytes = uint64_t(kEngineW) * kEngineH * 4;
  auto tex = sys::createSharedTexture(info);
  ASSERT_TRUE(tex) << tex.error;
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 40; ++x) std::memset((*tex)->data() + (size_t(y) * kEngineW + x) * 4, 255, 4);
  e->send(json({{"cmd", "overlay_texture"}, {"handle", std::to_string((*tex)->id())}}).dump());
  e->send(R"({"cmd":"switcher_set","overlay":true})");
  e->send(R"({"cmd":"source_overlays","ids":["sting"]})");
  e->send(R"({"cmd":"squeeze","rect":[0.5,0.5,0.5,0.5]})");
  // Program and the contained source overlay shrink into the bottom-right quarter; the graphics stay full-frame.
  EXPECT_TRUE(waitFor(
      [](const Shot& s) {
        return isWhite(s.at(10, 10)) && isBlack(s.at(60, 40)) && isRed(s.at(90, 60)) && isGreen(s.at(120, 67));
      },
      20000));

  // An animated squeezeback on the wall clock: in over 300 ms, then out again.
  double now = wallMs();
  e->send(json({{"cmd", "squeeze"}, {"target", {0.0, 0.0, 0.5, 0.5}}, {"start", now}, {"out", 0}, {"ms", 300}}).dump());
  EXPECT_TRUE(waitFor([](const Shot& s) { return isBlack(s.at(120, 70)) && isRed(s.at(60, 40)); }, 20000));
  e->send(json({{"cmd", "squeeze"}, {"target", {0.0, 0.0, 0.5, 0.5}}, {"start", now}, {"out", wallMs()}, {"ms", 300}})
              .dump());
  EXPECT_TRUE(waitFor([](const Shot& s) { return isRed(s.at(150, 80)) && isGreen(s.at(80, 45)); }, 20000));
  // Off: the source overlay fades out, the graphics stay.
  e->send(R"({"cmd":"source_overlays","ids":[]})");
  EXPECT_TRUE(waitFor([](const Shot& s) { return isRed(s.at(80, 45)) && isWhite(s.at(10, 10)); }, 20000));
}

TEST_F(TransitionsEngine, CpuGraphicsFramesAndThePreviewOverlay) {
  e->send(R"({"cmd":"previews","width":32,"height":18,"fps":15})");
  ASSERT_TRUE(e->lineStarting("{\"event\":\"previews_ready\""));
  // The main program's CPU frame 1: white in the top-left corner, clear elsewhere.
  auto es = sys::openSection("Local\\" + base, 0, true);
  ASSERT_TRUE(es) << es.error;
  sys::Section& s = **es;
  ASSERT_EQ(s.load32(8), kEngineW);
  uint64_t off = 256 + (1 % s.load32(16)) * engine::slot_stride(kEngineW, kEngineH);
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 40; ++x) std::memset(s.data() + off + 64 + (size_t(y) * kEngineW + x) * 4, 255, 4);
  s.store32(off, 2);
  s.store32(24, 1);
  e->send(R"({"cmd":"switcher_set","overlay":true,"preview":"blue"})");
  EXPECT_TRUE(waitFor([](const Shot& s) { return isWhite(s.at(10, 10)) && isRed(s.at(80, 45)); }, 20000));

  // Preview with an overlay id shows Program (graphics included) with the previewed source on top.
  e->send(R"({"cmd":"fit_mode","mode":"fit"})");
  e->send(R"({"cmd":"preview_overlay","id":"sting"})");
  auto pv = sys::openSection("Local\\" + base + "-pv1", 0, false);
  ASSERT_TRUE(pv) << pv.error;
  uint64_t stride = engine::slot_stride(32, 18);
  auto cell = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = (*pv)->data() + 64 + 65 * stride + 64 + (size_t(y) * 32 + x) * 4;
    return Rgb{p[0], p[1], p[2]};
  };
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = isWhite(cell(1, 1)) && isGreen(cell(16, 9)) && isRed(cell(1, 15));
    if (!seen) std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_TRUE(seen);
  // Without it, the Preview source alone.
  e->send(R"({"cmd":"preview_overlay"})");
  seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = isBlue(cell(1, 1)) && isBlue(cell(16, 9));
    if (!seen) std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_TRUE(seen);
}

}  // namespace

// The Preview monitor as the main program watches it: the ring of shared monitor textures, each
// "monitor_frame" of Preview read and given back at once. After a take the main program puts the old
// Program source on Preview, as the operator's next shot; Preview must show a picture on every frame
// of the take, never a black one.
TEST_F(TransitionsEngine, PreviewShowsAPictureOnEveryFrameOfATake) {
  e->send(R"({"cmd":"previews","width":32,"height":18,"fps":15})");
  ASSERT_TRUE(e->lineStarting("{\"event\":\"previews_ready\""));
  e->send(R"({"cmd":"monitor_textures"})");
  auto made = e->lineStarting("{\"event\":\"monitor_textures\"");
  ASSERT_TRUE(made);
  std::vector<std::shared_ptr<sys::SharedTexture>> ring;
  const json handles = json::parse(*made)["handles"];
  for (auto& h : handles) {
    auto t = sys::openSharedTexture(std::stoull(h.get<std::string>()));
    ASSERT_TRUE(t) << t.error;
    ring.push_back(*t);
  }
  // The centre of a monitor picture, given back to the engine once read.
  auto frame = [&](const std::string& line, std::string& which) -> std::optional<Rgb> {
    auto j = json::parse(line);
    which = j["which"].get<std::string>();
    const size_t index = j["index"].get<size_t>();
    e->send(json({{"cmd", "monitor_release"}, {"which", which}, {"index", index}}).dump());
    if (index >= ring.size()) return std::nullopt;
    const sys::SharedTextureInfo& in = ring[index]->info();
    const uint8_t* p = ring[index]->data() + size_t(in.height / 2) * in.rowPitch + size_t(in.width / 2) * 4;
    return Rgb{p[0], p[1], p[2]};
  };
  e->send(R"({"cmd":"switcher_set","program":"red","preview":"blue"})");
  std::string on_program = "red", on_preview = "blue";
  for (const char* kind : {"fade", "wipe_left", "push_left", "blur", "zoom"}) {
    SCOPED_TRACE(kind);
    // Preview shows its source before the take.
    bool ready = false;
    for (auto end = steady_clock::now() + seconds(20); !ready && steady_clock::now() < end;) {
      auto l = e->lineStarting("{\"event\":\"monitor_frame\"", seconds(5));
      if (!l) continue;
      std::string which;
      auto c = frame(*l, which);
      ready = which == "preview" && c && !isBlack(*c);
    }
    ASSERT_TRUE(ready);
    e->send(json({{"cmd", "take"}, {"to", on_preview}, {"kind", kind}, {"ms", 1500}}).dump());
    e->send(json({{"cmd", "switcher_set"}, {"preview", on_program}}).dump());
    std::swap(on_program, on_preview);
    int previews = 0, black = 0;
    for (auto end = steady_clock::now() + milliseconds(1200); steady_clock::now() < end;) {
      auto l = e->line(milliseconds(200));
      if (!l || l->rfind("{\"event\":\"monitor_frame\"", 0) != 0) continue;
      std::string which;
      auto c = frame(*l, which);
      if (which != "preview" || !c) continue;
      ++previews;
      if (isBlack(*c)) ++black;
    }
    EXPECT_GT(previews, 0);
    EXPECT_EQ(black, 0) << "of " << previews << " Preview frames";
    // Let the move end before the next one.
    std::this_thread::sleep_for(milliseconds(500));
  }
}
