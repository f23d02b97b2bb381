// The engine's pictures reach the interface: under a private X server, with a real engine reading two
// generated inputs (red and blue), the GL textures the frame takes from the engine client hold Program,
// Preview and both inputs' thumbnails in the right colours, first through the previews section and
// then through the shared monitor and thumbnail textures. The textures are read back from GL.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "app/services/engine_pictures/engine_pictures.h"
#include "app/frame/tests/engine_gl_rig.h"
#include "app/session/engine_client/engine_client.h"
#include "app/window/image.h"
#include "sys/texture.h"

namespace {

struct PictureRgb {
  int r = 0, g = 0, b = 0;
};

// The texel at (u, v) of a picture, reading the whole texture back from GL.
PictureRgb texel(const tavonel::EnginePicture& p, float u, float v) {
  if (p.empty()) return {};
  int w = 0, h = 0;
  const std::vector<uint8_t> px = tavonel::testing::readTexture(p.texture, w, h);
  float tu = p.uv[0] + (p.uv[2] - p.uv[0]) * u, tv = p.uv[1] + (p.uv[3] - p.uv[1]) * v;
  int x = std::min(w - 1, int(tu * w)), y = std::min(h - 1, int(tv * h));
  const uint8_t* q = px.data() + (size_t(y) * w + x) * 4;
  return {q[0], q[1], q[2]};
}
bool isRed(PictureRgb c) { return c.r > 180 && c.g < 70 && c.b < 70; }
bool isBlue(PictureRgb c) { return c.b > 180 && c.r < 70 && c.g < 70; }

class EnginePicturesUi : public tavonel::testing::EngineGlRig {
 protected:
  void releaseTextures() override { pictures.release(); }
  // The frame's texture refresh after the cell copies, and with `tell` the monitor sizes told the engine.
  void step() override {
    pictures.refresh(engine);
    if (tell) pictures.tellMonitorSizes(engine);
  }

