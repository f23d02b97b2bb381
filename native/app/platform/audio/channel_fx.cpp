#include "app/platform/audio/channel_fx.h"

#include <algorithm>
#include <cmath>

namespace tavonel::platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kClosedGain = 1e-4;  // -80 dB: a closed gate attenuates, it does not mute

}  // namespace

BiquadCoefficients biquadCoefficients(std::string_view kind, double frequency, double q, double gainDb,
                                      double sampleRate) {
  const double w0 = 2 * kPi * frequency / sampleRate;
  const double A = std::pow(10.0, gainDb / 40);
  const double cw = std::cos(w0), sw = std::sin(w0);
  BiquadCoefficients c{};
  if (kind == "highpass") {
    const double alpha = sw / (2 * q);
    c = {(1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha};
  } else if (kind == "peaking") {
    const double alpha = sw / (2 * q);
    c = {1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A};
  } else {
    // Shelves with slope 1; their Q has no effect.
    const double k = std::sqrt(2.0) * std::sqrt(A) * sw;  // 2 sqrt(A) alpha
    if (kind == "lowshelf") {
      c = {A * ((A + 1) - (A - 1) * cw + k), 2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - k),
           (A + 1) + (A - 1) * cw + k,       -2 * ((A - 1) + (A + 1) * cw),    (A + 1) + (A - 1) * cw - k};
    } else {
      c = {A * ((A + 1) + (A - 1) * cw + k), -2 * A * ((A - 1) + (A + 1) * cw), A * ((A + 1) + (A - 1) * cw - k),
           (A + 1) - (A - 1) * cw + k,       2 * ((A - 1) - (A + 1) * cw),      (A + 1) - (A - 1) * cw - k};
    }
  }
  return c;
}

Biquad designBiquad(std::string_view kind, double frequency, double q, double gainDb, double sampleRate) {
  const BiquadCoefficients c =
      biquadCoefficients(kind, std::clamp(frequency, 1.0, sampleRate / 2 - 1), q, gainDb, sampleRate);
  Biquad b;
  b.b0 = c.b0 / c.a0, b.b1 = c.b1 / c.a0, b.b2 = c.b2 / c.a0, b.a1 = c.a1 / c.a0, b.a2 = c.a2 / c.a0;
  return b;
}

namespace {

// Kept inline so the four sections of a frame run without a call each (the mixer's hottest loop).
inline float biquadStep(Biquad& b, float xf, int c) {
  const double x = xf;
  const double y = b.b0 * x + b.b1 * b.x1[c] + b.b2 * b.x2[c] - b.a1 * b.y1[c] - b.a2 * b.y2[c];
  b.x2[c] = b.x1[c];
  b.x1[c] = x;
  b.y2[c] = b.y1[c];
  // Decaying tails would otherwise end in denormals, which cost the audio thread dearly.
  b.y1[c] = std::fabs(y) < 1e-25 ? 0.0 : y;
  return static_cast<float>(y);
}

constexpr double kDbPerLn = 8.6858896380650365;   // 20 / ln 10
constexpr double kLnPerDb = 0.11512925464970229;  // ln 10 / 20

}  // namespace

float runBiquad(Biquad& b, float x, int c) { return biquadStep(b, x, c); }

float softClip(float x) {
  const float a = std::min(std::fabs(x), 1.0f);
  float y = a <= 0.708f ? a : 0.708f + 0.183f * std::tanh((a - 0.708f) / 0.183f);
  return x < 0 ? -y : y;
}

