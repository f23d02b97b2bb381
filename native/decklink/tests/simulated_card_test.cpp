// The simulated card's input: pictures at the signal's size and pace, moving from frame to frame, a
// tone in the sound, no-signal frames flagged, and format changes told to a detecting input.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "decklink/session.h"
#include "decklink/simulated_card.h"

using namespace tavonel::platform::dl;
using nlohmann::json;

namespace {

struct Seen {
  uint32_t flags;
  int32_t w, h, row;
  std::string bytes;
  std::vector<int16_t> sound;
};

struct Recorder : InputCallback {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Seen> frames;
  std::vector<std::pair<uint32_t, uint32_t>> changes;  // (mode, detected flags)
  Result formatChanged(uint32_t, const DisplayMode* mode, uint32_t detected) override {
    std::lock_guard lock(m);
    changes.emplace_back(mode ? mode->code : 0, detected);
    return kOk;
  }
  Result frameArrived(VideoFrame* v, AudioPacket* a) override {
    Seen s{v->flags(), v->width(), v->height(), v->rowBytes(), {}, {}};
    const uint8_t* p = nullptr;
    if (succeeded(v->startRead(&p))) s.bytes.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(s.row) * s.h);
    v->endRead();
    if (a && succeeded(a->bytes(&p))) {
      const auto* samples = reinterpret_cast<const int16_t*>(p);
      s.sound.assign(samples, samples + a->sampleFrameCount() * 2);
    }
    std::lock_guard lock(m);
    frames.push_back(std::move(s));
    cv.notify_all();
    return kOk;
  }
  bool waitFrames(size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= n; });
  }
};

std::unique_ptr<CardInput> firstInput(Driver& d) {
  ChosenCard c;
  if (chooseCard(d, Order::Capture, 0, 0, &c) != Choice::Found) return nullptr;
  return c.card->input();
}

}  // namespace

TEST(SimulatedCard, DeliversAMovingPictureWithAToneAtTheSignalsPace) {
  std::shared_ptr<Driver> d = simulatedDriver(
      {{"cards", {{{"capture", true}, {"formatDetection", true}, {"rowPadding", 16},
                   {"modes", {"Hi50", "hp50"}},
                   {"signal", {{{"mode", "Hi50"}, {"frames", 3}, {"noSignal", true}}, {{"mode", "Hi50"}, {"frames", 3}},
                               {{"mode", "hp50"}, {"rgb", true}}}}}}}});
  ASSERT_TRUE(d);
  std::unique_ptr<CardInput> in = firstInput(*d);
  ASSERT_TRUE(in);
  Recorder rec;
  ASSERT_EQ(in->enableVideoInput(kMode1080i50, kPixel2vuy, kInputEnableFormatDetection), kOk);
  ASSERT_EQ(in->enableAudioInput(48000, 16, 2), kOk);
  in->setCallback(&rec);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(in->startStreams(), kOk);
  ASSERT_TRUE(rec.waitFrames(8));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  in->stopStreams();
  in->setCallback(nullptr);

  std::lock_guard lock(rec.m);
  // No faster than the signal: 3 + 3 frames at 25 a second, then 720p50.
  EXPECT_GE(seconds, 0.15);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rec.frames[i].flags, kFrameHasNoInputSource);
  EXPECT_EQ(rec.frames[3].flags, 0u);
  EXPECT_EQ(rec.frames[3].w, 1920);
  EXPECT_EQ(rec.frames[3].row, 1920 * 2 + 16);
  EXPECT_NE(rec.frames[3].bytes, rec.frames[4].bytes);  // the box moves
  // Bars on the first row: 75 % grey at the left.
  EXPECT_EQ(static_cast<uint8_t>(rec.frames[3].bytes[1]), 180);
  // 1080i50 frames carry 1920 sample frames of a tone.
  ASSERT_EQ(rec.frames[3].sound.size(), 1920u * 2);
  int16_t peak = 0;
  for (int16_t s : rec.frames[3].sound) peak = std::max<int16_t>(peak, s);
  EXPECT_GT(peak, 4000);
  // The change to 720p RGB was told once, at its first frame, with the RGB flag; pictures then follow
  // the signal's size.
  ASSERT_EQ(rec.changes.size(), 1u);
  EXPECT_EQ(rec.changes[0], std::make_pair(fourcc("hp50"), kDetectedRgb444));
  EXPECT_EQ(rec.frames[6].w, 1280);
}

TEST(SimulatedCard, ABusyCardAndARefusedSoundSayNo) {
  std::shared_ptr<Driver> d = simulatedDriver(
      {{"cards", json::array({{{"capture", true}, {"busy", true}, {"modes", {"Hi50"}}},
                              {{"capture", true}, {"audio", false}, {"modes", {"Hi50"}}}})}});
  ChosenCard busy, mute;
  ASSERT_EQ(chooseCard(*d, Order::Capture, 0, 0, &busy), Choice::Found);
  ASSERT_EQ(chooseCard(*d, Order::Capture, 1, 0, &mute), Choice::Found);
  EXPECT_EQ(busy.card->input()->enableVideoInput(kMode1080i50, kPixel2vuy, 0), kAccessDenied);
  std::unique_ptr<CardInput> in = mute.card->input();
  EXPECT_EQ(in->enableVideoInput(kMode1080i50, kPixel2vuy, 0), kOk);
  EXPECT_FALSE(succeeded(in->enableAudioInput(48000, 16, 2)));
  DisplayMode m;
  EXPECT_FALSE(succeeded(in->displayMode(fourcc("hp50"), &m)));
}
