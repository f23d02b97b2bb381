#pragma once
// A V4L2 request to a device node, made again when a signal interrupts it (a mode listing and a
// frame's wait both can be). Returns what ioctl returns; errno tells why it failed.
#include <sys/ioctl.h>

#include <cerrno>

namespace tavonel::platform {

inline int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace tavonel::platform
