#include "sources/engine_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>

#include "media/decoder.h"
#include "protocol/mask.h"
#include "raster/device.h"
#include "raster/gpu_lock.h"
#include "sources/decode_loop.h"
#include "sources/decode_pacing.h"
#include "sources/picture_copy.h"

namespace engine::sources {

ReaderEnv reader_env() {
  ReaderEnv env;
  if (const char* v = std::getenv("TAVONEL_ENGINE_GPU_DECODE")) env.engine_decode = v;
  if (const char* v = std::getenv("TAVONEL_ENGINE_LIVE_DECODE")) env.live_decode = v;
  return env;
}

std::optional<EngineDecodeRequest> plan_engine_decode(const SourceParams& p, const ReaderEnv& env) {
  if (env.engine_decode && *env.engine_decode == "0") return std::nullopt;
  if (p.alpha || p.audio_only) return std::nullopt;
  const auto& a = p.input;
  size_t iat = a.size();
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "-i") {
      iat = i;
      break;
    }
  }
  if (iat + 1 >= a.size()) return std::nullopt;
  EngineDecodeRequest r;
  r.input = a[iat + 1];
  if (std::find(a.begin(), a.end(), "-re") != a.end()) {
    // Local files come as "file:" and the absolute path.
    std::string path = r.input.rfind("file:", 0) == 0 ? r.input.substr(5) : r.input;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto value_of = [&](std::string_view opt) -> std::optional<std::string> {
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i] == opt) return i + 1 < a.size() ? std::optional<std::string>(a[i + 1]) : std::nullopt;
      return std::nullopt;
    };
    if (auto v = value_of("-itsscale")) {
      auto d = read_number(*v);
      if (d && *d > 0) r.speed = std::clamp(1.0 / *d, 0.05, 1.0);
    }
    if (auto v = value_of("-ss")) r.start = read_number(*v).value_or(0);
    r.loop = value_of("-stream_loop").has_value();
    return r;
  }
  r.live = true;
  static const char* const kSkipped[] = {"-f",     "-i",       "-re",          "-ss",
                                         "-flags", "-hwaccel", "-itsscale",    "-stream_loop",
                                         "-thread_queue_size"};
  for (size_t i = 0; i < iat;) {
    const std::string& opt = a[i];
    if (!opt.empty() && opt[0] == '-' && i + 1 < iat) {
      bool skip = std::find(std::begin(kSkipped), std::end(kSkipped), opt) != std::end(kSkipped);
      if (!skip) r.options.emplace_back(opt.substr(1), a[i + 1]);
      i += 2;
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i + 1 < iat; ++i) {
    if (a[i] == "-f") {
      r.format = a[i + 1];
      break;
    }
  }
  if (env.live_decode && *env.live_decode == "0") return std::nullopt;
  return r;
}

std::string option_text(const std::vector<std::pair<std::string, std::string>>& options) {
  std::string t;
  for (size_t i = 0; i < options.size(); ++i) {
    if (i) t += '\n';
    t += options[i].first + "=" + options[i].second;
  }
  return t;
}

using namespace std::chrono_literals;

