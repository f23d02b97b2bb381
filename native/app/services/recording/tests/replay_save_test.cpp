/*
 * Cuts replays with the real ffmpeg, which must be on the path. One rolling buffer is written for
 * the whole suite and only read afterwards, while each SetUp points HOME below the same root, so
 * saved clips land there and go away with it. The tests first call cutReplayMark directly, for
 * good marks and failing ones, then drive ReplaySave, which is started once and polled until it
 * hands over its results. The last tests cover running ffmpeg and quoting its arguments.
 */
#include "app/services/recording/replay_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "media_fixture.h"
#include "app/services/recording/replay_clips.h"

using namespace tavonel::recording;
namespace fs = std::filesystem;

namespace {

// A finished rolling buffer written by the real segment muxer with the buffer's own arguments: eight
// seconds of picture in one-second segments, timeline 0..8 s.
class ReplayBuffer : public ::testing::Test {
 protected:
  // Runs once before the first test, since encoding the buffer is the slow part. The outcome is
  // only stored in ok_; SetUp turns a failure into a message in every test.
  static void SetUpTestSuite() {
    root_ = new fs::path(recording_test::uniqueFolder("replay"));
    const std::string folder = (*root_ / "buffer").string();
    fs::create_directories(folder);
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=160x90:rate=30", "-t", "8", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-pix_fmt", "yuv420p"};
    for (const std::string& a : replayBufferArgs(folder, 10, 30, 1)) argv.push_back(a);
    ok_ = recording_test::run(argv) == 0;
  }
  // The error code overload keeps a failed removal from throwing. The home folders lie under root_
  // and are removed with it.
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*root_, ec);
    delete root_;
  }
  // HOME has to be set before a test calls replaysFolder(), whose result is expected below it.
  void SetUp() override {
    ASSERT_TRUE(ok_) << "ffmpeg could not write the buffer";
    home_ = *root_ / ("home-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
  }
  // In and out are seconds on the buffer's 0..8 timeline. The input id is the same for all marks
  // made here.
  ReplayMark mark(double in, double out, const std::string& name = "Cam 1 (wide)") const {
    return {"in1", name, (*root_ / "buffer").string(), in, out};
  }
  static inline fs::path* root_ = nullptr;
  static inline bool ok_ = false;
  fs::path home_;
};

// Carries audio options although the buffer holds only picture; the cut is still expected to have
// a single video stream.
const std::vector<std::string> kEncode = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "128k"};

TEST_F(ReplayBuffer, CutsTheMarkedSpanIntoTheReplaysFolder) {
  // Both ends fall in the middle of a segment, so the cut has to join the segments from 2 to 6 s
  // and trim them to 5.5 - 2.5 = 3 s.
  const ReplayResult r = cutReplayMark("ffmpeg", kEncode, mark(2.5, 5.5), "2026-12-17_10-00-00", replaysFolder());
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.path, (home_ / "Tavonel Replays" / "Tavonel-Replay-2026-12-17_10-00-00-Cam-1-wide.mp4").string());
  EXPECT_NEAR(recording_test::probeDuration(r.path), 3.0, 0.25);
  EXPECT_EQ(recording_test::probeStreams(r.path), "video\n");
  // The same stem again gets "-1" rather than replacing the first clip.
  const ReplayResult again = cutReplayMark("ffmpeg", kEncode, mark(1, 2), "2026-12-17_10-00-00", replaysFolder());
  EXPECT_EQ(again.path, (home_ / "Tavonel Replays" / "Tavonel-Replay-2026-12-17_10-00-00-Cam-1-wide-1.mp4").string());
  EXPECT_TRUE(fs::exists(r.path));
}

