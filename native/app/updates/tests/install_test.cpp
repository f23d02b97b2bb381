// Installing: the checked package unpacked into its versioned folder at the exit, the "current" link
// moved at the next start with the version before kept, the result read back, and packages that
// changed or would reach outside their folder refused with nothing unpacked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "app/net/service.h"
#include "app/net/tests/local_server.h"
#include "app/updates/files.h"
#include "app/updates/install.h"
#include "app/updates/tests/fake_release.h"
#include "app/updates/updater.h"
#include "sys/tests/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavonel::updates {
namespace {

using net::test::Answer;
using net::test::LocalServer;
using net::test::Seen;

// Holds what one install test shares: a data folder, a local server for the package bytes, and the
// collected log. Each test makes its own updaters as locals, so they are gone before the server
// and the log string that their callbacks use.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::testKey().publicKey.empty());
    // The updater has to accept packages signed with the run's own key, so the path is set before
    // a test configures one.
    setenv("TAVONEL_UPDATE_TEST_KEY", test::testKey().publicKey.c_str(), 1);
    fs::create_directories(dir / "data");
    data = dir / "data";
  }

  // An updater of `running` whose package for `version` (with `files`) is fetched and ready.
  void ready(Updater& u, const std::string& version, const std::map<std::string, std::string>& files,
             const std::string& running = "3.0.2") {
    package = test::makePackage(dir, files);
    // The handler keeps its own copy of the bytes, so it does not depend on the package member,
    // which the next call replaces.
    host = std::make_unique<LocalServer>([p = package.bytes](const Seen&) { return Answer{200, p}; });
    const json answer = test::releaseAnswer(version, host->base() + "/pkg", package);
    // The last callback answers the release check directly, without a request; the package itself
    // is still downloaded from the local server through the address in the answer.
    u.configure(data, running, true, [this](const std::string& l) { lines += l + "\n"; },
                [answer](const std::string&) {
                  net::ServiceResult r;
                  r.ok = true;
                  r.json = answer;
                  return r;
                });
    u.startCheck(true);
    // Waits up to 3000 * 10 ms = 30 s for the check and download, and stops early on an error so
    // that the assertion below can print its reason.
    for (int i = 0; i < 3000 && u.status().state != "ready" && u.status().state != "error"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(u.status().state, "ready") << u.status().error;
  }

  // Members are destroyed in reverse order, so the server stops before the folder is removed. The
  // folder also has to come before dir, which is initialised from its path.
  systest::TempFolder folder{"tavonel-install"};
  fs::path dir = folder.path, data;
  test::Package package;
  std::unique_ptr<LocalServer> host;
  std::string lines;
};

TEST_F(InstallTest, UnpackedAtTheExitSwitchedAtTheNextStartAndReadBack) {
  {
    Updater u;
    ready(u, "3.1.0", {{"bin/tavonel", "program 3.1.0"}, {"bin/run", "->tavonel"}});
    ASSERT_TRUE(u.installOnExit());
    // The first argument asks for a relaunch: with false relaunchAsked stays false, while the
    // rollback test passes true and sees it set.
    ASSERT_TRUE(u.install(false, false));
    EXPECT_EQ(u.status().state, "installing");
    EXPECT_FALSE(u.relaunchAsked());
  }
  EXPECT_EQ(systest::readFile(data / "versions" / "3.1.0" / "bin" / "tavonel"), "program 3.1.0");
  EXPECT_TRUE(fs::is_symlink(data / "versions" / "3.1.0" / "bin" / "run"));
  EXPECT_FALSE(fs::exists(data / "versions" / "current"));  // nothing moves while the program runs

  // Stands for the next start of the program. The call uses up switch.json, which is why a second
  // call further down has nothing to report.
  const std::vector<std::string> said = switchAtStart(data);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "[update] version 3.1.0 is current");
  EXPECT_EQ(fs::read_symlink(data / "versions" / "current"), "3.1.0");
  EXPECT_EQ(systest::readFile(data / "versions" / "current" / "bin" / "tavonel"), "program 3.1.0");
  EXPECT_FALSE(fs::exists(data / "updates" / "switch.json"));
  const json result = readJsonFile(data / "updates" / "install-result.json");
  EXPECT_EQ(result["version"], "3.1.0");
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_TRUE(result["error"].is_null());
  // Compares the raw text because nlohmann::json sorts its keys, so the parsed value could not
  // show that "version" is written first and "started" second. A match at position 0 means the
  // file begins this way.
  EXPECT_EQ(systest::readFile(data / "updates" / "install-result.json").rfind("{\"version\":\"3.1.0\",\"started\":", 0), 0u);
  EXPECT_TRUE(switchAtStart(data).empty());  // once

  // Started again by a program that is still 3.0.2 (not through the link): the text says so.
  Updater old;
  old.configure(data, "3.0.2", true, [this](const std::string& l) { lines += l + "\n"; });
  old.checkLastInstall();
  // Exit code 0 alone does not count as success: the pending version is 3.1.0 but the running one
  // is 3.0.2, so the install is reported as failed.
  EXPECT_EQ(old.status().lastInstallFailure, "Installation ended with code 0 and Tavonel 3.0.2 is still installed.");
  EXPECT_FALSE(old.installOnExit());
  // Started as 3.1.0: the update is in and its folder goes.
  Updater fresh;
  fresh.configure(data, "3.1.0", true, {});
  fresh.checkLastInstall();
  EXPECT_EQ(fresh.status().lastInstallFailure, "");
  // Success is judged by the running version matching the installed one. The updates folder is
  // then cleared, while the unpacked version stays because it is the program now in use.
  EXPECT_FALSE(fs::exists(data / "updates"));
  EXPECT_TRUE(fs::exists(data / "versions" / "3.1.0"));
}