namespace {

// Decoded sound waits for the mixer up to 5 s of stereo before the oldest goes.
constexpr size_t kDecodedSoundKeepFloats = 480000;

std::string error_text(int code) {
  char buf[128];
  media::shim_strerror(code, buf, sizeof buf);
  return buf;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

sys::Result<Opened> open_decoder(const EngineDecodeRequest& r, bool audio, const std::atomic<bool>* stop) {
  using R = sys::Result<Opened>;
  std::string options = option_text(r.options);
  if (has_nul(r.input) || (r.format && has_nul(*r.format)) || has_nul(options))
    return R::fail("argument has a NUL byte");
  // The engine's own standard streams carry its commands and events: no input may read or write them.
  if (r.input == "-" || r.input.rfind("pipe:", 0) == 0 || r.input.rfind("fd:", 0) == 0)
    return R::fail("the engine's standard streams are not an input");
  char err[256] = "";
  Opened o;
  o.dec = media::shim_decoder_open(r.input.c_str(), r.format ? r.format->c_str() : nullptr, options.c_str(), r.live,
                                   audio, stop, &o.width, &o.height, err, sizeof err);
  if (!o.dec) return R::fail(err);
  if (!r.live) {
    int p = media::shim_decoder_probe(o.dec);
    if (p < 0) {
      media::shim_decoder_free(o.dec);
      return R::fail("the engine cannot decode this file (" + error_text(p) + ")");
    }
  }
  o.width = std::max<uint32_t>(2, o.width);
  o.height = std::max<uint32_t>(2, o.height);
  return R::ok(o);
}

// Sound from before the first picture goes: its moments come before the picture's, and the audio out
// thread would send the part less than 100 ms late all at once, late for good in the mixer. Call with the
// sound's lock held.
void drop_sound_before(SourceSound& s, double stream_time) {
  const uint64_t held = s.samples.size() / 2;
  const uint64_t front = s.total_frames - held;
  uint64_t cut = front;
  for (const SoundMark& m : s.marks) {
    if (m.stream_time > stream_time) break;
    cut = m.position + static_cast<uint64_t>((stream_time - m.stream_time) * 48000);
  }
  cut = std::clamp(cut, front, s.total_frames);
  s.samples.erase(s.samples.begin(), s.samples.begin() + static_cast<ptrdiff_t>(2 * (cut - front)));
}

}  // namespace

DecodeLoop::Step DecodeLoop::feed_sound() {
  const float* samples = nullptr;
  int n = 0;
  double t = 0;
  for (;;) {
    int r = media::shim_decoder_receive_audio(d_, &samples, &n, &t);
    if (r != 1) return Step::Go;
    if (!j_.sound || n <= 0) continue;
    bool known = t > -1e8;
    if (known && t + n / 48000.0 < target_) continue;
    if (known && t < target_ && !j_.req.live) {
      // The rest of a chunk that began before the place the pass starts at (an encoder's priming).
      const int skip = std::min(n, static_cast<int>(std::lround((target_ - t) * 48000)));
      samples += 2 * static_cast<size_t>(skip);
      n -= skip;
      t += skip / 48000.0;
      if (n <= 0) continue;
    }
    uint64_t now = engine_now_ns();
    if (!j_.req.live && known && pass_timing_ && media_.started) {
      double a = t + media_.offset;
      if (a >= 0) {
        int64_t at = clock_start_ns_ + static_cast<int64_t>(a * 1e9);
        if (static_cast<int64_t>(now) > at + 10000000 && read_ahead_ < lim_.max_read_ahead && now >= rate_limit_ns_) {
          double late = (static_cast<int64_t>(now) - at) / 1e9;
          if (late < 1.0) {
            read_ahead_ = std::min(read_ahead_ + ceil_count(late / lim_.period) + 2, lim_.max_read_ahead);
            rate_limit_ns_ = now + 500000000ull;
            char line[96];
            std::snprintf(line, sizeof line, "sound arrived %.0f ms late; reading %d pictures ahead", late * 1000,
                          read_ahead_);
            log(line);
          }
        }
      }
    }
    if (paced_ && known && media_.started) {
      const double a = t + media_.offset;
      if (a + n / 48000.0 <= 0) continue;  // before the first picture
      if (a >= 0) note_live(a, static_cast<int64_t>(now), kLiveSoundMarginNs);
    }
    if (known && !j_.req.live) {
      sound_end_ = t + n / 48000.0;
      sound_pass_ = pass_;
    }
    uint64_t over = 0;
    {
      std::lock_guard lk(j_.sound->mu);
      if ((!j_.req.live || paced_) && known) j_.sound->marks.push_back(SoundMark{j_.sound->total_frames, t, pass_});
      j_.sound->samples.insert(j_.sound->samples.end(), samples, samples + 2 * static_cast<size_t>(n));
      j_.sound->total_frames += static_cast<uint64_t>(n);
      if (j_.sound->samples.size() > kDecodedSoundKeepFloats) {
        over = j_.sound->samples.size() - kDecodedSoundKeepFloats;
        j_.sound->samples.erase(j_.sound->samples.begin(), j_.sound->samples.begin() + static_cast<ptrdiff_t>(over));
      }
    }
    if (over) {
      full_dropped_ += over / 2;
      if (!full_line_ever_ || now - last_full_line_ns_ >= 2000000000ull) {
        log("sound buffer full: dropped " + std::to_string(full_dropped_ * 1000 / 48000) + " ms of sound");
        last_full_line_ns_ = now;
        full_line_ever_ = true;
        full_dropped_ = 0;
      }
    }
  }
}

// A file's sound must be in hand before it is due: the audio out thread sends it its lead ahead of its
// picture, and sound decoded later than that reaches the mixer late and stays late there, since the
// mixer's queue holds whatever came. Files do not keep their sound beside its pictures: a transport stream
// carries it up to 0.7 s after them and other files in runs of a second or more. So besides the pictures
// read ahead, packets are read until the sound reaches this far past the next picture (within the most
// pictures a file may read ahead).
constexpr double kSoundReadAhead = 0.25;

bool DecodeLoop::sound_behind() const {
  if (!file_sound_ || media::shim_decoder_queued_count(d_) >= lim_.max_read_ahead) return false;
  if (sound_pass_ != pass_) return true;
  // Until a pass's first picture is timed, the next picture is the one it starts at.
  const double next = media_.started && !restart_mark_ && !new_pass_ ? media_.previous + lim_.period : target_;
  return sound_end_ < next + kSoundReadAhead;
}

void DecodeLoop::shift_sound(int64_t due) {
  shift_known_ = read_program_clock().origin_plus_one != 0;
  sound_shift_ns_ = shown_after(due);
}

// The sound of a looping file's pass ends where its pictures end: a file's sound stream is often a little
// longer than its pictures, and the rest, sent on, would delay all the sound after it for good, a little
// more at every loop. It is cut as soon as the end of the pictures is read, before the audio out thread
// sends it.
void DecodeLoop::end_pass_sound() {
  const double end = media::shim_decoder_video_end(d_);
  if (!file_sound_ || end < -1e8) return;
  std::lock_guard lk(j_.sound->mu);
  SourceSound& s = *j_.sound;
  const uint64_t front = s.total_frames - s.samples.size() / 2;
  uint64_t cut = s.total_frames;
  for (const SoundMark& m : s.marks) {
    if (m.pass != pass_) continue;
    cut = m.stream_time >= end ? m.position : m.position + static_cast<uint64_t>((end - m.stream_time) * 48000);
    if (m.stream_time >= end) break;
  }
  cut = std::clamp(cut, front, s.total_frames);
  if (cut == s.total_frames) return;
  s.samples.erase(s.samples.begin() + static_cast<ptrdiff_t>(2 * (cut - front)), s.samples.end());
  while (!s.marks.empty() && s.marks.back().position >= cut) s.marks.pop_back();
  s.total_frames = cut;
}

// A looping file goes round. Its next pass's first picture follows the last picture by one period (the
// media clock re-anchors there), so the next pass's sound is placed there at once: it may leave its lead
// ahead of that picture, which is decoded only just before it is due. And the old pass's sound that lasts
// past that moment goes (a file's sound stream is often a little longer than its pictures): sent on, it
// would delay all the sound after it for good, a little more at every loop.
void DecodeLoop::start_next_pass() {
  media::shim_decoder_seek(d_, 0);
  restart_mark_ = true;
  ++pass_;
  target_ = 0;
  new_pass_ = true;
  sound_end_ = -1e9;
  if (!file_sound_ || !media_.started) return;
  const double next = media_.media + lim_.period;
  std::lock_guard lk(j_.sound->mu);
  SourceSound& s = *j_.sound;
  const uint32_t old = pass_ - 1;
  if (auto off = s.offsets.find(old); off != s.offsets.end()) {
    const uint64_t front = s.total_frames - s.samples.size() / 2;
    uint64_t cut = s.total_frames;
    for (const SoundMark& m : s.marks) {
      if (m.pass != old) continue;
      const double at = m.stream_time + off->second;
      cut = at >= next ? m.position : m.position + static_cast<uint64_t>((next - at) * 48000);
      if (at >= next) break;
    }
    cut = std::clamp(cut, front, s.total_frames);
    if (cut < s.total_frames) {
      s.samples.erase(s.samples.begin() + static_cast<ptrdiff_t>(2 * (cut - front)), s.samples.end());
      while (!s.marks.empty() && s.marks.back().position >= cut) s.marks.pop_back();
      s.total_frames = cut;
    }
  }
  s.offsets[pass_] = next;  // the pass's first picture is at stream time 0
  for (auto it = s.offsets.begin(); it != s.offsets.end();) it = it->first + 2 < pass_ ? s.offsets.erase(it) : std::next(it);
}

void DecodeLoop::give_way() {
  if (j_.req.live) return;
  if (j_.req.off_air->load()) {
    if (!giving_way_) {
      media::shim_decoder_set_skip_nonref(d_, true);
      giving_way_ = true;
    }
    uint64_t begin = engine_now_ns();
    uint64_t now = begin;
    while (!stopped() && now < give_way_until_ns.load(std::memory_order_acquire) && now - begin < 100000000ull) {
      std::this_thread::sleep_for(3ms);
      now = engine_now_ns();
    }
    if (now > begin) gave_way_us.fetch_add((now - begin) / 1000);
  } else if (giving_way_) {
    media::shim_decoder_set_skip_nonref(d_, false);
    giving_way_ = false;
  }
}

// A file's pictures wait for their moments one by one; decoding each just before its wait left the decoder
// to start cold every frame (its tables and code out of the caches after the sleep), which costs a few
// percent more processor time than decoding some pictures back to back. So while a picture waits, the
// next ones are decoded in a run until a few are kept, and not again until they are nearly used up. A
// decode starts only while the wait has room for it, judged by the dearest of the last few decodes, so
// the waiting picture still goes out on time.
constexpr int kKeptMost = 4;
constexpr int kKeptRefill = 1;

bool DecodeLoop::decode_ahead(int64_t left_ns) {
  const int kept = media::shim_decoder_held_count(d_);
  if (kept >= kKeptMost) ahead_on_ = false;
  if (kept <= kKeptRefill) ahead_on_ = true;
  if (!ahead_on_ || media::shim_decoder_queued_count(d_) == 0) return false;
  // The give-way rule stands: a source going off or on air, or one that should give way now, decodes
  // in the decode step.
  const bool off_air = j_.req.off_air->load();
  if (off_air != giving_way_) return false;
  if (off_air && engine_now_ns() < give_way_until_ns.load(std::memory_order_acquire)) return false;
  int64_t dearest = ahead_calls_ ? 0 : 15000000;
  for (int64_t c : ahead_cost_ns_) dearest = std::max(dearest, c);
  if (left_ns < dearest * 3 / 2 + 2000000) return false;
  const uint64_t begin = engine_now_ns();
  int r = media::shim_decoder_decode_ahead(d_);
  ahead_cost_ns_[ahead_calls_++ % 8] = static_cast<int64_t>(engine_now_ns() - begin);
  if (r < 0) log("engine decode: " + error_text(r));
  return r != 0;
}

void DecodeLoop::first_publish() {
  if (!j_.sound) return;
  std::lock_guard lk(j_.sound->mu);
  j_.sound->frames_at_first_picture = j_.sound->samples.size() / 2;
  if (!j_.req.live) j_.sound->clock_start = instant_of_ns(clock_start_ns_ + sound_shift_ns_);
  j_.sound->picture_started = true;
}

void DecodeLoop::count_stats(uint64_t now, int64_t due_before, int64_t due_after) {
  if (giving_way_) return;
  int64_t lateness = 0;
  if (!j_.req.live) lateness = std::max<int64_t>(0, static_cast<int64_t>(now) - std::max(due_before, due_after));
  ++pictures_;
  worst_ns_ = std::max(worst_ns_, lateness);
  if (lateness > static_cast<int64_t>(lim_.shortest * 1e9)) {
    ++late_;
    raise_give_way(now + 300000000ull);
  }
  if (now - stats_start_ns_ >= 10000000000ull) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "decode on air (10 s)%s: %llu pictures, %llu late, worst %.0f ms, %llu dropped; off-air inputs "
                  "gave way %llu ms",
                  j_.req.live ? ", live" : "", static_cast<unsigned long long>(pictures_),
                  static_cast<unsigned long long>(late_), worst_ns_ / 1e6, static_cast<unsigned long long>(dropped_),
                  static_cast<unsigned long long>(gave_way_us.exchange(0) / 1000));
    log(line);
    pictures_ = late_ = dropped_ = 0;
    worst_ns_ = 0;
    stats_start_ns_ = now;
  }
}

