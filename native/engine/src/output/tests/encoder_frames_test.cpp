// The switcher's encoder frames: Program and the clean feed into their mailboxes, only while wanted.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "output/encoder_frames.h"

using namespace engine::output;

namespace {

// Fills a tightly packed RGBA picture with one opaque colour: 64 x 32 gives 8192 bytes.
std::vector<uint8_t> solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  return px;
}

}  // namespace

TEST(EncoderFrames, ProgramAndCleanReachTheirMailboxesOnlyWhileWanted) {
  const uint32_t W = 64, H = 32;
  auto slot = std::make_shared<compositor::CompositorSlot>();
  compositor::compositor_thread(W, H, slot, nullptr);
  ASSERT_TRUE(slot->compositor);
  auto white = solid(W, H, 255, 255, 255), red = solid(W, H, 255, 0, 0);
  slot->compositor->upload_rgba(300, white.data(), white.size(), W, H);
  slot->compositor->upload_rgba(301, red.data(), red.size(), W, H);
  compositor::DrawPart whole;
  whole.slot = 300;
  std::vector<compositor::DrawPart> program{whole};
  // The clean list draws the red slot and Program the white one, so a picture in the wrong mailbox
  // shows up in its luma.
  compositor::DrawPart graphic;
  graphic.slot = 301;
  std::vector<compositor::DrawPart> clean{graphic};

  ProgramFeed feed;
  EncoderFrames st;
  // Nobody records: no frame is read back and the counter stays.
  encoder_frames_tick(st, feed, *slot, program, nullptr, 1);
  EXPECT_EQ(feed.program.seq, 0u);
  EXPECT_TRUE(feed.program.frame.empty());

  feed.program_consumers = 1;
  encoder_frames_tick(st, feed, *slot, program, nullptr, 2);
  encoder_frames_tick(st, feed, *slot, program, nullptr, 3);
  {
    std::lock_guard lk(feed.program.mu);
    // Tick 1 had no consumer and left no count; ticks 2 and 3 each added one.
    EXPECT_EQ(feed.program.seq, 2u);
    EXPECT_EQ(feed.program.time_ns, 3u);
    // NV12 holds one luma byte per pixel and half as many chroma bytes: 2048 + 1024 = 3072 here.
    ASSERT_EQ(feed.program.frame.size(), W * H * 3 / 2);
    // White in limited range has luma 235 and neutral chroma 128; the chroma plane starts at byte
    // W * H.
    EXPECT_NEAR(feed.program.frame[0], 235, 1);
    EXPECT_NEAR(feed.program.frame[W * H], 128, 1);
  }
  EXPECT_EQ(feed.clean.seq, 0u);

  // A clean recording: its own picture, made while the clean parts come.
  feed.clean_consumers = 1;
  // Program still has its consumer, so this tick fills both mailboxes and takes Program's count to
  // 3.
  encoder_frames_tick(st, feed, *slot, program, &clean, 4);
  EXPECT_TRUE(st.clean_target.has_value());
  {
    std::lock_guard lk(feed.clean.mu);
    EXPECT_EQ(feed.clean.seq, 1u);
    ASSERT_EQ(feed.clean.frame.size(), W * H * 3 / 2);
    // BT.709 limited range gives red 16 + 219 x 0.2126, about 63.
    EXPECT_NEAR(feed.clean.frame[0], 63, 2);           // red luma
    // Chroma bytes alternate Cb, Cr, so the first Cr lies one past the start of the plane.
    EXPECT_NEAR(feed.clean.frame[W * H + 1], 240, 2);  // red Cr
  }
  EXPECT_NEAR(feed.program.frame[0], 235, 1);  // Program stays Program

  // The last clean recording stops: the next tick gives the clean target back.
  feed.clean_consumers = 0;
  encoder_frames_tick(st, feed, *slot, program, nullptr, 5);
  EXPECT_FALSE(st.clean_target.has_value());
  EXPECT_EQ(feed.clean.seq, 1u);

  // Without a compositor nothing is made and nothing changes.
  compositor::CompositorSlot empty;
  // Both feeds are offered parts, and Program still has a consumer, so only the empty slot can
  // hold the counters still.
  encoder_frames_tick(st, feed, empty, program, &clean, 6);
  EXPECT_EQ(feed.program.seq, 4u);  // ticks 2 to 5
  EXPECT_EQ(feed.clean.seq, 1u);
}