// Three updates in a row are needed to see a version dropped: the third switch makes 3.3.0 current
// and 3.2.0 previous, and leaves 3.1.0 with no link, so its folder goes.
TEST_F(InstallTest, TheVersionBeforeIsKeptForOneRollback) {
  for (const char* v : {"3.1.0", "3.2.0", "3.3.0"}) {
    Updater u;
    ready(u, v, {{"bin/tavonel", std::string("program ") + v}});
    ASSERT_TRUE(u.install(true, false));
    EXPECT_TRUE(u.relaunchAsked());
    switchAtStart(data);
    // Takes the place of the cleanup that checkLastInstall does after a good install, so each
    // round starts without the last one's package and result.
    fs::remove_all(data / "updates");
  }
  EXPECT_EQ(fs::read_symlink(data / "versions" / "current"), "3.3.0");
  EXPECT_EQ(fs::read_symlink(data / "versions" / "previous"), "3.2.0");
  EXPECT_FALSE(fs::exists(data / "versions" / "3.1.0"));
  EXPECT_EQ(systest::readFile(data / "versions" / "previous" / "bin" / "tavonel"), "program 3.2.0");
}

TEST_F(InstallTest, APackageThatChangedOrReachesOutIsNotUnpacked) {
  {
    Updater u;
    ready(u, "3.1.0", {{"bin/tavonel", "program"}});
    std::string bytes = systest::readFile(u.status().file);
    // Flipping one bit keeps the size the same, so the change can be noticed by the checksum and
    // signature but not by the length.
    bytes[bytes.size() / 2] ^= 1;
    std::ofstream(u.status().file, std::ios::binary) << bytes;
    EXPECT_FALSE(u.install(true, false));
    EXPECT_EQ(u.status().state, "error");
    EXPECT_EQ(u.status().error, "the downloaded file no longer matches its size, checksum and signature");
    EXPECT_FALSE(fs::exists(data / "versions" / "3.1.0"));
    EXPECT_FALSE(fs::exists(data / "updates" / "pending.json"));
    EXPECT_FALSE(fs::exists(data / "updates" / "switch.json"));
  }
  fs::remove_all(data / "updates");
  {
    Updater u;
    // This package is correctly signed, so the refusal has to come from its content. From bin, the
    // first ".." reaches the package's root and the other three climb above it.
    ready(u, "3.1.0", {{"bin/tavonel", "program"}, {"bin/escape", "->../../../../etc"}});
    EXPECT_FALSE(u.install(true, false));
    // Unlike the altered file above, which ends in "error", a package that fails to unpack leaves
    // the state at "ready" with the reason in the error text.
    EXPECT_EQ(u.status().state, "ready");
    EXPECT_EQ(u.status().error, "The update could not be unpacked (the package holds a link that leads outside its folder).");
    EXPECT_FALSE(fs::exists(data / "versions" / "3.1.0"));
    EXPECT_FALSE(fs::exists(data / "updates" / "switch.json"));
    // Anything left here fails the test, including a partly unpacked folder under some other name
    // that the check for 3.1.0 would miss.
    for (const auto& e : fs::directory_iterator(data / "versions")) ADD_FAILURE() << "left: " << e.path();
  }
}

