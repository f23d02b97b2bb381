/*
 * Checks the live buffer, a ring of short segment files that ffmpeg writes, and the excerpts cut
 * from it around a mark. A stream begins with startLiveBuffer, which returns the tee entry for
 * ffmpeg and leaves the disk work to a file worker; finishFileWork waits for that work before a
 * test looks at the folder. For an excerpt the segments are listed, planned around the mark and
 * then joined in the plan's order. The planning tests use made-up segments, the others real files
 * in temporary folders.
 */
#include "app/services/highlights/live_buffer.h"
#include "sys/tests/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/services/highlights/highlights.h"
#include "sys/process.h"

namespace tavonel::highlights {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Times are first, first + step and so on, in ms. The size is not zero because the planner leaves
// empty segments out.
std::vector<BufferSegment> evenSegments(double first, int count, double step = 2000) {
  std::vector<BufferSegment> out;
  for (int k = 0; k < count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/b/buf%03d.ts", k % 150);
    out.push_back({name, first + step * k, 1000});
  }
  return out;
}

TEST(LiveBuffer, TeeEntryEscapesTheFolder) {
  // In a tee entry a backslash escapes, brackets enclose options and a bar parts the outputs. So
  // the folder's backslashes become slashes, and its brackets and bars are escaped.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Data\\highlight-buffer",
       "[f=segment:segment_time=2:segment_wrap=150:segment_format=mpegts:onfail=ignore]C:/Data/highlight-buffer/buf%03d.ts"},
      {"/home/a[1]|b/highlight-buffer",
       "[f=segment:segment_time=2:segment_wrap=150:segment_format=mpegts:onfail=ignore]/home/a\\[1\\]\\|b/highlight-buffer/"
       "buf%03d.ts"},
  };
  for (const auto& [folder, entry] : cases) EXPECT_EQ(liveBufferArgs(folder), entry) << folder;
}