// A texture of the ring that only the ring holds. The source's latest picture, a layer slot that borrowed a
// picture's bytes and an output that took a picture each keep theirs out of use until they let it go, and
// the ring grows by one for each of those; a stream that changes its picture size gets a ring of the new size.
raster::TexturePtr DecodeLoop::free_texture(raster::Format fmt, uint32_t width, uint32_t height) {
  if (!ring_.empty() && (ring_format_ != fmt || ring_[0]->desc.width != width || ring_[0]->desc.height != height))
    ring_.clear();
  for (const auto& t : ring_) {
    if (t.use_count() != 1) continue;
    // The last other holder let go after reading: its reads come before the copy that refills the texture.
    std::atomic_thread_fence(std::memory_order_acquire);
    return t;
  }
  raster::TextureDesc desc;
  desc.width = width, desc.height = height, desc.format = fmt;
  auto t = j_.device->create_texture(desc);
  if (!t) return nullptr;
  ring_format_ = fmt;
  ring_.push_back(*t);
  return *t;
}

DecodeLoop::Step DecodeLoop::publish_device(const media::ShimPicture& pic) {
  if (pic.format != media::kPictureNv12 && pic.format != media::kPictureP010) {
    media::shim_decoder_release_video(d_);
    log("engine decode: picture format " + std::to_string(pic.format) + " is not supported");
    reason_ = "unsupported picture format";
    return Step::End;
  }
  // The decoder's picture is kept as it is and copied into the texture by the first that reads it: in
  // the composing thread's upload, most often, or never for a picture nobody takes.
  auto kept = media::shim_decoder_keep_video(d_);
  Step step = show_device(pic, std::move(kept));
  media::shim_decoder_release_video(d_);
  if (step == Step::End) reason_ = "out of memory for pictures";
  return step;
}

