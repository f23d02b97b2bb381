// Recordings made by the real engine with the real ffmpeg: pause and resume into one file, a crash
// repaired at the next start, and a full disk or a dying encoder that keep what was recorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <fstream>

#include "app/services/recording/joining.h"
#include "engine_rig.h"
#include "sys/os_error.h"
#include "media_fixture.h"

using namespace tavonel::recording;
using namespace recording_test;
namespace fs = std::filesystem;

namespace {

RecordingSpec specFor(const fs::path& data, const fs::path& folder) {
  RecordingSpec s;
  s.ffmpeg = "ffmpeg";
  s.profileFolder = data.string();
  s.dataFolder = data.string();
  s.settings = {{"record", {{"folder", folder.string()}}}, {"video", {{"bitrate", 1000}}}};
  return s;
}

// The engine started with a moving picture, and the Program recording begun into `folder`.
::testing::AssertionResult startRecording(EngineRig& rig, const fs::path& data, const fs::path& folder) {
  if (!rig.start()) return ::testing::AssertionFailure() << "the engine did not start";
  if (const std::string error = rig.rec.start(specFor(data, folder), rig.send()); !error.empty())
    return ::testing::AssertionFailure() << "the recording did not start: " << error;
  return ::testing::AssertionSuccess();
}

// The pid of the engine's ffmpeg child that encodes (the recording's, not a source's).
int encoderPid(int enginePid) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(ffmpeg)") == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid);
    if (ppid != enginePid) continue;
    std::ifstream cmd(e.path() / "cmdline");
    std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    if (args.find(std::string("libx264") + '\0') != std::string::npos) return std::atoi(e.path().filename().c_str());
  }
  return 0;
}

}  // namespace

TEST(RecordingWithTheEngine, PauseAndResumeLeaveOneFile) {
  const fs::path data = uniqueFolder("data"), folder = data / "Recordings";
  EngineRig rig;
  ASSERT_TRUE(startRecording(rig, data, folder));
  // A part paused or stopped before its encoder has written anything records nothing, as the stop rules
  // say; a busy machine can take longer than the test's own pause to start the encoder, so each part runs
  // for its time and until its file has bytes.
  const auto partHasBytes = [&] {
    const std::vector<std::string> parts = rig.rec.parts();
    return !parts.empty() && fileSize(parts.back()) > 0;
  };
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.rec.isRecording(); }, 30));
  rig.pumpFor(2.0);
  ASSERT_TRUE(rig.pumpUntil(partHasBytes, 60)) << "the first part's file stayed empty";
  rig.rec.pause(rig.send());
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.rec.isPaused() || !rig.rec.isActive(); }, 30));
  ASSERT_TRUE(rig.rec.isPaused()) << (rig.results.empty() ? "" : rig.results[0].body);
  ASSERT_EQ(rig.rec.parts().size(), 1u);
  const long firstPart = probeVideoFrames(rig.rec.parts()[0]);
  EXPECT_GT(firstPart, 0);
  rig.pumpFor(1.0);
  ASSERT_EQ(rig.rec.resume(specFor(data, folder), rig.send()), "");
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.rec.isRecording(); }, 30));
  EXPECT_TRUE(fs::exists(data / "recording-record.json"));
  rig.pumpFor(1.5);
  ASSERT_TRUE(rig.pumpUntil(partHasBytes, 60)) << "the second part's file stayed empty";
  const std::string finalPath = rig.rec.currentFile();
  rig.rec.stop(rig.send());
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.hasResult("Recording saved") || rig.hasResult("The parts could not be joined"); }, 60));
  const RecorderResult* saved = rig.result("Recording saved");
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(saved->ok);
  EXPECT_EQ(saved->path, finalPath);
  EXPECT_EQ(saved->body, shortName(finalPath) + " (2 parts joined)");
  EXPECT_TRUE(rig.hasResult("Joining the recording"));
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{fs::path(finalPath).filename().string()});
  EXPECT_FALSE(fs::exists(data / "recording-record.json"));
  // The joined file holds every picture of the first part and some of the second. It holds no more than
  // the recorded time, which runs from each part's "started" to its end: each part holds the frame
  // showing when it stopped, and the engine's "started" and our "stop" each travel a pipe, which on a
  // busy machine costs up to a frame more. It can hold less: the engine's encoders run below the
  // operator's window, and on a busy machine one that starts slowly holds its part's pictures back (the
  // engine tells of it only once a part is past its first seconds). The container's duration adds, per
  // part, the sound encoder's start-up delay (1024 samples).
  const double frame = 1.0 / 30, parts = 2;
  const long frames = probeVideoFrames(finalPath);
  const double pictures = frames * frame;
  EXPECT_GT(frames, firstPart) << "the second part's pictures are missing";
  EXPECT_LE(pictures, rig.lastElapsed + parts * 3 * frame) << "recorded " << rig.lastElapsed;
  EXPECT_NEAR(probeDuration(finalPath), pictures + parts * 1024.0 / 48000, parts * frame)
      << "recorded " << rig.lastElapsed << "\n" << probeStreamDurations(finalPath);
  EXPECT_EQ(probeStreams(finalPath), "video\naudio\n");
  EXPECT_TRUE(hasMatroskaCues(finalPath)) << "the joined file has no index to seek by";
  fs::remove_all(data);
}

