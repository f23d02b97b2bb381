// The feature host on its own: steps run by phase in install order, lifecycle hooks, request keys (exact
// texts and the longest prefix), unknown requests, shared objects, and the test copy's dialog answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/host/host.h"
#include "app/host/tests/view_rig.h"
#include "app/shell/log.h"
#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"

using namespace tavonel;

// A run touches nothing but the phase or lifecycle it is given: the Sound step is registered yet
// stays out of the result because Sound is not run. Running Recording, which has no steps, and
// Closing, which has no hook, does nothing.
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

// An exact key wins over a prefix, and among prefixes the longest wins; the handler gets the text
// after the matched key. "a:b:c:d" starts with both "a:" and "a:b:", so "ab" receives "c:d", while
// "a:x" fits just the shorter one.
TEST(FeatureHost, RequestsGoToTheExactKeyOrTheLongestPrefixElseAPage) {
  tvtest::ViewRig rig;
  host::FeatureHost& h = rig.host;
  std::vector<std::string> got;
  const auto record = [&](const char* who) {
    // The name is captured by value because it is a parameter of the outer lambda, gone when the
    // handler runs; got is captured by reference, so the handlers all write into one list.
    return [&got, who](const std::string& rest, host::FrameView&) { got.push_back(std::string(who) + "|" + rest); };
  };
  h.request("playlists:", record("tab"));
  h.request("playlists:create", record("create"));
  h.request("a:", record("a"));
  h.request("a:b:", record("ab"));
  h.request("layers", record("layers"));
  host::FrameView v = rig.view();
  // The keys with a colon at the end take longer texts, while "layers" without one leaves
  // "layers:new" unserved. "playlists" lacks the colon of its key and finds no handler either.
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
  // Unknown texts open the page of that id; a page that does not exist is said in the log.
  h.dispatch("mixer", v);
  EXPECT_TRUE(h.isPageOpen("mixer"));
  h.dispatch("nonsense", v);
  const std::string log = rig.log();
  EXPECT_NE(log.find("no window for \"nonsense\""), std::string::npos);
  // handles asks for a registered key, not for what dispatch could serve: "a:b" would still reach
  // the "a:" handler with "b", yet it is no key itself.
  EXPECT_TRUE(h.handles("a:b:"));
  EXPECT_FALSE(h.handles("a:b"));
}

