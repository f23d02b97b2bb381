#pragma once
// What the inputs-area tests share: a host window over the whole viewport, inputs and graphics made
// in a line, and the right mouse button (the harness clicks only the left one).
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

namespace cardtest {

inline void host(const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("host", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  body();
  ImGui::End();
}

inline tavonel::Input& addInput(tavonel::AppState& st, const std::string& id, const std::string& kind = "test") {
  tavonel::Input in;
  in.num = static_cast<int32_t>(st.inputs.size()) + 1;
  in.id = id;
  in.name = "Input " + id;
  in.kind = kind;
  in.sourceId = "s" + std::to_string(in.num);
  in.settings = nlohmann::json::object();
  st.inputs.push_back(std::move(in));
  return st.inputs.back();
}

// A session document with these graphics, and the slot list made from it.
inline void setGraphics(tavonel::AppState& st, nlohmann::json graphics) {
  if (!st.setup.is_object()) st.setup = nlohmann::json::object();
  st.setup["graphics"] = std::move(graphics);
  st.rebuildGraphics();
}

// A right click at p over three frames.
inline void rightClick(mwtest::Harness& h, ImVec2 p, const std::function<void()>& body) {
  mwtest::Harness::mouseAt(p);
  h.frame(body);
  ImGui::GetIO().MouseDown[1] = true;
  h.frame(body);
  ImGui::GetIO().MouseDown[1] = false;
  h.frame(body);
}

}  // namespace cardtest
