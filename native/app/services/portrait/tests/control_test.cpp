/*
 * Plays runs of frames through runPortraitControl with lambdas that record commands and log lines,
 * then checks what was sent and how often. FrameRun keeps one PortraitControl across its frames,
 * so an expectation depends on the frames before it, and the tests change settings, flags or the
 * clock between runs to provoke a send. The status line, the on-air guard and the cards message
 * are plain calls checked on their results.
 */
#include "app/services/portrait/portrait.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavonel::portrait {
namespace {

using json = nlohmann::json;

// A run of frames at 60 per second against a sink that records every command and log line.
struct FrameRun {
  PortraitControl control;
  json settings = {{"portrait", {{"enabled", true}}}};
  json program = {{"name", "Cam 1"}};
  bool engineReady = true, recording = false, streaming = false, hasProgram = true;
  double nowMs = 1000;
  std::vector<json> sent;
  std::vector<std::string> logs;
  std::optional<FaceResult> faces;

  PortraitFrameOut frame() {
    PortraitFrameIn in;
    in.engineReady = engineReady;
    in.settings = &settings;
    in.recordingRuns = recording;
    in.streamRuns = streaming;
    if (hasProgram) {
      in.programId = "in1";
      in.programSettings = &program;
    }
    in.nowMs = nowMs;
    in.trackNowMs = nowMs;
    in.faces = faces;
    PortraitFrameOut out = runPortraitControl(
        control, in, [this](const json& c) { sent.push_back(c); }, [this](const std::string& l) { logs.push_back(l); });
    // The clock moves after the call, so the first frame runs at 1000 ms, and a test that sets
    // nowMs sets the time of its next frame.
    nowMs += 1000.0 / 60;
    return out;
  }
  void frames(double seconds) {
    for (int i = 0; i < int(seconds * 60); ++i) frame();
  }
  int count(const char* cmd) const {
    int n = 0;
    for (const json& c : sent) n += c.value("cmd", "") == cmd;
    return n;
  }
};

TEST(PortraitControl, SendsOnlyOnChangeAgainAfterRestartAndAtStarts) {
  FrameRun r;
  r.frames(2);
  EXPECT_EQ(r.count("portrait_monitor"), 1);
  ASSERT_EQ(r.count("portrait_set"), 1);
  // This reference points into r.sent and is valid only until a later frame adds a command, so it
  // is read before the next run.
  const json& first = r.sent[1];
  EXPECT_EQ(r.sent[0], json::parse(R"({"cmd":"portrait_monitor","height":640,"width":360})"));
  // The crop is the full height of a 1920x1080 Program at 9:16: 1080 * 9 / 16 = 607.5 pixels, and
  // 607.5 / 1920 = 0.31641 of the width. Centred, its left edge is (1 - 0.31641) / 2 = 0.3418.
  EXPECT_EQ(first["spec"]["parts"][0]["src"], json::parse("[0.3418,0,0.31641,1]"));

  r.settings["portrait"]["x"] = 1;  // the operator moves the crop
  r.frames(1);
  EXPECT_EQ(r.count("portrait_set"), 2);

  r.engineReady = false;  // the engine stopped and came back
  r.frames(1);
  r.engineReady = true;
  r.frames(1);
  // The stopped engine cleared both monitorSent and lastSent, so both commands go again. The
  // recording and stream starts below clear lastSent alone, which is why the monitor count stays
  // at 2.
  EXPECT_EQ(r.count("portrait_monitor"), 2);
  EXPECT_EQ(r.count("portrait_set"), 3);

  r.recording = true;  // a portrait recording starts
  r.frames(1);
  EXPECT_EQ(r.count("portrait_set"), 4);
  r.streaming = true;  // and then the portrait stream
  r.frames(3);
  EXPECT_EQ(r.count("portrait_set"), 5);
  EXPECT_EQ(r.count("portrait_monitor"), 2);
  EXPECT_TRUE(r.logs.empty());
}

TEST(PortraitControl, OffKeepsWhatWasSent) {
  FrameRun r;
  r.settings["portrait"]["enabled"] = false;
  EXPECT_FALSE(r.frame().active);
  EXPECT_TRUE(r.sent.empty());
  r.settings["portrait"]["enabled"] = true;
  r.frames(1);
  EXPECT_EQ(r.sent.size(), 2u);
  r.settings["portrait"]["enabled"] = false;
  r.frames(1);
  r.settings["portrait"]["enabled"] = true;  // on again with the same framing: nothing new
  r.frames(1);
  // Going out of use clears neither lastSent nor monitorSent, so the total is still one monitor
  // request and one description.
  EXPECT_EQ(r.sent.size(), 2u);
}

TEST(PortraitControl, BusyFramingIsLoggedOncePerWindow) {
  struct Case {
    int sendsInWindow;
    bool logged;
  };
  for (const Case c : {Case{21, true}, Case{20, false}}) {
    FrameRun r;
    // One change each half second for the first c.sendsInWindow sends, all within 10 s.
    for (int i = 0; i < c.sendsInWindow; ++i) {
      // Odd steps use 0.5 and even ones stay near -0.5, so x differs from the step before and each
      // frame sends.
      r.settings["portrait"]["x"] = (i % 2) ? 0.5 : -0.5 + i * 0.01;
      r.frame();
      r.nowMs += 9000.0 / c.sendsInWindow;
    }
    // With 21 sends the loop has moved the clock by 9000 ms plus 21 frame steps of 16.7 ms, about
    // 9350 ms. These 1500 ms bring it to about 10850 ms, so the send at 0.9 closes the window
    // without being counted in it.
    r.nowMs += 1500;  // past the 10 s mark
    r.settings["portrait"]["x"] = 0.9;
    r.frame();
    SCOPED_TRACE(c.sendsInWindow);
    ASSERT_EQ(r.logs.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      // The JSON library writes object keys in alphabetical order, so the description's text opens
      // with "bars" ahead of "parts". The second check holds the quoted text to 300 characters.
      EXPECT_EQ(r.logs[0].rfind("portrait framing sent 21 times in 10 s: {\"bars\":[]", 0), 0u) << r.logs[0];
      EXPECT_LE(r.logs[0].size(), std::string("portrait framing sent 21 times in 10 s: ").size() + 300);
    }
  }
}

// The counting window closes at the first send 10 s or more after it opened, not before.
TEST(PortraitControl, TheFramingWindowEndsAtTenSeconds) {
  for (const double end : {9999.0, 10000.0}) {
    FrameRun r;
    const double start = r.nowMs;
    for (int i = 0; i < 21; ++i) {
      r.settings["portrait"]["x"] = -0.5 + i * 0.01;
      r.frame();
      // Replaces the step frame() made, so the 21 sends fall at exactly 0, 100, up to 2000 ms
      // after the start.
      r.nowMs = start + 100.0 * (i + 1);
    }
    // At 9999 ms the last send still joins the open window as number 22 and nothing is logged. At
    // 10000 ms it closes the window, and the 21 sends before it are over the limit of 20.
    r.nowMs = start + end;
    r.settings["portrait"]["x"] = 0.9;
    r.frame();
    EXPECT_EQ(r.logs.size(), end >= 10000 ? 1u : 0u) << end;
  }
}

TEST(PortraitWindow, StatusSaysWhereThePictureGoesAndWhatItDoes) {
  struct Case {
    PortraitWindowFacts facts;
    const char* text;
  } cases[] = {
      {{{}, false, false, false, false, true}, "No destination is set to Picture: Portrait (Destinations window)."},
      {{{}, false, false, false, false, false}, "No destination is set to Picture: Portrait (Destinations window)."},
      {{{"TikTok"}, false, false, false, false, true}, "Portrait destinations: TikTok."},
      {{{"TikTok", "Shorts"}, true, true, true, false, true},
       "Portrait destinations: TikTok, Shorts. Portrait stream on air. Recording portrait."},
      {{{"TikTok"}, true, false, true, true, true},
       "Portrait destinations: TikTok. Portrait stream starting\xE2\x80\xA6 Portrait recording paused."},
      {{{}, false, false, true, false, true},
       "No destination is set to Picture: Portrait (Destinations window). Recording portrait."},
      {{{"TikTok"}, false, false, false, false, false},
       "Portrait destinations: TikTok. Those destinations are skipped while the portrait output is off."},
  };
  for (const Case& c : cases) EXPECT_EQ(portraitWindowStatus(c.facts), c.text);
}

TEST(PortraitControl, SwitchingOffWhileOnAirIsPutBack) {
  json settings = {{"portrait", {{"enabled", false}}}};
  EXPECT_FALSE(guardPortraitOnAir(settings, false, false));
  EXPECT_TRUE(guardPortraitOnAir(settings, true, false));
  EXPECT_EQ(settings["portrait"]["enabled"], true);
  // The guard changed the document in place, so the switch has to go off again before the stream
  // is tried alone.
  settings["portrait"]["enabled"] = false;
  EXPECT_TRUE(guardPortraitOnAir(settings, false, true));
  // A switch that is not the boolean false is the reader's business, not the guard's.
  json odd = {{"portrait", {{"enabled", 0}}}};
  EXPECT_FALSE(guardPortraitOnAir(odd, true, true));
  json none = json::array();
  EXPECT_FALSE(guardPortraitOnAir(none, true, true));
}

TEST(PortraitControl, BadInputFallsBackWithoutAThrow) {
  FrameRun r;
  r.settings["portrait"] = "on";  // wrong type: the output reads as off
  EXPECT_NO_THROW(r.frames(0.5));
  EXPECT_TRUE(r.sent.empty());
  r.recording = true;  // in use by the recording: defaults
  // Hostile numbers for the framing: NaN has no JSON form, and 1e308 is close to the largest
  // double. The lock and the face below make the tracking path run with them.
  r.program["portrait"] = {{"x", std::numeric_limits<double>::quiet_NaN()}, {"zoom", 1e308},
                           {"lock", {{"on", true}, {"box", {0.4, 0.2, 0.2, 0.3}}}}};
  r.faces = FaceResult{{{0.4, 0.2, 0.2, 0.3}}, r.nowMs};
  PortraitFrameOut out;
  EXPECT_NO_THROW(out = r.frame());
  EXPECT_EQ(out.trackedInput, "in1");
  r.hasProgram = false;  // the tracked input was removed
  EXPECT_NO_THROW(out = r.frame());
  EXPECT_TRUE(out.trackedInput.empty());
  EXPECT_TRUE(r.control.trackedId.empty());
  for (const json& c : r.sent)
    if (c["cmd"] == "portrait_set") {
      // The JSON library writes NaN and infinity as null, so a null in the text would mean that a
      // non-finite number reached the engine.
      EXPECT_EQ(c["spec"]["parts"].dump().find("null"), std::string::npos) << c.dump();
      EXPECT_EQ(c["spec"]["bars"].dump().find("null"), std::string::npos) << c.dump();
    }
  // Without a Program input its stored framing no longer applies, so the last description is the
  // plain centred crop.
  EXPECT_EQ(r.sent.back()["spec"]["parts"][0]["src"], json::parse("[0.3418,0,0.31641,1]"));
}

TEST(PortraitControl, PunchInRequestsAndZoom) {
  FrameRun r;
  r.frame();
  // Off: a request is refused and nothing zooms.
  r.control.lastSent.clear();
  {
    PortraitFrameIn in;
    in.engineReady = true;
    in.settings = &r.settings;
    in.punchRequested = true;
    in.nowMs = r.nowMs;
    const PortraitFrameOut out = runPortraitControl(r.control, in, [](const json&) {}, [](const std::string&) {});
    EXPECT_TRUE(out.punchRefused);
    EXPECT_FALSE(out.punchUnderWay);
  }
  // With "auto" off the sound level plays no part, so the request alone starts the punch-in.
  r.settings["punch"] = {{"enabled", true}, {"auto", false}};
  std::vector<json> sent;
  std::vector<std::string> logs;
  PortraitFrameIn in;
  in.engineReady = true;
  in.settings = &r.settings;
  in.punchRequested = true;
  in.nowMs = 50000;
  PortraitFrameOut out = runPortraitControl(r.control, in, [&](const json& c) { sent.push_back(c); },
                                            [&](const std::string& l) { logs.push_back(l); });
  EXPECT_FALSE(out.punchRefused);
  EXPECT_TRUE(out.punchUnderWay);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "punch-in: 12% closer");
  in.punchRequested = false;
  in.nowMs += 1000;  // holding at full zoom: the crop is 12 % smaller
  runPortraitControl(r.control, in, [&](const json& c) { sent.push_back(c); }, [](const std::string&) {});
  const double w = sent.back()["spec"]["parts"][0]["src"][2].get<double>();
  // 0.31641 / 1.12 is about 0.28251; the tolerance covers the rounding of the figures on both
  // sides.
  EXPECT_NEAR(w, 0.31641 / 1.12, 0.00002);
  in.nowMs += 2000;  // over: back to the plain crop
  runPortraitControl(r.control, in, [&](const json& c) { sent.push_back(c); }, [](const std::string&) {});
  EXPECT_EQ(sent.back()["spec"]["parts"][0]["src"], json::parse("[0.3418,0,0.31641,1]"));
}

}  // namespace
}  // namespace tavonel::portrait

