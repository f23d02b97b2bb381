#pragma once
// The seam between the command loop and the engine's sound side (device lists, the exclusive Program
// sound output, sound capture and audio plug-ins). The command loop keeps the workers and the plug-in
// host as the commands ask; what they do is the sound side's. Until that side is built into the engine,
// sound_unavailable() answers every request with the event its command promises, saying that the
// facility is not there.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/events.h"

namespace engine {

// A running worker of the sound side. Destroying it raises its stop flag and waits for its thread.
class SoundWorker {
 public:
  virtual ~SoundWorker() = default;
};

struct PluginHostMessage {
  enum class Kind { Scan, Open, Close, Editor, SaveState } kind = Kind::Scan;
  std::string slot, path, id;
  std::optional<std::string> state;
};

// The plug-in host thread's queue: messages are handled in order on the host's own thread.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  virtual void send(PluginHostMessage m) = 0;
};

class SoundHost {
 public:
  virtual ~SoundHost() = default;
  // Sends one "audio_devices" from a thread of its own.
  virtual void list_devices(EventSender events) = 0;
  // Starts playing Program's sound to the device; the worker reports in "wasapi_output". None when
  // nothing runs.
  virtual std::unique_ptr<SoundWorker> program_output(EventSender events, const std::string& device) = 0;
  // Starts capturing two channels of the device under the id; the worker reports its end in "capture".
  virtual std::unique_ptr<SoundWorker> capture(EventSender events, const std::string& id, const std::string& device,
                                               uint32_t pair) = 0;
  // Starts the plug-in host; returns once its thread runs.
  virtual std::unique_ptr<PluginHost> start_plugin_host(EventSender events) = 0;
};

std::unique_ptr<SoundHost> sound_unavailable();

}  // namespace engine
