#include "app/services/speech/segmenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace tavonel::speech {
namespace {

// 250 ms of a 300 Hz tone at the given peak (fraction of full scale), with its level as the caption path
// measures it.
std::pair<std::vector<int16_t>, double> tone(double peak) {
  std::vector<int16_t> s(4000);
  double sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<int16_t>(std::lround(peak * 32767 * std::sin(2 * M_PI * 300 * static_cast<double>(i) / 16000)));
    sum += static_cast<double>(s[i]) * s[i];
  }
  return {s, std::sqrt(sum / static_cast<double>(s.size())) / 32768.0};
}

// 'q' a quiet chunk (room noise), 'L' a spoken one.
std::vector<SpeechSegment> feed(UtteranceSegmenter& seg, const std::string& pattern) {
  std::vector<SpeechSegment> out;
  for (char c : pattern) {
    auto [chunk, level] = tone(c == 'L' ? 0.2 : 0.003);
    seg.push(std::move(chunk), level, out);
  }
  return out;
}

TEST(UtteranceSegmenter, SilenceKeepsHalfASecondAndLearnsTheRoom) {
  UtteranceSegmenter seg;
  EXPECT_TRUE(feed(seg, std::string(40, 'q')).empty());
  EXPECT_FALSE(seg.inSpeech);
  EXPECT_EQ(seg.preRoll.size(), 2u);
  EXPECT_DOUBLE_EQ(seg.preRollHeldMs, 500);
  // The room here is at about 0.0021 of full scale: the floor has come down from its start to it.
  EXPECT_LT(seg.noiseFloor, 0.0023);
  EXPECT_GT(seg.noiseFloor, 0.0015);
}

TEST(UtteranceSegmenter, CutsUtterancesWhereSpeechEnds) {
  struct Case {
    const char* name;
    std::string pattern;
    std::vector<std::pair<bool, double>> segments;  // final, duration
  };
  // Interim cuts every fourth loud chunk after a 500 ms pre-roll, then the final one.
  auto run = [](int lastInterim, double final) {
    std::vector<std::pair<bool, double>> r;
    for (int k = 4; k <= lastInterim; k += 4) r.push_back({false, 500 + 250.0 * k});
    r.push_back({true, final});
    return r;
  };
  const std::vector<Case> cases = {
      {"one loud chunk is no speech", "qqLqqqq", {}},
      {"two seconds then silence", "qq" + std::string(8, 'L') + "qqqq", {{false, 1500}, {false, 2500}, {true, 3250}}},
      {"short pauses do not end it", "qqLLqqLLLqqq", {{false, 1500}, {false, 2500}, {true, 3000}}},
      {"any pause from 8 s on ends it", "qq" + std::string(32, 'L') + "q", run(32, 8750)},
      {"14 s ends it in any case", "qq" + std::string(54, 'L'), run(52, 14000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UtteranceSegmenter seg;
    const std::vector<SpeechSegment> out = feed(seg, c.pattern);
    std::vector<std::pair<bool, double>> got;
    for (const SpeechSegment& s : out) {
      got.push_back({s.final, s.durationMs});
      EXPECT_EQ(s.samples.size(), static_cast<size_t>(s.durationMs * 16)) << "the whole utterance so far";
    }
    EXPECT_EQ(got, c.segments);
    EXPECT_FALSE(seg.inSpeech);
  }
}

TEST(UtteranceSegmenter, TheChunkAfterAFullUtteranceStartsAFreshOne) {
  UtteranceSegmenter seg;
  feed(seg, "qq" + std::string(54, 'L'));
  EXPECT_FALSE(seg.inSpeech);
  feed(seg, "L");
  EXPECT_TRUE(seg.inSpeech);
  EXPECT_DOUBLE_EQ(seg.utteranceMs, 250) << "no pre-roll is left from the last utterance";
}

TEST(UtteranceSegmenter, TheThresholdFollowsALoudRoom) {
  // In a room at 0.01 (above the least threshold), sound at 0.015 is not speech: it is below 2.6 x floor.
  UtteranceSegmenter seg;
  std::vector<SpeechSegment> out;
  for (int i = 0; i < 200; ++i) seg.push(std::vector<int16_t>(4000), 0.01, out);
  EXPECT_NEAR(seg.noiseFloor, 0.01, 0.001);
  for (int i = 0; i < 8; ++i) seg.push(std::vector<int16_t>(4000), 0.015, out);
  EXPECT_FALSE(seg.inSpeech);
  EXPECT_TRUE(out.empty());
  seg.push(std::vector<int16_t>(4000), 0.05, out);
  EXPECT_TRUE(seg.inSpeech);
}

SpeechSegment segment(bool final, int tag) { return {final, std::vector<int16_t>(1, static_cast<int16_t>(tag)), 0}; }

std::vector<int> drain(SegmentQueue& q) {
  std::vector<int> tags;
  SpeechSegment s;
  while (q.pop(s)) tags.push_back(s.final ? s.samples[0] : -s.samples[0]);
  return tags;
}

TEST(SegmentQueue, KeepsFourFinalsAndTheNewestInterimAfterThem) {
  SegmentQueue q;
  q.push(segment(false, 9));
  for (int i = 1; i <= 5; ++i) q.push(segment(true, i));
  q.push(segment(false, 6));
  q.push(segment(false, 7));
  EXPECT_EQ(drain(q), (std::vector<int>{2, 3, 4, 5, -7})) << "finals first, oldest first; interim -7 last";
  q.push(segment(false, 8));
  q.push(segment(true, 10));
  EXPECT_EQ(drain(q), (std::vector<int>{10})) << "a final drops the interim it overtakes";
}

TEST(SegmentQueue, SlowModeKeepsOnlyTheNewestFinal) {
  SegmentQueue q;
  for (int i = 1; i <= 3; ++i) q.push(segment(true, i));
  q.push(segment(false, 4));
  q.reportTiming(0, 0, true);
  EXPECT_TRUE(q.slow);
  EXPECT_EQ(drain(q), (std::vector<int>{3}));
  q.push(segment(false, 5));
  q.push(segment(true, 6));
  q.push(segment(true, 7));
  EXPECT_EQ(drain(q), (std::vector<int>{7}));
}

TEST(SegmentQueue, TimingMovesBetweenModes) {
  struct Step {
    double processing, audio;
    bool timedOut, slowAfter;
  };
  const std::vector<std::pair<bool, Step>> steps = {
      {false, {500, 800, false, false}},    // below a second of sound: nothing changes
      {false, {950, 1000, false, true}},    // slower than 0.9 x the sound
      {true, {800, 1000, false, true}},     // between the ratios the mode stays
      {true, {500, 1000, false, false}},    // faster than 0.6 x: normal again
      {false, {0, 0, false, false}},        // a failed request that did not time out
      {false, {0, 0, true, true}},          // a time-out
      {true, {5000, 800, false, true}},     // short sound never changes the mode
  };
  for (const auto& [slowBefore, s] : steps) {
    SegmentQueue q;
    if (slowBefore) q.enterSlowMode();
    q.reportTiming(s.processing, s.audio, s.timedOut);
    EXPECT_EQ(q.slow, s.slowAfter) << s.processing << " ms for " << s.audio << " ms";
  }
}

}  // namespace
}  // namespace tavonel::speech
