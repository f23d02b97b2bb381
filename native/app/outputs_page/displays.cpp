/*
 * Asks SDL afresh on each call and numbers the displays from 1, so a number means the same display
 * in both lists while the desktop stays unchanged.
 */
#include "app/outputs_page/displays.h"

#include <SDL.h>

namespace tavonel::outputs_page {

namespace {

// The -1 for a null window equals no index of the loops below, which start at 0.
int holderOf(SDL_Window* window) { return window ? SDL_GetWindowDisplayIndex(window) : -1; }

}  // namespace

std::vector<platform::DisplayInfo> listDisplays(SDL_Window* window) {
  std::vector<platform::DisplayInfo> list;
  const int holder = holderOf(window);
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r{0, 0, 0, 0};
    SDL_GetDisplayBounds(i, &r);
    list.push_back({i + 1, {r.x, r.y, r.w, r.h}, i == holder});
  }
  return list;
}

std::vector<DisplayChoice> describeDisplays(SDL_Window* window) {
  std::vector<DisplayChoice> list;
  const int holder = holderOf(window);
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r{0, 0, 0, 0};
    SDL_GetDisplayBounds(i, &r);
    SDL_DisplayMode mode{};
    // A mode that cannot be read counts as 0 Hz, and displayLabel then leaves the rate out.
    const int hz = SDL_GetCurrentDisplayMode(i, &mode) == 0 ? mode.refresh_rate : 0;
    list.push_back({displayLabel(i + 1, r.w, r.h, hz, i == holder, i == 0), i == holder, i == 0, i + 1});
  }
  return list;
}

}  // namespace tavonel::outputs_page
