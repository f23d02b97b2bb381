// The effect pictures against the processor they describe: the EQ response measured by running sines
// through the channel processor, the compressor's transfer curve against its settled gain on steady
// levels, the gate meter's words and the drawn primitives of the edge cases (flat EQ, full meter, a
// full gain-reduction bar).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/mixer/fx_curves.h"
#include "app/platform/audio/channel_fx.h"
#include "app/platform/audio/channel_fx_json.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/theme.h"

using nlohmann::json;
namespace ui = tavonel::ui;
namespace kit = tavonel::ui::kit;
using tavonel::platform::ChannelFxProcessor;
using tavonel::platform::readChannelFx;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Gain in dB the processor gives a steady sine at f, from the RMS of the last half second of two.
double measuredEqDb(const json& fx, double f) {
  ChannelFxProcessor p(48000);
  p.configure(readChannelFx(fx));
  double in2 = 0, out2 = 0;
  const int n = 96000;
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(0.05 * std::sin(2 * kPi * f * i / 48000));
    float l = x, r = x;
    p.process(l, r);
    if (i >= n - 24000) in2 += static_cast<double>(x) * x, out2 += static_cast<double>(l) * l;
  }
  return 10 * std::log10(out2 / in2);
}

// Output level in dB of a steady level (a constant sample value) once the compressor has settled.
double settledCompDb(const json& fx, double inDb) {
  ChannelFxProcessor p(48000);
  p.configure(readChannelFx(fx));
  const float x = static_cast<float>(std::pow(10.0, inDb / 20));
  float l = x, r = x;
  for (int i = 0; i < 48000; ++i) {
    l = x, r = x;
    p.process(l, r);
  }
  return 20 * std::log10(l);
}

void curvesWindow(const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("Curves", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
}

}  // namespace

TEST(EqCurve, MatchesTheProcessorsResponse) {
  const json cases[] = {
      {{"enabled", true}, {"low", 15}},
      {{"enabled", true}, {"hpf", 400}},
      {{"enabled", true}, {"mid", -9}, {"midFreq", 2500}, {"high", 6}},
      {{"enabled", true}, {"hpf", 80}, {"low", -6}, {"mid", 4.5}, {"midFreq", 700}, {"high", -12}},
  };
  for (const json& eq : cases) {
    for (double f : {40.0, 120.0, 700.0, 2500.0, 9000.0}) {
      const double drawn = ui::eqCurveGainDb(eq, f);
      const double heard = measuredEqDb(json{{"eq", eq}}, f);
      EXPECT_NEAR(drawn, heard, 0.15) << eq.dump() << " at " << f << " Hz";
    }
  }
}

TEST(EqCurve, AnalyticPoints) {
  const json flat = {{"enabled", true}};
  for (double f : {20.0, 1000.0, 20000.0}) EXPECT_NEAR(ui::eqCurveGainDb(flat, f), 0, 1e-9);
  EXPECT_NEAR(ui::eqCurveGainDb({{"low", 15}}, 20), 15, 0.5);
  // The low cut at 400 Hz goes far below the picture's floor at the left end.
  EXPECT_LT(ui::eqCurveGainDb({{"hpf", 400}}, 20), -18);
  // A low cut of 0 is off whatever the section says otherwise.
  EXPECT_NEAR(ui::eqCurveGainDb({{"hpf", 0}}, 20), 0, 1e-9);
  // The curve's own design is the unnormalised cookbook one: a0 is kept.
  const auto k = ui::eqCurveBiquad("peaking", 1000, 1, 6);
  EXPECT_GT(std::fabs(k.a0 - 1), 1e-3);
}

TEST(CompCurve, MatchesTheSettledProcessor) {
  const json fx = {{"comp", {{"enabled", true}, {"threshold", -18}, {"ratio", 3}, {"attack", 1}, {"release", 10}}}};
  for (double in : {-40.0, -21.0, -18.0, -15.0, -6.0, 0.0})
    EXPECT_NEAR(ui::compCurveOutDb(fx["comp"], in), settledCompDb(fx, in), 0.05) << in;
  const json strong = {{"comp", {{"enabled", true}, {"threshold", -30}, {"ratio", 13.5}, {"makeup", 6}, {"attack", 1}}}};
  for (double in : {-40.0, -30.0, -10.0})
    EXPECT_NEAR(ui::compCurveOutDb(strong["comp"], in), settledCompDb(strong, in), 0.05) << in;
}

