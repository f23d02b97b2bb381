// Kept apart from the window's own code: the X headers define names (None, Bool, Status) that clash
// with the rest of the program.
#include "app/window/area_present.h"

#include <GL/glx.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

namespace tavonel::platform {

namespace {

using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

bool x11Window(SDL_Window* window, Display*& display, Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr && xwindow != 0;
}

}  // namespace

void* areaPresenter(void* sdlWindow) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!x11Window(static_cast<SDL_Window*>(sdlWindow), display, xwindow)) return nullptr;
  // Only a GLX context draws into the X window itself (an EGL one has no GLX context current).
  if (!glXGetCurrentContext() || glXGetCurrentDisplay() != display) return nullptr;
  if (!hasExtension(glXQueryExtensionsString(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer"))
    return nullptr;
  return SDL_GL_GetProcAddress("glXCopySubBufferMESA");
}

void presentAreas(void* presenter, void* sdlWindow, const std::vector<PixelArea>& areas) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!presenter || !x11Window(static_cast<SDL_Window*>(sdlWindow), display, xwindow)) return;
  const auto copy = reinterpret_cast<CopySubBuffer>(presenter);
  // Each copy flushes what was drawn before it, so the areas go out as drawn.
  for (const PixelArea& a : areas)
    if (a.width > 0 && a.height > 0) copy(display, xwindow, a.x, a.y, a.width, a.height);
}

}  // namespace tavonel::platform
