#include "app/services/recording/joining.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "media_fixture.h"

using namespace tavonel::recording;
using namespace recording_test;
namespace fs = std::filesystem;

TEST(Joining, NamesAndConcatText) {
  const std::string f = "/rec/Tavonel-2025-03-09_18-05-42.mkv";
  EXPECT_EQ(partPath(f, 2), "/rec/Tavonel-2025-03-09_18-05-42-part2.mkv");
  EXPECT_EQ(partPath(f, 13), "/rec/Tavonel-2025-03-09_18-05-42-part13.mkv");
  EXPECT_EQ(joiningPath(f), "/rec/Tavonel-2025-03-09_18-05-42-joining.mkv");
  EXPECT_EQ(partPath("/rec.d/noext", 2), "/rec.d/noext-part2");
  EXPECT_EQ(joiningPath("/rec.d/noext"), "/rec.d/noext-joining");
  EXPECT_EQ(writeConcatList({"/rec/A.mkv", "/rec/A-part2.mkv"}),
            "ffconcat version 1.0\nfile '/rec/A.mkv'\nfile '/rec/A-part2.mkv'\n");
  EXPECT_EQ(writeConcatList({"/rec/A.mkv", "/rec/A-part2.mkv", "/rec/A-part3.mkv"}, {12.5, -1}),
            "ffconcat version 1.0\nfile '/rec/A.mkv'\nduration 12.500000\nfile '/rec/A-part2.mkv'\nfile '/rec/A-part3.mkv'\n");
  EXPECT_EQ(ffprobeBeside("/usr/bin/ffmpeg"), "/usr/bin/ffprobe");
  EXPECT_EQ(ffprobeBeside("ffmpeg"), "ffprobe");
  EXPECT_EQ(ffprobeBeside("/opt/ffmpeg-6/bin/ffmpeg.exe"), "/opt/ffmpeg-6/bin/ffprobe.exe");
  EXPECT_EQ(writeConcatList({"/rec/Sunday's show/A.mkv", "/rec/back\\slash.mkv"}),
            "ffconcat version 1.0\nfile '/rec/Sunday'\\''s show/A.mkv'\nfile '/rec/back\\slash.mkv'\n");
}

TEST(Joining, FfmpegArguments) {
  auto args = [](const std::string& out) { return recording_test::joined(joinPartsArgs("/r/l.txt", out)); };
  EXPECT_EQ(args("/r/X.mkv"), "-hide_banner -loglevel error -y -f concat -safe 0 -i /r/l.txt -map 0 -c copy /r/X.mkv");
  EXPECT_EQ(args("/r/X.M4V"),
            "-hide_banner -loglevel error -y -f concat -safe 0 -i /r/l.txt -map 0 -c copy -movflags +faststart /r/X.M4V");
  EXPECT_EQ(args("/r/X.mov").find("+faststart") != std::string::npos, true);
  std::string error;
  EXPECT_EQ(runFfmpeg("/nonexistent/ffmpeg", {"-version"}, &error), -1);
  EXPECT_EQ(error.rfind("FFmpeg could not start (", 0), 0u) << error;
}

// Two parts in a folder whose name carries a quote and an apostrophe become one file with both
// durations; nothing else is left.
TEST(Joining, PartsBecomeOneFile) {
  const fs::path dir = uniqueFolder("join") / "Sunday's \"show\"";
  fs::create_directories(dir);
  const std::string a = (dir / "A.mp4").string(), b = partPath(a, 2);
  ASSERT_TRUE(makeClip(a, 1.0));
  ASSERT_TRUE(makeClip(b, 2.0));
  const std::string manifest = (dir / "recording-record.json").string();
  std::ofstream(manifest) << R"({"finalPath":")" << a << R"(","parts":[]})";
  std::vector<RecorderResult> results;
  runJoin({"ffmpeg", {a, b}, a, "Recording saved", false, manifest}, [&](RecorderResult r) { results.push_back(r); });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].title, "Recording saved");
  EXPECT_EQ(results[0].body, "A (2 parts joined)");
  EXPECT_EQ(results[0].path, a);
  EXPECT_NEAR(probeDuration(a), 3.0, 0.1);
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"A.mp4"});
  fs::remove_all(dir.parent_path());
}

// A part the engine's going cut off: Matroska written to a pipe (so the file holds no length), whose
// sound ends a few pictures before its picture does, as an encoder killed mid-stream leaves it.
bool makeCutOffPart(const std::string& path, double pictureSeconds, double soundSeconds) {
  std::string bytes;
  if (run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
           "testsrc=size=160x90:rate=30:d=" + std::to_string(pictureSeconds), "-f", "lavfi", "-i",
           "sine=frequency=440:sample_rate=48000:d=" + std::to_string(soundSeconds), "-c:v", "libx264", "-preset",
           "ultrafast", "-c:a", "aac", "-f", "matroska", "pipe:1"},
          &bytes) != 0)
    return false;
  std::ofstream(path, std::ios::binary) << bytes;
  return probeDuration(path) <= 0;  // no length in the file ("N/A")
}

// The pictures' time stamps of a file, in order.
std::vector<double> pictureTimes(const std::string& path) {
  std::string out;
  run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0", path},
      &out);
  std::vector<double> t;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) t.push_back(std::atof(line.c_str()));
  return t;
}

