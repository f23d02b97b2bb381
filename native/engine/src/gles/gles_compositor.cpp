/*
 * Draws picture layers over black with OpenGL ES shaders and brings the result back to memory as
 * NV12 or RGBA. Uploads fill textures kept per slot; a render draws the listed slots into a
 * target, and for NV12 two further passes turn that target into luma and chroma targets, which are
 * read back and joined. One Gl object holds the context, shaders, targets and layers, and its
 * helpers expect the context to be current already, which the public methods see to with a Current
 * guard. A slot has to be uploaded before a render can use it. The choice between packed and
 * unpacked conversion, made once from the width, ties together the shaders, the target sizes and
 * the read-back code.
 */
#include "gles/gles_compositor.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace gles {

namespace {

// Output space is y down; the frame is drawn with its top row at the bottom of the GL framebuffer, which
// is the row glReadPixels hands over first, so read-backs come out top row first without a flip.
const char* kLayerVs = R"(#version 300 es
uniform vec4 dst;
out vec2 tc;
out vec2 pos;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  tc = c;
  pos = dst.xy + c * dst.zw;
  gl_Position = vec4(2.0 * pos.x - 1.0, 2.0 * pos.y - 1.0, 0.0, 1.0);
}
)";

const char* kLayerFs = R"(#version 300 es
precision highp float;
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform vec4 params;  // x opacity, y 1 for NV12
uniform vec4 wipe;    // direction, progress, softness
in vec2 tc;
in vec2 pos;
out vec4 o;
vec3 yuv709(float y, vec2 c) {
  float l = (255.0 * y - 16.0) / 219.0;
  float cb = (255.0 * c.x - 128.0) / 224.0;
  float cr = (255.0 * c.y - 128.0) / 224.0;
  return clamp(vec3(l + 1.5748 * cr, l - 0.1873 * cb - 0.4681 * cr, l + 1.8556 * cb), 0.0, 1.0);
}
void main() {
  vec4 col = texture(tex0, tc);
  if (params.y > 0.5) col = vec4(yuv709(col.r, texture(tex1, tc).rg), 1.0);
  float a = col.a * params.x;
  if (wipe.z >= 0.0) {
    float e = dot(pos - vec2(0.5), wipe.xy) + 0.5;
    a *= 1.0 - smoothstep(wipe.z - wipe.w, wipe.z + 0.0001, e);
  }
  o = vec4(col.rgb * a, a);
}
)";

// One triangle with corners (-1, -1), (3, -1) and (-1, 3) covers the whole viewport, so no vertex
// data is needed. tc runs from 0 to 2 along its sides, which leaves exactly 0 to 1 inside the
// visible part.
const char* kFullVs = R"(#version 300 es
out vec2 tc;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  tc = (p + 1.0) * 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// How the two sampled conversions begin: the composite's colour under the pixel (c) and its BT.709
// luma (y).
const std::string kSampledLuma = R"(#version 300 es
precision highp float;
uniform sampler2D frame;
in vec2 tc;
out vec4 o;
void main() {
  vec3 c = texture(frame, tc).rgb;
  float y = dot(c, vec3(0.2126, 0.7152, 0.0722));
)";

// Luma of the composite, limited range; the composite's alpha is not used.
const std::string kYFs = kSampledLuma + R"(  o = vec4((16.0 + 219.0 * y) / 255.0, 0.0, 0.0, 1.0);
}
)";

// At half size the bilinear sample at each pixel's centre is the mean of the 2 x 2 pixels under it.
const std::string kUvFs = kSampledLuma + R"(  float cb = (c.b - y) / 1.8556, cr = (c.r - y) / 1.5748;
  o = vec4((128.0 + 224.0 * cb) / 255.0, (128.0 + 224.0 * cr) / 255.0, 0.0, 1.0);
}
)";

// The packed forms for widths that are a multiple of 4: each RGBA texel of the luma target holds four
// luma bytes in a row, each of the chroma target two Cb, Cr pairs, so the read-back is the NV12 layout
// itself and moves a quarter of the bytes.
const char* kYPackedFs = R"(#version 300 es
precision highp float;
uniform sampler2D frame;
out vec4 o;
float luma8(ivec2 at) {
  vec3 c = texelFetch(frame, at, 0).rgb;
  return (16.0 + 219.0 * dot(c, vec3(0.2126, 0.7152, 0.0722))) / 255.0;
}
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int x = p.x * 4;
  o = vec4(luma8(ivec2(x, p.y)), luma8(ivec2(x + 1, p.y)), luma8(ivec2(x + 2, p.y)), luma8(ivec2(x + 3, p.y)));
}
)";

