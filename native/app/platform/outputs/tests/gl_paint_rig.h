#pragma once
// What the tests of the painted output pictures share: a private bare X server, a hidden window with
// the interface's kind of GL context, a Dear ImGui context with its OpenGL renderer and fonts, as the
// main window has them, and pictures of one colour or of two halves as textures the painters draw.
#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/frame/tests/hidden_gl_window.h"
#include "app/window/tests/xvfb.h"

namespace tavonel::testing {

class GlPainting : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb.windowManager = false;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    openHiddenGlWindow("painting", 320, 180, window, context);
    if (HasFatalFailure()) return;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(320, 180);
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 130"));
    ImGui_ImplOpenGL3_NewFrame();  // makes the font texture
    // The shared draw data (the font's white texel) is set up by a frame, as the program's is.
    ImGui::NewFrame();
    ImGui::EndFrame();
  }
  void TearDown() override {
    for (unsigned t : textures) glDeleteTextures(1, &t);
    if (ImGui::GetCurrentContext()) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext();
    }
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // A w x h texture, its left half `left` and its right half `right` (0xRRGGBB).
  ImTextureID halves(int w, int h, uint32_t left, uint32_t right) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = x < w / 2 ? left : right;
        uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c), p[3] = 255;
      }
    unsigned t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    textures.push_back(t);
    return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t));
  }
  ImTextureID solid(uint32_t rgb) { return halves(64, 36, rgb, rgb); }

  Xvfb xvfb;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::vector<unsigned> textures;
};

// Whether 4 bytes in R, G, B order (rgba) or B, G, R order are the colour 0xRRGGBB within `tolerance`.
inline bool pixelIs(const uint8_t* p, bool rgba, uint32_t rgb, int tolerance = 2) {
  const int r = rgba ? p[0] : p[2], g = p[1], b = rgba ? p[2] : p[0];
  return std::abs(r - static_cast<int>(rgb >> 16 & 0xff)) <= tolerance &&
         std::abs(g - static_cast<int>(rgb >> 8 & 0xff)) <= tolerance &&
         std::abs(b - static_cast<int>(rgb & 0xff)) <= tolerance && p[3] == 255;
}

}  // namespace tavonel::testing
