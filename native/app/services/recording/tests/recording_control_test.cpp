// The recording steps of the frame: toggles and the graphics question, results as notices, and Program
// screenshots, with the real engine where one is needed.
#include "app/services/recording/recording_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "app/session/settings.h"
#include "sys/process.h"

using namespace tavonel;
using namespace tavonel::recording;
namespace fs = std::filesystem;

namespace {

fs::path uniqueFolder(const std::string& tag) {
  std::random_device rd;
  auto p = fs::temp_directory_path() / ("tv-recstep-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(p);
  return p;
}

struct StepRig {
  fs::path dir = uniqueFolder("rig");
  AppState app;
  Settings settings;
  EngineClient engine;
  std::string ffmpeg = "ffmpeg";
  RecordingRuntime rt;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();

  StepRig() {
    settings.path = dir / "settings.json";
    settings.document = {{"record", {{"folder", (dir / "Recordings").string()}}}};
    rt.dataFolder = dir.string();
  }
  ~StepRig() {
    rt.program->waitForJoins();
    fs::remove_all(dir);
  }
  double now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
  // One frame's worth of the recording steps, in the frame's order.
  void frame() {
    engine.poll();
    RecordingStep s{app, settings, engine, ffmpeg, 30, 1, now()};
    runRecordingControl(rt, s);
    routeRecordingEvents(rt, engine.takeOutputEvents());
    takeRecordingResults(rt, s);
    runProgramScreenshots(rt, s);
  }
  template <class F>
  bool frames(F done, double seconds) {
    return tvtest::stepUntil([this] { frame(); }, done, seconds);
  }
  bool startEngine() {
    if (!tvtest::startReadyEngine(engine, 320, 180, std::chrono::seconds(60))) return false;
    engine.send(cmdSwitcherStart(30, 1));
    return true;
  }
  // Whether the encoder has begun the part being recorded. The engine says a part has started as soon as
  // it has started the encoder, which a busy machine can keep from opening its inputs for seconds; a
  // part that ends before then records nothing.
  bool partWritten() const {
    const std::vector<std::string> parts = rt.program->parts();
    std::error_code ec;
    return !parts.empty() && fs::file_size(parts.back(), ec) > 0 && !ec;
  }
  // Every notice, for a failure's message.
  std::string noticesText() const {
    std::string s;
    for (const Notice& n : app.notices) s += n.title + ": " + n.body + "\n";
    return s;
  }
  const Notice* notice(const std::string& title) const {
    for (const Notice& n : app.notices)
      if (n.title == title) return &n;
    return nullptr;
  }
};

}  // namespace

TEST(RecordingControl, TheGraphicsQuestionAndItsAnswers) {
  StepRig r;
  r.rt.toggleAsked = true;
  r.rt.askGraphics = true;
  r.frame();
  EXPECT_FALSE(r.rt.toggleAsked);
  EXPECT_FALSE(r.rt.askGraphics);
  EXPECT_EQ(r.app.prompts.id, "recordGfx");
  EXPECT_EQ(r.app.prompts.title, "Record with the graphics?");
  EXPECT_EQ(r.app.prompts.buttons, (std::vector<std::string>{"With graphics", "Clean (no graphics)", "Cancel"}));

  r.app.prompts = Prompt{};
  r.app.promptAnswers["recordGfx"] = 2;  // Cancel
  r.frame();
  EXPECT_TRUE(r.app.promptAnswers.empty());
  EXPECT_FALSE(r.settings.document.contains("recording"));
  EXPECT_TRUE(r.app.notices.empty());

  r.app.promptAnswers["recordGfx"] = 1;  // Clean: kept in the settings, then a start without an engine
  r.frame();
  EXPECT_EQ(r.settings.document["recording"]["clean"], true);
  std::ifstream saved(r.settings.path);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(saved), {}).find("\"clean\""), std::string::npos);
  const Notice* n = r.notice("Recording could not start");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->id, "rec");
  EXPECT_EQ(n->body, "The video engine is not running.");
  EXPECT_FALSE(r.rt.program->isActive());
}

TEST(RecordingControl, TestAidRaisesTheToggleAtItsTimes) {
  setenv("TAVONEL_RECORD_TEST", "0,3600", 1);
  StepRig r;
  r.frame();
  unsetenv("TAVONEL_RECORD_TEST");
  EXPECT_NE(r.notice("Recording could not start"), nullptr);
  EXPECT_EQ(r.rt.recordTestTimes, (std::vector<double>{-1, 3600}));
}

