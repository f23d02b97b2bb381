// The scopes' hand-over on the real engine: under a private X server, with Preview blue and Program
// red, the Preview scope's images are built from the right monitor picture, uploaded as GL textures
// that are kept while their size stays and made again when it changes, and dropped when the scope is
// turned off.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/frame/scope_feed.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/window/tests/xvfb.h"
#include "sys/process.h"

namespace {

using namespace std::chrono;
using nlohmann::json;

// The rows of a scope texture that hold any opaque texel.
std::vector<int> litRows(unsigned texture, int& width) {
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  width = w;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  std::vector<int> rows;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (px[(size_t(y) * w + x) * 4 + 3] > 0) {
        rows.push_back(y);
        break;
      }
  return rows;
}

json colourSource(const std::string& id, const char* colour) {
  return {{"cmd", "source_open"},
          {"id", id},
          {"ffmpeg", sys::findProgram("ffmpeg")},
          {"input", {"-re", "-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=320x180:rate=25"}},
          {"max_width", 1280},
          {"max_height", 720},
          {"audio", false}};
}

class ScopeFeedUi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    window = SDL_CreateWindow("scopes", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(window, context);
  }
  void TearDown() override {
    engine.stop();
    tavonel::releaseScopes(feed);
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  // Frames 0.1 s apart on the interface clock until the check holds or 30 s passed.
  bool frameUntil(const std::function<bool()>& check) {
    auto deadline = steady_clock::now() + seconds(30);
    while (steady_clock::now() < deadline) {
      engine.poll();
      engine.uploadPreviewSlot();
      now += 0.1;
      tavonel::feedScopes(feed, app, engine, now);
      if (check()) return true;
      std::this_thread::sleep_for(milliseconds(16));
    }
    return false;
  }

  tavonel::testing::Xvfb xvfb;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  tavonel::EngineClient engine;
  tavonel::AppState app;
  tavonel::ScopeFeed feed;
  double now = 0;
};

TEST_F(ScopeFeedUi, ImagesFollowTheMonitorPictureAndTheMode) {
  const std::string base = "tvn-ui-scope-" + std::to_string(getpid());
  ASSERT_TRUE(engine.start(sys::exeFolder() + "/tavonel-engine", 320, 180, base));
  ASSERT_TRUE(frameUntil([&] { return engine.isReady(); }));
  engine.send(tavonel::cmdPreviews());
  engine.send(tavonel::cmdSwitcherStart(25, 1));
  engine.send(colourSource("s1", "red"));
  engine.send(colourSource("s2", "blue"));
  engine.send(tavonel::cmdSwitcherProgram("s1"));
  engine.send(tavonel::cmdSwitcherPreview("s2"));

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
