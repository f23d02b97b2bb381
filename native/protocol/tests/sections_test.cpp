// Section sizes and heads as both sides compute them.
#include "protocol/sections.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(Sections, SizesAndStrides) {
  EXPECT_EQ(slot_stride(2, 2), 128u);
  EXPECT_EQ(slot_stride(1920, 1080), 1920u * 1080 * 4 + 64);
  EXPECT_EQ(slot_stride(3, 1), 128u);  // 12 pixel bytes and the head, rounded up to 64
  const EngineHead h = engine_head(1920, 1080, 3, 48000, 2, 96000);
  EXPECT_EQ(engine_section_bytes(h), 25651648u);
  EXPECT_EQ(engine_section_bytes(h), 256 + 3 * (1920ull * 1080 * 4 + 64) + 96000ull * 2 * 4);
  EXPECT_EQ(engine_slot_offset(h, 2), 256 + 2 * slot_stride(1920, 1080));
  EXPECT_EQ(engine_audio_ring_offset(h), 256 + 3 * slot_stride(1920, 1080));
  EXPECT_EQ(feeds_section_bytes(1920, 1080), 33177920u);
  EXPECT_EQ(kAudioOutBytes, 64 + 32 * (64 + 48000ull * 8));
  EXPECT_EQ(audio_lane_offset(31) + kAudioLaneBytes, kAudioOutBytes);
  struct Dim {
    uint32_t in, out;
  };
  for (auto d : {Dim{480, 480}, Dim{481, 480}, Dim{15, 16}, Dim{9, 16}, Dim{17, 16}, Dim{18, 18}, Dim{0, 16}})
    EXPECT_EQ(previews_dim(d.in), d.out) << d.in;
  EXPECT_EQ(previews_section_bytes(480, 270), 64 + 66 * (480ull * 270 * 4 + 64));
}

TEST(Sections, HeadsSitWhereTheReadersLook) {
  const EngineHead e = engine_head(64, 32, 4, 48000, 2, 96000);
  uint32_t words[64];
  std::memcpy(words, &e, sizeof e);
  EXPECT_EQ(std::memcmp(words, "TVNE", 4), 0);
  const uint32_t want[] = {0, 1, 64, 32, 4, 64 * 32 * 4, 0, 0, 48000, 2, 96000, 0};
  for (size_t i = 1; i < std::size(want); ++i) EXPECT_EQ(words[i], want[i]) << "word at " << i * 4;

  const AudioOutHead a = audio_out_head();
  std::memcpy(words, &a, sizeof a);
  EXPECT_EQ(std::memcmp(words, "TVNA", 4), 0);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(words[2], 32u);
  EXPECT_EQ(words[3], 48000u);
  EXPECT_EQ(words[4], 48000u);

  const PictureHead p = picture_head(kPreviewsMagic, 480, 270, kPreviewSlots, 480 * 270 * 4);
  EXPECT_EQ(std::memcmp(&p, "TVNP", 4), 0);
  EXPECT_EQ(offsetof(PreviewSlotHead, key), 8u);
  EXPECT_EQ(offsetof(FeedSlotHead, key), 16u);
  EXPECT_EQ(offsetof(AudioLaneHead, key), 8u);
}

TEST(Sections, ALayoutIsTheSameOnlyWhenEverySizingWordIs) {
  const EngineHead want = engine_head(64, 32, 4, 48000, 2, 96000);
  EngineHead running = want;
  running.latest_picture = 9;  // the main program's words move while both map the section
  running.audio_frames = 4800;
  EXPECT_TRUE(same_layout(running, want));
  EngineHead other = want;
  other.audio_channels = 1;
  EXPECT_FALSE(same_layout(other, want));
  other = want;
  other.head.magic[3] = 'F';
  EXPECT_FALSE(same_layout(other, want));

  const PictureHead feeds = picture_head(kFeedsMagic, 64, 32, kFeedsSlots, 64 * 32 * 4);
  EXPECT_TRUE(same_layout(feeds, feeds));
  EXPECT_FALSE(same_layout(picture_head(kPreviewsMagic, 64, 32, kFeedsSlots, 64 * 32 * 4), feeds));
  AudioOutHead lanes = audio_out_head();
  EXPECT_TRUE(same_layout(lanes, audio_out_head()));
  lanes.lanes = 16;
  EXPECT_FALSE(same_layout(lanes, audio_out_head()));
}

}  // namespace
}  // namespace protocol
