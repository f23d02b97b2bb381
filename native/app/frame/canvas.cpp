#include "app/frame/canvas.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "sys/fnv1a.h"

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

// A GL entry point through the window system; false where the driver lacks it.
template <typename F>
bool loadProc(F& f, const char* name) {
  f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return f != nullptr;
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
    PFNGLBLITFRAMEBUFFERPROC blit = nullptr;
    if (!loadProc(genFramebuffers, "glGenFramebuffers") || !loadProc(deleteFramebuffers, "glDeleteFramebuffers") ||
        !loadProc(bindFramebuffer, "glBindFramebuffer") ||
        !loadProc(framebufferTexture2D, "glFramebufferTexture2D") ||
        !loadProc(checkFramebufferStatus, "glCheckFramebufferStatus") || !loadProc(blit, "glBlitFramebuffer"))
      return false;
    blitFramebuffer = blit;
    return true;
  }
};

Gl& gl() {
  static Gl g;
  return g;
}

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
    return loadProc(createShader, "glCreateShader") && loadProc(shaderSource, "glShaderSource") &&
           loadProc(compileShader, "glCompileShader") && loadProc(getShaderiv, "glGetShaderiv") &&
           loadProc(createProgram, "glCreateProgram") && loadProc(attachShader, "glAttachShader") &&
           loadProc(bindAttribLocation, "glBindAttribLocation") && loadProc(linkProgram, "glLinkProgram") &&
           loadProc(getProgramiv, "glGetProgramiv") && loadProc(deleteShader, "glDeleteShader") &&
           loadProc(getAttribLocation, "glGetAttribLocation") &&
           loadProc(getUniformLocation, "glGetUniformLocation") && loadProc(getUniformfv, "glGetUniformfv") &&
           loadProc(useProgram, "glUseProgram") && loadProc(uniformMatrix4fv, "glUniformMatrix4fv") &&
           loadProc(uniform1i, "glUniform1i");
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
    if (fbo == 0 && gl().load()) gl().genFramebuffers(1, &fbo);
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
  gl().bindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl().framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c->texture, 0);
  glDisable(GL_SCISSOR_TEST);
  gl().blitFramebuffer(x0 - c->x0, y1 - c->y0, x1 - c->x0, y0 - c->y0, x0, c->targetHeight - y1, x1,
                       c->targetHeight - y0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glEnable(GL_SCISSOR_TEST);
  gl().framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  gl().bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
}

// The callbacks that set the drawing state and draw nothing themselves: the interface's reset, the
// opaque pictures' shader, and those the caller names.
bool setsStateOnly(ImDrawCallback call, const DrawsNothing& drawsNothing) {
  return call == ImDrawCallback_ResetRenderState || call == drawOpaque || (drawsNothing && drawsNothing(call));
}

}  // namespace

std::vector<ImVec4> changedAreas(const ImDrawData* data, const std::function<bool(ImTextureID)>& changed, bool& whole,
                                 const DrawsNothing& drawsNothing) {
  std::vector<ImVec4> areas;
  whole = false;
  if (!data || !data->Valid) return areas;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        // The areas keep every callback in its place, so one that only sets the state for the commands
        // after it draws them as the whole window would; a copy draws its picture inside its clip.
        if (setsStateOnly(cmd.UserCallback, drawsNothing)) continue;
        const auto* copy = cmd.UserCallback == copyOpaque ? static_cast<const AreaClip::Copy*>(cmd.UserCallbackData) : nullptr;
        if (!copy) {
          whole = true;  // a callback of its own may draw anything anywhere
          return {};
        }
        const ImVec4& c = cmd.ClipRect;
        const ImVec4 r(std::floor(c.x), std::floor(c.y), std::ceil(c.z), std::ceil(c.w));
        if (changed(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(copy->texture))) && r.z > r.x && r.w > r.y)
          addArea(areas, r);
        continue;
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
        if (r.z > r.x && r.w > r.y) addArea(areas, r);
      }
    }
  }
  if (coversMostOfWindow(areas, data)) {
    whole = true;
    return {};
  }
  return areas;
}

void addArea(std::vector<ImVec4>& areas, ImVec4 r) {
  for (;;) {
    auto it = std::find_if(areas.begin(), areas.end(), [&](const ImVec4& a) { return overlapsOrNear(a, r); });
    if (it == areas.end()) break;
    r = unite(r, *it);
    areas.erase(it);
  }
  areas.push_back(r);
}

