#include "app/frame/canvas.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tavonel {

namespace {

// More areas than this, or areas covering more of the window than this, and the whole window is drawn.
constexpr size_t kMostAreas = 12;
constexpr float kMostCovered = 0.6f;

bool overlapsOrNear(const ImVec4& a, const ImVec4& b) {
  // Areas a unit apart are merged too, so their scissor boxes can never share a pixel after rounding.
  return a.x <= b.z + 1 && b.x <= a.z + 1 && a.y <= b.w + 1 && b.y <= a.w + 1;
}

ImVec4 unite(const ImVec4& a, const ImVec4& b) {
  return ImVec4(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
}

void add(std::vector<ImVec4>& areas, ImVec4 r) {
  for (;;) {
    auto it = std::find_if(areas.begin(), areas.end(), [&](const ImVec4& a) { return overlapsOrNear(a, r); });
    if (it == areas.end()) break;
    r = unite(r, *it);
    areas.erase(it);
  }
  areas.push_back(r);
}

struct Gl {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
  bool load() {
    if (blitFramebuffer) return true;
    genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    deleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
    bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    framebufferTexture2D =
        reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
    checkFramebufferStatus =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(SDL_GL_GetProcAddress("glCheckFramebufferStatus"));
    auto blit = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
    if (!genFramebuffers || !deleteFramebuffers || !bindFramebuffer || !framebufferTexture2D ||
        !checkFramebufferStatus || !blit)
      return false;
    blitFramebuffer = blit;
    return true;
  }
};

Gl& gl() {
  static Gl g;
  return g;
}

}  // namespace

std::vector<ImVec4> changedAreas(const ImDrawData* data, const std::function<bool(ImTextureID)>& changed, bool& whole) {
  std::vector<ImVec4> areas;
  whole = false;
  if (!data || !data->Valid) return areas;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;
        whole = true;  // a callback may draw anything anywhere
        return {};
      }
      if (cmd.ElemCount == 0 || !changed(cmd.TextureId)) continue;
      // Triangle by triangle, so pictures that share one command (cells of one atlas) stay apart.
      for (unsigned k = 0; k + 2 < cmd.ElemCount; k += 3) {
        ImVec4 r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (unsigned j = 0; j < 3; ++j) {
          const unsigned at = cmd.IdxOffset + k + j;
          if (at >= static_cast<unsigned>(list->IdxBuffer.Size)) continue;
          const unsigned v = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(at)];
          if (v >= static_cast<unsigned>(list->VtxBuffer.Size)) continue;
          const ImVec2 p = list->VtxBuffer[static_cast<int>(v)].pos;
          r = ImVec4(std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y));
        }
        // A pixel more on each side for the filtering's fringe, inside the command's clip, then out to whole
        // units: the clear and every command's scissor then cover exactly the same pixels.
        r = ImVec4(std::max(r.x - 1, cmd.ClipRect.x), std::max(r.y - 1, cmd.ClipRect.y),
                   std::min(r.z + 1, cmd.ClipRect.z), std::min(r.w + 1, cmd.ClipRect.w));
        r = ImVec4(std::floor(r.x), std::floor(r.y), std::ceil(r.z), std::ceil(r.w));
        if (r.z > r.x && r.w > r.y) add(areas, r);
      }
    }
  }
  float covered = 0;
  for (const ImVec4& a : areas) covered += (a.z - a.x) * (a.w - a.y);
  const float window = data->DisplaySize.x * data->DisplaySize.y;
  if (areas.size() > kMostAreas || (window > 0 && covered > kMostCovered * window)) {
    whole = true;
    return {};
  }
  return areas;
}

