// The feature host on its own: steps run by phase in install order, lifecycle hooks, request keys (exact
// texts and the longest prefix), unknown requests, shared objects, and the test copy's dialog answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/host/host.h"
#include "app/host/tests/view_rig.h"
#include "app/shell/log.h"
#include "app/shell/tests/temp_dir.h"

using namespace tavonel;

TEST(FeatureHost, StepsRunByPhaseInInstallOrderAndHooksByLifecycle) {
  tvtest::ViewRig rig;
  host::FeatureHost& h = rig.host;
  std::vector<std::string> ran;
  h.step(host::Phase::Playout, [&](host::FrameView&) { ran.push_back("playout-1"); });
  h.step(host::Phase::Sound, [&](host::FrameView&) { ran.push_back("sound"); });
  h.step(host::Phase::Playout, [&](host::FrameView&) { ran.push_back("playout-2"); });
  h.on(host::Lifecycle::EngineStopped, [&](host::FrameView& v) { ran.push_back("stopped: " + v.reason); });
  EXPECT_TRUE(h.hasSteps(host::Phase::Playout));
  EXPECT_FALSE(h.hasSteps(host::Phase::Recording));
  host::FrameView v = rig.view();
  h.run(host::Phase::Playout, v);
  h.run(host::Phase::Recording, v);
  v.reason = "gone";
  h.run(host::Lifecycle::EngineStopped, v);
  h.run(host::Lifecycle::Closing, v);
  EXPECT_EQ(ran, (std::vector<std::string>{"playout-1", "playout-2", "stopped: gone"}));
}

TEST(FeatureHost, RequestsGoToTheExactKeyOrTheLongestPrefixElseAPage) {
  tvtest::ViewRig rig;
  host::FeatureHost& h = rig.host;
  std::vector<std::string> got;
  const auto record = [&](const char* who) {
    return [&got, who](const std::string& rest, host::FrameView&) { got.push_back(std::string(who) + "|" + rest); };
  };
  h.request("playlists:", record("tab"));
  h.request("playlists:create", record("create"));
  h.request("a:", record("a"));
  h.request("a:b:", record("ab"));
  h.request("layers", record("layers"));
  host::FrameView v = rig.view();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"playlists:create", "create|"}, {"playlists:breaks", "tab|breaks"}, {"a:b:c:d", "ab|c:d"},
      {"a:x", "a|x"},                  {"layers", "layers|"},              {"layers:new", ""},
      {"playlists", ""},
  };
  for (const auto& [request, expected] : cases) {
    got.clear();
    h.dispatch(request, v);
    EXPECT_EQ(got, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected}) << request;
  }
  // Unknown texts open the page of that id; a page that does not exist is said in the log, and a part this
  // build does not have is said as such.
  h.dispatch("mixer", v);
  EXPECT_TRUE(h.isPageOpen("mixer"));
  h.dispatch("nonsense", v);
  h.dispatch("manual:mixer", v);
  const std::string log = rig.log();
  EXPECT_NE(log.find("no window for \"nonsense\""), std::string::npos);
  EXPECT_NE(log.find("request manual:mixer: not in this build"), std::string::npos);
  EXPECT_TRUE(h.handles("a:b:"));
  EXPECT_FALSE(h.handles("a:b"));
}

TEST(FeatureHost, SharedObjectsAreFoundByTypeAndKeptObjectsLiveWithTheHost) {
  struct Counter {
    int* destroyed;
    ~Counter() { ++*destroyed; }
  };
  int destroyed = 0;
  {
    tvtest::ViewRig rig;
    Counter& c = rig.host.keep<Counter>(&destroyed);
    EXPECT_EQ(rig.host.find<Counter>(), nullptr);
    rig.host.share(c);
    EXPECT_EQ(rig.host.find<Counter>(), &c);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(FeatureHost, ATestCopyAnswersAModalDialogFromTheTestPick) {
  tvtest::ViewRig rig;
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  ::setenv("TAVONEL_TEST_PICK", "/a/one.tvnt\n/b/two.txt\n\n/c/three.tavo", 1);
  const auto many = rig.host.pickFilesModal("Import", {}, true);
  const auto one = rig.host.pickFilesModal("Open", {}, false);
  ::setenv("TAVONEL_TEST_PICK", "", 1);
  const auto none = rig.host.pickFilesModal("Import", {}, true);
  ::unsetenv("TAVONEL_TEST_PICK");
  ::unsetenv("TAVONEL_BACKGROUND");
  EXPECT_EQ(many, (std::vector<std::string>{"/a/one.tvnt", "/b/two.txt", "/c/three.tavo"}));
  EXPECT_EQ(one, std::vector<std::string>{"/a/one.tvnt\n/b/two.txt\n\n/c/three.tavo"}) << "one file: the whole text";
  EXPECT_TRUE(none.empty());
}

TEST(TestAids, TheSplashHoldIsANumberOfAtMost15Characters) {
  test::ScopedEnv env{"TAVONEL_SPLASH_HOLD"};
  struct Case {
    const char* text;  // nullptr: unset
    double seconds;
  };
  const Case cases[] = {
      {nullptr, 0},
      {"2.5", 2.5},
      {"30 seconds", 30},
      {"soon", 0},
      {"123456789012345", 123456789012345.0},
      {"1234567890123456", 0},  // 16 characters: unreadable
      {"12.000000000000099", 0},
  };
  for (const Case& c : cases) {
    if (c.text) ::setenv("TAVONEL_SPLASH_HOLD", c.text, 1);
    else ::unsetenv("TAVONEL_SPLASH_HOLD");
    FrameSetup setup;
    readTestAids(setup);
    EXPECT_DOUBLE_EQ(setup.splashHoldSeconds, c.seconds) << (c.text ? c.text : "unset");
  }
}