TEST(FeatureHost, SharedObjectsAreFoundByTypeAndKeptObjectsLiveWithTheHost) {
  struct Counter {
    explicit Counter(int* d) : destroyed(d) {}
    int* destroyed;
    ~Counter() { ++*destroyed; }
  };
  // Declared outside the inner block because the Counter writes to it while the rig, and the host
  // with it, is being destroyed.
  int destroyed = 0;
  {
    tvtest::ViewRig rig;
    Counter& c = rig.host.keep<Counter>(&destroyed);
    // Keeping gives the host ownership, but an object can be found by its type after provide and
    // not before. find then returns the same address, not a copy.
    EXPECT_EQ(rig.host.find<Counter>(), nullptr);
    rig.host.provide(c);
    EXPECT_EQ(rig.host.find<Counter>(), &c);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

// The first claim on a key, type, slot or action stays; a later one returns false and replaces
// nothing, which is why the calls further down still reach the first handlers.
TEST(FeatureHost, EveryDoorHasOneOwner) {
  tvtest::ViewRig rig;
  host::FeatureHost& h = rig.host;
  std::vector<std::string> got;
  EXPECT_TRUE(h.request("layers:edit:", [&](const std::string& rest, host::FrameView&) { got.push_back("first " + rest); }));
  EXPECT_FALSE(h.request("layers:edit:", [&](const std::string& rest, host::FrameView&) { got.push_back("second " + rest); }));
  int a = 1, b = 2;
  EXPECT_TRUE(h.provide(a));
  EXPECT_FALSE(h.provide(b));
  EXPECT_TRUE(h.mainView.claim([&](host::FrameView&) { got.push_back("view one"); }));
  EXPECT_FALSE(h.mainView.claim([&](host::FrameView&) { got.push_back("view two"); }));
  EXPECT_TRUE(h.actions().add({"cut", "Cut", false, [&](host::FrameView&, const host::ActionCall& c) { got.push_back("cut " + c.from); }}));
  EXPECT_FALSE(h.actions().add({"cut", "Cut again", false, [&](host::FrameView&, const host::ActionCall&) {}}));
  // A typed request has one handler for the whole host, whatever the phase: the second is refused
  // though it names Playout instead of Requests.
  EXPECT_TRUE(h.handle<std::string>(host::Phase::Requests, [](const std::string&, host::FrameView&) {}));
  EXPECT_FALSE(h.handle<std::string>(host::Phase::Playout, [](const std::string&, host::FrameView&) {}));
  host::FrameView v = rig.view();
  h.dispatch("layers:edit:in3", v);
  h.mainView(v);
  EXPECT_TRUE(h.actions().run("cut", {"", 1, "keyboard"}, v));
  EXPECT_FALSE(h.actions().run("nothing", {}, v));
  EXPECT_EQ(got, (std::vector<std::string>{"first in3", "view one", "cut keyboard"}));
  EXPECT_EQ(*h.find<int>(), 1);
  const std::string log = rig.log();
  for (const char* refused : {"the request key \"layers:edit:\" has an owner already", "the main view slot has an owner already",
                              "the action \"cut\" has an owner already"})
    EXPECT_NE(log.find(refused), std::string::npos) << refused;
}

// Requests are matched to handlers by their C++ type, and a run takes from the queue those whose
// handler belongs to its phase. The rest keep their place, so the phases here can run in another
// order than the posts were made.
TEST(FeatureHost, TypedRequestsAreServedAtTheirPhaseInOrderAndTheRestAreDroppedAtTheFrameEnd) {
  struct Take { int input; };
  struct Save { bool as; };
  struct Nobody {};
  tvtest::ViewRig rig;
  host::FeatureHost& h = rig.host;
  std::vector<std::string> got;
  h.handle<Take>(host::Phase::Requests, [&](const Take& t, host::FrameView& v) {
    got.push_back("take " + std::to_string(t.input));
    if (t.input == 1) v.app.requests.post(Take{9});  // asked while serving: waits for the next turn
  });
  h.handle<Save>(host::Phase::Recording, [&](const Save& s, host::FrameView&) { got.push_back(s.as ? "save as" : "save"); });
  h.actions().add({"cut", "Cut", false, [&](host::FrameView&, const host::ActionCall& c) { got.push_back("cut " + c.target); }});
  EXPECT_TRUE(h.hasSteps(host::Phase::Recording));  // a phase that serves requests runs
  RequestQueue& q = rig.app.requests;
  q.post(Take{1});
  q.post(Save{false});
  q.post(Take{2});
  q.post(Nobody{});
  q.post(host::ActionRequest{"cut", "3"});
  q.post(Save{true});
  EXPECT_TRUE(q.pending<Nobody>());
  host::FrameView v = rig.view();
  h.run(host::Phase::Recording, v);
  EXPECT_EQ(got, (std::vector<std::string>{"save", "save as"}));
  h.run(host::Phase::InterfacePictures, v);  // an action asked without a frame view: where the keyboard's run
  EXPECT_EQ(got, (std::vector<std::string>{"save", "save as", "cut 3"}));
  h.run(host::Phase::Requests, v);
  EXPECT_EQ(got, (std::vector<std::string>{"save", "save as", "cut 3", "take 1", "take 2"}));
  // The end of the frame drops requests with no handler, here Nobody, and notes it in the log;
  // Take{9}, posted while Take{1} was served, has a handler and survives.
  h.endFrame(v);
  EXPECT_FALSE(q.pending<Nobody>());
  EXPECT_TRUE(q.pending<Take>());  // its phase comes again next frame
  h.run(host::Phase::Requests, v);
  EXPECT_EQ(got.back(), "take 9");
  EXPECT_NE(rig.log().find("request not served in this build"), std::string::npos);
}

TEST(FeatureHost, PageTextsAreAllServedInTheOrderAsked) {
  tvtest::ViewRig rig;
  host::FeatureHost& h = rig.host;
  std::vector<std::string> got;
  h.request("a:", [&](const std::string& rest, host::FrameView& v) {
    got.push_back(rest);
    if (rest == "1") v.app.requests.open("a:3");
  });
  rig.app.requests.open("a:1");
  rig.app.requests.open("a:2");
  host::FrameView v = rig.view();
  // The first call serves "1" and "2"; "a:3", opened by the handler of "1", waits for the second
  // call, so a handler that opens further pages does not prolong the call it runs in.
  h.dispatchQueued(v);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2"}));
  h.dispatchQueued(v);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(FeatureHost, ExtensionPointsAndServicesNeedNoInstallOrder) {
  struct Gate { std::string name; };
  struct Counts { int n = 0; };
  tvtest::ViewRig rig;
  host::FeatureHost& h = rig.host;
  const std::vector<Gate>& gates = h.extensions<Gate>();  // the reader, installed first
  h.extend<Gate>({"accounts"});
  h.extend<Gate>({"live tv"});
  ASSERT_EQ(gates.size(), 2u);
  EXPECT_EQ(gates[1].name, "live tv");
  // The first ask for a service creates it and later asks return the same object, so the 4 is
  // still there; find sees it too, without a provide.
  Counts& first = h.service<Counts>();
  first.n = 4;
  EXPECT_EQ(h.service<Counts>().n, 4);
  EXPECT_EQ(h.find<Counts>(), &first);
}

TEST(FeatureHost, ATestCopyAnswersAModalDialogFromTheTestPick) {
  tvtest::ViewRig rig;
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  ::setenv("TAVONEL_TEST_PICK", "/a/one.tvnt\n/b/two.txt\n\n/c/three.tavo", 1);
  // With several files allowed the text is split at line breaks and the blank line is skipped:
  // four lines give three paths. With one file allowed it is not split.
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

// A number at the start is enough, so "30 seconds" gives 30, and text without one gives 0. The
// length limit covers the whole text: one character over 15 gives 0 instead of a shortened number.
TEST(TestAids, TheSplashHoldIsANumberOfAtMost15Characters) {
  systest::ScopedEnv env{"TAVONEL_SPLASH_HOLD"};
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

// TAVONEL_SPLASH_CUT counts when TAVONEL_BACKGROUND marks a test copy and the text is "1", not
// "0". TAVONEL_SPLASH_LEAST is set to 0.5 in all four cases, but without that mark the setup has
// 6.
TEST(TestAids, OnlyATestCopyMayCutTheSplashShort) {
  systest::ScopedEnv env{"TAVONEL_SPLASH_CUT", "TAVONEL_SPLASH_LEAST", "TAVONEL_BACKGROUND"};
  struct Case {
    bool testCopy;
    const char* cut;  // nullptr: unset
    bool cuts;
  };
  const Case cases[] = {{true, "1", true}, {true, "0", false}, {true, nullptr, false}, {false, "1", false}};
  for (const Case& c : cases) {
    if (c.testCopy) ::setenv("TAVONEL_BACKGROUND", "1", 1);
    else ::unsetenv("TAVONEL_BACKGROUND");
    if (c.cut) ::setenv("TAVONEL_SPLASH_CUT", c.cut, 1);
    else ::unsetenv("TAVONEL_SPLASH_CUT");
    ::setenv("TAVONEL_SPLASH_LEAST", "0.5", 1);
    FrameSetup setup;
    readTestAids(setup);
    EXPECT_EQ(setup.splashCut, c.cuts) << c.testCopy << " " << (c.cut ? c.cut : "unset");
    EXPECT_DOUBLE_EQ(setup.splashLeastSeconds, c.testCopy ? 0.5 : 6);
  }
}
