// Repeated pictures and the preset steps of a shared encode that cannot keep up: what ffmpeg decodes
// of a stream with repeats between the encoder's pictures, and when the encode steps its preset.
#include <gtest/gtest.h>

#include <fstream>

#include "output/encode_thread.h"
#include "output/h264_encoder.h"
#include "output/repeat_pictures.h"
#include "output_fixture.h"

using namespace engine::output;

namespace {

constexpr uint32_t W = 128, H = 64;

std::vector<uint8_t> flat(uint8_t level) {
  std::vector<uint8_t> v(size_t(W) * H * 3 / 2, 128);
  std::fill(v.begin(), v.begin() + W * H, level);
  // A bar that moves with the level, so the encoder has motion to predict and not only a flat change.
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = (level * 3u) % W, k = 0; k < 16; ++k) v[size_t(y) * W + (x + k) % W] = 235;
  return v;
}

struct Decoded {
  std::vector<std::vector<uint8_t>> pictures;
  std::string complaints;
};

Decoded decode(const std::string& file) {
  Decoded d;
  const std::string out = file + ".nv12";
  sys::SpawnOptions o{.out = sys::Stdio::Null, .err = sys::Stdio::Pipe};
  auto c = sys::spawn({"ffmpeg", "-v", "warning", "-y", "-f", "h264", "-i", file, "-f", "rawvideo", "-pix_fmt", "nv12", out}, o);
  if (!c) return d;
  char buf[4096];
  for (ssize_t n; (n = read((*c)->stderrFd(), buf, sizeof buf)) > 0;) d.complaints.append(buf, size_t(n));
  (*c)->wait();
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), {});
  const size_t one = size_t(W) * H * 3 / 2;
  for (size_t at = 0; at + one <= all.size(); at += one) d.pictures.emplace_back(all.begin() + long(at), all.begin() + long(at + one));
  return d;
}

}  // namespace

// Slots of a clock, some encoded ('e', 'k' a key picture) and some repeated ('r'): every slot decodes as a
// picture of its own, a repeat exactly as the picture before it, with not one complaint from the decoder,
// whether the encoder cuts its pictures into one slice or several and at any preset of the ladder.
TEST(RepeatPictures, EverySlotDecodesAndARepeatIsThePictureBeforeIt) {
  const std::string pattern = "errerrrreeerkrrererrrrrrrrrrrrrrrrree";  // more repeats than frame numbers
  EncodeSettings s = encode_settings({"-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-g", "60"});
  systest::TempFolder tmp{"repeats"};
  for (const auto& [rung, slices] : {std::pair<size_t, int>{0, 1}, {0, 3}, {2, 1}}) {
    SCOPED_TRACE("rung " + std::to_string(rung) + ", " + std::to_string(slices) + " slices");
    const std::string options = x264_options(s, rung) + ":slices=" + std::to_string(slices) + ":threads=1";
    auto enc = H264Encoder::make_x264(W, H, W, H, 30, 1, 400000, options);
    ASSERT_TRUE(enc) << enc.error;
    RepeatPictures rep;
    const std::string file = tmp.str() + "/r" + std::to_string(rung) + std::to_string(slices) + ".h264";
    std::ofstream f(file, std::ios::binary);
    auto put = [&](const std::vector<uint8_t>& b) { f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size())); };
    std::vector<uint8_t> levels;  // the level each slot should show
    uint8_t level = 30;
    for (size_t slot = 0; slot < pattern.size(); ++slot) {
      if (pattern[slot] == 'r') {
        auto r = rep.repeat();
        ASSERT_TRUE(r) << "slot " << slot;
        EXPECT_LT(r->size(), 32u);  // a copy costs a few bytes
        put(*r);
        levels.push_back(levels.back());
        continue;
      }
      level = static_cast<uint8_t>(level + 7);
      auto packets = (*enc)->encode(flat(level), slot, pattern[slot] == 'k');
      ASSERT_TRUE(packets) << packets.error;
      ASSERT_EQ(packets->size(), 1u);
      EXPECT_EQ((*packets)[0].slot, slot);
      put(rep.pass((*packets)[0].bytes));
      levels.push_back(level);
    }
    auto rest = (*enc)->drain();
    ASSERT_TRUE(rest) << rest.error;
    EXPECT_TRUE(rest->empty());
    f.close();
    const Decoded d = decode(file);
    EXPECT_EQ(d.complaints, "");
    ASSERT_EQ(d.pictures.size(), pattern.size());
    for (size_t slot = 0; slot < pattern.size(); ++slot) {
      EXPECT_NEAR(d.pictures[slot][size_t(H / 2) * W + (levels[slot] * 3u + 40) % W], levels[slot], 3) << "slot " << slot;
      if (pattern[slot] == 'r') { EXPECT_EQ(d.pictures[slot], d.pictures[slot - 1]) << "slot " << slot; }
    }
  }
}

