/*
 * Looks up OpenGL functions through SDL and keeps the framebuffer ones in one shared table, filled
 * by load().
 */
#include "app/window/gl_procs.h"

#include <SDL.h>

namespace tavonel {

void* glProc(const char* name) { return SDL_GL_GetProcAddress(name); }

bool FramebufferProcs::load() {
  if (blitFramebuffer) return true;
  // blitFramebuffer doubles as the loaded mark, so it is set last: after a partial failure the
  // next call retries.
  PFNGLBLITFRAMEBUFFERPROC blit = nullptr;
  if (!loadGlProc(genFramebuffers, "glGenFramebuffers") || !loadGlProc(deleteFramebuffers, "glDeleteFramebuffers") ||
      !loadGlProc(bindFramebuffer, "glBindFramebuffer") ||
      !loadGlProc(framebufferTexture2D, "glFramebufferTexture2D") ||
      !loadGlProc(checkFramebufferStatus, "glCheckFramebufferStatus") || !loadGlProc(blit, "glBlitFramebuffer"))
    return false;
  blitFramebuffer = blit;
  return true;
}

FramebufferProcs& framebufferProcs() {
  static FramebufferProcs g;
  return g;
}

}  // namespace tavonel
