// Channel effects: the settings read from a channel's "fx" object, and an offline render of generated
// tones through one channel's processor checked against the values the effects promise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/platform/audio/channel_fx.h"
#include "app/platform/audio/channel_fx_json.h"

using namespace tavonel::platform;
using json = nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;

float dbfs(double db) { return static_cast<float>(std::pow(10.0, db / 20)); }

// The processor's output for `frames` frames of a constant-amplitude sine (`amp` 0 gives silence).
std::vector<float> render(ChannelFxProcessor& p, double amp, size_t frames, double hz = 1000, size_t start = 0) {
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i) {
    float l = static_cast<float>(amp * std::sin(2 * kPi * hz * static_cast<double>(start + i) / 48000));
    float r = l;
    p.process(l, r);
    out[i] = l;
  }
  return out;
}

}  // namespace

TEST(ChannelFxSettings, ReadsClampsRoundsAndRepairsBadValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    json fx;
    float ChannelFxSettings::*member;
    float want;
  } cases[] = {
      {{{"delayMs", 2500}}, &ChannelFxSettings::delay, 1000},
      {{{"delayMs", -5}}, &ChannelFxSettings::delay, 0},
      {{{"delayMs", 12.5}}, &ChannelFxSettings::delay, 13},
      {{{"delayMs", 12.4}}, &ChannelFxSettings::delay, 12},
      {{{"delayMs", "40"}}, &ChannelFxSettings::delay, 0},
      {{{"delayMs", nan}}, &ChannelFxSettings::delay, 0},
      {{{"delayMs", 1e300}}, &ChannelFxSettings::delay, 1000},
      {{{"gate", {{"hold", 80.5}}}}, &ChannelFxSettings::gateHold, 81},
      {{{"gate", {{"release", -1}}}}, &ChannelFxSettings::gateRelease, 5},
      {{{"comp", {{"ratio", 0.5}}}}, &ChannelFxSettings::ratio, 1},
      {{{"comp", {{"ratio", 25}}}}, &ChannelFxSettings::ratio, 20},
      {{{"comp", {{"attack", 0}}}}, &ChannelFxSettings::attack, 0},
      {{{"comp", {{"makeup", nan}}}}, &ChannelFxSettings::makeup, 0},
      {{{"eq", {{"midFreq", 30000}}}}, &ChannelFxSettings::midFreq, 6000},
      {{{"eq", {{"midFreq", std::numeric_limits<double>::infinity()}}}}, &ChannelFxSettings::midFreq, 1000},
      {{{"eq", {{"low", -99}}}}, &ChannelFxSettings::low, -15},
      {{{"eq", {{"hpf", 1.5}}}}, &ChannelFxSettings::lowCut, 1.5f},
  };
  for (const Case& c : cases) EXPECT_EQ(readChannelFx(c.fx).*c.member, c.want) << c.fx.dump();

  for (const json& fx : {json(), json::array(), json("x"), json::object()}) {
    EXPECT_TRUE(readChannelFx(fx) == ChannelFxSettings{}) << fx.dump();
    EXPECT_FALSE(readChannelFx(fx).isActive());
  }
  ChannelFxSettings gate = readChannelFx({{"gate", {{"enabled", true}}}});
  EXPECT_TRUE(gate.gateOn && gate.isActive());
  EXPECT_EQ(gate.gateThreshold, -50);
  EXPECT_EQ(gate.gateHold, 80);
  EXPECT_EQ(gate.gateRelease, 150);
  EXPECT_FALSE(readChannelFx({{"eq", {{"enabled", 1}}}}).eqOn);  // only a true boolean switches on
  EXPECT_TRUE(readChannelFx({{"eq", {{"enabled", true}}}}).isActive());  // neutral but on is active

  ChannelFxSettings withNan;
  withNan.low = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(withNan == withNan);
}

TEST(ChannelFxSettings, DefaultsFillOnlyWhatIsMissing) {
  json fx = {{"gate", 5}, {"eq", {{"low", 3}}}, {"other", "kept"}};
  ensureChannelFxDefaults(fx);
  EXPECT_EQ(fx["gate"], json({{"enabled", false}, {"threshold", -50}, {"hold", 80}, {"release", 150}}));
  EXPECT_EQ(fx["eq"], json({{"enabled", false}, {"hpf", 0}, {"low", 3}, {"mid", 0}, {"midFreq", 1000}, {"high", 0}}));
  EXPECT_EQ(fx["comp"]["ratio"], 3);
  EXPECT_TRUE(fx["comp"]["ratio"].is_number_integer());
  EXPECT_EQ(fx["delayMs"], 0);
  EXPECT_EQ(fx["other"], "kept");

  json bad = {{"delayMs", "40"}, {"comp", {{"ratio", "x"}}}};
  ensureChannelFxDefaults(bad);
  EXPECT_EQ(bad["delayMs"], 0);
  EXPECT_EQ(bad["comp"]["ratio"], "x");  // present keys keep their value whatever their type
  json notObject = "fx";
  ensureChannelFxDefaults(notObject);
  EXPECT_TRUE(notObject.is_object() && notObject.contains("comp"));
}

