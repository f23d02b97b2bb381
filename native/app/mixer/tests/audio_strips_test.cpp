// The audio strips of the switcher view's side panel in the headless harness: fader drags and the dB
// text, the buttons and what they change or ask for, the strip grid with its scrollbar, the compact
// master, and the colours of the meter.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/mixer/audio_strips.h"
#include "app/mixer/tests/strip_fixture.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/theme.h"

using nlohmann::json;
using tavonel::AppState;
using tavonel::Input;
namespace ui = tavonel::ui;
namespace kit = tavonel::ui::kit;

namespace {

using tavonel::testing::soundInput;

void window(const std::function<void()>& body) { mwtest::inWindow("Switcher", body); }

// A column at the window's corner; strips 104 wide on a 112 pitch, 214 high when the panel allows.
struct Column {
  AppState st;
  ImVec2 size{600, 400};
  void draw() {
    window([&] { ui::drawAudioColumn(st, ImVec2(0, 0), size); });
  }
  std::function<void()> body() {
    return [this] { draw(); };
  }
};

}  // namespace

TEST(AudioStrips, FaderDbText) {
  const struct {
    float position;
    const char* text;
  } cases[] = {{1.0f, "+10.0 dB"}, {0.7f, "+0.0 dB"},  {0.85f, "+5.0 dB"},  {0.35f, "-30.0 dB"},
               {0.016f, "-58.6 dB"}, {0.015f, "-inf dB"}, {0.0f, "-inf dB"}, {0.6999f, "+0.0 dB"}};
  for (const auto& c : cases) EXPECT_EQ(ui::faderDbText(c.position), c.text) << c.position;
}

TEST(AudioStrips, FaderDragsClampsAndDoubleClickResets) {
  mwtest::Harness h({900, 600});
  Column col;
  col.st.inputs = {soundInput("a")};
  const float mono = kit::fonts().monoRegular11->FontSize;
  const float ft = 1 + 34, fb = 1 + 214 - 62 - (6 + mono);
  const float travel = (fb - ft) - 34;
  const ImVec2 grip(1 + (104 - 51) / 2.0f + 14, ft + 20);
  Input& in = col.st.inputs[0];

  h.drag(grip, ImVec2(grip.x, grip.y + 20), 4, col.body());
  EXPECT_NEAR(in.fader, 0.7f - 20 / travel, 1e-3);
  h.drag(grip, ImVec2(grip.x, grip.y - 500), 5, col.body());
  EXPECT_FLOAT_EQ(in.fader, 1.0f);
  h.drag(grip, ImVec2(grip.x, grip.y + 900), 5, col.body());
  EXPECT_FLOAT_EQ(in.fader, 0.0f);
  h.frames(30, col.body());  // well apart from the drag's press, so the next two make a double-click
  h.click(grip, col.body());
  h.click(grip, col.body());
  EXPECT_FLOAT_EQ(in.fader, 0.7f);
  // The strips only change the input and never touch the document (the session code writes it).
  EXPECT_TRUE(col.st.setup.is_null());
}

TEST(AudioStrips, ButtonsChangeTheStateAndRaiseRequests) {
  mwtest::Harness h({900, 600});
  Column col;
  col.st.inputs = {soundInput("a"), soundInput("b")};
  Input& a = col.st.inputs[0];
  const float g = 42;
  const float y1 = 1 + 214 - 30, y2 = y1 - 26;
  auto centre = [](float x, float y, float w, float hh) { return ImVec2(x + w / 2, y + hh / 2); };

  h.click(centre(1 + 8, y1, g, 22), col.body());
  EXPECT_TRUE(a.mute);
  h.click(centre(1 + 12 + g, y1, g, 22), col.body());
  EXPECT_FALSE(a.afv);
  h.click(centre(1 + 8, y2, g, 22), col.body());
  EXPECT_EQ(col.st.requests.takeTexts(), std::vector<std::string>{"audio-fx:id:a"});
  // The second strip sits one pitch to the right.
  h.click(centre(1 + 112 + 8, y1, g, 22), col.body());
  EXPECT_TRUE(col.st.inputs[1].mute);

  const float A = 600 - 104;
  const struct {
    ImVec2 at;
    const char* request;
  } requests[] = {{centre(A, 0, 50, 28), "add-input:audio"},
                  {centre(A + 54, 0, 50, 28), "mixer"},
                  {centre(A, 32, 104, 28), "buses"}};
  for (const auto& r : requests) {
    col.st.requests.takeTexts();
    h.click(r.at, col.body());
    EXPECT_EQ(col.st.requests.takeTexts(), std::vector<std::string>{r.request});
  }
  const float by = 66 + (400 - 66) - 30;
  h.click(centre(A + 8, by, 42, 22), col.body());
  EXPECT_TRUE(col.st.masterMute);
  h.click(centre(A + 54, by, 42, 22), col.body());
  EXPECT_TRUE(col.st.masterMonitor);
  h.click(centre(A + 54, by, 42, 22), col.body());
  EXPECT_FALSE(col.st.masterMonitor);
}

