#pragma once
// X requests the window tests make behind SDL's back, the way a window manager or a faulty request
// would. Kept apart from the tests: Xlib's macros collide with the test framework's names.
namespace tavonel::testing {

// Resizes the SDL window's X window on the server and waits until the server has done it; SDL hears of
// it only at its next event pump.
bool resizeOnServer(void* sdlWindow, int width, int height);
// Maps a window that does not exist on the SDL window's connection and waits for the server's answer
// (a BadWindow error).
void mapNoWindow(void* sdlWindow);
// The left button pressed or let go at (x, y) in the SDL window, as the server tells it, and waits until
// the server has sent it; SDL takes it in at its next event pump.
bool leftButtonOnServer(void* sdlWindow, int x, int y, bool press);
// The pointer moved to (x, y) in the SDL window, as the server tells it, with the left button held or
// not, and waits until the server has sent it.
bool pointerMotionOnServer(void* sdlWindow, int x, int y, bool held);

}  // namespace tavonel::testing
