/*
 * Paints named pictures into off-screen textures and brings their pixels to the CPU without
 * stalling the frame. render() finds or rebuilds the entry, draws a hand-built ImGui list into its
 * framebuffer and starts a copy into one of two pixel buffers. read() later takes the older
 * pending copy once its fence has passed, maps it and hands it out with the rows flipped. The two
 * meet only in the entry's slot state: render() marks a slot pending, read() frees it. Both go
 * through one table of GL entry points that is loaded on first use.
 */
#include "app/platform/outputs/readback_cache.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstring>

namespace tavonel::platform {

namespace {

// Writes the pointer even when the lookup fails, so a missing function ends up null.
template <typename F>
bool loadProc(F& f, const char* name) {
  f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return f != nullptr;
}

// The entry points past OpenGL 1.x, through the window system. Fences are optional: without them a
// copy counts as finished a frame after it was issued, and mapping it may then wait a moment.
struct Gl {
  bool tried = false, ok = false;
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLGENBUFFERSPROC genBuffers = nullptr;
  PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
  PFNGLBINDBUFFERPROC bindBuffer = nullptr;
  PFNGLBUFFERDATAPROC bufferData = nullptr;
  PFNGLMAPBUFFERRANGEPROC mapBufferRange = nullptr;
  PFNGLUNMAPBUFFERPROC unmapBuffer = nullptr;
  PFNGLFENCESYNCPROC fenceSync = nullptr;
  PFNGLCLIENTWAITSYNCPROC clientWaitSync = nullptr;
  PFNGLDELETESYNCPROC deleteSync = nullptr;
  // The first call decides for the rest of the process: success or failure is remembered and the
  // lookups are not repeated. It therefore belongs after the GL context has been made.
  bool load() {
    if (tried) return ok;
    tried = true;
    ok = loadProc(genFramebuffers, "glGenFramebuffers") && loadProc(deleteFramebuffers, "glDeleteFramebuffers") &&
         loadProc(bindFramebuffer, "glBindFramebuffer") &&
         loadProc(framebufferTexture2D, "glFramebufferTexture2D") &&
         loadProc(checkFramebufferStatus, "glCheckFramebufferStatus") && loadProc(genBuffers, "glGenBuffers") &&
         loadProc(deleteBuffers, "glDeleteBuffers") && loadProc(bindBuffer, "glBindBuffer") &&
         loadProc(bufferData, "glBufferData") && loadProc(mapBufferRange, "glMapBufferRange") &&
         loadProc(unmapBuffer, "glUnmapBuffer");
    // The three fence functions count only together. Clearing fenceSync is enough to turn fences
    // off, because render() creates them only through it and read() waits only on a fence that
    // exists.
    if (!loadProc(fenceSync, "glFenceSync") || !loadProc(clientWaitSync, "glClientWaitSync") ||
        !loadProc(deleteSync, "glDeleteSync"))
      fenceSync = nullptr;
    return ok;
  }
};

Gl& gl() {
  static Gl g;
  return g;
}

// Takes the slot by reference so that it is null afterwards and the same fence cannot be deleted
// twice.
void dropFence(void*& fence) {
  if (fence && gl().deleteSync) gl().deleteSync(static_cast<GLsync>(fence));
  fence = nullptr;
}

// What a render changes of the context's state beyond what ImGui's renderer puts back itself.
struct SavedState {
  GLint drawFramebuffer = 0, readFramebuffer = 0, packBuffer = 0, texture = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  GLint packAlignment = 4, packRowLength = 0;
  GLfloat clear[4] = {0, 0, 0, 0};
  GLboolean scissor = GL_FALSE;
  // Build this only after gl().load() has succeeded: the destructor calls the loaded functions
  // without checking them.
  SavedState() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &packRowLength);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
  }
  // Runs on every way out of render(), the failed build included. Draw and read framebuffers are
  // put back separately, since binding GL_FRAMEBUFFER replaces both and the caller may have had
  // two different ones.
  ~SavedState() {
    gl().bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    gl().bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    gl().bindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    else glDisable(GL_SCISSOR_TEST);
  }
};

}  // namespace

