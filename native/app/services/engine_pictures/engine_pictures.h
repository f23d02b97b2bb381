#pragma once
// The engine's pictures as textures the interface draws: Program and Preview, and every input's
// thumbnail. Once per frame, with the window's GL context current, refresh() copies what the engine
// client holds into OpenGL textures, and only what changed: a monitor picture from the monitor ring (or,
// before the ring exists, from the "@program" and "@preview" previews cells), which of the thumbnail
// atlases is current, and the previews cells of sources while there is no atlas.
//
//   picture(key)   "@program", "@preview", "@portrait" (the portrait monitor) or a source id: the texture and the part of it to draw (a
//                  source's atlas cell or previews cell is uploaded here, when asked for and changed: a
//                  cell into a texture of its own, at the size the windows draw it, so a card whose
//                  picture did not change is not drawn again and a software rasteriser copies the
//                  picture instead of filtering and blending it); empty while there is no picture yet
//   isOpaque(texture)  a monitor, or a thumbnail whose every pixel is opaque: nothing under it shows
//   refresh(e, previewSource)  the Preview monitor keeps the picture it has while the source on Preview
//                  shows a held picture (it reopened, or the engine restarted, and it has drawn
//                  nothing since): the engine, or a new engine, would draw it black meanwhile
//                  held thumbnails of an engine that stopped come from its last atlas, kept aside
//   release()      drops every texture (device loss, shutdown); the next refresh makes them again
//   tellMonitorSizes(e)  after refresh: the size the windows show Program's and Preview's monitor at, told
//                  the engine once it holds still for a few frames, so the engine draws them at that
//                  size and they are copied as they come; a picture the engine drew at another size is
//                  scaled here meanwhile. A monitor picture the engine stamps (sys::PictureNote) as one
//                  it sent before is not looked at again.
//
// framePicture: the picture of an engine picture key ("@program", "@preview", a source id) as the interface draws it:
// a source the renderer draws (registered with the layer pictures) first, else the engine's. Empty when
// the frame has none. The switcher view's cards and the screen outputs both ask it.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/monitor_pictures/monitor_pictures.h"

namespace tavonel {

class EngineClient;
struct HeldTexture;

struct ThumbnailView;

struct EnginePicture {
  unsigned texture = 0;  // OpenGL texture name, usable as an ImTextureID
  int width = 0, height = 0;  // of the picture (a cell of the atlas: the cell's size)
  float uv[4] = {0, 0, 1, 1};  // left, top, right, bottom in the texture
  bool empty() const { return texture == 0; }
  void* id() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(texture)); }
};

// What is known of the pixels a texture holds: the hash of every 16th row, and of all of them.
struct PixelsSeen {
  uint64_t sample = 0, whole = 0;
  bool wholeKnown = false;
};

// The pixels of a key's thumbnail in memory, as RGBA rows: its cell of the engine's atlas, or its
// previews copy. False while the key has no picture.
bool thumbnailPixels(const EngineClient& engine, const std::string& key, std::vector<uint8_t>& rgba, int& width,
                     int& height);

class EnginePictures {
 public:
  EnginePictures() = default;
  EnginePictures(const EnginePictures&) = delete;
  EnginePictures& operator=(const EnginePictures&) = delete;
  EnginePictures(EnginePictures&&) noexcept;
  EnginePictures& operator=(EnginePictures&&) noexcept;
  ~EnginePictures();

  void refresh(const EngineClient& engine, const std::string& previewSource = {});
  void tellMonitorSizes(EngineClient& engine);
  void release();
  EnginePicture picture(std::string_view key);
  // Whether a texture is one of the monitor pictures (the engine's composited video, always opaque) or a
  // thumbnail held in a texture of its own with no pixel that lets what lies under it show.
  bool isOpaque(unsigned texture) const {
    return texture != 0 && (texture == program_.name || texture == preview_.name || texture == portrait_.name ||
                            std::binary_search(opaqueThumbs_.begin(), opaqueThumbs_.end(), texture));
  }