TEST(CompCurve, KneeAndMakeupHold) {
  const json comp = {{"threshold", -18}, {"ratio", 3}, {"makeup", 0}};
  struct Case {
    double in, out;
  } cases[] = {{-40, -40}, {-21, -21}, {-15, -17}, {0, -12}};
  for (const Case& c : cases) EXPECT_NEAR(ui::compCurveOutDb(comp, c.in), c.out, 1e-9) << c.in;
  // Make-up that would lift the curve over 0 dB is held there.
  EXPECT_EQ(ui::compCurveOutDb({{"makeup", 24}}, 0), 0);
  // Missing values are the processor's defaults (-18 dB, 3:1).
  EXPECT_NEAR(ui::compCurveOutDb(json::object(), 0), -12, 1e-9);
}

TEST(GateMeter, WordsFollowTheMomentaryLevel) {
  struct Case {
    json gate;
    float level;
    const char* text;
  } cases[] = {
      {{{"enabled", true}}, 0.0f, "CLOSED"},                         // silence: -90 dB
      {{{"enabled", true}}, 0.01f, "OPEN"},                          // -40 dB over the default -50
      {{{"enabled", true}, {"threshold", -30}}, 0.01f, "CLOSED"},
      {{{"enabled", false}}, 1.0f, "BYPASS"},
      {{{"enabled", 1}}, 1.0f, "BYPASS"},                            // only a boolean switches it on
  };
  for (const Case& c : cases) EXPECT_STREQ(ui::gateStateText(c.gate, c.level), c.text) << c.gate.dump();
  EXPECT_EQ(ui::gateLevelDb(0), -90);
  EXPECT_EQ(ui::gateLevelDb(1e-6f), -90);
  EXPECT_NEAR(ui::gateLevelDb(1), 0, 1e-9);
}

TEST(FxPictures, DrawnEdgeCases) {
  mwtest::Harness h({800, 600});
  const ImVec2 mn(100, 100), mx(400, 300);
  const ImU32 tealFill = kit::colour(0x2dd4bf, 0.12f), red = kit::colour(0xe02a1b), green = kit::colour(0x1aa733);

  // A flat EQ that is on: the line, no fill.
  h.frame([&] { curvesWindow([&] { ui::drawEqCurve(mn, mx, {{"enabled", true}}); }); });
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(0x2dd4bf), mn, mx));
  EXPECT_FALSE(mwtest::drewColourIn(tealFill, mn, mx));
  h.frame([&] { curvesWindow([&] { ui::drawEqCurve(mn, mx, {{"enabled", true}, {"low", 15}}); }); });
  EXPECT_TRUE(mwtest::drewColourIn(tealFill, mn, mx));

  // Full scale fills every zone up to the top; silence leaves the bar empty.
  h.frame([&] { curvesWindow([&] { ui::drawGateMeter(mn, mx, {{"enabled", true}}, 1.0f); }); });
  EXPECT_TRUE(mwtest::drewColourIn(red, ImVec2(mn.x, mn.y), ImVec2(mx.x, mn.y + 1)));
  EXPECT_TRUE(mwtest::drewColourIn(green, ImVec2(mn.x, mx.y - 1), mx));
  h.frame([&] { curvesWindow([&] { ui::drawGateMeter(mn, mx, {{"enabled", true}}, 0.0f); }); });
  EXPECT_FALSE(mwtest::drewColourIn(green, mn, mx));

  // -25 dB of gain reduction fills the whole bar (full at 20 dB).
  const ImU32 warn = kit::colour(kit::tokens.warn);
  h.frame([&] { curvesWindow([&] { ui::drawGainReductionBar(mn, mx, -25); }); });
  const float axis = mx.x + 23;
  EXPECT_TRUE(mwtest::drewColourIn(warn, ImVec2(axis - 4, mx.y - 30), ImVec2(axis + 4, mx.y - 30)));
  h.frame([&] { curvesWindow([&] { ui::drawGainReductionBar(mn, mx, -5); }); });
  EXPECT_FALSE(mwtest::drewColourIn(warn, ImVec2(axis - 4, mn.y + 60), ImVec2(axis + 4, mx.y - 30)));
}
