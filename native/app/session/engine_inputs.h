#pragma once
// The inputs' sources on the engine: which engine source reads each input, and keeping the engine's
// sources in step with the input list, one call per frame while the engine is ready.
//
//   openInput (input, ...)          one "source_open" for the input, or nothing yet: false while a
//                                   probe it needs has no answer (asked again on a later frame)
//   refreshSources (app, ...)       closes the sources no input uses, opens the missing ones, and
//                                   starts a countdown that first goes on air (Program)
//   clipPosition (input, t)         where a media file plays at interface time t, inside its trimmed span
//
// A capture card without a chosen mode is captured by the program itself through the card's layer
// when a card capture is there (`startCard`) and the card-input listing has the card: the source opens
// on the capture's pipes once its "format" event is on the input. A card the listing lacks, or whose
// capture failed (`captureFailed`), opens through its V4L2 node at the signal it receives. NDI cameras
// have no controller in this build, so their route fails and nothing is sent for them. Other cameras open through their V4L2 node, found by name in the camera list when
// they are opened. A camera on the fall-back route (`useOwnCapture`) is captured by the program
// itself when a camera capture is there (`startCamera`): the source opens on the capture's pipe once
// its "format" event is on the input; without one, the node is looked up afresh in the camera list.
//
// While an open waits (a probe, a camera that is not connected, a grab of nothing) the input's
// `statusText` says why, so no card shows a bare "opening"; a sent open clears it.
// Every command goes through the caller's `send`, so the engine client stays the only writer.
// Interface thread only.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/platform/capture/camera_args.h"
#include "app/session/capture_builders.h"
#include "app/session/input.h"

namespace tavonel {

struct AppState;

struct SourceOpening {
  std::string ffmpeg;        // the ffmpeg program the engine starts for each source
  int32_t width = 1920;      // the Program size: every source's largest picture
  int32_t height = 1080;
  int32_t fpsNum = 30, fpsDen = 1;  // the Program rate, for screen and window grabs
  CaptureContext capture;    // display, screen list and fonts
  double now = 0;            // the interface clock, seconds
  int64_t wallSeconds = 0;   // seconds since 1970, for clocks and countdowns
  std::function<void(const nlohmann::json& command)> send;
  // The cameras connected now (V4L2 nodes by name); empty: none is connected.
  std::function<std::vector<platform::DeviceEntry>()> cameras;
  // True for a camera to be opened through the fall-back route from the start (see below).
  std::function<bool(const std::string& cameraName)> fallbackCamera;
  // The signal a capture card receives now (see card_probe.h): false while it is being read, then
  // true with the mode (ok false: open the card as it offers). Unset: cards without a mode fail.
  std::function<bool(const std::string& device, platform::CaptureMode& signal)> cardSignal;
  // The program's own camera capture: true while the input has one; starting one for an input (its
  // camera name, wanted mode, and the Program size as the largest). Unset: the fall-back route opens
  // the node through ffmpeg.
  std::function<bool(const std::string& inputId)> cameraCaptured;
  std::function<void(const std::string& inputId, const std::string& camera, const platform::CaptureMode& wanted,
                     int32_t maxWidth, int32_t maxHeight)>
      startCamera;
  // The program's own card capture: true while the input has one; starting one (the card input's
  // number among the capturing cards, with sound); the card-input listing, false until it is there.
  // Unset: cards without a mode open through their V4L2 node.
  std::function<bool(const std::string& inputId)> cardCaptured;
  std::function<void(const std::string& inputId, int index, bool audio)> startCard;
  std::function<bool(nlohmann::json& out)> cardInputs;
  // The program's own network video receivers: true while the input has one; starting one for an
  // input (NDI name, address, bandwidth word "high", "low" or "audio", sound wanted). Unset: NDI
  // inputs cannot be opened in this build.
  std::function<bool(const std::string& inputId)> receiverRuns;
  std::function<void(const std::string& inputId, const std::string& ndiName, const std::string& url,
                     const std::string& bandwidth, bool sound)>
      startReceiver;
};

// The camera path: with TAVONEL_CAMERA_MF on (first character "1", read once per run) every listed
// camera takes the fall-back route from its first open; off, none does, because this computer has
// one camera list that both routes read. The list is read again when `now` (interface seconds) is
// more than 5 s past the last read; before that first read nothing is on it.
bool useOwnCaptureForCamera(const std::string& cameraName, double now,
                                 const std::function<std::vector<std::string>()>& listCameras);

// The grab rate: fpsNum / fpsDen (a denominator below 2 counting as 1), rounded half away from zero.
int grabRate(int32_t fpsNum, int32_t fpsDen);

double clipPosition(const Input& input, double now);

bool openInput(Input& input, const SourceOpening& how);

// What an input's status text says of its source while the engine has none open for it: a wait
// that will end by itself (a file read, a card or camera starting), a source that cannot open now (a
// camera not connected, a window gone, a live source that stopped), or nothing (any other text, which
// other parts of the program keep there).
enum class OpenWait { None, Busy, Failed };
OpenWait openWaitOf(const std::string& statusText);

// `opened` is the frame's list of engine sources asked open (emptied at every engine start).
void refreshSources(AppState& app, std::vector<std::string>& opened, const SourceOpening& how);

}  // namespace tavonel
