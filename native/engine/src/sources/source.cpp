// What every kind of source shares: the choice of reader, halting and closing.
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
  if (auto plan = plan_engine_decode(p, reader_env())) {
    auto s = open_engine_decoder(p, std::move(*plan), events);
    if (s) return s;
    events.send(ev_log(p.id, "engine: decoding in the engine unavailable (" + s.error + "); decoding with an ffmpeg process"));
    drop_hwaccel = true;
  }
  return open_ffmpeg_child(p, events, drop_hwaccel);
}

const raster::TexturePtr& ready_texture(SourcePicture& pic) {
  if (pic.fill) {
    auto fill = std::move(pic.fill);
    pic.fill = nullptr;
    if (pic.texture) fill(*pic.texture);
  }
  return pic.texture;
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
  halt_source(reader, sound, deadline);
}

void Source::drop(sys::Instant deadline) {
  if (stop) stop->store(true);
  if (reader) reader->end(deadline);
  picture.reset();
  reader.reset();
  queue.reset();
  sound.reset();
}

}  // namespace engine::sources