namespace {

// The parameter sets of the key picture an encoder at `rung` makes first.
std::vector<uint8_t> setsAt(const EncodeSettings& s, size_t rung) {
  auto enc = H264Encoder::make_x264(W, H, W, H, 30, 1, s.bitrate, x264_options(s, rung));
  if (!enc) return {};
  auto p = (*enc)->encode(flat(100), 0, true);
  auto rest = (*enc)->drain();
  for (auto* r : {&p, &rest})
    if (*r && !(*r)->empty()) return h264::parameter_sets((**r)[0].bytes);
  return {};
}

}  // namespace

// The rungs of the ladder keep the parameter sets the stream started with, so a muxer or a viewer that
// read them at the start still decodes the pictures of a faster preset. Slower presets change the chroma
// offset with their psychovisual tuning, which the encode finds out with a trial encoder before it steps.
TEST(RepeatPictures, TheLadderKeepsTheStreamsParameterSets) {
  EXPECT_EQ(preset_ladder("veryfast"), (std::vector<std::string>{"veryfast", "superfast", "ultrafast"}));
  EXPECT_EQ(preset_ladder("medium"), (std::vector<std::string>{"medium", "veryfast", "superfast", "ultrafast"}));
  EXPECT_EQ(preset_ladder("ultrafast"), (std::vector<std::string>{"ultrafast"}));
  EXPECT_EQ(preset_ladder(""), preset_ladder("veryfast"));
  for (const char* preset : {"veryfast", "faster"})
    for (const char* tune : {"zerolatency", ""}) {
      SCOPED_TRACE(std::string(preset) + " " + tune);
      const auto s = encode_settings({"-c:v", "libx264", "-preset", preset, "-tune", tune, "-b:v", "2M"});
      const auto first = setsAt(s, 0);
      ASSERT_FALSE(first.empty());
      for (size_t rung = 1; rung < preset_ladder(preset).size(); ++rung) EXPECT_EQ(setsAt(s, rung), first) << "rung " << rung;
    }
  const auto medium = encode_settings({"-c:v", "libx264", "-preset", "medium", "-b:v", "2M"});
  EXPECT_NE(setsAt(medium, 1), setsAt(medium, 0));
}

TEST(RepeatPictures, AStreamOfOtherParameterSetsGetsNoRepeats) {
  auto enc = H264Encoder::make_x264(W, H, W, H, 30, 1, 400000, "preset=medium:refs=3");
  ASSERT_TRUE(enc) << enc.error;
  RepeatPictures rep;
  EXPECT_FALSE(rep.repeat());  // nothing passed yet
  auto p = (*enc)->encode(flat(50), 0, true);
  ASSERT_TRUE(p);
  for (auto& x : *p) rep.pass(x.bytes);
  auto rest = (*enc)->drain();
  ASSERT_TRUE(rest);
  for (auto& x : *rest) rep.pass(x.bytes);
  EXPECT_FALSE(rep.can_repeat());
  EXPECT_FALSE(rep.repeat());
}

TEST(RepeatPictures, EscapingRoundTrips) {
  const std::vector<uint8_t> rbsp{0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 5, 0, 0};
  const auto nal = h264::escape(rbsp);
  EXPECT_EQ(nal, (std::vector<uint8_t>{0, 0, 3, 0, 0, 3, 1, 0, 0, 3, 2, 0, 0, 3, 3, 5, 0, 0, 3}));
  EXPECT_EQ(h264::unescape(nal.data(), nal.size()), rbsp);
}

