/*
 * Keeps the renderer's premultiplied pictures in GL textures, one per source id. A request goes
 * from sourcePicture to take, which asks rendererPictureDue about the rate and then lets
 * PictureTexture::upload copy the pixels. Every request stamps the entry, and release drops
 * entries whose stamp has grown old.
 */
#include "app/services/picture_texture/picture_texture.h"

#include <GL/gl.h>

#include "app/window/image.h"

namespace tavonel::renderer {

void premultipliedBlend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

bool wholePicture(const ViewPicture& p) {
  // The cast comes first so the product is computed in size_t. An 8 by 4 picture needs 128 bytes,
  // and a longer buffer passes too.
  return !p.empty() && p.width && p.height && p.rgba.size() >= size_t(p.width) * p.height * 4;
}

bool PictureTexture::upload(const ViewPicture& p) {
  if (!wholePicture(p)) return false;
  // The name is part of the test, so after a release the same serial is uploaded again.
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

bool rendererPictureDue(uint64_t held, uint64_t serial, double uploadedAt, double now, double every) {
  // A clock that moved backwards counts as due, otherwise the picture would freeze until it caught
  // up. Filled at 100.0 with an interval of 0.25, a newer serial waits at 100.1 and goes in at
  // 100.25.
  return serial != held && (uploadedAt < 0 || now - uploadedAt >= every || now < uploadedAt);
}

ImTextureID RendererPictures::take(const std::string& key, const ViewPicture& picture, double now, double every) {
  Held& h = held[key];
  // Stamped even when nothing is uploaded, since asking alone keeps the texture alive.
  h.askedAt = now;
  if (rendererPictureDue(h.texture.name ? h.texture.serial : 0, picture.serial, h.uploadedAt, now, every) &&
      h.texture.upload(picture)) {
    h.uploadedAt = now;
    // Other windows' contexts (screen outputs, pages) draw it too: what this one sent must reach the
    // device before they do.
    glFlush();
  }
  // A picture that was not due or not whole leaves the earlier one on show.
  return h.texture.name ? h.texture.id() : nullptr;
}

void RendererPictures::release(double now, bool all) {
  for (auto it = held.begin(); it != held.end();) {
    if (!all && now - it->second.askedAt < 5) {
      ++it;
      continue;
    }
    it->second.texture.release();
    it = held.erase(it);
  }
}

monitor_pictures::SourcePicture sourcePicture(RendererPictures& held, const Renderer& renderer,
                                              const std::string& sourceId, double now, double every) {
  monitor_pictures::SourcePicture out;
  if (sourceId.empty()) return out;
  const ViewPicture* p = renderer.bridge.sourcePicture(sourceId);
  if (!p || p->empty()) return out;
  out.texture = held.take(sourceId, *p, now, every);
  if (!out.texture) return out;
  out.width = static_cast<int>(p->width);
  out.height = static_cast<int>(p->height);
  out.blend = premultipliedBlend;
  return out;
}

}  // namespace tavonel::renderer
