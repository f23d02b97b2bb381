#pragma once
// The web-page window: shows a web input's current picture and turns pointer, wheel and keyboard use
// over it into requests in the application state (renderer.h), with Back, Forward and Reload above it.
// It never talks to the renderer itself; the renderer section forwards the requests after the frame.
//
//   drawWebPage   one frame of the window's body, inside the window the page host opened
#include <functional>
#include <string>

#include <imgui.h>

namespace tavonel {

struct AppState;

inline constexpr const char* kWebPageId = "webpage";
inline constexpr const char* kWebPageTitle = "Web page \xe2\x80\x94 Tavonel";
inline constexpr float kWebPageWidth = 1100, kWebPageHeight = 720, kWebPageMinWidth = 640, kWebPageMinHeight = 420;

// Kept between frames for the whole run; it outlives the window.
struct WebPageWindowState {
  bool hasKeyboard = false;
  bool wasHovered = false;
  ImVec2 lastMouse{0, 0};
};

// The picture stored for an engine source: its texture and texture-coordinate rectangle (none: empty),
// and the blend it is drawn with (none: the interface's own; the renderer's pictures are premultiplied).
struct WebPagePicture {
  ImTextureID texture = nullptr;
  ImVec2 uv0{0, 0}, uv1{1, 1};
  ImDrawCallback blend = nullptr;
};

// The platform key code of F5 in io.KeysDown (this ImGui has no named key for it; SDL's scancode).
inline constexpr int kF5KeyCode = 62;

// Draws the body and queues this frame's requests. Gives false when the window must close (its input is
// gone or is no longer a web input); `title` receives the window title.
bool drawWebPage(AppState& state, WebPageWindowState& window,
                 const std::function<WebPagePicture(const std::string& sourceId)>& pictureOf, std::string& title);

}  // namespace tavonel
