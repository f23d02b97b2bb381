#pragma once
// One captured sound device (a microphone or line input chosen by its name, or Desktop Audio) for the
// mixer: a thread of its own opens the device, converts whatever it delivers to 48 kHz stereo float and
// queues it in a ring of 32,768 frames that the audio thread reads from once per mixing cycle.
//
//   DeviceCapture(name, desktop)   starts the thread; destruction stops and joins it
//   push / available / read / trim the ring (the thread pushes, the audio thread reads and trims)
//   status                         "" while it works, else the sentence of its last failure
//   Resampler                      packet conversion to 48 kHz stereo, phase carried across packets
//
// Desktop Audio is what every other program plays, taken from the sound server stream by stream
// (sys/sound_server.h) without the streams of this program's own process tree, so Program on the
// speakers never comes back through it. A failed attempt is retried every 2 seconds, so an unplugged
// device (or a sound server that was not running) comes back by itself; every failure sentence is
// logged once, and again only when it changes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/audio/stereo_ring.h"
#include "sys/sound.h"

namespace tavonel::platform {

// Linear interpolation to 48,000 frames per second; the phase and the previous frame carry over.
struct Resampler {
  uint32_t rate = 48000;
  double phase = 0;
  float prevL = 0, prevR = 0;
  // Appends the stereo frames for one input frame of the device.
  void frame(float l, float r, std::vector<float>& out);
};

// Converts one packet (interleaved samples of `channels` in `format`) to stereo at 48 kHz into `out`.
// Left is channel 0, right channel 1 (channel 0 again for one channel); a silent packet gives zeros.
void convertPacket(const sys::sound::Packet& p, uint32_t channels, sys::sound::SampleFormat format,
                   Resampler& rs, std::vector<float>& out);

class DeviceCapture {
 public:
  DeviceCapture(std::string device, bool desktop);
  ~DeviceCapture();
  DeviceCapture(const DeviceCapture&) = delete;
  DeviceCapture& operator=(const DeviceCapture&) = delete;

  const std::string& device() const { return device_; }
  bool desktop() const { return desktop_; }

  void push(const float* frames, size_t count);
  uint64_t available() const;
  uint32_t read(float* block, uint32_t n);
  void trim(uint64_t keep);
  std::string status() const;
  void setStatus(const std::string& text);

 private:
  void run();
  // One attempt: open, stream until stopped or failed. Returns after the stream ended.
  void attempt();
  void attemptDesktop();
  // Clears the failure text of an earlier attempt, logging that the capture works again.
  void workingAgain();
  std::string shownName() const { return desktop_ ? "Desktop Audio" : device_; }

  const std::string device_;
  const bool desktop_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  StereoRing ring_;
  std::string failure_;
  std::thread thread_;
};

}  // namespace tavonel::platform