void ChannelFxProcessor::configure(const ChannelFxSettings& s) {
  auto coefficients = [](Biquad& into, const Biquad& from) {
    into.b0 = from.b0, into.b1 = from.b1, into.b2 = from.b2, into.a1 = from.a1, into.a2 = from.a2;
  };
  // Only the coefficients change, so turning a knob does not click.
  coefficients(lowCut_, designBiquad("highpass", std::max<double>(s.lowCut, 10), 0.707, 0, rate_));
  coefficients(lowShelf_, designBiquad("lowshelf", 120, 1, s.low, rate_));
  coefficients(midBand_, designBiquad("peaking", s.midFreq, 1, s.mid, rate_));
  coefficients(highShelf_, designBiquad("highshelf", 8000, 1, s.high, rate_));
  if (!s.eqOn || !(s.lowCut > 0)) {
    Biquad clean = lowCut_;
    std::fill(std::begin(clean.x1), std::end(clean.x1), 0.0);
    std::fill(std::begin(clean.x2), std::end(clean.x2), 0.0);
    std::fill(std::begin(clean.y1), std::end(clean.y1), 0.0);
    std::fill(std::begin(clean.y2), std::end(clean.y2), 0.0);
    lowCut_ = clean;
  }
  delayFrames_ = static_cast<uint64_t>(std::max<long>(0, std::lround(s.delay / 1000.0 * rate_)));
  const size_t lineFloats = static_cast<size_t>(2 * rate_ + 2);
  if (line_.size() < lineFloats) line_.resize(lineFloats, 0.0f);
  if (!s.gateOn) gateEnv_ = 0, gateGain_ = 0, hold_ = 0;
  if (!s.compOn) reduction_ = 0;

  gateThresh_ = std::pow(10.0, s.gateThreshold / 20);
  gateAttack_ = std::exp(-1 / (0.002 * rate_));
  gateReleaseCoef_ = std::exp(-1 / (s.gateRelease * rate_ / 1000));
  gateFall_ = 1 - std::exp(-1 / (0.01 * rate_));
  holdFrames_ = std::llround(s.gateHold * rate_ / 1000);
  compAttack_ = std::exp(-1 / (std::max(0.1, static_cast<double>(s.attack)) * rate_ / 1000));
  compRelease_ = std::exp(-1 / (s.release * rate_ / 1000));
  kneeStart_ = std::exp(kLnPerDb * (s.compThreshold - 3.0));
  makeupGain_ = std::exp(kLnPerDb * s.makeup);
  settings_ = s;
  configured_ = true;
}

void ChannelFxProcessor::delayAndGate(float& l, float& r) {
  const ChannelFxSettings& s = settings_;
  if (s.delay > 0 && delayFrames_ > 0) {
    const uint64_t n = line_.size() / 2;
    const uint64_t w = write_;
    line_[w * 2] = l;
    line_[w * 2 + 1] = r;
    const uint64_t d = std::min(delayFrames_, n - 1);
    const uint64_t from = w >= d ? w - d : w + n - d;
    l = line_[from * 2];
    r = line_[from * 2 + 1];
    write_ = w + 1 == n ? 0 : w + 1;
  }
  if (s.gateOn) {
    const double level = std::max(std::fabs(l), std::fabs(r));
    if (level > gateEnv_) gateEnv_ = level;
    else gateEnv_ += gateFall_ * (level - gateEnv_);
    double target;
    if (gateEnv_ >= gateThresh_) {
      hold_ = holdFrames_;
      target = 1;
    } else if (hold_ > 0) {
      --hold_;
      target = 1;
    } else {
      target = kClosedGain;
    }
    gateGain_ += (target - gateGain_) * (1 - (target > gateGain_ ? gateAttack_ : gateReleaseCoef_));
    l = static_cast<float>(l * gateGain_);
    r = static_cast<float>(r * gateGain_);
  }
}

void ChannelFxProcessor::process(float& l, float& r) {
  if (!configured_) return;
  const ChannelFxSettings& s = settings_;
  delayAndGate(l, r);
  if (s.eqOn) {
    if (s.lowCut > 0) l = biquadStep(lowCut_, l, 0), r = biquadStep(lowCut_, r, 1);
    l = biquadStep(lowShelf_, l, 0), r = biquadStep(lowShelf_, r, 1);
    l = biquadStep(midBand_, l, 0), r = biquadStep(midBand_, r, 1);
    l = biquadStep(highShelf_, l, 0), r = biquadStep(highShelf_, r, 1);
  }
  if (s.compOn) compress(l, r);
}

