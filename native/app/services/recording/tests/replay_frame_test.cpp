#include "app/services/recording/replay_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/services/recording/replay_clips.h"
#include "app/session/app_state.h"
#include "media_fixture.h"

using nlohmann::json;
using namespace tavonel::recording;
namespace fs = std::filesystem;

namespace {

// The frame loop's replay step with a stand-in engine: commands are kept, sources are open, and the
// test writes the buffer the engine's ffmpeg would write.
class ReplayFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = recording_test::uniqueFolder("replayframe");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    rt_.dataFolder = (root_ / "data").string();
    setReplayBuilders(app_.builders);
    app_.builders.fileInputArgs = [](const tavonel::Input& in, double start) {
      return std::vector<std::string>{"-ss", std::to_string(start), "-i", in.mediaPath};
    };
  }
  // The per-input queue as the request step serves it: replay's own kinds here, the rest left queued.
  void serveQueue(double now) {
    std::vector<tavonel::AppState::InputRequest> rest;
    for (const tavonel::AppState::InputRequest& q : std::exchange(app_.inputRequests, {}))
      if (!serveReplayRequest(app_, q.index, q.kind, q.value, now)) rest.push_back(q);
    app_.inputRequests = std::move(rest);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void step(double now, bool ready = true) {
    ReplayFrame f{app_, settings_, "ffmpeg", ready, [this](const std::string& id) { return !closed_.count(id); },
                  [this](const json& c) { sent_.push_back(c); }, "", 30, 1, now};
    runReplayStep(rt_, f);
  }
  std::set<std::string> closed_;  // engine sources that are not open
  tavonel::Input& addCamera(const std::string& name, json replayBuffer) {
    tavonel::Input* in = app_.addInput({{"kind", "gen"}, {"name", name}, {"replayBuffer", replayBuffer}});
    in->hasSource = true;
    if (in->sourceId.empty()) in->sourceId = "s-" + in->id;
    return *in;
  }
  // Eight seconds of picture in the buffer's own segments, as the engine's ffmpeg leaves them.
  bool fillBuffer(const std::string& folder) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=160x90:rate=30", "-t", "8", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-pix_fmt", "yuv420p"};
    for (const std::string& a : replayBufferArgs(folder, 10, 30, 1)) argv.push_back(a);
    return recording_test::run(argv) == 0;
  }
  void waitForSave(double now) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app_.replaySaving && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      step(now);
    }
  }
  fs::path root_;
  tavonel::AppState app_;
  json settings_ = json::object();
  ReplayRuntime rt_;
  std::vector<json> sent_;
};

TEST_F(ReplayFrameTest, BuffersFollowTheirInputs) {
  tavonel::Input& camera = addCamera("Camera 1", {{"enabled", true}, {"seconds", 20}});
  camera.settings["videoDelayMs"] = 400;  // its picture late behind its sound: the replays keep it so
  const std::string id = camera.id;
  addCamera("Camera 2", {{"enabled", false}});
  step(0, false);
  EXPECT_TRUE(sent_.empty()) << "nothing starts before the engine is ready";
  step(0);
  ASSERT_EQ(sent_.size(), 1u);
  const json& start = sent_[0];
  EXPECT_EQ(start["cmd"], "start") << start.dump();
  EXPECT_EQ(start["id"], "replay-" + id);
  EXPECT_EQ(start["no_audio"], true);
  EXPECT_EQ(start["video_delay_ms"], 400);
  const auto output = start["output"].get<std::vector<std::string>>();
  EXPECT_EQ(output.back(), fs::absolute(replayBufferFolder(rt_.dataFolder, id)).string() + "/seg%03d.ts");
  EXPECT_EQ(output[15], "24");
  ASSERT_EQ(app_.replayBuffers.size(), 1u);
  EXPECT_FALSE(app_.replayBuffers[0].ready);
  EXPECT_EQ(app_.replayBuffers[0].seconds, 20);

  replayEngineEvents(rt_, {json{{"event", "started"}, {"id", "replay-" + id}}}, 1);
  step(1);
  EXPECT_TRUE(app_.replayBuffers[0].ready);
  // The engine ends it: it stays down for ten seconds.
  replayEngineEvents(rt_, {json{{"event", "ended"}, {"id", "replay-" + id}}}, 2);
  step(5);
  EXPECT_TRUE(app_.replayBuffers.empty());
  EXPECT_EQ(sent_.size(), 1u);
  step(12.5);
  EXPECT_EQ(sent_.size(), 2u);
  // Switched off: stopped.
  app_.inputs[0].settings["replayBuffer"]["enabled"] = false;
  step(13);
  EXPECT_EQ(sent_.back()["cmd"], "stop");
  EXPECT_TRUE(app_.replayBuffers.empty());
}