bool coversMostOfWindow(std::vector<ImVec4>& areas, const ImDrawData* data) {
  // Every area draws every command crossing it once more: a few large areas are cheaper than many
  // small ones, so the pair whose union adds least is merged until a dozen are left.
  const auto size = [](const ImVec4& a) { return (a.z - a.x) * (a.w - a.y); };
  while (areas.size() > kMostAreas) {
    size_t bi = 0, bj = 1;
    float best = FLT_MAX;
    for (size_t i = 0; i < areas.size(); ++i)
      for (size_t j = i + 1; j < areas.size(); ++j) {
        const float added = size(unite(areas[i], areas[j])) - size(areas[i]) - size(areas[j]);
        if (added < best) best = added, bi = i, bj = j;
      }
    const ImVec4 merged = unite(areas[bi], areas[bj]);
    areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(bj));
    areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(bi));
    addArea(areas, merged);
  }
  float covered = 0;
  for (const ImVec4& a : areas) covered += size(a);
  const float window = data ? data->DisplaySize.x * data->DisplaySize.y : 0;
  return window > 0 && covered > kMostCovered * window;
}

namespace {

using KeptCmd = DrawDiff::Cmd;

uint64_t mixState(uint64_t h, const void* call, const void* data) {
  h ^= reinterpret_cast<uintptr_t>(call) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= reinterpret_cast<uintptr_t>(data) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h ? h : 1;
}

// A list's commands as kept, each with the drawing state the callbacks before it left.
void describe(const ImDrawList* list, std::vector<KeptCmd>& out, bool& endsReset) {
  out.clear();
  out.reserve(static_cast<size_t>(list->CmdBuffer.Size));
  uint64_t state = 0;
  for (const ImDrawCmd& c : list->CmdBuffer) {
    out.push_back({c.ClipRect, c.TextureId, c.VtxOffset, c.IdxOffset, c.ElemCount, c.UserCallback,
                   c.UserCallbackData, state});
    if (c.UserCallback == ImDrawCallback_ResetRenderState) state = 0;
    else if (c.UserCallback) state = mixState(state, reinterpret_cast<const void*>(c.UserCallback), c.UserCallbackData);
  }
  endsReset = state == 0;
}

// One list's draw stream: its callbacks and triangles in the order they are drawn.
struct DrawStream {
  const ImDrawVert* vtx;
  size_t vtxCount;
  const ImDrawIdx* idx;
  size_t idxCount;
  const std::vector<KeptCmd>& cmds;
  static size_t elements(const KeptCmd& c) { return c.callback ? 1 : c.elemCount / 3; }
  // The vertex of corner `j` of triangle `t` of command `c`; null when the indices lead outside the list.
  const ImDrawVert* corner(const KeptCmd& c, size_t t, unsigned j) const {
    const size_t at = c.idxOffset + t * 3 + j;
    if (at >= idxCount) return nullptr;
    const size_t v = c.vtxOffset + size_t(idx[at]);
    return v < vtxCount ? &vtx[v] : nullptr;
  }
};

// Whether element `ta` of a's command `ka` draws exactly as element `tb` of b's command `kb`; `bad` when
// either leads outside its list.
bool sameElement(const DrawStream& a, size_t ka, size_t ta, const DrawStream& b, size_t kb, size_t tb, bool& bad) {
  const KeptCmd& x = a.cmds[ka];
  const KeptCmd& y = b.cmds[kb];
  if (x.callback != y.callback || x.state != y.state || x.texture != y.texture ||
      std::memcmp(&x.clip, &y.clip, sizeof x.clip) != 0)
    return false;
  if (x.callback) return x.callbackData == y.callbackData;
  for (unsigned j = 0; j < 3; ++j) {
    const ImDrawVert* p = a.corner(x, ta, j);
    const ImDrawVert* q = b.corner(y, tb, j);
    if (!p || !q) {
      bad = true;
      return false;
    }
    if (std::memcmp(p, q, sizeof(ImDrawVert)) != 0) return false;
  }
  return true;
}

// A place in a stream: command `k`, its element `t`.
struct StreamPlace {
  size_t k = 0, t = 0;
};

// On to the next element from a place at one (or at a command's end): false at the stream's end.
bool settle(const DrawStream& s, StreamPlace& at) {
  while (at.k < s.cmds.size() && at.t >= DrawStream::elements(s.cmds[at.k])) ++at.k, at.t = 0;
  return at.k < s.cmds.size();
}

// Back to the element before the place; false at the stream's start.
bool stepBack(const DrawStream& s, StreamPlace& at) {
  if (at.t > 0) {
    --at.t;
    return true;
  }
  while (at.k > 0) {
    --at.k;
    const size_t n = DrawStream::elements(s.cmds[at.k]);
    if (n > 0) {
      at.t = n - 1;
      return true;
    }
  }
  return false;
}

// A kept list's draw stream.
DrawStream keptStream(const DrawDiff::List& l) {
  return {l.vtx.data(), l.vtx.size(), l.idx.data(), l.idx.size(), l.cmds};
}

size_t elementCount(const DrawStream& s) {
  size_t n = 0;
  for (const KeptCmd& c : s.cmds) n += DrawStream::elements(c);
  return n;
}

// More elements than this dropped or added between two runs of a list, and the runs are drawn again
// whole: finding the fewest costs their number times the runs' length.
constexpr int kMostEdits = 1024;

// Elements [from, to) of a stream, each as its place and a hash of what it draws; false when an index
// leads outside the list.
bool hashElements(const DrawStream& s, size_t from, size_t to, std::vector<StreamPlace>& at,
                  std::vector<uint64_t>& hash) {
  at.clear(), hash.clear();
  const auto mix = [](uint64_t h, uint64_t w) { return (h ^ w) * sys::kFnv1a64Prime + (h >> 29); };
  size_t start = 0;
  for (size_t k = 0; k < s.cmds.size() && start < to; ++k) {
    const KeptCmd& c = s.cmds[k];
    const size_t n = DrawStream::elements(c);
    const size_t lo = std::max(from, start), hi = std::min(to, start + n);
    for (size_t t = lo - start; lo < hi && t < hi - start; ++t) {
      uint64_t h = mix(mix(sys::kFnv1a64Basis, c.state), reinterpret_cast<uintptr_t>(c.texture));
      h = mix(mix(h, reinterpret_cast<uintptr_t>(c.callback)), reinterpret_cast<uintptr_t>(c.callbackData));
      uint32_t words[5];
      std::memcpy(words, &c.clip, sizeof(float) * 4);
      for (unsigned w = 0; w < 4; ++w) h = mix(h, words[w]);
      if (!c.callback)
        for (unsigned j = 0; j < 3; ++j) {
          const ImDrawVert* v = s.corner(c, t, j);
          if (!v) return false;
          static_assert(sizeof(ImDrawVert) == sizeof words, "a vertex is five words");
          std::memcpy(words, v, sizeof words);
          for (const uint32_t w : words) h = mix(h, w);
        }
      at.push_back({k, t});
      hash.push_back(h);
    }
    start += n;
  }
  return true;
}

// The fewest elements to drop from run `a` and add from run `b` (hashes) so that what is left of both
// is alike, element for element in order: marked in `gone` and `come`. False when they are more than
// kMostEdits.
bool fewestEdits(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, std::vector<char>& gone,
                 std::vector<char>& come) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int most = std::min(n + m, kMostEdits);
  const int off = most + 1;
  std::vector<int> v(static_cast<size_t>(2 * most + 3), 0);
  std::vector<std::vector<int>> ends;  // per round d: the furthest x on each diagonal k = x - y, -d..d
  int rounds = -1;
  for (int d = 0; d <= most && rounds < 0; ++d) {
    std::vector<int> row(static_cast<size_t>(2 * d + 1), 0);
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1] : v[off + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) ++x, ++y;
      v[off + k] = x;
      row[static_cast<size_t>(k + d)] = x;
      if (x >= n && y >= m) {
        rounds = d;
        break;
      }
    }
    ends.push_back(std::move(row));
  }
  if (rounds < 0) return false;
  gone.assign(a.size(), 0), come.assign(b.size(), 0);
  int x = n, y = m;
  for (int d = rounds; d > 0; --d) {
    const std::vector<int>& before = ends[static_cast<size_t>(d - 1)];
    const auto at = [&](int k) { return before[static_cast<size_t>(k + d - 1)]; };
    const int k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const int pk = down ? k + 1 : k - 1;
    const int px = at(pk), py = px - pk;
    if (down) come[static_cast<size_t>(py)] = 1;
    else gone[static_cast<size_t>(px)] = 1;
    x = px, y = py;
  }
  return true;
}

}  // namespace

