#pragma once
// Cameras and capture devices: display names (with " #n" behind namesakes), pairing a camera with its
// microphone, the virtual cameras the camera list leaves out, capture-card names, capture modes and
// the FFmpeg input arguments of a camera (V4L2 picture, PulseAudio sound).
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::platform {

struct CaptureMode {
  int width = 0;
  int height = 0;
  double rate = 0;
  bool ok = false;
};

std::vector<std::string> uniqueDeviceNames(const std::vector<std::string>& names);
// Value of the " #n" suffix (0 when none); its position goes to *pos when found.
int deviceSuffixNumber(const std::string& name, size_t* pos = nullptr);
std::string baseDeviceName(const std::string& name);
int deviceNumber(const std::string& name);
int deviceOrdinal(const std::string& name);
std::string deviceNameKey(const std::string& name);
std::string matchDeviceName(const std::string& wanted, const std::vector<std::string>& names);
bool isVirtualCamera(const std::string& name);
bool startsWithWord(const std::string& name, const std::string& lowerPrefix);
bool isBlackmagicWdmName(const std::string& name);
bool isDeckLinkCaptureName(const std::string& name);
// The device name of the card input at `ordinal` (0 = the first) as the camera list carries it:
// "DeckLink Video Capture", then "DeckLink Video Capture (2)" and on, the names `deviceOrdinal` reads.
std::string deckLinkCaptureName(int ordinal);

CaptureMode parseCaptureMode(const std::string& text);
std::string formatFrameRate(double rate);
std::string captureModeValue(const CaptureMode& m);
std::string captureModeLabel(const CaptureMode& m);
// (value, label) pairs offered when a device's own modes were not probed.
const std::vector<std::pair<std::string, std::string>>& fallbackCaptureModes();
// The (value, label) pairs of the modes a device offers, each value once, the modes that are not ok
// left out.
std::vector<std::pair<std::string, std::string>> captureModeChoices(const std::vector<CaptureMode>& modes);
// A "Capture format" choice: "Automatic (recommended)" first, then the device's own modes when they are
// known and there are any, else the common ones; a stored choice that is not among them stays as an entry
// of its own, so what the input uses is what the choice shows.
std::vector<std::pair<std::string, std::string>> captureFormatChoices(
    bool known, const std::vector<std::pair<std::string, std::string>>& offered, const std::string& current);
// The entry the choice shows: the last whose value is `current`, else the first (automatic).
int captureFormatIndex(const std::vector<std::pair<std::string, std::string>>& choices, const std::string& current);

// One device of a list in enumeration order: the name it is listed under and what ffmpeg opens
// ("/dev/video0" for a camera, the PulseAudio source name for a microphone).
struct DeviceEntry {
  std::string name;
  std::string id;
};
// The id of the device shown under a display name (the names made unique as uniqueDeviceNames does);
// a display name that is already a device path ("/dev/...") is its own id; empty when not connected.
std::string findDeviceId(const std::string& displayName, const std::vector<DeviceEntry>& devices);

// A camera's FFmpeg input: its V4L2 node ("/dev/videoN") in the mode when the mode is ok, and, when
// soundSource is not blank, a second input from that PulseAudio source (the engine maps 0:v and 1:a).
// A stand-in camera's node ("fake:N", camera_list.h) is a moving test card in the mode (1280x720 at
// 30 when none is chosen).
std::vector<std::string> cameraInputArgs(const std::string& videoNode, const CaptureMode& mode,
                                         const std::string& soundSource);
// The same from a camera input's settings ("device", "audio", "camFormat") and the current device
// lists; empty when its camera is not connected. A microphone that is gone is left out.
std::vector<std::string> cameraInputArgs(const nlohmann::json& settings, const std::vector<DeviceEntry>& cameras,
                                         const std::vector<DeviceEntry>& microphones);

}  // namespace tavonel::platform
