// Screen outputs from the settings to the engine's display windows: the plans the records make on a
// set of displays, what the engine is told frame by frame (opens, description changes, restarts),
// outputs switched off by the engine's closed windows and by Escape, and the covering warning.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/outputs/screen_outputs.h"
#include "app/platform/outputs/screen_plans.h"

using nlohmann::json;
using namespace tavonel;
using platform::DisplayInfo;
using platform::Rect;

namespace {

// Three side by side; the main window is on the first.
const std::vector<DisplayInfo> kDisplays = {
    {1, {0, 0, 1920, 1080}, true}, {2, {1920, 0, 1920, 1080}, false}, {3, {3840, 0, 1280, 720}, false}};

TEST(ScreenPlans, RecordsBecomePlansPerDisplay) {
  struct Case {
    const char* what;
    json record;
    std::vector<std::string> keys;
    bool engineDrawn = false;
  };
  const std::vector<Case> cases = {
      {"all: every display but the main window's",
       {{"id", "o1"}, {"enabled", true}, {"display", "all"}}, {"o1|2", "o1|3"}, true},
      {"a number", {{"id", "o1"}, {"enabled", true}, {"display", 2}, {"source", "preview"}}, {"o1|2"}, true},
      {"switched off", {{"id", "o1"}, {"enabled", false}, {"display", 2}}, {}},
      {"enabled missing", {{"id", "o1"}, {"display", 2}}, {}},
      {"no id", {{"id", ""}, {"enabled", true}, {"display", 2}}, {}},
      {"disconnected display", {{"id", "o1"}, {"enabled", true}, {"display", 7}}, {}},
      {"display of another type", {{"id", "o1"}, {"enabled", true}, {"display", "second"}}, {}},
      {"display not whole", {{"id", "o1"}, {"enabled", true}, {"display", 2.5}}, {}},
      {"windowed: the interface draws it",
       {{"id", "o1"}, {"enabled", true}, {"display", 3}, {"mode", "window"}}, {"o1|3"}, false},
      {"multiview: the interface draws it",
       {{"id", "o1"}, {"enabled", true}, {"display", 3}, {"source", "multiview"}}, {"o1|3"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plans = platform::resolveScreenOutputs(json::array({c.record}), kDisplays);
    std::vector<std::string> keys;
    for (const auto& p : plans) {
      keys.push_back(p.key);
      EXPECT_EQ(p.engineDrawn, c.engineDrawn);
      EXPECT_EQ(p.name, "Output");
    }
    EXPECT_EQ(keys, c.keys);
  }
  const auto multi = platform::resolveScreenOutputs(
      json::array({{{"id", "m"}, {"enabled", true}, {"display", 3}, {"source", "multiview"}}}), kDisplays);
  ASSERT_EQ(multi.size(), 1u);
  EXPECT_TRUE(multi[0].labels);
  EXPECT_EQ(platform::planDescription(multi[0]), "3840,0,1280x720|multiview");
  EXPECT_TRUE(platform::resolveScreenOutputs(json::object(), kDisplays).empty());
  // With the main window's display alone, a window on "all" opens on it; a full screen would cover the
  // switcher and waits for another display.
  const std::vector<platform::DisplayInfo> one{kDisplays[0]};
  const auto shared = platform::resolveScreenOutputs(
      json::array({{{"id", "w"}, {"enabled", true}, {"display", "all"}, {"mode", "window"}}}), one);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].key, "w|1");
  EXPECT_TRUE(platform::resolveScreenOutputs(json::array({{{"id", "f"}, {"enabled", true}, {"display", "all"}}}), one)
                  .empty());
  EXPECT_EQ(platform::defaultScreenDisplay(one), 1);
  EXPECT_EQ(platform::defaultScreenDisplay(kDisplays), 2);
  EXPECT_EQ(platform::defaultScreenDisplay({}), "all");
}

TEST(ScreenPlans, DisplayCentreEdgesAreHalfOpen) {
  const Rect screen{0, 0, 1920, 1080};
  EXPECT_TRUE(platform::displayCentreInRect({0, 0, 1920, 1080}, screen));
  EXPECT_FALSE(platform::displayCentreInRect({1920, 0, 1920, 1080}, screen));
  EXPECT_TRUE(platform::displayCentreInRect({-1, -1, 2, 2}, screen));   // centre (0, 0): left and top inside
  EXPECT_FALSE(platform::displayCentreInRect({1918, 0, 4, 4}, screen));  // centre x 1920: right edge outside
}

struct ScreenOutputs : ::testing::Test {
  json settings = json::object();
  ScreenOutputsMemory memory;
  Notices notices;
  std::vector<json> sent;
  std::vector<std::string> closed;
  int saves = 0;
  int listings = 0;
  bool ready = true;
  bool escape = false;
  std::optional<Rect> foreground = Rect{0, 0, 1920, 1080};
  double t = 0;

