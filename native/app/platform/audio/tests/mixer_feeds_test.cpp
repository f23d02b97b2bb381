// What leaves each mixing cycle besides the speakers: Program into the engine's ring (from the master
// or a bus, into any channel count), the ten-channel DeckLink feed, the listener taps, the pre-fader
// copies for ISO recording and the mix-minus feeds, with their limits; and the channel effects, master
// and monitor stages as the mix applies them. Sources are pushed sound, so every value is exact.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "app/platform/audio/audio_io.h"
#include "protocol/sections.h"

using namespace std::chrono_literals;
using namespace tavonel::platform;

namespace {

constexpr uint32_t kN = 480;

std::string feedsName(const char* tag) {
  static int n = 0;
  return std::string("tvn-feed-") + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(n++);
}

struct Mix {
  sys::FakeClock clock;
  AudioIo io{false, clock};
  std::vector<float> out;
  std::map<std::string, float> values;
  // Each source pushes a constant; after the first cycles every gain ramp has settled.
  void cycle(int times = 1) {
    for (int t = 0; t < times; ++t) {
      for (auto& [k, v] : values) {
        std::vector<float> s(2000 * 2, v);
        io.pushSourceSamples(k, s.data(), 2000);
      }
      io.mixCycle(kN, out);
      clock.advance(10ms);
    }
  }
};

struct EngineRing {
  protocol::EngineHead head;
  std::shared_ptr<sys::Section> s;
  explicit EngineRing(uint32_t channels) : head(protocol::engine_head(16, 16, 2, 48000, channels, 96000)) {
    auto r = sys::createSection(feedsName("eng"), protocol::engine_audio_ring_offset(head) + 96000ull * channels * 4);
    if (!r) throw std::runtime_error(r.error);
    s = *r;
    std::memcpy(s->data(), &head, sizeof head);
  }
  const float* frame(uint32_t i) const {
    return reinterpret_cast<const float*>(s->data() + protocol::engine_audio_ring_offset(head)) + size_t(i) * head.audio_channels;
  }
};

}  // namespace

