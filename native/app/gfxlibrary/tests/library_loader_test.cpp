/*
 * Checks the folder search, the background load and the import against real files in a temporary
 * folder, a real log file and the notices in an AppState. A load is driven by hand in three steps:
 * loadLibrary starts the job, job.wait() lets it finish without consuming it, and a second
 * loadLibrary collects the result. Where timing matters, the loader's scan is replaced by a lambda
 * that waits on a gate the test opens, so "while the job runs" is a fixed state and not a race.
 */
#include "app/gfxlibrary/library_loader.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/models/graphics/tests/designer_title.h"
#include "app/session/app_state.h"
#include "app/shell/log.h"
#include "sys/lines.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"
#include "app/shell/tests/occurrences.h"

namespace tavonel::gfxlibrary {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string title(const std::string& body) { return graphics::fixtures::designerTitle(body); }

// Gives each test its own folder, log and AppState, so counts of log lines and notices start from
// zero.
class LibraryLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    openLog(dir / "test.log");
  }
  // Runs before the fixture's members are destroyed, so the log is closed while its folder object
  // still exists.
  void TearDown() override { closeLog(); }
  fs::path write(const fs::path& rel, const std::string& bytes) { return folder.write(rel.string(), bytes); }
  // Reads the file afresh on each call; a string kept from an earlier call lacks the lines written
  // since.
  std::string log() { return systest::readFile(dir / "test.log"); }
  std::vector<std::string> noticeTitles() {
    std::vector<std::string> t;
    for (const Notice& n : app.notices) t.push_back(n.title);
    return t;
  }
  // Must stay above `dir`, which is initialised from it: members are built in the order of their
  // declaration.
  systest::TempFolder folder{"tv-gfxlib"};
  fs::path dir = folder.path;
  AppState app;
};

TEST_F(LibraryLoad, TheBuiltInFolderIsFoundByWalkingUp) {
  write("a/assets/templates/README.md", "");
  fs::create_directories(dir / "a/b/c");
  // The search starts in a/b/c and finds nothing there or in a/b, so the match comes from two
  // levels up.
  EXPECT_EQ(findBuiltinTemplatesFolder((dir / "a/b/c").string()), (dir / "a/assets/templates").string());
  write("a/b/templates/README.md", "");
  // Both folders now qualify, and the nearer one wins.
  EXPECT_EQ(findBuiltinTemplatesFolder((dir / "a/b/c").string()), (dir / "a/b/templates").string());
  write("a/b/c/templates/other.json", "");  // no README.md: not the folder
  EXPECT_EQ(findBuiltinTemplatesFolder((dir / "a/b/c").string()), (dir / "a/b/templates").string());
  write("x/assets/templates/other.json", "");
  fs::create_directories(dir / "x/y");
  // Nothing under x qualifies, but the walk goes on above the temporary folder up to the root,
  // where the machine may have a templates folder of its own. The test can therefore only demand
  // that no folder inside `dir` is returned.
  const std::string none = findBuiltinTemplatesFolder((dir / "x/y").string());
  EXPECT_TRUE(none.empty() || !fs::path(none).string().starts_with(dir.string())) << none;
}

// The build puts the shipped templates beside the programs: a build folder taken anywhere on disk,
// away from the checkout, still lists them.
TEST_F(LibraryLoad, TheBuiltProgramsCarryTheShippedTemplates) {
  const char* shipped = std::getenv("TAVONEL_TEMPLATE_ASSETS");
  ASSERT_TRUE(shipped && *shipped) << "the checkout's templates folder is not named";
  const fs::path elsewhere = dir / "moved" / "bin";
  fs::create_directories(elsewhere);
  // Copies only the assets, as the search needs no program file, just a folder to start from.
  fs::copy(fs::path(sys::exeFolder()) / "assets", elsewhere / "assets", fs::copy_options::recursive);
  const std::string found = findBuiltinTemplatesFolder(elsewhere.string());
  ASSERT_EQ(found, (elsewhere / "assets" / "templates").string());

  std::set<std::string> want, got, categories;
  for (const auto& e : fs::directory_iterator(shipped))
    if (e.path().extension() == ".json") want.insert(e.path().filename().string());
  for (const json& entry : graphics::scanGraphicsLibrary({{"builtin", found}})) {
    // Entries without a file cannot be matched to a shipped file, so they stay out of the
    // comparison.
    if (!entry.contains("file")) continue;
    got.insert(entry.value("file", ""));
    categories.insert(entry.value("category", ""));
  }
  // Without this check an empty shipped folder and an empty scan would compare equal and pass.
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(got, want);
  EXPECT_TRUE(categories.count("Lower thirds") && categories.count("Titles"));
}

