#pragma once
// The cameras this computer has now: the V4L2 capture nodes the kernel lists under
// /sys/class/video4linux, in node order, each with the name its driver gives ("name") and its
// "/dev/videoN" path. Only a device's first node is listed (metadata nodes share its name).
// `root` lets tests point the listing at a folder of their own.
// Test aid: with TAVONEL_FAKE_DEVICES set (capture_sources.h) its cameras are the list, each with the
// node "fake:N" that cameraInputArgs opens as a moving test card, so a stand-in camera plays once added.
#include <string>
#include <vector>

#include "app/platform/capture/camera_args.h"

namespace tavonel::platform {

std::vector<DeviceEntry> listCameras(const std::string& root = "/sys/class/video4linux");

// The names the camera list shows (namesakes followed by " #2", " #3" ...).
std::vector<std::string> listCameraNames(const std::string& root = "/sys/class/video4linux");

}  // namespace tavonel::platform
