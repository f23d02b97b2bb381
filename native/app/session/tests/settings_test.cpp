#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <nlohmann/json.hpp>

#include "app/session/files.h"
#include "app/session/session_defaults.h"
#include "app/session/settings.h"
#include "app/shell/log.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using systest::readFile;
using systest::TempFolder;
using systest::writeFile;

namespace {

const std::string kGood = R"({"theme": "light", "switcher": {"fx": "wipe"}, "video": {"fps": 50}})";

// A data folder with the log open in it, so the store's messages can be read back.
struct DataFolder : TempFolder {
  DataFolder() { tavonel::openLog(path / "logs" / "tavonel.log"); }
  ~DataFolder() { tavonel::closeLog(); }
  std::filesystem::path settings() const { return path / "settings.json"; }
  std::filesystem::path backup() const { return path / "settings.bak.json"; }
  std::string log() const { return readFile(path / "logs" / "tavonel.log"); }
  void age(const std::filesystem::path& p, std::chrono::seconds by) const {
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - by);
  }
};

// The text lines of the log without their time stamps.
std::vector<std::string> logLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    const size_t bracket = line.find(" [");
    lines.push_back(bracket == std::string::npos ? line : line.substr(bracket + 1));
    at = end + 1;
  }
  return lines;
}

}  // namespace

TEST(SettingsStore, DefaultsCarryTheEmptySession) {
  const json d = tavonel::defaultSettings();
  EXPECT_EQ(d["theme"], "dark");
  EXPECT_EQ(d["accent"], "#13a58b");
  EXPECT_EQ(d["timeFormat"], "24h");
  EXPECT_EQ(d["project"], nullptr);
  EXPECT_EQ(d["recentProjects"], json::array());
  EXPECT_EQ(d["importedElectron"], false);
  EXPECT_EQ(d["switcher"], json({{"fx", "fade"}, {"fxMs", 600}}));
  EXPECT_EQ(d["previewIndex"], 1);
  EXPECT_EQ(d["session"], nullptr);
  // Its own members and those of the default session document, whose "switcher" replaces the settings' one.
  std::vector<std::string> keys;
  for (const auto& [key, value] : d.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"accent", "breaks", "graphics", "importedElectron", "inputTabs", "inputs",
                                            "language", "mixer", "outputs", "playlists", "previewIndex",
                                            "programIndex", "project", "projectDirty", "recentProjects", "session",
                                            "switcher", "theme", "timeFormat"}));
  EXPECT_EQ(d["language"], "");
  EXPECT_EQ(d["projectDirty"], false);
  tavonel::Settings fresh;
  EXPECT_EQ(fresh.document, d);
  EXPECT_TRUE(fresh.path.empty());
}

TEST(SettingsStore, LoadResultTable) {
  const std::string damaged = "{\"theme\": ";
  struct Case {
    const char* name;
    std::optional<std::string> main, backup;
    int result;
    std::optional<std::string> theme;  // empty: the defaults
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"first start", std::nullopt, std::nullopt, 2, std::nullopt, {}},
      {"the file", kGood, std::nullopt, 0, "light", {}},
      {"byte-order mark", "\xEF\xBB\xBF" + kGood, std::nullopt, 0, "light", {}},
      {"no file but a backup", std::nullopt, kGood, 1, "light",
       {"[warn] settings.json was unreadable; restored settings.bak.json"}},
      {"not an object, and a damaged backup", "[1, 2]", damaged, 2, std::nullopt,
       {"[warn] settings: settings.json does not hold settings. Trying the backup.",
        "[warn] settings backup: The file is damaged (not valid JSON)."}},
      {"not an object with a good backup", "null", kGood, 1, "light",
       {"[warn] settings: settings.json does not hold settings. Trying the backup.",
        "[warn] settings.json was unreadable; restored settings.bak.json"}},
      {"damaged with a good backup", damaged, kGood, 1, "light",
       {"[warn] settings: The file is damaged (not valid JSON). Trying the backup.",
        "[warn] settings.json was unreadable; restored settings.bak.json"}},
      {"both damaged", damaged, "", 2, std::nullopt,
       {"[warn] settings: The file is damaged (not valid JSON). Trying the backup.",
        "[warn] settings backup: The file is damaged (not valid JSON)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder d;
    if (c.main) writeFile(d.settings(), *c.main);
    if (c.backup) writeFile(d.backup(), *c.backup);
    writeFile(d / "earlier.json", "{}");
    tavonel::Settings s;
    EXPECT_EQ(s.load(d.settings()), c.result);
    EXPECT_EQ(s.path, d.settings());
    if (c.theme) {
      EXPECT_EQ(s.document["theme"], *c.theme);
      // Sections are taken whole, not merged member by member.
      EXPECT_EQ(s.document["switcher"], json({{"fx", "wipe"}}));
      EXPECT_EQ(s.document["video"], json({{"fps", 50}}));
      EXPECT_EQ(s.document["accent"], "#13a58b");
    } else {
      EXPECT_EQ(s.document, tavonel::defaultSettings());
    }
    tavonel::closeLog();
    std::filesystem::remove(d.path / "logs" / "tavonel.log");
    tavonel::openLog(d.path / "logs" / "tavonel.log");
    // The start order: load, report a restored backup, import once and save.
    tavonel::Settings started;
    EXPECT_EQ(tavonel::startSettings(started, d.settings(), d / "earlier.json"), c.result);
    auto lines = logLines(d.log());
    // Every start without the import done saves once; only what load reported is compared here.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.find("imported the Electron") != std::string::npos; }),
                lines.end());
    EXPECT_EQ(lines, c.log);
  }
}