TEST_F(LibraryLoad, AskingEveryFrameChangesNothingUntilTheJobEndsAndThenFillsTheListOnce) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::vector<std::vector<graphics::LibraryRoot>> scans;
  // Declared after the gate and `scans`, so it is destroyed before them. The destructor of a
  // future from std::async waits for its job, and the job's lambda still uses `scans` by
  // reference.
  LibraryLoader loader;
  loader.scan = [&, gate](const std::vector<graphics::LibraryRoot>& roots, const graphics::TitleDecrypt&) {
    scans.push_back(roots);
    gate.wait();
    // Five entries, of which three count as usable: a has no error, b has false, and c has a
    // string, which is not a boolean true. d is unreadable and the last is no object, yet both
    // stay in the list, hence the size 5 and the "3 templates" below.
    return json::array({{{"id", "builtin:a"}},
                        {{"id", "builtin:b"}, {"error", false}},
                        {{"id", "builtin:c"}, {"error", "yes"}},
                        {{"id", "user:d"}, {"error", true}},
                        "not an entry"});
  };
  const LibraryFolders folders{"/shipped/templates", "/data/templates"};
  // The first call starts the job; the other nineteen find it unfinished and return without
  // touching the list or the log.
  for (int frame = 0; frame < 20; ++frame) loadLibrary(loader, app, folders, false);
  EXPECT_TRUE(app.graphicsLibrary.is_null());
  EXPECT_EQ(log().find("graphics library:"), std::string::npos);

  release.set_value();
  // wait() leaves the future valid, so the next loadLibrary still has a result to collect. It also
  // makes the job's writes to `scans` visible to this thread.
  loader.job.wait();
  loadLibrary(loader, app, folders, false);
  ASSERT_TRUE(app.graphicsLibrary.is_array());
  EXPECT_EQ(app.graphicsLibrary.size(), 5u);
  ASSERT_EQ(scans.size(), 1u) << "one job however often it is asked for";
  EXPECT_EQ(scans[0], (std::vector<graphics::LibraryRoot>{{"builtin", "/shipped/templates"}, {"user", "/data/templates"}}));
  EXPECT_NE(log().find("[info] graphics library: 3 templates from /shipped/templates\n"), std::string::npos) << log();
  EXPECT_TRUE(app.notices.empty()) << "a load says nothing on screen";
  EXPECT_FALSE(loader.job.valid()) << "the finished job is consumed";

  // A reload empties the list first and tells how many came back.
  loadLibrary(loader, app, folders, true);
  EXPECT_TRUE(app.graphicsLibrary.is_null());
  loader.job.wait();
  // Collected by a plain load, yet the notice appears, because the loader remembers that a reload
  // started the job. The gate is already open, so this second scan does not wait.
  loadLibrary(loader, app, folders, false);
  EXPECT_EQ(noticeTitles(), std::vector<std::string>{"3 templates loaded"});
  EXPECT_EQ(app.notices[0].level, 1);
  EXPECT_EQ(app.notices[0].seconds, 3);
}

