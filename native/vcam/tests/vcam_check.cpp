// tavonel-vcam-check SECTION FRAMES TIMEOUT_MS
// Reads the virtual-camera section as a host would and prints one line per new frame:
// "frame N slot S WxH sum X rate A/B"; "stopped" once the feed ends after FRAMES frames were seen.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "vcam/tavonel_vcam.h"

int main(int argc, char** argv) {
  if (argc < 4) return 64;
  int want = std::atoi(argv[2]);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[3]));
  tvcam_reader* r = tvcam_open(argv[1]);
  if (!r) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<uint8_t> buf(1920 * 1080 * 4);
  int seen = 0;
  while (std::chrono::steady_clock::now() < until) {
    tvcam_frame_info info{};
    int st = tvcam_read(r, buf.data(), buf.size(), &info);
    if (st == TVCAM_FRAME) {
      uint32_t sum = 2166136261u;
      for (size_t i = 0; i < size_t(info.width) * info.height * 4; ++i) sum = (sum ^ buf[i]) * 16777619u;
      std::printf("frame %u slot %u %ux%u sum %u rate %u/%u\n", info.frame, info.slot, info.width, info.height, sum,
                  info.rate_num, info.rate_den);
      std::fflush(stdout);
      ++seen;
    } else if (st == TVCAM_STOPPED && seen >= want) {
      std::printf("stopped\n");
      tvcam_close(r);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  tvcam_close(r);
  return 2;
}
