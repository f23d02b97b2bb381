// The External output section in a real SDL2/OpenGL window on a private virtual display, with a card
// list given as the card scan leaves it: the rate warning shows only while the chosen format runs at
// another rate than Program. TAVONEL_KEEP_SHOTS (a folder) keeps each drawing as a PPM file.
#include <gtest/gtest.h>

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
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tests/screen_window.h"

namespace {

using nlohmann::json;
constexpr int kWidth = 1100, kHeight = 760;

// The page drawn as the outputs page's body filling the window, on its tab `tab`.
std::vector<uint8_t> drawPage(kittest::ScreenWindow& window, tavonel::outputs_page::OutputsPage& page,
                              tavonel::AppState& app, json& settings, int tab) {
  return window.draw([&] {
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
  });
}

// Pixels of the amber warning box: the warning colour at 14 % over the card's panel.
int warningPixels(const std::vector<uint8_t>& rgb) {
  int n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    n += std::abs(rgb[i] - 0x39) <= 3 && std::abs(rgb[i + 1] - 0x34) <= 3 && std::abs(rgb[i + 2] - 0x2d) <= 3;
  return n;
}

TEST(CardSectionScreen, TheRateWarningFollowsTheChosenFormat) {
  kittest::ScreenWindow window;
  std::string why;
  if (!window.startDisplay(kWidth, kHeight, &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(window.open("Outputs", &why)) << why;
  tavonel::ui::kit::applyTheme(false, tavonel::ui::kit::kDefaultAccent);

  tavonel::AppState app;
  app.externalOutputAvailable = true;
  app.outputCards = json::parse(R"({"ok": true, "devices": [
    {"index": 0, "id": "A", "name": "Mini Monitor", "maxAudioChannels": 16, "modes": [
      {"id": 10, "name": "1080p25", "width": 1920, "height": 1080, "fpsN": 25, "fpsD": 1, "interlaced": false},
      {"id": 11, "name": "1080p30", "width": 1920, "height": 1080, "fpsN": 30, "fpsD": 1, "interlaced": false}]}]})");
  tavonel::outputs_page::OutputsPage page;
  json settings = {{"video", {{"width", 1920}, {"height", 1080}, {"fps", 30}}},
                   {"decklink", {{"enabled", false}, {"mode", 10}, {"audio", true}, {"audioChannels", 16}}}};

  const std::vector<uint8_t> off = drawPage(window, page, app, settings, 2);
  window.keep(off, "card-section-25.ppm");
  settings["decklink"]["mode"] = 11;
  const std::vector<uint8_t> on = drawPage(window, page, app, settings, 2);
  window.keep(on, "card-section-30.ppm");
  EXPECT_GT(warningPixels(off), warningPixels(on) + 2000) << "the 25 fps format warns, the 30 fps one does not";
}

}  // namespace
