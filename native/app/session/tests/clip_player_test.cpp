// The clip player's frame step and its reactions to the engine's reports.
#include <gtest/gtest.h>

#include "app/session/clip_player.h"

using tavonel::Input;

namespace {

struct FakePlayer final : tavonel::player::PlayerIO {
  bool picture = false;
  std::vector<std::string> calls;
  void open(const Input& in, const std::vector<std::string>&) override { calls.push_back("open " + in.sourceId); }
  void halt(const Input& in) override { calls.push_back("halt " + in.sourceId); }
  bool hasPicture(const Input&) override { return picture; }
};

Input clip() {
  Input in;
  in.kind = "file";
  in.sourceId = "s1";
  in.haltAt = 10.6;
  return in;
}

}  // namespace

TEST(ClipPlayer, APausedClipIsHaltedOnceItShowsOrAfterTheWaitLimit) {
  FakePlayer io;
  Input in = clip();
  tavonel::tickClip(in, 10.5, io);  // not yet time
  io.picture = false;
  tavonel::tickClip(in, 11, io);    // time, but nothing shown yet
  EXPECT_TRUE(io.calls.empty());
  io.picture = true;
  tavonel::tickClip(in, 11.1, io);
  tavonel::tickClip(in, 11.2, io);
  EXPECT_EQ(io.calls, std::vector<std::string>{"halt s1"});
  EXPECT_EQ(in.haltAt, -1);

  FakePlayer dark;
  Input never = clip();
  tavonel::tickClip(never, 40.5, dark);
  EXPECT_TRUE(dark.calls.empty());
  tavonel::tickClip(never, 40.7, dark);
  EXPECT_EQ(dark.calls, std::vector<std::string>{"halt s1"});
}

TEST(ClipPlayer, EndsLengthsAndFailures) {
  FakePlayer io;
  Input in = clip();
  in.haltAt = -1;
  in.loop = false;
  in.playing = true;
  in.clipStartedAt = 100;
  tavonel::setSourceLength(in, 8);
  tavonel::setSourceLength(in, 3);  // the first length stays
  EXPECT_EQ(in.duration, 8);
  in.trimOut = 5;
  tavonel::tickClip(in, 104, io);
  EXPECT_TRUE(in.playing);
  tavonel::tickClip(in, 105.1, io);
  EXPECT_FALSE(in.playing);
  EXPECT_TRUE(in.clipEnded);
  EXPECT_EQ(in.clipStart, 5);
  EXPECT_EQ(io.calls, std::vector<std::string>{"halt s1"});

  Input looped = clip();
  looped.playing = true;
  tavonel::onSourceEvent(looped, "source ended", 1);
  EXPECT_TRUE(looped.playing);  // a looping clip goes round; ffmpeg loops it
  EXPECT_TRUE(looped.statusText.empty());
  tavonel::onSourceEvent(looped, "closed", 1);
  EXPECT_TRUE(looped.statusText.empty());
  tavonel::onSourceEvent(looped, "could not start FFmpeg: No such file or directory (os error 2)", 1);
  EXPECT_EQ(looped.statusText, "Could not open: could not start FFmpeg: No such file or directory (os error 2)");
  EXPECT_EQ(looped.haltAt, -1);
}
