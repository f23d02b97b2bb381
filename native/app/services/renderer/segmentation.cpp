/*
 * Spaces out, shrinks and packs the pictures for the person segmenter, then passes its masks on to
 * the engine. segmentationPixels makes the small RGBA copy that segmentationPost wraps.
 * BackgroundMasks ties the steps together: takeMasks clears a source's frameSent when an answer
 * comes, which lets segmentationDue allow the next picture, and paceSegmentation moves gapMs with
 * the late ticks. Nothing here sets lastFrameMs or turns frameSent on, so the caller that posts a
 * picture has to.
 */
#include "app/services/renderer/segmentation.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "sys/base64.h"

namespace tavonel::renderer {

using nlohmann::json;

// Both the script and the model must be there. The error_code overloads make an unreadable folder
// count as not installed instead of throwing.
bool segmenterInstalled(const std::string& pagesFolder) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(pagesFolder) / "selfie_segmentation.js", ec) &&
         std::filesystem::is_regular_file(std::filesystem::path(pagesFolder) / "selfie_segmentation_landscape.tflite", ec);
}

bool segmentationDue(const SegmentationSource& s, int64_t nowMs, int64_t gapMs) {
  if (s.lastFrameMs < 0) return true;
  const int64_t since = nowMs - s.lastFrameMs;
  if (since < gapMs) return false;
  // An unanswered picture holds its source back only until kSegmentationWaitMs has passed, so one
  // lost answer can't stop the masks for good.
  return !s.frameSent || since >= kSegmentationWaitMs;
}

void paceSegmentation(BackgroundMasks& table, int64_t events, int64_t late) {
  // Without this check, seeing the same count again on a later call would double the gap a second
  // time for one report.
  if (events == table.statsSeen) return;
  table.statsSeen = events;
  const int64_t was = table.gapMs;
  // The way back halves the remaining distance, rounded up, so it lands exactly on
  // kSegmentationGapMs: from 3 ms above it to 1, then 0. A negative late leaves the gap alone.
  if (late > 0) table.gapMs = std::min(table.gapMs * 2, kSegmentationSlowestGapMs);
  else if (late == 0) table.gapMs -= (table.gapMs - kSegmentationGapMs + 1) / 2;
  // Said at most once a minute: on a machine at its limit the pace changes every few seconds.
  if (table.sources.empty() || std::abs(events - table.pacedLogAt) < 60) return;
  if (was == kSegmentationGapMs && table.gapMs > was) {
    logInfo("background: person masks come less often while Program has late ticks");
    table.pacedLogAt = events;
  } else if (was > kSegmentationGapMs && table.gapMs == kSegmentationGapMs) {
    logInfo("background: person masks back to every frame the segmenter can give");
    table.pacedLogAt = events;
  }
}

// Rows in px must be packed, width * 4 bytes each. Each output pixel averages 2 x 2 sample points,
// so the cost doesn't grow with the picture.
std::vector<uint8_t> segmentationPixels(const uint8_t* px, int width, int height, bool bgra) {
  std::vector<uint8_t> out;
  if (!px || width <= 0 || height <= 0) return out;
  constexpr int gw = kSegmentationWidth * 2, gh = kSegmentationHeight * 2;
  auto column = [&](int gx) { return std::min(width - 1, static_cast<int>(int64_t(gx) * width / gw)); };
  auto row = [&](int gy) { return std::min(height - 1, static_cast<int>(int64_t(gy) * height / gh)); };
  const int r = bgra ? 2 : 0, b = bgra ? 0 : 2;
  out.resize(size_t(kSegmentationWidth) * kSegmentationHeight * 4);
  for (int y = 0; y < kSegmentationHeight; ++y) {
    const uint8_t* rows[2] = {px + size_t(row(2 * y)) * width * 4, px + size_t(row(2 * y + 1)) * width * 4};
    for (int x = 0; x < kSegmentationWidth; ++x) {
      const int cols[2] = {column(2 * x), column(2 * x + 1)};
      int sum[3] = {0, 0, 0};
      for (const uint8_t* line : rows)
        for (int c : cols) {
          const uint8_t* p = line + size_t(c) * 4;
          sum[0] += p[r];
          sum[1] += p[1];
          sum[2] += p[b];
        }
      uint8_t* o = out.data() + (size_t(y) * kSegmentationWidth + x) * 4;
      // Adding 2 rounds to nearest: 10, 11, 11, 11 sum to 43 and give 11, not 10.
      for (int k = 0; k < 3; ++k) o[k] = static_cast<uint8_t>((sum[k] + 2) / 4);
      o[3] = 255;
    }
  }
  return out;
}

json segmentationPost(const std::string& key, const std::vector<uint8_t>& rgba) {
  return {{"type", "bg-seg"},
          {"key", key},
          {"w", kSegmentationWidth},
          {"h", kSegmentationHeight},
          {"data", sys::base64Encode(rgba.data(), rgba.size())}};
}

json forgetPost(const std::string& key) { return {{"type", "bg-forget"}, {"key", key}}; }

void takeMasks(BackgroundMasks& table, const std::vector<json>& masks, const std::function<void(const json&)>& send,
               Notices& notices) {
  // Each source's newest usable mask of the frame goes to the engine, and only that one: an older one
  // would only be replaced there before any picture used it.
  std::vector<std::pair<std::string, const json*>> newest;
  for (const json& m : masks) {
    if (!m.is_object()) continue;
    const std::string key = jsonStringOr(m, "key", "");
    auto it = table.sources.find(key);
    // Done before the answer is looked at, so an error or an unusable mask also frees the source
    // for its next picture.
    if (it != table.sources.end()) it->second.frameSent = false;
    if (!m.contains("error")) {
      const int64_t w = jsonInt(m, "w", 0);
      if (w > 0) table.started = true;
      if (it == table.sources.end() || w <= 0) continue;
      if (!it->second.firstMaskLogged) {
        it->second.firstMaskLogged = true;
        logInfo("background: the first person mask for " + key);
      }
      if (!m.contains("data") || !m["data"].is_string()) continue;
      auto same = std::find_if(newest.begin(), newest.end(), [&](const auto& n) { return n.first == key; });
      if (same == newest.end()) newest.emplace_back(key, &m);
      else same->second = &m;
      continue;
    }
    if (!table.error.empty()) continue;
    table.error = jsonStringOr(m, "error", "the segmenter could not start");
    // An empty text would leave table.error empty, and each further error would raise the notice
    // again.
    if (table.error.empty()) table.error = "the segmenter could not start";
    logWarn("background blur: " + table.error);
    Notice n;
    n.level = 2;
    n.title = "Background blur is not available";
    n.body = table.error;
    n.seconds = 8;
    postNotice(notices, n);
  }
  // Without an engine the masks are dropped, but the sources are already freed and the error
  // already told.
  if (!send) return;
  for (const auto& [key, m] : newest)
    send({{"cmd", "source_bg_mask"}, {"id", key}, {"w", jsonInt(*m, "w", 0)}, {"h", jsonInt(*m, "h", 0)}, {"data", (*m)["data"]}});
}

}  // namespace tavonel::renderer
