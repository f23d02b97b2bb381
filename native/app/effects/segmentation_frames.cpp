/*
 * Each frame passes through the due check, the read-back and the pixel conversion before it is
 * posted, and the source's entry in the shared table records the send for the next due check.
 */
#include "app/effects/segmentation_frames.h"

#include <nlohmann/json.hpp>

#include "app/session/input.h"

namespace tavonel::effects {

std::string segmentationReadKey(const std::string& sourceId) { return "bg:" + sourceId; }

void segmentationFrame(SegmentationSide& side, const Input& in, int64_t now) {
  if (!side.table) return;
  // The lookup creates the entry on a source's first call, even when the checks below return.
  renderer::SegmentationSource& source = side.table->sources[in.sourceId];
  if (!side.table->error.empty() || !side.rendererRunning || !renderer::segmentationDue(source, now, side.table->gapMs))
    return;
  // The picture the input's thumbnail shows: its own thumbnail key when it has one.
  const std::string& key = in.activeSourceId.empty() ? in.sourceId : in.activeSourceId;
  readback::ReadbackPicture pic;
  if (!side.read || !side.read(segmentationReadKey(in.sourceId), key, pic)) return;
  const std::vector<uint8_t> rgba = renderer::segmentationPixels(pic.pixels.data(), pic.width, pic.height, pic.bgra);
  if (rgba.empty()) return;
  if (side.post) side.post(renderer::segmentationPost(in.sourceId, rgba));
  // Reached only past the early returns: a picture that could not be read leaves the entry
  // unchanged, so the next call tries again.
  source.frameSent = true;
  source.lastFrameMs = now;
}

void segmentationOff(SegmentationSide& side, const std::string& sourceId) {
  if (side.rendererRunning && side.post) side.post(renderer::forgetPost(sourceId));
  // Dropped even when the renderer is not running, as is the table entry, so a source switched on
  // again starts from a new entry.
  if (side.forget) side.forget(segmentationReadKey(sourceId));
  if (side.table) side.table->sources.erase(sourceId);
}

}  // namespace tavonel::effects
