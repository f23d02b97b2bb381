// V4L2 cameras read in-process: memory-mapped streaming, YUYV turned into NV12, MJPEG decoded into
// RGB32, NV12 and RGB32 nodes passed on as they come.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <turbojpeg.h>

#include <cerrno>
#include <cstring>

#include "app/platform/capture/camera_device.h"
#include "app/platform/capture/camera_list.h"
#include "app/platform/capture/v4l2_ioctl.h"

namespace tavonel::platform {

namespace {

// Maps a driver's pixel code to the layouts this reader can deliver or convert. Other makes list()
// leave the format out, so such a mode is never offered.
CameraPixels pixelsOf(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_NV12: return CameraPixels::Nv12;
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_BGR32: return CameraPixels::Rgb32;  // bytes B, G, R, X in memory
    case V4L2_PIX_FMT_YUYV: return CameraPixels::Yuyv;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return CameraPixels::Mjpeg;
    default: return CameraPixels::Other;
  }
}

// One open camera node, owning its descriptor, its mapped buffers and the JPEG decoder. Streaming
// starts with the first read(), so the mode and output are chosen before that. The driver's own
// format, read back by current(), steers the conversion.
class V4l2Camera : public CameraDevice {
 public:
  explicit V4l2Camera(int fd) : fd_(fd) {}
  ~V4l2Camera() override {
    // Streaming stops before the buffers are unmapped, and the descriptor closes last because
    // VIDIOC_STREAMOFF still needs it.
    if (streaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      xioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    // Done whether or not streaming began: a start that failed halfway leaves streaming_ false but
    // has already mapped some buffers.
    for (auto& b : buffers_) ::munmap(b.first, b.second);
    if (jpeg_) tjDestroy(jpeg_);
    ::close(fd_);
  }

  std::vector<CameraType> nativeTypes() override {
    if (!listed_) list();
    std::vector<CameraType> out;
    for (const auto& t : types_) out.push_back(t.type);
    return out;
  }

  // Takes an index in the order nativeTypes() returns. The driver may adjust the size or format it
  // is asked for and still report success, so current() tells what was really set.
  bool useType(size_t index) override {
    if (!listed_) list();
    if (index >= types_.size()) return false;
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = static_cast<uint32_t>(types_[index].type.width);
    f.fmt.pix.height = static_cast<uint32_t>(types_[index].type.height);
    f.fmt.pix.pixelformat = types_[index].fourcc;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(fd_, VIDIOC_S_FMT, &f) < 0) return false;
    // V4L2 takes the time per frame, the inverse of the rate: 30/1 fps goes in as 1/30 s. Types
    // listed without a rate have fpsN 0 and keep the driver's setting. A refused rate does not
    // fail the call.
    if (types_[index].type.fpsN > 0) {
      v4l2_streamparm p{};
      p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      p.parm.capture.timeperframe.numerator = static_cast<uint32_t>(types_[index].type.fpsD);
      p.parm.capture.timeperframe.denominator = static_cast<uint32_t>(types_[index].type.fpsN);
      xioctl(fd_, VIDIOC_S_PARM, &p);
    }
    return true;
  }

  // Accepts only the layouts convert() can produce: NV12 from NV12 or YUYV, RGB32 from RGB32 or
  // MJPEG. A refusal leaves output_ as it was. The call to current() also refreshes format_ and
  // pitch_, so calling this after useType() makes convert() work with the new mode.
  bool setOutput(CameraPixels layout) override {
    const CameraType now = current();
    const bool ok = layout == CameraPixels::Nv12 ? (now.pixels == CameraPixels::Nv12 || now.pixels == CameraPixels::Yuyv)
                    : layout == CameraPixels::Rgb32 ? (now.pixels == CameraPixels::Rgb32 || now.pixels == CameraPixels::Mjpeg)
                                                    : false;
    if (ok) output_ = layout;
    return ok;
  }

