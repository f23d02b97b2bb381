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

}  // namespace

void encode_thread(EncodeThreadJob j) {
  // An output is Program's: it gives way to nothing of the show. The name tells the encoders' share of
  // the processors from the rest of the engine's.
  pthread_setname_np(pthread_self(), "encode");
  sys::placeThread(sys::Priority::Program);
  auto& clock = sys::realClock();
  encode_hub::Hub& hub = *j.hub;
  const uint32_t num = hub.fps_num, den = hub.fps_den;
  const uint64_t period = due_ns(1, num, den);
  // The clock begins with a Program tick, so each slot holds the picture composed for its own time.
  const sys::Instant start = clock_start(*j.route, hub.start == sys::Instant{} ? clock.now() : hub.start,
                                         nanoseconds(period), seconds(1));
  const uint32_t gop = j.settings.gop ? j.settings.gop : std::max<uint32_t>(1, (2 * num + den / 2) / den);
  const bool ladder = j.settings.software() && j.encoder->name() == "libx264";
  const std::vector<std::string> presets = ladder ? preset_ladder(j.settings.preset) : std::vector<std::string>{""};
  PresetSteps steps(presets.size(), num, den);
  double extraCostMs = 0;
  if (const char* c = std::getenv("TAVONEL_ENGINE_ENCODE_COST_MS")) extraCostMs = std::max(0.0, std::atof(c));

  encode_hub::PublishState st;
  RepeatPictures repeats;
  uint64_t lateSeen = j.feed ? j.feed->late_ticks.load(std::memory_order_relaxed) : 0;
  std::vector<uint8_t> streamSets;  // the encoder's parameter sets as the stream began with them
  std::deque<Slot> order;
  uint64_t n = 0, nextKey = 0;
  std::optional<uint64_t> keyInside;  // the slot of a key picture given to the encoder and not yet out
  bool first = true;
  sys::Instant lastSlowLog{};

  auto slotStart = [&](uint64_t s) { return start + nanoseconds(due_ns(s, num, den)); };
  // Publishes the slots at the head whose pictures are there, in slot order.
  auto emit = [&] {
    while (!order.empty() && (!order.front().real || order.front().ready)) {
      Slot s = std::move(order.front());
      order.pop_front();
      if (s.real) {
        if (keyInside == s.n) keyInside.reset();
        encode_hub::publish(hub, repeats.pass(s.bytes), s.n, st, slotStart(s.n), false);
      } else if (auto r = repeats.repeat()) {
        encode_hub::publish(hub, *r, s.n, st, slotStart(s.n), true);
      }
      // A stream that cannot carry a repeat leaves the slot out: the picture before it is shown longer.
    }
  };
  auto take = [&](std::vector<H264Encoder::Packet>& packets) {
    for (auto& p : packets) {
      if (streamSets.empty()) streamSets = h264::parameter_sets(p.bytes);
      auto it = std::find_if(order.begin(), order.end(), [&](const Slot& s) { return s.real && !s.ready && s.n == p.slot; });
      if (it == order.end()) continue;
      it->bytes = std::move(p.bytes);
      it->ready = true;
    }
  };
  // Pictures the encoder never gave back still get their slots, as repeats.
  auto settle = [&] {
    for (auto& s : order)
      if (s.real && !s.ready) s.real = false;
  };
  auto say = [&](const std::string& line) { j.events.send(ev_log(j.starter_id, line)); };
  auto openAt = [&](size_t rung) {
    return H264Encoder::make_x264(j.encoder->input_width(), j.encoder->input_height(), j.encoder->encode_width(),
                                  j.encoder->encode_height(), num, den, hub.bitrate, x264_options(j.settings, rung));
  };
  // Whether a rung's encoder makes the parameter sets the stream has, asked once of a trial encoder with
  // one black picture: muxers and viewers keep the ones they started with.
  std::vector<int> verdicts(presets.size(), -1);
  verdicts[0] = 1;
  auto fits = [&](size_t rung) {
    if (verdicts[rung] < 0) {
      verdicts[rung] = 0;
      if (auto trial = openAt(rung)) {
        std::vector<uint8_t> black;
        nv12_black((*trial)->encode_width(), (*trial)->encode_height(), black);
        auto a = (*trial)->encode(black, 0, true);
        auto b = (*trial)->drain();
        std::vector<uint8_t> sets;
        for (auto* r : {&a, &b})
          if (*r)
            for (const auto& p : **r)
              if (sets.empty()) sets = h264::parameter_sets(p.bytes);
        verdicts[rung] = !sets.empty() && sets == streamSets;
      }
    }
    return verdicts[rung] == 1;
  };

  while (!hub.stopped.load()) {
    const sys::Instant due = slotStart(n);
    if (due > clock.now()) clock.sleepUntil(due);
    const sys::Instant now = clock.now();
    if (now - due > milliseconds(150)) hub.late_frames.fetch_add(1);
    // The slots that went by while the encoder was busy repeat the picture before them.
    const uint64_t current =
        std::max(n, frame_at(static_cast<uint64_t>(duration_cast<nanoseconds>(now - start).count()), num, den));
    int step = 0;
    const size_t was = steps.rung();
    for (; n < current; ++n) {
      order.push_back({n, false});
      if (int s = steps.note(true, 0)) step = s;
    }
    emit();

    wait_for_slot(*j.route, slotStart(n), nanoseconds(period));
    const sys::Instant woke = clock.now();
    // A newcomer waits for the key picture still inside the encoder, if there is one.
    const bool wanted = hub.key_wanted.exchange(false) && !keyInside;
    const bool key = wanted || n >= nextKey;
    const PictureRoute::Frame f = j.route->next();
    auto packets = f.error ? sys::Result<std::vector<H264Encoder::Packet>>::fail(*f.error)
                   : !f.bytes ? sys::Result<std::vector<H264Encoder::Packet>>::fail("no picture")
                              : j.encoder->encode(*f.bytes, n, key);
    if (extraCostMs > 0 && packets)
      std::this_thread::sleep_for(duration<double, std::milli>(extraCostMs / double(1u << steps.rung())));
    const auto tookNs = static_cast<uint64_t>(duration_cast<nanoseconds>(clock.now() - woke).count());
    if (tookNs > 50000000 && clock.now() - lastSlowLog >= seconds(2)) {
      lastSlowLog = clock.now();
      char secs[32];
      std::snprintf(secs, sizeof secs, "%.1f", duration<double>(clock.now() - start).count());
      say("engine: slow frame " + ms(tookNs) + " ms (slot " + std::to_string(n) + ", " + secs + " s in)");
    }
    if (!packets) {
      const bool refit = first && j.encoder->encode_width() == hub.asked_width &&
                         j.encoder->encode_height() == hub.asked_height &&
                         (hub.asked_width > 1920 || hub.asked_height > 1080);
      first = false;
      if (refit) {
        auto [fw, fh] = fit_1080(hub.asked_width, hub.asked_height);
        auto again = ladder ? H264Encoder::make_x264(hub.asked_width, hub.asked_height, fw, fh, num, den, hub.bitrate,
                                                     x264_options(j.settings, steps.rung()))
                            : H264Encoder::make(hub.asked_width, hub.asked_height, fw, fh, num, den, hub.bitrate);
        if (again) {
          j.encoder = std::move(*again);
          say("engine: this GPU cannot encode " + std::to_string(hub.asked_width) + "x" +
              std::to_string(hub.asked_height) + " (" + packets.error +
              "); mixing at full size and encoding a scaled-down picture");
          continue;
        }
      }
      say("engine: shared encode failed: " + packets.error);
      break;
    }
    first = false;
    if (key) {
      nextKey = n + gop;
      keyInside = n;
    }
    order.push_back({n, true});
    take(*packets);
    emit();
    const uint64_t lateNow = j.feed ? j.feed->late_ticks.load(std::memory_order_relaxed) : 0;
    if (int s = steps.note(false, tookNs, lateNow != lateSeen)) step = s;
    lateSeen = lateNow;
    ++n;

    if (step != 0 && !fits(steps.rung())) {
      say("engine: preset " + presets[steps.rung()] + " would change the stream's parameter sets; the encode stays at preset " +
          presets[was]);
      steps.limit(steps.rung());
      step = 0;
    }
    if (step != 0) {
      const std::string& now_ = presets[steps.rung()];
      auto next = openAt(steps.rung());
      if (!next) {
        say("engine: could not open the encoder at preset " + now_ + ": " + next.error);
      } else {
        auto rest = j.encoder->drain();
        if (rest) take(*rest);
        settle();
        emit();
        j.encoder = std::move(*next);
        nextKey = n;  // a new encoder starts with a key picture
        keyInside.reset();
        say(step > 0 ? "engine: the encoder falls behind the show at preset " + presets[was] + " (" + ms(tookNs) +
                           " ms a picture of " + ms(period) + " ms, pictures repeated); encoding at preset " + now_
                     : "engine: the encoder keeps up again; back to preset " + now_);
      }
    }
    hub.giving_way.store(steps.giving_way());
  }
  auto rest = j.encoder->drain();
  if (rest) take(*rest);
  else say("engine: encoder flush failed: " + rest.error);
  settle();
  emit();
  // A hub whose encode ended is never joined again: the next output of its key makes a new one.
  hub.stopped.store(true);
  hub.close_all();
  j.route.reset();
  j.encoder.reset();
}

}  // namespace engine::output
