// The replay panel in the headless harness: the source rows and the notes, when Mark In and Mark Out
// can act, what the clip cards ask of the frame loop, the speed shown, and removal keeping the cue.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/mainwindow/replay_panel.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

using nlohmann::json;
using tavonel::AppState;
using tavonel::Input;
namespace ui = tavonel::ui;

namespace {

const ImVec2 kOrigin(1400, 200), kSize(360, 800);

// Where the panel drawn last put its controls.
ui::ReplayPanelLayout lastDrawn;

// The closure holds the state by reference, so st must outlive every frame drawn with it. Each
// drawing writes lastDrawn anew.
std::function<void()> body(AppState& st) {
  return [&st] {
    mwtest::inWindow("Switcher", [&] { ui::replayPanel(st, kOrigin, kSize, &lastDrawn); });
  };
}

AppState::ReplayBufferInfo buffer(const std::string& id, const std::string& name, int seconds, bool ready) {
  return {id, name, seconds, ready};
}

// A null current leaves the key out of the settings altogether instead of storing a null.
Input replayInput(json clips, json current) {
  Input in;
  in.id = "inR";
  in.name = "Instant Replay";
  in.kind = "file";
  in.settings = {{"kind", "replay"}, {"name", "Instant Replay"}, {"clips", std::move(clips)}};
  if (!current.is_null()) in.settings["current"] = current;
  return in;
}

// The speed is JSON rather than a number so that a clip can also carry it as text, as in "0.5" or
// "fast".
json clip(const std::string& name, json speed = 1) {
  return {{"name", name}, {"path", "/r/" + name + ".mp4"}, {"sourceName", "Cam"}, {"speed", speed}};
}

TEST(ReplayPanel, SourceRowsAndNotes) {
  mwtest::Harness h;
  AppState st;
  h.frame(body(st));
  // A reference, not a copy: after each later frame or click the same l shows the newest layout.
  const auto& l = lastDrawn;
  EXPECT_TRUE(l.sourceRows.empty());
  // rfind with position 0 can only match at the very start, so a result of 0 means the note begins
  // with this text.
  EXPECT_EQ(l.bufferNote.rfind("Switch on Instant replay", 0), 0u);
  EXPECT_FALSE(l.markInEnabled);
  EXPECT_FALSE(l.markOutEnabled);
  EXPECT_EQ(l.listNote.rfind("No replay clips yet.", 0), 0u);

  st.replayBuffers = {buffer("in1", "Camera 1", 10, true)};
  // With a single buffer there is no row for all cameras, so drawing the panel replaces "*" with
  // that buffer's id.
  st.replaySource = "*";
  h.frame(body(st));
  EXPECT_EQ(l.sourceRows, std::vector<std::string>{"Camera 1 \xC2\xB7 10s"});
  EXPECT_EQ(st.replaySource, "in1");
  EXPECT_EQ(l.bufferNote, "1 buffer active \xC2\xB7 picture only");
  EXPECT_EQ(l.hint, "Mark In, then Mark Out to save the selected camera's replay clip.");

  st.replayBuffers.push_back(buffer("in2", "Camera 2", 30, false));
  // An id that no buffer has falls back to "*" once there are two buffers to choose from.
  st.replaySource = "gone";
  h.frame(body(st));
  // Two buffers give three rows: the one for all cameras comes first, then one for each buffer.
  ASSERT_EQ(l.sourceRows.size(), 3u);
  EXPECT_EQ(l.sourceRows[0], "All cameras (2) \xC2\xB7 multi-angle");
  EXPECT_EQ(l.sourceRows[2], "Camera 2 \xC2\xB7 30s");
  EXPECT_EQ(st.replaySource, "*");
  EXPECT_EQ(l.bufferNote, "2 buffers active (starting\xE2\x80\xA6) \xC2\xB7 picture only");
  EXPECT_EQ(l.hint, "Mark In, then Mark Out to save one replay with every camera angle.");
}

TEST(ReplayPanel, MarkButtonsFollowTheMarkingCycle) {
  mwtest::Harness h;
  AppState st;
  st.replayBuffers = {buffer("in1", "Camera 1", 10, true)};
  h.frame(body(st));
  const auto& l = lastDrawn;
  EXPECT_TRUE(l.markInEnabled);
  EXPECT_FALSE(l.markOutEnabled);
  h.click(l.markOut.centre(), body(st));
  EXPECT_EQ(st.replayMarkRequest, 0) << "Mark Out without In does nothing";
  h.click(l.markIn.centre(), body(st));
  EXPECT_EQ(st.replayMarkRequest, 1);

  // The test plays the frame loop's part here: it clears the request and sets the In time by hand,
  // which is what turns Mark Out on.
  st.replayMarkRequest = 0;
  st.replayMarkIn = mwtest::Harness::now();
  h.frame(body(st));
  EXPECT_EQ(l.markInLabel, "Mark In again");
  EXPECT_TRUE(l.markOutEnabled);
  EXPECT_EQ(l.hint, "In marked 0 s ago. Mark Out to save.");
  h.click(l.markOut.centre(), body(st));
  EXPECT_EQ(st.replayMarkRequest, 2);

  st.replayMarkRequest = 0;
  // The buffer is still ready, so it is the saving flag that turns Mark In off here; the hint then
  // repeats the status text.
  st.replayMarkIn = -1;
  st.replaySaving = true;
  st.replayStatus = "Saving replay\xE2\x80\xA6";
  h.frame(body(st));
  EXPECT_FALSE(l.markInEnabled);
  EXPECT_FALSE(l.markOutEnabled);
  EXPECT_EQ(l.hint, "Saving replay\xE2\x80\xA6");
}

TEST(ReplayPanel, CardsNewestFirstWithTheirSpeed) {
  mwtest::Harness h;
  AppState st;
  // An empty input goes first so that the replay input sits at index 1, and the requests below
  // must carry that index.
  st.inputs.push_back(Input{});
  // Clip b is the cued one, at clip index 1. Its text "0.5" reads as 50%, while 0.3 and "fast"
  // both show as 100%.
  st.inputs.push_back(replayInput(json::array({clip("a", 0.3), clip("b", "0.5"), clip("c", "fast")}), 1));
  h.frame(body(st));
  const auto& l = lastDrawn;
  ASSERT_EQ(l.cards.size(), 3u);
  EXPECT_EQ(l.cards[0].title, "c");
  EXPECT_EQ(l.cards[0].speedLabel, "100%");
  EXPECT_EQ(l.cards[1].speedLabel, "50%");
  EXPECT_TRUE(l.cards[1].cued);
  EXPECT_EQ(l.cards[2].speedLabel, "100%");
  EXPECT_TRUE(l.cards[0].angles.empty());

  // Cue an older clip: a cue request and the replay input on Preview.
  h.click(l.cards[2].cue.centre(), body(st));
  ASSERT_EQ(st.inputRequests.size(), 1u);
  EXPECT_EQ(st.inputRequests[0].index, 1);
  EXPECT_EQ(st.inputRequests[0].kind, "replayCue");
  // The value is the clip's index in the settings, not the card's position: the third card,
  // cards[2], is clip 0.
  EXPECT_EQ(st.inputRequests[0].value, 0);
  EXPECT_EQ(st.previewIndex, 1);
}

TEST(ReplayPanel, AnglesOfAClipThatIsNotCued) {
  mwtest::Harness h;
  AppState st;
  json multi = clip("m");
  multi["angles"] = {{{"path", "/r/a.mp4"}, {"sourceName", "A"}}, {{"path", "/r/b.mp4"}, {"sourceName", "B"}}};
  // Clip n is cued and newest, so clip m, at index 0, is drawn as cards[1].
  st.inputs.push_back(replayInput(json::array({multi, clip("n")}), 1));
  h.frame(body(st));
  const auto& l = lastDrawn;
  ASSERT_EQ(l.cards[1].angles.size(), 2u);
  // For a clip that is not cued the panel writes the angle, path and source name into the settings
  // itself, then asks for a cue of clip 0.
  h.click(l.cards[1].angles[1].centre(), body(st));
  const json& changed = st.inputs[0].settings["clips"][0];
  EXPECT_EQ(changed["angle"], 1);
  EXPECT_EQ(changed["path"], "/r/b.mp4");
  EXPECT_EQ(changed["sourceName"], "B");
  ASSERT_EQ(st.inputRequests.size(), 1u);
  EXPECT_EQ(st.inputRequests[0].kind, "replayCue");
  EXPECT_EQ(st.inputRequests[0].value, 0);

  // The cued clip's angle goes through the replay input instead.
  st.inputRequests.clear();
  st.inputs[0].settings["current"] = 0;
  h.frame(body(st));
  // Angle 1 is still stored from the click above, so picking angle 0 is a real change.
  h.click(l.cards[1].angles[0].centre(), body(st));
  ASSERT_EQ(st.inputRequests.size(), 1u);
  EXPECT_EQ(st.inputRequests[0].kind, "replayAngle");
  EXPECT_EQ(st.inputRequests[0].value, 0);
}

TEST(ReplayPanel, RemovingKeepsTheCuedClip) {
  // Removing k0 of three while k2 is cued moves k2 from index 2 to 1, so current follows it and
  // nothing is cued again. Removing the cued k1 leaves k0 and k2: current stays 1 but now means
  // k2, so a cue request is needed.
  struct Case {
    int clips;
    json current;
    int remove;  // clip index
    json currentAfter;
    double cueRequest;  // -2: none
  } cases[] = {
      {3, 2, 0, 1, -2},    // an older clip: the same clip stays cued
      {3, 0, 2, 0, -2},    // a newer clip
      {3, 1, 1, 1, 1},     // the cued clip: the newest remaining one is cued
      {1, 0, 0, 0, -1},    // the only clip: nothing left to cue
  };
  for (const Case& c : cases) {
    mwtest::Harness h;
    AppState st;
    json clips = json::array();
    for (int i = 0; i < c.clips; ++i) clips.push_back(clip("k" + std::to_string(i)));
    st.inputs.push_back(replayInput(clips, c.current));
    h.frame(body(st));
    const auto& l = lastDrawn;
    // Cards run newest first, so the card is looked up by its clip index; clip 0 of three is the
    // last card.
    const auto card = std::find_if(l.cards.begin(), l.cards.end(), [&](const auto& k) { return k.clipIndex == c.remove; });
    ASSERT_NE(card, l.cards.end());
    const std::string removed = "k" + std::to_string(c.remove);
    // The iterator points into lastDrawn, which the click draws again, so card must not be used
    // after this.
    h.click(card->remove.centre(), body(st));
    const json& after = st.inputs[0].settings;
    ASSERT_EQ(after["clips"].size(), static_cast<size_t>(c.clips - 1)) << c.remove;
    for (const json& k : after["clips"]) EXPECT_NE(k["name"], removed);
    EXPECT_EQ(after["current"], c.currentAfter) << c.remove;
    // Only -2 stands for no request; -1 is a real request value, sent when the last clip has gone.
    if (c.cueRequest < -1) {
      EXPECT_TRUE(st.inputRequests.empty());
    } else {
      ASSERT_EQ(st.inputRequests.size(), 1u);
      EXPECT_EQ(st.inputRequests[0].value, c.cueRequest);
    }
  }
}

}  // namespace