// The engine writes a recording to a pipe, which leaves a Matroska file without its index; the stop
// rewrites it with one, the recording's length kept.
TEST(RecordingWithTheEngine, AStoppedRecordingCanBeSeekedAndKeepsItsLength) {
  const fs::path data = uniqueFolder("data"), folder = data / "Recordings";
  EngineRig rig;
  ASSERT_TRUE(startRecording(rig, data, folder));
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.rec.isRecording(); }, 30));
  const std::string finalPath = rig.rec.currentFile();
  rig.pumpFor(2.0);
  ASSERT_TRUE(rig.pumpUntil([&] { return fileSize(finalPath) > 0; }, 60)) << "nothing was written";
  ASSERT_FALSE(hasMatroskaCues(finalPath)) << "a file still being written through the pipe";
  const long written = probeVideoFrames(finalPath);
  rig.rec.stop(rig.send());
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.hasResult("Recording saved"); }, 60));
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{fs::path(finalPath).filename().string()});
  EXPECT_TRUE(hasMatroskaCues(finalPath));
  const long frames = probeVideoFrames(finalPath);
  EXPECT_GE(frames, written);
  EXPECT_LE(frames * (1.0 / 30), rig.lastElapsed + 3.0 / 30) << "recorded " << rig.lastElapsed;
  EXPECT_NEAR(probeDuration(finalPath), frames / 30.0, 0.1) << probeStreamDurations(finalPath);
  fs::remove_all(data);
}

TEST(RecordingWithTheEngine, AnEncoderThatCannotKeepUpIsToldOnceAndTheFileKeepsTheShow) {
  // The encoding ffmpeg takes its pictures slower than the show (the engine's pictures at 1 MB/s, a third
  // of what the show gives or less), as on a machine under load; the ffmpeg that finishes the file runs
  // as it is.
  const fs::path data = uniqueFolder("behind"), folder = data / "Recordings";
  const fs::path slow = data / "slow-ffmpeg";
  std::ofstream(slow) << "#!/bin/sh\ncase \" $* \" in *\" -f matroska -i pipe:0 \"*)\n"
                         "  while head -c 100000 > \"$0.part\" && [ -s \"$0.part\" ]; do cat \"$0.part\"; sleep 0.1; done"
                         " | ffmpeg \"$@\"; exit $?;;\nesac\nexec ffmpeg \"$@\"\n";
  fs::permissions(slow, fs::perms::owner_all);
  EngineRig rig;
  ASSERT_TRUE(rig.start());
  RecordingSpec spec = specFor(data, folder);
  spec.ffmpeg = slow.string();
  ASSERT_EQ(rig.rec.start(spec, rig.send()), "");
  const std::string file = rig.rec.currentFile();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.rec.isRecording(); }, 30));
  rig.pumpFor(8.0);
  const double recorded = rig.lastElapsed;
  rig.rec.stop(rig.send());
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.hasResult("Recording saved"); }, 60));
  int told = 0;
  for (const auto& r : rig.results) told += r.title == "The recording gives way in quality";
  EXPECT_EQ(told, 1);
  // The file holds the whole show with fewer pictures, each shown until the next one's time.
  const double picture = probeDuration(file), sound = probeSoundSeconds(file);
  EXPECT_NEAR(picture, recorded, 1.0) << probeStreamDurations(file);
  EXPECT_LT(probeVideoFrames(file), long(recorded * 30 * 0.9)) << "the slowed encoder kept up";
  // Each stream ends on a whole frame of its own (1/30 s of picture, 1024 samples of sound).
  EXPECT_NEAR(sound, picture, 0.1) << probeStreamDurations(file);
  fs::remove_all(data);
}

