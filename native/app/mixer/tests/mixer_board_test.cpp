// The mixer board and its console strips in the headless harness: knob and fader drags, ON/OFF and
// AUTO, what the device strips write into the session document ("pos" rounding, "mute"), the FX
// requests, the master strip, the empty board, and the strip's text helpers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/mixer/mixer_board.h"
#include "app/services/mixer_strips/mixer_strips.h"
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
namespace mixer_strips = tavonel::mixer_strips;

namespace {

using tavonel::testing::soundInput;

void boardWindow(const std::function<void()>& body) { mwtest::inWindow("Mixer", body); }

// A board at the window's corner, 600 high: strips 576 high, their tops at 12, strip k at 14 + 100 k.
struct Board {
  AppState st;
  std::vector<std::string> requests;
  bool changed = false;
  float width = 800, height = 600;
  void draw() {
    boardWindow([&] {
      changed = ui::mixerBoard(st, [this](const std::string& r) { requests.push_back(r); }, ImVec2(0, 0), width,
                               height) || changed;
    });
  }
  std::function<void()> body() {
    return [this] { draw(); };
  }
};

// Where the parts of a channel strip of height S at (x0, y0) are.
struct StripGeometry {
  float x0, y0, knobTop, faderTop, F, T, B;
  explicit StripGeometry(float x, float y, float S) : x0(x), y0(y) {
    const float name = std::round(kit::fontPx(kit::fonts().interSemiBold12) * 11 / 12 * 1.2f);
    const float yy = y0 + 16 + name;
    knobTop = yy + 9;
    faderTop = yy + 102;
    B = y0 + S - 32;
    F = B - 8 - faderTop;
    T = std::max(F - 90, 1.0f);
  }
  ImVec2 knob() const { return ImVec2(x0 + 46, knobTop + 21); }
  ImVec2 faderAt(float pos) const { return ImVec2(x0 + 40, faderTop + 34 + pos * T); }
  ImVec2 on() const { return ImVec2(x0 + 6 + 10, B + 12); }
  ImVec2 afv() const { return ImVec2(x0 + 6 + 27 + 10, B + 12); }
  ImVec2 fx() const { return ImVec2(x0 + 6 + 54 + 13, B + 12); }
};

json deviceChannel(const std::string& id, json extra = json::object()) {
  json ch = {{"id", id}, {"kind", "device"}, {"device", "USB mic"}};
  ch.update(extra);
  return ch;
}

}  // namespace

TEST(MixerBoard, DeviceStripWritesRoundedPosAndMute) {
  mwtest::Harness h({1000, 700});
  Board b;
  b.st.setup = {{"mixer", {{"channels", json::array({deviceChannel("m1", {{"pos", 1.5}}), deviceChannel(""),
                                                      {{"id", "x"}, {"kind", "input"}, {"inputUid", "gone"}}})}}}};
  const StripGeometry g(14, 12, 576);
  h.frame(b.body());
  // A "pos" outside 0..1 is drawn clamped and only rewritten when the operator moves the strip.
  EXPECT_EQ(b.st.setup["mixer"]["channels"][0]["pos"], 1.5);
  EXPECT_FALSE(b.changed);

  h.drag(g.faderAt(0.1f), ImVec2(g.faderAt(0.1f).x, g.faderTop + 34 + 0.666667f * g.T), 3, b.body());
  EXPECT_TRUE(b.changed);
  EXPECT_DOUBLE_EQ(b.st.setup["mixer"]["channels"][0]["pos"].get<double>(), 0.6667);
  EXPECT_FALSE(b.st.setup["mixer"]["channels"][0]["mute"].get<bool>());

  h.click(g.on(), b.body());
  EXPECT_TRUE(b.st.setup["mixer"]["channels"][0]["mute"].get<bool>());
  EXPECT_DOUBLE_EQ(b.st.setup["mixer"]["channels"][0]["pos"].get<double>(), 0.6667);
  h.click(g.fx(), b.body());
  EXPECT_EQ(b.requests, std::vector<std::string>{"audio-fx:id:ch:m1"});
  // The empty id and the input entry got no strip: the next strip place is empty.
  b.requests.clear();
  h.click(ImVec2(g.fx().x + 100, g.fx().y), b.body());
  EXPECT_TRUE(b.requests.empty());
}

