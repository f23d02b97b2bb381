// The audio out pass on a real audio-out section: lanes, keys, hold-back, the lead and late drops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "audio/audio_out.h"
#include "protocol/sections.h"

using namespace std::chrono_literals;
using engine::audio::AudioOut;
using engine::audio::AudioOutSettings;
using engine::audio::QueueRef;
using engine::sources::SoundMark;
using engine::sources::SourceSound;

namespace {

// Gives each test a section of its own, named by process id and a running number so that tests
// running side by side do not collide, and a temporary file that catches the diagnostics.
struct Fixture {
  std::shared_ptr<sys::Section> section;
  std::FILE* diag = std::tmpfile();
  Fixture() {
    static int n = 0;
    auto s = sys::createSection("tvn-ao-test-" + std::to_string(getpid()) + "-" + std::to_string(n++),
                                protocol::kAudioOutBytes);
    if (!s) throw std::runtime_error(s.error);
    section = *s;
  }
  ~Fixture() { std::fclose(diag); }
  std::string diagText() {
    std::fflush(diag);
    std::rewind(diag);
    std::string out;
    char b[512];
    while (size_t n = std::fread(b, 1, sizeof b, diag)) out.append(b, n);
    return out;
  }
  uint32_t counter(int lane) { return section->load32(protocol::audio_lane_offset(lane)); }
  std::string key(int lane) {
    uint64_t at = protocol::audio_lane_offset(lane);
    return std::string(reinterpret_cast<char*>(section->data() + at + 8), section->load32(at + 4));
  }
  // Reads a float straight from the lane's bytes: a 64-byte head, then 48000 frames of 8 bytes.
  // The layout is written out here, so a change to it must be made here too.
  float sample(int lane, uint32_t frame, int ch) {
    float v;
    std::memcpy(&v, section->data() + protocol::audio_lane_offset(lane) + 64 + (frame % 48000) * 8 + ch * 4, 4);
    return v;
  }
};

// Both channels of a frame carry the frame's own number, so a value read back from a lane tells
// which queued frame landed there.
std::shared_ptr<SourceSound> queueWith(size_t frames, bool started = true, uint64_t hold = 0) {
  auto q = std::make_shared<SourceSound>();
  std::vector<float> s(frames * 2);
  for (size_t i = 0; i < frames; ++i) s[i * 2] = s[i * 2 + 1] = static_cast<float>(i);
  q->samples.assign(s.begin(), s.end());
  q->total_frames = frames;
  q->picture_started = started;
  q->frames_at_first_picture = hold;
  return q;
}

AudioOutSettings syncOff() {
  AudioOutSettings s;
  s.sync = false;
  return s;
}

}  // namespace

TEST(AudioOutSettings, LeadReadsOnlyAPlainCount) {
  struct Case {
    const char* text;
    int64_t ms;
  } cases[] = {{"+70", 70}, {"70", 70}, {"0", 0},     {"-5", 50},  {"7x", 50}, {"+", 50},
               {"", 50},    {"-", 50},  {nullptr, 50}, {"99999999999999999999999", 50}};
  for (auto& c : cases) EXPECT_EQ(engine::audio::read_lead_ms(c.text), c.ms) << (c.text ? c.text : "unset");
  // "off" is not the exact text "0", so sync stays on.
  setenv("TAVONEL_AUDIO_SYNC", "off", 1);
  EXPECT_TRUE(AudioOutSettings::from_env().sync);
  setenv("TAVONEL_AUDIO_SYNC", "0", 1);
  EXPECT_FALSE(AudioOutSettings::from_env().sync);
  // The environment belongs to the whole process, so a value left behind would reach later tests
  // that read it.
  unsetenv("TAVONEL_AUDIO_SYNC");
}

TEST(AudioOut, HoldsBackUntilStartedAndKeepsHoldFramesWithSyncOff) {
  Fixture f;
  AudioOut out(f.section, syncOff(), f.diag);
  auto waiting = queueWith(1000, false);
  // One queue has no picture yet and must stay untouched; the other holds back 2400 of its 10000
  // frames, so 7600 leave.
  auto held = queueWith(10000, true, 2400);
  out.pass({"s1", "s2"}, {{"s1", waiting}, {"s2", held}}, std::chrono::steady_clock::now());
  int a = out.lane_of("s1"), b = out.lane_of("s2");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(f.key(a), "s1");  // the lane is taken even before the sound may leave
  EXPECT_EQ(f.counter(a), 0u);
  EXPECT_EQ(waiting->samples.size(), 2000u);
  EXPECT_EQ(f.counter(b), 7600u);
  EXPECT_EQ(held->samples.size(), 2 * 2400u);
  EXPECT_EQ(f.sample(b, 7599, 1), 7599.0f);
}

TEST(AudioOut, CaptureWithoutClockPlaysAsItComesWithSyncOn) {
  Fixture f;
  AudioOut out(f.section, AudioOutSettings{}, f.diag);
  // No clock and no marks, so there is no frame to aim at, and with a hold of 0 all 480 frames go
  // even though sync is on.
  auto cap = queueWith(480);
  out.pass({}, {{"cap-1", cap}}, std::chrono::steady_clock::now());
  EXPECT_EQ(f.counter(out.lane_of("cap-1")), 480u);
  EXPECT_TRUE(cap->samples.empty());
}

