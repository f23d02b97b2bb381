// The audio effects page in the headless harness: the channel list, the chosen channel and its "fx"
// completion, knob drags, wheel and double-click with the values and number types they write, the
// Delay switch's memory, ALL OFF and RESET, and the one "setup" change report per edited frame.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/mixer/audio_fx_page.h"
#include "app/mixer/fx_curves.h"
#include "app/mixer/tests/strip_fixture.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

using nlohmann::json;
using tavonel::AppState;
namespace ui = tavonel::ui;

namespace {

using tavonel::testing::soundInput;

struct Page {
  AppState app;
  ui::FxPageMemory memory;  // a fresh run's
  std::vector<std::string> changes;
  float width = 1240, height = 660;
  mwtest::Harness h{ImVec2(1300, 720)};

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("fx", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    ui::PageContext ctx{app};
    ctx.width = width, ctx.height = height;
    ctx.settingsChanged = [this](const std::string& what) { changes.push_back(what); };
    ui::drawAudioFx(ctx, memory);
    ImGui::End();
  }
  std::function<void()> body() {
    return [this] { draw(); };
  }
  void frame() { h.frame(body()); }
  ui::FxPageLayout layout() const { return ui::fxPageLayout(ImVec2(0, 0), width, height); }
  // Centre of knob `index` of `count` in card `card` (0 Delay, 1 Gate, 2 EQ, 3 Compressor).
  ImVec2 knob(int card, int index, int count) const {
    const auto L = layout();
    const ImVec2 p = ui::fxKnobAt(L.cardMin[card], L.cardMax[card], index, count);
    return ImVec2(p.x + 27, p.y + 30);
  }
  ImVec2 powerSwitch(int card) const {
    const auto L = layout();
    return ImVec2(L.cardMin[card].x + 8 + 20, L.cardMin[card].y + 9 + 11);
  }
  json& fx(size_t channel = 0) { return app.setup["mixer"]["channels"][channel]["fx"]; }
  void wheel(ImVec2 at, float notches, bool shift = false) {
    mwtest::Harness::mouseAt(at);
    frame();
    ImGui::GetIO().MouseWheel = notches;
    ImGui::GetIO().KeyShift = shift;
    frame();
  }
};

json fxDeviceChannel(const std::string& id, const std::string& kind, json extra = json::object()) {
  json ch = {{"id", id}, {"kind", kind}};
  ch.update(extra);
  return ch;
}

}  // namespace

TEST(AudioFxList, InputsWithSoundThenDeviceChannels) {
  Page p;
  p.app.inputs = {soundInput("1"), soundInput("2", false), soundInput("3")};
  p.app.inputs[2].gainReduction = -4.5f;
  p.app.setup = {{"mixer",
                  {{"channels", json::array({fxDeviceChannel("m1", "device", {{"device", "USB mic"}, {"mute", true}}),
                                             fxDeviceChannel("d1", "desktop"), fxDeviceChannel("x1", "exclusive"),
                                             fxDeviceChannel("", "device"), fxDeviceChannel("n", "device", {{"name", "Host"}}),
                                             fxDeviceChannel("m2", "monitor"), 7})}}}};
  p.app.channelStatus["m1"] = {0.5f, 0.25f, 0, "", -3.0f};
  const auto list = ui::fxChannelList(p.app);
  struct Row {
    const char *key, *name, *kind;
  } want[] = {{"1", "Input 1", "Switcher input"},        {"3", "Input 3", "Switcher input"},
              {"ch:m1", "USB mic", "Microphone / line"}, {"ch:d1", "Desktop Audio", "Desktop audio"},
              {"ch:x1", "Audio", "Exclusive input"},     {"ch:n", "Host", "Microphone / line"}};
  ASSERT_EQ(list.size(), std::size(want));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].key, want[i].key);
    EXPECT_EQ(list[i].name, want[i].name);
    EXPECT_EQ(list[i].kind, want[i].kind);
  }
  EXPECT_FLOAT_EQ(list[1].gainReduction, -4.5f);
  EXPECT_TRUE(list[2].muted);
  EXPECT_FLOAT_EQ(list[2].peakLeft, 0.5f);
  EXPECT_FLOAT_EQ(list[2].gainReduction, -3.0f);
  // The inputs got their mixer channels, and each entry edits its own object of the document.
  EXPECT_EQ((*list[0].channel)["inputUid"], "1");
  EXPECT_EQ((*list[3].channel)["id"], "d1");
}

