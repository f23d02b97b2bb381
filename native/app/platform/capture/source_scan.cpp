/*
 * Lists capture sources on a detached thread and hands them to the page through a shared
 * ScanFound. startSourceScan creates that object, scanCaptureSources fills it in one locked step,
 * and collectSourceScan moves it out once done is set. The scan lock is taken before the result
 * lock, and the page side takes only the result lock, so it does not wait for a listing.
 */
#include "app/platform/capture/source_scan.h"

#include <mutex>
#include <thread>

namespace tavonel::platform {
namespace {

// Held by a scan for its whole run: one scan lists at a time, in all pages together.
std::mutex& scanLock() {
  static std::mutex m;
  return m;
}
// Guards every ScanFound's lists and done flag; held only to store or take a result.
std::mutex& resultLock() {
  static std::mutex m;
  return m;
}

constexpr int32_t kThumbWidth = 480, kThumbHeight = 270;

}  // namespace

SourceListers machineListers(const std::string& ffmpeg) {
  SourceListers l;
  l.screens = [] { return listScreens(kThumbWidth, kThumbHeight); };
  l.windows = [] { return listWindows(kThumbWidth, kThumbHeight); };
  // ffmpeg is captured by value because the listers are copied into a thread that runs on after
  // this call.
  l.microphones = [ffmpeg] { return listAudioInputs(ffmpeg); };
  l.cameras = [] { return listVideoDevices(); };
  return l;
}

void scanCaptureSources(const std::shared_ptr<ScanFound>& found, bool wantScreens, bool wantWindows,
                        const SourceListers& listers) {
  std::lock_guard<std::mutex> scanning(scanLock());
  // The slow listing goes into a local object, so resultLock is needed only for the final move. An
  // empty lister leaves its list empty.
  ScanFound local;
  if (wantScreens && listers.screens) local.screens = listers.screens();
  if (wantWindows && listers.windows) local.windows = listers.windows();
  if (listers.microphones) local.microphones = listers.microphones();
  if (listers.cameras) local.cameras = listers.cameras();
  // Set before the move, so the lists and the flag reach the page together.
  local.done = true;
  std::lock_guard<std::mutex> storing(resultLock());
  *found = std::move(local);
}

bool startSourceScan(std::shared_ptr<ScanFound>& pending, bool wantScreens, bool wantWindows,
                     const SourceListers& listers) {
  if (pending) return false;
  pending = std::make_shared<ScanFound>();
  // The thread holds its own reference: when the page drops pending, the result lives on until the
  // scan has stored it.
  std::thread([found = pending, wantScreens, wantWindows, listers] {
    scanCaptureSources(found, wantScreens, wantWindows, listers);
  }).detach();
  return true;
}

bool collectSourceScan(std::shared_ptr<ScanFound>& pending, ScanFound& out) {
  if (!pending) return false;
  {
    std::lock_guard<std::mutex> taking(resultLock());
    if (!pending->done) return false;
    // Safe to move from, because a scan writes its result once and done was seen under the same
    // lock.
    out = std::move(*pending);
  }
  pending.reset();
  return true;
}

void fillFoundSources(std::vector<FoundSource>& list, const std::vector<CaptureSource>& items,
                      const MakeTexture& makeTexture, const ReleaseTexture& releaseTexture) {
  // The handles live only in these entries, so they are released before the list is cleared. 0
  // stands for no texture.
  if (releaseTexture)
    for (const FoundSource& e : list) {
      if (e.thumbnail) releaseTexture(e.thumbnail);
      if (e.icon) releaseTexture(e.icon);
    }
  list.clear();
  for (const CaptureSource& item : items) {
    FoundSource e;
    e.id = item.id;
    e.label = item.name;
    // Without picture data the handle stays 0, while the size is filled in regardless.
    if (!item.thumb.empty() && makeTexture) e.thumbnail = makeTexture(item.thumb, item.thumbWidth, item.thumbHeight);
    e.width = item.thumbWidth;
    e.height = item.thumbHeight;
    if (!item.icon.empty() && makeTexture) e.icon = makeTexture(item.icon, item.iconWidth, item.iconHeight);
    list.push_back(std::move(e));
  }
}

}  // namespace tavonel::platform