TEST_F(InstallTest, NothingIsInstalledThatIsNotReadyOrNotAllowed) {
  Updater u;
  u.configure(data, "3.0.2", true, {});
  EXPECT_FALSE(u.install(true, false));
  Updater dev;
  dev.configure(data, "3.0.2", false, {});
  EXPECT_FALSE(dev.install(true, false));
  // A refused install must not even create its folders.
  EXPECT_FALSE(fs::exists(data / "updates"));
  EXPECT_FALSE(fs::exists(data / "versions"));
}

TEST_F(InstallTest, TheSwitchRefusesWhatItCannotFind) {
  fs::create_directories(data / "updates");
  // Joined to the versions folder, this name would climb out of it, so it is refused as a name,
  // before the question of whether such a folder exists.
  std::ofstream(data / "updates" / "switch.json") << R"({"version":"../.."})";
  ASSERT_EQ(switchAtStart(data).size(), 1u);
  EXPECT_EQ(readJsonFile(data / "updates" / "install-result.json")["error"], "the update names no version folder");
  std::ofstream(data / "updates" / "switch.json") << R"({"version":"4.0.0"})";
  switchAtStart(data);
  const json result = readJsonFile(data / "updates" / "install-result.json");
  // A switch that did not happen has a null exit code and an error text, the reverse of a good
  // one, which has 0 and a null error.
  EXPECT_TRUE(result["exitCode"].is_null());
  EXPECT_EQ(result["error"], "the folder of version 4.0.0 is missing");
  EXPECT_FALSE(fs::exists(data / "versions" / "current"));
}

TEST_F(InstallTest, TheLastInstallIsReadWithAByteOrderMarkAndItsLogTail) {
  fs::create_directories(data / "updates");
  writePending(data / "updates" / "pending.json", (data / "updates" / "x.tar.gz").string(), false, "ab", "3.1.0");
  // The three leading bytes are the UTF-8 byte order mark, which a strict JSON parser may not
  // expect; reading the code 2 back shows that it is skipped.
  std::ofstream(data / "updates" / "install-result.json") << "\xEF\xBB\xBF{\"version\":\"3.1.0\",\"exitCode\":2}";
  {
    std::ofstream log(data / "updates" / "install-log.txt");
    for (int i = 1; i <= 20; ++i) log << "line " << i << "\n\n";
  }
  Updater u;
  u.configure(data, "3.0.2", true, [this](const std::string& l) { lines += l + "\n"; });
  u.checkLastInstall();
  EXPECT_EQ(u.status().lastInstallFailure, "Installation ended with code 2 and Tavonel 3.0.2 is still installed.");
  EXPECT_EQ(lines.find("[update] line 8\n"), std::string::npos);
  EXPECT_NE(lines.find("[update] line 9\n"), std::string::npos);
  EXPECT_NE(lines.find("[update] line 20\n"), std::string::npos);

  // A package of changed files that did not install is marked, and the full one is fetched next time.
  fs::remove_all(data / "updates");
  fs::create_directories(data / "updates");
  std::ofstream(data / "updates" / "Tavonel-Update-3.1.0.tar.gz") << "x";
  // The true marks a package of changed files; the call in the first half passes false, for a full
  // package.
  writePending(data / "updates" / "pending.json", (data / "updates" / "Tavonel-Update-3.1.0.tar.gz").string(), true,
               "ab", "3.1.0");
  std::ofstream(data / "updates" / "install-result.json") << R"({"version":"3.1.0","error":"no folder to update"})";
  Updater p;
  p.configure(data, "3.0.2", true, {});
  p.checkLastInstall();
  // Nothing is reported to the user here, since the full package can still be tried. The reason
  // goes into the marker file instead, and the package and its pending record are removed.
  EXPECT_EQ(p.status().lastInstallFailure, "");
  EXPECT_EQ(systest::readFile(data / "updates" / "patch-failed-3.1.0"),
            "The update could not be installed (no folder to update).");
  EXPECT_FALSE(fs::exists(data / "updates" / "Tavonel-Update-3.1.0.tar.gz"));
  EXPECT_FALSE(fs::exists(data / "updates" / "pending.json"));
}

}  // namespace
}  // namespace tavonel::updates

