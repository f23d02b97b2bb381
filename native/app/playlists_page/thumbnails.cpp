/*
 * Turns a clip's path into a texture over several drawings of the page. The first request marks
 * the path's cache entry as tried and queues a key, a detached worker makes the pixels and leaves
 * them in the results map, and a later request uploads them on the calling thread. The worker
 * shares only the queue, the results and the running flag, under one mutex; the cache and the
 * frame budget stay with the drawing code, which has to set thumbnailBudget back for each drawing.
 */
#include "app/playlists_page/thumbnails.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/platform/capture/child_output.h"
#include "app/platform/capture/web_urls.h"
#include "app/playlists_page/page_model.h"
#include "app/services/playout/playout.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/window/image.h"

namespace tavonel::ui::playlists {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The ffmpeg filter scales up as well as down to this side: 640x360 becomes 320x180, and so does
// 160x90.
constexpr int kLargestSide = 320;
constexpr size_t kPictureLimit = 1u << 20;

bool downloadPicture(const std::string& videoId, ThumbnailPixels& out) {
  const playout::FetchedPage page =
      playout::fetchPageAsBrowser(playout::youtubeImageBase() + "/vi/" + videoId + "/mqdefault.jpg", kPictureLimit);
  if (!page.ok) return false;
  const std::vector<uint8_t> bytes(page.body.begin(), page.body.end());
  return decodeImage(bytes, out.rgba, out.width, out.height, kLargestSide);
}

uint64_t uploadTexture(const uint8_t* rgba, int width, int height) {
  unsigned name = 0;
  int w = 0, h = 0;
  uploadPixels(name, w, h, rgba, width, height, static_cast<size_t>(width) * 4, false);
  return name;
}

// The background thread: one grab or download at a time, until the queue is empty. The running flag
// is cleared in the same hold of the lock that sees the queue empty, so no request is left behind.
void work(std::shared_ptr<ClipThumbnails::Shared> shared, FrameGrab grab, PictureDownload download) {
  for (;;) {
    std::string key;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      if (shared->queue.empty()) {
        shared->running = false;
        return;
      }
      key = shared->queue.front();
      shared->queue.pop_front();
    }
    // Made without holding the lock: a grab may run for ten seconds, and the drawing code takes
    // the same lock for each picture it waits for.
    ThumbnailPixels px;
    const bool ok = key.rfind("yt:", 0) == 0 ? download(key.substr(3), px) : grab(key, px);
    // The size must match exactly (4x2 needs 32 bytes), because the upload gets a bare pointer
    // with no length. Anything else is stored as an empty result, which ends the wait without a
    // picture.
    if (!ok || px.width <= 0 || px.height <= 0 || px.rgba.size() != static_cast<size_t>(px.width) * px.height * 4)
      px = {};
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->results[key] = std::move(px);
  }
}

void enqueue(ClipThumbnails& t, const std::string& key) {
  ++t.grabs;
  std::lock_guard<std::mutex> hold(t.shared->lock);
  t.shared->queue.push_back(key);
  // The flag is tested in the same hold as the push: a running worker must take this lock again
  // before it can stop, so it will see the new key.
  if (t.shared->running) return;
  t.shared->running = true;
  // The worker gets its own shared_ptr and copies of the functions, so the queue and results stay
  // alive even if `t` goes first.
  std::thread(work, t.shared, t.grab ? t.grab : FrameGrab(grabVideoFrame),
              t.download ? t.download : PictureDownload(downloadPicture))
      .detach();
}

// A waiting result becomes the entry's texture when the frame's budget allows it.
void takeResult(ClipThumbnails& t, PlaylistsPage& page, const std::string& key, ThumbnailEntry& entry, int budget) {
  ThumbnailPixels px;
  {
    std::lock_guard<std::mutex> hold(t.shared->lock);
    auto it = t.shared->results.find(key);
    // Over budget, the result stays in the map for a later drawing. Both kinds count on one
    // counter: at 1 a downloaded picture (limit 2) still goes through, while a local one (limit 1)
    // waits.
    if (it == t.shared->results.end() || page.thumbnailBudget >= budget) return;
    px = std::move(it->second);
    t.shared->results.erase(it);
  }
  // A failed result is erased and counted as well; its entry stays tried without a texture, so the
  // path is not queued again.
  ++page.thumbnailBudget;
  if (px.rgba.empty()) return;
  const uint64_t tex = (t.upload ? t.upload : TextureUpload(uploadTexture))(px.rgba.data(), px.width, px.height);
  if (!tex) return;
  entry.texture = tex;
  entry.width = px.width;
  entry.height = px.height;
}

}  // namespace