std::vector<ImVec4> DrawDiff::changed(const ImDrawData* data, bool& whole, const DrawsNothing& drawsNothing) const {
  std::vector<ImVec4> areas;
  whole = true;
  if (!data || !data->Valid || lists_.empty()) return areas;
  if (pos_.x != data->DisplayPos.x || pos_.y != data->DisplayPos.y || size_.x != data->DisplaySize.x ||
      size_.y != data->DisplaySize.y || scale_.x != data->FramebufferScale.x || scale_.y != data->FramebufferScale.y)
    return areas;
  const ImVec4 display(data->DisplayPos.x, data->DisplayPos.y, data->DisplayPos.x + data->DisplaySize.x,
                       data->DisplayPos.y + data->DisplaySize.y);
  // Where a triangle draws, a unit of fringe around it, inside its clip and the window.
  const auto grow = [&](ImVec4& into, const ImVec2& p) {
    into = ImVec4(std::min(into.x, p.x), std::min(into.y, p.y), std::max(into.z, p.x), std::max(into.w, p.y));
  };
  const auto addTo = [&](std::vector<ImVec4>& into, ImVec4 r, const ImVec4& clip) {
    if (r.z < r.x) return;
    r = ImVec4(std::max({r.x - 1, clip.x, display.x}), std::max({r.y - 1, clip.y, display.y}),
               std::min({r.z + 1, clip.z, display.z}), std::min({r.w + 1, clip.w, display.w}));
    r = ImVec4(std::floor(r.x), std::floor(r.y), std::ceil(r.z), std::ceil(r.w));
    if (r.z > r.x && r.w > r.y) addArea(into, r);
  };
  // Elements [from, to) of a stream, command by command, as the places they draw in (with `into`);
  // false when one is a callback that may draw anywhere or an index leads outside the list.
  const auto places = [&](std::vector<ImVec4>& into, const DrawStream& s, size_t from, size_t to) {
    size_t start = 0;
    for (const KeptCmd& c : s.cmds) {
      const size_t n = DrawStream::elements(c);
      const size_t lo = std::max(from, start), hi = std::min(to, start + n);
      start += n;
      if (lo >= hi) continue;
      if (c.callback) {
        if (setsStateOnly(c.callback, drawsNothing)) continue;
        if (c.callback != copyOpaque) return false;
        addTo(into, c.clip, c.clip);  // a copy stays inside its clip
        continue;
      }
      ImVec4 r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
      for (size_t t = lo - (start - n); t < hi - (start - n); ++t)
        for (unsigned j = 0; j < 3; ++j) {
          const ImDrawVert* v = s.corner(c, t, j);
          if (!v) return false;
          grow(r, v->pos);
        }
      addTo(into, r, c.clip);
    }
    return true;
  };
  // Those elements drawn again where they lie.
  const auto redraw = [&](const DrawStream& s, size_t from, size_t to) { return places(areas, s, from, to); };

  // The lists matched by their owners. Two lists drawn in the other order than the last frame's (a
  // window brought to the front) change what lies over what only where both draw: that is drawn again,
  // where either lay in either frame, and the rest of each stays as its own changes leave it.
  std::vector<size_t> match(static_cast<size_t>(data->CmdListsCount), lists_.size());
  std::vector<char> used(lists_.size(), 0);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const char* owner = list->_OwnerName ? list->_OwnerName : "";
    size_t m = 0;
    while (m < lists_.size() && (used[m] || lists_[m].owner != owner)) ++m;
    if (m < lists_.size()) used[m] = 1;
    match[static_cast<size_t>(n)] = m;
  }
  std::vector<std::pair<size_t, size_t>> passed;  // lists now drawn in the other order, as they come now
  std::vector<char> reordered(match.size(), 0);
  for (size_t i = 0; i < match.size(); ++i)
    for (size_t j = i + 1; j < match.size() && match[i] < lists_.size(); ++j)
      if (match[j] < match[i]) passed.emplace_back(i, j), reordered[i] = reordered[j] = 1;
  std::vector<std::vector<ImVec4>> extents(match.size());

  std::vector<KeptCmd> cmds;
  std::vector<char> moved;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    bool endsReset = true;
    describe(list, cmds, endsReset);
    if (!endsReset) return {};  // its state would reach the lists after it
    const DrawStream now{list->VtxBuffer.Data, size_t(list->VtxBuffer.Size), list->IdxBuffer.Data,
                     size_t(list->IdxBuffer.Size), cmds};
    const size_t m = match[static_cast<size_t>(n)];
    if (m == lists_.size()) {  // new: drawn where it draws
      if (!redraw(now, 0, elementCount(now))) return {};
      continue;
    }
    const List& was = lists_[m];
    if (!was.endsReset) return {};
    const DrawStream then = keptStream(was);
    if (reordered[static_cast<size_t>(n)]) {
      std::vector<ImVec4>& e = extents[static_cast<size_t>(n)];
      if (!places(e, then, 0, elementCount(then)) || !places(e, now, 0, elementCount(now))) return {};
    }
    bool alike = was.vtx.size() == now.vtxCount && was.idx.size() == now.idxCount && was.cmds.size() == cmds.size() &&
                 (was.idx.empty() || std::memcmp(was.idx.data(), now.idx, was.idx.size() * sizeof(ImDrawIdx)) == 0);
    for (size_t k = 0; alike && k < was.cmds.size(); ++k) {
      const KeptCmd& a = was.cmds[k];
      const KeptCmd& b = cmds[k];
      alike = std::memcmp(&a.clip, &b.clip, sizeof a.clip) == 0 && a.texture == b.texture &&
              a.vtxOffset == b.vtxOffset && a.idxOffset == b.idxOffset && a.elemCount == b.elemCount &&
              a.callback == b.callback && a.callbackData == b.callbackData;
    }
    if (!alike) {
      // Of another shape (a glyph more or less, an item come or gone): what it shares with the last
      // frame at its start and at its end draws the same, and only the run between is drawn again,
      // where it was and where it is.
      bool bad = false;
      size_t prefix = 0;
      StreamPlace a, b;
      while (settle(then, a) && settle(now, b) && sameElement(then, a.k, a.t, now, b.k, b.t, bad)) ++prefix, ++a.t, ++b.t;
      if (bad) return {};
      const size_t thenCount = elementCount(then), nowCount = elementCount(now);
      size_t suffix = 0;
      a = StreamPlace{then.cmds.size(), 0}, b = StreamPlace{now.cmds.size(), 0};
      while (prefix + suffix < std::min(thenCount, nowCount) && stepBack(then, a) && stepBack(now, b) &&
             sameElement(then, a.k, a.t, now, b.k, b.t, bad))
        ++suffix;
      if (bad) return {};
      // Between them, what both still share in order draws the same too (a clock's digits and a meter
      // changed apart from each other leave all between them alone): only what was dropped is drawn
      // again where it was, and what was added where it is.
      const size_t thenEnd = thenCount - suffix, nowEnd = nowCount - suffix;
      std::vector<StreamPlace> thenAt, nowAt;
      std::vector<uint64_t> thenHash, nowHash;
      if (!hashElements(then, prefix, thenEnd, thenAt, thenHash) || !hashElements(now, prefix, nowEnd, nowAt, nowHash))
        return {};
      std::vector<char> gone, come;
      if (!fewestEdits(thenHash, nowHash, gone, come)) {
        if (!redraw(then, prefix, thenEnd) || !redraw(now, prefix, nowEnd)) return {};
        continue;
      }
      // The elements paired by their hashes are compared as they are: a pair that differs after all is
      // drawn again where it was and where it is.
      for (size_t i = 0, j = 0; i < gone.size() || j < come.size();) {
        if (i < gone.size() && gone[i]) {
          ++i;
        } else if (j < come.size() && come[j]) {
          ++j;
        } else {
          if (i >= gone.size() || j >= come.size()) break;
          if (!sameElement(then, thenAt[i].k, thenAt[i].t, now, nowAt[j].k, nowAt[j].t, bad)) gone[i] = come[j] = 1;
          if (bad) return {};
          ++i, ++j;
        }
      }
      const auto redrawMarked = [&](const DrawStream& s, const std::vector<char>& marked) {
        for (size_t i = 0; i < marked.size();) {
          if (!marked[i]) {
            ++i;
            continue;
          }
          size_t j = i;
          while (j < marked.size() && marked[j]) ++j;
          if (!redraw(s, prefix + i, prefix + j)) return false;
          i = j;
        }
        return true;
      };
      if (!redrawMarked(then, gone) || !redrawMarked(now, come)) return {};
      continue;
    }
    moved.assign(was.vtx.size(), 0);
    bool differs = false;
    for (size_t v = 0; v < was.vtx.size(); ++v)
      if (std::memcmp(&was.vtx[v], &list->VtxBuffer.Data[v], sizeof(ImDrawVert)) != 0) moved[v] = 1, differs = true;
    if (!differs) continue;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;  // alike in both frames (compared above); it draws no vertices itself
      for (unsigned k = 0; k + 2 < cmd.ElemCount; k += 3) {
        unsigned v[3];
        bool inRange = true, touched = false;
        for (unsigned j = 0; j < 3; ++j) {
          const unsigned at = cmd.IdxOffset + k + j;
          v[j] = at < was.idx.size() ? cmd.VtxOffset + was.idx[at] : ~0u;
          if (v[j] >= moved.size()) inRange = false;
          else touched = touched || moved[v[j]];
        }
        if (!inRange || !touched) continue;
        // Where the triangle was and where it is now, each by itself: a triangle of the list drawing
        // something else far away (an item come before it) would otherwise span all between.
        for (const ImDrawVert* vtx : {was.vtx.data(), static_cast<const ImDrawVert*>(list->VtxBuffer.Data)}) {
          ImVec4 r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
          for (unsigned j = 0; j < 3; ++j) grow(r, vtx[v[j]].pos);
          addTo(areas, r, cmd.ClipRect);
        }
      }
    }
  }
  // Gone: drawn again where they drew.
  for (size_t m = 0; m < lists_.size(); ++m) {
    if (used[m]) continue;
    const List& was = lists_[m];
    if (!was.endsReset) return {};
    const DrawStream then = keptStream(was);
    if (!redraw(then, 0, elementCount(then))) return {};
  }
  for (const auto& [under, over] : passed)
    for (const ImVec4& a : extents[under])
      for (const ImVec4& b : extents[over]) {
        const ImVec4 r(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
        if (r.z > r.x && r.w > r.y) addArea(areas, r);
      }
  whole = false;
  return areas;
}

