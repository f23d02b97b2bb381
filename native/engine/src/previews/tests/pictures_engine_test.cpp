// The engine's pictures for the interface through the real engine: the previews section another process
// maps, the thumbnail grid with its release rule and inspection cell, the monitor ring, and bad requests.
// This test process plays the main program: it maps the sections and opens the textures by the ids the
// engine announces.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/sections.h"
#include "switcher/tests/engine_proc.h"
#include "sys/base64.h"
#include "sys/section.h"
#include "sys/texture.h"

namespace {

using namespace switcher_test;
using nlohmann::json;
using systest::TempFolder;

json parse(const std::optional<std::string>& l) { return l ? json::parse(*l) : json(); }

// Asks for the previews at w x h and `fps`; the "previews_ready" answer, null when none came.
json askPreviews(EngineProc& e, int w, int h, int fps) {
  e.send("{\"cmd\":\"previews\",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) +
         ",\"fps\":" + std::to_string(fps) + "}");
  return parse(e.lineStarting("{\"event\":\"previews_ready\""));
}

using Textures = std::vector<std::shared_ptr<sys::SharedTexture>>;

// Asks for the `kind` textures ("thumb" or "monitor") as the main program does: the engine's answer in
// `answer`, and each texture opened by the handle the answer names, in its order, in `opened`.
void openTextures(EngineProc& e, const std::string& kind, json& answer, Textures& opened) {
  e.send("{\"cmd\":\"" + kind + "_textures\"}");
  answer = parse(e.lineStarting("{\"event\":\"" + kind + "_textures\""));
  ASSERT_TRUE(answer.is_object());
  for (auto& h : answer["handles"]) {
    auto t = sys::openSharedTexture(std::stoull(h.get<std::string>()));
    ASSERT_TRUE(t) << t.error;
    opened.push_back(*t);
  }
}

Rgb rgbAt(const uint8_t* pixels, size_t pitch, uint32_t x, uint32_t y) {
  const uint8_t* p = pixels + y * pitch + size_t(x) * 4;
  return {p[0], p[1], p[2]};
}

// One cell of the previews section as the main program copies it: only an even sequence that did not
// change during the copy counts.
struct CellCopy {
  uint32_t sequence = 0;
  std::string label;
  std::vector<uint8_t> pixels;
};
std::optional<CellCopy> copyCell(sys::Section& s, uint32_t slot) {
  const uint32_t W = s.load32(8), H = s.load32(12);
  const uint64_t off = protocol::picture_slot_offset(protocol::slot_stride(W, H), slot);
  CellCopy c;
  c.sequence = s.load32(off);
  if (c.sequence & 1) return std::nullopt;
  uint32_t len = std::min<uint32_t>(s.load32(off + 4), 56);
  c.label.assign(reinterpret_cast<const char*>(s.data() + off + 8), len);
  c.pixels.assign(s.data() + off + 64, s.data() + off + 64 + size_t(W) * H * 4);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (s.load32(off) != c.sequence) return std::nullopt;
  return c;
}

// True when every pixel of the picture is the colour (red, blue) or every pixel is zero: a picture mixed
// from two writes would be neither.
bool wholePicture(const std::vector<uint8_t>& px, bool (*colour)(Rgb)) {
  bool allZero = true, allColour = true;
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    allZero = allZero && px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0 && px[i + 3] == 0;
    allColour = allColour && colour({px[i], px[i + 1], px[i + 2]}) && px[i + 3] == 255;
  }
  return allZero || allColour;
}

