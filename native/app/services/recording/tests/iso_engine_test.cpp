// Isolated recordings made by the real engine with the real ffmpeg: two inputs, one with its sound fed
// through the sound pipe, one removed mid-session; both files finished and listed in the sync sheet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>

#include "app/services/recording/iso_recorder.h"
#include "app/services/recording/joining.h"
#include "engine_rig.h"
#include "media_fixture.h"

using nlohmann::json;
using namespace tavonel::recording;
using namespace recording_test;
namespace fs = std::filesystem;

namespace {

// Root mean square of a file's first sound stream, decoded by ffmpeg; -1 when it has none.
double soundRms(const std::string& path) {
  std::string raw;
  if (run({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "f32le", "-ac", "1", "-"}, &raw) != 0 ||
      raw.size() < sizeof(float))
    return -1;
  const size_t n = raw.size() / sizeof(float);
  const float* s = reinterpret_cast<const float*>(raw.data());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(n));
}

// A recorder whose failure notices are kept, and what its session is started with: `data` as its folder and these
// settings.
struct IsoSession {
  IsoRecorder iso;
  std::vector<std::string> failures;
  IsoSessionSpec opening;

  IsoSession(const fs::path& data, json settings) {
    iso.notify = [this](bool ok, const std::string& title, const std::string& body) {
      if (!ok) failures.push_back(title + ": " + body);
    };
    opening.ffmpegPath = "ffmpeg";
    opening.profileFolder = data.string();
    opening.settings = std::move(settings);
  }
  IsoSession(const IsoSession&) = delete;
  IsoSession& operator=(const IsoSession&) = delete;
};

TEST(IsoWithTheEngine, TwoInputsOneWithSoundOneRemovedMidway) {
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path data = uniqueFolder("isoengine"), folder = data / "rec";
  EngineRig rig;
  ASSERT_TRUE(rig.start());
  for (const char* id : {"camA", "camB"}) {
    tavonel::SourceOpen src;
    src.id = id;
    src.ffmpeg = "ffmpeg";
    src.input = {"-re", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30"};
    src.maxWidth = 320;
    src.maxHeight = 180;
    rig.engine.send(tavonel::cmdSourceOpen(src));
  }
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.engine.isSourceOpen("camA") && rig.engine.isSourceOpen("camB"); }, 60));

  IsoSession session(data, {{"record", {{"folder", folder.string()}}}, {"video", {{"bitrate", 1000}}}});
  IsoRecorder& iso = session.iso;
  const std::vector<std::string>& failures = session.failures;
  IsoSessionSpec& opening = session.opening;
  opening.programStart = rig.now();
  const std::vector<IsoRequest> requests = {{"a", "Cam A", "camA", 1, true, {"camA"}, json::object()},
                                            {"b", "Cam B", "camB", 2, false, {"camB"}, json::object()}};
  ASSERT_EQ(iso.start(requests, opening, rig.now(), rig.send()), "ISO recording started for 2 inputs (1 with sound)");

  // The test plays the mixer: a 440 Hz tone on camA's key, as much as the clock says each round.
  double phase = 0, fed = rig.now();
  auto round = [&] {
    rig.engine.poll();
    for (const json& e : rig.engine.takeOutputEvents()) iso.onEngineEvent(e, rig.now());
    const double t = rig.now();
    const size_t frames = static_cast<size_t>((t - fed) * 48000);
    if (frames > 0) {
      fed += static_cast<double>(frames) / 48000;
      std::vector<float> tone(frames * 2);
      for (size_t i = 0; i < frames; ++i) {
        tone[2 * i] = tone[2 * i + 1] = 0.3f * static_cast<float>(std::sin(phase));
        phase += 2 * M_PI * 440 / 48000;
      }
      iso.feedSound({{"camA", tone}});
    }
    iso.writeSyncSheet(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  const double t0 = rig.now();
  while (rig.now() - t0 < 2) round();
  iso.stop("b", rig.send());  // its input went away: the other goes on
  while (rig.now() - t0 < 4) round();
  EXPECT_EQ(iso.recordingKeys(), std::vector<std::string>{"a"});
  iso.stopAll(rig.send());
  const double end = rig.now() + 60;
  while (iso.isRecording() && rig.now() < end) round();
  ASSERT_FALSE(iso.isRecording());
  iso.waitForFinishing();
  EXPECT_TRUE(failures.empty()) << failures.front();

  std::string a, b, sheet;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string p = e.path().string();
    if (p.ends_with("-Cam-A-a.mkv")) a = p;
    if (p.ends_with("-Cam-B-b.mkv")) b = p;
    if (p.ends_with(".sync.json")) sheet = p;
    EXPECT_EQ(p.find(".finishing"), std::string::npos) << p;
  }
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_GT(probeDuration(a), 2.5);
  EXPECT_GT(probeDuration(b), 0.5);
  EXPECT_LT(probeDuration(b), probeDuration(a));
  // Both are finished with their index, though they were written through pipes.
  EXPECT_TRUE(hasMatroskaCues(a));
  EXPECT_TRUE(hasMatroskaCues(b));
  EXPECT_GT(soundRms(a), 0.05);
  EXPECT_EQ(probeStreams(b), "video\n");
  ASSERT_FALSE(sheet.empty());
  const json s = json::parse(std::ifstream(sheet));
  ASSERT_EQ(s["files"].size(), 2u);
  EXPECT_EQ(s["files"][0]["audio"].get<bool>() + s["files"][1]["audio"].get<bool>(), 1);
  fs::remove_all(data);
}

}  // namespace

namespace {

TEST(IsoWithTheEngine, AFullDiskEndsTheRecordingAndKeepsWhatWasWritten) {
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path data = uniqueFolder("isofull"), folder = data / "rec";
  EngineRig rig;
  ASSERT_TRUE(rig.start());
  // Only this process (the copy into the file, and the ffmpeg it starts to finish it) is limited.
  recording_test::FileSizeLimit limit(150000);
  ASSERT_TRUE(limit.set);
  IsoSession session(data, {{"record", {{"folder", folder.string()}, {"format", "ts"}}}, {"video", {{"bitrate", 4000}}}});
  IsoRecorder& iso = session.iso;
  const std::vector<std::string>& failures = session.failures;
  const IsoSessionSpec& opening = session.opening;
  ASSERT_FALSE(iso.start({{"p", "Program copy", "pic", 1, false, {"pic"}, json::object()}}, opening, rig.now(),
                         rig.send())
                   .empty());
  const double end = rig.now() + 60;
  while (iso.isRecording() && rig.now() < end) {
    rig.engine.poll();
    for (const json& e : rig.engine.takeOutputEvents()) iso.onEngineEvent(e, rig.now());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(iso.isRecording());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("ISO recording failed: Program copy: writing the file: File too large", 0), 0u)
      << failures[0];
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    ++files;
    EXPECT_GT(fileSize(e.path().string()), 100000u);
    EXPECT_LE(fileSize(e.path().string()), 150000u);
  }
  EXPECT_EQ(files, 1u);
  EXPECT_TRUE(rig.engine.isReady());
  fs::remove_all(data);
}

}  // namespace
