#pragma once
// The add-input pages' scan of what can be captured: the lists are slow to make (every screen and
// window is grabbed), so a background thread makes them while the page goes on drawing and the page
// collects the result on a later frame.
//
//   startSourceScan (pending, screens, windows)   starts a scan unless one is pending; the thread and
//                                                 the page share the result, so a page may close while
//                                                 its scan runs
//   collectSourceScan (pending, out)              once the scan is done: moves its lists out, drops the
//                                                 pending result, true
//   fillFoundSources (list, items, make, release) a page's tiles from scanned screens or windows,
//                                                 releasing the textures of the entries it replaces
//
// One scan lists at a time, program-wide; microphones and cameras are listed by every scan, screens
// and windows only when asked for. The page side runs on the interface thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/capture/capture_sources.h"

namespace tavonel::platform {

struct ScanFound {
  std::vector<CaptureSource> screens;
  std::vector<CaptureSource> windows;
  std::vector<std::string> microphones;
  std::vector<std::string> cameras;
  bool done = false;
};

// Where a scan gets its lists; the defaults read this machine (thumbnails fit 480 by 270).
struct SourceListers {
  std::function<std::vector<CaptureSource>()> screens;
  std::function<std::vector<CaptureSource>()> windows;
  std::function<std::vector<std::string>()> microphones;
  std::function<std::vector<std::string>()> cameras;
};
SourceListers machineListers(const std::string& ffmpeg);

// The thread body: waits for any other scan, lists, stores the result as done.
void scanCaptureSources(const std::shared_ptr<ScanFound>& found, bool wantScreens, bool wantWindows,
                        const SourceListers& listers);
// False (and nothing started) while `pending` holds a scan.
bool startSourceScan(std::shared_ptr<ScanFound>& pending, bool wantScreens, bool wantWindows,
                     const SourceListers& listers);
bool collectSourceScan(std::shared_ptr<ScanFound>& pending, ScanFound& out);

// One tile of the found screens, windows or cameras.
struct FoundSource {
  std::string id;
  std::string label;
  std::string detail;
  std::string audio;
  std::string previewSource;
  std::string address;  // a network source's address, as its finder reports it
  uint64_t thumbnail = 0;
  uint64_t icon = 0;
  int32_t width = 0, height = 0;
  float uvMin[2] = {0, 0};
  float uvMax[2] = {1, 1};
};

using MakeTexture = std::function<uint64_t(const std::vector<uint8_t>& rgba, int32_t width, int32_t height)>;
using ReleaseTexture = std::function<void(uint64_t texture)>;

void fillFoundSources(std::vector<FoundSource>& list, const std::vector<CaptureSource>& items,
                      const MakeTexture& makeTexture, const ReleaseTexture& releaseTexture);

}  // namespace tavonel::platform
