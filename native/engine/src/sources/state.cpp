// The shared records of a source, whatever its kind: the frame queue's take of due pictures, the sound
// clock and the previews cell form of a picture.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "sources/sources.h"

namespace engine::sources {

namespace {

sys::Instant plus_seconds(sys::Instant t, double s) {
  return t + std::chrono::duration_cast<sys::Nanos>(std::chrono::duration<double>(s));
}

}  // namespace

std::optional<double> read_number(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  double d = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || ptr != v.data() + v.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

void park(std::vector<uint8_t>& bytes, const LeasePtr& lease) {
  // Once the bytes have left the picture nobody takes a new hold on their lease, so a count above one
  // means another holder still draws from them; the last hold to go frees them with the lease.
  if (lease && lease.use_count() > 1 && !bytes.empty()) lease->parked = std::move(bytes);
}

FrameQueue::~FrameQueue() {
  for (QueuedFrame& f : frames) park(f.bytes, f.lease);
  for (SpareBytes& b : spare) park(b.bytes, b.lease);
}

SpareBytes FrameQueue::take_spare(size_t size) {
  SpareBytes out;
  const auto free = std::find_if(spare.rbegin(), spare.rend(), [](const SpareBytes& b) { return b.free(); });
  if (free != spare.rend()) {
    // The last other holder let go of these bytes only after it read them: what it read comes before
    // what is written into them now.
    std::atomic_thread_fence(std::memory_order_acquire);
    out = std::move(*free);
    spare.erase(std::next(free).base());
  }
  if (out.bytes.size() != size) out.bytes = std::vector<uint8_t>(size);
  if (!out.lease) out.lease = std::make_shared<BytesLease>();
  return out;
}

void FrameQueue::advance(SourcePicture& pic, sys::Instant deadline) {
  size_t due = 0;
  while (due < frames.size() && frames[due].due <= deadline) ++due;
  if (due == 0 && dropped == 0) return;
  std::lock_guard lk(pic.mu);
  pic.count += dropped;
  dropped = 0;
  for (size_t i = 0; i < due; ++i) {
    QueuedFrame f = std::move(frames.front());
    frames.pop_front();
    ++pic.count;
    if (i + 1 < due) {
      spare.push_back(SpareBytes{std::move(f.bytes), std::move(f.lease)});
      continue;
    }
    pic.width = f.width;
    pic.height = f.height;
    std::swap(pic.bytes, f.bytes);
    std::swap(pic.lease, f.lease);
    if (!f.bytes.empty()) spare.push_back(SpareBytes{std::move(f.bytes), std::move(f.lease)});
  }
}

void SourceSound::append(const float* interleaved, size_t frames) {
  samples.insert(samples.end(), interleaved, interleaved + frames * 2);
  total_frames += frames;
  if (samples.size() > kSoundKeepFloats) samples.erase(samples.begin(), samples.end() - kSoundKeepFloats);
}

void note_picture(SourceSound& s, sys::Instant start, double arrival, double interval, double shown_late) {
  // The pipes carry no presentation times. The sound's frame 0 and the first picture share the start of
  // the stream, so the sound is placed where that picture arrived; each frame is then due as late after
  // its arrival as the pictures are after theirs: one interval, which the picture clock keeps learning.
  if (!s.clock_start) {
    s.clock_start = start;
    s.arrival_phase = arrival;
    s.marks.push_front(SoundMark{0, 0.0, 0});
  }
  s.picture_interval = interval;
  s.offsets[0] = s.arrival_phase + interval + shown_late;
}

void place_sound(SourceSound& s, sys::Instant start, double origin, double interval, double shown_late) {
  if (!s.clock_start) {
    s.clock_start = start;
    s.marks.push_front(SoundMark{0, 0.0, 0});
  }
  s.arrival_phase = origin;
  s.picture_interval = interval;
  s.offsets[0] = origin + interval + shown_late;
}

std::optional<uint64_t> SourceSound::frame_at(sys::Instant x) {
  if (!clock_start || marks.empty()) return std::nullopt;
  uint64_t total = total_frames;
  uint64_t held = samples.size() / 2;
  uint64_t oldest = total >= held ? total - held : 0;
  while (marks.size() >= 2 && marks[1].position <= oldest) marks.pop_front();
  if (offsets.empty()) return std::min(oldest, total);
  uint64_t r = oldest;
  for (size_t i = 0; i < marks.size(); ++i) {
    const SoundMark& m = marks[i];
    auto off = offsets.find(m.pass);
    if (off == offsets.end()) return std::min(r, total);
    sys::Instant at = plus_seconds(*clock_start, m.stream_time + off->second);
    if (x < at) return std::min(i == 0 ? m.position : r, total);
    double into = std::chrono::duration<double>(x - at).count() * 48000.0;
    r = m.position + static_cast<uint64_t>(std::floor(into));
  }
  return std::min(r, total);
}

std::optional<sys::Instant> SourceSound::instant_of(uint64_t p) const {
  if (!clock_start) return std::nullopt;
  const SoundMark* found = nullptr;
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    if (it->position <= p) {
      found = &*it;
      break;
    }
  }
  if (!found) return std::nullopt;
  auto off = offsets.find(found->pass);
  if (off == offsets.end()) return std::nullopt;
  double s = static_cast<double>(p - found->position) / 48000.0 + found->stream_time + off->second;
  return plus_seconds(*clock_start, s);
}

}  // namespace engine::sources
