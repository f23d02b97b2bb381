// The real `tavonel` program with the real engine beside it: the engine's handshake and pacing, its
// supervision and restarts, device loss, and what the inputs, their looks, plug-ins and cards send it.
#include <cmath>
#include <cstring>
#include <regex>

#include "app/main/tests/program_fixture.h"
#include "sys/base64.h"

TEST_F(ProgramTest, StartsTheEngineSendsItsHandshakePacesFramesAndClosesLeavingNothing) {
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("-> engine: {\"cmd\":\"fit_mode\",\"mode\":\"fill\"}")) << log();
  ASSERT_TRUE(waitForLog("[info] GPU: ")) << log();
  // The log names the renderer that runs here; the engine's event keeps its wire form.
  EXPECT_NE(log().find("[info] GPU: Tavonel software rasteriser\n"), std::string::npos) << log();
  const std::string l = log();
  const char* const handshake[] = {
      "-> engine: {\"cmd\":\"previews\",\"fps\":15,\"height\":270,\"width\":480}\n",
      "-> engine: {\"cmd\":\"switcher_start\",\"fps_den\":1,\"fps_num\":30,\"monitor_fps\":30}\n",
      "-> engine: {\"cmd\":\"monitor_textures\"}\n",
      "-> engine: {\"cmd\":\"thumb_textures\"}\n",
      "-> engine: {\"cmd\":\"fit_mode\",\"mode\":\"fill\"}\n",
  };
  size_t at = 0;
  for (const char* line : handshake) {
    const size_t found = l.find(line);
    ASSERT_NE(found, std::string::npos) << line << l;
    EXPECT_GT(found, at) << "out of order: " << line;
    at = found;
  }
  EXPECT_EQ(count("\"cmd\":\"previews\""), 1u);
  EXPECT_EQ(count("[info] pictures that are not 16:9: fill\n"), 1u);
  ASSERT_TRUE(windowDrawn()) << log();
  // The title bar's wordmark is beside the program, and the encoders offered are those that open here.
  EXPECT_EQ(count("wordmark could not be loaded"), 0u) << log();
  ASSERT_TRUE(waitForLog("[info] H.264 encoders here: ")) << log();
  const std::string encoders = linesWith("H.264 encoders here: ").front();
  EXPECT_TRUE(encoders.ends_with("libx264")) << encoders;
  EXPECT_EQ(encoders.find("h264_mf"), std::string::npos) << encoders;

  // Frames come no faster than one per 16.6 ms: at most about 600 in the first 10 s.
  ASSERT_TRUE(waitForLog("[info] ui frames (10 s): ")) << log();
  const std::string timing = linesWith("ui frames (10 s): ").front();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(timing, m, std::regex(R"(ui frames \(10 s\): (\d+), period p50 ([0-9.]+) / p95)")))
      << timing;
  EXPECT_GT(std::stoi(m[1]), 0);
  EXPECT_LE(std::stoi(m[1]), 610) << timing;
  EXPECT_GE(std::stod(m[2]), 16.0) << timing;

  const int engine = enginePid(program);
  ASSERT_NE(engine, 0);
  // The graphics renderer runs beside the engine, and closing takes it and its browser away too.
  ASSERT_TRUE(waitForLog("[info] graphics host ready")) << log();
  const std::vector<int> renderer = childrenOf(program.pid(), "tavonel-gfx");
  ASSERT_EQ(renderer.size(), 1u);
  const std::vector<int> browser = childrenOf(renderer[0], "chromium");
  EXPECT_FALSE(browser.empty());
  ASSERT_TRUE(closeWindow(xvfb.display, "Tavonel"));
  expectOrderlyEnd(program, true);
  expectNothingLeft(engine, {});
  std::vector<int> gone = browser;
  gone.push_back(renderer[0]);
  for (int pid : gone)
    EXPECT_TRUE(waitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 10s)) << "renderer " << pid;
}

