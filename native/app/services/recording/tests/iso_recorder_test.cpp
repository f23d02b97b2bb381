#include "app/services/recording/iso_recorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <set>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/session/app_state.h"
#include "media_fixture.h"
#include "sys/tests/wait_for.h"

using nlohmann::json;
using namespace tavonel::recording;
namespace fs = std::filesystem;

namespace {

// The recorder with a stand-in engine: commands are kept; the test plays the engine's events and
// writes the bytes the engine's pipe would have carried.
class IsoRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = recording_test::uniqueFolder("iso"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  IsoRequest request(const std::string& key, bool audio) {
    return {key, "Cam " + key, "s-" + key, 1, audio, {"s-" + key}, json::object()};
  }
  IsoSessionSpec spec() {
    IsoSessionSpec s;
    s.ffmpegPath = "ffmpeg";
    s.profileFolder = root_.string();
    s.settings = {{"record", {{"folder", (root_ / "rec").string()}, {"format", "ts"}}}};
    s.programStart = 2;
    return s;
  }
  std::string pathOf(const std::string& sinkId) {
    for (const json& c : sent_)
      if (c["cmd"] == "start" && c["id"] == sinkId) return c.contains("audio_input") ? c["audio_input"] : json("");
    return "";
  }
  IsoRecorder::Send sender() {
    return [this](const json& c) { sent_.push_back(c); };
  }
  void fill(const std::string& key, const std::string& bytes) {
    for (const auto& e : fs::directory_iterator(root_ / "rec"))
      if (e.path().string().find("-" + key + ".ts") != std::string::npos) std::ofstream(e.path(), std::ios::app) << bytes;
  }
  size_t filesIn(const fs::path& folder, const std::string& ending) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().string().ends_with(ending);
    return n;
  }
  fs::path root_;
  std::vector<json> sent_;
};

TEST_F(IsoRecorderTest, SessionStartsEachInputAndSaysHowMany) {
  IsoRecorder iso;
  EXPECT_EQ(iso.start({}, spec(), 5, sender()), "");
  IsoRequest late = request("b", true);
  late.settings["videoDelayMs"] = 300;  // the input's picture delay: the file keeps its picture that late
  EXPECT_EQ(iso.start({request("a", false), late, request("c", false)}, spec(), 5, sender()),
            "ISO recording started for 3 inputs (1 with sound)");
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[0]["id"], "iso-a");
  EXPECT_EQ(sent_[0]["file"], "sink");
  EXPECT_EQ(sent_[0]["no_audio"], true);
  EXPECT_EQ(sent_[1]["no_audio"], false);
  EXPECT_EQ(sent_[0]["video_delay_ms"], 0);
  EXPECT_EQ(sent_[1]["video_delay_ms"], 300);
  EXPECT_TRUE(fs::exists(pathOf("iso-b")));
  EXPECT_EQ(iso.soundKeys(), std::vector<std::string>{"s-b"});
  EXPECT_EQ(iso.start({request("d", false)}, spec(), 6, sender()), "") << "a session already runs";
  EXPECT_EQ(sent_.size(), 3u);
  iso.stopAll(sender());
  EXPECT_EQ(sent_.back()["cmd"], "stop");
  EXPECT_TRUE(iso.soundKeys().empty());
  IsoRecorder one;
  EXPECT_EQ(one.start({request("x", false)}, spec(), 5, sender()), "ISO recording started for 1 input");
}

TEST_F(IsoRecorderTest, EachFailureIsANoticeOfItsOwn) {
  IsoRecorder iso;
  std::vector<tavonel::Notice> notices;
  tavonel::postNotice(notices, "iso", 1, "ISO recording started for 2 inputs", "", 5);
  iso.notify = isoNoticePoster(notices);
  ASSERT_FALSE(iso.start({request("a", false), request("b", false)}, spec(), 5, sender()).empty());
  iso.onEngineEvent({{"event", "error"}, {"message", "start iso-a: No space left on device"}}, 9);
  iso.onEngineEvent({{"event", "error"}, {"message", "start iso-b: No space left on device"}}, 9);
  // The summary and both failures stay side by side: a second failure must not hide the first.
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[1].title, "ISO recording failed: Cam a");
  EXPECT_EQ(notices[2].title, "ISO recording failed: Cam b");
  for (size_t i = 1; i < notices.size(); ++i) {
    EXPECT_EQ(notices[i].id, "");
    EXPECT_EQ(notices[i].level, 3);
    EXPECT_EQ(notices[i].seconds, 10.0f) << "a failure goes after a while, like the other error notices";
  }
  iso.notify(true, "ok", "");
  EXPECT_EQ(notices.back().level, 1);
  EXPECT_EQ(notices.back().seconds, 6.0f);
}

