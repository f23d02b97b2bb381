#include "decklink/playout_frames.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace tavonel::platform::dl {

namespace {

struct Matrix {
  int32_t cR, cG, cB, uR, uG, vG, vB;
};
constexpr Matrix kBt709{11966, 40254, 4064, -6596, -22189, -26145, -2639};
constexpr Matrix kBt601{16829, 33039, 6416, -9714, -19070, -24103, -4681};

const bool kAvx2 = __builtin_cpu_supports("avx2");

// One row's pixel pairs from `from` on into UYVY. The coefficients keep every result inside 16 ... 240,
// so no clamping is needed per sample.
__attribute__((optimize("O3"))) void uyvyPairs(const uint8_t* __restrict s, uint8_t* __restrict d, int from,
                                               int pairs, const Matrix& m) {
  const int32_t cR = m.cR, cG = m.cG, cB = m.cB, uR = m.uR, uG = m.uG, vG = m.vG, vB = m.vB;
  for (int p = from; p < pairs; ++p) {
    const int32_t r0 = s[8 * p], g0 = s[8 * p + 1], b0 = s[8 * p + 2];
    const int32_t r1 = s[8 * p + 4], g1 = s[8 * p + 5], b1 = s[8 * p + 6];
    const int32_t ra = (r0 + r1) >> 1, ga = (g0 + g1) >> 1, ba = (b0 + b1) >> 1;
    d[4 * p] = uint8_t(((uR * ra + uG * ga + 28784 * ba + 32768) >> 16) + 128);
    d[4 * p + 1] = uint8_t(((cR * r0 + cG * g0 + cB * b0 + 32768) >> 16) + 16);
    d[4 * p + 2] = uint8_t(((28784 * ra + vG * ga + vB * ba + 32768) >> 16) + 128);
    d[4 * p + 3] = uint8_t(((cR * r1 + cG * g1 + cB * b1 + 32768) >> 16) + 16);
  }
}

// A pair of 16-bit factors in each 32-bit lane, for _mm256_madd_epi16.
__attribute__((target("avx2"))) inline __m256i factors(int32_t lo, int32_t hi) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(lo) | (static_cast<uint32_t>(hi) << 16)));
}

// uyvyPairs() eight pairs a step, the same sums in 32-bit lanes, so the same bytes; returns the pairs done.
// Each pixel's (r, g) and (b, g) become 16-bit pairs, so one multiply-add a pair gives two of its three
// terms: the green factor, too big for a signed 16-bit lane, is split between the two. A pair's mean takes
// the next pixel's words shifted onto its own, and the rounding and the offset join in one add (an offset
// of whole 65536ths leaves the shift's rounding as it was).
__attribute__((target("avx2"))) int uyvyPairsAvx2(const uint8_t* s, uint8_t* d, int pairs, const Matrix& m) {
  const __m256i rgOf = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,  //
                                        0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  const __m256i bgOf = _mm256_setr_epi8(2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1,  //
                                        2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1);
  const int32_t cG1 = m.cG / 2;
  const __m256i yRG = factors(m.cR, cG1), yBG = factors(m.cB, m.cG - cG1);
  const __m256i uRG = factors(m.uR, m.uG), uBG = factors(28784, 0);
  const __m256i vRG = factors(28784, m.vG), vBG = factors(m.vB, 0);
  const __m256i yAdd = _mm256_set1_epi32(32768 + (16 << 16)), cAdd = _mm256_set1_epi32(32768 + (128 << 16));
  int p = 0;
  for (; p + 8 <= pairs; p += 8) {
    __m256i w[2];
    for (int h = 0; h < 2; ++h) {
      // Four pairs: pixels 0-3 in the low lane, 4-7 in the high one.
      const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8 * p + 32 * h));
      const __m256i rg = _mm256_shuffle_epi8(px, rgOf), bg = _mm256_shuffle_epi8(px, bgOf);
      const __m256i y = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, yRG), _mm256_madd_epi16(bg, yBG)), yAdd), 16);
      // The means land in each pair's first pixel's lane; the second's lanes are not used.
      const __m256i rgm = _mm256_srli_epi16(_mm256_add_epi16(rg, _mm256_srli_epi64(rg, 32)), 1);
      const __m256i bgm = _mm256_srli_epi16(_mm256_add_epi16(bg, _mm256_srli_epi64(bg, 32)), 1);
      const __m256i u = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rgm, uRG), _mm256_madd_epi16(bgm, uBG)), cAdd), 16);
      const __m256i v = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rgm, vRG), _mm256_madd_epi16(bgm, vBG)), cAdd), 16);
      // The pair's word in its first pixel's lane: U, Y0, V, Y1 (Y1 shifted down from the lane above).
      w[h] = _mm256_or_si256(_mm256_or_si256(u, _mm256_slli_epi32(v, 16)),
                             _mm256_or_si256(_mm256_slli_epi32(y, 8), _mm256_srli_epi64(y, 8)));
    }
    // The even lanes of both, in pixel order.
    const __m256 even = _mm256_shuffle_ps(_mm256_castsi256_ps(w[0]), _mm256_castsi256_ps(w[1]), 0x88);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * p), _mm256_permute4x64_epi64(_mm256_castps_si256(even), 0xD8));
  }
  return p;
}