TEST(AudioStrips, GridSkipsSilentInputsAndMakesRoomForTheScrollbar) {
  mwtest::Harness h({900, 600});
  Column col;
  col.size = ImVec2(2 + 3 * 112 + 112, 400);  // strips area exactly three columns wide
  col.st.inputs = {soundInput("a"), soundInput("mute", false), soundInput("b"), soundInput("c")};
  h.frame(col.body());
  const float y1 = 1 + 214 - 30;
  // Three sounding inputs fill one row; the silent one leaves no gap: "c" is in the third column.
  h.click(ImVec2(1 + 2 * 112 + 20, y1 + 11), col.body());
  EXPECT_TRUE(col.st.inputs[3].mute);
  EXPECT_FALSE(col.st.inputs[1].mute);

  // Four more inputs need three rows in a 400-unit panel: a scrollbar, so only two columns.
  for (const char* id : {"d", "e", "f", "g"}) col.st.inputs.push_back(soundInput(id));
  h.frame(col.body());
  const float y2 = y1 - 26;
  h.click(ImVec2(1 + 20, 1 + (214 + 8) + y2 + 11), col.body());  // row 1, column 0: the third strip, "c"
  EXPECT_EQ(col.st.requests.takeTexts(), std::vector<std::string>{"audio-fx:id:c"});
  col.st.requests.takeTexts();
  h.click(ImVec2(1 + 2 * 112 + 20, y2 + 11), col.body());  // no third column any more
  EXPECT_TRUE(col.st.requests.waitingTexts().empty());
}

TEST(AudioStrips, CompactMasterOffersItsMenu) {
  mwtest::Harness h({900, 600});
  Column col;
  col.size = ImVec2(600, 300);
  const float A = 600 - 104;
  h.click(ImVec2(A + 85, 16), col.body());
  // The popup's rows hang from (A + 96, 29) to the left; the second row asks for the mixer.
  h.click(ImVec2(A + 96 - 4 - 90, 29 + 4 + 28 + 14), col.body());
  EXPECT_EQ(col.st.requests.takeTexts(), std::vector<std::string>{"mixer"});
  // No Audio / Mixer buttons at the top in the compact form: a click there asks for nothing.
  col.st.requests.takeTexts();
  h.click(ImVec2(A + 54 + 10, 8), col.body());
  EXPECT_TRUE(col.st.requests.waitingTexts().empty());
}