TEST_F(IsoRecorderTest, EndingsDecideWhatIsKept) {
  IsoRecorder iso;
  std::vector<std::string> failures;
  iso.notify = [&](bool ok, const std::string& title, const std::string& body) {
    if (!ok) failures.push_back(title + " | " + body);
  };
  ASSERT_FALSE(iso.start({request("a", false), request("b", false), request("c", false), request("d", false)}, spec(),
                         5, sender())
                   .empty());
  fill("a", "stopped by the operator");
  fill("b", "cut off");
  iso.stop("a", sender());
  iso.onEngineEvent({{"event", "ended"}, {"id", "iso-a"}, {"code", 255}}, 9);
  iso.onEngineEvent({{"event", "ended"}, {"id", "iso-b"}, {"code", 255}}, 9);
  iso.onEngineEvent({{"event", "ended"}, {"id", "iso-c"}, {"code", 0.0}}, 9);
  iso.onEngineEvent({{"event", "error"}, {"message", "start iso-zz: nothing of ours"}}, 9);
  iso.onEngineEvent({{"event", "error"}, {"message", "start iso-d: No space left on device"}}, 9);
  EXPECT_FALSE(iso.isRecording());
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0], "ISO recording failed: Cam b | the encoder stopped (code 255)");
  EXPECT_EQ(failures[1], "ISO recording failed: Cam c | nothing was recorded (the encoder did not start)");
  EXPECT_EQ(failures[2], "ISO recording failed: Cam d | No space left on device");
  // The files with bytes stay; the empty ones are gone.
  EXPECT_EQ(filesIn(root_ / "rec", ".ts"), 2u);
}

TEST_F(IsoRecorderTest, SyncSheetListsTheStartedFiles) {
  IsoRecorder iso;
  ASSERT_FALSE(iso.start({request("a", false), request("b", false)}, spec(), 5, sender()).empty());
  iso.onEngineEvent({{"event", "started"}, {"id", "iso-a"}}, 5.25);
  iso.writeSyncSheet(6);
  EXPECT_EQ(filesIn(root_ / "rec", ".sync.json"), 0u) << "b has not started yet";
  iso.writeSyncSheet(15.5);  // ten seconds on: written without b
  ASSERT_EQ(filesIn(root_ / "rec", ".sync.json"), 1u);
  json sheet;
  for (const auto& e : fs::directory_iterator(root_ / "rec"))
    if (e.path().string().ends_with(".sync.json")) sheet = json::parse(std::ifstream(e.path()));
  ASSERT_EQ(sheet["files"].size(), 1u);
  EXPECT_EQ(sheet["files"][0]["input"], "Cam a");
  EXPECT_EQ(sheet["files"][0]["offsetMs"], 250);
  EXPECT_EQ(sheet["program"]["isoOffsetMs"], 3000);
}

// The engine restarts while the Program recording goes on: each input's file is kept as saved, one notice
// says new files follow, and the next Program part starts a new session once the inputs' sources are open
// on the new engine (or after a while without them). Without a Program recording to go on, every file
// counts as failed, as before.
TEST_F(IsoRecorderTest, AnEngineRestartKeepsTheFilesAndTheNextPartStartsNewOnes) {
  tavonel::AppState app;
  for (const char* key : {"a", "b"}) {
    tavonel::Input in;
    in.id = key;
    in.name = std::string("Cam ") + key;
    in.sourceId = std::string("s-") + key;
    in.settings = {{"isoRecording", {{"enabled", true}}}};
    app.inputs.push_back(in);
  }
  std::set<std::string> open{"s-a", "s-b"};
  IsoRecorder iso;
  std::vector<std::string> told;
  iso.notify = [&](bool, const std::string& title, const std::string&) { told.push_back(title); };
  IsoFrameState state;
  const json settings = spec().settings;
  auto step = [&](bool confirmed, double now) {
    IsoFrame f{app, settings, "ffmpeg", "", 30, 1, now, true, confirmed, now, [&](const std::string& id) {
                 return open.count(id) > 0;
               }, sender()};
    runIsoStep(iso, state, f);
  };
  auto starts = [&] {
    size_t n = 0;
    for (const json& c : sent_) n += c["cmd"] == "start";
    return n;
  };
  step(true, 10);
  ASSERT_EQ(starts(), 2u);
  fill("a", "pictures");
  fill("b", "pictures");
  const auto stampOf = [] { return std::time(nullptr); };
  const std::time_t firstSession = stampOf();

  isoEngineGone(iso, state, true);
  EXPECT_FALSE(iso.isRecording());
  EXPECT_EQ(told, std::vector<std::string>{"ISO recordings go on in new files"});
  EXPECT_EQ(filesIn(root_ / "rec", ".ts"), 2u);
  // New files are named by the second their session starts in.
  ASSERT_TRUE(systest::waitFor([&] { return stampOf() != firstSession; }, 3, std::chrono::milliseconds(20)));
  step(false, 12);  // the Program recording waits for the engine
  open = {};
  step(true, 14);   // its next part runs, the inputs are not open yet
  open = {"s-a"};
  step(true, 15);
  EXPECT_EQ(starts(), 2u);
  open = {"s-a", "s-b"};
  step(true, 16);
  EXPECT_EQ(starts(), 4u);
  EXPECT_EQ(iso.recordingKeys(), (std::vector<std::string>{"a", "b"}));
  const std::time_t secondSession = stampOf();

  // An input that never opens again is waited for 10 s, then the others go on without it.
  isoEngineGone(iso, state, true);
  ASSERT_TRUE(systest::waitFor([&] { return stampOf() != secondSession; }, 3, std::chrono::milliseconds(20)));
  open = {"s-a"};
  step(true, 20);
  EXPECT_EQ(starts(), 4u);
  step(true, 30.5);
  EXPECT_EQ(starts(), 5u);
  EXPECT_EQ(iso.recordingKeys(), std::vector<std::string>{"a"});

  // No Program recording goes on: each file is a failure of its own.
  told.clear();
  fill("a", "pictures");
  isoEngineGone(iso, state, false);
  EXPECT_EQ(told, std::vector<std::string>{"ISO recording failed: Cam a"});
}

