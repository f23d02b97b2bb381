#pragma once
// The network outputs of the frame (settings "ndiOutputs"): one sender per enabled output under its
// source name; Program outputs fed from the engine's NDI copy of Program at the largest size anyone
// watches, other sources painted by the program (the output picture painter) into the read-back cache
// once per frame of the output format while someone receives them; the master mix through a
// sound tap; each output's status line and receiver count in the application state.
//
//   runNdiOutputs (outputs, frame)   the whole step, once a frame
//
// Everything the step reaches outside itself comes in `NdiOutputsFrame`, so the tests drive it with
// the real senders and their own engine and sound stand-ins.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/output_readback/output_readback.h"
#include "app/platform/ndi/ndi_sender.h"
#include "app/platform/outputs/readback_cache.h"

namespace tavonel {

struct AppState;

struct NdiOutputs {
  std::map<std::string, std::unique_ptr<platform::NdiSender>> senders;  // by output id
  std::set<std::string> failed;                                         // ids whose start failed
  std::pair<int32_t, int32_t> lastNdiProgram{-1, -1};
  std::map<std::string, outputs::FrameClock> renderClocks;  // by output id: when it asks for a picture
  std::vector<uint8_t> painted;                             // reused for the cache's pictures
  std::string tapKey;                         // the sound tap set last ("" none)
  std::vector<uint8_t> engineFrame;           // reused for the engine's frames
  std::vector<float> sound;                   // reused for the tap's samples
  // Program's sound held back as long as Program's pictures take to leave the engine, and the part of
  // it that is due now.
  std::vector<float> heldSound, programSound;
  // Makes a sender (the tests give theirs the runtime they load).
  std::function<std::unique_ptr<platform::NdiSender>()> makeSender = [] {
    return std::make_unique<platform::NdiSender>();
  };
};

// The engine hands out Program's network-video picture this many ticks after it composed it (its
// read-back copies); Program's sound goes out as late.
inline constexpr int32_t kNdiProgramLagTicks = 2;

struct NdiOutputsFrame {
  AppState& app;
  nlohmann::json& settings;
  std::function<bool(std::string* reason)> available;  // sending is possible now
  bool engineReady = false;
  bool handshakeDone = false;
  int32_t width = 1920, height = 1080, fpsNum = 30, fpsDen = 1;  // the output format
  double now = 0;                                                // interface seconds
  std::function<void(const nlohmann::json& command)> send;       // to the engine
  std::function<bool(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height)> readNdiFrame;
  platform::TextureReadbackCache* readbacks = nullptr;
  std::vector<outputs::RenderRequest>* renderRequests = nullptr;
  std::function<void(const std::string& key)> setTap;  // slot 2 of the sound engine's taps
  std::function<void(std::vector<float>& samples)> takeTap;
};

void runNdiOutputs(NdiOutputs& outputs, NdiOutputsFrame& frame);
void stopNdiOutputs(NdiOutputs& outputs);

}  // namespace tavonel
