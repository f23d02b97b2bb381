#pragma once
// Our Matroska stream of uncompressed pictures, for the ffmpeg that encodes an output on the raw route:
// one video track ("V_UNCOMPRESSED", NV12 or RGBA by its FourCC) whose pictures each carry their time on
// the output's clock, in a cluster of their own. A picture is shown until the next one's time, so an
// ffmpeg that cannot take every picture of the clock is given fewer of them, and its file still keeps
// the show's time and meets its sound where the show did. The track's default duration is one frame
// period, which gives ffmpeg the show's frame rate and the last picture its length.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::output {

class RawMkv {
 public:
  enum class Pixels { Nv12, Rgba };
  RawMkv(uint32_t width, uint32_t height, Pixels pixels, uint32_t fps_num, uint32_t fps_den);
  // The stream's head (its one track), appended to `out`; it goes first, before any picture.
  void stream_head(std::vector<uint8_t>& out) const;
  // The bytes that go before a picture of `bytes` bytes shown `time_us` microseconds after the clock's
  // start, appended to `out`: its cluster's and its block's heads. The picture's own bytes follow them.
  void picture_head(size_t bytes, uint64_t time_us, std::vector<uint8_t>& out) const;
  // The size of one picture.
  size_t picture_bytes() const;

 private:
  uint32_t width_, height_;
  Pixels pixels_;
  uint64_t frame_ns_;
};

}  // namespace engine::output
