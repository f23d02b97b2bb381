#include "gfx/picture.h"

#include <png.h>

#include <cstring>

namespace gfx {

bool pngSize(const std::string& png, uint32_t& width, uint32_t& height) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || std::memcmp(png.data(), sig, 8) != 0 || png.compare(12, 4, "IHDR") != 0) return false;
  auto be = [&](size_t at) {
    auto b = reinterpret_cast<const unsigned char*>(png.data()) + at;
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  };
  width = be(16);
  height = be(20);
  return width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

bool decodePng(const std::string& png, uint8_t* dst, uint32_t width, uint32_t height, uint32_t pitch,
               std::string& error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) {
    error = img.message;
    return false;
  }
  if (img.width != width || img.height != height) {
    png_image_free(&img);
    error = "the picture changed size";
    return false;
  }
  img.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&img, nullptr, dst, static_cast<png_int_32>(pitch), nullptr)) {
    error = img.message;
    png_image_free(&img);
    return false;
  }
  return true;
}

std::shared_ptr<sys::SharedTexture> TexturePool::acquire(uint32_t width, uint32_t height, std::string& error) {
  std::lock_guard lk(mu_);
  auto now = Clock::now();
  // Textures of another size (the view was resized) are dropped once nobody uses them.
  for (auto it = slots_.begin(); it != slots_.end();) {
    const auto& info = it->texture->info();
    bool other = info.width != width || info.height != height;
    if (other && !it->drawing && !sys::sharedTextureInUse(*it->texture)) it = slots_.erase(it);
    else ++it;
  }
  for (auto& s : slots_) {
    const auto& info = s.texture->info();
    if (!s.drawing && info.width == width && info.height == height && !sys::sharedTextureInUse(*s.texture)) {
      s.drawing = true;
      return s.texture;
    }
  }
  auto make = [&]() -> std::shared_ptr<sys::SharedTexture> {
    sys::SharedTextureInfo info{width, height, kFormatRgba8, 1, width * 4, uint64_t(width) * height * 4};
    auto t = sys::createSharedTexture(info);
    if (!t) {
      error = t.error;
      return nullptr;
    }
    return *t;
  };
  if (slots_.size() < capacity_) {
    auto t = make();
    if (!t) return nullptr;
    slots_.push_back(Slot{t, true, {}});
    return t;
  }
  // A handle that has been out this long was lost by its receiver: the texture is let go (its name
  // goes; whoever still maps it keeps its copy) and a new one takes its place.
  for (auto& s : slots_) {
    if (!s.drawing && sys::sharedTextureLentHandles(*s.texture) > 0 && now - s.lentAt > stale_) {
      auto t = make();
      if (!t) return nullptr;
      s = Slot{t, true, {}};
      return t;
    }
  }
  error = "every picture is still in use";
  return nullptr;
}

uint64_t TexturePool::lend(const std::shared_ptr<sys::SharedTexture>& t) {
  std::lock_guard lk(mu_);
  for (auto& s : slots_)
    if (s.texture == t) {
      s.drawing = false;
      s.lentAt = Clock::now();
    }
  return sys::lendSharedTexture(*t);
}

void TexturePool::release(const std::shared_ptr<sys::SharedTexture>& t) {
  std::lock_guard lk(mu_);
  for (auto& s : slots_)
    if (s.texture == t) s.drawing = false;
}

size_t TexturePool::size() const {
  std::lock_guard lk(mu_);
  return slots_.size();
}

size_t TexturePool::outstanding() const {
  std::lock_guard lk(mu_);
  size_t n = 0;
  for (auto& s : slots_) n += sys::sharedTextureLentHandles(*s.texture) > 0;
  return n;
}

}  // namespace gfx