TEST_F(ReplayFrameTest, IdsThatAreNotPlainNamesGetNoFolder) {
  for (const char* id : {"../x", "a/b", "", ".."}) EXPECT_EQ(replayBufferFolder("/d", id), "") << id;
  EXPECT_EQ(replayBufferFolder("/d", "in_12-a"), "/d/replay/in_12-a");
}

TEST_F(ReplayFrameTest, AMediaFilePausedOnItsPictureKeepsABuffer) {
  const fs::path file = root_ / "a.mp4";
  std::ofstream(file) << "media";
  tavonel::Input* clip = app_.addInput({{"kind", "url"}, {"name", "Clip"}, {"url", file.string()}, {"file", true}});
  ASSERT_TRUE(clip->hasSource);
  ASSERT_FALSE(clip->mediaMissing);
  const std::string id = clip->id, source = clip->sourceId;
  clip->playing = false;
  // Not opened yet (its file still being read): no picture to keep, even switched on.
  closed_.insert(source);
  app_.inputs[0].settings["replayBuffer"] = {{"enabled", true}, {"seconds", 10}};
  step(0);
  EXPECT_TRUE(sent_.empty());
  // Opened on its picture, then halted there (its reader stops; the engine holds the picture).
  closed_.erase(source);
  step(0.5);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0]["cmd"], "start");
  EXPECT_EQ(sent_[0]["id"], "replay-" + id);
  EXPECT_EQ(sent_[0]["source"], source);
  closed_.insert(source);
  step(1);
  // Playing (its reader opening again, then open), then paused again: the same buffer throughout.
  app_.inputs[0].playing = true;
  step(1.5);
  closed_.erase(source);
  step(2);
  app_.inputs[0].playing = false;
  closed_.insert(source);
  step(3);
  EXPECT_EQ(sent_.size(), 1u) << sent_.back().dump();
  ASSERT_EQ(app_.replayBuffers.size(), 1u);
  // Switched on while paused, a second file whose picture was shown starts its buffer at once.
  tavonel::Input* other = app_.addInput({{"kind", "url"}, {"name", "Other"}, {"url", file.string()}, {"file", true}});
  other->playing = false;
  step(3.5);
  closed_.insert(app_.inputs[1].sourceId);
  step(4);
  EXPECT_EQ(sent_.size(), 1u);
  app_.inputs[1].settings["replayBuffer"] = {{"enabled", true}};
  step(4.5);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_.back()["id"], "replay-" + app_.inputs[1].id);
  // A file that could not be opened shows no picture: its buffer stops.
  app_.inputs[0].statusText = "Could not open: no such file";
  step(5);
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_.back()["cmd"], "stop");
  EXPECT_EQ(sent_.back()["id"], "replay-" + id);
  EXPECT_EQ(app_.replayBuffers.size(), 1u);
}