class PicturesEngine : public RedAndBlueClips {
 protected:
  PicturesEngine() : RedAndBlueClips("pict", "320x180") {}
  // The engine at 320 x 180 under a section base of its own (`base`), once it has said it is ready.
  EngineProc& startEngine(const char* tag) {
    base = uniqueBase(tag);
    engine_.emplace(std::vector<std::string>{"--width", "320", "--height", "180", "--shm", base});
    if (!engine_->lineStarting("{\"event\":\"ready\"")) throw std::runtime_error("the engine did not say it is ready");
    return *engine_;
  }
  // Opens red and blue and gives each id's preview slot once both have pictures.
  std::map<std::string, uint32_t> openTwo(EngineProc& e) {
    e.send(openLine("red", tmp.str("red.mp4")));
    e.send(openLine("blue", tmp.str("blue.mp4")));
    std::map<std::string, uint32_t> slots;
    std::set<std::string> opened;
    while (opened.size() < 2 || slots.size() < 2) {
      auto l = e.line();
      if (!l) break;
      auto j = json::parse(*l);
      if (j["event"] == "preview_slot") slots[j["id"]] = j["slot"];
      if (j["event"] == "source_opened") opened.insert(j["id"].get<std::string>());
    }
    EXPECT_EQ(opened.size(), 2u);
    return slots;
  }
  // The switcher running at 25 frames a second with red on Program and blue on Preview, its monitors
  // drawn `monitorFps` times a second.
  static void redOnProgramBlueOnPreview(EngineProc& e, int monitorFps) {
    e.send(R"({"cmd":"switcher_start","fps_num":25,"fps_den":1,"monitor_fps":)" + std::to_string(monitorFps) + "}");
    e.send(R"({"cmd":"switcher_set","program":"red","preview":"blue"})");
  }
  // Reads the thumbnail frames of the grid `grid` of W x H cells, giving each back at once, until one
  // that lists the inspection cell (64: column 1, row 7) has it as `wanted` says (given the cell's first
  // pixel and the row pitch); false when none did in 20 s.
  static bool inspectionCell(EngineProc& e, const Textures& grid, uint32_t W, uint32_t H,
                             const std::function<bool(const uint8_t*, size_t)>& wanted) {
    for (auto end = steady_clock::now() + seconds(20); steady_clock::now() < end;) {
      auto f = parse(e.lineStarting("{\"event\":\"thumb_frame\"", seconds(3)));
      if (!f.is_object()) continue;
      const uint32_t index = f["index"];
      const std::set<uint32_t> cells(f["slots"].begin(), f["slots"].end());
      bool found = false;
      if (cells.count(64) && index < grid.size()) {
        const auto& t = *grid[index];
        found = wanted(t.data() + size_t(H) * 7 * t.info().rowPitch + size_t(W) * 4, t.info().rowPitch);
      }
      e.send("{\"cmd\":\"thumb_release\",\"index\":" + std::to_string(index) + "}");
      if (found) return true;
    }
    return false;
  }
  std::string base;

 private:
  std::optional<EngineProc> engine_;
};