TEST(RecordingControl, RecordPauseResumeStopThroughTheToggles) {
  StepRig r;
  ASSERT_TRUE(r.startEngine());
  r.rt.toggleAsked = true;
  ASSERT_TRUE(r.frames([&] { return r.rt.program->isRecording(); }, 30));
  EXPECT_TRUE(r.app.recording);
  ASSERT_TRUE(r.frames([&] { return r.partWritten(); }, 60)) << r.noticesText();
  r.frames([] { return false; }, 1.0);
  r.rt.pauseAsked = true;
  ASSERT_TRUE(r.frames([&] { return r.app.recordingPaused; }, 30)) << r.noticesText();
  const double paused = r.app.recordingElapsed;
  EXPECT_GT(paused, 0.5);
  r.frames([] { return false; }, 0.5);
  EXPECT_DOUBLE_EQ(r.app.recordingElapsed, paused);
  r.rt.pauseAsked = true;
  ASSERT_TRUE(r.frames([&] { return r.rt.program->isRecording(); }, 30));
  ASSERT_TRUE(r.frames([&] { return r.partWritten(); }, 60)) << r.noticesText();
  r.frames([] { return false; }, 1.0);
  r.rt.toggleAsked = true;
  ASSERT_TRUE(r.frames([&] { return r.notice("Recording saved") != nullptr; }, 60));
  const Notice* n = r.notice("Recording saved");
  EXPECT_EQ(n->id, "rec-saved");
  EXPECT_EQ(n->button, "Show in folder");
  EXPECT_EQ(n->level, 1);
  EXPECT_FALSE(r.app.recording);
  EXPECT_EQ(fs::path(r.rt.lastRecordingPath).parent_path(), r.dir / "Recordings");
  EXPECT_TRUE(fs::exists(r.rt.lastRecordingPath));
  // Its button asks the frame for the file's folder, which opens it or says what stands in the way.
  EXPECT_FALSE(tavonel::recording::takeRecordingNoticeAction(r.rt, "rec", r.app.requests));
  EXPECT_TRUE(tavonel::recording::takeRecordingNoticeAction(r.rt, "rec-saved", r.app.requests));
  const std::vector<tavonel::RevealFile> asked = r.app.requests.take<tavonel::RevealFile>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].path, r.rt.lastRecordingPath);
}

TEST(RecordingControl, ScreenshotOfProgramGoesToThePicturesFolder) {
  StepRig r;
  const fs::path home = r.dir / "home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("TAVONEL_SHOT_DIR");
  r.rt.screenshotAsked = true;
  r.frame();
  const Notice* off = r.notice("Screenshot failed");
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->body, "The video engine is not running.");
  r.app.notices.clear();

  ASSERT_TRUE(r.startEngine());
  r.frames([] { return false; }, 0.5);
  r.rt.screenshotAsked = true;
  r.frame();
  r.rt.screenshotAsked = true;  // a second request while the first is pending is dropped
  ASSERT_TRUE(r.frames([&] { return r.notice("Screenshot saved") || r.notice("Screenshot failed"); }, 30));
  r.frames([] { return false; }, 0.5);
  const Notice* n = r.notice("Screenshot saved");
  ASSERT_NE(n, nullptr) << (r.notice("Screenshot failed") ? r.notice("Screenshot failed")->body : "");
  EXPECT_EQ(n->button, "Open");
  std::vector<fs::path> shots;
  for (const auto& e : fs::directory_iterator(home / "Pictures" / "Tavonel")) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(n->id, "shot:" + shots[0].string());
  EXPECT_EQ(n->body, shots[0].filename().string());
  EXPECT_EQ(shots[0].filename().string().rfind("Tavonel-Program-", 0), 0u);
  EXPECT_EQ(shots[0].extension(), ".png");
  // The PNG's header holds Program's size.
  std::ifstream png(shots[0], std::ios::binary);
  unsigned char head[24] = {};
  png.read(reinterpret_cast<char*>(head), sizeof head);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 1, 3), "PNG");
  EXPECT_EQ((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19], 320);
  EXPECT_EQ((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23], 180);
  EXPECT_FALSE(fs::exists(r.dir / "program-shot.rgba"));

  // The save runs on the file worker: while the disk has not answered the frames go on, the picture
  // the engine sent waits for it, and its notice comes once it is written.
  std::promise<void> release;
  r.rt.files->post([held = release.get_future().share()] { held.wait(); });
  r.app.notices.clear();
  r.rt.screenshotAsked = true;
  ASSERT_TRUE(r.frames([&] { return r.rt.pendingShot.empty() && !r.rt.savingShots.empty(); }, 30));
  r.rt.screenshotAsked = true;  // asked while the save waits: served after it
  r.frame();
  EXPECT_EQ(r.notice("Screenshot saved"), nullptr);
  EXPECT_TRUE(r.rt.screenshotAsked);
  release.set_value();
  ASSERT_TRUE(r.frames([&] { return r.notice("Screenshot saved") != nullptr; }, 30));
  ASSERT_TRUE(r.frames([&] {
    size_t saved = 0;
    for (const Notice& n : r.app.notices) saved += n.title == "Screenshot saved";
    return saved == 2;
  }, 30)) << "the request made during the save";
}