TEST_F(ProgramTest, AProjectOnTheCommandLineOpensItsInputsAndTheNextStartRestoresThem) {
  const fs::path show = writeShow("Sunday", 2);
  sys::Child& program = startLogged({show.string()});
  ASSERT_TRUE(waitForLog("[info] project opened: " + show.string() + " (2 inputs)\n")) << log();
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"", 2)) << log();
  int engine = 0;
  std::vector<int> sources;
  ASSERT_TRUE(waitFor([&] {
    engine = enginePid(program);
    sources = childrenOf(engine, "ffmpeg");
    return engine != 0 && sources.size() == 2;
  })) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
  expectNothingLeft(engine, sources);

  // The next start without a file resumes the same show.
  sys::Child& again = startLogged();
  ASSERT_TRUE(waitForLog("[info] session restored: 2 inputs, project \"Sunday\"\n")) << log();
  ASSERT_TRUE(waitFor([&] { return childrenOf(enginePid(again), "ffmpeg").size() == 2; })) << log();
  terminateAndExpectExitZero(again);
}

TEST_F(ProgramTest, AKilledEngineComesBackWithItsInputsUntilItKeepsStopping) {
  const fs::path show = writeShow("Evening", 2);
  sys::Child& program = startLogged({show.string()});
  for (int kill = 1; kill <= 3; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int engine = 0;
    ASSERT_TRUE(waitFor([&] {
      engine = enginePid(program);
      return engine != 0 && childrenOf(engine, "ffmpeg").size() == 2;
    })) << log();
    ASSERT_EQ(::kill(engine, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForLog("[warn] restarting the engine (try 1)\n", static_cast<size_t>(kill))) << log();
    int next = 0;
    ASSERT_TRUE(waitFor([&] {
      next = enginePid(program);
      return next != 0 && next != engine && childrenOf(next, "ffmpeg").size() == 2;
    })) << log();
    const double back = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    std::printf("kill %d: inputs back %.2f s after the kill\n", kill, back);
    // The first start attempt comes 1.5 s after the exit was noticed; then the handshake again.
    const auto stopped = linesWith("engine stopped unexpectedly (exit code 137, signal 9)");
    const auto restarting = linesWith("restarting the engine (try 1)");
    ASSERT_EQ(stopped.size(), static_cast<size_t>(kill));
    ASSERT_EQ(restarting.size(), static_cast<size_t>(kill));
    EXPECT_GE(stampOf(restarting.back()) - stampOf(stopped.back()), 1.45);
    EXPECT_TRUE(waitForLog("[info] engine restarted\n", static_cast<size_t>(kill))) << log();
    EXPECT_TRUE(waitForLog("\"cmd\":\"previews\"", static_cast<size_t>(kill) + 1)) << log();
  }
  // The fourth exit within a minute: no more restarts.
  int engine = 0;
  ASSERT_TRUE(waitFor([&] { return (engine = enginePid(program)) != 0 && childrenOf(engine, "ffmpeg").size() == 2; }));
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  ASSERT_TRUE(waitForLog("[error] the engine keeps stopping; not restarting it again\n")) << log();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(enginePid(program), 0);
  EXPECT_EQ(count("restarting the engine (try"), 3u);
  ASSERT_TRUE(windowDrawn()) << log();
  terminateAndExpectExitZero(program);
}

TEST_F(ProgramTest, FailedEngineStartsBackOffAndThenGiveUp) {
  // The program and an engine alone in a folder, so the engine can be taken away.
  const fs::path alone = dir / "alone";
  fs::create_directories(alone);
  place(builtProgram(), alone / "tavonel");
  place(builtEngine(), alone / "tavonel-engine");
  sys::Child& program = startLogged({}, alone / "tavonel");
  ASSERT_TRUE(waitForLog("[info] GPU: ")) << log();
  int engine = 0;
  ASSERT_TRUE(waitFor([&] { return (engine = enginePid(program)) != 0; }));
  // What is left where the engine was cannot be run.
  fs::remove(alone / "tavonel-engine");
  writeText(alone / "tavonel-engine", "not a program\n");
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  ASSERT_TRUE(waitForLog("the engine did not start again: ", 3, 120s)) << log();
  const auto failures = linesWith("the engine did not start again: ");
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_NE(failures[0].find("the engine could not start (error 13)"), std::string::npos) << failures[0];
  // The attempts (logged as they begin, before the start is tried) come 3 s and then 4.5 s apart.
  const auto attempts = linesWith("restarting the engine (try ");
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_GE(stampOf(attempts[1]) - stampOf(attempts[0]), 2.9);
  EXPECT_GE(stampOf(attempts[2]) - stampOf(attempts[1]), 4.4);
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(count("restarting the engine (try"), 3u);
  EXPECT_EQ(count("the engine did not start again: "), 3u);
  EXPECT_TRUE(windowDrawn()) << log();
  terminateAndExpectExitZero(program);
}

TEST_F(ProgramTest, WithoutAUsableEngineItSaysWhyAndKeepsRunning) {
  struct Row {
    const char* name;
    bool placeEngine;  // a file where the engine should be, that cannot be run
    const char* logLine;
  };
  const Row rows[] = {
      {"missing", false, "[error] engine not found in "},
      {"not executable", true, "tavonel-engine: Permission denied (os error 13)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path alone = dir / "alone" / (r.placeEngine ? "noexec" : "missing");
    fs::create_directories(alone);
    place(builtProgram(), alone / "tavonel");
    if (r.placeEngine) writeText(alone / "tavonel-engine", "#!/bin/sh\nexit 0\n");
    fs::remove_all(data);
    auto program = start({}, alone / "tavonel");
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitForLog(r.logLine)) << log();
    // The splash does not wait its 25 s for an engine that cannot come.
    EXPECT_TRUE(windowDrawn(20s)) << log();
    EXPECT_EQ(count("restarting the engine"), 0u);
    closeAndExpectOrderlyEnd(*program);
  }
}

TEST_F(ProgramTest, DeviceLossRebuildsTheInterfaceAndRestartsTheEngineQuietly) {
  // Its wordmark beside it, which must come back on every new device.
  const fs::path alone = dir / "alone";
  fs::create_directories(alone / "assets" / "branding");
  place(builtProgram(), alone / "tavonel");
  place(builtEngine(), alone / "tavonel-engine");
  std::vector<std::uint8_t> mark(64 * 16 * 4, 255);
  ASSERT_EQ(tavonel::savePng((alone / "assets" / "branding" / "Tavonel_Main1.png").string(), mark.data(), 64, 16), "");
  sys::Child& program = startLogged({}, alone / "tavonel", {{"TAVONEL_GPU_RESET_TEST", "8"}});
  ASSERT_TRUE(waitForLog("[error] graphics device lost (TAVONEL_GPU_RESET_TEST); making it again\n")) << log();
  ASSERT_TRUE(waitForLog("[info] engine restarted\n")) << log();
  EXPECT_TRUE(waitForLog("\"cmd\":\"previews\"", 2)) << log();
  EXPECT_LT(log().find("graphics device lost"), log().find("restarting the engine (try 1)"));
  EXPECT_TRUE(windowDrawn()) << log();
  EXPECT_EQ(count("no graphics device after the reset"), 0u);
  EXPECT_EQ(count("wordmark could not be"), 0u);
  EXPECT_EQ(count("engine stopped unexpectedly"), 0u);
  terminateAndExpectExitZero(program);
}

TEST_F(ProgramTest, InputsOpenOnTheEngineWithTheirCompositesAndAPausedClipIsHalted) {
  const fs::path clip = dir / "work" / "paused.mp4";
  ASSERT_TRUE(makeClip(clip.string(), "testsrc2=size=160x90:rate=25", 3));
  const fs::path show = writeWorkProject(
      "Layers",
      json{{"inputs",
            {{{"id", "f1"}, {"kind", "url"}, {"file", true}, {"name", "Clip"}, {"url", clip.string()}},
             {{"id", "g1"}, {"kind", "gen"}, {"name", "Clock"}, {"gen", {{"type", "clock"}}}},
             {{"id", "L1"}, {"kind", "layers"}, {"name", "Stack"}, {"layers", {{{"src", "i:g1"}, {"w", 0.5}}}}}}},
           {"programIndex", 2},
           {"previewIndex", 1}});
  sys::Child& program = startLogged({show.string()});
  ASSERT_TRUE(waitForLog("\"cmd\":\"composite_set\"")) << log();
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"", 2)) << log();
  // The clip was opened paused, so it is halted once the engine shows it.
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_halt\"")) << log();
  const auto halts = linesWith("\"cmd\":\"source_halt\"");
  const auto opens = linesWith(clip.filename().string());
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(halts.size(), 1u) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, InputLookReachesTheEngineOnceAsSourceFx) {
  // A restored input with a chroma key in its look: the engine hears of it once, however many frames pass.
  writeText(data / "settings.json",
            R"({"importedElectron": true, "language": "en", "project": null,
                "inputs": [{"id": "in1", "kind": "test", "name": "Red", "graph": "color=c=red",
                            "look": {"key": {"on": true, "color": "#FF0000"}}},
                           {"id": "in2", "kind": "test", "name": "Blue", "graph": "color=c=blue"}]})");
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("-> engine: {\"cmd\":\"source_fx\",\"fx\":null,\"id\":\"s")) << log();
  std::this_thread::sleep_for(1500ms);  // three sweeps
  const std::string text = log();
  size_t count = 0;
  for (size_t at = text.find("\"cmd\":\"source_fx\""); at != std::string::npos; at = text.find("\"cmd\":\"source_fx\"", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << text;
  const size_t at = text.find("\"cmd\":\"source_fx\"");
  EXPECT_NE(text.find("\"consts\":[", at), std::string::npos);
  program.terminate();
  expectOrderlyEnd(program, true);
}

// A gain plug-in of two on the channel of a tone: the recorded mix is 6 dB louder than with the slot
// bypassed, and after the engine is killed the new engine opens the slot again with its saved state.
TEST_F(ProgramTest, APluginOnAChannelDoublesItsSoundAndReopensWithItsStateAfterAnEngineRestart) {
  const fs::path clap = dir / "clap", tone = dir / "work" / "tone.mkv";
  fs::create_directories(clap);
  fs::copy_file(fs::path(sys::exeFolder()) / "clap-fixtures" / "gain.clap", clap / "gain.clap");
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000", "-t", "60", "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                      "-ac", "2", tone.string()}));
  int run = 0;
  auto recordedLoudness = [&](bool bypass, const json& state) {
    // Each run has a data folder and log of its own.
    data = dir / ("data-" + std::to_string(++run));
    const fs::path folder = dir / ("recordings-" + std::to_string(run));
    // A small Program: what is looked at is the recording's sound, and a 1080p encoder falls behind the
    // show on a busy machine and leaves moments of it out (the engine says so), with their sound.
    writeText(data / "settings.json",
              json{{"record", {{"folder", folder.string()}}}, {"video", {{"width", 640}, {"height", 360}}}}.dump());
    const json slot = {{"slot", "ain1-1"}, {"path", (clap / "gain.clap").string()}, {"id", "org.tavonel.test.gain"},
                       {"name", "Test Gain"}, {"vendor", "Tavonel Tests"}, {"state", state}, {"bypass", bypass}};
    const fs::path show = writeWorkProject(
        "Plug",
        json{{"inputs", {{{"id", "in1"}, {"kind", "url"}, {"name", "Tone"}, {"url", tone.string()}, {"file", true}}}},
             {"programIndex", 0},
             {"previewIndex", 0},
             {"mixer",
              {{"channels",
                {{{"id", "ain1"}, {"kind", "input"}, {"name", "Tone"}, {"inputUid", "in1"}, {"pos", 0.3},
                  {"mute", false}, {"afv", false}, {"buses", json::array()}, {"fx", nullptr},
                  {"plugins", {slot}}}}}}}});
    // The mixer runs at the pace of a sound device: SDL's silent one here. Eight seconds of recording,
    // from 6 s after the show is up (the aid counts from there), are 80 windows for the median, which
    // holds while the plug-in opens within the recording's first half.
    sys::Child& program = startLogged({show.string()}, builtProgram(),
                                      {{"CLAP_PATH", clap.string()}, {"TAVONEL_RECORD_TEST", "6,14"},
                                       {"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_TRUE(waitForLog("\"cmd\":\"plugin_open\"")) << log();
    EXPECT_TRUE(waitForLog("[info] recording: Program with its graphics")) << log();
    EXPECT_TRUE(waitForLog("part(s) joined into " + folder.string())) << log();
    if (!state.is_null()) {
      // The killed engine's successor is asked to open the slot again, with the same state.
      const int engine = enginePid(program);
      EXPECT_EQ(::kill(engine, SIGKILL), 0);
      EXPECT_TRUE(waitForLog("[info] engine restarted\n")) << log();
      EXPECT_TRUE(waitForLog("\"cmd\":\"plugin_open\"", 2)) << log();
      for (const std::string& l : linesWith("\"cmd\":\"plugin_open\""))
        EXPECT_NE(l.find("\"state\":\"" + state.get<std::string>() + "\""), std::string::npos) << l;
    }
    program.terminate();
    expectOrderlyEnd(program, true);
    EXPECT_EQ(count("Plugin: "), 0u);
    fs::path recording;
    for (const auto& e : fs::directory_iterator(folder)) recording = e.path();
    sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
    auto c = sys::spawn({sys::findProgram("ffmpeg"), "-v", "error", "-i", recording.string(), "-vn", "-ac", "1",
                         "-ar", "48000", "-f", "s16le", "-"},
                        o);
    std::string pcm;
    char buf[65536];
    for (ssize_t n; c && (n = ::read((*c)->stdoutFd(), buf, sizeof buf)) > 0;) pcm.append(buf, static_cast<size_t>(n));
    if (c) (*c)->waitFor(30s);
    // The median level of 100 ms windows that hold sound: neither a moment of silence (a late block, a late
    // start) nor the encoder's overshoot at such a gap moves it, as they would move the peak.
    std::vector<double> levels;
    const size_t window = 4800, samples = pcm.size() / 2;
    for (size_t at = 0; at + window <= samples; at += window) {
      double sum = 0;
      for (size_t i = at; i < at + window; ++i) {
        int16_t v;
        std::memcpy(&v, pcm.data() + 2 * i, 2);
        sum += double(v) * v;
      }
      const double db = 10 * std::log10(sum / window / (32768.0 * 32768.0) + 1e-12);
      if (db > -60) levels.push_back(db);
    }
    EXPECT_GE(levels.size(), 10u) << recording << ": " << samples << " samples";
    if (levels.empty()) return 0.0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
  };
  const double through = recordedLoudness(false, nullptr);
  const double bypassed = recordedLoudness(true, nullptr);
  std::printf("level through the plug-in %.2f dB, bypassed %.2f dB\n", through, bypassed);
  EXPECT_NEAR(through - bypassed, 6.02, 1.0);
  // A slot with a saved state of gain three.
  const float three = 3.0f;
  const std::string threeText = sys::base64Encode(reinterpret_cast<const uint8_t*>(&three), sizeof three);
  const double louder = recordedLoudness(false, threeText);
  EXPECT_NEAR(louder - bypassed, 9.54, 1.0);
}

