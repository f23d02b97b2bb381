// The audio thread: paced by the default playback device while one opens, on its own clock while none
// does.
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/audio/audio_io_parts.h"
#include "app/shell/log.h"
#include "sys/clock.h"
#include "sys/sound.h"

namespace tavonel::platform {

namespace {

using namespace std::chrono_literals;

// The speakers' own clock against the system clock: every engine lane's queue control and every output
// of Program's sound hang on it, so how far it runs off is logged, from a first reading against each later
// one at most every 30 s, for as long as the device stays open.
struct DeviceClock {
  sys::Instant lastCheck;
  std::optional<sys::sound::PlayedPosition> reference;
  void check(sys::sound::Stream& device, sys::Instant now) {
    if (now - lastCheck < 30s) return;
    lastCheck = now;
    const auto p = device.played();
    if (!p || device.rate == 0) return;
    if (!reference) {
      if (p->frames > 0) reference = p;
      return;
    }
    if (p->frames <= reference->frames || p->at <= reference->at) return;
    const double d = static_cast<double>(p->frames - reference->frames) / device.rate;
    const double sys = std::chrono::duration<double>(p->at - reference->at).count();
    char line[160];
    std::snprintf(line, sizeof line, "sound clock: the speakers ran %+.1f ppm against the system clock over %.0f s (%+.1f ms)",
                  (d / sys - 1) * 1e6, sys, (d - sys) * 1000);
    logInfo(line);
  }
};

}  // namespace

void AudioIo::Impl::run(AudioIo& io) {
  // Best effort: without the right to real-time scheduling the thread keeps its normal priority. A middle
  // real-time priority is enough to beat the interface and never starves the system's own threads.
  sched_param sp{};
  sp.sched_priority = (sched_get_priority_min(SCHED_FIFO) + sched_get_priority_max(SCHED_FIFO)) / 2;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
  std::vector<float> out;
  auto fail = [&](const std::string& text) {
    {
      std::lock_guard lk(mu);
      if (deviceStatus != text) logWarn("sound: " + text);
      deviceStatus = text;
    }
    // Program sound must not depend on a speaker: until the device is tried again the mixer keeps its
    // own 10 ms cycle, so recordings, streams, taps and meters carry the sound all the same.
    constexpr uint32_t kBlock = 480;
    sys::Instant next = clock.now();
    const sys::Instant retry = next + 2s;
    while (!stop.load() && next < retry) {
      io.mixCycle(kBlock, out);
      next += 10ms;
      const sys::Instant now = clock.now();
      if (now > next + 100ms) next = now;  // a stall is not made up in a burst
      clock.sleepUntil(next);
    }
  };
  while (!stop.load()) {
    auto d = sys::sound::open_default_render(48000, 2, clock);
    if (!d) {
      fail(d.error.find("not supported") != std::string::npos ? "the sound device refused the format"
                                                                 : "no speakers or headphones");
      continue;
    }
    if (!(*d)->start().empty()) {
      fail("the sound device could not be opened");
      continue;
    }
    std::unique_ptr<sys::sound::Stream> device = std::move(*d);
    deviceLatencyMs = device->buffer_frames * 1000 / 48000;
    soundLog = soundLogOn();
    {
      std::lock_guard lk(mu);
      deviceStatus = "speakers";
      logInfo("sound: playing on speakers");
    }
    bool lost = false;
    DeviceClock deviceClock{clock.now()};
    while (!stop.load()) {
      if (!device->wait(200ms)) continue;
      const uint32_t n = device->buffer_frames;
      if (n == 0) continue;
      io.mixCycle(n, out);
      if (!device->write(out.data(), n).empty()) {
        lost = true;
        break;
      }
      deviceClock.check(*device, clock.now());
    }
    device->stop();
    if (lost) {
      std::lock_guard lk(mu);
      deviceStatus = "the sound device changed";
      logInfo("sound: the device changed; opening the default one again");
    }
  }
}

}  // namespace tavonel::platform
