// tavonel-vcam-user UID SHADE
// A user's own camera, writer and reader in one process: becomes user UID (when it is not already), feeds
// this user's default camera section with pictures of one grey SHADE and reads them back through the
// camera library as a host of that user would. Prints "fed <section>" once the writer has the section,
// "saw N" for the first picture read (N its first byte), or "no camera" / "no reader" and ends; it goes
// on feeding until its standard input closes.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/platform/outputs/vcam_feed.h"
#include "vcam/tavonel_vcam.h"

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const uid_t uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  const int shade = std::atoi(argv[2]);
  if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) {
    std::printf("cannot become %u\n", static_cast<unsigned>(uid));
    return 2;
  }
  tavonel::platform::VirtualCamFeed feed;
  if (!feed.open()) {
    std::printf("no camera\n");
    return 3;
  }
  std::printf("fed %s\n", feed.sectionName().c_str());
  std::fflush(stdout);
  tvcam_reader* reader = tvcam_open(nullptr);
  if (!reader) {
    std::printf("no reader\n");
    return 3;
  }
  std::vector<uint8_t> picture(16 * 16 * 4, static_cast<uint8_t>(shade)), seen(picture.size());
  bool told = false;
  for (;;) {
    feed.setFrameRate(30, 1);
    feed.writeFrame(picture.data(), 16, 16);
    tvcam_frame_info info{};
    if (!told && tvcam_read(reader, seen.data(), seen.size(), &info) == TVCAM_FRAME) {
      std::printf("saw %d\n", seen[0]);
      std::fflush(stdout);
      told = true;
    }
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, 20) > 0) {
      char b[64];
      if (::read(0, b, sizeof b) <= 0) break;
    }
  }
  tvcam_close(reader);
  feed.close();
  return 0;
}