TEST_F(ProgramTest, ACardInputIsCapturedThroughTheCardLayerAndABusyCardFallsBack) {
  // Two simulated cards: one sending 1080i50 with sound, one taken by another program.
  const fs::path cards = dir / "work" / "cards.json";
  writeText(cards, json({{"version", "16.1.0"},
                         {"cards",
                          {{{"name", "Sim Duo"}, {"capture", true}, {"formatDetection", true}, {"modes", {"Hi50", "hp50"}}},
                           {{"name", "Sim Taken"}, {"capture", true}, {"busy", true}, {"modes", {"Hi50"}}}}}})
                       .dump());
  writeText(data / "settings.json",
            R"js({"importedElectron": true, "language": "en", "project": null, "projectDirty": false,
                "programIndex": 0, "previewIndex": 1,
                "inputs": [{"id": "in1", "kind": "camera", "name": "Card", "device": "DeckLink Video Capture"},
                           {"id": "in2", "kind": "camera", "name": "Taken", "device": "DeckLink Video Capture (2)"}]})js");
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_DECKLINK_SIM", cards.string()}});
  ASSERT_TRUE(waitForLog("[info] [decklink] card inputs: 2, Desktop Video 16.1.0\n")) << log();
  ASSERT_TRUE(waitForLog("[info] [decklink] \"Card\" through the SDK: 1080i50 1920x1080 25.00 fps interlaced, uyvy422, "
                         "embedded sound\n"))
      << log();
  ASSERT_TRUE(waitForLog("[info] [decklink] capturing Sim Duo through the SDK (Desktop Video 16.1.0)\n")) << log();
  // The engine's ffmpeg reads both pipes: the run's report says so.
  ASSERT_TRUE(waitForLog("engine reading video yes, sound yes, signal yes")) << log();
  EXPECT_EQ(count("[warn] [decklink] Taken: Sim Taken is in use by another program (vMix, OBS, Media Express, or a "
                  "camera input in another app). Close it and Tavonel tries again. (0x80070005); using DirectShow.\n"),
            1u)
      << log();
  // The captured card's source opened on its pipes.
  const std::vector<std::string> opens = linesWith("\"cmd\":\"source_open\"");
  EXPECT_TRUE(std::any_of(opens.begin(), opens.end(), [](const std::string& l) {
    return l.find("movie=filename=") != std::string::npos && l.find("tavonel-dl-") != std::string::npos &&
           l.find("amovie=filename=") != std::string::npos;
  })) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

