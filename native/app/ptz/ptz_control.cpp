/*
 * Turns a camera action into either a VISCA datagram sent over UDP or a call on the NDI road,
 * chosen from the camera input's settings. On the VISCA road, queue checks the target, builds the
 * command bytes, numbers the datagram and hands it to the thread for that host, which resolves the
 * name and sends. lock_ guards the queues, the numbering and the ending flag, errorLock_ the
 * waiting sentences, and the two are not held together. Recalling a shot looks up its camera input
 * and goes through the same sendPtzCommand.
 */
#include "app/ptz/ptz_control.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel::ptz {

using nlohmann::json;

namespace {

constexpr size_t kMaxErrors = 8;
constexpr const char* kBadHost = "Enter a valid camera host name or IP address";

// Returns a reference into the settings, or to one shared empty object, so nothing is copied and
// the result is good only as long as the settings live unchanged.
const json& ptzOf(const json& settings) {
  static const json empty = json::object();
  if (!settings.is_object()) return empty;
  auto it = settings.find("ptz");
  return it != settings.end() && it->is_object() ? *it : empty;
}

void fail(std::string* error, const char* sentence) {
  if (error) *error = sentence;
}

bool whole(double v) { return std::isfinite(v) && std::floor(v) == v; }

// Rounds halves away from zero, as std::lround does.
long roundAway(double v) { return std::isfinite(v) ? std::lround(std::clamp(v, -1e9, 1e9)) : 0; }

}  // namespace

ViscaSenders::~ViscaSenders() { end(); }

// The flag is set under the lock so a sender between testing its condition and falling asleep
// cannot miss it. The joins come after the lock is released, since run needs it to drain its
// queue. A second call finds no joinable thread and does nothing more.
void ViscaSenders::end() {
  {
    std::lock_guard lk(lock_);
    ending_ = true;
  }
  wake_.notify_all();
  for (auto& [host, h] : byHost_)
    if (h->thread.joinable()) h->thread.join();
}

void ViscaSenders::run(HostSender* h) {
  std::unique_lock lk(lock_);
  for (;;) {
    wake_.wait(lk, [&] { return ending_ || !h->queue.empty(); });
    if (h->queue.empty()) return;  // ending, and everything queued went out
    PtzDatagram d = std::move(h->queue.front());
    h->queue.pop_front();
    // Name lookup and sending can block, so they run without the lock; meanwhile queue can add
    // commands and other hosts' senders carry on.
    lk.unlock();
    const std::string failed = sendPtz(d);
    if (!failed.empty()) pushError(failed);
    lk.lock();
  }
}

// When eight sentences wait, further ones are dropped, so the oldest survive.
void ViscaSenders::pushError(const std::string& sentence) {
  std::lock_guard lk(errorLock_);
  if (errors_.size() < kMaxErrors) errors_.push_back(sentence);
}

std::vector<std::string> ViscaSenders::takeErrors() {
  std::lock_guard lk(errorLock_);
  std::vector<std::string> out;
  out.swap(errors_);
  return out;
}

bool parseViscaTarget(const json& ptz, std::string& host, int32_t& port, std::string* error) {
  std::string h = jsonStr(ptz, "host");
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!h.empty() && blank(h.back())) h.pop_back();
  size_t lead = 0;
  while (lead < h.size() && blank(h[lead])) ++lead;
  h.erase(0, lead);
  // Length and separators are tested before the colon, so a/b:c gets the general sentence while
  // fe80::1 gets the IPv4 one.
  if (h.empty() || h.size() > 253 || h.find_first_of(" \t/\\") != std::string::npos) {
    fail(error, kBadHost);
    return false;
  }
  if (h.find(':') != std::string::npos) {
    fail(error, "VISCA over IP currently requires an IPv4 camera address");
    return false;
  }
  for (char c : h) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) {
      fail(error, kBadHost);
      return false;
    }
  }
  double p = jsonNum(ptz, "port", 52381);
  if (!(p >= 1 && p <= 65535) || !whole(p)) {
    fail(error, "Port must be from 1 to 65535");
    return false;
  }
  host = h;
  port = static_cast<int32_t>(p);
  return true;
}

