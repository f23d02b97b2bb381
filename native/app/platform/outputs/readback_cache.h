#pragma once
// Named off-screen pictures for the outputs that take Program as pixels (the virtual camera, NDI of
// other sizes). `render` makes a picture of the entry's size from a source picture; the result is
// readable from the next `render` of that entry on, so a reader never waits for the picture it just
// asked for: each entry keeps two copies and hands out the finished one. Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavonel::platform {

// A view of 8-bit pixels, 4 bytes a pixel, rows top first.
struct PixelsView {
  const uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  size_t rowBytes = 0;  // 0: width x 4
  bool bgra = false;
  bool empty() const { return pixels == nullptr || width <= 0 || height <= 0; }
};

struct ReadbackPicture {
  std::vector<uint8_t> pixels;  // width x height x 4, rows top first
  int32_t width = 0, height = 0;
  bool rgba = true;  // false: B, G, R, A
  uint64_t serial = 0;  // counts the entry's renders
};

class TextureReadbackCache {
 public:
  // Draws `source` (letterboxed over black when its shape differs) into the entry `name` at width x
  // height, as R8G8B8A8 (rgba) or B8G8R8A8. An empty source gives black. A new size or layout starts the
  // entry over. False for a size outside 2..7680 x 2..4320.
  bool render(const std::string& name, const PixelsView& source, int32_t width, int32_t height, bool rgba);
  // The entry's finished picture, or null while it has none (never waits).
  const ReadbackPicture* read(const std::string& name) const;
  void erase(const std::string& name);
  bool has(const std::string& name) const { return entries_.count(name) != 0; }

 private:
  struct Entry {
    ReadbackPicture copies[2];
    int drawn = -1;  // the copy that holds the newest picture
    int finished = -1;  // the copy handed out by read
    uint64_t renders = 0;
  };
  std::map<std::string, Entry> entries_;
};

// Scales `source` into `out` (w x h, 4 bytes a pixel, rows top first) with the picture's shape kept,
// black around it; `rgba` says the byte order wanted.
void paintPicture(const PixelsView& source, uint8_t* out, int32_t w, int32_t h, bool rgba);

}  // namespace tavonel::platform
