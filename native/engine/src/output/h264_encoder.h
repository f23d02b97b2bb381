#pragma once
// The engine's own H.264 encoder: takes a picture of the engine (RGBA at the input size, or NV12 at the
// encode size, as the outputs' routes give them), scales when the encode size differs and hands back
// Annex B bytes. It plays the GPU encoder's role: the hardware encoder names are tried first where this
// FFmpeg has them, and libx264 ends the candidate list.
#include <cstdint>
#include <deque>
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

// How an output asks to be encoded, as far as the engine's own encoder takes it from its arguments
// (the first "-c:v", "-preset", "-tune", "-profile:v", "-g", "-b:v", "-maxrate", "-bufsize").
struct EncodeSettings {
  std::string codec;                  // a GPU encoder's name stands for the whole candidate list
  std::string preset, tune, profile;  // libx264's; empty when not given
  uint64_t bitrate = 6000000, maxrate = 0, bufsize = 0;  // 0: the bit rate, one second of it
  uint32_t gop = 0;                   // pictures from one key picture to the next; 0: two seconds
  bool software() const { return codec == "libx264"; }
  // What outputs must have alike to share one encode: all but the rates, which the running encode keeps.
  std::string share_key() const;
};
EncodeSettings encode_settings(const std::vector<std::string>& encode);

// The libx264 presets a shared encode steps through when it cannot keep up: the asked one (veryfast when
// none), then each of veryfast, superfast and ultrafast that is faster.
std::vector<std::string> preset_ladder(const std::string& asked);
// libx264's options at `rung` of the ladder. Every rung keeps what shows in the stream's parameter sets as
// the asked preset has it (entropy coder, 8x8 transform, weighted prediction), with one reference frame,
// so a stream whose encode steps faster keeps the parameter sets its muxers and viewers started with, and
// a repeated picture is all the next picture predicts from.
std::string x264_options(const EncodeSettings& s, size_t rung);

class H264Encoder {
 public:
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  static sys::Result<std::unique_ptr<H264Encoder>> make(uint32_t in_w, uint32_t in_h, uint32_t enc_w, uint32_t enc_h,
                                                        uint32_t fps_num, uint32_t fps_den, uint64_t bitrate);
  // libx264 alone, with `options` (x264_options).
  static sys::Result<std::unique_ptr<H264Encoder>> make_x264(uint32_t in_w, uint32_t in_h, uint32_t enc_w,
                                                             uint32_t enc_h, uint32_t fps_num, uint32_t fps_den,
                                                             uint64_t bitrate, const std::string& options);

  // One picture for the slot `slot` of the encode's clock, a key picture when asked; what comes out is
  // each picture's bytes with the slot it was given for (the encoder may hand pictures back later than
  // it takes them, never out of order).
  struct Packet {
    uint64_t slot = 0;
    std::vector<uint8_t> bytes;
  };
  sys::Result<std::vector<Packet>> encode(const std::vector<uint8_t>& picture, uint64_t slot, bool key);
  // The pictures still inside, at the end of the input.
  sys::Result<std::vector<Packet>> drain();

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
  static sys::Result<std::unique_ptr<H264Encoder>> open(const std::vector<EncoderCandidate>& candidates,
                                                        uint32_t in_w, uint32_t in_h, uint32_t enc_w, uint32_t enc_h,
                                                        uint32_t fps_num, uint32_t fps_den, uint64_t bitrate);
  sys::Result<std::vector<uint8_t>> collect(int sent, const char* what);
  sys::Result<std::vector<Packet>> collect_packets(int sent);
  int send(const std::vector<uint8_t>& picture, bool key);
  media::ShimEncoder* enc_ = nullptr;
  std::deque<uint64_t> slots_;  // the slots of the pictures taken and not yet handed back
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