// Leaves size and byte order as they are; the zeroed texture is what makes the next render() build
// the entry again. Works on a partly built entry too, as each object is checked or, for a zero
// buffer name, ignored by GL.
void TextureReadbackCache::Entry::release() {
  Gl& g = gl();
  if (framebuffer && g.deleteFramebuffers) g.deleteFramebuffers(1, &framebuffer);
  if (texture) glDeleteTextures(1, &texture);
  if ((buffers[0] || buffers[1]) && g.deleteBuffers) g.deleteBuffers(2, buffers);
  for (void*& f : fences) dropFence(f);
  framebuffer = texture = 0;
  buffers[0] = buffers[1] = 0;
  pending[0] = pending[1] = false;
}

// With entries left this calls GL and needs the context; after an earlier clear() it calls
// nothing.
TextureReadbackCache::~TextureReadbackCache() { clear(); }

void TextureReadbackCache::render(const std::string& name, int32_t width, int32_t height, bool rgba,
                                  const Painter& paint) {
  // These checks come before the map lookup, so a refused request leaves no empty entry behind.
  if (width < 16 || height < 16 || !ImGui::GetCurrentContext() || !gl().load()) return;
  Gl& g = gl();
  Entry& e = entries_[name];
  // Must be taken before the first bind below, or the entry's own objects would be restored as the
  // caller's.
  const SavedState saved;
  if (e.width != width || e.height != height || e.rgba != rgba || !e.texture) {
    e.release();
    e.width = width, e.height = height, e.rgba = rgba;
    // Clears errors left by earlier GL code; otherwise the check after the allocations would blame
    // them on this entry.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &e.texture);
    glBindTexture(GL_TEXTURE_2D, e.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g.genFramebuffers(1, &e.framebuffer);
    g.bindFramebuffer(GL_FRAMEBUFFER, e.framebuffer);
    g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, e.texture, 0);
    const bool complete = g.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    g.genBuffers(2, e.buffers);
    for (GLuint b : e.buffers) {
      g.bindBuffer(GL_PIXEL_PACK_BUFFER, b);
      // Both byte orders take 4 bytes a pixel: 1920 x 1080 needs 8,294,400. The cast comes first
      // so that the product is computed in the wider type.
      g.bufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(width) * height * 4, nullptr, GL_STREAM_READ);
    }
    // The entry stays with its new size and no textures: the next request tries again.
    if (!complete || glGetError() != GL_NO_ERROR) {
      e.release();
      return;
    }
  }
  // Slots are used in turn and read oldest first, so a pending next slot means the other is
  // pending too. Checking here also spares the painter call for a dropped picture.
  if (e.pending[e.next]) return;  // both copies are still unread: this picture is dropped

  // The list belongs to no ImGui window or frame, so its reset, first texture and clip rectangle
  // are set by hand. The font atlas also holds the white pixel that plain shapes are drawn with.
  ImDrawList list(ImGui::GetDrawListSharedData());
  list._ResetForNewFrame();
  list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  list.PushClipRect(ImVec2(0, 0), ImVec2(static_cast<float>(width), static_cast<float>(height)), false);
  if (paint) paint(&list, ImVec2(static_cast<float>(width), static_cast<float>(height)));
  list.PopClipRect();
  list.PopTextureID();
  // Removes the empty command the pops may leave at the end; the totals are taken after it.
  list._PopUnusedDrawCmd();
  ImDrawList* lists[] = {&list};
  ImDrawData data;
  data.Valid = true;
  data.CmdListsCount = 1;
  data.CmdLists = lists;
  data.TotalVtxCount = list.VtxBuffer.Size;
  data.TotalIdxCount = list.IdxBuffer.Size;
  data.DisplayPos = ImVec2(0, 0);
  data.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  data.FramebufferScale = ImVec2(1, 1);

  g.bindFramebuffer(GL_FRAMEBUFFER, e.framebuffer);
  glViewport(0, 0, width, height);
  // glClear obeys the scissor, so one left on would keep part of the previous picture.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(&data);

  // The copy goes into a pixel buffer: the read waits for nothing, and the frame does not either.
  const int slot = e.next;
  g.bindBuffer(GL_PIXEL_PACK_BUFFER, e.buffers[slot]);
  // With these two settings each row is exactly width x 4 bytes, the layout read() counts on.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // With a pack buffer bound, the null pointer means offset 0 in that buffer. The source is the
  // entry's framebuffer, still bound from the painting.
  glReadPixels(0, 0, width, height, rgba ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  dropFence(e.fences[slot]);
  if (g.fenceSync) e.fences[slot] = g.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  e.pending[slot] = true;
  // The running number tells read() which of two pending copies is older.
  e.issued[slot] = ++copiesIssued_;
  e.next = 1 - slot;
}

