/*
 * Covers the encoder part of the system check at three levels: the helpers that choose candidates,
 * build the ffmpeg command and word the speeds; single timed encodes through testEncoder; and a
 * whole runEncoderStage pass. One test needs a real ffmpeg and is skipped without it. The failure
 * and stage tests write shell scripts that print ffmpeg-style text, so the exit code, output and
 * delay of each run are known beforehand. The scripts live in a scratch folder which the test
 * removes at its end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/syscheck/encoders.h"
#include "app/syscheck/tests/fixture.h"
#include "sys/process.h"

namespace tavonel::syscheck {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so a script that was never
// called shows up as zero lines in the stage test.
std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Encoders, CandidatesOptionsAndTheCommand) {
  // The two NVIDIA cards must give h264_nvenc once. No AMD card is listed, so h264_amf is dropped
  // although ffmpeg has it.
  std::vector<GraphicsAdapter> adapters = {{"a", "NVIDIA", 8192, false}, {"b", "NVIDIA", 4096, false},
                                           {"c", "Intel", 128, true}, {"d", "Qualcomm", 0, false}};
  const std::vector<std::string> every = {"libx264", "h264_nvenc", "h264_qsv", "h264_amf", "h264_mf"};
  EXPECT_EQ(encoderCandidates(adapters, every),
            (std::vector<std::string>{"h264_nvenc", "h264_qsv", "h264_mf", "libx264"}));
  // Without a card the vendor encoders go, but h264_mf and libx264 stay because they are not tied
  // to a vendor; libx264 keeps the last place.
  EXPECT_EQ(encoderCandidates({}, every), (std::vector<std::string>{"h264_mf", "libx264"}));
  // An encoder the build's ffmpeg does not have is no candidate (a Linux ffmpeg has no h264_mf).
  EXPECT_EQ(encoderCandidates(adapters, {"libx264", "h264_nvenc", "aac"}),
            (std::vector<std::string>{"h264_nvenc", "libx264"}));
  EXPECT_TRUE(encoderCandidates({}, {}).empty());
  EXPECT_EQ(encoderTestOptions("h264_amf").size(), 10u);
  // x264 is timed with the preset recordings and streams use.
  EXPECT_EQ(encoderTestOptions("libx264", "faster"), (std::vector<std::string>{"-preset", "faster", "-tune", "zerolatency"}));
  // The blank in the path shows that the command is a list of arguments and not one string: the
  // path must come back whole as a[0].
  const std::vector<std::string> a = encoderTestArgs("/opt/ff mpeg", "h264_nvenc", 1920, 1080, 30);
  std::string joined;
  for (size_t i = 1; i < a.size(); ++i) joined += (i > 1 ? " " : "") + a[i];
  EXPECT_EQ(a[0], "/opt/ff mpeg");
  EXPECT_EQ(joined, "-hide_banner -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 3 -pix_fmt nv12 -c:v "
                    "h264_nvenc -preset p4 -tune ll -b:v 6M -f null -");
  // Index 6 is the test picture: the program is 0, then -hide_banner, -nostdin, -f, lavfi and -i.
  // A fractional rate has to reach it unrounded.
  EXPECT_EQ(encoderTestArgs("ffmpeg", "libx264", 1280, 720, 29.97)[6], "testsrc2=size=1280x720:rate=29.97");
  // The number takes four characters, dot included: 8.534219 gives 8.53, 12.3456 gives 12.3, and
  // 123.4 is left with a bare dot.
  EXPECT_EQ(speedLogText(8.534219), "8.53x real time");
  EXPECT_EQ(speedLogText(12.3456), "12.3x real time");
  EXPECT_EQ(speedLogText(123.4), "123.x real time");
  EXPECT_EQ(formatSpeedFactor(9.24), "9.2\u00d7");
}

TEST(Encoders, RealFfmpegEncodesWithTheProcessor) {
  const std::string ffmpeg = sys::findProgram("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "no ffmpeg";
  const double speed = testEncoder(ffmpeg, "libx264", 1920, 1080, 30, 120000);
  EXPECT_GT(speed, 0);
  // The system's own graphics encoder is not in this ffmpeg: not available, at once.
  EXPECT_EQ(testEncoder(ffmpeg, "h264_mf", 1920, 1080, 30, 120000), -1);
}

// Each script fails in its own way: it outlasts the limit, exits with an error, prints no speed,
// or prints zero. The "fails" case reports a believable 4.0x, so it passes only if the exit code
// outweighs the printed speed.
TEST(Encoders, BrokenFfmpegMeansNotAvailable) {
  const fs::path dir = test::scratch("ffbad");
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"hangs", "sleep 30"},
      {"fails", "echo 'speed=4.0x' >&2; exit 1"},
      {"silent", "exit 0"},
      {"zero", "echo 'speed=0x' >&2; exit 0"},
  };
  for (const Case& c : cases) {
    const std::string ff = test::script(dir / c.name, c.body);
    const auto start = std::chrono::steady_clock::now();
    // The max folds -1 and 0 together, so either answer will do, while a positive speed from a
    // broken program fails the test.
    EXPECT_EQ(std::max(0.0, testEncoder(ff, "libx264", 1920, 1080, 30, 1500)), 0) << c.name;
    // The hanging script sleeps 30 seconds; ending in under 20 shows that it was cut off at its
    // limit and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.name;
  }
  EXPECT_EQ(testEncoder((dir / "missing").string(), "libx264", 1920, 1080, 30, 1500), -1);
  fs::remove_all(dir);
}

TEST(Encoders, StageSkips720pAfterA1080pFailureAndPicksTheLastResort) {
  const fs::path dir = test::scratch("ffstage");
  // This ffmpeg has Quick Sync and x264 (no Media Foundation), and only the processor's encoder works;
  // every encode is noted.
  const std::string ff = test::script(
      dir / "ffmpeg", "case \"$*\" in *-encoders*) printf ' ------\\n V..... h264_qsv QSV\\n V....D libx264 x264\\n'; exit 0;; esac\n"
                      "echo \"$@\" >> '" + (dir / "calls").string() +
                          "'\ncase \"$*\" in *libx264*) ;; *) exit 1;; esac\n"
                          "printf 'frame=1 speed=1.10x\\rframe=9 speed=8.53x \\n' >&2");
  std::vector<std::string> log;
  // A later report for the same id replaces the earlier one, so the expectations below see the
  // last state of each step.
  std::map<std::string, std::pair<std::string, std::string>> steps;
  const StageOutput out{[&](const std::string& l) { log.push_back(l); },
                        [&](const std::string& id, const std::string& st, const std::string& d) { steps[id] = {st, d}; }};
  const EncoderStage st = runEncoderStage(ff, {{"card", "Intel", 128, true}}, 30, out, 10000);
  // The -encoders query exits the script before the line that appends to this file, so it holds
  // encodes only, one per line.
  std::istringstream calls(readAll(dir / "calls"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(calls, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);  // qsv 1080, x264 1080 and 720
  EXPECT_NE(lines[0].find("h264_qsv"), std::string::npos);
  EXPECT_NE(lines[1].find("-c:v libx264 -preset veryfast -tune zerolatency"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("1280x720"), std::string::npos);
  EXPECT_EQ(st.encoder, "libx264");
  // The script prints two progress reports parted by a carriage return, 1.10x and then 8.53x. The
  // last one has to win.
  EXPECT_DOUBLE_EQ(st.encoderSpeeds.at("libx264@1080"), 8.53);
  EXPECT_EQ(st.encoderSpeeds.size(), 2u);
  // An encode logs its title and then an indented result, so index 1 is the Quick Sync failure and
  // index 3 the first x264 speed.
  EXPECT_EQ(log[0], "Encoding test: Intel Quick Sync at 1080p\u2026");
  EXPECT_EQ(log[1], "  not available");
  EXPECT_EQ(log[3], "  8.53x real time");
  EXPECT_EQ(steps["enc"], (std::pair<std::string, std::string>{"ok", "No hardware encoder works here; the processor will encode"}));
  // The page text rounds 8.53 to one decimal, while the log line above keeps two.
  EXPECT_EQ(steps["speed"].second, "x264 (processor) 1080p 8.5\u00d7, 720p 8.5\u00d7 real time");

  // This script fails every call, the -encoders query included. The steps map is shared with the
  // first run, so its "speed" entry must be overwritten here.
  const std::string none = test::script(dir / "none", "exit 1");
  const EncoderStage nothing = runEncoderStage(none, {}, 30, out, 10000);
  EXPECT_TRUE(nothing.encoder.empty());
  EXPECT_EQ(steps["speed"], (std::pair<std::string, std::string>{"warn", "No encoder worked"}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavonel::syscheck
