// The playlists panel and the timelines in the headless harness: what they ask of the frame loop
// (page requests, the add-input document, transport, go-to and seek requests, CUT and Preview), the
// play-length and time texts, and the release-only seek over a marked clip.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/mainwindow/playlists_panel.h"
#include "app/mainwindow/timeline.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/theme.h"

using nlohmann::json;
using tavonel::AppState;
using tavonel::Input;
namespace ui = tavonel::ui;
namespace kit = tavonel::ui::kit;

namespace {

struct Req {
  int index;
  std::string kind;
  double value;
  bool operator==(const Req& o) const { return index == o.index && kind == o.kind && value == o.value; }
};
std::vector<Req> requests(const AppState& st) {
  std::vector<Req> out;
  for (const auto& r : st.inputRequests) out.push_back({r.index, r.kind, r.value});
  return out;
}
void PrintTo(const Req& r, std::ostream* os) { *os << "{" << r.index << ", " << r.kind << ", " << r.value << "}"; }

void window(const std::function<void()>& body) { mwtest::inWindow("Switcher", body); }

Input playlistInput(const std::string& playlistId) {
  Input in;
  in.kind = "playlist";
  in.id = "in-" + playlistId;
  in.name = "Evening";
  in.settings = {{"playlistId", playlistId}};
  return in;
}

TEST(PlaylistTexts, PlayLengthsAndTimes) {
  struct Case {
    json clip;
    double length;
  } lengths[] = {
      {{{"duration", 60}}, 60},
      {{{"duration", 60}, {"trimIn", 10}, {"trimOut", 40}}, 30},
      {{{"duration", 60}, {"trimIn", 10}, {"trimOut", 90}}, 50},   // Mark Out past the end: the end
      {{{"duration", 60}, {"trimIn", 30}, {"trimOut", 20}}, 30},   // Mark Out before Mark In: ignored
      {{{"duration", 60}, {"trimIn", -5}}, 60},
      {{{"duration", 0}, {"trimOut", 10}}, 0},
      {{{"duration", "60"}}, 0},
      {{{"duration", 20}, {"trimIn", 25}}, 0},
  };
  for (const Case& c : lengths) EXPECT_DOUBLE_EQ(ui::clipPlayLength(c.clip), c.length) << c.clip.dump();
  const std::pair<double, const char*> times[] = {{0, ""},        {-3, ""},           {4.9, "0:04"},
                                                  {247, "4:07"},  {3723, "1:02:03"},  {59.999, "0:59"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(ui::formatPlayTime(seconds), text) << seconds;
}

class PlaylistsPanel : public ::testing::Test {
 protected:
  mwtest::Harness h;
  AppState st;
  ImVec2 origin{1400, 100}, size{360, 800};
  std::string unfoldedId;  // the panel's memory
  void SetUp() override {
    st.setup = json::parse(R"({"playlists": [
      {"id": "pl1", "name": "Evening", "repeat": "all", "items": [
        {"id": "a", "path": "/media/one.mp4", "duration": 30},
        {"path": ""},
        {"id": "b", "path": "C:\\clips\\two.mp4", "duration": 20, "enabled": false},
        {"id": "c", "name": "Third", "path": "/media/three.mp4", "duration": 60, "trimIn": 10}]},
      "not an object",
      {"id": "pl2", "name": "Filler", "items": "no"}]})");
  }
  std::function<void()> body() {
    return [this] { window([this] { ui::playlistsPanel(st, unfoldedId, origin, size); }); };
  }
  ImVec2 card0() const { return ImVec2(origin.x + 8, origin.y + 40); }
};

TEST_F(PlaylistsPanel, ANotAddedPlaylistOffersTheExactAddInputDocument) {
  h.frame(body());
  // The first card is not added: its body holds the add button.
  h.click(ImVec2(card0().x + 20, card0().y + 44 + 14), body());
  EXPECT_EQ(st.requests.takeTexts(),
            std::vector<std::string>{
                R"(action:addInputDoc:{"doc":{"kind":"playlist","playlistId":"pl1","name":"Evening"},"position":0})"});
  // Edit and New both open the playlists page.
  h.click(ImVec2(origin.x + size.x - 8 - 10, origin.y + 8 + 13), body());
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"playlists:playlists"});
}

