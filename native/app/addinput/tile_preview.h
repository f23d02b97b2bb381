#pragma once
// Pictures of the camera tiles: the live view of a camera the show already has open, else the latest
// still of the page's one grab worker (TilePreviews: one grab at a time, a key never queued twice).
//
//   makeTilePreviews (grab)  the stills and their worker, which calls `grab` (tests: instead of the camera)
//   tilePreview              the tile with its picture for this frame (main thread); a page without
//                            previews shows none
//   requestPreviewGrab       queues a still of "camera:<name>"
//   releasePreviewStills     the page's results are dropped: textures go, fresh grabs are wanted
//   grabCameraStill          one frame of a camera through ffmpeg, letterboxed into the box (RGBA)
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/addinput/add_input.h"
#include "app/platform/capture/capture_sources.h"

namespace tavonel::addinput {

struct PreviewStill {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  double last = -1;  // -1 never grabbed or reset, -2 a grab just ended, else when a tile first saw it
  bool queued = false;
  int32_t grabs = 0;   // grabs that delivered a picture
  uint64_t texture = 0;
  int32_t shown = 0;   // `grabs` when the texture was made
};

using StillGrab = std::function<platform::RgbaImage(const std::string& cameraName, int32_t maxWidth, int32_t maxHeight)>;

platform::RgbaImage grabCameraStill(const std::string& cameraName, int32_t maxWidth, int32_t maxHeight);
std::shared_ptr<TilePreviews> makeTilePreviews(StillGrab grab = grabCameraStill);
PreviewStill previewStill(TilePreviews& previews, const std::string& key);
void requestPreviewGrab(const std::shared_ptr<TilePreviews>& previews, const std::string& key,
                        const std::string& address);
// The part of a view's texture its picture covers when fitted whole into a frame of that size.
void fitRegion(const ui::SourceView& view, int32_t frameWidth, int32_t frameHeight, float uv[4]);
FoundSource tilePreview(const AddInputPage& state, PageContext& ctx, const FoundSource& tile, double now);
void releasePreviewStills(TilePreviews& previews, PageContext& ctx);

}  // namespace tavonel::addinput
