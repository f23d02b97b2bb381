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

// Process-wide, as the module is: the detached jobs and the page server's thread read them, and may
// run past the end of every feature object.
std::atomic<const sys::Clock*> clockInUse{nullptr};
std::mutex openerLock;
AddressOpener opener;

void runMeetingDelete(const std::string& digits, bool ownApp) {
  std::string message;
  if (ownApp) {
    try {
      const ZoomReply r = zoomApi("DELETE", "/meetings/" + digits, nullptr);
      if (r.status < 200 || r.status > 299) message = "Zoom answered " + std::to_string(r.status);
    } catch (const Fail&) {
      message = "Zoom could not be reached";
    }
  } else {
    message = deleteServiceMeeting(digits);
  }
  queueEvent({"meeting:" + digits, json{{"state", message.empty() ? "deleted" : "error"}, {"message", message}}});
}

}  // namespace

Module& module() {
  static Module* m = new Module();  // lives as long as the detached jobs that use it
  return *m;
}

const sys::Clock& zoomClock() {
  const sys::Clock* c = clockInUse.load();
  return c ? *c : static_cast<const sys::Clock&>(sys::realClock());
}

void setZoomClock(const sys::Clock* clock) { clockInUse = clock; }

void setAddressOpener(AddressOpener fn) {
  std::lock_guard<std::mutex> hold(openerLock);
  opener = std::move(fn);
}

void openAddress(const std::string& address) {
  AddressOpener fn;
  {
    std::lock_guard<std::mutex> hold(openerLock);
    fn = opener;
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
  if (child) std::thread([c = std::move(*child)]() mutable { c->wait(); }).detach();
}

void queueEvent(ZoomEvent event) {
  Module& m = module();
  std::lock_guard<std::mutex> hold(m.zoomLock);
  m.events.push_back(std::move(event));
}

std::string digitsOf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

bool zoomUsesOwnApp() {
  const char* v = std::getenv("TAVONEL_ZOOM_PROVIDER");
  return v && ::strcasecmp(v, "dev") == 0;
}

void zoomInit(const std::string& dataFolder, const std::string& programFolder) {
  {
    Module& m = module();
    std::lock_guard<std::mutex> hold(m.zoomLock);
    m.dataFolder = dataFolder;
    m.programFolder = programFolder;
  }
  const char* helper = std::getenv("TAVONEL_ZOOM_HELPER");
  if (helper && helper[0] == '1') (void)startZoomPageServer();
}

void startZoomConnect() {
  if (zoomUsesOwnApp()) {
    Module& m = module();
    {
      std::lock_guard<std::mutex> hold(m.zoomLock);
      if (m.signIn.signingIn) return;
      m.signIn.signingIn = true;
      m.signIn.lastError.clear();
    }
    std::thread(runOwnAppSignIn).detach();
    return;
  }
  if (startServiceConnect()) std::thread(runServiceConnect).detach();
}

ZoomStatus zoomStatus() { return zoomUsesOwnApp() ? ownAppStatus() : serviceZoomStatus(); }

void disconnectZoom() {
  if (zoomUsesOwnApp()) disconnectOwnApp();
  else disconnectService();
}

Result createZoomMeeting(const std::string& topic) {
  return zoomUsesOwnApp() ? createOwnMeeting(topic) : createServiceMeeting(topic);
}

Result prepareZoomMeetingPage(const std::string& key, const std::string& meetingText) {
  try {
    return zoomUsesOwnApp() ? prepareOwnJoin(key, meetingText) : prepareServiceMeetingPage(key, meetingText);
  } catch (const Fail& f) {  // no random numbers for a ticket
    Result r;
    r.error = f.message;
    return r;
  }
}

void deleteZoomMeeting(const std::string& meetingText) {
  const std::string digits = digitsOf(meetingText);
  if (digits.empty()) return;
  std::thread(runMeetingDelete, digits, zoomUsesOwnApp()).detach();
}

std::vector<ZoomEvent> takeZoomEvents() {
  Module& m = module();
  std::lock_guard<std::mutex> hold(m.zoomLock);
  std::vector<ZoomEvent> out;
  out.swap(m.events);
  return out;
}

}  // namespace tavonel::zoom
