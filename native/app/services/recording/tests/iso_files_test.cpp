/*
 * Checks the pure helpers behind isolated recordings: reading settings, building file paths and
 * ffmpeg arguments, and describing a session in its sync sheet. Most checks compare fixed inputs
 * with exact strings or JSON, so a change in naming or rounding shows up here at once. One test
 * also runs the real ffmpeg and ffprobe, because an argument list can look right and still lose a
 * track. It writes a short file, passes it through the remux arguments and reads the result back.
 */
#include "app/services/recording/iso_files.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/services/recording/replay_save.h"
#include "media_fixture.h"

using nlohmann::json;
using namespace tavonel::recording;

namespace {

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Only a real JSON boolean changes a default: the string "true" does not switch recording on, and
// the number 0 does not switch sound off. Settings of the wrong shape, such as 5 or an array, fall
// back to recording off and sound on.
TEST(IsoFiles, SettingsDefaults) {
  struct Case {
    json settings;
    bool enabled, sound;
  } cases[] = {
      {json::object(), false, true},
      {json{{"isoRecording", {{"enabled", true}}}}, true, true},
      {json{{"isoRecording", {{"enabled", "true"}, {"audio", false}}}}, false, false},
      {json{{"isoRecording", {{"enabled", true}, {"audio", 0}}}}, true, true},
      {json{{"isoRecording", 5}}, false, true},
      {json::array(), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isoEnabled(c.settings), c.enabled) << c.settings.dump();
    EXPECT_EQ(isoSoundWanted(c.settings), c.sound) << c.settings.dump();
  }
}

// The name loses characters unfit for a file, and "###", which has nothing left, becomes "Input".
// A long key keeps its last 16 characters, so "abcdefghijklmnopqrst" ends as "efghijklmnopqrst".
// Trailing slashes of the folder go, except that "/" itself stays the root.
TEST(IsoFiles, FilePaths) {
  const json mp4 = {{"isoRecording", {{"format", "mp4"}}}};
  struct Case {
    json input, app;
    std::string name, key, path;
  } cases[] = {
      {mp4, json::object(), "Cam 1 / Wide", "k7", "/home/ed/Tavonel Recordings/Tavonel-ISO-2024-03-09_18-05-00-Cam-1-Wide-k7.mp4"},
      {json::object(), json{{"record", {{"folder", "/srv/iso//"}, {"format", "mov"}}}}, "###", "",
       "/srv/iso/Tavonel-ISO-2024-03-09_18-05-00-Input-input.mov"},
      {json{{"isoRecording", {{"folder", "/"}}}}, json::object(), "A", "abcdefghijklmnopqrst",
       "/Tavonel-ISO-2024-03-09_18-05-00-A-efghijklmnopqrst.mkv"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isoFilePath(c.input, c.app, "/home/ed", "2024-03-09_18-05-00", c.name, c.key), c.path);
}

TEST(IsoFiles, TimecodeAndEncodeArgs) {
  // The frame is rounded down, but the rate is first taken as a whole number: 500 ms at 29.97
  // counts as 30 x 0.5 = 15, where 29.97 x 0.5 would give 14.
  EXPECT_EQ(isoTimecode(29.97, (10 * 3600) * 1000 + 500), "10:00:00:15");
  // 990 ms at 25 is 24.75, so frame 24; rounding up would give 25, which is no valid frame at that
  // rate.
  EXPECT_EQ(isoTimecode(25, ((23 * 60 + 59) * 60 + 59) * 1000LL + 990), "23:59:59:24");
  // A rate of 0 counts as 30, hence frame 15 for the half second.
  EXPECT_EQ(isoTimecode(0, 1500), "00:00:01:15");

  const json app = {{"video", {{"fps", 25}}}};
  // The 25 in the settings wins over the 30 passed in: 500 ms gives 12.5, so frame 12, where 30
  // would give 15.
  const EncodeArgs silent = isoEncodeArgs(json::object(), app, 30, 1, "", false, "2026-01-01T00:00:00.000Z", 500);
  for (const char* a : {"-af", "-c:a", "-b:a", "-ar", "-ac"}) EXPECT_FALSE(has(silent.encode, a)) << a;
  ASSERT_GE(silent.encode.size(), 4u);
  const std::vector<std::string> tail(silent.encode.end() - 4, silent.encode.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"-metadata", "creation_time=2026-01-01T00:00:00.000Z", "-timecode",
                                            "00:00:00:12"}));
  const EncodeArgs sound = isoEncodeArgs(json{{"isoRecording", {{"format", "mp4"}}}}, app, 30, 1, "", true, "t", 0);
  EXPECT_TRUE(has(sound.encode, "-c:a"));
}