TEST(AudioStrips, MeterBands) {
  mwtest::Harness h({400, 400});
  const ImU32 green = kit::colour(0x30a46c), amber = kit::colour(0xe5b53a), red = kit::colour(0xe5484d);
  const float H = 200;
  auto meter = [&](float level) {
    h.frame([&] { window([&] { ui::drawStripMeter(ImVec2(10, 10), H, level, 0); }); });
  };
  meter(1.0f);  // full scale: green to 65 %, amber to 85 %, red to the top
  EXPECT_TRUE(mwtest::drewColourIn(red, ImVec2(10, 10), ImVec2(16, 10)));
  EXPECT_TRUE(mwtest::drewColourIn(amber, ImVec2(10, 210 - 0.85f * H), ImVec2(16, 210 - 0.65f * H)));
  EXPECT_TRUE(mwtest::drewColourIn(green, ImVec2(10, 210), ImVec2(16, 210)));
  EXPECT_FALSE(mwtest::drewColourIn(green, ImVec2(19, 0), ImVec2(25, 220)));  // the right bar is silent
  meter(0.0001f);
  EXPECT_FALSE(mwtest::drewColourIn(green, ImVec2(0, 0), ImVec2(40, 220)));
  meter(0.001f);  // -60 dB: the bottom edge of the scale
  EXPECT_FALSE(mwtest::drewColourIn(amber, ImVec2(0, 0), ImVec2(40, 220)));
  meter(0.05f);  // -26 dB: 34/60 of the height, all green
  EXPECT_TRUE(mwtest::drewColourIn(green, ImVec2(10, 210 - H * 34 / 60), ImVec2(16, 210 - H * 34 / 60 + 0.5f)));
  EXPECT_FALSE(mwtest::drewColourIn(amber, ImVec2(0, 0), ImVec2(40, 220)));
  meter(0.1f);  // -20 dB: past the green limit of -21 dB
  EXPECT_TRUE(mwtest::drewColourIn(amber, ImVec2(10, 210 - H * 2 / 3 - 0.5f), ImVec2(16, 210 - 0.65f * H)));
  EXPECT_FALSE(mwtest::drewColourIn(red, ImVec2(0, 0), ImVec2(40, 220)));
}

TEST(AudioStrips, EffectsAndPluginLights) {
  const struct {
    json channel;
    bool fx, plugins;
  } cases[] = {
      {json::object(), false, false},
      {{{"fx", {{"delayMs", 0}}}}, false, false},
      {{{"fx", {{"delayMs", 20}}}}, true, false},
      {{{"fx", {{"gate", {{"enabled", true}}}}}}, true, false},
      {{{"fx", {{"eq", {{"enabled", false}}}, {"comp", {{"enabled", "yes"}}}}}}, false, false},
      {{{"fx", "on"}, {"plugins", "x"}}, false, false},
      {{{"plugins", json::array({{{"slot", "p1"}, {"bypass", true}}})}}, false, false},
      {{{"plugins", json::array({{{"slot", "p1"}, {"bypass", true}}, {{"slot", "p2"}}})}}, false, true},
      {{{"plugins", json::array({1, {{"slot", "p1"}, {"bypass", "no"}}})}}, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::channelFxLit(c.channel), c.fx) << c.channel.dump();
    EXPECT_EQ(ui::channelPluginLit(c.channel), c.plugins) << c.channel.dump();
  }
}

TEST(AudioStrips, SoundingBarAndLitFx) {
  mwtest::Harness h({900, 600});
  Column col;
  col.st.inputs = {soundInput("a"), soundInput("b")};
  col.st.inputs[0].levelL = 0.5f;
  col.st.inputs[1].levelL = 0.5f;
  col.st.inputs[1].mute = true;
  col.st.ensureMixerChannel(col.st.inputs[0])["fx"] = {{"comp", {{"enabled", true}}}};
  h.frame(col.body());
  const ImU32 pgm = kit::colour(kit::tokens.pgm);
  EXPECT_TRUE(mwtest::drewColourIn(pgm, ImVec2(5, 1), ImVec2(101, 3)));
  EXPECT_FALSE(mwtest::drewColourIn(pgm, ImVec2(112 + 5, 1), ImVec2(112 + 101, 3)));  // muted: no bar
  const ImU32 lit = kit::colour(kit::mixColour(kit::tokens.primary, kit::tokens.panel, 0.82f));
  const float y2 = 1 + 214 - 30 - 26;
  EXPECT_TRUE(mwtest::drewColourIn(lit, ImVec2(9, y2), ImVec2(9 + 42, y2 + 22)));
  EXPECT_FALSE(mwtest::drewColourIn(lit, ImVec2(112 + 9, y2), ImVec2(112 + 9 + 42, y2 + 22)));
}

TEST(AudioStrips, EmptyColumnShowsTheHint) {
  mwtest::Harness h({900, 600});
  Column col;
  col.st.inputs = {soundInput("a", false)};
  h.frame(col.body());
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.textFaint), ImVec2(100, 150), ImVec2(400, 250)));
}