// texelFetch does no filtering, so the 2 x 2 mean is taken by hand. The texel at (1, 0) holds
// chroma pairs 2 and 3, made from frame columns 4 to 7 of rows 0 and 1.
const char* kUvPackedFs = R"(#version 300 es
precision highp float;
uniform sampler2D frame;
out vec4 o;
vec2 chroma8(int cx, int cy) {
  int x = cx * 2, y = cy * 2;
  vec3 c = (texelFetch(frame, ivec2(x, y), 0).rgb + texelFetch(frame, ivec2(x + 1, y), 0).rgb +
            texelFetch(frame, ivec2(x, y + 1), 0).rgb + texelFetch(frame, ivec2(x + 1, y + 1), 0).rgb) * 0.25;
  float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
  return vec2((128.0 + 224.0 * (c.b - l) / 1.8556) / 255.0, (128.0 + 224.0 * (c.r - l) / 1.5748) / 255.0);
}
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  o = vec4(chroma8(p.x * 2, p.y), chroma8(p.x * 2 + 1, p.y));
}
)";

// Has to run straight after the call that failed, because eglGetError reports on the latest EGL
// call and another one in between would replace the code. Codes without a name here still show
// their number.
std::string egl_error_text(const char* what) {
  EGLint e = eglGetError();
  const char* name = "unknown error";
  switch (e) {
    case EGL_NOT_INITIALIZED: name = "EGL_NOT_INITIALIZED"; break;
    case EGL_BAD_ACCESS: name = "EGL_BAD_ACCESS"; break;
    case EGL_BAD_ALLOC: name = "EGL_BAD_ALLOC"; break;
    case EGL_BAD_ATTRIBUTE: name = "EGL_BAD_ATTRIBUTE"; break;
    case EGL_BAD_CONFIG: name = "EGL_BAD_CONFIG"; break;
    case EGL_BAD_CONTEXT: name = "EGL_BAD_CONTEXT"; break;
    case EGL_BAD_DISPLAY: name = "EGL_BAD_DISPLAY"; break;
    case EGL_BAD_MATCH: name = "EGL_BAD_MATCH"; break;
    case EGL_BAD_PARAMETER: name = "EGL_BAD_PARAMETER"; break;
    // eglGetDisplay can come back empty without raising an error, so a failure may carry this
    // code.
    case EGL_SUCCESS: name = "no error reported"; break;
    default: break;
  }
  char buf[160];
  std::snprintf(buf, sizeof buf, "EGL: %s failed (%s, 0x%04x)", what, name, static_cast<unsigned>(e));
  return buf;
}

// An id of 0 means no texture. The size is kept so that an upload can tell whether the storage
// still fits.
struct Texture {
  GLuint id = 0;
  uint32_t w = 0, h = 0;
};

// For NV12, tex holds the luma and chroma the half-size Cb, Cr pairs; for RGBA, chroma stays
// empty.
struct Layer {
  Texture tex, chroma;
  bool nv12 = false;
};

// A framebuffer together with the texture it draws into, so that one pass can sample what an
// earlier one drew.
struct Target {
  GLuint tex = 0, fbo = 0;
  uint32_t w = 0, h = 0;
};

