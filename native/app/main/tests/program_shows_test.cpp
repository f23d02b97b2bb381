// The real `tavonel` program playing a show: dropped files, playlists and breaks, recordings, the week's
// schedule and its page, and the graphics library.
#include "app/main/tests/program_fixture.h"
#include "app/models/graphics/tests/designer_title.h"

TEST_F(ProgramTest, FilesDroppedOnTheWindowBecomeInputsOnTheEngine) {
  // A clip whose name looks like an ffmpeg option, a folder and a text file, dropped by the test aid.
  const fs::path clip = dir / "work" / "-y clip 'one'.mp4";
  ASSERT_TRUE(makeClip("file:" + clip.string(), "testsrc2=size=160x90:rate=25", 2));
  fs::create_directories(dir / "work" / "Folder");
  writeText(dir / "work" / "notes.txt", "x");
  const std::string drop = clip.string() + "|" + (dir / "work" / "Folder").string() + "|" + (dir / "work" / "notes.txt").string();
  // The drop changes the show: closing answers "Don't save".
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_DROP_TEST", drop}, {"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("[info] input added (dropped): " + clip.string() + "\n")) << log();
  ASSERT_TRUE(waitForLog("\"file:" + clip.string() + "\"")) << log();
  for (const std::string& l : linesWith("\"source_open\"")) EXPECT_EQ(l.find("\"-y clip"), std::string::npos) << l;
  EXPECT_EQ(log().find("input added (dropped): " + (dir / "work" / "notes.txt").string()), std::string::npos);
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, APlaylistOnProgramPlaysItsClipThroughTheEngine) {
  const fs::path clip = dir / "work" / "clip.mp4";
  ASSERT_TRUE(makeClip(clip.string(), "testsrc2=size=160x90:rate=25", 3));
  const fs::path show = writeWorkProject(
      "List",
      json{{"inputs",
            {{{"id", "pl"}, {"kind", "playlist"}, {"name", "List"}, {"playlistId", "pl1"}},
             {{"id", "in2"}, {"kind", "test"}, {"name", "Bars"}, {"graph", "testsrc2=size=320x180:rate=25"}}}},
           {"playlists", {{{"id", "pl1"}, {"name", "List"}, {"items", {{{"id", "c1"}, {"name", "Clip"}, {"path", clip.string()}, {"duration", 3}}}}}}},
           {"programIndex", 0},
           {"previewIndex", 1}});
  sys::Child& program = startLogged({show.string()});
  // The playlist's deck opens the clip once the engine runs, without anyone pressing play.
  ASSERT_TRUE(waitForLog(clip.filename().string() + "\"")) << log();
  bool sent = false;
  for (const std::string& l : linesWith(clip.filename().string())) 
    sent = sent || (l.find("-> engine: ") != std::string::npos && l.find("~0\"") != std::string::npos);
  EXPECT_TRUE(sent) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

// Two clips play in turn on Program through the engine's decks; the break the test aid asks for at 10 s
// interrupts with its own clip and hands Program back to the playlist.
TEST_F(ProgramTest, APlaylistPlaysItsClipsInTurnAndABreakInterruptsAndReturns) {
  auto colourClip = [&](const std::string& name, const std::string& colour, int seconds) {
    const fs::path clip = dir / "work" / (name + ".mp4");
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":size=160x90:rate=25", "-f", "lavfi", "-i",
                        "sine=f=440:r=48000", "-t", std::to_string(seconds), "-pix_fmt", "yuv420p", "-shortest",
                        clip.string()}));
    return clip.string();
  };
  // Long enough to be seen on a screenshot of a busy machine.
  const std::string red = colourClip("red", "0xff0000", 5), blue = colourClip("blue", "0x0000ff", 5),
                    green = colourClip("green", "0x00ff00", 8);
  const fs::path show = writeWorkProject(
      "Playout",
      json{{"inputs",
            {{{"id", "pl"}, {"kind", "playlist"}, {"name", "List"}, {"playlistId", "pl1"}},
             {{"id", "in2"}, {"kind", "test"}, {"name", "Grey"}, {"graph", "color=c=0x808080:size=320x180:rate=25"}}}},
           {"playlists",
            {{{"id", "pl1"},
              {"name", "List"},
              {"repeat", "all"},
              {"items",
               {{{"id", "r"}, {"name", "Red"}, {"path", red}, {"duration", 5}},
                {{"id", "b"}, {"name", "Blue"}, {"path", blue}, {"duration", 5}}}}}}},
           {"breaks",
            {{"armed", false},
             {"list", {{{"id", "ads"}, {"name", "Ads"}, {"enabled", true},
                        {"clips", {{{"id", "g"}, {"name", "Green"}, {"path", green}, {"duration", 8}}}}}}}}},
           {"programIndex", 0},
           {"previewIndex", 1}});
  sys::Child& program = startLogged({show.string()}, builtProgram(), {{"TAVONEL_BREAK_TEST", "1"}});
  // Program is the one monitor that can show these saturated colours. What it shows is sampled until the
  // break is over and the playlist is back, then the order is checked.
  auto shows = [&](int r, int g, int b, const std::vector<std::uint8_t>& px) {
    long n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4)
      n += std::abs(px[i] - r) < 40 && std::abs(px[i + 1] - g) < 40 && std::abs(px[i + 2] - b) < 40 ? 1 : 0;
    return n > 2000;
  };
  std::string seen;  // R, B, G in the order they came up
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < until) {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    if (!screen(px, w, h)) continue;
    const char c = shows(0, 255, 0, px) ? 'G' : shows(255, 0, 0, px) ? 'R' : shows(0, 0, 255, px) ? 'B' : 0;
    if (c && (seen.empty() || seen.back() != c)) seen += c;
    const size_t g = seen.find('G');
    if (g != std::string::npos && seen.size() >= g + 3) break;
  }
  // The playlist (its first clip may pass under the splash), the break's green, then the playlist again
  // with its two clips in turn.
  const size_t g = seen.find('G');
  ASSERT_NE(g, std::string::npos) << seen << "\n" << log();
  EXPECT_GE(g, 1u) << seen;
  const std::string after = seen.substr(g + 1, 2);
  EXPECT_TRUE(after == "RB" || after == "BR") << seen << "\n" << log();
  EXPECT_EQ(count("Break \"Ads\" on air (1 clip)"), 1u) << log();
  EXPECT_EQ(count("Break \"Ads\" finished."), 1u) << log();
  // The automation's takes went to the engine; nobody pressed a button.
  EXPECT_GE(count("\"cmd\":\"take\""), 2u) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

