/*
 * Holds a colour texture behind a framebuffer object and blits it to framebuffer 0. A frame calls
 * begin(), draws, with clearAreas() first where it redraws only parts, then finish(), which relies
 * on the names and size begin() left. The texture is made anew only when the size differs, so its
 * pixels last from frame to frame.
 */
#include "app/window/canvas.h"

#include <algorithm>

#include "app/window/gl_procs.h"

namespace tavonel {

bool Canvas::begin(int width, int height, bool& fresh) {
  fresh = false;
  if (failed_ || width <= 0 || height <= 0 || !framebufferProcs().load()) return false;
  if (fbo_ == 0 || width != width_ || height != height_) {
    release();
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Null data leaves the pixels undefined, hence `fresh` below.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    framebufferProcs().genFramebuffers(1, &fbo_);
    framebufferProcs().bindFramebuffer(GL_FRAMEBUFFER, fbo_);
    framebufferProcs().framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = framebufferProcs().checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    framebufferProcs().bindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
      release();
      // release() leaves this flag alone, so later frames return at the top instead of building
      // again; forget() clears it for a new context.
      failed_ = true;  // this device cannot; the window is drawn straight as before
      return false;
    }
    width_ = width, height_ = height;
    fresh = true;
  }
  framebufferProcs().bindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
  return true;
}

void Canvas::clearAreas(const std::vector<PixelArea>& areas, const float rgba[4]) {
  glEnable(GL_SCISSOR_TEST);
  glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  for (const PixelArea& a : areas) {
    // glClear ignores the viewport but obeys the scissor box, which is what keeps it inside the
    // area.
    glScissor(a.x, a.y, a.width, a.height);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
}

void Canvas::finish(const std::vector<PixelArea>* areas) {
  framebufferProcs().bindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  framebufferProcs().bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  if (!areas) {
    framebufferProcs().blitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    for (const PixelArea& a : *areas) {
      // Both edges are clamped, not the width: x -5 and width 20 give 0 to 15. An area wholly
      // outside collapses to nothing and is skipped.
      const int x0 = std::clamp(a.x, 0, width_), y0 = std::clamp(a.y, 0, height_);
      const int x1 = std::clamp(a.x + a.width, 0, width_), y1 = std::clamp(a.y + a.height, 0, height_);
      if (x1 > x0 && y1 > y0)
        framebufferProcs().blitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
  }
  framebufferProcs().bindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Canvas::forget() {
  // Nothing is deleted here: in a new context the same numbers may name other objects.
  fbo_ = texture_ = 0;
  width_ = height_ = 0;
  failed_ = false;
}

void Canvas::release() {
  if (fbo_ && framebufferProcs().deleteFramebuffers) framebufferProcs().deleteFramebuffers(1, &fbo_);
  if (texture_) glDeleteTextures(1, &texture_);
  fbo_ = texture_ = 0;
  width_ = height_ = 0;
}

}  // namespace tavonel
