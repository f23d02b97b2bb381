#pragma once
// Sound devices opened whole for one user: listing render and capture endpoints, and opening one at an
// exact rate, channel count and sample format, so that nothing between us and the device converts.
//
//   list_endpoints(direction)        the active endpoints {id, name, channels}, or the system's text
//   find_device(direction, id)       one endpoint to open, or the system's text
//   Device::open(rate, ch, format)   an open stream at exactly that format, or why not
//   Stream                           wait for the device, take captured packets, give render buffers
//
// Underneath is SDL2 audio (PulseAudio, PipeWire or ALSA; its "dummy" and "disk" drivers in tests).
// Test aid: TAVONEL_SOUND_SIM names a text file of simulated devices that replace the real ones. The
// file is read again at every listing and opening, so a test can make a device vanish. One device a
// line, "#" starts a comment:
//
//   capture <id> channels=2 rates=44100,48000 formats=F32,I16 tone=440 mix=44100 name=Desk Microphone
//   render <id> channels=2 rates=48000 formats=I16 file=/tmp/out.f32 ppm=+150 name=Studio Speakers
//
// "rates" and "formats" list what the device accepts (all formats and any rate when absent); "mix" is
// the rate of its shared mix format (the first accepted rate by default); a capture device plays a sine
// of "tone" Hz on channel c at amplitude 0.5 / (c + 1), so every channel is told apart, and with "beep=1" only
// in the first tenth of every second of the clock it runs on (as a flash-and-beep clip); a render device
// appends what it plays to "file" as 32-bit float frames and plays "ppm" parts per million faster than the
// clock it runs on (slower when negative), as a real card's crystal does; "noactivate" lists it with no readable mix
// format and "noname" without a friendly name. Simulated streams run on the clock they are opened
// with, so tests can drive them on a fake clock.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sys/clock.h"
#include "sys/result.h"

namespace sys::sound {

enum class Direction { Render, Capture };
enum class SampleFormat { F32 = 0, I32 = 1, I16 = 2 };

const char* format_name(SampleFormat f);
uint32_t sample_bytes(SampleFormat f);
// One sample of format f at p as a float of full scale 1.0.
float get_sample(SampleFormat f, const uint8_t* p);

struct Endpoint {
  std::string id, name;
  uint16_t channels = 2;
};

// What a stream whose device went away (unplugged, disabled) fails with; other failures may pass.
inline constexpr const char* kDeviceRemoved = "the device was removed";

// How far a render device has played: frames played since its start, and the instant that was so on the
// clock the stream was opened with.
struct PlayedPosition {
  uint64_t frames = 0;
  Instant at{};
};

struct MixFormat {
  uint32_t rate = 48000;
  uint32_t channels = 2;
};

// One packet of captured sound in the stream's format: frames x channels samples, interleaved.
struct Packet {
  std::vector<uint8_t> bytes;
  uint32_t frames = 0;
  bool silent = false;
};

class Stream {
 public:
  virtual ~Stream() = default;
  uint32_t rate = 0, channels = 0, buffer_frames = 0;
  SampleFormat format = SampleFormat::F32;

  // Waits until the device wants attention (a captured period is ready, or room for a render buffer),
  // at most `timeout`; false on time-out.
  virtual bool wait(std::chrono::milliseconds timeout) = 0;
  // Capture: the next waiting packet, an empty one when none waits, or the system's text.
  virtual Result<Packet> read() = 0;
  // Render: plays `frames` frames of the stream's format; empty on success, else the system's text.
  virtual std::string write(const void* data, uint32_t frames) = 0;
  virtual std::string start() = 0;
  virtual void stop() = 0;
  // Render: the device's own clock, how far it has played; none where the device does not say.
  virtual std::optional<PlayedPosition> played() { return std::nullopt; }
};

class Device {
 public:
  virtual ~Device() = default;
  // The shared-mode mix format, or none when it cannot be read.
  virtual std::optional<MixFormat> mix_format() const = 0;
  // Opens the device at exactly this format. A refusal of the format itself gives "<format> not
  // supported"; other failures the system's text.
  virtual Result<std::unique_ptr<Stream>> open(uint32_t rate, uint32_t channels, SampleFormat format,
                                               Clock& clock) = 0;
};

// Starts the sound system underneath; a program that also drives windows calls it on its main thread
// first, since the layer otherwise starts it on whichever thread comes first. Empty or the system's text.
std::string init();

Result<std::vector<Endpoint>> list_endpoints(Direction d);
Result<std::unique_ptr<Device>> find_device(Direction d, const std::string& id);
// The system's default playback device in shared use at 32-bit float (with simulated devices: the
// first render device listed).
Result<std::unique_ptr<Stream>> open_default_render(uint32_t rate, uint32_t channels, Clock& clock);

}  // namespace sys::sound
