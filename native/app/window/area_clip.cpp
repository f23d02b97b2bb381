#include "app/window/area_clip.h"

#include <SDL.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "app/window/gl_procs.h"

namespace tavonel {

namespace {

// Opaque pictures (the monitors) drawn with a shader that only samples, and without blending: on a
// software rasteriser the interface's own shader, which multiplies by the vertex colour and blends
// with what lies under it, costs several times as much a pixel, and a white, opaque picture gives the
// same pixels either way.
struct OpaqueShader {
  SDL_GLContext context = nullptr;
  GLint from = -1;  // the interface's program whose attribute places it shares
  GLuint program = 0;
  GLint proj = -1, tex = -1, fromProj = -1;
  bool failed = false;
  PFNGLCREATESHADERPROC createShader = nullptr;
  PFNGLSHADERSOURCEPROC shaderSource = nullptr;
  PFNGLCOMPILESHADERPROC compileShader = nullptr;
  PFNGLGETSHADERIVPROC getShaderiv = nullptr;
  PFNGLCREATEPROGRAMPROC createProgram = nullptr;
  PFNGLATTACHSHADERPROC attachShader = nullptr;
  PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation = nullptr;
  PFNGLLINKPROGRAMPROC linkProgram = nullptr;
  PFNGLGETPROGRAMIVPROC getProgramiv = nullptr;
  PFNGLDELETESHADERPROC deleteShader = nullptr;
  PFNGLGETATTRIBLOCATIONPROC getAttribLocation = nullptr;
  PFNGLGETUNIFORMLOCATIONPROC getUniformLocation = nullptr;
  PFNGLGETUNIFORMFVPROC getUniformfv = nullptr;
  PFNGLUSEPROGRAMPROC useProgram = nullptr;
  PFNGLUNIFORMMATRIX4FVPROC uniformMatrix4fv = nullptr;
  PFNGLUNIFORM1IPROC uniform1i = nullptr;

  bool load() {
    return loadGlProc(createShader, "glCreateShader") && loadGlProc(shaderSource, "glShaderSource") &&
           loadGlProc(compileShader, "glCompileShader") && loadGlProc(getShaderiv, "glGetShaderiv") &&
           loadGlProc(createProgram, "glCreateProgram") && loadGlProc(attachShader, "glAttachShader") &&
           loadGlProc(bindAttribLocation, "glBindAttribLocation") && loadGlProc(linkProgram, "glLinkProgram") &&
           loadGlProc(getProgramiv, "glGetProgramiv") && loadGlProc(deleteShader, "glDeleteShader") &&
           loadGlProc(getAttribLocation, "glGetAttribLocation") &&
           loadGlProc(getUniformLocation, "glGetUniformLocation") && loadGlProc(getUniformfv, "glGetUniformfv") &&
           loadGlProc(useProgram, "glUseProgram") && loadGlProc(uniformMatrix4fv, "glUniformMatrix4fv") &&
           loadGlProc(uniform1i, "glUniform1i");
  }
  GLuint compile(GLenum kind, const char* text) {
    const GLuint sh = createShader(kind);
    shaderSource(sh, 1, &text, nullptr);
    compileShader(sh);
    GLint ok = 0;
    getShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      deleteShader(sh);
      return 0;
    }
    return sh;
  }
  // The program for the interface program `current`, made on first use in this context.
  bool ready(GLint current) {
    SDL_GLContext now = SDL_GL_GetCurrentContext();
    if (now != context || current != from) {
      context = now, from = current, program = 0, failed = false;
    }
    if (program) return true;
    if (failed || current <= 0 || (!createShader && !load())) return false;
    failed = true;
    const GLint position = getAttribLocation(static_cast<GLuint>(current), "Position");
    const GLint uv = getAttribLocation(static_cast<GLuint>(current), "UV");
    fromProj = getUniformLocation(static_cast<GLuint>(current), "ProjMtx");
    if (position < 0 || uv < 0 || fromProj < 0) return false;
    const GLuint vs = compile(GL_VERTEX_SHADER,
                              "#version 130\nuniform mat4 ProjMtx;\nin vec2 Position;\nin vec2 UV;\nout vec2 Frag_UV;\n"
                              "void main() { Frag_UV = UV; gl_Position = ProjMtx * vec4(Position.xy, 0, 1); }\n");
    const GLuint fs = compile(GL_FRAGMENT_SHADER,
                              "#version 130\nuniform sampler2D Texture;\nin vec2 Frag_UV;\nout vec4 Out_Color;\n"
                              "void main() { Out_Color = texture(Texture, Frag_UV.st); }\n");
    if (!vs || !fs) return false;
    const GLuint p = createProgram();
    attachShader(p, vs);
    attachShader(p, fs);
    bindAttribLocation(p, static_cast<GLuint>(position), "Position");
    bindAttribLocation(p, static_cast<GLuint>(uv), "UV");
    linkProgram(p);
    deleteShader(vs);
    deleteShader(fs);
    GLint ok = 0;
    getProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) return false;
    proj = getUniformLocation(p, "ProjMtx");
    tex = getUniformLocation(p, "Texture");
    program = p;
    failed = false;
    return true;
  }
};

