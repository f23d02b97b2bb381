#pragma once
// The web-page window's arithmetic and queue: the window turns pointer, wheel and key use over a web
// input's picture into requests in the application state, which the renderer section forwards as "input",
// "web-js" and "web-reload" commands after the frame.
//
//   webModifiers      Shift, Ctrl, Alt and the held buttons as the renderer's "mods" flags
//   pageCoordinates   a mouse position over the shown picture as a pixel of the page
//   queueWebInput     stamps a request with its input id and queues it
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace tavonel {
struct AppState;
}

namespace tavonel::renderer {

uint32_t webModifiers(bool shift, bool ctrl, bool alt, bool left, bool middle, bool right);
std::pair<int32_t, int32_t> pageCoordinates(float mouseX, float mouseY, float left, float top, float width, float height,
                                            int32_t pageWidth, int32_t pageHeight);
void queueWebInput(AppState& state, const std::string& inputId, nlohmann::json request);

}  // namespace tavonel::renderer
