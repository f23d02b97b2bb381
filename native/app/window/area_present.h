#pragma once
// Showing parts of a window's back buffer alone, where the display offers it (an X server with GLX's
// sub-buffer copy, as Mesa's software and most of its hardware drivers do): a frame in which only a
// monitor moved then sends the display that monitor instead of the whole window, and the back buffer
// keeps its pixels (nothing is swapped).
//
//   catchDisplayErrors()    before the window system starts and again once it is up: an error the X
//                           server reports (a copy of a size the window no longer has, a request a
//                           window manager refused, a window destroyed from outside) is logged once for
//                           each kind and counted, instead of Xlib's default of ending the program
//   displayErrors()         the X errors counted so far
//   areaPresenter(window)   with the window's context current: the means to do it, or null where the
//                           display cannot (the caller then swaps the whole back buffer)
//   windowPixels(window)    the window's size on the X server as the server last told it, asked without
//                           a round trip (0 x 0 without one)
//   presentAreas(...)       copies each area of the back buffer to the window on screen, each cut to
//                           `limit` (the size the back buffer was drawn at) and to the window's size
//                           now; false when the display refused a copy, of these or one it told of since
//                           the last call (the caller then swaps whole)
#include <vector>

namespace tavonel {

// A part of a window's drawable in pixels, counted from the bottom-left as OpenGL does.
struct PixelArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// An area cut to a width x height drawable; empty (0 x 0) when nothing of it is inside.
PixelArea clipArea(const PixelArea& area, int width, int height);

// The areas without the empty ones, where two of them lie so close that the box around both is at most
// a quarter larger than the two together, that box instead (again, until no two do): each copy to the
// display waits for the display, and from a back buffer that keeps its pixels the pixels between them
// are those the window already shows.
std::vector<PixelArea> mergeAreas(const std::vector<PixelArea>& areas);

namespace platform {

void catchDisplayErrors();
unsigned long displayErrors();
void* areaPresenter(void* sdlWindow);
void windowPixels(void* sdlWindow, int& width, int& height);
bool presentAreas(void* presenter, void* sdlWindow, const std::vector<PixelArea>& areas, int limitWidth,
                  int limitHeight);

}  // namespace platform
}  // namespace tavonel
