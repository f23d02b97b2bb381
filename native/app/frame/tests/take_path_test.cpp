// The take path and the switcher settings on a real application state, with the engine's lines caught
// as they would be written: every transition of the table, CUT, T-bar drags and releases, stinger takes
// (opened, never opened, missing file), graphics on Preview, auto-playing clips, and what the engine is
// told about Program, Preview and overlays frame by frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "app/platform/capture/media_probe.h"
#include "app/services/take_path/take_path.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/session_doc.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using namespace tavonel;

namespace {

struct Takes : ::testing::Test {
  AppState app;
  TakeMemory take;
  SwitcherMemory sw;
  EngineView engine;
  std::vector<std::string> lines;
  std::map<std::string, double> durations;
  ClipTransport clips = mediaClipTransport();
  double now = 10;

  void SetUp() override {
    engine.ready = true;
    engine.ffmpeg = "/usr/bin/ffmpeg";
    engine.send = [this](const json& c) { lines.push_back(commandLine(c)); };
    engine.sourceDuration = [this](const std::string& id) { return durations.count(id) ? durations[id] : 0.0; };
    for (int i = 0; i < 3; ++i) {
      Input in;
      in.id = "in" + std::to_string(i + 1);
      in.sourceId = "s" + std::to_string(i + 1);
      in.kind = "gen";
      in.settings = json::object();
      app.inputs.push_back(in);
    }
    app.programIndex = 0;
    app.previewIndex = 1;
    sw.programSourceId = "s1";
  }
  void frame() {
    runTbarSteps(app, take, sw, engine);
    runTakeSteps(app, take, sw, engine, clips, now);
    engine.openedThisFrame.clear();
  }
  std::vector<std::string> taken() { return std::exchange(lines, {}); }
};

TEST_F(Takes, EveryTransitionOfTheTableTakesWithItsEngineKindAndCutTakesAtOnce) {
  for (const TransitionRow& row : transitionTable()) {
    app.fx = row.label;
    app.fxMs = 750;
    app.quickPlayRequested = true;
    frame();
    const int32_t program = app.programIndex;
    // Program and Preview swapped; the next take goes back the other way.
    EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"take\",\"kind\":\"" + std::string(row.engineKind) +
                                                "\",\"ms\":750,\"to\":\"" + app.inputs[program].sourceId + "\"}"})
        << row.label;
    EXPECT_EQ(sw.programSourceId, app.inputs[program].sourceId);
    EXPECT_EQ(take.lastTakeMs, 750);
  }
  app.fx = "No such transition";
  app.quickPlayRequested = true;
  frame();
  EXPECT_NE(taken()[0].find("\"kind\":\"fade\""), std::string::npos);

  app.cutRequested = true;
  frame();
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"take\",\"kind\":\"cut\",\"ms\":0,\"to\":\"" +
                                              app.inputs[app.programIndex].sourceId + "\"}"});
  EXPECT_EQ(take.lastTakeMs, 0);
  EXPECT_FALSE(app.cutRequested || app.quickPlayRequested || app.tbarMoved || app.tbarReleased);
}

TEST_F(Takes, AnInputWithoutASourceOrAnEngineStillMovesToProgram) {
  app.inputs[1].hasSource = false;
  app.quickPlayRequested = true;
  frame();
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(app.programIndex, 1);
  EXPECT_EQ(app.previewIndex, 0);
  engine.ready = false;
  app.cutRequested = true;
  frame();
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(app.programIndex, 0);
}