TEST_F(PicturesEngine, PreviewsSectionShowsLabelledSourcesAtTheAskedRate) {
  EngineProc& e = startEngine("pv");
  auto ready = askPreviews(e, 481, 271, 15);
  EXPECT_EQ(ready["os_name"], "Local\\" + base + "-pv1");
  EXPECT_EQ(ready["bytes"], 34218688);
  EXPECT_EQ(ready["width"], 480);
  EXPECT_EQ(ready["height"], 270);
  EXPECT_EQ(ready["slots"], 66);
  redOnProgramBlueOnPreview(e, 15);
  auto slots = openTwo(e);
  ASSERT_EQ(slots.size(), 2u);

  auto s = sys::openSection(ready["os_name"].get<std::string>(), 34218688, false);
  ASSERT_TRUE(s) << s.error;
  sys::Section& sec = **s;
  EXPECT_EQ(std::memcmp(sec.data(), "TVNP", 4), 0);
  EXPECT_EQ(sec.load32(20), 480u * 270 * 4);

  // Three seconds of looking every 5 ms, as a reader that keeps up would.
  std::map<uint32_t, std::set<uint32_t>> seen;  // slot: sequences taken
  std::map<uint32_t, std::string> labels;
  bool torn = false;
  auto ends = steady_clock::now() + seconds(3);
  while (steady_clock::now() < ends) {
    for (uint32_t slot : {slots["red"], slots["blue"], 64u, 65u}) {
      auto c = copyCell(sec, slot);
      if (!c || c->sequence == 0) continue;
      labels[slot] = c->label;
      seen[slot].insert(c->sequence);
      bool (*colour)(Rgb) = (slot == slots["red"] || slot == 64) ? isRed : isBlue;
      if (slot == slots["red"] || slot == slots["blue"]) torn = torn || !wholePicture(c->pixels, colour);
      else {
        // Program and Preview are black until their source's first picture is on the monitors.
        Rgb m = rgbAt(c->pixels.data(), 480 * 4, 240, 135);
        torn = torn || !(colour(m) || (m.r < 20 && m.g < 20 && m.b < 20));
      }
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(labels[slots["red"]], "red");
  EXPECT_EQ(labels[slots["blue"]], "blue");
  EXPECT_EQ(labels[64], "@program");
  EXPECT_EQ(labels[65], "@preview");
  EXPECT_FALSE(torn);
  // About 15 new pictures a second each (a loaded machine may lose a few), never more than the rate.
  for (uint32_t slot : {slots["red"], slots["blue"]}) {
    EXPECT_GE(seen[slot].size(), 15u) << slot;
    EXPECT_LE(seen[slot].size(), 50u) << slot;
    for (uint32_t q : seen[slot]) EXPECT_EQ(q % 2, 0u);
  }
  EXPECT_GE(seen[64].size(), 5u);

  // A source closed while it is read: its cell goes back to sequence 0, zero pixels and no label,
  // and never shows half a picture on the way.
  e.send(R"({"cmd":"source_close","id":"red"})");
  bool cleared = false;
  ends = steady_clock::now() + seconds(10);
  while (!cleared && steady_clock::now() < ends) {
    auto c = copyCell(sec, slots["red"]);
    if (c && !wholePicture(c->pixels, isRed)) torn = true;
    cleared = c && c->sequence == 0 && c->label.empty();
  }
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(torn);
  EXPECT_EQ(e.quit(), 0);
}

TEST_F(PicturesEngine, ThumbnailGridFramesAlternateUnderTheReleaseRule) {
  EngineProc& e = startEngine("th");
  auto ready = askPreviews(e, 32, 18, 30);
  auto slots = openTwo(e);
  ASSERT_EQ(slots.size(), 2u);
  // Both have pictures once both cells of the previews section have one.
  auto pv = sys::openSection(ready["os_name"].get<std::string>(), 0, false);
  ASSERT_TRUE(pv) << pv.error;
  for (int i = 0; i < 400; ++i) {
    auto r = copyCell(**pv, slots["red"]), b = copyCell(**pv, slots["blue"]);
    if (r && b && r->sequence > 0 && b->sequence > 0) break;
    std::this_thread::sleep_for(milliseconds(25));
  }

  json tt;
  Textures grid;
  ASSERT_NO_FATAL_FAILURE(openTextures(e, "thumb", tt, grid));
  EXPECT_EQ(tt["width"], 32);
  EXPECT_EQ(tt["height"], 18);
  EXPECT_EQ(tt["cols"], 9);
  EXPECT_EQ(tt["rows"], 8);
  ASSERT_EQ(tt["handles"].size(), 2u);
  for (const auto& t : grid) {
    EXPECT_EQ(t->info().width, 288u);
    EXPECT_EQ(t->info().height, 144u);
  }
  auto cellColour = [&](uint32_t index, uint32_t cell, uint32_t x, uint32_t y) {
    const auto& t = *grid[index];
    return rgbAt(t.data(), t.info().rowPitch, 32 * (cell % 9) + x, 18 * (cell / 9) + y);
  };

  // The first frame lists every source with a picture, each once, in texture 0; the next uses 1.
  auto f0 = parse(e.lineStarting("{\"event\":\"thumb_frame\""));
  EXPECT_EQ(f0["index"], 0);
  std::multiset<uint32_t> listed(f0["slots"].begin(), f0["slots"].end());
  EXPECT_EQ(listed, (std::multiset<uint32_t>{slots["red"], slots["blue"]}));
  EXPECT_TRUE(isRed(cellColour(0, slots["red"], 16, 9)));
  EXPECT_TRUE(isBlue(cellColour(0, slots["blue"], 16, 9)));
  auto f1 = parse(e.lineStarting("{\"event\":\"thumb_frame\""));
  EXPECT_EQ(f1["index"], 1);
  // Holding both, the main program gets no more frames, whatever the sources do.
  EXPECT_FALSE(e.lineStarting("{\"event\":\"thumb_frame\"", milliseconds(1200)));
  e.send(R"({"cmd":"thumb_release","index":5})");  // no such texture: nothing changes
  EXPECT_FALSE(e.lineStarting("{\"event\":\"thumb_frame\"", milliseconds(500)));
  e.send(R"({"cmd":"thumb_release","index":0})");
  auto f2 = parse(e.lineStarting("{\"event\":\"thumb_frame\""));
  EXPECT_EQ(f2["index"], 0);
  // Texture 0 was brought up to date from texture 1 before drawing: both sources are still there.
  EXPECT_TRUE(isRed(cellColour(0, slots["red"], 16, 9)));
  EXPECT_TRUE(isBlue(cellColour(0, slots["blue"], 16, 9)));

  // The bars in the inspection cell (64: column 1, row 7), listed with the frame that drew them. Asked
  // while both textures are lent, they wait for a free one: asked once, they are drawn.
  e.send(R"({"cmd":"inspect","id":"red","bars":true})");
  EXPECT_FALSE(e.lineStarting("{\"event\":\"thumb_frame\"", milliseconds(500)));
  e.send(R"({"cmd":"thumb_release","index":1})");
  bool bars = false;
  for (int i = 0; i < 10 && !bars; ++i) {
    auto f = parse(e.lineStarting("{\"event\":\"thumb_frame\""));
    if (!f.is_object()) break;
    uint32_t index = f["index"];
    std::set<uint32_t> cells(f["slots"].begin(), f["slots"].end());
    if (cells.count(64)) {
      bars = true;
      Rgb white = cellColour(index, 64, 2, 4), red = cellColour(index, 64, 25, 4), ramp = cellColour(index, 64, 2, 16);
      EXPECT_NEAR(white.r, 191, 6);
      EXPECT_NEAR(white.b, 191, 6);
      EXPECT_NEAR(red.r, 191, 6);
      EXPECT_LT(red.g, 10);
      EXPECT_LT(ramp.r, 30);
    }
    e.send("{\"cmd\":\"thumb_release\",\"index\":" + std::to_string(index) + "}");
  }
  EXPECT_TRUE(bars);
  EXPECT_EQ(e.quit(), 0);
}

// A still picture brings no new frame: a look given to it while it is inspected still reaches the
// inspection cell, as it reaches Program.
TEST_F(PicturesEngine, TheInspectionCellShowsANewLookOfAStillPicture) {
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=c=red:size=320x180", "-frames:v", "1", tmp.str("red.png")}));
  EngineProc& e = startEngine("st");
  ASSERT_TRUE(askPreviews(e, 32, 18, 30).is_object());
  e.send(enginetest::sourceOpen("still", ffmpeg(), {"-i", "file:" + tmp.str("red.png")}));
  ASSERT_TRUE(e.lineStarting("{\"event\":\"source_opened\""));
  json tt;
  Textures grid;
  ASSERT_NO_FATAL_FAILURE(openTextures(e, "thumb", tt, grid));
  // The cell's middle pixel.
  auto inspectionCell = [&](const std::function<bool(Rgb, int)>& wanted) {
    return PicturesEngine::inspectionCell(e, grid, 32, 18, [&](const uint8_t* cell, size_t pitch) {
      const uint8_t* p = cell + 9 * pitch + 16 * 4;
      return wanted({p[0], p[1], p[2]}, p[3]);
    });
  };
  e.send(R"({"cmd":"inspect","id":"still","bars":false,"feed":false})");
  EXPECT_TRUE(inspectionCell([](Rgb c, int a) { return isRed(c) && a == 255; }));

  // A chroma key on red: the cell's picture goes clear.
  json c = json::array();
  for (int i = 0; i < 52; ++i) c.push_back(0.0);
  c[4] = c[5] = c[6] = c[9] = 1.0;
  c[11] = 1;
  c[44] = 1.0, c[45] = 0.0, c[46] = 0.0;
  c[47] = 0.2, c[48] = 0.045, c[49] = 0.4;
  json look = {{"consts", c}, {"crop", {0, 0, 0, 0}}, {"aspect", "source"}, {"pos", false},
               {"zoom", {1, 1}},   {"pan", {0, 0}},       {"rot", 0},           {"effects", json::array()}};
  e.send(json({{"cmd", "source_fx"}, {"id", "still"}, {"fx", nullptr}, {"regions", json::array()}, {"look", look}}).dump());
  EXPECT_TRUE(inspectionCell([](Rgb c, int a) { return !isRed(c) || a < 128; }));
  EXPECT_EQ(e.quit(), 0);
}

TEST_F(PicturesEngine, TheInspectionCellShowsTheBackgroundTreatmentAsProgramDoes) {
  // Black on the left half, white on the right: a blur shows as grey across the middle.
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=c=black:size=1920x1080,drawbox=x=960:y=0:w=960:h=1080:color=white:t=fill",
                         "-frames:v", "1", tmp.str("halves.png")}));
  EngineProc& e = startEngine("bg");
  ASSERT_TRUE(askPreviews(e, 320, 180, 30).is_object());
  e.send(enginetest::sourceOpen("still", ffmpeg(), {"-i", "file:" + tmp.str("halves.png")}));
  ASSERT_TRUE(e.lineStarting("{\"event\":\"source_opened\""));
  json tt;
  Textures grid;
  ASSERT_NO_FATAL_FAILURE(openTextures(e, "thumb", tt, grid));
  // The step across the middle row, from 3 pixels left of the middle to 3 right of it.
  auto step = [](const uint8_t* cell, size_t pitch) {
    const uint8_t* row = cell + 90 * pitch;
    return int(row[163 * 4]) - int(row[157 * 4]);
  };
  e.send(R"({"cmd":"inspect","id":"still","bars":false,"feed":false})");
  EXPECT_TRUE(inspectionCell(e, grid, 320, 180, [&](const uint8_t* c, size_t p) { return step(c, p) > 240; }))
      << "sharp before any treatment";
  // The strong blur over a mask that is all background.
  e.send(R"({"cmd":"source_bg","id":"still","blur":"strong","touch":0})");
  const std::vector<uint8_t> mask(16, 0);
  e.send(R"({"cmd":"source_bg_mask","id":"still","w":4,"h":4,"data":")" + sys::base64Encode(mask.data(), mask.size()) +
         "\"}");
  EXPECT_TRUE(inspectionCell(e, grid, 320, 180, [&](const uint8_t* c, size_t p) { return step(c, p) < 200; }))
      << "the background blurred";
  EXPECT_EQ(e.quit(), 0);
}

