/*
 * Turns picked files into source texts stored in items, and turns those texts into textures for
 * drawing. On the way in, pickImageInto asks for a file, and the answer passes through
 * imageFileToDataUrl, or through the logo import for a logo. On the way out, itemPicture and
 * imagePicture look a source up in the caller's cache and decode it when its hash differs from the
 * stored one. The cache entries are the state shared between frames, so each drawer has to pass
 * the same cache every time.
 */
#include "app/services/gfxui/gfxui.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/models/graphics/logos.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/shell/notice.h"
#include "app/window/image.h"
#include "app/window/pickers.h"
#include "app/shell/text.h"
#include "app/shell/json_read.h"
#include "sys/base64.h"
#include "sys/fnv1a.h"

namespace tavonel::ui {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

constexpr const char* kUnreadable = "That file could not be read.";
constexpr const char* kImageTypes = "*.png;*.jpg;*.jpeg;*.webp;*.gif;*.svg";
// SVG pictures are drawn at most this large when they are picked.
constexpr int kSvgSide = 1024;


// The old texture is released before its handle is overwritten, since the entry holds the handle
// needed to free it. The new hash is stored before decoding starts, so a source that fails to
// decode is not tried again in every frame.
void resetEntry(const PictureContext& c, ImagePicture& entry, uint64_t hash) {
  if (entry.texture && c.releaseTexture) c.releaseTexture(entry.texture);
  entry = ImagePicture{0, 0, 0, hash};
}

// Expects c.makeTexture to be set, which imagePicture checks first. On failure the width and
// height stay 0, so an entry has a size exactly when it has a texture.
void makeTextureFrom(const PictureContext& c, ImagePicture& entry, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  if (bytes.empty() || !decodeImage(bytes, pixels, w, h, kLargestPictureSide)) return;
  entry.texture = c.makeTexture(pixels.data(), w, h);
  if (!entry.texture) return;
  entry.width = w;
  entry.height = h;
}

// An SVG drawn into RGBA pixels (straight alpha) that fit kSvgSide on their longer side. The markup
// is only drawn here; it never leaves this function.
bool rasteriseSvg(const std::vector<uint8_t>& svg, std::vector<uint8_t>& rgba, int& width, int& height) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_SVG);
  if (!codec || svg.empty()) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVDictionary* options = nullptr;
  // Both sides are given as a bounding square and keep_ar holds the proportions, so a 2:1 drawing
  // comes out as 1024 x 512.
  av_dict_set_int(&options, "width", kSvgSide, 0);
  av_dict_set_int(&options, "height", kSvgSide, 0);
  av_dict_set_int(&options, "keep_ar", 1, 0);
  // The && chain stops at the first failure, so a failed allocation is not passed on to the calls
  // after it.
  bool ok = ctx && packet && frame && avcodec_open2(ctx, codec, &options) >= 0 &&
            av_new_packet(packet, static_cast<int>(svg.size())) >= 0;
  // Freed whether or not opening worked, because avcodec_open2 leaves the options it did not use
  // in the dictionary.
  av_dict_free(&options);
  if (ok) {
    std::memcpy(packet->data, svg.data(), svg.size());
    // The format and size checks come before the copy below, which reads each pixel as one 32-bit
    // word.
    ok = avcodec_send_packet(ctx, packet) >= 0 && avcodec_receive_frame(ctx, frame) >= 0 &&
         frame->format == AV_PIX_FMT_RGB32 && frame->width > 0 && frame->height > 0 &&
         frame->width <= kSvgSide && frame->height <= kSvgSide;
  }
  if (ok) {
    width = frame->width;
    height = frame->height;
    rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      // Rows are stepped by linesize, which may be larger than width * 4 because of padding.
      const uint32_t* row = reinterpret_cast<const uint32_t*>(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0]);
      for (int x = 0; x < width; ++x) {
        // Premultiplied 0xAARRGGBB words, as the drawing library leaves them.
        const uint32_t p = row[x];
        const uint32_t a = p >> 24;
        uint8_t* o = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        // Undoes the premultiplication, rounding to nearest: with a = 128 and c = 64, (64 * 255 +
        // 64) / 128 gives 128. Alpha 0 gives 0 instead of dividing by zero.
        const auto straight = [a](uint32_t c) { return static_cast<uint8_t>(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0); };
        o[0] = straight((p >> 16) & 0xff);
        o[1] = straight((p >> 8) & 0xff);
        o[2] = straight(p & 0xff);
        o[3] = static_cast<uint8_t>(a);
      }
    }
  }
  // These free functions accept null pointers, so the failure paths come through here too.
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return ok;
}

// Maps each Base64 character to its 6-bit value and all others to -1. Both alphabets fit in one
// table because they differ just in the characters for 62 and 63.
constexpr std::array<int8_t, 256> dataUrlTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<int8_t>(i);
    t['a' + i] = static_cast<int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(52 + i);
  t['+'] = t['-'] = 62;
  t['/'] = t['_'] = 63;
  return t;
}
constexpr auto kDataUrlTable = dataUrlTable();

}  // namespace

PictureContext pictureContext(const PageContext& page, PictureCache* cache) {
  return {page.makeTexture, page.releaseTexture, cache};
}

