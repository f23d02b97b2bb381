#pragma once
// Clip pictures for the clip list and the clip properties: a local video's frame grabbed by ffmpeg, a
// YouTube video's picture downloaded from the site's image host, a placeholder for anything else.
// Making a picture takes time, so grabs and downloads run on one background thread at a time, results
// wait for a frame with budget left (one local picture, or two downloaded ones, per drawing of the
// page), and every picture is kept for the rest of the run, keyed by the clip's path.
//
//   ClipThumbnails      the cache and the queue the background thread shares (one mutex)
//   drawClipThumbnail   black ground, the picture cut to cover the rectangle, or the placeholder
//   grabVideoFrame      ffmpeg on "file:" + path, one frame fitted into 320 x 320, within 10 s
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::ui::playlists {

struct PlaylistsPage;

struct ThumbnailEntry {
  uint64_t texture = 0;
  bool tried = false;
  int width = 0, height = 0;
};

struct ThumbnailPixels {
  std::vector<uint8_t> rgba;  // empty: the grab or download failed
  int width = 0, height = 0;
};

using FrameGrab = std::function<bool(const std::string& path, ThumbnailPixels& out)>;
using PictureDownload = std::function<bool(const std::string& videoId, ThumbnailPixels& out)>;
using TextureUpload = std::function<uint64_t(const uint8_t* rgba, int width, int height)>;

struct ClipThumbnails {
  struct Shared {
    std::mutex lock;
    std::deque<std::string> queue;                   // cache keys: a path, or "yt:" + video id
    std::map<std::string, ThumbnailPixels> results;  // made, waiting for a frame with budget
    bool running = false;
  };
  std::map<std::string, ThumbnailEntry> cache;  // main thread only
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  FrameGrab grab;             // unset: grabVideoFrame
  PictureDownload download;   // unset: the image host over fetchPageAsBrowser
  TextureUpload upload;       // unset: a GL texture through uploadPixels
  int grabs = 0;              // grabs and downloads started, for the tests
};

bool grabVideoFrame(const std::string& path, ThumbnailPixels& out);
// The entry of `path` when it has a picture; starts making one when it was never tried.
const ThumbnailEntry* clipThumbnailTexture(PlaylistsPage& page, PageContext& ctx, const std::string& path);
void drawClipThumbnail(PlaylistsPage& page, PageContext& ctx, const nlohmann::json& item, ImVec2 min, ImVec2 max,
                       float iconSize, float alpha = 1.0f);

}  // namespace tavonel::ui::playlists