 private:
  struct Texture {
    unsigned name = 0;
    int width = 0, height = 0;
    uint64_t taken = 0;       // the engine-side frame count or copy count last uploaded
    const void* from = nullptr;  // the shared texture or copy last uploaded
    PixelsSeen hash;             // of the pixels it holds, so the same picture again is not uploaded
  };
  // A monitor (or a thumbnail): uploaded at the size the windows draw it when that is smaller than its
  // picture, so a software rasteriser draws it without filtering (the picture's own size is what it
  // reports).
  struct Monitor : Texture {
    int pictureWidth = 0, pictureHeight = 0;
    int partWidth = 0, partHeight = 0;    // the part of the picture its pixels came from (the engine's
                                          // picture drawn at the size shown fills less than its texture)
    uint64_t stamp = 0;                   // the engine's stamp of the picture uploaded (0: none)
    int drawnWidth = 0, drawnHeight = 0;  // the largest size it was last drawn at (0: not known)
    bool nearest = false;                 // sampled at its nearest texel (it is held at the drawn size)
    std::vector<uint8_t> scaled;
    // The size the engine is told to draw it at (0 x 0: its own), and the size wanted now with the
    // frames it has been wanted for.
    int toldWidth = 0, toldHeight = 0;
    int wantWidth = 0, wantHeight = 0, wantedFor = 0;
    // Notes the size the windows drew it at since the last look, when they drew it.
    void takeDrawn();
    // Whether the texture no longer has the size a picture of w x h would be uploaded at now.
    bool resized(int w, int h) const;
  };
  // `nearestWhenScaled`: a picture held at its drawn size is sampled at its nearest texel (a monitor,
  // drawn at that size alone); otherwise it keeps the linear filter for windows that draw it at
  // another size. Gives whether the texture's pixels changed.
  // `partWidth` x `partHeight` (0: all of it): the part of the w x h picture its pixels fill from the top
  // left corner; `stamp`: the engine's stamp of the picture (0: look at the pixels).
  bool upload(Monitor& t, const uint8_t* pixels, int w, int h, size_t pitch, bool bgra, bool nearestWhenScaled = true,
              int partWidth = 0, int partHeight = 0, uint64_t stamp = 0);
  Monitor program_, preview_, portrait_;
  Texture atlas_;                // the current atlas as last seen (it has no texture of its own)
  Texture lastAtlas_;            // the atlas of an engine that stopped, while its cells are held
  std::string previewShownFor_;  // the Preview source while the Preview monitor last followed the engine
  int cols_ = 0, rows_ = 0;
  bool atlasShown_ = false;
  std::map<std::string, Texture, std::less<>> cells_;  // previews copies, by key
  // A key's cell of the atlas as last sent into its own texture.
  struct Cell {
    const void* from = nullptr;  // the shared texture it was sent from (null: not sent)
    uint64_t taken = 0;          // and the thumbnails serial then
    int x = 0, y = 0, w = 0, h = 0;
    bool opaque = false;         // every pixel sent was opaque
    Monitor shown;
  };
  // The key's cell into its texture when the atlas moved on since it was sent (or the windows draw it
  // at another size); null when the cell cannot be drawn.
  Cell* refreshCell(std::string_view key, const ThumbnailView& v);
  void noteOpaque(unsigned texture, bool opaque);
  std::map<std::string, Cell, std::less<>> atlasCells_;
  std::vector<unsigned> opaqueThumbs_;      // the cells' textures that are opaque, in order
  const HeldTexture* atlasHeld_ = nullptr;  // the atlas the cells follow this frame
  const EngineClient* engine_ = nullptr;
  uint64_t toldEngine_ = 0;  // the engine the monitor sizes were told to (EngineClient::startCount)
};

struct AppState;
namespace ui {
class LayerPictures;
}

monitor_pictures::SourcePicture framePicture(const ui::LayerPictures& registry, EnginePictures& pictures,
                                             const std::string& key);

// Each input's thumbnail in the picture registry under its picture key, once a frame after the engine's
// pictures were refreshed, so whatever asks the registry for an input's picture finds it; the names
// registered before whose input or picture went are removed. `registered` is kept between frames.
void registerSourcePictures(const AppState& app, EnginePictures& pictures, ui::LayerPictures& registry,
                            std::set<std::string>& registered);
void dropSourcePictures(ui::LayerPictures& registry, std::set<std::string>& registered);

}  // namespace tavonel