TEST(MixerFeeds, EveryFeedCarriesItsPartOfTheMix) {
  Mix m;
  m.values = {{"a", 0.5f}, {"b", 0.25f}};
  m.io.setSourceGains({{"a", 1.0f}, {"b", 0.5f}}, 1.0f);
  m.io.setRouting({{"a", 1u}}, {0.5f, 0, 0, 0}, -1);
  m.io.setTap("master", 0);
  m.io.setTap("bus:A", 1);
  m.io.setTap("b", 2);
  m.io.setSourceTapKeys({"b"});
  m.io.setMixMinusKeys({"a", "nobody"});
  m.io.setDecklinkFeed(true, -1);
  EngineRing ring(6);
  m.io.setEngineSection(ring.s->osName(), 48000, 6, 96000);
  m.cycle(3);
  std::vector<float> tap;
  std::map<std::string, std::vector<float>> iso, minus;
  m.io.takeTap(tap, 0);
  m.io.takeTap(tap, 0);
  EXPECT_TRUE(tap.empty()) << "a take empties the collection";
  m.io.takeTap(tap, 1);
  m.io.takeTap(tap, 2);
  m.cycle();
  EXPECT_FLOAT_EQ(m.out[0], 0.625f);  // 0.5 + 0.25 x 0.5, below the limiter's knee
  struct Want {
    int tap;
    float value;
  } taps[] = {{0, 0.625f}, {1, 0.25f}, {2, 0.125f}};
  for (const Want& w : taps) {
    m.io.takeTap(tap, w.tap);
    ASSERT_EQ(tap.size(), kN * 2u) << w.tap;
    EXPECT_FLOAT_EQ(tap[kN], w.value) << w.tap;
  }
  m.io.takeSourceTaps(iso);
  EXPECT_FLOAT_EQ(iso["b"].back(), 0.25f);  // before its fader
  m.io.takeMixMinus(minus);
  EXPECT_FLOAT_EQ(minus["a"].back(), 0.125f);  // the program without the guest
  EXPECT_FLOAT_EQ(minus["nobody"].back(), 0.625f);  // a key not mixed gets the whole program
  std::vector<float> deck;
  m.io.takeDecklinkFeed(deck);
  ASSERT_EQ(deck.size() % 10, 0u);
  const std::vector<float> want = {0.625f, 0.625f, 0.25f, 0.25f, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<float>(deck.end() - 10, deck.end()), want);
  // The engine's 6-channel ring takes left, right and four zeros per frame.
  const uint32_t written = ring.s->load32(44);
  EXPECT_EQ(written, 4 * kN);
  EXPECT_EQ(std::vector<float>(ring.frame(written - 1), ring.frame(written - 1) + 6),
            (std::vector<float>{0.625f, 0.625f, 0, 0, 0, 0}));

  // A bus target that is not one, or lacks the colon, is a source key: with no such source, silence.
  for (const char* target : {"bus:E", "busA"}) {
    m.io.setTap(target, 1);
    m.cycle();
    m.io.takeTap(tap, 1);
    ASSERT_EQ(tap.size(), kN * 2u);
    EXPECT_EQ(*std::max_element(tap.begin(), tap.end()), 0.0f) << target;
  }
  // The DeckLink pair from bus A; switching the feed off and on drops what was collected.
  m.io.setDecklinkFeed(true, 0);
  m.io.takeDecklinkFeed(deck);
  m.cycle();
  m.io.takeDecklinkFeed(deck);
  EXPECT_FLOAT_EQ(deck[0], 0.25f);
  m.cycle();
  m.io.setDecklinkFeed(false, 0);
  m.io.setDecklinkFeed(true, 0);
  m.io.takeDecklinkFeed(deck);
  EXPECT_TRUE(deck.empty());
}

TEST(MixerFeeds, CollectionsKeepOnlyTheirNewestSound) {
  Mix m;
  m.values = {{"a", 0.5f}};
  m.io.setSourceGains({{"a", 1.0f}}, 1.0f);
  m.io.setTap("master", 0);
  m.io.setSourceTapKeys({"a"});
  m.io.setMixMinusKeys({"a"});
  m.io.setDecklinkFeed(true, -1);
  m.cycle(450);  // 4.5 s of sound, more than any collection keeps
  std::vector<float> v;
  std::map<std::string, std::vector<float>> keyed;
  m.io.takeDecklinkFeed(v);
  EXPECT_EQ(v.size(), 480000u);
  m.io.takeTap(v, 0);
  EXPECT_EQ(v.size(), 384000u);
  m.io.takeSourceTaps(keyed);
  EXPECT_EQ(keyed["a"].size(), 192000u);
  m.io.takeMixMinus(keyed);
  EXPECT_EQ(keyed["a"].size(), 96000u);
  m.io.setTap("", 0);  // clearing a target drops what it collected
  m.io.takeTap(v, 0);
  EXPECT_TRUE(v.empty());
}

