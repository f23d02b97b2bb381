/*
 * Drives a ProjectHost through a fixture with its own clock, settings and status, and checks how
 * repeated updates turn edits into an unsaved flag, undo steps and a stored working session. The
 * tests edit the application state or the settings document directly, run an update, then read the
 * outcome from the status, the history or the settings file. Order matters throughout: an edit
 * becomes visible to the host only when an update runs or when undoRedo records it first. A last
 * group checks that a refused undo or a waiting prompt holds this tracking back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/session/files.h"
#include "app/session/project.h"
#include "app/session/project_host/tests/host_fixture.h"
#include "app/session/session_defaults.h"

using nlohmann::json;
using tvtest::HostFixture;

namespace {

// Starts each test from a clean project with two inputs, so indexes 0 and 1 are the cameras and an
// input added later gets index 2. The update in the constructor runs before any edit, so the
// tests' first change is measured against the applied setup.
struct Tracking : HostFixture {
  Tracking() {
    json setup = tavonel::defaultSessionJson();
    setup["inputs"] = json::array({{{"id", "cam1"}, {"kind", "test"}, {"name", "Camera 1"}},
                                   {{"id", "cam2"}, {"kind", "test"}, {"name", "Camera 2"}}});
    host->applyProject(setup, file("show.tvn"), false);
    host->update();
  }
};

TEST_F(Tracking, TheUnsavedFlagFollowsEveryChangeAndReturningToTheSavedState) {
  EXPECT_FALSE(ui.dirty);
  rename(0, "Wide");
  nextUpdate();
  EXPECT_TRUE(ui.dirty);
  rename(0, "Camera 1");
  nextUpdate();
  EXPECT_FALSE(ui.dirty) << "back at the saved state";

  // The step count is taken before the Program change, because the renames above have already
  // added steps.
  const size_t steps = host->history.undo.size();
  app.programIndex = 1;
  nextUpdate();
  EXPECT_TRUE(ui.dirty) << "Program is part of the project, though not of undo";
  EXPECT_EQ(host->history.undo.size(), steps);

  // A setup applied as changed stays unsaved until it is saved.
  host->applyProject(tavonel::sessionToJson(app), file("show.tvn"), true);
  // The applied setup is the current state itself, so comparing texts alone would call it
  // unchanged; the dirty argument has to survive this update.
  nextUpdate();
  EXPECT_TRUE(ui.dirty);
  // The path already ends in ".tvn", so the save needs no dialog and can succeed at once.
  ASSERT_TRUE(host->save(false));
  nextUpdate();
  EXPECT_FALSE(ui.dirty);
}

TEST_F(HostFixture, ASetupWithoutOutputsOrTabsIsNotMarkedChanged) {
  json bare = tavonel::defaultSessionJson();
  bare.erase("outputs");
  bare.erase("inputTabs");
  host->applyProject(bare, file("bare.tvn"), false);
  // Indexing a mutable JSON object with an absent key adds it as null, so this check holds for a
  // missing key as well as for a stored null.
  EXPECT_TRUE(settings.document["outputs"].is_null());
  nextUpdate();
  EXPECT_FALSE(ui.dirty);
}

TEST_F(Tracking, OutputSettingsReachTheSessionAndMarkItChanged) {
  settings.document["outputs"] = json::array({{{"kind", "rtmp"}, {"name", "Main"}}});
  nextUpdate();
  EXPECT_EQ(app.setup["outputs"], settings.document["outputs"]);
  EXPECT_TRUE(ui.dirty);
}

// The outputs page edits the settings, which the frame loop drives the outputs from: an undo step of
// an output edit has to put the settings back, or the next update brings the edit back as a new step
// (and the redo is lost).
TEST_F(Tracking, UndoAndRedoOfAnOutputEditReachTheSettings) {
  const json before = json::array({{{"id", "o1"}, {"source", "program"}, {"enabled", false}}});
  const json after = json::array({{{"id", "o1"}, {"source", "multiview"}, {"enabled", true}}});
  settings.document["outputs"] = before;
  nextUpdate();
  settings.document["outputs"] = after;
  nextUpdate();
  // Taken after the update and before the tabs edit, so it is the exact value the first undo must
  // put back. The history now ends with three separate steps: outputs to before, outputs to after,
  // then the tabs.
  const json tabs = settings.document["inputTabs"];
  settings.document["inputTabs"] = json::array({{{"name", "Cameras"}}});
  nextUpdate();

  host->undoRedo(true);
  EXPECT_EQ(settings.document["inputTabs"], tabs);
  host->undoRedo(true);
  EXPECT_EQ(settings.document["outputs"], before);
  nextUpdate();
  EXPECT_EQ(settings.document["outputs"], before) << "the undone edit stays undone";
  EXPECT_EQ(app.setup["outputs"], before);
  EXPECT_TRUE(ui.redoAvailable);
  host->undoRedo(false);
  EXPECT_EQ(settings.document["outputs"], after);
  nextUpdate();
  EXPECT_EQ(app.setup["outputs"], after);
  EXPECT_TRUE(ui.redoAvailable) << "one more step to redo, the tabs";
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
  EXPECT_TRUE(ui.undoAvailable);

  std::swap(app.programIndex, app.previewIndex);  // a cut
  nextUpdate();
  EXPECT_EQ(host->history.undo.size(), 2u) << "a cut is not an undo step";

  addInput("test", "Bars");
  nextUpdate();
  EXPECT_EQ(host->history.undo.size(), 3u) << "adding an input is";

  host->undoRedo(true);
  EXPECT_EQ(inputCount(), 2);
  // A negative lastUpdate means no interval has to pass, which is why the update further down runs
  // without advancing the clock.
  EXPECT_LT(host->lastUpdate, 0) << "the next frame's update runs at once";
  host->undoRedo(true);
  EXPECT_EQ(nameOf(0), "A");
  EXPECT_EQ(nameOf(1), "B");
  EXPECT_EQ(app.programIndex, 1) << "undo leaves Program on the same input";
  host->undoRedo(true);
  EXPECT_EQ(nameOf(0), "Camera 1");
  host->undoRedo(true);  // nothing left
  EXPECT_EQ(nameOf(0), "Camera 1");
  // Refreshes the undo and redo flags after the history ran empty. Three steps were undone, so two
  // redos pass through "A" and stop at "C", leaving the added input still undone.
  host->update();
  EXPECT_FALSE(ui.undoAvailable);
  EXPECT_TRUE(ui.redoAvailable);
  host->undoRedo(false);
  host->undoRedo(false);
  EXPECT_EQ(nameOf(0), "C");
}

TEST_F(Tracking, UndoRightAfterAnUnrecordedEditAndRedoAfterANewOne) {
  rename(0, "Fresh");
  host->undoRedo(true);
  EXPECT_EQ(nameOf(0), "Camera 1") << "the edit was recorded first, then undone";
  EXPECT_EQ(host->history.redo.size(), 1u);

  // This edit is not yet recorded while a redo step is still held. Redoing now would overwrite the
  // new name with an older state, so the redo must give way to the edit.
  rename(1, "New edit");
  host->undoRedo(false);
  EXPECT_EQ(nameOf(0), "Camera 1") << "redo after an unrecorded edit does nothing";
  nextUpdate();
  EXPECT_TRUE(host->history.redo.empty()) << "recording the edit emptied redo";
  host->undoRedo(false);
  EXPECT_EQ(nameOf(1), "New edit");
}

TEST_F(Tracking, AtMostEightyUndoSteps) {
  for (int i = 0; i < 85; ++i) {
    rename(0, "take " + std::to_string(i));
    nextUpdate();
  }
  // The starting state plus 85 renames gives 85 possible steps, of which the oldest five are
  // dropped. Eighty undos from "take 84" therefore end at "take 4", not at "Camera 1".
  EXPECT_EQ(host->history.undo.size(), 80u);
  int steps = 0;
  // The bound of 100 ends the loop even if an undo were to leave the history unchanged.
  for (; steps < 100 && !host->history.undo.empty(); ++steps) host->undoRedo(true);
  EXPECT_EQ(steps, 80);
  EXPECT_EQ(nameOf(0), "take 4");
}

TEST_F(Tracking, UndoThatWouldTakeProgramAwayIsRefusedWhileRecording) {
  addInput("call", "Guest");
  nextUpdate();
  // Index 2 is the guest just added, which the previous undo state does not contain.
  app.programIndex = 2;
  ui.recording = true;

  // A full copy, so the comparison shows that the refusal moved nothing between undo, redo and
  // current.
  const tavonel::ProjectHistory before = host->history;
  host->undoRedo(true);
  EXPECT_EQ(ui.slot.title, "Not while it is on air");
  EXPECT_EQ(ui.slot.text, "Undo would remove the input on Program.");
  EXPECT_EQ(ui.slot.detail, "Put another input on Program first, or stop streaming and recording.");
  EXPECT_EQ(inputCount(), 3);
  EXPECT_EQ(host->history.undo, before.undo);
  EXPECT_EQ(host->history.redo, before.redo);
  EXPECT_EQ(host->history.current, before.current);
  // The refusal's message must be answered first, or the later check that no prompt is pending
  // could not tell a new refusal from this one.
  ui.press(0);
  host->answer();

  app.programIndex = 0;  // a cut to an input the earlier state has
  host->undoRedo(true);
  EXPECT_EQ(inputCount(), 2);
  EXPECT_EQ(host->pendingPrompt, 0);

  // Redo would bring the guest back, which takes nothing off Program.
  host->undoRedo(false);
  EXPECT_EQ(inputCount(), 3);
}

TEST_F(Tracking, TheWorkingSessionIsStoredOnChangeAndRestoredAtTheNextStart) {
  rename(0, "Stage left");
  nextUpdate();
  ASSERT_TRUE(std::filesystem::exists(settings.path));

  // Nothing changed: the settings file is not written again.
  std::filesystem::remove(settings.path);
  nextUpdate();
  EXPECT_FALSE(std::filesystem::exists(settings.path));

  // A graphic going on air is no change to the project, but the working session keeps it.
  app.setup["graphics"] = json::array({{{"id", "g1"}, {"name", "Bug"}, {"slot", 1}}});
  app.rebuildGraphics();
  nextUpdate();
  // The new graphic itself has already been stored by the update above, so a file that reappears
  // now comes from the on-air change alone.
  std::filesystem::remove(settings.path);
  app.setGraphicOn(0, true);
  nextUpdate();
  ASSERT_TRUE(std::filesystem::exists(settings.path));
  EXPECT_EQ(settings.document["session"]["gfx"], json::array({"g1"}));

  // A change made just before shutdown still reaches the file.
  rename(1, "Stage right");
  clock.advance(std::chrono::milliseconds(100));
  // Only 100 ms have passed, too little for a regular update; the negative value forces one.
  host->lastUpdate = -1;
  host->update();

  // The next start.
  tavonel::Settings next;
  ASSERT_EQ(next.load(settings.path), 0);
  EXPECT_EQ(next.document["project"], file("show.tvn"));
  EXPECT_EQ(next.document["projectDirty"], true);
  // A separate state and status, so that everything checked below must come from the loaded
  // settings. The project was not saved in this test, so the edited names can only come from the
  // stored session.
  tavonel::AppState restored;
  tvtest::FakeStatus restoredUi;
  auto second = makeHost(restored, restoredUi, next);
  second->restoreWorkingSession();
  EXPECT_EQ(second->pendingPrompt, 0);
  ASSERT_EQ(restored.inputs.size(), 2u);
  EXPECT_EQ(restored.inputs[0].name, "Stage left");
  EXPECT_EQ(restored.inputs[1].name, "Stage right");
  EXPECT_TRUE(restored.isGraphicOnAir("g1"));
  EXPECT_EQ(restoredUi.path, file("show.tvn"));
  EXPECT_EQ(restoredUi.name, "show");
  EXPECT_TRUE(restoredUi.dirty) << "unsaved changes are still unsaved after the restart";
  EXPECT_TRUE(restoredUi.recent.empty()) << "a restore does not touch the recent list";
}

TEST_F(Tracking, NothingIsRecordedOrStoredWhileAHostPromptWaits) {
  host->notify("Title", "Text", "");
  rename(0, "Changed");
  std::filesystem::remove(settings.path);
  // Forces the update to be due, so the waiting prompt is the only thing that can hold it back.
  host->lastUpdate = -1;
  host->update();
  EXPECT_FALSE(std::filesystem::exists(settings.path));
  EXPECT_FALSE(ui.dirty);
  ui.press(0);
  host->answer();
  // The clock has not moved since the held-back update, so the edit must be picked up right after
  // the answer, without waiting for another interval.
  host->update();
  EXPECT_TRUE(ui.dirty);
  EXPECT_TRUE(std::filesystem::exists(settings.path));
}

}  // namespace
