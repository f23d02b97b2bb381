#pragma once
// What the headless Dear ImGui harnesses of the screens' tests share: a context with the interface
// fonts in a built atlas, no renderer and no saved files, and a look at the vertices the last frame
// drew, and the click of a hand. Each harness adds its own key mapping and frame.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <vector>

#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"

namespace imguitest {

// A new current context of `display` size at 60 frames a second, fonts at `scale`, the default theme.
inline ImGuiContext* headlessContext(ImVec2 display, float scale = 1.0f) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::GetStyle() = ImGuiStyle();
  tavonel::ui::kit::loadFonts(scale);
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  tavonel::ui::kit::applyTheme(false, tavonel::ui::kit::kDefaultAccent);
  return ctx;
}

struct Vertex {
  ImVec2 pos;
  ImU32 col;
};

// Every vertex of the last rendered frame.
inline std::vector<Vertex> drawnVertices() {
  std::vector<Vertex> out;
  ImDrawData* dd = ImGui::GetDrawData();
  if (!dd) return out;
  for (int i = 0; i < dd->CmdListsCount; ++i)
    for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) out.push_back({v.pos, v.col});
  return out;
}

// Whether p lies inside the rectangle, edges included.
inline bool inside(ImVec2 p, ImVec2 min, ImVec2 max) {
  return p.x >= min.x - 0.01f && p.y >= min.y - 0.01f && p.x <= max.x + 0.01f && p.y <= max.y + 0.01f;
}

// Whether a vertex of exactly this colour lies inside the rectangle (edges included).
inline bool drewColourIn(ImU32 col, ImVec2 min, ImVec2 max) {
  for (const Vertex& v : drawnVertices())
    if (v.col == col && inside(v.pos, min, max)) return true;
  return false;
}

// A click at p as a hand makes it, over three frames drawn by `frame`: the pointer over p, the button
// down, the button up. Widgets that act on release see both edges in separate frames.
inline void clickOverFrames(ImVec2 p, const std::function<void()>& frame) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = p;
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
}

}  // namespace imguitest
