#include "output/encode_thread.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "sys/clock.h"
#include "sys/priority.h"

namespace engine::output {

using namespace std::chrono;

uint64_t due_ns(uint64_t n, uint32_t fps_num, uint32_t fps_den) {
  if (fps_num == 0) return 0;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(n) * fps_den * 1000000000u / fps_num);
}

uint64_t frame_at(uint64_t elapsed_ns, uint32_t fps_num, uint32_t fps_den) {
  if (fps_den == 0) return 0;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed_ns) * fps_num / fps_den / 1000000000u);
}

namespace {

sys::Result<std::vector<uint8_t>> encodeFrame(H264Encoder& enc, const PictureRoute::Frame& f) {
  if (f.error) return sys::Result<std::vector<uint8_t>>::fail(*f.error);
  if (!f.bytes) return sys::Result<std::vector<uint8_t>>::fail("no picture");
  const size_t rgba = size_t(enc.input_width()) * enc.input_height() * 4;
  return f.bytes->size() == rgba ? enc.encode_rgba(*f.bytes) : enc.encode_nv12(*f.bytes);
}

}  // namespace

void encode_thread(EncodeThreadJob j) {
  // An output is Program's: it gives way to nothing of the show. Named so the encoders' share of the
  // processors can be told from the rest of the engine's.
  sys::placeThread(sys::Priority::Program);
  pthread_setname_np(pthread_self(), "encoder");
  auto& clock = sys::realClock();
  encode_hub::Hub& hub = *j.hub;
  encode_hub::PublishState st;
  const auto start = clock.now();
  uint64_t n = 0;
  bool first = true;
  while (!hub.stopped.load()) {
    const auto due = start + nanoseconds(due_ns(n, hub.fps_num, hub.fps_den));
    auto now = clock.now();
    if (due > now) std::this_thread::sleep_until(due);
    now = clock.now();
    if (now - due > milliseconds(150)) {
      hub.late_frames.fetch_add(1);
      uint64_t at = frame_at(static_cast<uint64_t>(duration_cast<nanoseconds>(now - start).count()), hub.fps_num,
                             hub.fps_den);
      if (at > n) n = at;
    }
    const auto woke = clock.now();
    auto bytes = encodeFrame(*j.encoder, j.route->next());
    auto took = duration_cast<milliseconds>(clock.now() - woke).count();
    if (took > 50) {
      char secs[32];
      std::snprintf(secs, sizeof secs, "%.1f", duration<double>(clock.now() - start).count());
      j.events.send(ev_log(j.starter_id, "engine: slow frame " + std::to_string(took) + " ms (slot " +
                                             std::to_string(n) + ", " + secs + " s in)"));
    }
    if (!bytes) {
      const bool refit = first && j.encoder->encode_width() == hub.asked_width &&
                         j.encoder->encode_height() == hub.asked_height &&
                         (hub.asked_width > 1920 || hub.asked_height > 1080);
      first = false;
      if (refit) {
        auto [fw, fh] = fit_1080(hub.asked_width, hub.asked_height);
        auto again = H264Encoder::make(hub.asked_width, hub.asked_height, fw, fh, hub.fps_num, hub.fps_den, hub.bitrate);
        if (again) {
          j.encoder = std::move(*again);
          j.events.send(ev_log(j.starter_id, "engine: this GPU cannot encode " + std::to_string(hub.asked_width) + "x" +
                                                 std::to_string(hub.asked_height) + " (" + bytes.error +
                                                 "); mixing at full size and encoding a scaled-down picture"));
          continue;
        }
      }
      j.events.send(ev_log(j.starter_id, "engine: D3D11 encode failed: " + bytes.error));
      break;
    }
    first = false;
    encode_hub::publish(hub, *bytes, n, st);
    ++n;
  }
  auto rest = j.encoder->flush();
  if (rest) encode_hub::publish(hub, *rest, n, st);
  else j.events.send(ev_log(j.starter_id, "engine: encoder flush failed: " + rest.error));
  // A hub whose encode ended is never joined again: the next output of its key makes a new one.
  hub.stopped.store(true);
  hub.close_all();
  j.route.reset();
  j.encoder.reset();
}

}  // namespace engine::output