TEST(AudioFxPage, ShowingChoosesACompletesFxAndReportsNothing) {
  Page p;
  p.frame();  // nothing with sound: the empty message, nothing chosen
  EXPECT_TRUE(p.app.pages.audioFxChannel.empty());

  p.app.setup = {{"mixer", {{"channels", json::array({fxDeviceChannel("m1", "device")})}}}};
  p.app.pages.audioFxChannel = "gone";
  p.frame();
  EXPECT_EQ(p.app.pages.audioFxChannel, "ch:m1");
  const json& fx = p.fx();
  EXPECT_EQ(fx["delayMs"], 0);
  EXPECT_EQ(fx["gate"]["threshold"], -50);
  EXPECT_EQ(fx["eq"]["midFreq"], 1000);
  EXPECT_EQ(fx["comp"]["ratio"], 3);
  EXPECT_TRUE(p.changes.empty());

  // A click on the rail's second row chooses it.
  p.app.setup["mixer"]["channels"].push_back(fxDeviceChannel("m2", "device"));
  const auto L = p.layout();
  p.h.click(ImVec2(60, L.bodyTop + 12 + 50 + 20), p.body());
  EXPECT_EQ(p.app.pages.audioFxChannel, "ch:m2");
}

TEST(AudioFxKnobs, ValueAtPosition) {
  const ui::FxKnobSpec ratio{1, 20, 0.5, true, 3, nullptr}, low{-15, 15, 0.5, false, 0, nullptr},
      hold{0, 1000, 10, false, 80, nullptr}, freq{200, 6000, 10, true, 1000, nullptr};
  struct Case {
    const ui::FxKnobSpec* spec;
    double position, value;
  } cases[] = {{&ratio, std::log(3) / std::log(20) + 0.5, 13.5}, {&ratio, 0, 1},    {&ratio, 2, 20},
               {&low, 0.52, 0.5},  {&low, 0.505, 0},  {&low, -1, -15},  {&hold, 1.5, 1000},
               {&freq, 0.5, 1100}, {&hold, 0.0125, 10}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ui::knobValueAt(*c.spec, c.position), c.value) << c.position;
  EXPECT_NEAR(ui::knobPosition(ratio, 3), 0.3667, 1e-4);
  EXPECT_DOUBLE_EQ(ui::knobPosition(hold, 1500), 1.5);  // beyond the dial's end, not held
}

TEST(AudioFxKnobs, DragWheelAndDoubleClickWriteTheDocument) {
  Page p;
  p.app.inputs = {soundInput("1")};
  p.frame();
  ASSERT_EQ(p.app.pages.audioFxChannel, "1");

  // Ratio up by 80 units: half the travel, from 3 to 13.5, stored as a float.
  const ImVec2 ratio = p.knob(3, 1, 5);
  p.h.drag(ratio, ImVec2(ratio.x, ratio.y - 80), 8, p.body());
  EXPECT_TRUE(p.fx()["comp"]["ratio"].is_number_float());
  EXPECT_DOUBLE_EQ(p.fx()["comp"]["ratio"].get<double>(), 13.5);

  // Mid freq moves in whole steps: integers.
  const ImVec2 freq = p.knob(2, 3, 5);
  p.h.drag(freq, ImVec2(freq.x, freq.y - 3), 3, p.body());
  EXPECT_TRUE(p.fx()["eq"]["midFreq"].is_number_integer()) << p.fx()["eq"]["midFreq"];
  EXPECT_GT(p.fx()["eq"]["midFreq"].get<int>(), 1000);

  // The wheel over Low: +0.5 per notch; with Shift the value rounds back to 0.0 yet is written.
  const ImVec2 low = p.knob(2, 1, 5);
  p.wheel(low, 1);
  EXPECT_DOUBLE_EQ(p.fx()["eq"]["low"].get<double>(), 0.5);
  p.fx()["eq"]["low"] = 0;
  const size_t before = p.changes.size();
  p.wheel(low, 3, true);
  EXPECT_TRUE(p.fx()["eq"]["low"].is_number_float());
  EXPECT_DOUBLE_EQ(p.fx()["eq"]["low"].get<double>(), 0.0);
  EXPECT_EQ(p.changes.size(), before + 1);

  // A stored hold beyond the knob's reach comes back within it at the first wheel step.
  p.fx()["gate"]["hold"] = 1500;
  p.wheel(p.knob(1, 1, 3), -1);
  EXPECT_LE(p.fx()["gate"]["hold"].get<int>(), 1000);

  // Double-click writes the default, also when it is the default already.
  const ImVec2 thr = p.knob(1, 0, 3);
  p.fx()["gate"]["threshold"] = -30;
  p.h.click(thr, p.body());
  p.h.click(thr, p.body());
  EXPECT_EQ(p.fx()["gate"]["threshold"], -50);
  p.h.frames(30, p.body());  // half a second: the next two clicks are a new double-click
  const size_t n = p.changes.size();
  p.h.click(thr, p.body());
  p.h.click(thr, p.body());
  EXPECT_EQ(p.changes.size(), n + 1);
  for (const std::string& c : p.changes) EXPECT_EQ(c, "setup");
}