void DrawDiff::keep(const ImDrawData* data) {
  lists_.clear();
  if (!data || !data->Valid) return;
  pos_ = data->DisplayPos, size_ = data->DisplaySize, scale_ = data->FramebufferScale;
  lists_.resize(static_cast<size_t>(data->CmdListsCount));
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    List& l = lists_[static_cast<size_t>(n)];
    l.owner = list->_OwnerName ? list->_OwnerName : "";
    l.vtx.assign(list->VtxBuffer.Data, list->VtxBuffer.Data + list->VtxBuffer.Size);
    l.idx.assign(list->IdxBuffer.Data, list->IdxBuffer.Data + list->IdxBuffer.Size);
    describe(list, l.cmds, l.endsReset);
  }
}

namespace {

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

// The bounds of each triangle of a command, in its draw list's coordinates.
std::vector<ImVec4> triangleBounds(const ImDrawList* list, const ImDrawCmd& cmd) {
  std::vector<ImVec4> out;
  out.reserve(cmd.ElemCount / 3);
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
    out.push_back(r);
  }
  return out;
}

// The first and the one past the last triangle that can put a pixel inside `clip` (a unit of margin for
// the scissor's rounding); first == end when none can. Triangles wholly outside it draw nothing there,
// so a large command drawn in many small areas sends each area only its run.
std::pair<size_t, size_t> runMeeting(const std::vector<ImVec4>& bounds, const ImVec4& clip) {
  const auto meets = [&](const ImVec4& b) {
    return b.z >= clip.x - 1 && b.x <= clip.z + 1 && b.w >= clip.y - 1 && b.y <= clip.w + 1;
  };
  size_t first = 0, end = bounds.size();
  while (first < end && !meets(bounds[first])) ++first;
  while (end > first && !meets(bounds[end - 1])) --end;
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
  gl().bindFramebuffer(GL_READ_FRAMEBUFFER, copySource().ready());
  gl().framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const bool readable = gl().checkFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl().framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  gl().bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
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
      std::vector<ImVec4> bounds;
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
