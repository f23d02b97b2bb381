#pragma once
// Cameras of the tests: each a name, the types it offers, the layouts it hands out, one colour, and a
// plug the test pulls (`present`) or an unplug after a number of pictures. NV12 pictures have rows
// wider than the picture and a gap before the chroma plane, filled with a colour that must never show.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/capture/camera_device.h"

namespace captest {

using tavonel::platform::CameraDevice;
using tavonel::platform::CameraPicture;
using tavonel::platform::CameraPixels;
using tavonel::platform::CameraRead;
using tavonel::platform::CameraType;

struct FakeCameraState {
  std::string name;
  std::vector<CameraType> types;      // what it offers (each in `native`)
  bool gives[2] = {true, true};       // NV12, RGB32 asked for
  uint8_t y = 81, u = 90, v = 240;    // NV12 colour (red)
  uint8_t b = 0, g = 0, r = 255;      // RGB32 colour (red)
  int padding = 64;                   // bytes beyond each row
  int gapRows = 8;                    // rows between the luma and the chroma plane
  std::atomic<bool> present{true};
  std::atomic<int> unplugAfter{-1};   // pictures before it is unplugged; -1 never
  std::atomic<int> opens{0}, reads{0};
  std::atomic<bool> busy{false};      // open fails as if another program had it
};

class FakeCamera : public CameraDevice {
 public:
  explicit FakeCamera(std::shared_ptr<FakeCameraState> s) : s_(std::move(s)), type_(s_->types.empty() ? CameraType{} : s_->types[0]) {}
  std::vector<CameraType> nativeTypes() override { return s_->types; }
  bool useType(size_t i) override {
    if (i >= s_->types.size()) return false;
    type_ = s_->types[i];
    return true;
  }
  bool setOutput(CameraPixels layout) override {
    const bool ok = layout == CameraPixels::Nv12 ? s_->gives[0] : layout == CameraPixels::Rgb32 ? s_->gives[1] : false;
    if (ok) out_ = layout;
    return ok && !s_->types.empty();
  }
  CameraType current() override {
    CameraType t = type_;
    t.pixels = out_;
    return t;
  }
  CameraRead read(CameraPicture& p) override {
    const int fps = type_.fpsD > 0 && type_.fpsN > 0 ? type_.fpsN / type_.fpsD : 30;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / std::max(1, fps)));
    if (!s_->present.load()) return CameraRead::Ended;
    const int left = s_->unplugAfter.load();
    if (left == 0) {
      s_->present = false;
      return CameraRead::Ended;
    }
    if (left > 0) s_->unplugAfter = left - 1;
    ++s_->reads;
    const int w = type_.width, h = type_.height;
    if (out_ == CameraPixels::Nv12) {
      const int pitch = w + s_->padding, rows = h + s_->gapRows;
      buffer_.assign(static_cast<size_t>(pitch) * (rows + h / 2), 0xEE);
      for (int r = 0; r < h; ++r) std::fill_n(buffer_.begin() + static_cast<ptrdiff_t>(r) * pitch, w, s_->y);
      for (int r = 0; r < h / 2; ++r)
        for (int x = 0; x < w; x += 2) {
          buffer_[static_cast<size_t>(rows + r) * pitch + x] = s_->u;
          buffer_[static_cast<size_t>(rows + r) * pitch + x + 1] = s_->v;
        }
      p = {buffer_.data(), buffer_.size(), pitch, buffer_.data() + static_cast<size_t>(rows) * pitch};
    } else {
      const int pitch = w * 4 + s_->padding;
      buffer_.assign(static_cast<size_t>(pitch) * h, 0xEE);
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
          uint8_t* px = buffer_.data() + static_cast<size_t>(r) * pitch + x * 4;
          px[0] = s_->b, px[1] = s_->g, px[2] = s_->r, px[3] = 255;
        }
      p = {buffer_.data(), buffer_.size(), pitch, nullptr};
    }
    return CameraRead::Picture;
  }

 private:
  std::shared_ptr<FakeCameraState> s_;
  CameraType type_;
  CameraPixels out_ = CameraPixels::Other;
  std::vector<uint8_t> buffer_;
};

struct FakeCameras : tavonel::platform::CameraDevices {
  std::mutex m;
  std::vector<std::shared_ptr<FakeCameraState>> all;
  std::vector<std::shared_ptr<FakeCameraState>> listed;

  std::shared_ptr<FakeCameraState> add(const std::string& name, int w, int h, int fps) {
    auto s = std::make_shared<FakeCameraState>();
    s->name = name;
    s->types = {CameraType{w, h, fps, 1, CameraPixels::Yuyv}};
    std::lock_guard lock(m);
    all.push_back(s);
    return s;
  }
  std::vector<std::string> names() override {
    std::lock_guard lock(m);
    listed.clear();
    std::vector<std::string> out;
    for (auto& s : all)
      if (s->present.load()) listed.push_back(s), out.push_back(s->name);
    return out;
  }
  std::unique_ptr<CameraDevice> open(size_t i, std::string& error) override {
    std::lock_guard lock(m);
    if (i >= listed.size() || listed[i]->busy.load()) {
      error = "busy";
      return nullptr;
    }
    ++listed[i]->opens;
    return std::make_unique<FakeCamera>(listed[i]);
  }
};

}  // namespace captest
