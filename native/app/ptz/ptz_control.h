#pragma once
// PTZ camera control: a camera input whose settings carry a "ptz" object is moved over VISCA over IP
// (one UDP datagram per command, sent in order by one sender thread per camera host) or over its NDI
// connection (the NDI road of the PTZ service).
// PTZ shots are inputs of their own that stand for a camera's preset: the frame loop recalls the preset
// when a shot reaches Preview (or Program, while its camera is live).
//
//   PtzRoads            the two roads of the run: the VISCA senders and the NDI road
//   sendPtzCommand      one action to a camera input by its "ptz" settings
//   ViscaSenders::queue the VISCA road: target check, command bytes, datagram, the host's sender
//   ViscaSenders::stop  at the end of the run: what is queued goes out, the senders are joined
//   ViscaSenders::pushError / takeErrors   the senders' sentences for the operator (at most 8 wait)
//   parseViscaTarget / buildViscaCommand / wrapViscaOverIp   the pieces of a VISCA datagram
//   sendPtz             one datagram, as the host's sender sends it: "" or the sentence why it failed
//   makePtzShotInput / ptzShotCamera / recallPtzShot            shot inputs
//
// Actions: "move" {pan, tilt, speed}, "stop", "zoom" {speed}, "stopZoom", "storePreset" {preset},
// "recallPreset" {preset, speed}. Everything but sendPtz runs on the main thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/ptz/ptz.h"

namespace tavonel {

struct AppState;
struct Input;

namespace ptz {

struct PtzDatagram {
  std::string host;
  int32_t port = 52381;
  std::vector<uint8_t> bytes;
};

bool parseViscaTarget(const nlohmann::json& ptz, std::string& host, int32_t& port, std::string* error);
std::vector<uint8_t> buildViscaCommand(const std::string& action, const nlohmann::json& params, std::string* error);
std::vector<uint8_t> wrapViscaOverIp(const std::vector<uint8_t>& payload, uint32_t sequence);
std::string sendPtz(const PtzDatagram& datagram);

// One sender thread per camera host sends its datagrams in the order they were numbered: a "stop"
// never overtakes the "move" before it, as it could when every datagram had a thread of its own. The
// sequence numbers start at 0 with the senders.
class ViscaSenders {
 public:
  ViscaSenders() = default;
  // What is queued still goes out and the threads are joined (a thread left joinable would abort).
  ~ViscaSenders();
  ViscaSenders(const ViscaSenders&) = delete;
  ViscaSenders& operator=(const ViscaSenders&) = delete;

  void queue(const nlohmann::json& ptz, const std::string& action, const nlohmann::json& params);
  // Everything queued goes out and the threads end; later commands start them again.
  void stop();
  // The sequence number the next datagram will carry.
  uint32_t nextSequence() const;
  void pushError(const std::string& sentence);
  std::vector<std::string> takeErrors();

 private:
  struct HostSender {
    std::deque<PtzDatagram> queue;
    std::thread thread;
  };
  void run(HostSender* h);
  void end();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool ending_ = false;
  uint32_t sequence_ = 0;  // under lock_, so the numbers go out in their order
  std::map<std::string, std::unique_ptr<HostSender>> byHost_;
  std::mutex errorLock_;
  std::vector<std::string> errors_;
};

struct PtzRoads {
  ViscaSenders visca;
  const NdiRoad* ndi = nullptr;  // the run's; null or unset: "NDI is not available."
};

void sendPtzCommand(PtzRoads& roads, AppState& app, const Input& camera, const std::string& action,
                    const nlohmann::json& params);

nlohmann::json makePtzShotInput(const std::string& cameraId, const std::string& cameraName, int32_t preset,
                                const std::string& label);
int32_t ptzShotCamera(const AppState& app, const std::string& inputId);
void recallPtzShot(PtzRoads& roads, AppState& app, const std::string& shotId, const std::string& reason);

}  // namespace ptz
}  // namespace tavonel