TEST(RecordingWithTheEngine, ACrashMidPartIsRepairedAtTheNextStart) {
  const fs::path data = uniqueFolder("crash"), folder = data / "Recordings";
  sys::SpawnOptions o{.out = sys::Stdio::Pipe};
  auto probe = sys::spawn({sys::exeFolder() + "/recording_probe", data.string(), folder.string()}, o);
  ASSERT_TRUE(probe) << probe.error;
  std::string said;
  char buf[64];
  while (said.find("recording") == std::string::npos) {
    ssize_t n = ::read((*probe)->stdoutFd(), buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<size_t>(n));
  }
  ASSERT_NE(said.find("recording"), std::string::npos);
  (*probe)->kill();
  (*probe)->wait();
  // The engine and its encoder die with the program.
  ASSERT_TRUE(fs::exists(data / "recording-record.json"));
  const auto cut = filesIn(folder);
  ASSERT_EQ(cut.size(), 1u);

  ProgramRecorder next("record");
  next.repair(data.string(), "ffmpeg");
  next.waitForJoins();
  auto results = next.takeResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].title, "Recording repaired");
  EXPECT_EQ(results[0].path, (folder / cut[0]).string());
  EXPECT_GT(probeDuration(results[0].path), 0.0);
  EXPECT_TRUE(hasMatroskaCues(results[0].path)) << "a repaired recording is indexed as a finished one";
  EXPECT_EQ(filesIn(folder), cut);
  EXPECT_FALSE(fs::exists(data / "recording-record.json"));
  fs::remove_all(data);
}

TEST(RecordingWithTheEngine, AFullDiskKeepsWhatWasRecorded) {
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path data = uniqueFolder("full"), folder = data / "Recordings";
  EngineRig rig;
  ASSERT_TRUE(rig.start());
  // Only this process (the copy into the file, and the ffmpeg it starts to finish the file) is limited.
  recording_test::FileSizeLimit limit(150000);
  ASSERT_TRUE(limit.set);
  ASSERT_EQ(rig.rec.start(specFor(data, folder), rig.send()), "");
  const std::string file = rig.rec.currentFile();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.hasResult("Recording saved"); }, 60));
  const RecorderResult* stopped = rig.result("The recording stopped");
  ASSERT_NE(stopped, nullptr);
  EXPECT_FALSE(stopped->ok);
  EXPECT_EQ(stopped->body.rfind("writing the file: File too large", 0), 0u) << stopped->body;
  EXPECT_EQ(rig.result("Recording saved")->path, file);
  // The file ends where the limit cut it (or a little before, when ffmpeg could tidy its last packet).
  EXPECT_GT(fileSize(file), 100000u);
  EXPECT_LE(fileSize(file), 150000u);
  EXPECT_GT(probeDuration(file), 0.0);
  EXPECT_TRUE(rig.engine.isReady());
  fs::remove_all(data);
}