// glTexStorage2D fixes size and format for good, so a picture of another size needs a new texture.
// Clamping keeps linear filtering at the border from mixing in the opposite edge. The new texture
// stays bound on return.
GLuint make_texture(GLenum internal, uint32_t w, uint32_t h) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexStorage2D(GL_TEXTURE_2D, 1, internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

// Leaves the new framebuffer bound. GL errors raised here stay pending until the next glGetError,
// in make or in read.
Target make_target(uint32_t w, uint32_t h) {
  Target t;
  t.w = w, t.h = h;
  t.tex = make_texture(GL_RGBA8, w, h);
  glGenFramebuffers(1, &t.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
  return t;
}

// Clearing the struct makes a second call do nothing.
void free_target(Target& t) {
  if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
  if (t.tex) glDeleteTextures(1, &t.tex);
  t = Target{};
}

// What went wrong in a shader's compile or a program's link, by its status and its log; nullopt when
// the status says it went well.
template <class Status, class Log>
std::optional<std::string> failure(GLuint id, GLenum which, Status status, Log log, const char* what) {
  // The shader and program query functions have the same signatures, so one template serves both.
  // The buffer starts zeroed and so reads as an empty text if the driver writes no log; a longer
  // log is cut to 511 characters.
  GLint ok = 0;
  status(id, which, &ok);
  if (ok) return std::nullopt;
  char text[512] = {};
  log(id, sizeof text, nullptr, text);
  return std::string("OpenGL ES: ") + what + text;
}

// The program id is stored in the caller's variable before linking, so after a failed link the
// compositor's destructor still finds it and deletes it.
std::optional<std::string> compile(GLuint& program, const char* vs, const char* fs) {
  auto shader = [](GLenum kind, const char* src, GLuint& out) {
    out = glCreateShader(kind);
    glShaderSource(out, 1, &src, nullptr);
    glCompileShader(out);
    return failure(out, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, "shader did not compile: ");
  };
  GLuint v = 0, f = 0;
  if (auto e = shader(GL_VERTEX_SHADER, vs, v)) return e;
  if (auto e = shader(GL_FRAGMENT_SHADER, fs, f)) return e;
  program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  // Attached shaders are only marked here; GL keeps them until the program itself is deleted.
  glDeleteShader(v);
  glDeleteShader(f);
  return failure(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, "program did not link: ");
}

}  // namespace

// All GL and EGL state of one compositor. The member program is the full-size composite that the
// conversions sample, not a shader program; those are the _prog members.
struct GlesCompositor::Gl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint layer_prog = 0, y_prog = 0, uv_prog = 0, vao = 0;
  bool packed = false;  // the width is a multiple of 4: the packed conversion targets
  GLint u_dst = -1, u_params = -1, u_wipe = -1;
  Target program, y, uv;
  // Made by the first picture render and remade when a different size is asked for.
  std::optional<Target> thumb;
  std::map<uint64_t, Layer> layers;
  std::vector<uint8_t> rows;  // read-back rows before packing

  // The context is current on this thread for as long as the object lives.
  struct Current {
    Gl& g;
    // Guards must not be nested: the end of an inner one would leave the outer one's remaining GL
    // calls without a context.
    explicit Current(Gl& gl) : g(gl) { eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, g.context); }
    // EGL refuses a context that is still current on another thread, so without this release the
    // next call from a different thread could not use it.
    ~Current() { eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
  };

  // Also resets nv12 to false, which is why upload_nv12 sets the flag after calling this.
  void free_layer(Layer& l) {
    if (l.tex.id) glDeleteTextures(1, &l.tex.id);
    if (l.chroma.id) glDeleteTextures(1, &l.chroma.id);
    l = Layer{};
  }

  // Parts blend in list order, so later ones cover earlier ones.
  void composite(const Target& t, const std::vector<Part>& parts) {
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, static_cast<GLsizei>(t.w), static_cast<GLsizei>(t.h));
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    // Source colours arrive multiplied by alpha, hence GL_ONE. White at opacity 0.5 over red gives
    // (0.5, 0.5, 0.5) + 0.5 x (1, 0, 0) = (1, 0.5, 0.5), and the alpha stays at 0.5 + 0.5 x 1 = 1.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(layer_prog);
    glBindVertexArray(vao);
    size_t drawn = 0;
    for (const Part& p : parts) {
      auto it = layers.find(p.slot);
      if (it == layers.end()) continue;
      // Counted after the empty-slot check: the sixteenth part with a layer sees 15 and is drawn,
      // the next sees 16 and ends the loop.
      if (drawn++ == kMaxParts) break;
      const Layer& l = it->second;
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, l.tex.id);
      glActiveTexture(GL_TEXTURE1);
      // The shader samples tex1 for NV12 alone. An RGBA layer binds its own picture there, so the
      // unit does not keep the chroma of an earlier part.
      glBindTexture(GL_TEXTURE_2D, l.nv12 ? l.chroma.id : l.tex.id);
      glUniform4fv(u_dst, 1, p.dst);
      const float params[4] = {p.opacity, l.nv12 ? 1.f : 0.f, 0, 0};
      glUniform4fv(u_params, 1, params);
      glUniform4fv(u_wipe, 1, p.wipe);
      // No vertex buffer is read: the shader turns gl_VertexID 0 to 3 into the corners (0, 0), (1,
      // 0), (0, 1) and (1, 1) of the rectangle.
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // The conversions must overwrite their targets. In the packed form the alpha channel carries a
    // luma or Cr byte, and blending would use it as coverage.
    glDisable(GL_BLEND);
  }

  // Samples the composite, so composite has to have filled the program target first. The triangle
  // covers every pixel of the target, which is why nothing is cleared.
  void convert(const Target& into, GLuint prog) {
    glBindFramebuffer(GL_FRAMEBUFFER, into.fbo);
    glViewport(0, 0, static_cast<GLsizei>(into.w), static_cast<GLsizei>(into.h));
    glUseProgram(prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, program.tex);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

  // Reads a target's RGBA rows (top row first); the error text of the GPU otherwise.
  std::optional<std::string> read(const Target& t) {
    // For a packed 1920 x 1080 luma target this is 480 x 1080 x 4 = 2073600 bytes, exactly one
    // byte per frame pixel. Each call overwrites the rows of the one before, so callers must move
    // or copy them first.
    rows.resize(static_cast<size_t>(t.w) * t.h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(t.w), static_cast<GLsizei>(t.h), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL keeps an error until it is asked for, so one left by an earlier upload or draw is
    // reported here as well.
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) return std::nullopt;
    char buf[96];
    std::snprintf(buf, sizeof buf, "OpenGL ES: read-back failed (error 0x%04x)", static_cast<unsigned>(e));
    return std::string(buf);
  }
};