TEST(ChannelFxProcessing, DelayIsExactAndStartsSilent) {
  for (float ms : {20.0f, 1000.0f}) {
    ChannelFxSettings s;
    s.delay = ms;
    ChannelFxProcessor p;
    p.configure(s);
    EXPECT_EQ(p.delayLineFrames(), 48001u);
    const size_t d = static_cast<size_t>(ms * 48);
    std::vector<float> in(d + 500), out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      float l = in[i] = static_cast<float>(i % 997) / 997.0f + 0.001f, r = -l;
      p.process(l, r);
      out[i] = l;
      EXPECT_EQ(r, -l);
    }
    for (size_t i = 0; i < d; ++i) ASSERT_EQ(out[i], 0.0f) << ms << " ms, frame " << i;
    for (size_t i = d; i < in.size(); ++i) ASSERT_EQ(out[i], in[i - d]) << ms << " ms, frame " << i;
  }
}

TEST(ChannelFxProcessing, GateOpensHoldsAndReleases) {
  ChannelFxSettings s;
  s.gateOn = true;  // -50 dBFS, hold 80 ms, release 150 ms
  ChannelFxProcessor p;
  p.configure(s);
  // A steady -40 dBFS level (DC keeps the envelope flat) opens with the 2 ms attack.
  float l = dbfs(-40), r = l;
  p.process(l, r);
  EXPECT_NEAR(p.gateGain(), 1 - std::exp(-1 / 96.0), 1e-12);
  for (int i = 1; i < 4800; ++i) l = r = dbfs(-40), p.process(l, r);
  EXPECT_NEAR(p.gateGain(), 1, 1e-9);
  // Silence: the envelope falls with 10 ms until it drops below -50 dBFS, then the hold runs 3,840 frames.
  const double fall = 1 - std::exp(-1 / 480.0);
  double env = dbfs(-40);
  int below = 0;
  while (env >= dbfs(-50)) env += fall * (0 - env), ++below;
  for (int i = 0; i < below - 1 + 3840; ++i) l = r = 0, p.process(l, r);
  EXPECT_NEAR(p.gateGain(), 1, 1e-9) << "still held";
  l = r = 0, p.process(l, r);
  const double cr = std::exp(-1 / (0.150 * 48000));
  EXPECT_NEAR(p.gateGain(), 1 + (1e-4 - 1) * (1 - cr), 1e-9) << "release starts";
  for (int i = 0; i < 48000 * 3; ++i) l = r = 0, p.process(l, r);
  EXPECT_NEAR(p.gateGain(), 1e-4, 1e-6);  // closed attenuates to -80 dB, it does not mute
  // Switched off and on again, the gate starts from silence.
  s.gateOn = false;
  p.configure(s);
  s.gateOn = true;
  p.configure(s);
  EXPECT_EQ(p.gateGain(), 0);
}

TEST(ChannelFxProcessing, CompressorKneeSettlingAndMakeup) {
  struct Case {
    float threshold, ratio, makeup, attack;
    double inDb, wantReduction;
  } cases[] = {
      {-18, 3, 0, 10, -6, 8},                     // y = -18 + 12/3 = -14
      {-18, 1, 6, 10, -6, 0},                     // ratio 1 only applies the make-up
      {-18, 3, 0, 10, -21, 0},                    // the knee's lower end
      {-18, 3, 0, 10, -15, 3 * (1 - 1 / 3.0)},    // the knee's upper end meets the straight part
      {-18, 3, 0, 10, -18, (1 - 1 / 3.0) * 9 / 12},  // inside the knee
      {-18, 4, 0, 0, -200, 0},                    // silence reduces nothing
  };
  for (const Case& c : cases) {
    ChannelFxSettings s;
    s.compOn = true;
    s.compThreshold = c.threshold, s.ratio = c.ratio, s.makeup = c.makeup, s.attack = c.attack;
    ChannelFxProcessor p;
    p.configure(s);
    const float level = c.inDb <= -200 ? 0.0f : dbfs(c.inDb);
    float l = 0, r = 0;
    for (int i = 0; i < 48000; ++i) l = r = level, p.process(l, r);
    EXPECT_NEAR(p.gainReduction(), c.wantReduction, 1e-3) << c.inDb << " dB, ratio " << c.ratio;
    if (level > 0) {
      EXPECT_NEAR(20 * std::log10(l / level), c.makeup - c.wantReduction, 1e-3);
    }
  }
  // Attack 0 behaves as 0.1 ms: the first step of the reduction uses exp(-1/4.8).
  ChannelFxSettings s;
  s.compOn = true, s.attack = 0;
  ChannelFxProcessor p;
  p.configure(s);
  float l = dbfs(-6), r = l;
  p.process(l, r);
  EXPECT_NEAR(p.gainReduction(), 8 * (1 - std::exp(-1 / 4.8)), 1e-6);
}