// A lower third on air when the engine is killed: the engine that comes back has none of the graphics,
// and a still one sends no new picture by itself. It is on Program again once the engine is back.
TEST_F(ProgramTest, AGraphicOnAirIsOnProgramAgainAfterTheEngineRestarts) {
  if (access("/usr/lib/chromium/chromium", X_OK) != 0) GTEST_SKIP() << "Chromium is not installed: no graphics";
  const json lowerThird = {{"id", "g1"}, {"type", "workspace"}, {"name", "Lower third"}, {"slot", 1}, {"anim", "none"},
                           {"animMs", 0},
                           {"layers", json::array({{{"id", "g1i"}, {"type", "shape"}, {"shape", "rect"}, {"x", 300},
                                                    {"y", 600}, {"width", 50}, {"height", 20}, {"color", "#ff0000"},
                                                    {"opacity", 100}}})}};
  const fs::path show = writeWorkProject("Lower",
                                         json{{"inputs", {{{"id", "in1"}, {"kind", "test"}, {"name", "Blue"},
                                                           {"graph", "color=c=0x203050:size=320x180:rate=25"}}}},
                                              {"programIndex", 0}, {"previewIndex", 0}, {"graphics", {lowerThird}},
                                              {"session", {{"gfx", {"g1"}}}}});
  const fs::path shots = dir / "shots";
  sys::Child& program = startLogged({show.string()}, builtProgram(), {{"TAVONEL_SHOT_DIR", shots.string()}});
  // The browser's first start is the slow part on a busy machine.
  ASSERT_TRUE(waitForLog("[info] graphics host ready\n", 1, 180s)) << log();
  ASSERT_TRUE(windowDrawn()) << log();
  // The lower third's red, in the middle of its box, on the Program picture the operator saves. The
  // picture read is the one this press saved, as its log line names it once the file is whole: a folder
  // lists its files in no order of age.
  const auto onProgram = [&] {
    const std::string saved = "[info] [screenshot] ";
    const size_t before = count(saved);
    if (!pressKeys("ctrl+shift+p")) return false;
    if (!waitFor([&] { return count(saved) > before; }, 30s)) return false;
    const std::string line = linesWith(saved).back();
    const size_t from = line.find(saved) + saved.size();
    const fs::path newest = line.substr(from, line.rfind(" (") - from);
    if (newest.parent_path() != shots) return false;
    std::vector<std::uint8_t> bytes, px;
    int w = 0, h = 0;
    if (!tavonel::readFileBytes(newest.string(), bytes) || !tavonel::decodeImage(bytes, px, w, h) || w < 100) return false;
    const std::uint8_t* p = &px[(static_cast<size_t>(h * 708 / 1080) * w + w * 780 / 1920) * 4];
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
  };
  ASSERT_TRUE(waitFor(onProgram)) << "the lower third on Program at the start\n" << log();
  int engine = 0;
  ASSERT_TRUE(waitFor([&] { return (engine = enginePid(program)) != 0; }));
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitForLog("[info] engine restarted\n")) << log();
  const auto restarted = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitFor(onProgram)) << "the lower third on Program again\n" << log();
  const auto now = std::chrono::steady_clock::now();
  std::printf("lower third back %.2f s after the kill, %.2f s after the engine was back\n",
              std::chrono::duration<double>(now - killed).count(), std::chrono::duration<double>(now - restarted).count());
  program.terminate();
  expectOrderlyEnd(program, true);  // the engine's commands are logged after the closing line
}

