// The segmentation frames of an input with background blur, frame by frame: when a frame is posted and
// what it holds, and what switching the background off leaves behind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/effects/segmentation_frames.h"
#include "app/session/input.h"
#include "sys/base64.h"

namespace tavonel::effects {
namespace {

using Json = nlohmann::json;

struct Side {
  renderer::BackgroundMasks table;
  std::vector<Json> posts;
  std::vector<std::string> reads, forgotten;
  bool picture = true;
  SegmentationSide side;

  Side() {
    side.table = &table;
    side.rendererRunning = true;
    side.post = [this](const Json& m) { posts.push_back(m); };
    // A 4 x 2 B, G, R, A picture, blue 10, green 20, red 30.
    side.read = [this](const std::string& readKey, const std::string& key, readback::ReadbackPicture& pic) {
      reads.push_back(readKey + " " + key);
      if (!picture) return false;
      pic.width = 4, pic.height = 2, pic.bgra = true;
      pic.pixels.clear();
      for (int i = 0; i < 8; ++i) pic.pixels.insert(pic.pixels.end(), {10, 20, 30, 0});
      return true;
    };
    side.forget = [this](const std::string& readKey) { forgotten.push_back(readKey); };
  }
};

Input input(const std::string& source, const std::string& thumbnail = "") {
  Input in;
  in.id = "in1", in.name = "Guest", in.sourceId = source, in.activeSourceId = thumbnail;
  return in;
}

TEST(SegmentationFrames, FramesArePacedByTheirMasksAndCarryTheInputsPicture) {
  Side s;
  segmentationFrame(s.side, input("s1"), 1000);
  ASSERT_EQ(s.posts.size(), 1u);
  const Json& m = s.posts[0];
  EXPECT_EQ(m["type"], "bg-seg");
  EXPECT_EQ(m["key"], "s1");
  EXPECT_EQ(m["w"], 256);
  EXPECT_EQ(m["h"], 144);
  const std::vector<uint8_t> rgba = sys::base64Decode(m["data"].get<std::string>());
  ASSERT_EQ(rgba.size(), size_t(256) * 144 * 4);
  EXPECT_EQ((std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4)), (std::vector<uint8_t>{30, 20, 10, 255}));
  EXPECT_EQ(s.reads, (std::vector<std::string>{"bg:s1 s1"}));

  segmentationFrame(s.side, input("s1"), 1040);  // its mask has not come back
  EXPECT_EQ(s.posts.size(), 1u);
  s.table.sources["s1"].frameSent = false;       // ... now it has
  segmentationFrame(s.side, input("s1"), 1065);  // but not 66 ms after the last frame
  EXPECT_EQ(s.posts.size(), 1u);
  segmentationFrame(s.side, input("s1"), 1066);
  EXPECT_EQ(s.posts.size(), 2u);
  segmentationFrame(s.side, input("s1"), 2065);  // a mask that never comes is given up after a second
  EXPECT_EQ(s.posts.size(), 2u);
  segmentationFrame(s.side, input("s1"), 2066);
  EXPECT_EQ(s.posts.size(), 3u);

  // An input with a thumbnail of its own is read from that; no picture yet: nothing is posted and the
  // frame stays due.
  Side t;
  t.picture = false;
  segmentationFrame(t.side, input("s2", "s2-active"), 1000);
  EXPECT_EQ(t.reads, (std::vector<std::string>{"bg:s2 s2-active"}));
  EXPECT_TRUE(t.posts.empty());
  EXPECT_TRUE(renderer::segmentationDue(t.table.sources["s2"], 1001));
}

TEST(SegmentationFrames, NothingGoesWhileTheRendererIsDownOrTheSegmenterCouldNotStart) {
  Side s;
  s.side.rendererRunning = false;
  segmentationFrame(s.side, input("s1"), 1000);
  s.side.rendererRunning = true;
  s.table.error = "the person segmenter is not installed";
  segmentationFrame(s.side, input("s1"), 2000);
  EXPECT_TRUE(s.posts.empty());
  EXPECT_TRUE(s.reads.empty());
  EXPECT_EQ(s.table.sources.count("s1"), 1u);  // the source's state is kept all the same
}

TEST(SegmentationFrames, SwitchingOffTellsTheRendererToForgetAndDropsTheReadBackAndState) {
  Side s;
  segmentationFrame(s.side, input("s1"), 1000);
  segmentationOff(s.side, "s1");
  ASSERT_EQ(s.posts.size(), 2u);
  EXPECT_EQ(s.posts[1], (Json{{"type", "bg-forget"}, {"key", "s1"}}));
  EXPECT_EQ(s.forgotten, (std::vector<std::string>{"bg:s1"}));
  EXPECT_EQ(s.table.sources.count("s1"), 0u);

  // A renderer that is not running is not posted to; the rest goes all the same.
  segmentationFrame(s.side, input("s2"), 1000);
  s.side.rendererRunning = false;
  segmentationOff(s.side, "s2");
  EXPECT_EQ(s.posts.size(), 3u);
  EXPECT_EQ(s.forgotten.back(), "bg:s2");
  EXPECT_EQ(s.table.sources.count("s2"), 0u);
}

}  // namespace
}  // namespace tavonel::effects
