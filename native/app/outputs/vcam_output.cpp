/*
 * Feeds Program to the virtual camera's section, one step for each call from the frame loop. While
 * the camera is on and watched, a step writes the picture painted for an earlier request and, when
 * the frame rate makes one due, asks for the next. The same section can also feed a video output
 * device. Times are in the seconds of f.t, and -1e9 marks a check as due at once.
 */
#include "app/outputs/vcam_output.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/shell/log.h"
#include "vcam/tavonel_vcam.h"

namespace tavonel {

namespace {

constexpr const char* kEntry = "__vcam";

// Only a boolean false switches the camera off; a missing or wrongly typed setting counts as on.
bool cameraEnabled(const nlohmann::json& settings) {
  if (!settings.is_object()) return true;
  const auto v = settings.find("vcam");
  if (v == settings.end() || !v->is_object()) return true;
  const auto e = v->find("enabled");
  return e == v->end() || !e->is_boolean() || e->get<bool>();
}

// The device's type: 1280 x 720 YUYV, the size and layout every camera program takes.
constexpr uint32_t kDeviceType = 4;
constexpr double kOpenRetrySeconds = 0.5;

void stopDeviceFeed(VcamOutput& v) {
  if (!v.deviceFeed) return;
  tvcam_feed_stop(v.deviceFeed);
  v.deviceFeed = nullptr;
  logInfo("Tavonel Video camera: " + v.deviceFed + " no longer fed");
  v.deviceFed.clear();
}

void keepDeviceFeed(VcamOutput& v, const VcamFrame& f) {
  if (v.deviceFeed && !tvcam_feed_running(v.deviceFeed)) {
    // The feed's error is read before the stop gives up the handle, and the new look time holds
    // off a restart for 10 s.
    logWarn("Tavonel Video camera: " + v.deviceFed + ": " + tvcam_feed_error(v.deviceFeed));
    stopDeviceFeed(v);
    v.lastDeviceLook = f.t;
  }
  if (v.deviceFeed || f.t - v.lastDeviceLook < 10.0) return;
  v.lastDeviceLook = f.t;
  std::string path = v.device;
  if (path.empty()) {
    char node[128] = "";
    if (!tvcam_output_find(node, sizeof node)) return;
    path = node;
  }
  // In units of 100 ns, held between about 60 and 5 frames a second: 30/1 gives 333333, and 60/1
  // gives 166666.
  const int64_t interval = std::clamp<int64_t>(
      static_cast<int64_t>(10000000.0 * std::max(1, f.fpsDen) / std::max(1, f.fpsNum)), 166666, 2000000);
  char error[256] = "";
  v.deviceFeed = tvcam_feed_start(v.section.c_str(), path.c_str(), kDeviceType, interval, error, sizeof error);
  if (!v.deviceFeed) {
    // Said once per reason: the search runs again every 10 s.
    if (error != v.deviceProblem) logWarn(std::string("Tavonel Video camera: ") + error);
    v.deviceProblem = error;
    return;
  }
  v.deviceFed = path;
  v.deviceProblem.clear();
  logInfo("Tavonel Video camera: also on " + path);
}

}  // namespace

std::pair<int32_t, int32_t> vcamSize(int32_t width, int32_t height) {
  const double W = std::max(1, width), H = std::max(1, height);
  // This only ever shrinks: 1080 x 1920 scales by 0.5625 to 607.5 x 1080, and rounding down to
  // even gives 606 x 1080.
  const double s = std::min({1.0, 1920.0 / W, 1080.0 / H, 1280.0 / W});
  auto even = [](double v) { return std::max(2, static_cast<int32_t>(v) & ~1); };
  return {even(W * s), even(H * s)};
}

void runVirtualCamera(VcamOutput& v, VcamFrame& f) {
  if (!v.registeredRead) {
    v.registeredRead = true;
    v.registered = platform::isVirtualCamRegistered();
  }
  f.registeredOut = v.registered;
  const bool wanted = cameraEnabled(f.settings) && f.wanted;
  if (!wanted && v.feed.isOpen()) {
    stopVirtualCamera(v, f.cache);
    logInfo("Tavonel Video camera off");
  }
  bool opened = false;
  if (wanted && !v.feed.isOpen() && f.t - v.lastOpenTry >= kOpenRetrySeconds) {
    opened = v.feed.open();
    // A failed open waits out the retry time; after a successful one, a later reopening need not
    // wait.
    v.lastOpenTry = opened ? -1e9 : f.t;
  }
  if (opened) {
    logInfo(std::string("Tavonel Video camera on") +
            (v.registered ? "" : " (the camera is not registered on this PC)"));
    v.lastReaderCheck = v.lastRateWrite = -1e9;
    v.requests.reset();
  }
  if (v.feed.isOpen()) {
    keepDeviceFeed(v, f);
    if (f.t - v.lastReaderCheck > 0.25) {
      v.lastReaderCheck = f.t;
      const bool present = v.feed.isWatched();
      if (present != v.readerPresent)
        logInfo(present ? "Tavonel Video camera: an app is showing it" : "Tavonel Video camera: no app shows it");
      v.readerPresent = present;
      // Without this, the next app to show the camera could first get an old picture.
      if (!present) f.cache.erase(kEntry);
    }
    if (f.t - v.lastRateWrite > 1.0) {
      v.lastRateWrite = f.t;
      v.feed.setFrameRate(static_cast<uint32_t>(std::max(0, f.fpsNum)), static_cast<uint32_t>(std::max(1, f.fpsDen)));
    }
    if (v.readerPresent) {
      // Each painted picture is written once: the section's frame count is the camera's frame rate.
      int32_t w = 0, h = 0;
      if (f.cache.read(kEntry, v.picture, w, h)) v.feed.writeFrame(v.picture.data(), w, h);
      if (v.requests.due(f.t, f.fpsNum, f.fpsDen)) {
        const auto [cw, ch] = vcamSize(f.width, f.height);
        f.requests.push_back({kEntry, "program", cw, ch, true});
      }
    }
  }
  // 0 is closed, 1 is open with nobody watching, 2 is watched.
  f.state = !v.feed.isOpen() ? 0 : v.readerPresent ? 2 : 1;
}

void stopVirtualCamera(VcamOutput& v, platform::TextureReadbackCache& cache) {
  stopDeviceFeed(v);
  // Lets a camera switched on again look for its device at once, not after up to 10 s.
  v.lastDeviceLook = -1e9;
  if (v.feed.isOpen()) v.feed.close();
  v.readerPresent = false;
  cache.erase(kEntry);
}

}  // namespace tavonel
