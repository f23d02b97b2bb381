#pragma once
// Person masks for background blur and skin touch-up. The effects step posts small copies of the pictures
// of inputs with background blur to the renderer ("bg-seg"), whose segmentation page answers each with the
// person mask; the renderer section hands the masks on to the engine ("source_bg_mask"). Both work on
// one table, kept by the renderer section and shared through it:
//
//   BackgroundMasks               per engine source with an active background: is a frame out, and when
//                                 it went; and the segmenter's start error (no frames while one is kept)
//   segmentationDue (source, now) a frame may go: a gap after the last (66 ms while Program keeps its
//                                 ticks), and its mask back or 1 s gone
//   paceSegmentation (...)        the gap, from the engine's one-second statistics: the masks come less
//                                 often while Program has late ticks, so the segmenter gives way first
//   segmentationPixels (...)      the 256 x 144 RGBA frame of a read-back picture
//   segmentationPost / forgetPost the two messages to the renderer's program view
//   takeMasks (...)               the renderer's "bgmask" answers of one frame: each source's newest
//                                 mask to the engine, the start error said once
//   segmenterInstalled (folder)   the segmenter's files are beside the renderer's pages (the build
//                                 fetched them); whether it runs shows once it answers (started, error)
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/notice.h"

namespace tavonel::renderer {

inline constexpr int kSegmentationWidth = 256, kSegmentationHeight = 144;
inline constexpr int64_t kSegmentationGapMs = 66;
inline constexpr int64_t kSegmentationWaitMs = 1000;
inline constexpr int64_t kSegmentationSlowestGapMs = 1000;

struct SegmentationSource {
  bool frameSent = false;  // a frame is out and its mask has not come back
  int64_t lastFrameMs = -1;  // steady ms; -1 before the first
  bool firstMaskLogged = false;
};

struct BackgroundMasks {
  std::map<std::string, SegmentationSource> sources;  // by engine source id
  std::string error;                                  // the segmenter could not start: why
  bool started = false;                               // the segmenter has answered with a mask this run
  // The gap after each mask, and the engine statistics it was last paced by (their count).
  int64_t gapMs = kSegmentationGapMs;
  int64_t statsSeen = 0;
  int64_t pacedLogAt = -60;  // the statistics at which a change of pace was last logged
};

bool segmentationDue(const SegmentationSource& source, int64_t nowMs, int64_t gapMs = kSegmentationGapMs);

// Paces the frames by the engine's newest one-second statistics (the `events`-th, with its late ticks):
// after a second with a late tick the gap doubles, up to a second; after a second with none it comes
// back half the way to kSegmentationGapMs. The same statistics twice change nothing.
void paceSegmentation(BackgroundMasks& table, int64_t events, int64_t late);
bool segmenterInstalled(const std::string& pagesFolder);

// Each output pixel the mean of 2 x 2 samples of a 512 x 288 grid laid over the picture (sample
// positions held inside it), red and blue swapped from a B, G, R, A picture, alpha 255. Rows of `width`
// pixels, packed. Empty for an empty picture.
std::vector<uint8_t> segmentationPixels(const uint8_t* pixels, int width, int height, bool bgra);

nlohmann::json segmentationPost(const std::string& key, const std::vector<uint8_t>& rgba);
nlohmann::json forgetPost(const std::string& key);

// `send` is empty while the engine is not ready.
void takeMasks(BackgroundMasks& table, const std::vector<nlohmann::json>& masks,
               const std::function<void(const nlohmann::json&)>& send, Notices& notices);

}  // namespace tavonel::renderer