TEST_F(PicturesEngine, MonitorRingCarriesProgramAndPreview) {
  EngineProc& e = startEngine("mon");
  ASSERT_TRUE(askPreviews(e, 32, 18, 15).is_object());
  redOnProgramBlueOnPreview(e, 30);
  ASSERT_EQ(openTwo(e).size(), 2u);
  json mt;
  Textures ring;
  ASSERT_NO_FATAL_FAILURE(openTextures(e, "monitor", mt, ring));
  EXPECT_EQ(mt["width"], 320);
  EXPECT_EQ(mt["height"], 180);
  ASSERT_EQ(mt["handles"].size(), 12u);
  e.send(R"({"cmd":"monitor_textures"})");  // the ring exists: no second answer
  bool program = false, preview = false, second = false;
  auto ends = steady_clock::now() + seconds(20);
  while (!(program && preview) && steady_clock::now() < ends) {
    auto l = e.line(seconds(5));
    if (!l) break;
    auto j = json::parse(*l);
    second = second || j["event"] == "monitor_textures";
    if (j["event"] != "monitor_frame") continue;
    uint32_t i = j["index"];
    ASSERT_LT(i, 12u);
    const auto& t = *ring[i];
    Rgb c = rgbAt(t.data(), t.info().rowPitch, 160, 90);
    if (j["which"] == "program") program = program || isRed(c);
    if (j["which"] == "preview") preview = preview || isBlue(c);
    e.send("{\"cmd\":\"monitor_release\",\"which\":\"" + j["which"].get<std::string>() + "\",\"index\":" +
           std::to_string(i) + "}");
  }
  EXPECT_TRUE(program);
  EXPECT_TRUE(preview);
  EXPECT_FALSE(second);
  EXPECT_EQ(e.quit(), 0);
}

