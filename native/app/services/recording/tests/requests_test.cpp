/*
 * Checks how the settings JSON becomes recording specs for the program and portrait outputs, and
 * how an input is found by number or through a mixer channel. Malformed settings are part of the
 * data, since the specs must come out usable without changing the JSON they were read from.
 */
#include "app/services/recording/requests.h"

#include <gtest/gtest.h>

#include "app/session/app_state.h"

using namespace tavonel::recording;
using nlohmann::json;

TEST(RecordingRequests, ProgramCleanAndPortrait) {
  json settings = {{"recording", {{"clean", true}}}, {"video", "not an object"},
                   {"portrait", {{"size", "720"}, {"bitrate", 50000}}}};
  setenv("HOME", "/home/operator", 1);
  // Keeps referring to the settings variable, so the new value assigned further down shows in the
  // next specs; that variable has to outlive it.
  RecordingRequests q{settings, "/usr/bin/ffmpeg", [] { return std::string("llvmpipe"); }, "/data", 25, 1};
  RecordingSpec p = q.programRecordingSpec();
  EXPECT_EQ(p.source, "@clean");
  EXPECT_EQ(p.fileSuffix, "-clean");
  EXPECT_EQ(p.profileFolder, "/home/operator");
  EXPECT_EQ(p.adapterName, "llvmpipe");
  EXPECT_EQ(p.fpsNum, 25);
  EXPECT_EQ(p.width, 0);
  EXPECT_TRUE(p.d3d11Encode);
  RecordingSpec v = q.portraitRecordingSpec();
  EXPECT_EQ(v.source, "@portrait");
  EXPECT_EQ(v.fileSuffix, "-portrait");
  EXPECT_EQ(v.width, 720);
  EXPECT_EQ(v.height, 1280);
  // The text "video" is replaced by an object in the spec's own copy, and the bitrate of 50000 is
  // capped at 20000.
  EXPECT_EQ(v.settings["video"], json({{"width", 720}, {"height", 1280}, {"bitrate", 20000}}));
  EXPECT_EQ(settings["video"], "not an object");  // the settings themselves are untouched

  // 1280 is not accepted as a portrait width, so the height falls back to 1920.
  settings = {{"portrait", {{"size", "1280"}}}};
  EXPECT_EQ(q.programRecordingSpec().source, "@program");
  EXPECT_EQ(q.programRecordingSpec().fileSuffix, "");
  EXPECT_EQ(q.portraitRecordingSpec().height, 1920);
  EXPECT_EQ(portraitConfigFromSettings(json::object()).bitrate, 6000);
}

TEST(RecordingRequests, InputLookups) {
  tavonel::AppState app;
  app.inputs.resize(3);
  app.inputs[0].num = 7;
  app.inputs[0].id = "inA";
  app.inputs[1].num = 7;
  app.inputs[1].id = "inB";
  app.inputs[2].num = -2;
  app.inputs[2].id = "inC";
  // Two inputs share number 7 and the first wins. "07" finds nothing, because the text must match
  // the number as plainly written.
  EXPECT_EQ(findInputIndex(app.inputs, "7"), 0);
  EXPECT_EQ(findInputIndex(app.inputs, "07"), -1);
  EXPECT_EQ(findInputIndex(app.inputs, "-2"), 2);
  // Channel ch1 leads to its input through inputUid. Channel inC names an input that does not
  // exist, so its own id is tried as an input id.
  app.setup = {{"mixer", {{"channels", json::array({{{"id", "ch1"}, {"inputUid", "inB"}},
                                                    {{"id", "inC"}, {"inputUid", "gone"}}})}}}};
  EXPECT_EQ(inputForMixerChannel(app, "ch1"), &app.inputs[1]);
  EXPECT_EQ(inputForMixerChannel(app, "inC"), &app.inputs[2]);
  EXPECT_EQ(inputForMixerChannel(app, ""), nullptr);
}
