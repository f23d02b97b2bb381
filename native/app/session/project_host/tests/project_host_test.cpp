/*
 * Drives the project host as the program does and checks what the operator would see, what lands
 * on disk and what the session holds afterwards. The tests share one rhythm: prepare a session or
 * files in the temporary folder, call the host, look at the prompt slot, press a button, then call
 * answer(). Pressing changes only the slot, so nothing happens until answer() runs. The last test
 * repeats part of this with the status kept in the application state instead of the fake one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/session/files.h"
#include "app/session/project.h"
#include "app/session/project_host/tests/host_fixture.h"
#include "app/session/session_defaults.h"
#include "app/shell/log.h"
#include "app/shell/tests/occurrences.h"

using nlohmann::json;
using tavonel::HostPromptKind;
using tvtest::HostFixture;

namespace {

// The host holds the pending kind as an int, where 0 means that it is asking nothing.
constexpr int kMissingMedia = static_cast<int>(HostPromptKind::MissingMedia);

// The id doubles as the name, which is why the walk's prompt speaks of input "in1".
json fileInput(const std::string& id, const std::string& path) {
  return {{"id", id}, {"kind", "url"}, {"file", true}, {"url", path}, {"name", id}};
}

// Three media paths lead into a folder that is never made, while files of the same names wait in
// another one. Two belong to inputs and the third to a playlist item, so a search through the
// inputs alone would miss one.
struct MediaProject : HostFixture {
  std::string oldFolder, newFolder;
  json setup = tavonel::defaultSessionJson();

  MediaProject() {
    oldFolder = file("old-disk/show media");
    newFolder = file("moved media");
    std::filesystem::create_directories(newFolder);
    for (const char* name : {"opening.mp4", "interview.mov", "bed.wav"}) systest::writeFile(newFolder + "/" + name, "x");
    setup["inputs"] = json::array({fileInput("in1", oldFolder + "/opening.mp4"),
                                   fileInput("in2", oldFolder + "/interview.mov")});
    setup["playlists"] =
        json::array({{{"id", "p1"}, {"name", "Music"}, {"items", json::array({{{"path", oldFolder + "/bed.wav"}}})}}});
  }

  // Writes setup as it is at the moment of the call, so a test that alters it has to do so first.
  std::string writeProject(const std::string& name) {
    const std::string path = file(name);
    tavonel::writeProjectFile(path, setup, "3.0.2");
    return path;
  }
};

TEST_F(MediaProject, ThreeMovedFilesAreFoundFromOneLocateAndTheSavedProjectReopensTheSame) {
  ASSERT_TRUE(tavonel::openLog(tmp / "logs" / "tavonel.log"));
  // Makes the moment of the switch visible: the count stays 1 while the walk is open and becomes 2
  // when the project has taken over.
  addInput("gen", "Previous show");
  // The old extension makes the save ask for a ".tvn" path.
  const std::string path = writeProject("show.qhproj");
  // True means that the file was read, not that the project is in place: with media missing, the
  // rest waits for the answers.
  ASSERT_TRUE(host->openProject(path));

  ASSERT_EQ(host->pendingPrompt, kMissingMedia);
  EXPECT_EQ(ui.slot.title, "Media file not found");
  EXPECT_EQ(ui.slot.text, "\"opening.mp4\" could not be found.");
  // Three files are missing and one is shown, hence "2 more"; the playlist's bed.wav counts along
  // with the inputs' files.
  EXPECT_EQ(ui.slot.detail, oldFolder + "/opening.mp4\n\nUsed by input \"in1\".\n\n"
                            "Locate the file, or remove it so it is no longer part of the lists.\n\n"
                            "2 more missing files after this one.");
  // The position in this list is the number given to press(): 0 locates, 1 removes, 2 removes all
  // missing, 3 keeps. The table in the next test relies on this order.
  EXPECT_EQ(ui.slot.buttons, (std::vector<std::string>{"Locate\u2026", "Remove", "Remove all missing", "Keep for now"}));
  ASSERT_EQ(inputCount(), 1);
  EXPECT_EQ(nameOf(0), "Previous show") << "the state keeps the previous project until the walk ends";

  {
    // The Locate dialog of a test copy, answered by its scripted pick.
    tvtest::ScopedEnv testCopy("TAVONEL_BACKGROUND", "1");
    // The picks queue is empty, so with this variable set the fixture's picker hands the request
    // to the desktop service. Both variables are put back when the block ends; the save further
    // down takes its path from the queue.
    tvtest::ScopedEnv pick("TAVONEL_TEST_PICK", newFolder + "/opening.mp4");
    ui.press(0);
    host->answer();
  }

  ASSERT_EQ(asked.size(), 1u) << "the other two come from the same folder without asking";
  EXPECT_FALSE(asked[0].save);
  EXPECT_EQ(asked[0].title, "Locate opening.mp4");
  EXPECT_EQ(asked[0].fileName, "opening.mp4");
  // Neither "old-disk/show media" nor "old-disk" was ever made, so going up from the lost file
  // ends at the temporary folder.
  EXPECT_EQ(asked[0].startFolder, tmp.path.string()) << "the nearest folder that still exists";
  ASSERT_EQ(asked[0].filters.size(), 2u);
  EXPECT_EQ(asked[0].filters[0].label, "mp4 files");
  EXPECT_EQ(asked[0].filters[0].pattern, "*.mp4");
  EXPECT_EQ(asked[0].filters[1].label, "All files");

  EXPECT_EQ(host->pendingPrompt, 0);
  EXPECT_TRUE(ui.slot.buttons.empty());
  ASSERT_EQ(inputCount(), 2);
  EXPECT_EQ(app.inputs[0].mediaPath, newFolder + "/opening.mp4");
  EXPECT_FALSE(app.inputs[0].mediaMissing);
  EXPECT_EQ(app.inputs[1].mediaPath, newFolder + "/interview.mov");
  EXPECT_EQ(app.setup["playlists"][0]["items"][0]["path"], newFolder + "/bed.wav");
  EXPECT_TRUE(ui.dirty) << "relinking changed the project";
  EXPECT_EQ(ui.path, path);
  EXPECT_EQ(ui.recent, std::vector<std::string>{path});
  EXPECT_EQ(settings.document["project"], path) << "the working session follows the open";
  EXPECT_EQ(settings.document["inputs"][1]["url"], newFolder + "/interview.mov");
  // The log has to be closed before it is read, so that the text searched below is complete.
  tavonel::closeLog();
  const std::string log = systest::readFile(tmp / "logs" / "tavonel.log");
  EXPECT_NE(log.find("3 media file(s) not found"), std::string::npos);
  EXPECT_NE(log.find("media relinked: " + oldFolder + "/bed.wav -> " + newFolder + "/bed.wav"), std::string::npos);

  const std::string saved = file("show.tvn");
  // An entry in the queue is used before any other source, so this is the path that the save
  // dialog returns.
  picks.push_back(saved);
  ASSERT_TRUE(host->save(false));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[1].save);
  EXPECT_EQ(asked[1].title, "Save project");
  // The proposed name is the old file's without its extension: "show.qhproj" gives "show".
  EXPECT_EQ(asked[1].fileName, "show");
  ASSERT_EQ(asked[1].filters.size(), 1u);
  EXPECT_EQ(asked[1].filters[0].pattern, "*.tvn");
  EXPECT_FALSE(ui.dirty);
  EXPECT_EQ(ui.path, saved);
  // The newest project comes first. The old file is a different path, so it stays in the list as a
  // second entry.
  EXPECT_EQ(ui.recent, (std::vector<std::string>{saved, path}));
  EXPECT_EQ(tavonel::readJsonFile(saved)["app"], "3.0.2");

  tavonel::AppState again;
  tvtest::FakeStatus otherUi;
  tavonel::Settings otherSettings;
  otherSettings.path = tmp / "other-settings.json";
  // This host has its own state, status and settings file, so the session compared below can only
  // have come from the saved project. The picker and the clock are still the fixture's.
  auto second = makeHost(again, otherUi, otherSettings);
  ASSERT_TRUE(second->openProject(saved));
  EXPECT_EQ(second->pendingPrompt, 0) << "nothing is missing any more";
  EXPECT_EQ(tavonel::setupSnapshotText(tavonel::sessionToJson(again)),
            tavonel::setupSnapshotText(tavonel::sessionToJson(app)));
  EXPECT_FALSE(otherUi.dirty);
  EXPECT_EQ(otherUi.name, "show");
}

TEST_F(MediaProject, EachAnswerOfTheWalk) {
  struct Case {
    const char* what;
    std::vector<int> answers;
    int inputsLeft;
    bool dirty;
  };
  // With 1, 3, 3 the first input goes while the second and the playlist's file stay, which leaves
  // one input and a changed project. Keeping alters nothing, so 3, 3, 3 ends clean. In the last
  // row 0 opens a dialog with no scripted pick, which counts as a cancel; the first file is asked
  // about again, and three keeps must follow.
  const Case cases[] = {
      {"remove all missing on the first", {2}, 0, true},
      {"keep for now, three times", {3, 3, 3}, 2, false},
      {"remove one, keep two", {1, 3, 3}, 1, true},
      {"a cancelled Locate asks about the same file again", {0, 3, 3, 3}, 2, false},
  };
  const std::string path = writeProject("walk.tvn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows never save, so each one starts from the same file with three missing paths. A row
    // that ended dirty does not stop the next open: openProject does not ask about unsaved
    // changes, that is left to confirmSave.
    ASSERT_TRUE(host->openProject(path));
    std::vector<std::string> details;
    for (int a : c.answers) {
      ASSERT_EQ(host->pendingPrompt, kMissingMedia);
      details.push_back(ui.slot.detail);
      ui.press(a);
      host->answer();
    }
    EXPECT_EQ(host->pendingPrompt, 0);
    EXPECT_EQ(inputCount(), c.inputsLeft);
    EXPECT_EQ(ui.dirty, c.dirty);
    // In the rows with three answers, each answer moves on to the next file, so details[1] is the
    // second file with one after it and details[2] is the last. In the four-answer row details[1]
    // is still the first file, and the single-answer row has no details[1] at all.
    if (c.answers.size() == 3) {
      EXPECT_TRUE(details[1].ends_with("\n\n1 more missing file after this one."));
      EXPECT_EQ(details[2].find("after this one"), std::string::npos);
    }
  }
  // These two lines look at what the last row left behind, so that row has to be one that keeps
  // the first file.
  EXPECT_EQ(app.inputs[0].mediaPath, oldFolder + "/opening.mp4") << "a kept path stays in the setup";
  EXPECT_TRUE(app.inputs[0].mediaMissing);
}

TEST_F(HostFixture, DialogFiltersAndStartFolders) {
  // Without an extension there is nothing to build a filter of its own from, so only the general
  // one is offered.
  ASSERT_EQ(tavonel::mediaFileFilters("/a/clip").size(), 1u);
  EXPECT_EQ(tavonel::mediaFileFilters("/a/clip")[0].label, "All files");
  // Paths with backslashes are split as well, and the label keeps the extension's own upper case.
  EXPECT_EQ(tavonel::mediaFileFilters("C:\\show\\Intro.MOV")[0].label, "MOV files");
  EXPECT_EQ(tavonel::fileNameOfPath("C:\\show\\Intro.MOV"), "Intro.MOV");
  // The check passed in says that no folder exists, so the search runs out and the fallback "/v"
  // is returned.
  EXPECT_EQ(tavonel::locateStartFolder("C:\\gone\\x.mp4", [](const std::string&) { return false; }, "/v"), "/v");
  EXPECT_EQ(tavonel::openProjectFilters()[0].pattern, "*.tvn;*.pdlx;*.qhproj");

  // The open dialog starts in the open project's folder.
  host->applyProject(tavonel::defaultSessionJson(), file("show.tvn"), false);
  // No pick is scripted, so the dialog is cancelled; the request it was given is all that matters
  // here.
  host->openDialog();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Open project");
  EXPECT_EQ(asked[0].startFolder, tmp.path.string());
}

TEST_F(HostFixture, AProjectThatCannotBeReadLeavesTheOpenOneAsItWas) {
  // The JSON is well formed, so the refusal comes from what it says and not from the parser.
  systest::writeFile(tmp / "notes.tvn", "{\"format\":\"something else\",\"setup\":{}}");
  addInput("gen", "Keep");
  EXPECT_FALSE(host->openProject(file("notes.tvn")));
  EXPECT_EQ(host->pendingPrompt, static_cast<int>(HostPromptKind::Message));
  EXPECT_EQ(ui.slot.title, "The project could not be opened");
  EXPECT_EQ(ui.slot.text, "\"notes\" could not be opened.");
  EXPECT_EQ(ui.slot.detail, "This is not a Tavonel project file.");
  EXPECT_EQ(ui.slot.buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(inputCount(), 1);
  ui.press(0);
  host->answer();
  EXPECT_EQ(host->pendingPrompt, 0);
}

// A test input whose picture is outside the known generators gets no source (the allow-list holds), and
// opening the project says so: each such input named once in the log, all of them in one notice.
TEST_F(HostFixture, TestInputsOutsideTheKnownGeneratorsAreNamedWhenTheProjectOpens) {
  ASSERT_TRUE(tavonel::openLog(tmp / "logs" / "tavonel.log"));
  json setup = tavonel::defaultSessionJson();
  // "Bars" is a plain generator and must be accepted. "Reader" names a source that reads a file,
  // and "Chain" begins with a generator but hangs a second filter on it, so a check of the first
  // word alone would let it pass. Its text also carries the control byte 0x01; the escape ends
  // there because "h" is not a hex digit.
  setup["inputs"] = json::array({{{"id", "in1"}, {"kind", "test"}, {"name", "Bars"}, {"graph", "smptebars=size=640x360"}},
                                 {{"id", "in2"}, {"kind", "test"}, {"name", "Reader"}, {"graph", "movie=/etc/passwd"}},
                                 {{"id", "in3"}, {"kind", "test"}, {"name", "Chain"},
                                  {"graph", "testsrc,drawtext=text=\x01hi"}}});
  const std::string path = file("tests.tvn");
  tavonel::writeProjectFile(path, setup, "3.0.2");
  // The notice check is relative to this count, so notices that were there before the open do not
  // upset it.
  const size_t before = app.notices.size();
  ASSERT_TRUE(host->openProject(path));
  tavonel::closeLog();
  // An input that is refused its source still stays in the list, with its place and its name.
  ASSERT_EQ(inputCount(), 3);
  EXPECT_TRUE(app.inputs[0].hasSource);
  EXPECT_FALSE(app.inputs[1].hasSource);
  EXPECT_FALSE(app.inputs[2].hasSource);

  std::ifstream in(tmp / "logs" / "tavonel.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto count = [&](const std::string& text) { return shelltest::occurrences(log, text); };
  // The log counts inputs from 1, so "Reader" at index 1 is input 2.
  EXPECT_EQ(count("input 2 \"Reader\" has no picture: its test picture \"movie=/etc/passwd\" is not one this program makes"), 1u) << log;
  // The control byte is written as "?" so that it does not reach the log raw.
  EXPECT_EQ(count("input 3 \"Chain\" has no picture: its test picture \"testsrc,drawtext=text=?hi\""), 1u) << log;
  EXPECT_EQ(count("\"Bars\""), 0u) << log;

  ASSERT_EQ(app.notices.size(), before + 1);
  const tavonel::Notice& n = app.notices.back();
  EXPECT_EQ(n.title, "2 inputs have no picture");
  EXPECT_NE(n.body.find("\"Reader\": its test picture \"movie=/etc/passwd\" is not one this program makes."), std::string::npos) << n.body;
  EXPECT_NE(n.body.find("\"Chain\""), std::string::npos) << n.body;
}

TEST_F(HostFixture, SavingAsIntoAFolderThatCannotTakeTheFileKeepsTheOldPath) {
  // An ordinary file stands where the folder should be. Nothing can be created beneath it, even by
  // a user whom folder permissions would not stop.
  systest::writeFile(tmp / "not-a-folder", "x");
  host->applyProject(tavonel::defaultSessionJson(), file("show.tvn"), false);
  addInput("gen", "Bars");
  picks.push_back(file("not-a-folder") + "/show.tvn");
  // With true the host asks for a path although the project already has one. The write fails, so
  // neither the open project's path nor the recent list may take up the new one.
  EXPECT_FALSE(host->save(true));
  EXPECT_EQ(ui.path, file("show.tvn"));
  EXPECT_EQ(ui.slot.title, "The project could not be saved");
  EXPECT_EQ(ui.slot.detail, "Choose another folder with Save as, or check that the drive is not full.");
  EXPECT_FALSE(ui.slot.text.empty());
  EXPECT_TRUE(ui.recent.empty());
}

TEST_F(HostFixture, SavingAnUntitledProjectAsksForAPathAndACancelSavesNothing) {
  host->newProject();
  // The project has no path, so even a plain save needs the dialog. The empty queue answers with
  // an empty text, which the host takes as a cancel and reports as false.
  EXPECT_FALSE(host->save(false));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].fileName, "Untitled");
  EXPECT_EQ(ui.path, "");
  EXPECT_FALSE(std::filesystem::exists(tmp / "Untitled.tvn"));
}

TEST_F(HostFixture, SaveYourChangesAnswers) {
  const std::string path = file("show.tvn");
  host->applyProject(tavonel::defaultSessionJson(), path, false);
  int ran = 0;
  host->confirmSave("starting a new project", [&] { ++ran; });
  EXPECT_EQ(ran, 1) << "nothing to save: the action runs at once";
  EXPECT_EQ(host->pendingPrompt, 0);

  struct Case {
    int answer;
    int ran;
    bool written;
  };
  // Answer 2 cancels, 1 goes on without saving and 0 saves first and then goes on. Only the first
  // row must leave ran at 0, and only the last may write the file.
  for (const Case c : {Case{2, 0, false}, Case{1, 1, false}, Case{0, 1, true}}) {
    SCOPED_TRACE(c.answer);
    // Removed for each row, so that a file found afterwards can only have been written by that
    // row's answer.
    std::filesystem::remove(path);
    ui.dirty = true;
    ran = 0;
    host->confirmSave("opening another project", [&] { ++ran; });
    ASSERT_EQ(host->pendingPrompt, static_cast<int>(HostPromptKind::SaveChanges));
    EXPECT_EQ(ui.slot.title, "Save your changes?");
    EXPECT_EQ(ui.slot.text, "Save the changes to \"show\" before opening another project?");
    EXPECT_EQ(ui.slot.detail, "If you don't save, the changes since the last save are lost.");
    ui.press(c.answer);
    host->answer();
    EXPECT_EQ(host->pendingPrompt, 0);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    // Holds after Cancel too: an action left stored could otherwise be run by a later answer that
    // has nothing to do with it.
    EXPECT_FALSE(host->continuation);
  }
}

TEST_F(HostFixture, OnAirGuardsAndTheRemoveInputPrompt) {
  addInput("gen", "Camera");
  const std::string songs = app.addPlaylistInput("pl1", "Songs")->id;
  ui.recording = true;
  // Here true means that the switch is held back and the message is up; once recording has
  // stopped, the same call returns false.
  EXPECT_TRUE(host->canSwitchProject());
  EXPECT_EQ(ui.slot.title, "Stop streaming and recording first");
  ui.press(0);
  host->answer();

  // Input 0 is on Program, and while recording that makes it on air, so the host gives a notice
  // instead of a question. Input 1 is not on Program and can be removed even now.
  host->askRemoveInput(0);
  EXPECT_EQ(ui.slot.title, "Input on air");
  EXPECT_EQ(ui.slot.text, "This input is on air. Put another input on Program first.");
  ui.press(0);
  host->answer();
  EXPECT_EQ(inputCount(), 2);

  host->askRemoveInput(1);
  EXPECT_EQ(ui.slot.title, "Remove playlist from the switcher?");
  EXPECT_EQ(ui.slot.text, "Input 2 \"Songs\" will be removed from the switcher, along with its audio strip.");
  EXPECT_EQ(ui.slot.detail, "The playlist and its videos are kept \u2014 add it back from the playlist editor.");
  ui.press(1);
  host->answer();
  EXPECT_EQ(inputCount(), 2) << "Cancel";

  ui.recording = false;
  EXPECT_FALSE(host->canSwitchProject());
  // Applies the session as it stands, which makes these two inputs the starting point that the
  // undo below has to return to.
  host->applyProject(tavonel::sessionToJson(app), "", false);
  host->askRemoveInput(0);
  EXPECT_EQ(ui.slot.title, "Remove input?");
  EXPECT_EQ(ui.slot.detail, "It is on Program \u2014 the next input will take its place.");
  // Taken while the question is still open, so it holds the session with both inputs.
  const std::string before = app.undoSnapshot();
  ui.press(0);
  host->answer();
  EXPECT_EQ(host->pendingPrompt, 0);
  ASSERT_EQ(inputCount(), 1);
  EXPECT_EQ(app.inputs[0].id, songs);
  EXPECT_LT(host->lastUpdate, 0);
  // True asks for an undo. No nextUpdate() comes between the removal and this call, so the step
  // must be there without waiting for the frame loop's bookkeeping.
  host->undoRedo(true);
  EXPECT_EQ(app.undoSnapshot(), before) << "the removal is one undo step";
}

TEST_F(HostFixture, RemovingAMeetingInputEndsTheMeeting) {
  // The id handed to deleteMeeting is the input's "meetingId", not the id the session gives to the
  // input.
  app.addInput({{"kind", "zoom"}, {"name", "Panel"}, {"meetingId", "852"}});
  addInput("gen", "Bars");
  host->askRemoveInput(0);
  ui.press(0);
  host->answer();
  EXPECT_EQ(meetingsEnded, std::vector<std::string>{"852"});
}

TEST_F(HostFixture, DeletingAGraphicAndRenewingAGuestLink) {
  // "g1" has no name on purpose: its prompt falls back to "Graphic".
  app.setup["graphics"] = json::array({{{"id", "g1"}, {"slot", 1}}, {{"id", "g2"}, {"name", "Lower third"}, {"slot", 2}}});
  // The list was written straight into setup, so the state has to build its graphics from it
  // before one can be switched on.
  app.rebuildGraphics();
  // The 1 is the position in the list, not the slot: it switches on "g2", although "g1" is the one
  // with slot 1.
  app.setGraphicOn(1, true);
  ASSERT_TRUE(app.isGraphicOnAir("g2"));
  host->askDeleteGraphic("g2");
  EXPECT_EQ(ui.slot.title, "Graphic on air");
  EXPECT_EQ(ui.slot.text, "\"Lower third\" is on air. Take it off air first.");
  ui.press(0);
  host->answer();

  // An id that no graphic has is passed over without a prompt.
  host->askDeleteGraphic("nothing");
  EXPECT_EQ(host->pendingPrompt, 0);
  host->askDeleteGraphic("g1");
  EXPECT_EQ(ui.slot.text, "\"Graphic\" will be deleted from this project.");
  EXPECT_EQ(ui.slot.detail, "Press Ctrl+Z to bring it back.");
  ui.press(0);
  host->answer();
  EXPECT_EQ(app.setup["graphics"].size(), 1u);

  addInput("call", "Guest");
  host->askNewGuestLink(0);
  EXPECT_EQ(ui.slot.title, "Make a new guest link?");
  EXPECT_EQ(ui.slot.text, "The current link for \"Guest\" will stop working and anyone on it will be disconnected.");
  ui.press(0);
  host->answer();
  // The host does not make the link itself; it passes on a request for input 0, with -1 as the
  // value.
  ASSERT_EQ(ui.requests.size(), 1u);
  EXPECT_EQ(ui.requests[0].index, 0);
  EXPECT_EQ(ui.requests[0].kind, "calllinknew");
  EXPECT_EQ(ui.requests[0].value, -1);
}

TEST_F(HostFixture, ARecentProjectThatIsGone) {
  const std::string gone = file("gone.tvn");
  tavonel::addRecentProject(settings.document, gone);
  // The entry was put into the settings document directly, and this call brings it into the list
  // that the status shows.
  host->loadRecentProjects();
  host->askMissingProject(gone);
  EXPECT_EQ(ui.slot.title, "Project not found");
  EXPECT_EQ(ui.slot.text, "\"gone\" could not be found.");
  ui.press(2);
  host->answer();
  EXPECT_EQ(ui.recent, std::vector<std::string>{gone}) << "Cancel keeps it listed";

  host->askMissingProject(gone);
  ui.press(1);
  host->answer();
  EXPECT_TRUE(ui.recent.empty());
  // Read back from disk, since the list in memory would look right even if nothing had been
  // written.
  EXPECT_TRUE(tavonel::readJsonFile(settings.path)["recentProjects"].empty()) << "the settings are saved";
}

// The prompt slot is shared with the rest of the program; no sequence of prompts may leave the
// host (or another part) waiting for an answer that can never come.
TEST_F(HostFixture, PromptsOfOtherPartsNeverLeaveTheHostStuck) {
  // Builds a prompt as another part would show it. The id is the key under which its answer is
  // filed.
  const auto foreign = [](const std::string& id) {
    tavonel::HostPrompt p;
    p.title = "Record graphics too?";
    p.buttons = {"Yes", "No"};
    p.id = id;
    return p;
  };
  host->applyProject(tavonel::defaultSessionJson(), "", false);

  // Another part's prompt is answered: filed under its id, nothing else happens.
  ui.slot = foreign("recordGfx");
  ui.press(1);
  host->answer();
  EXPECT_EQ(ui.answers["recordGfx"], 1);
  EXPECT_TRUE(ui.slot.buttons.empty());
  EXPECT_EQ(host->pendingPrompt, 0);

  // Another part's prompt pushes out the host's: its answer is filed, then the host asks again.
  addInput("gen", "One");
  addInput("gen", "Two");
  host->askRemoveInput(1);
  // Written into the slot directly, over the host's question. The host still counts that question
  // as pending, which is the state this step is about.
  ui.slot = foreign("upd-install");
  host->answer();
  EXPECT_EQ(ui.slot.id, "upd-install") << "the other prompt is left to be answered";
  ui.press(0);
  // One call does both: it files the other part's answer and puts the host's own question back
  // into the freed slot.
  host->answer();
  EXPECT_EQ(ui.answers["upd-install"], 0);
  EXPECT_EQ(ui.slot.title, "Remove input?") << "the host's question is shown again";
  ui.press(0);
  host->answer();
  EXPECT_EQ(host->pendingPrompt, 0);
  EXPECT_EQ(inputCount(), 1);

  // A host prompt while another part's prompt waits: the other is not overwritten.
  ui.slot = foreign("recordGfx");
  host->notify("Title", "Text", "");
  EXPECT_EQ(ui.slot.id, "recordGfx");
  // Nothing has been pressed yet, so this call must leave both the prompt shown and the waiting
  // notice as they are.
  host->answer();
  EXPECT_EQ(ui.slot.id, "recordGfx");
  ui.press(1);
  host->answer();
  EXPECT_EQ(ui.slot.title, "Title");
  ui.press(0);  // closing the window counts as the last button
  host->answer();
  EXPECT_EQ(host->pendingPrompt, 0);

  // An answered prompt that no one waits for is cleared, so the slot is free again.
  ui.slot.title = "Left over";
  ui.slot.buttons = {"OK"};
  ui.press(0);
  host->answer();
  EXPECT_TRUE(ui.slot.buttons.empty());

  // Afterwards the bookkeeping runs again.
  nextUpdate();
  // The session applied at the start had no inputs and now there is one. The update sees the
  // difference, marks the project as changed and puts the session into the settings.
  EXPECT_TRUE(ui.dirty);
  EXPECT_EQ(settings.document["inputs"].size(), 1u);
}

TEST_F(HostFixture, AnOpenThatReplacesAnUnansweredWalkClearsItsPrompt) {
  json a = tavonel::defaultSessionJson();
  a["inputs"] = json::array({fileInput("in1", file("gone/x.mp4"))});
  tavonel::writeProjectFile(file("a.tvn"), a, "3.0.2");
  tavonel::writeProjectFile(file("b.tvn"), tavonel::defaultSessionJson(), "3.0.2");
  ASSERT_TRUE(host->openProject(file("a.tvn")));
  ASSERT_EQ(host->pendingPrompt, kMissingMedia);
  // The first project's walk is still open here. The host's pending kind and the slot have to be
  // cleared together: a prompt left behind would take answers for a walk that is gone.
  ASSERT_TRUE(host->openProject(file("b.tvn")));
  EXPECT_EQ(host->pendingPrompt, 0);
  EXPECT_TRUE(ui.slot.buttons.empty()) << "no question about a project that is no longer opening";
  EXPECT_EQ(ui.path, file("b.tvn"));
}

}  // namespace

namespace {

// The running program keeps the host's status in its application state: a save-your-changes round and
// the on-air guard go through the state's own members.
TEST_F(HostFixture, TheApplicationStateCarriesTheHostsStatus) {
  tavonel::AppStateHostStatus status(app);
  // The services are all empty, so this test has to keep clear of dialogs. It can, because the
  // project has a path and "Save" writes there without asking.
  host = std::make_unique<tavonel::ProjectHost>(app, status, settings, tavonel::HostServices{}, clock);
  const std::string path = file("state.tvn");
  // The last argument marks the project as changed from the start, so confirmSave below has
  // something to ask about.
  host->applyProject(tavonel::defaultSessionJson(), path, true);
  EXPECT_EQ(app.projectPath, path);
  EXPECT_EQ(app.projectName, "state");
  EXPECT_TRUE(app.projectDirty);

  int ran = 0;
  host->confirmSave("starting a new project", [&] { ++ran; });
  EXPECT_EQ(app.prompts.title, "Save your changes?");
  ASSERT_EQ(app.prompts.buttons.size(), 3u);
  app.prompts.answer = 0;  // "Save"
  host->answer();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(app.projectDirty);
  EXPECT_TRUE(app.prompts.buttons.empty());

  // Set on the state itself, as the guard now reads it from there through the status object.
  app.recording = true;
  EXPECT_TRUE(host->canSwitchProject());
  EXPECT_EQ(app.prompts.title, "Stop streaming and recording first");
}

}  // namespace