namespace tavonel::updates {
namespace {

// "Restart and update" starts the new version's own copy of the program when this one runs from a
// versions folder (by its "current" link too), else this program again; never a file that is missing
// or cannot run.
TEST(Relaunch, TheNewVersionsProgramWhenItHasOneElseThisProgram) {
  const fs::path dir = fs::temp_directory_path() / ("tavonel-relaunch-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path data = dir / "data", versions = data / "versions";
  auto program = [](const fs::path& p, bool runs) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    // Without the execute permission the file exists but cannot be started, which sets 3.2.0 apart
    // from the missing 4.0.0.
    fs::permissions(p, runs ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  };
  program(versions / "3.0.2" / "bin" / "tavonel", true);
  program(versions / "3.1.0" / "bin" / "tavonel", true);
  program(versions / "3.2.0" / "bin" / "tavonel", false);
  program(dir / "build" / "bin" / "tavonel", true);
  fs::create_directory_symlink("3.0.2", versions / "current");
  // Expected paths are made canonical because the results come back with links resolved, and the
  // temporary folder may itself lie behind one.
  const fs::path old = fs::canonical(versions / "3.0.2" / "bin" / "tavonel");

  EXPECT_EQ(relaunchTarget(versions / "3.0.2" / "bin" / "tavonel", data, "3.1.0"),
            fs::canonical(versions / "3.1.0" / "bin" / "tavonel"));
  EXPECT_EQ(relaunchTarget(versions / "current" / "bin" / "tavonel", data, "3.1.0"),
            fs::canonical(versions / "3.1.0" / "bin" / "tavonel"));
  EXPECT_EQ(relaunchTarget(versions / "3.0.2" / "bin" / "tavonel", data, "3.2.0"), old);  // cannot run
  EXPECT_EQ(relaunchTarget(versions / "3.0.2" / "bin" / "tavonel", data, "4.0.0"), old);  // not there
  EXPECT_EQ(relaunchTarget(versions / "3.0.2" / "bin" / "tavonel", data, "../3.1.0"), old);
  EXPECT_EQ(relaunchTarget(versions / "3.0.2" / "bin" / "tavonel", data, "current"), old);
  // A program outside the versions folder starts itself again, even though a runnable 3.1.0 is
  // there.
  EXPECT_EQ(relaunchTarget(dir / "build" / "bin" / "tavonel", data, "3.1.0"),
            fs::canonical(dir / "build" / "bin" / "tavonel"));
  fs::remove_all(dir);
}

// Only a program where CMake built it is a development copy; the same files copied elsewhere, or a
// version unpacked by the updater, install updates themselves.
TEST(DevelopmentCopy, OnlyTheBuildFolderItselfIsOne) {
  const fs::path dir = fs::temp_directory_path() / ("tavonel-devcopy-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "native" / "build" / "linux" / "bin" / "speech");
  // The build tree is the one place here with a CMakeCache.txt; the copied folder and the unpacked
  // version have none.
  std::ofstream(dir / "native" / "build" / "linux" / "CMakeCache.txt") << "CMAKE_BUILD_TYPE:STRING=Release\n";
  fs::create_directories(dir / "copy" / "bin");
  fs::create_directories(dir / "data" / "versions" / "3.1.0" / "bin");
  EXPECT_TRUE(isDevelopmentCopy(dir / "native" / "build" / "linux" / "bin"));
  EXPECT_TRUE(isDevelopmentCopy(dir / "native" / "build" / "linux"));
  EXPECT_FALSE(isDevelopmentCopy(dir / "copy" / "bin"));
  EXPECT_FALSE(isDevelopmentCopy(dir / "data" / "versions" / "3.1.0" / "bin"));
  // The cache lies two levels above speech, while bin is directly below it and still counts.
  EXPECT_FALSE(isDevelopmentCopy(dir / "native" / "build" / "linux" / "bin" / "speech"));  // only one folder up
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavonel::updates