std::vector<uint8_t> buildViscaCommand(const std::string& action, const json& params, std::string* error) {
  auto sign = [&](const char* key) {
    double v = jsonNum(params, key, 0);
    return v < 0 ? -1 : v > 0 ? 1 : 0;
  };
  if (action == "move") {
    double sp = jsonNum(params, "speed", 8);
    if (sp == 0 || !std::isfinite(sp)) sp = 8;
    auto s = static_cast<uint8_t>(std::clamp<long>(roundAway(sp), 1, 24));
    // Only the signs of pan and tilt count. With pan -1, tilt 1 and speed 30, the speed clamps to
    // 24 (0x18) for pan and 20 (0x14) for tilt, and both direction bytes become 0x01; 0x03 holds
    // an axis still.
    int pan = sign("pan"), tilt = sign("tilt");
    uint8_t pp = pan < 0 ? 0x01 : pan > 0 ? 0x02 : 0x03;
    uint8_t tt = tilt > 0 ? 0x01 : tilt < 0 ? 0x02 : 0x03;
    return {0x81, 0x01, 0x06, 0x01, s, std::min<uint8_t>(s, 20), pp, tt, 0xFF};
  }
  if (action == "stop") return {0x81, 0x01, 0x06, 0x01, 0x08, 0x08, 0x03, 0x03, 0xFF};
  if (action == "zoom") {
    long z = std::clamp<long>(roundAway(jsonNum(params, "speed", 0)), -7, 7);
    // z is negative in the second case, so subtracting adds its size: -3 gives 0x33, while 2 gives
    // 0x22.
    uint8_t zz = z > 0 ? static_cast<uint8_t>(0x20 + z) : z < 0 ? static_cast<uint8_t>(0x30 - z) : 0x00;
    return {0x81, 0x01, 0x04, 0x07, zz, 0xFF};
  }
  if (action == "stopZoom") return {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
  if (action == "storePreset" || action == "recallPreset") {
    double n = jsonNum(params, "preset", -1);
    if (!(n >= 0 && n <= 255) || !whole(n)) {
      fail(error, "Preset must be from 0 to 255");
      return {};
    }
    return {0x81, 0x01, 0x04, 0x3F, static_cast<uint8_t>(action == "storePreset" ? 0x01 : 0x02),
            static_cast<uint8_t>(n), 0xFF};
  }
  fail(error, "Unsupported VISCA action");
  return {};
}

std::vector<uint8_t> wrapViscaOverIp(const std::vector<uint8_t>& payload, uint32_t seq) {
  // Big-endian length, then big-endian sequence number: a 9-byte move has length bytes 0x00 0x09
  // and makes a 17-byte datagram.
  const uint8_t head[8] = {0x01,
                           0x00,
                           static_cast<uint8_t>(payload.size() >> 8),
                           static_cast<uint8_t>(payload.size() & 0xFF),
                           static_cast<uint8_t>(seq >> 24),
                           static_cast<uint8_t>(seq >> 16),
                           static_cast<uint8_t>(seq >> 8),
                           static_cast<uint8_t>(seq)};
  std::vector<uint8_t> out(sizeof head + payload.size());
  std::copy(std::begin(head), std::end(head), out.begin());
  std::copy(payload.begin(), payload.end(), out.begin() + sizeof head);
  return out;
}

uint32_t ViscaSenders::nextSequence() const {
  std::lock_guard lk(lock_);
  return sequence_;
}

std::string sendPtz(const PtzDatagram& d) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(d.port);
  if (getaddrinfo(d.host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    if (found) freeaddrinfo(found);
    return "PTZ: the camera " + d.host + " was not found.";
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bool sent = false;
  if (fd >= 0) {
    ssize_t n = sendto(fd, d.bytes.data(), d.bytes.size(), MSG_NOSIGNAL, found->ai_addr, found->ai_addrlen);
    // Success means the system took the whole datagram; UDP tells nothing about its arrival at the
    // camera.
    sent = n == static_cast<ssize_t>(d.bytes.size());
    close(fd);
  }
  freeaddrinfo(found);
  return sent ? std::string() : "PTZ: the command could not be sent to " + d.host + ".";
}

void ViscaSenders::queue(const json& ptz, const std::string& action, const json& params) {
  std::string host, error;
  int32_t port = 0;
  if (!parseViscaTarget(ptz, host, port, &error)) {
    pushError(error);
    return;
  }
  std::vector<uint8_t> command = buildViscaCommand(action, params, &error);
  if (command.empty()) {
    pushError(error);
    return;
  }
  // Numbering and queueing happen under one lock, so a host's queue holds its datagrams in number
  // order. A refused command returned earlier and used no number.
  std::lock_guard lk(lock_);
  if (ending_) return;
  PtzDatagram d{host, port, wrapViscaOverIp(command, sequence_++)};
  // Keyed by host without the port, so two ports on one host share a thread.
  std::unique_ptr<HostSender>& h = byHost_[host];
  if (!h) {
    h = std::make_unique<HostSender>();
    h->thread = std::thread(&ViscaSenders::run, this, h.get());
  }
  h->queue.push_back(std::move(d));
  // The senders of all hosts wait on one condition variable; waking just one could wake the wrong
  // host's thread and leave this datagram waiting.
  wake_.notify_all();
}

void ViscaSenders::stop() {
  end();
  std::lock_guard lk(lock_);
  // The finished senders must go: queue starts a thread only for a host it does not find here. The
  // sequence number is kept and counts on.
  byHost_.clear();
  ending_ = false;
}

void sendPtzCommand(PtzRoads& roads, AppState& app, const Input& camera, const std::string& action,
                    const json& params) {
  const json& ptz = ptzOf(camera.settings);
  // A protocol string decides; without one the ndi flag does. Any value other than ndi takes the
  // VISCA road, where a missing host ends as a queued sentence.
  std::string protocol = ptz.contains("protocol") && ptz["protocol"].is_string()
                             ? ptz["protocol"].get<std::string>()
                             : (jsonBool(camera.settings, "ndi", false) ? "ndi" : "visca");
  if (protocol != "ndi") {
    roads.visca.queue(ptz, action, params.is_object() ? params : json::object());
    return;
  }
  const bool road = roads.ndi && roads.ndi->call;
  std::string sentence = road ? roads.ndi->call(camera.id, action, params) : "NDI is not available.";
  if (!sentence.empty()) postNotice(app.notices, "", 2, camera.name + ": " + sentence, "", 4);
}

json makePtzShotInput(const std::string& cameraId, const std::string& cameraName, int32_t preset,
                      const std::string& label) {
  std::string name = cameraName + " \u00b7 " + (label.empty() ? "Preset " + std::to_string(preset) : label);
  return {{"kind", "layers"},
          {"name", name},
          {"layers", json::array({{{"src", "i:" + cameraId}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"visible", true}}})},
          {"ptzShot", {{"cameraId", cameraId}, {"preset", preset}}}};
}

// Gives an index into app.inputs, valid until that list changes, or -1 when the input is gone, is
// no shot, names no camera or its camera was removed.
int32_t ptzShotCamera(const AppState& app, const std::string& inputId) {
  int32_t i = app.findInput(inputId);
  if (i < 0) return -1;
  const json& s = app.inputs[static_cast<size_t>(i)].settings;
  if (!s.is_object() || !s.contains("ptzShot")) return -1;
  std::string camera = jsonStr(s["ptzShot"], "cameraId");
  return camera.empty() ? -1 : app.findInput(camera);
}

void recallPtzShot(PtzRoads& roads, AppState& app, const std::string& shotId, const std::string& reason) {
  int32_t si = app.findInput(shotId);
  if (si < 0) return;
  const Input& shot = app.inputs[static_cast<size_t>(si)];
  int32_t ci = ptzShotCamera(app, shotId);
  if (ci < 0) {
    postNotice(app.notices, "", 2, shot.name + ": its camera input was removed.", "", 5);
    return;
  }
  const Input& camera = app.inputs[static_cast<size_t>(ci)];
  if (!camera.settings.is_object() || !camera.settings.contains("ptz")) {
    postNotice(app.notices, "", 2, camera.name + ": set up PTZ control in its Input Settings first.", "", 5);
    return;
  }
  int32_t preset = jsonInt(shot.settings["ptzShot"], "preset", 1);
  sendPtzCommand(roads, app, camera, "recallPreset", {{"preset", preset}, {"speed", 0.5}});
  logInfo("PTZ shot " + shot.name + " -> " + camera.name + " preset " + std::to_string(preset) + " (" + reason + ")");
}

}  // namespace tavonel::ptz
