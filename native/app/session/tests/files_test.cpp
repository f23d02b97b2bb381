/*
 * Checks writing and reading JSON files on a real file system, then the conversion, folding and
 * collecting of paths. The file tests each work in their own TempFolder, arrange what is on disk,
 * run one operation and look at the bytes, permissions and leftovers. Failures arrive as
 * exceptions whose text is compared word for word, mostly through failureOf. Two tests change
 * process-wide settings, the umask and the file-size limit, and put them back before they end.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <system_error>

#include "app/session/files.h"
#include "app/shell/replace_file.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using systest::readFile;
using systest::TempFolder;
using systest::writeFile;

namespace {

// Turns a thrown std::runtime_error into its message so that a table row can compare it. Success
// gives a fixed text, which cannot be mistaken for an empty message. Exceptions of other types
// pass through and fail the test.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace

TEST(JsonFileWrite, WholeSortedIndentedUtf8AndNoTempLeft) {
  TempFolder t;
  const auto target = t / "new/folder/x.json";  // neither folder exists yet
  json v = json::object();
  v["zeta"] = 1;
  v["alpha"] = {{"b", true}, {"a", "é"}};
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \xff escape. The lone 0xFF byte is not valid UTF-8; the writer must replace it with U+FFFD
  // (EF BF BD in the expected bytes) and not throw.
  v["bad"] = std::string("a\xff" "b");
  tavonel::writeFileAtomic(target, v, 2);
  EXPECT_EQ(readFile(target),
            "{\n  \"alpha\": {\n    \"a\": \"\xC3\xA9\",\n    \"b\": true\n  },\n  \"bad\": \"a\xEF\xBF\xBD" "b\",\n"
            "  \"zeta\": 1\n}");
  EXPECT_FALSE(std::filesystem::exists(t / "new/folder/x.json.tmp"));

  // The second write goes over an existing, longer file, so any remainder of the old content would
  // show up here.
  tavonel::writeFileAtomic(target, json{{"k", 2}}, 2);
  EXPECT_EQ(readFile(target), "{\n  \"k\": 2\n}");
}

// The user's files are the owner's alone whatever the umask or an earlier copy allowed; a file written
// for others keeps what the file it replaces allowed.
TEST(JsonFileWrite, WhoMayReadTheFileWritten) {
  namespace fs = std::filesystem;
  // A fixed umask makes the expected modes independent of the environment: a file created with
  // 0666 comes out as 0666 & ~022 = 0644, the value expected for a new file for others. It also
  // means that 0600 cannot come from the umask alone.
  const mode_t umaskWas = ::umask(022);
  struct Case {
    const char* name;
    tavonel::FileAccess access;
    int before;  // -1: no file yet
    int tmpBefore;  // -1: no ".tmp" left over
    int after;
  };
  const Case cases[] = {
      {"a new file of the owner's", tavonel::FileAccess::OwnerOnly, -1, -1, 0600},
      {"an earlier copy others could read", tavonel::FileAccess::OwnerOnly, 0644, -1, 0600},
      {"a left-over .tmp others could read", tavonel::FileAccess::OwnerOnly, -1, 0666, 0600},
      {"a file for others, replaced", tavonel::FileAccess::AsBefore, 0640, -1, 0640},
      {"a new file for others", tavonel::FileAccess::AsBefore, -1, -1, 0644},
  };
  for (const Case& c : cases) {
    TempFolder t;
    const fs::path target = t / "f.json";
    if (c.before >= 0) {
      writeFile(target, "old");
      // The mode is set explicitly because the one writeFile leaves depends on the umask.
      fs::permissions(target, fs::perms(c.before));
    }
    if (c.tmpBefore >= 0) {
      // A leftover temporary file must pass on neither its content nor its wide mode to the
      // target.
      writeFile(t / "f.json.tmp", "half");
      fs::permissions(t / "f.json.tmp", fs::perms(c.tmpBefore));
    }
    // A result that converts to false means success here.
    ASSERT_FALSE(tavonel::replaceFileBytes(target, "new", false, c.access)) << c.name;
    EXPECT_EQ(readFile(target), "new") << c.name;
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(c.after)) << c.name;
  }

  // The folders written into are made for the owner alone; those that were there stay as they were.
  TempFolder t;
  // The temporary folder gets a mode other than 0700, so that "left as it was" can be told from
  // "closed to others" below.
  fs::permissions(t.path, fs::perms(0755));
  tavonel::writeFileAtomic(t / "a/b/show.json", json::object(), 2);
  EXPECT_EQ(fs::status(t / "a").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(t / "a/b").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(t.path).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(t / "a/b/show.json").permissions(), fs::perms(0600));
  // A folder of the program's own that others could enter is closed to them.
  fs::permissions(t / "a/b", fs::perms(0755));
  EXPECT_TRUE(tavonel::makeOwnerOnlyFolder(t / "a/b", true));
  EXPECT_EQ(fs::status(t / "a/b").permissions(), fs::perms(0700));
  // A data or log folder set to a folder others share is used as it is, not locked away from them.
  fs::create_directories(t / "shared");
  // 01777 is world-writable with the sticky bit, the usual mode of a shared temporary folder.
  // Compare the 0755 folder above, which the same call with the same arguments narrows to 0700.
  fs::permissions(t / "shared", fs::perms(01777));
  EXPECT_TRUE(tavonel::makeOwnerOnlyFolder(t / "shared", true));
  EXPECT_EQ(fs::status(t / "shared").permissions(), fs::perms(01777));
  writeFile(t / "file", "x");
  // A path taken by a regular file is reported with false.
  EXPECT_FALSE(tavonel::makeOwnerOnlyFolder(t / "file", true));
  ::umask(umaskWas);
}

TEST(JsonFileWrite, FailuresGiveTheirSentenceAndKeepTheOldFile) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const TempFolder&)> arrange;  // returns the target
    std::string expected;
    // When false, the test also demands that no ".tmp" entry remains. Rows with true skip that
    // check, because there the entry was put in place by the arrangement or could not be created
    // at all.
    bool tmpLeftAlone;
  };
  const std::string old = "{\"old\":true}";
  const std::vector<Case> cases = {
      {"a file where the folder should be",
       [&](const TempFolder& t) {
         writeFile(t / "plain", old);
         return t / "plain/settings.json";
       },
       "The file could not be written (is the folder read-only?).", true},
      {"a folder where the temporary file should be",
       [&](const TempFolder& t) {
         writeFile(t / "settings.json", old);
         std::filesystem::create_directory(t / "settings.json.tmp");
         return t / "settings.json";
       },
       "The file could not be written (is the folder read-only?).", true},
      {"a folder where the file should be",
       [&](const TempFolder& t) {
         // The inner folder makes the target non-empty, and the check further down proves that the
         // failed replacement did not clear it away.
         std::filesystem::create_directories(t / "settings.json/inner");
         return t / "settings.json";
       },
       "The file could not be replaced: Is a directory (os error 21)", false},
      {"a temporary file that links to the full device",
       [&](const TempFolder& t) {
         writeFile(t / "settings.json", old);
         // Opening /dev/full works but writing to it fails for lack of space. The expected
         // sentence is not the one FullDiskKeepsTheOldFile gets for a refused write, which shows
         // that the link is turned down before any data goes through it.
         std::filesystem::create_symlink("/dev/full", t / "settings.json.tmp");
         return t / "settings.json";
       },
       "The file could not be written (is the folder read-only?).", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    const auto target = c.arrange(t);
    // Recorded before the call, since only rows that start with a regular file have old content to
    // compare.
    const bool hadFile = std::filesystem::is_regular_file(target);
    EXPECT_EQ(failureOf([&] { tavonel::writeFileAtomic(target, json{{"new", 1}}, 2); }), c.expected);
    if (hadFile) {
      EXPECT_EQ(readFile(target), old);
    }
    if (std::filesystem::is_directory(target)) {
      EXPECT_TRUE(std::filesystem::exists(target / "inner"));
    }
    auto tmp = target;
    tmp += ".tmp";
    if (!c.tmpLeftAlone) {
      // symlink_status looks at the entry itself, so even a link that points nowhere would count
      // as a leftover.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp)));
    }
  }
}

// If the link were followed, the write would land in victim.txt. The refusal has to come before
// the file is opened for truncation, or the victim would already be empty.
TEST(JsonFileWrite, TemporaryLinkIsNeverFollowed) {
  TempFolder t;
  writeFile(t / "victim.txt", "precious");
  std::filesystem::create_symlink(t / "victim.txt", t / "show.tvn.tmp");
  EXPECT_EQ(failureOf([&] { tavonel::writeFileAtomic(t / "show.tvn", json::object(), 2); }),
            "The file could not be written (is the folder read-only?).");
  EXPECT_EQ(readFile(t / "victim.txt"), "precious");
}

// Exceeding the limit raises SIGXFSZ, which ends the process by default; once it is ignored, the
// write returns an error that the code can report. The value of 10000 characters is far beyond the
// 100 bytes allowed.
TEST(JsonFileWrite, FullDiskKeepsTheOldFile) {
  TempFolder t;
  const auto target = t / "settings.json";
  writeFile(target, "{\"old\":true}");
  // The file-size limit makes the kernel refuse the write the way a full disk does.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, because an unprivileged process could
  // not raise it again afterwards.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string failure =
      failureOf([&] { tavonel::writeFileAtomic(target, json{{"big", std::string(10000, 'x')}}, 2); });
  // The limit covers the whole process, so it is lifted before any check can return or report.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(failure, "The disk refused the write (is it full?).");
  EXPECT_EQ(readFile(target), "{\"old\":true}");
  // The next successful write reuses the temporary file left behind.
  tavonel::writeFileAtomic(target, json{{"k", 1}}, 2);
  EXPECT_EQ(readFile(target), "{\n  \"k\": 1\n}");
}

// Reading is stricter than writing: an invalid UTF-8 byte is refused here, while the writer
// replaces it. A leading byte-order mark is skipped, but what follows must still be one complete
// JSON value with nothing except white space around it.
TEST(JsonFileRead, ContentTable) {
  const std::string opened = "The file could not be opened.";
  const std::string damaged = "The file is damaged (not valid JSON).";
  struct Case {
    const char* name;
    std::string content;
    // This field decides which branch checks the row; the value column is ignored for rows that
    // fail.
    std::string failure;  // empty when it reads
    json value;
  };
  const std::vector<Case> cases = {
      {"empty", "", damaged, {}},
      {"only the byte-order mark", "\xEF\xBB\xBF", damaged, {}},
      {"mark and empty object", "\xEF\xBB\xBF{}", "", json::object()},
      {"white space around", " \n[1, 2]\t\n", "", json{1, 2}},
      {"text after the value", "{} x", damaged, {}},
      {"a comment after the value", "{} // note", damaged, {}},
      {"a comment inside", "{/* note */}", damaged, {}},
      {"cut short", "{\"a\": [1, 2", damaged, {}},
      {"invalid UTF-8 in a string", "{\"a\": \"\xff\"}", damaged, {}},
      {"UTF-8 text", "{\"name\": \"caf\xC3\xA9\"}", "", json{{"name", "caf\xC3\xA9"}}},
  };
  TempFolder t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(t / "f.json", c.content);
    json got;
    const std::string failure = failureOf([&] { got = tavonel::readJsonFile(t / "f.json"); });
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "(no failure)");
      EXPECT_EQ(got, c.value);
    } else {
      EXPECT_EQ(failure, c.failure);
    }
  }
  EXPECT_EQ(failureOf([&] { tavonel::readJsonFile(t / "missing.json"); }), opened);
  // A folder can exist under the name and still has to give the same sentence as a missing file.
  std::filesystem::create_directory(t / "folder.json");
  EXPECT_EQ(failureOf([&] { tavonel::readJsonFile(t / "folder.json"); }), opened);
}

