// A test sender over the project's own network video runtime: one source with a plain colour picture
// and a tone, for the tests, the benchmark and trying the program by hand.
//
//   tavonel-ndi-sender [--name STREAM] [--machine NAME] [--size WxH] [--rate N/D] [--colour RRGGBB]
//                      [--bgra] [--audio-rate HZ] [--audio-block SAMPLES] [--audio-channels N]
//                      [--ptz] [--seconds S]
//
// Prints "ready <full name>" once the source is announced, "connections N" whenever the count changes
// and "ptz <command>" for every PTZ command a receiver sends, each line flushed. A line "size WxH" on its
// input changes the picture's size from the next frame on (answered "size WxH"): a test changes it once
// it has seen what it needs of the first size, however long a busy machine took to get there.
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <vector>

#include "ndi/runtime_entries.h"

namespace {

bool parseSize(const char* text, int& w, int& h) { return std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0; }

// BT.709 limited range.
void fillUyvy(std::vector<uint8_t>& out, int w, int h, int r, int g, int b) {
  const double y = 16 + (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219.0 / 255.0;
  const double u = 128 + (-0.1146 * r - 0.3854 * g + 0.5 * b) * 224.0 / 255.0;
  const double v = 128 + (0.5 * r - 0.4542 * g - 0.0458 * b) * 224.0 / 255.0;
  out.resize(static_cast<size_t>(w) * h * 2);
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    out[i] = static_cast<uint8_t>(std::lround(u));
    out[i + 1] = out[i + 3] = static_cast<uint8_t>(std::lround(y));
    out[i + 2] = static_cast<uint8_t>(std::lround(v));
  }
}

void fillBgra(std::vector<uint8_t>& out, int w, int h, int r, int g, int b) {
  out.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    out[i] = static_cast<uint8_t>(b);
    out[i + 1] = static_cast<uint8_t>(g);
    out[i + 2] = static_cast<uint8_t>(r);
    out[i + 3] = 255;
  }
}

// Whole lines that have come on standard input, read without waiting (the loop is paced by the frames).
class Input {
 public:
  std::vector<std::string> take() {
    std::vector<std::string> out;
    pollfd p{0, POLLIN, 0};
    while (open_ && ::poll(&p, 1, 0) > 0) {
      char buf[256];
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) {
        open_ = false;
        break;
      }
      pending_.append(buf, static_cast<size_t>(n));
    }
    for (size_t nl; (nl = pending_.find('\n')) != std::string::npos; pending_.erase(0, nl + 1))
      out.push_back(pending_.substr(0, nl));
    return out;
  }

 private:
  bool open_ = true;
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string name = "Test Sender";
  int w = 640, h = 360, rateN = 30, rateD = 1, audioRate = 48000, block = 1024, channels = 2;
  unsigned colour = 0x2060c0;
  bool bgra = false;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    auto take = [&] { return next ? (++i, next) : ""; };
    if (a == "--name") name = take();
    else if (a == "--machine") setenv("TAVONEL_NDI_STANDIN_MACHINE", take(), 1);
    else if (a == "--size") { if (!parseSize(take(), w, h)) return 2; }
    else if (a == "--rate") { if (std::sscanf(take(), "%d/%d", &rateN, &rateD) != 2) return 2; }
    else if (a == "--colour") colour = static_cast<unsigned>(std::strtoul(take(), nullptr, 16));
    else if (a == "--bgra") bgra = true;
    else if (a == "--audio-rate") audioRate = std::atoi(take());
    else if (a == "--audio-block") block = std::max(1, std::atoi(take()));
    else if (a == "--audio-channels") channels = std::max(1, std::min(8, std::atoi(take())));
    else if (a == "--ptz") setenv("TAVONEL_NDI_STANDIN_PTZ", "1", 1);
    else if (a == "--seconds") seconds = std::atof(take());
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!NDIlib_initialize()) return 1;
  NdiSendSettings settings{name.c_str(), nullptr, true, false};
  void* sender = NDIlib_send_create(&settings);
  if (!sender) {
    std::fprintf(stderr, "the source could not be made\n");
    return 1;
  }
  const int r = (colour >> 16) & 255, g = (colour >> 8) & 255, b = colour & 255;
  std::vector<uint8_t> picture;
  auto paint = [&] { bgra ? fillBgra(picture, w, h, r, g, b) : fillUyvy(picture, w, h, r, g, b); };
  paint();
  char machine[256] = {};
  if (const char* m = std::getenv("TAVONEL_NDI_STANDIN_MACHINE")) std::snprintf(machine, sizeof machine, "%s", m);
  std::printf("ready %s\n", name.c_str());
  std::fflush(stdout);

  Input input;
  const auto start = std::chrono::steady_clock::now();
  int64_t samplesSent = 0;
  double phase = 0;
  std::vector<float> planes;
  int lastConnections = -1;
  char line[256];
  for (;;) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0 && t >= seconds) break;
    for (const std::string& said : input.take()) {
      int nw = 0, nh = 0;
      if (said.rfind("size ", 0) != 0 || !parseSize(said.c_str() + 5, nw, nh)) continue;
      w = nw;
      h = nh;
      paint();
      std::printf("size %dx%d\n", w, h);
      std::fflush(stdout);
    }
    NdiVideoFrame v{w, h, bgra ? static_cast<uint32_t>(kNdiFourccBgra) : static_cast<uint32_t>(kNdiFourccUyvy), rateN,
                    rateD, 0.f, kNdiProgressive, TVNDI_SYNTHESIZE_TIMECODE, picture.data(), w * (bgra ? 4 : 2),
                    nullptr, 0};
    NDIlib_send_send_video_v2(sender, &v);  // clocked: paces the loop to the frame rate
    if (audioRate > 0) {
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      while (samplesSent + block <= static_cast<int64_t>(now * audioRate)) {
        planes.assign(static_cast<size_t>(block) * channels, 0.f);
        for (int i = 0; i < block; ++i) {
          const float s = static_cast<float>(0.5 * std::sin(phase));
          phase += 2 * M_PI * 440.0 / audioRate;
          for (int c = 0; c < channels; ++c) planes[static_cast<size_t>(c) * block + i] = s;
        }
        NdiAudioFrame af{audioRate, channels, block, TVNDI_SYNTHESIZE_TIMECODE, planes.data(), block * 4, nullptr, 0};
        NDIlib_send_send_audio_v2(sender, &af);
        samplesSent += block;
      }
    }
    const int n = NDIlib_send_get_no_connections(sender, 0);
    if (n != lastConnections) {
      lastConnections = n;
      std::printf("connections %d\n", n);
      std::fflush(stdout);
    }
    while (tvndi_send_take_ptz(sender, line, sizeof line) > 0) {
      std::printf("ptz %s\n", line);
      std::fflush(stdout);
    }
  }
  NDIlib_send_destroy(sender);
  return 0;
}
