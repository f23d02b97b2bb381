// Input cards: what a card decides from its input (header buttons, state texts, meter, times, the
// double-click action) and what pointer actions on a drawn card write into the application state.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/mainwindow/input_cards.h"
#include "app/mainwindow/input_tabs.h"
#include "app/mainwindow/tests/cards_fixture.h"
#include "app/session/app_state.h"

using tavonel::AppState;
using tavonel::Input;
using tavonel::ProjectRequest;
using nlohmann::json;
namespace ui = tavonel::ui;

namespace {

// The settings are taken as given, so a row can pass a JSON array or a value of the wrong type to
// see how a reader copes with it. The fields not set here keep the defaults of Input.
Input made(const std::string& kind, json settings = json::object()) {
  Input in;
  in.kind = kind;
  in.id = "in1";
  in.settings = std::move(settings);
  return in;
}

// Joins the kinds in the order the buttons come, so one text comparison checks both which buttons
// there are and their order. A card without buttons gives "".
std::string kinds(const std::vector<ui::CardHeaderButton>& b) {
  std::string s;
  for (const auto& x : b) s += std::string(s.empty() ? "" : ",") + x.kind;
  return s;
}

// A card at (20, 40) in a 1920-wide window: picture 212 x 119.25 from y 62, footer from y 184.25,
// slot keys 17 x 32.05 from x 236.
const ImVec2 kCorner(20, 40);
const ImVec2 kPicture(120, 120);
const ImVec2 kCutNoSound(92, 196);  // icon, eye, then CUT 40 wide from x 72
// Here i is the key's index from 0, in two columns. The remainder picks the column, 19 apart (17
// wide plus a gap of 2), and the whole-number division picks the row, 35.05 apart. The added 8 and
// 16 land near the key's middle: slotKey(1) is (263, 56) and slotKey(2) is (244, 91.05).
ImVec2 slotKey(int i) { return ImVec2(236 + 19 * (i % 2) + 8, 40 + 35.05f * static_cast<float>(i / 2) + 16); }

}  // namespace

TEST(InputCardDecisions, HeaderButtonsFollowTheKindOfAnOpenInput) {
  // In the web rows, an empty "youtube" or a number counts as no video. A text with something in
  // it adds webplay and webrestart in front of the usual two.
  struct Row {
    Input input;
    const char* kinds;
  };
  // Missing media takes all the buttons away, although a web input otherwise has at least two.
  Input closedWeb = made("web");
  closedWeb.mediaMissing = true;
  Input playing = made("web", {{"youtube", "abc"}});
  playing.playing = true;
  const Row rows[] = {
      {made("web"), "webshow,webreload"},
      {made("web", {{"youtube", ""}}), "webshow,webreload"},
      {made("web", {{"youtube", 5}}), "webshow,webreload"},
      {made("web", {{"youtube", "abc"}}), "webplay,webrestart,webshow,webreload"},
      {made("call"), "callcopy,callopen,calllink"},
      {made("zoom"), "zoomcopy,zoomrejoin"},
      {made("slides", {{"slides", {"a.png", "b.png"}}}), "slideprev,slidenext"},
      {made("file"), ""},
      {closedWeb, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input.kind + " " + r.input.settings.dump());
    EXPECT_EQ(kinds(ui::cardHeaderButtons(r.input)), r.kinds);
  }
  // Index 0 is webplay because this input has a video, as in the fourth row.
  EXPECT_EQ(ui::cardHeaderButtons(playing)[0].icon, 11);  // pause while playing
}