TEST(Utf8Paths, RoundTripAndInvalidText) {
  // Separators come back exactly as given, including a mix of both kinds, so the conversion must
  // not normalise them.
  for (const std::string text : {"C:\\Shows\\Sunday.tvn", "/home/op/caf\xC3\xA9/show.tvn", "a/b\\c", ""}) {
    EXPECT_EQ(tavonel::pathToUtf8(tavonel::pathFromUtf8(text)), text);
  }
  EXPECT_TRUE(tavonel::pathFromUtf8("").empty());
  EXPECT_THROW(tavonel::pathFromUtf8("bad\xff"), std::system_error);
  EXPECT_THROW(tavonel::pathFromUtf8("\xED\xA0\x80"), std::system_error);  // a lone surrogate
  // 0xC3 starts a two-byte sequence whose second byte is missing, so the check applies in this
  // direction too.
  EXPECT_THROW(tavonel::pathToUtf8(std::filesystem::path("bad\xC3")), std::system_error);
}

// Paths with a drive letter or a leading double backslash get lower-case ASCII letters and
// backslashes, so two spellings of one Windows file share a key. Other paths stay untouched, since
// case can tell files apart there.
TEST(Utf8Paths, KeysFoldWindowsFormOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"D:/Media/Intro.MP4", "d:\\media\\intro.mp4"},
      {"C:\\A.mp4", "c:\\a.mp4"},
      {"\\\\Server\\Share\\X.mov", "\\\\server\\share\\x.mov"},
      {"/media/Intro.MP4", "/media/Intro.MP4"},
      {"clips/A.mp4", "clips/A.mp4"},
      {"\xC3\x89t\xC3\xA9.mp4", "\xC3\x89t\xC3\xA9.mp4"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(tavonel::pathKey(text), key) << text;
}