void ChannelFxProcessor::compress(float& l, float& r) {
  const ChannelFxSettings& s = settings_;
  const double level = std::max(std::fabs(l), std::fabs(r));
  // Below the knee nothing is wanted, and without a reduction the gain is the make-up alone: the
  // logarithm and the exponential are only needed around and above the threshold.
  if (level <= kneeStart_ && reduction_ == 0) {
    l = static_cast<float>(l * makeupGain_);
    r = static_cast<float>(r * makeupGain_);
    return;
  }
  const double x = level > 1e-9 ? kDbPerLn * std::log(level) : -200;
  const double y = compressorCurve(x, s.compThreshold, s.ratio);
  const double g = std::max(0.0, x - y);
  const double c = g > reduction_ ? compAttack_ : compRelease_;
  reduction_ = (1 - c) * g + c * reduction_;
  if (reduction_ < 1e-20) reduction_ = 0;  // a released compressor settles instead of decaying into denormals
  const double gain = reduction_ == 0 ? makeupGain_ : std::exp(kLnPerDb * (s.makeup - reduction_));
  l = static_cast<float>(l * gain);
  r = static_cast<float>(r * gain);
}

namespace {

// The EQ's sections over a block as one cascade: frame by frame through every section, both channels,
// so the sections' feedback chains overlap instead of waiting on each other. The same arithmetic, in
// the same order per channel and section, as biquadStep frame by frame.
template <int K>
void runCascade(Biquad* const* sections, float* lr, uint32_t n) {
  Biquad b[K];
  for (int k = 0; k < K; ++k) b[k] = *sections[k];
  for (uint32_t i = 0; i < n; ++i) {
    double l = lr[i * 2], r = lr[i * 2 + 1];
    for (int k = 0; k < K; ++k) {
      Biquad& q = b[k];
      const double yl = q.b0 * l + q.b1 * q.x1[0] + q.b2 * q.x2[0] - q.a1 * q.y1[0] - q.a2 * q.y2[0];
      const double yr = q.b0 * r + q.b1 * q.x1[1] + q.b2 * q.x2[1] - q.a1 * q.y1[1] - q.a2 * q.y2[1];
      q.x2[0] = q.x1[0], q.x1[0] = l, q.y2[0] = q.y1[0], q.y1[0] = std::fabs(yl) < 1e-25 ? 0.0 : yl;
      q.x2[1] = q.x1[1], q.x1[1] = r, q.y2[1] = q.y1[1], q.y1[1] = std::fabs(yr) < 1e-25 ? 0.0 : yr;
      // Each section hands the next a 32-bit sample, as the frame-by-frame path does.
      l = static_cast<float>(yl);
      r = static_cast<float>(yr);
    }
    lr[i * 2] = static_cast<float>(l);
    lr[i * 2 + 1] = static_cast<float>(r);
  }
  for (int k = 0; k < K; ++k) *sections[k] = b[k];
}

}  // namespace

void ChannelFxProcessor::processBlock(float* lr, uint32_t n) {
  if (!configured_ || n == 0) return;
  const ChannelFxSettings& s = settings_;
  // Each effect only looks at its own input, so running them effect by effect over the block gives
  // the very values of running them frame by frame.
  if ((s.delay > 0 && delayFrames_ > 0) || s.gateOn)
    for (uint32_t i = 0; i < n; ++i) delayAndGate(lr[i * 2], lr[i * 2 + 1]);
  if (s.eqOn) {
    if (s.lowCut > 0) {
      Biquad* four[] = {&lowCut_, &lowShelf_, &midBand_, &highShelf_};
      runCascade<4>(four, lr, n);
    } else {
      Biquad* three[] = {&lowShelf_, &midBand_, &highShelf_};
      runCascade<3>(three, lr, n);
    }
  }
  if (s.compOn)
    for (uint32_t i = 0; i < n; ++i) compress(lr[i * 2], lr[i * 2 + 1]);
}

}  // namespace tavonel::platform
