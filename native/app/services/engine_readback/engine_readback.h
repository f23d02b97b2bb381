#pragma once
// Pictures the engine draws, brought over for analysis without the frame ever waiting on them.
//
// The engine's pictures are shared-memory textures here, so a read-back is a copy out of shared memory.
// Both classes still answer one call late, as the device read-backs they stand for do: every call
// answers the copy the previous call with the same key (or object) made, and makes the next one. The
// first call after a size or format change therefore answers nothing.
//
//   CropReadbacks   a rectangle of a texture (an input's cell of the thumbnail atlas) at its own size,
//                   one double-buffered copy per key ("in..." inputs, "bg:" + source, "wr:" + input)
//   ScaledReadback  a texture or a box of it, halved down box-filtered to about the width asked for
//                   (the level rule: 1920x1080 gives 960x540 for 540, 480x270 for 480 and 256,
//                   240x135 for 160), double-buffered
//
// Accepted pixel formats: 87 and 91 (B, G, R, A), 28 and 29 (R, G, B, A); any other is refused.
// Main thread only. (The pictures the program paints itself for its outputs are read back by
// services/output_readback instead.)
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavonel {
struct ThumbnailView;
}

namespace tavonel::readback {

struct ReadbackPicture {
  std::vector<uint8_t> pixels;  // 4 bytes a pixel, rows packed
  int width = 0, height = 0;
  bool bgra = false;
};

// A texture's pixels as they are in memory now: what a read copies from.
struct TextureView {
  const uint8_t* data = nullptr;
  uint32_t width = 0, height = 0;
  uint32_t rowPitch = 0;
  uint32_t format = 0;
  bool empty() const { return data == nullptr; }
};

// The texture and the part of it (fractions: left, top, right, bottom) a thumbnail is; a thumbnail that
// comes as its own previews copy is an R, G, B, A texture of its own.
struct CellView {
  TextureView texture;
  float left = 0, top = 0, right = 1, bottom = 1;
};
CellView cellOf(const ThumbnailView& thumbnail);

// Whether a format is one of the four 8-bit orders, and which order it is.
bool acceptedFormat(uint32_t format);
bool bgraFormat(uint32_t format);

class CropReadbacks {
 public:
  // True when out holds the previous copy of this key.
  bool read(const std::string& key, const CellView& picture, ReadbackPicture& out);
  void erase(const std::string& key);
  void clear();
  bool has(const std::string& key) const { return entries_.count(key) != 0; }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::vector<uint8_t> copies[2];
    bool ready[2] = {false, false};
    int width = 0, height = 0;
    uint32_t format = 0;
    int next = 0;
  };
  std::map<std::string, Entry> entries_;
};

class ScaledReadback {
 public:
  struct Box {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  // maxWidth: the width wanted at least; box (pixels of the texture) limits the area, null: all of it.
  bool read(const TextureView& view, int maxWidth, ReadbackPicture& out, const Box* box = nullptr);
  void release();
  int level() const { return level_; }

  // The mip level read for an area: one level down while the next is at least maxWidth wide and 8 high.
  static int chooseLevel(int width, int height, int maxWidth);

 private:
  std::vector<uint8_t> copies_[2];
  bool ready_[2] = {false, false};
  int next_ = 0;
  int width_ = 0, height_ = 0;
  uint32_t format_ = 0;
  int level_ = 0, readWidth_ = 0, readHeight_ = 0;
  std::vector<uint8_t> work_;  // the area and its halvings, reused from call to call
};

}  // namespace tavonel::readback