namespace {

// Whether a file in the recordings folder has passed 8000 bytes: the recording is under way.
bool recordingUnderWay(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file() && e.file_size() > 8000) return true;
  return false;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  return files;
}

}  // namespace

// TAVONEL_RECORD_TEST starts a recording; closing the program finishes it into one file before the end.
TEST_F(ProgramTest, ARecordingStartedByTheTestAidIsFinishedWhenTheProgramCloses) {
  const fs::path folder = dir / "Recordings";
  writeText(data / "settings.json", json{{"record", {{"folder", folder.string()}}}}.dump());
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_RECORD_TEST", "2"}});
  ASSERT_TRUE(waitForLog("[info] recording: Program with its graphics")) << log();
  ASSERT_TRUE(waitFor([&] { return recordingUnderWay(folder); })) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
  const std::string l = log();
  const size_t joined = l.find("recording: 1 part(s) joined into " + folder.string() + "/Tavonel-");
  ASSERT_NE(joined, std::string::npos) << l;
  EXPECT_LT(joined, l.find("[info] Tavonel native closing"));
  const std::vector<fs::path> files = filesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".mkv");
  EXPECT_FALSE(fs::exists(data / "recording-record.json"));
}

// A program killed in the middle of a recording leaves its manifest; the next start repairs the file.
TEST_F(ProgramTest, ARecordingCutOffByAKilledProgramIsRepairedAtTheNextStart) {
  const fs::path folder = dir / "Recordings";
  writeText(data / "settings.json", json{{"record", {{"folder", folder.string()}}}}.dump());
  {
    sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_RECORD_TEST", "2"}});
    ASSERT_TRUE(waitFor([&] { return recordingUnderWay(folder); })) << log();
    program.kill();
    program.wait();
  }
  ASSERT_TRUE(fs::exists(data / "recording-record.json"));
  const std::vector<fs::path> files = filesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  sys::Child& again = startLogged();
  ASSERT_TRUE(waitForLog("[warn] record: a recording was cut off (1 part(s)); repairing " + files[0].string())) << log();
  ASSERT_TRUE(waitForLog("recording: 1 part(s) joined into " + files[0].string())) << log();
  EXPECT_FALSE(fs::exists(data / "recording-record.json"));
  std::string streams;
  {
    sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
    auto c = sys::spawn({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                         files[0].string()}, o);
    ASSERT_TRUE(c);
    char buf[256];
    for (ssize_t n; (n = ::read((*c)->stdoutFd(), buf, sizeof buf)) > 0;) streams.append(buf, static_cast<size_t>(n));
    (*c)->wait();
  }
  EXPECT_EQ(streams, "video\naudio\n");
  again.terminate();
  expectOrderlyEnd(again, true);
}