std::string imageRequestKey(const json& item, const std::string& key) { return "gfximg:" + jsonStr(item, "id") + ":" + key; }

// Skips everything up to the first comma without checking it; a source with no comma gives no
// bytes. "TWE=" after the comma gives "Ma": the 18 bits make two bytes, and the last 2 bits are
// dropped.
std::vector<uint8_t> dataUrlBytes(const std::string& source) {
  std::vector<uint8_t> out;
  const size_t comma = source.find(',');
  if (comma == std::string::npos) return out;
  out.reserve((source.size() - comma) / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = comma + 1; i < source.size(); ++i) {
    const int v = kDataUrlTable[static_cast<unsigned char>(source[i])];
    // Padding, line breaks and other characters outside the alphabet are passed over.
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
    }
  }
  return out;
}

std::string imageFileToDataUrl(const std::string& path, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return std::string();
  };
  const fs::path file(path);
  std::error_code ec;
  // The size is asked for first, so a file over the limit is refused without being read into
  // memory.
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return fail(kUnreadable);
  if (size > kLargestImageFile) return fail("Images must be under 4 MB.");
  std::vector<uint8_t> bytes;
  if (size > 0) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // An empty file, or one whose reading stopped short, is no picture: nothing is stored.
  if (bytes.empty() || bytes.size() != size) return fail(kUnreadable);
  std::string extension = lowerAscii(file.extension().string());
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  // The type comes from the extension and not from the content. For an SVG it is replaced below,
  // once the bytes have become a PNG.
  std::string mime = extension == "jpg" ? "image/jpeg" : "image/" + extension;
  if (extension == "svg") {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!rasteriseSvg(bytes, rgba, w, h)) return fail("That SVG picture could not be drawn.");
    bytes = encodePng(rgba, w, h);
    if (bytes.empty()) return fail("That SVG picture could not be drawn.");
    mime = "image/png";
  }
  return "data:" + mime + ";base64," + sys::base64Encode(bytes.data(), bytes.size());
}

// The answer to the dialog is collected by request key, possibly many frames after the press,
// which is why this is called when open is false too. The item is changed just on success.
bool pickImageInto(AppState& app, json& item, const std::string& key, const char* nameKey, bool open, bool allowLogos) {
  const std::string requestKey = imageRequestKey(item, key);
  if (open) {
    if (allowLogos)
      platform::requestOpenFiles(requestKey, "Choose a logo",
                                 {{"Logos and images", std::string("*.tavo;") + kImageTypes},
                                  {"Tavonel Crestwork logos (*.tavo)", "*.tavo"},
                                  {"Images", kImageTypes}});
    else
      platform::requestOpenFiles(requestKey, "Choose an image", {{"Images", kImageTypes}});
  }
  std::vector<std::string> paths;
  if (!platform::takePickedFiles(requestKey, &paths) || paths.empty()) return false;
  const std::string& path = paths.front();
  // The length test comes first so that substr cannot start before the text; it also asks for at
  // least one character ahead of the extension.
  if (allowLogos && path.size() >= 6 && lowerAscii(path.substr(path.size() - 5)) == ".tavo") {
    const gfx::LogoImport logo = gfx::importLogo(fs::path(path));
    if (!logo.ok) {
      postNotice(app.notices, "", 3, "This logo can't be used", logo.error, 7.0f);
      return false;
    }
    item[key] = logo.url;
    if (nameKey) item[nameKey] = logo.name;
    return true;
  }
  std::string error;
  const std::string url = imageFileToDataUrl(path, &error);
  if (url.empty()) {
    postNotice(app.notices, "", 3, error, "", 5.0f);
    return false;
  }
  item[key] = url;
  // Keeps what follows the last slash or backslash, so "pics/a.png" is shown as "a.png"; a path
  // with neither is kept whole.
  if (nameKey) item[nameKey] = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  return true;
}

// The pointer leads into the cache's map, whose entries stay in place when others are added. It is
// not null when decoding failed, so callers must check its texture as well.
const ImagePicture* imagePicture(const PictureContext& c, const std::string& cacheKey, const std::string& source) {
  if (!c.makeTexture || !c.cache) return nullptr;
  const bool logo = source.size() > 18 && source.rfind(gfx::kLogoUrlPrefix, 0) == 0;
  const bool data = source.size() >= 5 && source.rfind("data:", 0) == 0 && source.find(',') != std::string::npos;
  if (!logo && !data) return nullptr;
  const uint64_t hash = sys::fnv1a64(source);
  ImagePicture& entry = c.cache->entries[cacheKey];
  // A changed source under the same key replaces the old texture instead of adding a second one.
  if (entry.sourceHash != hash) {
    resetEntry(c, entry, hash);
    std::vector<uint8_t> bytes;
    if (logo) {
      if (gfx::logoFirstFrame(source, bytes)) makeTextureFrom(c, entry, bytes);
    } else {
      makeTextureFrom(c, entry, dataUrlBytes(source));
    }
  }
  return &entry;
}

const ImagePicture* itemPicture(const PictureContext& c, const json& item) {
  return imagePicture(c, jsonStr(item, "id"), jsonStr(item, "image"));
}

}  // namespace tavonel::ui
