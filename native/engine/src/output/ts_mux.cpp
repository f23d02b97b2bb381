/*
 * Wraps encoded pictures in 188-byte transport stream packets and feeds them to FFmpeg through a
 * file descriptor. The thread pops pictures from the shared encoder's queue, skips to a keyframe
 * at the start and after a gap, and has the muxer append each one to a buffer that is then written
 * out. The muxer is built on the first keyframe, whose frame index becomes the zero of the
 * timestamps. It also holds the continuity counters, so one muxer must see the whole stream in
 * order.
 */
#include "output/ts_mux.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "output/args.h"
#include "sys/lines.h"

namespace engine::output {

namespace {

constexpr size_t kPacket = 188;

// The section starts at offset 5, so it can hold at most 183 bytes; the rest stays 0xFF. The
// pointer is taken after the resize, which can move the buffer.
void table(std::vector<uint8_t>& out, uint8_t pidHi, uint8_t cc, const uint8_t* section, size_t n) {
  size_t at = out.size();
  out.resize(at + kPacket, 0xFF);
  uint8_t* p = out.data() + at;
  p[0] = 0x47;
  p[1] = pidHi;
  p[2] = 0x00;
  p[3] = 0x10 | cc;
  p[4] = 0x00;
  std::memcpy(p + 5, section, n);
}

const uint8_t kPat[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2};
const uint8_t kPmt[] = {0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0,
                        0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00, 0x15, 0xBD, 0x4D, 0x56};

}  // namespace

void TsMuxer::mux(const uint8_t* au, size_t len, uint64_t f, std::vector<uint8_t>& out) {
  if (len == 0) return;
  if (pictures_ % 30 == 0) {
    table(out, 0x40, cc_pat_, kPat, sizeof kPat);
    cc_pat_ = (cc_pat_ + 1) & 0x0F;
    table(out, 0x50, cc_pmt_, kPmt, sizeof kPmt);
    cc_pmt_ = (cc_pmt_ + 1) & 0x0F;
  }
  // With first_ 100, delay_ 3 and 30/1 fps, frame 110 gives rel 13, t 39000, pts 129000 and pcr
  // 120000. An index before the first clamps to 0 instead of wrapping. Frames that were lost leave
  // a hole in time, because the index counts and not the pictures muxed.
  const uint64_t rel = f + delay_ >= first_ ? f + delay_ - first_ : 0;
  // The 128-bit product cannot overflow before the division, and dividing last keeps rounding from
  // adding up at rates such as 30000/1001.
  const uint64_t t = static_cast<uint64_t>((static_cast<unsigned __int128>(rel) * den_ * 90000) / num_);
  const uint64_t pts = t + 90000;
  const uint64_t pcr = pts >= 9000 ? pts - 9000 : 0;

  uint8_t pes[14] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05};
  // The 33-bit PTS is split into 3, 15 and 15 bits, each part closed by a marker bit of 1.
  pes[9] = static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E));
  pes[10] = static_cast<uint8_t>(pts >> 22);
  pes[11] = static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1);
  pes[12] = static_cast<uint8_t>(pts >> 7);
  pes[13] = static_cast<uint8_t>(((pts << 1) & 0xFE) | 1);
  const size_t total = len + sizeof pes;
  // Bytes of the PES packet (header then access unit) from `from`, n of them, into `dst`.
  auto copy = [&](size_t from, size_t n, uint8_t* dst) {
    while (n > 0) {
      if (from < sizeof pes) {
        size_t k = std::min(n, sizeof pes - from);
        std::memcpy(dst, pes + from, k);
        dst += k, from += k, n -= k;
      } else {
        std::memcpy(dst, au + (from - sizeof pes), n);
        return;
      }
    }
  };

  size_t at = out.size();
  out.resize(at + kPacket, 0xFF);
  uint8_t* p = out.data() + at;
  // Header and PCR field take 12 bytes here, which leaves 176. A smaller packet is pushed to the
  // end by a longer adaptation field: 24 bytes give length 159 and start at offset 164.
  const size_t n = std::min<size_t>(total, 176);
  p[0] = 0x47;
  p[1] = 0x41;
  p[2] = 0x00;
  p[3] = 0x30 | cc_video_;
  p[4] = static_cast<uint8_t>(183 - n);
  p[5] = 0x10;
  p[6] = static_cast<uint8_t>(pcr >> 25);
  p[7] = static_cast<uint8_t>(pcr >> 17);
  p[8] = static_cast<uint8_t>(pcr >> 9);
  p[9] = static_cast<uint8_t>(pcr >> 1);
  p[10] = static_cast<uint8_t>(((pcr << 7) & 0x80) | 0x7E);
  p[11] = 0x00;
  copy(0, n, p + kPacket - n);
  cc_video_ = (cc_video_ + 1) & 0x0F;

  size_t done = n;
  while (done < total) {
    const size_t r = total - done;
    at = out.size();
    out.resize(at + kPacket, 0xFF);
    p = out.data() + at;
    p[0] = 0x47;
    p[1] = 0x01;
    p[2] = 0x00;
    if (r >= 184) {
      p[3] = 0x10 | cc_video_;
      copy(done, 184, p + 4);
      done += 184;
    } else {
      p[3] = 0x30 | cc_video_;
      // With 183 bytes left the length is 0 and there is no flags byte; with 100 left it is 83 and
      // the payload starts at offset 88.
      p[4] = static_cast<uint8_t>(183 - r);
      if (r < 183) p[5] = 0x00;
      copy(done, r, p + kPacket - r);
      done += r;
    }
    cc_video_ = (cc_video_ + 1) & 0x0F;
  }
  ++pictures_;
}