TEST(EncoderFrames, TheFrameHoldsProgramForThePortraitPassOnlyWhileAPortraitIsWanted) {
  const uint32_t W = 64, H = 96;  // three bands of rows
  auto slot = std::make_shared<compositor::CompositorSlot>();
  compositor::compositor_thread(W, H, slot, nullptr);
  ASSERT_TRUE(slot->compositor);
  auto white = solid(W, H, 255, 255, 255);
  slot->compositor->upload_rgba(300, white.data(), white.size(), W, H);
  compositor::DrawPart whole;
  whole.slot = 300;
  std::vector<compositor::DrawPart> program{whole};
  compositor::RasterBackend& b = slot->compositor->backend();
  // Reads one pixel of the backend's own frame. Rows are stepped by the pitch, which may be wider
  // than W * 4, and memcpy avoids an unaligned read.
  auto frame_pixel = [&](uint32_t x, uint32_t y) {
    const raster::Plane p = b.frame_view->get();
    uint32_t v;
    std::memcpy(&v, p.data + size_t(y) * p.pitch + x * 4, 4);
    return v;
  };
  const raster::Plane fp = b.frame_view->get();
  // Zeroes the frame so that any pixel drawn later can be told from one never touched.
  for (uint32_t y = 0; y < H; ++y) std::memset(fp.data + size_t(y) * fp.pitch, 0, size_t(W) * 4);

  ProgramFeed feed;
  EncoderFrames st;
  // The third case repeats the first after a portrait was wanted, to show that keeping the frame
  // ends with the last portrait consumer.
  struct Case {
    const char* name;
    uint32_t portraits;
    bool kept;
  } cases[] = {{"a recording alone", 0, false}, {"a recording and a portrait picture", 1, true},
               {"a recording alone again", 0, false}};
  feed.program_consumers = 1;
  uint64_t t = 1;
  for (const auto& k : cases) {
    feed.portrait_consumers = k.portraits;
    // Cleared before each tick, or the pointer left by the portrait case would still match in the
    // case after it.
    b.frame_program = nullptr;
    encoder_frames_tick(st, feed, *slot, program, nullptr, t++);
    {
      std::lock_guard lk(feed.program.mu);
      ASSERT_EQ(feed.program.frame.size(), W * H * 3 / 2) << k.name;
      EXPECT_NEAR(feed.program.frame[0], 235, 1) << k.name;
      // The last luma byte, 6143, lies in the bottom row, so the conversion must have reached the
      // end of the picture.
      EXPECT_NEAR(feed.program.frame[W * H - 1], 235, 1) << k.name;
    }
    // The portrait pass takes the frame only where it holds this tick's Program.
    EXPECT_EQ(b.frame_program == &program, k.kept) << k.name;
    if (k.kept) {
      // Rows 0, 40 and 95 fall in different thirds of the 96 rows, so a band left undrawn would
      // show as zero.
      for (uint32_t y : {0u, 40u, H - 1})
        EXPECT_EQ(frame_pixel(W / 2, y), 0xffffffffu) << k.name << " row " << y;
      // Wipes the white again; otherwise the next case would find it at row 40 and fail without
      // anything having been drawn.
      for (uint32_t y = 0; y < H; ++y) std::memset(fp.data + size_t(y) * fp.pitch, 0, size_t(W) * 4);
    } else {
      // The mailbox was filled above although this pixel is still zero, so the recording got its
      // picture without the frame being written here.
      EXPECT_EQ(frame_pixel(W / 2, 40), 0u) << k.name << ": the frame was not needed";
    }
  }
}