TEST(SettingsStore, SaveWritesSortedAndRefreshesTheBackupAtMostEvery12Hours) {
  DataFolder d;
  tavonel::Settings s;
  EXPECT_FALSE(s.save());
  EXPECT_TRUE(s.lastError.empty());

  s.load(d.settings());
  s.document = json{{"zeta", 1}, {"alpha", "é"}};
  ASSERT_TRUE(s.save());
  EXPECT_EQ(readFile(d.settings()), "{\n  \"alpha\": \"é\",\n  \"zeta\": 1\n}");
  EXPECT_FALSE(std::filesystem::exists(d.backup()));  // nothing to back up before the first file

  const std::string first = readFile(d.settings());
  s.document["zeta"] = 2;
  ASSERT_TRUE(s.save());
  EXPECT_EQ(readFile(d.backup()), first);
  const std::string second = readFile(d.settings());

  s.document["zeta"] = 3;
  d.age(d.backup(), std::chrono::hours(12) - std::chrono::minutes(1));
  ASSERT_TRUE(s.save());
  EXPECT_EQ(readFile(d.backup()), first);  // kept: refreshed less than 12 hours ago

  const std::string third = readFile(d.settings());
  d.age(d.backup(), std::chrono::hours(12) + std::chrono::seconds(1));
  s.document["zeta"] = 4;
  ASSERT_TRUE(s.save());
  EXPECT_EQ(readFile(d.backup()), third);
  EXPECT_NE(second, third);
  EXPECT_FALSE(std::filesystem::exists(d.path / "settings.json.tmp"));
  EXPECT_FALSE(std::filesystem::exists(d.path / "settings.bak.json.tmp"));
}

// After a start that had to fall back to the backup, the damaged file must never replace the
// backup: if the save that follows fails too, the next start still finds the operator's settings.
TEST(SettingsStore, DamagedFileNeverReplacesAGoodBackup) {
  DataFolder d;
  writeFile(d.settings(), "{\"theme\": \"li");
  writeFile(d.backup(), kGood);
  d.age(d.backup(), std::chrono::hours(30));

  tavonel::Settings s;
  ASSERT_EQ(s.load(d.settings()), 1);
  s.document["language"] = "de";
  s.document["notes"] = std::string(20000, 'n');

  // The disk refuses the write: settings.json stays as it was and the backup stays good.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 8192;  // room for the log, not for the settings
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = s.save();
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(ok);
  EXPECT_EQ(s.lastError, "The disk refused the write (is it full?).");
  EXPECT_EQ(readFile(d.backup()), kGood);
  EXPECT_NE(d.log().find("[error] settings not saved: The disk refused the write (is it full?)."), std::string::npos);

  tavonel::Settings again;
  ASSERT_EQ(again.load(d.settings()), 1);
  EXPECT_EQ(again.document["theme"], "light");

  // Once the write goes through, the file holds the settings and the good backup is still there.
  ASSERT_TRUE(s.save());
  EXPECT_EQ(readFile(d.backup()), kGood);
  EXPECT_EQ(json::parse(readFile(d.settings()))["language"], "de");
  EXPECT_EQ(tavonel::Settings().load(d.settings()), 0);
}

