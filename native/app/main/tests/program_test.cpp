// The real `tavonel` program on a private Xvfb: start-up with its settings and session, the splash, a
// second start, a crash, notices and the keyboard, and closing in order.
#include "app/main/tests/program_fixture.h"

TEST_F(ProgramTest, StartsShowsItsWindowAndClosesInOrder) {
  auto first = start({}, builtProgram());
  ASSERT_TRUE(first);
  ASSERT_TRUE(waitForLog("[info] Tavonel 3.0.2 starting\n"));
  ASSERT_TRUE(waitForLog("[info] data folder: " + data.string() + "\n"));
  ASSERT_TRUE(windowDrawn()) << log();
  EXPECT_LT(log().find("Tavonel 3.0.2 starting"), log().find("data folder: "));
  // Who it runs as, in this system's words.
  ASSERT_TRUE(waitForLog(::geteuid() == 0 ? "[info] running as root\n" : "[info] running as user ")) << log();
  EXPECT_EQ(log().find("integrity"), std::string::npos);
  // Every request key, slot, action and provider of the installed program has one owner.
  EXPECT_EQ(log().find("has an owner already"), std::string::npos) << log();
  // A whole build leaves no step of the start out, so the log says of none that it is missing.
  ASSERT_TRUE(waitForLog("[info] splash window closed\n")) << log();
  EXPECT_EQ(log().find("not in this build"), std::string::npos) << log();
  closeAndExpectOrderlyEnd(*first);
}

TEST_F(ProgramTest, ADamagedSettingsFileFallsBackToItsBackupAndIsKept) {
  writeText(data / "settings.json", "{\"video\": {\"fitMode\": ");
  writeText(data / "settings.bak.json",
            R"({"importedElectron": true, "language": "en", "video": {"fitMode": "fit"}})");
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("[warn] settings: The file is damaged (not valid JSON). Trying the backup.\n")) << log();
  ASSERT_TRUE(waitForLog("[warn] settings.json was unreadable; restored settings.bak.json\n")) << log();
  // The backup's settings are in force, and nothing of the damaged file is lost.
  ASSERT_TRUE(waitForLog("-> engine: {\"cmd\":\"fit_mode\",\"mode\":\"fit\"}")) << log();
  const auto aside = linesWith("[warn] settings.json could not be read; it is kept as settings.unreadable-");
  ASSERT_EQ(aside.size(), 1u) << log();
  std::ifstream kept(data / aside[0].substr(aside[0].find("settings.unreadable-")));
  std::string keptText((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(keptText, "{\"video\": {\"fitMode\": ");
  EXPECT_TRUE(windowDrawn()) << log();
  terminateAndExpectExitZero(program);
}

TEST_F(ProgramTest, SettingsAndProjectsOfWrongTypesNeverStopTheStart) {
  writeText(data / "settings.json",
            R"({"video": "4K", "theme": 7, "accent": [1], "language": 5, "recentProjects": "none",
                "inputs": {"a": 1}, "programIndex": "x", "project": 12, "projectDirty": "yes", "switcher": [],
                "mixer": 3, "outputs": "x", "inputTabs": 5, "importedElectron": "no", "systemCheck": []})");
  writeText(dir / "work" / "odd.tvn",
            R"({"format": "quillharbour-project", "version": "one", "savedAt": 5,
                "setup": {"inputs": [7, "x", {"kind": 3, "name": []}, {"kind": "test", "graph": 5},
                                     {"kind": "url", "url": ["a"], "file": "yes"}],
                          "programIndex": "a", "previewIndex": {}, "mixer": "m", "graphics": 4}})");
  sys::Child& program = startLogged({(dir / "work" / "odd.tvn").string()});
  ASSERT_TRUE(waitForLog("-> engine: {\"cmd\":\"fit_mode\"")) << log();
  EXPECT_TRUE(windowDrawn()) << log();
  EXPECT_FALSE(program.poll());
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s)) << log();
  EXPECT_EQ(program.exitCode(), 0) << log();
}