AreaClip::AreaClip(ImDrawData* data, const std::vector<ImVec4>& areas) : data_(data) {
  if (!data_) return;
  saved_.resize(static_cast<size_t>(data_->CmdListsCount));
  for (int n = 0; n < data_->CmdListsCount; ++n) {
    ImDrawList* list = data_->CmdLists[n];
    saved_[static_cast<size_t>(n)].swap(list->CmdBuffer);
    const ImVector<ImDrawCmd>& all = saved_[static_cast<size_t>(n)];
    for (const ImDrawCmd& cmd : all) {
      if (cmd.UserCallback) {
        list->CmdBuffer.push_back(cmd);
        continue;
      }
      for (const ImVec4& a : areas) {
        ImDrawCmd part = cmd;
        part.ClipRect = ImVec4(std::max(cmd.ClipRect.x, a.x), std::max(cmd.ClipRect.y, a.y),
                               std::min(cmd.ClipRect.z, a.z), std::min(cmd.ClipRect.w, a.w));
        if (part.ClipRect.z > part.ClipRect.x && part.ClipRect.w > part.ClipRect.y) list->CmdBuffer.push_back(part);
      }
    }
  }
}

AreaClip::~AreaClip() {
  if (!data_) return;
  for (int n = 0; n < data_->CmdListsCount && static_cast<size_t>(n) < saved_.size(); ++n)
    data_->CmdLists[n]->CmdBuffer.swap(saved_[static_cast<size_t>(n)]);
}

bool Canvas::begin(int width, int height, bool& fresh) {
  fresh = false;
  if (failed_ || width <= 0 || height <= 0 || !gl().load()) return false;
  if (fbo_ == 0 || width != width_ || height != height_) {
    release();
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    gl().genFramebuffers(1, &fbo_);
    gl().bindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl().framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = gl().checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl().bindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
      release();
      failed_ = true;  // this device cannot; the window is drawn straight as before
      return false;
    }
    width_ = width, height_ = height;
    fresh = true;
  }
  gl().bindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
  return true;
}

std::vector<PixelArea> pixelAreas(const std::vector<ImVec4>& areas, const ImDrawData* data) {
  // The scissor boxes as the renderer back end makes them from clip rectangles, pixel for pixel.
  std::vector<PixelArea> out;
  if (!data) return out;
  const ImVec2 off = data->DisplayPos, scale = data->FramebufferScale;
  const int fbHeight = static_cast<int>(data->DisplaySize.y * scale.y);
  for (const ImVec4& a : areas) {
    const ImVec2 lo((a.x - off.x) * scale.x, (a.y - off.y) * scale.y);
    const ImVec2 hi((a.z - off.x) * scale.x, (a.w - off.y) * scale.y);
    out.push_back({static_cast<int>(lo.x), static_cast<int>(fbHeight - hi.y), static_cast<int>(hi.x - lo.x),
                   static_cast<int>(hi.y - lo.y)});
  }
  return out;
}

void Canvas::clearAreas(const std::vector<PixelArea>& areas, const float rgba[4]) {
  glEnable(GL_SCISSOR_TEST);
  glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  for (const PixelArea& a : areas) {
    glScissor(a.x, a.y, a.width, a.height);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
}

void Canvas::finish(const std::vector<PixelArea>* areas) {
  gl().bindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  gl().bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  if (!areas) {
    gl().blitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    for (const PixelArea& a : *areas) {
      const int x0 = std::clamp(a.x, 0, width_), y0 = std::clamp(a.y, 0, height_);
      const int x1 = std::clamp(a.x + a.width, 0, width_), y1 = std::clamp(a.y + a.height, 0, height_);
      if (x1 > x0 && y1 > y0) gl().blitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
  }
  gl().bindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Canvas::forget() {
  fbo_ = texture_ = 0;
  width_ = height_ = 0;
  failed_ = false;
}

void Canvas::release() {
  if (fbo_ && gl().deleteFramebuffers) gl().deleteFramebuffers(1, &fbo_);
  if (texture_) glDeleteTextures(1, &texture_);
  fbo_ = texture_ = 0;
  width_ = height_ = 0;
}

}  // namespace tavonel
