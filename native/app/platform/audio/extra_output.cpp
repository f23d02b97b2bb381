/*
 * Plays the master output on a second device through a thread that finds the device by name, opens
 * it and feeds it until it fails or is told to stop, then tries again after 2 seconds. The mixer
 * pushes into a ring and the thread reads from it; one mutex covers the ring, the primed flag and
 * the failure text. It is not held during device waits and writes, so a slow device does not block
 * a push.
 */
#include "app/platform/audio/extra_output.h"

#include <algorithm>
#include <chrono>

#include "app/shell/log.h"
#include "sys/priority.h"
#include "sys/sound.h"

namespace tavonel::platform {

namespace {

using namespace std::chrono_literals;
constexpr uint64_t kOutputPrime = 1920;  // 40 ms
constexpr uint64_t kTooMuch = 5760;      // 120 ms
constexpr uint64_t kCutTo = 2880;        // 60 ms

}  // namespace

ExtraSoundOutput::ExtraSoundOutput(std::string name) : name_(std::move(name)) {
  thread_ = sys::startThread(sys::Priority::Program, [this] { run(); });
}

ExtraSoundOutput::~ExtraSoundOutput() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void ExtraSoundOutput::push(const float* frames, uint32_t n) {
  std::lock_guard lk(mu_);
  ring_.push(frames, n);
  // Checked after each push: 5,761 queued frames become the newest 2,880, while 5,760 are left
  // alone.
  if (ring_.queued() > kTooMuch) ring_.keepLast(kCutTo);
}

uint64_t ExtraSoundOutput::queued() const {
  std::lock_guard lk(mu_);
  return ring_.queued();
}

std::string ExtraSoundOutput::status() const {
  std::lock_guard lk(mu_);
  return failure_;
}

void ExtraSoundOutput::setStatus(const std::string& text) {
  std::lock_guard lk(mu_);
  if (text == failure_) return;
  logWarn("Program sound on \"" + name_ + "\": " + text);
  failure_ = text;
}

void ExtraSoundOutput::run() {
  while (!stop_.load()) {
    attempt();
    for (int i = 0; i < 40 && !stop_.load(); ++i) std::this_thread::sleep_for(50ms);
  }
}

void ExtraSoundOutput::attempt() {
  using sys::sound::Direction;
  auto list = sys::sound::list_endpoints(Direction::Render);
  std::string id;
  bool found = false;
  if (list) {
    for (const auto& e : *list) {
      if (e.name == name_) {  // the first of two same-named devices plays
        id = e.id;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    setStatus("is not connected");
    return;
  }
  auto dev = sys::sound::find_device(Direction::Render, id);
  if (!dev) {
    setStatus("could not be opened");
    return;
  }
  auto stream = (*dev)->open(48000, 2, sys::sound::SampleFormat::F32, sys::realClock());
  if (!stream || !(*stream)->start().empty()) {
    setStatus("could not be opened");
    return;
  }
  sys::sound::Stream& s = **stream;
  {
    std::lock_guard lk(mu_);
    // An emptied text means playing, and lets the same failure be logged again.
    failure_.clear();
    ring_.keepLast(0);  // sound queued before the start is dropped
    primed_ = false;
  }
  logInfo("Program sound also plays on \"" + name_ + "\"");
  std::vector<float> buf;
  while (!stop_.load()) {
    if (!s.wait(5ms)) continue;
    const uint32_t space = s.buffer_frames;
    if (space == 0) continue;
    // Starting from zeros, whatever the ring cannot fill plays as silence and the device still
    // gets a full block.
    buf.assign(static_cast<size_t>(space) * 2, 0.0f);
    uint64_t m = 0;
    {
      std::lock_guard lk(mu_);
      // Once primed, reading goes on below 1,920 frames until a read falls short. With room for
      // 480 and 300 queued, the 300 play, 180 frames of silence follow, and sound resumes when
      // 1,920 are queued again.
      if (primed_ || ring_.queued() >= kOutputPrime) {
        primed_ = true;
        m = ring_.read(buf.data(), space);
        if (m < space) primed_ = false;
      }
    }
    if (!s.write(buf.data(), space).empty()) {
      setStatus("stopped (unplugged?)");
      break;
    }
  }
  s.stop();
}

std::vector<std::string> listOutputDevices() {
  std::vector<std::string> out;
  auto list = sys::sound::list_endpoints(sys::sound::Direction::Render);
  if (!list) return out;
  for (const auto& e : *list)
    if (!e.name.empty()) out.push_back(e.name);
  return out;
}

}  // namespace tavonel::platform