TEST_F(ReplayBuffer, MarksThatCannotBeCutSayWhy) {
  struct Case {
    // The first mark begins before the timeline, the second lies after its end at 8 s, and the
    // third names a folder that does not exist. All three give the same message. The fourth mark
    // is good, so only the missing program can fail it.
    ReplayMark mark;
    std::string ffmpeg, error;
  } cases[] = {
      {mark(-3, 2), "ffmpeg", "That replay mark has left the rolling buffer. Mark In and Out within the buffer's length."},
      {mark(9, 10), "ffmpeg", "That replay mark has left the rolling buffer. Mark In and Out within the buffer's length."},
      {{"in2", "Gone", (*root_ / "missing").string(), 1, 2}, "ffmpeg",
       "That replay mark has left the rolling buffer. Mark In and Out within the buffer's length."},
      {mark(1, 2), (*root_ / "no-ffmpeg").string(), "FFmpeg could not cut the replay: FFmpeg could not start"},
  };
  for (const Case& c : cases) {
    const ReplayResult r = cutReplayMark(c.ffmpeg, kEncode, c.mark, "s", replaysFolder());
    EXPECT_EQ(r.path, "");
    EXPECT_EQ(r.error, c.error);
    // The id comes back on failure too, so a caller can tell which input the error belongs to.
    EXPECT_EQ(r.id, c.mark.id);
  }
}

TEST_F(ReplayBuffer, AReplayFolderThatCannotBeWrittenLeavesNoFile) {
  // A plain file at this path means that no folder can be made there and no clip written below it.
  const fs::path blocked = home_ / "blocked";
  std::ofstream(blocked) << "a file where the folder should be";
  const ReplayResult r = cutReplayMark("ffmpeg", kEncode, mark(1, 2), "s", blocked.string());
  EXPECT_EQ(r.path, "");
  EXPECT_EQ(r.error.rfind("FFmpeg could not cut the replay: ", 0), 0u) << r.error;
  // The message must carry a reason after its fixed prefix.
  EXPECT_GT(r.error.size(), std::string("FFmpeg could not cut the replay: ").size());
  // Nothing of the work folders is left behind.
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_EQ(e.path().filename().string().rfind("tavonel-replay-" + std::to_string(::getpid()) + "-", 0),
              std::string::npos);
}

TEST_F(ReplayBuffer, OneSaveAtATimeWithOneResultPerMark) {
  ReplaySave save;
  // An empty list of marks starts nothing, and an idle save has no results, so the null pointer is
  // never written through.
  EXPECT_FALSE(save.start("ffmpeg", kEncode, {}, "s"));
  EXPECT_FALSE(save.takeResults(nullptr));
  // The second mark starts before the buffer and fails. It must still yield a result, in the order
  // given, without spoiling the first.
  ASSERT_TRUE(save.start("ffmpeg", kEncode, {mark(1, 3, "A"), mark(-5, 1, "B")}, "s"));
  EXPECT_FALSE(save.start("ffmpeg", kEncode, {mark(1, 2)}, "s"));
  std::vector<ReplayResult> results;
  // The deadline turns a save that never finishes into a failed size check below instead of an
  // endless loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!save.takeResults(&results) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].name, "A");
  EXPECT_FALSE(results[0].path.empty()) << results[0].error;
  EXPECT_EQ(results[1].name, "B");
  EXPECT_TRUE(results[1].path.empty());
  EXPECT_FALSE(save.takeResults(&results));  // handed over once
  // Taking the results frees the object for another save. Nobody collects this one, so the
  // destructor may meet a job that is still running.
  EXPECT_TRUE(save.start("ffmpeg", kEncode, {mark(1, 2)}, "s"));
}

TEST(ReplayFfmpeg, RunReportsTheLastLineOrTheTimeLimit) {
  std::string why;
  EXPECT_FALSE(runReplayFfmpeg("ffmpeg", {"-hide_banner", "-i", "/nonexistent/file.ts"}, 60000, &why));
  EXPECT_NE(why.find("/nonexistent/file.ts"), std::string::npos) << why;
  // The test source has no end and -re reads it at its natural rate, so only the 300 ms limit can
  // stop this run.
  EXPECT_FALSE(runReplayFfmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                          "testsrc", "-f", "null", "-"},
                               300, &why));
  EXPECT_EQ(why, "FFmpeg took too long");
  EXPECT_TRUE(runReplayFfmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc",
                                         "-frames:v", "1", "-f", "null", "-"},
                              60000, &why));
}

TEST(ReplayFfmpeg, QuoteCommandArg) {
  // An empty argument needs quotes or it would vanish from the command line. Backslashes alone
  // call for none.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"}, {"", "\"\""}, {"a b", "\"a b\""}, {"say \"hi\"", "\"say \\\"hi\\\"\""}, {"C:\\x", "C:\\x"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(quoteCommandArg(in), want);
}

}  // namespace