// Builds in stages and returns at the first one that fails. The half-built object is then
// destroyed, so the members must hold their empty values until each stage fills them.
sys::Result<std::unique_ptr<GlesCompositor>> GlesCompositor::make(uint32_t width, uint32_t height) {
  using R = sys::Result<std::unique_ptr<GlesCompositor>>;
  // Chroma has half the size in both directions, so 1921 is refused. Zero counts as even and gets
  // past this line, hence the next check.
  if (width % 2 || height % 2) return R::fail("output size must be even for NV12");
  if (width == 0 || height == 0) return R::fail("output size must not be zero");
  std::unique_ptr<GlesCompositor> c(new GlesCompositor());
  c->width_ = width, c->height_ = height;
  c->gl_ = std::make_unique<Gl>();
  Gl& g = *c->gl_;
  // No window: the surfaceless platform where EGL offers it, else the default display.
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // Asking without a display lists the extensions of EGL itself. EGL versions that cannot answer
  // this return null, so exts is tested before it is searched.
  const char* exts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (get_platform_display && exts && std::strstr(exts, "EGL_MESA_platform_surfaceless"))
    g.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  // Also reached when the surfaceless platform was offered but gave no display.
  if (g.display == EGL_NO_DISPLAY) g.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (g.display == EGL_NO_DISPLAY) return R::fail(egl_error_text("eglGetDisplay"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(g.display, &major, &minor)) {
    auto why = egl_error_text("eglInitialize");
    // Makes the destructor return at once instead of working on a display that was never
    // initialised.
    g.display = EGL_NO_DISPLAY;
    return R::fail(why);
  }
  // eglCreateContext makes a context for the API bound on this thread, so this has to come first.
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return R::fail(egl_error_text("eglBindAPI"));
  const EGLint config_attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                 EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(g.display, config_attrs, &config, 1, &count) || count < 1) {
    // Finding no configuration is not final: with EGL_KHR_no_config_context a context can be made
    // without one, which is enough here because drawing goes to framebuffers and not to an EGL
    // surface.
    const char* dexts = eglQueryString(g.display, EGL_EXTENSIONS);
    if (!(dexts && std::strstr(dexts, "EGL_KHR_no_config_context")))
      return R::fail(count < 1 ? "EGL: no OpenGL ES 3 configuration" : egl_error_text("eglChooseConfig"));
    config = EGL_NO_CONFIG_KHR;
  }
  const EGLint ctx_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  g.context = eglCreateContext(g.display, config, EGL_NO_CONTEXT, ctx_attrs);
  if (g.context == EGL_NO_CONTEXT) return R::fail(egl_error_text("eglCreateContext"));
  // Done once by hand to see the result, as the guard below does not report a failure.
  if (!eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, g.context))
    return R::fail(egl_error_text("eglMakeCurrent"));
  // Declared after c and so destroyed before it: on a failed return the context is released first,
  // and the compositor's destructor then takes it again for its own clean-up.
  Gl::Current current(g);
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  c->description_ = std::string(renderer ? renderer : "unknown adapter") + " (OpenGL ES)";
  if (auto e = compile(g.layer_prog, kLayerVs, kLayerFs)) return R::fail(*e);
  // Settled before the shaders are chosen, since they must match the targets made below. 1920 is
  // packed; 1922 leaves a remainder of 2 and is not.
  g.packed = width % 4 == 0;
  if (auto e = compile(g.y_prog, kFullVs, g.packed ? kYPackedFs : kYFs.c_str())) return R::fail(*e);
  if (auto e = compile(g.uv_prog, kFullVs, g.packed ? kUvPackedFs : kUvFs.c_str())) return R::fail(*e);
  glUseProgram(g.layer_prog);
  g.u_dst = glGetUniformLocation(g.layer_prog, "dst");
  g.u_params = glGetUniformLocation(g.layer_prog, "params");
  g.u_wipe = glGetUniformLocation(g.layer_prog, "wipe");
  // Sampler units are part of a program's state, so setting them once is enough. They must agree
  // with the GL_TEXTURE0 and GL_TEXTURE1 bindings in composite and convert, and glUniform1i acts
  // on the program in use.
  glUniform1i(glGetUniformLocation(g.layer_prog, "tex0"), 0);
  glUniform1i(glGetUniformLocation(g.layer_prog, "tex1"), 1);
  for (GLuint p : {g.y_prog, g.uv_prog}) {
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "frame"), 0);
  }
  glGenVertexArrays(1, &g.vao);
  g.program = make_target(width, height);
  // At 1920 x 1080 the packed targets are 480 x 1080 and 480 x 540. At 1922 x 1080 the unpacked
  // ones are 1922 x 1080 and 961 x 540.
  g.y = g.packed ? make_target(width / 4, height) : make_target(width, height);
  g.uv = g.packed ? make_target(width / 4, height / 2) : make_target(width / 2, height / 2);
  if (GLenum e = glGetError(); e != GL_NO_ERROR) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "OpenGL ES: targets could not be made (error 0x%04x)", static_cast<unsigned>(e));
    return R::fail(buf);
  }
  return R::ok(std::move(c));
}