// Files the scan cannot read are kept as entries that say so, and each is named in the log with its
// reason, once, however often the library is loaded again.
TEST_F(LibraryLoad, EachUnreadableTemplateIsNamedOnceInTheLog) {
  write("user/good.json", R"({"name":"Good","layers":[]})");
  const fs::path broken = write("user/broken.json", "{ not json");
  write("builtin/README.md", "");
  // Lies in a subfolder, so the log line expected below also needs the scan to descend and the
  // entry's file to carry the path below its root.
  const fs::path stranger = write("builtin/sub/title.tvnt", "not a title");
  LibraryLoader loader;
  const LibraryFolders folders{(dir / "builtin").string(), (dir / "user").string()};
  // One load and two reloads scan the same two broken files three times. The collecting call
  // passes false, since true after the plain load would start one more scan.
  for (bool reload : {false, true, true}) {
    loadLibrary(loader, app, folders, reload);
    loader.job.wait();
    loadLibrary(loader, app, folders, false);
  }
  ASSERT_TRUE(app.graphicsLibrary.is_array());
  const std::string text = log();
  auto count = [&](const std::string& what) { return shelltest::occurrences(text, what); };
  // One line out of three scans, because the set of told files lives in the loader and outlasts
  // each job.
  EXPECT_EQ(count("graphics library: " + broken.string() + " could not be read: "), 1u) << text;
  EXPECT_EQ(count("graphics library: " + stranger.string() + " could not be read: "), 1u) << text;
  EXPECT_EQ(count("good.json"), 0u) << text;
}

// A templates folder that cannot be read is said in the log and in a notice, once, and is no entry of
// the library; the other folder's templates load as ever. The folder is really unreadable: the load
// runs as a user without the right to read it (a child process that gives up root, when the test has it).
TEST_F(LibraryLoad, AnUnreadableTemplatesFolderIsToldInTheLogAndANotice) {
  write("builtin/README.md", "");
  write("builtin/Lower.json", R"({"name":"Lower","layers":[]})");
  write("user/Mine.json", R"({"name":"Mine","layers":[]})");
  const fs::path user = dir / "user";
  // Root reads a folder whatever its mode. As root the user folder is therefore set to 0700 and
  // read by a child under another id; otherwise mode 0 shuts out the owner itself. The built-in
  // folder is opened to others so that the child can still load from it.
  const bool root = ::geteuid() == 0;
  ::chmod(dir.c_str(), 0755);
  ::chmod((dir / "builtin").c_str(), 0755);
  ::chmod((dir / "builtin" / "Lower.json").c_str(), 0644);
  ::chmod((dir / "builtin" / "README.md").c_str(), 0644);
  ::chmod(user.c_str(), root ? 0700 : 0);
  const LibraryFolders folders{(dir / "builtin").string(), user.string()};

  // A child has its own copy of memory, so neither its AppState nor a failed expectation in it
  // would reach this process. It sends the library and notices back through the pipe as JSON, and
  // the checks run in the parent.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    // The groups go first and the user id last: once the user id is given up, the process no
    // longer has the right to change its groups. Exit code 3 tells this failure from a short
    // write, which gives 4.
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    AppState here;
    LibraryLoader loader;
    // The reload in the second round meets the same unreadable folder again and must not repeat
    // the warning or the notice.
    for (bool reload : {false, true}) {
      loadLibrary(loader, here, folders, reload);
      loader.job.wait();
      loadLibrary(loader, here, folders, false);
    }
    json notices = json::array();
    for (const Notice& n : here.notices) notices.push_back({{"id", n.id}, {"level", n.level}, {"title", n.title}, {"body", n.body}});
    const std::string text = json{{"library", here.graphicsLibrary}, {"notices", notices}}.dump();
    const bool whole = sys::writeAll(out[1], text.data(), text.size());
    ::_exit(whole ? 0 : 4);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // The pipe is emptied before waitpid, as a child with more text than the pipe holds would block
  // in its write and never exit. The loop ends at end of file, which comes only because the parent
  // closed its own write end above.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(user.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // With exceptions turned off, broken text gives a discarded value, which is no object, so the
  // next line fails with the text shown.
  const json got = json::parse(text, nullptr, false);
  ASSERT_TRUE(got.is_object()) << text;

  // Only Lower is left: the entry that reports the unreadable folder is taken out before the list
  // is published.
  ASSERT_EQ(got["library"].size(), 1u) << got.dump();
  EXPECT_EQ(got["library"][0]["name"], "Lower");
  const std::string reason = "The folder could not be read (Permission denied).";
  ASSERT_EQ(got["notices"].size(), 2u) << got.dump() << " (the folder once, and the reload's count)";
  EXPECT_EQ(got["notices"][0]["title"], "A templates folder could not be read");
  EXPECT_EQ(got["notices"][0]["body"],
            user.string() + ": " + reason + " Its templates are left out of the library until it can be read.");
  EXPECT_EQ(got["notices"][0]["level"], 2);
  // The reload's notice has a single wording, so one template also reads "templates".
  EXPECT_EQ(got["notices"][1]["title"], "1 templates loaded");
  // The child's warning is looked for in the log this process reads, once for its two scans.
  EXPECT_EQ(shelltest::occurrences(log(), "[warn] graphics library: " + user.string() + ": " + reason + "\n"), 1u) << log();
}

