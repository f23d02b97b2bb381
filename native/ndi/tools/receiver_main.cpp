// A test receiver over the project's own network video runtime: watches one source and tells what
// arrives, for the tests, the benchmark and trying the program's network outputs by hand.
//
//   tavonel-ndi-receiver --source NAME [--bgra] [--bandwidth high|low|audio] [--seconds S] [--dump FILE]
//
// NAME is a full source name ("MACHINE (stream)") or the stream name alone. Prints "found <name>",
// "video WxH <fourcc> N/D" whenever the picture's size or layout changes, "pixel B G R A" (BGRA
// receivers) or "pixel U Y V Y" for the centre of the first picture of each size, "audio RATE CHANNELS"
// for the first sound block, "lost" for a dropped connection, and at the end "frames N samples M".
// With --dump, the newest picture is written to FILE as a binary PPM (8-bit RGB) about five times a
// second, whole each time (written beside it and renamed over it), for looking at what a source sends.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ndi/runtime_entries.h"

namespace {

uint8_t clamped(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// The picture as RGB rows into `path`: BGRA/BGRX as it is, UYVY from HD studio-range YUV (BT.709).
bool dumpPicture(const NdiVideoFrame& v, const std::string& path) {
  const bool uyvy = v.fourcc == kNdiFourccUyvy;
  const int stride = v.lineStride > 0 ? v.lineStride : v.width * (uyvy ? 2 : 4);
  if (!v.data || v.width <= 0 || v.height <= 0) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(v.width) * v.height * 3);
  for (int y = 0; y < v.height; ++y) {
    const uint8_t* row = v.data + static_cast<size_t>(y) * stride;
    uint8_t* out = &rgb[static_cast<size_t>(y) * v.width * 3];
    for (int x = 0; x < v.width; ++x, out += 3) {
      if (!uyvy) {
        const uint8_t* p = row + static_cast<size_t>(x) * 4;
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
        continue;
      }
      const uint8_t* pair = row + static_cast<size_t>(x / 2) * 4;
      const double Y = 1.164 * (pair[x % 2 ? 3 : 1] - 16), U = pair[0] - 128.0, V = pair[2] - 128.0;
      out[0] = clamped(Y + 1.793 * V);
      out[1] = clamped(Y - 0.213 * U - 0.533 * V);
      out[2] = clamped(Y + 2.112 * U);
    }
  }
  const std::string part = path + ".part";
  {
    std::ofstream f(part, std::ios::binary | std::ios::trunc);
    f << "P6\n" << v.width << " " << v.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    if (!f) return false;
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, bandwidth = "high", dump;
  bool bgra = false;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--source") source = next();
    else if (a == "--bandwidth") bandwidth = next();
    else if (a == "--seconds") seconds = std::atof(next());
    else if (a == "--bgra") bgra = true;
    else if (a == "--dump") dump = next();
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (source.empty() || !NDIlib_initialize()) return 2;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  // The source is looked for until it shows up (or the time runs out).
  NdiFindSettings fs{true, nullptr, nullptr};
  void* finder = NDIlib_find_create_v2(&fs);
  std::string full, url;
  while (full.empty() && (seconds <= 0 || elapsed() < seconds)) {
    uint32_t n = 0;
    const NdiSourceDesc* list = NDIlib_find_get_current_sources(finder, &n);
    for (uint32_t i = 0; i < n; ++i) {
      const std::string name = list[i].name ? list[i].name : "";
      if (name == source || (name.size() > source.size() + 3 &&
                             name.compare(name.size() - source.size() - 1, source.size(), source) == 0 &&
                             name.compare(name.size() - source.size() - 3, 2, " (") == 0)) {
        full = name;
        url = list[i].url ? list[i].url : "";
      }
    }
    if (full.empty()) NDIlib_find_wait_for_sources(finder, 200);
  }
  if (full.empty()) return 1;
  std::printf("found %s\n", full.c_str());
  std::fflush(stdout);
  NdiRecvSettings rs{{full.c_str(), url.c_str()}, bgra ? kNdiColourBgrxBgra : kNdiColourUyvyBgra,
                     bandwidth == "audio" ? kNdiBandwidthAudioOnly : bandwidth == "low" ? kNdiBandwidthLowest
                                                                                          : kNdiBandwidthHighest,
                     false, "Test Receiver"};
  void* recv = NDIlib_recv_create_v3(&rs);
  if (!recv) return 1;
  int lastW = 0, lastH = 0;
  uint32_t lastCode = 0;
  int64_t frames = 0, samples = 0;
  bool heard = false;
  double lastDump = -1;
  while (seconds <= 0 || elapsed() < seconds) {
    NdiVideoFrame v{};
    NdiAudioFrame a{};
    const int32_t kind = NDIlib_recv_capture_v2(recv, &v, &a, nullptr, 200);
    if (kind == kNdiFrameVideo) {
      ++frames;
      if (v.width != lastW || v.height != lastH || v.fourcc != lastCode) {
        lastW = v.width;
        lastH = v.height;
        lastCode = v.fourcc;
        char code[5] = {static_cast<char>(v.fourcc), static_cast<char>(v.fourcc >> 8),
                        static_cast<char>(v.fourcc >> 16), static_cast<char>(v.fourcc >> 24), 0};
        std::printf("video %dx%d %s %d/%d\n", v.width, v.height, code, v.rateN, v.rateD);
        const bool four = v.fourcc != kNdiFourccUyvy;
        const int stride = v.lineStride > 0 ? v.lineStride : v.width * (four ? 4 : 2);
        const uint8_t* p = v.data + static_cast<size_t>(v.height / 2) * stride + (v.width / 2 & ~1) * (four ? 4 : 2);
        std::printf("pixel %d %d %d %d\n", p[0], p[1], p[2], p[3]);
        std::fflush(stdout);
      }
      if (!dump.empty() && (lastDump < 0 || elapsed() - lastDump >= 0.2) && dumpPicture(v, dump)) lastDump = elapsed();
      NDIlib_recv_free_video_v2(recv, &v);
    } else if (kind == kNdiFrameAudio) {
      samples += a.samples;
      if (!heard) {
        heard = true;
        std::printf("audio %d %d\n", a.sampleRate, a.channels);
        std::fflush(stdout);
      }
      NDIlib_recv_free_audio_v2(recv, &a);
    } else if (kind == kNdiFrameError) {
      std::printf("lost\n");
      std::fflush(stdout);
    }
  }
  std::printf("frames %lld samples %lld\n", static_cast<long long>(frames), static_cast<long long>(samples));
  std::fflush(stdout);
  NDIlib_recv_destroy(recv);
  return 0;
}
