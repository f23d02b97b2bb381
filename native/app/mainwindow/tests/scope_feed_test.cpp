// The scopes' hand-over on the real engine: under a private X server, with Preview blue and Program
// red, the Preview scope's images are built from the right monitor picture, uploaded as GL textures
// that are kept while their size stays and made again when it changes, and dropped when the scope is
// turned off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/mainwindow/scope_feed.h"
#include "app/frame/tests/engine_gl_rig.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "sys/texture.h"

namespace {

// The rows of a scope texture that hold any opaque texel.
std::vector<int> litRows(unsigned texture, int& width) {
  int w = 0, h = 0;
  const std::vector<uint8_t> px = tavonel::testing::readTexture(texture, w, h);
  width = w;
  std::vector<int> rows;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (px[(size_t(y) * w + x) * 4 + 3] > 0) {
        rows.push_back(y);
        break;
      }
  return rows;
}

class ScopeFeedUi : public tavonel::testing::EngineGlRig {
 protected:
  void releaseTextures() override { tavonel::releaseScopes(feed); }
  // Frames 0.1 s apart on the interface clock.
  void step() override {
    now += 0.1;
    tavonel::feedScopes(feed, app, engine, now);
  }

  tavonel::AppState app;
  tavonel::ScopeFeed feed;
  double now = 0;
};

TEST_F(ScopeFeedUi, ImagesFollowTheMonitorPictureAndTheMode) {
  ASSERT_NO_FATAL_FAILURE(startRedProgramBluePreview("scope"));

  // Scope off: nothing is made.
  EXPECT_TRUE(frameUntil([] { return true; }));
  EXPECT_EQ(feed.textures[0], 0u);

  // A luma waveform of blue Preview: one line at row 255 - trunc(0.0722 x 255) = 237 (give or take the
  // engine's colour conversion).
  app.monitorOverlays["pvw"] = {"none", "wfY", false};
  int width = 0;
  auto lineNear = [&](int row) {
    if (feed.textures[0] == 0) return false;
    const std::vector<int> rows = litRows(feed.textures[0], width);
    return !rows.empty() && std::abs(rows.front() - row) <= 3 && std::abs(rows.back() - row) <= 3;
  };
  EXPECT_TRUE(frameUntil([&] { return lineNear(237); }));
  EXPECT_EQ(width, 256);
  EXPECT_EQ(feed.textures[1], 0u);
  const unsigned first = feed.textures[0];

  // Read from the engine's monitor textures and drawn at the size the window shows it (a part of its
  // texture, in the window's pixel order), Preview is still the blue it was: no line of swapped colours,
  // none of the texture's rest.
  engine.send(tavonel::cmdMonitorTextures());
  engine.send(tavonel::cmdMonitorSize("preview", 160, 90));
  double drawnSmall = 0;
  EXPECT_TRUE(frameUntil([&] {
    const auto* held = engine.previewTexture();
    drawnSmall = now;
    return held && sys::pictureNote(*static_cast<const sys::SharedTexture*>(held->object.get())).width == 160;
  }));
  EXPECT_TRUE(frameUntil([&] { return feed.lastUpdate > drawnSmall + 0.15; }));
  EXPECT_TRUE(lineNear(237));

  // An ordinary graphic on Preview: the scope looks at Program (red: row 255 - 54 = 201). The texture
  // keeps its size and so stays the same texture.
  app.gfxSlots.push_back({1, "Lower third", false, "g1", ""});
  app.previewGfx = "g1";
  EXPECT_STREQ(tavonel::scopeSource(app), "@program");
  EXPECT_TRUE(frameUntil([&] { return lineNear(201); }));
  EXPECT_EQ(feed.textures[0], first);
  // An input's overlay graphic not yet on air leaves it on Preview.
  app.gfxSlots.back().overlayOf = "in1";
  EXPECT_STREQ(tavonel::scopeSource(app), "@preview");
  app.gfxSlots.back().onAir = true;
  EXPECT_STREQ(tavonel::scopeSource(app), "@program");
  app.previewGfx.clear();

  // Parade: the first texture is made again at 384 wide; with the vectorscope beside a waveform there
  // are two.
  app.monitorOverlays["pvw"].scope = "parade";
  EXPECT_TRUE(frameUntil([&] { return feed.widths[0] == 384; }));
  app.monitorOverlays["pvw"].scope = "vecWfYPv";
  EXPECT_TRUE(frameUntil([&] { return feed.widths[0] == 256 && feed.textures[1] != 0; }));

  // Updates come at most ten times a second.
  const double last = feed.lastUpdate;
  tavonel::feedScopes(feed, app, engine, last + 0.05);
  EXPECT_EQ(feed.lastUpdate, last);

  // Off again: both textures go.
  app.monitorOverlays["pvw"].scope = "none";
  tavonel::feedScopes(feed, app, engine, now + 1);
  EXPECT_EQ(feed.textures[0], 0u);
  EXPECT_EQ(feed.textures[1], 0u);
}

}  // namespace
