#pragma once
// A camera the program reads itself, picture by picture, behind a small interface: V4L2 memory-mapped
// streaming on this computer, fakes in the tests.
//
//   CameraDevices::names ()          the cameras' names in the order the system lists them
//   CameraDevices::open (i, error)   one camera; null with a reason when it cannot be had
//   CameraDevice::nativeTypes ()     what the camera offers (size, rate, layout); empty: nothing
//   CameraDevice::useType (i)        one of those becomes the camera's type
//   CameraDevice::setOutput (layout) NV12 or RGB32 (B, G, R, X) pictures from now on: false when
//                                    the camera's type cannot be turned into that layout
//   CameraDevice::current ()         the type pictures come in now (size and rate)
//   CameraDevice::read (picture)     blocks until the next picture; Nothing on a gap, Ended when the
//                                    camera is gone (unplugged, taken, failed)
//
// A picture's rows may be wider than the picture (`pitch`), and an NV12 picture's chroma plane may
// start further down than right after the luma rows (`chroma`).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavonel::platform {

enum class CameraPixels { Nv12, Rgb32, Yuyv, Mjpeg, Other };

struct CameraType {
  int32_t width = 0, height = 0;
  int32_t fpsN = 0, fpsD = 0;  // 0/0: the rate is not known
  CameraPixels pixels = CameraPixels::Other;
};

struct CameraPicture {
  const uint8_t* data = nullptr;  // the first row
  size_t length = 0;              // bytes from `data` that may be read
  int32_t pitch = 0;              // bytes from one row to the next
  const uint8_t* chroma = nullptr;  // NV12: the first chroma row (null: right below the luma rows)
};

enum class CameraRead { Picture, Nothing, Ended };

class CameraDevice {
 public:
  virtual ~CameraDevice() = default;
  virtual std::vector<CameraType> nativeTypes() = 0;
  virtual bool useType(size_t index) = 0;
  virtual bool setOutput(CameraPixels layout) = 0;
  virtual CameraType current() = 0;
  // The picture stays valid until the next read or the device's end.
  virtual CameraRead read(CameraPicture& picture) = 0;
};

class CameraDevices {
 public:
  virtual ~CameraDevices() = default;
  virtual std::vector<std::string> names() = 0;
  virtual std::unique_ptr<CameraDevice> open(size_t index, std::string& error) = 0;
};

// The V4L2 capture nodes of this computer (the camera list's names and nodes).
std::shared_ptr<CameraDevices> v4l2CameraDevices();

}  // namespace tavonel::platform
