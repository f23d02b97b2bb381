// The design-system page in a real SDL2/OpenGL window on a private virtual display: drawn in the dark
// and the light theme, read back from the frame buffer, and its pixels compared with the tokens.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/fonts.h"
#include "app/ui/kit/design_system.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tests/virtual_display.h"

using namespace tavonel::ui::kit;

namespace {

constexpr int kWidth = 1160, kHeight = 1400;

struct Window {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  ImGuiContext* imgui = nullptr;

  bool open(std::string* why) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      *why = std::string("SDL: ") + SDL_GetError();
      return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("Design system", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) {
      *why = std::string("window: ") + SDL_GetError();
      return false;
    }
    gl = SDL_GL_CreateContext(window);
    if (!gl) {
      *why = std::string("OpenGL: ") + SDL_GetError();
      return false;
    }
    SDL_GL_MakeCurrent(window, gl);
    imgui = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 130");
    loadFonts(1.0f);
    return true;
  }

  ~Window() {
    if (imgui) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext(imgui);
    }
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // Draws the page as a page body filling the window and returns the frame's RGB pixels, top row first.
  std::vector<uint8_t> drawPage() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int frame = 0; frame < 4; ++frame) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
      ImGui::Begin("Design system", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      tavonel::ui::drawDesignSystem(ImGui::GetContentRegionAvail().x);
      ImGui::End();
      ImGui::Render();
      glViewport(0, 0, kWidth, kHeight);
      glClearColor(1, 0, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (frame == 3) {
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<uint8_t> up(rgb.size());
        glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, up.data());
        for (int y = 0; y < kHeight; ++y) {
          std::copy_n(&up[size_t(kHeight - 1 - y) * kWidth * 3], size_t(kWidth) * 3, &rgb[size_t(y) * kWidth * 3]);
        }
      }
      SDL_GL_SwapWindow(window);
    }
    return rgb;
  }
};

uint32_t pixel(const std::vector<uint8_t>& rgb, int x, int y) {
  const uint8_t* p = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

std::map<uint32_t, int> histogram(const std::vector<uint8_t>& rgb) {
  std::map<uint32_t, int> h;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ++h[pixel(rgb, x, y)];
  return h;
}

class DesignSystemScreen : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::string why;
    if (!display.start(&why)) GTEST_SKIP() << why;
    ::setenv("DISPLAY", display.name.c_str(), 1);
    window = std::make_unique<Window>();
    ASSERT_TRUE(window->open(&why)) << why;
  }
  void TearDown() override { window.reset(); }
  kittest::VirtualDisplay display;
  std::unique_ptr<Window> window;
};

}  // namespace

TEST_P(DesignSystemScreen, SampledPixelsMatchTheThemeTokens) {
  const bool light = GetParam();
  applyTheme(light, kDefaultAccent);
  std::vector<uint8_t> rgb = window->drawPage();
  std::map<uint32_t, int> counts = histogram(rgb);

  // The page margin (64 units each side at this width) shows the window background.
  EXPECT_EQ(pixel(rgb, 20, kHeight / 2), tokens.bg);
  EXPECT_EQ(pixel(rgb, kWidth - 20, kHeight / 2), tokens.bg);

  // Every swatch band (162 x 56 units) shows its token's current value.
  const uint32_t swatches[] = {tokens.bg2,  tokens.panel, tokens.panel2, tokens.raise, tokens.line,
                               tokens.text, tokens.textDim, tokens.textFaint, tokens.primary, tokens.pgm,
                               tokens.live, tokens.warn,  tokens.info};
  for (uint32_t c : swatches) EXPECT_GE(counts[c], 140 * 50) << std::hex << c;

  const uint32_t darkOnly[] = {0x1b222b, 0x13a58b, 0xe5484d, 0x4c9aff, 0x222a35};
  const uint32_t lightOnly[] = {0xeef0f3, 0x108b75, 0xd4373d, 0x2563eb, 0xf4f6f8};
  for (uint32_t c : light ? darkOnly : lightOnly) EXPECT_EQ(counts[c], 0) << std::hex << c;
  for (uint32_t c : light ? lightOnly : darkOnly) EXPECT_GT(counts[c], 0) << std::hex << c;
  applyTheme(false, kDefaultAccent);
}

INSTANTIATE_TEST_SUITE_P(Themes, DesignSystemScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Light" : "Dark"; });