bool grabVideoFrame(const std::string& path, ThumbnailPixels& out) {
  // A name the system made for this grab alone, so grabs on two threads (or in two programs) never
  // write one file; ffmpeg writes over the empty file.
  std::string name = (fs::temp_directory_path() / "tavonel-clip-XXXXXX.png").string();
  // mkstemps fills in the X's inside `name` itself, so `file` can be built only afterwards; 4 is
  // the length of ".png".
  const int made = ::mkstemps(name.data(), 4);
  if (made < 0) return false;
  ::close(made);
  const fs::path file = name;
  // "file:" keeps a name such as "rtmp:x" or "-y" from being read as a protocol or an option.
  const std::vector<std::string> argv = {
      "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", "file:" + path, "-frames:v", "1", "-an",
      "-vf", "scale=" + std::to_string(kLargestSide) + ":" + std::to_string(kLargestSide) +
                 ":force_original_aspect_ratio=decrease",
      "-f", "image2", "-c:v", "png", "-y", "file:" + file.string()};
  const platform::ChildOutput run = platform::runChildCollect(argv, std::chrono::seconds(10), 16384);
  std::vector<uint8_t> bytes;
  const bool read = run.started && !run.timedOut && run.exitCode == 0 && readFileBytes(file.string(), bytes);
  // The file goes on success and failure alike, once its bytes are read; the error_code form does
  // not throw when the removal fails.
  std::error_code ec;
  fs::remove(file, ec);
  return read && decodeImage(bytes, out.rgba, out.width, out.height, kLargestSide);
}

const ThumbnailEntry* clipThumbnailTexture(PlaylistsPage& page, PageContext& ctx, const std::string& path) {
  if (path.empty() || !page.thumbnails) return nullptr;
  ClipThumbnails& t = *page.thumbnails;
  // With no way to make a texture, nothing is queued or marked as tried, so the path can still be
  // asked for later.
  const bool canMake = static_cast<bool>(ctx.makeTexture) || static_cast<bool>(t.upload);
  if (path.size() < 4 || path.rfind("http", 0) != 0) {
    // A std::map keeps its elements in place when others are inserted, so a returned pointer stays
    // good while more paths are added.
    ThumbnailEntry& e = t.cache[path];
    if (!e.texture && canMake) {
      if (!e.tried) {
        e.tried = true;
        enqueue(t, path);
      } else {
        // A local picture is taken only as the frame's first.
        takeResult(t, page, path, e, 1);
      }
    }
    return e.texture ? &e : nullptr;
  }
  const std::string v = platform::normalizeYouTubeUrl(path);
  if (v.empty()) return nullptr;
  ThumbnailEntry& e = t.cache[path];
  if (e.texture) return &e;
  if (!canMake) return nullptr;
  if (!e.tried) {
    e.tried = true;
    enqueue(t, "yt:" + v);
  } else {
    takeResult(t, page, "yt:" + v, e, 2);
  }
  return e.texture ? &e : nullptr;
}

void drawClipThumbnail(PlaylistsPage& page, PageContext& ctx, const json& item, ImVec2 min, ImVec2 max, float iconSize,
                       float alpha) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float a = alpha * ImGui::GetStyle().Alpha;
  dl->AddRectFilled(min, max, kit::colour(0x000000, a));
  const ThumbnailEntry* e = clipThumbnailTexture(page, ctx, jsonStr(item, "path"));
  const float W = max.x - min.x, H = max.y - min.y;
  if (e && e->width > 0 && e->height > 0 && W > 0 && H > 0) {
    const float w = static_cast<float>(e->width), h = static_cast<float>(e->height);
    // The larger scale covers the rectangle and the overflow is cut evenly from both sides. A
    // 320x180 picture in 100x100 gives s = 0.556, sa = 0.5625 and sb = 1, so u runs from 0.219 to
    // 0.781 and v from 0 to 1.
    const float s = std::max(W / w, H / h);
    const float sa = W / (s * w), sb = H / (s * h);
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(e->texture)), min, max,
                 ImVec2((1 - sa) / 2, (1 - sb) / 2), ImVec2((1 + sa) / 2, (1 + sb) / 2),
                 IM_COL32(255, 255, 255, static_cast<int>(255 * a)));
    return;
  }
  const bool live = playout::isLiveLink(item) || jsonStr(item, "kind") == "youtube";
  kit::drawIcon(live ? 17 : 29, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), iconSize, kit::tokens.textFaint, a);
}

}  // namespace tavonel::ui::playlists
