#include "decklink/playout_frames.h"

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


}  // namespace

__attribute__((optimize("O3"))) void convertRgba(const uint8_t* src, uint8_t* dst, int dstRowBytes, int width, int rows, bool outBgra, bool hd,
                 bool keyOn) {
  const size_t srcRow = size_t(width) * 4;
  if (outBgra) {
    for (int y = 0; y < rows; ++y) {
      const uint8_t* s = src + srcRow * y;
      uint8_t* d = dst + size_t(dstRowBytes) * y;
      for (int x = 0; x < width; ++x, s += 4, d += 4) {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
        d[3] = keyOn ? s[3] : 255;
      }
    }
    return;
  }
  const Matrix& m = hd ? kBt709 : kBt601;
  const int pairs = width / 2;
  // The coefficients keep every result inside 16 ... 240, so no clamping is needed per sample.
  const int32_t cR = m.cR, cG = m.cG, cB = m.cB, uR = m.uR, uG = m.uG, vG = m.vG, vB = m.vB;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* __restrict s = src + srcRow * y;
    uint8_t* __restrict d = dst + size_t(dstRowBytes) * y;
    for (int p = 0; p < pairs; ++p) {
      const int32_t r0 = s[8 * p], g0 = s[8 * p + 1], b0 = s[8 * p + 2];
      const int32_t r1 = s[8 * p + 4], g1 = s[8 * p + 5], b1 = s[8 * p + 6];
      const int32_t ra = (r0 + r1) >> 1, ga = (g0 + g1) >> 1, ba = (b0 + b1) >> 1;
      d[4 * p] = uint8_t(((uR * ra + uG * ga + 28784 * ba + 32768) >> 16) + 128);
      d[4 * p + 1] = uint8_t(((cR * r0 + cG * g0 + cB * b0 + 32768) >> 16) + 16);
      d[4 * p + 2] = uint8_t(((28784 * ra + vG * ga + vB * ba + 32768) >> 16) + 128);
      d[4 * p + 3] = uint8_t(((cR * r1 + cG * g1 + cB * b1 + 32768) >> 16) + 16);
    }
  }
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

void PlayoutPicture::fill(const PlayoutReader& section, uint32_t now, uint8_t* dst, int rowBytes) {
  if (!section.writerPresent(now)) {
    haveFrame_ = false;
  } else {
    const uint32_t f = section.load(kHeadLatest);
    bool fresh = false;
    if (f != 0 && f != lastTaken_) {
      const uint32_t g = lastTaken_;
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

bool PlayoutSound::build(const PlayoutReader& section, int64_t index) {
  if (frameDuration_ <= 0 || timeScale_ <= 0 || channels_ < 2) return false;
  const int64_t n = blockFrames(index);
  if (n <= 0) return false;
  uint32_t rate = section.load(kHeadSoundRate);
  if (rate < 8000 || rate > 192000) rate = 48000;
  const double ratio = rate / 48000.0;
  const uint32_t count = section.load(kHeadSoundCount);
  uint32_t avail = count - readPos_;
  const uint32_t target = uint32_t(std::trunc(rate * 0.03)) + uint32_t(std::trunc(double(n) * ratio)) + 2;
  if (!primed_ || avail > 32768 || avail > uint32_t(std::trunc(rate * 0.12)) + target) {
    readPos_ = count - target;
    phase_ = 0;
    primed_ = true;
    avail = target;
  }
  const double error = std::clamp((double(avail) - double(target)) / double(target), -1.0, 1.0);
  const double step = (1.0 + 0.004 * error) * ratio;
  block_.assign(size_t(n) * size_t(channels_), 0);
  const int extra = channels_ > 2 && section.load(kHeadExtraChannels) == 8 ? std::min(channels_ - 2, 8) : 0;
  const int16_t* stereo = section.stereoRing();
  const int16_t* more = section.extraRing();
  double pos = phase_;
  for (int64_t j = 0; j < n; ++j) {
    const uint32_t k = uint32_t(std::trunc(pos));
    if (uint64_t(k) + 1 >= avail) break;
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
  phase_ = pos - used;
  if (phase_ < 0 || phase_ >= 1) phase_ = 0;
  return true;
}

}  // namespace tavonel::platform::dl
