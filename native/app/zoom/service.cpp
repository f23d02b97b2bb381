// Zoom through the maker's web service, which holds this computer's Zoom account link and talks to
// Zoom for it. Every request names this machine by its identity and carries the account token.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "app/net/service.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "app/zoom/zoom_internal.h"
#include "sys/clock.h"

namespace tavonel::zoom {

using nlohmann::json;

namespace {

// The token is copied under clientLock and the lock is let go before the request starts, so a slow
// answer never holds up setServiceToken. A token set meanwhile counts from the next ask. Each call
// builds its own client, so jobs on different threads share none.
net::ServiceResult ask(ZoomState& z, const std::string& method, const std::string& path, const std::optional<json>& body) {
  net::ServiceApiClient client;
  {
    std::lock_guard<std::mutex> hold(z.clientLock);
    client.token = [token = z.accountToken] { return token; };
  }
  return client.request(method, path, body, true);
}

std::string machine() { return net::machineId(); }

// A sentence that names the maker's web address first.
[[gnu::noinline]] std::string maker(const char* rest) {
  // Nothing is put between the address and `rest`, so `rest` must bring its own leading space, as
  // " yet." does.
  std::string s = kMakerAddress;
  s.append(rest);
  return s;
}

// The missing connection is matched by code first, so its wording stays the same whatever message
// came along. Otherwise the service's message wins, and the text for the code is the last resort.
std::string zoomServiceErrorText(const net::ServiceResult& reply) {
  if (reply.code == "E_ZOOM_NOT_CONNECTED") return "Connect your Zoom account first.";
  if (!reply.message.empty()) return reply.message;
  return net::serviceErrorText(reply.code);
}

// A missing key, a reply that is no object, and a value such as 1 or "true" all read as false; the
// type is tested first because get<bool>() throws on a mismatch.
bool flag(const json& o, const char* key) {
  if (!o.is_object()) return false;
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

void setServiceToken(ZoomState& z, const std::string& token) {
  std::lock_guard<std::mutex> hold(z.clientLock);
  z.accountToken = token;
}

// Blocks its thread for the whole sign-in, which can take about five minutes. startServiceConnect
// raises signingIn beforehand; the block at the end lowers it whether the sign-in worked or not.
void runServiceConnect(ZoomState& z) {
  std::string sentence;
  const net::ServiceResult reply = ask(z, "POST", "/zoom/connect", json{{"machine_id", machine()}});
  if (!reply.ok) {
    sentence = zoomServiceErrorText(reply);
  } else {
    const std::string url = jsonStr(reply.json, "url");
    if (url.size() >= 8 && url.rfind("https://", 0) == 0) {
      openAddress(z, url);
      // Set before the polling as the outcome of running out of time. Only a poll that reports the
      // connection clears it; a failed poll is simply followed by the next.
      sentence = "Zoom sign-in was not finished. Try Connect Zoom again.";
      const sys::Instant start = sys::realClock().now();
      // Once the client has gone nobody waits for the account: the polls stop.
      while (!z.closed && sys::realClock().now() - start < std::chrono::seconds(300)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(z.pollMs.load()));
        // The client may have gone during the sleep, so this second look spares one more request.
        if (z.closed) break;
        const net::ServiceResult status = ask(z, "GET", "/zoom/status?machine_id=" + machine(), std::nullopt);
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
    // The end of the sign-in and its sentence are published under one lock, so a reader never sees
    // one without the other. The lock must be released before refreshZoomStatus, which takes it
    // again.
    std::lock_guard<std::mutex> hold(z.serviceStatusLock);
    z.serviceStatus.signingIn = false;
    z.serviceStatus.lastError = sentence;
    z.haveStatusCheck = false;
  }
  refreshZoomStatus(z);
}

// Asks without holding the lock, gathers the answer in locals and publishes it in one go. A failed
// reply leaves configured and connected false and the email empty. signingIn is not touched, since
// it belongs to the connect job.
void runServiceStatusCheck(ZoomState& z) {
  const bool sdk = !meetingSdkBundle(z).empty();
  const net::ServiceResult reply = ask(z, "GET", "/zoom/status?machine_id=" + machine(), std::nullopt);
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
  std::lock_guard<std::mutex> hold(z.serviceStatusLock);
  z.serviceStatus.configured = configured;
  z.serviceStatus.connected = connected;
  z.serviceStatus.sdkFound = sdk;
  z.serviceStatus.email = email;
  z.serviceStatus.lastError = sentence;
  // Failed checks are stamped too, so an unreachable service is not asked again on each status
  // call.
  z.lastStatusCheck = sys::realClock().now();
  z.haveStatusCheck = true;
  z.statusCheckRunning = false;
}

// Testing and setting under one lock lets just one of two simultaneous presses get true.
bool startServiceConnect(ZoomState& z) {
  std::lock_guard<std::mutex> hold(z.serviceStatusLock);
  if (z.serviceStatus.signingIn) return false;
  z.serviceStatus.signingIn = true;
  z.serviceStatus.lastError.clear();
  return true;
}

// Returns the record as it stands and never waits for the network. Checked 10 s ago, it is
// returned as is; checked 16 s ago, a background check starts and the old record is still
// returned.
ZoomStatus serviceZoomStatus(ZoomState& z) {
  bool due = false;
  {
    std::lock_guard<std::mutex> hold(z.serviceStatusLock);
    due = !z.statusCheckRunning &&
          (!z.haveStatusCheck || sys::realClock().now() - z.lastStatusCheck > std::chrono::seconds(15));
  }
  if (due) refreshZoomStatus(z);
  std::lock_guard<std::mutex> hold(z.serviceStatusLock);
  return z.serviceStatus;
}

void refreshZoomStatus(ZoomState& z) {
  {
    std::lock_guard<std::mutex> hold(z.serviceStatusLock);
    // A record nobody will read again is not asked for.
    if (z.statusCheckRunning || z.closed) return;
    // Raised before the thread exists, so a second caller that also found the check due turns back
    // above.
    z.statusCheckRunning = true;
  }
  // The detached thread holds its own share of the state, which can therefore outlive the client.
  // ZoomState must be owned by a shared_ptr for this.
  std::thread([s = z.shared_from_this()] { runServiceStatusCheck(*s); }).detach();
}

// The local record is cleared whatever the service answers.
void disconnectService(ZoomState& z) {
  ask(z, "POST", "/zoom/disconnect", json{{"machine_id", machine()}});
  {
    std::lock_guard<std::mutex> hold(z.serviceStatusLock);
    z.serviceStatus.connected = false;
    z.serviceStatus.email.clear();
    z.haveStatusCheck = false;
  }
  refreshZoomStatus(z);
}

Result createServiceMeeting(ZoomState& z, const std::string& topic) {
  Result r;
  const net::ServiceResult reply =
      ask(z, "POST", "/zoom/meetings", json{{"machine_id", machine()}, {"topic", cutOnCharacter(topic, 190)}});
  if (!reply.ok) {
    r.error = zoomServiceErrorText(reply);
    return r;
  }
  const json& meeting = jsonObjectMember(reply.json, "meeting");
  // The id may come as a string or a number: 9876543 is dumped as "9876543". A missing or null id
  // leaves meetingId empty, which alone decides failure below; a missing join_url does not.
  if (const auto id = meeting.find("meeting_id"); id != meeting.end() && !id->is_null()) {
    r.meetingId = id->is_string() ? id->get<std::string>() : id->dump();
  }
  r.joinUrl = jsonStr(meeting, "join_url");
  r.ok = !r.meetingId.empty();
  if (!r.ok) r.error = maker(" did not return the meeting.");
  return r;
}

Result prepareServiceMeetingPage(ZoomState& z, const std::string& key, const std::string& meetingText) {
  Result r;
  const std::string digits = digitsOf(meetingText);
  // The digits become part of the request path, so text without any is turned away before asking.
  if (digits.empty()) {
    r.error = "This input has no Zoom meeting.";
    return r;
  }
  const net::ServiceResult reply = ask(z, "POST", "/zoom/meetings/" + digits + "/join", json{{"machine_id", machine()}});
  if (!reply.ok) {
    r.error = zoomServiceErrorText(reply);
    return r;
  }
  const json join = jsonObjectMember(reply.json, "join");
  if (!jsonStr(join, "signature").empty()) return openMeetingPage(z, key, join);
  r.error = maker(" did not return the meeting's start details.");
  return r;
}

// An empty string means the meeting was deleted; otherwise the result is the sentence to show.
std::string deleteServiceMeeting(ZoomState& z, const std::string& digits) {
  const net::ServiceResult reply = ask(z, "DELETE", "/zoom/meetings/" + digits + "?machine_id=" + machine(), std::nullopt);
  return reply.ok ? "" : reply.message.empty() ? net::serviceErrorText(reply.code) : reply.message;
}

bool serviceStatusCheckRunning(ZoomState& z) {
  std::lock_guard<std::mutex> hold(z.serviceStatusLock);
  return z.statusCheckRunning;
}

// Waits out a running check first, because its late result would overwrite the cleared record.
void resetServiceStatusForTests(ZoomState& z) {
  while (serviceStatusCheckRunning(z)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard<std::mutex> hold(z.serviceStatusLock);
  z.serviceStatus = ZoomStatus{};
  z.haveStatusCheck = false;
}

}  // namespace tavonel::zoom
