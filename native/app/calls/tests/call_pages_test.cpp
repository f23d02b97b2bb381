// The call and phone pages' reports, the call return and call sound's text.
#include "app/calls/call_pages.h"

#include <gtest/gtest.h>

using namespace tavonel;
using nlohmann::json;

namespace {

Input input(const std::string& id, const std::string& kind) {
  Input in;
  in.id = id;
  in.name = id;
  in.kind = kind;
  return in;
}

TEST(CallPages, LiveReportsSendTheTallyAndSwitchTheCallReturn) {
  call::CallPages pages;
  std::vector<std::string> scripts;
  std::vector<json> sent;
  pages.runScript = [&](const std::string& view, const std::string& s) { scripts.push_back(view + " " + s); };
  pages.sendEngine = [&](const json& c) { sent.push_back(c); };
  AppState app;
  app.inputs = {input("c1", "call"), input("c2", "call"), input("p1", "phone")};
  app.programIndex = 0;
  app.previewIndex = 2;

  call::takePageReports(pages, app, {{"c1", {{"state", "live"}, {"note", "Guest connected"}}},
                                     {"p1", {{"state", "live"}}}, {"yt:x", {{"dur", 3}}}, {"gone", {{"state", "live"}}}});
  call::takePageReports(pages, app, {{"c1", {{"state", "live"}}}});
  EXPECT_EQ(scripts, (std::vector<std::string>{"c1 window.tavonelTally&&window.tavonelTally('program');",
                                               "p1 window.tavonelTally&&window.tavonelTally('preview');",
                                               "c1 window.tavonelTally&&window.tavonelTally('program');"}));
  EXPECT_EQ(app.inputs[0].statusText, "Guest connected");

  call::driveCallReturn(pages, app, true);
  call::takePageReports(pages, app, {{"c2", {{"state", "live"}}}});
  call::driveCallReturn(pages, app, true);
  call::takePageReports(pages, app, {{"c1", {{"state", "ended"}}}});
  call::driveCallReturn(pages, app, true);
  EXPECT_EQ(sent, (std::vector<json>{{{"cmd", "call_return"}, {"width", 1280}, {"height", 720}}}));
  call::takePageReports(pages, app, {{"c2", {{"state", "ended"}, {"left", "Ann"}}}});
  call::driveCallReturn(pages, app, true);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], json({{"cmd", "call_return"}, {"width", 0}, {"height", 0}}));

  // A new engine is told again once a call is live.
  call::takePageReports(pages, app, {{"c1", {{"state", "live"}}}});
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
  for (const Case& c : cases) EXPECT_EQ(call::callAudioText(c.samples), c.text);
}

}  // namespace
