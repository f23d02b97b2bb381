/*
 * Moves queued stereo sound into shared-memory lanes, one lane per key. A single thread wakes
 * about every 5 ms, gathers the queues of the source table and the capture registry, and hands
 * them to pass. That frees lanes whose key is gone, gives lanes to new keys, and lets release
 * decide how much of each queue is due. What is due is copied out under the queue's lock and
 * written to the lane's ring after unlocking. The lane table, statistics and scratch buffer have
 * no lock of their own, so one AudioOut belongs to one thread.
 */
#include "audio/audio_out.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "protocol/sections.h"
#include "sources/manager.h"

namespace engine::audio {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLanes = protocol::kAudioOutLanes;
constexpr uint32_t kRing = protocol::kAudioLaneFrames;
constexpr size_t kKeyBytes = 48;
// Only a threshold for the diagnostic line in release; a larger release still goes out whole.
constexpr size_t kBurstSamples = 28800;  // 300 ms of stereo

double seconds_between(sys::Instant from, sys::Instant to) { return std::chrono::duration<double>(to - from).count(); }

std::string opt_seconds(const std::optional<double>& v) {
  if (!v) return "None";
  char b[64];
  std::snprintf(b, sizeof b, "Some(%g)", *v);
  return b;
}

}  // namespace

int64_t read_lead_ms(const char* text) {
  if (!text) return kDefaultLeadMs;
  std::string_view s(text);
  // Only one plus sign is taken off, so "++5" fails at the second one and gives the default.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return kDefaultLeadMs;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return kDefaultLeadMs;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap unnoticed. With n at
    // 1844674407370955161 a next digit of 5 still fits 64 bits, while 6 does not.
    if (n > (UINT64_MAX - d) / 10) return kDefaultLeadMs;
    n = n * 10 + d;
  }
  // A lead beyond what a signed count of milliseconds holds is as malformed as an overflow.
  return n > static_cast<uint64_t>(INT64_MAX / 1000000) ? kDefaultLeadMs : static_cast<int64_t>(n);
}

AudioOutSettings AudioOutSettings::from_env() {
  AudioOutSettings s;
  const char* sync = std::getenv("TAVONEL_AUDIO_SYNC");
  // Only the exact text "0" turns sync off; "off" or "false" leaves it on. The log works the other
  // way round and needs exactly "1".
  s.sync = !(sync && std::string_view(sync) == "0");
  const char* log = std::getenv("TAVONEL_AUDIO_SYNC_LOG");
  s.log = log && std::string_view(log) == "1";
  s.lead_ms = read_lead_ms(std::getenv("TAVONEL_AUDIO_LEAD_MS"));
  return s;
}

AudioOut::AudioOut(std::shared_ptr<sys::Section> section, AudioOutSettings settings, std::FILE* diag)
    : section_(std::move(section)), settings_(settings), diag_(diag), lanes_(kLanes) {}

// Compares whole keys, not the 48 bytes the section shows, so two long keys with the same
// beginning keep separate lanes.
int AudioOut::lane_of(std::string_view key) const {
  for (size_t i = 0; i < lanes_.size(); ++i)
    if (lanes_[i] && *lanes_[i] == key) return static_cast<int>(i);
  return -1;
}

void AudioOut::print_stats(sys::Instant now) {
  if (!settings_.log) return;
  // The first call only starts the interval. Clearing the statistics after each print makes every
  // line cover just the time since the last one.
  if (!last_print_) last_print_ = now;
  if (now - *last_print_ < 1s) return;
  for (auto& [key, s] : stats_) {
    double avg = s.sum / (s.count == 0 ? 1 : s.count);
    std::fprintf(diag_, "audio sync %s: sound leaves %.0f ms ahead of its picture (min %.0f, max %.0f)\n", key.c_str(),
                 avg, s.min, s.max);
  }
  std::fflush(diag_);
  stats_.clear();
  last_print_ = now;
}