namespace {

// The 9:16 cards reach Program's page only when what it draws changes: the member or the portrait
// width, the output coming into or out of use, or a new page.
TEST(PortraitCards, PostedOnChangeAndToEveryNewPage) {
  using tavonel::portrait::portraitCardsPost;
  nlohmann::json settings = {{"portraitGfx", {{"goal", {{"on", true}, {"current", 3}}}}}};
  // The key lives across the calls below, so each post is judged against the one before it.
  std::string key;
  auto post = [&](bool inUse, int32_t w, bool pageIsNew) {
    return portraitCardsPost(settings, inUse, w, w * 16 / 9, key, pageIsNew);
  };
  auto first = post(true, 1080, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (nlohmann::json{{"type", "portrait-gfx"}, {"cfg", settings["portraitGfx"]}, {"width", 1080},
                                    {"height", 1920}}));
  EXPECT_FALSE(post(true, 1080, false)) << "nothing changed";
  EXPECT_TRUE(post(true, 1080, true)) << "a restarted renderer's page is told again";
  settings["portraitGfx"]["goal"]["current"] = 4;
  EXPECT_TRUE(post(true, 1080, false));
  EXPECT_TRUE(post(true, 720, false)) << "the portrait size changed";
  auto off = post(false, 720, false);
  ASSERT_TRUE(off);
  EXPECT_TRUE((*off)["cfg"].is_null()) << "out of use: the page draws nothing";
  // The key is already empty from the post before, so staying out of use posts nothing.
  EXPECT_FALSE(post(false, 720, false));
  settings["portraitGfx"] = "cards";
  EXPECT_FALSE(post(true, 720, false)) << "a member that is not an object is the same as none";
}

}  // namespace
