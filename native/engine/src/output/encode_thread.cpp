#include "output/encode_thread.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <thread>

#include "output/repeat_pictures.h"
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

PresetSteps::PresetSteps(size_t rungs, uint32_t fps_num, uint32_t fps_den)
    : rungs_(std::max<size_t>(rungs, 1)),
      second_(std::max<uint64_t>(1, frame_at(1000000000ull, fps_num, fps_den))),
      period_ns_(std::max<uint64_t>(1, due_ns(1, fps_num, fps_den))),
      hold_(10 * second_),
      warm_(second_) {}

int PresetSteps::note(bool repeated, uint64_t encode_ns, bool program_late) {
  if (since_back_ != UINT64_MAX) ++since_back_;
  // The first second after a start or a step is the encoder's own settling in; it is not judged.
  if (warm_ > 0) {
    --warm_;
    return 0;
  }
  ++slots_;
  program_late_ = program_late_ || program_late;
  if (repeated) ++repeats_;
  else ++encoded_, encode_ns_ += encode_ns;
  if (slots_ < second_) return 0;
  const uint64_t mean = encoded_ ? encode_ns_ / encoded_ : 0;
  const bool own = repeats_ * 10 >= second_ || mean * 100 > period_ns_ * 85;
  const bool behind = own || program_late_;
  const bool calm = repeats_ == 0 && mean * 100 < period_ns_ * 40 && !program_late_;
  slots_ = repeats_ = encoded_ = encode_ns_ = 0;
  program_late_ = false;
  // One second of trouble is a stall the clock absorbs; two in a row are an encoder that cannot keep up.
  troubled_ = behind ? troubled_ + 1 : 0;
  own_troubled_ = behind && (own || (troubled_ > 1 && own_troubled_));
  if (behind && troubled_ < 2) {
    calm_ = 0;
    return 0;
  }
  if (behind) {
    calm_ = 0;
    troubled_ = 0;
    const bool mine = own_troubled_;
    own_troubled_ = false;
    if (rung_ + 1 >= rungs_) {
      strained_ = strained_ || own;
      return 0;
    }
    if (since_back_ < 30 * second_) hold_ = std::min(hold_ * 2, 160 * second_);
    ++rung_;
    own_stepped_ = own_stepped_ || mine;
    warm_ = second_;
    return 1;
  }
  strained_ = false;
  calm_ = calm ? calm_ + second_ : 0;
  if (calm_ >= hold_ && rung_ > 0) {
    if (--rung_ == 0) own_stepped_ = false;
    calm_ = 0;
    since_back_ = 0;
    warm_ = second_;
    return -1;
  }
  return 0;
}

void PresetSteps::limit(size_t rungs) {
  rungs_ = std::max<size_t>(rungs, 1);
  rung_ = std::min(rung_, rungs_ - 1);
}

namespace {

// A slot of the clock on its way out: a picture given to the encoder (its bytes once they came back) or a
// repeat of the picture before it.
struct Slot {
  uint64_t n;
  bool real;
  bool ready = false;
  std::vector<uint8_t> bytes;
};

std::string ms(uint64_t ns) { return std::to_string((ns + 500000) / 1000000); }

// One shared encode from its start to its end: the clock's slots in order, the encoder's pictures back into
// them, and the preset steps between.
class EncodeLoop {
 public:
  explicit EncodeLoop(EncodeThreadJob& j)
      : j_(j),
        clock_(sys::realClock()),
        hub_(*j.hub),
        num_(hub_.fps_num),
        den_(hub_.fps_den),
        period_(due_ns(1, num_, den_)),
        // The clock begins with a Program tick, so each slot holds the picture composed for its own time.
        start_(clock_start(*j.route, hub_.start == sys::Instant{} ? clock_.now() : hub_.start, nanoseconds(period_),
                           seconds(1))),
        gop_(j.settings.gop ? j.settings.gop : std::max<uint32_t>(1, (2 * num_ + den_ / 2) / den_)),
        ladder_(j.settings.software() && j.encoder->name() == "libx264"),
        presets_(ladder_ ? preset_ladder(j.settings.preset) : std::vector<std::string>{""}),
        steps_(presets_.size(), num_, den_),
        late_seen_(j.feed ? j.feed->late_ticks.load(std::memory_order_relaxed) : 0),
        verdicts_(presets_.size(), -1) {
    if (const char* c = std::getenv("TAVONEL_ENGINE_ENCODE_COST_MS")) extra_cost_ms_ = std::max(0.0, std::atof(c));
    verdicts_[0] = 1;
  }

  void run() {
    while (!hub_.stopped.load()) {
      const size_t was = steps_.rung();
      int step = catch_up();
      const Encoded e = encode_slot(step);
      if (e.outcome == Outcome::again) continue;
      if (e.outcome == Outcome::failed) break;
      change_preset(step, was, e.took_ns);
      hub_.giving_way.store(steps_.giving_way());
    }
    finish();
  }

