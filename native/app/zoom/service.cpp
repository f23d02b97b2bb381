// Zoom through the maker's web service, which holds this computer's Zoom account link and talks to
// Zoom for it. Every request names this machine by its identity and carries the account token.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "app/net/service.h"
#include "app/shell/text.h"
#include "app/zoom/zoom_internal.h"
#include "app/shell/json_read.h"

namespace tavonel::zoom {

using nlohmann::json;

namespace {

// Process-wide: the detached status checks and meeting jobs read them, and may run past the end of
// every feature object.
std::mutex clientLock;
std::string accountToken;
std::atomic<int> pollMs{3000};

// Service-mode status, under serviceStatusLock.
std::mutex serviceStatusLock;
ZoomStatus serviceStatus;
bool statusCheckRunning = false;
bool haveStatusCheck = false;
sys::Instant lastStatusCheck;

net::ServiceResult ask(const std::string& method, const std::string& path, const std::optional<json>& body) {
  net::ServiceApiClient client;
  {
    std::lock_guard<std::mutex> hold(clientLock);
    client.token = [token = accountToken] { return token; };
  }
  return client.request(method, path, body, true);
}

std::string machine() { return net::machineId(); }

// A sentence that names the maker's web address first.
[[gnu::noinline]] std::string maker(const char* rest) {
  std::string s = kMakerAddress;
  s.append(rest);
  return s;
}

std::string zoomServiceErrorText(const net::ServiceResult& reply) {
  if (reply.code == "E_ZOOM_NOT_CONNECTED") return "Connect your Zoom account first.";
  if (!reply.message.empty()) return reply.message;
  return net::serviceErrorText(reply.code);
}

bool flag(const json& o, const char* key) {
  if (!o.is_object()) return false;
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

void setServiceToken(const std::string& token) {
  std::lock_guard<std::mutex> hold(clientLock);
  accountToken = token;
}

void setServicePollMs(int ms) { pollMs = ms; }

void runServiceConnect() {
  std::string sentence;
  const net::ServiceResult reply = ask("POST", "/zoom/connect", json{{"machine_id", machine()}});
  if (!reply.ok) {
    sentence = zoomServiceErrorText(reply);
  } else {
    const std::string url = jsonStr(reply.json, "url");
    if (url.size() >= 8 && url.rfind("https://", 0) == 0) {
      openAddress(url);
      sentence = "Zoom sign-in was not finished. Try Connect Zoom again.";
      const sys::Instant start = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - start < std::chrono::seconds(300)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs.load()));
        const net::ServiceResult status = ask("GET", "/zoom/status?machine_id=" + machine(), std::nullopt);
        if (status.ok && flag(status.json, "connected")) {
          sentence.clear();
          break;
        }
      }
    } else {
      sentence = maker(" did not give a Zoom sign-in address.");
    }
  }
  {
    std::lock_guard<std::mutex> hold(serviceStatusLock);
    serviceStatus.signingIn = false;
    serviceStatus.lastError = sentence;
    haveStatusCheck = false;
  }
  refreshZoomStatus();
}

void runServiceStatusCheck() {
  const bool sdk = !meetingSdkBundle().empty();
  const net::ServiceResult reply = ask("GET", "/zoom/status?machine_id=" + machine(), std::nullopt);
  bool configured = false, connected = false;
  std::string email, sentence;
  if (reply.ok) {
    configured = flag(reply.json, "enabled");
    connected = flag(reply.json, "connected");
    email = jsonStr(reply.json, "email");
    if (!configured) sentence = "Zoom is not set up on " + maker(" yet.");
  } else {
    sentence = zoomServiceErrorText(reply);
  }
  std::lock_guard<std::mutex> hold(serviceStatusLock);
  serviceStatus.configured = configured;
  serviceStatus.connected = connected;
  serviceStatus.sdkFound = sdk;
  serviceStatus.email = email;
  serviceStatus.lastError = sentence;
  lastStatusCheck = std::chrono::steady_clock::now();
  haveStatusCheck = true;
  statusCheckRunning = false;
}

bool startServiceConnect() {
  std::lock_guard<std::mutex> hold(serviceStatusLock);
  if (serviceStatus.signingIn) return false;
  serviceStatus.signingIn = true;
  serviceStatus.lastError.clear();
  return true;
}

ZoomStatus serviceZoomStatus() {
  bool due = false;
  {
    std::lock_guard<std::mutex> hold(serviceStatusLock);
    due = !statusCheckRunning &&
          (!haveStatusCheck || std::chrono::steady_clock::now() - lastStatusCheck > std::chrono::seconds(15));
  }
  if (due) refreshZoomStatus();
  std::lock_guard<std::mutex> hold(serviceStatusLock);
  return serviceStatus;
}

void refreshZoomStatus() {
  {
    std::lock_guard<std::mutex> hold(serviceStatusLock);
    if (statusCheckRunning) return;
    statusCheckRunning = true;
  }
  std::thread(runServiceStatusCheck).detach();
}

void disconnectService() {
  ask("POST", "/zoom/disconnect", json{{"machine_id", machine()}});
  {
    std::lock_guard<std::mutex> hold(serviceStatusLock);
    serviceStatus.connected = false;
    serviceStatus.email.clear();
    haveStatusCheck = false;
  }
  refreshZoomStatus();
}

Result createServiceMeeting(const std::string& topic) {
  Result r;
  const net::ServiceResult reply =
      ask("POST", "/zoom/meetings", json{{"machine_id", machine()}, {"topic", cutOnCharacter(topic, 190)}});
  if (!reply.ok) {
    r.error = zoomServiceErrorText(reply);
    return r;
  }
  const json& meeting = jsonObjectMember(reply.json, "meeting");
  if (const auto id = meeting.find("meeting_id"); id != meeting.end() && !id->is_null()) {
    r.meetingId = id->is_string() ? id->get<std::string>() : id->dump();
  }
  r.joinUrl = jsonStr(meeting, "join_url");
  r.ok = !r.meetingId.empty();
  if (!r.ok) r.error = maker(" did not return the meeting.");
  return r;
}

Result prepareServiceMeetingPage(const std::string& key, const std::string& meetingText) {
  Result r;
  const std::string digits = digitsOf(meetingText);
  if (digits.empty()) {
    r.error = "This input has no Zoom meeting.";
    return r;
  }
  const net::ServiceResult reply = ask("POST", "/zoom/meetings/" + digits + "/join", json{{"machine_id", machine()}});
  if (!reply.ok) {
    r.error = zoomServiceErrorText(reply);
    return r;
  }
  const json join = jsonObjectMember(reply.json, "join");
  if (!jsonStr(join, "signature").empty()) return openMeetingPage(key, join);
  r.error = maker(" did not return the meeting's start details.");
  return r;
}

std::string deleteServiceMeeting(const std::string& digits) {
  const net::ServiceResult reply = ask("DELETE", "/zoom/meetings/" + digits + "?machine_id=" + machine(), std::nullopt);
  return reply.ok ? "" : reply.message.empty() ? net::serviceErrorText(reply.code) : reply.message;
}

bool serviceStatusCheckRunning() {
  std::lock_guard<std::mutex> hold(serviceStatusLock);
  return statusCheckRunning;
}

void resetServiceStatusForTests() {
  while (serviceStatusCheckRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard<std::mutex> hold(serviceStatusLock);
  serviceStatus = ZoomStatus{};
  haveStatusCheck = false;
}

}  // namespace tavonel::zoom