// Publishes a device picture; End when there is no texture to copy it into.
DecodeLoop::Step DecodeLoop::show_device(const media::ShimPicture& pic, std::shared_ptr<const void> kept) {
  raster::Format fmt = pic.format == media::kPictureP010 ? raster::Format::P010 : raster::Format::NV12;
  raster::TexturePtr tex = free_texture(fmt, pic.width, pic.height);
  if (!tex) return Step::End;
  std::function<void(raster::Texture&)> fill;
  if (kept) {
    fill = [kept = std::move(kept), pic](raster::Texture& t) { copy_into(t, pic); };
  } else {
    ENGINE_GPU_GUARD();
    copy_into(*tex, pic);
  }
  if (!opened_) {
    first_publish();
    j_.events.send(ev_source_opened(j_.id, pic.width, pic.height, j_.req.live ? 0.0 : media::shim_decoder_duration(d_)));
  }
  {
    std::lock_guard lk(j_.picture->mu);
    j_.picture->width = pic.width;
    j_.picture->height = pic.height;
    ++j_.picture->count;
    j_.picture->texture.swap(tex);
    j_.picture->fill.swap(fill);
  }
  // The picture replaced, and a decoded picture nobody copied, go outside the lock.
  tex.reset();
  fill = nullptr;
  last_publish_ns_ = engine_now_ns();
  opened_ = true;
  return Step::Go;
}

