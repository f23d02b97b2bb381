#pragma once
// Pictures of workspace items: picking an image or logo file into an item member, and the textures the
// editor draws those members with.
//
// A picked image is kept in the item as a data URL ("data:" + MIME type by extension + ";base64," +
// the file), a picked ".tavo" logo as the media URL its import gives ("qhmedia://tavologo/<name>").
// An SVG is rasterised when it is picked and kept as a PNG: markup with scripts in it never travels
// with a workspace.
//
//   pickImageInto (app, item, key, nameKey, open, allowLogos)   call every frame with open = the
//                       button's press; true in the frame the picked file was written into item[key]
//                       (and its display name into item[nameKey]); failures are notices
//   imageFileToDataUrl (path, error)   the data URL of an image file, or "" with the reason
//   imagePicture (context, key, source)   the texture of a logo or data URL under a key in the context's
//                       cache, decoded again only when the source text changes; null for other sources
//                       or without a texture maker or a cache
//   itemPicture (context, item)         the picture of item["image"] under the item's id
//   pictureContext (page, cache)        the page's texture maker with a cache its drawer keeps
//   dataUrlBytes (source)               the bytes of a data URL (standard or URL-safe Base64)
//
// Interface thread only (textures are made and released while the page draws).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct PageContext;

inline constexpr uint64_t kLargestImageFile = 4194304;  // bytes; exactly this much is taken
inline constexpr int kLargestPictureSide = 512;          // decoded pictures are at most this large

struct ImagePicture {
  uint64_t texture = 0;  // none when decoding failed
  int32_t width = 0, height = 0;
  uint64_t sourceHash = 0;
};
// The pictures one drawer made, by key; kept by the feature that draws them, never released by it.
struct PictureCache {
  std::map<std::string, ImagePicture> entries;
};

struct PictureContext {
  std::function<uint64_t(const uint8_t*, int, int)> makeTexture;
  std::function<void(uint64_t)> releaseTexture;
  PictureCache* cache = nullptr;
};
PictureContext pictureContext(const PageContext& page, PictureCache* cache);

bool pickImageInto(AppState& app, nlohmann::json& item, const std::string& key, const char* nameKey, bool open,
                   bool allowLogos);
std::string imageFileToDataUrl(const std::string& path, std::string* error);
const ImagePicture* imagePicture(const PictureContext& context, const std::string& cacheKey, const std::string& source);
const ImagePicture* itemPicture(const PictureContext& context, const nlohmann::json& item);
std::vector<uint8_t> dataUrlBytes(const std::string& source);

// The dialog's request key of one item member: "gfximg:<item id>:<key>".
std::string imageRequestKey(const nlohmann::json& item, const std::string& key);

}  // namespace tavonel::ui
