#include <gtest/gtest.h>

#include <filesystem>

#include "app/session/files.h"
#include "app/session/project.h"
#include "app/session/project_host/tests/host_fixture.h"
#include "app/session/session_defaults.h"

using nlohmann::json;
using tvtest::HostFixture;

namespace {

struct Tracking : HostFixture {
  Tracking() {
    json setup = tavonel::defaultSessionJson();
    setup["inputs"] = json::array({{{"id", "cam1"}, {"kind", "camera"}, {"name", "Camera 1"}},
                                   {{"id", "cam2"}, {"kind", "camera"}, {"name", "Camera 2"}}});
    host->applyProject(setup, file("show.tvn"), false);
    host->update();
  }
  void rename(int i, const std::string& name) { app.inputs()[static_cast<size_t>(i)]["name"] = name; }
};

TEST_F(Tracking, TheUnsavedFlagFollowsEveryChangeAndReturningToTheSavedState) {
  EXPECT_FALSE(app.dirty);
  rename(0, "Wide");
  nextUpdate();
  EXPECT_TRUE(app.dirty);
  rename(0, "Camera 1");
  nextUpdate();
  EXPECT_FALSE(app.dirty) << "back at the saved state";

  const size_t steps = host->history.undo.size();
  app.live["programIndex"] = 1;
  nextUpdate();
  EXPECT_TRUE(app.dirty) << "Program is part of the project, though not of undo";
  EXPECT_EQ(host->history.undo.size(), steps);

  // A setup applied as changed stays unsaved until it is saved.
  host->applyProject(app.sessionToJson(), file("show.tvn"), true);
  nextUpdate();
  EXPECT_TRUE(app.dirty);
  ASSERT_TRUE(host->save(false));
  nextUpdate();
  EXPECT_FALSE(app.dirty);
}

TEST_F(Tracking, OutputSettingsReachTheSessionAndMarkItChanged) {
  settings.document["outputs"] = json::array({{{"kind", "rtmp"}, {"name", "Main"}}});
  nextUpdate();
  EXPECT_EQ(app.live["outputs"], settings.document["outputs"]);
  EXPECT_TRUE(app.dirty);
}

TEST_F(Tracking, UndoStepsFollowTheUpdateCadence) {
  rename(0, "A");
  clock.advance(std::chrono::milliseconds(200));
  host->update();  // too soon: nothing recorded
  rename(1, "B");
  nextUpdate();
  EXPECT_EQ(host->history.undo.size(), 1u) << "two edits between updates are one step";
  rename(0, "C");
  nextUpdate();
  EXPECT_EQ(host->history.undo.size(), 2u);
  EXPECT_TRUE(app.undoAvailable);

  app.live["programIndex"] = 1;  // a cut
  app.live["previewIndex"] = 0;
  nextUpdate();
  EXPECT_EQ(host->history.undo.size(), 2u) << "a cut is not an undo step";

  host->undoRedo(true);
  EXPECT_EQ(app.inputs()[0]["name"], "A");
  EXPECT_EQ(app.inputs()[1]["name"], "B");
  EXPECT_EQ(app.programIndex(), 1) << "undo leaves Program where it is";
  EXPECT_LT(host->lastUpdate, 0) << "the next frame's update runs at once";
  host->undoRedo(true);
  EXPECT_EQ(app.inputs()[0]["name"], "Camera 1");
  host->undoRedo(true);  // nothing left
  EXPECT_EQ(app.inputs()[0]["name"], "Camera 1");
  host->update();
  EXPECT_FALSE(app.undoAvailable);
  EXPECT_TRUE(app.redoAvailable);
  host->undoRedo(false);
  host->undoRedo(false);
  EXPECT_EQ(app.inputs()[0]["name"], "C");
}

TEST_F(Tracking, UndoRightAfterAnUnrecordedEditAndRedoAfterANewOne) {
  rename(0, "Fresh");
  host->undoRedo(true);
  EXPECT_EQ(app.inputs()[0]["name"], "Camera 1") << "the edit was recorded first, then undone";
  EXPECT_EQ(host->history.redo.size(), 1u);

  rename(1, "New edit");
  host->undoRedo(false);
  EXPECT_EQ(app.inputs()[0]["name"], "Camera 1") << "redo after an unrecorded edit does nothing";
  nextUpdate();
  EXPECT_TRUE(host->history.redo.empty()) << "recording the edit emptied redo";
  host->undoRedo(false);
  EXPECT_EQ(app.inputs()[1]["name"], "New edit");
}

TEST_F(Tracking, AtMostEightyUndoSteps) {
  for (int i = 0; i < 85; ++i) {
    rename(0, "take " + std::to_string(i));
    nextUpdate();
  }
  EXPECT_EQ(host->history.undo.size(), 80u);
  int steps = 0;
  for (; steps < 100 && !host->history.undo.empty(); ++steps) host->undoRedo(true);
  EXPECT_EQ(steps, 80);
  EXPECT_EQ(app.inputs()[0]["name"], "take 4");
}

TEST_F(Tracking, UndoThatWouldTakeProgramAwayIsRefusedWhileRecording) {
  app.addInput("guest", "call", "Guest");
  nextUpdate();
  app.live["programIndex"] = 2;
  app.recording = true;

  const auto historyBefore = host->history;
  host->undoRedo(true);
  EXPECT_EQ(app.slot.title, "Not while it is on air");
  EXPECT_EQ(app.slot.text, "Undo would remove the input on Program.");
  EXPECT_EQ(app.slot.detail, "Put another input on Program first, or stop streaming and recording.");
  EXPECT_EQ(app.inputCount(), 3);
  EXPECT_EQ(host->history.undo, historyBefore.undo);
  EXPECT_EQ(host->history.redo, historyBefore.redo);
  EXPECT_EQ(host->history.current, historyBefore.current);
  app.answerWith(0);
  host->answer();

  app.live["programIndex"] = 0;  // a cut to an input the earlier state has
  host->undoRedo(true);
  EXPECT_EQ(app.inputCount(), 2);
  EXPECT_EQ(host->pendingPrompt, 0);
}

TEST_F(Tracking, TheWorkingSessionIsStoredOnChangeAndRestoredAtTheNextStart) {
  rename(0, "Stage left");
  app.graphicsOnAir = {"g9"};
  nextUpdate();
  ASSERT_TRUE(std::filesystem::exists(settings.path));

  // Nothing changed: the settings file is not written again.
  std::filesystem::remove(settings.path);
  nextUpdate();
  EXPECT_FALSE(std::filesystem::exists(settings.path));

  // A change made just before shutdown still reaches the file.
  rename(1, "Stage right");
  clock.advance(std::chrono::milliseconds(100));
  host->lastUpdate = -1;
  host->update();
  ASSERT_TRUE(std::filesystem::exists(settings.path));

  // The next start.
  tavonel::Settings next;
  ASSERT_EQ(next.load(settings.path), 0);
  EXPECT_EQ(next.document["project"], file("show.tvn"));
  EXPECT_EQ(next.document["projectDirty"], true);
  tvtest::FakeSession restored;
  auto second = makeHost(restored, next);
  second->restoreWorkingSession();
  EXPECT_EQ(second->pendingPrompt, 0);
  EXPECT_EQ(restored.inputs()[0]["name"], "Stage left");
  EXPECT_EQ(restored.inputs()[1]["name"], "Stage right");
  EXPECT_EQ(restored.path, file("show.tvn"));
  EXPECT_TRUE(restored.dirty) << "unsaved changes are still unsaved after the restart";
  EXPECT_TRUE(restored.recent.empty()) << "a restore does not touch the recent list";
}

TEST_F(Tracking, NothingIsRecordedOrStoredWhileAHostPromptWaits) {
  host->notify("Title", "Text", "");
  rename(0, "Changed");
  std::filesystem::remove(settings.path);
  host->lastUpdate = -1;
  host->update();
  EXPECT_FALSE(std::filesystem::exists(settings.path));
  EXPECT_FALSE(app.dirty);
  app.answerWith(0);
  host->answer();
  host->update();
  EXPECT_TRUE(app.dirty);
  EXPECT_TRUE(std::filesystem::exists(settings.path));
}

}  // namespace
