#include "app/session/engine_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/platform/capture/camera_args.h"
#include "app/platform/capture/capture_inputs.h"
#include "app/platform/capture/input_args.h"
#include "app/platform/capture/media_probe.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/kinds.h"
#include "app/session/session_doc.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel {

using nlohmann::json;

namespace {

// Cameras: the in-process capture routes (NDI receivers, DeckLink cards without a mode) have no
// controller here, so they fail as an absent controller does; everything else opens through its node.
bool cameraRoute(const Input& in) {
  if (jsonBool(in.settings, "ndi", false)) return false;
  const std::string device = jsonStr(in.settings, "device");
  const bool validMode = platform::parseCaptureMode(jsonStr(in.settings, "camFormat")).ok;
  return validMode || !platform::isDeckLinkCaptureName(device);
}

// Texts this file puts on a waiting input; an open clears only these (and an earlier failure), never
// what other parts of the program show there.
constexpr const char* kProbing = "Reading the media file\u2026";
constexpr const char* kNoCamera = "The camera is not connected";
constexpr const char* kNoCameraRoute = "This camera cannot be opened on this computer";
constexpr const char* kNothingToOpen = "Nothing to open: the device, screen or window is gone";
constexpr const char* kReadingCard = "Reading the card's signal\u2026";
constexpr const char* kStartingCamera = "Starting the camera\u2026";
constexpr const char* kStartingCard = "Starting the card\u2026";

void clearOpenStatus(Input& in) {
  const std::string& t = in.statusText;
  if (t == kProbing || t == kNoCamera || t == kReadingCard || t == kNoCameraRoute || t == kNothingToOpen || t == kStartingCamera || t == kStartingCard || t.rfind("Could not open: ", 0) == 0 ||
      t == kSourceStopped)
    in.statusText.clear();
}

}  // namespace

OpenWait openWaitOf(const std::string& t) {
  if (t == kProbing || t == kReadingCard || t == kStartingCamera || t == kStartingCard) return OpenWait::Busy;
  if (t == kNoCamera || t == kNoCameraRoute || t == kNothingToOpen || t == kSourceStopped) return OpenWait::Failed;
  return OpenWait::None;
}

bool useOwnCaptureForCamera(const std::string& cameraName, double now,
                                 const std::function<std::vector<std::string>()>& listCameras) {
  static const bool on = [] {
    const char* v = std::getenv("TAVONEL_CAMERA_MF");
    return v && v[0] == '1';
  }();
  static double refreshedAt = 0;
  static std::vector<std::string> names;
  if (now - refreshedAt > 5.0) {
    refreshedAt = now;
    names = on && listCameras ? listCameras() : std::vector<std::string>();
  }
  return std::find(names.begin(), names.end(), cameraName) != names.end();
}

int grabRate(int32_t fpsNum, int32_t fpsDen) {
  const double den = fpsDen < 2 ? 1.0 : static_cast<double>(fpsDen);
  return static_cast<int>(std::lround(static_cast<double>(fpsNum) / den));
}

