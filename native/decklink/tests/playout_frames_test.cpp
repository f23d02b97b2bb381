// What a playout puts into each card frame: the picture picked from the section (one behind the writer,
// the newest as fall-back, repeat, black), its conversion to the card's format, and the sound blocks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "decklink/playout_frames.h"

using namespace tavonel::platform::dl;

namespace {

constexpr int kW = 4, kH = 2;

// Stands in for the engine: writes frame n whole (or torn) into its slot.
struct Section {
  std::unique_ptr<PlayoutReader> reader;
  explicit Section(const char* what) {
    static int n = 0;
    auto r = PlayoutReader::open(std::string("tavonel-test-dlf-") + what + "-" + std::to_string(getpid()) + "-" +
                                 std::to_string(++n));
    EXPECT_TRUE(r) << r.error;
    reader = std::move(*r);
  }
  void frame(uint32_t n, uint8_t value, int w = kW, int h = kH, uint32_t format = 0, bool torn = false,
             uint32_t due = 0) {
    const uint64_t at = protocol::decklink_slot_offset(n % 3);
    reader->store(at, torn ? 2 * n - 1 : 2 * n);
    reader->store(at + protocol::kDeckLinkSlotDue, due);
    reader->store(at + protocol::kDeckLinkSlotWidth, w);
    reader->store(at + protocol::kDeckLinkSlotHeight, h);
    reader->store(at + protocol::kDeckLinkSlotMode, format);
    std::memset(reader->section().data() + at + protocol::kDeckLinkSlotPicture, value,
                size_t(w) * h * (format ? 2 : 4));
  }
  void latest(uint32_t n, uint32_t tick) {
    reader->store(kHeadLatest, n);
    reader->store(kHeadWriterTick, tick);
    reader->store(kHeadLive, 1);
  }
};

// Fills a BGRA card frame without key; returns the blue byte of its first pixel (the frame's value).
int show(PlayoutPicture& p, Section& s, uint32_t now, std::vector<uint8_t>* card = nullptr) {
  std::vector<uint8_t> local(kW * kH * 4, 0xEE);
  std::vector<uint8_t>& out = card ? *card : local;
  out.assign(kW * kH * 4, 0xEE);
  p.fill(*s.reader, now, out.data(), kW * 4);
  return out[0];
}

TEST(PlayoutPicture, PicksOneBehindCountsSkippedAndFallsBackToTheNewest) {
  struct Case {
    uint32_t before, latest, taken;
    int64_t skipped;
  } cases[] = {{10, 11, 11, 0}, {10, 12, 11, 0}, {10, 13, 12, 1}, {10, 20, 19, 8}, {0, 1, 1, 0}, {0, 500, 499, 0},
               {0xFFFFFFFFu, 1, 1, 0}};
  for (const Case& c : cases) {
    Section s("pick");
    PlayoutPicture p(kW, kH, true, true, false);
    if (c.before) {  // bring the reader to frame `before` first
      s.frame(c.before, uint8_t(c.before));
      s.frame(c.before + 1 == 0 ? 1 : c.before + 1, 0);  // the newest, one ahead of it
      s.latest(c.before + 1 == 0 ? 1 : c.before + 1, 1000);
      if (c.before == 0xFFFFFFFFu) s.latest(c.before, 1000), s.frame(c.before - 1, 1);
      else s.frame(c.before - 1, 1);
      // one behind from nothing: the frame before the newest
      p.fill(*s.reader, 1000, std::vector<uint8_t>(kW * kH * 4).data(), kW * 4);
      if (c.before != 0xFFFFFFFFu) {
        ASSERT_EQ(p.lastTaken(), c.before);
      } else {
        ASSERT_EQ(p.lastTaken(), c.before - 1);
        p.fill(*s.reader, 1000, std::vector<uint8_t>(kW * kH * 4).data(), kW * 4);
        ASSERT_EQ(p.lastTaken(), c.before);
      }
      p.skipped = 0;
    }
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t n = c.latest - k;
      if (n != 0 && n != c.before) s.frame(n, uint8_t(n * 7 + 3));
    }
    s.latest(c.latest, 2000);
    EXPECT_EQ(show(p, s, 2000), uint8_t(c.taken * 7 + 3)) << c.before << " -> " << c.latest;
    EXPECT_EQ(p.lastTaken(), c.taken);
    EXPECT_EQ(p.skipped.load(), c.skipped);
  }