TEST(ChannelFxProcessing, FlatEqIsIdentityAndGainsShapeTheBands) {
  ChannelFxSettings s;
  s.eqOn = true;
  ChannelFxProcessor flat;
  flat.configure(s);
  ChannelFxProcessor none;
  std::vector<float> a = render(flat, 0.5, 4800, 440), b = render(none, 0.5, 4800, 440);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6);

  // +12 dB at the mid frequency lifts a tone there by 12 dB once it settles.
  s.mid = 12, s.midFreq = 2000;
  ChannelFxProcessor mid;
  mid.configure(s);
  auto out = render(mid, 0.1, 9600, 2000);
  float peak = 0;
  for (size_t i = 4800; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
  EXPECT_NEAR(20 * std::log10(peak / 0.1), 12, 0.1);

  // The low cut at 5 Hz is designed at 10 Hz; the mid frequency is held below half the rate.
  Biquad at5 = designBiquad("highpass", std::max(5.0, 10.0), 0.707, 0, 48000);
  Biquad at10 = designBiquad("highpass", 10, 0.707, 0, 48000);
  EXPECT_EQ(at5.b0, at10.b0);
  EXPECT_EQ(designBiquad("peaking", 30000, 1, 6, 48000).b1, designBiquad("peaking", 23999, 1, 6, 48000).b1);
}

TEST(SoftClip, LimitsTheMixedOutputs) {
  struct Case {
    float in, want, tolerance;
  } cases[] = {{0.5f, 0.5f, 0}, {0.708f, 0.708f, 0}, {-0.9f, -0.8510f, 5e-4f}, {1.0f, 0.8765f, 5e-4f},
               {0, 0, 0},       {-0.2f, -0.2f, 0}};
  for (const Case& c : cases) EXPECT_NEAR(softClip(c.in), c.want, c.tolerance) << c.in;
  EXPECT_EQ(softClip(2.0f), softClip(1.0f));
  EXPECT_EQ(softClip(-50.0f), -softClip(1.0f));
}

TEST(ChannelFxProcessing, BlocksGiveTheValuesOfFrameByFrame) {
  ChannelFxSettings all;
  all.delay = 3;
  all.gateOn = true, all.gateThreshold = -30, all.gateHold = 5;
  all.eqOn = true, all.lowCut = 60, all.low = 4, all.mid = -6, all.midFreq = 1500, all.high = 3;
  all.compOn = true, all.compThreshold = -20, all.ratio = 4, all.attack = 1, all.release = 50, all.makeup = 2;
  ChannelFxSettings later = all;
  later.mid = 5, later.gateOn = false, later.delay = 0;
  ChannelFxProcessor framewise, blockwise;
  framewise.configure(all);
  blockwise.configure(all);
  // Bursts of tone and silence, so the gate opens and closes and the compressor reduces and releases.
  for (int block = 0; block < 60; ++block) {
    if (block == 30) framewise.configure(later), blockwise.configure(later);
    const uint32_t n = 441 + block % 7;
    std::vector<float> a(n * 2), b;
    for (uint32_t i = 0; i < n; ++i) {
      const double amp = (block / 5) % 2 ? 0.0 : 0.6;
      a[i * 2] = static_cast<float>(amp * std::sin(0.05 * (block * 500 + i)));
      a[i * 2 + 1] = static_cast<float>(amp * 0.5 * std::cos(0.031 * (block * 500 + i)));
    }
    b = a;
    for (uint32_t i = 0; i < n; ++i) framewise.process(a[i * 2], a[i * 2 + 1]);
    blockwise.processBlock(b.data(), n);
    ASSERT_EQ(a, b) << "block " << block;
    ASSERT_EQ(framewise.gainReduction(), blockwise.gainReduction());
  }
}