TEST_F(PlaylistsPanel, TransportCutPreviewAndClipRowsRaiseTheirRequests) {
  Input other;
  other.kind = "test";
  other.name = "Bars";
  st.inputs = {other, playlistInput("pl1"), playlistInput("pl1")};
  st.inputs[1].currentItemId = "c";
  st.programIndex = 0;
  st.previewIndex = 0;
  h.frame(body());
  const float x0 = card0().x + 10, ty = card0().y + 44 + 32 + 13;
  // prev (26), toggle (36), next, stop, restart, 4 apart: every click goes to the first input of the
  // playlist, index 1.
  const float centres[] = {x0 + 13, x0 + 30 + 18, x0 + 70 + 13, x0 + 100 + 13, x0 + 130 + 13};
  for (float cx : centres) h.click(ImVec2(cx, ty), body());
  EXPECT_EQ(requests(st), (std::vector<Req>{{1, "prev", -1}, {1, "toggle", -1}, {1, "next", -1}, {1, "stop", -1},
                                            {1, "restart", -1}}));
  st.inputRequests.clear();

  const float cardRight = origin.x + 8 + (size.x - 16) - 2;
  const float wb = (cardRight - card0().x) - 20;
  const ImVec2 cut(x0 + wb - 22, ty), pvw(x0 + wb - 44 - 4 - 13, ty);
  h.click(pvw, body());
  EXPECT_EQ(st.previewIndex, 1);
  st.previewIndex = 0;
  h.click(cut, body());
  EXPECT_EQ(st.previewIndex, 1);
  EXPECT_TRUE(st.cutRequested);
  // On air, a left click on CUT raises nothing; a right click still puts it on Preview.
  st.cutRequested = false;
  st.programIndex = 1;
  st.previewIndex = 0;
  h.click(cut, body());
  EXPECT_FALSE(st.cutRequested);
  EXPECT_EQ(st.previewIndex, 0);
  h.mouseAt(cut);
  h.frame(body());
  ImGui::GetIO().MouseDown[1] = true;
  h.frame(body());
  ImGui::GetIO().MouseDown[1] = false;
  h.frame(body());
  EXPECT_EQ(st.previewIndex, 1);

  // Unfold: rows number only the clips; the disabled one is not clickable.
  h.click(ImVec2(card0().x + 100, card0().y + 20), body());
  const float rows = card0().y + 44 + 96 + 4;
  for (int i = 0; i < 3; ++i) h.click(ImVec2(card0().x + 100, rows + 24 * i + 12), body());
  EXPECT_EQ(requests(st), (std::vector<Req>{{1, "goto:a", -1}, {1, "goto:c", -1}}));
  // Folding again hides the rows.
  st.inputRequests.clear();
  h.click(ImVec2(card0().x + 100, card0().y + 20), body());
  h.click(ImVec2(card0().x + 100, rows + 12), body());
  EXPECT_TRUE(st.inputRequests.empty());
}

TEST_F(PlaylistsPanel, NoPlaylistsOffersToCreateOneAndBadSessionsDrawWhatIsValid) {
  for (const char* setup : {R"({"playlists": []})", R"({"playlists": {"x": 1}})", R"([1, 2])", "null"}) {
    st.setup = json::parse(setup);
    st.requests.takeTexts();
    h.frame(body());
    // "+  Create a playlist" sits under the wrapped empty-state text.
    bool found = false;
    for (float y = origin.y + 60; y < origin.y + 200 && !found; y += 8) {
      h.click(ImVec2(origin.x + 8 + 12 + 20, y), body());
      found = st.requests.takeTexts() == std::vector<std::string>{"playlists:playlists"};
    }
    EXPECT_TRUE(found) << setup;
  }
}

class Timeline : public ::testing::Test {
 protected:
  mwtest::Harness h;
  AppState st;
  float x = 100, y = 100, width = 600;
  ui::TimelineMemory timeline;
  std::function<void()> body(bool program = false) {
    return [this, program] { window([&] { ui::drawTimeline(st, timeline, 0, x, y, width, program); }); };
  }
  static Input file(double duration, double trimIn, double trimOut, double at, bool playing) {
    Input in;
    in.kind = "file";
    in.name = "Clip";
    in.mediaPath = "/media/clip.mp4";
    in.duration = duration;
    in.trimIn = trimIn;
    in.trimOut = trimOut;
    in.playFrom = at;
    in.shownPosition = at;  // where the frame step put it
    in.playing = playing;
    return in;
  }
  // The bar of a file input (two buttons).
  float barLeft() const { return x + 6; }
  float barWidth() const { return x + width - (2 * 34 + 6) - barLeft(); }
  float cy() const { return y + 35; }
};