TEST_F(ProgramTest, ClosingWithUnsavedChangesAsksOnceAndThenCloses) {
  // The last run left a show with unsaved changes; a test copy answers the prompt with "Don't save".
  writeText(data / "settings.json",
            R"({"importedElectron": true, "language": "en", "project": null, "projectDirty": true,
                "inputs": [{"id": "in1", "kind": "test", "name": "Bars", "graph": "smptebars"}]})");
  auto program = start({}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(program);
  ASSERT_TRUE(waitForLog("[info] session restored: 1 inputs, project \"Untitled\"\n")) << log();
  ASSERT_TRUE(windowDrawn()) << log();
  // The window manager's close button, twice: the second while the prompt is up.
  ASSERT_TRUE(closeWindow(xvfb.display, "Tavonel"));
  std::this_thread::sleep_for(300ms);
  closeWindow(xvfb.display, "Tavonel");
  ASSERT_TRUE(program->waitFor(60s)) << log();
  EXPECT_EQ(program->exitCode(), 0);
  EXPECT_EQ(count("[info] test copy: answered \"Save your changes?\" with Don't save\n"), 1u) << log();
  EXPECT_EQ(count("[info] Tavonel native closing\n"), 1u);
}

// A close signal (a logout, a shutdown) has nobody to answer a question: the program ends at once, with
// no prompt, and keeps the show: the next start has the changes this run made, still unsaved.
TEST_F(ProgramTest, ACloseSignalWithUnsavedChangesEndsSoonAndTheNextStartHasThem) {
  const fs::path show = writeShow("Show", 1);
  const fs::path clip = dir / "work" / "added.mp4";
  ASSERT_TRUE(makeClip("file:" + clip.string(), "testsrc2=size=160x90:rate=25", 2));
  // The drop is the change; no answer is set, so a prompt would wait for ever.
  auto program = start({show.string()}, builtProgram(), {{"TAVONEL_DROP_TEST", clip.string()}});
  ASSERT_TRUE(program);
  ASSERT_TRUE(waitForLog("[info] input added (dropped): " + clip.string() + "\n")) << log();
  const auto signalled = std::chrono::steady_clock::now();
  program->terminate();
  ASSERT_TRUE(program->waitFor(60s)) << log();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_LT(took, 5.0) << log();
  EXPECT_EQ(program->exitCode(), 0);
  EXPECT_EQ(log().find("Save your changes?"), std::string::npos) << log();
  EXPECT_EQ(count("[info] Tavonel native closing\n"), 1u) << log();

  auto next = start({}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(next);
  EXPECT_TRUE(waitForLog("[info] session restored: 2 inputs, project \"Show\"\n")) << log();
  const json settings = json::parse(std::ifstream(data / "settings.json"), nullptr, false);
  EXPECT_EQ(settings.value("projectDirty", false), true) << settings.dump();
  closeAndExpectOrderlyEnd(*next);
}

// A close asked for while the program is still starting (before its window exists, and while the
// splash still hides it) is kept: once the window is there it closes. A signal asks nothing, and the
// unsaved changes stay in the working session.
TEST_F(ProgramTest, ACloseBeforeTheWindowShowsIsCarriedOutOnceItDoes) {
  for (const bool dirty : {false, true}) {
    SCOPED_TRACE(dirty ? "unsaved changes" : "nothing unsaved");
    writeText(data / "settings.json",
              std::string(R"({"importedElectron": true, "language": "en", "systemCheck": [], "project": null, "projectDirty": )") +
                  (dirty ? "true" : "false") +
                  R"(, "inputs": [{"id": "in1", "kind": "test", "name": "Bars", "graph": "smptebars"}]})");
    fs::remove(data / "logs" / "tavonel.log");
    auto program = start({}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}, {"TAVONEL_SPLASH_LEAST", "6"}});
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitForLog("[info] splash window started\n")) << log();
    program->terminate();
    ASSERT_TRUE(program->waitFor(90s)) << log();
    EXPECT_EQ(program->exitCode(), 0) << log();
    EXPECT_EQ(count("[info] Tavonel native closing\n"), 1u) << log();
    EXPECT_EQ(log().find("Save your changes?"), std::string::npos) << log();
    const json settings = json::parse(std::ifstream(data / "settings.json"), nullptr, false);
    EXPECT_EQ(settings.value("projectDirty", !dirty), dirty) << settings.dump();
  }
}

