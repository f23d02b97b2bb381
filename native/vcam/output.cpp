// The camera on a video output device. A v4l2loopback node shows whatever is written to it as a camera
// to every program on the desktop; its format is set once, then each write is one whole picture. A
// named pipe or a plain file takes the same pictures as a raw stream (what ffmpeg reads as rawvideo).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "vcam/tavonel_vcam.h"

#define TVCAM_API extern "C" __attribute__((visibility("default")))

struct tvcam_output {
  int fd = -1;
  size_t bytes = 0;
};

struct tvcam_feed {
  std::thread thread;
  std::atomic<bool> stop{false}, running{true};
  std::atomic<uint64_t> samples{0};
  std::string error;  // written by the thread before `running` turns false
};

namespace {

void say(char* error, size_t size, const std::string& text) {
  if (!error || size == 0) return;
  std::snprintf(error, size, "%s", text.c_str());
}

int ioctlRetry(int fd, unsigned long request, void* arg) {
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

bool takesVideoOutput(int fd) {
  v4l2_capability cap{};
  if (ioctlRetry(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_OUTPUT) != 0;
}

uint32_t pixelFormat(uint32_t format) {
  switch (format) {
    case TVCAM_NV12: return V4L2_PIX_FMT_NV12;
    case TVCAM_YUY2: return V4L2_PIX_FMT_YUYV;
    default: return V4L2_PIX_FMT_YUV420;
  }
}

}  // namespace

TVCAM_API int tvcam_output_find(char* path, size_t size) {
  DIR* dir = ::opendir("/dev");
  if (!dir) return 0;
  std::vector<std::string> nodes;
  while (const dirent* e = ::readdir(dir))
    if (std::strncmp(e->d_name, "video", 5) == 0) nodes.push_back(std::string("/dev/") + e->d_name);
  ::closedir(dir);
  // In number order, so the same node is found every time.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& node : nodes) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    const bool output = takesVideoOutput(fd);
    ::close(fd);
    if (output && path && size > node.size()) {
      std::snprintf(path, size, "%s", node.c_str());
      return 1;
    }
  }
  return 0;
}

TVCAM_API tvcam_output* tvcam_output_open(const char* path, const tvcam_media_type* type, char* error,
                                          size_t error_size) {
  if (!path || !*path || !type || tvcam_match_type(type) < 0) {
    say(error, error_size, "The camera output needs a device and one of the camera's picture formats.");
    return nullptr;
  }
  struct stat st{};
  if (::stat(path, &st) != 0) {
    say(error, error_size, std::string(path) + " cannot be opened: " + std::strerror(errno) + ".");
    return nullptr;
  }
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISREG(st.st_mode)) {
    say(error, error_size, std::string(path) + " is neither a video device, a pipe nor a file.");
    return nullptr;
  }
  // A pipe's reader must be there already: the camera never waits for one.
  const int flags = S_ISFIFO(st.st_mode) ? O_WRONLY | O_NONBLOCK | O_CLOEXEC : O_WRONLY | O_CLOEXEC;
  const int fd = ::open(path, flags);
  if (fd < 0) {
    say(error, error_size,
        std::string(path) + (errno == ENXIO ? " has no reader." : std::string(" cannot be opened: ") + std::strerror(errno) + "."));
    return nullptr;
  }
  if (S_ISFIFO(st.st_mode)) {
    // Writes stay non-blocking: a reader that stops reading ends the feed instead of holding it forever.
  } else if (S_ISCHR(st.st_mode)) {
    if (!takesVideoOutput(fd)) {
      ::close(fd);
      say(error, error_size, std::string(path) + " is not a video output device (a v4l2loopback device is).");
      return nullptr;
    }
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    fmt.fmt.pix.width = type->width;
    fmt.fmt.pix.height = type->height;
    fmt.fmt.pix.pixelformat = pixelFormat(type->format);
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    fmt.fmt.pix.bytesperline = type->format == TVCAM_YUY2 ? type->width * 2 : type->width;
    fmt.fmt.pix.sizeimage = type->image_bytes;
    fmt.fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
    if (ioctlRetry(fd, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.width != type->width ||
        fmt.fmt.pix.height != type->height || fmt.fmt.pix.pixelformat != pixelFormat(type->format)) {
      ::close(fd);
      say(error, error_size, std::string(path) + " does not take " + std::to_string(type->width) + "x" +
                                 std::to_string(type->height) + " pictures in this format.");
      return nullptr;
    }
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    parm.parm.output.timeperframe.numerator = static_cast<uint32_t>(type->interval);
    parm.parm.output.timeperframe.denominator = 10000000;
    ioctlRetry(fd, VIDIOC_S_PARM, &parm);  // a device that keeps its own rate still shows the pictures
  }
  auto* out = new (std::nothrow) tvcam_output();
  if (!out) {
    ::close(fd);
    return nullptr;
  }
  out->fd = fd;
  out->bytes = type->image_bytes;
  return out;
}

TVCAM_API int tvcam_output_write(tvcam_output* out, const uint8_t* sample, char* error, size_t error_size) {
  if (!out || !sample) return -1;
  // A reader that went away must end the feed, not the host program: the pipe signal stays blocked on
  // this thread while writing and one raised by the write is taken back.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  size_t done = 0;
  int result = 0;
  while (done < out->bytes) {
    const ssize_t n = ::write(out->fd, sample + done, out->bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{out->fd, POLLOUT, 0};
      if (::poll(&p, 1, 2000) > 0) continue;
      say(error, error_size, "The camera output's reader stopped taking pictures.");
      result = -1;
      break;
    }
    if (n <= 0) {
      const int code = errno;
      if (code == EPIPE) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
      }
      say(error, error_size, std::string("The camera output stopped taking pictures: ") + std::strerror(code) + ".");
      result = -1;
      break;
    }
    done += static_cast<size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

TVCAM_API void tvcam_output_close(tvcam_output* out) {
  if (!out) return;
  if (out->fd >= 0) ::close(out->fd);
  delete out;
}

TVCAM_API tvcam_feed* tvcam_feed_start(const char* section_name, const char* path, uint32_t type_index,
                                       int64_t interval, char* error, size_t error_size) {
  tvcam_media_type type{};
  if (tvcam_type(type_index, interval, &type) != 0) {
    say(error, error_size, "The camera has no such picture format.");
    return nullptr;
  }
  tvcam_output* out = tvcam_output_open(path, &type, error, error_size);
  if (!out) return nullptr;
  tvcam_stream* stream = tvcam_connect(section_name, &type);
  if (!stream) {
    tvcam_output_close(out);
    say(error, error_size, "The camera's picture cannot be read.");
    return nullptr;
  }
  auto* feed = new (std::nothrow) tvcam_feed();
  if (!feed) {
    tvcam_disconnect(stream);
    tvcam_output_close(out);
    return nullptr;
  }
  feed->thread = std::thread([feed, out, stream, type] {
    std::vector<uint8_t> sample(type.image_bytes);
    const auto period = std::chrono::nanoseconds(type.interval * 100);
    auto next = std::chrono::steady_clock::now();
    char why[256] = "";
    while (!feed->stop.load(std::memory_order_acquire)) {
      int64_t start = 0, end = 0;
      // Black while nobody writes the section: the device keeps showing a camera, never a frozen picture.
      tvcam_sample(stream, sample.data(), sample.size(), &start, &end);
      if (tvcam_output_write(out, sample.data(), why, sizeof why) != 0) {
        feed->error = why;
        break;
      }
      feed->samples.fetch_add(1, std::memory_order_relaxed);
      next += period;
      const auto now = std::chrono::steady_clock::now();
      if (next < now) next = now;  // behind: pick up from now rather than rush
      std::this_thread::sleep_until(next);
    }
    tvcam_disconnect(stream);
    tvcam_output_close(out);
    feed->running.store(false, std::memory_order_release);
  });
  return feed;
}

TVCAM_API int tvcam_feed_running(tvcam_feed* feed) { return feed && feed->running.load(std::memory_order_acquire) ? 1 : 0; }

TVCAM_API uint64_t tvcam_feed_samples(tvcam_feed* feed) { return feed ? feed->samples.load(std::memory_order_relaxed) : 0; }

TVCAM_API const char* tvcam_feed_error(tvcam_feed* feed) {
  if (!feed || feed->running.load(std::memory_order_acquire)) return "";
  return feed->error.c_str();
}

TVCAM_API void tvcam_feed_stop(tvcam_feed* feed) {
  if (!feed) return;
  feed->stop.store(true, std::memory_order_release);
  if (feed->thread.joinable()) feed->thread.join();
  delete feed;
}
