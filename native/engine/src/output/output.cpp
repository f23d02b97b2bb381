#include "output/output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

#include "audio/audio_ring.h"
#include "compositor/compositor.h"
#include "output/args.h"
#include "output/direct_route.h"
#include "output/encode_thread.h"
#include "output/pipes.h"
#include "output/raw_mkv.h"
#include "output/raw_writer.h"
#include "output/route.h"
#include "output/stream_ends.h"
#include "output/ts_mux.h"
#include "raster/device.h"
#include "sys/lines.h"
#include "sys/os_error.h"
#include "sys/process.h"

namespace engine::output {

using namespace std::chrono;

// What the output's threads share with each other and with the command thread.
struct Shared {
  explicit Shared(std::string id_, SecretMask m) : id(std::move(id_)), mask(std::move(m)) {}
  std::string id;
  SecretMask mask;
  std::atomic<bool> stop{false};
  std::mutex start_mu;
  std::optional<sys::Instant> picture_start;
  std::optional<sys::Instant> stop_asked;  // under start_mu, set before stop
  StreamEnds ends;
  std::mutex child_mu;
  std::unique_ptr<sys::Child> child;
  bool forced = false;  // killed after the grace: reported as exit code 1
};

namespace {

// The "gpu" event carries the adapter with the suffix the main program knows adapters by; a person
// reading the log wants the device itself.
std::string adapter_title(std::string adapter) {
  const std::string_view suffix = raster::kAdapterSuffix;
  if (adapter.ends_with(suffix)) adapter.resize(adapter.size() - suffix.size());
  return adapter;
}

struct PictureJob {
  std::shared_ptr<Shared> sh;
  EventSender events;
  std::unique_ptr<PictureRoute> route;
  int fd = -1;
  uint32_t fps_num = 30, fps_den = 1;
  uint64_t delay = 0;
  uint32_t width = 0, height = 0;
  bool nv12 = false;
};

// The raw route's clock: a picture for every slot, each with its slot's time, so the file keeps the
// show's time whatever ffmpeg manages. It never waits for ffmpeg: its pictures go through the writer's
// queue (raw_writer.h), and a slot whose picture gives way there, or that went by while this thread was
// held up, is left to the picture before it.
void pictureThread(PictureJob j) {
  auto& clock = sys::realClock();
  const nanoseconds period(frame_offset_ns(1, j.fps_num, j.fps_den));
  const RawMkv mkv(j.width, j.height, j.nv12 ? RawMkv::Pixels::Nv12 : RawMkv::Pixels::Rgba, j.fps_num, j.fps_den);
  RawPictures queue(RawPictures::room_for(2, mkv.picture_bytes(), j.fps_num, j.fps_den));
  const size_t settledRoom = RawPictures::room_for(0.5, mkv.picture_bytes(), j.fps_num, j.fps_den);
  std::thread writer([&] { queue.write_all(j.fd, mkv, j.fps_num, j.fps_den); });

  const sys::Instant S = clock_start(*j.route, clock.now(), period, seconds(1));
  {
    std::lock_guard lk(j.sh->start_mu);
    j.sh->picture_start = S;
  }
  auto slotAt = [&](uint64_t o) { return S + nanoseconds(frame_offset_ns(o, j.fps_num, j.fps_den)); };
  auto slotOf = [&](sys::Instant t) {
    return t <= S ? 0 : frame_at(static_cast<uint64_t>(duration_cast<nanoseconds>(t - S).count()), j.fps_num, j.fps_den);
  };
  StreamEnds& ends = j.sh->ends;
  // The stop: the file ends where the sound feed ends it (the stop, or later where ffmpeg already has the
  // sound), and the pictures go to the same point.
  auto fileEnd = [&]() -> sys::Instant {
    sys::Instant stopped;
    {
      std::lock_guard lk(j.sh->start_mu);
      stopped = j.sh->stop_asked.value_or(clock.now());
    }
    if (ends.has_sound.load()) {
      while (!ends.sound_done.load() && ends.has_sound.load() && clock.now() - stopped < seconds(2))
        std::this_thread::sleep_for(milliseconds(5));
      if (ends.sound_done.load()) return S + microseconds(ends.sound_us.load());
    }
    return stopped;
  };

  // Whether ffmpeg takes the pictures as fast as the show runs, judged as a shared encode's slots are.
  PresetSteps strain(1, j.fps_num, j.fps_den);
  std::deque<std::pair<uint64_t, std::vector<uint8_t>>> delayed;  // pictures with the slots they were taken for
  std::optional<sys::Instant> end;
  sys::Instant lastStats = clock.now();
  uint64_t fresh = 0, late = 0;
  std::optional<uint64_t> lastPut;
  const std::vector<uint8_t>* frame = nullptr;  // the last picture taken (the route's or the delay's buffer)
  for (uint64_t o = 0;;) {
    if (j.sh->stop.load()) {
      if (!end) end = fileEnd();
      // The slot the file ends in has its picture, also when this thread was held up past it; a file
      // stopped before its first picture still gets that one, so ffmpeg has a stream to finish.
      const uint64_t last = *end > S ? slotOf(*end - nanoseconds(1)) : 0;
      if (lastPut && *lastPut >= last) break;
      o = std::min(o, last);
      // Held up past it (the sound took its time to end): the picture of the slot's time is the one
      // taken before, not the one on Program now, and it shows to the end.
      if (frame && clock.now() - slotAt(o) > period) {
        if (queue.put(last, *frame, true) == RawPictures::Put::Gone) break;
        lastPut = last;
        continue;
      }
    }
    const sys::Instant due = slotAt(o);
    sys::Instant now = clock.now();
    if (now < due) now = clock.sleepUntil(due);
    else if (now - due > milliseconds(40)) ++late;
    wait_for_slot(*j.route, due, period);

    PictureRoute::Frame picture = j.route->next();
    if (picture.fresh) ++fresh;
    if (picture.error) {
      j.events.send(ev_log(j.sh->id, "engine: GPU frame failed: " + *picture.error));
      break;
    }
    frame = picture.bytes;
    if (j.delay > 0) {
      // Slot o shows the picture taken for slot o - D, or the last one taken before it; the first picture
      // until then.
      std::vector<uint8_t> buf;
      while (delayed.size() >= 2 && delayed[1].first + j.delay <= o) {
        buf = std::move(delayed.front().second);
        delayed.pop_front();
      }
      buf.assign(picture.bytes->begin(), picture.bytes->end());
      delayed.emplace_back(o, std::move(buf));
      frame = &delayed.front().second;
    }
    // The file's last picture is owed to it: it shows until the end.
    const bool last = end && (slotAt(o + 1) >= *end || !lastPut);
    const RawPictures::Put put = queue.put(o, *frame, last);
    if (put == RawPictures::Put::Gone) break;
    lastPut = o;

    now = clock.now();
    const uint64_t next = std::max(o + 1, slotOf(now));
    late += next - (o + 1) + (put == RawPictures::Put::Thinned);
    if (now - S >= microseconds(kFfmpegStartUs)) queue.shrink(settledRoom);
    for (uint64_t s = o + 1; s < next; ++s) strain.note(true, 0);
    strain.note(put == RawPictures::Put::Thinned, 0);
    if (strain.giving_way()) ends.tell_giving_way(j.events, j.sh->id, false);
    if (now - lastStats >= seconds(2)) {
      const sys::Instant after = slotAt(o + 1);
      uint64_t behind = now > after ? static_cast<uint64_t>(duration_cast<milliseconds>(now - after).count()) : 0;
      j.events.send(ev_stats(j.sh->id, o + 1, fresh, late, behind));
      lastStats = now;
    }
    o = next;
  }
  // The route goes first: a feed's consumer count drops as soon as nothing takes its frames.
  j.route.reset();
  queue.close();
  writer.join();
  close(j.fd);
}

// Sound the main program writes into a pipe of its own for one output (an isolated recording's input):
// read into a ring as it comes, from the output's start on, so the output's sound is lined up with its
// picture as Program's sound is from the engine section. Read straight from the pipe by ffmpeg it began
// whenever ffmpeg got to it, a tenth of a second or more after the output's first picture, and each sound
// landed that much before its picture in the file.
struct PipedSound {
  static constexpr uint32_t kRate = 48000, kChannels = 2, kCapacity = kRate * 4;
  std::vector<float> frames = std::vector<float>(size_t{kCapacity} * kChannels, 0.0f);
  std::atomic<uint32_t> written{0};  // frames written so far (wrapping), as the section's ring counts them
};

struct PipedSoundJob {
  std::shared_ptr<Shared> sh;
  EventSender events;
  std::string path;
  std::shared_ptr<PipedSound> ring;
};

void pipedSoundThread(PipedSoundJob j) {
  // Opened for reading without waiting, so the main program's writer (which waits for a reader) begins
  // at once, before ffmpeg has started.
  const int fd = ::open(j.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    j.events.send(ev_log(j.sh->id, "audio input: " + j.path + ": " + sys::lastOsErrorText()));
    return;
  }
  PipedSound& r = *j.ring;
  constexpr size_t kFrameBytes = sizeof(float) * PipedSound::kChannels;
  std::vector<uint8_t> buf(65536);
  size_t held = 0;  // bytes of a frame not complete yet, at the front of buf
  bool heard = false;
  while (!j.sh->stop.load()) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 50);
    const ssize_t n = ::read(fd, buf.data() + held, buf.size() - held);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n == 0) {
      // No writer: not yet (wait for it), or it closed its end (the sound is over).
      if (heard) break;
      std::this_thread::sleep_for(milliseconds(10));
      continue;
    }
    if (n < 0) break;
    heard = true;
    held += static_cast<size_t>(n);
    const size_t whole = held / kFrameBytes;
    uint32_t at = r.written.load(std::memory_order_relaxed);
    const auto* f = reinterpret_cast<const float*>(buf.data());
    for (size_t i = 0; i < whole; ++i, ++at) {
      float* to = &r.frames[size_t{at % PipedSound::kCapacity} * PipedSound::kChannels];
      for (uint32_t c = 0; c < PipedSound::kChannels; ++c) to[c] = f[i * PipedSound::kChannels + c];
    }
    r.written.store(at, std::memory_order_release);
    held -= whole * kFrameBytes;
    std::memmove(buf.data(), buf.data() + whole * kFrameBytes, held);
  }
  ::close(fd);
}