 private:
  enum class Outcome { encoded, again, failed };
  struct Encoded {
    Outcome outcome;
    uint64_t took_ns = 0;
  };

  sys::Instant slot_start(uint64_t s) const { return start_ + nanoseconds(due_ns(s, num_, den_)); }
  void say(const std::string& line) { j_.events.send(ev_log(j_.starter_id, line)); }

  // Waits for the next slot's time; the slots that went by while the encoder was busy repeat the picture
  // before them. The step their notes call for, or 0.
  int catch_up() {
    const sys::Instant due = slot_start(n_);
    if (due > clock_.now()) clock_.sleepUntil(due);
    const sys::Instant now = clock_.now();
    if (now - due > milliseconds(150)) hub_.late_frames.fetch_add(1);
    const uint64_t current =
        std::max(n_, frame_at(static_cast<uint64_t>(duration_cast<nanoseconds>(now - start_).count()), num_, den_));
    int step = 0;
    for (; n_ < current; ++n_) {
      order_.push_back({n_, false});
      if (int s = steps_.note(true, 0)) step = s;
    }
    emit();
    return step;
  }

  // The newest picture of the route into slot n_, and what it took. A first picture too large for the
  // encoder reopens it scaled down and tries again.
  Encoded encode_slot(int& step) {
    wait_for_slot(*j_.route, slot_start(n_), nanoseconds(period_));
    const sys::Instant woke = clock_.now();
    // A newcomer waits for the key picture still inside the encoder, if there is one.
    const bool wanted = hub_.key_wanted.exchange(false) && !key_inside_;
    const bool key = wanted || n_ >= next_key_;
    const PictureRoute::Frame f = j_.route->next();
    auto packets = f.error ? sys::Result<std::vector<H264Encoder::Packet>>::fail(*f.error)
                   : !f.bytes ? sys::Result<std::vector<H264Encoder::Packet>>::fail("no picture")
                              : j_.encoder->encode(*f.bytes, n_, key);
    if (extra_cost_ms_ > 0 && packets)
      std::this_thread::sleep_for(duration<double, std::milli>(extra_cost_ms_ / double(1u << steps_.rung())));
    const auto took_ns = static_cast<uint64_t>(duration_cast<nanoseconds>(clock_.now() - woke).count());
    if (took_ns > 50000000 && clock_.now() - last_slow_log_ >= seconds(2)) {
      last_slow_log_ = clock_.now();
      char secs[32];
      std::snprintf(secs, sizeof secs, "%.1f", duration<double>(clock_.now() - start_).count());
      say("engine: slow frame " + ms(took_ns) + " ms (slot " + std::to_string(n_) + ", " + secs + " s in)");
    }
    if (!packets) return {refit(packets.error) ? Outcome::again : Outcome::failed};
    first_ = false;
    if (key) {
      next_key_ = n_ + gop_;
      key_inside_ = n_;
    }
    order_.push_back({n_, true});
    take(*packets);
    emit();
    const uint64_t late_now = j_.feed ? j_.feed->late_ticks.load(std::memory_order_relaxed) : 0;
    if (int s = steps_.note(false, took_ns, late_now != late_seen_)) step = s;
    late_seen_ = late_now;
    ++n_;
    return {Outcome::encoded, took_ns};
  }

  // After a failed first encode of a picture larger than 1080p: an encoder of the fitted size in place of
  // the asked one. False (the failure logged) when that is not the case or the new encoder did not open.
  bool refit(const std::string& error) {
    const bool refit = first_ && j_.encoder->encode_width() == hub_.asked_width &&
                       j_.encoder->encode_height() == hub_.asked_height &&
                       (hub_.asked_width > 1920 || hub_.asked_height > 1080);
    first_ = false;
    if (refit) {
      auto [fw, fh] = fit_1080(hub_.asked_width, hub_.asked_height);
      auto again = ladder_ ? H264Encoder::make_x264(hub_.asked_width, hub_.asked_height, fw, fh, num_, den_,
                                                    hub_.bitrate, x264_options(j_.settings, steps_.rung()))
                           : H264Encoder::make(hub_.asked_width, hub_.asked_height, fw, fh, num_, den_, hub_.bitrate);
      if (again) {
        j_.encoder = std::move(*again);
        say("engine: this GPU cannot encode " + std::to_string(hub_.asked_width) + "x" +
            std::to_string(hub_.asked_height) + " (" + error + "); mixing at full size and encoding a scaled-down picture");
        return true;
      }
    }
    say("engine: shared encode failed: " + error);
    return false;
  }