// An input switched to ISO whose source is not running when the recording starts (a paused clip's source
// is halted) is left out, and the operator is told which; inputs not switched to ISO are not named.
TEST_F(IsoRecorderTest, InputsWhoseSourceIsNotRunningAreNamedInANotice) {
  tavonel::AppState app;
  for (const auto& [key, iso] : std::vector<std::pair<std::string, bool>>{{"a", true}, {"b", true}, {"c", false}}) {
    tavonel::Input in;
    in.id = key;
    in.name = "Clip " + key;
    in.sourceId = "s-" + key;
    in.settings = {{"isoRecording", {{"enabled", iso}}}};
    app.inputs.push_back(in);
  }
  IsoRecorder iso;
  IsoFrameState state;
  const json settings = spec().settings;
  IsoFrame f{app, settings, "ffmpeg", "", 30, 1, 10, true, true, 10, [](const std::string& id) {
               return id == "s-a";
             }, sender()};
  runIsoStep(iso, state, f);
  EXPECT_EQ(iso.recordingKeys(), std::vector<std::string>{"a"});
  std::vector<std::string> warned;
  for (const tavonel::Notice& n : app.notices)
    if (n.level == 2) warned.push_back(n.title);
  EXPECT_EQ(warned, std::vector<std::string>{"Not ISO-recorded: Clip b"});
  // Every source running: nothing to say.
  app.notices.clear();
  iso.stopAll(sender());
  IsoRecorder next;
  IsoFrameState fresh;
  IsoFrame all{app, settings, "ffmpeg", "", 30, 1, 20, true, true, 20, [](const std::string&) { return true; },
               sender()};
  runIsoStep(next, fresh, all);
  for (const tavonel::Notice& n : app.notices) EXPECT_NE(n.level, 2) << n.title;
  next.stopAll(sender());
}

TEST(IsoSoundPipe, QueuesOnlyForAConnectedReaderAndKeepsTheNewest) {
  IsoSoundPipe pipe;
  std::string why;
  ASSERT_TRUE(pipe.make("iso-cam:1", &why)) << why;
  EXPECT_NE(pipe.name().find("tavonel-pcm-" + std::to_string(::getpid()) + "-iso-cam-1"), std::string::npos);
  std::vector<float> block(2 * 100000, 0.5f);
  pipe.push(block.data(), 100000);
  EXPECT_EQ(pipe.queued(), 0u) << "nobody reads yet";
  const int fd = ::open(pipe.name().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pipe.connected() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(pipe.connected());
  std::vector<float> sample = {0.25f, -0.25f};
  pipe.push(sample.data(), 1);
  float got[2] = {0, 0};
  size_t have = 0;
  while (have < sizeof got && std::chrono::steady_clock::now() < until) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(got) + have, sizeof got - have);
    if (n > 0) have += static_cast<size_t>(n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(got[0], 0.25f);
  EXPECT_EQ(got[1], -0.25f);
  ::close(fd);
  pipe.close();
  EXPECT_FALSE(fs::exists(pipe.name().empty() ? "/nonexistent" : pipe.name()));
  // Closing a pipe nobody opened returns at once.
  IsoSoundPipe lonely;
  ASSERT_TRUE(lonely.make("x"));
  const auto t0 = std::chrono::steady_clock::now();
  lonely.close();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

}  // namespace
