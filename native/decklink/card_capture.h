#pragma once
// One card input captured in the program's own process: the run opens the card's input at the chosen
// mode (1080i50 when none), follows the signal's format changes, and writes pictures and sound into a
// pair of capture pipes (sys/capture_pipes.h) per format generation, named `pipeBase` then
// "-v"/"-a" and the generation. Every step is told through the sink as a JSON event:
//   "format" {"gen", "mode", "width", "height", "fpsN", "fpsD", "interlaced", "fieldOrder" ("tt", "bb",
//            "progressive"), "pixelFormat" ("uyvy422", "bgra"), "videoPipe", "audioPipe" (null: no sound)}
//   "warning" {"message"}, "started" {"ok", "device", "formatDetection", "audio", "driver"},
//   "signal" {"present"}, "stats" (every 2 s), "stopped", and error events (decklink/session.h).
// The sink is called on the run's worker and on the card's threads, one event at a time from each.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "decklink/session.h"

namespace tavonel::platform::dl {

using EventSink = std::function<void(const nlohmann::json& event)>;

// Returns at once; the run ends when the session's `stop` is set (or it fails), then sets `done`.
// `mode` 0 means 1080i50; `persistentId` 0 picks the card by its number among the capturing cards.
std::shared_ptr<Session> startCapture(int index, int64_t persistentId, uint32_t mode, bool audio,
                                      const std::string& pipeBase, EventSink sink);

// The run itself, on the caller's thread, with the driver given (null: none installed).
void runCapture(Driver* driver, int index, int64_t persistentId, uint32_t mode, bool audio, const std::string& pipeBase,
                const EventSink& sink, const std::atomic<bool>& stop);

}  // namespace tavonel::platform::dl