TEST(SettingsStore, OnlyReadableSettingsBecomeTheBackup) {
  for (const std::string content : {"[1, 2]", "", "{\"theme\": \"light\"} trailing"}) {
    SCOPED_TRACE(content);
    DataFolder d;
    writeFile(d.settings(), content);
    writeFile(d.backup(), kGood);
    d.age(d.backup(), std::chrono::hours(13));
    tavonel::Settings s;
    s.load(d.settings());
    ASSERT_TRUE(s.save());
    EXPECT_EQ(readFile(d.backup()), kGood);
    EXPECT_NE(d.log().find("[warn] settings: settings.json does not hold readable settings; settings.bak.json is kept"),
              std::string::npos);
  }
}

TEST(SettingsStore, EachUnreadableFileIsKeptUnderItsOwnName) {
  DataFolder d;
  const auto kept = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(d.path))
      if (e.path().filename().native().rfind("settings.unreadable", 0) == 0) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  writeFile(d.settings(), "{\"first\": ");
  tavonel::keepUnreadableSettings(d.settings());
  writeFile(d.settings(), "{\"second\": ");
  tavonel::keepUnreadableSettings(d.settings());
  writeFile(d.settings(), kGood);
  tavonel::keepUnreadableSettings(d.settings());
  const std::vector<std::string> names = kept();
  ASSERT_EQ(names.size(), 2u) << "a readable file is not copied";
  std::vector<std::string> texts;
  for (const std::string& n : names) {
    EXPECT_TRUE(std::regex_match(n, std::regex(R"(settings\.unreadable-\d{8}-\d{6}(-\d+)?\.json)"))) << n;
    texts.push_back(readFile(d.path / n));
    EXPECT_NE(d.log().find("[warn] settings.json could not be read; it is kept as " + n), std::string::npos) << d.log();
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"{\"first\": ", "{\"second\": "}));
}

TEST(SettingsStore, FailedSaveKeepsTheFileAndTellsWhy) {
  DataFolder d;
  tavonel::Settings s;
  s.load(d.settings());
  ASSERT_TRUE(s.save());
  const std::string before = readFile(d.settings());
  std::filesystem::create_directory(d.path / "settings.json.tmp");
  s.document["theme"] = "light";
  EXPECT_FALSE(s.save());
  EXPECT_EQ(s.lastError, "The file could not be written (is the folder read-only?).");
  EXPECT_EQ(readFile(d.settings()), before);
  EXPECT_EQ(s.document["theme"], "light");  // the change stays in memory for the next save
  std::filesystem::remove(d.path / "settings.json.tmp");
  EXPECT_TRUE(s.save());
  EXPECT_TRUE(s.lastError.empty());
}

TEST(SettingsStore, EarlierVersionImportedOnce) {
  DataFolder d;
  writeFile(d / "earlier.json", R"({"destinations": [1], "theme": "light", "project": "/x.tvn",
                                    "rememberKeys": true, "youtube": {}, "migrations": 3, "projectDirty": true,
                                    "midi": {"on": true}})");
  tavonel::Settings s;
  EXPECT_EQ(tavonel::startSettings(s, d.settings(), d / "earlier.json"), 2);
  EXPECT_EQ(s.document["theme"], "light");
  EXPECT_EQ(s.document["midi"], json({{"on", true}}));
  EXPECT_FALSE(s.document.contains("destinations"));
  EXPECT_EQ(s.document["project"], nullptr);
  EXPECT_EQ(s.document["projectDirty"], false);
  EXPECT_EQ(s.document["importedElectron"], true);
  EXPECT_EQ(json::parse(readFile(d.settings()))["importedElectron"], true);
  EXPECT_NE(d.log().find("[info] imported the Electron app's settings from " + (d / "earlier.json").string()),
            std::string::npos);

  // Done once: a later start does not import again.
  writeFile(d / "earlier.json", R"({"theme": "blue"})");
  tavonel::Settings later;
  EXPECT_EQ(tavonel::startSettings(later, d.settings(), d / "earlier.json"), 0);
  EXPECT_EQ(later.document["theme"], "light");

  for (const bool present : {false, true}) {
    SCOPED_TRACE(present);
    DataFolder e;
    if (present) writeFile(e / "earlier.json", "{oops");
    tavonel::Settings t;
    tavonel::startSettings(t, e.settings(), e / "earlier.json");
    EXPECT_EQ(t.document["importedElectron"], true);
    EXPECT_EQ(t.document["theme"], "dark");
    EXPECT_EQ(json::parse(readFile(e.settings()))["importedElectron"], true);
    EXPECT_EQ(e.log().find("Electron settings not imported: The file is damaged (not valid JSON).") != std::string::npos,
              present);
  }
}