struct SoundJob {
  std::shared_ptr<Shared> sh;
  EventSender events;
  std::shared_ptr<sys::Section> main;
  EngineParams params;
  Pipe pipe;
  uint32_t fps_num = 30, fps_den = 1;
  std::shared_ptr<PipedSound> piped;  // the main program's sound for this output, instead of Program's
};

bool writeSilence(int fd, uint64_t frames, uint32_t channels) {
  static const std::vector<float> zeros(48000 * 2, 0.0f);
  uint64_t left = frames * channels;
  while (left > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    if (!sys::writeAll(fd, zeros.data(), n * sizeof(float))) return false;
    left -= n;
  }
  return true;
}

void soundThread(SoundJob j) {
  const bool debug = std::getenv("TAVONEL_ENGINE_AUDIO_DEBUG") != nullptr;
  const std::string& id = j.sh->id;
  if (debug) j.events.send(ev_log(id, "engine audio: waiting for FFmpeg to open the pipe"));
  auto c = connect_pipe(j.pipe, j.sh->stop);
  if (!c) {
    j.sh->ends.has_sound.store(false);
    if (!c.error.empty()) j.events.send(ev_log(id, "audio pipe: " + c.error));
    return;
  }
  int fd = *c;
  if (debug) j.events.send(ev_log(id, "engine audio: FFmpeg opened the pipe"));
  const uint32_t R = j.piped ? PipedSound::kRate : j.params.audio_rate;
  const uint32_t C = j.piped ? PipedSound::kChannels : j.params.audio_channels;
  const uint32_t K = j.piped ? PipedSound::kCapacity : j.params.audio_capacity;
  ring::AudioRing ring(j.piped ? j.piped->frames.data()
                               : reinterpret_cast<const float*>(j.main->data() + engine_audio_ring_offset(j.params)),
                       K, C);
  const auto writeCount = [&]() -> uint32_t {
    return j.piped ? j.piped->written.load(std::memory_order_acquire) : j.main->load32(44);
  };
  auto& clock = sys::realClock();

  sys::Instant waitStart = clock.now(), S{};
  for (;;) {
    {
      std::lock_guard lk(j.sh->start_mu);
      if (j.sh->picture_start) {
        S = *j.sh->picture_start;
        break;
      }
    }
    if (j.sh->stop.load() || clock.now() - waitStart > seconds(10)) {
      S = clock.now();
      break;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  auto elapsedUs = [&] {
    auto d = clock.now() - S;
    return d.count() > 0 ? static_cast<uint64_t>(duration_cast<microseconds>(d).count()) : 0;
  };

  SoundLineUp up = sound_line_up(elapsedUs(), writeCount(), R, K);
  uint32_t P = up.read_pos;
  uint64_t written = up.silence;
  StreamEnds& ends = j.sh->ends;
  auto given = [&] { return R ? written * 1000000 / R : 0; };
  bool ok = writeSilence(fd, up.silence, C);
  if (ok) {
    ends.sound_us.store(given());
    j.events.send(ev_log(id, "engine audio: lined up with the picture (" +
                                 std::to_string(up.due * 1000 / (R ? R : 1)) + " ms after its first frame)"));
  }
  sys::Instant lastDebug = clock.now();
  std::vector<float> buf;
  // Half a picture is as far as the sound may land from its picture before it is put back in place. A
  // ring that held nothing at the line-up (its writer begins after the picture, as after an engine
  // restart) has its first frames put at the clock: written on after the line-up's silence, they went as
  // early as the writer began after it, until the feed's next look half a second on.
  SoundFeed feed(R, K, j.fps_num ? uint64_t(R) * j.fps_den / j.fps_num / 2 : uint64_t(R) / 60,
                 up.due > 0 && up.lead == 0);
  while (ok) {
    std::this_thread::sleep_for(milliseconds(10));
    if (debug && clock.now() - lastDebug >= seconds(5)) {
      char line[128];
      std::snprintf(line, sizeof line, "engine audio: %.1f s written after %.1f s",
                    static_cast<double>(written) / (R ? R : 1), static_cast<double>(elapsedUs()) / 1e6);
      j.events.send(ev_log(id, line));
      lastDebug = clock.now();
    }
    if (j.sh->stop.load()) break;
    SoundStep st = feed.step(P, writeCount(), written, sound_frames(elapsedUs(), R));
    if (st.gap > 0) {
      ok = writeSilence(fd, st.gap, C);
      written += st.gap;
    }
    if (ok && st.read > 0) {
      ring.read_frames(st.read_pos, static_cast<uint32_t>(st.read), buf);
      if (!sys::writeAll(fd, buf.data(), buf.size() * sizeof(float))) ok = false;
    }
    if (!ok) break;
    written += st.read;
    P = st.read_pos + static_cast<uint32_t>(st.read);
    if (st.silence > 0) {
      if (!writeSilence(fd, st.silence, C)) ok = false;
      else written += st.silence;
    }
    ends.sound_us.store(given());
  }
  if (ok) {
    // The stop: the file ends at the stop, or later where ffmpeg already has the sound. The sound goes
    // there now, with what the ring holds and silence for the rest, and ends; the picture follows it there.
    uint64_t stopUs = 0;
    {
      std::lock_guard lk(j.sh->start_mu);
      const sys::Instant at = j.sh->stop_asked.value_or(clock.now());
      stopUs = at > S ? static_cast<uint64_t>(duration_cast<microseconds>(at - S).count()) : 0;
    }
    const uint64_t target = sound_frames(std::max(stopUs, given()), R);
    if (written < target) {
      const uint32_t wc = writeCount();
      uint64_t avail = static_cast<uint32_t>(wc - P);
      if (avail > K) {
        P = wc - K / 2;
        avail = K / 2;
      }
      const uint64_t need = target - written, read = std::min(avail, need);
      if (read > 0) {
        ring.read_frames(P, static_cast<uint32_t>(read), buf);
        ok = sys::writeAll(fd, buf.data(), buf.size() * sizeof(float));
      }
      if (ok) ok = writeSilence(fd, need - read, C);
      if (ok) written = target;
    }
    ends.sound_us.store(given());
    ends.sound_done.store(true);
  }
  if (!ok) ends.has_sound.store(false);
  close(fd);
}

struct FileJob {
  std::shared_ptr<Shared> sh;
  EventSender events;
  int out = -1;
  std::optional<Pipe> sink;
  std::string path;
};

void fileThread(FileJob j) {
  auto fail = [&](const std::string& why) {
    j.events.send(ev_log(j.sh->id, j.sh->mask("file write failed (" + j.path + "): " + why)));
  };
  int dst = -1;
  if (j.sink) {
    auto c = connect_pipe(*j.sink, j.sh->stop);
    if (!c) {
      if (!c.error.empty()) fail(c.error);
      close(j.out);
      return;
    }
    dst = *c;
  } else {
    dst = open(j.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dst < 0) {
      fail(sys::lastOsErrorText());
      close(j.out);
      return;
    }
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = read(j.out, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && errno == EPIPE)) break;
    if (n < 0) {
      fail(sys::lastOsErrorText());
      break;
    }
    if (!sys::writeAll(dst, buf.data(), static_cast<size_t>(n))) {
      fail(sys::lastOsErrorText());
      break;
    }
  }
  close(j.out);
  close(dst);
}

struct WatchJob {
  std::shared_ptr<Shared> sh;
  EventSender events;
  int err = -1;
  std::vector<std::string> pipes;
};

void sendLogLine(const WatchJob& j, std::string_view line) {
  std::string text = sys::sanitizeUtf8(line);
  size_t start = 0;
  while (start <= text.size()) {
    size_t cr = text.find('\r', start);
    size_t end = cr == std::string::npos ? text.size() : cr;
    size_t a = start, b = end;
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    if (b > a) j.events.send(ev_log(j.sh->id, j.sh->mask(std::string_view(text).substr(a, b - a))));
    if (cr == std::string::npos) break;
    start = cr + 1;
  }
}

void watchThread(WatchJob j) {
  std::string pending;
  std::vector<char> buf(8192);
  for (;;) {
    ssize_t n = read(j.err, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf.data(), static_cast<size_t>(n));
    size_t from = 0;
    for (size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1)
      sendLogLine(j, std::string_view(pending).substr(from, nl - from));
    pending.erase(0, from);
    // A line that never ends (progress without line feeds) is still told, in pieces.
    if (pending.size() > 65536) {
      sendLogLine(j, pending);
      pending.clear();
    }
  }
  if (!pending.empty()) sendLogLine(j, pending);

  std::optional<int32_t> code;
  for (;;) {
    {
      std::lock_guard lk(j.sh->child_mu);
      if (j.sh->child->poll()) {
        if (j.sh->forced) code = 1;
        else if (auto c = j.sh->child->exitCode()) code = static_cast<int32_t>(*c);
        break;
      }
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  j.sh->stop.store(true);
  for (const auto& p : j.pipes) unblock_pipe(p);
  j.events.send(ev_ended(j.sh->id, code));
  close(j.err);
}

// Takes a piped standard stream of the child over as a descriptor of our own.
int takeFd(int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// The job that writes the shared encode's packets of this output into ffmpeg's picture pipe `fd`; its
// first picture marks the output's start.
EncodedVideoJob encodedVideoJob(const StartParams& p, const EventSender& ev, const std::shared_ptr<Shared>& sh,
                                std::shared_ptr<encode_hub::PacketQueue> queue, const SourceRoute& route, int fd) {
  EncodedVideoJob vj;
  vj.queue = std::move(queue);
  vj.events = ev;
  vj.id = p.id;
  vj.owner = sh;
  vj.stop = &sh->stop;
  vj.mark_start = [s = sh.get()](sys::Instant at) {
    std::lock_guard lk(s->start_mu);
    if (!s->picture_start) s->picture_start = at;
    return *s->picture_start;
  };
  vj.stopped_at = [s = sh.get()] {
    std::lock_guard lk(s->start_mu);
    return s->stop_asked.value_or(sys::realClock().now());
  };
  vj.ends = &sh->ends;
  vj.hub_key = route.hub_key;
  vj.fd = fd;
  vj.delay_frames = delay_frames(p.fps_num, p.fps_den, p.video_delay_ms);
  vj.fps_num = p.fps_num;
  vj.fps_den = p.fps_den;
  return vj;
}

}  // namespace

const std::string& Output::id() const { return sh_->id; }

int Output::child_pid() const {
  std::lock_guard lk(sh_->child_mu);
  return sh_->child ? sh_->child->pid() : -1;
}

void Output::signal_stop() {
  if (!sh_) return;
  {
    std::lock_guard lk(sh_->start_mu);
    if (!sh_->stop_asked) sh_->stop_asked = sys::realClock().now();
  }
  sh_->stop.store(true);
  for (const auto& p : pipes_) unblock_pipe(p);
}

void Output::finish(sys::Instant deadline) {
  if (finished_ || !sh_) return;
  finished_ = true;
  signal_stop();
  for (;;) {
    {
      std::lock_guard lk(sh_->child_mu);
      if (sh_->child->ended() || sh_->child->poll()) break;
      if (sys::realClock().now() >= deadline) {
        sh_->forced = true;
        sh_->child->kill();
        break;
      }
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  // The shared encode goes on until the output's thread has written the pictures it owes the file; it
  // leaves by its own queue, so a new output of the same id that joined meanwhile keeps its place.
  if (subscribed_) {
    subscribed_ = false;
    hub_ended_ = encode_hub::leave(sh_->id, queue_.get());
  }
  encode_hub::join_all(hub_ended_);
  for (const auto& p : pipes_) remove_pipe(p);
}

void Output::kill_now() {
  if (!sh_) return;
  std::lock_guard lk(sh_->child_mu);
  if (sh_->child && !sh_->child->ended() && !sh_->child->poll()) {
    sh_->forced = true;
    sh_->child->kill();
  }
}

void Output::stop(double timeout_s) {
  finish(sys::realClock().now() + duration_cast<nanoseconds>(duration<double>(timeout_s)));
}

Output::~Output() { stop(10); }

sys::Result<std::unique_ptr<Output>> start_output(const StartParams& p, const Context& ctx) {
  using R = sys::Result<std::unique_ptr<Output>>;
  if (p.fps_num == 0 || p.fps_den == 0) return R::fail("bad frame rate");
  const EventSender& ev = ctx.events;
  SourceRoute route = source_route(p.source);
  // Every H.264 encode this build runs in the engine shares: the GPU encoders' names (libx264 when none
  // opens) and libx264 itself, for the pictures a shared encode can take. The portrait picture is drawn
  // only for the shared encode.
  bool tryDirect = p.d3d11_encode && route.kind && (names_gpu_h264(p.encode) || names_software_h264(p.encode));
  static const std::string portraitWhy =
      "it needs GPU encoding (AMD AMF, NVIDIA NVENC or Intel Quick Sync) with \"Engine mixes on the GPU\"";
  if (route.kind == 2 && !tryDirect) return R::fail("portrait output unavailable: " + portraitWhy);

  std::string directWhy;
  std::shared_ptr<encode_hub::PacketQueue> queue;
  if (tryDirect) {
    auto joined = join_direct(p, ctx, route);
    if (joined) queue = *joined;
    else directWhy = joined.error;
    if (route.kind == 2 && !queue) return R::fail("portrait output unavailable: " + directWhy);
  }
  const bool direct = queue != nullptr;

  std::unique_ptr<Output> out(new Output());
  out->subscribed_ = direct;
  out->direct_ = direct;
  out->queue_ = queue;
  if (direct) {
    ev.send(ev_log(p.id, "engine: in-engine conversion + shared H.264 encode enabled; FFmpeg muxes H.264 and audio"));
    ev.send(ev_direct_encode_ready(p.id));
  } else if (p.d3d11_encode) {
    ev.send(ev_log(p.id, "engine: direct encode unavailable for this build, source, or encoder" +
                             (tryDirect ? ": " + directWhy : std::string()) + "; using FFmpeg path"));
  }
  // The conversion to NV12 runs on the compositor when there is one (the engine makes it at start-up).
  bool conv = false;
  std::string adapter;
  if (!direct && p.gpu && ctx.compositor && compositor::wait_for_compositor(*ctx.compositor, ctx.compositor_wait_s)) {
    std::lock_guard lk(ctx.compositor->mu);
    if (ctx.compositor->compositor) {
      conv = true;
      adapter = ctx.compositor->compositor->backend().adapter;
    }
  }
  std::unique_ptr<PictureRoute> pictures;
  if (!direct) pictures = pick_route(RouteInputs{ctx.main, ctx.params, ctx.feed, ctx.compositor, ctx.sources}, conv, p.source);
  if (direct) {
  } else if (conv) ev.send(ev_log(p.id, "engine: compositor on " + adapter_title(adapter)));
  else ev.send(ev_log(p.id, "engine: compositor unavailable; converting on the CPU"));

  // A start that fails from here on leaves the shared encode it joined.
  auto leave = [&] {
    if (direct) encode_hub::unsubscribe(p.id);
  };
  auto sound = create_pipe("audio", p.id);
  if (!sound) {
    leave();
    return R::fail(sound.error);
  }
  out->pipes_.push_back(sound->path);

  ArgsInput ai;
  ai.direct = direct;
  ai.gpu_conv = conv;
  ai.audio_rate = ctx.params.audio_rate;
  ai.audio_channels = ctx.params.audio_channels;
  ai.sound_pipe = sound->path;
  ai.no_audio = p.no_audio;
  // The main program's own sound for this output goes through the engine too, into ffmpeg's sound pipe.
  std::shared_ptr<PipedSound> piped;
  if (!p.no_audio && p.audio_input) piped = std::make_shared<PipedSound>();
  if (piped) ai.audio_input = sound->path;
  ai.out_pix_fmt = p.out_pix_fmt.value_or("yuv420p");
  ai.encode = p.encode;
  ai.output = p.output;
  out->args_ = build_args(ai);

  std::vector<std::string> argv{p.ffmpeg};
  argv.insert(argv.end(), out->args_.begin(), out->args_.end());
  sys::SpawnOptions so{.in = sys::Stdio::Pipe, .out = p.file ? sys::Stdio::Pipe : sys::Stdio::Null,
                       .err = sys::Stdio::Pipe};
  so.priority = sys::Priority::Program;
  auto child = sys::spawn(argv, so);
  if (!child) {
    remove_pipe(sound->path);
    leave();
    return R::fail(child.error);
  }
  auto sh = std::make_shared<Shared>(p.id, SecretMask(argv));
  int in = takeFd((*child)->stdinFd()), so_fd = takeFd((*child)->stdoutFd()), err = takeFd((*child)->stderrFd());
  (*child)->closeStdin();
  (*child)->closeStdout();
  (*child)->closeStderr();
  sh->child = std::move(*child);
  out->sh_ = sh;

  ev.send(ev_started(p.id, sh->mask.all(out->args_)));

  if (direct) {
    out->threads_.emplace_back(encoded_video_thread, encodedVideoJob(p, ev, sh, queue, route, in));
  } else {
    PictureJob pj{sh, ev, std::move(pictures), in, p.fps_num, p.fps_den, delay_frames(p.fps_num, p.fps_den, p.video_delay_ms),
                  ctx.params.width, ctx.params.height, conv};
    out->threads_.emplace_back(pictureThread, std::move(pj));
  }
  if (!p.no_audio) {
    sh->ends.has_sound.store(true);
    if (piped) out->threads_.emplace_back(pipedSoundThread, PipedSoundJob{sh, ev, *p.audio_input, piped});
    out->threads_.emplace_back(soundThread, SoundJob{sh, ev, ctx.main, ctx.params, *sound, p.fps_num, p.fps_den, piped});
  } else {
    remove_pipe(sound->path);
  }
  if (p.file) {
    FileJob fj{sh, ev, so_fd, std::nullopt, *p.file};
    if (*p.file == "sink") {
      auto rec = create_pipe("rec", p.id);
      if (!rec) {
        close(so_fd);
        close(err);
        out->finish(sys::realClock().now());
        return R::fail(rec.error);
      }
      out->pipes_.push_back(rec->path);
      fj.sink = *rec;
      fj.path = rec->path;
      ev.send(ev_sink(p.id, rec->path));
    }
    out->threads_.emplace_back(fileThread, std::move(fj));
  }
  out->threads_.emplace_back(watchThread, WatchJob{sh, ev, err, out->pipes_});
  return R::ok(std::move(out));
}

}  // namespace engine::output