  // The frame one behind is torn: the newest is shown instead.
  Section s("fallback");
  PlayoutPicture p(kW, kH, true, true, false);
  s.frame(4, 40, kW, kH, 0, true);
  s.frame(5, 50);
  s.latest(5, 100);
  EXPECT_EQ(show(p, s, 100), 50);
  EXPECT_EQ(p.lastTaken(), 5u);
}

TEST(PlayoutPicture, RepeatsWhileTheWriterStallsThenShowsBlack) {
  Section s("stall");
  PlayoutPicture p(kW, kH, true, true, false);
  EXPECT_EQ(show(p, s, 100), 0);  // nothing written yet: black
  s.frame(1, 90);
  s.latest(1, 100);
  EXPECT_EQ(show(p, s, 100), 90);
  for (uint32_t t : {200u, 1000u, 2099u}) EXPECT_EQ(show(p, s, t), 90) << t;
  EXPECT_EQ(p.repeated.load(), 3);
  std::vector<uint8_t> card;
  show(p, s, 2100, &card);  // the writer's stamp is 2000 ms old
  EXPECT_FALSE(p.haveFrame());
  EXPECT_EQ(card, std::vector<uint8_t>({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                                        0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
  s.reader->store(kHeadLive, 0);
  s.reader->store(kHeadWriterTick, 2100);
  EXPECT_EQ(show(p, s, 2100), 0);  // live 0: black whatever latest says
}

TEST(PlayoutPicture, NeverShowsTornOrForeignSizedSlots) {
  struct Case {
    const char* what;
    int w, h;
    uint32_t format;
    bool torn;
  } cases[] = {{"torn", kW, kH, 0, true}, {"other size", 8, 2, 0, false}, {"bad format", kW, kH, 3, false}};
  for (const Case& c : cases) {
    Section s("bad");
    PlayoutPicture p(kW, kH, true, true, false);
    s.frame(1, 60);
    s.latest(1, 10);
    ASSERT_EQ(show(p, s, 10), 60);
    s.frame(2, 70, c.w, c.h, c.format, c.torn);
    s.frame(3, 80, c.w, c.h, c.format, c.torn);
    s.latest(3, 20);
    EXPECT_EQ(show(p, s, 20), 60) << c.what;  // repeated, never the bad frame
    EXPECT_EQ(p.lastTaken(), 1u) << c.what;
  }
}

// A writer whose ticks run late by a varying amount: the card's frames must keep one steady distance
// from the ticks' due times (each shows the tick due `hold` or more before it), where taking the newest
// slot in turn lets a card frame show one tick or the next as the lateness wanders. A tick later than
// the hold is repeated over, then skipped, so the pictures after it are on time again.
TEST(PlayoutPicture, StampedSlotsAreShownASteadyTimeAfterTheirTicksWereDue) {
  constexpr uint32_t kPeriod = 33, kHold = 25;
  for (const uint32_t phase : {0u, 5u, 12u, 20u, 30u}) {
    Section s("due");
    PlayoutPicture p(kW, kH, true, true, false, kHold);
    std::mt19937 random(phase);
    std::uniform_int_distribution<uint32_t> late(0, 20);
    uint32_t written = 0;
    int64_t shifts = 0;
    for (uint32_t k = 0; k < 200; ++k) {
      const uint32_t now = 10'000 + k * kPeriod + phase;  // the card's frames
      // Every tick written by now: tick n is due at 10'000 + n * kPeriod and written `late` after; tick
      // 120 runs 40 ms late.
      for (;;) {
        const uint32_t n = written + 1, due = 10'000 + n * kPeriod;
        const uint32_t at = due + (n == 120 ? 40 : late(random));
        if (at > now) break;
        s.frame(n, uint8_t(n), kW, kH, 0, false, due);
        s.latest(n, at);
        written = n;
      }
      if (written < 3) continue;
      show(p, s, now);
      const uint32_t expected = (now - kHold - 10'000) / kPeriod;
      if (p.lastTaken() != expected) ++shifts;
      if (p.lastTaken() != expected && expected != 120)
        ADD_FAILURE() << "phase " << phase << ": at " << now << " the card showed tick " << p.lastTaken()
                      << ", not " << expected;
    }
    EXPECT_LE(shifts, 1) << "only the one late tick is off its frame";
  }
}

TEST(PlayoutPicture, BlackAndUyvyPicturesByCardFormat) {
  Section s("black");
  // Key on, no picture: fully transparent.
  PlayoutPicture key(kW, kH, true, true, true);
  std::vector<uint8_t> bgra(kW * kH * 4, 0xEE);
  key.fill(*s.reader, 5, bgra.data(), kW * 4);
  EXPECT_EQ(bgra, std::vector<uint8_t>(kW * kH * 4, 0));
  // UYVY card, no picture: 80 10 80 10.
  PlayoutPicture uyvy(kW, kH, false, true, false);
  std::vector<uint8_t> yuv(kW * kH * 2 + 4, 0xEE);  // row bytes wider than the picture
  uyvy.fill(*s.reader, 5, yuv.data(), kW * 2 + 2);
  EXPECT_EQ(std::vector<uint8_t>(yuv.begin(), yuv.begin() + 8),
            std::vector<uint8_t>({0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10}));
  EXPECT_EQ(yuv[8], 0xEE);
  // A UYVY picture is copied onto a UYVY card, and makes a keyed BGRA card black.
  s.frame(1, 0x42, kW, kH, 1);
  s.latest(1, 5);
  uyvy.fill(*s.reader, 5, yuv.data(), kW * 2 + 2);
  EXPECT_EQ(yuv[0], 0x42);
  EXPECT_EQ(yuv[kW * 2 + 2 + kW * 2 - 1], 0x42);
  EXPECT_EQ(yuv[kW * 2], 0xEE);  // the card row's padding is left alone
  key.fill(*s.reader, 5, bgra.data(), kW * 4);
  EXPECT_TRUE(key.haveFrame());
  EXPECT_EQ(bgra, std::vector<uint8_t>(kW * kH * 4, 0));
}

// Studio-range BT.709 / BT.601 in floating point, the yardstick for the fixed-point conversion.
void reference(const uint8_t* a, const uint8_t* b, bool hd, double out[4]) {
  const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1 - kr - kb;
  auto y = [&](const uint8_t* p) { return 16 + 219.0 / 255 * (kr * p[0] + kg * p[1] + kb * p[2]); };
  const double r = (a[0] + b[0]) / 2, g = (a[1] + b[1]) / 2, bl = (a[2] + b[2]) / 2;
  const double ey = kr * r + kg * g + kb * bl;
  out[0] = 128 + 224.0 / 255 * (bl - ey) / (2 * (1 - kb));
  out[1] = y(a);
  out[2] = 128 + 224.0 / 255 * (r - ey) / (2 * (1 - kr));
  out[3] = y(b);
}

TEST(PlayoutConvert, UyvyFollowsTheMatrixOfTheMode) {
  const uint8_t white[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  uint8_t d[4];
  convertRgba(white, d, 4, 2, 1, false, true, false);
  EXPECT_EQ(std::vector<uint8_t>(d, d + 4), std::vector<uint8_t>({128, 235, 128, 235}));
  const uint8_t black[8] = {0, 0, 0, 255, 0, 0, 0, 255};
  convertRgba(black, d, 4, 2, 1, false, false, false);
  EXPECT_EQ(std::vector<uint8_t>(d, d + 4), std::vector<uint8_t>({128, 16, 128, 16}));

  std::mt19937 rng(7);
  for (bool hd : {true, false}) {
    std::vector<uint8_t> src(2 * 4 * 500);
    for (auto& v : src) v = uint8_t(rng());
    std::vector<uint8_t> dst(2 * 500 * 2);
    convertRgba(src.data(), dst.data(), 2 * 500, 500, 2, false, hd, false);
    for (int p = 0; p < 500; ++p) {
      double want[4];
      reference(&src[p * 8], &src[p * 8 + 4], hd, want);
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(dst[p * 4 + k], want[k], 1.01) << hd << " pair " << p << " byte " << k;
    }
  }
}

// The UYVY rows are made several pairs at a time where the processor allows: each byte must be the
// plain form's, for every level of each channel beside every level of its neighbour, at widths whose
// last pairs and odd pixel fall on each place of a step, under both matrices.
TEST(PlayoutConvert, UyvyRowsGiveThePlainFormsBytes) {
  std::mt19937 rng(11);
  for (bool hd : {true, false}) {
    // A row of 256 x 256 pixel pairs: the first pixel's channel at level i, the second's at level j.
    for (int c = 0; c < 3; ++c) {
      const int w = 2 * 256 * 256;
      std::vector<uint8_t> src(size_t(w) * 4);
      for (size_t k = 0; k < src.size(); ++k) src[k] = uint8_t(rng());
      for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
          const size_t pair = size_t(i) * 256 + size_t(j);
          src[pair * 8 + size_t(c)] = uint8_t(i);
          src[pair * 8 + 4 + size_t(c)] = uint8_t(j);
        }
      std::vector<uint8_t> got(size_t(w) * 2), want(got.size());
      convertRgba(src.data(), got.data(), w * 2, w, 1, false, hd, false);
      convertRgbaUyvyPlain(src.data(), want.data(), w * 2, w, 1, hd);
      ASSERT_EQ(got, want) << "hd " << hd << " channel " << c;
    }
    for (const int w : {1, 2, 15, 16, 17, 18, 30, 31, 32, 33, 46, 1920, 1921}) {
      const int h = 3, row = (w / 2) * 4 + 8;
      std::vector<uint8_t> src(size_t(w) * h * 4);
      for (auto& v : src) v = uint8_t(rng());
      std::vector<uint8_t> got(size_t(row) * h, 0xEE), want(got.size(), 0xEE);
      convertRgba(src.data(), got.data(), row, w, h, false, hd, false);
      convertRgbaUyvyPlain(src.data(), want.data(), row, w, h, hd);
      EXPECT_EQ(got, want) << "hd " << hd << " width " << w;  // the bytes past each row's pairs untouched too
    }
  }
}

TEST(PlayoutConvert, BgraKeepsAlphaOnlyUnderAKeyAndBandsAgree) {
  const uint8_t px[8] = {10, 20, 30, 40, 50, 60, 70, 0};
  uint8_t d[8];
  convertRgba(px, d, 8, 2, 1, true, true, true);
  EXPECT_EQ(std::vector<uint8_t>(d, d + 8), std::vector<uint8_t>({30, 20, 10, 40, 70, 60, 50, 0}));
  convertRgba(px, d, 8, 2, 1, true, true, false);
  EXPECT_EQ(d[3], 255);
  EXPECT_EQ(d[7], 255);

  // An odd last pixel is not written; four bands give what one band gives.
  for (bool bgra : {false, true}) {
    const int w = 301, h = 1203, row = bgra ? w * 4 : (w / 2) * 4 + 6;
    std::vector<uint8_t> src(size_t(w) * h * 4);
    std::mt19937 rng(3);
    for (auto& v : src) v = uint8_t(rng());
    std::vector<uint8_t> one(size_t(row) * h, 0xEE), four(size_t(row) * h, 0xEE);
    convertRgba(src.data(), one.data(), row, w, h, bgra, true, true);
    convertRgbaParallel(src.data(), four.data(), row, w, h, bgra, true, true);
    EXPECT_EQ(one, four) << bgra;
    if (!bgra) { EXPECT_EQ(one[(w / 2) * 4], 0xEE); }
  }
}

TEST(PlayoutSound, BlocksFollowTheFrameRateWithoutDrift) {
  PlayoutSound s59(2, 1001, 60000), s29(2, 1001, 30000), s50(2, 1, 50);
  int64_t total = 0;
  for (int64_t i = 0; i < 1000; ++i) {
    const int64_t n = s59.blockFrames(i);
    ASSERT_TRUE(n == 800 || n == 801) << i;
    total += n;
  }
  EXPECT_EQ(total, 800'800);
  EXPECT_EQ(s29.blockFrames(0) + s29.blockFrames(1), 3203);
  for (int64_t i = 0; i < 4; ++i) EXPECT_TRUE(s29.blockFrames(i) == 1601 || s29.blockFrames(i) == 1602);
  EXPECT_EQ(s50.blockFrames(7), 960);
}

struct SoundSection {
  std::unique_ptr<PlayoutWriter> writer;
  std::unique_ptr<PlayoutReader> reader;
  explicit SoundSection(const char* what) {
    static int n = 0;
    const std::string name =
        std::string("tavonel-test-dls-") + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    auto w = PlayoutWriter::open(name);
    EXPECT_TRUE(w) << w.error;
    writer = std::move(*w);
    auto r = PlayoutReader::open(name);
    EXPECT_TRUE(r) << r.error;
    reader = std::move(*r);
  }
  // A 1 kHz tone at half level, numbered by the writer's count so any stretch can be checked.
  void tone(int frames) {
    std::vector<float> block(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
      const double t = double(writer->soundCounter() + uint32_t(i)) / 48000.0;
      block[i * 2] = block[i * 2 + 1] = float(0.5 * std::sin(2 * M_PI * 1000 * t));
    }
    writer->writeSound(block.data(), frames, 2, false);
  }
};

TEST(PlayoutSound, KeepsTheToneIntactAThirtyMillisecondLeadBehindTheWriter) {
  SoundSection s("tone");
  s.tone(100'000);  // a reader that comes late starts near the newest sound, not at index 0
  PlayoutSound sound(2, 1001, 60000);
  std::vector<int16_t> played;
  for (int64_t i = 0; i < 60; ++i) {
    ASSERT_TRUE(sound.build(*s.reader, i));
    const int64_t n = sound.blockFrames(i);
    ASSERT_EQ(int64_t(sound.block().size()), n * 2);
    if (i == 0) { EXPECT_EQ(s.reader->load(kHeadSoundCount) - sound.readPos(), uint32_t(1440 + n + 2 - n)); }
    for (int64_t j = 0; j < n; ++j) {
      ASSERT_EQ(sound.block()[j * 2], sound.block()[j * 2 + 1]);
      played.push_back(sound.block()[j * 2]);
    }
    s.tone(int(n));  // the writer keeps pace
  }
  // A sampled sine obeys x[k+1] = 2 cos(w) x[k] - x[k-1]; a lost, doubled or silent stretch breaks it.
  const double c = 2 * std::cos(2 * M_PI * 1000 / 48000);
  double peak = 0;
  for (size_t k = 1; k + 1 < played.size(); ++k) {
    ASSERT_NEAR(played[k + 1], c * played[k] - played[k - 1], 8.0) << "sound frame " << k;
    peak = std::max(peak, std::abs(double(played[k])));
  }
  EXPECT_NEAR(peak, 16383, 40);
  // Underrun: the writer stops; the rest is silence, never old sound.
  for (int64_t i = 60; i < 63; ++i) ASSERT_TRUE(sound.build(*s.reader, i));  // the lead runs out in the third
  const auto& b = sound.block();
  EXPECT_NE(b[0], 0);
  EXPECT_EQ(b[b.size() - 1], 0);
  EXPECT_EQ(b[b.size() - 2], 0);
}

// The card plays before the program writes, and a writer may stall: a reader that ran dry must not play
// on from the first sound that trickles back, right behind the writer and so ahead of its pictures (and
// creeping back at 0.4 percent for a minute), but wait in silence until its whole lead is back.
TEST(PlayoutSound, AReaderThatRanDryWaitsInSilenceForItsWholeLead) {
  SoundSection s("dry");
  PlayoutSound sound(2, 1, 50);  // 960 frames a block
  const uint32_t target = 1440 + 960 + 2;
  // Three blocks at once (the card's preroll) with nothing written yet: the third runs dry.
  for (int64_t i = 0; i < 3; ++i) ASSERT_TRUE(sound.build(*s.reader, i));
  int64_t i = 3;
  const auto silent = [&] {
    const auto& b = sound.block();
    return std::all_of(b.begin(), b.end(), [](int16_t v) { return v == 0; });
  };
  // The writer begins at the card's pace: each block finds one block more, and silence is played until
  // the lead is whole.
  uint32_t written = 0;
  for (; written + 960 < target; ++i) {
    s.tone(960);
    written += 960;
    ASSERT_TRUE(sound.build(*s.reader, i));
    EXPECT_TRUE(silent()) << "block " << i << " played with " << written << " frames behind the writer";
  }
  s.tone(960);
  const uint32_t lead = s.reader->load(kHeadSoundCount) - sound.readPos();
  EXPECT_GE(lead, target);
  ASSERT_TRUE(sound.build(*s.reader, i++));
  EXPECT_FALSE(silent());
  for (int k = 0; k < 20; ++k, ++i) {
    s.tone(960);
    ASSERT_TRUE(sound.build(*s.reader, i));
    EXPECT_FALSE(silent()) << "block " << i;
  }
  EXPECT_GE(s.reader->load(kHeadSoundCount) - sound.readPos(), target - 960 - 8) << "the lead is kept";
}

// The program publishes sound in bursts at its own frames, at any phase against the card's: a reader
// that follows the writer's stamped place keeps the same lead behind it at every phase, where one that
// measured the lead from the last burst would settle anywhere within a burst of it.
TEST(PlayoutSound, AStampedWriterIsFollowedAtTheSameLeadWhateverThePhaseOfItsBursts) {
  double least = 1e9, most = -1e9;
  for (const uint32_t phase : {0u, 8u, 16u, 24u, 32u}) {
    SoundSection s("phase");
    PlayoutSound sound(2, 1000, 30000);  // 1600 frames a block
    const uint32_t start = 50'000;
    double publishedAt = 0, lead = 0;
    uint32_t bursts = 0;
    for (int64_t i = 0; i < 300; ++i) {
      const uint32_t now = start + uint32_t(i * 1000 / 30);
      // The writer's bursts: 1600 frames every 33.3 ms, `phase` after the card's frames, 2 ms late at times.
      for (;;) {
        const double at = start + phase + bursts * 1000.0 / 30 + (bursts % 7 == 3 ? 2 : 0);
        if (at > now) break;
        s.tone(1600);
        s.reader->store(kHeadSoundTick, uint32_t(at));
        publishedAt = at;
        ++bursts;
      }
      if (bursts == 0) continue;
      ASSERT_TRUE(sound.build(*s.reader, i, now, 25));  // held as a 30 fps card holds its pictures
      // Where the writer's sound was at `now`, less what the reader has taken.
      lead = (double(s.reader->load(kHeadSoundCount) - sound.readPos()) + 48.0 * (now - publishedAt)) / 48.0;
    }
    least = std::min(least, lead), most = std::max(most, lead);
  }
  EXPECT_LT(most - least, 3.0) << "the lead differs by phase: " << least << " to " << most << " ms";
}

TEST(PlayoutSound, ReadsFasterWhenSoundPilesUpAndResyncsBeyondOneHundredTwentyMilliseconds) {
  SoundSection s("drift");
  s.tone(10'000);
  PlayoutSound sound(2, 1, 50);  // 960 frames a block
  ASSERT_TRUE(sound.build(*s.reader, 0));
  const uint32_t target = 1440 + 960 + 2;
  // 100 ms surplus: within the window, read 0.4 percent fast.
  s.tone(960 + 4800);
  uint32_t before = sound.readPos();
  ASSERT_TRUE(sound.build(*s.reader, 1));
  const uint32_t step = sound.readPos() - before;
  EXPECT_GT(step, 960u);
  EXPECT_LE(step, 964u);
  // 130 ms surplus (6240 frames, more than the 5760 of 120 ms): jump to the target lead at once.
  const uint32_t lead = s.reader->load(kHeadSoundCount) - sound.readPos();
  s.tone(int(target + 6240 - lead));
  ASSERT_TRUE(sound.build(*s.reader, 2));
  EXPECT_EQ(s.reader->load(kHeadSoundCount) - sound.readPos(), target - 960);
}

}  // namespace
