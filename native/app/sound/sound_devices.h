#pragma once
// The frame's sound-device step: keeps the engine's exclusive captures and exclusive output in step with
// the session's mixer channels and the settings, asks for device lists while a page shows them, and
// turns the engine's answers into lists, status texts and notices.
//
//   SoundDevices          what the step keeps between frames (open captures, retry times, errors)
//   keepSoundDevices      once a frame, after the source events and before the plug-in slots
//
// An exclusive channel is: wanted -> open ("capture_open") -> failed (its sentence, noticed once per
// distinct text, retried every 3 s while wanted). An engine stop forgets what was opened, so a new
// engine gets every wanted capture and the exclusive output again.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/audio/audio_io.h"

namespace tavonel {

struct AppState;

struct SoundDevices {
  struct Pick {
    std::string device;
    int32_t pair = 0;
    bool operator==(const Pick&) const = default;
  };
  // Rebuilt every frame.
  std::vector<platform::CaptureChannel> captureList;
  std::map<std::string, Pick> wanted;
  // Kept across frames.
  std::map<std::string, Pick> open;
  std::map<std::string, double> retryAt;
  std::map<std::string, std::string> errors, notified;
  std::string outputSent;
  bool outputMarked = false;
  double listsSentAt = -1e9;
};

// The engine as this step sees it.
struct SoundEngine {
  bool running = false;
  std::function<void(const nlohmann::json&)> send;
};

// One frame of the step at interface time `now`. `events` are the engine's device events in arrival
// order; those it does not handle (plug-in events) are returned. `io` may be null (no mixer).
std::vector<nlohmann::json> keepSoundDevices(SoundDevices& s, AppState& app, const nlohmann::json& settings,
                                             const SoundEngine& engine, std::vector<nlohmann::json> events,
                                             double now, platform::AudioIo* io);

}  // namespace tavonel
