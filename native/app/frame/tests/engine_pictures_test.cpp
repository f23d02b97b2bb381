// The engine's pictures reach the interface: under a private X server, with a real engine reading two
// generated inputs (red and blue), the GL textures the frame takes from the engine client hold Program,
// Preview and both inputs' thumbnails in the right colours, first through the previews section and
// then through the shared monitor and thumbnail textures. The textures are read back from GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/frame/engine_pictures.h"
#include "app/frame/tests/engine_gl_rig.h"
#include "app/session/engine_client/engine_client.h"
#include "app/window/image.h"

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
  // The frame's texture refresh after the cell copies.
  void step() override { pictures.refresh(engine); }

  tavonel::EnginePictures pictures;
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
  EXPECT_LT(thumb.uv[2] - thumb.uv[0], 0.2f);  // one cell of the atlas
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

}  // namespace
