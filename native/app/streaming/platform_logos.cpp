/*
 * Turns each streaming preset's picture into a texture and hands it to the destinations strip,
 * keeping the ids so that a release can clear both places. Loading overwrites the stored ids, so
 * textures still held must be released first.
 */
#include "app/streaming/platform_logos.h"

#include "app/services/destinations/destinations.h"
#include "app/services/streaming/streaming.h"

namespace tavonel::streaming {

int loadPlatformLogos(PlatformLogos& logos, const std::string& folder,
                      const std::function<void*(const std::string& path)>& make) {
  int loaded = 0;
  for (const PlatformPreset& p : platformPresets()) {
    void* texture = make ? make(folder + "/" + p.id + ".png") : nullptr;
    logos.textures[p.id] = texture;
    destinations::setPlatformLogo(p.id, texture);
    if (texture) ++loaded;
  }
  return loaded;
}

void releasePlatformLogos(PlatformLogos& logos, const std::function<void(void* texture)>& drop) {
  for (auto& [id, texture] : logos.textures) {
    // The strip must never draw a texture of the device that is gone.
    destinations::setPlatformLogo(id, nullptr);
    if (texture && drop) drop(texture);
    // The entry stays as null, so a second release drops nothing twice.
    texture = nullptr;
  }
}

}  // namespace tavonel::streaming