// When the shared encode steps its preset, as it is told what each slot cost (30 slots a second).
TEST(PresetSteps, StepsFasterWhenItRepeatsAndBackOnceCalm) {
  const uint64_t period = 33333333;
  struct Case {
    const char* name;
    size_t rungs;
    // Seconds of slots, each second `repeats` slots repeated and the others encoded in `encode` of a period.
    std::vector<std::pair<int, double>> seconds;
    std::vector<int> steps;  // the non-zero answers, in order
    bool giving_way;
  };
  const std::vector<Case> cases = {
      {"in time: nothing", 3, {{0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}}, {}, false},
      {"the first second is not judged", 3, {{20, 0.5}, {5, 0.5}, {0, 0.5}}, {}, false},
      {"one second of trouble is a stall", 3, {{0, 0.5}, {6, 0.5}, {0, 0.5}, {6, 0.5}, {0, 0.5}}, {}, false},
      {"a tenth repeated two seconds running: faster, the next second settles, then faster again", 3,
       {{0, 0.5}, {3, 0.5}, {3, 0.5}, {3, 0.5}, {3, 0.5}, {3, 0.5}}, {1, 1}, true},
      {"slow pictures without repeats: faster", 3, {{0, 0.5}, {0, 0.9}, {0, 0.9}}, {1}, true},
      {"at the fastest it can only say so", 1, {{0, 0.5}, {6, 0.5}, {6, 0.5}}, {}, true},
      {"ten calm seconds: back", 2, {{0, 0.5}, {5, 0.5}, {5, 0.5}, {0, 0.2}, {0, 0.2}, {0, 0.2}, {0, 0.2}, {0, 0.2}, {0, 0.2}, {0, 0.2}, {0, 0.2}, {0, 0.2}, {0, 0.2}, {0, 0.2}}, {1, -1}, false},
      {"not calm enough: stays", 2, {{0, 0.5}, {5, 0.5}, {5, 0.5}, {0, 0.6}, {0, 0.6}, {0, 0.6}, {0, 0.6}, {0, 0.6}, {0, 0.6}, {0, 0.6}, {0, 0.6}, {0, 0.6}, {0, 0.6}, {0, 0.6}}, {1}, true},
  };
  for (const auto& c : cases) {
    PresetSteps steps(c.rungs, 30, 1);
    std::vector<int> got;
    for (const auto& [repeats, encode] : c.seconds)
      for (int slot = 0; slot < 30; ++slot)
        if (int s = steps.note(slot < repeats, static_cast<uint64_t>(encode * period))) got.push_back(s);
    EXPECT_EQ(got, c.steps) << c.name;
    EXPECT_EQ(steps.giving_way(), c.giving_way) << c.name;
  }
  // Seconds in which Program's ticks ran late step faster as the encoder's own trouble does, but are no
  // giving way of the encoder's own (its notice would not be true), and hold off the step back.
  {
    PresetSteps late(3, 30, 1);
    auto second = [&](int repeats, double encode, bool programLate) {
      int last = 0;
      for (int slot = 0; slot < 30; ++slot)
        if (int s = late.note(slot < repeats, static_cast<uint64_t>(encode * period), programLate && slot == 7)) last = s;
      return last;
    };
    second(0, 0.2, true);  // settling in: not judged
    EXPECT_EQ(second(0, 0.2, true), 0) << "one second is a stall";
    EXPECT_EQ(second(0, 0.2, true), 1);
    EXPECT_FALSE(late.giving_way()) << "the encoder itself keeps up";
    second(0, 0.2, false);  // the new encoder settles in
    for (int i = 0; i < 12; ++i) EXPECT_EQ(second(0, 0.2, i % 2 == 0), 0) << "no calm while Program runs late";
    EXPECT_EQ(late.rung(), 1u);
    // The encoder's own trouble in the run makes it its own giving way.
    EXPECT_EQ(second(0, 0.2, true), 0);
    EXPECT_EQ(second(5, 0.5, false), 1);
    EXPECT_TRUE(late.giving_way());
    // At the fastest rung Program's late ticks are not the encoder's strain.
    PresetSteps fastest(1, 30, 1);
    for (int i = 0; i < 4; ++i)
      for (int slot = 0; slot < 30; ++slot) fastest.note(false, period / 5, slot == 3);
    EXPECT_FALSE(fastest.giving_way());
  }
  // A step back undone within 30 s doubles the calm it takes to try again.
  PresetSteps steps(2, 30, 1);
  auto second = [&](int repeats, double encode) {
    int last = 0;
    for (int slot = 0; slot < 30; ++slot)
      if (int s = steps.note(slot < repeats, static_cast<uint64_t>(encode * period))) last = s;
    return last;
  };
  second(0, 0.5);
  EXPECT_EQ(second(5, 0.5), 0);
  EXPECT_EQ(second(5, 0.5), 1);
  int seconds = 0;
  while (second(0, 0.2) != -1) ++seconds;
  EXPECT_EQ(seconds, 10);  // the settling second and nine calm ones; the tenth steps back
  second(0, 0.2);
  EXPECT_EQ(second(5, 0.5), 0);
  EXPECT_EQ(second(5, 0.5), 1);
  seconds = 0;
  while (second(0, 0.2) != -1) ++seconds;
  EXPECT_EQ(seconds, 20);
}