  CameraType current() override {
    CameraType t;
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // When the format can't be read, the caller gets an empty type and the stored format_ and
    // pitch_ stay unchanged.
    if (xioctl(fd_, VIDIOC_G_FMT, &f) < 0) return t;
    t.width = static_cast<int32_t>(f.fmt.pix.width);
    t.height = static_cast<int32_t>(f.fmt.pix.height);
    t.pixels = pixelsOf(f.fmt.pix.pixelformat);
    pitch_ = static_cast<int32_t>(f.fmt.pix.bytesperline);
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_G_PARM, &p) == 0 && p.parm.capture.timeperframe.numerator > 0) {
      // Turns the interval back into a rate: 1/30 s becomes fpsN 30, fpsD 1. Without a usable
      // interval the rate keeps its default.
      t.fpsN = static_cast<int32_t>(p.parm.capture.timeperframe.denominator);
      t.fpsD = static_cast<int32_t>(p.parm.capture.timeperframe.numerator);
    }
    format_ = t;
    return t;
  }

  CameraRead read(CameraPicture& pic) override {
    if (!streaming_ && !startStreaming()) return CameraRead::Ended;
    // The previous buffer goes back to the driver only now, because a picture passed through
    // unconverted points straight into it. Its data therefore holds until the next read().
    if (queued_ >= 0) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = static_cast<uint32_t>(queued_);
      queued_ = -1;
      if (xioctl(fd_, VIDIOC_QBUF, &b) < 0) return CameraRead::Ended;
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, 2000);
    // Two seconds without a frame, or a signal during the wait, gives Nothing and the caller may
    // read again; a device error or hangup gives Ended.
    if (r == 0) return CameraRead::Nothing;
    if (r < 0) return errno == EINTR ? CameraRead::Nothing : CameraRead::Ended;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return CameraRead::Ended;
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    // The node is opened non-blocking by V4l2Devices, so a frame that is not ready after all shows
    // up as EAGAIN instead of a stall.
    if (xioctl(fd_, VIDIOC_DQBUF, &b) < 0) return errno == EAGAIN ? CameraRead::Nothing : CameraRead::Ended;
    // Noted before the error check so that a damaged frame's buffer is also queued again;
    // otherwise each one would leave the driver a buffer short.
    queued_ = static_cast<int>(b.index);
    if (b.flags & V4L2_BUF_FLAG_ERROR || b.index >= buffers_.size()) return CameraRead::Nothing;
    const auto* data = static_cast<const uint8_t*>(buffers_[b.index].first);
    return convert(data, b.bytesused, pic) ? CameraRead::Picture : CameraRead::Nothing;
  }

 private:
  struct Listed {
    CameraType type;
    uint32_t fourcc = 0;
  };

  // Builds one entry for each format, size and rate, once per device. Only discrete sizes and
  // rates are taken; a stepwise answer ends that enumeration.
  void list() {
    listed_ = true;
    for (uint32_t i = 0;; ++i) {
      v4l2_fmtdesc d{};
      d.index = i;
      d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (xioctl(fd_, VIDIOC_ENUM_FMT, &d) < 0) break;
      const CameraPixels px = pixelsOf(d.pixelformat);
      if (px == CameraPixels::Other) continue;
      for (uint32_t s = 0;; ++s) {
        v4l2_frmsizeenum fs{};
        fs.index = s;
        fs.pixel_format = d.pixelformat;
        if (xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &fs) < 0 || fs.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        bool rated = false;
        for (uint32_t k = 0;; ++k) {
          v4l2_frmivalenum fi{};
          fi.index = k;
          fi.pixel_format = d.pixelformat;
          fi.width = fs.discrete.width;
          fi.height = fs.discrete.height;
          if (xioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &fi) < 0 || fi.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
          rated = true;
          types_.push_back({{static_cast<int32_t>(fs.discrete.width), static_cast<int32_t>(fs.discrete.height),
                             static_cast<int32_t>(fi.discrete.denominator), static_cast<int32_t>(fi.discrete.numerator), px},
                            d.pixelformat});
        }
        // A size without discrete rates is still usable, so it is kept once with rate 0/0, which
        // useType() reads as leaving the rate alone.
        if (!rated)
          types_.push_back({{static_cast<int32_t>(fs.discrete.width), static_cast<int32_t>(fs.discrete.height), 0, 0, px},
                            d.pixelformat});
      }
    }
  }

  // Maps and queues the buffers, then turns the stream on. streaming_ is set only when every step
  // has succeeded.
  bool startStreaming() {
    if (format_.width <= 0) current();
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 1) return false;
    // The driver writes the number it really granted into req.count, which may differ from the
    // four requested.
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &b) < 0) return false;
      void* at = ::mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
      if (at == MAP_FAILED) return false;
      buffers_.push_back({at, b.length});
      // Each buffer is queued before the stream starts, so the driver has somewhere to put the
      // first frames.
      if (xioctl(fd_, VIDIOC_QBUF, &b) < 0) return false;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return false;
    streaming_ = true;
    return true;
  }

  // Turns one frame into the output layout. The result points either into the mapped buffer or
  // into scratch_, so the next read() may overwrite it. False drops the frame.
  bool convert(const uint8_t* data, size_t used, CameraPicture& pic) {
    const int32_t w = format_.width, h = format_.height;
    if (w <= 0 || h <= 0) return false;
    if (format_.pixels == output_) {  // NV12 or RGB32 as the node gives it
      // If the driver gave no row length, rows are taken as tightly packed: at width 640 that is
      // 2560 bytes for RGB32 and 640 for NV12 luma.
      pic = {data, used, pitch_ > 0 ? pitch_ : (output_ == CameraPixels::Rgb32 ? w * 4 : w), nullptr};
      return true;
    }
    if (format_.pixels == CameraPixels::Yuyv) {
      // NV12 shares one chroma pair among 2 x 2 pixels, so an odd last column or row is dropped:
      // 641 x 481 becomes 640 x 480.
      const int32_t ew = w & ~1, eh = h & ~1, in = pitch_ > 0 ? pitch_ : w * 2;
      // A truncated frame would be read past its end. At 640 x 480 with 1280-byte rows, 614400
      // bytes are needed.
      if (used < static_cast<size_t>(in) * static_cast<size_t>(eh)) return false;
      scratch_.resize(static_cast<size_t>(ew) * eh * 3 / 2);
      uint8_t* y = scratch_.data();
      uint8_t* uv = y + static_cast<size_t>(ew) * eh;
      for (int32_t r = 0; r < eh; ++r) {
        const uint8_t* row = data + static_cast<size_t>(r) * in;
        for (int32_t x = 0; x < ew; ++x) y[static_cast<size_t>(r) * ew + x] = row[x * 2];
        if (r % 2 == 0) {
          // YUYV has chroma on every row, NV12 on every second one, so two rows are averaged,
          // rounding up: 100 and 101 give 101. The even eh guarantees that the next row exists.
          const uint8_t* next = row + in;
          for (int32_t x = 0; x < ew; x += 2) {
            uint8_t* out = uv + static_cast<size_t>(r / 2) * ew + x;
            out[0] = static_cast<uint8_t>((row[x * 2 + 1] + next[x * 2 + 1] + 1) / 2);
            out[1] = static_cast<uint8_t>((row[x * 2 + 3] + next[x * 2 + 3] + 1) / 2);
          }
        }
      }
      pic = {scratch_.data(), scratch_.size(), ew, nullptr};
      return true;
    }
    if (format_.pixels == CameraPixels::Mjpeg) {
      // Created at the first MJPEG frame and kept for later ones; the destructor frees it.
      if (!jpeg_) jpeg_ = tjInitDecompress();
      if (!jpeg_) return false;
      scratch_.resize(static_cast<size_t>(w) * h * 4);
      if (tjDecompress2(jpeg_, data, static_cast<unsigned long>(used), scratch_.data(), w, w * 4, h, TJPF_BGRX, 0) != 0)
        return false;
      pic = {scratch_.data(), scratch_.size(), w * 4, nullptr};
      return true;
    }
    return false;
  }

  int fd_;
  bool listed_ = false, streaming_ = false;
  // Index of the buffer taken from the driver and not yet given back, or -1 when there is none.
  int queued_ = -1;
  std::vector<Listed> types_;
  std::vector<std::pair<void*, size_t>> buffers_;
  std::vector<uint8_t> scratch_;
  CameraType format_;
  int32_t pitch_ = 0;
  CameraPixels output_ = CameraPixels::Other;
  tjhandle jpeg_ = nullptr;
};

class V4l2Devices : public CameraDevices {
 public:
  // Refreshes nodes_, which open() indexes, so call this first; an index is valid for the latest
  // list only.
  std::vector<std::string> names() override {
    nodes_ = listCameras();
    std::vector<std::string> out;
    for (const auto& d : nodes_) out.push_back(d.name);
    return out;
  }
  std::unique_ptr<CameraDevice> open(size_t index, std::string& error) override {
    if (index >= nodes_.size()) {
      error = "no such camera";
      return nullptr;
    }
    const int fd = ::open(nodes_[index].id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = std::strerror(errno);
      return nullptr;
    }
    v4l2_capability cap{};
    const uint32_t want = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0 ||
        ((cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities) & want) != want) {
      ::close(fd);
      error = "not a streaming capture node";
      return nullptr;
    }
    // From here the camera object owns the descriptor and closes it.
    return std::make_unique<V4l2Camera>(fd);
  }

 private:
  std::vector<DeviceEntry> nodes_;
};

}  // namespace

std::shared_ptr<CameraDevices> v4l2CameraDevices() { return std::make_shared<V4l2Devices>(); }

}  // namespace tavonel::platform
