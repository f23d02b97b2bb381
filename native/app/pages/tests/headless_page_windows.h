#pragma once
// Page windows without a window system, for the page host's tests: each page's window is a Dear ImGui
// context of its own over the test harness's fonts, as in the program, with a client area on a made-up
// desktop that the test moves and sizes as a window manager would, and the keys, pointer and close
// button the test gives that one window.
//
//   HeadlessPageWindows w;  host.windows = &w;
//   w.area("mixer")         where its window is (the desktop's pixels); writable
//   w.key / w.click (...)   input for that window's next frame (clicks over three host frames)
//   w.in (id, fn)           runs fn with that window's context current (to look at what it drew)
#include <imgui.h>

#include <cfloat>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ui/kit/tests/view_harness.h"
#include "app/window/page_windows.h"

namespace tavonel::ui::pagetest {

struct HeadlessPageWindows : PageWindows {
  struct Win {
    ImGuiContext* context = nullptr;
    bool open = false;
    bool closeAsked = false;
    WindowArea area;
    PageWindowAsk last;  // what the host asked this frame
    int raised = 0;
    int made = 0;        // windows made for the page so far
    std::vector<int> keys;
    bool ctrl = false;
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool down[2] = {false, false};
  };
  std::map<std::string, Win> windows;
  std::vector<WindowArea> monitors{{0, 0, 1920, 1080}};
  int workAreaAsks = 0;  // each one a round trip to the display server in the real windows
  WindowArea main{0, 0, 1920, 1080};
  bool failMaking = false;

  ~HeadlessPageWindows() override {
    ImGuiContext* caller = ImGui::GetCurrentContext();
    for (auto& [id, w] : windows)
      if (w.context) ImGui::DestroyContext(w.context);
    ImGui::SetCurrentContext(caller);
  }

  std::vector<WindowArea> workAreas() override {
    ++workAreaAsks;
    return monitors;
  }
  WindowArea mainArea() override { return main; }

  bool begin(const std::string& id, const PageWindowAsk& ask) override {
    if (failMaking) return false;
    Win& w = windows[id];
    caller_ = ImGui::GetCurrentContext();
    if (!w.context) {
      w.context = ImGui::CreateContext(ImGui::GetIO().Fonts);
      w.context->IO.IniFilename = nullptr;
      mwtest::mapKeysLikeTheWindow(w.context->IO);
    }
    if (!w.open) {
      w.open = true;
      ++w.made;
      w.area = ask.bounds;
    } else if (ask.place) {
      w.area = ask.bounds;
    }
    // A window manager keeps a window inside the size limits it was given.
    if (ask.minWidth > 0) w.area.w = std::max(w.area.w, ask.minWidth);
    if (ask.minHeight > 0) w.area.h = std::max(w.area.h, ask.minHeight);
    if (ask.maxWidth > 0) w.area.w = std::min(w.area.w, ask.maxWidth);
    if (ask.maxHeight > 0) w.area.h = std::min(w.area.h, ask.maxHeight);
    if (ask.raise) ++w.raised;
    w.last = ask;
    current_ = &w;
    ImGuiIO& io = w.context->IO;
    io.DisplaySize = ImVec2(w.area.w, w.area.h);
    io.MousePos = w.mouse;
    io.MouseDown[0] = w.down[0];
    io.MouseDown[1] = w.down[1];
    for (int k : w.keys) io.KeysDown[k] = true;
    io.KeyCtrl = w.ctrl;
    beginOwnInterfaceFrame(w.context, caller_);
    return true;
  }
  WindowArea bounds() override { return current_ ? current_->area : WindowArea{}; }
  bool takeCloseRequest() override {
    const bool asked = current_ && current_->closeAsked;
    if (current_) current_->closeAsked = false;
    return asked;
  }
  void end() override {
    ImGui::Render();
    ImGuiIO& io = ImGui::GetIO();
    for (int k : current_->keys) io.KeysDown[k] = false;
    current_->keys.clear();
    io.KeyCtrl = current_->ctrl = false;
    current_ = nullptr;
    ImGui::SetCurrentContext(caller_);
  }
  void close(const std::string& id) override { windows[id].open = false; }

  bool isShown(const std::string& id) const {
    const auto it = windows.find(id);
    return it != windows.end() && it->second.open;
  }
  WindowArea& area(const std::string& id) { return windows[id].area; }
  void key(const std::string& id, int scancode, bool ctrl = false) {
    windows[id].keys.push_back(scancode);
    windows[id].ctrl = ctrl;
  }
  // A click at p in the page's window as a hand makes it: over, down, up, one host frame each.
  void click(const std::string& id, ImVec2 p, const std::function<void()>& frame, int button = 0) {
    Win& w = windows[id];
    w.mouse = p;
    frame();
    w.down[button] = true;
    frame();
    w.down[button] = false;
    frame();
  }
  template <typename F>
  auto in(const std::string& id, F f) {
    ImGuiContext* caller = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(windows[id].context);
    struct Back {
      ImGuiContext* c;
      ~Back() { ImGui::SetCurrentContext(c); }
    } back{caller};
    return f();
  }

 private:
  Win* current_ = nullptr;
  ImGuiContext* caller_ = nullptr;
};

}  // namespace tavonel::ui::pagetest
