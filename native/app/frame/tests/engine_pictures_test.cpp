// The engine's pictures reach the interface: under a private X server, with a real engine reading two
// generated inputs (red and blue), the GL textures the frame takes from the engine client hold Program,
// Preview and both inputs' thumbnails in the right colours, first through the previews section and
// then through the shared monitor and thumbnail textures. The textures are read back from GL.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/frame/engine_pictures.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/window/tests/xvfb.h"
#include "sys/process.h"

namespace {

using namespace std::chrono;
using nlohmann::json;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The texel at (u, v) of a picture, reading the whole texture back from GL.
Rgb texel(const tavonel::EnginePicture& p, float u, float v) {
  if (p.empty()) return {};
  glBindTexture(GL_TEXTURE_2D, p.texture);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  std::vector<uint8_t> px(size_t(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  float tu = p.uv[0] + (p.uv[2] - p.uv[0]) * u, tv = p.uv[1] + (p.uv[3] - p.uv[1]) * v;
  int x = std::min(w - 1, int(tu * w)), y = std::min(h - 1, int(tv * h));
  const uint8_t* q = px.data() + (size_t(y) * w + x) * 4;
  return {q[0], q[1], q[2]};
}
bool isRed(Rgb c) { return c.r > 180 && c.g < 70 && c.b < 70; }
bool isBlue(Rgb c) { return c.b > 180 && c.r < 70 && c.g < 70; }

json colourSource(const std::string& id, const char* colour) {
  return {{"cmd", "source_open"},
          {"id", id},
          {"ffmpeg", sys::findProgram("ffmpeg")},
          {"input", {"-re", "-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=320x180:rate=25"}},
          {"max_width", 1280},
          {"max_height", 720},
          {"audio", false}};
}

class EnginePicturesUi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    window = SDL_CreateWindow("pictures", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(window, context);
  }
  void TearDown() override {
    engine.stop();
    pictures.release();
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  // Runs frames (poll, cell copies, texture refresh) until the check holds or 30 s passed.
  bool frameUntil(const std::function<bool()>& check) {
    auto deadline = steady_clock::now() + seconds(30);
    while (steady_clock::now() < deadline) {
      engine.poll();
      engine.uploadPreviewSlot();
      pictures.refresh(engine);
      if (check()) return true;
      std::this_thread::sleep_for(milliseconds(16));
    }
    return false;
  }

  tavonel::testing::Xvfb xvfb;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  tavonel::EngineClient engine;
  tavonel::EnginePictures pictures;
};

TEST_F(EnginePicturesUi, MonitorsAndThumbnailsHoldTheInputsColours) {
  const std::string base = "tvn-ui-pict-" + std::to_string(getpid());
  ASSERT_TRUE(engine.start(sys::exeFolder() + "/tavonel-engine", 320, 180, base));
  ASSERT_TRUE(frameUntil([&] { return engine.isReady(); }));
  engine.send(tavonel::cmdPreviews());
  engine.send(tavonel::cmdSwitcherStart(25, 1));
  engine.send(colourSource("s1", "red"));
  engine.send(colourSource("s2", "blue"));
  engine.send(tavonel::cmdSwitcherProgram("s1"));
  engine.send(tavonel::cmdSwitcherPreview("s2"));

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
