#pragma once
// The program's network video outputs as a test sees them: the test receiver (tavonel-ndi-receiver)
// watching one stream announced in a private folder, dumping the newest picture it got as a PPM file,
// and that file read back as RGB; the receivers of one test as a set.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sys/process.h"

namespace ndi_test {

// An RGB picture the receiver dumped; empty while there is none (or it is being replaced).
struct DumpedPicture {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  bool read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(in >> magic >> w >> h >> max) || magic != "P6" || w <= 0 || h <= 0 || max != 255) return false;
    in.get();
    rgb.resize(static_cast<size_t>(w) * h * 3);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())));
  }
  // Whether the pixel at (x, y) is near the colour 0xRRGGBB: the pictures go through YUV, which leaves
  // colours a little off.
  bool is(float x, float y, uint32_t colour) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3];
    for (int k = 0; k < 3; ++k)
      if (std::abs(p[k] - static_cast<int>(colour >> (16 - 8 * k) & 0xff)) > 48) return false;
    return true;
  }
  int count(uint32_t colour) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += is(static_cast<float>(x), static_cast<float>(y), colour);
    return n;
  }
};

// A private announcement folder, for the program and the receivers of one test.
inline void makeAnnouncementFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// A receiver watching the stream `name` announced in `announcements`, dumping its pictures into `dump`.
inline auto watchStream(const std::filesystem::path& announcements, const std::string& name,
                        const std::filesystem::path& dump) {
  sys::SpawnOptions o{.out = sys::Stdio::Null, .err = sys::Stdio::Null,
                      .env = {{"TAVONEL_NDI_STANDIN_DIR", announcements.string()}}};
  return sys::spawn({sys::exeFolder() + "/tavonel-ndi-receiver", "--source", name, "--dump", dump.string()}, o);
}

// The receivers of one test, each watching a stream announced in the test's private folder. stop() ends
// them, before the test's folder goes; so does the end of the set.
struct StreamWatchers {
  std::filesystem::path announcements;
  std::vector<std::unique_ptr<sys::Child>> receivers;

  void open(const std::filesystem::path& folder) {
    announcements = folder;
    makeAnnouncementFolder(folder);
  }
  ::testing::AssertionResult watch(const std::string& name, const std::filesystem::path& dump) {
    auto c = watchStream(announcements, name, dump);
    if (!c) return ::testing::AssertionFailure() << c.error;
    receivers.push_back(std::move(*c));
    return ::testing::AssertionSuccess();
  }
  void stop() {
    for (auto& r : receivers) r->kill();
    receivers.clear();
  }
  ~StreamWatchers() { stop(); }
};

}  // namespace ndi_test