TEST(InputCardDecisions, StateOverlayTakesTheFirstRowThatApplies) {
  // endReason is the second argument of cardStateOverlay, and the remaining fields are what it
  // must return. Empty title and subtitle mean that no state text covers the picture.
  struct Row {
    Input input;
    std::string endReason, title, subtitle;
    bool warn;
  };
  Input noSource = made("ndi");
  noSource.hasSource = false;
  // With no kind to quote, the title falls back to "This input" in place of "\"ndi\" input".
  Input noKind = made("");
  noKind.hasSource = false;
  Input call = made("call");
  call.statusText = "Waiting for the guest";
  Input liveCall = made("call", {{"live", true}});
  Input missing = made("file");
  missing.mediaMissing = true;
  // The subtitle is the file's name without folder or extension, here "Opening Titles".
  missing.mediaPath = "/media/show/Opening Titles.mp4";
  // This input has nothing wrong by itself; the end reason passed beside it decides. "Invalid data
  // found" is shown as a failure, while "closed" and "source ended" are ordinary endings and leave
  // the card clear.
  Input failed = made("file");
  failed.mediaPath = "/v/a.mp4";
  // Inputs whose source the program holds back: their status says why, other texts stay off the card.
  Input unplugged = made("camera");
  unplugged.statusText = "The camera is not connected";
  Input starting = made("camera");
  starting.statusText = "Starting the camera\u2026";
  // Its row also passes "source ended", which alone would show nothing. The status text still has
  // to reach the card, so an ordinary ending must not hide it.
  Input stopped = made("url");
  stopped.statusText = "The source stopped";
  Input playlist = made("playlist");
  playlist.statusText = "Opening Titles";
  const Row rows[] = {
      {noSource, "", "\"ndi\" input", "not in this version yet", false},
      {noKind, "", "This input", "not in this version yet", false},
      {call, "", "Call", "Waiting for the guest", false},
      {liveCall, "", "", "", false},
      {made("replay"), "", "Instant Replay", "Mark In and Out in the Replay tab", false},
      {missing, "", "File not found", "Opening Titles", true},
      {failed, "Invalid data found", "Could not play", "Invalid data found", true},
      {failed, "closed", "", "", false},
      {failed, "source ended", "", "", false},
      {unplugged, "", "Not playing", "The camera is not connected", true},
      {starting, "", "Waiting", "Starting the camera\u2026", false},
      {stopped, "source ended", "Not playing", "The source stopped", true},
      {playlist, "", "", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input.kind + " " + r.endReason);
    const ui::CardOverlay o = ui::cardStateOverlay(r.input, r.endReason);
    EXPECT_EQ(o.title, r.title);
    EXPECT_EQ(o.subtitle, r.subtitle);
    EXPECT_EQ(o.warn, r.warn);
  }
  // The tooltip gives the full path, a blank line, then the reason, so the file can be identified
  // even where the card shows a short text.
  EXPECT_EQ(ui::cardStateOverlay(failed, "boom").tooltip, "/v/a.mp4\n\nboom");
}

TEST(InputCardDecisions, MeterTimesAndDoubleClickAction) {
  // An amplitude of 0.0001 is -80 dB, below the bottom of the scale, so the level stops at 0 and
  // does not go negative.
  EXPECT_EQ(ui::meterLevel(0.0001f, 0.0001f, false), 0);
  // The third argument forces the meter to 0 even with both channels at full scale.
  EXPECT_EQ(ui::meterLevel(1, 1, true), 0);
  // The louder channel decides: 0.1 alone is -20 dB and would read about 0.67, but the other
  // channel is at 0 dB, the top of the scale.
  EXPECT_FLOAT_EQ(ui::meterLevel(0.1f, 1.0f, false), 1);
  // The scale is linear in decibels from -60 to 0, so -40 dB gives (60 - 40) / 60 = 0.3333. The
  // silent channel must not upset the result, although the logarithm of 0 has no finite value.
  EXPECT_NEAR(ui::meterLevel(0.01f, 0, false), 0.3333f, 1e-3);  // -40 dB

  struct TimeRow {
    double position, duration;
    const char *kind, *left, *right;
  };
  // A negative position reads as 0:00. Minutes are not carried into hours: 3725 s is 62 * 60 + 5,
  // so "62:05". With a duration the right side is the time left, 30 - 90 = -60 s, so "-1:00";
  // without one it is empty for a file and "LIVE" for the test kind.
  const TimeRow times[] = {{-5, 0, "file", "0:00", ""},
                           {-5, 0, "test", "0:00", "LIVE"},
                           {3725, 0, "file", "62:05", ""},
                           {30, 90, "file", "0:30 / 1:30", "-1:00"}};
  for (const TimeRow& t : times) {
    const ui::CardTimes c = ui::cardTimes(t.position, t.duration, t.kind);
    EXPECT_EQ(c.left, t.left);
    EXPECT_EQ(c.right, t.right);
  }

  struct ActionRow {
    Input input;
    const char* action;
  };
  // "auto", an empty text and a missing setting all leave the choice to the kind: layers and
  // playlist have their own action, a file opens its settings. Settings that are an array must be
  // handled before a lookup by name, which nlohmann::json answers on a const array with an
  // exception or worse.
  const ActionRow actions[] = {{made("layers"), "layers"},
                               {made("playlist", {{"dblAct", "auto"}}), "playlist"},
                               {made("file", {{"dblAct", ""}}), "settings"},
                               {made("file", {{"dblAct", "program"}}), "program"},
                               {made("file", {{"dblAct", 7}}), "settings"},  // not a text: the default
                               {made("file", json::array()), "settings"}};
  for (const ActionRow& a : actions) EXPECT_EQ(ui::doubleClickAction(a.input), a.action);
  // Folding needs the boolean true; a text such as "yes" leaves the card full size.
  EXPECT_FALSE(ui::isMinimized(made("file", {{"minimized", "yes"}})));
  EXPECT_FALSE(ui::isMinimized(made("file", json::array())));
  EXPECT_TRUE(ui::isMinimized(made("file", {{"minimized", true}})));
}

