// The frame's side of the updater: the offer on the "whatsnew" page (not while on air, not a skipped
// version), what changed shown once per version, the page's words (install only off air), the
// required-update prompt once, and the header's texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/net/service.h"
#include "app/net/tests/local_server.h"
#include "app/session/app_state.h"
#include "app/updates/runtime.h"
#include "app/updates/tests/fake_release.h"
#include "app/updates/whatsnew_page.h"
#include "sys/tests/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavonel::updates {
namespace {

// Plays the main loop's part for the updater: io() builds a FrameIO with a clock value, the app
// state and recording callbacks, and serveUpdates runs it against a real Updater whose release
// service is a lambda returning `answer`. A test sets inputs (app flags, updateCommand,
// promptAnswers, settings), steps the clock with frames(), then reads what landed in opened,
// requests, logged, settings and app. configure() has to run before the first frame, and `answer`
// has to be set before the frame that starts a check.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "assets");
    // Equals the version io() reports, so the "what changed" page stays closed and a page that
    // opens in a test is the update offer.
    settings = json{{"whatsNewSeen", "3.0.2"}};
  }

  // With `allowed` false the check only offers the release and starts no download, which is why
  // kNewer gets by without a size or checksum.
  void configure(bool allowed = false) {
    updater.configure(dir, "3.0.2", allowed, [this](const std::string& l) { logged += l + "\n"; },
                      [this](const std::string&) {
                        net::ServiceResult r;
                        r.ok = true;
                        r.json = answer;
                        return r;
                      });
  }
  FrameIO io(double now) {
    // The frame code works on the fixture's own app and settings, so the tests read its writes
    // back directly.
    FrameIO f{app, settings};
    f.now = now;
    f.version = "3.0.2";
    f.exeFolder = dir.string();
    f.save = [this] { ++saves; };
    // One flag stands for a single page: closePage and pageOpen ignore the id, and a test can set
    // `open` itself to act as the user closing the page.
    f.openPage = [this](const std::string& id) {
      opened.push_back(id);
      open = true;
    };
    f.closePage = [this](const std::string&) { open = false; };
    f.pageOpen = [this](const std::string&) { return open; };
    f.request = [this](const std::string& r) { requests.push_back(r); };
    f.quit = [this] { quit = true; };
    // The three log levels and the updater's own log share one string, so tests can check the
    // wording of a line but not its level.
    f.logInfo = f.logWarn = f.logError = [this](const std::string& l) { logged += l + "\n"; };
    f.windowShown = windowShown;
    return f;
  }
  // Frames until the check that a frame at `now` starts has been taken up.
  void frames(double now) {
    FrameIO f = io(now);
    serveUpdates(runtime, updater, f);
    // Gives the check at most 500 x 10 ms = 5 s; after that the test goes on and fails at its
    // expectations instead of hanging.
    for (int i = 0; i < 500 && updater.checkStarted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first call may only start the check; this one, at the same `now`, takes up its result.
    // Since each step serves two frames, a command that is not cleared after use would show up
    // twice.
    serveUpdates(runtime, updater, f);
  }

  systest::TempFolder folder{"tavonel-runtime"};
  fs::path dir = folder.path;
  json settings, answer;
  AppState app;
  Updater updater;
  Runtime runtime;
  std::vector<std::string> opened, requests;
  std::string logged;
  bool open = false, quit = false, windowShown = true;
  int saves = 0;
};

// Newer than the 3.0.2 under test. The url is what the "page" command opens.
const json kNewer = {{"ok", true},
                     {"update_available", true},
                     {"latest", {{"version", "3.1.0"}, {"notes", "# New\n- Faster"}, {"url", "https://tavonel.tv/d"}}}};