// The week's programme that should be on now is joined when the program starts: its video is added as
// an input and cut to Program, the start is logged and kept in the settings' schedule log, and the
// programme whose input this show lacks is named once the program has run 8 s.
TEST_F(ProgramTest, TheWeeksProgrammeOnNowTakesProgramByItselfAndIsLogged) {
  const fs::path clip = dir / "work" / "film.mp4";
  ASSERT_TRUE(makeClip(clip.string(), "color=c=0xff0000:size=160x90:rate=25", 20));
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int minute = tm.tm_hour * 60 + tm.tm_min;
  if (minute > 1400) GTEST_SKIP() << "too close to midnight for a programme of today";
  const json film{{"id", "film"}, {"day", tm.tm_wday}, {"start", minute}, {"end", minute + 30}, {"title", "Film"},
                  {"source", {{"type", "file"}, {"path", clip.string()}}}};
  const json gone{{"id", "gone"}, {"day", (tm.tm_wday + 3) % 7}, {"start", 600}, {"end", 660}, {"title", "Gone"},
                  {"source", {{"type", "input"}, {"id", "in-gone"}}}};
  writeText(data / "settings.json",
            json{{"importedElectron", true}, {"language", "en"}, {"systemCheck", json::array()},
                 {"schedule", {{"enabled", true}, {"blocks", {film, gone}}}}}
                .dump());
  // The video the schedule added is an unsaved change: the closing prompt is answered "Don't save".
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("Schedule: \"Film\" should be on now (switched on)")) << log();
  ASSERT_TRUE(waitForLog("Schedule: \"Film\" on Program (")) << log();
  ASSERT_TRUE(waitForLog("Schedule: 1 programme(s) point to an input or playlist this project does not have: Gone."))
      << log();
  // The video reaches Program: the one monitor that shows this saturated red.
  EXPECT_TRUE(waitFor([&] {
    return countPixels([](int r, int g, int b) { return r > 200 && g < 50 && b < 50; }) > 2000;
  }, 60s)) << log();
  const json saved = savedSettings();
  ASSERT_TRUE(saved.is_object() && saved.contains("scheduleLog")) << log();
  ASSERT_EQ(saved["scheduleLog"].size(), 1u) << saved["scheduleLog"].dump();
  EXPECT_EQ(saved["scheduleLog"][0]["status"], "played");
  EXPECT_EQ(saved["scheduleLog"][0]["blockId"], "film");
  // The join 8 s in finds it on Program already.
  EXPECT_EQ(count("should be on now"), 1u) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

