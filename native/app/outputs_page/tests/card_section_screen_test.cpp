// The External output section in a real SDL2/OpenGL window on a private virtual display, with a card
// list given as the card scan leaves it: the rate warning shows only while the chosen format runs at
// another rate than Program. TAVONEL_KEEP_SHOTS (a folder) keeps each drawing as a PPM file.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/outputs_page/page.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tests/virtual_display.h"

namespace {

using nlohmann::json;
constexpr int kWidth = 1100, kHeight = 760;

struct Window {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  ImGuiContext* imgui = nullptr;

  bool open(std::string* why) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return *why = std::string("SDL: ") + SDL_GetError(), false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("Outputs", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) return *why = std::string("window: ") + SDL_GetError(), false;
    gl = SDL_GL_CreateContext(window);
    if (!gl) return *why = std::string("OpenGL: ") + SDL_GetError(), false;
    SDL_GL_MakeCurrent(window, gl);
    imgui = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 130");
    tavonel::ui::kit::loadFonts(1.0f);
    tavonel::ui::kit::applyTheme(false, tavonel::ui::kit::kDefaultAccent);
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

  // The page drawn for a few frames; the last frame's RGB pixels, top row first.
  std::vector<uint8_t> draw(tavonel::outputs_page::OutputsPage& page, tavonel::AppState& app, json& settings, int tab) {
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
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("Outputs", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      tavonel::ui::PageContext ctx{app};
      ctx.tab = &tab;
      ctx.width = kWidth;
      ctx.height = kHeight;
      ctx.settings = &settings;
      tavonel::outputs_page::drawOutputs(page, ctx);
      ImGui::End();
      ImGui::Render();
      glViewport(0, 0, kWidth, kHeight);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (frame == 3) {
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<uint8_t> up(rgb.size());
        glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, up.data());
        for (int y = 0; y < kHeight; ++y)
          std::copy_n(&up[size_t(kHeight - 1 - y) * kWidth * 3], size_t(kWidth) * 3, &rgb[size_t(y) * kWidth * 3]);
      }
      SDL_GL_SwapWindow(window);
    }
    return rgb;
  }
};

void keep(const std::vector<uint8_t>& rgb, const std::string& name) {
  const char* folder = std::getenv("TAVONEL_KEEP_SHOTS");
  if (!folder) return;
  std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

// Pixels of the amber warning box: the warning colour at 14 % over the card's panel.
int warningPixels(const std::vector<uint8_t>& rgb) {
  int n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    n += std::abs(rgb[i] - 0x39) <= 3 && std::abs(rgb[i + 1] - 0x34) <= 3 && std::abs(rgb[i + 2] - 0x2d) <= 3;
  return n;
}

TEST(CardSectionScreen, TheRateWarningFollowsTheChosenFormat) {
  kittest::VirtualDisplay display;
  std::string why;
  if (!display.start(&why, "1200x800x24")) GTEST_SKIP() << why;
  ::setenv("DISPLAY", display.name.c_str(), 1);
  Window window;
  ASSERT_TRUE(window.open(&why)) << why;

  tavonel::AppState app;
  app.externalOutputAvailable = true;
  app.outputCards = json::parse(R"({"ok": true, "devices": [
    {"index": 0, "id": "A", "name": "Mini Monitor", "maxAudioChannels": 16, "modes": [
      {"id": 10, "name": "1080p25", "width": 1920, "height": 1080, "fpsN": 25, "fpsD": 1, "interlaced": false},
      {"id": 11, "name": "1080p30", "width": 1920, "height": 1080, "fpsN": 30, "fpsD": 1, "interlaced": false}]}]})");
  tavonel::outputs_page::OutputsPage page;
  json settings = {{"video", {{"width", 1920}, {"height", 1080}, {"fps", 30}}},
                   {"decklink", {{"enabled", false}, {"mode", 10}, {"audio", true}, {"audioChannels", 16}}}};

  const std::vector<uint8_t> off = window.draw(page, app, settings, 2);
  keep(off, "card-section-25.ppm");
  settings["decklink"]["mode"] = 11;
  const std::vector<uint8_t> on = window.draw(page, app, settings, 2);
  keep(on, "card-section-30.ppm");
  EXPECT_GT(warningPixels(off), warningPixels(on) + 2000) << "the 25 fps format warns, the 30 fps one does not";
}

}  // namespace