TEST_F(ProgramTest, ASecondStartHandsItsFileToTheFirst) {
  auto first = start({}, builtProgram());
  ASSERT_TRUE(first);
  ASSERT_TRUE(windowDrawn()) << log();
  fs::create_directories(dir / "work" / "shows");
  tavonel::writeProjectFile(dir / "work" / "shows" / "Sunday service.tvn",
                            json{{"inputs", {{{"id", "in1"}, {"kind", "test"}, {"name", "Bars"}, {"graph", "smptebars"}}}}},
                            "3.0.2");
  auto second = start({"--background", "shows/Sunday service.tvn"}, builtProgram());
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->waitFor(60s));
  EXPECT_EQ(second->exitCode(), 0);
  std::string path = (dir / "work" / "shows" / "Sunday service.tvn").string();
  EXPECT_TRUE(waitForLog("another Tavonel is running for this data folder: handed it over (" + path + ")\n"));
  EXPECT_TRUE(waitForLog("[info] file handed over by another start: " + path + "\n")) << log();
  // Nothing was changed in the first, so the handed project opens without a question.
  EXPECT_TRUE(waitForLog("[info] project opened: " + path + " (1 inputs)\n")) << log();
  EXPECT_EQ(count("Tavonel 3.0.2 starting"), 2u);  // both starts wrote to the one log
  closeAndExpectOrderlyEnd(*first);
}

