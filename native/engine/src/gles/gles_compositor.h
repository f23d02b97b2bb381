#pragma once
// The engine's second compositor: the reduced composite pass on a GPU through OpenGL ES 3, reached through
// EGL with no window (on a machine without a GPU, Mesa's software rasteriser stands in). Each part puts
// one layer into a rectangle of the output with an opacity and an optional linear wipe; layers are RGBA
// pictures or two-plane NV12 frames uploaded from memory. Results leave the GPU only by read-back: NV12
// frames at the output size and RGBA pictures at any size.
//
// The context is made current on the calling thread for each operation and released after it, so the
// compositor can be used from any thread, one at a time (the compositor slot's mutex).
//
//   GlesCompositor::make(width, height)      the compositor, or the reason it cannot be had
//   probe_adapter(path)                      the GPU self-test of `tavonel-engine --selftest-gpu <path>`
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sys/result.h"

namespace gles {

// One part of a composite: the layer slot, its rectangle in output space (x, y, w, h, 0..1, y down), its
// opacity and its wipe (dx, dy, progress, softness; off when the progress is below 0).
struct Part {
  uint64_t slot = 0;
  float dst[4] = {0, 0, 1, 1};
  float opacity = 1;
  float wipe[4] = {0, 0, -1, 0};
};

// The most parts one composite draws; parts on empty slots do not count.
inline constexpr size_t kMaxParts = 16;

class GlesCompositor {
 public:
  static sys::Result<std::unique_ptr<GlesCompositor>> make(uint32_t width, uint32_t height);
  ~GlesCompositor();
  GlesCompositor(const GlesCompositor&) = delete;
  GlesCompositor& operator=(const GlesCompositor&) = delete;

  // The adapter's name as the GPU reports it through EGL, and the back end: "llvmpipe (...) (OpenGL ES)".
  const std::string& description() const { return description_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // Layer slots. The pictures are tightly packed unless a pitch is given: RGBA rows of 4 x width bytes;
  // NV12 as width x height luma bytes, then height / 2 rows of width bytes of Cb, Cr pairs. A slot keeps
  // its textures while the size and kind stay the same.
  void upload_rgba(uint64_t slot, const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t pitch = 0);
  void upload_nv12(uint64_t slot, const uint8_t* y, uint32_t y_pitch, const uint8_t* uv, uint32_t uv_pitch,
                   uint32_t width, uint32_t height);
  void release_layer(uint64_t slot);
  bool has_layer(uint64_t slot) const;
  // How many times a slot's textures were made (tests see reuse by it).
  uint64_t layers_made() const { return layers_made_; }

  // Composes the parts at the output size over opaque black and reads back one packed NV12 frame. The
  // caller's buffer keeps its storage; on failure it is left as it was.
  std::optional<std::string> render_readback(const std::vector<Part>& parts, std::vector<uint8_t>& out);
  // Composes the parts at width x height over opaque black and reads back height rows of RGBA.
  std::optional<std::string> render_thumb_readback(const std::vector<Part>& parts, uint32_t width, uint32_t height,
                                                   std::vector<uint8_t>& out);
  // How many times the picture read-back target was made.
  uint64_t thumb_targets_made() const { return thumbs_made_; }

 private:
  GlesCompositor() = default;
  struct Gl;
  std::unique_ptr<Gl> gl_;
  std::string description_;
  uint32_t width_ = 0, height_ = 0;
  uint64_t layers_made_ = 0, thumbs_made_ = 0;
};

// The GPU self-test: composes and reads back a known 720p picture 30 times, times a 1080p upload and
// render, prints four lines on `out` (failures on `err`) and writes the 720p NV12 frame to `path`.
// Returns the exit code: 0 when every step worked.
int probe_adapter(const std::string& path, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace gles