  // Moves the encode to the rung the notes stepped to, unless that rung's parameter sets differ from the
  // stream's.
  void change_preset(int step, size_t was, uint64_t took_ns) {
    if (step != 0 && !fits(steps_.rung())) {
      say("engine: preset " + presets_[steps_.rung()] + " would change the stream's parameter sets; the encode stays at preset " +
          presets_[was]);
      steps_.limit(steps_.rung());
      step = 0;
    }
    if (step == 0) return;
    const std::string& now = presets_[steps_.rung()];
    auto next = open_at(steps_.rung());
    if (!next) {
      say("engine: could not open the encoder at preset " + now + ": " + next.error);
      return;
    }
    auto rest = j_.encoder->drain();
    if (rest) take(*rest);
    settle();
    emit();
    j_.encoder = std::move(*next);
    next_key_ = n_;  // a new encoder starts with a key picture
    key_inside_.reset();
    say(step > 0 ? "engine: the encoder falls behind the show at preset " + presets_[was] + " (" + ms(took_ns) +
                       " ms a picture of " + ms(period_) + " ms, pictures repeated); encoding at preset " + now
                 : "engine: the encoder keeps up again; back to preset " + now);
  }

  void finish() {
    auto rest = j_.encoder->drain();
    if (rest) take(*rest);
    else say("engine: encoder flush failed: " + rest.error);
    settle();
    emit();
    // A hub whose encode ended is never joined again: the next output of its key makes a new one.
    hub_.stopped.store(true);
    hub_.close_all();
    j_.route.reset();
    j_.encoder.reset();
  }

  // Publishes the slots at the head whose pictures are there, in slot order.
  void emit() {
    while (!order_.empty() && (!order_.front().real || order_.front().ready)) {
      Slot s = std::move(order_.front());
      order_.pop_front();
      if (s.real) {
        if (key_inside_ == s.n) key_inside_.reset();
        encode_hub::publish(hub_, repeats_.pass(s.bytes), s.n, st_, slot_start(s.n), false);
      } else if (auto r = repeats_.repeat()) {
        encode_hub::publish(hub_, *r, s.n, st_, slot_start(s.n), true);
      }
      // A stream that cannot carry a repeat leaves the slot out: the picture before it is shown longer.
    }
  }

  void take(std::vector<H264Encoder::Packet>& packets) {
    for (auto& p : packets) {
      if (stream_sets_.empty()) stream_sets_ = h264::parameter_sets(p.bytes);
      auto it = std::find_if(order_.begin(), order_.end(),
                             [&](const Slot& s) { return s.real && !s.ready && s.n == p.slot; });
      if (it == order_.end()) continue;
      it->bytes = std::move(p.bytes);
      it->ready = true;
    }
  }

  // Pictures the encoder never gave back still get their slots, as repeats.
  void settle() {
    for (auto& s : order_)
      if (s.real && !s.ready) s.real = false;
  }

  sys::Result<std::unique_ptr<H264Encoder>> open_at(size_t rung) {
    return H264Encoder::make_x264(j_.encoder->input_width(), j_.encoder->input_height(), j_.encoder->encode_width(),
                                  j_.encoder->encode_height(), num_, den_, hub_.bitrate, x264_options(j_.settings, rung));
  }

  // Whether a rung's encoder makes the parameter sets the stream has, asked once of a trial encoder with
  // one black picture: muxers and viewers keep the ones they started with.
  bool fits(size_t rung) {
    if (verdicts_[rung] < 0) {
      verdicts_[rung] = 0;
      if (auto trial = open_at(rung)) {
        std::vector<uint8_t> black;
        nv12_black((*trial)->encode_width(), (*trial)->encode_height(), black);
        auto a = (*trial)->encode(black, 0, true);
        auto b = (*trial)->drain();
        std::vector<uint8_t> sets;
        for (auto* r : {&a, &b})
          if (*r)
            for (const auto& p : **r)
              if (sets.empty()) sets = h264::parameter_sets(p.bytes);
        verdicts_[rung] = !sets.empty() && sets == stream_sets_;
      }
    }
    return verdicts_[rung] == 1;
  }

  EncodeThreadJob& j_;
  sys::Clock& clock_;
  encode_hub::Hub& hub_;
  const uint32_t num_, den_;
  const uint64_t period_;
  const sys::Instant start_;
  const uint32_t gop_;
  const bool ladder_;
  const std::vector<std::string> presets_;
  PresetSteps steps_;
  double extra_cost_ms_ = 0;
  encode_hub::PublishState st_;
  RepeatPictures repeats_;
  uint64_t late_seen_;
  std::vector<uint8_t> stream_sets_;  // the encoder's parameter sets as the stream began with them
  std::deque<Slot> order_;
  uint64_t n_ = 0, next_key_ = 0;
  std::optional<uint64_t> key_inside_;  // the slot of a key picture given to the encoder and not yet out
  bool first_ = true;
  sys::Instant last_slow_log_{};
  std::vector<int> verdicts_;
};

}  // namespace

void encode_thread(EncodeThreadJob j) {
  // An output is Program's: it gives way to nothing of the show. The name tells the encoders' share of
  // the processors from the rest of the engine's.
  pthread_setname_np(pthread_self(), "encode");
  sys::placeThread(sys::Priority::Program);
  EncodeLoop(j).run();
}

}  // namespace engine::output