void AudioOut::pass(const std::set<std::string>& keys, const std::vector<QueueRef>& queues, sys::Instant now) {
  uint8_t* base = section_->data();
  // Lanes whose key left both registries are freed; their counters and rings stay as they are.
  for (uint32_t i = 0; i < kLanes; ++i) {
    if (!lanes_[i]) continue;
    const std::string& k = *lanes_[i];
    // A source without a queue still holds the lane it has, so sound that comes back continues
    // there. Taking a new lane needs a queue.
    bool held = keys.count(k) > 0;
    for (size_t j = 0; !held && j < queues.size(); ++j) held = queues[j].first == k;
    if (held) continue;
    lanes_[i].reset();
    uint64_t at = protocol::audio_lane_offset(i);
    section_->store32(at + 4, 0);
    std::memset(base + at + 8, 0, kKeyBytes);
  }
  for (const auto& [key, queue] : queues) {
    int lane = lane_of(key);
    if (lane < 0) {
      for (uint32_t i = 0; i < kLanes && lane < 0; ++i) {
        if (lanes_[i]) continue;
        lane = static_cast<int>(i);
        lanes_[i] = key;
        uint64_t at = protocol::audio_lane_offset(i);
        size_t n = std::min(key.size(), kKeyBytes);
        std::memset(base + at + 8, 0, kKeyBytes);
        std::memcpy(base + at + 8, key.data(), n);
        // The length is stored after the name bytes, and it counts the shortened name: a 60-byte
        // key is shown as 48.
        section_->store32(at + 4, static_cast<uint32_t>(n));
      }
      if (lane < 0) {
        // insert reports true only the first time, so a key is warned about once in this object's
        // life, not on every pass.
        if (warned_.insert(key).second) {
          std::fprintf(diag_, "audio out: all %u sound channels are in use; \"%s\" plays without sound\n", kLanes,
                       key.c_str());
          std::fflush(diag_);
        }
        // The queue is left undrained, and the key tries again for a lane on the next pass.
        continue;
      }
    }
    release(lane, key, *queue, now);
  }
}

// Works out n, the number of floats (two per frame) to let go now, in three steps: drop what is
// too late, count what is due, then move it out. The queue's lock is held until the samples are in
// scratch_.
void AudioOut::release(int lane, const std::string& key, sources::SourceSound& q, sys::Instant now) {
  std::unique_lock lk(q.mu);
  if (!q.picture_started) return;
  auto len = [&] { return static_cast<int64_t>(q.samples.size()); };
  // Number of the oldest frame still queued: all frames ever added less those waiting. With 48000
  // added and 57600 floats left it is 48000 - 28800 = 19200.
  auto front = [&] { return q.total_frames - static_cast<uint64_t>(len() / 2); };
  // Everything except the frames held at the first picture: 10000 queued with 2400 held releases
  // 7600.
  auto held_release = [&] { return std::max<int64_t>(len() - 2 * static_cast<int64_t>(q.frames_at_first_picture), 0); };
  int64_t n = 0;
  if (!settings_.sync) {
    n = held_release();
  } else {
    if (now.time_since_epoch() >= 100ms) {
      // The frame due 100 ms ago marks the edge, and whatever is queued before it goes. If the
      // clock began 500 ms ago at frame 0, the edge is 400 ms, frame 19200.
      if (auto f = q.frame_at(now - 100ms)) {
        int64_t ahead = static_cast<int64_t>(*f) - static_cast<int64_t>(front());
        int64_t drop = std::min<int64_t>(2 * std::max<int64_t>(ahead, 0), len());
        if (drop > 0) {
          q.samples.erase(q.samples.begin(), q.samples.begin() + drop);
          if (settings_.log) {
            std::fprintf(diag_, "audio sync %s: %" PRId64 " ms of late sound dropped\n", key.c_str(),
                         (drop / 2) * 1000 / 48000);
            std::fflush(diag_);
          }
        }
      }
    }
    sys::Instant at = now + std::chrono::milliseconds(settings_.lead_ms);
    if (auto f = q.frame_at(at)) {
      int64_t ahead = static_cast<int64_t>(*f) - static_cast<int64_t>(front());
      // Zero when the front is not due yet, and capped at what is queued. With a 50 ms lead in the
      // same case, frame 26400 is the limit, so 26400 - 19200 = 7200 frames leave.
      n = std::min<int64_t>(2 * std::max<int64_t>(ahead, 0), len());
    } else {
      // With no frame for that instant, as for a capture without a clock, the hold rule decides; a
      // hold of 0 lets everything go.
      n = held_release();
    }
  }
  if (settings_.log && n > 0) {
    if (auto t = q.instant_of(front())) {
      double d = seconds_between(now, *t) * 1000.0;
      // The extreme starting values make the first measurement become both minimum and maximum.
      auto [it, fresh] = stats_.try_emplace(key, Stat{DBL_MAX, -DBL_MAX, 0, 0});
      Stat& s = it->second;
      s.min = std::min(s.min, d);
      s.max = std::max(s.max, d);
      s.sum += d;
      ++s.count;
    }
  }
  // n is never negative here, so the cast keeps its value. This report does not depend on the log
  // setting.
  if (static_cast<size_t>(n) > kBurstSamples) {
    std::optional<double> late, age;
    if (auto t = q.instant_of(front())) late = seconds_between(*t, now);
    if (q.clock_start) age = seconds_between(*q.clock_start, now);
    std::ostringstream shifts, first;
    shifts << "{";
    bool comma = false;
    for (auto& [epoch, off] : q.offsets) {
      shifts << (comma ? ", " : "") << epoch << ": " << off;
      comma = true;
    }
    shifts << "}";
    first << "[";
    for (size_t i = 0; i < q.marks.size() && i < 6; ++i) {
      char b[96];
      std::snprintf(b, sizeof b, "%s%" PRIu64 ":%.3fe%u", i ? ", " : "", q.marks[i].position, q.marks[i].stream_time,
                    q.marks[i].pass);
      first << b;
    }
    first << "]";
    std::string last = "None";
    if (!q.marks.empty()) {
      char b[96];
      std::snprintf(b, sizeof b, "Some(%" PRIu64 ":%.3fe%u)", q.marks.back().position, q.marks.back().stream_time,
                    q.marks.back().pass);
      last = b;
    }
    std::fprintf(diag_,
                 "audio out %s: %" PRId64 " ms of sound released at once (front %" PRIu64
                 " %s s late, frames %" PRIu64 ", origin %s s ago, shifts %s, marks %zu first %s last %s)\n",
                 key.c_str(), (n / 2) * 1000 / 48000, front(), opt_seconds(late).c_str(), q.total_frames,
                 opt_seconds(age).c_str(), shifts.str().c_str(), q.marks.size(), first.str().c_str(), last.c_str());
    std::fflush(diag_);
  }
  if (n <= 0) return;
  // The buffer only grows, so passes stop allocating once the largest release has been seen.
  if (scratch_.size() < static_cast<size_t>(n)) scratch_.resize(static_cast<size_t>(n));
  std::copy(q.samples.begin(), q.samples.begin() + n, scratch_.begin());
  q.samples.erase(q.samples.begin(), q.samples.begin() + n);
  // Unlocking first lets the queue's producer go on while the ring is written.
  lk.unlock();
  write_lane(lane, scratch_.data(), static_cast<size_t>(n));
}

