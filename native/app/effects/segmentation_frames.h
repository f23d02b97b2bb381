#pragma once
// The segmentation frames of inputs with background blur or touch-up, one frame step at a time: a small
// copy of an input's picture goes to the renderer's segmenter whenever one is due, and when its
// background goes off the renderer is told to forget it and its read-back and state go. The effects step
// calls these from its background pass (FxSyncFrame::backgroundOn and backgroundOff).
//
//   SegmentationSide   what the step works with: the masks' table, whether the renderer runs, how to post
//                      to its program view, and the read-back of an input's picture by key
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/services/engine_readback/engine_readback.h"
#include "app/services/renderer/renderer.h"

namespace tavonel {

struct Input;

namespace effects {

struct SegmentationSide {
  renderer::BackgroundMasks* table = nullptr;
  bool rendererRunning = false;
  std::function<void(const nlohmann::json&)> post;
  // Reads the engine's picture under `pictureKey` into the read-back kept as `readKey`; false while there
  // is none yet.
  std::function<bool(const std::string& readKey, const std::string& pictureKey, readback::ReadbackPicture&)> read;
  std::function<void(const std::string& readKey)> forget;
};

// The read-back key of a source's segmentation frames: "bg:" + the source id.
std::string segmentationReadKey(const std::string& sourceId);

void segmentationFrame(SegmentationSide& side, const Input& input, int64_t nowMs);
void segmentationOff(SegmentationSide& side, const std::string& sourceId);

}  // namespace effects
}  // namespace tavonel
