#pragma once
// The program's windows as the X server knows them. Anyone may destroy, unmap or reparent a window of
// ours (xkill's kin, xdotool, a window manager that fails): the program notices, forgets that window the
// way its owner forgets one the operator closed, and goes on. Nothing may wait for an event of a window
// that is gone: SDL waits without a bound for the server's MapNotify or UnmapNotify when it shows, hides,
// restores or destroys a window, and that event never comes for a window destroyed meanwhile (nor from
// a window manager that has stopped answering).
//
//   watchWindows (display)    once SDL's X11 video runs: a wait breaker with a connection of its own ends
//                             any such wait that lasts (at once for a window that is gone, after 3 s for
//                             one the window manager never maps), so the interface thread goes on; X
//                             errors that name a window (BadWindow, BadDrawable) mark it gone; the
//                             display itself lost ends the program at once, with a line in the log
//   stopWatchingWindows ()    at the end of the run
//   windowPresent (window)    asked of the server now (one round trip): false once it is gone. Asked
//                             right before a window is drawn: the software rasteriser reads the size of
//                             the window it draws into from the server, and a window gone makes it draw
//                             out of bounds (it ends the program)
//   windowFate (window, shownWanted)  what became of the window, asked each frame by its owner: looked up
//                             on the server at most once a second; a window unmapped while it should
//                             show (and not minimised), or taken into another client's window, counts
//                             only when it stays so for a second, so a window manager's own moves (its
//                             start, its replacement, a minimise) never count
//   showWindow / hideWindow / restoreWindow / destroyWindow (window)  SDL's own calls, never made on a
//                             window the server says is gone (destroy frees what SDL holds without asking
//                             the server to unmap it), and under the wait breaker
//   reclaimWindow (window)    a window withdrawn or taken by someone else put back on the desktop and shown
//                             (the main window's answer: the show needs it on screen)
//   knownGone (window)        whether the server has said the window is gone (asks nothing)
//   makeCurrent (window, gl)  SDL_GL_MakeCurrent, but for a window that is gone no context is made
//                             current instead (GL calls then do nothing; drawn, the window would end the
//                             program as above); false then, or when SDL refused
//   makeCurrentAgain (window, gl)  makeCurrent after another window's SDL_GL_MakeCurrent failed: that
//                             failure can leave no context current while SDL still counts the one before as
//                             current, so SDL would skip the bind and the window be drawn into nothing
//   noteMissingWindow (id)    for the X error handler: the server said that window or drawable is no more
//   isWatchDisplay (display)  whether that connection is the wait breaker's own (its errors are its own)
//
// Windows are SDL_Window pointers, passed as void* so that no X header reaches the callers. Without X
// (another video driver) every window is present and nothing is waited for. Interface thread only, but
// for noteMissingWindow and isWatchDisplay.
#include <string>

namespace tavonel::platform {

enum class WindowFate {
  Here,        // as its owner left it
  Gone,        // destroyed
  Unmapped,    // withdrawn from the screen by someone else
  Reparented,  // taken into another client's window
};
const char* fateText(WindowFate fate);

void watchWindows(void* sdlWindow);
void stopWatchingWindows();
bool windowPresent(void* sdlWindow);
bool knownGone(void* sdlWindow);
bool makeCurrent(void* sdlWindow, void* glContext);
bool makeCurrentAgain(void* sdlWindow, void* glContext);
WindowFate windowFate(void* sdlWindow, bool shownWanted);
void showWindow(void* sdlWindow);
void hideWindow(void* sdlWindow);
void restoreWindow(void* sdlWindow);
void destroyWindow(void* sdlWindow);
void reclaimWindow(void* sdlWindow);
void noteMissingWindow(unsigned long id);
bool isWatchDisplay(const void* display);
// How many waits the breaker ended so far (for the tests and the log).
unsigned long waitsBroken();

}  // namespace tavonel::platform