// A source opened again under its id (a paused clip started for a take, a seek, a restarted stream)
// keeps showing its last picture on the Preview monitor and in its previews cell until the new reader's
// first picture, which here comes two seconds late: never a black picture in between.
TEST_F(PicturesEngine, AReopenedSourceKeepsItsLastPictureUntilItsFirstNewOne) {
  EngineProc& e = startEngine("reo");
  auto ready = askPreviews(e, 32, 18, 15);
  ASSERT_TRUE(ready.is_object());
  redOnProgramBlueOnPreview(e, 30);
  auto slots = openTwo(e);
  ASSERT_EQ(slots.size(), 2u);
  auto pv = sys::openSection(ready["os_name"].get<std::string>(), 0, false);
  ASSERT_TRUE(pv) << pv.error;
  json mt;
  Textures ring;
  ASSERT_NO_FATAL_FAILURE(openTextures(e, "monitor", mt, ring));
  const auto isGreen = [](Rgb c) { return c.g > 90 && c.r < 70 && c.b < 70; };
  const auto isBlack = [](Rgb c) { return c.r < 30 && c.g < 30 && c.b < 30; };
  // The next Preview monitor picture's centre, the texture given back once read.
  auto previewFrame = [&](milliseconds wait) -> std::optional<Rgb> {
    auto l = e.line(wait);
    if (!l || l->rfind("{\"event\":\"monitor_frame\"", 0) != 0) return std::nullopt;
    auto j = json::parse(*l);
    const uint32_t i = j["index"];
    e.send("{\"cmd\":\"monitor_release\",\"which\":\"" + j["which"].get<std::string>() + "\",\"index\":" +
           std::to_string(i) + "}");
    if (j["which"] != "preview" || i >= ring.size()) return std::nullopt;
    const auto& t = *ring[i];
    return rgbAt(t.data(), t.info().rowPitch, 160, 90);
  };
  auto cellOf = [&](auto colour) {
    auto c = copyCell(**pv, slots["blue"]);
    return c && c->sequence != 0 && c->label == "blue" && colour(rgbAt(c->pixels.data(), 32 * 4, 16, 9));
  };
  bool shown = false;
  for (auto end = steady_clock::now() + seconds(20); !shown && steady_clock::now() < end;)
    if (auto c = previewFrame(seconds(5))) shown = isBlue(*c) && cellOf([](Rgb x) { return isBlue(x); });
  ASSERT_TRUE(shown) << "blue on Preview and in its cell";

  e.send(enginetest::sourceOpen("blue", ffmpeg(),
                                {"-re", "-f", "lavfi", "-i", "color=c=green:size=320x180:rate=25", "-ss", "2"}));
  int frames = 0, black = 0, cellsLost = 0;
  bool green = false;
  for (auto end = steady_clock::now() + seconds(30); !green && steady_clock::now() < end;) {
    auto c = previewFrame(milliseconds(500));
    auto cell = copyCell(**pv, slots["blue"]);
    if (cell && cell->sequence != 0) {
      const Rgb at = rgbAt(cell->pixels.data(), 32 * 4, 16, 9);
      if (cell->label != "blue" || !(isBlue(at) || isGreen(at))) ++cellsLost;
    } else if (cell) {
      ++cellsLost;
    }
    if (!c) continue;
    ++frames;
    if (isBlack(*c)) ++black;
    green = isGreen(*c) && cellOf(isGreen);
  }
  EXPECT_TRUE(green) << "the reopened source's own picture came";
  EXPECT_GT(frames, 10);
  EXPECT_EQ(black, 0) << "of " << frames << " Preview pictures";
  EXPECT_EQ(cellsLost, 0) << "copies of the cell without its picture";
  EXPECT_EQ(e.quit(), 0);
}

