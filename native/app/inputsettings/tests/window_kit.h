#pragma once
// What the Input Settings window's headless tests share: the window drawn as its page draws it, over
// the state a test reads back, and the environment's choice of the section it opens on.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/inputsettings/window.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"

namespace istest {

// TAVONEL_IS_TAB ("section" or "section:card", the place the window opens on) for one scope.
struct TabFromEnvironment {
  explicit TabFromEnvironment(const char* v) { ::setenv("TAVONEL_IS_TAB", v, 1); }
  ~TabFromEnvironment() { ::unsetenv("TAVONEL_IS_TAB"); }
  TabFromEnvironment(const TabFromEnvironment&) = delete;
  TabFromEnvironment& operator=(const TabFromEnvironment&) = delete;
};

// The window in a borderless 1000 x 700 window at the top-left corner, at scale 1: what it writes
// lands in `app` and `appSettings`, its setup changes are counted, its requests kept, and the engine's
// sources measure sourceWidth x sourceHeight.
struct WindowState {
  tavonel::AppState app;
  tavonel::ui::InputSettingsMemory memory;  // a fresh run's
  nlohmann::json appSettings = nlohmann::json::object();
  int changes = 0;
  std::vector<std::string> requests;
  int sourceWidth = 1920, sourceHeight = 1080;
  // How the window reads an engine source's picture back; none while unset.
  std::function<bool(const std::string&, std::vector<uint8_t>&, int&, int&)> readPicture;

  void drawWindow() {
    using namespace tavonel::ui;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("Input settings", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    PageContext ctx{app};
    ctx.settings = &appSettings;
    ctx.width = 1000;
    ctx.height = 700;
    ctx.settingsChanged = [this](const std::string& what) { changes += what == "setup"; };
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    ctx.sourceView = [this](const std::string&) {
      SourceView v;
      v.width = sourceWidth;
      v.height = sourceHeight;
      return v;
    };
    ctx.readPicture = readPicture;
    drawInputSettings(ctx, memory);
    ImGui::End();
  }
};

}  // namespace istest
