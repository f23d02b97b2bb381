#include "app/platform/audio/device_capture.h"

#include <algorithm>
#include <chrono>

#include "app/shell/log.h"
#include "sys/priority.h"

namespace tavonel::platform {

namespace {

using namespace std::chrono_literals;
using sys::sound::Direction;
using sys::sound::SampleFormat;


// The server's monitor sources are named after the output they listen to.
bool isMonitor(const std::string& name) { return name.rfind("Monitor of ", 0) == 0; }

}  // namespace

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
    for (int i = 0; i < 40 && !stop_.load(); ++i) std::this_thread::sleep_for(50ms);
  }
}

void DeviceCapture::attempt() {
  auto list = sys::sound::list_endpoints(Direction::Capture);
  if (!list) {
    setStatus(desktop_ ? "Desktop Audio could not be started" : "Windows audio is not available");
    return;
  }
  std::string id;
  bool found = false;
  for (const auto& e : *list) {
    if (desktop_ ? isMonitor(e.name) : e.name == device_) {
      id = e.id;
      found = true;
      break;
    }
  }
  if (!found) {
    setStatus(desktop_ ? "Desktop Audio needs Windows 10 version 2004 or later" : "device not found (unplugged?)");
    return;
  }
  auto dev = sys::sound::find_device(Direction::Capture, id);
  if (!dev) {
    setStatus(desktop_ ? "Desktop Audio could not be started" : "the device could not be opened");
    return;
  }
  sys::Clock& clock = sys::realClock();
  auto stream = (*dev)->open(48000, 2, SampleFormat::F32, clock);
  if (!stream && !desktop_) {
    // The device refuses our format: take its own mix format and convert here.
    if (auto mix = (*dev)->mix_format()) {
      for (SampleFormat f : {SampleFormat::F32, SampleFormat::I32, SampleFormat::I16}) {
        stream = (*dev)->open(mix->rate, std::max<uint32_t>(mix->channels, 1), f, clock);
        if (stream) break;
      }
    }
  }
  if (!stream || !(*stream)->start().empty()) {
    setStatus(desktop_ ? "Desktop Audio could not be started" : "the device could not be started");
    return;
  }
  sys::sound::Stream& s = **stream;
  {
    std::lock_guard lk(mu_);
    if (!failure_.empty()) {
      logInfo("audio input \"" + shownName() + "\": working again");
      failure_.clear();
    }
  }
  Resampler rs;
  rs.rate = s.rate;
  std::vector<float> out;
  while (!stop_.load()) {
    s.wait(desktop_ ? 20ms : 5ms);
    bool failed = false;
    while (!stop_.load()) {
      auto p = s.read();
      if (!p) {
        failed = true;
        break;
      }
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

}  // namespace tavonel::platform
