#include "core/sections.h"

#include <algorithm>
#include <cstring>

namespace engine {

using protocol::PictureHead;
using protocol::PreviewSlotHead;

protocol::EngineHead engine_head(const EngineParams& p) {
  return protocol::engine_head(p.width, p.height, p.slots, p.audio_rate, p.audio_channels, p.audio_capacity);
}

uint64_t engine_section_bytes(const EngineParams& p) { return protocol::engine_section_bytes(engine_head(p)); }

uint64_t engine_audio_ring_offset(const EngineParams& p) { return protocol::engine_audio_ring_offset(engine_head(p)); }

uint64_t feeds_section_bytes(uint32_t width, uint32_t height) { return protocol::feeds_section_bytes(width, height); }

namespace {

// A section is written whole before it is announced, so its head goes in as one copy.
template <class Head>
void put_head(sys::Section& s, const Head& h) {
  std::memcpy(s.data(), &h, sizeof h);
}

}  // namespace

sys::Result<StartSections> create_start_sections(const EngineParams& p) {
  using R = sys::Result<StartSections>;
  StartSections out;
  const protocol::EngineHead head = engine_head(p);

  auto e = sys::createSection(p.base_name, protocol::engine_section_bytes(head));
  if (!e) return R::fail("shared memory: " + e.error);
  out.engine = *e;
  put_head(*out.engine, head);

  auto f = sys::createSection(p.base_name + "-fd", feeds_section_bytes(p.width, p.height));
  if (!f) return R::fail("feeds shared memory: " + f.error);
  out.feeds = *f;
  put_head(*out.feeds,
           protocol::picture_head(protocol::kFeedsMagic, p.width, p.height, protocol::kFeedsSlots, head.head.pixel_bytes));

  auto a = sys::createSection(p.base_name + "-ao", kAudioOutBytes);
  if (!a) return R::fail("audio shared memory: " + a.error);
  out.audio_out = *a;
  put_head(*out.audio_out, protocol::audio_out_head());
  return R::ok(std::move(out));
}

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
  put_head(ps, protocol::picture_head(protocol::kPreviewsMagic, w, h, kPreviewSlots, static_cast<uint32_t>(pixelBytes)));
  previews_reset_slot(ps, protocol::kProgramPreviewSlot, "@program");
  previews_reset_slot(ps, protocol::kPreviewPreviewSlot, "@preview");
  return R::ok(*s);
}

void previews_reset_slot(sys::Section& s, uint32_t slot, const std::string& key) {
  const protocol::SectionHead head = protocol::head_of<PictureHead>(s.data()).head;
  uint64_t stride = slot_stride(head.width, head.height);
  uint64_t off = protocol::picture_slot_offset(stride, slot);
  if (off + stride > s.size()) return;
  // The sequence is the word the main program watches, so it goes with a release store; the key
  // (cut to its 56 bytes, the rest zero) and the pixels are plain bytes behind it.
  s.store32(off + offsetof(PreviewSlotHead, sequence), 0);
  PreviewSlotHead cell{};
  cell.key_length = static_cast<uint32_t>(std::min(key.size(), sizeof cell.key));
  std::memcpy(cell.key, key.data(), cell.key_length);
  const size_t keyed = offsetof(PreviewSlotHead, key_length);
  std::memcpy(s.data() + off + keyed, reinterpret_cast<const uint8_t*>(&cell) + keyed, sizeof cell - keyed);
  std::memset(s.data() + off + sizeof cell, 0, static_cast<size_t>(head.width) * head.height * 4);
}

}  // namespace engine