// The job's task reads both folders with the real scan, built-in first, and hands encrypted
// containers to the decryption it holds: a container that one opens is a template like any other.
TEST_F(LibraryLoad, TheScanTaskReadsBothFoldersAndOpensContainersThroughItsDecryption) {
  write("builtin/Lower.tvnt", title(R"({"name":"Lower","layers":[]})"));
  const std::string container = "TVNT1" + std::string(40, '\x5a');
  write("user/Locked.tavo", container);
  const LibraryFolders folders{(dir / "builtin").string(), (dir / "user").string()};

  // Takes the real scan from a temporary loader, and the task is then called directly on this
  // thread, so no job or waiting is involved.
  ScanLibraryTask task = scanLibraryTask(folders, LibraryLoader().scan);
  std::string plain = "untouched";
  EXPECT_FALSE(task.decrypt(container, plain)) << "this build cannot open a container";
  EXPECT_EQ(plain, "untouched") << "a failed decryption leaves the output alone";
  json lib = task();
  ASSERT_EQ(lib.size(), 2u) << lib.dump();
  EXPECT_EQ(lib[0]["id"], "builtin:Lower.tvnt");
  EXPECT_EQ(lib[1]["id"], "user:Locked.tavo");
  // A container that does not open is kept as an entry with an error, so the library can still
  // list it.
  EXPECT_EQ(lib[1]["error"], true);

  std::vector<std::string> seen;
  // Stands in for a decryption that succeeds and records what it is given. Lower.tvnt is scanned
  // in the same run, so a single recorded container shows that a Designer title does not pass
  // through here.
  task.decrypt = [&seen](std::string_view bytes, std::string& out) {
    seen.emplace_back(bytes);
    out = R"({"name":"Opened","layers":[]})";
    return true;
  };
  lib = task();
  ASSERT_EQ(lib.size(), 2u) << lib.dump();
  EXPECT_EQ(seen, std::vector<std::string>{container}) << "only the container goes through the decryption";
  EXPECT_EQ(lib[1]["name"], "Opened") << lib.dump();
  EXPECT_FALSE(lib[1].contains("error"));
}

TEST_F(LibraryLoad, AReloadAskedForWhileAJobRunsIsStartedWhenItEnds) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  int scans = 0;
  LibraryLoader loader;
  loader.scan = [&, gate](const std::vector<graphics::LibraryRoot>&, const graphics::TitleDecrypt&) {
    // A plain int is enough, since the loader starts the second job only after it has collected
    // the first. Only the first scan waits at the gate.
    const int n = ++scans;
    if (n == 1) gate.wait();
    return json::array({{{"id", "scan" + std::to_string(n)}}});
  };
  const LibraryFolders folders{"", dir.string()};
  loadLibrary(loader, app, folders, false);
  // The job is held at the gate, so this call can only set reloadAfter; the list and the job stay
  // as they are.
  loadLibrary(loader, app, folders, true);  // an import finished while the first scan ran
  release.set_value();
  loader.job.wait();
  // Does two things in one call: it publishes the result of scan 1 and then starts the kept
  // reload, which sets the list back to null. That is why null is expected next and not scan1.
  loadLibrary(loader, app, folders, false);
  EXPECT_TRUE(app.graphicsLibrary.is_null()) << "the reload started at once, emptying the stale list";
  ASSERT_TRUE(loader.job.valid());
  loader.job.wait();
  loadLibrary(loader, app, folders, false);
  EXPECT_EQ(app.graphicsLibrary, json::array({{{"id", "scan2"}}}));
  // One notice for two jobs: the first was a plain load and says nothing on screen.
  EXPECT_EQ(noticeTitles(), std::vector<std::string>{"1 templates loaded"});
  EXPECT_NE(log().find("graphics library: 1 templates from \n"), std::string::npos) << "no built-in folder";
}