// Sizes the previews cannot have, a new instance after a failed one, and requests without an instance.
TEST(PicturesEngineRequests, PreviewsSizesAndRequestsWithoutAnInstance) {
  std::string base = uniqueBase("bad");
  EngineProc e({"--width", "64", "--height", "36", "--shm", base});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  // Requests that no instance or switcher can answer yet are taken without a word.
  e.send(R"({"cmd":"thumb_textures"})");
  e.send(R"({"cmd":"thumb_release","index":1})");
  e.send(R"({"cmd":"monitor_release","index":3})");
  e.send(R"({"cmd":"inspect","id":"nobody","bars":true})");
  e.send(R"({"cmd":"previews","width":0,"height":0,"fps":0})");
  auto small = parse(e.line());
  EXPECT_EQ(small["event"], "previews_ready");
  EXPECT_EQ(small["width"], 16);
  EXPECT_EQ(small["height"], 16);
  EXPECT_EQ(small["bytes"], 64 + 66 * 1088);
  e.send(R"({"cmd":"previews","width":4000000000,"height":4000000000,"fps":15})");
  auto big = parse(e.line());
  EXPECT_EQ(big["event"], "error");
  EXPECT_EQ(big["message"].get<std::string>().rfind("previews: ", 0), 0u) << big.dump();
  e.send(R"({"cmd":"previews","width":30000,"height":30000,"fps":15})");  // more than the system gives
  auto huge = parse(e.line());
  EXPECT_EQ(huge["event"], "error") << huge.dump();
  e.send(R"({"cmd":"previews","width":32,"height":18,"fps":15})");
  auto again = parse(e.line());
  EXPECT_EQ(again["event"], "previews_ready");
  EXPECT_EQ(again["os_name"], "Local\\" + base + "-pv4");  // every command counts
  e.send(R"({"cmd":"previews","width":-1,"height":18})");
  EXPECT_EQ(parse(e.line())["event"], "error");
  EXPECT_EQ(e.quit(), 0);
}

}  // namespace