namespace {

// A camera's input arguments: its own capture, a card's layer or pipes, a network receiver or the
// device node; false while the input waits for one of them (its status says why).
bool cameraArgs(Input& in, const SourceOpening& how, std::vector<std::string>& args) {
  const std::string device = jsonStr(in.settings, "device");
  const bool ndiInput = jsonBool(in.settings, "ndi", false);
  if (!ndiInput && !in.useOwnCapture && !platform::isDeckLinkCaptureName(device) && how.fallbackCamera &&
      how.fallbackCamera(device)) {
    in.useOwnCapture = true;
    logInfo("camera \"" + in.name + "\": not on DirectShow's list, opened through Media Foundation");
  }
  const bool autoCard = !jsonBool(in.settings, "ndi", false) && platform::isDeckLinkCaptureName(device) &&
                        !platform::parseCaptureMode(jsonStr(in.settings, "camFormat")).ok;
  // A capture card without a chosen mode is captured through the card's own layer while that works:
  // it opens on the capture's pipes once the capture has said what it sends.
  const bool cardLayer = autoCard && !in.captureFailed && how.startCard && how.cardInputs && how.cardCaptured;
  const bool onCardPipes = cardLayer && in.captureFormat.is_object();
  if (onCardPipes) {
    args = platform::decklinkPipeInputArgs(in.captureFormat);
  } else if (cardLayer) {
    json list;
    if (!how.cardInputs(list)) {
      in.statusText = kReadingCard;
      return false;
    }
    const int ordinal = platform::deviceOrdinal(device);
    const json* inputs = list.is_object() && list.contains("inputs") ? &list["inputs"] : nullptr;
    if (jsonBool(list, "ok", false) && inputs && inputs->is_array() && static_cast<int>(inputs->size()) > ordinal) {
      if (!how.cardCaptured(in.id)) how.startCard(in.id, ordinal, true);
      in.statusText = kStartingCard;
      return false;
    }
    // No such card input through the layer (or no driver): the V4L2 way below, from now on.
    in.captureFailed = true;
  }
  // A capture card without a chosen mode opens at the size and rate of the signal it receives, which
  // is read in the background; the input waits (and is tried again) until the answer is there.
  const bool cardWithoutMode = autoCard && !in.captureFormat.is_object();
  if (!onCardPipes && cardWithoutMode && how.cardSignal) {
    platform::CaptureMode signal;
    if (!how.cardSignal(device, signal)) {
      in.statusText = kReadingCard;
      return false;
    }
    const std::string node = how.cameras ? platform::findDeviceId(device, how.cameras()) : std::string();
    args = node.empty() ? std::vector<std::string>() : platform::cameraInputArgs(node, signal, "");
    if (args.empty()) {
      in.statusText = kNoCamera;
      return false;
    }
  } else if (ndiInput && how.startReceiver && how.receiverRuns) {
    // A network source opens on its receiver's pipes once the receiver said what it sends; until
    // then the receiver is started (again after a stop that was not final) and the input waits.
    if (in.captureFormat.is_object()) {
      args = platform::decklinkPipeInputArgs(in.captureFormat);
    } else {
      if (in.captureFailed) return false;
      if (!how.receiverRuns(in.id)) {
        std::string name = jsonStr(in.settings, "ndiName");
        if (name.empty()) name = jsonStr(in.settings, "device");
        const std::string word = jsonStr(in.settings, "ndiBandwidth");
        how.startReceiver(in.id, name, jsonStr(in.settings, "ndiUrl"),
                          word == "low" || word == "audio" ? word : "high", jsonBool(in.settings, "ndiAudio", true));
      }
      in.statusText = kStartingCamera;
      return false;
    }
  } else if (!onCardPipes && !cameraRoute(in)) {
    in.statusText = kNoCameraRoute;
    return false;
  }
  // A camera the program captures itself opens on its pipe once the capture said what it sends; until
  // then the capture is started (again after a stop that was not final) and the input waits.
  const bool ownCapture = !ndiInput && in.useOwnCapture && !cardWithoutMode && !autoCard && how.startCamera &&
                          how.cameraCaptured;
  if (ownCapture && in.captureFormat.is_object()) {
    args = platform::decklinkPipeInputArgs(in.captureFormat);
  } else if (ownCapture) {
    if (in.ownCaptureFailed) {
      in.statusText = kNoCamera;
      return false;
    }
    if (!how.cameraCaptured(in.id))
      how.startCamera(in.id, device, platform::parseCaptureMode(jsonStr(in.settings, "camFormat")), how.width,
                      how.height);
    in.statusText = kStartingCamera;
    return false;
  } else if (!ndiInput && !autoCard && (args.empty() || in.useOwnCapture) && how.cameras) {
    // The prepared arguments serve until the camera falls back; then, or without any, the node is
    // looked up by name in the list of cameras connected now.
    args = platform::cameraInputArgs(in.settings, how.cameras(), {});
  }
  if (args.empty()) {
    in.statusText = kNoCamera;
    return false;
  }
  return true;
}

// A media file is read once for its rate, alpha, decoder and sound; false while that read is not done.
bool probedArgs(Input& in, const KindRow& kind, const SourceOpening& how, std::vector<std::string>& args) {
  if (!in.probed) {
    platform::ProbeResult probe;
    if (!platform::probeMedia(how.ffmpeg, in.mediaPath, kind.probe == Probe::Still, probe)) {
      in.statusText = kProbing;
      return false;
    }
    in.probed = true;
    in.frameRate = probe.frameRate;
    in.hasAlpha = probe.hasAlpha;
    in.videoDecoder = probe.decoder;
    if (kind.probe == Probe::Media && (probe.hasVideo || probe.hasAudio)) {
      in.hasAudio = probe.hasAudio;
      in.audioOnly = probe.hasAudio && !probe.hasVideo;
    }
  }
  if (in.hasAlpha) {
    platform::ProbeResult decoder;
    decoder.decoder = in.videoDecoder;
    args = platform::insertVideoDecoder(std::move(args), decoder);
  }
  return true;
}

// The engine's open of the input's source, with what its probe found.
void sendOpen(const Input& in, const SourceOpening& how, std::vector<std::string> args) {
  SourceOpen open;
  open.id = in.sourceId;
  open.ffmpeg = how.ffmpeg;
  open.input = std::move(args);
  open.maxWidth = how.width;
  open.maxHeight = how.height;
  open.audio = in.hasAudio && in.audioDevice.empty();
  open.alpha = in.hasAlpha;
  open.audioOnly = in.audioOnly;
  if (how.send) how.send(cmdSourceOpen(open));
}

}  // namespace