TEST_F(Takes, TbarDragsNeverCompleteAndReleasesCompleteAbandonOrStay) {
  app.fx = "Wipe";
  app.tbarMoved = true, app.tbarPosition = 1.0;
  frame();
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"tbar\",\"kind\":\"wipe_left\",\"p\":0.999,\"to\":\"s2\"}"});
  EXPECT_EQ(app.tbarTarget, 1);
  // The chosen transition changing mid-move does not change the move.
  app.fx = "Fade";
  app.tbarReleased = true, app.tbarPosition = 0.5;
  frame();
  EXPECT_TRUE(taken().empty()) << "let go midway the move stays";
  EXPECT_EQ(app.tbarTarget, 1);
  app.tbarReleased = true, app.tbarPosition = 0.98;
  frame();
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"tbar\",\"kind\":\"wipe_left\",\"p\":1.0,\"to\":\"s2\"}"});
  EXPECT_EQ(app.programIndex, 1);
  EXPECT_EQ(app.previewIndex, 0);
  EXPECT_EQ(app.tbarTarget, -1);
  EXPECT_EQ(app.tbarPosition, 0);
  EXPECT_EQ(sw.programSourceId, "s2");

  // Abandoned near the start: Program stays.
  app.tbarMoved = true, app.tbarPosition = 0.4;
  frame();
  app.tbarReleased = true, app.tbarPosition = 0.02;
  frame();
  EXPECT_EQ(taken().back(), "{\"cmd\":\"tbar\",\"kind\":\"fade\",\"p\":0.0,\"to\":\"s1\"}");
  EXPECT_EQ(app.programIndex, 1);

  // A Preview chosen during the move stays on Preview when the move completes.
  app.tbarMoved = true, app.tbarPosition = 0.3;
  frame();
  app.previewIndex = 2;
  app.tbarReleased = true, app.tbarPosition = 0.99;
  frame();
  EXPECT_EQ(app.programIndex, 0);
  EXPECT_EQ(app.previewIndex, 2);

  // Nothing to take: the bar goes home.
  taken();
  app.previewIndex = 0;
  app.tbarMoved = true, app.tbarPosition = 0.6;
  frame();
  EXPECT_EQ(app.tbarPosition, 0);
  EXPECT_TRUE(taken().empty());
}

TEST_F(Takes, TakeOrCutDuringAMoveFinishesIt) {
  // In turn: a Cut ends the move at once on its target; a Take plays the rest of it.
  const struct {
    bool AppState::*request;
    const char* sent;
    double lastTakeMs;
    int program;
  } steps[] = {
      {&AppState::cutRequested, "{\"cmd\":\"tbar\",\"kind\":\"fade\",\"p\":1.0,\"to\":\"s2\"}", 0, 1},
      {&AppState::quickPlayRequested, "{\"cmd\":\"take\",\"kind\":\"fade\",\"ms\":600,\"to\":\"s1\"}", 450, 0},
  };
  for (const auto& step : steps) {
    app.tbarMoved = true, app.tbarPosition = 0.25;
    frame();
    taken();
    app.*step.request = true;
    frame();
    EXPECT_EQ(taken(), std::vector<std::string>{step.sent});
    EXPECT_DOUBLE_EQ(take.lastTakeMs, step.lastTakeMs);
    EXPECT_EQ(app.programIndex, step.program);
  }
}

TEST_F(Takes, AGraphicOnPreviewIsSwitchedInsteadOfTheInputs) {
  app.setup = {{"graphics", json::array({{{"id", "g1"}, {"name", "Lower third"}, {"slot", 3}}})}};
  app.rebuildGraphics();
  app.previewGfx = "g1";
  app.quickPlayRequested = true;
  frame();
  EXPECT_TRUE(app.isGraphicOnAir("g1"));
  EXPECT_EQ(app.programIndex, 0);
  EXPECT_TRUE(taken().empty());
  app.cutRequested = true;
  frame();
  EXPECT_FALSE(app.isGraphicOnAir("g1"));
  EXPECT_EQ(app.cutGraphicId, "g1");
  EXPECT_EQ(app.programIndex, 0);
}

TEST_F(Takes, AStingerOpensItsClipThenTakesWithItsLengthAndCutPoint) {
  systest::TempFolder tmp;
  const std::string clip = (tmp / "-sting 'one'.mov").string();
  systest::writeFile(clip, "x");
  app.stingers[1] = {clip, 900};
  app.fx = "Stinger 2";
  app.quickPlayRequested = true;
  frame();
  ASSERT_EQ(lines.size(), 1u);
  const json open = json::parse(lines[0]);
  const std::string id = open["id"];
  EXPECT_EQ(id.rfind("stinger2-s", 0), 0u);
  EXPECT_EQ(open["input"], json({"-re", "-protocol_whitelist", "file", "-i", "file:" + clip}));
  EXPECT_EQ(open["max_width"], 1920);
  EXPECT_TRUE(open["alpha"].get<bool>() && open["audio"].get<bool>());
  EXPECT_FALSE(open.contains("audio_only"));
  taken();
  EXPECT_EQ(app.programIndex, 0) << "the take waits for the clip";

  now += 0.5;
  durations[id] = 0.8;
  engine.openedThisFrame = {id};
  frame();
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"take\",\"cut_ms\":800,\"kind\":\"cut\",\"ms\":800,"
                                              "\"stinger\":\"" + id + "\",\"to\":\"s2\"}"});
  EXPECT_EQ(app.programIndex, 1);
  EXPECT_EQ(take.stingerCloseAt, now + 0.8 + 0.5);
  now += 1.0;
  frame();
  EXPECT_TRUE(taken().empty());
  now += 0.4;
  frame();
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"source_close\",\"id\":\"" + id + "\"}"});
  EXPECT_TRUE(take.stingerSourceId.empty());

  // A clip that never opens is taken after 1.5 s as 2000 ms, its cut point kept.
  app.quickPlayRequested = true;
  frame();
  taken();
  now += 1.4;
  frame();
  EXPECT_TRUE(taken().empty());
  now += 0.2;
  frame();
  const auto line = taken();
  ASSERT_EQ(line.size(), 1u);
  EXPECT_NE(line[0].find("\"cut_ms\":900,\"kind\":\"cut\",\"ms\":2000"), std::string::npos) << line[0];
}

