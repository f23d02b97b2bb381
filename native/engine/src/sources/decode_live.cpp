#include <algorithm>
#include <chrono>
#include <utility>

#include "sources/decode_loop.h"

namespace engine::sources {

using namespace std::chrono_literals;

void DecodeLoop::note_live(double media, int64_t now, int64_t margin) {
  if (live_.note(media, now, margin)) retime();
  // The sound leaves its lead ahead of its picture: it may go once the clock is ready, not only with the
  // first picture, by when its first lead would all go at once.
  if (!sound_released_ && live_.ready(now)) {
    sound_released_ = true;
    std::lock_guard lk(j_.sound->mu);
    j_.sound->picture_started = true;
  }
}

void DecodeLoop::retime() {
  {
    std::lock_guard lk(j_.sound->mu);
    SourceSound& s = *j_.sound;
    // An origin come earlier skips what lies between: the sound it makes late goes, not all at once to
    // the mixer, whose queue would hold it late for good.
    if (s.clock_start && live_.origin() < told_origin_) {
      const double skipped = (told_origin_ - live_.origin()) / 1e9;
      const size_t drop = std::min(s.samples.size(), 2 * static_cast<size_t>(skipped * 48000));
      s.samples.erase(s.samples.begin(), s.samples.begin() + static_cast<ptrdiff_t>(drop));
    }
    s.clock_start = instant_of_ns(live_.origin() + shown_after(live_.origin()));
  }
  told_origin_ = live_.origin();
  {
    std::lock_guard lk(show_->mu);
    show_->clock = live_;
  }
  show_->cv.notify_all();
}

DecodeLoop::Step DecodeLoop::hold_device(const media::ShimPicture& pic, double media, int64_t came_ns) {
  if (pic.format != media::kPictureNv12 && pic.format != media::kPictureP010) {
    media::shim_decoder_release_video(d_);
    log("engine decode: picture format " + std::to_string(pic.format) + " is not supported");
    reason_ = "unsupported picture format";
    return Step::End;
  }
  HeldPicture h;
  h.media = media;
  h.came_ns = came_ns;
  h.pic = pic;
  h.kept = media::shim_decoder_keep_video(d_);
  media::shim_decoder_release_video(d_);
  if (h.kept) hold(std::move(h));  // without the memory to keep it, the picture goes unshown
  return Step::Go;
}

void DecodeLoop::hold_software(const media::ShimPicture& pic, double t) {
  const bool known = t > -1e8;
  HeldPicture h;
  h.media = media_.place(t, known, false, ts_discont_, lim_);
  note_live(h.media, static_cast<int64_t>(engine_now_ns()), kLivePictureMarginNs);
  {
    std::lock_guard lk(j_.sound->mu);
    j_.sound->offsets[pass_] = media_.offset;
  }
  h.pic = pic;
  h.bytes.assign(pic.data[0], pic.data[0] + static_cast<size_t>(pic.width) * pic.height * 3 / 2);
  h.pic.data[0] = nullptr;
  hold(std::move(h));
}

void DecodeLoop::hold_soundless(const media::ShimPicture& pic) {
  HeldPicture h;
  h.came_ns = static_cast<int64_t>(engine_now_ns());
  h.pic = pic;
  h.bytes.assign(pic.data[0], pic.data[0] + static_cast<size_t>(pic.width) * pic.height * 3 / 2);
  h.pic.data[0] = nullptr;
  hold(std::move(h));
}

void DecodeLoop::hold(HeldPicture h) {
  HeldPicture gone;
  {
    std::lock_guard lk(show_->mu);
    // A soundless input's picture for the same tick as the one before it takes its place: only the newest
    // of a tick is shown, and an input that comes faster than the ticks (a file read without its own
    // pace) would otherwise fill the queue with pictures that are never due before they are pushed out.
    bool replaced = false;
    if (show_->beside_mixer && !show_->held.empty()) {
      const ProgramClockView program = read_program_clock();
      HeldPicture& last = show_->held.back();
      replaced = align_beside_mixer(static_cast<uint64_t>(last.came_ns), program) ==
                 align_beside_mixer(static_cast<uint64_t>(h.came_ns), program);
      if (replaced) gone = std::exchange(last, std::move(h));
    }
    if (!replaced) {
      if (show_->held.size() >= kLiveHeldMost) {
        gone = std::move(show_->held.front());
        show_->held.pop_front();
      }
      show_->held.push_back(std::move(h));
    }
  }
  show_->cv.notify_all();
}

void DecodeLoop::start_show() {
  show_ = std::make_unique<LiveShow>();
  show_->beside_mixer = soundless_live_;
  show_->thread = std::thread([this] { show_loop(); });
}

void DecodeLoop::stop_show() {
  if (!show_) return;
  {
    std::lock_guard lk(show_->mu);
    show_->stop = true;
  }
  show_->cv.notify_all();
  if (show_->thread.joinable()) show_->thread.join();
  show_.reset();
}

// A soundless input that ends (a file read without its own pace, a pipe whose writer went) still shows
// the pictures it holds at their moments, as it showed them before they were held: its last picture stays
// on. A wait of a frame and the mixer's lag at most, unless the source is closed meanwhile.
void DecodeLoop::drain_show() {
  if (!show_ || !show_->beside_mixer) return;
  const auto until = std::chrono::steady_clock::now() + 500ms;
  std::unique_lock lk(show_->mu);
  while (!show_->held.empty() && show_->failed.empty() && !stopped() && std::chrono::steady_clock::now() < until)
    show_->cv.wait_for(lk, 5ms);
}

// Shows each live picture at its moment, lined up with the program clock's ticks as a file's pictures are
// (a soundless input's on the tick nearest the mixer's captures beside it); of several that are due at
// once only the newest is shown.
void DecodeLoop::show_loop() {
  LiveShow& s = *show_;
  std::unique_lock lk(s.mu);
  while (!s.stop) {
    const int64_t now = static_cast<int64_t>(engine_now_ns());
    if (s.held.empty() || (!s.beside_mixer && !s.clock.ready(now))) {
      s.cv.wait_for(lk, 20ms);
      continue;
    }
    const ProgramClockView program = read_program_clock();
    auto due = [&](const HeldPicture& h) {
      if (s.beside_mixer) return static_cast<int64_t>(align_beside_mixer(static_cast<uint64_t>(h.came_ns), program));
      const int64_t d = s.clock.due(h.media);
      return d <= 0 ? d : static_cast<int64_t>(align_to_program(static_cast<uint64_t>(d), program));
    };
    const int64_t first = due(s.held.front());
    if (now < first) {
      s.cv.wait_for(lk, std::chrono::nanoseconds(std::min<int64_t>(first - now, 20000000)));
      continue;
    }
    HeldPicture h = std::move(s.held.front());
    s.held.pop_front();
    while (!s.held.empty() && due(s.held.front()) <= now) {
      h = std::move(s.held.front());
      s.held.pop_front();
    }
    lk.unlock();
    Step step = Step::Go;
    if (!h.bytes.empty()) {
      h.pic.data[0] = h.bytes.data();
      publish_software(h.pic);
    } else {
      step = show_device(h.pic, std::move(h.kept));
    }
    count_stats(engine_now_ns(), first, first);
    h = HeldPicture{};
    lk.lock();
    if (step == Step::End) {
      s.failed = "out of memory for pictures";
      break;
    }
  }
}

}  // namespace engine::sources