using tavonel::graphics::fixtures::designerTitle;

TEST_F(ProgramTest, TheGraphicsLibraryLoadsFromTheStartAndImportsWhatTheDialogHands) {
  // The import dialog hands a title written in capitals, a text file and an oversized template.
  const fs::path good = dir / "work" / "Scores.TVNT";
  writeText(good, designerTitle(R"({"name":"Scores","category":"Sports","layers":[{"kind":"text","text":"1:0"}]})"));
  writeText(dir / "work" / "notes.txt", "not a template");
  writeText(dir / "work" / "huge.tavo", "TVNT1" + std::string(600 * 1024, 'x'));
  const std::string picks =
      good.string() + "\n" + (dir / "work" / "notes.txt").string() + "\n" + (dir / "work" / "huge.tavo").string();
  child = start({}, builtProgram(), {{"TAVONEL_OPEN_WINDOW", "action:gfxlib:import"}, {"TAVONEL_TEST_PICK", picks}});
  ASSERT_TRUE(child);
  sys::Child& program = *child;
  ASSERT_TRUE(waitForLog("[info] graphics library: imported 1, refused 2\n")) << log();
  EXPECT_TRUE(fs::exists(data / "templates" / "Scores.TVNT"));
  // The shipped templates come from the folder found above the program, and the reload adds the import.
  ASSERT_TRUE(waitForLog("[info] graphics library: 5 templates from ")) << log();
  const auto loaded = linesWith("[info] graphics library: 5 templates from ");
  ASSERT_FALSE(loaded.empty());
  EXPECT_TRUE(loaded.back().ends_with("/assets/templates")) << loaded.back();
  EXPECT_EQ(count("refused: "), 0u) << "files of other kinds are refused without a line of their own";
  closeAndExpectOrderlyEnd(program);
}

TEST_F(ProgramTest, AHandedBrokenTitleIsRefusedWithItsReasonAndTheLibraryStillLoads) {
  const fs::path broken = dir / "work" / "Broken.tvnt";
  writeText(broken, designerTitle("{not json"));
  child = start({broken.string()}, builtProgram());
  ASSERT_TRUE(child);
  sys::Child& program = *child;
  ASSERT_TRUE(waitForLog("[info] graphics library: imported 0, refused 1\n")) << log();
  EXPECT_EQ(count("[info] graphics library: Broken.tvnt refused: The file is not a template: it is not valid JSON.\n"),
            1u)
      << log();
  ASSERT_TRUE(waitForLog("[info] graphics library: 4 templates from ")) << log();
  EXPECT_FALSE(fs::exists(data / "templates" / "Broken.tvnt"));
  closeAndExpectOrderlyEnd(program);
}