void uyvyRows(const uint8_t* src, uint8_t* dst, int dstRowBytes, int width, int rows, bool hd, bool vectors) {
  const Matrix& m = hd ? kBt709 : kBt601;
  const int pairs = width / 2;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + size_t(width) * 4 * y;
    uint8_t* d = dst + size_t(dstRowBytes) * y;
    const int done = vectors ? uyvyPairsAvx2(s, d, pairs, m) : 0;
    uyvyPairs(s, d, done, pairs, m);
  }
}

}  // namespace

__attribute__((optimize("O3"))) void convertRgba(const uint8_t* src, uint8_t* dst, int dstRowBytes, int width,
                                                 int rows, bool outBgra, bool hd, bool keyOn) {
  if (!outBgra) return uyvyRows(src, dst, dstRowBytes, width, rows, hd, kAvx2);
  const size_t srcRow = size_t(width) * 4;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + srcRow * y;
    uint8_t* d = dst + size_t(dstRowBytes) * y;
    for (int x = 0; x < width; ++x, s += 4, d += 4) {
      d[0] = s[2], d[1] = s[1], d[2] = s[0];
      d[3] = keyOn ? s[3] : 255;
    }
  }
}

void convertRgbaUyvyPlain(const uint8_t* src, uint8_t* dst, int dstRowBytes, int width, int rows, bool hd) {
  uyvyRows(src, dst, dstRowBytes, width, rows, hd, false);
}

void convertRgbaParallel(const uint8_t* src, uint8_t* dst, int dstRowBytes, int width, int rows, bool outBgra,
                         bool hd, bool keyOn) {
  if (rows < 1200) {
    convertRgba(src, dst, dstRowBytes, width, rows, outBgra, hd, keyOn);
    return;
  }
  auto band = [&](int i) {
    const int from = i * rows / 4, to = (i + 1) * rows / 4;
    convertRgba(src + size_t(width) * 4 * from, dst + size_t(dstRowBytes) * from, dstRowBytes, width, to - from,
                outBgra, hd, keyOn);
  };
  std::thread t0(band, 0), t1(band, 1), t2(band, 2);
  band(3);
  t0.join(), t1.join(), t2.join();
}

void fillBlack(uint8_t* dst, int dstRowBytes, int width, int rows, bool outBgra, bool keyOn) {
  for (int y = 0; y < rows; ++y) {
    uint8_t* d = dst + size_t(dstRowBytes) * y;
    if (outBgra) {
      for (int x = 0; x < width; ++x, d += 4) d[0] = d[1] = d[2] = 0, d[3] = keyOn ? 0 : 255;
    } else {
      for (int p = 0; p < width / 2; ++p, d += 4) d[0] = 0x80, d[1] = 0x10, d[2] = 0x80, d[3] = 0x10;
    }
  }
}

