/*
 * Searches setup documents for local media files and edits them when a file is relinked or when
 * files and inputs are removed. The search goes through inputs, playlists and breaks in that order
 * and groups what it finds by file, and the path it reports is then handed to relinking or
 * removal, which find every other spelling of it. Windows paths match whatever their case and
 * slashes, POSIX paths only exactly. Removing inputs shifts the positions after them, so the
 * numbers kept elsewhere in the setup must be rewritten in the same step. Whether a file exists is
 * asked through a function passed in, so most cases use an invented set of paths and only the last
 * one looks at the disk.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "app/session/files.h"
#include "app/session/media_refs.h"
#include "app/session/project.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using tavonel::MissingMedia;
using systest::TempFolder;
using systest::writeFile;

namespace {

// Stands in for the disk. The set is moved into the returned function, which can therefore outlive
// this call. Paths are looked up by exact text, without the folding of case and slashes that
// grouping uses.
std::function<bool(const std::string&)> existing(std::set<std::string> present) {
  return [present = std::move(present)](const std::string& p) { return present.count(p) > 0; };
}

// The form of exists that takes an error_code gives false on a file system error instead of
// throwing, so a path that cannot be checked counts as missing.
bool onDisk(const std::string& p) {
  std::error_code ec;
  return std::filesystem::exists(tavonel::pathFromUtf8(p), ec);
}

// Searches objects and arrays to any depth and finds a member even if its value is null or false.
// Single values hold no members and end the search on that branch.
bool holdsMember(const json& v, const std::string& key) {
  if (v.is_object()) {
    if (v.contains(key)) return true;
    for (const auto& [k, e] : v.items()) {
      if (holdsMember(e, key)) return true;
    }
  } else if (v.is_array()) {
    for (const auto& e : v) {
      if (holdsMember(e, key)) return true;
    }
  }
  return false;
}

}  // namespace

// A drive letter counts only with a slash or backslash after it: "C:a.mp4" is relative to the
// drive's current folder. The root "/" alone names no file. The answer depends on the text alone,
// so Windows paths are recognised on every platform.
TEST(MediaReferences, AbsoluteLocalPaths) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"C:\\clips\\a.mp4", true}, {"c:/clips/a.mp4", true}, {"\\\\srv\\share\\a.mp4", true},
      {"/home/op/a.mp4", true},   {"/a", true},             {"/", false},
      {"C:", false},              {"C:a.mp4", false},       {"clips\\a.mp4", false},
      {"rtmp://host/live", false}, {"", false},
  };
  for (const auto& [text, abs] : cases) EXPECT_EQ(tavonel::isAbsoluteLocalPath(text), abs) << text;
}

// Of the nine inputs only the first and the sixth are visited. The others drop out because "file"
// is not the boolean true, the url is an address or a relative path, the path is not a text, the
// entry is not an object, or the kind is not one that holds a media file.
TEST(MediaReferences, WalkVisitsOnlyLocalMediaInOrder) {
  json setup = json::parse(R"({
    "inputs": [
      {"kind": "url", "file": true, "url": "C:\\clips\\a.mp4", "name": "Clip"},
      {"kind": "url", "file": false, "url": "C:\\clips\\b.mp4"},
      {"kind": "url", "file": true, "url": "rtmp://host/live"},
      {"kind": "url", "file": true, "url": "clips\\a.mp4"},
      {"kind": "url", "file": "yes", "url": "C:\\clips\\c.mp4"},
      {"kind": "image", "path": ""},
      {"kind": "image", "path": 3},
      "not an input",
      {"kind": "camera", "path": "/dev/video0"}
    ],
    "playlists": [{"items": [{"path": "/m/1.mp4"}, {"path": null}, "x"]}, {"name": "Walk-in", "items": {}}],
    "breaks": {"list": [{"name": "Ads", "clips": [{"path": "/m/ad.mp4"}]}, {"clips": [{"path": "/m/ad2.mp4"}]}]}
  })");
  std::vector<std::string> seen;
  // The callback gets the object that holds the reference and the member's name, so it could also
  // rewrite the path in place. index is the position among the inputs, or -1 for a playlist or
  // break entry.
  tavonel::forEachMediaReference(setup, [&](json& o, const std::string& m, const std::string& label, int index) {
    seen.push_back(label + "|" + o[m].get<std::string>() + "|" + std::to_string(index));
  });
  // Without a name an input is labelled by its position counted from one, so index 5 reads "6".
  // Nameless playlists and breaks get a fixed word instead.
  EXPECT_EQ(seen, (std::vector<std::string>{"input \"Clip\"|C:\\clips\\a.mp4|0", "input \"6\"||5",
                                            "playlist \"Playlist\"|/m/1.mp4|-1", "break \"Ads\"|/m/ad.mp4|-1",
                                            "break \"Break\"|/m/ad2.mp4|-1"}));
  // The empty image path is visited but never reported.
  EXPECT_TRUE(tavonel::findMissingMedia(setup, existing({})).size() == 4);
}

// Three spellings of the intro on drive D become one entry. The rtsp address is not a file, and
// /here.mp4 is present, so neither is listed.
TEST(MediaReferences, MissingFilesGroupedByFileWithTheirUsers) {
  const json setup = json::parse(R"({
    "inputs": [{"kind": "url", "file": true, "url": "d:\\media\\intro.mp4"},
               {"kind": "url", "file": true, "url": "/shows/Open.mp4", "name": "Open"},
               {"kind": "url", "file": true, "url": "/shows/open.mp4", "name": "open lower"}],
    "playlists": [{"name": "Walk-in", "items": [{"path": "D:/Media/Intro.MP4"}, {"path": "D:/MEDIA/intro.mp4"},
                                               {"path": "rtsp://cam1/live"}, {"path": "ab"}, {"path": "/here.mp4"}]}]
  })");
  const auto missing = tavonel::findMissingMedia(setup, existing({"/here.mp4"}));
  // ASSERT and not EXPECT, because the lines below index the list and must not run if it is
  // shorter.
  ASSERT_EQ(missing.size(), 4u);
  EXPECT_EQ(missing[0].path, "d:\\media\\intro.mp4");  // the text found first: inputs come first
  // The playlist holds the file twice but is named once.
  EXPECT_EQ(missing[0].users, (std::vector<std::string>{"input \"1\"", "playlist \"Walk-in\""}));
  // POSIX paths are compared exactly: these are two different files.
  EXPECT_EQ(missing[1].path, "/shows/Open.mp4");
  EXPECT_EQ(missing[2].path, "/shows/open.mp4");
  // A short text is still a file to check; only longer texts with "://" are addresses.
  EXPECT_EQ(missing[3].path, "ab");
}

// The file is given in one spelling and found in three others. The new path is written exactly as
// passed, and neighbouring members such as trimIn and title are kept.
TEST(MediaReferences, RelinkRewritesEveryFormOfTheSameFile) {
  json setup = json::parse(R"({
    "inputs": [{"kind": "url", "file": true, "url": "c:/a.MP4", "name": "A", "trimIn": 2}],
    "playlists": [{"items": [{"path": "C:\\A.mp4", "title": "keep"}, {"path": "C:\\B.mp4"}]}],
    "breaks": {"list": [{"clips": [{"path": "c:\\a.mp4"}]}]},
    "outputs": [{"path": "C:\\A.mp4"}]
  })");
  tavonel::relinkMedia(setup, "C:\\A.mp4", "E:\\New\\a.mp4");
  EXPECT_EQ(setup["inputs"][0]["url"], "E:\\New\\a.mp4");
  EXPECT_EQ(setup["inputs"][0]["trimIn"], 2);
  EXPECT_EQ(setup["playlists"][0]["items"][0], json({{"path", "E:\\New\\a.mp4"}, {"title", "keep"}}));
  EXPECT_EQ(setup["playlists"][0]["items"][1]["path"], "C:\\B.mp4");
  EXPECT_EQ(setup["breaks"]["list"][0]["clips"][0]["path"], "E:\\New\\a.mp4");
  // This path has the very same text, but outputs are not among the places searched for media, so
  // it stays.
  EXPECT_EQ(setup["outputs"][0]["path"], "C:\\A.mp4");

  json posix = json::parse(R"({"playlists": [{"items": [{"path": "/m/a.mp4"}, {"path": "/m/A.mp4"}]}]})");
  tavonel::relinkMedia(posix, "/m/a.mp4", "/n/a.mp4");
  EXPECT_EQ(posix["playlists"][0]["items"], json::parse(R"([{"path": "/n/a.mp4"}, {"path": "/m/A.mp4"}])"));
}

// Inputs 1 and 3 use the file and go, which maps the old positions 0 to 4 onto 0, -1, 1, -1, 2.
// Every expected number below follows from this map.
TEST(MediaReferences, RemovingAFileRemovesItsUsersAndRenumbers) {
  // Removal edits the setup in place, so each case builds its own copy.
  auto fresh = [] {
    return json::parse(R"({
      "inputs": [{"id": "i0", "kind": "camera"},
                 {"id": "i1", "kind": "url", "file": true, "url": "C:\\x.mp4"},
                 {"id": "i2", "kind": "camera"},
                 {"id": "i3", "kind": "image", "path": "c:/X.mp4"},
                 {"id": "i4", "kind": "camera"}],
      "programIndex": 4, "previewIndex": 2,
      "mixer": {"channels": [{"kind": "input", "inputIndex": 0}, {"kind": "input", "inputIndex": 1},
                             {"kind": "input", "inputIndex": 3}, {"kind": "input", "inputIndex": 4},
                             {"kind": "input", "inputIndex": 1, "breakAudio": true},
                             {"kind": "input", "inputUid": "i1"}, {"kind": "bus", "inputIndex": 3},
                             {"kind": "input", "inputIndex": 2.0}]},
      "session": {"inputs": [{"index": 1}, {"index": 4, "x": 1}, {"index": "4"}, 5]},
      "playlists": [{"items": [{"path": "C:\\X.MP4"}, {"path": "/keep.mp4", "__remove": false}, {"path": "/k2.mp4"}]}],
      "breaks": {"list": [{"clips": [{"path": "c:\\x.mp4"}, {"path": "/ad.mp4"}]}]}
    })");
  };
  json setup = fresh();
  tavonel::removeMediaFromSetup(setup, "C:\\x.mp4");
  EXPECT_EQ(setup["inputs"].size(), 3u);
  EXPECT_EQ(setup["inputs"][2]["id"], "i4");
  // Position 4 becomes 2 and position 2 becomes 1.
  EXPECT_EQ(setup["programIndex"], 2);
  EXPECT_EQ(setup["previewIndex"], 1);
  // Channels on inputs 1 and 3 go, and the one on input 4 now says 2. Not renumbered are the
  // channel marked breakAudio, the one that names its input by inputUid and the bus. The last
  // channel goes because 2.0 is not stored as an integer, although input 2 itself remains.
  EXPECT_EQ(setup["mixer"]["channels"], json::parse(R"([{"kind": "input", "inputIndex": 0},
      {"kind": "input", "inputIndex": 2}, {"kind": "input", "inputIndex": 1, "breakAudio": true},
      {"kind": "input", "inputUid": "i1"}, {"kind": "bus", "inputIndex": 3}])"));
  // The entry for index 4 becomes 2 and keeps its other members. The text "4" and the bare 5 hold
  // no usable index and are dropped along with the removed input.
  EXPECT_EQ(setup["session"]["inputs"], json::parse(R"([{"index": 2, "x": 1}])"));
  // A stored removal mark is dropped with the rest, whatever its value.
  EXPECT_EQ(setup["playlists"][0]["items"], json::parse(R"([{"path": "/k2.mp4"}])"));
  EXPECT_EQ(setup["breaks"]["list"][0]["clips"], json::parse(R"([{"path": "/ad.mp4"}])"));
  EXPECT_FALSE(holdsMember(setup, "__remove"));

  // Both positions belonged to removed inputs, so program ends at -1, meaning no input. The path
  // is given with a forward slash this time and still matches.
  for (const int program : {1, 3}) {
    json s = fresh();
    s["programIndex"] = program;
    tavonel::removeMediaFromSetup(s, "c:/x.mp4");
    EXPECT_EQ(s["programIndex"], -1);
  }
}

TEST(MediaReferences, RemovingOneInput) {
  {
    json s = json::parse(R"({"inputs": [{"id": "a"}], "programIndex": 0, "previewIndex": 0})");
    tavonel::removeInputFromSetup(s, 0);
    EXPECT_EQ(s["programIndex"], -1);
    EXPECT_EQ(s["previewIndex"], -1);
  }
  {
    json s = json::parse(R"({"inputs": [{"id": "a"}, {"id": "b"}, {"id": "c"}], "programIndex": 1, "previewIndex": 0})");
    tavonel::removeInputFromSetup(s, 0);
    EXPECT_EQ(s["programIndex"], 0);
    EXPECT_EQ(s["previewIndex"], 1);
  }
  {
    // Input 2 would have moved to 1, but a position stored as 2.0 is no integer and becomes -1.
    json s = json::parse(R"({"inputs": [{"id": "a"}, {"id": "b"}, {"id": "c"}], "programIndex": 2.0})");
    tavonel::removeInputFromSetup(s, 0);
    EXPECT_EQ(s["programIndex"], -1);
    EXPECT_EQ(s["previewIndex"], -1);  // always written, also when it was missing
  }
  {
    // Removing "b" also takes its tab entry and the graphic laid over it. Tab entries are compared
    // whole, so "i:bb" stays, as does the 7, which is no text. A graphic without overlayOf belongs
    // to no input and is kept.
    json s = json::parse(R"({
      "inputs": [{"id": "a"}, {"id": "b"}], "programIndex": 0, "previewIndex": 1,
      "mixer": {"channels": [{"kind": "input", "inputUid": "a"}, {"kind": "input", "inputUid": "b"}]},
      "inputTabs": [{"items": ["i:b", "i:a", "i:bb", 7]}, {"name": "no items"}],
      "graphics": [{"id": "g1", "overlayOf": "b"}, {"id": "g2", "overlayOf": "a"}, {"id": "g3"}]
    })");
    const json channels = s["mixer"]["channels"];
    tavonel::removeInputFromSetup(s, 1);
    EXPECT_EQ(s["mixer"]["channels"], channels);  // the live form names inputs by id: nothing to renumber
    EXPECT_EQ(s["inputTabs"][0]["items"], json::parse(R"(["i:a", "i:bb", 7])"));
    EXPECT_EQ(s["graphics"], json::parse(R"([{"id": "g2", "overlayOf": "a"}, {"id": "g3"}])"));
    EXPECT_EQ(s["previewIndex"], -1);
  }
  {
    // A position outside the list, or an empty list of positions, changes nothing at all. Not even
    // the missing previewIndex is added, which a real removal would write.
    json s = json::parse(R"({"inputs": [{"id": "a"}], "programIndex": 0})");
    const json before = s;
    tavonel::removeInputFromSetup(s, 1);
    tavonel::removeInputFromSetup(s, -1);
    tavonel::removeInputsFromSetup(s, {});
    EXPECT_EQ(s, before);
  }
}

// The map holds the new position for each old one, with -1 for a removed input: old 2 gives 1. The
// huge unsigned value must be checked before it is narrowed to int, where it could turn into
// another number.
TEST(MediaReferences, RemapNeedsAnIntegerInRange) {
  const std::vector<int> map = {0, -1, 1};
  EXPECT_EQ(tavonel::remapInputIndex(map, 2), 1);
  EXPECT_EQ(tavonel::remapInputIndex(map, 1), -1);
  EXPECT_EQ(tavonel::remapInputIndex(map, 3), -1);
  EXPECT_EQ(tavonel::remapInputIndex(map, -1), -1);
  EXPECT_EQ(tavonel::remapInputIndex(map, 2.0), -1);
  EXPECT_EQ(tavonel::remapInputIndex(map, "2"), -1);
  EXPECT_EQ(tavonel::remapInputIndex(map, json(18446744073709551615ull)), -1);
}

// A show built on a Windows PC opened here: its media are listed, relinked to files on this
// machine, and what cannot be found is removed, and the repaired show saves and reopens.
TEST(MediaReferences, WindowsMadeProjectIsRepairedAndSaved) {
  TempFolder t;
  writeFile(t / "Intro.mp4", "x");
  const std::string intro = tavonel::pathToUtf8(t / "Intro.mp4");
  writeFile(t / "win.tvn", R"({"app": "3.0.2", "format": "quillharbour-project", "savedAt": "2026-01-04T10:00:00.000Z",
    "version": 1, "setup": {
      "inputs": [{"id": "in1", "kind": "url", "file": true, "url": "C:\\Shows\\Intro.mp4", "name": "Intro"},
                 {"id": "in2", "kind": "camera", "device": "Cam"},
                 {"id": "in3", "kind": "image", "path": "D:\\Logos\\logo.png", "name": "Logo"}],
      "programIndex": 1, "previewIndex": 2,
      "mixer": {"channels": [{"kind": "input", "inputIndex": 0, "pos": 0.4}, {"kind": "input", "inputIndex": 1}]},
      "playlists": [{"name": "Walk-in", "items": [{"path": "c:/shows/intro.MP4"}, {"path": "D:/Logos/LOGO.png"}]}],
      "graphics": [{"id": "g1", "overlayOf": "in3"}],
      "inputTabs": [{"items": ["i:in1", "i:in3"]}]
    }})");

  json setup = tavonel::loadProject(t / "win.tvn");
  // The real disk is asked here. Intro.mp4 exists in the folder, but the setup still names it by
  // its Windows path, so it is listed.
  auto missing = tavonel::findMissingMedia(setup, onDisk);
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0].path, "C:\\Shows\\Intro.mp4");
  EXPECT_EQ(missing[0].users, (std::vector<std::string>{"input \"Intro\"", "playlist \"Walk-in\""}));
  EXPECT_EQ(missing[1].path, "D:\\Logos\\logo.png");
  EXPECT_EQ(missing[1].users, (std::vector<std::string>{"input \"Logo\"", "playlist \"Walk-in\""}));

  // The path reported for a group is enough to reach all its users, including the playlist entry
  // spelled c:/shows/intro.MP4.
  tavonel::relinkMedia(setup, missing[0].path, intro);
  tavonel::removeMediaFromSetup(setup, missing[1].path);
  EXPECT_TRUE(tavonel::findMissingMedia(setup, onDisk).empty());
  EXPECT_EQ(setup["inputs"].size(), 2u);
  EXPECT_EQ(setup["inputs"][0]["url"], intro);
  EXPECT_EQ(setup["playlists"][0]["items"], json::parse("[{\"path\": " + json(intro).dump() + "}]"));
  // The logo was input 2. Program 1 lies before it and keeps its number, while preview 2 pointed
  // at it and becomes -1. The two channels use inputs 0 and 1, so both remain.
  EXPECT_EQ(setup["programIndex"], 1);
  EXPECT_EQ(setup["previewIndex"], -1);
  EXPECT_EQ(setup["mixer"]["channels"].size(), 2u);

  tavonel::writeProjectFile(t / "win.tvn", setup, "3.0.2");
  // Loading filled in the members the first file lacked, so the saved setup is complete and comes
  // back equal.
  EXPECT_EQ(tavonel::loadProject(t / "win.tvn"), setup);
}