TEST(IsoFiles, RemuxArgsAndSyncSheet) {
  // The ending is matched whatever its case, so ".MOV" is still treated as MOV.
  EXPECT_TRUE(has(isoRemuxArgs("/a.mov", "/a.finishing.MOV"), "+faststart"));
  EXPECT_FALSE(has(isoRemuxArgs("/a.mkv", "/a.finishing.mkv"), "-movflags"));
  EXPECT_EQ(isoRemuxArgs("/i.mkv", "/o.mkv").back(), "/o.mkv");

  // The real ffmpeg finishes a file as the engine writes it: picture, sound and the time-of-day track, which
  // the finished MP4 or MOV keeps.
  const std::filesystem::path dir = recording_test::uniqueFolder("isoremux");
  for (const std::string ext : {".mp4", ".mov"}) {
    const std::string written = (dir / ("iso" + ext)).string(), done = (dir / ("iso.finishing" + ext)).string();
    ASSERT_EQ(recording_test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=160x90:rate=30", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t",
                                   "1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-timecode",
                                   "13:21:42:28", "-movflags", "+frag_keyframe+empty_moov", written}),
              0);
    std::string why;
    EXPECT_TRUE(runReplayFfmpeg("ffmpeg", isoRemuxArgs(written, done), 60000, &why)) << ext << ": " << why;
    // The "data" stream is the timecode track; the remux has to carry it along with picture and
    // sound.
    EXPECT_EQ(recording_test::probeStreams(done), "video\naudio\ndata\n") << ext;
    std::string timecode;
    recording_test::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream_tags=timecode",
                         "-of", "csv=p=0", done},
                        &timecode);
    EXPECT_EQ(timecode, "13:21:42:28\n") << ext;
  }
  std::filesystem::remove_all(dir);

  // The second entry holds the edge cases: a 130-character name, cut to 120, and input number 0,
  // written as null.
  const std::vector<IsoSyncEntry> entries = {{"Cam 1", 1, "/r/Tavonel-ISO-s-Cam-1-a.mkv", true, "T1", 120},
                                             {std::string(130, 'x'), 0, "b.mkv", false, "T2", 250}};
  const json sheet = writeIsoSync("2024-03-09_18-05-00", "T0", 0, "TP", 1500, entries);
  EXPECT_EQ(sheet["kind"], "iso-sync");
  // The rate passed was 0, so the sheet falls back to 30.
  EXPECT_EQ(sheet["fps"], 30.0);
  EXPECT_EQ(sheet["version"], 1);
  EXPECT_EQ(sheet["session"], "2024-03-09_18-05-00");
  EXPECT_EQ(sheet["program"], (json{{"isoOffsetMs", 1500}, {"startedAt", "TP"}}));
  EXPECT_EQ(sheet["files"][0]["file"], "Tavonel-ISO-s-Cam-1-a.mkv");
  EXPECT_EQ(sheet["files"][0]["inputNumber"], 1);
  EXPECT_TRUE(sheet["files"][1]["inputNumber"].is_null());
  EXPECT_EQ(sheet["files"][1]["input"].get<std::string>().size(), 120u);
  EXPECT_TRUE(writeIsoSync("", "T0", 25, "", 0, {})["program"].is_null());
  EXPECT_EQ(writeIsoSync("", "T0", 25, "", 0, {})["session"], "session");
  EXPECT_EQ(isoSyncPath("/r/x.mkv", "2024 03"), "/r/Tavonel-ISO-2024-03.sync.json");
  EXPECT_EQ(isoSyncPath("x.mkv", "s"), "./Tavonel-ISO-s.sync.json");
}

}  // namespace
