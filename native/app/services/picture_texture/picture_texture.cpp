#include "app/services/picture_texture/picture_texture.h"

#include <GL/gl.h>

#include "app/window/image.h"

namespace tavonel::renderer {

void premultipliedBlend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

bool wholePicture(const ViewPicture& p) {
  return !p.empty() && p.width && p.height && p.rgba.size() >= size_t(p.width) * p.height * 4;
}

bool PictureTexture::upload(const ViewPicture& p) {
  if (!wholePicture(p)) return false;
  if (name && serial == p.serial && width == int(p.width) && height == int(p.height)) return true;
  uploadPixels(name, width, height, p.rgba.data(), int(p.width), int(p.height), p.rgba.size() / p.height, false);
  serial = p.serial;
  return true;
}

void PictureTexture::release() {
  if (name) {
    const GLuint n = name;
    glDeleteTextures(1, &n);
  }
  *this = PictureTexture{};
}

}  // namespace tavonel::renderer
