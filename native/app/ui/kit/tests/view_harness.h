#pragma once
// The headless harness of the tests of the program's own screens (the main window and its panels, the
// mixer, the pages, the add-input and settings pages, the output painter): a Dear ImGui context with
// the interface fonts and no renderer, a main viewport of any size, a frame clock the test advances,
// mouse and key input written into io between frames (this ImGui has no event queue: a platform
// backend of this version does the same), and a look at what the last frame drew: vertices by colour,
// pictures by texture id.
//
// Keys are the window's scancodes, as the SDL backend fills io.KeysDown; ImGui's own keys are mapped
// the same way, so text fields and the view's key polling see what the real window would send.
//
// Use: Harness h({1920, 1080}); h.frame([&] { drawSwitcher(state, frame); });
// The main window's tests use it with their fake engine client (mainwindow/tests/harness/fake_engine.h).
#include <functional>
#include <vector>

#include "app/ui/kit/tests/headless_imgui.h"

namespace mwtest {

using imguitest::drawnVertices;
using imguitest::drewColourIn;
using imguitest::inside;
using imguitest::Vertex;

// SDL scancodes of the keys ImGui itself needs.
inline void mapKeysLikeTheWindow(ImGuiIO& io) {
  const int map[][2] = {{ImGuiKey_Tab, 43},       {ImGuiKey_LeftArrow, 80}, {ImGuiKey_RightArrow, 79},
                        {ImGuiKey_UpArrow, 82},   {ImGuiKey_DownArrow, 81}, {ImGuiKey_PageUp, 75},
                        {ImGuiKey_PageDown, 78},  {ImGuiKey_Home, 74},      {ImGuiKey_End, 77},
                        {ImGuiKey_Insert, 73},    {ImGuiKey_Delete, 76},    {ImGuiKey_Backspace, 42},
                        {ImGuiKey_Space, 44},     {ImGuiKey_Enter, 40},     {ImGuiKey_Escape, 41},
                        {ImGuiKey_KeyPadEnter, 88}, {ImGuiKey_A, 4},        {ImGuiKey_C, 6},
                        {ImGuiKey_V, 25},         {ImGuiKey_X, 27},         {ImGuiKey_Y, 28},
                        {ImGuiKey_Z, 29}};
  for (const auto& m : map) io.KeyMap[m[0]] = m[1];
}

struct Harness {
  ImGuiContext* ctx = nullptr;
  float dt = 1.0f / 60.0f;

  explicit Harness(ImVec2 display = ImVec2(1920, 1080), float scale = 1.0f) {
    ctx = imguitest::headlessContext(display, scale);
    ImGui::GetIO().DeltaTime = dt;
    mapKeysLikeTheWindow(ImGui::GetIO());
  }
  ~Harness() { ImGui::DestroyContext(ctx); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  void resize(ImVec2 display) { ImGui::GetIO().DisplaySize = display; }

  // One frame: the body draws its windows itself. Keys pressed for the frame are let go after it.
  void frame(const std::function<void()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = dt;
    ImGui::NewFrame();
    body();
    ImGui::Render();
    for (int k : pressedKeys) io.KeysDown[k] = false;
    pressedKeys.clear();
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
  }
  void frames(int n, const std::function<void()>& body) {
    for (int i = 0; i < n; ++i) frame(body);
  }
  // Seconds on the interface clock (ImGui's time).
  static double now() { return ImGui::GetTime(); }

  // Input for the next frame.
  static void mouseAt(ImVec2 p) { ImGui::GetIO().MousePos = p; }
  static void mouseButton(bool down) { ImGui::GetIO().MouseDown[0] = down; }
  void key(int scancode, bool ctrl = false, bool shift = false, bool alt = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[scancode] = true;
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeyAlt = alt;
    pressedKeys.push_back(scancode);
  }
  static void type(const char* utf8) { ImGui::GetIO().AddInputCharactersUTF8(utf8); }

  // A click at p over three frames (over, down, up).
  void click(ImVec2 p, const std::function<void()>& body) {
    imguitest::clickOverFrames(p, [&] { frame(body); });
  }
  // Presses at `from`, moves to `to` in `steps` frames while held, calling `during` after each of
  // them; lets go only when `release` is true (the release frame also calls `during`).
  void drag(ImVec2 from, ImVec2 to, int steps, const std::function<void()>& body,
            const std::function<void()>& during = {}, bool release = true) {
    mouseAt(from);
    frame(body);
    mouseButton(true);
    frame(body);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      mouseAt(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
      frame(body);
      if (during) during();
    }
    if (!release) return;
    mouseButton(false);
    frame(body);
    if (during) during();
  }

  std::vector<int> pressedKeys;
};

// Draws `body` in an undecorated window that fills the display, as the main window's views are drawn.
inline void inWindow(const char* name, const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
}

// A picture drawn in the last frame: its texture and the rectangle its vertices cover.
struct DrawnPicture {
  ImTextureID texture = nullptr;
  ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
};

// Every draw command of the last frame with a texture other than the font atlas.
inline std::vector<DrawnPicture> drawnPictures() {
  std::vector<DrawnPicture> out;
  ImDrawData* dd = ImGui::GetDrawData();
  if (!dd) return out;
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    const ImDrawList* dl = dd->CmdLists[i];
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      if (cmd.UserCallback || cmd.TextureId == atlas || cmd.ElemCount == 0) continue;
      DrawnPicture p;
      p.texture = cmd.TextureId;
      for (unsigned e = 0; e < cmd.ElemCount; ++e) {
        const ImVec2 v = dl->VtxBuffer[static_cast<int>(cmd.VtxOffset + dl->IdxBuffer[static_cast<int>(cmd.IdxOffset + e)])].pos;
        p.min = ImVec2(std::min(p.min.x, v.x), std::min(p.min.y, v.y));
        p.max = ImVec2(std::max(p.max.x, v.x), std::max(p.max.y, v.y));
      }
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace mwtest
