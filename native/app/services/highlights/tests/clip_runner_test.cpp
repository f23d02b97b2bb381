// Clips saved by the real ffmpeg from recordings the tests make, excerpts joined from segments the
// real segment muxer writes, and thumbnails; every check reads the results back with ffprobe/ffmpeg.
#include "app/services/highlights/highlights.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/services/highlights/captions.h"
#include "app/services/highlights/live_buffer.h"
#include "sys/process.h"

namespace tavonel::highlights {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using highlights::ClipRequest;

// Returns what the program writes to stdout, or an empty string when it can't be started. The pipe
// is read to its end before wait, because a child with more output than the pipe holds would
// otherwise block and never exit. The exit code is not looked at and stderr is dropped, so a
// failing program shows up as empty or short output in the caller's check.
std::string run(const std::vector<std::string>& argv) {
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
  auto child = sys::spawn(argv, o);
  if (!child) return {};
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read((*child)->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  (*child)->wait();
  return out;
}

// The recording is made once for the suite and only read by the tests, while dest and temp are new
// for each test, so a leftover file can be blamed on the test that left it.
struct ClipRunner : ::testing::Test {
  static inline fs::path root;
  static inline std::string source;  // 30 s of 640x360 black with a tone
  fs::path dest, temp;
  std::string ffmpeg = sys::findProgram("ffmpeg");

  static void SetUpTestSuite() {
    // The process id keeps two runs at the same time out of each other's folder, which
    // TearDownTestSuite removes whole.
    root = fs::temp_directory_path() / ("hl-clips-" + std::to_string(::getpid()));
    fs::create_directories(root);
    source = (root / "rec.mp4").string();
    run({sys::findProgram("ffmpeg"), "-v", "error", "-f", "lavfi", "-i", "color=c=black:s=640x360:r=25:d=30", "-f",
         "lavfi", "-i", "sine=d=30", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", source});
  }
  static void TearDownTestSuite() { fs::remove_all(root); }
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without ffmpeg
    // or the recording.
    ASSERT_FALSE(ffmpeg.empty());
    ASSERT_TRUE(fs::exists(source));
    static int serial = 0;
    ++serial;
    // dest is named here but not made: the tests that don't create it themselves rely on save to
    // do so.
    dest = root / ("dest-" + std::to_string(serial));
    temp = root / ("tmp-" + std::to_string(serial));
    // This folder has to exist before a save, since TMPDIR is pointed at it. Work folders then
    // land inside it, and an empty temp after a save shows that they were cleaned up.
    fs::create_directories(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  // Builds a request by hand, so these tests don't depend on a highlights store. The filter fits
  // the picture into w x h, centres it on padding and ends in the label [v]. With the default 640
  // x 360 the size stays that of the recording; a larger one makes ffmpeg scale up.
  ClipRequest clip(double start, double duration, int w = 640, int h = 360) const {
    char f[256];
    std::snprintf(f, sizeof f, "[0:v]scale=%d:%d:force_original_aspect_ratio=decrease,pad=%d:%d:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p[v]", w, h, w, h);
    return {.ok = true, .source = source, .start = start, .duration = duration, .width = w, .height = h, .filter = f,
            .fileName = "Tavonel-highlight-2024-05-05-1432-1-landscape.mp4"};
  }
  // Waits (generously) for the one result of a save.
  ClipResult waitForSave(ClipExport& e, int* highestProgress = nullptr) {
    // 1200 rounds of 100 ms give a save at least 120 s before the test is failed.
    for (int i = 0; i < 1200; ++i) {
      // Progress is sampled before the results are taken, while the save may still be the current
      // one. The highest value starts from what the caller put in, -1 in the captions test.
      if (highestProgress) *highestProgress = std::max(*highestProgress, e.progress(e.savingId()));
      auto results = e.takeResults();
      if (!results.empty()) return results[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no result";
    return {};
  }
  // csv=p=0 leaves out the section name, so width and height come back as "640,360" and a line
  // feed.
  std::string probe(const std::string& path, const char* entries) const {
    return run({sys::findProgram("ffprobe"), "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                "csv=p=0", path});
  }
};

const std::vector<std::string> kEncode{"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};

TEST_F(ClipRunner, SavesWithBurnedCaptionsAndFindsAFreeName) {
  fs::create_directories(dest);
  const fs::path taken = dest / "Tavonel-highlight-2024-05-05-1432-1-landscape.mp4";
  // The file holds plain text under the very name the request asks for, so an overwrite would show
  // in its content as well as in the result's path.
  std::ofstream(taken) << "older clip";
  ClipRequest c = clip(5, 6);
  // The caption covers the whole 6 s window, 0 to 6000 ms, so the frame taken at 2 s further down
  // must show it.
  c.ass = highlights::writeAssSubtitles({{0, 6000, "HELLO"}}, 0, 6000,
                                        highlights::captionStyle(json{{"size", 14}}, 640, 360, false), 640, 360);
  // rfind meets the closing [v] label, as the input label is written [0:v]. The old output becomes
  // [pre] and the subtitles filter gives the new [v]. captions.ass is a relative name, looked up
  // in the folder ffmpeg runs in.
  c.filter.replace(c.filter.rfind("[v]"), std::string::npos, "[pre];[pre]subtitles=captions.ass[v]");
  ClipExport e;
  ASSERT_TRUE(e.save("s", "m1", ffmpeg, c, kEncode, dest.string()));
  // This has to come before waitForSave, while m1 still holds the one save slot. The refused m2
  // must not disturb it: the result below carries the key m1.
  EXPECT_FALSE(e.save("s", "m2", ffmpeg, c, kEncode, dest.string())) << "one save at a time";
  EXPECT_EQ(e.progress("other"), -1);
  int highest = -1;
  const ClipResult r = waitForSave(e, &highest);
  ASSERT_EQ(r.error, "");
  // 99 is the most a running save may report; that it is done is told by the result, not by a
  // progress of 100.
  EXPECT_LE(highest, 99);
  EXPECT_EQ(r.key, "m1");
  EXPECT_NE(r.path, taken.string());
  std::ifstream older(taken);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(older)), std::istreambuf_iterator<char>()), "older clip");
  EXPECT_EQ(probe(r.path, "stream=width,height"), "640,360\n");
  EXPECT_NEAR(std::atof(run({sys::findProgram("ffprobe"), "-v", "error", "-show_entries", "format=duration", "-of",
                             "csv=p=0", r.path}).c_str()), 6, 0.5);
  // The caption's white letters are in the black picture.
  const std::string gray = run({ffmpeg, "-v", "error", "-ss", "2", "-i", r.path, "-frames:v", "1", "-f", "rawvideo",
                                "-pix_fmt", "gray", "-"});
  // Gray rawvideo has one byte per pixel, so one frame is 640 x 360 = 230400 bytes. A failed
  // decode would give another size and stop the test here.
  ASSERT_EQ(gray.size(), 640u * 360u);
  // char may be signed, and then a white pixel of 255 would read as -1 and not count as bright;
  // the cast prevents that.
  EXPECT_GT(std::count_if(gray.begin(), gray.end(), [](char v) { return static_cast<unsigned char>(v) > 200; }), 200);
  EXPECT_TRUE(fs::is_empty(temp)) << "the work folder is removed";
  EXPECT_FALSE(e.saving());
}

TEST_F(ClipRunner, CancelLeavesNothingBehind) {
  ClipExport e;
  // Upscaled and encoded slowly, so the cancel comes while ffmpeg runs.
  ASSERT_TRUE(e.save("s", "m1", ffmpeg, clip(0, 30, 1920, 1080),
                     {"-c:v", "libx264", "-preset", "veryslow", "-c:a", "aac"}, dest.string()));
  // Gives ffmpeg time to start, so that the cancel meets a running encoder and not a save that has
  // yet to begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // A key that is not being saved must leave the running save alone.
  e.cancel("nobody");
  EXPECT_TRUE(e.saving());
  e.cancel("m1");
  // A cancelled save still delivers one result, with an error and no path, so a caller waiting for
  // it is not left hanging.
  const ClipResult r = waitForSave(e);
  EXPECT_EQ(r.error, "Cancelled.");
  EXPECT_TRUE(r.path.empty());
  // Both outcomes pass: dest was not made at all, or it was made and holds no partial clip.
  EXPECT_FALSE(fs::exists(dest) && !fs::is_empty(dest));
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(ClipRunner, FailuresNameTheReason) {
  // One ClipExport serves both failures, which also shows that a failed save frees the slot for
  // the next.
  ClipExport e;
  ClipRequest bad = clip(0, 2);
  bad.source = (root / "missing.mp4").string();
  ASSERT_TRUE(e.save("s", "m", ffmpeg, bad, kEncode, dest.string()));
  // rfind with position 0 asks whether the text starts this way. The rest is ffmpeg's own wording,
  // which may differ between builds.
  EXPECT_EQ(waitForSave(e).error.rfind("FFmpeg could not cut the clip: ", 0), 0u);
  // save returns true even for a program that does not exist; the failure to start comes later, as
  // a result.
  ASSERT_TRUE(e.save("s", "m", (root / "no-ffmpeg").string(), clip(0, 2), kEncode, dest.string()));
  EXPECT_EQ(waitForSave(e).error, "FFmpeg could not cut the clip: FFmpeg could not start");
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(ClipRunner, ThumbnailsRunOneAfterTheOther) {
  ClipExport e;
  const std::vector<std::string> args{"-v", "error", "-ss", "1.000", "-protocol_whitelist", "file", "-i",
                                      "file:" + source, "-frames:v", "1", "-vf", "scale=144:256", "-f", "image2pipe",
                                      "-c:v", "mjpeg", "-q:v", "5", "pipe:1"};
  e.queueThumbnail("a", ffmpeg, args);
  e.queueThumbnail("b|landscape", ffmpeg, args);
  std::vector<ClipResult> got;
  // The two pictures may arrive in one batch or in two, so they are gathered until both are there,
  // for 600 rounds of 50 ms, about 30 s. The order of arrival must be the order of queueing.
  for (int i = 0; i < 600 && got.size() < 2; ++i) {
    for (auto& r : e.takeResults()) got.push_back(std::move(r));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].key, "a");
  EXPECT_EQ(got[1].key, "b|landscape");
  for (const auto& r : got) {
    EXPECT_TRUE(r.isThumbnail);
    ASSERT_GT(r.data.size(), 2u);
    // FF D8 are the first two bytes of a JPEG. The size check above has to be fatal, or a short
    // result would be read past its end.
    EXPECT_EQ(static_cast<unsigned char>(r.data[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(r.data[1]), 0xD8);
  }
}

// Each font choice of the captions page burns in with a face of its own family: the subtitle renderer
// names the face it took for each style, and one it had to fall back to would be another family's.
TEST_F(ClipRunner, CaptionFontsBurnInWithTheirOwnFaces) {
  // The second text is the start of the expected face name: "Inter-" accepts any weight of Inter,
  // while heavy has to get the Black one.
  const std::pair<const char*, const char*> cases[] = {
      {"sans", "Inter-"}, {"heavy", "Inter-Black"}, {"condensed", "DejaVuSansCondensed"}, {"serif", "DejaVuSerif"}};
  for (const auto& [font, face] : cases) {
    const CaptionStyle style = captionStyle(json{{"font", font}}, 320, 180, false);
    const fs::path ass = temp / (std::string(font) + ".ass");
    std::ofstream(ass, std::ios::binary) << writeAssSubtitles({{0, 1000, "Hello"}}, 0, 1000, style, 320, 180);
    sys::SpawnOptions o{.out = sys::Stdio::Null, .err = sys::Stdio::Pipe};
    // The fontselect lines looked for below are written at the verbose level. They go to stderr,
    // so this spawn pipes stderr and drops stdout, the reverse of run.
    auto child = sys::spawn({ffmpeg, "-v", "verbose", "-f", "lavfi", "-i", "color=c=black:s=320x180:d=0.2", "-vf",
                             "subtitles=" + ass.string(), "-frames:v", "1", "-f", "null", "-"},
                            o);
    ASSERT_TRUE(child);
    std::string log;
    char buf[65536];
    for (ssize_t n; (n = ::read((*child)->stderrFd(), buf, sizeof buf)) > 0;) log.append(buf, static_cast<size_t>(n));
    (*child)->wait();
    const size_t at = log.find("fontselect: (" + style.fontName + ",");
    // This must be fatal: substr throws when it is given npos as its start.
    ASSERT_NE(at, std::string::npos) << font << "\n" << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(", " + std::string(face)), std::string::npos) << font << ": " << line;
  }
}

// 7.5 s of 15 s is 50 percent. 16 s of 15 s would be 106 and is held at 99. A report without a
// readable time gives -1, which is not the same as 0 percent.
TEST(ClipProgressReport, TimeLines) {
  EXPECT_EQ(progressOfReport("frame= 10 time=00:00:07.50 bitrate", 15), 50);
  EXPECT_EQ(progressOfReport("time=00:00:16.00", 15), 99);
  EXPECT_EQ(progressOfReport("time=N/A", 15), -1);
  EXPECT_EQ(progressOfReport("nothing", 15), -1);
}

TEST_F(ClipRunner, ExcerptsOfRealSegmentsPlay) {
  const fs::path buffer = root / "highlight-buffer";
  fs::create_directories(buffer);
  // At 25 frames a second, -g 25 gives a key frame at least once a second, so the muxer can cut
  // close to each 2 s mark. 9 s make about five segments, the last one shorter.
  run({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=9", "-c:v", "libx264", "-preset",
       "ultrafast", "-g", "25", "-f", "segment", "-segment_time", "2", "-segment_format", "mpegts",
       (buffer / "buf%03d.ts").string()});
  auto segments = highlights::listBufferSegments(buffer.string());
  ASSERT_GE(segments.size(), 4u);
  // Written in one go: spread their times 2 s apart as a live stream would.
  std::sort(segments.begin(), segments.end(), [](auto& a, auto& b) { return a.path < b.path; });
  // The times become 100000, 102000 and so on, which puts the mark at 103000 among them and leaves
  // every segment within the excerpt's reach.
  for (size_t i = 0; i < segments.size(); ++i) segments[i].timeMs = 100000 + 2000.0 * static_cast<double>(i);
  const auto plan = highlights::planExcerpt(segments, 103000, 90000, false);
  ASSERT_EQ(plan.segments.size(), segments.size());
  const std::string excerpt = (root / "highlight-excerpts" / "h1.ts").string();
  ASSERT_EQ(highlights::writeExcerpt(plan, excerpt), "");
  // The excerpt is the segments' bytes one after the other, which MPEG-TS allows; its length must
  // come out near the 9 s that were recorded.
  EXPECT_NEAR(std::atof(run({sys::findProgram("ffprobe"), "-v", "error", "-show_entries", "format=duration", "-of",
                             "csv=p=0", excerpt}).c_str()), 9, 1.0);
}

}  // namespace
}  // namespace tavonel::highlights

namespace tavonel::highlights {
namespace {

// ffmpeg is given names as arguments, never through a command line or a list file, so a recording
// whose name holds a line feed, a protocol-looking prefix or a leading dash is cut like any other.
TEST_F(ClipRunner, OddRecordingNamesAreCutAsFiles) {
  for (const char* name : {"line\nfeed.mp4", "-dash.mp4", "concat:a.mp4"}) {
    const fs::path odd = root / name;
    // The shared recording is copied, not renamed, because the next round and other tests still
    // need it.
    fs::copy_file(source, odd, fs::copy_options::overwrite_existing);
    ClipRequest c = clip(0, 2);
    c.source = odd.string();
    ClipExport e;
    ASSERT_TRUE(e.save("s", "m", ffmpeg, c, kEncode, dest.string()));
    const ClipResult r = waitForSave(e);
    EXPECT_EQ(r.error, "") << name;
    EXPECT_FALSE(r.path.empty()) << name;
    // Every round asks for the same clip name, so dest is emptied to give the next one a fresh
    // start; save makes the folder again.
    fs::remove_all(dest);
  }
}

}  // namespace
}  // namespace tavonel::highlights