// The buffer of Program is the show itself: the engine's ffmpeg writes its segments through the tee entry
// into a folder only the user can enter, and every segment it writes can be read by the user alone.
TEST(LiveBuffer, SegmentsWrittenByFfmpegArePrivateInAPrivateFolder) {
  const std::string ffmpeg = sys::findProgram("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  systest::TempFolder data{"hl-buffer"};
  HighlightRuntime h = makeHighlightRuntime(data.path.string());
  const std::string entry = startLiveBuffer(h, 0);
  sys::SpawnOptions o{.err = sys::Stdio::Null};
  // Five seconds of pictures make three segments of two seconds.
  auto c = sys::spawn({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=10", "-t", "5", "-c:v",
                       "mpeg2video", "-map", "0:v", "-f", "tee", entry},
                      o);
  ASSERT_TRUE(c) << c.error;
  ASSERT_TRUE((*c)->waitFor(std::chrono::seconds(120)));
  ASSERT_EQ((*c)->exitCode(), 0);
  // The file worker must be done before the modes are read, as it lays out the folder's files too.
  ASSERT_TRUE(finishFileWork(h, 10000));
  struct stat st{};
  ASSERT_EQ(::stat(h.bufferFolder.c_str(), &st), 0);
  // 07777 takes in the set-id and sticky bits besides the usual nine, so none of them may be set
  // either.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  int written = 0;
  for (const BufferSegment& s : listBufferSegments(h.bufferFolder)) {
    ASSERT_EQ(::stat(s.path.c_str(), &st), 0) << s.path;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << s.path;
    // The ring's files are laid out empty beforehand, so a file counts as written only if it has
    // content. The two required leave room for where the key frames allow a cut.
    if (s.size > 0) ++written;
  }
  EXPECT_GE(written, 2);
}

// A new stream's ring starts empty without the interface waiting on the disk: the last ring is set
// aside at once, and removed, with the new ring's files laid out, on the file worker.
TEST(LiveBuffer, ANewRingIsLaidOutOnTheFileWorker) {
  systest::TempFolder data{"hl-ring"};
  HighlightRuntime h = makeHighlightRuntime(data.path.string());
  startLiveBuffer(h, 1000);
  ASSERT_TRUE(finishFileWork(h, 10000));
  // The name is that of a real segment, so the file would be listed as part of the new ring if it
  // were not set aside.
  std::ofstream(fs::path(h.bufferFolder) / "buf007.ts") << "the last stream";
  std::promise<void> release;
  // This job holds the worker until release is set, so whatever startLiveBuffer does before it
  // returns can't have waited for the worker.
  h.files->post([held = release.get_future().share()] { held.wait(); });  // a disk that has not answered yet
  const std::string entry = startLiveBuffer(h, 2000);
  EXPECT_EQ(entry, liveBufferArgs(h.bufferFolder));
  EXPECT_TRUE(listBufferSegments(h.bufferFolder).empty()) << "the last stream's segments are set aside at once";
  release.set_value();
  ASSERT_TRUE(finishFileWork(h, 10000));
  const std::vector<BufferSegment> ring = listBufferSegments(h.bufferFolder);
  EXPECT_EQ(ring.size(), static_cast<size_t>(kBufferSegments));
  struct stat st{};
  for (const BufferSegment& s : ring) {
    // buf007.ts has to be empty too: the new ring has that name again, but not the last stream's
    // content.
    EXPECT_EQ(s.size, 0u) << s.path;
    ASSERT_EQ(::stat(s.path.c_str(), &st), 0) << s.path;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << s.path;
  }
  ASSERT_EQ(::stat(h.bufferFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  for (const auto& e : fs::directory_iterator(data.path))
    EXPECT_EQ(e.path().filename(), "highlight-buffer") << "the set-aside ring is gone";
}

TEST(LiveBuffer, PlanTakesTheWindowAroundTheMark) {
  // A segment's time is its end. The first kept one ends 30 s into the session and so starts at 28
  // s, and 77 segments of 2 s make 154 s. They reach from 120 s before the mark to one segment
  // past 30 s after it.
  const ExcerptPlan p = planExcerpt(evenSegments(10002000, 96), 10000000 + 150000, 10000000, false);
  ASSERT_EQ(p.segments.size(), 77u);
  EXPECT_EQ(p.segments.front().timeMs, 10030000);
  EXPECT_EQ(p.segments.back().timeMs, 10182000);
  EXPECT_EQ(p.fileStartMs, 28000);
  EXPECT_EQ(p.fileLenMs, 154000);
}

TEST(LiveBuffer, SegmentLengthFromTheGaps) {
  // One segment, or gaps all too long to be neighbours: 2 s is assumed.
  for (const auto& segs : {evenSegments(100000, 1), evenSegments(100000, 3, 25000)}) {
    const ExcerptPlan p = planExcerpt(segs, segs.back().timeMs, 0, false);
    ASSERT_FALSE(p.segments.empty());
    EXPECT_EQ(p.fileLenMs, p.segments.back().timeMs - p.segments.front().timeMs + 2000);
  }
  const auto threeSecond = evenSegments(100000, 10, 3000);
  // Gaps of 3 s are taken as the segment length, so the first segment, which ends at 100000,
  // starts at 97000.
  EXPECT_EQ(planExcerpt(threeSecond, 110000, 0, false).fileStartMs, 97000);
}

TEST(LiveBuffer, NewestSegmentIsLeftOutWhileTheStreamRunsAndEmptyOnesAlways) {
  auto segs = evenSegments(1000, 10);
  // The newest segment may still be growing while the stream runs, so 9 of 10 are kept; once it
  // has stopped all 10 are.
  EXPECT_EQ(planExcerpt(segs, 15000, 0, true).segments.size(), 9u);
  EXPECT_EQ(planExcerpt(segs, 15000, 0, false).segments.size(), 10u);
  segs[3].size = 0;
  EXPECT_EQ(planExcerpt(segs, 15000, 0, false).segments.size(), 9u);
  // A mark far from every segment gives an empty plan, not the nearest segments.
  EXPECT_TRUE(planExcerpt(segs, 1e9, 0, false).segments.empty());
  const ExcerptPlan none = planExcerpt({}, 0, 0, false);
  EXPECT_EQ(none.fileLenMs, 0);
}

TEST(LiveBuffer, OnlyBufferNamesAreSegmentsAndExcerptsJoinThemInOrder) {
  systest::TempFolder dir;
  // Each file holds its own name, so the joined text shows which were taken and in what order.
  // Four digits, capitals or another ending don't make a segment.
  for (const char* name : {"buf000.ts", "buf001.ts", "buf1000.ts", "BUF002.ts", "buf003.mp4", "notes"})
    std::ofstream(dir.path / name) << name;
  auto segs = listBufferSegments(dir.path.string());
  ASSERT_EQ(segs.size(), 2u);
  ExcerptPlan plan;
  // The plan is joined in the order it is given, so the segments are sorted here first.
  std::sort(segs.begin(), segs.end(), [](auto& a, auto& b) { return a.path < b.path; });
  plan.segments = segs;
  // The folder "ex" does not exist yet; writeExcerpt has to make it.
  const std::string target = (dir.path / "ex" / "h1.ts").string();
  EXPECT_EQ(writeExcerpt(plan, target), "");
  std::ifstream in(target);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "buf000.tsbuf001.ts");
  // A segment that is gone by the time of joining must give an error, not an excerpt with a hole.
  plan.segments.push_back({(dir.path / "gone.ts").string(), 0, 5});
  EXPECT_EQ(writeExcerpt(plan, target), "The live buffer's excerpt could not be written.");
}

TEST(LiveBuffer, PruningKeepsReferencedAndYoungExcerpts) {
  systest::TempFolder dir;
  const auto now = std::chrono::system_clock::now();
  const double nowMs = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
  // Makes a file and sets its time back by the given hours, since pruning goes by the age of a
  // file.
  const auto age = [&](const char* name, int hours) {
    const fs::path p = dir.path / name;
    std::ofstream(p) << "x";
    fs::last_write_time(p, std::chrono::file_clock::from_sys(now - std::chrono::hours(hours)));
  };
  // 23 and 25 hours lie on either side of a one-day limit. The oldest file stays only because a
  // mark refers to it.
  age("kept-ref.ts", 1000);
  age("young.ts", 23);
  age("old.ts", 25);
  // The text among the marks and the number among the sessions must be passed over without an
  // error.
  json store = json::parse(R"({"sessions": [{"marks": [{"file": ""}, "junk"]}, 5]})");
  store["sessions"][0]["marks"][0]["file"] = (dir.path / "kept-ref.ts").string();
  pruneExcerpts(store, dir.path.string(), nowMs);
  EXPECT_TRUE(fs::exists(dir.path / "kept-ref.ts"));
  EXPECT_TRUE(fs::exists(dir.path / "young.ts"));
  EXPECT_FALSE(fs::exists(dir.path / "old.ts"));
  // A folder that does not exist must be accepted quietly; a throw would fail the test.
  pruneExcerpts(store, (dir.path / "missing").string(), nowMs);
}

}  // namespace
}  // namespace tavonel::highlights