TEST(AudioFxSwitches, DelayMemoryAllOffAndReset) {
  Page p;
  p.app.inputs = {soundInput("1"), soundInput("2")};
  p.frame();
  p.fx(0)["delayMs"] = 120;
  p.h.click(p.powerSwitch(0), p.body());
  EXPECT_EQ(p.fx(0)["delayMs"], 0);
  EXPECT_EQ(p.memory.rememberedDelay, 120);
  p.h.click(p.powerSwitch(0), p.body());
  EXPECT_EQ(p.fx(0)["delayMs"], 120);

  // The memory is the page's, not the channel's.
  p.app.pages.audioFxChannel = "2";
  p.frame();
  p.h.click(p.powerSwitch(0), p.body());
  EXPECT_EQ(p.fx(1)["delayMs"], 120);
  p.memory.rememberedDelay = 0;
  p.fx(1)["delayMs"] = 0;
  p.h.click(p.powerSwitch(0), p.body());
  EXPECT_EQ(p.fx(1)["delayMs"], 40);

  // Section switches flip "enabled".
  p.h.click(p.powerSwitch(3), p.body());
  EXPECT_EQ(p.fx(1)["comp"]["enabled"], true);

  // ALL OFF keeps the settings; RESET returns them and keeps the remembered delay.
  json& fx = p.fx(1);
  fx["delayMs"] = 250;
  fx["gate"]["enabled"] = true;
  fx["gate"]["threshold"] = -35;
  fx["eq"] = {{"enabled", true}, {"low", 4.5}};
  const auto L = p.layout();
  p.h.click(ImVec2(L.allOff.x + 10, L.allOff.y + 14), p.body());
  EXPECT_EQ(fx["delayMs"], 0);
  EXPECT_EQ(fx["gate"]["threshold"], -35);
  EXPECT_EQ(fx["eq"]["low"], 4.5);
  for (const char* s : {"gate", "eq", "comp"}) EXPECT_EQ(fx[s]["enabled"], false) << s;
  EXPECT_EQ(p.memory.rememberedDelay, 250);

  fx["custom"] = "x";
  p.h.click(ImVec2(L.reset.x + 10, L.reset.y + 14), p.body());
  json fresh = json::object();
  ui::fxReset(fresh);
  EXPECT_EQ(p.fx(1), fresh);
  EXPECT_EQ(fresh["gate"]["hold"], 80);
  EXPECT_EQ(p.memory.rememberedDelay, 250);
}

TEST(AudioFxSections, WhatCountsAsOn) {
  struct Case {
    json fx;
    bool active;
  } cases[] = {{nullptr, false},
               {json::object(), false},
               {{{"delayMs", 5}}, true},
               {{{"delayMs", "40"}}, false},
               {{{"gate", {{"enabled", true}}}}, true},
               {{{"eq", {{"enabled", 1}}}}, false},
               {{{"comp", true}}, false}};
  for (const Case& c : cases) EXPECT_EQ(ui::fxChannelActive(c.fx), c.active) << c.fx.dump();
}

TEST(AudioFxTexts, ValueFormats) {
  EXPECT_EQ(ui::formatMsOrOff(0), "Off");
  EXPECT_EQ(ui::formatMsOrOff(125.7), "125 ms");
  EXPECT_EQ(ui::formatHzOrOff(-1), "Off");
  EXPECT_EQ(ui::formatDb(3.5), "+3.5 dB");
  EXPECT_EQ(ui::formatDb(0), "0.0 dB");
  EXPECT_EQ(ui::formatDb(-4), "-4.0 dB");
  EXPECT_EQ(ui::formatRatio(3), "3.0:1");
  EXPECT_EQ(ui::formatWholeDb(-17.6), "-18 dB");
  EXPECT_EQ(ui::formatFreq(850), "850 Hz");
  EXPECT_EQ(ui::formatFreq(1240), "1.2 kHz");
  EXPECT_EQ(ui::formatFreq(12000), "12 kHz");
}