TEST(InputCard, PressOnThePictureMakesPreviewBeforeTheRelease) {
  mwtest::Harness h;
  AppState st;
  cardtest::addInput(st, "a");
  cardtest::addInput(st, "b");
  // Preview starts on the other input and a graphic is chosen as well, so the press has to change
  // both for the checks below to pass.
  st.previewIndex = 0;
  st.previewGfx = "g1";
  auto body = [&] { cardtest::host([&] { ui::inputCard(st, 1, kCorner, {}); }); };
  // One frame is drawn with the pointer already in place, so the press that follows meets a card
  // that is on screen and under the pointer.
  mwtest::Harness::mouseAt(kPicture);
  h.frame(body);
  mwtest::Harness::mouseButton(true);
  h.frame(body);
  EXPECT_EQ(st.previewIndex, 1);
  EXPECT_TRUE(st.previewGfx.empty());  // the next take cuts the input, not the graphic
  mwtest::Harness::mouseButton(false);
  h.frame(body);
  // The release must add nothing: with no clickAct set, a click chooses Preview and does not ask
  // for a cut.
  EXPECT_FALSE(st.cutRequested);
}

TEST(InputCard, PressOnThePictureFollowsTheClickAction) {
  struct Row {
    json clickAct;
    int32_t preview;
    bool cut;
  };
  // "none" leaves Preview at 0, and "program" both moves Preview to 1 and asks for the cut. The
  // number 7 is no valid action and behaves like "preview". Harness and state are new for each
  // row, so a cut asked for in one cannot show up in the next.
  for (const Row& r : std::vector<Row>{{"none", 0, false}, {"program", 1, true}, {"preview", 1, false}, {7, 1, false}}) {
    mwtest::Harness h;
    AppState st;
    cardtest::addInput(st, "a");
    cardtest::addInput(st, "b");
    st.inputs[1].settings["clickAct"] = r.clickAct;
    st.previewIndex = 0;
    auto body = [&] { cardtest::host([&] { ui::inputCard(st, 1, kCorner, {}); }); };
    h.click(kPicture, body);
    EXPECT_EQ(st.previewIndex, r.preview) << r.clickAct;
    EXPECT_EQ(st.cutRequested, r.cut) << r.clickAct;
  }
}

TEST(InputCard, DoubleClickOnThePictureAsksForTheInputSettings) {
  mwtest::Harness h;
  AppState st;
  cardtest::addInput(st, "a");
  cardtest::addInput(st, "b");
  auto body = [&] { cardtest::host([&] { ui::inputCard(st, 1, kCorner, {}); }); };
  mwtest::Harness::mouseAt(kPicture);
  h.frame(body);
  // Press, release, press: the request must already be there at the second press, which is why the
  // last release comes after the checks.
  for (bool down : {true, false, true}) {
    mwtest::Harness::mouseButton(down);
    h.frame(body);
  }
  const std::vector<ProjectRequest> asked = st.requests.take<ProjectRequest>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].ask, ProjectRequest::Ask::InputSettings);
  // The request names the input by its index in st.inputs, not by its id.
  EXPECT_EQ(asked[0].input, 1);
  mwtest::Harness::mouseButton(false);
  h.frame(body);
}

TEST(InputCard, CutLeftCutsUnlessOnProgramAndRightOnlyPreviews) {
  struct Row {
    int program;
    bool right;
    int preview;
    bool cut;
  };
  // The card drawn is input 1. With input 0 on Program, a left click previews it and asks for the
  // cut; with input 1 itself on Program, the same click changes nothing. A right click moves
  // Preview to 1 without a cut.
  const Row rows[] = {{0, false, 1, true}, {1, false, 0, false}, {0, true, 1, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "program " << r.program << (r.right ? " right" : " left"));
    mwtest::Harness h;
    AppState st;
    cardtest::addInput(st, "a");
    cardtest::addInput(st, "b");
    st.programIndex = r.program;
    st.previewIndex = 0;
    auto body = [&] { cardtest::host([&] { ui::inputCard(st, 1, kCorner, {}); }); };
    if (r.right) cardtest::rightClick(h, kCutNoSound, body);
    else h.click(kCutNoSound, body);
    EXPECT_EQ(st.previewIndex, r.preview);
    EXPECT_EQ(st.cutRequested, r.cut);
  }
}

