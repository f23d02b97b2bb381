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
// Interface thread, with the window's GL context current.
#include <cstdint>

#include <imgui.h>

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

}  // namespace tavonel::renderer
