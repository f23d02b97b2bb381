// The call and phone pages' reports, the call return and call sound's text.
#include "app/calls/call_pages.h"

#include <gtest/gtest.h>

using namespace tavonel;
using nlohmann::json;

namespace {

// The id doubles as the name, and the fields not set here, such as sourceId, keep their defaults
// until a test fills them.
Input input(const std::string& id, const std::string& kind) {
  Input in;
  in.id = id;
  in.name = id;
  in.kind = kind;
  return in;
}

// One CallPages carries its state through the whole test, so each expectation depends on the
// reports and drives before it.
TEST(CallPages, LiveReportsSendTheTallyAndSwitchTheCallReturn) {
  call::CallPages pages;
  std::vector<std::string> scripts;
  std::vector<json> sent;
  pages.runScript = [&](const std::string& view, const std::string& s) { scripts.push_back(view + " " + s); };
  pages.sendEngine = [&](const json& c) { sent.push_back(c); };
  AppState app;
  app.inputs = {input("c1", "call"), input("c2", "call"), input("p1", "phone")};
  // Index 0 is c1 and index 2 is p1, hence the 'program' and 'preview' tallies expected below; c2
  // is on neither.
  app.programIndex = 0;
  app.previewIndex = 2;

  // Neither "yt:x", which has no state, nor "gone", which names no input, may lead to a script.
  call::takePageReports(pages, app, {{"c1", {{"state", "live"}, {"note", "Guest connected"}}},
                                     {"p1", {{"state", "live"}}}, {"yt:x", {{"dur", 3}}}, {"gone", {{"state", "live"}}}});
  // The repeated live report brings a second tally for c1, so the tally follows each report and
  // not just a change. It carries no note, and the earlier "Guest connected" must survive it.
  call::takePageReports(pages, app, {{"c1", {{"state", "live"}}}});
  EXPECT_EQ(scripts, (std::vector<std::string>{"c1 window.tavonelTally&&window.tavonelTally('program');",
                                               "p1 window.tavonelTally&&window.tavonelTally('preview');",
                                               "c1 window.tavonelTally&&window.tavonelTally('program');"}));
  EXPECT_EQ(app.inputs[0].statusText, "Guest connected");

  // Over these three drives the live calls go from c1 to c1 and c2 to c2 alone. At least one call
  // stays live throughout, so a single command with 1280x720 is expected.
  call::driveCallReturn(pages, app, true);
  call::takePageReports(pages, app, {{"c2", {{"state", "live"}}}});
  call::driveCallReturn(pages, app, true);
  call::takePageReports(pages, app, {{"c1", {{"state", "ended"}}}});
  call::driveCallReturn(pages, app, true);
  EXPECT_EQ(sent, (std::vector<json>{{{"cmd", "call_return"}, {"width", 1280}, {"height", 720}}}));
  // c2 was the last live call, so its end sends 0x0. The phone p1, last reported live, does not
  // hold the return open.
  call::takePageReports(pages, app, {{"c2", {{"state", "ended"}, {"left", "Ann"}}}});
  call::driveCallReturn(pages, app, true);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], json({{"cmd", "call_return"}, {"width", 0}, {"height", 0}}));

  // A new engine is told again once a call is live.
  call::takePageReports(pages, app, {{"c1", {{"state", "live"}}}});
  // With the last argument false nothing is sent although c1 is live; the size goes out on the
  // next drive with true.
  call::driveCallReturn(pages, app, false);
  EXPECT_EQ(sent.size(), 2u);
  call::driveCallReturn(pages, app, true);
  EXPECT_EQ(sent.size(), 3u);
}