// A WebM stinger keeps its transparency only through the VP9 decoder that reads its alpha: ffmpeg's own
// drops it, and the clip would cover Program in black. Choosing the stinger starts the file's probe, so
// the take that follows opens the clip with that decoder.
TEST_F(Takes, ATransparentWebmStingerOpensWithTheDecoderThatKeepsItsAlpha) {
  systest::TempFolder tmp;
  const std::string clip = (tmp / "wipe.webm").string();
  const std::vector<std::string> make{engine.ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "color=c=black@0.0:s=64x36:r=25:d=0.4,format=rgba", "-c:v", "libvpx-vp9",
                                      "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", clip};
  std::string command;
  for (const std::string& a : make) command += "'" + a + "' ";
  ASSERT_EQ(std::system(command.c_str()), 0);
  app.stingers[0] = {clip, 200};
  app.fx = "Stinger 1";
  platform::ProbeResult probe;
  for (int i = 0; i < 3000 && !platform::probeMedia(engine.ffmpeg, clip, false, probe); ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(probe.hasAlpha) << "the probe did not answer";
  app.quickPlayRequested = true;
  frame();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0])["input"],
            json({"-re", "-protocol_whitelist", "file", "-c:v", "libvpx-vp9", "-i", "file:" + clip}));
}

TEST_F(Takes, AMissingOrEmptyStingerSlotTakesWithTheBuiltInWipe) {
  app.stingers[2] = {"/nowhere/sting.mov", 500};
  app.fx = "Stinger 3";
  app.quickPlayRequested = true;
  frame();
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"take\",\"kind\":\"stinger3\",\"ms\":600,\"to\":\"s2\"}"});
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, "Stinger video not found");
  EXPECT_EQ(app.notices[0].body, "/nowhere/sting.mov\nThe built-in wipe runs instead.");
  EXPECT_EQ(app.notices[0].level, 2);
  app.fx = "Stinger 2";  // slot 2 empty
  app.quickPlayRequested = true;
  frame();
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"take\",\"kind\":\"stinger2\",\"ms\":600,\"to\":\"s1\"}"});
}

TEST_F(Takes, AnAutoPlayingClipStartsFirstAndIsTakenOnceItOpened) {
  Input& clip = app.inputs[1];
  clip.kind = "file";
  app.quickPlayRequested = true;
  frame();
  EXPECT_TRUE(clip.playing);
  EXPECT_TRUE(taken().empty());
  engine.openedThisFrame = {"s2"};
  frame();
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"take\",\"kind\":\"fade\",\"ms\":600,\"to\":\"s2\"}"});
  EXPECT_EQ(app.programIndex, 1);

  // Already playing: taken at once.
  app.cutRequested = true;
  frame();
  app.cutRequested = true;
  frame();
  EXPECT_EQ(taken().size(), 2u);

  // Preview moves on before the clip opened: the clip stops again and nothing is taken.
  now += 5;
  app.inputs[1].playing = false;
  app.programIndex = 0, app.previewIndex = 1;
  app.cutRequested = true;
  frame();
  app.previewIndex = 2;
  frame();
  EXPECT_FALSE(app.inputs[1].playing);
  EXPECT_TRUE(taken().empty());
  EXPECT_TRUE(take.pendingClipSource.empty());
}

