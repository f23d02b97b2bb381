/*
 * Walks an H.264 byte stream one access unit at a time and keeps just enough state to slip in P
 * pictures made only of skipped macroblocks. `pass` splits the unit into NAL units, learns the
 * picture size and frame number width from the SPS, adds a PPS of its own after each readable one,
 * and renumbers slices that follow repeats. `repeat` builds a picture from that state and advances
 * the same counters, so both must be called in the order their results go out. The bit reader and
 * writer work on payloads without emulation prevention bytes; `unescape` and `escape` convert at
 * the edges.
 */
#include "output/repeat_pictures.h"

#include <cstddef>

namespace engine::output {

namespace h264 {

// Drops a 3 that follows two zero bytes: 00 00 03 01 becomes 00 00 01. The zero count restarts
// after the dropped byte, so in 00 00 03 00 00 03 both 3s go.
std::vector<uint8_t> unescape(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (zeros >= 2 && p[i] == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(p[i]);
    zeros = p[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::vector<uint8_t> escape(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  out.reserve(rbsp.size() + rbsp.size() / 64 + 2);
  int zeros = 0;
  for (uint8_t b : rbsp) {
    // After two zeros, a byte of 0 to 3 would read as a start code or as an escape, so a 3 goes in
    // front: 00 00 01 becomes 00 00 03 01, while 00 00 04 stays as it is.
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  // A NAL unit never ends in a zero byte (the cabac_zero_words a slice may end with are written 00 00 03).
  if (!out.empty() && out.back() == 0) out.push_back(3);
  return out;
}

}  // namespace h264

namespace {

// Reads bits from the highest of each byte down. It keeps a reference, so the buffer must outlive
// it. Reading past the end yields zeros and parks the position one bit beyond the end, so `ok`
// stays false and callers can check once after several reads.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& b) : b_(b) {}
  bool ok() const { return pos_ <= b_.size() * 8; }
  size_t pos() const { return pos_; }
  uint32_t bit() {
    if (pos_ >= b_.size() * 8) {
      pos_ = b_.size() * 8 + 1;
      return 0;
    }
    uint32_t v = (b_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return v;
  }
  uint32_t bits(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // Exp-Golomb: n leading zeros, a one, then n more bits. 00110 has two zeros, so the value is 3 +
  // 2 = 5.
  uint32_t ue() {
    uint32_t zeros = 0;
    while (bit() == 0 && ok() && zeros < 32) ++zeros;
    if (zeros >= 32) return 0;
    return ((1u << zeros) - 1) + bits(zeros);
  }
  // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2.
  int32_t se() {
    const uint32_t k = ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

class BitWriter {
 public:
  void bit(uint32_t v) {
    if (n_ % 8 == 0) b_.push_back(0);
    if (v & 1) b_.back() |= static_cast<uint8_t>(0x80 >> (n_ % 8));
    ++n_;
  }
  void bits(uint32_t v, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) bit(v >> i);
  }
  void ue(uint32_t v) {
    // Widened to 64 bits so that adding one to the largest 32-bit value does not wrap to zero. For
    // 5, x is 6 and len is 2: two zeros, then 110.
    const uint64_t x = static_cast<uint64_t>(v) + 1;
    uint32_t len = 0;
    while ((x >> len) > 1) ++len;
    bits(0, len);
    for (uint32_t i = len + 1; i-- > 0;) bit(static_cast<uint32_t>(x >> i));
  }
  void se(int32_t v) { ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * int64_t(v))); }
  // The stop bit and the zero bits to the byte's end.
  std::vector<uint8_t> finish() {
    bit(1);
    while (n_ % 8) bit(0);
    return std::move(b_);
  }

 private:
  std::vector<uint8_t> b_;
  size_t n_ = 0;
};

struct Nal {
  size_t start;    // at its start code
  size_t payload;  // the byte after the NAL header
  size_t end;
  int type;
};

// Finds three- and four-byte start codes. A unit's end is known only when the next one is found,
// so each entry first runs to the buffer's end and is then cut back.
std::vector<Nal> nals_of(const std::vector<uint8_t>& b) {
  std::vector<Nal> out;
  for (size_t i = 0; i + 3 <= b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      // A zero just before 00 00 01 counts as part of this start code, not as the last byte of the
      // unit before.
      const size_t start = (i > 0 && b[i - 1] == 0) ? i - 1 : i;
      if (!out.empty()) out.back().end = start;
      const int type = i + 3 < b.size() ? b[i + 3] & 0x1F : -1;
      out.push_back({start, i + 4, b.size(), type});
      i += 2;
    }
  }
  return out;
}

// Profiles whose SPS carries chroma format, bit depths and scaling lists before the frame number
// width. `read_sps` must step over these, or every later field would be read from the wrong bit.
bool has_chroma_format(uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

// The values are thrown away; only the reader's position matters. Once `next` is 0 the rest of the
// list has no deltas in the stream, so reading must stop there.
void skip_scaling_list(BitReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + r.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

struct SpsInfo {
  bool repeatable = false;
  uint32_t log2_max_frame_num = 4, mbs = 0;
};

SpsInfo read_sps(const std::vector<uint8_t>& rbsp) {
  SpsInfo s;
  BitReader r(rbsp);
  const uint32_t profile = r.bits(8);
  r.bits(16);  // constraint flags, level
  r.ue();      // seq_parameter_set_id
  bool separate_planes = false;
  if (has_chroma_format(profile)) {
    const uint32_t chroma = r.ue();
    if (chroma == 3) separate_planes = r.bit();
    r.ue();
    r.ue();
    r.bit();
    if (r.bit()) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i)
        if (r.bit()) skip_scaling_list(r, i < 6 ? 16 : 64);
    }
  }
  s.log2_max_frame_num = r.ue() + 4;
  const uint32_t poc_type = r.ue();
  if (poc_type == 0) {
    r.ue();
  } else if (poc_type == 1) {
    r.bit();
    r.se();
    r.se();
    const uint32_t cycle = r.ue();
    for (uint32_t i = 0; i < cycle && r.ok(); ++i) r.se();
  }
  const uint32_t refs = r.ue();
  r.bit();  // gaps_in_frame_num_value_allowed_flag
  const uint32_t w = r.ue() + 1, h = r.ue() + 1;
  const bool frames_only = r.bit();
  // Counts whole macroblocks, cropping ignored: 120 by 68 gives 8160. It equals the picture's
  // macroblocks only for frame-only streams, which the next line requires.
  s.mbs = w * h;
  s.repeatable = r.ok() && poc_type == 2 && refs == 1 && frames_only && !separate_planes && s.log2_max_frame_num <= 16;
  return s;
}

}  // namespace

std::vector<uint8_t> h264::parameter_sets(const std::vector<uint8_t>& au) {
  std::vector<uint8_t> out;
  for (const Nal& n : nals_of(au))
    if (n.type == 7 || n.type == 8) out.insert(out.end(), au.begin() + long(n.start), au.begin() + long(n.end));
  return out;
}

std::vector<uint8_t> RepeatPictures::pass(const std::vector<uint8_t>& au) {
  const auto nals = nals_of(au);
  std::vector<uint8_t> out;
  out.reserve(au.size() + our_pps_.size() + 8);
  out.insert(out.end(), au.begin(), au.begin() + static_cast<std::ptrdiff_t>(nals.empty() ? au.size() : nals[0].start));
  bool picture_counted = false;
  for (size_t k = 0; k < nals.size(); ++k) {
    const Nal& n = nals[k];
    const auto from = au.begin() + static_cast<std::ptrdiff_t>(n.start), to = au.begin() + static_cast<std::ptrdiff_t>(n.end);
    // A start code with no header byte after it, at the buffer's end or right before another one,
    // has its payload beyond its end. It is copied as it is, because the length below would wrap
    // around.
    if (n.payload > n.end) {
      out.insert(out.end(), from, to);
      continue;
    }
    const uint8_t* p = au.data() + n.payload;
    const size_t len = n.end - n.payload;
    if (n.type == 7) {
      const SpsInfo s = read_sps(h264::unescape(p, len));
      sps_ok_ = s.repeatable;
      log2_max_frame_num_ = s.log2_max_frame_num;
      mbs_ = s.mbs;
      out.insert(out.end(), from, to);
    } else if (n.type == 8) {
      out.insert(out.end(), from, to);
      const auto rbsp = h264::unescape(p, len);
      BitReader r(rbsp);
      const uint32_t theirs = r.ue(), sps_id = r.ue();
      if (!r.ok()) continue;
      // An id other than the one just read, so our set does not replace it in the decoder.
      pps_id_ = theirs == 0 ? 1 : 0;
      BitWriter w;
      w.ue(static_cast<uint32_t>(pps_id_));
      w.ue(sps_id);
      w.bit(0);  // entropy_coding_mode_flag: CAVLC, so a run of skipped macroblocks is one number
      w.bit(0);  // bottom_field_pic_order_in_frame_present_flag
      w.ue(0);   // num_slice_groups_minus1
      w.ue(0);   // num_ref_idx_l0_default_active_minus1
      w.ue(0);   // num_ref_idx_l1_default_active_minus1
      w.bit(0);  // weighted_pred_flag
      w.bits(0, 2);
      w.se(0);   // pic_init_qp_minus26
      w.se(0);   // pic_init_qs_minus26
      w.se(0);   // chroma_qp_index_offset
      // With this flag set a slice header carries disable_deblocking_filter_idc, which `repeat`
      // writes. The fields here and the slice header there must be changed together.
      w.bit(1);  // deblocking_filter_control_present_flag
      w.bit(0);  // constrained_intra_pred_flag
      w.bit(0);  // redundant_pic_cnt_present_flag
      our_pps_ = {0, 0, 0, 1, 0x68};
      const auto body = h264::escape(w.finish());
      our_pps_.insert(our_pps_.end(), body.begin(), body.end());
      // Ours goes right after the encoder's, wherever the encoder repeats its parameter sets.
      out.insert(out.end(), our_pps_.begin(), our_pps_.end());
    } else if (n.type == 5) {
      // An IDR picture restarts frame numbers at 0, so the shift from earlier repeats no longer
      // applies.
      repeats_ = 0;
      last_frame_num_ = 0;
      picture_ = true;
      out.insert(out.end(), from, to);
    } else if (n.type == 1) {
      picture_ = true;
      // With nothing to shift, the slice goes out byte for byte and only its frame number is
      // noted. The slices of one picture share that number, so the first is enough, and its first
      // 16 bytes are unescaped rather than the whole slice.
      if (repeats_ == 0 || !sps_ok_) {
        if (!picture_counted) {
          auto rbsp = h264::unescape(p, std::min<size_t>(len, 16));
          BitReader r(rbsp);
          r.ue();
          r.ue();
          r.ue();
          const uint32_t fn = r.bits(log2_max_frame_num_);
          if (r.ok()) last_frame_num_ = fn;
        }
        out.insert(out.end(), from, to);
      } else {
        // The encoder numbers its pictures without the repeats between them; each repeat took a number.
        auto rbsp = h264::unescape(p, len);
        BitReader r(rbsp);
        r.ue();
        r.ue();
        r.ue();
        const size_t at = r.pos();
        const uint32_t fn = r.bits(log2_max_frame_num_);
        if (!r.ok()) {
          out.insert(out.end(), from, to);
          continue;
        }
        // Wraps at the field's width: with 4 bits, number 15 after two repeats becomes 17 & 15 =
        // 1.
        const uint32_t moved = (fn + repeats_) & ((1u << log2_max_frame_num_) - 1);
        // Overwrites the number in place at the same width, so no later bit of the slice moves.
        // The whole payload is escaped again afterwards, since the new bits can create or remove a
        // run of zeros.
        for (uint32_t i = 0; i < log2_max_frame_num_; ++i) {
          const size_t bit = at + i;
          const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
          if ((moved >> (log2_max_frame_num_ - 1 - i)) & 1) rbsp[bit / 8] |= mask;
          else rbsp[bit / 8] &= static_cast<uint8_t>(~mask);
        }
        last_frame_num_ = moved;
        out.insert(out.end(), au.begin() + static_cast<std::ptrdiff_t>(n.start),
                   au.begin() + static_cast<std::ptrdiff_t>(n.payload));
        const auto body = h264::escape(rbsp);
        out.insert(out.end(), body.begin(), body.end());
      }
      picture_counted = true;
    } else {
      out.insert(out.end(), from, to);
    }
  }
  return out;
}

std::optional<std::vector<uint8_t>> RepeatPictures::repeat() {
  if (!can_repeat()) return std::nullopt;
  // Takes the number after the last picture sent, whether encoded or repeated. If 7 went out last,
  // this repeat is 8 and the encoder's own 8 then leaves `pass` as 9.
  const uint32_t fn = (last_frame_num_ + 1) & ((1u << log2_max_frame_num_) - 1);
  BitWriter w;
  w.ue(0);  // first_mb_in_slice
  w.ue(5);  // slice_type: P, every slice of the picture
  w.ue(static_cast<uint32_t>(pps_id_));
  w.bits(fn, log2_max_frame_num_);
  w.bit(0);     // num_ref_idx_active_override_flag
  w.bit(0);     // ref_pic_list_modification_flag_l0
  w.bit(0);     // adaptive_ref_pic_marking_mode_flag: the sliding window keeps this picture alone
  w.se(0);      // slice_qp_delta
  w.ue(1);      // disable_deblocking_filter_idc: nothing to filter in a copy
  // One number covers the whole picture: for 8160 macroblocks it takes 25 bits.
  w.ue(mbs_);   // mb_skip_run: every macroblock
  std::vector<uint8_t> au{0, 0, 0, 1, 0x41};  // nal_ref_idc 2, coded slice of a non-IDR picture
  const auto body = h264::escape(w.finish());
  au.insert(au.end(), body.begin(), body.end());
  last_frame_num_ = fn;
  ++repeats_;
  return au;
}

}  // namespace engine::output