TEST(MixerBoard, InputStripsEditTheInputs) {
  mwtest::Harness h({1000, 700});
  Board b;
  b.st.inputs = {soundInput("a"), soundInput("quiet", false), soundInput("b")};
  b.st.programIndex = 2;
  const StripGeometry a(14, 12, 576), second(114, 12, 576);

  // Pressing on the cap's middle changes nothing; pressing elsewhere jumps the cap there. The pointer
  // stands on whole pixels, so the cap is put on one first.
  const float pos = 94 / a.T;
  b.st.inputs[0].fader = 1 - pos;
  h.click(a.faderAt(pos), b.body());
  EXPECT_FLOAT_EQ(b.st.inputs[0].fader, 1 - pos);
  EXPECT_FALSE(b.changed);
  h.click(a.faderAt(0.0f), b.body());
  EXPECT_FLOAT_EQ(b.st.inputs[0].fader, 1.0f);
  EXPECT_TRUE(b.changed);

  h.click(a.afv(), b.body());
  EXPECT_FALSE(b.st.inputs[0].afv);
  h.click(a.on(), b.body());
  EXPECT_TRUE(b.st.inputs[0].mute);
  h.click(second.fx(), b.body());  // the silent input has no strip: the second strip is "b"
  EXPECT_EQ(b.requests, std::vector<std::string>{"audio-fx:id:b"});
  EXPECT_FALSE(b.st.inputs[1].mute);
}

TEST(MixerBoard, KnobTravelsOneHundredFortyUnits) {
  mwtest::Harness h({1000, 800});
  Board b;
  b.st.inputs = {soundInput("a")};
  b.st.inputs[0].fader = 1.0f;
  const StripGeometry g(14, 12, 576);
  h.click(g.knob(), b.body());
  EXPECT_FLOAT_EQ(b.st.inputs[0].fader, 1.0f);
  EXPECT_FALSE(b.changed);
  h.drag(g.knob(), ImVec2(g.knob().x, g.knob().y - 70), 5, b.body());
  EXPECT_NEAR(b.st.inputs[0].fader, 0.5f, 1e-4);
  h.drag(g.knob(), ImVec2(g.knob().x, g.knob().y - 300), 5, b.body());
  EXPECT_FLOAT_EQ(b.st.inputs[0].fader, 0.0f);
}

TEST(MixerBoard, MasterStripAndEmptyBoard) {
  mwtest::Harness h({1000, 700});
  Board b;
  h.frame(b.body());
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.textDim), ImVec2(20, 24), ImVec2(400, 50)));
  const float mx = b.width - 118 + 12;
  const StripGeometry m(mx, 12, 576);
  h.click(ImVec2(mx + 46, m.B + 12), b.body());  // ON across the whole row
  EXPECT_TRUE(b.st.masterMute);
  h.click(m.faderAt(1.0f), b.body());
  EXPECT_FLOAT_EQ(b.st.masterFader, 0.0f);
  EXPECT_TRUE(b.changed);
}

TEST(MixerBoard, StatusTextGreysTheName) {
  mwtest::Harness h({1000, 700});
  Board b;
  b.st.setup = {{"mixer", {{"channels", json::array({deviceChannel("m1"), deviceChannel("m2")})}}}};
  b.st.channelStatus["m1"].text = "the engine is not running";
  h.frame(b.body());
  const ImU32 faint = kit::colour(kit::tokens.textFaint), text = kit::colour(kit::tokens.text);
  EXPECT_TRUE(mwtest::drewColourIn(faint, ImVec2(14, 18), ImVec2(106, 34)));
  EXPECT_FALSE(mwtest::drewColourIn(text, ImVec2(14, 18), ImVec2(106, 34)));
  EXPECT_TRUE(mwtest::drewColourIn(text, ImVec2(114, 18), ImVec2(206, 34)));
}

TEST(StripText, KnobReadoutAndFitText) {
  const struct {
    float pos;
    const char* text;
  } readouts[] = {{0.0f, "100"}, {1.0f, "0.7"}, {0.5f, "8.4"}, {0.52f, "7.6"}, {0.3f, "23"}};
  for (const auto& r : readouts) EXPECT_EQ(mixer_strips::knobReadout(r.pos), r.text) << r.pos;

  mwtest::Harness h({400, 400});
  ImFont* f = kit::fonts().interSemiBold12;
  const auto width = [&](const std::string& s) { return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, s.c_str()).x; };
  EXPECT_EQ(mixer_strips::fitText(f, "Mic", 200), "Mic");
  const std::string fitted = mixer_strips::fitText(f, "Presenter microphone left", 60);
  EXPECT_LE(width(fitted), 60);
  EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
  EXPECT_EQ(fitted.compare(0, fitted.size() - 3, "Presenter microphone left", 0, fitted.size() - 3), 0);
  EXPECT_EQ(mixer_strips::fitText(f, "Wide", 1), "W...");
  // A character is never cut in half.
  const std::string accented = mixer_strips::fitText(f, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 30);
  EXPECT_EQ((accented.size() - 3) % 2, 0u);
}