TEST_F(Takes, TheEngineHearsOfProgramPreviewAndOverlaysOnlyWhenTheyChange) {
  app.inputs.push_back(app.inputs[2]);
  app.inputs[3].id = "in4", app.inputs[3].sourceId = "s4", app.inputs[3].mediaMissing = true;
  app.setup = {{"graphics", json::array({{{"id", "g1"}, {"name", "Cam"}, {"slot", 1}, {"overlayOf", "in3"}},
                                         {{"id", "g2"}, {"name", "Gone"}, {"slot", 2}, {"overlayOf", "in4"}}})}};
  app.rebuildGraphics();
  sw.forget();
  syncSwitcher(app, sw, engine, now);
  EXPECT_EQ(taken(), (std::vector<std::string>{"{\"cmd\":\"switcher_set\",\"program\":\"s1\"}",
                                              "{\"cmd\":\"switcher_set\",\"preview\":\"s2\"}",
                                              "{\"cmd\":\"source_overlays\",\"ids\":[]}",
                                              "{\"cmd\":\"preview_overlay\",\"id\":null}"}));
  // Quiet: nothing at all, however long.
  for (int i = 1; i <= 150; ++i) syncSwitcher(app, sw, engine, now + i * 0.1);
  EXPECT_EQ(taken(), std::vector<std::string>{});
  now += 16;
  // No Preview source is told once; a source again is told at once, once.
  const int32_t previewed = app.previewIndex;
  app.previewIndex = -1;
  for (int i = 0; i <= 30; ++i) syncSwitcher(app, sw, engine, now + i * 0.1);
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"switcher_set\",\"preview\":\"\"}"});
  app.previewIndex = previewed;
  now += 4;
  for (int i = 0; i <= 30; ++i) syncSwitcher(app, sw, engine, now + i * 0.1);
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"switcher_set\",\"preview\":\"s2\"}"});
  now += 4;

  // Both overlays on air; the one whose media is missing is left out.
  app.setGraphicOn(0, true);
  app.setGraphicOn(1, true);
  syncSwitcher(app, sw, engine, now);
  EXPECT_EQ(taken(), (std::vector<std::string>{"{\"cmd\":\"source_overlays\",\"ids\":[\"s3\"]}"}));
  // A previewed overlay graphic that is off air shows over Preview.
  app.setGraphicOn(0, false);
  app.previewGfx = "g1";
  syncSwitcher(app, sw, engine, now + 0.1);
  EXPECT_EQ(taken(), (std::vector<std::string>{"{\"cmd\":\"source_overlays\",\"ids\":[]}",
                                              "{\"cmd\":\"preview_overlay\",\"id\":\"s3\"}"}));
  // A break on air takes Program, and gives it back when it ends.
  app.breakOnAir = true;
  syncSwitcher(app, sw, engine, now + 0.2);
  app.breakOnAir = false;
  syncSwitcher(app, sw, engine, now + 0.3);
  EXPECT_EQ(taken(), (std::vector<std::string>{"{\"cmd\":\"switcher_set\",\"program\":\"brk\"}",
                                              "{\"cmd\":\"switcher_set\",\"program\":\"s1\"}"}));
  // A take told the engine itself: no "program" follows it.
  app.previewGfx.clear();
  syncSwitcher(app, sw, engine, now + 0.35);
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"preview_overlay\",\"id\":null}"});
  app.quickPlayRequested = true;
  frame();
  syncSwitcher(app, sw, engine, now + 0.4);
  const auto after = taken();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1], "{\"cmd\":\"switcher_set\",\"preview\":\"s1\"}");
  // A Preview chosen while the move runs: the engine puts the old Program on Preview when the move
  // ends, so that Preview is told again once the move is surely over, and once more for an engine that
  // read the take late. Nothing else is repeated.
  const int32_t afterTake = app.previewIndex;
  app.previewIndex = 2;
  syncSwitcher(app, sw, engine, now + 0.5);
  EXPECT_EQ(taken(), std::vector<std::string>{"{\"cmd\":\"switcher_set\",\"preview\":\"s3\"}"});
  for (int i = 6; i <= 200; ++i) syncSwitcher(app, sw, engine, now + i * 0.1);
  EXPECT_EQ(taken(), (std::vector<std::string>{"{\"cmd\":\"switcher_set\",\"preview\":\"s3\"}",
                                              "{\"cmd\":\"switcher_set\",\"preview\":\"s3\"}"}));
  app.previewIndex = afterTake;
  syncSwitcher(app, sw, engine, now + 20.1);
  taken();

  // Selecting another Preview lets go of the previewed graphic; an unknown graphic is let go too.
  keepPreviewedGraphic(app, sw);
  app.previewGfx = "g1";
  keepPreviewedGraphic(app, sw);
  EXPECT_EQ(app.previewGfx, "g1");
  app.previewIndex = 2;
  keepPreviewedGraphic(app, sw);
  EXPECT_TRUE(app.previewGfx.empty());
  app.previewGfx = "g9";
  keepPreviewedGraphic(app, sw);
  EXPECT_TRUE(app.previewGfx.empty());
}

}  // namespace