  void frame() {
    ScreenOutputsIO io{settings,
                       [this] { return ++saves, true; },
                       ready,
                       [this](const json& c) { sent.push_back(c); },
                       std::exchange(closed, {}),
                       [this] { return ++listings, kDisplays; },
                       escape,
                       foreground,
                       Rect{0, 0, 1920, 1080},
                       notices,
                       t};
    runScreenOutputs(memory, io);
    t += 0.02;
  }
  // Each command sent, as "display_open a|2 preview" or "display_close a|2".
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const json& c : std::exchange(sent, {})) {
      const bool open = c.dump().find("display_open") != std::string::npos;
      std::string l = std::string(open ? "display_open " : "display_close ") + c.value("id", "");
      if (open) l += c.value("preview", false) ? " preview" : " program";
      out.push_back(l);
    }
    return out;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const Notice& n : std::exchange(notices, {})) out.push_back(n.title);
    return out;
  }
};

TEST_F(ScreenOutputs, EngineWindowsFollowThePlans) {
  settings["outputs"] = json::array({{{"id", "a"}, {"enabled", true}, {"display", "all"}, {"name", "Hall"}}});
  frame();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["x"], 1920);
  EXPECT_EQ(sent[0]["width"], 1920);
  EXPECT_EQ(sent[1]["height"], 720);
  EXPECT_EQ(lines(), (std::vector<std::string>{"display_open a|2 program", "display_open a|3 program"}));
  EXPECT_EQ(memory.openDisplays["a|2"], "1920,0,1920x1080|program");
  EXPECT_EQ(settings["ndiOutputs"], json::array());  // the members of the wrong type are made empty
  EXPECT_EQ(settings["decklink"], json::object());

  frame();
  EXPECT_TRUE(sent.empty()) << "nothing changed, nothing sent";

  // Another source closes and reopens each window with the new picture.
  settings["outputs"][0]["source"] = "preview";
  frame();
  EXPECT_EQ(lines(), (std::vector<std::string>{"display_close a|2", "display_close a|3", "display_open a|2 preview",
                                               "display_open a|3 preview"}));

  // A new engine is told everything again once it had its handshake.
  memory.openDisplays.clear();
  ready = false;
  frame();
  EXPECT_TRUE(sent.empty());
  ready = true;
  frame();
  EXPECT_EQ(sent.size(), 2u);
  sent.clear();

  // Switched off: both windows close.
  settings["outputs"][0]["enabled"] = false;
  frame();
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_TRUE(memory.openDisplays.empty());
  EXPECT_EQ(saves, 0);
}

TEST_F(ScreenOutputs, WindowClosedInTheEngineSwitchesTheOutputOff) {
  settings["outputs"] = json::array({{{"id", "a"}, {"enabled", true}, {"display", 2}},
                                     {{"id", "b"}, {"enabled", true}, {"display", 3}, {"mode", "window"}}});
  frame();
  ASSERT_EQ(memory.openDisplays.size(), 1u);
  sent.clear();
  closed = {"a|2"};
  frame();
  EXPECT_EQ(settings["outputs"][0]["enabled"], false);
  EXPECT_EQ(settings["outputs"][1]["enabled"], true);
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(memory.openDisplays.empty());
  EXPECT_EQ(lines(), std::vector<std::string>{"display_close a|2"}) << "the engine's window goes too";
  closed = {"a|2"};  // reported twice: told once
  frame();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(saves, 1);
  ASSERT_EQ(memory.plans.size(), 1u);
  EXPECT_EQ(memory.plans[0].key, "b|3");
}

TEST_F(ScreenOutputs, EscapeSwitchesOffWhatCoversTheFocusedScreenOnce) {
  settings["outputs"] = json::array({{{"id", "a"}, {"enabled", true}, {"display", 1}, {"name", "Stage"}},
                                     {{"id", "b"}, {"enabled", true}, {"display", 2}}});
  frame();
  EXPECT_EQ(titles(), std::vector<std::string>{"\"Stage\" is full screen over Tavonel. Press Esc to close it."});
  frame();
  EXPECT_TRUE(titles().empty()) << "the warning shows once while it covers";

  escape = true;
  frame();
  EXPECT_EQ(settings["outputs"][0]["enabled"], false);
  EXPECT_EQ(settings["outputs"][1]["enabled"], true);
  EXPECT_EQ(saves, 1);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Output switched off. Switch it on again in Outputs.");
  EXPECT_FLOAT_EQ(notices[0].seconds, 4);
  notices.clear();

  // Held down: not again, even when something covers the screen once more.
  settings["outputs"][0]["enabled"] = true;
  frame();
  EXPECT_EQ(settings["outputs"][0]["enabled"], true);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(titles(), std::vector<std::string>{"\"Stage\" is full screen over Tavonel. Press Esc to close it."})
      << "after it stopped covering, the warning shows again";

  // No monitor known for the focused window: Escape does nothing.
  escape = false;
  frame();
  foreground.reset();
  escape = true;
  frame();
  EXPECT_EQ(settings["outputs"][0]["enabled"], true);
}

TEST_F(ScreenOutputs, DisplaysAreListedEveryTwoSeconds) {
  frame();
  EXPECT_EQ(listings, 1);
  for (int i = 0; i < 50; ++i) frame();  // one second
  EXPECT_EQ(listings, 1);
  t += 1.5;
  frame();
  EXPECT_EQ(listings, 2);
  settings["outputs"] = "not a list";
  frame();
  EXPECT_EQ(settings["outputs"], json::array());
}

}  // namespace