void DecodeLoop::publish_software(const media::ShimPicture& pic) {
  if (!opened_) {
    first_publish();
    j_.events.send(ev_source_opened(j_.id, pic.width, pic.height, 0.0));
  }
  {
    std::lock_guard lk(j_.picture->mu);
    j_.picture->width = pic.width;
    j_.picture->height = pic.height;
    ++j_.picture->count;
    j_.picture->bytes.assign(pic.data[0], pic.data[0] + static_cast<size_t>(pic.width) * pic.height * 3 / 2);
    j_.picture->texture.reset();
    j_.picture->fill = nullptr;
  }
  last_publish_ns_ = engine_now_ns();
  opened_ = true;
}

DecodeLoop::Step DecodeLoop::on_device_picture(const media::ShimPicture& pic, double t) {
  bool known = t > -1e8;
  if (known && t < target_ - 0.001) {
    media::shim_decoder_release_video(d_);
    return Step::Go;
  }
  if (j_.req.start > 0 && !opened_ && retries_ < 3 && known && t > target_ + 0.5) {
    media::shim_decoder_release_video(d_);
    double again = std::max(0.0, j_.req.start - (4.0 * retries_ + 4));
    char line[128];
    std::snprintf(line, sizeof line, "seek to %.1f s landed at %.1f s; again from %.1f s", j_.req.start, t, again);
    log(line);
    media::shim_decoder_seek(d_, again);
    if (j_.sound) {
      std::lock_guard lk(j_.sound->mu);
      j_.sound->samples.clear();
      j_.sound->marks.clear();
    }
    ++retries_;
    new_pass_ = true;
    sound_end_ = -1e9;
    return stopped() ? Step::End : Step::Go;
  }
  // Media time.
  bool first = !media_.started;
  double media = media_.place(t, known, restart_mark_, ts_discont_, lim_);
  restart_mark_ = false;
  uint64_t now = engine_now_ns();
  if (paced_) {
    note_live(media, static_cast<int64_t>(now), kLivePictureMarginNs);
    {
      std::lock_guard lk(j_.sound->mu);
      j_.sound->offsets[pass_] = media_.offset;
      if (first && known) drop_sound_before(*j_.sound, t);
    }
    pass_timing_ = true;
    return hold_device(pic, media);
  }
  if (soundless_live_) return hold_device(pic, media, static_cast<int64_t>(now));
  if (first) clock_start_ns_ = static_cast<int64_t>(now);
  if (!j_.req.live && (first || !shift_known_)) shift_sound(clock_start_ns_);
  if (!j_.req.live && j_.sound) {
    std::lock_guard lk(j_.sound->mu);
    // Sound from before the first picture (an encoder's priming, a stream's sound that starts early) would
    // all leave at once with the first lead and be heard that much late from then on.
    if (first && known) drop_sound_before(*j_.sound, t);
    j_.sound->clock_start = instant_of_ns(clock_start_ns_ + sound_shift_ns_);
    bool fresh = j_.sound->offsets.find(pass_) == j_.sound->offsets.end();
    j_.sound->offsets[pass_] = media_.offset;
    if (fresh)
      for (auto it = j_.sound->offsets.begin(); it != j_.sound->offsets.end();)
        it = it->first + 2 < pass_ ? j_.sound->offsets.erase(it) : std::next(it);
  }
  pass_timing_ = true;
  int64_t due_before = static_cast<int64_t>(now), due_after = due_before;
  if (!j_.req.live) {
    int64_t due = clock_start_ns_ + static_cast<int64_t>(media / j_.req.speed * 1e9);
    if (static_cast<int64_t>(now) > due) {
      int64_t late = static_cast<int64_t>(now) - due;
      if (late > 3000000000ll) {
        char line[96];
        std::snprintf(line, sizeof line, "pictures %.1f s behind: clock restarted", late / 1e9);
        log(line);
        clock_start_ns_ += late;
        due = static_cast<int64_t>(now);
        shift_sound(clock_start_ns_);
        if (j_.sound) {
          std::lock_guard lk(j_.sound->mu);
          j_.sound->clock_start = instant_of_ns(clock_start_ns_ + sound_shift_ns_);
        }
      } else if (late > static_cast<int64_t>(lim_.late_drop * 1e9) && last_publish_ns_ &&
                 now - *last_publish_ns_ < 250000000ull) {
        media::shim_decoder_release_video(d_);
        if (!giving_way_) {
          ++dropped_;
          raise_give_way(now + 300000000ull);
        }
        return Step::Go;
      }
    }
    due_before = due;
    due = static_cast<int64_t>(align_with_sound(static_cast<uint64_t>(due), sound_shift_ns_, read_program_clock()));
    due_after = due;
    for (;;) {
      if (stopped()) {
        media::shim_decoder_release_video(d_);
        return Step::End;
      }
      int64_t n = static_cast<int64_t>(engine_now_ns());
      if (n >= due) break;
      if (decode_ahead(due - n)) continue;
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(due - n, 20000000)));
    }
  }
  count_stats(engine_now_ns(), due_before, due_after);
  return publish_device(pic);
}