TEST(CallPages, SoundAsSixteenBitBase64) {
  struct Case {
    std::vector<float> samples;
    std::string text;
  } cases[] = {
      {{1.5f}, "/38="},          // 32767 = ff 7f
      {{-1.0f}, "AYA="},         // -32767 = 01 80
      {{0.0f, 0.5f}, "AAAAQA=="},  // 0, 16384 (16383.5 away from zero)
      {{}, ""},
      {{-2.0f, 1.0f, 0.0f}, "AYD/fwAA"},
  };
  // Padding follows the byte count: one sample is two bytes and ends in "=", two are four bytes
  // and end in "==", three are six bytes and need none. In the last case -2 is first clamped to
  // -1, giving 01 80 ff 7f 00 00.
  for (const Case& c : cases) EXPECT_EQ(call::callAudioText(c.samples), c.text);
}

TEST(CallPages, TheEnginesCallSectionReachesTheRendererOncePerAnnouncementAndReadiness) {
  call::CallPages pages;
  std::vector<std::string> told;
  pages.startCallReturn = [&](const std::string& name, int32_t w, int32_t h) {
    told.push_back(name + " " + std::to_string(w) + "x" + std::to_string(h));
  };
  const json first = {{"os_name", "tavonel-call-1"}, {"bytes", 3686400}, {"width", 1280}, {"height", 720}};
  const json second = {{"os_name", "tavonel-call-2"}, {"bytes", 3686400}, {"width", 1280}, {"height", 720}};
  // A null announcement means no news in that step, and toldSoFar is the running total after it,
  // not the calls made by it.
  struct Step {
    json announced;
    bool engine, renderer;
    size_t toldSoFar;
  } steps[] = {
      {nullptr, true, true, 0},   // nothing announced yet
      {first, true, false, 0},    // announced while the renderer is not ready: kept
      {nullptr, true, true, 1},   // the renderer is ready: told
      {nullptr, true, true, 1},   // once
      {nullptr, true, false, 1},  // the renderer went away...
      {nullptr, true, true, 2},   // ...and is told again when it is back
      {second, true, true, 3},    // a new announcement is told at once
      {nullptr, false, true, 3},  // the engine stopped: the section is forgotten
      {nullptr, true, true, 3},
  };
  // The steps share one CallPages and build on each other, so they can't be reordered or run
  // alone.
  for (const Step& s : steps) {
    call::driveCallSection(pages, s.announced, s.engine, s.renderer);
    EXPECT_EQ(told.size(), s.toldSoFar);
  }
  EXPECT_EQ(told, (std::vector<std::string>{"tavonel-call-1 1280x720", "tavonel-call-1 1280x720", "tavonel-call-2 1280x720"}));
}

TEST(CallPages, EachLiveCallsOwnMixGoesToItsPageWhileTheRendererIsReady) {
  call::CallPages pages;
  std::vector<std::string> sent;
  pages.sendCallAudio = [&](const std::string& id, const std::string& pcm) { sent.push_back(id + " " + pcm); };
  pages.sendEngine = [](const json&) {};
  AppState app;
  app.inputs = {input("c1", "call"), input("c2", "call"), input("w1", "web")};
  app.inputs[0].sourceId = "src-c1";
  app.inputs[1].sourceId = "src-c2";
  app.inputs[2].sourceId = "src-w1";
  call::takePageReports(pages, app, {{"c1", {{"state", "live"}}}, {"c2", {{"state", "waiting"}}}});
  EXPECT_TRUE(app.inputs[0].pageLive);
  EXPECT_FALSE(app.inputs[1].pageLive);
  EXPECT_EQ(call::liveCallSources(pages, app), (std::vector<std::string>{"src-c1"}));

  // The sound is keyed by source id, but the page is addressed by input id: "src-c1" must come out
  // as "c1". The others drop out because c2 is only waiting, w1 is no call and "unknown" belongs
  // to no input.
  const std::map<std::string, std::vector<float>> taps = {
      {"src-c1", {1.5f}}, {"src-c2", {}}, {"src-w1", {0.5f}}, {"unknown", {0.25f}}};
  call::sendCallSound(pages, app, taps, false);
  EXPECT_TRUE(sent.empty());
  call::sendCallSound(pages, app, taps, true);
  EXPECT_EQ(sent, (std::vector<std::string>{"c1 /38="}));
}

}  // namespace