// Copes with an object make gave up on: GL names still 0 are skipped, and without a context there
// is nothing on the GPU to free.
GlesCompositor::~GlesCompositor() {
  if (!gl_ || gl_->display == EGL_NO_DISPLAY) return;
  Gl& g = *gl_;
  if (g.context != EGL_NO_CONTEXT) {
    {
      Gl::Current current(g);
      for (auto& [slot, l] : g.layers) g.free_layer(l);
      free_target(g.program), free_target(g.y), free_target(g.uv);
      if (g.thumb) free_target(*g.thumb);
      for (GLuint p : {g.layer_prog, g.y_prog, g.uv_prog})
        if (p) glDeleteProgram(p);
      if (g.vao) glDeleteVertexArrays(1, &g.vao);
    }
    // Comes after the guard's scope, because a context that is still current would only be marked
    // for destruction.
    eglDestroyContext(g.display, g.context);
  }
  // The display is shared by every compositor of the process (the self-test makes two), so it stays.
}

void GlesCompositor::upload_rgba(uint64_t slot, const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t pitch) {
  // Checked before the map is touched, so bad input neither creates an empty slot that has_layer
  // would report nor disturbs the picture already there.
  if (!rgba || width == 0 || height == 0) return;
  Gl& g = *gl_;
  Gl::Current current(g);
  Layer& l = g.layers[slot];
  // New textures are made for a new slot, a changed size or a slot that held NV12; otherwise the
  // pixels are replaced in place.
  if (!(l.tex.id && !l.nv12 && l.tex.w == width && l.tex.h == height)) {
    g.free_layer(l);
    l.tex = Texture{make_texture(GL_RGBA8, width, height), width, height};
    ++layers_made_;
  }
  glBindTexture(GL_TEXTURE_2D, l.tex.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL counts the row length in pixels while the pitch is in bytes: 7936 becomes 1984. 0 tells GL
  // to use the picture's width.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch ? static_cast<GLint>(pitch / 4) : 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GlesCompositor::upload_nv12(uint64_t slot, const uint8_t* y, uint32_t y_pitch, const uint8_t* uv,
                                 uint32_t uv_pitch, uint32_t width, uint32_t height) {
  // Below 2 the halved chroma size would be 0.
  if (!y || !uv || width < 2 || height < 2) return;
  Gl& g = *gl_;
  Gl::Current current(g);
  Layer& l = g.layers[slot];
  if (!(l.tex.id && l.nv12 && l.tex.w == width && l.tex.h == height)) {
    g.free_layer(l);
    l.nv12 = true;
    l.tex = Texture{make_texture(GL_R8, width, height), width, height};
    // Odd sizes round down: a width of 5 gives 2 chroma columns.
    l.chroma = Texture{make_texture(GL_RG8, width / 2, height / 2), width / 2, height / 2};
    ++layers_made_;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Needed even right after making the textures, as the chroma one was bound last.
  glBindTexture(GL_TEXTURE_2D, l.tex.id);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(y_pitch ? y_pitch : width));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RED,
                  GL_UNSIGNED_BYTE, y);
  glBindTexture(GL_TEXTURE_2D, l.chroma.id);
  // A texel here is a two-byte pair, so a pitch of 1920 bytes is 960 texels. The luma above has
  // one byte per texel and passes its pitch unchanged.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>((uv_pitch ? uv_pitch : width) / 2));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width / 2), static_cast<GLsizei>(height / 2), GL_RG,
                  GL_UNSIGNED_BYTE, uv);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GlesCompositor::release_layer(uint64_t slot) {
  Gl& g = *gl_;
  auto it = g.layers.find(slot);
  // An unknown slot is ignored, so releasing twice does no harm.
  if (it == g.layers.end()) return;
  Gl::Current current(g);
  g.free_layer(it->second);
  g.layers.erase(it);
}

