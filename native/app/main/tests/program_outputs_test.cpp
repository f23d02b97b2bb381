// The real `tavonel` program's screen outputs and virtual camera: full-screen and windowed outputs,
// Escape switching them off, and Program reaching a host that reads the camera.
#include "app/main/tests/program_fixture.h"
#include "sys/lines.h"

// A full-screen Program output goes to the engine's own display window; Escape there switches it off
// for good. With the camera test aid on, Program reaches a host reading the virtual camera.
TEST_F(ProgramTest, ScreenOutputsOpenEngineWindowsAndProgramFeedsTheCamera) {
  writeText(data / "settings.json",
            R"({"importedElectron": true, "language": "en", "systemCheck": [],
                "outputs": [{"id": "o1", "enabled": true, "display": 1, "name": "Stage"},
                            {"id": "o2", "enabled": true, "display": 9, "name": "Gone"}]})");
  // Outputs belong to the show: one switched off leaves it changed, and closing asks (answered "Don't save").
  // A camera section of its own: another copy of the program on the machine feeds the user's camera.
  const std::string camera = "TavonelVirtualCam_test_" + std::to_string(::getpid());
  sys::Child& program = startLogged(
      {}, builtProgram(), {{"TAVONEL_VCAM_TEST", "1"}, {"TAVONEL_TEST_ANSWER", "1"}, {"TAVONEL_VCAM_SECTION", camera}});
  ASSERT_TRUE(waitForLog("[info] screen output o1|1: program on display 1 (0,0,1920x1080), drawn by the engine\n"))
      << log();
  ASSERT_TRUE(waitForLog(R"(-> engine: {"cmd":"display_open","height":1080,"id":"o1|1","preview":false,)")) << log();
  EXPECT_EQ(count("screen output o2"), 0u) << "a disconnected display shows nothing";
  ASSERT_TRUE(waitForLog("[info] Tavonel Video camera on (the camera is not registered on this PC)\n")) << log();

  // A host showing the camera gets Program at camera size.
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .env = {{"XDG_RUNTIME_DIR", (dir / "run").string()}}};
  auto host = sys::spawn({sys::exeFolder() + "/tavonel-vcam-check", camera, "2", "60000"}, o);
  ASSERT_TRUE(host) << host.error;
  sys::LineReader lines((*host)->stdoutFd());
  std::string line;
  ASSERT_EQ(lines.next(line), sys::LineReader::Status::Line);
  ASSERT_EQ(line, "ready");
  ASSERT_EQ(lines.next(line), sys::LineReader::Status::Line) << log();
  EXPECT_NE(line.find(" 1280x720 "), std::string::npos) << line;
  EXPECT_NE(line.find(" rate 30/1"), std::string::npos) << line;
  ASSERT_TRUE(waitForLog("[info] Tavonel Video camera: an app is showing it\n")) << log();
  (*host)->kill();
  (*host)->wait();

  if (!sys::findProgram("xdotool").empty()) {
    ASSERT_TRUE(waitFor([&] {
      escapeIn("^Tavonel Output$");
      return waitForLog("[info] screen output \"Stage\" closed with Escape: switched off\n", 1, 5s);
    })) << log();
    ASSERT_TRUE(waitFor([&] {
      const json saved = savedSettings();
      return saved.is_object() && saved["outputs"].is_array() && saved["outputs"][0].value("enabled", true) == false;
    }));
    ASSERT_TRUE(waitForLog(R"(-> engine: {"cmd":"display_close","id":"o1|1"})")) << log();
    EXPECT_EQ(count(R"("cmd":"display_open")"), 1u) << "switched off, it does not come back";
  }
  ASSERT_TRUE(waitForLog("[info] splash window closed\n")) << log();  // a close before the window shows is lost
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s)) << log();
  EXPECT_EQ(program.exitCode(), 0) << log();
}

