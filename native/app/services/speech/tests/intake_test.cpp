// The captions' sound intake: filters, 3:1 decimation, 250 ms chunks, level, clamping and the queue.
#include <gtest/gtest.h>

#include <cmath>

#include "app/services/speech/speech.h"

namespace tavonel {
namespace {

// Interleaved stereo at 48 kHz with the same value left and right, so 48000 pairs are one second
// and give 96000 floats.
std::vector<float> tone(double hz, double amplitude, size_t pairs) {
  std::vector<float> s(pairs * 2);
  for (size_t i = 0; i < pairs; ++i) s[i * 2] = s[i * 2 + 1] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / 48000.0));
  return s;
}

int16_t peak(const std::vector<int16_t>& c, size_t from = 0) {
  int16_t p = 0;
  for (size_t i = from; i < c.size(); ++i) p = std::max<int16_t>(p, static_cast<int16_t>(std::abs(c[i])));
  return p;
}

TEST(CaptionIntake, FullScaleKiloHertzReadsPointSevenAndLowHumIsCut) {
  CaptionIntake in;
  std::vector<std::vector<int16_t>> chunks;
  const auto s = tone(1000, 1.0, 48000);
  in.push(s.data(), s.size(), chunks);
  // 48000 pairs decimated 3:1 are 16000 samples, which fill four chunks of 4000.
  ASSERT_EQ(chunks.size(), 4u);
  // The RMS of a full-scale sine is 1/sqrt(2), about 0.707; the filters must leave 1 kHz almost
  // untouched for this to hold.
  EXPECT_NEAR(in.level, 0.707, 0.01);
  EXPECT_GT(peak(chunks.back()), 32000);

  CaptionIntake hum;
  std::vector<std::vector<int16_t>> low;
  const auto h = tone(20, 1.0, 48000);
  hum.push(h.data(), h.size(), low);
  EXPECT_LT(hum.level, 0.1);
  // 3300 is about a tenth of 32767, the same bound as the level above; the last chunk is the one
  // furthest from the filters' start.
  EXPECT_LT(peak(low.back()), 3300);

  CaptionIntake quiet;
  std::vector<std::vector<int16_t>> zero;
  // 24000 floats are 12000 pairs, exactly one chunk.
  const std::vector<float> none(24000, 0.0f);
  quiet.push(none.data(), none.size(), zero);
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(peak(zero[0]), 0);
  EXPECT_EQ(quiet.level, 0.0f);
}

TEST(CaptionIntake, BeyondFullScaleIsClampedNeverWrapped) {
  CaptionIntake in;
  std::vector<std::vector<int16_t>> chunks;
  const auto s = tone(1000, 3.0, 12000);
  in.push(s.data(), s.size(), chunks);
  ASSERT_EQ(chunks.size(), 1u);
  int16_t lo = 0, hi = 0;
  for (int16_t v : chunks[0]) lo = std::min(lo, v), hi = std::max(hi, v);
  // A wrapped overshoot would change sign; clamping stops it at the limits, which are symmetric,
  // so -32768 does not appear.
  EXPECT_EQ(hi, 32767);
  EXPECT_EQ(lo, -32767);
}

TEST(CaptionIntake, TwelveThousandPairsMakeOneChunkAndAnOddSampleIsIgnored) {
  CaptionIntake in;
  std::vector<std::vector<int16_t>> chunks;
  auto s = tone(440, 0.5, 11999);
  s.push_back(0.25f);  // a lone left sample
  in.push(s.data(), s.size(), chunks);
  EXPECT_TRUE(chunks.empty());
  // The count carries over between pushes: 11999 pairs and this one reach 12000, and 12000 / 3 =
  // 4000 samples.
  const auto one = tone(440, 0.5, 1);
  in.push(one.data(), one.size(), chunks);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].size(), 4000u);
}

TEST(CaptionIntake, CoefficientsFollowTheFilterTable) {
  const Biquad hp = captionHighPass(), lp = captionLowPass();
  const double w0 = 0.011780972450961725, alpha = std::sin(w0) / 1.414;
  // Each expected coefficient is divided by 1 + alpha, so the filter's leading feedback
  // coefficient is 1.
  EXPECT_DOUBLE_EQ(hp.b0, (1 + std::cos(w0)) / 2 / (1 + alpha));
  EXPECT_DOUBLE_EQ(hp.b2, hp.b0);
  const double w1 = 0.916297857297023, a1 = std::sin(w1) / 1.414;
  EXPECT_NEAR(lp.a1, -2 * std::cos(w1) / (1 + a1), 1e-12);
  EXPECT_NEAR(lp.a2, (1 - a1) / (1 + a1), 1e-12);
}

}  // namespace
}  // namespace tavonel
