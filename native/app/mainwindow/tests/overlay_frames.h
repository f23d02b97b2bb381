#pragma once
// Headless Dear ImGui frames for the prompt, toast and shortcut tests: the interface fonts in a built
// atlas, a display, a clock the test moves, keys pressed by the window's key codes (scancodes) for
// one frame, and the mouse. Bodies run at the top level of the frame, as the frame loop calls them.
#include <functional>
#include <set>

#include "app/ui/kit/tests/headless_imgui.h"

namespace overlaytest {

using imguitest::drewColourIn;

struct Frames {
  ImGuiContext* ctx = nullptr;
  std::set<int> held;  // keys that stay down across frames

  explicit Frames(ImVec2 display = ImVec2(1280, 800)) {
    ctx = imguitest::headlessContext(display);
    for (int k = 0; k < ImGuiKey_COUNT; ++k) ImGui::GetIO().KeyMap[k] = 256 + k;  // the prompt's keys
  }
  ~Frames() { ImGui::DestroyContext(ctx); }

  // One frame; keys pressed with press() are down for this frame only, held ones until release().
  void frame(const std::function<void()>& body, float seconds = 1.0f / 60.0f) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = seconds;
    ImGui::NewFrame();
    body();
    ImGui::Render();
    for (int k = 0; k < 512; ++k) io.KeysDown[k] = held.count(k) > 0;
  }
  void frames(int n, const std::function<void()>& body) {
    for (int i = 0; i < n; ++i) frame(body);
  }
  static void press(int code) { ImGui::GetIO().KeysDown[code] = true; }
  static void pressNamed(ImGuiKey key) { press(256 + key); }
  void hold(int code) { held.insert(code), press(code); }
  void release(int code) { held.erase(code), ImGui::GetIO().KeysDown[code] = false; }
  static void modifiers(bool ctrl, bool alt, bool shift) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyAlt = alt;
    io.KeyShift = shift;
  }
  static void mouseAt(ImVec2 p) { ImGui::GetIO().MousePos = p; }
  static void mouseButton(bool down) { ImGui::GetIO().MouseDown[0] = down; }
  // Moves over p, then presses and releases over two more frames.
  void click(ImVec2 p, const std::function<void()>& body) {
    imguitest::clickOverFrames(p, [&] { frame(body); });
  }
};

inline ImGuiWindow* windowNamed(const char* name) { return ImGui::FindWindowByName(name); }

}  // namespace overlaytest
