// Feeds what a network video sender sends to the runtime's receiver over a real connection on
// 127.0.0.1: a sender of this harness is announced in a private folder, takes the receiver's opening
// with the announced token, welcomes it (PTZ from the input's first byte) and sends the rest of the
// input as its messages (pictures, pictures in a shared ring, sound), then ends the connection. The
// receiver is read through the entry points the program uses until the connection is reported lost.
// Beyond the sanitizers it checks that every picture and sound block handed out is whole and of a
// size the runtime allows.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ndi/runtime_entries.h"
#include "sys/tests/loopback.h"
#include "sys/tests/fuzz_check.h"

namespace {

constexpr const char* kName = "FUZZ-PC (Fuzz Sender)";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

void check(bool ok, const char* what) { systest::fuzzCheck("ndi_receiver_fuzz", ok, what); }

// The stand-in sender, announced in a private folder: it takes the receiver's opening (hello and
// token), welcomes it (PTZ from the input's first byte) and sends the rest of the input.
systest::InputServer& sender() {
  static systest::InputServer* s = [] {
    std::string folder = systest::fuzzScratchFolder("tavonel-ndi-fuzz").string();
    ::setenv("TAVONEL_NDI_STANDIN_DIR", folder.c_str(), 1);
    auto* srv = new systest::InputServer([](int fd, const std::string& input) {
      if (!systest::readAndDrop(fd, 12 + 32) || input.empty()) return;
      const uint32_t welcome[2] = {0x574e5654, static_cast<uint32_t>(input[0] & 1)};
      std::string out(reinterpret_cast<const char*>(welcome), sizeof welcome);
      out.append(input, 1, std::string::npos);
      systest::sendEverything(fd, out);
    }, 3);
    const std::string file = folder + "/fuzz-" + std::to_string(::getpid()) + ".src";
    std::ofstream(file) << kName << "\n127.0.0.1:" << srv->port() << "\n" << kToken << "\n";
    ::chmod(file.c_str(), 0600);
    if (!NDIlib_initialize()) std::abort();
    return srv;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  sender().setInput(std::string(reinterpret_cast<const char*>(data), size));
  const int32_t colour = data[0] & 2 ? kNdiColourBgrxBgra : kNdiColourUyvyBgra;
  const NdiRecvSettings settings{{kName, nullptr}, colour, kNdiBandwidthHighest, false, "Fuzz"};
  void* r = NDIlib_recv_create_v3(&settings);
  check(r != nullptr, "a receiver is made");
  for (int idle = 0; idle < 3;) {
    NdiVideoFrame v{};
    NdiAudioFrame a{};
    const int32_t kind = NDIlib_recv_capture_v2(r, &v, &a, nullptr, 2000);
    if (kind == kNdiFrameError) break;
    if (kind == kNdiFrameNone) {
      ++idle;
      continue;
    }
    if (kind == kNdiFrameVideo) {
      check(v.data && v.width > 0 && v.height > 0 && v.width <= 16384 && v.height <= 16384, "a picture is whole");
      const int32_t bpp = v.fourcc == kNdiFourccUyvy ? 2 : 4;
      check(v.lineStride == v.width * bpp, "a picture's rows are packed");
      volatile uint8_t last = v.data[static_cast<size_t>(v.lineStride) * v.height - 1];
      (void)last;
      NDIlib_recv_free_video_v2(r, &v);
    } else if (kind == kNdiFrameAudio) {
      check(a.data && a.channels > 0 && a.channels <= 64 && a.samples > 0, "a sound block is whole");
      volatile float last = a.data[static_cast<size_t>(a.channels) * a.samples - 1];
      (void)last;
      NDIlib_recv_free_audio_v2(r, &a);
    }
    if (NDIlib_recv_ptz_is_supported(r)) NDIlib_recv_ptz_zoom_speed(r, 0.5f);
  }
  NDIlib_recv_destroy(r);
  return 0;
}