bool openInput(Input& in, const SourceOpening& how) {
  if (!opensSource(in)) return false;
  // Playlist decks, composites, renderer pictures and the inputs other parts of the program feed.
  const KindRow& kind = kindOf(in);
  if (!kind.ownSource) return true;

  std::vector<std::string> args = in.ffmpegArgs;
  const int rate = grabRate(how.fpsNum, how.fpsDen);
  if (kind.route == SourceRoute::ScreenGrab) {
    args = platform::screenInputArgs(in.settings, how.capture.screens, how.capture.display, rate);
  } else if (kind.route == SourceRoute::WindowGrab) {
    args = platform::windowInputArgs(in.settings, how.capture.display, rate, in.useWindowGrabFallback);
  } else if (kind.route == SourceRoute::Camera) {
    if (!cameraArgs(in, how, args)) return false;
  }

  if (kind.route == SourceRoute::MediaClip) {
    args = platform::fileInputArgs(platform::MediaClip{in.mediaPath, in.loop, in.trimIn, in.trimOut, in.speed},
                                   clipPosition(in, how.now));
  }
  if (kind.route == SourceRoute::Generated) {
    const json gen = in.settings.is_object() && in.settings.contains("gen") ? in.settings["gen"] : json::object();
    args = platform::generatedInputArgs(gen, in.name, how.width, how.height, how.capture.fonts, how.wallSeconds,
                                        in.generatedAt);
  }
  if (kind.probe != Probe::None && !in.mediaPath.empty() && !probedArgs(in, kind, how, args)) return false;
  // A route without arguments (a device that is not connected, a grab of nothing) has nothing to open.
  if (args.empty()) {
    in.statusText = kNothingToOpen;
    return false;
  }
  clearOpenStatus(in);
  // A paused clip is halted on its first picture; set only with the open, so an open that waits for
  // its probe leaves no halt pending.
  if (kind.clip && !in.playing) in.haltAt = how.now + 0.6;

  sendOpen(in, how, std::move(args));
  return true;
}

void refreshSources(AppState& app, std::vector<std::string>& opened, const SourceOpening& how) {
  // A countdown of a duration starts from its full length when it first goes on air. Waiting on Preview
  // it holds its length, or it could run out before the moment it counts down to.
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    Input& in = app.inputs[i];
    if (kindOf(in).route != SourceRoute::Generated || in.generatedAt != 0 ||
        static_cast<int32_t>(i) != app.programIndex)
      continue;
    if (!in.settings.is_object() || !in.settings.contains("gen")) continue;
    if (!platform::isDurationCountdown(in.settings["gen"])) continue;
    in.generatedAt = how.wallSeconds;
    in.sourceId = newSourceId();
  }

  std::vector<std::string> wanted;
  for (const Input& in : app.inputs)
    if (opensSource(in)) wanted.push_back(in.sourceId);
  for (const std::string& id : opened) {
    if (std::find(wanted.begin(), wanted.end(), id) == wanted.end() && how.send) how.send(cmdSourceClose(id));
  }
  std::vector<std::string> failed;
  for (Input& in : app.inputs) {
    if (!opensSource(in) || std::find(opened.begin(), opened.end(), in.sourceId) != opened.end()) continue;
    if (!openInput(in, how)) failed.push_back(in.sourceId);
  }
  std::erase_if(wanted, [&](const std::string& id) { return std::find(failed.begin(), failed.end(), id) != failed.end(); });
  opened = std::move(wanted);
}

}  // namespace tavonel
