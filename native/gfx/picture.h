#pragma once
// Pictures of the views: the browser's PNG frames decoded straight into shared textures, and the small
// pool of textures each view draws into.
//
// Textures are RGBA, 8 bits per channel, premultiplied alpha (the browser's frames already hold
// premultiplied values over the transparent page background). A texture handed out is not written again
// until every receiver has taken over or given back its handle and let go of its mapping, so a picture
// never changes under a reader.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sys/texture.h"

namespace gfx {

// The texture format code of RGBA 8-bit pictures (the value the engine and the main program read).
inline constexpr uint32_t kFormatRgba8 = 28;

// Width and height from a PNG's header; false when the bytes are not a PNG.
bool pngSize(const std::string& png, uint32_t& width, uint32_t& height);
// The first frame of a stored logo "<name>.tavo" ("TVLOGO1", a line feed, then JSON whose "frames"
// hold Base64 pictures or data URLs) in the first of the folders that has it; empty when none does, the
// name is not a stored logo's (20 lower-case hexadecimal digits) or the file is damaged.
std::string storedLogoFrame(const std::vector<std::string>& folders, const std::string& name);
// Decodes a PNG into RGBA rows `pitch` bytes apart; the picture must be width x height.
bool decodePng(const std::string& png, uint8_t* dst, uint32_t width, uint32_t height, uint32_t pitch, std::string& error);

class TexturePool {
 public:
  using Clock = std::chrono::steady_clock;
  // At most `capacity` textures at a time; a texture whose handle has been out longer than `stale`
  // (its receiver lost it) is replaced when no other one is free.
  explicit TexturePool(size_t capacity = 6, Clock::duration stale = std::chrono::seconds(10))
      : capacity_(capacity), stale_(stale) {}

  // A texture of this size that nobody uses, marked as being drawn; null when all are out (the error is
  // then kAllInUse) or one could not be made.
  std::shared_ptr<sys::SharedTexture> acquire(uint32_t width, uint32_t height, std::string& error);
  static constexpr const char* kAllInUse = "every picture is still in use";
  // Hands a drawn texture out: one handle lent; gives the id for the event.
  uint64_t lend(const std::shared_ptr<sys::SharedTexture>& t);
  // A drawn texture that will not be handed out after all.
  void release(const std::shared_ptr<sys::SharedTexture>& t);
  size_t size() const;
  // Textures whose lent handle nobody took over or gave back yet.
  size_t outstanding() const;

 private:
  struct Slot {
    std::shared_ptr<sys::SharedTexture> texture;
    bool drawing = false;
    Clock::time_point lentAt{};
  };
  mutable std::mutex mu_;
  std::vector<Slot> slots_;
  size_t capacity_;
  Clock::duration stale_;
};

}  // namespace gfx