std::string DecodeLoop::run() {
  lim_ = PacingLimits::of(media::shim_decoder_frame_period(d_));
  read_ahead_ = lim_.read_ahead;
  ts_discont_ = media::shim_decoder_ts_discont(d_) != 0;
  paced_ = j_.req.live && j_.sound && media::shim_decoder_has_audio(d_);
  file_sound_ = !j_.req.live && j_.sound && media::shim_decoder_has_audio(d_);
  soundless_live_ = j_.req.live && !paced_;
  if (paced_ || soundless_live_) start_show();
  if (j_.req.start > 0) media::shim_decoder_seek(d_, j_.req.start);
  target_ = j_.req.start;
  bool input_ended = false, eos_sent = false;
  while (!stopped()) {
    if (show_) {
      std::lock_guard lk(show_->mu);
      if (!show_->failed.empty()) {
        reason_ = show_->failed;
        break;
      }
    }
    if (new_pass_) {
      new_pass_ = false;
      input_ended = eos_sent = false;
    }
    // Read step.
    if (!input_ended && (j_.req.live || media::shim_decoder_queued_count(d_) < read_ahead_ || sound_behind())) {
      int r = media::shim_decoder_read_packet(d_);
      if (r < -1) {
        reason_ = "read error";
        break;
      }
      if (r == 2) {
        media::shim_decoder_send_packet(d_, 2);
        feed_sound();
        continue;
      }
      if (r == 1) {
        if (media::shim_decoder_queue_packet(d_) < 0) media::shim_decoder_send_packet(d_, 1);
        if (!j_.req.live && (media::shim_decoder_queued_count(d_) < read_ahead_ || sound_behind())) continue;
      } else if (r == -1) {
        if (j_.req.live) {
          reason_ = "disconnected";
          break;
        }
        input_ended = true;
        // The sound decoder gives its last chunks only at its end marker (a parser waits for the next
        // frame's start): sent now, not once the pictures read ahead are shown, so the end of the sound
        // is not late.
        if (file_sound_) {
          media::shim_decoder_send_packet(d_, 2);
          feed_sound();
        }
        if (j_.req.loop) end_pass_sound();
      }
    }
    if (input_ended && media::shim_decoder_queued_count(d_) == 0 && !eos_sent) {
      media::shim_decoder_drain_video(d_);
      media::shim_decoder_send_packet(d_, 2);  // after the end of input: the end marker
      feed_sound();
      eos_sent = true;
    }
    // Decode step, unless pictures decoded ahead come first.
    if (media::shim_decoder_queued_count(d_) > 0 && media::shim_decoder_held_count(d_) == 0) {
      give_way();
      int r = media::shim_decoder_send_queued(d_);
      if (r < 0) log("engine decode: " + error_text(r));
    }
    // Receive step.
    bool pass_over = false, end = false;
    for (;;) {
      media::ShimPicture pic;
      double t = 0;
      int r = media::shim_decoder_receive_video(d_, &pic, &t);
      if (r == 0) break;
      if (r == -1) {
        pass_over = eos_sent;
        break;
      }
      if (r < -1) {
        log("engine decode: " + error_text(r));
        reason_ = "decode error";
        end = true;
        break;
      }
      if (r == 2) {
        if (paced_) hold_software(pic, t);
        else if (soundless_live_) hold_soundless(pic);
        else publish_software(pic);
        continue;
      }
      if (on_device_picture(pic, t) == Step::End) {
        end = true;
        break;
      }
      if (new_pass_) break;
      // Pictures decoded ahead keep coming for as long as the queue lasts: the read step must not wait for
      // it to run out, or the sound read beside the pictures comes late.
      if (!j_.req.live && !input_ended && (media::shim_decoder_queued_count(d_) < read_ahead_ || sound_behind()))
        break;
    }
    if (end) break;
    if (!pass_over) continue;
    if (!j_.req.loop) {
      reason_ = "source ended";
      break;
    }
    start_next_pass();
  }
  drain_show();
  stop_show();
  return stopped() ? "closed" : opened_ ? reason_ : "no video (could not open the source)";
}

