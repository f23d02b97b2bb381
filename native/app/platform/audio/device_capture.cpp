/*
 * Captures one sound device on a background thread and hands its sound to the mixer as 48 kHz
 * stereo float. The thread repeats an attempt until told to stop: it opens the device, drains
 * packets through the resampler into the ring, and comes back when the stream ends. The desktop
 * path pushes what the sound server gives without converting it here. One mutex guards both the
 * ring and the failure text, and packets are converted outside it, so the mixer's calls wait only
 * for short copies.
 */
#include "app/platform/audio/device_capture.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "app/shell/log.h"
#include "sys/priority.h"
#include "sys/sound_server.h"

namespace tavonel::platform {

namespace {

using namespace std::chrono_literals;
using sys::sound::Direction;
using sys::sound::SampleFormat;

}  // namespace

// Input at 48,000 passes straight through. Otherwise each output lies between the previous input
// frame and this one, at the fraction given by phase. At 24,000 the step is 0.5, so one frame
// gives two outputs, the previous frame and the midpoint; at 96,000 the step is 2 and every second
// frame gives none.
void Resampler::frame(float l, float r, std::vector<float>& out) {
  if (rate == 48000) {
    out.push_back(l);
    out.push_back(r);
    return;
  }
  const double step = rate / 48000.0;
  while (phase < 1) {
    out.push_back(static_cast<float>(prevL + phase * (l - prevL)));
    out.push_back(static_cast<float>(prevR + phase * (r - prevR)));
    phase += step;
  }
  phase -= 1;
  prevL = l, prevR = r;
}

void convertPacket(const sys::sound::Packet& p, uint32_t channels, SampleFormat format, Resampler& rs,
                   std::vector<float>& out) {
  const uint32_t sb = sys::sound::sample_bytes(format);
  const size_t frameBytes = static_cast<size_t>(channels) * sb;
  for (uint32_t i = 0; i < p.frames; ++i) {
    float l = 0, r = 0;
    // Frames past the end of the bytes become silence like a silent packet's, yet still go through
    // the resampler, so the output keeps its length in time.
    if (!p.silent && channels > 0 && (static_cast<size_t>(i) + 1) * frameBytes <= p.bytes.size()) {
      const uint8_t* f = p.bytes.data() + i * frameBytes;
      l = sys::sound::get_sample(format, f);
      r = channels > 1 ? sys::sound::get_sample(format, f + sb) : l;
    }
    rs.frame(l, r, out);
  }
}

DeviceCapture::DeviceCapture(std::string device, bool desktop)
    : device_(std::move(device)), desktop_(desktop) {
  thread_ = sys::startThread(sys::Priority::Program, [this] { run(); });
}

DeviceCapture::~DeviceCapture() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void DeviceCapture::push(const float* frames, size_t count) {
  std::lock_guard lk(mu_);
  ring_.push(frames, count);
}

uint64_t DeviceCapture::available() const {
  std::lock_guard lk(mu_);
  return ring_.queued();
}

uint32_t DeviceCapture::read(float* block, uint32_t n) {
  std::lock_guard lk(mu_);
  return ring_.read(block, n);
}

void DeviceCapture::trim(uint64_t keep) {
  std::lock_guard lk(mu_);
  ring_.keepLast(keep);
}

std::string DeviceCapture::status() const {
  std::lock_guard lk(mu_);
  return failure_;
}

void DeviceCapture::setStatus(const std::string& text) {
  std::lock_guard lk(mu_);
  if (text == failure_) return;
  logWarn("audio input \"" + shownName() + "\": " + text);
  failure_ = text;
}

void DeviceCapture::run() {
  // Threads: best-effort real-time priority is left to the audio thread; a capture only needs to keep
  // its 200 ms of device buffer drained.
  while (!stop_.load()) {
    attempt();
    // Forty naps of 50 ms make the 2 second pause, and a stop during it is noticed after one nap
    // at most.
    for (int i = 0; i < 40 && !stop_.load(); ++i) std::this_thread::sleep_for(50ms);
  }
}

void DeviceCapture::attempt() {
  if (desktop_) {
    attemptDesktop();
    return;
  }
  auto list = sys::sound::list_endpoints(Direction::Capture);
  if (!list) {
    setStatus("the sound system is not available");
    return;
  }
  std::string id;
  bool found = false;
  for (const auto& e : *list) {
    if (e.name == device_) {
      id = e.id;
      found = true;
      break;
    }
  }
  if (!found) {
    setStatus("device not found (unplugged?)");
    return;
  }
  auto dev = sys::sound::find_device(Direction::Capture, id);
  if (!dev) {
    setStatus("the device could not be opened");
    return;
  }
  sys::Clock& clock = sys::realClock();
  auto stream = (*dev)->open(48000, 2, SampleFormat::F32, clock);
  if (!stream) {
    // The device refuses our format: take its own mix format and convert here.
    if (auto mix = (*dev)->mix_format()) {
      for (SampleFormat f : {SampleFormat::F32, SampleFormat::I32, SampleFormat::I16}) {
        // The first sample format the device accepts wins; a reported channel count of 0 is asked
        // for as 1.
        stream = (*dev)->open(mix->rate, std::max<uint32_t>(mix->channels, 1), f, clock);
        if (stream) break;
      }
    }
  }
  if (!stream || !(*stream)->start().empty()) {
    setStatus("the device could not be started");
    return;
  }
  sys::sound::Stream& s = **stream;
  workingAgain();
  Resampler rs;
  // Conversion follows the rate, channels and format of the opened stream, whichever of the
  // requests above succeeded.
  rs.rate = s.rate;
  std::vector<float> out;
  while (!stop_.load()) {
    s.wait(5ms);
    bool failed = false;
    while (!stop_.load()) {
      auto p = s.read();
      if (!p) {
        failed = true;
        break;
      }
      // An empty packet means nothing more is waiting, so control goes back to the outer wait.
      if (p->frames == 0) break;
      out.clear();
      convertPacket(*p, s.channels, s.format, rs, out);
      push(out.data(), out.size() / 2);
    }
    if (failed) {
      setStatus("the device stopped (unplugged?)");
      break;
    }
  }
  s.stop();
}

void DeviceCapture::workingAgain() {
  std::lock_guard lk(mu_);
  // Clearing the text also lets the same failure be logged again later, since setStatus drops
  // repeats.
  if (!failure_.empty()) {
    logInfo("audio input \"" + shownName() + "\": working again");
    failure_.clear();
  }
}

void DeviceCapture::attemptDesktop() {
  // Every other program's sound, stream by stream from the sound server, without the streams of this
  // process and of everything it started (the engine, the renderer and its browser, ffmpeg): Program
  // on the speakers must not come back into the mix through Desktop Audio.
  sys::sound_server::Opening o = sys::sound_server::open_others(getpid(), 5000ms, [this] { return stop_.load(); });
  if (!o.capture) {
    // An opening that ends because of the destructor is not reported as a failure.
    if (!stop_.load())
      setStatus(o.no_server ? "Desktop Audio needs a PulseAudio or PipeWire sound server"
                            : "Desktop Audio could not be started");
    return;
  }
  workingAgain();
  std::vector<float> out;
  while (!stop_.load()) {
    o.capture->wait(20ms);
    out.clear();
    const std::string gone = o.capture->take(out);
    // Frames delivered together with the end of the stream are still queued before the loop ends.
    if (!out.empty()) push(out.data(), out.size() / 2);
    if (!gone.empty()) {
      setStatus("the device stopped (unplugged?)");
      break;
    }
  }
}

}  // namespace tavonel::platform
