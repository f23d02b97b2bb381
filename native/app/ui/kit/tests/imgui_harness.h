#pragma once
// A headless Dear ImGui for the kit's tests: a context with the interface fonts in a built atlas, a
// display size and a frame clock, synthetic mouse and keyboard input, and a look at what was drawn.
// This ImGui (1.86) has no input event queue, so input is written into io between frames the way a
// platform backend of this version does.
#include <functional>
#include <vector>

#include "app/ui/kit/tests/headless_imgui.h"

namespace kittest {

using imguitest::drawnVertices;
using imguitest::drewColourIn;
using imguitest::Vertex;

struct Harness {
  ImGuiContext* ctx = nullptr;
  bool pressedEnter = false;

  explicit Harness(ImVec2 display = ImVec2(1280, 900)) {
    ctx = imguitest::headlessContext(display);
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 256 + k;
  }
  ~Harness() {
    tavonel::ui::kit::applyTheme(false, tavonel::ui::kit::kDefaultAccent);
    ImGui::DestroyContext(ctx);
  }

  // One frame with `body` drawn in a full-display window "test" without decorations.
  void frame(const std::function<void()>& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
    // Keys are pressed for one frame.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) ImGui::GetIO().KeysDown[256 + k] = false;
  }
  void frames(int n, const std::function<void()>& body) {
    for (int i = 0; i < n; ++i) frame(body);
  }

  static void mouseAt(ImVec2 p) { ImGui::GetIO().MousePos = p; }
  static void mouseButton(bool down) { ImGui::GetIO().MouseDown[0] = down; }
  static void key(ImGuiKey k) { ImGui::GetIO().KeysDown[256 + k] = true; }
  static void type(const char* utf8) { ImGui::GetIO().AddInputCharactersUTF8(utf8); }

  // Presses at p and lets go, a frame each, with no frame over p before: a hand that lands on the
  // widget without hovering it first.
  void tap(ImVec2 p, const std::function<void()>& body) {
    mouseAt(p);
    mouseButton(true);
    frame(body);
    mouseButton(false);
    frame(body);
  }
  // Moves over p, presses and releases across frames; returns how many frames `body` reported true.
  int click(ImVec2 p, const std::function<bool()>& body) {
    int count = 0;
    imguitest::clickOverFrames(p, [&] { frame([&] { count += body() ? 1 : 0; }); });
    return count;
  }
};

}  // namespace kittest