// An accepted path comes back unchanged, without the folding pathKey does. A bare drive, a bare
// root, a relative path and a value that is not a string all give an empty string.
TEST(DocumentPaths, AbsolutePathsInEitherForm) {
  const std::pair<nlohmann::json, std::string> cases[] = {
      {"/media/a.mp4", "/media/a.mp4"},
      {"C:\\clips\\a.mp4", "C:\\clips\\a.mp4"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"C:", ""},
      {"clips/a.mp4", ""},
      {"/", ""},
      {42, ""},
      {nullptr, ""},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(tavonel::absolutePathOf(value), want) << value.dump();
}

TEST(DocumentPaths, DeepWalkStopsSixLevelsBelowTheRoot) {
  // {"path"} wrapped in n arrays stands n levels below the root.
  auto nested = [](int levels) {
    nlohmann::json v = {{"path", "/deep/" + std::to_string(levels) + ".png"}, {"other", {{"path", "rel.png"}}}};
    for (int i = 0; i < levels; ++i) v = nlohmann::json::array({v});
    return v;
  };
  std::set<std::string> paths;
  // The three calls add to the same set. The path at level 6 is taken and the one at level 7 is
  // not, which pins the limit from both sides.
  tavonel::collectPathsDeep(paths, nested(6));
  tavonel::collectPathsDeep(paths, nested(7));
  tavonel::collectPathsDeep(paths, {{"path", "/top.png"}, {"list", {{{"path", "/in-list.png"}}}}});
  EXPECT_EQ(paths, (std::set<std::string>{"/deep/6.png", "/top.png", "/in-list.png"}));
}
