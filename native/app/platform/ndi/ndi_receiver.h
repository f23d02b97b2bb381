#pragma once
// Network video sources as switcher inputs: the finder's list of sources, one receiver thread per NDI
// input streaming its pictures and sound into capture pipes (sys/capture_pipes.h) with a "format" event
// for each picture format, PTZ through the receiver, and a still picture of a source for the
// add-input page.
//
//   ndiSources ()                          the sources the finder sees (starts it on the first call)
//   listNdiSources (sources, count, machine) the list a scan keeps: at most 256, own outputs left out
//   ndiSoundOnly (name)                    the name says the source carries sound only
//   NdiReceiver::start / stop / stopAll / has / takeEvents / ptz
//   NdiAudioConverter                      float planes at any rate -> s16le stereo at 48 kHz, the
//                                          position carried from block to block so nothing drifts
//   packNdiPicture (frame, out)            the picture's rows without the stride's gap
//   ndiFormatKey (frame)                   "WxH@N/Db" or "...u"
//   ndiSnapshot (name, url, maxW, maxH, ms) a still of the source (empty when none came in time)
//
// Events: {"event": "format", "width", "height", "fpsN", "fpsD", "pixelFormat" ("bgra" or "uyvy422"),
// "mode": "NDI", "videoPipe"[, "audioPipe"]}; sound-only {"event": "format", "audioOnly": true,
// "audioPipe", "mode": "NDI audio"}; {"event": "error", "error": sentence[, "fatal": true]}.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/capture/capture_sources.h"
#include "app/platform/ndi/ndi_runtime.h"

namespace tavonel::platform {

inline constexpr size_t kMaxNdiSources = 256;

struct NdiPtzSpeeds {
  float pan = 0, tilt = 0, zoom = 0;
};

struct NdiSource {
  std::string name;
  std::string address;
  bool soundOnly = false;
};

bool ndiSoundOnly(const std::string& name);
std::vector<NdiSource> listNdiSources(const NdiSourceDesc* sources, uint32_t count, const std::string& machine);
// This computer's name, upper-cased, as the finder compares it.
std::string ndiMachineName();
std::vector<NdiSource> ndiSources();

std::string ndiFormatKey(const NdiVideoFrame& frame);
// False for a frame that cannot be read: no pixels, no size, a layout other than UYVY, BGRA or BGRX,
// or a line stride shorter than a row.
bool packNdiPicture(const NdiVideoFrame& frame, std::string& out);

class NdiAudioConverter {
 public:
  // Interleaved s16le stereo at 48 kHz; empty for a block without data or with a non-positive count.
  std::string convert(const NdiAudioFrame& block);

 private:
  int32_t rate_ = 0;
  int64_t inTotal_ = 0;   // source frames converted since the rate was last seen to change
  int64_t outTotal_ = 0;  // output frames made from them
};

class NdiReceiver {
 public:
  explicit NdiReceiver(const NdiRuntime& runtime = ndiReceiveRuntime());
  ~NdiReceiver();
  NdiReceiver(const NdiReceiver&) = delete;
  NdiReceiver& operator=(const NdiReceiver&) = delete;

  void start(const std::string& inputId, const std::string& ndiName, const std::string& url,
             const std::string& bandwidth, bool sound);
  bool has(const std::string& inputId) const;
  void stop(const std::string& inputId);
  void stopAll();
  std::vector<std::pair<std::string, nlohmann::json>> takeEvents();
  // `speeds`: the pan, tilt and zoom speeds the PTZ control made of the action's parameters.
  std::string ptz(const std::string& inputId, const std::string& action, const nlohmann::json& params,
                  const NdiPtzSpeeds& speeds);

  struct Recv {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;
    void* instance = nullptr;  // under `lock`
  };
  struct Events {
    std::mutex lock;
    std::vector<std::pair<std::string, nlohmann::json>> queue;
    void push(const std::string& id, nlohmann::json e);
  };

 private:
  const NdiRuntime& runtime_;
  std::shared_ptr<Events> events_;
  mutable std::mutex tableLock_;
  std::map<std::string, std::shared_ptr<Recv>> table_;
};

RgbaImage ndiSnapshot(const std::string& ndiName, const std::string& url, int32_t maxWidth, int32_t maxHeight,
                      int32_t timeLimitMs, const NdiRuntime& runtime = ndiReceiveRuntime());

}  // namespace tavonel::platform