bool PlayoutPicture::take(const PlayoutReader& section, uint32_t number) {
  uint32_t format = 0;
  if (!section.takeSlot(number, width_, height_, &spare_, &format)) return false;
  current_.swap(spare_);
  currentFormat_ = format;
  lastTaken_ = number;
  haveFrame_ = true;
  return true;
}

uint32_t PlayoutPicture::byDue(const PlayoutReader& section, uint32_t latest, uint32_t now) const {
  if (holdMs_ <= 0) return 0;
  const auto before = [](uint32_t n) { return n == 1 ? UINT32_MAX : n - 1; };
  uint32_t n = latest, oldest = latest;
  for (uint32_t i = 0; i < protocol::kDeckLinkVideoSlots; ++i, n = before(n)) {
    if (i > 0 && n == lastTaken_) return lastTaken_;  // nothing newer is old enough yet: it stays
    const uint32_t due = section.slotDue(n);
    if (due == 0 && i == 0) return 0;  // an unstamped writer
    if (due == 0) break;
    if (int32_t(now - due) >= holdMs_) return n;
    oldest = n;
  }
  return oldest;  // what is shown is older than every slot
}

void PlayoutPicture::fill(const PlayoutReader& section, uint32_t now, uint8_t* dst, int rowBytes) {
  if (!section.writerPresent(now)) {
    haveFrame_ = false;
  } else {
    const uint32_t f = section.load(kHeadLatest);
    bool fresh = false;
    if (f != 0 && f != lastTaken_) {
      const uint32_t g = lastTaken_;
      if (const uint32_t chosen = byDue(section, f, now); chosen != 0) {
        if (chosen != g) {
          if (g != 0 && int32_t(chosen - g) > 1) skipped += int64_t(uint32_t(chosen - g - 1));
          fresh = take(section, chosen);
        }
      } else {
        uint32_t h;
        if (g == 0 || f - g > 2) {
          h = f > 1 ? f - 1 : f;
          if (g != 0) skipped += int64_t(uint32_t(h - g - 1));
        } else {
          h = g + 1;
          if (h == 0) h = 1;  // the writer goes from 0xFFFFFFFF to 1
        }
        fresh = take(section, h) || (h != f && take(section, f));
      }
    }
    if (!fresh && haveFrame_) ++repeated;
  }
  if (haveFrame_ && currentFormat_ == 0) {
    convertRgbaParallel(current_.data(), dst, rowBytes, width_, height_, outBgra_, hd_, keyOn_);
  } else if (haveFrame_ && !outBgra_) {
    const size_t row = size_t(width_) * 2;
    if (size_t(rowBytes) == row) {
      std::memcpy(dst, current_.data(), row * height_);
    } else {
      for (int y = 0; y < height_; ++y) std::memcpy(dst + size_t(rowBytes) * y, current_.data() + row * y, row);
    }
  } else {
    fillBlack(dst, rowBytes, width_, height_, outBgra_, keyOn_);
  }
}

int64_t PlayoutSound::blockStart(int64_t index) const {
  const double perFrame = double(frameDuration_) * 48000.0 / double(timeScale_);
  return std::llround(double(index) * perFrame);
}

int64_t PlayoutSound::blockFrames(int64_t index) const { return blockStart(index + 1) - blockStart(index); }