TEST_F(LibraryLoad, ImportTakesTitlesRefusesTheRestAndReloadsTheLibrary) {
  const std::string user = (dir / "data/templates").string();
  const fs::path good = write("in/Lower.TVNT", title(R"({"name":"Lower","layers":[]})"));
  const fs::path bad = write("in/notes.txt", "hello");
  std::vector<std::string> scanned;
  LibraryLoader loader;
  loader.scan = [&scanned](const std::vector<graphics::LibraryRoot>& roots, const graphics::TitleDecrypt&) {
    // roots[1] is the user's folder, as the task passes the built-in one first. Listing it from
    // inside the job shows what was on disk when the reload scanned.
    for (const auto& f : fs::directory_iterator(roots[1].second)) scanned.push_back(f.path().filename().string());
    return json::array();
  };
  app.graphicsLibrary = json::array({{{"id", "user:stale.json"}}});
  // The empty path in the middle is dropped before counting, so three paths give one imported and
  // one refused.
  const ImportResult r = importAndReload(loader, {good.string(), "", bad.string()}, app, {"", user});
  EXPECT_EQ(r.imported, 1);
  EXPECT_EQ(r.refused, 1);
  EXPECT_TRUE(fs::exists(fs::path(user) / "Lower.TVNT")) << "a title written in capitals is a title";
  EXPECT_TRUE(app.graphicsLibrary.is_null()) << "the library reloads at once";
  ASSERT_TRUE(loader.job.valid());
  loader.job.wait();
  // Also shows that no ".tmp" file is left beside the copy.
  EXPECT_EQ(scanned, std::vector<std::string>{"Lower.TVNT"}) << "the reload scans after the copy";
  EXPECT_EQ(noticeTitles(), (std::vector<std::string>{
                                "1 file is not a Tavonel template (.tavo) or Designer title (.tvnt) and was not imported",
                                "Imported 1 template"}));
  EXPECT_EQ(app.notices[0].level, 2);
  EXPECT_EQ(app.notices[0].seconds, 6);
  EXPECT_EQ(app.notices[1].level, 1);
  EXPECT_EQ(app.notices[1].seconds, 4);
  EXPECT_NE(log().find("graphics library: imported 1, refused 1\n"), std::string::npos);
  EXPECT_EQ(log().find("notes.txt refused"), std::string::npos) << "a file of another kind is refused quietly";

  // The same name again is kept beside the first, never over it.
  write("in/Lower.TVNT", title(R"({"name":"Lower, edited","layers":[]})"));
  EXPECT_EQ(importTemplates({good.string()}, user, app).imported, 1);
  EXPECT_TRUE(fs::exists(fs::path(user) / "Lower (2).TVNT"));
  std::ifstream first(fs::path(user) / "Lower.TVNT");
  // The closing quote decides: the edited title holds "Lower, edited", in which "Lower" followed
  // at once by a quote does not occur, so a match means the first file kept its text.
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(first), {}).find("\"Lower\""), std::string::npos);
}

