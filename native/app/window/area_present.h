#pragma once
// Showing parts of a window's back buffer alone, where the display offers it (an X server with GLX's
// sub-buffer copy, as Mesa's software and most of its hardware drivers do): a frame in which only a
// monitor moved then sends the display that monitor instead of the whole window, and the back buffer
// keeps its pixels (nothing is swapped).
//
//   areaPresenter(window)   with the window's context current: the means to do it, or null where the
//                           display cannot (the caller then swaps the whole back buffer)
//   presentAreas(...)       copies each area of the back buffer to the window on screen
#include <vector>

namespace tavonel {

// A part of a window's drawable in pixels, counted from the bottom-left as OpenGL does.
struct PixelArea {
  int x = 0, y = 0, width = 0, height = 0;
};

namespace platform {

void* areaPresenter(void* sdlWindow);
void presentAreas(void* presenter, void* sdlWindow, const std::vector<PixelArea>& areas);

}  // namespace platform
}  // namespace tavonel
