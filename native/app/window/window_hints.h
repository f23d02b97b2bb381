#pragma once
// What a window asks of the window manager beyond what SDL says for it, on X11 (elsewhere these do
// nothing):
//   withoutMaximise (window)   the window manager offers no maximise for it; moving, sizing, minimising
//                              and closing stay
//   noFocusWhenShown (window)  it does not take the keyboard when it first shows (before it is shown)
//   frameExtents (window, ...)  how wide the window manager's frame around the window will be, asked
//                              before it first shows (false where the manager does not say)
//   nameWindow (window, title) the title as UTF-8 for the window manager's title bar and task list
//                              (SDL leaves that out where the program runs in the C locale, and the
//                              manager then shows the title's bytes as Latin-1)
namespace tavonel::platform {

void withoutMaximise(void* sdlWindow);
void noFocusWhenShown(void* sdlWindow);
void nameWindow(void* sdlWindow, const char* title);
bool frameExtents(void* sdlWindow, int& top, int& left, int& bottom, int& right);

}  // namespace tavonel::platform