  tavonel::EnginePictures pictures;
  bool tell = false;
};

// Still inputs: the engine keeps sending new monitor and thumbnail frames at its rate, all alike, and
// the interface uploads none of them again, so the frame has nothing to draw anew.
TEST_F(EnginePicturesUi, TheSamePictureAgainIsNotUploaded) {
  ASSERT_NO_FATAL_FAILURE(startRedProgramBluePreview("same"));
  engine.send(tavonel::cmdMonitorTextures());
  engine.send(tavonel::cmdThumbTextures());
  ASSERT_TRUE(frameUntil([&] {
    return engine.programTexture() && engine.thumbAtlas() && isRed(texel(pictures.picture("@program"), 0.5f, 0.5f)) &&
           isBlue(texel(pictures.picture("s2"), 0.5f, 0.5f));
  }));
  // Ten Program frames in a row with no upload at all, the inputs' cells asked for on every frame as the
  // cards do; before, every one of them was uploaded.
  uint64_t serial = engine.pictureSerials().program, uploads = tavonel::textureUploads();
  EXPECT_TRUE(frameUntil([&] {
    pictures.picture("s1");
    pictures.picture("s2");
    if (tavonel::textureUploads() != uploads) {
      serial = engine.pictureSerials().program;
      uploads = tavonel::textureUploads();
    }
    return engine.pictureSerials().program >= serial + 10;
  }));
  EXPECT_TRUE(isRed(texel(pictures.picture("@program"), 0.5f, 0.5f)));
  EXPECT_TRUE(isRed(texel(pictures.picture("s1"), 0.5f, 0.5f)));
  EXPECT_TRUE(isBlue(texel(pictures.picture("s2"), 0.5f, 0.5f)));
}

TEST_F(EnginePicturesUi, MonitorsAndThumbnailsHoldTheInputsColours) {
  ASSERT_NO_FATAL_FAILURE(startRedProgramBluePreview("pict"));

  // Before the engine lends any texture, everything comes through the previews section.
  auto allFour = [&] {
    return isRed(texel(pictures.picture("@program"), 0.5f, 0.5f)) &&
           isBlue(texel(pictures.picture("@preview"), 0.5f, 0.5f)) &&
           isRed(texel(pictures.picture("s1"), 0.5f, 0.5f)) && isBlue(texel(pictures.picture("s2"), 0.5f, 0.5f));
  };
  EXPECT_TRUE(frameUntil(allFour));
  EXPECT_EQ(engine.monitorRingSize(), 0u);
  EXPECT_EQ(engine.thumbAtlas(), nullptr);

  // Then through the shared textures the engine draws and lends.
  engine.send(tavonel::cmdMonitorTextures());
  engine.send(tavonel::cmdThumbTextures());
  EXPECT_TRUE(frameUntil([&] {
    return engine.programTexture() && engine.previewTexture() && engine.thumbAtlas() && allFour();
  }));
  EXPECT_EQ(engine.monitorRingSize(), 12u);
  auto thumb = pictures.picture("s2");
  EXPECT_EQ(thumb.width, 480);
  EXPECT_EQ(thumb.height, 270);
  // A cell of the atlas in a texture of its own, one for each input.
  EXPECT_EQ(thumb.uv[0], 0.f);
  EXPECT_EQ(thumb.uv[2], 1.f);
  EXPECT_NE(thumb.texture, pictures.picture("s1").texture);
  auto program = pictures.picture("@program");
  EXPECT_EQ(program.width, 320);
  EXPECT_EQ(program.height, 180);

  // A cut swaps the monitors' colours, seen in the textures of later frames.
  engine.send(tavonel::cmdTake("s2", "cut", 0));
  EXPECT_TRUE(frameUntil([&] {
    return isBlue(texel(pictures.picture("@program"), 0.5f, 0.5f)) &&
           isRed(texel(pictures.picture("@preview"), 0.5f, 0.5f));
  }));
}

// A window's draw data with one picture of `texture` drawn over (x0, y0)-(x1, y1), from the part of it
// between uv (0, 0) and `uv`.
struct OneImage {
  ImDrawList list{nullptr};
  ImDrawList* lists[1] = {&list};
  ImDrawData data;
  OneImage(unsigned texture, float x0, float y0, float x1, float y1, ImVec2 uv = ImVec2(1, 1)) {
    const ImDrawVert v[4] = {{ImVec2(x0, y0), ImVec2(0, 0), IM_COL32_WHITE},
                             {ImVec2(x1, y0), ImVec2(uv.x, 0), IM_COL32_WHITE},
                             {ImVec2(x1, y1), uv, IM_COL32_WHITE},
                             {ImVec2(x0, y1), ImVec2(0, uv.y), IM_COL32_WHITE}};
    for (const ImDrawVert& d : v) list.VtxBuffer.push_back(d);
    for (ImDrawIdx i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(i);
    ImDrawCmd cmd;
    cmd.ClipRect = ImVec4(-1e4f, -1e4f, 1e4f, 1e4f);
    cmd.TextureId = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture));
    cmd.ElemCount = 6;
    list.CmdBuffer.push_back(cmd);
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.FramebufferScale = ImVec2(1, 1);
  }
};

// A monitor drawn smaller than the engine's picture is held at the size it is drawn, in its colours,
// while it still reports the picture's own size; a window drawing it larger (a part of it, here) takes
// it back to the picture's size.
TEST_F(EnginePicturesUi, AMonitorIsHeldAtTheSizeItIsDrawn) {
  ASSERT_NO_FATAL_FAILURE(startRedProgramBluePreview("drawn"));
  engine.send(tavonel::cmdMonitorTextures());
  ASSERT_TRUE(frameUntil([&] { return engine.programTexture() && isRed(texel(pictures.picture("@program"), 0.5f, 0.5f)); }));
  const unsigned texture = pictures.picture("@program").texture;
  const auto held = [&](int w, int h) {
    int tw = 0, th = 0;
    const std::vector<uint8_t> px = tavonel::testing::readTexture(texture, tw, th);
    return tw == w && th == h && isRed(texel(pictures.picture("@program"), 0.5f, 0.5f)) &&
           isRed(texel(pictures.picture("@program"), 0.02f, 0.98f));
  };
  OneImage small(texture, 10, 20, 170, 110);
  EXPECT_TRUE(frameUntil([&] {
    tavonel::noteDrawnSizes(&small.data);
    return held(160, 90);
  }));
  const tavonel::EnginePicture program = pictures.picture("@program");
  EXPECT_EQ(program.texture, texture);
  EXPECT_EQ(program.width, 320);
  EXPECT_EQ(program.height, 180);
  // A quarter of the picture over 200 x 100 pixels would need 800 x 400 texels: more than it has.
  OneImage zoomed(texture, 0, 0, 200, 100, ImVec2(0.25f, 0.25f));
  EXPECT_TRUE(frameUntil([&] {
    tavonel::noteDrawnSizes(&small.data);
    tavonel::noteDrawnSizes(&zoomed.data);
    return held(320, 180);
  }));
}