TEST_F(LibraryLoad, ImportRefusesWhatCannotBeATemplate) {
  const std::string user = (dir / "data/templates").string();
  // 5 + 600 * 1024 = 614405 bytes, above the limit of 524288, so it is refused by size and never
  // looked at as a container. The next file has 512005 bytes, passes the limit and is recognised
  // as encrypted.
  const fs::path big = write("in/big.tavo", "TVNT1" + std::string(600 * 1024, 'x'));
  const fs::path container = write("in/small.tavo", "TVNT1" + std::string(500 * 1024, 'x'));
  const fs::path broken = write("in/broken.tvnt", title("{not json"));
  LibraryLoader loader;
  // The last two paths have no usable file behind them: the first has ".." as its file name and is
  // stopped by the name check, the second does not exist and fails when it is read as a title.
  const ImportResult r = importAndReload(loader, {big.string(), container.string(), broken.string(),
                                                  (dir / "..").string(), (dir / "in" / "absent.tvnt").string()},
                                         app, {"", user});
  EXPECT_EQ(r.imported, 0);
  // Five refused, one of them encrypted, leaves four for the first notice.
  EXPECT_EQ(r.refused, 5);
  EXPECT_EQ(r.encrypted, 1) << "the container within the size limit that does not open";
  EXPECT_FALSE(loader.job.valid()) << "nothing imported: no reload";
  EXPECT_EQ(noticeTitles(), (std::vector<std::string>{
                                "4 files are not a Tavonel template (.tavo) or Designer title (.tvnt) and were not imported",
                                "1 file is an encrypted title file (.tavo): encrypted title files cannot be opened by "
                                "this build, so it was not imported"}));
  const std::string l = log();
  // A refused .tavo sets no reason, so it is counted but gets no log line of its own.
  EXPECT_EQ(l.find("big.tavo refused"), std::string::npos);
  EXPECT_NE(l.find("graphics library: broken.tvnt refused: The file is not a template: it is not valid JSON.\n"),
            std::string::npos)
      << l;
  EXPECT_NE(l.find("graphics library: .. refused: its name cannot be used for a file in the templates folder\n"),
            std::string::npos)
      << l;
  EXPECT_NE(l.find("graphics library: absent.tvnt refused: The file could not be read.\n"), std::string::npos) << l;
  // The folder is created before the files are looked at, so it exists although nothing was
  // imported; is_empty would throw on a missing one.
  EXPECT_TRUE(fs::is_empty(user));
  EXPECT_EQ(importTemplates({}, user, app).refused, 0);
}

TEST_F(LibraryLoad, EncryptedTitleFilesAreToldApartFromFilesThatAreNoTemplate) {
  const std::string user = (dir / "data/templates").string();
  const std::string container = "TVNT1" + std::string(64, 'x');
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> notices;
  };
  // The second case gives 3 refused - 2 encrypted = 1 other file, and "b.TAVO" shows that case
  // does not matter. In the third, five bytes alone are no container, and container bytes named
  // .tvnt are read as a Designer title, so neither counts as encrypted.
  const Case cases[] = {
      {{{"a.tavo", container}},
       {"1 file is an encrypted title file (.tavo): encrypted title files cannot be opened by this build, so it "
        "was not imported"}},
      {{{"a.tavo", container}, {"b.TAVO", container}, {"logo.tavo", "TVLOGO1\n{}"}},
       {"1 file is not a Tavonel template (.tavo) or Designer title (.tvnt) and was not imported",
        "2 files are encrypted title files (.tavo): encrypted title files cannot be opened by this build, so they "
        "were not imported"}},
      {{{"short.tavo", "TVNT1"}, {"a.tvnt", container}},
       {"2 files are not a Tavonel template (.tavo) or Designer title (.tvnt) and were not imported"}},
  };
  for (const Case& c : cases) {
    // The cases share one AppState, so notices of the case before would otherwise be compared too.
    app.notices.clear();
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : c.files) paths.push_back(write("enc/" + name, bytes).string());
    const ImportResult r = importTemplates(paths, user, app);
    EXPECT_EQ(r.imported, 0);
    // Encrypted files are part of this number, so it equals the number of files in each case.
    EXPECT_EQ(r.refused, static_cast<int>(c.files.size()));
    EXPECT_EQ(noticeTitles(), c.notices) << c.files[0].first;
  }
}

}  // namespace
}  // namespace tavonel::gfxlibrary
