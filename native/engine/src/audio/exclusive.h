#pragma once
// Sound devices the engine takes whole for the main program: exclusive captures whose sound gets a lane
// of the audio-out section like any source, the exclusive output that plays Program's sound from the
// engine section's ring, and the device lists. (These stand where the WASAPI exclusive-mode captures,
// the exclusive render thread and the MMDevice listing stand in the original design.)
//
//   open_exclusive          a device at a rate and channel count, the first sample format it takes
//   LinearResampler         a device's rate to the lanes' 48 kHz, continuous across packets
//   capture_thread          one capture: device -> resampler -> queue in the capture registry
//   output_thread           Program's sound ring -> device, a fixed distance behind the writer
//   audio_devices_thread    one "audio_devices" answer
//   SoundSide + open_capture / close_capture / set_output    what the command loop keeps and calls
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_out.h"
#include "audio/capture_registry.h"
#include "core/events.h"
#include "sys/clock.h"
#include "sys/section.h"
#include "sys/sound.h"

namespace engine::audio {

using sys::sound::Direction;
using sys::sound::SampleFormat;

// The device opened at `rate` and `channels` (0: its mix format's count, at least 1) in the first of
// F32, I32, I16 it accepts; else "the device does not accept {} Hz, {} channels in exclusive mode ({})"
// with the last refusal, or the system's text when the device cannot be had at all.
sys::Result<std::unique_ptr<sys::sound::Stream>> open_exclusive(Direction d, const std::string& id, uint32_t rate,
                                                                uint32_t channels, sys::Clock& clock);

// Linear interpolation from `rate` to 48000, carrying its position and the last frame across packets.
struct LinearResampler {
  double step = 1.0;  // rate / 48000
  double pos = 0;
  float prev[2] = {0, 0};
  explicit LinearResampler(uint32_t rate) : step(rate / 48000.0) {}
  // `in` holds `frames` stereo frames; the 48 kHz frames are appended to `out`. Returns frames made.
  size_t push(const float* in, size_t frames, std::vector<float>& out);
};

struct CaptureJob {
  std::string id, device;
  uint32_t pair = 0;
  std::shared_ptr<CaptureRegistry> registry;
  std::shared_ptr<std::atomic<bool>> stop;
  EventSender events;
  sys::Clock* clock = &sys::realClock();
};
void capture_thread(CaptureJob job);

// The engine section's sound ring as the output reads it.
struct ProgramRing {
  std::shared_ptr<sys::Section> section;
  uint64_t ring_offset = 0;
  uint32_t rate = 48000, channels = 2, capacity = 96000;
};
inline constexpr uint64_t kRingCounterOffset = 44;

struct OutputJob {
  std::string device;
  ProgramRing ring;
  std::shared_ptr<std::atomic<bool>> stop;
  EventSender events;
  sys::Clock* clock = &sys::realClock();
};
void output_thread(OutputJob job);

void audio_devices_thread(EventSender events);

struct Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// What the command loop keeps of the sound side.
struct SoundSide {
  std::shared_ptr<CaptureRegistry> captures = std::make_shared<CaptureRegistry>();
  std::shared_ptr<AudioOutThread> out;
  std::map<std::string, Worker> running;  // captures by id (command thread only)
  std::optional<Worker> output;
  std::shared_ptr<std::atomic<int>> listings = std::make_shared<std::atomic<int>>(0);
};

void open_capture(SoundSide& s, EventSender events, const std::string& id, const std::string& device, uint32_t pair);
void close_capture(SoundSide& s, const std::string& id);
void set_output(SoundSide& s, EventSender events, const std::optional<std::string>& device, const ProgramRing& ring);
void list_devices(SoundSide& s, EventSender events);
// Stops every capture and the output and waits for them; listings are waited for until the deadline.
void stop_sound_devices(SoundSide& s, sys::Instant deadline);

}  // namespace engine::audio