bool PlayoutSound::build(const PlayoutReader& section, int64_t index, uint32_t now, int extraLeadMs) {
  if (frameDuration_ <= 0 || timeScale_ <= 0 || channels_ < 2) return false;
  const int64_t n = blockFrames(index);
  if (n <= 0) return false;
  uint32_t rate = section.load(kHeadSoundRate);
  if (rate < 8000 || rate > 192000) rate = 48000;
  const double ratio = rate / 48000.0;
  const uint32_t count = section.load(kHeadSoundCount);
  const uint32_t tick = section.load(kHeadSoundTick);
  const bool stamped = now != 0 && tick != 0 && section.load(kHeadSoundCount) == count;
  uint32_t avail = count - readPos_;
  extraLeadMs = std::clamp(extraLeadMs, 0, 250);
  const uint32_t least = uint32_t(std::trunc(double(n) * ratio)) + 2;  // one block and what it interpolates
  const uint32_t target = uint32_t(std::trunc(rate * ((kSoundLeadMs + extraLeadMs) / 1000.0))) + least;
  // Where the writer is now, in frames past readPos_: its newest count carried on at the rate from the
  // tick it was published at (at most a tenth of a second), and never behind the guess before, since a
  // burst published late is behind the writer's pace, not a sign of it. The guess slips back 0.2 percent
  // so it follows a writer slower than the tick, and takes a count 50 ms behind it as the writer's new
  // place (a writer that lost sound).
  const auto guess = [&] {
    const double since = std::clamp(double(int32_t(now - tick)), 0.0, 100.0);
    return double(avail) + rate * since / 1000.0;
  };
  if (stamped && aheadKnown_ && primed_) {
    ahead_ += rate * 0.998 * std::clamp(double(int32_t(now - aheadAt_)), 0.0, 100.0) / 1000.0;
    const double g = guess();
    ahead_ = g < ahead_ - rate * 0.05 ? g : std::max(ahead_, g);
  } else if (stamped) {
    ahead_ = guess();
  }
  aheadAt_ = now;
  aheadKnown_ = stamped;
  if (!primed_ || avail > 32768 || avail > uint32_t(std::trunc(rate * 0.12)) + target) {
    // The lead taken from where the writer is, keeping a block of what it has written to read.
    const double beyond = stamped ? ahead_ - double(avail) : 0.0;
    const uint32_t back = uint32_t(std::max(double(target) - beyond, double(least)));
    readPos_ = count - back;
    ahead_ = double(back) + beyond;
    phase_ = 0;
    primed_ = true;
    avail = back;
  }
  const double lead = aheadKnown_ ? ahead_ : double(avail);
  // A reader that ran dry plays silence until the writer has given the whole lead again: played on as
  // the sound trickles back, it would stay that much nearer the writer, ahead of its pictures, and creep
  // back to its lead at 0.4 percent over the next minute. So it is each time the card starts (it plays
  // before the program writes) and after every hiccup of the writer.
  if (starved_ && (lead < double(target) || avail < least)) {
    block_.assign(size_t(n) * size_t(channels_), 0);
    return true;
  }
  starved_ = false;
  const double error = std::clamp((lead - double(target)) / double(target), -1.0, 1.0);
  const double step = (1.0 + 0.004 * error) * ratio;
  block_.assign(size_t(n) * size_t(channels_), 0);
  const int extra = channels_ > 2 && section.load(kHeadExtraChannels) == 8 ? std::min(channels_ - 2, 8) : 0;
  const int16_t* stereo = section.stereoRing();
  const int16_t* more = section.extraRing();
  double pos = phase_;
  for (int64_t j = 0; j < n; ++j) {
    const uint32_t k = uint32_t(std::trunc(pos));
    if (uint64_t(k) + 1 >= avail) {
      starved_ = true;
      break;
    }
    const uint32_t a = (readPos_ + k) % kSoundRingFrames, b = (a + 1) % kSoundRingFrames;
    const double f = pos - k;
    int16_t* out = block_.data() + size_t(j) * size_t(channels_);
    out[0] = int16_t(std::lrint(stereo[a * 2] * (1 - f) + stereo[b * 2] * f));
    out[1] = int16_t(std::lrint(stereo[a * 2 + 1] * (1 - f) + stereo[b * 2 + 1] * f));
    for (int c = 0; c < extra; ++c)
      out[2 + c] = int16_t(std::lrint(more[size_t(a) * 8 + c] * (1 - f) + more[size_t(b) * 8 + c] * f));
    pos += step;
  }
  const double used = std::trunc(pos);
  readPos_ += std::min(uint32_t(used), avail);
  ahead_ -= double(std::min(uint32_t(used), avail));
  phase_ = pos - used;
  if (phase_ < 0 || phase_ >= 1) phase_ = 0;
  return true;
}

}  // namespace tavonel::platform::dl
