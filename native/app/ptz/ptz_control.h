#pragma once
// PTZ camera control: a camera input whose settings carry a "ptz" object is moved over VISCA over IP
// (one UDP datagram per command, sent in order by one sender thread per camera host) or over its NDI
// connection.
// PTZ shots are inputs of their own that stand for a camera's preset: the frame loop recalls the preset
// when a shot reaches Preview (or Program, while its camera is live).
//
//   sendPtzCommand      one action to a camera input by its "ptz" settings
//   queuePtzCommand     the VISCA road: target check, command bytes, datagram, the host's sender
//   stopPtzSenders      at the end of the run: what is queued goes out, the senders are joined
//   parseViscaTarget / buildViscaCommand / wrapViscaOverIp   the pieces of a VISCA datagram
//   sendPtz             one datagram, as the host's sender sends it
//   pushPtzError / takePtzErrors   the sender's sentences for the operator (at most 8 wait)
//   ndiPanTiltSpeed / ndiZoomSpeed / zoomSpeedFor              speed conversions
//   makePtzShotInput / ptzShotCamera / recallPtzShot            shot inputs
//
// Actions: "move" {pan, tilt, speed}, "stop", "zoom" {speed}, "stopZoom", "storePreset" {preset},
// "recallPreset" {preset, speed}. Everything but sendPtz runs on the main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

struct AppState;
struct Input;

namespace ptz {

struct PtzDatagram {
  std::string host;
  int32_t port = 52381;
  std::vector<uint8_t> bytes;
};

// The NDI road: (camera input id, action, parameters) -> "" when accepted, else a sentence. Unset while
// this build has no NDI runtime; a camera set to NDI then gets "NDI is not available.".
using NdiPtzCall = std::function<std::string(const std::string&, const std::string&, const nlohmann::json&)>;
void setNdiPtzCall(NdiPtzCall call);

void sendPtzCommand(AppState& app, const Input& camera, const std::string& action, const nlohmann::json& params);
void queuePtzCommand(const nlohmann::json& ptz, const std::string& action, const nlohmann::json& params);
void stopPtzSenders();

bool parseViscaTarget(const nlohmann::json& ptz, std::string& host, int32_t& port, std::string* error);
std::vector<uint8_t> buildViscaCommand(const std::string& action, const nlohmann::json& params, std::string* error);
std::vector<uint8_t> wrapViscaOverIp(const std::vector<uint8_t>& payload, uint32_t sequence);
// The sequence number the next datagram will carry (the counter starts at 0 with the program).
uint32_t nextViscaSequence();
void sendPtz(PtzDatagram datagram);

void pushPtzError(const std::string& sentence);
std::vector<std::string> takePtzErrors();

std::pair<float, float> ndiPanTiltSpeed(const std::string& action, const nlohmann::json& params);
float ndiZoomSpeed(const std::string& action, const nlohmann::json& params);
double zoomSpeedFor(const nlohmann::json& ptz);

nlohmann::json makePtzShotInput(const std::string& cameraId, const std::string& cameraName, int32_t preset,
                                const std::string& label);
int32_t ptzShotCamera(const AppState& app, const std::string& inputId);
void recallPtzShot(AppState& app, const std::string& shotId, const std::string& reason);

}  // namespace ptz
}  // namespace tavonel
