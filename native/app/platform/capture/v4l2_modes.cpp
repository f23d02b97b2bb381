/*
 * Lists the capture modes of a V4L2 node by asking its driver, and turns that list into sorted
 * capture modes. deviceModes() opens the node, puts the current mode first and then walks formats,
 * sizes and rates, each level querying with the values found above it. Any failure to open or
 * identify the node gives an empty list. The descriptor lives only for that call, and no state is
 * kept between calls.
 */
#include "app/platform/capture/v4l2_modes.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "app/platform/capture/v4l2_ioctl.h"

namespace tavonel::platform {

namespace {

// Reads the code's characters from the lowest byte up and drops spaces and unprintable bytes, so
// 'Y', '1', '6', ' ' gives "Y16".
std::string fourcc(uint32_t f) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((f >> (8 * i)) & 0xff);
    if (c > ' ' && c < 127) s += c;
  }
  return s.empty() ? "unknown" : s;
}

// A rate is the inverse of the interval: 1001/30000 s gives about 29.97. A zero numerator gives 0,
// which callers discard.
double rateOf(const v4l2_fract& interval) {
  return interval.numerator ? static_cast<double>(interval.denominator) / interval.numerator : 0;
}

// The fastest and slowest rate of one size (equal for a single rate); 0 when the driver lists none.
void ratesOf(int fd, uint32_t format, uint32_t w, uint32_t h, std::vector<double>& rates) {
  v4l2_frmivalenum iv{};
  iv.pixel_format = format;
  iv.width = w;
  iv.height = h;
  // The index limit ends the loop even if a driver never reports the end of its list.
  for (iv.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0 && iv.index < 256; ++iv.index) {
    if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      rates.push_back(rateOf(iv.discrete));
    } else {
      rates.push_back(rateOf(iv.stepwise.min));  // the shortest interval is the highest rate
      rates.push_back(rateOf(iv.stepwise.max));
      break;
    }
  }
}

// Adds one entry per positive rate, so 640 x 480 at 30 and 15 gives two. A size without any rate
// adds nothing.
void addSize(int fd, const std::string& name, uint32_t format, uint32_t w, uint32_t h, std::vector<ListedMode>& out) {
  std::vector<double> rates;
  ratesOf(fd, format, w, h, rates);
  const int W = static_cast<int>(w), H = static_cast<int>(h);
  for (double r : rates)
    if (r > 0) out.push_back({name, CaptureMode{W, H, r, true}, CaptureMode{W, H, r, true}});
}

}  // namespace

std::vector<ListedMode> deviceModes(const std::string& node) {
  std::vector<ListedMode> out;
  const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  v4l2_capability cap{};
  if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
    ::close(fd);
    return out;
  }
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
    ::close(fd);
    return out;
  }
  // The mode set now first.
  v4l2_format now{};
  now.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(fd, VIDIOC_G_FMT, &now) == 0 && xioctl(fd, VIDIOC_G_PARM, &parm) == 0) {
    const double r = rateOf(parm.parm.capture.timeperframe);
    const int w = static_cast<int>(now.fmt.pix.width), h = static_cast<int>(now.fmt.pix.height);
    if (w > 0 && h > 0 && r > 0)
      out.push_back({fourcc(now.fmt.pix.pixelformat), CaptureMode{w, h, r, true}, CaptureMode{w, h, r, true}});
  }
  v4l2_fmtdesc fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (fmt.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0 && fmt.index < 64; ++fmt.index) {
    const std::string name = fourcc(fmt.pixelformat);
    v4l2_frmsizeenum size{};
    size.pixel_format = fmt.pixelformat;
    for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0 && size.index < 256; ++size.index) {
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        addSize(fd, name, fmt.pixelformat, size.discrete.width, size.discrete.height, out);
      } else {
        // A range of sizes is described by a single answer, so only its largest and smallest sizes
        // are listed, and the loop ends.
        addSize(fd, name, fmt.pixelformat, size.stepwise.max_width, size.stepwise.max_height, out);
        addSize(fd, name, fmt.pixelformat, size.stepwise.min_width, size.stepwise.min_height, out);
        break;
      }
    }
  }
  ::close(fd);
  return out;
}

// Goes through the text form of the listing and back, so only what that text carries reaches the
// sorted result.
std::vector<CaptureMode> modesOf(const std::vector<ListedMode>& listed) {
  return sortCaptureModes(parseModeListing(formatModeListing(listed)));
}

}  // namespace tavonel::platform