// Takes one offer through its gates by the clock: no check at 1 s, a check while recording at 5 s,
// the splash at 5.5 s, and the page at 6 s.
TEST_F(RuntimeTest, TheOfferWaitsForTheShowAndAnswersThePage) {
  configure();
  answer = kNewer;
  frames(1);
  EXPECT_TRUE(opened.empty());  // the first check comes 5 s into the run
  app.recording = true;
  frames(5);
  EXPECT_TRUE(opened.empty()) << "offered while recording";
  // The notes are stored under their version as soon as the answer arrives, even while the offer
  // itself is held back.
  EXPECT_EQ(settings["updateNotes"], (json{{"3.1.0", "# New\n- Faster"}}));
  app.recording = false;
  windowShown = false;  // nor under the splash
  frames(5.5);
  EXPECT_TRUE(opened.empty()) << "offered before the main window showed";
  windowShown = true;
  frames(6);
  ASSERT_EQ(opened, (std::vector<std::string>{"whatsnew"}));
  EXPECT_EQ(app.whatsNew.mode, "update");
  EXPECT_EQ(app.whatsNew.version, "3.1.0");
  EXPECT_EQ(app.whatsNew.currentVersion, "3.0.2");
  EXPECT_FALSE(app.whatsNew.canInstall);
  // Without permission to install, the main button leads to the download page instead of starting
  // a download.
  EXPECT_EQ(whatsNewPrimary(app.whatsNew).command, "page");
  EXPECT_EQ(app.updateLabel, "Update 3.1.0 available");
  frames(7);
  EXPECT_EQ(opened.size(), 1u);  // offered once a run

  // Stands for a press on the page's button. The frame turns it into a request with a "url:"
  // prefix, and exactly one request proves the command was cleared.
  app.updateCommand = "page";
  frames(8);
  EXPECT_EQ(requests, (std::vector<std::string>{"url:https://tavonel.tv/d"}));
  app.updateCommand = "skip";
  frames(9);
  EXPECT_EQ(settings["updateSkipped"], "3.1.0");
  EXPECT_FALSE(open);
  EXPECT_NE(logged.find("[update] Tavonel 3.1.0 skipped (it is not offered again; Settings > About still has it)"),
            std::string::npos);
  // A fresh Runtime acts as the next run and forgets that the offer was made, so only
  // settings["updateSkipped"] can keep the page closed here.
  runtime = Runtime{};
  opened.clear();
  frames(5);
  EXPECT_TRUE(opened.empty());
}

TEST_F(RuntimeTest, InstallIsOnlyTakenOffAir) {
  configure(true);
  app.onAir = true;
  app.updateCommand = "install";
  frames(1);
  // One notice after two served frames: the command is dropped when refused, not kept until the
  // show ends.
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, "Stop streaming and recording first; the update installs when Tavonel closes.");
  EXPECT_EQ(app.notices[0].seconds, 8);
  // Answer 0 is the first button, "Restart and update". The on-air rule is applied again to the
  // answer, because a stream can start while the question is open.
  app.promptAnswers["upd-install"] = 0;
  frames(2);
  EXPECT_EQ(app.notices.size(), 2u);
  EXPECT_FALSE(quit);
  // The refused answer is removed too; left in place it would install as soon as the show stops.
  EXPECT_TRUE(app.promptAnswers.empty());
  app.onAir = false;
  app.updateCommand = "install";
  frames(3);
  EXPECT_FALSE(quit);  // nothing ready: nothing to install, nothing closes
}

TEST_F(RuntimeTest, WhatChangedShowsOncePerVersion) {
  std::ofstream(dir / "assets" / "whats-new.json") << R"({"3.0.2": ["Faster start", "Fixes"]})";
  configure();
  // Replaces the fixture's default with an older version, which is what makes the page due.
  settings = json{{"whatsNewSeen", "3.0.1"}};
  // While the splash shows, the page waits: the main window coming up would cover it.
  windowShown = false;
  frames(0.5);
  EXPECT_TRUE(opened.empty());
  // The version is marked as seen only when the page opens; marking it under the splash would lose
  // the page for good.
  EXPECT_EQ(settings["whatsNewSeen"], "3.0.1");
  windowShown = true;
  frames(1);
  EXPECT_EQ(opened, (std::vector<std::string>{"whatsnew"}));
  EXPECT_EQ(app.whatsNew.mode, "new");
  // The asset maps a version to a list, and each entry becomes a "- " line, the bullet form the
  // release notes parser reads.
  EXPECT_EQ(app.whatsNew.notes, "- Faster start\n- Fixes\n");
  EXPECT_EQ(settings["whatsNewSeen"], "3.0.2");
  open = false;
  frames(2);
  EXPECT_EQ(app.whatsNew.mode, "");
  // The next run finds 3.0.2 already marked, so the count of opened pages stays at one.
  runtime = Runtime{};
  frames(3);
  EXPECT_EQ(opened.size(), 1u);
  // A first run ever shows nothing.
  runtime = Runtime{};
  // With no earlier version on record there is nothing to compare with: no page, but the version
  // is still recorded so that the next update can show its changes.
  settings = json::object();
  opened.clear();
  frames(1);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(settings["whatsNewSeen"], "3.0.2");
}