TEST_F(Timeline, ASeekGoesOutOnceOnReleaseInsideTheMarkedSpan) {
  st.inputs = {file(60, 10, 40, 5, false)};
  h.frame(body());
  // Dragging sends nothing; releasing at the middle of a 60 s bar marked 10..40 seeks 30 - 10 = 20.
  h.drag(ImVec2(barLeft() + 0.2f * barWidth(), cy()), ImVec2(barLeft() + 0.5f * barWidth(), cy()), 6, body(),
         [&] {
           if (ImGui::GetIO().MouseDown[0]) {
             EXPECT_TRUE(st.inputRequests.empty());
           }
         });
  h.frame(body());
  ASSERT_EQ(requests(st).size(), 1u);
  EXPECT_EQ(requests(st)[0].kind, "seek");
  EXPECT_NEAR(requests(st)[0].value, 20, 0.2);
  // Past either end: 0, or the span less 0.05 s.
  st.inputRequests.clear();
  h.drag(ImVec2(barLeft() + 10, cy()), ImVec2(x - 50, cy()), 3, body());
  h.drag(ImVec2(barLeft() + 10, cy()), ImVec2(x + width + 50, cy()), 3, body());
  h.frame(body());
  ASSERT_EQ(requests(st).size(), 2u);
  EXPECT_DOUBLE_EQ(requests(st)[0].value, 0);
  EXPECT_NEAR(requests(st)[1].value, 29.95, 1e-9);
}

TEST_F(Timeline, TheTimeLeftBoxTurnsRedInTheLastTenSecondsOfAPlayingClip) {
  const ImU32 red = kit::colour(kit::tokens.pgmTint);
  const ImVec2 boxMin(x + width - 80, y - 3), boxMax(x + width + 1, y + 30);
  struct Case {
    double at;
    bool playing, red;
  } cases[] = {{25.5, true, true}, {25, true, false}, {25.5, false, false}};
  for (const Case& c : cases) {
    st.inputs = {file(35, 0, 0, c.at, c.playing)};
    h.frame(body());
    EXPECT_EQ(mwtest::drewColourIn(red, boxMin, boxMax), c.red) << c.at << " playing " << c.playing;
  }
}

TEST_F(Timeline, PlaylistTransportAndALiveInputOnProgram) {
  Input pl = playlistInput("pl1");
  pl.playPosition = 12;
  pl.playLength = 30;
  st.inputs = {pl};
  h.frame(body(true));
  // prev, play, next, stop, replay: 30 wide, 4 apart, from the right end.
  const float left = x + width - (5 * 34 + 6) + 6, by = y + 24 + 11;
  for (int i = 0; i < 5; ++i) h.click(ImVec2(left + 34 * i + 15, by), body(true));
  EXPECT_EQ(requests(st), (std::vector<Req>{{0, "prev", -1}, {0, "toggle", -1}, {0, "next", -1}, {0, "stop", -1},
                                            {0, "seek", 0}}));

  // A camera on Program: LIVE, a fixed fill, no buttons and a bar that does not answer.
  Input cam;
  cam.kind = "camera";
  cam.name = "Cam 1";
  st.inputs = {cam};
  st.inputRequests.clear();
  h.drag(ImVec2(x + 20, y + 35), ImVec2(x + 300, y + 35), 3, body(true));
  h.click(ImVec2(x + width - 20, y + 35), body(true));
  EXPECT_TRUE(st.inputRequests.empty());
  const ImU32 pgm = kit::colour(kit::tokens.pgm);
  const float W = x + width - (x + 6);
  EXPECT_TRUE(mwtest::drewColourIn(pgm, ImVec2(x + 6 + 0.15f * W - 1, y + 33), ImVec2(x + 6 + 0.15f * W + 1, y + 37)));
  EXPECT_FALSE(mwtest::drewColourIn(pgm, ImVec2(x + 6 + 0.2f * W, y + 33), ImVec2(x + width - 80, y + 37)));
}

}  // namespace
