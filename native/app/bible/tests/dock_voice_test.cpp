// The dock's voice card in the kit's headless harness over a real Bible show: its heights, its state
// words and meter, the "Listen to" choices, the switch, and the countdown strip's two buttons.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/bible/dock.h"
#include "app/bible/show.h"
#include "app/bible/tests/dock_rig.h"
#include "sys/tests/temp_folder.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/theme.h"

namespace tavonel {
namespace {

using nlohmann::json;
namespace kit = ui::kit;

// The card's corner and width in the window. The click points in the switch test are worked out
// from these, so they follow the card if it moves.
constexpr float kX = 100, kY = 100, kW = 456;

// Draws the voice card alone over a loaded show. The saved translation is "kjv", the id of the
// file the base writes, and it goes into the settings before the show attaches. Loading runs in
// the background while frames tick the show, so the constructor keeps drawing until no load runs,
// for at most 1000 passes.
struct VoiceCardRig : bibletest::DockShow {
  float height = 0;

  VoiceCardRig() : DockShow(ImVec2(1200, 900), [](int) { return std::string("verse"); }, {{"bible", {{"tr", "kjv"}}}}) {
    show.ensureStarted();
    for (int i = 0; i < 1000 && show.loadRunning(); ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The tick comes before the drawing, so the card shows the state of this frame. The height is
  // kept for the tests to read afterwards.
  void body() {
    show.tick(ImGui::GetTime());
    mwtest::inWindow("main", [&] { height = drawBibleVoicePanel(dock, app, ImVec2(kX, kY), kW, true); });
  }
  void frame() { h.frame([&] { body(); }); }
  void click(ImVec2 p) { h.click(p, [&] { body(); }); }
  // One of the two equal blocks an open card adds. The text height is read from the font, so the
  // expected sums follow a change of font size.
  float block() const { return 4 + kit::fontPx(kit::fonts().interSemiBold11) + 32; }
};

TEST(BibleVoiceCard, GrowsWhenSwitchedOnOrBusyAndForAWaitingReference) {
  VoiceCardRig r;
  // Closed is 24 + 32 = 56, and open is 93 plus two blocks.
  const float closed = 24 + 32, open = closed + 8 + 2 * r.block() + 6 + 8 + 15;
  struct Case {
    bool on;
    int state;
    bool pending;
    float height;
  };
  // On opens the card in state 0, and states 2, 3 and 4 open it even when off, while state 5 does
  // not. A waiting reference adds 44 to either height.
  const Case cases[] = {{false, 0, false, closed}, {true, 0, false, open},  {false, 2, false, open},
                        {false, 3, false, open},   {false, 4, false, open}, {false, 5, false, closed},
                        {true, 4, true, open + 44}, {false, 0, true, closed + 44}};
  for (const Case& c : cases) {
    r.show.setVoiceSettings({c.on, "program", 3, "air", "focus"});
    setBibleDockVoiceStatus(r.dock, {c.state, "", 0.5f, 0, 0});
    // The third value is the time the countdown ends. 1e9 is far beyond the harness clock, so the
    // tick in frame() can't end the wait before the height is read.
    if (c.pending) r.show.heardPending = HeardReference{{43, 3, 16, 0, false, 0}, "John 3:16", 1e9, 3};
    else r.show.heardPending.reset();
    // Asked for with false outside a frame, then drawn inside one: both must give the same height,
    // or a layout that reserves space by the first would not fit the second.
    EXPECT_FLOAT_EQ(drawBibleVoicePanel(r.dock, r.app, ImVec2(0, 0), kW, false), c.height)
        << "on " << c.on << " state " << c.state << " pending " << c.pending;
    r.frame();
    EXPECT_FLOAT_EQ(r.height, c.height);
  }
}

TEST(BibleVoiceCard, StateWordsAndTheMeter) {
  const uint64_t MiB = 1048576;
  // Sizes are whole units rounded down: 1.5 MiB reads 1, and 40 MiB plus a byte reads 40. A total
  // of 0 gives the form without numbers, and an unknown state gives no word.
  const std::vector<std::pair<VoiceStatus, std::string>> words = {
      {{0, "", 0, 0, 0}, "Off"},
      {{1, "", 0, 0, 0}, "Speech model needed"},
      {{2, "", 0, 0, 0}, "Downloading speech model\u2026"},
      {{2, "", 0, 3 * MiB / 2, 40 * MiB + 1}, "Downloading speech model 1 / 40 MB"},
      {{3, "", 0, 0, 0}, "Starting\u2026"},
      {{4, "", 0, 0, 0}, "Listening"},
      {{5, "the speech engine stopped", 0, 0, 0}, "Error"},
      {{9, "", 0, 0, 0}, ""}};
  for (const auto& [status, text] : words) EXPECT_EQ(voiceStateWord(status).text, text) << status.state;
  EXPECT_EQ(voiceStateWord({5, "", 0, 0, 0}).rgb, kit::tokens.pgm);
  EXPECT_EQ(voiceStateWord({4, "", 0, 0, 0}).rgb, kit::tokens.live);
  EXPECT_EQ(voiceStateWord({2, "", 0, 0, 0}).rgb, kit::tokens.warn);

  // The meter is linear in decibels over 60 dB: level 0.1 is -20 dB, so (60 - 20) / 60 = 2/3.
  // Level 0.0005 is about -66 dB and stops at 0, and outside state 4 even a full level reads 0.
  const std::vector<std::pair<VoiceStatus, float>> meter = {
      {{4, "", 1.0f, 0, 0}, 1.0f},
      {{4, "", 0.1f, 0, 0}, 2.0f / 3},
      {{4, "", static_cast<float>(std::pow(10.0, -12.0 / 20)), 0, 0}, 0.8f},
      {{4, "", 0.0005f, 0, 0}, 0.0f},
      {{4, "", 0.0f, 0, 0}, 0.0f},
      {{3, "", 1.0f, 0, 0}, 0.0f}};
  for (const auto& [status, f] : meter) EXPECT_NEAR(voiceMeterFraction(status), f, 1e-5) << status.level;
}

TEST(BibleVoiceCard, ListensToProgramInputsWithSoundAndMixerChannels) {
  AppState app;
  for (const auto& [id, name, audio] : {std::tuple{"in1", "Pulpit", true}, {"in2", "", true}, {"in3", "Slides", false}}) {
    Input in;
    in.id = id;
    in.name = name;
    in.hasAudio = audio;
    app.inputs.push_back(in);
  }
  app.setup = {{"mixer",
                {{"channels", json::array({{{"id", "in1"}, {"kind", "input"}, {"name", "Pulpit"}},
                                           {{"id", "mic"}, {"kind", "mic"}, {"name", "Lectern"}},
                                           {{"id", "bus"}, {"name", 4}},
                                           {{"id", ""}, {"name", "Nothing"}}})}}}};
  // in1 appears once though it is both an input and a channel, and in3 has no sound. An empty name
  // or one that is no string becomes "Audio", and a channel with an empty id is left out.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"program", "Program mix"}, {"in1", "Pulpit"}, {"in2", "Audio"}, {"mic", "Lectern"}, {"bus", "Audio"}};
  EXPECT_EQ(voiceSourceOptions(app), expected);
}

TEST(BibleVoiceCard, TheSwitchAndTheStripButtons) {
  VoiceCardRig r;
  r.frame();
  r.click(ImVec2(kX + 12 + 8, kY + 12 + 6 + 6));
  EXPECT_TRUE(r.show.voiceSettings().on) << "the switch turns voice follow on";
  EXPECT_EQ(r.settings["bible"]["voice"]["on"], true);

  // These offsets repeat the open card's height sum, so they hold only after the click above has
  // switched voice on.
  const float lineY = kY + 12 + 32 + 8 + 2 * r.block() + 6 + 8;
  const float stripY = lineY + 15 + 8, buttonY = stripY + 18;
  // Cancel's width depends on its text, and the other button's place depends on that width.
  const float cancelW = measureFontText(kit::fonts().interMedium11, "Cancel") + 16;
  const float right = kX + 12 + kW - 24 - 8;
  auto pend = [&] {
    // Thirty seconds leave time for the clicks, so a button and not the countdown ends the wait.
    r.show.heardPending = HeardReference{{43, 3, 16, 0, false, 0}, "John 3:16", ImGui::GetTime() + 30, 3};
    r.frame();
  };
  pend();
  r.click(ImVec2(right - cancelW / 2, buttonY));
  EXPECT_FALSE(r.show.heardPending) << "Cancel drops it";
  EXPECT_FALSE(r.show.shown);

  pend();
  // Past Cancel and the gap of 6, then 12 into the button on its left.
  r.click(ImVec2(right - cancelW - 6 - 12, buttonY));
  EXPECT_FALSE(r.show.heardPending);
  ASSERT_TRUE(r.show.shown) << "Show now shows it at once";
  EXPECT_EQ(r.show.shown->ref, "John 3:16");
  EXPECT_TRUE(r.show.isOnAir()) << "the mode is on air";
}

}  // namespace
}  // namespace tavonel