namespace {

// A network input that calls its sender (an SRT caller, an RTMP, RTSP or web address) and finds nobody
// there yet keeps calling, as its sender may come up after the input was added: it plays once the sender
// answers. Inputs that wait for a sender themselves (listeners), devices and pipes fail at once.
bool calls_out(const EngineDecodeRequest& r) {
  std::string lower = r.input;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [key, value] : r.options)
    if (key == "listen" && value != "0") return false;
  if (lower.rfind("srt://", 0) == 0) return lower.find("mode=listener") == std::string::npos;
  for (const char* scheme : {"rtmp://", "rtmps://", "rtsp://", "rtsps://", "http://", "https://", "tcp://"})
    if (lower.rfind(scheme, 0) == 0) return lower.find("listen=1") == std::string::npos;
  return false;
}

// A network input, calling its sender or waiting for it: one that drops after it played is opened again
// until its sender is back (a sender restarted, a network that came and went), and plays on under the same
// source with its last picture held meanwhile, as a device's or a pipe's end is not.
bool network_input(const EngineDecodeRequest& r) {
  std::string lower = r.input;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* scheme : {"srt://", "rtmp://", "rtmps://", "rtsp://", "rtsps://", "http://", "https://", "tcp://",
                             "udp://", "rtp://"})
    if (lower.rfind(scheme, 0) == 0) return true;
  return false;
}

constexpr auto kCallAgain = std::chrono::milliseconds(500);

struct Decoded {
  std::string reason;
  bool showed = false;
};

// Decodes the opened input to its end.
Decoded decode_opened(DecodeJob& j) {
  Decoded d;
  {
    DecodeLoop loop(j);
    d.reason = loop.run();
    d.showed = loop.showed();
  }
  media::shim_decoder_free(j.dec.dec);
  j.dec.dec = nullptr;
  return d;
}