TEST_F(ReplayFrameTest, ANewBufferOfAnInputWaitsForTheOldOnesEndAndOutlivesIt) {
  tavonel::Input& camera = addCamera("Camera 1", {{"enabled", true}});
  const std::string id = camera.id;
  step(0);
  replayEngineEvents(rt_, {json{{"event", "started"}, {"id", "replay-" + id}}}, 0.5);
  ASSERT_EQ(sent_.size(), 1u);
  // The camera opens afresh (a new capture format): the old buffer stops, and the new one waits for it.
  app_.inputs[0].sourceId = "s-new";
  step(1);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_.back()["cmd"], "stop");
  step(2);
  EXPECT_EQ(sent_.size(), 2u) << "nothing starts while the old output finishes";
  replayEngineEvents(rt_, {json{{"event", "ended"}, {"id", "replay-" + id}}}, 3);
  step(3);
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_.back()["cmd"], "start");
  EXPECT_EQ(sent_.back()["source"], "s-new");
  replayEngineEvents(rt_, {json{{"event", "started"}, {"id", "replay-" + id}}}, 3.5);
  step(4);
  ASSERT_EQ(app_.replayBuffers.size(), 1u);
  EXPECT_TRUE(app_.replayBuffers[0].ready);
  // A stop the engine never answers holds the next start back no longer than twelve seconds.
  app_.inputs[0].sourceId = "s-third";
  step(5);
  EXPECT_EQ(sent_.back()["cmd"], "stop");
  step(16);
  EXPECT_EQ(sent_.back()["cmd"], "stop");
  step(17.5);
  EXPECT_EQ(sent_.back()["cmd"], "start");
  EXPECT_EQ(sent_.back()["source"], "s-third");
}

TEST_F(ReplayFrameTest, MarksThatCannotBeMadeOrSavedSaySo) {
  const auto said = [&] { return app_.notices.empty() ? std::string() : app_.notices.back().title + " | " + app_.notices.back().body; };
  // Nothing switched on.
  app_.replayMarkRequest = 1;
  step(0);
  EXPECT_LT(app_.replayMarkIn, 0);
  EXPECT_EQ(said(), "No replay buffer to mark | Switch on Instant replay in an input's settings (Input Settings "
                    "\xE2\x86\x92 Instant replay), then pick it in the Replay tab.");
  // Switched on, but its picture has not come; then the engine has not said the buffer began.
  tavonel::Input& camera = addCamera("Camera 1", {{"enabled", true}});
  const std::string id = camera.id;
  closed_.insert(camera.sourceId);
  app_.replayMarkRequest = 1;
  step(1);
  EXPECT_EQ(said(), "No replay buffer to mark | Camera 1 has Instant replay on; its buffer starts once it shows its picture.");
  app_.replayMarkRequest = 1;
  step(1, false);
  EXPECT_EQ(said(), "No replay buffer to mark | Camera 1 has Instant replay on; its buffer starts once the video engine runs.");
  closed_.clear();
  step(2);
  app_.replayMarkRequest = 1;
  step(2);
  EXPECT_EQ(said(), "No replay buffer to mark | Camera 1's replay buffer is starting: Mark In again in a moment.");
  EXPECT_EQ(app_.notices.size(), 1u) << "one notice, said again";
  // Mark Out before Mark In.
  replayEngineEvents(rt_, {json{{"event", "started"}, {"id", "replay-" + id}}}, 3);
  app_.replayMarkRequest = 2;
  step(3);
  EXPECT_EQ(said(), "Nothing marked to save | Mark In first (Ctrl+Shift+I), then Mark Out \xC2\xB7 Save (Ctrl+Shift+O).");
  EXPECT_FALSE(app_.replaySaving);
  // The Replay tab's choice was made while there was no buffer: Mark In takes the one there is now.
  app_.replaySource = "";
  app_.replayMarkRequest = 1;
  step(4);
  EXPECT_DOUBLE_EQ(app_.replayMarkIn, 4);
  // The buffer goes (its input is removed) before Mark Out: said, and the mark is dropped.
  app_.inputs.clear();
  step(5);
  app_.replayMarkIn = 4;  // as the Replay tab still shows it
  app_.replayMarkRequest = 2;
  step(6);
  EXPECT_EQ(said(), "Replay not saved | The replay buffer stopped before Mark Out; mark the moment again.");
  EXPECT_LT(app_.replayMarkIn, 0);
  EXPECT_FALSE(app_.replaySaving);
}