bool TextureReadbackCache::read(const std::string& name, std::vector<uint8_t>& bytes, int32_t& width,
                                int32_t& height) {
  const auto it = entries_.find(name);
  if (it == entries_.end() || !gl().load()) return false;
  Entry& e = it->second;
  int slot = -1;
  // With issued numbers {5, 4} slot 1 is taken first, so pictures come out in the order they were
  // painted.
  if (e.pending[0] && e.pending[1]) slot = e.issued[1] < e.issued[0] ? 1 : 0;
  else if (e.pending[0]) slot = 0;
  else if (e.pending[1]) slot = 1;
  if (slot < 0) return false;
  Gl& g = gl();
  if (e.fences[slot]) {
    // A timeout of 0 only asks for the state. The flush bit makes sure the fence has been sent to
    // the GPU, as an unsent one might never signal.
    const GLenum state = g.clientWaitSync(static_cast<GLsync>(e.fences[slot]), GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (state == GL_TIMEOUT_EXPIRED) return false;  // still on its way: a later read takes it
    dropFence(e.fences[slot]);
    // The copy is given up: left pending, the slot would be tried again on each read and block
    // later renders.
    if (state == GL_WAIT_FAILED) {
      e.pending[slot] = false;
      return false;
    }
  }
  // Freed before the mapping, so a copy that cannot be mapped is lost and not retried.
  e.pending[slot] = false;
  const size_t row = static_cast<size_t>(e.width) * 4;
  GLint before = 0;
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &before);
  g.bindBuffer(GL_PIXEL_PACK_BUFFER, e.buffers[slot]);
  const auto* mapped = static_cast<const uint8_t*>(
      g.mapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(row * e.height), GL_MAP_READ_BIT));
  bool ok = false;
  if (mapped) {
    // GL's rows run bottom to top.
    bytes.resize(row * e.height);
    // With a height of 3, output row 0 comes from mapped row 2 and row 2 from mapped row 0.
    for (int32_t y = 0; y < e.height; ++y)
      std::memcpy(bytes.data() + row * y, mapped + row * (e.height - 1 - y), row);
    g.unmapBuffer(GL_PIXEL_PACK_BUFFER);
    width = e.width;
    height = e.height;
    ok = true;
  }
  g.bindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(before));
  return ok;
}

// Release comes first because Entry has no destructor that frees its GL objects; dropping it from
// the map alone would leak them.
void TextureReadbackCache::erase(const std::string& name) {
  const auto it = entries_.find(name);
  if (it == entries_.end()) return;
  it->second.release();
  entries_.erase(it);
}

void TextureReadbackCache::clear() {
  for (auto& [name, e] : entries_) e.release();
  entries_.clear();
}

}  // namespace tavonel::platform
