// Feeds whole files to the engine's file reader: open (as a file and as a live input), probe, read,
// decode pictures and sound, seek and read again. Whatever a file holds must never crash the engine.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "media/decoder.h"

namespace {

void drive(const std::string& path, bool live) {
  char err[256];
  uint32_t w = 0, h = 0;
  media::ShimDecoder* d = media::shim_decoder_open(path.c_str(), nullptr, nullptr, live, true, nullptr, &w, &h, err,
                                                   sizeof err);
  if (!d) return;
  if (!live) media::shim_decoder_probe(d);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      int r = media::shim_decoder_read_packet(d);
      if (r == 1) {
        if (media::shim_decoder_queue_packet(d) < 0) media::shim_decoder_send_packet(d, 1);
        media::shim_decoder_send_queued(d);
      } else if (r == 2) {
        media::shim_decoder_send_packet(d, 2);
      } else {
        media::shim_decoder_drain_video(d);
        media::shim_decoder_send_packet(d, 2);
      }
      media::ShimPicture pic;
      double t;
      int v;
      while ((v = media::shim_decoder_receive_video(d, &pic, &t)) > 0) {
        // Touch the picture's corners as a reader copying it would.
        volatile uint8_t sink = 0;
        if (pic.width && pic.height) {
          sink = pic.data[0][0];
          int bytes = pic.format == media::kPictureP010 && pic.planes > 1 ? 2 : 1;
          sink = pic.data[0][static_cast<size_t>(pic.height - 1) * static_cast<size_t>(pic.stride[0]) +
                             static_cast<size_t>(pic.width) * bytes - 1];
        }
        (void)sink;
        media::shim_decoder_release_video(d);
      }
      const float* s;
      int n;
      while (media::shim_decoder_receive_audio(d, &s, &n, &t) == 1) {
        volatile float f = n > 0 ? s[2 * n - 1] : 0;
        (void)f;
      }
      if (r < 0) break;
    }
    media::shim_decoder_seek(d, round == 0 ? 0.5 : 0);
  }
  media::shim_decoder_free(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("tavonel-media-fuzz-" + std::to_string(getpid()))).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  drive(path, false);
  drive(path, true);
  return 0;
}
