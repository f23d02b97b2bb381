#pragma once
// Phase 7: the virtual camera. Keeps the camera section open while the settings want it, watches for an
// application that shows the camera, stamps the frame rate, and while somebody watches asks for Program
// at camera size once per frame of the output format (painted in phase 17 by the output picture
// painter into the read-back cache) and writes each finished picture once.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/platform/outputs/readback_cache.h"
#include "app/platform/outputs/vcam_feed.h"
#include "app/services/output_readback/output_readback.h"

struct tvcam_feed;

namespace tavonel {

// The camera picture for a W x H output: at most 1280 wide and 1920 x 1080, shape kept, even sides.
std::pair<int32_t, int32_t> vcamSize(int32_t width, int32_t height);

struct VcamOutput {
  // No name: this user's own camera section (protocol/vcam_section.h).
  explicit VcamOutput(std::string section = {}) : feed(std::move(section)), section(feed.sectionName()) {}
  platform::VirtualCamFeed feed;
  std::string section;
  // While the camera is on, a video output device (a v4l2loopback node, found every 10 s until there is
  // one) gets the camera too, so every program of the desktop can show it. `device` names the node
  // instead of searching (the program reads it from TAVONEL_VCAM_DEVICE, a test aid: a pipe or a file
  // takes the pictures as a raw 1280x720 YUYV stream).
  std::string device;
  tvcam_feed* deviceFeed = nullptr;
  std::string deviceFed, deviceProblem;
  double lastDeviceLook = -1e9;
  bool registered = false;     // read once per run
  bool registeredRead = false;
  bool readerPresent = false;
  double lastReaderCheck = -1e9, lastRateWrite = -1e9;
  // When the section could not be taken (another program writes the camera): it is looked at again half
  // a second later, not at every frame of the window, as each look opens the shared section.
  double lastOpenTry = -1e9;
  outputs::FrameClock requests;  // when the next picture is asked for
  std::vector<uint8_t> picture;  // the finished picture read back, reused
};

struct VcamFrame {
  const nlohmann::json& settings;
  bool wanted = true;  // false: the automated test copy without TAVONEL_VCAM_TEST
  int32_t width = 1920, height = 1080, fpsNum = 30, fpsDen = 1;
  platform::TextureReadbackCache& cache;
  std::vector<outputs::RenderRequest>& requests;
  double t = 0;
  int32_t& state;        // 0 off, 1 on without a reader, 2 on with a reader
  bool& registeredOut;
};

void runVirtualCamera(VcamOutput& v, VcamFrame& f);
// Switches the camera off for good (the program closes).
void stopVirtualCamera(VcamOutput& v, platform::TextureReadbackCache& cache);

}  // namespace tavonel