// A thumbnail drawn smaller than its cell is held at the size it is drawn, in its colours and opaque (so
// nothing under a card's picture is drawn), while it reports the cell's size; the other input's texture
// is not touched by it.
TEST_F(EnginePicturesUi, AThumbnailIsHeldAtTheSizeItIsDrawn) {
  ASSERT_NO_FATAL_FAILURE(startRedProgramBluePreview("thumb"));
  engine.send(tavonel::cmdThumbTextures());
  ASSERT_TRUE(frameUntil([&] {
    return engine.thumbAtlas() && isBlue(texel(pictures.picture("s2"), 0.5f, 0.5f)) &&
           isRed(texel(pictures.picture("s1"), 0.5f, 0.5f));
  }));
  const unsigned texture = pictures.picture("s2").texture, other = pictures.picture("s1").texture;
  int ow = 0, oh = 0;
  tavonel::testing::readTexture(other, ow, oh);
  OneImage card(texture, 3, 5, 163, 95);
  EXPECT_TRUE(frameUntil([&] {
    tavonel::noteDrawnSizes(&card.data);
    const tavonel::EnginePicture p = pictures.picture("s2");
    int tw = 0, th = 0;
    tavonel::testing::readTexture(texture, tw, th);
    return p.texture == texture && tw == 160 && th == 90 && isBlue(texel(p, 0.5f, 0.5f)) &&
           isBlue(texel(p, 0.02f, 0.98f));
  }));
  const tavonel::EnginePicture thumb = pictures.picture("s2");
  EXPECT_EQ(thumb.width, 480);
  EXPECT_EQ(thumb.height, 270);
  EXPECT_TRUE(pictures.isOpaque(texture));
  int tw = 0, th = 0;
  tavonel::testing::readTexture(other, tw, th);
  EXPECT_EQ(tw, ow);
  EXPECT_EQ(th, oh);
  EXPECT_TRUE(isRed(texel(pictures.picture("s1"), 0.5f, 0.5f)));
}

// The window tells the engine the size it shows a monitor at, and the engine draws it at that size into
// its ring texture: the monitor's texture then holds the engine's very pixels, copied without scaling,
// while it still reports the ring's size. An engine that comes back after a stop draws at its ring's
// size until it is told, and is told again without the window's size changing.
TEST_F(EnginePicturesUi, AMonitorShownSmallerIsDrawnByTheEngineAtThatSize) {
  tell = true;
  std::vector<uint8_t> held, engines;
  const auto drawnAtTheSizeShown = [&] {
    const unsigned texture = pictures.picture("@program").texture;
    if (texture == 0) return false;
    OneImage small(texture, 10, 20, 170, 110);
    tavonel::noteDrawnSizes(&small.data);
    const auto* shared = engine.programTexture()
                             ? static_cast<const sys::SharedTexture*>(engine.programTexture()->object.get())
                             : nullptr;
    if (!shared) return false;
    const sys::PictureNote note = sys::pictureNote(*shared);
    int tw = 0, th = 0;
    held = tavonel::testing::readTexture(texture, tw, th);
    if (note.width != 160 || note.height != 90 || tw != 160 || th != 90) return false;
    // The engine's picture for the window comes in the window's order; GL gives it back as RGBA.
    if (note.format != 87) return false;
    engines.clear();
    for (int y = 0; y < 90; ++y) {
      const uint8_t* row = shared->data() + size_t(y) * shared->info().rowPitch;
      for (int x = 0; x < 160; ++x)
        for (int c : {2, 1, 0, 3}) engines.push_back(row[x * 4 + c]);
    }
    return held == engines && isRed(texel(pictures.picture("@program"), 0.5f, 0.5f));
  };
  for (const char* run : {"shown", "shown-again"}) {
    ASSERT_NO_FATAL_FAILURE(startRedProgramBluePreview(run));
    engine.send(tavonel::cmdMonitorTextures());
    ASSERT_TRUE(frameUntil([&] { return engine.programTexture() && isRed(texel(pictures.picture("@program"), 0.5f, 0.5f)); }))
        << run;
    EXPECT_TRUE(frameUntil(drawnAtTheSizeShown)) << run;
    EXPECT_EQ(held, engines) << run;
    EXPECT_EQ(pictures.picture("@program").width, 320) << run;
    EXPECT_EQ(pictures.picture("@program").height, 180) << run;
    engine.stop();
  }
}