// The scheduler page opens on the week kept in the settings: a card in each programme's colour, today's
// on-air card outlined in the Program red, and the overview beside them.
TEST_F(ProgramTest, TheSchedulerPageShowsTheWeeksProgrammesAsCards) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int minute = tm.tm_hour * 60 + tm.tm_min;
  // Both programmes span the present time of day, so the grid (scrolled to now) shows them both.
  const int start = std::max(0, minute - 60), end = std::min(1440, start + 180);
  const json onNow{{"id", "now"}, {"day", tm.tm_wday}, {"start", start}, {"end", end}, {"title", "On now"},
                   {"color", "#db2777"}};
  const json other{{"id", "other"}, {"day", (tm.tm_wday + 2) % 7}, {"start", start}, {"end", end},
                   {"title", "Another day"}, {"color", "#ca8a04"}};
  writeText(data / "settings.json",
            json{{"importedElectron", true}, {"language", "en"}, {"systemCheck", json::array()},
                 {"tours", {{"scheduler", true}}},
                 {"schedule", {{"enabled", false}, {"blocks", {onNow, other}}}}}
                .dump());
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_OPEN_WINDOW", "scheduler"}});
  const auto near = [](int r, int g, int b, int R, int G, int B) {
    return std::abs(r - R) < 6 && std::abs(g - G) < 6 && std::abs(b - B) < 6;
  };
  EXPECT_TRUE(waitFor([&] {
    return countPixels([&](int r, int g, int b) { return near(r, g, b, 0xdb, 0x27, 0x77); }) > 4000 &&
           countPixels([&](int r, int g, int b) { return near(r, g, b, 0xca, 0x8a, 0x04); }) > 4000;
  }, 90s)) << log();
  // The Program red: the present-time line and the on-air outline.
  EXPECT_GT(countPixels([&](int r, int g, int b) { return near(r, g, b, 0xe5, 0x48, 0x4d); }), 200);
  // Nothing was edited, so the schedule was not written back.
  const json saved = savedSettings();
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["schedule"]["blocks"][0]["title"], "On now");
  program.terminate();
  expectOrderlyEnd(program, true);
}

// Instant replay of a media file that waits off air, paused on its picture: its buffer keeps running
// although the file's reader is halted, and the marks save a clip that goes on an Instant Replay input.
TEST_F(ProgramTest, APausedMediaFilesReplayBufferRunsOnAndItsMarksSaveAClip) {
  if (sys::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  const fs::path clip = dir / "work" / "clip.mp4";
  ASSERT_TRUE(makeClip(clip.string(), "testsrc2=size=320x180:rate=25", 30));
  const fs::path show = writeWorkProject(
      "Replay", json{{"inputs",
                      {{{"id", "in1"}, {"kind", "test"}, {"name", "Bars"}, {"graph", "testsrc2=size=320x180:rate=25"}},
                       {{"id", "in2"}, {"kind", "url"}, {"file", true}, {"name", "Clip"}, {"url", clip.string()},
                        {"replayBuffer", {{"enabled", true}, {"seconds", 5}}}}}},
                     {"programIndex", 0},
                     {"previewIndex", 0}});
  const fs::path home = dir / "home";
  fs::create_directories(home);
  sys::Child& program = startLogged({show.string()}, builtProgram(), {{"HOME", home.string()}});
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_halt\"")) << log();
  ASSERT_TRUE(waitForLog("[info] replay buffer: Clip (5 s")) << log();
  // Segments go on coming well after the halt: the newest ends later than the buffer's length. (The
  // list keeps only the newest few lines, so the seconds say how far the buffer got, not the lines.)
  const fs::path list = data / "replay" / "in2" / "list.csv";
  const auto reached = [&] {
    const std::string text = systest::readFile(list);
    const size_t end = text.find_last_of(',');
    return end == std::string::npos ? 0.0 : std::atof(text.c_str() + end + 1);
  };
  ASSERT_TRUE(waitFor([&] { return reached() >= 6; }, 60s)) << systest::readFile(list) << log();

  // Ctrl+Shift+I and, two segments later, Ctrl+Shift+O: saved into the replays folder and cued.
  ASSERT_TRUE(pressKeys("ctrl+shift+i"));
  ASSERT_TRUE(waitForLog("[info] shortcut: replayMarkIn\n")) << log();
  const double marked = reached();
  EXPECT_TRUE(waitFor([&] { return reached() >= marked + 2; }, 30s)) << systest::readFile(list) << log();
  ASSERT_TRUE(pressKeys("ctrl+shift+o"));
  ASSERT_TRUE(waitForLog("[info] replay saved: " + (home / "Tavonel Replays").string() + "/Tavonel-Replay-", 1, 120s))
      << log();
  EXPECT_TRUE(fs::exists(data / "replay" / "in2" / "list.csv")) << "the buffer runs on after the save";
  program.terminate();
  expectOrderlyEnd(program, true);
}