void drawOpaque(const ImDrawList*, const ImDrawCmd*) {
  static OpaqueShader shader;
  glDisable(GL_BLEND);
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  if (!shader.ready(current)) return;
  GLfloat m[16];
  shader.getUniformfv(static_cast<GLuint>(current), shader.fromProj, m);
  shader.useProgram(shader.program);
  shader.uniformMatrix4fv(shader.proj, 1, GL_FALSE, m);
  shader.uniform1i(shader.tex, 0);
}

// The reading side of the copies: one framebuffer per context, the picture attached at each copy.
struct CopySource {
  SDL_GLContext context = nullptr;
  GLuint fbo = 0;
  GLuint ready() {
    SDL_GLContext now = SDL_GL_GetCurrentContext();
    if (!now) return 0;
    if (now != context) context = now, fbo = 0;
    if (fbo == 0 && framebufferProcs().load()) framebufferProcs().genFramebuffers(1, &fbo);
    return fbo;
  }
};

CopySource& copySource() {
  static CopySource c;
  return c;
}

// An opaque picture texel for pixel: a software rasteriser copies the rows between a picture and the
// window's back buffer as they are (the back buffer's rows run bottom-up, so the copy turns it over),
// where a draw would shade every pixel. The clip is the renderer's scissor box, pixel for pixel.
void copyOpaque(const ImDrawList*, const ImDrawCmd* cmd) {
  const auto* c = static_cast<const AreaClip::Copy*>(cmd->UserCallbackData);
  const GLuint fbo = copySource().ready();
  if (!c || !fbo) return;
  const ImVec4& r = cmd->ClipRect;
  const ImVec2 lo((r.x - c->offset.x) * c->scale.x, (r.y - c->offset.y) * c->scale.y);
  const ImVec2 hi((r.z - c->offset.x) * c->scale.x, (r.w - c->offset.y) * c->scale.y);
  if (hi.x <= lo.x || hi.y <= lo.y) return;
  const int sx = static_cast<int>(lo.x), sw = static_cast<int>(hi.x - lo.x);
  const int sy = static_cast<int>(static_cast<float>(c->targetHeight) - hi.y), sh = static_cast<int>(hi.y - lo.y);
  const int x0 = std::max(c->x0, sx), x1 = std::min(c->x1, sx + sw);
  const int y0 = std::max(c->y0, c->targetHeight - (sy + sh)), y1 = std::min(c->y1, c->targetHeight - sy);
  if (x1 <= x0 || y1 <= y0) return;
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  framebufferProcs().bindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  framebufferProcs().framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c->texture, 0);
  glDisable(GL_SCISSOR_TEST);
  framebufferProcs().blitFramebuffer(x0 - c->x0, y1 - c->y0, x1 - c->x0, y0 - c->y0, x0, c->targetHeight - y1, x1,
                       c->targetHeight - y0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glEnable(GL_SCISSOR_TEST);
  framebufferProcs().framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  framebufferProcs().bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
}

