#pragma once
// Pictures that repeat the one before them without an encode. A shared encode that cannot encode every
// picture of the show's clock in time still gives every slot a picture: the slots it had no time for get
// a P picture whose every macroblock is skipped, a copy of the picture before it that costs a few bytes
// and no encoding. Such a picture needs the stream to reference only the picture just before it (one
// reference frame, picture order from frame numbers, progressive frames), which the live libx264 encode
// is opened for; a stream of other parameter sets gets no repeats (`can_repeat` false) and its encoder
// repeats the picture the usual way.
//
// The repeat is a reference picture (the encoder's next picture predicts from it, and it is the same
// picture as the one the encoder predicts from), so the encoder's own frame numbers are moved on by the
// repeats since the last IDR picture. Its slices use a picture parameter set of our own (CAVLC, one
// reference, no weighted prediction), sent after the encoder's parameter sets wherever they appear, so a
// muxer or a decoder that starts at any key frame has it.
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::output {

class RepeatPictures {
 public:
  // One access unit as the encoder made it (Annex B), in decoding order; returns what goes out in its place.
  std::vector<uint8_t> pass(const std::vector<uint8_t>& au);
  // An access unit that shows the last picture passed again; none when the stream cannot carry one or no
  // picture has passed yet.
  std::optional<std::vector<uint8_t>> repeat();
  // Whether the stream's parameter sets, as far as they have passed, allow repeats.
  bool can_repeat() const { return sps_ok_ && pps_id_ >= 0 && picture_; }

 private:
  bool sps_ok_ = false, picture_ = false;
  int pps_id_ = -1;  // ours; -1 until the encoder's picture parameter set has passed
  uint32_t log2_max_frame_num_ = 4, mbs_ = 0;
  uint32_t last_frame_num_ = 0, repeats_ = 0;  // repeats since the last IDR picture
  std::vector<uint8_t> our_pps_;               // with its start code
};

// Bit-level pieces, for the tests.
namespace h264 {
// The RBSP of a NAL unit's payload (emulation prevention bytes taken out) and back.
std::vector<uint8_t> unescape(const uint8_t* p, size_t n);
std::vector<uint8_t> escape(const std::vector<uint8_t>& rbsp);
// The sequence and picture parameter sets of an access unit, as they are, one after the other.
std::vector<uint8_t> parameter_sets(const std::vector<uint8_t>& au);
}  // namespace h264

}  // namespace engine::output
