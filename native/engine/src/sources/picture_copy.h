#pragma once
// The one copy a picture decoded inside the engine makes: from the decoder's frame into a ring texture
// of the engine's device, the luma rows as they are and the chroma interleaved (10-bit samples moved to
// the top of their 16 bits, as P010 keeps them), written past the caches. Built for speed apart from the rest.
#include "media/decoder.h"
#include "raster/device.h"

namespace engine::sources {

void copy_into(const raster::Texture& t, const media::ShimPicture& pic);

// Interleaves two rows of n bytes into 2n bytes (u0 v0 u1 v1 ...).
void interleave8(const uint8_t* u, const uint8_t* v, uint8_t* out, uint32_t n);

}  // namespace engine::sources