TEST(MixerFeeds, ProgramBusMasterGainMonitorAndLimiter) {
  Mix m;
  m.values = {{"a", 0.9f}};
  m.io.setSourceGains({{"a", 1.0f}}, 1.0f);
  m.io.setRouting({{"a", 2u}}, {0, 2.0f, 0, 0}, 1);  // Program from bus B, at twice its level
  m.io.setTap("master", 0);
  EngineRing ring(2);
  m.io.setEngineSection(ring.s->osName(), 48000, 2, 96000);
  m.cycle(3);
  EXPECT_NEAR(m.out[0], 0.8510f, 5e-4);  // the master soft-clipped
  EXPECT_FLOAT_EQ(ring.frame(ring.s->load32(44) - 1)[0], 1.0f);  // bus B after its gain, clamped to 1
  float l, r;
  m.io.masterLevels(l, r);
  EXPECT_NEAR(l, 0.8510f, 5e-4);
  m.io.busLevels(1, l, r);
  EXPECT_FLOAT_EQ(r, 1.0f);
  m.io.busLevels(7, l, r);
  EXPECT_EQ(l + r, 0.0f);

  // The monitor switched off silences the speakers within one block, and nothing else.
  m.io.setRouting({{"a", 2u}}, {0, 2.0f, 0, 0}, -1);
  m.io.setMonitor(false);
  m.cycle();
  EXPECT_EQ(m.out[(kN - 1) * 2], 0.0f);
  EXPECT_GT(m.out[0], 0.0f);  // ramped, no click
  m.cycle();
  std::vector<float> tap;
  m.io.takeTap(tap, 0);
  EXPECT_NEAR(tap.back(), 0.8510f, 5e-4);
  EXPECT_NEAR(ring.frame(ring.s->load32(44) - 1)[0], 0.8510f, 5e-4);
  EXPECT_EQ(*std::max_element(m.out.begin(), m.out.end()), 0.0f);

  // A master gain of 0 silences the master feeds while the buses still carry their sources.
  m.io.setMonitor(true);
  m.io.setSourceGains({{"a", 1.0f}}, 0.0f);
  m.cycle(2);
  m.io.takeTap(tap, 0);
  EXPECT_EQ(tap.back(), 0.0f);
  m.io.busLevels(1, l, r);
  EXPECT_FLOAT_EQ(l, 1.0f);
}

TEST(MixerFeeds, ChannelEffectsMetersAndFades) {
  Mix m;
  m.values = {{"a", 0.5f}, {"quiet", 0.5f}};
  m.io.setSourceGains({{"a", 1.0f}}, 1.0f);  // "quiet" has no gain: processed and metered, not heard
  ChannelFxSettings delay;
  delay.delay = 20;
  delay.compOn = true;  // -18 dBFS threshold, ratio 3: 0.5 (-6 dBFS) is reduced
  m.io.setChannelFx({{"a", delay}});
  m.cycle();  // a source fades in from silence; the delay holds back its first 960 frames
  EXPECT_EQ(m.out[(kN - 1) * 2], 0.0f);
  m.cycle();
  EXPECT_EQ(m.out[(kN - 1) * 2], 0.0f);
  m.cycle();
  EXPECT_GT(m.out[0], 0.0f);
  EXPECT_LT(m.io.gainReduction("a"), -1.0f);
  EXPECT_EQ(m.io.gainReduction("quiet"), 0.0f);
  float l, r;
  m.io.inputLevels("a", l, r);
  EXPECT_FLOAT_EQ(l, 0.5f);  // before the effects
  m.io.sourceLevels("quiet", l, r);
  EXPECT_EQ(l, 0.0f);
  m.io.inputLevels("quiet", l, r);
  EXPECT_FLOAT_EQ(l, 0.5f);

  // Effects switched off: the processor goes, and the sound passes straight.
  m.io.setChannelFx({});
  m.cycle();
  EXPECT_FLOAT_EQ(m.out[0], 0.5f);
  EXPECT_EQ(m.io.gainReduction("a"), 0.0f);

  // A fader that closes fades to silence within one block; meters then decay by 0.9 a cycle.
  m.io.setSourceGains({{"a", 0.0f}}, 1.0f);
  m.cycle();
  EXPECT_EQ(m.out[(kN - 1) * 2], 0.0f);
  m.values["a"] = 0;
  m.io.sourceLevels("a", l, r);
  const float held = l;
  m.cycle();
  m.io.sourceLevels("a", l, r);
  EXPECT_FLOAT_EQ(l, 0.9f * held);
  // A key no longer mixed loses its meters in the same cycle.
  m.clock.advance(2500ms);
  m.values.clear();
  m.cycle();
  m.io.inputLevels("a", l, r);
  EXPECT_EQ(l + r, 0.0f);
}
