#pragma once
// A renderer view's picture as a texture the interface draws. The renderer's pictures are
// premultiplied, so whatever draws one puts premultipliedBlend before it. The texture is one for the
// run, filled again in place with each new picture, so what the interface holds of it never goes stale.
//
//   upload (picture)      copies a whole picture in when it is new (its serial or size moved); false,
//                         and nothing read, when the picture is empty or shorter than its size says
//   id ()                 the texture as the interface draws it; null before the first picture
//   release ()            on device loss and at teardown; the next upload makes the texture again
//   premultipliedBlend    the draw callback that blends premultiplied pictures
//
// The engine keeps no thumbnail of a picture the renderer feeds it (a web page's), so whatever shows an
// input's picture (the cards and the multiview's tiles, the screen and NDI outputs, the pages) shows the
// renderer's own copy of the view, from one set of textures by source id (`RendererPictures`, one for
// the run, which the renderer's feature lets go of):
//   sourcePicture (held, renderer, id, now, every)  the picture of a source the renderer draws, taken into
//                         its texture when new and at most every `every` seconds (the first picture at
//                         once); empty while the renderer draws none for it
//   release (now, all)    lets go of the textures nobody asked for in five seconds; `all` on device loss
//
// Interface thread, with the window's GL context current.
#include <cstdint>
#include <map>
#include <string>

#include <imgui.h>

#include "app/services/monitor_pictures/monitor_pictures.h"
#include "app/services/renderer/renderer.h"

namespace tavonel::renderer {

void premultipliedBlend(const ImDrawList* list, const ImDrawCmd* command);

// As many bytes as its size says, and a size.
bool wholePicture(const ViewPicture& picture);

struct PictureTexture {
  unsigned name = 0;
  int width = 0, height = 0;
  uint64_t serial = 0;

  bool upload(const ViewPicture& picture);
  ImTextureID id() const { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(name)); }
  void release();
};

// How often a new picture of the renderer is taken for a card (a small picture, many of them), and for
// an output or a page that shows it large: as often as the engine's own thumbnails move.
inline constexpr double kCardPictureEvery = 0.25, kShownPictureEvery = 1.0 / 15;

struct RendererPictures {
  struct Held {
    PictureTexture texture;
    double uploadedAt = -1, askedAt = 0;
  };
  std::map<std::string, Held> held;  // by source id
  // The texture of `picture` for the source id `key` at interface time `now` (null until it has one).
  ImTextureID take(const std::string& key, const ViewPicture& picture, double now, double every);
  void release(double now, bool all);
};
// Whether a renderer picture of serial `serial` goes into a texture that holds `held` (0: none yet), last
// filled at `uploadedAt` (-1: never), when pictures are taken at most every `every` seconds.
bool rendererPictureDue(uint64_t held, uint64_t serial, double uploadedAt, double now, double every);

// The picture of the engine source `sourceId` that a web view (or a graphics layer) of the renderer
// feeds, as a texture of `held`, drawn with premultipliedBlend.
monitor_pictures::SourcePicture sourcePicture(RendererPictures& held, const Renderer& renderer,
                                              const std::string& sourceId, double now, double every);

}  // namespace tavonel::renderer