// Where a command draws one opaque, untinted, axis-aligned picture: the pixels whose centres it covers
// (within its clip), or an empty rectangle.
ImVec4 opaqueCover(const ImDrawList* list, const ImDrawCmd& cmd) {
  const ImVec4 none(0, 0, 0, 0);
  if (cmd.UserCallback || cmd.ElemCount != 6) return none;
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  for (unsigned j = 0; j < 6; ++j) {
    const unsigned at = cmd.IdxOffset + j;
    if (at >= static_cast<unsigned>(list->IdxBuffer.Size)) return none;
    const unsigned v = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(at)];
    if (v >= static_cast<unsigned>(list->VtxBuffer.Size)) return none;
    const ImDrawVert& d = list->VtxBuffer[static_cast<int>(v)];
    if (d.col != IM_COL32_WHITE) return none;
    x0 = std::min(x0, d.pos.x), y0 = std::min(y0, d.pos.y), x1 = std::max(x1, d.pos.x), y1 = std::max(y1, d.pos.y);
  }
  // Two triangles with these bounds fill the rectangle only when each corner is a vertex.
  for (unsigned j = 0; j < 6; ++j) {
    const ImDrawVert& d = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + j)])];
    if ((d.pos.x != x0 && d.pos.x != x1) || (d.pos.y != y0 && d.pos.y != y1)) return none;
  }
  ImVec4 r(std::ceil(x0 - 0.5f), std::ceil(y0 - 0.5f), std::ceil(x1 - 0.5f), std::ceil(y1 - 0.5f));
  r = ImVec4(std::max(r.x, std::ceil(cmd.ClipRect.x)), std::max(r.y, std::ceil(cmd.ClipRect.y)),
             std::min(r.z, std::floor(cmd.ClipRect.z)), std::min(r.w, std::floor(cmd.ClipRect.w)));
  return r.z > r.x && r.w > r.y ? r : none;
}

ImVec4 intersect(const ImVec4& a, const ImVec4& b) {
  return ImVec4(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
}

// The area less a rectangle inside it, as up to four bands.
std::vector<ImVec4> around(const ImVec4& a, const ImVec4& in) {
  std::vector<ImVec4> out;
  if (in.y > a.y) out.emplace_back(a.x, a.y, a.z, in.y);
  if (in.w < a.w) out.emplace_back(a.x, in.w, a.z, a.w);
  if (in.x > a.x) out.emplace_back(a.x, in.y, in.x, in.w);
  if (in.z < a.z) out.emplace_back(in.z, in.y, a.z, in.w);
  return out;
}

// Below this many triangles a command goes whole to every area it can draw in: narrowing it to its run
// would save the renderer less than finding the run costs.
constexpr unsigned kLeastTrianglesToNarrow = 32;

// Triangles whose bounds are looked at together before any one of theirs: a large command (a panel's
// text) meets a small area in a few of its thousands of triangles, and finding those by its blocks
// looks at a fraction of them.
constexpr size_t kTrianglesABlock = 32;

// The bounds of each triangle of a command, in its draw list's coordinates, and of each block of them.
struct TriangleBounds {
  std::vector<ImVec4> triangles;
  std::vector<ImVec4> blocks;  // each the union of kTrianglesABlock triangles' (the last of those left)
  bool empty() const { return triangles.empty(); }
};

TriangleBounds triangleBounds(const ImDrawList* list, const ImDrawCmd& cmd) {
  TriangleBounds out;
  out.triangles.reserve(cmd.ElemCount / 3);
  out.blocks.reserve(cmd.ElemCount / 3 / kTrianglesABlock + 1);
  for (unsigned k = 0; k + 2 < cmd.ElemCount; k += 3) {
    ImVec4 r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (unsigned j = 0; j < 3; ++j) {
      const unsigned at = cmd.IdxOffset + k + j;
      const unsigned v = at < static_cast<unsigned>(list->IdxBuffer.Size) ? cmd.VtxOffset + list->IdxBuffer[static_cast<int>(at)] : ~0u;
      if (v >= static_cast<unsigned>(list->VtxBuffer.Size)) {
        r = ImVec4(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX);  // unknown: it may draw anywhere
        break;
      }
      const ImVec2 p = list->VtxBuffer[static_cast<int>(v)].pos;
      r = ImVec4(std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y));
    }
    if (out.triangles.size() % kTrianglesABlock == 0) {
      out.blocks.push_back(r);
    } else {
      ImVec4& b = out.blocks.back();
      b = ImVec4(std::min(b.x, r.x), std::min(b.y, r.y), std::max(b.z, r.z), std::max(b.w, r.w));
    }
    out.triangles.push_back(r);
  }
  return out;
}

