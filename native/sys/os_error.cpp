#include "sys/os_error.h"

#include <cerrno>
#include <cstring>

namespace sys {

std::string osErrorText(int code) {
  char buf[256];
  // The GNU strerror_r returns a pointer that may or may not be buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

std::string lastOsErrorText() { return osErrorText(errno); }

}  // namespace sys