void encoded_video_thread(EncodedVideoJob j) {
  using namespace std::chrono;
  auto& clock = sys::realClock();
  std::optional<TsMuxer> mux;
  uint64_t expected = 0, dropped = 0, written = 0, fresh = 0;  // fresh: pictures that were not repeats
  bool seen = false, waiting = true;
  std::vector<uint8_t> buf;
  auto lastStats = clock.now();
  sys::Instant S{};
  std::optional<sys::Instant> stopped, end;
  encode_hub::HubPacket pk;
  // The stop: the file ends where the sound feed ends it (the stop, or later where ffmpeg already has the
  // sound), and the pictures of the slots before that point are still owed to it. The encode goes on
  // until this output leaves it, so they come; a bound keeps a stalled encode from holding the stop.
  constexpr auto kOwed = seconds(5);
  // Needs `stopped` and S to be set. It waits at most two seconds from the stop for the sound's
  // length, and falls back to the stop itself when none is reported.
  auto fileEnd = [&]() -> sys::Instant {
    if (j.ends && j.ends->has_sound.load()) {
      while (!j.ends->sound_done.load() && j.ends->has_sound.load() && clock.now() - *stopped < seconds(2))
        std::this_thread::sleep_for(milliseconds(5));
      if (j.ends->sound_done.load()) return S + microseconds(j.ends->sound_us.load());
    }
    return *stopped;
  };
  for (;;) {
    auto r = j.queue->pop(pk, milliseconds(100));
    if (j.stop->load()) {
      // Without a muxer no picture was written, so none is owed.
      if (!mux) break;
      if (!stopped) stopped = j.stopped_at ? j.stopped_at() : clock.now();
      if (!end) end = fileEnd();
      if (clock.now() - *stopped > kOwed) break;
      if (r == encode_hub::PacketQueue::Pop::Packet && pk.due >= *end) break;
    }
    if (r == encode_hub::PacketQueue::Pop::Closed) {
      // At the stop the queue closes when a new output of the same id takes its place; that is no news.
      if (!j.stop->load()) j.events.send(ev_log(j.id, "engine: the shared encoder stopped"));
      break;
    }
    if (r == encode_hub::PacketQueue::Pop::TimedOut) continue;
    if (seen && pk.sequence != expected) {
      // Expecting 41 and getting 45 means 4 missed; a sequence that went back counts as 0 rather
      // than wrapping.
      uint64_t missed = pk.sequence > expected ? pk.sequence - expected : 0;
      j.events.send(ev_log(j.id, "engine: this output missed " + std::to_string(missed) +
                                     " frames (it fell behind); waiting for a keyframe"));
      waiting = true;
    }
    seen = true;
    expected = pk.sequence + 1;
    if (waiting) {
      if (!pk.key) {
        ++dropped;
        continue;
      }
      waiting = false;
    }
    if (!mux) {
      const sys::Instant made = pk.due == sys::Instant{} ? clock.now() : pk.due;
      // A start already in force wins over this picture's slot, and S must be that one, since the
      // sound's end is measured from it.
      S = j.mark_start ? j.mark_start(made) : made;
      mux.emplace(j.fps_num, j.fps_den, j.delay_frames, pk.frame_index);
    }
    buf.clear();
    mux->mux(pk.bytes->data(), pk.bytes->size(), pk.frame_index, buf);
    if (buf.empty()) continue;
    auto t0 = clock.now();
    if (!sys::writeAll(j.fd, buf.data(), buf.size())) break;
    auto took = duration_cast<milliseconds>(clock.now() - t0).count();
    if (took > 500) j.events.send(ev_log(j.id, "engine: FFmpeg took " + std::to_string(took) + " ms to take a frame"));
    ++written;
    if (!pk.repeat) ++fresh;
    if (j.ends && pk.giving_way) j.ends->tell_giving_way(j.events, j.id, true);
    if (clock.now() - lastStats >= seconds(2)) {
      lastStats = clock.now();
      j.events.send(ev_stats(j.id, written, fresh, encode_hub::late_frames(j.hub_key), 0));
    }
  }
  if (dropped > 0) j.events.send(ev_log(j.id, "engine: waited " + std::to_string(dropped) + " frames for a keyframe"));
  ::close(j.fd);
  j.queue->drop_receiver();
}

}  // namespace engine::output
