#pragma once
// A real engine with Program red and Preview blue, and the interface's GL context in a hidden window
// under a private X server: the rig of the tests that check what the frame makes of the engine's
// pictures as GL textures.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/tests/hidden_gl_window.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/window/tests/xvfb.h"
#include "sys/process.h"

namespace tavonel::testing {

// The RGBA texels of a GL texture, read back whole, rows top to bottom.
inline std::vector<uint8_t> readTexture(unsigned texture, int& width, int& height) {
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  std::vector<uint8_t> px(size_t(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  width = w;
  height = h;
  return px;
}

// An engine source reading a generated picture of one colour, as fast as it plays.
inline nlohmann::json colourSource(const std::string& id, const char* colour) {
  return {{"cmd", "source_open"},
          {"id", id},
          {"ffmpeg", sys::findProgram("ffmpeg")},
          {"input", {"-re", "-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=320x180:rate=25"}},
          {"max_width", 1280},
          {"max_height", 720},
          {"audio", false}};
}

class EngineGlRig : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    openHiddenGlWindow("engine pictures", 64, 64, window, context);
  }
  void TearDown() override {
    engine.stop();
    releaseTextures();
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  // Drops the GL textures the test made, while the context is still there.
  virtual void releaseTextures() {}
  // The frame's own work after the engine client's poll and preview upload.
  virtual void step() {}

  // Starts the engine with the previews section, the switcher, "s1" red on Program and "s2" blue on
  // Preview; `tag` keeps its section names apart from other tests'.
  void startRedProgramBluePreview(const std::string& tag) {
    const std::string base = "tvn-ui-" + tag + "-" + std::to_string(::getpid());
    ASSERT_TRUE(engine.start(sys::exeFolder() + "/tavonel-engine", 320, 180, base));
    ASSERT_TRUE(frameUntil([&] { return engine.isReady(); }));
    engine.send(cmdPreviews());
    engine.send(cmdSwitcherStart(25, 1));
    engine.send(colourSource("s1", "red"));
    engine.send(colourSource("s2", "blue"));
    engine.send(cmdSwitcherProgram("s1"));
    engine.send(cmdSwitcherPreview("s2"));
  }
  // Runs frames until the check holds or 30 s passed.
  bool frameUntil(const std::function<bool()>& check) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      engine.poll();
      engine.uploadPreviewSlot();
      step();
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return false;
  }

  Xvfb xvfb;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  EngineClient engine;
};

}  // namespace tavonel::testing
