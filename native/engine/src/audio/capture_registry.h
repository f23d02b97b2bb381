#pragma once
// The capture registry: the sound queue of every exclusive capture under its id. Capture threads add
// and remove their own entry; the audio out thread copies the pairs once per pass.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sources/sources.h"

namespace engine::audio {

struct CaptureRegistry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<sources::SourceSound>> queues;
};

}  // namespace engine::audio