TEST(RecentProjects, CapOrderAndSameFile) {
  json doc = tavonel::defaultSettings();
  json list = json::array({"c:/shows/a.tvn"});
  for (int i = 1; i <= 10; ++i) list.push_back("/shows/p" + std::to_string(i) + ".tvn");
  doc["recentProjects"] = list;
  tavonel::addRecentProject(doc, "C:\\Shows\\A.tvn");
  json expected = json::array({"C:\\Shows\\A.tvn"});
  for (int i = 1; i <= 9; ++i) expected.push_back("/shows/p" + std::to_string(i) + ".tvn");
  EXPECT_EQ(doc["recentProjects"], expected);

  // Opening one again moves it to the front; the list never grows past 10.
  tavonel::addRecentProject(doc, "/shows/p5.tvn");
  EXPECT_EQ(doc["recentProjects"][0], "/shows/p5.tvn");
  EXPECT_EQ(doc["recentProjects"][1], "C:\\Shows\\A.tvn");
  EXPECT_EQ(doc["recentProjects"].size(), 10u);
  EXPECT_EQ(std::count(doc["recentProjects"].begin(), doc["recentProjects"].end(), json("/shows/p5.tvn")), 1);

  doc["recentProjects"] = json::array({"/shows/A.tvn", 7, "/shows/./x/../a.tvn", nullptr});
  tavonel::addRecentProject(doc, "/shows/a.tvn");
  // Paths here tell case apart: /shows/A.tvn is another file.
  EXPECT_EQ(doc["recentProjects"], json::array({"/shows/a.tvn", "/shows/A.tvn"}));

  doc["recentProjects"] = json::array({"D:\\Shows\\Sunday.tvn", 3, "/shows/b.tvn", "d:/shows/x/../SUNDAY.tvn"});
  tavonel::removeRecentProject(doc, "D:/Shows/Sunday.tvn");
  EXPECT_EQ(doc["recentProjects"], json::array({"/shows/b.tvn"}));

  doc.erase("recentProjects");
  tavonel::addRecentProject(doc, "/a.tvn");
  EXPECT_EQ(doc["recentProjects"], json::array({"/a.tvn"}));
}

TEST(RecentProjects, SamePathResolvesLinksAndRelativePaths) {
  TempFolder t;
  std::filesystem::create_directory(t / "real");
  writeFile(t / "real" / "show.tvn", "{}");
  std::filesystem::create_directory_symlink(t / "real", t / "link");
  const std::string real = (t / "real" / "show.tvn").string();
  EXPECT_TRUE(tavonel::samePath(real, (t / "link" / "show.tvn").string()));
  EXPECT_TRUE(tavonel::samePath((t / "real" / "new.tvn").string(), (t / "link" / "." / "new.tvn").string()));
  EXPECT_FALSE(tavonel::samePath(real, (t / "real" / "Show.tvn").string()));
  EXPECT_FALSE(tavonel::samePath("\\shows\\a.tvn", "/shows/a.tvn"));
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(t.path);
  EXPECT_TRUE(tavonel::samePath("real/show.tvn", real));
  std::filesystem::current_path(cwd);
}

TEST(SettingsStore, WorkingSessionSurvivesARestart) {
  DataFolder d;
  const json setup = json::parse(R"({
    "inputs": [{"id": "in1", "kind": "url", "file": true, "url": "/media/a.mp4"}], "programIndex": 0,
    "previewIndex": -1, "switcher": {"fx": "wipe", "fxMs": 300}, "session": {"gfx": ["g1"]},
    "graphics": [{"id": "g1", "slot": 1}], "liveOnly": true})");
  tavonel::Settings s;
  s.load(d.settings());
  s.document["theme"] = "light";
  tavonel::storeWorkingSession(s.document, setup, "/shows/Sunday.tvn", true);
  ASSERT_TRUE(s.save());

  tavonel::Settings next;
  ASSERT_EQ(next.load(d.settings()), 0);
  EXPECT_EQ(next.document["project"], "/shows/Sunday.tvn");
  EXPECT_EQ(next.document["projectDirty"], true);
  EXPECT_EQ(next.document["theme"], "light");
  json expected = tavonel::defaultSessionJson();
  for (const char* key : {"inputs", "programIndex", "previewIndex", "switcher", "session", "graphics"})
    expected[key] = setup[key];
  EXPECT_EQ(tavonel::workingSessionSetup(next.document), expected);

  tavonel::storeWorkingSession(next.document, setup, "", false);
  EXPECT_EQ(next.document["project"], nullptr);
  EXPECT_EQ(next.document["projectDirty"], false);
}