TEST(InputCard, SlotKeysPutTheInputOnAirAndClearItWithNotices) {
  mwtest::Harness h;
  AppState st;
  cardtest::addInput(st, "a");
  // Slots in the session count from 1 while keys and gfxSlots count from 0, so the graphic in slot
  // 2 occupies key 1.
  cardtest::setGraphics(st, json::array({{{"id", "g1"}, {"name", "Logo"}, {"slot", 2}}}));
  auto body = [&] { cardtest::host([&] { ui::inputCard(st, 0, kCorner, {}); }); };
  EXPECT_EQ(ui::inputSlotKeyState(st, st.inputs[0], 0), 0);
  EXPECT_EQ(ui::inputSlotKeyState(st, st.inputs[0], 1), 4);  // another graphic's slot

  h.click(slotKey(2), body);
  ASSERT_EQ(st.notices.size(), 1u);
  EXPECT_EQ(st.notices[0].level, 1);
  EXPECT_FLOAT_EQ(st.notices[0].seconds, 4);
  EXPECT_EQ(ui::inputSlotKeyState(st, st.inputs[0], 2), 3);  // own, on air
  EXPECT_TRUE(st.gfxSlots[2].onAir);

  h.click(slotKey(2), body);  // own key: off air, nothing to say
  // State 1 is the input's own key off air: the slot stays taken by the input. It falls to 0 only
  // when the right-click below clears it.
  EXPECT_EQ(ui::inputSlotKeyState(st, st.inputs[0], 2), 1);
  EXPECT_EQ(st.notices.size(), 1u);

  cardtest::rightClick(h, slotKey(1), body);  // another graphic's key: right-click does nothing
  // gfxSlotOf answers with the session's numbering, so 2 here is the same slot as key 1 and shows
  // that the graphic has not moved.
  EXPECT_EQ(st.gfxSlotOf("g1"), 2);
  cardtest::rightClick(h, slotKey(2), body);
  EXPECT_EQ(ui::inputSlotKeyState(st, st.inputs[0], 2), 0);
  ASSERT_EQ(st.notices.size(), 2u);
  EXPECT_FLOAT_EQ(st.notices[1].seconds, 3);
}

TEST(InputCard, TheFolderButtonAsksForTheFolderOfAFileOfThisMachineOnly) {
  struct Row {
    std::string path;
    bool asks;
  };
  const Row rows[] = {{"/media/show/clip one.mp4", true}, {"https://cdn.example/clip.mp4", false}, {"", false}};
  for (const Row& r : rows) {
    mwtest::Harness h;
    AppState st;
    cardtest::addInput(st, "a", "file").mediaPath = r.path;
    auto body = [&] { cardtest::host([&] { ui::inputCard(st, 0, kCorner, {}); }); };
    // This is the point (199, 51), inside the 22-high header above the picture.
    h.click(ImVec2(kCorner.x + 212 - 42 + 9, kCorner.y + 11), body);  // left of the trash, in the header
    const std::vector<tavonel::RevealFile> asked = st.requests.take<tavonel::RevealFile>();
    ASSERT_EQ(asked.size(), r.asks ? 1u : 0u) << r.path;
    if (r.asks) { EXPECT_EQ(asked[0].path, r.path); }
    EXPECT_TRUE(st.requests.take<ProjectRequest>().empty()) << "not the trash";
  }
}

TEST(InputCard, RightClickOnTheHeaderFoldsAndTheMiniCardUnfolds) {
  mwtest::Harness h;
  AppState st;
  cardtest::addInput(st, "a");
  cardtest::addInput(st, "b");
  st.programIndex = 0;
  auto body = [&] { cardtest::host([&] { ui::inputCard(st, 1, kCorner, {}); }); };
  cardtest::rightClick(h, ImVec2(100, 50), body);
  // A left click on the folded card must still choose it for Preview and leave it folded; another
  // right-click is what unfolds it.
  EXPECT_TRUE(ui::isMinimized(st.inputs[1]));
  h.click(ImVec2(34, 120), body);  // the 28-wide strip
  EXPECT_EQ(st.previewIndex, 1);
  EXPECT_TRUE(ui::isMinimized(st.inputs[1]));
  cardtest::rightClick(h, ImVec2(34, 120), body);
  EXPECT_FALSE(ui::isMinimized(st.inputs[1]));
}