// Parts joined one after the other: the second part's first picture comes after the first part's last
// has had its time (and the next part's priming of its sound), never on it or before it, also where the
// first part's sound ended before its picture.
TEST(Joining, EachPartBeginsWhereThePartBeforeItEnds) {
  const fs::path dir = uniqueFolder("joint");
  const std::string a = (dir / "A.mkv").string(), b = partPath(a, 2), c = partPath(a, 3);
  ASSERT_TRUE(makeCutOffPart(a, 2.0, 1.8));
  ASSERT_TRUE(makeCutOffPart(b, 1.0, 1.0));
  ASSERT_TRUE(makeCutOffPart(c, 1.0, 0.9));
  // Its sound begins a block of sound before its first picture (the encoder's priming), its picture ends
  // at 2.0 s after that.
  EXPECT_NEAR(partLength("ffprobe", a), 2.021, 0.002);
  EXPECT_LT(partLength("ffprobe", (dir / "none.mkv").string()), 0);
  std::vector<RecorderResult> results;
  runJoin({"ffmpeg", {a, b, c}, a, "Recording saved", false, ""}, [&](RecorderResult r) { results.push_back(r); });
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].body;
  const std::vector<double> t = pictureTimes(a);
  ASSERT_EQ(t.size(), 120u);
  for (size_t i = 1; i < t.size(); ++i) {
    EXPECT_GT(t[i], t[i - 1] + 0.03) << "picture " << i;
    EXPECT_LT(t[i], t[i - 1] + 0.06) << "picture " << i;
  }
  fs::remove_all(dir);
}

TEST(Joining, FailedJoinKeepsThePartsAndCutOffAcceptsOutput) {
  const fs::path dir = uniqueFolder("fail");
  const std::string a = (dir / "A.mkv").string(), b = partPath(a, 2);
  std::ofstream(a) << "not media";
  std::ofstream(b) << "not media either";
  std::vector<RecorderResult> results;
  auto keep = [&](RecorderResult r) { results.push_back(r); };
  runJoin({"ffmpeg", {a, b}, a, "Recording saved", false, ""}, keep);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].title, "The parts could not be joined");
  EXPECT_EQ(results[0].body, "They are kept as separate files beside A.");
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"A-part2.mkv", "A.mkv"}));

  // A cut-off first part followed by garbage: ffmpeg complains but writes the first part's media.
  fs::remove(a);
  ASSERT_TRUE(makeClip(a, 1.0));
  results.clear();
  runJoin({"ffmpeg", {a, b}, a, "Recording repaired", true, ""}, keep);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].title, "Recording repaired");
  EXPECT_EQ(results[0].body, "A \xC2\xB7 it was cut off when Tavonel closed unexpectedly; what was recorded is kept");
  EXPECT_GT(probeDuration(a), 0.5);
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"A.mkv"});
  fs::remove_all(dir);
}

// FFmpeg that writes the whole joined file and then reports an error (a trailer it could not finish,
// a part it choked on): after a crash that is what a cut-off recording looks like and what is written
// is kept; in an ordinary join it is a failure and the parts stay as they were.
TEST(Joining, AnErrorAfterWritingFailsAJoinButNotACutOffRepair) {
  const fs::path dir = uniqueFolder("cut");
  const std::string ffmpeg = (dir / "ffmpeg-then-error").string();
  std::ofstream(ffmpeg) << "#!/bin/sh\nffmpeg \"$@\"\nexit 1\n";
  fs::permissions(ffmpeg, fs::perms::owner_all);
  struct Case {
    bool cutOff;
    bool ok;
    std::string title, body;
    std::vector<std::string> files;
  } cases[] = {
      {false, false, "The parts could not be joined", "They are kept as separate files beside A.",
       {"A-part2.mkv", "A.mkv", "ffmpeg-then-error"}},
      {true, true, "Recording repaired",
       "A \xC2\xB7 it was cut off when Tavonel closed unexpectedly; what was recorded is kept",
       {"A.mkv", "ffmpeg-then-error"}},
  };
  for (const Case& c : cases) {
    const std::string a = (dir / "A.mkv").string(), b = partPath(a, 2);
    ASSERT_TRUE(makeClip(a, 1.0));
    ASSERT_TRUE(makeClip(b, 1.0));
    std::vector<RecorderResult> results;
    runJoin({ffmpeg, {a, b}, a, c.cutOff ? "Recording repaired" : "Recording saved", c.cutOff, ""},
            [&](RecorderResult r) { results.push_back(r); });
    ASSERT_EQ(results.size(), 1u) << c.cutOff;
    EXPECT_EQ(results[0].ok, c.ok) << c.cutOff;
    EXPECT_EQ(results[0].title, c.title) << c.cutOff;
    EXPECT_EQ(results[0].body, c.body) << c.cutOff;
    EXPECT_EQ(filesIn(dir), c.files) << c.cutOff;
    if (c.ok) { EXPECT_NEAR(probeDuration(a), 2.0, 0.2); }
    fs::remove(a), fs::remove(b);
  }
  fs::remove_all(dir);
}

TEST(Joining, MoveNeverReplaces) {
  const fs::path dir = uniqueFolder("move");
  std::ofstream(dir / "a") << "a";
  std::ofstream(dir / "b") << "b";
  EXPECT_FALSE(moveNoReplace((dir / "a").string(), (dir / "b").string()));
  std::ifstream in(dir / "b");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "b");
  EXPECT_TRUE(moveNoReplace((dir / "a").string(), (dir / "c").string()));
  fs::remove_all(dir);
}
