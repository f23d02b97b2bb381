// A test receiver over the project's own network video runtime: watches one source and tells what
// arrives, for the tests, the benchmark and trying the program's network outputs by hand.
//
//   tavonel-ndi-receiver --source NAME [--bgra] [--bandwidth high|low|audio] [--seconds S]
//
// NAME is a full source name ("MACHINE (stream)") or the stream name alone. Prints "found <name>",
// "video WxH <fourcc> N/D" whenever the picture's size or layout changes, "pixel B G R A" (BGRA
// receivers) or "pixel U Y V Y" for the centre of the first picture of each size, "audio RATE CHANNELS"
// for the first sound block, "lost" for a dropped connection, and at the end "frames N samples M".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ndi/ndi_abi.h"

extern "C" {
bool NDIlib_initialize(void);
void* NDIlib_find_create_v2(const NdiFindSettings*);
bool NDIlib_find_wait_for_sources(void*, uint32_t);
const NdiSourceDesc* NDIlib_find_get_current_sources(void*, uint32_t*);
void* NDIlib_recv_create_v3(const NdiRecvSettings*);
void NDIlib_recv_destroy(void*);
int32_t NDIlib_recv_capture_v2(void*, NdiVideoFrame*, NdiAudioFrame*, NdiMetadataFrame*, uint32_t);
void NDIlib_recv_free_video_v2(void*, const NdiVideoFrame*);
void NDIlib_recv_free_audio_v2(void*, const NdiAudioFrame*);
}

int main(int argc, char** argv) {
  std::string source, bandwidth = "high";
  bool bgra = false;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--source") source = next();
    else if (a == "--bandwidth") bandwidth = next();
    else if (a == "--seconds") seconds = std::atof(next());
    else if (a == "--bgra") bgra = true;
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
