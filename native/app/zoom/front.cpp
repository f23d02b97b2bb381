// The front the rest of the program calls: it picks the provider on every call, runs the jobs on
// detached threads and keeps the queue of Zoom events the frame takes.
#include <cstdlib>
#include <strings.h>
#include <thread>

#include "app/shell/log.h"
#include "app/zoom/zoom_internal.h"
#include "sys/process.h"

namespace tavonel::zoom {

using nlohmann::json;

namespace {

// Runs on its own thread, so the outcome can only travel back through the event queue. An empty
// message stands for success: status 204 leaves it empty and queues "deleted", while 404 queues
// "error" with "Zoom answered 404".
void runMeetingDelete(ZoomState& z, const std::string& digits, bool ownApp) {
  std::string message;
  if (ownApp) {
    try {
      const ZoomReply r = zoomApi(z, "DELETE", "/meetings/" + digits, nullptr);
      if (r.status < 200 || r.status > 299) message = "Zoom answered " + std::to_string(r.status);
    } catch (const Fail&) {
      message = "Zoom could not be reached";
    }
  } else {
    message = deleteServiceMeeting(z, digits);
  }
  // showZoomEvents tests for this exact prefix and cuts its eight characters off, so the two must
  // change together.
  queueEvent(z, {"meeting:" + digits, json{{"state", message.empty() ? "deleted" : "error"}, {"message", message}}});
}

}  // namespace

std::shared_ptr<const sys::Clock> zoomClock(ZoomState& z) {
  {
    // The pointer is copied under the lock, so a clock that setClock replaces meanwhile stays
    // alive for this caller.
    std::lock_guard<std::mutex> hold(z.aidLock);
    if (z.clock) return z.clock;
  }
  // The real clock lives as long as the process: nothing owns it here.
  return std::shared_ptr<const sys::Clock>(std::shared_ptr<void>(), &sys::realClock());
}

void openAddress(ZoomState& z, const std::string& address) {
  // Nobody is left to finish a sign-in that the client's end interrupted.
  if (z.closed) return;
  AddressOpener fn;
  {
    // The opener is copied out and called after the lock is released, since one that took aidLock
    // itself, as setAddressOpener does, would deadlock.
    std::lock_guard<std::mutex> hold(z.aidLock);
    fn = z.opener;
  }
  if (fn) return fn(address);
  // Only secure web addresses reach the browser, and never through a shell.
  if (address.rfind("https://", 0) != 0) return;
  const std::string program = sys::findProgram("xdg-open");
  if (program.empty()) {
    logWarn("no web browser to open the Zoom sign-in");
    return;
  }
  sys::SpawnOptions o;
  o.out = sys::Stdio::Null;
  o.err = sys::Stdio::Null;
  auto child = sys::spawn({program, address}, o);
  // Waiting on a separate thread keeps the caller from blocking until xdg-open exits.
  if (child) std::thread([c = std::move(*child)]() mutable { c->wait(); }).detach();
}

// Takes zoomLock, which is not recursive, so a caller must not already hold it.
void queueEvent(ZoomState& z, ZoomEvent event) {
  std::lock_guard<std::mutex> hold(z.zoomLock);
  z.events.push_back(std::move(event));
}

// "123 4567-890" becomes "1234567890"; text without digits gives an empty string, which
// deleteZoomMeeting takes as nothing to delete.
std::string digitsOf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

// Read afresh on each call. "dev" in any letter case picks the user's own app; an unset variable
// or another value picks the service.
bool zoomUsesOwnApp() {
  const char* v = std::getenv("TAVONEL_ZOOM_PROVIDER");
  return v && ::strcasecmp(v, "dev") == 0;
}

ZoomStatus zoomStatus(ZoomState& z) { return zoomUsesOwnApp() ? ownAppStatus(z) : serviceZoomStatus(z); }

Result createZoomMeeting(ZoomState& z, const std::string& topic) {
  return zoomUsesOwnApp() ? createOwnMeeting(z, topic) : createServiceMeeting(z, topic);
}

Result prepareZoomMeetingPage(ZoomState& z, const std::string& key, const std::string& meetingText) {
  try {
    return zoomUsesOwnApp() ? prepareOwnJoin(z, key, meetingText) : prepareServiceMeetingPage(z, key, meetingText);
  } catch (const Fail& f) {  // no random numbers for a ticket
    Result r;
    r.error = f.message;
    return r;
  }
}

// The state is shared because detached jobs keep their own reference and may outlast the client.
ZoomClient::ZoomClient(const std::string& dataFolder, const std::string& programFolder)
    : state_(std::make_shared<ZoomState>(dataFolder, programFolder)) {
  const char* helper = std::getenv("TAVONEL_ZOOM_HELPER");
  if (helper && helper[0] == '1') (void)startZoomPageServer(*state_);
}

ZoomClient::~ZoomClient() { closeZoom(*state_); }

void ZoomClient::startConnect() {
  ZoomState& z = *state_;
  if (zoomUsesOwnApp()) {
    {
      // Test and set happen under one lock, so two quick requests cannot both start a sign-in.
      std::lock_guard<std::mutex> hold(z.zoomLock);
      if (z.signIn.signingIn) return;
      z.signIn.signingIn = true;
      z.signIn.lastError.clear();
    }
    std::thread([s = state_] { runOwnAppSignIn(*s); }).detach();
    return;
  }
  if (startServiceConnect(z)) std::thread([s = state_] { runServiceConnect(*s); }).detach();
}

ZoomStatus ZoomClient::status() { return zoomStatus(*state_); }

void ZoomClient::refreshStatus() { refreshZoomStatus(*state_); }

void ZoomClient::disconnect() {
  if (zoomUsesOwnApp()) disconnectOwnApp(*state_);
  else disconnectService(*state_);
}

Result ZoomClient::createMeeting(const std::string& topic) { return createZoomMeeting(*state_, topic); }

Result ZoomClient::prepareMeetingPage(const std::string& key, const std::string& meetingText) {
  return prepareZoomMeetingPage(*state_, key, meetingText);
}

void deleteZoomMeeting(const std::shared_ptr<ZoomState>& state, const std::string& meetingText) {
  const std::string digits = digitsOf(meetingText);
  if (digits.empty() || !state) return;
  // The provider is settled here, before the thread starts, and the job holds the state itself, so
  // it can finish after the client is gone.
  std::thread([s = state, digits, own = zoomUsesOwnApp()] { runMeetingDelete(*s, digits, own); }).detach();
}

void ZoomClient::deleteMeeting(const std::string& meetingText) { deleteZoomMeeting(state_, meetingText); }

std::vector<ZoomEvent> ZoomClient::takeEvents() {
  ZoomState& z = *state_;
  // Swapping empties the queue in one short step under the lock: each event is handed out once, in
  // queued order.
  std::lock_guard<std::mutex> hold(z.zoomLock);
  std::vector<ZoomEvent> out;
  out.swap(z.events);
  return out;
}

// The zoom:: qualifier is needed: the bare name would find this one-argument member and not
// compile.
void ZoomClient::setServiceToken(const std::string& token) { zoom::setServiceToken(*state_, token); }

// An empty opener brings back xdg-open.
void ZoomClient::setAddressOpener(AddressOpener opener) {
  std::lock_guard<std::mutex> hold(state_->aidLock);
  state_->opener = std::move(opener);
}

// A null clock brings back the real one.
void ZoomClient::setClock(std::shared_ptr<const sys::Clock> clock) {
  std::lock_guard<std::mutex> hold(state_->aidLock);
  state_->clock = std::move(clock);
}

void ZoomClient::setPagePort(int port) { state_->pagePort = port; }

void ZoomClient::setServicePollMs(int ms) { state_->pollMs = ms; }

}  // namespace tavonel::zoom