// Escape pressed in the main window switches off the full-screen output that covers the screen the
// window is on, and says how to have it back.
TEST_F(ProgramTest, EscapeInTheMainWindowSwitchesOffTheOutputCoveringItsScreen) {
  if (sys::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  writeText(data / "settings.json",
            R"({"importedElectron": true, "language": "en", "systemCheck": [],
                "outputs": [{"id": "o1", "enabled": true, "display": 1, "name": "Stage"}]})");
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog(R"(-> engine: {"cmd":"display_open","height":1080,"id":"o1|1","preview":false,)")) << log();
  ASSERT_TRUE(waitForLog("[info] splash window closed\n")) << log();
  ASSERT_TRUE(waitFor([&] {
    escapeIn("^Tavonel( - TEST COPY .*)?$");
    return waitForLog("[info] screen output \"Stage\" closed with Escape (it covered the screen): switched off\n", 1, 5s);
  })) << log();
  ASSERT_TRUE(waitForLog(R"(-> engine: {"cmd":"display_close","id":"o1|1"})")) << log();
  ASSERT_TRUE(waitFor([&] {
    const json saved = savedSettings();
    return saved.is_object() && saved["outputs"].is_array() && saved["outputs"][0].value("enabled", true) == false;
  })) << log();
  EXPECT_EQ(count(R"("cmd":"display_open")"), 1u) << "switched off, it does not come back";
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s)) << log();
  EXPECT_EQ(program.exitCode(), 0) << log();
}

TEST_F(ProgramTest, ScreenOutputsOfItsOwnShowProgramAndTheMultiviewUntilEscapeSwitchesThemOff) {
  if (sys::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  writeText(data / "settings.json", R"({"importedElectron": true, "language": "en", "systemCheck": []})");
  // Outputs belong to the show: the project carries them.
  json inputs = json::array();
  for (const char* colour : {"red", "blue"})
    inputs.push_back({{"id", std::string("in-") + colour}, {"kind", "test"}, {"name", colour},
                      {"graph", std::string("color=c=") + colour + ":size=320x180:rate=25"}});
  const json outputs = json::parse(R"([
      {"id": "o1", "enabled": true, "display": 1, "name": "Stage", "mode": "window", "source": "program", "labels": true},
      {"id": "o2", "enabled": true, "display": 1, "name": "Wall", "source": "multiview"}])");
  const fs::path show =
      writeWorkProject("Outputs", json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}, {"outputs", outputs}});
  sys::Child& program = startLogged({show.string()}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  // The windowed output opens in the middle of the work area: 1280 wide, a 40-high title bar over 16:9.
  const auto area = xvfb.workArea();
  const int ox = area.x + (area.width - 1280) / 2, oy = area.y + (area.height - 760) / 2;
  ASSERT_TRUE(waitForLog("[info] screen output o1|1: program on display 1 (" + std::to_string(ox) + "," +
                         std::to_string(oy) + ",1280x760, window)\n"))
      << log();
  ASSERT_TRUE(waitForLog("[info] screen output o2|1: multiview on display 1 (0,0,1920x1080, full screen)\n")) << log();
  EXPECT_EQ(count("\"cmd\":\"display_open\""), 0u) << "neither is the engine's to show";

  const auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
  const auto blue = [](int r, int g, int b) { return b > 200 && r < 60 && g < 60; };
  // The full-screen multiview lies over everything: Preview (blue) left, Program (red) right, the
  // inputs' tiles below them.
  EXPECT_TRUE(waitFor([&] { return shareOf(1000, 40, 1880, 450, red) > 0.9 && shareOf(40, 40, 900, 450, blue) > 0.9; }, 60s))
      << log();
  EXPECT_TRUE(waitFor([&] { return shareOf(20, 560, 440, 760, red) > 0.8; }, 30s)) << "input 1's tile";

  ASSERT_TRUE(waitFor([&] {
    escapeIn("Wall \\(Multiview\\)$");
    return waitForLog("[info] screen output \"Wall\" closed", 1, 5s);
  })) << log();

  // Under it, the windowed output: Program below its title bar.
  EXPECT_TRUE(waitFor([&] { return shareOf(ox + 20, oy + 60, ox + 1260, oy + 720, red) > 0.85; }, 60s)) << log();
  EXPECT_LT(shareOf(ox + 10, oy + 1, ox + 1270, oy + 39, red), 0.05) << "the title bar";
  ASSERT_TRUE(waitFor([&] {
    escapeIn("Stage \\(Program\\)$");
    return waitForLog("[info] screen output \"Stage\" closed: switched off\n", 1, 5s);
  })) << log();
  EXPECT_TRUE(waitFor([&] { return shareOf(ox + 20, oy + 60, ox + 1260, oy + 720, red) < 0.5; }, 30s))
      << "the window went";
  EXPECT_EQ(count("[info] screen output \"Stage\" closed"), 1u) << log();
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s)) << log();
  EXPECT_EQ(program.exitCode(), 0) << log();
}
