/*
 * Works out the byte layout of the shared-memory sections, creates them and writes the heads that
 * describe them. Every picture area is measured with slot_stride(), so the size and offset
 * functions agree on where a slot begins. A head is a four-byte tag followed by 32-bit fields at
 * fixed offsets. previews_reset_slot() reads the picture size back from that head, so the head
 * must be written before a slot is reset.
 */
#include "main/sections.h"

#include <cstring>

namespace engine {

// Adding 63 before the division rounds up: a 3 x 3 picture has 36 pixel bytes, 100 with the head,
// and takes 128. A 1920 x 1080 picture takes 8294464.
uint64_t slot_stride(uint64_t width, uint64_t height) {
  uint64_t p = width * height * 4;
  return (p + 64 + 63) / 64 * 64;
}

uint64_t engine_section_bytes(const EngineParams& p) {
  return 256 + static_cast<uint64_t>(p.slots) * slot_stride(p.width, p.height) +
         static_cast<uint64_t>(p.audio_capacity) * p.audio_channels * 4;
}

// Must stay equal to the first two terms of engine_section_bytes(), as the ring fills the rest of
// the section. The default parameters give 256 + 3 * 8294464 = 24883648.
uint64_t engine_audio_ring_offset(const EngineParams& p) {
  return 256 + static_cast<uint64_t>(p.slots) * slot_stride(p.width, p.height);
}

uint64_t feeds_section_bytes(uint32_t width, uint32_t height) { return 64 + 4 * slot_stride(width, height); }

namespace {

void putMagic(sys::Section& s, const char* magic) { std::memcpy(s.data(), magic, 4); }

}  // namespace

sys::Result<StartSections> create_start_sections(const EngineParams& p) {
  using R = sys::Result<StartSections>;
  StartSections out;
  uint32_t pixelBytes = static_cast<uint32_t>(static_cast<uint64_t>(p.width) * p.height * 4);

  // A failure here or further down returns at once, and `out` then lets go of the sections it
  // already holds.
  auto e = sys::createSection(p.base_name, engine_section_bytes(p));
  if (!e) return R::fail("shared memory: " + e.error);
  out.engine = *e;
  sys::Section& es = *out.engine;
  putMagic(es, "TVNE");
  es.put32(4, 1);
  es.put32(8, p.width);
  es.put32(12, p.height);
  es.put32(16, p.slots);
  es.put32(20, pixelBytes);
  es.put32(32, p.audio_rate);
  es.put32(36, p.audio_channels);
  es.put32(40, p.audio_capacity);

  auto f = sys::createSection(p.base_name + "-fd", feeds_section_bytes(p.width, p.height));
  if (!f) return R::fail("feeds shared memory: " + f.error);
  out.feeds = *f;
  sys::Section& fs = *out.feeds;
  putMagic(fs, "TVNF");
  fs.put32(4, 1);
  fs.put32(8, p.width);
  fs.put32(12, p.height);
  fs.put32(16, 4);
  fs.put32(20, pixelBytes);

  auto a = sys::createSection(p.base_name + "-ao", kAudioOutBytes);
  if (!a) return R::fail("audio shared memory: " + a.error);
  out.audio_out = *a;
  sys::Section& as = *out.audio_out;
  putMagic(as, "TVNA");
  as.put32(4, 1);
  as.put32(8, kAudioOutLanes);
  as.put32(12, 48000);  // frames a lane holds
  as.put32(16, 48000);  // the lanes' frames per second
  return R::ok(std::move(out));
}

// Rounds down to even, with 16 as the floor: 481 gives 480, while 17 and 0 both give 16.
uint32_t previews_dim(uint32_t requested) { return requested >= 17 ? (requested & ~1u) : 16; }

uint64_t previews_section_bytes(uint32_t w, uint32_t h) { return 64 + kPreviewSlots * slot_stride(w, h); }

sys::Result<std::shared_ptr<sys::Section>> create_previews_section(const std::string& name, uint32_t requested_w,
                                                                   uint32_t requested_h) {
  using R = sys::Result<std::shared_ptr<sys::Section>>;
  uint32_t w = previews_dim(requested_w), h = previews_dim(requested_h);
  uint64_t pixelBytes = static_cast<uint64_t>(w) * h * 4;
  // The head carries the slot's pixel bytes in 32 bits; a larger request cannot be described.
  if (pixelBytes >= (1ull << 32)) return R::fail("the requested previews size is too large");
  auto s = sys::createSection(name, previews_section_bytes(w, h));
  if (!s) return R::fail(s.error);
  sys::Section& ps = **s;
  putMagic(ps, "TVNP");
  ps.put32(4, 1);
  ps.put32(8, w);
  ps.put32(12, h);
  ps.put32(16, kPreviewSlots);
  ps.put32(20, static_cast<uint32_t>(pixelBytes));
  previews_reset_slot(ps, 64, "@program");
  previews_reset_slot(ps, 65, "@preview");
  return R::ok(*s);
}

void previews_reset_slot(sys::Section& s, uint32_t slot, const std::string& key) {
  uint32_t w = s.load32(8), h = s.load32(12);
  uint64_t stride = slot_stride(w, h);
  uint64_t off = 64 + slot * stride;
  // A slot that would run past the end is ignored. For slot 65 the sum is 64 + 66 * stride, just
  // what previews_section_bytes() asks for.
  if (off + stride > s.size()) return;
  s.store32(off, 0);
  size_t n = std::min<size_t>(key.size(), 56);
  s.put32(off + 4, static_cast<uint32_t>(n));
  // Clearing all 56 bytes keeps the tail of a longer, older key from showing behind a shorter one.
  // A key of 56 bytes has no zero after it, so its end is known only from the length at off + 4.
  std::memset(s.data() + off + 8, 0, 56);
  std::memcpy(s.data() + off + 8, key.data(), n);
  std::memset(s.data() + off + 64, 0, static_cast<size_t>(w) * h * 4);
}

}  // namespace engine
