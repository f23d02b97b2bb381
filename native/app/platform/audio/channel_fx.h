#pragma once
// The effects of one mixer channel, run on the audio thread before the channel's fader: a delay, a noise
// gate, a four-band EQ and a compressor, always in that order; and the soft limiter of the mixed outputs.
//
//   ChannelFxSettings       the seventeen values the processing works from (all off by default)
//   ChannelFxProcessor      one channel's state: delay line, gate and compressor envelopes, filter memories
//   designBiquad/runBiquad  the second-order sections behind the EQ (shared with the EQ curve drawing)
//   softClip                the limiter on every mixed output sample
//
// The settings come from the "fx" object of a mixer channel (channel_fx_json.h); a processor is made the
// first cycle its channel asks for any effect and dropped the first cycle it asks for none, so switching
// everything off and on again starts from silence.
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavonel::platform {

struct ChannelFxSettings {
  float delay = 0;  // ms
  bool gateOn = false;
  float gateThreshold = -50, gateHold = 80, gateRelease = 150;  // dBFS, ms, ms
  bool eqOn = false;
  float lowCut = 0, low = 0, mid = 0, midFreq = 1000, high = 0;  // Hz (0 off), dB, dB, Hz, dB
  bool compOn = false;
  float compThreshold = -18, ratio = 3, attack = 10, release = 200, makeup = 0;  // dBFS, n:1, ms, ms, dB

  bool isActive() const { return delay > 0 || gateOn || eqOn || compOn; }
  // Member by member, numerically: a NaN never equals anything, so it always reconfigures.
  bool operator==(const ChannelFxSettings&) const = default;
};

struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
};

// The cookbook coefficients of one section before they are divided by a0, at the frequency as given:
// the one design behind both the processing and the EQ curve the effects page draws.
struct BiquadCoefficients {
  double b0, b1, b2, a0, a1, a2;
};
BiquadCoefficients biquadCoefficients(std::string_view kind, double frequency, double q, double gainDb,
                                      double sampleRate);

// The compressor's static curve: output level in dB for an input level x in dB, with a knee 6 dB wide
// centred on the threshold. The processor and the transfer curve of the effects page both use it.
inline double compressorCurve(double x, double threshold, double ratio) {
  const double d = x - threshold;
  if (2 * d < -6) return x;
  if (2 * (d < 0 ? -d : d) <= 6) return x + (1 / ratio - 1) * (d + 3) * (d + 3) / 12;
  return threshold + d / ratio;
}

// kind: "highpass", "peaking", "lowshelf", anything else the high shelf. Memories zero.
Biquad designBiquad(std::string_view kind, double frequency, double q, double gainDb, double sampleRate);
// Direct form I on one channel (0 left, 1 right).
float runBiquad(Biquad& b, float x, int channel);

float softClip(float x);

class ChannelFxProcessor {
 public:
  explicit ChannelFxProcessor(double sampleRate = 48000) : rate_(sampleRate) {}
  void configure(const ChannelFxSettings& s);
  void process(float& l, float& r);
  // The same for n interleaved stereo frames in time order (what the mixer calls once per block).
  void processBlock(float* lr, uint32_t n);
  const ChannelFxSettings& settings() const { return settings_; }
  double gainReduction() const { return reduction_; }  // dB, never negative
  size_t delayLineFrames() const { return line_.size() / 2; }
  double gateGain() const { return gateGain_; }

 private:
  void delayAndGate(float& l, float& r);
  void compress(float& l, float& r);
  double rate_;
  ChannelFxSettings settings_;
  bool configured_ = false;
  std::vector<float> line_;
  uint64_t write_ = 0;
  uint64_t delayFrames_ = 0;
  double gateEnv_ = 0, gateGain_ = 0;
  int64_t hold_ = 0;
  Biquad lowCut_, lowShelf_, midBand_, highShelf_;
  double reduction_ = 0;
  // Derived once per configuration (they depend only on the settings and the rate).
  double gateThresh_ = 0, gateAttack_ = 0, gateReleaseCoef_ = 0, gateFall_ = 0;
  int64_t holdFrames_ = 0;
  double compAttack_ = 0, compRelease_ = 0, kneeStart_ = 0, makeupGain_ = 1;
};

}  // namespace tavonel::platform