TEST_F(ProgramTest, WithoutADisplayItEndsWithOneAndSaysWhy) {
  sys::SpawnOptions o;
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  o.env = {{"TAVONEL_DATA_DIR", data.string()}, {"TAVONEL_BACKGROUND", "1"}, {"TAVONEL_TEST_DISPLAY", "1"}, {"XDG_RUNTIME_DIR", (dir / "run").string()}};
  o.cwd = (dir / "work").string();
  o.err = sys::Stdio::Pipe;
  auto spawned = sys::spawn({builtProgram().string()}, o);
  ASSERT_TRUE(spawned) << spawned.error;
  auto& c = *spawned;
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(c->stderrFd(), buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ASSERT_TRUE(c->waitFor(60s));
  EXPECT_EQ(c->exitCode(), 1);
  // Where there is no display to show a message box on, the reason goes to the terminal, in this
  // system's words.
  EXPECT_NE(said.find("Tavonel could not open its window: there is no display.\n"), std::string::npos) << said;
  EXPECT_EQ(count("[error] Direct3D 11 could not start\n"), 1u) << log();
  EXPECT_EQ(count("Tavonel native closing"), 0u);
}

TEST_F(ProgramTest, TheSplashShowsDuringStartUpAndTheWindowOnlyAfterIt) {
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_SPLASH_CUT", "0"}});
  ASSERT_TRUE(waitForLog("[info] splash window started\n")) << log();
  ASSERT_TRUE(waitForLog("[info] splash window closed\n")) << log();
  EXPECT_TRUE(windowDrawn()) << log();
  const std::string l = log();
  EXPECT_LT(l.find("splash window started"), l.find("Program: ")) << l;
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, ACrashLeavesAReportAndTheNextStartTellsOfItOnce) {
  {
    sys::Child& crashing = startLogged({}, builtProgram(), {{"TAVONEL_CRASH_TEST", "1"}});
    ASSERT_TRUE(crashing.waitFor(120s)) << log();
    EXPECT_NE(crashing.exitCode(), 0);
  }
  ASSERT_TRUE(fs::exists(data / "crashes" / "last-crash.txt")) << log();
  EXPECT_EQ(count("CRASH:"), 1u) << log();
  sys::Child& again = startLogged();
  ASSERT_TRUE(waitForLog("[warn] the previous run crashed; report " + (data / "crashes").string())) << log();
  // The second start's splash: the log holds the first one's too.
  ASSERT_TRUE(waitForLog("[info] splash window closed\n", 2)) << log();
  EXPECT_FALSE(fs::exists(data / "crashes" / "last-crash.txt"));
  again.terminate();
  expectOrderlyEnd(again, true);
  EXPECT_EQ(count("the previous run crashed"), 1u) << log();
}

TEST_F(ProgramTest, NoticesShowAsToastsThatGoAndThePromptAndShortcutsTakeTheKeyboard) {
  if (sys::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  // Plain pictures: the moving colours of a test pattern pass through the prompt badge's yellow.
  sys::Child& program = startLogged({writeShow("Toasts", 2, "color=c=0x203050:size=320x180:rate=25").string()});
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"", 2)) << log();
  ASSERT_TRUE(windowDrawn()) << log();
  // A toast card is a neutral dark grey (#282828 at 94 %) over the window's blue-grey background.
  auto toastPixels = [&] {
    return countPixels([](int r, int g, int b) { return r >= 34 && r <= 44 && g == r && std::abs(b - r) <= 1; });
  };
  EXPECT_LT(toastPixels(), 5000) << "no toast before anything happened";
  // The engine stops: its notices show as toasts, and the restart's 10 s toast goes by itself.
  int engine = 0;
  ASSERT_TRUE(waitFor([&] { return (engine = enginePid(program)) != 0; }));
  // The toast's 10 s count from the stop, not from the restart, which a busy machine takes seconds over.
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  ASSERT_TRUE(waitForLog("[info] engine restarted\n")) << log();
  EXPECT_TRUE(waitFor([&] { return toastPixels() > 20000; }, 20s)) << "the restart's toast shows";
  // Gone in three screenshots in a row: a busy display can hand one over while the card is not in it.
  EXPECT_TRUE(waitFor([&] { return toastPixels() < 5000 && toastPixels() < 5000 && toastPixels() < 5000; }, 60s))
      << "and goes";
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count(), 9.0) << log();

  // Space takes; Ctrl+Space is no chord; Ctrl+Shift+M is the highlight mark.
  ASSERT_TRUE(pressKeys("space"));
  EXPECT_TRUE(waitForLog("[info] shortcut: take\n")) << log();
  ASSERT_TRUE(pressKeys("ctrl+space"));
  ASSERT_TRUE(pressKeys("ctrl+shift+m"));
  EXPECT_TRUE(waitForLog("[info] shortcut: markHighlight\n")) << log();
  EXPECT_EQ(count("[info] shortcut: "), 2u) << log();
  // The same chords tapped within one frame, as a busy machine sees a quick press: their Ctrl and Shift
  // still count, so Ctrl+Space takes nothing and Ctrl+Shift+M marks.
  ASSERT_TRUE(tapKeys("ctrl+space"));
  ASSERT_TRUE(tapKeys("ctrl+shift+m"));
  EXPECT_TRUE(waitForLog("[info] shortcut: markHighlight\n", 2)) << log();
  EXPECT_EQ(count("[info] shortcut: take\n"), 1u) << log();

  // A second start hands over a project that is not there: the prompt asks, Escape answers Cancel.
  const std::string missing = (dir / "work" / "Gone.tvn").string();
  auto second = start({"--background", missing}, builtProgram());
  ASSERT_TRUE(second && second->waitFor(60s));
  ASSERT_TRUE(waitForLog("[warn] project not found: " + missing + "\n")) << log();
  // The prompt's warning badge is the one thing on the screen in its yellow (#ffd60a).
  auto badgePixels = [&] {
    return countPixels([](int r, int g, int b) { return r >= 0xfa && std::abs(g - 0xd6) <= 4 && b <= 0x12; });
  };
  EXPECT_TRUE(waitFor([&] { return badgePixels() > 40; }, 20s)) << "the prompt shows";
  ASSERT_TRUE(pressKeys("space"));  // no shortcut runs while the prompt is up
  ASSERT_TRUE(pressKeys("Escape"));
  EXPECT_TRUE(waitFor([&] { return badgePixels() < 5; }, 20s)) << "Escape answered and closed it\n" << log();
  EXPECT_EQ(count("[info] shortcut: take\n"), 1u) << log();
  EXPECT_EQ(count("project opened: "), 1u) << log();  // only the show of the command line
  // The take changed the show, so closing the window asks to save it; Enter saves and the program ends.
  ASSERT_TRUE(closeWindow(xvfb.display, "Tavonel"));
  EXPECT_TRUE(waitFor([&] { return badgePixels() > 40; }, 20s)) << "closing asks about the changes";
  pressKeys("Return");  // the window may be gone before the key is let go, so xdotool's result says nothing
  expectOrderlyEnd(program, true);
  EXPECT_EQ(count("project saved"), 1u) << log();
}
