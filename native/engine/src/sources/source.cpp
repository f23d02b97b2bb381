// What every kind of source shares: the choice of reader, halting and closing, and the previews cells.
#include <cstdlib>
#include <string_view>

#include "core/sections.h"
#include "sources/engine_decoder.h"
#include "sources/ffmpeg_child.h"

namespace engine::sources {

namespace {

bool env_is_zero(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == "0";
}

}  // namespace

sys::Result<Source> open_source(const SourceParams& p, const EventSender& events) {
  bool drop_hwaccel = env_is_zero("TAVONEL_ENGINE_HWACCEL");
  // The decoder inside the engine goes first where it applies; when it cannot start, the ffmpeg child
  // reads the source without the input's own hardware decoding.
  if (plan_gpu_decode(p, reader_env())) {
    auto s = open_engine_decoder(p);
    if (s) return s;
    events.send(ev_log(p.id, "engine: GPU decode unavailable (" + s.error + "); decoding with FFmpeg"));
    drop_hwaccel = true;
  }
  return open_ffmpeg_child(p, events, drop_hwaccel);
}

void write_preview_cell(sys::Section& s, uint32_t slot, const uint8_t* pic, uint32_t pw, uint32_t ph, bool rgba) {
  using protocol::PictureHead;
  using protocol::PreviewSlotHead;
  if (s.size() < sizeof(PictureHead)) return;
  uint32_t w = s.load32(offsetof(PictureHead, head.width)), h = s.load32(offsetof(PictureHead, head.height));
  uint64_t stride = slot_stride(w, h);
  uint64_t off = protocol::picture_slot_offset(stride, slot);
  if (slot >= protocol::kProgramPreviewSlot || off + stride > s.size()) return;
  const uint64_t seq_at = off + offsetof(PreviewSlotHead, sequence);
  uint32_t seq = s.load32(seq_at);
  s.store32(seq_at, (seq + 1) | 1);
  picture_to_cell(pic, pw, ph, rgba, s.data() + off + sizeof(PreviewSlotHead), w, h);
  s.store32(seq_at, (seq | 1) + 1);
}

void close_preview_tap(PreviewTap& tap) {
  std::lock_guard lk(tap.mu);
  tap.slot = -1;
  tap.holder.reset();
}

void halt_source(const std::shared_ptr<Reader>& reader, const std::shared_ptr<SourceSound>& sound,
                 sys::Instant deadline) {
  if (reader) reader->end(deadline);
  if (sound) {
    std::lock_guard lk(sound->mu);
    sound->samples.clear();
    sound->marks.clear();
  }
}

void Source::halt(sys::Instant deadline) {
  if (stop) stop->store(true);
  if (preview) close_preview_tap(*preview);
  halt_source(reader, sound, deadline);
}

void Source::drop(sys::Instant deadline) {
  if (stop) stop->store(true);
  if (preview) close_preview_tap(*preview);
  if (reader) reader->end(deadline);
  picture.reset();
  reader.reset();
  queue.reset();
  sound.reset();
  preview.reset();
}

}  // namespace engine::sources