// The first and the one past the last triangle that can put a pixel inside `clip` (a unit of margin for
// the scissor's rounding); first == end when none can. Triangles wholly outside it draw nothing there,
// so a large command drawn in many small areas sends each area only its run. A block whose bounds miss
// the clip holds no triangle that meets it.
std::pair<size_t, size_t> runMeeting(const TriangleBounds& bounds, const ImVec4& clip) {
  const auto meets = [&](const ImVec4& b) {
    return b.z >= clip.x - 1 && b.x <= clip.z + 1 && b.w >= clip.y - 1 && b.y <= clip.w + 1;
  };
  const std::vector<ImVec4>& t = bounds.triangles;
  const size_t blocks = bounds.blocks.size();
  size_t first = t.size();
  for (size_t b = 0; b < blocks && first == t.size(); ++b) {
    if (!meets(bounds.blocks[b])) continue;
    for (size_t i = b * kTrianglesABlock, last = std::min(t.size(), i + kTrianglesABlock); i < last; ++i)
      if (meets(t[i])) {
        first = i;
        break;
      }
  }
  if (first == t.size()) return {first, first};
  size_t end = first + 1;
  for (size_t b = blocks; b-- > first / kTrianglesABlock;) {
    if (!meets(bounds.blocks[b])) continue;
    const size_t from = std::max(first + 1, b * kTrianglesABlock);
    size_t found = 0;
    for (size_t i = std::min(t.size(), (b + 1) * kTrianglesABlock); i > from; --i)
      if (meets(t[i - 1])) {
        found = i;
        break;
      }
    if (found) {
      end = found;
      break;
    }
  }
  return {first, end};
}

