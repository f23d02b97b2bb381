#pragma once
// The OpenGL entry points past 1.x that the window's kept picture and the copies of its pictures use,
// looked up through the window system.
//
//   loadGlProc           one entry point; false where the driver lacks it
//   framebufferProcs()   framebuffer objects and their blit, loaded once (load() false without them)
#include <GL/gl.h>
#include <GL/glext.h>

namespace tavonel {

void* glProc(const char* name);

template <typename F>
bool loadGlProc(F& f, const char* name) {
  f = reinterpret_cast<F>(glProc(name));
  return f != nullptr;
}

struct FramebufferProcs {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
  bool load();
};

FramebufferProcs& framebufferProcs();

}  // namespace tavonel
