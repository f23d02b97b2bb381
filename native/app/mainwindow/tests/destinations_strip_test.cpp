// The destinations strip in the headless harness: at most four chips with their colours and alphas,
// Go Live and Record texts in every state, the pause button moving Record and the switch, and the
// requests of its buttons.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/mainwindow/destinations_strip.h"
#include "app/mainwindow/tests/placed_view.h"
#include "app/services/destinations/destinations.h"
#include "app/services/recording/recording_control.h"
#include "app/services/streaming/golive.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"

using tavonel::AppState;
using tavonel::DestinationState;
using tavonel::OpenRecordingsFolder;
using tavonel::RecordPause;
using tavonel::RecordToggle;
using tavonel::StreamToggle;
namespace ui = tavonel::ui;
namespace kit = tavonel::ui::kit;

namespace {

class Strip : public viewtest::PlacedView {
 protected:
  Strip() : PlacedView(ImVec2(1920, 1080), ImVec2(0, 900), 1920, 52) {}
  void draw() override { ui::drawDestinationsStrip(st, P, W, H); }
  DestinationState dest(const std::string& label, const std::string& colour, bool enabled = true, bool ready = true) {
    DestinationState d;
    d.label = label;
    d.colour = colour;
    d.enabled = enabled;
    d.ready = ready;
    d.reason = ready ? "" : "no stream key";
    return d;
  }
  float goLiveX() const { return P.x + W - 10 - 176; }
  float recordX(bool pause) const { return goLiveX() - 8 - 40 - (pause ? 44 : 0) - 4 - 150; }
};

TEST_F(Strip, ShowsAtMostFourChipsWithTheirColourOrTheDefault) {
  EXPECT_EQ(ui::destinationColour("#ff0000"), 0xff0000u);
  EXPECT_EQ(ui::destinationColour("x123456"), 0x123456u);  // the first character is never read
  for (const char* bad : {"", "#fff", "#ff00zz", "#ff000000"})
    EXPECT_EQ(ui::destinationColour(bad), 0x2dd4bfu) << bad;

  st.destinationStates = {dest("A", "#112233"), dest("B", "#445566", false), dest("C", "#778899", true, false),
                          dest("D", "nope"), dest("E", "#abcdef")};
  h.frame(body());
  const ImVec2 strip0 = P, strip1(P.x + W, P.y + H);
  // Each chip's badge in its colour at a quarter of its alpha: 1 when usable, 0.35 otherwise.
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(0x112233, 0.25f), strip0, strip1));
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(0x445566, 0.35f * 0.25f), strip0, strip1));
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(0x778899, 0.35f * 0.25f), strip0, strip1));
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(0x2dd4bf, 0.25f), strip0, strip1));
  EXPECT_FALSE(mwtest::drewColourIn(kit::colour(0xabcdef, 0.25f), strip0, strip1));  // the fifth is left out
  // ... though Go Live still counts every enabled one.
  EXPECT_EQ(ui::goLiveText(st, 0).subLine, "4 destinations");
}

TEST_F(Strip, ChipsShowEachDestinationsStateInTheRunningStream) {
  auto streaming = [&](const std::string& label, const std::string& state) {
    DestinationState d = dest(label, "#112233");
    d.streamState = state;
    return d;
  };
  const ImVec2 strip0 = P, strip1(P.x + W, P.y + H);
  // Not streaming: no state dot, no state border.
  st.destinationStates = {dest("A", "#112233")};
  h.frame(body());
  EXPECT_FALSE(mwtest::drewColourIn(kit::colour(kit::tokens.live), strip0, strip1));
  EXPECT_FALSE(mwtest::drewColourIn(kit::colour(kit::tokens.warn), strip0, strip1));

  // A destination that is down is marked in the warning colour while another one is live.
  st.destinationStates = {streaming("A", "live"), streaming("B", "reconnecting")};
  h.frame(body());
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.live), strip0, strip1));
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.warn), strip0, strip1));

  // One that stopped fades like one that is off, and is marked in the stop colour.
  st.destinationStates = {streaming("A", "stopped")};
  h.frame(body());
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(0x112233, 0.35f * 0.25f), strip0, strip1));
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.pgm), P, ImVec2(P.x + W / 2, P.y + H)));
}