// Where a command draws its whole texture texel for pixel at whole pixels of the target, with nothing
// changed on the way (white, not turned), its place there; false otherwise. Only then does a copy give
// exactly the pixels the draw would.
bool copyPlace(const ImDrawData* data, const ImDrawList* list, const ImDrawCmd& cmd, AreaClip::Copy& out) {
  if (cmd.UserCallback || cmd.ElemCount != 6) return false;
  const ImVec2 off = data->DisplayPos, scale = data->FramebufferScale;
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  const ImDrawVert* v[6];
  for (unsigned j = 0; j < 6; ++j) {
    const unsigned at = cmd.IdxOffset + j;
    if (at >= static_cast<unsigned>(list->IdxBuffer.Size)) return false;
    const unsigned i = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(at)];
    if (i >= static_cast<unsigned>(list->VtxBuffer.Size)) return false;
    v[j] = &list->VtxBuffer[static_cast<int>(i)];
    if (v[j]->col != IM_COL32_WHITE) return false;
    x0 = std::min(x0, v[j]->pos.x), y0 = std::min(y0, v[j]->pos.y);
    x1 = std::max(x1, v[j]->pos.x), y1 = std::max(y1, v[j]->pos.y);
  }
  for (const ImDrawVert* d : v) {
    const bool left = d->pos.x == x0, top = d->pos.y == y0;
    if ((!left && d->pos.x != x1) || (!top && d->pos.y != y1)) return false;
    if (d->uv.x != (left ? 0.f : 1.f) || d->uv.y != (top ? 0.f : 1.f)) return false;
  }
  const float px0 = (x0 - off.x) * scale.x, py0 = (y0 - off.y) * scale.y;
  const float px1 = (x1 - off.x) * scale.x, py1 = (y1 - off.y) * scale.y;
  if (px0 != std::floor(px0) || py0 != std::floor(py0) || px1 != std::floor(px1) || py1 != std::floor(py1)) return false;
  const GLuint texture = static_cast<GLuint>(reinterpret_cast<uintptr_t>(cmd.TextureId));
  GLint previous = 0, w = 0, h = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (w <= 0 || h <= 0 || static_cast<float>(w) != px1 - px0 || static_cast<float>(h) != py1 - py0) return false;
  // A picture the driver cannot read as a framebuffer is drawn as before.
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  framebufferProcs().bindFramebuffer(GL_READ_FRAMEBUFFER, copySource().ready());
  framebufferProcs().framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const bool readable = framebufferProcs().checkFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  framebufferProcs().framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  framebufferProcs().bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  if (!readable) return false;
  out = {texture,
         static_cast<int>(px0),
         static_cast<int>(py0),
         static_cast<int>(px1),
         static_cast<int>(py1),
         off,
         scale,
         static_cast<int>(data->DisplaySize.y * scale.y)};
  return true;
}

}  // namespace

bool setsOpaqueShader(ImDrawCallback call) { return call == drawOpaque; }

const AreaClip::Copy* copiedPicture(ImDrawCallback call, void* data) {
  return call == copyOpaque ? static_cast<const AreaClip::Copy*>(data) : nullptr;
}