TEST_F(RuntimeTest, ARequiredUpdateAsksOnceAndQuitCloses) {
  configure();
  answer = kNewer;
  // The running 3.0.2 is below this minimum, which turns the offer into a required update.
  answer["min_supported_version"] = "3.1.0";
  frames(5);
  EXPECT_EQ(app.prompts.id, "upd-required");
  EXPECT_EQ(app.prompts.title, "Update required");
  EXPECT_EQ(app.prompts.text, "Tavonel 3.1.0 is required.");
  EXPECT_EQ(app.prompts.buttons, (std::vector<std::string>{"Update now", "Quit"}));
  app.prompts.reset();
  // Forces a second check that brings the same answer, so a missing prompt is due to the
  // once-a-run rule and not to a missing check.
  runtime.checkAsked = true;
  frames(6);
  EXPECT_EQ(app.prompts.id, "");  // once a run
  // Answers are indexes into the buttons above: 0 is "Update now", 1 is "Quit". This copy may not
  // install, so 0 only logs the reason.
  app.promptAnswers["upd-required"] = 0;
  frames(7);
  EXPECT_NE(logged.find("[update] Tavonel 3.1.0 is required, but this build cannot install updates (development copy)."),
            std::string::npos);
  app.promptAnswers["upd-required"] = 1;
  frames(8);
  EXPECT_TRUE(quit);
}