namespace {

// A small filesystem of its own (tmpfs), mounted for a scope: the recordings' real full disk.
struct SmallDisk {
  explicit SmallDisk(const fs::path& at, const std::string& size) : path(at) {
    fs::create_directories(at);
    mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  // Leaves about `bytes` free beyond what is written now.
  bool shrinkTo(uint64_t bytes) {
    struct statvfs vs {};
    if (::statvfs(path.c_str(), &vs) != 0) return false;
    const uint64_t used = static_cast<uint64_t>(vs.f_blocks - vs.f_bfree) * vs.f_frsize;
    const std::string size = "size=" + std::to_string((used + bytes) / 4096 * 4096 + 4096);
    return ::mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT, size.c_str()) == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  fs::path path;
  bool mounted = false;
};

}  // namespace

// A recording onto a disk that fills up: the disk is really full (a small filesystem of the test's
// own), the operator is told so in words, with what was kept, and the file holds what was recorded.
TEST(RecordingWithTheEngine, ARecordingOntoAFullDiskSaysSoAndKeepsWhatWasRecorded) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small filesystem of the test's own takes root";
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path data = uniqueFolder("fulldisk"), folder = data / "Recordings";
  {
    // Big enough for the start's free-space check; shrunk once the recording runs.
    SmallDisk disk(folder, "600m");
    ASSERT_TRUE(disk.mounted) << sys::lastOsErrorText();
    EngineRig rig;
    ASSERT_TRUE(startRecording(rig, data, folder));
    const std::string file = rig.rec.currentFile();
    ASSERT_TRUE(rig.pumpUntil([&] { return fileSize(file) > 50000; }, 60));
    ASSERT_TRUE(disk.shrinkTo(200000)) << sys::lastOsErrorText();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.hasResult("Recording saved"); }, 60));
    const RecorderResult* stopped = rig.result("The recording stopped");
    ASSERT_NE(stopped, nullptr);
    EXPECT_FALSE(stopped->ok);
    EXPECT_EQ(stopped->body.rfind("The disk is full. What was recorded until then is kept: ", 0), 0u) << stopped->body;
    EXPECT_NE(stopped->body.find(" s in " + shortName(file) + ". Free some space or choose another folder in Settings \xE2\x86\x92 Recording."),
              std::string::npos)
        << stopped->body;
    EXPECT_EQ(stopped->body.find("os error"), std::string::npos) << stopped->body;
    EXPECT_EQ(rig.result("Recording saved")->path, file);
    // The file stays as the copy wrote it (a full disk leaves no room to finish it): its pictures read.
    EXPECT_GT(fileSize(file), 50000u);
    EXPECT_GT(probeVideoFrames(file), 10);
    EXPECT_TRUE(rig.engine.isReady());
  }
  fs::remove_all(data);
}

TEST(RecordingWithTheEngine, AnEncoderThatDiesKeepsWhatWasRecorded) {
  const fs::path data = uniqueFolder("dies"), folder = data / "Recordings";
  EngineRig rig;
  ASSERT_TRUE(startRecording(rig, data, folder));
  const std::string file = rig.rec.currentFile();
  ASSERT_TRUE(rig.pumpUntil([&] { return fileSize(file) > 50000; }, 60));
  const int pid = encoderPid(rig.engine.processId());
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.hasResult("Recording saved"); }, 60));
  const RecorderResult* stopped = rig.result("The recording stopped");
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->body.rfind("the encoder stopped (code ", 0), 0u) << stopped->body;
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{fs::path(file).filename().string()});
  EXPECT_GT(probeDuration(file), 0.0);
  EXPECT_TRUE(hasMatroskaCues(file)) << "what the dead encoder left is indexed too";
  EXPECT_FALSE(fs::exists(data / "recording-record.json"));
  // The show goes on: the next recording works.
  ASSERT_EQ(rig.rec.start(specFor(data, folder), rig.send()), "");
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.rec.isRecording(); }, 30));
  // Stopped only once it has pictures in its file, however busy the machine.
  const std::string second = rig.rec.currentFile();
  ASSERT_TRUE(rig.pumpUntil([&] { return fileSize(second) > 50000; }, 60));
  rig.rec.stop(rig.send());
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.rec.isActive(); }, 30));
  rig.rec.waitForJoins();
  rig.pump();
  EXPECT_EQ(filesIn(folder).size(), 2u);
  fs::remove_all(data);
}
