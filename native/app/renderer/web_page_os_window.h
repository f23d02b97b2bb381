#pragma once
// The web-page window on an operating-system window of its own beside the main one: decorated by the
// window manager, resizable and maximisable, with a GL context that shares the interface's textures and a
// Dear ImGui context over its fonts, drawing drawWebPage (web_page_window.h) edge to edge. It opens where
// the operator left it last (the settings' "pageBounds" entry "webpage", in screen pixels), else centred
// on the main window; its close box, Escape, or its input going away close it, and the input runs on.
//
// Per frame, on the interface thread with the interface's window, GL context and ImGui context current:
// draw() builds the window's frame while the interface's frame is open, present() shows it after the main
// window was rendered (only when its picture changed), routeEvent() takes the window system's events that
// belong to it.
//
//   open ()                   the window opens at the next draw, or the open one comes to the front
//   webPageWindowPlace (...)  where it opens: the remembered bounds fitted to a display, else centred on
//                             the main window, never larger than the display (pure)
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/pages/page_host.h"
#include "app/renderer/web_page_window.h"

namespace tavonel {

struct WebPageFrame {
  AppState& app;
  std::function<WebPagePicture(const std::string& sourceId)> pictureOf;
  void* mainWindow = nullptr;  // SDL_Window* of the interface
  void* glContext = nullptr;   // its GL context
  bool background = false;     // a test copy: the window never takes the keyboard when it opens
  bool feedMouse = true;       // false: the display's pointer never reaches it (a test copy)
  nlohmann::json* settings = nullptr;  // the settings document ("pageBounds"); null: nothing remembered
  std::function<void(const std::string&)> request;  // F1's "manual:webpage"
  double now = 0;              // the interface clock, seconds
};

// Where the window opens, in screen pixels: `remembered` when it has a size, fitted to the display work
// areas (fitBounds, 18 units of grip), else `size` centred on `main`; in both cases no larger than the
// work area it lands in.
ui::WorkArea webPageWindowPlace(const ui::WorkArea* remembered, const ui::WorkArea& main, float width, float height,
                                const std::vector<ui::WorkArea>& areas, float scale);

class WebPageOsWindow {
 public:
  WebPageOsWindow();
  ~WebPageOsWindow();
  WebPageOsWindow(const WebPageOsWindow&) = delete;
  WebPageOsWindow& operator=(const WebPageOsWindow&) = delete;

  void open();
  bool isOpen() const { return wanted_; }
  void close();
  // Builds this frame; true when the remembered bounds changed in the settings (a save is due).
  bool draw(const WebPageFrame& frame, WebPageWindowState& state);
  void present(void* mainWindow, void* glContext);
  bool routeEvent(const void* event, bool feedMouse);
  // The window system's id of the window; 0 while none is open.
  uint32_t windowId() const;

 private:
  struct Window;
  bool make(const WebPageFrame& frame);
  void rememberBounds(const WebPageFrame& frame, bool& changed);
  std::unique_ptr<Window> window_;
  bool wanted_ = false;  // open, or opening at the next draw
  bool raise_ = false;
};

}  // namespace tavonel
