/*
 * Maps the pointer and button state over a shown web page into numbers for a request, and appends
 * requests to the application state's list in call order. Only queueWebInput changes state.
 */
#include "app/services/renderer/renderer.h"

#include <algorithm>
#include <cmath>

#include "app/session/app_state.h"

namespace tavonel::renderer {

uint32_t webModifiers(bool shift, bool ctrl, bool alt, bool left, bool middle, bool right) {
  return 2u * shift + 4u * ctrl + 8u * alt + 16u * left + 32u * middle + 64u * right;
}

std::pair<int32_t, int32_t> pageCoordinates(float mouseX, float mouseY, float left, float top, float width, float height,
                                            int32_t pageWidth, int32_t pageHeight) {
  auto one = [](float m, float start, float size, int32_t page) -> int32_t {
    if (size <= 0) return 0;
    int32_t v = static_cast<int32_t>(std::lround(page * (m - start) / size));
    if (page - 1 <= 0) return 0;
    // The far edge rounds to one past the last pixel: a 1280 pixel page shown 640 wide gives 1280
    // at its right edge, held to 1279.
    return std::clamp(v, 0, page - 1);
  };
  return {one(mouseX, left, width, pageWidth), one(mouseY, top, height, pageHeight)};
}

void queueWebInput(AppState& state, const std::string& inputId, nlohmann::json request) {
  request["id"] = inputId;
  state.webPageRequests.push_back(std::move(request));
}

}  // namespace tavonel::renderer
