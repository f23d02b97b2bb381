#pragma once
// Pictures the program paints itself for the outputs that take them as bytes (the virtual camera, NDI
// outputs of other sources than Program): each name is an off-screen OpenGL texture that `render`
// paints with a Dear ImGui draw list and copies into a pixel buffer, and `read` hands out a finished
// copy one or more frames later without ever waiting for the GPU. Every entry keeps two copies in
// flight at most; a render that would overwrite a copy nobody read yet is dropped.
//
// Main thread only, with the interface's ImGui context and its GL context current (the same context
// for the whole life of an entry: clear() before the context goes).
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavonel::platform {

class TextureReadbackCache {
 public:
  // Draws the picture into `list` over (0, 0)-(size); the list starts with the font atlas as texture
  // and the picture's rectangle as clip rectangle.
  using Painter = std::function<void(ImDrawList* list, ImVec2 size)>;

  TextureReadbackCache() = default;
  TextureReadbackCache(const TextureReadbackCache&) = delete;
  TextureReadbackCache& operator=(const TextureReadbackCache&) = delete;
  ~TextureReadbackCache();

  // Paints a new picture of `name` at width x height from opaque black, as R, G, B, A (rgba) or B, G,
  // R, A bytes. Sizes below 16 either way paint nothing and make no entry. A new size or byte order
  // makes the entry's textures again (copies in flight are lost).
  void render(const std::string& name, int32_t width, int32_t height, bool rgba, const Painter& paint);
  // The oldest finished copy of `name`, consumed: bytes resized to width x height x 4, rows top first
  // with no gap. False, and the arguments untouched, while none is finished.
  bool read(const std::string& name, std::vector<uint8_t>& bytes, int32_t& width, int32_t& height);
  void erase(const std::string& name);
  // Every entry's GL objects released and the entries removed.
  void clear();
  bool has(const std::string& name) const { return entries_.count(name) != 0; }
  // Copies issued by every entry since the cache was made (clear keeps counting).
  uint64_t copiesIssued() const { return copiesIssued_; }

 private:
  struct Entry {
    int32_t width = 0, height = 0;
    bool rgba = false;
    unsigned texture = 0, framebuffer = 0;
    unsigned buffers[2] = {0, 0};  // pixel pack buffers the copies go to
    void* fences[2] = {nullptr, nullptr};
    bool pending[2] = {false, false};
    uint64_t issued[2] = {0, 0};
    int next = 0;
    void release();
  };
  std::map<std::string, Entry> entries_;
  uint64_t copiesIssued_ = 0;
};

}  // namespace tavonel::platform