// The sound of a connection that ended: the next one starts a timeline of its own.
void forget_sound(SourceSound* s) {
  if (!s) return;
  std::lock_guard lk(s->mu);
  s->samples.clear();
  s->marks.clear();
  s->offsets.clear();
  s->clock_start.reset();
  s->picture_started = false;
  s->frames_at_first_picture = 0;
}

void decode_thread(std::shared_ptr<DecodeJob> j) {
  if (!j->req.live) {
    j->events.send(ev_source_ended(j->id, decode_opened(*j).reason));
    return;
  }
  const bool again = calls_out(j->req);
  const bool network = network_input(j->req);
  const std::string shown_input = protocol::mask_secrets(j->req.input);
  // Whether it played once: a network input that did and dropped is opened again quietly.
  bool played = false;
  for (bool told = false;;) {
    auto o = open_decoder(j->req, j->audio, j->stop.get());
    if (o) {
      j->dec = *o;
      const Decoded d = decode_opened(*j);
      if (j->stop->load()) {
        j->events.send(ev_source_ended(j->id, d.reason));
        return;
      }
      if (d.showed) {
        const bool dropped = d.reason == "disconnected" || d.reason == "read error";
        if (!network || !dropped) {
          j->events.send(ev_source_ended(j->id, d.reason));
          return;
        }
        played = true;
        forget_sound(j->sound.get());
        j->events.send(ev_log(j->id, "engine: " + shown_input + " dropped (" + d.reason + "); " +
                                         (again ? "calling again until it answers" : "waiting for it again")));
        told = true;
      } else if (!again && !played) {
        // A sender that answered and then sent nothing (one still starting up) is called again as well.
        j->events.send(ev_source_ended(j->id, d.reason));
        return;
      }
    } else if (j->stop->load()) {
      // Closed while it called again: it had opened, so it ends as any closed source does.
      if (played) j->events.send(ev_source_ended(j->id, "closed"));
      return;
    } else if (!again && !played) {
      j->events.send(ev_log(j->id, "engine: could not open " + shown_input + ": " + protocol::mask_secrets(o.error)));
      j->events.send(ev_source_ended(j->id, "no video (could not open the source)"));
      return;
    }
    if (!told) {
      j->events.send(ev_log(j->id, "engine: could not open " + shown_input + ": " +
                                       protocol::mask_secrets(o ? std::string("nothing came") : o.error) +
                                       "; calling again until it answers"));
      told = true;
    }
    for (auto until = std::chrono::steady_clock::now() + kCallAgain;
         !j->stop->load() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    if (j->stop->load()) {
      if (played) j->events.send(ev_source_ended(j->id, "closed"));
      return;
    }
  }
}

class EngineDecoder : public Reader {
 public:
  EngineDecoder(std::shared_ptr<std::atomic<bool>> stop, std::thread t) : stop_(std::move(stop)), t_(std::move(t)) {}
  ~EngineDecoder() override { end(sys::Instant::max()); }
  const char* kind() const override { return kEngineDecoderKind; }
  void cut() override { stop_->store(true); }
  void end(sys::Instant) override {
    stop_->store(true);
    std::lock_guard lk(mu_);
    if (t_.joinable()) t_.join();
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::mutex mu_;
  std::thread t_;
};

}  // namespace

sys::Result<Source> open_engine_decoder(const SourceParams& p, EngineDecodeRequest request, const EventSender& events) {
  using R = sys::Result<Source>;
  const auto& dev = raster::shared();
  if (!dev.device) return R::fail(dev.error);
  auto job = std::make_shared<DecodeJob>();
  job->stop = std::make_shared<std::atomic<bool>>(false);
  if (!request.live) {
    auto o = open_decoder(request, p.audio, job->stop.get());
    if (!o) return R::fail(o.error);
    job->dec = *o;
  }
  Source s;
  s.picture = std::make_shared<SourcePicture>();
  s.stop = job->stop;
  s.off_air = request.off_air;
  if (p.audio) s.sound = std::make_shared<SourceSound>();
  job->id = p.id;
  job->req = std::move(request);
  job->events = events;
  job->device = dev.device;
  job->audio = p.audio;
  job->picture = s.picture;
  job->sound = s.sound;
  std::thread t;
  try {
    t = std::thread([job] { decode_thread(job); });
  } catch (const std::system_error& e) {
    media::shim_decoder_free(job->dec.dec);
    return R::fail(e.what());
  }
  s.reader = std::make_shared<EngineDecoder>(s.stop, std::move(t));
  return R::ok(std::move(s));
}

}  // namespace engine::sources
