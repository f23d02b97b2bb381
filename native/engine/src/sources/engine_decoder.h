#pragma once
// The decoder inside the engine: the kind of source that decodes a file or a live input in this process
// with the FFmpeg libraries (media/decoder.h) and publishes each picture as a texture of the engine's
// device, with its sound beside it. A file ("-re") is opened and probed before the source is handed
// back, so one the decoder cannot take falls back to the ffmpeg child at once; a live input is opened
// on the decode thread, since opening it may block for long.
//
//   plan_engine_decode(params, env)   what the decoder is asked to read, or none
//   open_engine_decoder(params, request, events)   the attempt; its error says why it could not start
//
// Test aids: TAVONEL_ENGINE_GPU_DECODE=0 keeps every source away from it; TAVONEL_ENGINE_LIVE_DECODE=0
// keeps live inputs away.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sources/sources.h"

namespace engine::sources {

struct EngineDecodeRequest {
  std::string input;
  std::shared_ptr<std::atomic<bool>> off_air = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::pair<std::string, std::string>> options;
  std::optional<std::string> format;
  double start = 0;
  double speed = 1.0;
  bool loop = false;
  bool live = false;
};

struct ReaderEnv {
  std::optional<std::string> engine_decode, live_decode;  // TAVONEL_ENGINE_GPU_DECODE, ..._LIVE_DECODE
};
ReaderEnv reader_env();
// The request for these parameters, or none when the ffmpeg child is the reader.
std::optional<EngineDecodeRequest> plan_engine_decode(const SourceParams& p, const ReaderEnv& env);

inline constexpr const char* kEngineDecoderKind = "engine decode";

sys::Result<Source> open_engine_decoder(const SourceParams& p, EngineDecodeRequest request, const EventSender& events);

// The option text of a live request: "key=value" lines joined by "\n".
std::string option_text(const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace engine::sources
