#pragma once
// The real window of the in-process screen tests: a private display of the test's own, SDL2 with an
// OpenGL 3 context on it, Dear ImGui through its SDL2 and OpenGL3 backends with the interface's fonts,
// and what a few frames of a drawing left in the frame buffer, read back as RGB rows top to bottom.
#include <SDL.h>
#include <gtest/gtest.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/fonts.h"
#include "app/ui/kit/tests/virtual_display.h"

namespace kittest {

struct ScreenWindow {
  VirtualDisplay display;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  ImGuiContext* imgui = nullptr;
  int width = 0, height = 0;

  ScreenWindow() = default;
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // Starts the display for a window of w x h, with room around it, and points DISPLAY at it; false (with
  // `why`) where no display can start here, and the test is skipped then.
  bool startDisplay(int w, int h, std::string* why) {
    width = w, height = h;
    if (!display.start(why, std::to_string(w + 240) + "x" + std::to_string(h + 200) + "x24")) return false;
    ::setenv("DISPLAY", display.name.c_str(), 1);
    return true;
  }
  // Opens the window on that display; false (with `why`) when the window or its OpenGL context failed.
  bool open(const char* title, std::string* why) {
    const int w = width, h = height;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return *why = std::string("SDL: ") + SDL_GetError(), false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow(title, 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) return *why = std::string("window: ") + SDL_GetError(), false;
    gl = SDL_GL_CreateContext(window);
    if (!gl) return *why = std::string("OpenGL: ") + SDL_GetError(), false;
    SDL_GL_MakeCurrent(window, gl);
    imgui = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 130");
    tavonel::ui::kit::loadFonts(1.0f);
    return true;
  }

  ~ScreenWindow() {
    if (imgui) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext(imgui);
    }
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // Four frames of `body` (called between ImGui's NewFrame and Render) over a frame buffer cleared to
  // `clear` (0xRRGGBB); the last frame's RGB pixels. Four, so that what ImGui lays out in one frame and
  // places in the next has settled.
  std::vector<uint8_t> draw(const std::function<void()>& body, uint32_t clear = 0x000000) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int frame = 0; frame < 4; ++frame) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      ImGui::NewFrame();
      body();
      ImGui::Render();
      glViewport(0, 0, width, height);
      glClearColor(((clear >> 16) & 0xff) / 255.0f, ((clear >> 8) & 0xff) / 255.0f, (clear & 0xff) / 255.0f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (frame == 3) {
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<uint8_t> up(rgb.size());
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, up.data());
        const size_t row = static_cast<size_t>(width) * 3;
        for (int y = 0; y < height; ++y) std::copy_n(&up[static_cast<size_t>(height - 1 - y) * row], row, &rgb[y * row]);
      }
      SDL_GL_SwapWindow(window);
    }
    return rgb;
  }
  // An ImGui window over the whole of this one, without decoration, for `body` to draw in.
  void fill(const char* name, const std::function<void()>& body) const {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width), static_cast<float>(height)));
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
  }
  // With TAVONEL_KEEP_SHOTS naming a folder, `rgb` (a drawing of this window) is kept there as a PPM
  // file `name`, for a person to look at.
  void keep(const std::vector<uint8_t>& rgb, const std::string& name) const {
    const char* folder = std::getenv("TAVONEL_KEEP_SHOTS");
    if (!folder || !*folder) return;
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  }
};

// A screen test's fixture: its window of w x h titled `title` open before each test (the test is skipped
// where no display can start here), closed after.
template <typename Base = ::testing::Test>
class ScreenWindowTest : public Base {
 protected:
  ScreenWindowTest(int w, int h, const char* title) : width_(w), height_(h), title_(title) {}
  void SetUp() override {
    std::string why;
    window = std::make_unique<ScreenWindow>();
    if (!window->startDisplay(width_, height_, &why)) GTEST_SKIP() << why;
    ASSERT_TRUE(window->open(title_, &why)) << why;
  }
  void TearDown() override { window.reset(); }
  std::unique_ptr<ScreenWindow> window;

 private:
  int width_, height_;
  const char* title_;
};

}  // namespace kittest