TEST_F(Strip, GoLiveAndRecordSayWhatAClickWillDo) {
  struct GoLive {
    bool onAir, connecting;
    double since;
    int enabled;
    const char* label;
    const char* sub;
  };
  const GoLive live[] = {{false, false, -1, 0, "Go Live", "No destinations"},
                         {false, false, -1, 1, "Go Live", "1 destination"},
                         {false, false, -1, 2, "Go Live", "2 destinations"},
                         {false, true, -1, 1, "End stream", "Connecting\xe2\x80\xa6"},
                         {true, false, 5000 - 3725, 1, "End stream", "LIVE \xc2\xb7 01:02:05"},
                         {true, false, -1, 1, "End stream", "LIVE \xc2\xb7 00:00:00"}};
  for (const GoLive& c : live) {
    st.onAir = c.onAir;
    st.streamConnecting = c.connecting;
    st.onAirSince = c.since;
    st.destinationStates.assign(static_cast<size_t>(c.enabled), dest("X", "#000000"));
    st.destinationStates.push_back(dest("Off", "#000000", false));
    const ui::TileText t = ui::goLiveText(st, 5000);
    EXPECT_EQ(t.label, c.label) << c.sub;
    EXPECT_EQ(t.subLine, c.sub);
  }

  struct Record {
    bool recording, starting, paused;
    const char* label;
    const char* sub;
  };
  const Record rec[] = {{false, false, false, "Record", "Ready \xc2\xb7 MKV"},
                        {true, true, false, "Stop", "Starting\xe2\x80\xa6"},
                        {true, false, false, "Stop", "REC \xc2\xb7 00:01:01"},
                        {true, false, true, "Stop", "Paused \xc2\xb7 00:01:01"}};
  st.recordingElapsed = 61.5;
  for (const Record& c : rec) {
    st.recording = c.recording;
    st.recordingStarting = c.starting;
    st.recordingPaused = c.paused;
    const ui::TileText t = ui::recordText(st);
    EXPECT_EQ(t.label, c.label) << c.sub;
    EXPECT_EQ(t.subLine, c.sub);
  }
}

TEST_F(Strip, ButtonsRaiseTheirRequestsAndPauseMovesRecordLeft) {
  const float mid = P.y + H / 2;
  h.click(ImVec2(goLiveX() + 80, mid), body());
  EXPECT_EQ(st.requests.take<StreamToggle>().size(), 1u);
  h.click(ImVec2(goLiveX() - 8 - 20, mid), body());
  EXPECT_EQ(st.requests.take<OpenRecordingsFolder>().size(), 1u);
  h.click(ImVec2(recordX(false) + 75, mid), body());
  const std::vector<RecordToggle> asked = st.requests.take<RecordToggle>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].askGraphics);
  h.click(ImVec2(recordX(false) - 8 - 75, mid), body());
  EXPECT_TRUE(st.simpleViewOn);

  // While recording the pause button shows, and Record and the switch move 44 left.
  st.recording = true;
  h.click(ImVec2(recordX(true) + 150 + 4 + 20, mid), body());
  EXPECT_EQ(st.requests.take<RecordPause>().size(), 1u);
  h.click(ImVec2(recordX(true) + 2, mid), body());
  EXPECT_EQ(st.requests.take<RecordToggle>().size(), 1u);
  h.click(ImVec2(recordX(true) - 8 - 75, mid), body());
  EXPECT_FALSE(st.simpleViewOn);  // flipped back

  // A chip opens the destination settings.
  st.destinationStates = {dest("Main", "#ff0000")};
  const float chipsX = P.x + 12 + kit::fonts().interSemiBold11->CalcTextSizeA(
                                      kit::fonts().interSemiBold11->FontSize, FLT_MAX, 0, "DESTINATIONS").x + 14;
  h.click(ImVec2(chipsX + 10, mid), body());
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"settings:destinations"});
}

}  // namespace