// The counter runs freely and wraps at 2^32; only its remainder is a ring index. Since 2^32 is no
// multiple of 48000, the index jumps from 23295 to 0 at the wrap, and a reader must take the same
// remainder to follow.
void AudioOut::write_lane(int lane, const float* samples, size_t count) {
  uint64_t at = protocol::audio_lane_offset(static_cast<uint32_t>(lane));
  uint8_t* ring = section_->data() + at + sizeof(protocol::AudioLaneHead);
  uint32_t c = section_->load32(at);
  for (size_t i = 0; i + 1 < count; i += 2) {
    std::memcpy(ring + static_cast<size_t>(c % kRing) * 8, samples + i, 8);
    ++c;
  }
  // Readers take the counter first and the frames below it after, so it moves only once they are in.
  section_->store32(at, c);
}

std::shared_ptr<AudioOutThread> start_audio_out(std::shared_ptr<sys::Section> section,
                                                std::shared_ptr<SourceTable> sources,
                                                std::shared_ptr<CaptureRegistry> captures) {
  auto t = std::make_shared<AudioOutThread>();
  t->thread = std::thread([section = std::move(section), sources = std::move(sources), captures = std::move(captures),
                           stop = t->stop] {
    AudioOut out(section, AudioOutSettings::from_env(), stderr);
    std::set<std::string> keys;
    std::vector<QueueRef> queues;
    while (!stop->load()) {
      std::this_thread::sleep_for(5ms);
      auto now = std::chrono::steady_clock::now();
      out.print_stats(now);
      // Held through the whole pass. Locks are taken in the order source table, then registry,
      // then a single queue; code that takes more than one must keep that order.
      std::lock_guard lk(sources->mu);
      keys.clear();
      queues.clear();
      for (auto& [id, entry] : sources->entries) {
        keys.insert(id);
        if (entry.source.sound) queues.emplace_back(id, entry.source.sound);
      }
      {
        // Held only while copying the pairs. The shared pointers keep a queue alive even if its
        // capture removes it during the pass.
        std::lock_guard ck(captures->mu);
        for (auto& [id, q] : captures->queues) queues.emplace_back(id, q);
      }
      // The clock is read again because waiting for the locks may have taken time, and lateness is
      // judged by this instant.
      out.pass(keys, queues, std::chrono::steady_clock::now());
    }
  });
  return t;
}

}  // namespace engine::audio
