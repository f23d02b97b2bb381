#pragma once
// The decoder inside the engine: the kind of source that would decode a file or a live input in this
// process. It is asked first for the inputs it would take; it needs the shared device and a decoder
// this engine does not have, so each attempt fails with the reason and the source is read by the ffmpeg
// child instead.
//
//   plan_gpu_decode(params, env)      what the decoder would be asked to read, or none
//   open_engine_decoder(params)       the attempt; its error says why it could not start
//
// Test aids: TAVONEL_ENGINE_GPU_DECODE=0 keeps every source away from it; TAVONEL_ENGINE_LIVE_DECODE=0
// keeps live inputs away.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sources/sources.h"

namespace engine::sources {

struct GpuDecodeRequest {
  std::string input;
  std::vector<std::pair<std::string, std::string>> options;
  std::optional<std::string> format;
  double start = 0;
  double speed = 1.0;
  bool loop = false;
  bool live = false;
};

struct ReaderEnv {
  std::optional<std::string> gpu_decode, live_decode;  // TAVONEL_ENGINE_GPU_DECODE, ..._LIVE_DECODE
};
ReaderEnv reader_env();
// The request for these parameters, or none when the ffmpeg child is the reader.
std::optional<GpuDecodeRequest> plan_gpu_decode(const SourceParams& p, const ReaderEnv& env);

sys::Result<Source> open_engine_decoder(const SourceParams& p);

}  // namespace engine::sources
