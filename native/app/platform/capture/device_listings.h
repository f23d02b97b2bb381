#pragma once
// The device and mode listings a capture-card probe reads back from its listing program, and the
// same listings written out by `tavonel-devices`, which reads this machine's V4L2 devices.
//
// A device line:  `[prefix] "Device name" (video)`  the kind in the last parentheses; a device is
//                 taken when the kind has "video" as a whole word or is exactly "none"
// A mode entry:   `... min s=WxH fps=R max s=WxH fps=R`  only the maximum is read; one line per
//                 pixel format, so modes are deduplicated by their text
//
//   parseDeviceListing (text)            device names in the order of the text
//   parseModeListing (text)              distinct modes, rates to the thousandth, in order of first
//                                        appearance
//   sortCaptureModes (modes)             stable: width, then height, then rate, all descending
//   findCardDevice (display name, names) the capture card a display name (" #2", "(2)") stands for,
//                                        with its number among namesakes
//   formatDeviceListing / formatModeListing   the listing program's side of the same text
//
// Pure functions.
#include <string>
#include <vector>

#include "app/platform/capture/camera_args.h"

namespace tavonel::platform {

// The device name the listing program knows and which of its namesakes (from 0) is meant.
struct DeviceChoice {
  std::string name;
  int number = 0;
};

// (The Windows build read ffmpeg's DirectShow listings: parseDshowDeviceList, parseDshowModeList.)
std::vector<std::string> parseDeviceListing(const std::string& text);
std::vector<CaptureMode> parseModeListing(const std::string& text);
std::vector<CaptureMode> sortCaptureModes(std::vector<CaptureMode> modes);
// findBlackmagicWdmDevice: the k-th card-capture device (k = deviceOrdinal of the display name).
DeviceChoice findCardDevice(const std::string& displayName, const std::vector<std::string>& deviceNames);

// One mode as the listing program reports it: the pixel format it comes in, and its largest size and
// rate (the smallest equal to it for a fixed mode).
struct ListedMode {
  std::string pixelFormat;
  CaptureMode smallest;
  CaptureMode largest;
};
// A device's name as the listing writes it: a double quote would end it early, so it becomes a single
// one; the lister matches asked-for names in this form too.
std::string listedDeviceName(const std::string& name);
std::string formatDeviceListing(const std::vector<DeviceEntry>& devices);
std::string formatModeListing(const std::vector<ListedMode>& modes);

}  // namespace tavonel::platform