TEST(InputCard, ALayersCardWithoutAnEnginePictureShowsItsLayersPictures) {
  mwtest::Harness h;
  AppState st;
  cardtest::addInput(st, "red");
  cardtest::addInput(st, "blue");
  Input& lay = cardtest::addInput(st, "L", "layers");
  // The first layer gives no rectangle and so fills the frame; the second is half the size in each
  // direction and centred, as 0.25 + 0.5 + 0.25 = 1.
  lay.settings = {{"layers", nlohmann::json::array({{{"src", "i:red"}, {"mode", "stretch"}},
                                                    {{"src", "i:blue"}, {"x", 0.25}, {"y", 0.25}, {"w", 0.5},
                                                     {"h", 0.5}, {"mode", "stretch"}}})}};
  bool engineHasComposite = false;
  ui::CardSources src;
  // Keys "s1", "s2" and "s3" belong to the inputs in the order they were added. A texture of 0
  // means there is no picture, even though a size is still reported.
  src.picture = [&](const std::string& key) {
    ui::SourcePicture p;
    const uintptr_t t = key == "s1" ? 71 : key == "s2" ? 72 : key == "s3" && engineHasComposite ? 73 : 0;
    p.texture = reinterpret_cast<ImTextureID>(t);
    p.width = 1920;
    p.height = 1080;
    return p;
  };
  auto body = [&] { cardtest::host([&] { ui::inputCard(st, 2, kCorner, src); }); };
  mwtest::Harness::mouseAt(ImVec2(900, 900));
  h.frame(body);
  std::vector<uintptr_t> drawn;
  for (const auto& p : mwtest::drawnPictures()) drawn.push_back(reinterpret_cast<uintptr_t>(p.texture));
  // The comparison includes the order, since what is drawn later covers what was drawn earlier.
  EXPECT_EQ(drawn, (std::vector<uintptr_t>{71, 72})) << "red full frame behind blue";
  engineHasComposite = true;
  h.frame(body);
  drawn.clear();
  for (const auto& p : mwtest::drawnPictures()) drawn.push_back(reinterpret_cast<uintptr_t>(p.texture));
  // The layers' own pictures must be gone as well, not merely covered by the engine's.
  EXPECT_EQ(drawn, (std::vector<uintptr_t>{73})) << "the engine's own picture once it has one";
}

TEST(InputCard, CardShowsItsSourcePictureFittedAndRemovesFromTheChosenTab) {
  mwtest::Harness h;
  AppState st;
  cardtest::addInput(st, "a");
  // "i:x" names no input in this session. It shows at the end that removing the card takes out its
  // own entry and leaves the others alone.
  st.inputTabs.push_back({"t1", "Cams", "#3b82f6", {"i:a", "i:x"}});
  st.activeTab = "t1";
  ui::CardSources src;
  src.picture = [](const std::string& key) {
    ui::SourcePicture p;
    if (key == "s1") p.texture = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(77));
    p.width = 640;
    p.height = 480;  // 4:3 inside 16:9: bars left and right
    return p;
  };
  auto body = [&] { cardtest::host([&] { ui::inputCard(st, 0, kCorner, src); }); };
  mwtest::Harness::mouseAt(ImVec2(500, 500));
  h.frame(body);
  // Without this flag the checks in the loop would pass unnoticed if the picture were never drawn.
  bool found = false;
  for (const auto& p : mwtest::drawnPictures()) {
    if (p.texture != reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(77))) continue;
    found = true;
    // Fitted (119.25 x 159), on whole pixels so a picture held at that size is copied as it is.
    EXPECT_NEAR(p.max.y - p.min.y, 119.25f, 1.0);
    // The height limits the fit: 119.25 * 640 / 480 = 159, leaving 26.5 on either side of the
    // 212-wide picture area. Rounding the edges to whole pixels can shift the size slightly, hence
    // the tolerance of 1.
    EXPECT_NEAR(p.max.x - p.min.x, 159.0f, 1.0);
    for (const float edge : {p.min.x, p.min.y, p.max.x, p.max.y}) EXPECT_EQ(edge, std::floor(edge));
  }
  EXPECT_TRUE(found);
  // Its tab's dot, in the tab's colour.
  EXPECT_TRUE(mwtest::drewColourIn(tavonel::ui::kit::colour(0x3b82f6), ImVec2(44, 68), ImVec2(52, 76)));
  // The untab button shows while the pointer is over the picture.
  h.click(ImVec2(20 + 212 - 16, 62 + 18), body);
  EXPECT_EQ(st.inputTabs[0].items, std::vector<std::string>{"i:x"});
  EXPECT_TRUE(st.inputTabsChanged);
}