TEST(AudioOut, ReleasesTheLeadAheadOfThePictureAndDropsLateSound) {
  Fixture f;
  AudioOut out(f.section, AudioOutSettings{}, f.diag);  // lead 50 ms
  auto now = std::chrono::steady_clock::now();
  auto q = queueWith(48000);
  // The picture is 500 ms in. Sound due before 400 ms (frame 19200) is dropped and sound up to 550
  // ms (frame 26400) leaves, which makes 7200 frames.
  q->clock_start = now - 500ms;
  q->offsets[0] = 0.0;
  q->marks.push_back(SoundMark{0, 0.0, 0});
  out.pass({"s1"}, {{"s1", q}}, now);
  // 400 ms of it were more than 100 ms late and went; what is due up to now + 50 ms left.
  int lane = out.lane_of("s1");
  EXPECT_EQ(f.counter(lane), 7200u);  // 150 ms
  EXPECT_EQ(f.sample(lane, 0, 0), 19200.0f);
  EXPECT_EQ(q->total_frames - q->samples.size() / 2, 26400u);  // 550 ms in

  // A timeline whose epoch has no shift yet is neither released nor dropped.
  auto unplaced = queueWith(48000);
  unplaced->clock_start = now - 500ms;
  unplaced->offsets[0] = 0.0;
  // The mark belongs to epoch 7 while only epoch 0 has an offset, so its place in time is unknown.
  unplaced->marks.push_back(SoundMark{0, 0.0, 7});
  out.pass({"s1", "s2"}, {{"s1", q}, {"s2", unplaced}}, now);
  EXPECT_EQ(unplaced->samples.size(), 96000u);
  EXPECT_EQ(f.counter(out.lane_of("s2")), 0u);
}

TEST(AudioOut, ThirtyThirdKeyWaitsForAFreeLaneAndIsWarnedOnce) {
  Fixture f;
  AudioOut out(f.section, syncOff(), f.diag);
  std::set<std::string> keys;
  std::vector<QueueRef> queues;
  for (int i = 0; i < 33; ++i) {
    keys.insert("s" + std::to_string(i));
    queues.emplace_back("s" + std::to_string(i), queueWith(10));
  }
  auto now = std::chrono::steady_clock::now();
  out.pass(keys, queues, now);
  // The second pass meets the same full table, which shows that the warning is not repeated.
  out.pass(keys, queues, now);
  EXPECT_EQ(out.lane_of("s32"), -1);
  EXPECT_EQ(queues.back().second->samples.size(), 20u);  // not drained by anyone
  std::string diag = f.diagText();
  EXPECT_NE(diag.find("audio out: all 32 sound channels are in use; \"s32\" plays without sound"), std::string::npos);
  // The first and the last match are at the same place, so the text occurs exactly once.
  EXPECT_EQ(diag.find("plays without sound"), diag.rfind("plays without sound"));

  // s5 leaves the registry: its lane is freed and the waiting key takes it, keeping the old counter.
  int freed = out.lane_of("s5");
  uint32_t before = f.counter(freed);
  keys.erase("s5");
  queues.erase(queues.begin() + 5);
  // Freeing comes before assigning within a pass, so one pass is enough for s32 to take the lane
  // over. Its 10 frames are added to the counter s5 left.
  out.pass(keys, queues, now);
  EXPECT_EQ(out.lane_of("s32"), freed);
  EXPECT_EQ(f.key(freed), "s32");
  EXPECT_EQ(f.counter(freed), before + 10);
}

TEST(AudioOut, LongKeysShowTheirFirst48BytesAndStillGetLanesOfTheirOwn) {
  Fixture f;
  AudioOut out(f.section, syncOff(), f.diag);
  // The keys differ only after byte 48, so the names shown in the section are equal while the
  // lanes must not be.
  std::string a(60, 'k'), b = std::string(48, 'k') + "other";
  out.pass({a, b}, {{a, queueWith(1)}, {b, queueWith(1)}}, std::chrono::steady_clock::now());
  ASSERT_NE(out.lane_of(a), out.lane_of(b));
  EXPECT_EQ(f.key(out.lane_of(a)), std::string(48, 'k'));
  EXPECT_EQ(f.key(out.lane_of(b)), std::string(48, 'k'));
}

TEST(AudioOut, CounterWrapsWithTheRingIndexStillConsistent) {
  Fixture f;
  AudioOut out(f.section, syncOff(), f.diag);
  // Sets the counter to 2^32 - 5 before the first write. Frames 0 to 4 take the last five numbers
  // and frames 5 to 9 take 0 to 4, leaving the counter at 5.
  f.section->store32(protocol::audio_lane_offset(0), 0xFFFFFFFFu - 4);
  out.pass({"s"}, {{"s", queueWith(10)}}, std::chrono::steady_clock::now());
  EXPECT_EQ(f.counter(0), 5u);
  // Frame 9 was written as number 2^32 + 4, which the counter reads as 4.
  EXPECT_EQ(f.sample(0, 4, 0), 9.0f);
  EXPECT_EQ(f.sample(0, 0xFFFFFFFFu - 4, 0), 0.0f);
}