TEST_F(ReplayFrameTest, SavedReplayBecomesTheCuedClipOfTheReplayInput) {
  const std::string id = addCamera("Camera 1", {{"enabled", true}}).id;
  step(0);
  ASSERT_TRUE(fillBuffer(replayBufferFolder(rt_.dataFolder, id)));
  replayEngineEvents(rt_, {json{{"event", "started"}, {"id", "replay-" + id}}}, 100);
  app_.replaySource = id;
  app_.replayMarkRequest = 1;
  step(102);
  EXPECT_DOUBLE_EQ(app_.replayMarkIn, 102);
  app_.replayMarkRequest = 2;
  step(104.5012);  // the clock of a frame is never a round number
  EXPECT_TRUE(app_.replaySaving);
  EXPECT_EQ(app_.replayStatus, "Saving replay\xE2\x80\xA6");
  EXPECT_LT(app_.replayMarkIn, 0);
  waitForSave(105);
  ASSERT_EQ(app_.inputs.size(), 2u) << app_.replayStatus;
  const tavonel::Input& replay = app_.inputs[1];
  EXPECT_EQ(replay.name, "Instant Replay");
  EXPECT_EQ(app_.replayStatus, "Saved and cued on Instant Replay.");
  ASSERT_FALSE(app_.notices.empty());
  EXPECT_EQ(app_.notices.back().title, "Replay saved (2.5 s) and cued on Instant Replay");
  const json& clip = replay.settings["clips"][0];
  EXPECT_EQ(clip["durationSec"], 2.5);
  EXPECT_EQ(clip["sourceName"], "Camera 1");
  EXPECT_EQ(clip["audio"], false);
  EXPECT_EQ(clip["id"].get<std::string>()[0], 'c');
  // The replay input plays the clip's file.
  EXPECT_EQ(replay.kind, "file");
  EXPECT_EQ(replay.mediaPath, clip["path"]);
  EXPECT_NEAR(recording_test::probeDuration(clip["path"]), 2.5, 0.25);

  // A full list drops its oldest clip and cues the new one.
  json& clips = app_.inputs[1].settings["clips"];
  while (clips.size() < 200) clips.push_back(json{{"path", "/old.mp4"}, {"name", "old"}});
  app_.replayMarkRequest = 1;
  step(106);
  app_.replayMarkRequest = 2;
  step(107);
  waitForSave(108);
  ASSERT_EQ(app_.inputs[1].settings["clips"].size(), 200u);
  EXPECT_EQ(app_.inputs[1].settings["clips"][0]["name"], "old");
  ASSERT_EQ(app_.inputRequests.size(), 1u);
  EXPECT_EQ(app_.inputRequests[0].kind, "replayCue");
  EXPECT_EQ(app_.inputRequests[0].value, 199);
  serveQueue(108);
  EXPECT_EQ(app_.inputs[1].settings["current"], 199);
  EXPECT_EQ(app_.inputs[1].mediaPath, app_.inputs[1].settings["clips"][199]["path"]);
  EXPECT_FALSE(app_.inputs[1].playing);
}

TEST_F(ReplayFrameTest, AngleAndCueRequests) {
  json a0 = {{"path", "/a.mp4"}, {"sourceName", "A"}}, a1 = {{"path", "/b.mp4"}, {"sourceName", "B"}};
  app_.addInput({{"kind", "gen"}, {"name", "Other"}});
  app_.addInput({{"kind", "replay"},
                 {"name", "Instant Replay"},
                 {"clips", {json{{"path", "/a.mp4"}, {"angles", {a0, a1}}, {"angle", 0}}, json{{"path", "/c.mp4"}}}},
                 {"current", 0}});
  app_.inputRequests.push_back({1, "replayAngle", 1});
  app_.inputRequests.push_back({0, "slide", 2});
  serveQueue(1);
  ASSERT_EQ(app_.inputRequests.size(), 1u);  // other kinds are left to the per-input request step
  EXPECT_EQ(app_.inputs[1].settings["clips"][0]["path"], "/b.mp4");
  EXPECT_EQ(app_.inputs[1].settings["clips"][0]["sourceName"], "B");
  EXPECT_EQ(app_.inputs[1].mediaPath, "/b.mp4");
  const std::pair<double, int> cues[] = {{9, 1}, {-3, 0}};
  for (const auto& [value, want] : cues) {
    app_.inputRequests = {{1, "replayCue", value}};
    serveQueue(2);
    EXPECT_EQ(app_.inputs[1].settings["current"], want);
  }
  app_.inputs[1].settings["clips"] = json::array();
  app_.inputRequests = {{1, "replayCue", 0}};
  serveQueue(3);
  EXPECT_EQ(app_.inputs[1].settings["current"], -1);
}

}  // namespace
