/*
 * Saves setups as project files and reads them back, and checks what a load accepts, repairs or
 * refuses. A file is an envelope with a format mark, version, program version and time around the
 * setup. Saving writes the setup whole, while loading picks out the known members and fills the
 * absent ones from the default document, so a loaded setup can differ from the saved one. Failures
 * arrive as runtime_error with a message, which the tests compare word for word.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

#include "app/session/project.h"
#include "app/session/session_defaults.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using systest::readFile;
using systest::TempFolder;
using systest::writeFile;

namespace {

// Turns the outcome of a load into a text that can be compared. Only runtime_error is caught: an
// exception of another type leaves this function and fails the test.
std::string loadFailure(const std::filesystem::path& p) {
  try {
    tavonel::loadProject(p);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

// Has a value for each member that a project carries, plus "notCarried", which a save writes but a
// load must leave out.
json showSetup() {
  return json::parse(R"({
    "inputs": [{"id": "in1", "kind": "url", "file": true, "url": "/media/a.mp4", "name": "Opener"},
               {"id": "in2", "kind": "camera", "device": "cam"}],
    "programIndex": 1, "previewIndex": 0,
    "switcher": {"fx": "wipe", "fxMs": 900},
    "mixer": {"channels": [{"kind": "input", "inputIndex": 0, "pos": 0.5}], "master": {"pos": 0.2}},
    "graphics": [{"id": "g1", "slot": 3}],
    "playlists": [{"name": "Pre-show", "items": [{"path": "/media/b.mp4"}]}],
    "breaks": {"armed": true, "list": []},
    "outputs": [{"kind": "record"}],
    "inputTabs": [{"items": ["i:in1"]}],
    "session": {"gfx": ["g1"], "previewGfx": null},
    "notCarried": 42
  })");
}

}  // namespace

// The JSON library keeps object members sorted by name, so the text is stable and any changed
// default shows up here.
TEST(SessionDefaults, DefaultDocumentAsWritten) {
  EXPECT_EQ(tavonel::defaultSessionJson().dump(),
            R"({"breaks":{"armed":false,"list":[],"onlyLive":true},"graphics":[],"inputTabs":[],"inputs":[],)"
            R"("mixer":{"channels":[],"master":{"monitor":false,"mute":false,"pos":0.3}},"outputs":[],)"
            R"("playlists":[],"previewIndex":1,"programIndex":0,"session":null,"switcher":{"fx":"fade","fxMs":600}})");
}

TEST(ProjectFile, SavedProjectReopensWithItsSetup) {
  TempFolder t;
  const auto file = t / "Sunday Service.tvn";
  const json setup = showSetup();
  tavonel::writeProjectFile(file, setup, "3.0.2");

  const json envelope = json::parse(readFile(file));
  EXPECT_EQ(envelope["format"], "quillharbour-project");
  EXPECT_EQ(envelope["version"], 1);
  EXPECT_EQ(envelope["app"], "3.0.2");
  // The time is that of the save, so only its form can be checked.
  EXPECT_TRUE(std::regex_match(envelope["savedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)")));
  EXPECT_EQ(envelope["setup"], setup);
  // rfind with position 0 tests for a beginning: the file is indented by two spaces, and "app"
  // comes before "format" because members are sorted.
  EXPECT_EQ(readFile(file).rfind("{\n  \"app\": \"3.0.2\",\n  \"format\"", 0), 0u);

  const json loaded = tavonel::loadProject(file);
  json expected = setup;
  expected.erase("notCarried");
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(tavonel::projectSetupKeys(),
            (std::vector<std::string>{"inputs", "programIndex", "previewIndex", "switcher", "mixer", "graphics",
                                      "playlists", "breaks", "outputs", "inputTabs", "session"}));

  // Members a saved setup lacked come from the default document.
  tavonel::writeProjectFile(file, json{{"inputs", setup["inputs"]}}, "3.0.2");
  json partial = tavonel::defaultSessionJson();
  partial["inputs"] = setup["inputs"];
  EXPECT_EQ(tavonel::loadProject(file), partial);
}

TEST(ProjectFile, SavedAtAlwaysWholeSecondsInUtc) {
  EXPECT_EQ(tavonel::projectSavedAtText(0), "1970-01-01T00:00:00.000Z");
  // The last second of a day: a conversion to local time instead of UTC would shift the hour and
  // often the date.
  EXPECT_EQ(tavonel::projectSavedAtText(1798243199), "2026-12-25T23:59:59.000Z");
}

TEST(ProjectFile, WhatIsAndIsNotAProject) {
  const std::string notProject = "This is not a Tavonel project file.";
  struct Case {
    const char* content;
    std::string failure;
  };
  // The format mark and a setup that is an object decide. The version does not: 2 and even "one"
  // load. Text that fails to parse gets the other message, and a UTF-8 byte order mark in front is
  // accepted.
  const std::vector<Case> cases = {
      {R"({"format": "quillharbour-project", "setup": []})", notProject},
      {R"({"format": "quillharbour-project", "setup": "x"})", notProject},
      {R"({"format": "quillharbour-project", "setup": null})", notProject},
      {R"({"format": "quillharbour-project"})", notProject},
      {R"({"format": "other", "setup": {}})", notProject},
      {R"({"format": 7, "setup": {}})", notProject},
      {R"({"setup": {}})", notProject},
      {R"([{"format": "quillharbour-project", "setup": {}}])", notProject},
      {"12", notProject},
      {R"({"format": "quillharbour-project", "setup": {})", "The file is damaged (not valid JSON)."},
      {R"({"format": "quillharbour-project", "version": 2, "setup": {}})", ""},
      {R"({"format": "quillharbour-project", "version": "one", "setup": {}})", ""},
      {"\xEF\xBB\xBF{\"format\": \"quillharbour-project\", \"setup\": {}}", ""},
  };
  TempFolder t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    writeFile(t / "p.tvn", c.content);
    EXPECT_EQ(loadFailure(t / "p.tvn"), c.failure.empty() ? "(no failure)" : c.failure);
  }
  EXPECT_EQ(loadFailure(t / "absent.tvn"), "The file could not be opened.");
}

// Code that walks the lists can rely on arrays after a load. The other members keep whatever type
// was stored, so their readers must check it, as with a mixer of 5.
TEST(ProjectFile, MembersOfTheWrongTypeAreRepairedOnlyWhereLists) {
  TempFolder t;
  writeFile(t / "p.tvn", R"({"format": "quillharbour-project", "setup":
      {"inputs": {"a": 1}, "outputs": null, "graphics": 3, "playlists": "x", "mixer": 5, "programIndex": "two"}})");
  const json got = tavonel::loadProject(t / "p.tvn");
  for (const char* key : {"inputs", "outputs", "graphics", "playlists"}) EXPECT_EQ(got[key], json::array()) << key;
  EXPECT_EQ(got["mixer"], 5);
  EXPECT_EQ(got["programIndex"], "two");
}

TEST(ProjectFile, FailedSaveLeavesTheEarlierProject) {
  TempFolder t;
  const auto file = t / "show.tvn";
  tavonel::writeProjectFile(file, showSetup(), "3.0.2");
  const std::string before = readFile(file);
  // A folder under the temporary name blocks the save before the project itself is replaced.
  std::filesystem::create_directory(t / "show.tvn.tmp");
  EXPECT_THROW(tavonel::writeProjectFile(file, json::object(), "3.0.2"), std::runtime_error);
  EXPECT_EQ(readFile(file), before);
}

// Everything up to the last slash, backslash or drive colon is cut, and then one ".tvn" at the
// end. A name that is nothing but ".tvn" is kept, so the result is not empty.
TEST(ProjectFile, DisplayNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Untitled"},
      {"/shows/Sunday.tvn", "Sunday"},
      {"D:\\Shows\\Sunday.tvn", "Sunday"},
      {"C:show.tvn", "show"},
      {"show.final.tvn", "show.final"},
      {"/shows/.tvn", ".tvn"},
      {".tvn", ".tvn"},
      {"/shows/caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(tavonel::projectDisplayName(path), name) << path;
}

// Equal snapshots mean the same setup apart from "session", so a change in what is running does
// not count as a difference, but a changed programIndex does. The text is compact and sorted, with
// UTF-8 left unescaped, and a document that is not an object is written as it is.
TEST(ProjectFile, SnapshotIgnoresTheRunStateOnly) {
  json a = showSetup();
  json b = a;
  b["session"] = {{"gfx", json::array()}, {"previewGfx", "g1"}};
  EXPECT_EQ(tavonel::setupSnapshotText(a), tavonel::setupSnapshotText(b));
  b["programIndex"] = 0;
  EXPECT_NE(tavonel::setupSnapshotText(a), tavonel::setupSnapshotText(b));
  EXPECT_EQ(tavonel::setupSnapshotText(json{{"b", 1}, {"a", "\xC3\xA9"}, {"session", 1}}), "{\"a\":\"\xC3\xA9\",\"b\":1}");
  EXPECT_EQ(tavonel::setupSnapshotText(json{1, "x"}), "[1,\"x\"]");
}
