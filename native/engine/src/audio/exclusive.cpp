/*
 * Runs the threads that use sound devices in exclusive mode. A capture thread picks two channels,
 * brings them to 48 kHz and appends them to its queue in the registry; the output thread reads a
 * shared ring at a distance behind the writer's counter and feeds the device. Both look at their
 * stop flag between waits and report through events. The functions at the end start and replace
 * these threads, and join an old worker before its successor starts, so those calls block until it
 * has ended.
 */
#include "audio/exclusive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/audio_ring.h"

namespace engine::audio {

namespace {

using namespace std::chrono_literals;

constexpr size_t kCaptureKeepSamples = 48000;  // 0.5 s of stereo

void put_sample(SampleFormat f, float v, uint8_t* p) {
  if (f == SampleFormat::F32) {
    std::memcpy(p, &v, 4);
    return;
  }
  // Clamping leaves NaN as it is, and converting NaN to an integer is undefined, so it becomes
  // silence first. Floats for an F32 device pass unclamped above.
  float c = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
  if (f == SampleFormat::I32) {
    // 2,147,483,392 is the largest float below 2^31, so full scale never wraps to the negative end.
    int32_t s = static_cast<int32_t>(static_cast<double>(c) * 2147483392.0);
    std::memcpy(p, &s, 4);
    return;
  }
  auto s = static_cast<int16_t>(std::clamp<long>(static_cast<long>(c * 32767.0f), -32768, 32767));
  std::memcpy(p, &s, 2);
}

std::string u(uint64_t v) { return std::to_string(v); }

}  // namespace

sys::Result<std::unique_ptr<sys::sound::Stream>> open_exclusive(Direction d, const std::string& id, uint32_t rate,
                                                                uint32_t channels, sys::Clock& clock) {
  using R = sys::Result<std::unique_ptr<sys::sound::Stream>>;
  auto dev = sys::sound::find_device(d, id);
  if (!dev) return R::fail(dev.error);
  if (channels == 0) {
    auto mix = (*dev)->mix_format();
    // Falls back to one channel when the mix format is unavailable or names none.
    channels = std::max<uint32_t>(mix ? mix->channels : 1, 1);
  }
  std::string detail;
  for (SampleFormat f : {SampleFormat::F32, SampleFormat::I32, SampleFormat::I16}) {
    auto s = (*dev)->open(rate, channels, f, clock);
    if (s) return s;
    detail = s.error;
  }
  return R::fail("the device does not accept " + u(rate) + " Hz, " + u(channels) + " channels in exclusive mode (" +
                 detail + ")");
}

// pos counts input frames from the start of the current packet, and -1 means the last frame of the
// packet before. At step 0.5, a packet a, b gives a and the mean of a and b; pos is then 1 and
// becomes -1, so the next packet begins with b.
size_t LinearResampler::push(const float* in, size_t frames, std::vector<float>& out) {
  if (frames == 0) return 0;
  auto at = [&](long i, int c) { return i < 0 ? prev[c] : in[static_cast<size_t>(i) * 2 + c]; };
  size_t made = 0;
  // Stopping short of the last frame keeps i + 1 inside the packet. That last frame waits in prev
  // until its right neighbour arrives.
  while (pos < static_cast<double>(frames) - 1) {
    long i = static_cast<long>(std::floor(pos));
    double t = pos - static_cast<double>(i);
    for (int c = 0; c < 2; ++c) out.push_back(static_cast<float>(at(i, c) + (at(i + 1, c) - at(i, c)) * t));
    ++made;
    pos += step;
  }
  // The loop ends with pos at least frames - 1, so this leaves at least -1 and one remembered
  // frame is enough. A large step can leave pos above 0, which skips input in the next packet.
  pos -= static_cast<double>(frames);
  prev[0] = in[(frames - 1) * 2];
  prev[1] = in[(frames - 1) * 2 + 1];
  return made;
}

// The queue is registered before the device is opened and removed by finish, which every way out
// goes through, so the registry entry and the closing event stay paired.
void capture_thread(CaptureJob j) {
  auto queue = std::make_shared<sources::SourceSound>();
  queue->picture_started = true;  // a capture has no picture to wait for and no clock: it plays as it comes
  {
    std::lock_guard lk(j.registry->mu);
    j.registry->queues[j.id] = queue;
  }
  auto finish = [&](const std::string& error) {
    {
      std::lock_guard lk(j.registry->mu);
      auto it = j.registry->queues.find(j.id);
      // A second capture under the same id may already have put its own queue there.
      if (it != j.registry->queues.end() && it->second == queue) j.registry->queues.erase(it);
    }
    j.events.send(ev_capture(j.id, error.empty(), error.empty() ? std::nullopt : std::optional<std::string>(error)));
  };

  uint32_t r = 48000, c = 2;
  if (auto dev = sys::sound::find_device(Direction::Capture, j.device)) {
    if (auto mix = (*dev)->mix_format()) {
      r = mix->rate;
      c = mix->channels;
    }
  }
  // 48000 comes first because it needs no resampling, then the device's own mix rate, then other
  // common ones.
  std::vector<uint32_t> rates = r == 48000 ? std::vector<uint32_t>{48000, 44100, 96000, 32000, 16000}
                                           : std::vector<uint32_t>{48000, r, 48000, 44100, 96000, 32000, 16000};
  // Six mix channels give the order 6, 2, 1, and two give 2, 1.
  std::vector<uint32_t> counts{c};
  if (c != 2) counts.push_back(2);
  if (counts.back() != 1) counts.push_back(1);
  std::unique_ptr<sys::sound::Stream> s;
  std::string last;
  // All channel counts are tried at one rate before the next rate, so the rate matters more than
  // the count.
  for (uint32_t rate : rates) {
    for (uint32_t n : counts) {
      auto o = open_exclusive(Direction::Capture, j.device, rate, n, *j.clock);
      if (o) {
        s = std::move(*o);
        break;
      }
      last = o.error;
    }
    if (s) break;
  }
  if (!s) return finish(last);
  if (auto e = s->start(); !e.empty()) return finish(e);
  const uint32_t n = s->channels;
  // Pair 1 of an 8-channel device gives indexes 2 and 3. A pair past the end falls back to the
  // last channel: pair 3 of 6 channels gives 5 for both sides, and a mono device fills both sides
  // from channel 0.
  const auto first = static_cast<uint32_t>(std::min<uint64_t>(2ull * j.pair, n - 1));
  const uint32_t second = first + 1 < n ? first + 1 : first;
  j.events.send(ev_log(j.id, "audio input (exclusive): " + u(s->rate) + " Hz, " + u(n) + " channels, " +
                                 sys::sound::format_name(s->format) + ", " + u(s->buffer_frames) +
                                 " frames per period, channels " + u(first + 1) + "-" + u(second + 1)));
  LinearResampler rs(s->rate);
  const uint32_t sb = sys::sound::sample_bytes(s->format);
  std::vector<float> pair, out;
  std::string lost;
  while (!j.stop->load() && lost.empty()) {
    // A wait that brings nothing returns to the loop's test, so a silent device cannot keep the
    // thread from stopping.
    if (!s->wait(200ms)) continue;
    for (;;) {
      auto p = s->read();
      // A device that went away delivers nothing again: the capture ends and says so, so the main
      // program can open it again once it is back. Any other failure ends only this batch.
      if (!p && p.error == sys::sound::kDeviceRemoved) lost = p.error;
      if (!p || p->frames == 0) break;
      // Silent packets are queued as zeros rather than skipped, so the frame count keeps pace with
      // the device.
      pair.assign(static_cast<size_t>(p->frames) * 2, 0.0f);
      if (!p->silent) {
        for (uint32_t i = 0; i < p->frames; ++i) {
          const uint8_t* f = p->bytes.data() + static_cast<size_t>(i) * n * sb;
          pair[i * 2] = sys::sound::get_sample(s->format, f + first * sb);
          pair[i * 2 + 1] = sys::sound::get_sample(s->format, f + second * sb);
        }
      }
      std::lock_guard lk(queue->mu);
      if (s->rate == 48000) {
        queue->samples.insert(queue->samples.end(), pair.begin(), pair.end());
        queue->total_frames += p->frames;
      } else {
        out.clear();
        // Counts the 48 kHz frames made, not the device's frames, because the audio out pass
        // derives the queue's front from this total.
        queue->total_frames += rs.push(pair.data(), p->frames, out);
        queue->samples.insert(queue->samples.end(), out.begin(), out.end());
      }
      // Bounds the queue when nobody drains it: at 50000 floats the oldest 2000 go. total_frames
      // stays, so the front's number moves forward with the cut.
      if (queue->samples.size() > kCaptureKeepSamples)
        queue->samples.erase(queue->samples.begin(), queue->samples.end() - kCaptureKeepSamples);
    }
  }
  s->stop();
  finish(lost);
}

void output_thread(OutputJob j) {
  auto fail = [&](const std::string& e) {
    j.events.send(ev_log("wasapi", "audio output (exclusive): " + e));
    j.events.send(ev_wasapi_output(j.device, false, e));
  };
  if (j.ring.channels != 2) return fail("Program sound is not stereo");
  auto o = open_exclusive(Direction::Render, j.device, j.ring.rate, 2, *j.clock);
  if (!o) return fail(o.error);
  auto s = std::move(*o);
  const uint32_t N = s->buffer_frames;
  // The distance kept behind the writer: 40 ms or three periods, whichever is more. At 48000 Hz
  // that is 1920 frames for a period of 480, and 2880 for one of 960.
  const uint32_t K = std::max(j.ring.rate / 25, 3 * N);
  sys::Section& sec = *j.ring.section;
  ring::AudioRing ring(reinterpret_cast<const float*>(sec.data() + j.ring.ring_offset), j.ring.capacity, 2);
  // Starting at the present counter means nothing written earlier is played; sound begins once K
  // more frames are in.
  uint32_t J = sec.load32(kRingCounterOffset);
  const uint32_t sb = sys::sound::sample_bytes(s->format);
  std::vector<uint8_t> buf(static_cast<size_t>(N) * 2 * sb, 0);
  // One period of silence is handed over before the start, so the device has something to play
  // first.
  if (auto e = s->write(buf.data(), N); !e.empty()) return fail(e);
  if (auto e = s->start(); !e.empty()) return fail(e);
  j.events.send(ev_wasapi_output(j.device, true, std::nullopt));
  j.events.send(ev_log("wasapi", "audio output (exclusive): " + u(j.ring.rate) + " Hz, " +
                                     sys::sound::format_name(s->format) + ", " + u(N) + " frames per period"));
  std::vector<float> frames;
  // While the writer gives fewer frames than a period (it paused, or it has not begun), the device plays
  // silence: going back a lead behind the writer would play its last frames over and over. Once it has
  // written a whole lead past where it paused, its sound plays on from there, a lead behind it again.
  bool waiting = true;
  while (!j.stop->load()) {
    if (!s->wait(200ms)) continue;
    uint32_t W = sec.load32(kRingCounterOffset);
    // Unsigned subtraction stays right across the counter's wrap: W at 5 and J at 4294967291 give
    // 10.
    uint32_t d = W - J;
    if (d > 3 * K) {
      // Far behind it: on again a lead behind what was written last.
      J = W - K;
      waiting = false;
    } else if (d < N || (waiting && d < K)) {
      // Two limits prevent flickering between sound and silence. With N 480 and K 1920, a distance
      // of 1000 goes on playing if sound was playing, but stays silent if it was waiting. J does
      // not move meanwhile.
      waiting = true;
    } else {
      waiting = false;
    }
    if (waiting) {
      frames.assign(static_cast<size_t>(N) * 2, 0.0f);
    } else {
      ring.read_frames(J, N, frames);
      J += N;
    }
    for (size_t i = 0; i < frames.size(); ++i) put_sample(s->format, frames[i], buf.data() + i * sb);
    if (auto e = s->write(buf.data(), N); !e.empty()) {
      s->stop();
      return fail(e);
    }
  }
  // An ordinary stop sends no event; only failures report the output as off.
  s->stop();
}

void audio_devices_thread(EventSender events) {
  auto list = [](Direction d) {
    std::vector<DeviceRecord> out;
    auto l = sys::sound::list_endpoints(d);
    // A listing that fails yields an empty list, so the answer is still sent.
    if (!l) return out;
    for (auto& e : *l) out.push_back(DeviceRecord{e.id, e.name, e.channels});
    return out;
  };
  auto render = list(Direction::Render);
  auto capture = list(Direction::Capture);
  events.send(ev_audio_devices(render, capture));
}

namespace {

void join(Worker& w) {
  // The flag must be set before joining, or the thread would have no reason to end.
  w.stop->store(true);
  if (w.thread.joinable()) w.thread.join();
}

}  // namespace

void open_capture(SoundSide& s, EventSender events, const std::string& id, const std::string& device, uint32_t pair) {
  // A capture that ended by itself still has its entry here, and its thread is joined now. Waiting
  // also gets the old capture's closing event sent before the new one starts.
  if (auto it = s.running.find(id); it != s.running.end()) {
    join(it->second);
    s.running.erase(it);
  }
  Worker w;
  CaptureJob job{id, device, pair, s.captures, w.stop, std::move(events)};
  w.thread = std::thread(capture_thread, std::move(job));
  // The id must be absent by now: emplace would not replace an entry, and destroying a Worker
  // whose thread is still joinable ends the program.
  s.running.emplace(id, std::move(w));
}

void close_capture(SoundSide& s, const std::string& id) {
  auto it = s.running.find(id);
  if (it == s.running.end()) return;
  join(it->second);
  s.running.erase(it);
}

void set_output(SoundSide& s, EventSender events, const std::optional<std::string>& device, const ProgramRing& ring) {
  if (s.output) {
    join(*s.output);
    s.output.reset();
  }
  if (!device) return;
  Worker w;
  OutputJob job{*device, ring, w.stop, std::move(events)};
  w.thread = std::thread(output_thread, std::move(job));
  s.output = std::move(w);
}

void list_devices(SoundSide& s, EventSender events) {
  // Counted before the thread exists, so stop_sound_devices cannot read 0 while a listing is about
  // to begin. The thread shares the counter and does not touch SoundSide, which may go first.
  s.listings->fetch_add(1);
  std::thread([events = std::move(events), count = s.listings]() mutable {
    audio_devices_thread(std::move(events));
    count->fetch_sub(1);
  }).detach();
}

void stop_sound_devices(SoundSide& s, sys::Instant deadline) {
  // All flags are set before the first join, so the workers wind down together instead of one
  // after another. The deadline does not limit these joins.
  for (auto& [id, w] : s.running) w.stop->store(true);
  if (s.output) s.output->stop->store(true);
  for (auto& [id, w] : s.running) join(w);
  s.running.clear();
  if (s.output) join(*s.output);
  s.output.reset();
  while (s.listings->load() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

}  // namespace engine::audio