// Needs no context but reads the map that uploads change, so the rule of one thread at a time
// holds here too.
bool GlesCompositor::has_layer(uint64_t slot) const { return gl_->layers.count(slot) > 0; }

std::optional<std::string> GlesCompositor::render_readback(const std::vector<Part>& parts, std::vector<uint8_t>& out) {
  Gl& g = *gl_;
  Gl::Current current(g);
  // The order matters: both conversions sample what this call draws.
  g.composite(g.program, parts);
  g.convert(g.y, g.y_prog);
  g.convert(g.uv, g.uv_prog);
  const size_t w = width_, h = height_;
  if (g.packed) {
    // The targets' rows are the frame's own rows: luma, then the chroma rows after them.
    std::vector<uint8_t> luma;
    if (auto e = g.read(g.y)) return e;
    // The chroma read below refills rows, so the luma is moved out first, without a copy.
    luma.swap(g.rows);
    if (auto e = g.read(g.uv)) return e;
    // Resized once both reads have worked, which is what leaves the caller's buffer untouched on
    // failure. 1920 x 1080 gives 2073600 + 1036800 = 3110400 bytes.
    out.resize(w * h + w * (h / 2));
    std::memcpy(out.data(), luma.data(), w * h);
    std::memcpy(out.data() + w * h, g.rows.data(), w * (h / 2));
    // Hands the larger luma buffer back to rows, so the next frame's luma read finds enough room
    // and does not allocate it again.
    luma.swap(g.rows);
    return std::nullopt;
  }
  if (auto e = g.read(g.y)) return e;
  std::vector<uint8_t> luma(w * h);
  // Unpacked luma sits in the red byte of each four-byte texel. It is copied out before the chroma
  // read overwrites rows.
  for (size_t i = 0; i < w * h; ++i) luma[i] = g.rows[i * 4];
  if (auto e = g.read(g.uv)) return e;
  out.resize(w * h + w * (h / 2));
  std::memcpy(out.data(), luma.data(), luma.size());
  uint8_t* c = out.data() + w * h;
  // Cb is in red and Cr in green: texel 3 takes bytes 12 and 13 of rows and fills bytes 6 and 7 of
  // the chroma plane.
  for (size_t i = 0; i < (w / 2) * (h / 2); ++i) c[2 * i] = g.rows[i * 4], c[2 * i + 1] = g.rows[i * 4 + 1];
  return std::nullopt;
}

std::optional<std::string> GlesCompositor::render_thumb_readback(const std::vector<Part>& parts, uint32_t width,
                                                                 uint32_t height, std::vector<uint8_t>& out) {
  if (width == 0 || height == 0) return std::string("picture size must not be zero");
  Gl& g = *gl_;
  Gl::Current current(g);
  // Just one size is kept, so callers that alternate between two sizes cause a new target on each
  // call.
  if (!g.thumb || g.thumb->w != width || g.thumb->h != height) {
    if (g.thumb) free_target(*g.thumb);
    g.thumb = make_target(width, height);
    ++thumbs_made_;
  }
  // The parts are drawn anew at this size, not scaled down from the full frame. That works because
  // their rectangles are fractions of the output, and it leaves the program target alone.
  g.composite(*g.thumb, parts);
  if (auto e = g.read(*g.thumb)) return e;
  // A copy and not a swap, so rows keeps its storage for the next read-back.
  out = g.rows;
  return std::nullopt;
}

}  // namespace gles
