#include "app/services/recording/iso_files.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace tavonel::recording;

namespace {

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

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
  EXPECT_EQ(isoTimecode(29.97, (10 * 3600) * 1000 + 500), "10:00:00:15");
  EXPECT_EQ(isoTimecode(25, ((23 * 60 + 59) * 60 + 59) * 1000LL + 990), "23:59:59:24");
  EXPECT_EQ(isoTimecode(0, 1500), "00:00:01:15");

  const json app = {{"video", {{"fps", 25}}}};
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
  EXPECT_TRUE(has(isoRemuxArgs("/a.mov", "/a.finishing.MOV"), "+faststart"));
  EXPECT_FALSE(has(isoRemuxArgs("/a.mkv", "/a.finishing.mkv"), "-movflags"));
  EXPECT_EQ(isoRemuxArgs("/i.mkv", "/o.mkv").back(), "/o.mkv");

  const std::vector<IsoSyncEntry> entries = {{"Cam 1", 1, "/r/Tavonel-ISO-s-Cam-1-a.mkv", true, "T1", 120},
                                             {std::string(130, 'x'), 0, "b.mkv", false, "T2", 250}};
  const json sheet = writeIsoSync("2024-03-09_18-05-00", "T0", 0, "TP", 1500, entries);
  EXPECT_EQ(sheet["kind"], "iso-sync");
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