// A monitor picture the engine stamps is told from the one held by its stamp alone: the same stamp
// again is not uploaded, whatever its pixels; a picture with no stamp or another stamp is. Here the test
// is the engine: it makes the ring and lends its frames to the client by events.
TEST_F(EnginePicturesUi, AStampedMonitorPictureIsKnownWithoutItsPixels) {
  constexpr uint32_t W = 64, H = 36;
  std::vector<std::shared_ptr<sys::SharedTexture>> ring;
  nlohmann::json handles = nlohmann::json::array();
  for (int i = 0; i < 4; ++i) {
    auto t = sys::createSharedTexture(sys::SharedTextureInfo{W, H, 28, 1, W * 4, uint64_t(W) * H * 4});
    ASSERT_TRUE(t) << t.error;
    ring.push_back(*t);
    handles.push_back(std::to_string((*t)->id()));
  }
  engine.handleEvent({{"event", "monitor_textures"}, {"width", W}, {"height", H}, {"handles", handles}});
  const auto paint = [&](int index, uint8_t r, uint32_t partW, uint32_t partH, uint64_t stamp, bool bgra) {
    uint8_t* d = ring[size_t(index)]->data();
    for (uint32_t i = 0; i < W * H; ++i) d[i * 4] = 0, d[i * 4 + 1] = 0, d[i * 4 + 2] = 0, d[i * 4 + 3] = 255;
    for (uint32_t i = 0; i < W * H; ++i) d[i * 4 + (bgra ? 2 : 0)] = r;
    sys::notePicture(*ring[size_t(index)], sys::PictureNote{partW, partH, stamp, bgra ? 87u : 0u});
  };
  struct Case {
    const char* what;
    uint8_t red;
    uint32_t partW, partH;
    uint64_t stamp;
    bool bgra;
    bool uploaded;
    int heldW, heldH;
    bool redHeld;
  } cases[] = {
      {"black, stamped", 0, W, H, 1, false, true, W, H, false},
      {"red under the same stamp", 255, W, H, 1, false, false, W, H, false},
      {"red with no stamp", 255, W, H, 0, false, true, W, H, true},
      {"black, stamped again", 0, W, H, 1, false, true, W, H, false},
      {"red drawn at the size shown", 255, 32, 18, 0, false, true, 32, 18, true},
      {"red drawn at the size shown in the window's order", 255, 32, 18, 0, true, true, 32, 18, true},
      {"the same stamp drawn at the size shown", 0, 32, 18, 1, true, true, 32, 18, false},
      {"and again", 255, 32, 18, 1, true, false, 32, 18, false},
  };
  unsigned texture = 0;
  int index = 0;
  for (const Case& k : cases) {
    paint(index, k.red, k.partW, k.partH, k.stamp, k.bgra);
    engine.handleEvent({{"event", "monitor_frame"}, {"which", "program"}, {"index", index}});
    index = (index + 1) % 4;
    if (texture) {
      // Shown at 32 x 18 from the fifth case on, as the engine was told.
      OneImage shown(texture, 0, 0, k.heldW, k.heldH);
      tavonel::noteDrawnSizes(&shown.data);
    }
    const uint64_t mark = texture ? tavonel::textureUploadMark(texture) : 0;
    pictures.refresh(engine);
    texture = pictures.picture("@program").texture;
    ASSERT_NE(texture, 0u) << k.what;
    EXPECT_EQ(tavonel::textureUploadMark(texture) != mark, k.uploaded) << k.what;
    int tw = 0, th = 0;
    tavonel::testing::readTexture(texture, tw, th);
    EXPECT_EQ(tw, k.heldW) << k.what;
    EXPECT_EQ(th, k.heldH) << k.what;
    EXPECT_EQ(isRed(texel(pictures.picture("@program"), 0.5f, 0.5f)), k.redHeld) << k.what;
    EXPECT_EQ(pictures.picture("@program").width, int(W)) << k.what;
  }
}

}  // namespace