AreaClip::AreaClip(ImDrawData* data, const std::vector<ImVec4>& areas, const std::function<bool(ImTextureID)>& opaque)
    : data_(data) {
  if (!data_) return;
  // Per area, the last opaque picture covering most of it: everything drawn before it there is hidden
  // inside its cover, so those commands draw only in the bands around it.
  struct Cover {
    int list = -1, cmd = -1;
    ImVec4 inside;
    std::vector<ImVec4> bands;
  };
  std::vector<Cover> covers(areas.size());
  if (opaque) {
    for (int n = 0; n < data_->CmdListsCount; ++n) {
      const ImDrawList* list = data_->CmdLists[n];
      for (int k = 0; k < list->CmdBuffer.Size; ++k) {
        const ImDrawCmd& cmd = list->CmdBuffer[k];
        if (cmd.UserCallback || cmd.ElemCount != 6 || !opaque(cmd.TextureId)) continue;
        const ImVec4 r = opaqueCover(list, cmd);
        if (r.z <= r.x) continue;
        for (size_t i = 0; i < areas.size(); ++i) {
          const ImVec4 in = intersect(areas[i], r);
          const float covered = std::max(0.f, in.z - in.x) * std::max(0.f, in.w - in.y);
          if (covered < 0.5f * (areas[i].z - areas[i].x) * (areas[i].w - areas[i].y)) continue;
          covers[i] = {n, k, in, around(areas[i], in)};
        }
      }
    }
  }
  for (size_t i = 0; i < areas.size(); ++i) {
    if (covers[i].list < 0) uncovered_.push_back(areas[i]);
    else uncovered_.insert(uncovered_.end(), covers[i].bands.begin(), covers[i].bands.end());
  }
  saved_.resize(static_cast<size_t>(data_->CmdListsCount));
  for (int n = 0; n < data_->CmdListsCount; ++n) {
    ImDrawList* list = data_->CmdLists[n];
    saved_[static_cast<size_t>(n)].swap(list->CmdBuffer);
    const ImVector<ImDrawCmd>& all = saved_[static_cast<size_t>(n)];
    for (int k = 0; k < all.Size; ++k) {
      const ImDrawCmd& cmd = all[k];
      if (cmd.UserCallback) {
        list->CmdBuffer.push_back(cmd);
        continue;
      }
      TriangleBounds bounds;
      const bool whole = cmd.ElemCount % 3 == 0;
      const bool narrow = whole && cmd.ElemCount / 3 >= kLeastTrianglesToNarrow;
      auto emit = [&](const ImVec4& a) {
        ImDrawCmd part = cmd;
        part.ClipRect = intersect(cmd.ClipRect, a);
        if (part.ClipRect.z <= part.ClipRect.x || part.ClipRect.w <= part.ClipRect.y) return;
        // A small command still goes only to the areas it can draw in: every draw costs a software
        // rasteriser its set-up, however little of it lies inside the scissor.
        if (whole) {
          if (bounds.empty()) bounds = triangleBounds(list, cmd);
          const auto [first, end] = runMeeting(bounds, part.ClipRect);
          if (first == end) return;
          if (narrow) {
            part.IdxOffset = cmd.IdxOffset + static_cast<unsigned>(first * 3);
            part.ElemCount = static_cast<unsigned>((end - first) * 3);
          }
        }
        list->CmdBuffer.push_back(part);
      };
      // An opaque picture is drawn with its own shader and no blending, and the interface's state is
      // set up again after it.
      const bool solid = opaque && opaque(cmd.TextureId) && opaqueCover(list, cmd).z > 0;
      auto callback = [&](ImDrawCallback call) {
        ImDrawCmd cb = cmd;
        cb.UserCallback = call;
        cb.ElemCount = 0;
        list->CmdBuffer.push_back(cb);
      };
      // Copied where it is held texel for pixel at whole pixels: one copy a clip, the interface's
      // state left as it was.
      Copy place;
      const bool copied = solid && copySource().ready() && copyPlace(data_, list, cmd, place);
      if (copied) copies_.push_back(place);
      // `first`: the picture is what covers the area, so nothing drawn before it reaches its pixels
      // there (that draws in the bands around it) and it is copied at once, before anything is drawn:
      // a software rasteriser finishes everything it has queued before each copy into the target,
      // and the copies of a frame then cost it no wait between draws.
      const ImVec4 picture = copied ? opaqueCover(list, cmd) : ImVec4();
      const auto draw = [&](const ImVec4& a, bool first) {
        if (!copied) return emit(a);
        ImDrawCmd cb = cmd;
        cb.ClipRect = intersect(cmd.ClipRect, a);
        const ImVec4 meets = intersect(cb.ClipRect, picture);
        if (meets.z <= meets.x || meets.w <= meets.y) return;
        cb.UserCallback = copyOpaque;
        cb.UserCallbackData = &copies_.back();
        cb.ElemCount = 0;
        if (first) {
          const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
          copyOpaque(list, &cb);
          if (!scissor) glDisable(GL_SCISSOR_TEST);
          return;
        }
        list->CmdBuffer.push_back(cb);
      };
      if (solid && !copied) callback(drawOpaque);
      for (size_t i = 0; i < areas.size(); ++i) {
        const Cover& c = covers[i];
        const bool under = c.list > n || (c.list == n && c.cmd > k);
        if (!under) {
          draw(areas[i], c.list == n && c.cmd == k);
        } else {
          for (const ImVec4& b : c.bands) draw(b, false);
        }
      }
      if (solid && !copied) callback(ImDrawCallback_ResetRenderState);
    }
  }
}

AreaClip::~AreaClip() {
  if (!data_) return;
  for (int n = 0; n < data_->CmdListsCount && static_cast<size_t>(n) < saved_.size(); ++n)
    data_->CmdLists[n]->CmdBuffer.swap(saved_[static_cast<size_t>(n)]);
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

}  // namespace tavonel
