#pragma once
// The engine's own H.264 encoder: takes a picture of the engine (RGBA at the input size, or NV12 at the
// encode size, as the outputs' routes give them), scales when the encode size differs and hands back
// Annex B bytes. It plays the GPU encoder's role: the hardware encoder names are tried first where this
// FFmpeg has them, and libx264 ends the candidate list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sys/result.h"

namespace media {
struct ShimEncoder;
}

namespace engine::output {

struct EncoderCandidate {
  const char* name;
  const char* options;
};

// The candidates in the order they are tried: TAVONEL_ENGINE_ENCODER naming one of them exactly picks
// that one alone; otherwise every hardware encoder in table order, then libx264.
std::vector<EncoderCandidate> encoder_candidates(const char* env);

class H264Encoder {
 public:
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  static sys::Result<std::unique_ptr<H264Encoder>> make(uint32_t in_w, uint32_t in_h, uint32_t enc_w, uint32_t enc_h,
                                                        uint32_t fps_num, uint32_t fps_den, uint64_t bitrate);

  // One picture's bytes (possibly none while the encoder fills its pipeline, or several pictures).
  sys::Result<std::vector<uint8_t>> encode_rgba(const std::vector<uint8_t>& rgba);
  sys::Result<std::vector<uint8_t>> encode_nv12(const std::vector<uint8_t>& nv12);
  sys::Result<std::vector<uint8_t>> flush();

  const std::string& name() const { return name_; }
  uint32_t encode_width() const { return enc_w_; }
  uint32_t encode_height() const { return enc_h_; }
  uint32_t input_width() const { return in_w_; }
  uint32_t input_height() const { return in_h_; }

 private:
  H264Encoder() = default;
  sys::Result<std::vector<uint8_t>> collect(int sent, const char* what);
  media::ShimEncoder* enc_ = nullptr;
  std::string name_;
  uint32_t in_w_ = 0, in_h_ = 0, enc_w_ = 0, enc_h_ = 0;
  std::vector<uint8_t> nv12_;  // an RGBA picture converted, kept between pictures
};

// The size fitted into 1920 x 1080 (even, at least 16) for a picture that is larger.
std::pair<uint32_t, uint32_t> fit_1080(uint32_t w, uint32_t h);

// Opens at the asked size and, when that fails above 1920 x 1080, at the fitted size with the scaler.
sys::Result<std::unique_ptr<H264Encoder>> open_encoder(uint32_t w, uint32_t h, uint32_t fps_num, uint32_t fps_den,
                                                       uint64_t bitrate);

}  // namespace engine::output