// The About section against a local release server: the check finds the release, a tampered package
// is refused with its reason on the section and the page, the update button then checks again
// instead of taking the same fetch, and once the server has the right package it is ready to install.
TEST_F(RuntimeTest, TheAboutSectionShowsARefusedPackageAndRetriesThroughANewCheck) {
  ::setenv("TAVONEL_UPDATE_TEST_KEY", test::testKey().publicKey.c_str(), 1);
  const test::Package package = test::makePackage(dir / "work", {{"tavonel", "the new program"}});
  std::string tampered = package.bytes;
  // Flips one bit and keeps the length, so the size check passes and the checksum has to catch it.
  tampered[tampered.size() / 3] ^= 0x20;
  // Atomic because the server and the check use them on other threads while the test reads them.
  std::atomic<bool> good{false};
  std::atomic<int> fetches{0}, checks{0};
  net::test::LocalServer host([&](const net::test::Seen&) {
    ++fetches;
    return net::test::Answer{200, good ? package.bytes : tampered};
  });
  bool offline = true;
  const json release = test::releaseAnswer("3.1.0", host.base() + "/pkg", package);
  updater.configure(dir, "3.0.2", true, [this](const std::string& l) { logged += l + "\n"; },
                    [&](const std::string&) {
                      ++checks;
                      return offline ? net::serviceFailure("E_NETWORK") : net::ServiceResult{true, "", "", release};
                    });
  // Unlike frames(), this also waits for the download, since an updater allowed to install goes
  // straight from the check to the fetch. The limit is 3000 x 10 ms = 30 s.
  auto settle = [&](double now) {
    FrameIO f = io(now);
    serveUpdates(runtime, updater, f);
    for (int i = 0; i < 3000 && (updater.checkStarted() || updater.fetchRunning()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    serveUpdates(runtime, updater, f);
  };
  settle(1);
  EXPECT_EQ(app.aboutUpdate.version, "3.0.2");
  EXPECT_EQ(app.aboutUpdate.title, "");
  EXPECT_EQ(checks.load(), 0);

  // Asks for a check at 2 s, before the automatic one is due at 5 s. The flag is cleared once the
  // frame has taken it.
  runtime.checkAsked = true;
  settle(2);
  EXPECT_FALSE(runtime.checkAsked);
  EXPECT_EQ(app.aboutUpdate.title, "Unavailable");
  EXPECT_EQ(app.aboutUpdate.detail, "Could not reach the release service. Check your internet connection.");
  EXPECT_EQ(app.aboutUpdate.button, "");

  offline = false;
  runtime.checkAsked = true;
  settle(3);
  ASSERT_EQ(updater.status().state, "error");
  EXPECT_EQ(app.aboutUpdate.title, "The update could not be downloaded: SHA-512 does not match the release");
  EXPECT_EQ(app.aboutUpdate.detail, "A newer version is available.");
  EXPECT_EQ(app.aboutUpdate.button, "Try again");
  EXPECT_EQ(app.aboutUpdate.line, "Update 3.1.0 available");
  EXPECT_EQ(app.whatsNew.updateState, "error");
  // After an error the page offers "check" and not "download", so a retry reads the release again
  // before it fetches.
  EXPECT_EQ(whatsNewPrimary(app.whatsNew).command, "check");
  EXPECT_EQ(whatsNewStatus(app.whatsNew),
            "The update could not be downloaded: SHA-512 does not match the release. Check for updates to try again.");
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_NE(logged.find("[update] SHA-512 does not match the release"), std::string::npos) << logged;

  // The page's "download" is not taken in this state; the button and "check" both go through a check.
  app.updateCommand = "download";
  settle(3.5);
  // Both counts stand where they were: one fetch, and two checks from the steps at 2 s and 3 s.
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_EQ(checks.load(), 2);
  good = true;
  // The section's "Try again" button asks for a download, but in the error state it goes through a
  // check: checks rise from 2 to 3 and fetches from 1 to 2.
  runtime.downloadAsked = true;
  settle(4);
  EXPECT_EQ(checks.load(), 3);
  EXPECT_EQ(fetches.load(), 2);
  ASSERT_EQ(updater.status().state, "ready") << updater.status().error;
  EXPECT_EQ(app.aboutUpdate.title,
            "Tavonel 3.1.0 is downloaded and verified. It installs when you close Tavonel, or restart now.");
  EXPECT_EQ(app.aboutUpdate.button, "Restart and update");
  EXPECT_EQ(app.aboutUpdate.line, "Restart to update to 3.1.0");
  EXPECT_TRUE(app.aboutUpdate.lineActs);
  EXPECT_EQ(whatsNewPrimary(app.whatsNew).command, "install");
  ::unsetenv("TAVONEL_UPDATE_TEST_KEY");
}

TEST(WhatsNewPage, ButtonsAndStatusFollowTheRecord) {
  // The 42 is the percentage, which appears only in the "downloading" label.
  AppState::WhatsNew w{"update", "3.1.0", "", "3.0.2", "available", 42, true};
  EXPECT_EQ(whatsNewPrimary(w).label, "Download update");
  EXPECT_EQ(whatsNewStatus(w), "You have 3.0.2. The update downloads in the background and installs when Tavonel restarts.");
  w.updateState = "downloading";
  EXPECT_EQ(whatsNewPrimary(w).label, "Downloading 42 %");
  // An empty command means that pressing the button does nothing while the download runs.
  EXPECT_EQ(whatsNewPrimary(w).command, "");
  EXPECT_EQ(whatsNewStatus(w), "Downloading in the background. You can keep working.");
  w.updateState = "verifying";
  EXPECT_EQ(whatsNewPrimary(w).label, "Checking\u2026");
  w.updateState = "ready";
  EXPECT_EQ(whatsNewPrimary(w).command, "install");
  EXPECT_EQ(whatsNewStatus(w), "Downloaded and checked. It installs when Tavonel restarts.");
  w.updateState = "available";
  w.canInstall = false;
  EXPECT_EQ(whatsNewPrimary(w).label, "Open download page");
  // The mode decides before the update state: updateState is still "available", yet the status
  // speaks of the finished update.
  w.mode = "new";
  EXPECT_EQ(whatsNewStatus(w), "Tavonel was updated. Here is what changed.");
}

}  // namespace
}  // namespace tavonel::updates
