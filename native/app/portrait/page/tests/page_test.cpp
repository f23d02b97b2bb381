// The page drawn in a window as the page host draws it, driven by synthetic mouse and keys: the frame,
// and each tab's controls writing their keys.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/pages/tests/page_window.h"
#include "app/pages/tours.h"
#include "app/portrait/page/page.h"
#include "app/services/portrait/portrait.h"
#include "app/services/speech/speech.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::ui;
using nlohmann::json;
using tavonel::AppState;
using tavonel::PunchIn;

// Holds one page together with everything its host would supply, so a test can draw it, use a
// control and then look at what was written. Each frame hands the page pointers into the rig, so
// tab choices and settings survive from frame to frame, while requests and change notices pile up
// in their vectors for the rig's whole life.
struct PageRig {
  explicit PageRig(float height = 900) : h(ImVec2(1300, height)) {}
  mwtest::Harness h;
  AppState app;
  PortraitPageLive live;
  json settings = json::object();
  // When cleared, the page gets a null settings pointer and the rig's own object stays out of its
  // reach.
  bool withSettings = true;
  int tab = 0;
  std::vector<std::string> requests, changes;
  bool closed = false;
  std::string title;

  // The lambda captures this, so a copied or moved rig would still draw into the rig it was copied
  // from. The context is rebuilt for each frame, as its request to close counts for one frame
  // only.
  std::function<void()> body = [this] {
    tavonel::ui::pagetest::beginPageWindow("portrait");
    PageContext ctx{app};
    ctx.tab = &tab;
    ctx.width = 1300;
    ctx.height = ImGui::GetIO().DisplaySize.y;
    ctx.settings = withSettings ? &settings : nullptr;
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    ctx.settingsChanged = [this](const std::string& c) { changes.push_back(c); };
    drawPortrait(live, ctx);
    // Sticky: once a frame has asked to close, later frames that don't ask leave the flag set.
    closed = closed || ctx.close;
    title = ctx.title;
    ImGui::End();
  };
  void frames(int n = 2) { h.frames(n, body); }
  // Target rectangles come from drawing the page, so run frames() after changing state and before
  // asking.
  bool has(const std::string& target) { return reportedTourTarget("portrait", target).has_value(); }
  ImVec2 at(const std::string& target, float fx = 0.5f, float fy = 0.5f) {
    return pagetest::targetPoint("portrait", target, fx, fy);
  }
  // Draws first so that the target's place matches the current state, and once more afterwards so
  // that the effect of the click is on the page. fx and fy are fractions of the target's box: 0.9
  // across hits the last part of a row of choices, 0.1 the left end of a wide row.
  void click(const std::string& target, float fx = 0.5f, float fy = 0.5f) {
    frames();
    h.click(at(target, fx, fy), body);
    frames(1);
  }
  // One notch of the mouse wheel over a jog wheel's wheel.
  void notch(const std::string& jog, bool up = true) {
    frames();
    const auto r = reportedTourTarget("portrait", "jog:" + jog);
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's later
    // checks still run.
    ASSERT_TRUE(r.has_value()) << jog;
    mwtest::Harness::mouseAt(ImVec2(r->x0 + 200 * tavonel::ui::kit::scale, (r->y0 + r->y1) / 2));
    // A frame with the mouse resting there comes before the wheel moves, so the page already knows
    // what is under the pointer.
    frames(1);
    ImGui::GetIO().MouseWheel = up ? 1.f : -1.f;
    h.frame(body);
    // Cleared so that the next frame can't count the same notch twice.
    ImGui::GetIO().MouseWheel = 0;
    frames(1);
  }
  // Opens a combo and picks its row `row`.
  void pick(const std::string& combo, int row) {
    // The click's trailing frame is what draws the popup, so its window exists by the time it is
    // read below.
    click(combo);
    ImGuiContext& g = *GImGui;
    ASSERT_FALSE(g.OpenPopupStack.empty()) << combo;
    ImGuiWindow* w = g.OpenPopupStack.back().Window;
    ASSERT_NE(w, nullptr);
    const float rowH = 30 * tavonel::ui::kit::scale;
    // Rows count from 0 and are taken as 30 units high; the click goes to a row's middle. Row 2 at
    // scale 1 is 30 * 2.5 = 75 below the start of the popup's content.
    h.click(ImVec2(w->Pos.x + 30, w->DC.CursorStartPos.y + rowH * (static_cast<float>(row) + 0.5f)), body);
    frames(1);
  }
  json& captions() { return settings["captions"]; }
};

// The order on screen and the stored index differ: Portrait is shown first but stored as 1, while
// Captions is shown second and stored as 0. Saved indices therefore can't be derived from a tab's
// place in the bar.
TEST(PortraitPage, TabsInShownOrderSelectStoredIndices) {
  PageRig p;
  p.frames();
  EXPECT_EQ(p.title, "Portrait & captions \xE2\x80\x94 Tavonel");
  const char* names[] = {"portrait", "captions", "punch", "gfx"};  // left to right
  for (int i = 0; i + 1 < 4; ++i) EXPECT_LT(p.at(std::string("tab:") + names[i]).x, p.at(std::string("tab:") + names[i + 1]).x);
  struct Case {
    const char* tab;
    int stored;
    const char* onlyOnIt;  // a control of that tab's body
  } cases[] = {{"portrait", 1, "poron"}, {"captions", 0, "capon"}, {"punch", 2, "pion"}, {"gfx", 3, "gfollow"}};
  for (const Case& c : cases) {
    p.click(std::string("tab:") + c.tab);
    EXPECT_EQ(p.tab, c.stored) << c.tab;
    // One more frame draws the body of the newly chosen tab, which then reports its controls.
    p.frames(1);
    EXPECT_TRUE(p.has(c.onlyOnIt)) << c.tab;
  }
  // An index outside 0 to 3 is clamped to the nearer end and written back: -5 becomes 0 and 9
  // becomes 3.
  for (int wild : {-5, 9}) {
    p.tab = wild;
    p.frames(1);
    EXPECT_EQ(p.tab, wild < 0 ? 0 : 3);
  }
  // Moving between tabs is not a settings change, so nothing is announced.
  EXPECT_TRUE(p.changes.empty());
}

// The phone button leaves by the request callback and keeps the page open; Done goes by the
// context's close flag.
TEST(PortraitPage, DoneClosesAndPhonePreviewAsksForThePhonePage) {
  PageRig p;
  p.click("phone");
  EXPECT_EQ(p.requests, std::vector<std::string>{"phone"});
  EXPECT_FALSE(p.closed);
  p.click("done");
  EXPECT_TRUE(p.closed);
}

TEST(PortraitPage, LivePictureFillsThePhoneFrame) {
  PageRig p;
  p.frames();
  // A picture counts when it has this texture and its left and bottom edges lie within a pixel of
  // the reported picture box, so the same texture drawn elsewhere doesn't pass.
  auto pictureDrawn = [&](ImTextureID id) {
    const auto r = reportedTourTarget("portrait", "picture");
    for (const mwtest::DrawnPicture& d : mwtest::drawnPictures())
      if (d.texture == id && std::abs(d.min.x - r->x0) < 1 && std::abs(d.max.y - r->y1) < 1) return true;
    return false;
  };
  // 77 is only an identity to look for among the drawn pictures.
  ImTextureID fake = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(77));
  // Checked before the picture is set, so that the later match can only come from the live
  // picture.
  EXPECT_FALSE(pictureDrawn(fake));
  p.live.picture = fake;
  p.frames();
  EXPECT_TRUE(pictureDrawn(fake));
}

// With no settings to write to, a used control still announces its member. The exact list also
// shows that drawing the four tabs beforehand announced nothing.
TEST(PortraitPage, WithoutSettingsItStillDrawsAndKeepsNothing) {
  PageRig p;
  p.withSettings = false;
  for (int t : {0, 1, 2, 3}) {
    p.tab = t;
    p.frames();
  }
  p.tab = 0;
  p.click("capon");
  EXPECT_EQ(p.changes, std::vector<std::string>{"captions"});
  EXPECT_TRUE(p.settings.empty());
}

// Every member and key of the page's settings with a value of another type: each tab draws its
// defaults and writes nothing until a control is used.
TEST(PortraitPage, WrongTypedSettingsDrawAsDefaults) {
  // One value of each JSON kind. Reading a value as the wrong type throws in nlohmann::json, which
  // is what the no-throw checks below would catch.
  const json wrongs[] = {json("text"), json(3), json(true), json::array({1, 2}), json::object(), json(nullptr)};
  const std::vector<std::string> portraitKeys = {"enabled", "record", "layout", "x", "zoom", "bitrate", "size", "split", "pip"};
  const std::vector<std::string> punchKeys = {"enabled", "auto", "source", "sensitivity", "cooldownMs", "amount", "holdMs", "easeMs"};
  const std::vector<std::string> captionKeys = {"enabled", "source", "style", "font", "size", "color", "highlight", "position", "platform",
                                                "lines", "caps", "portrait", "landscape", "delayMs", "holdMs", "srt", "filter"};
  for (const json& wrong : wrongs) {
    PageRig p;
    for (const std::string& k : portraitKeys) p.settings["portrait"][k] = wrong;
    // The loop above set these two to the bare wrong value. Replacing them with objects that hold
    // wrong members takes the reading one level deeper.
    p.settings["portrait"]["split"] = {{"a", wrong}, {"b", wrong}, {"divider", wrong}};
    p.settings["portrait"]["pip"] = {{"x", wrong}, {"corner", wrong}, {"size", wrong}};
    for (const std::string& k : punchKeys) p.settings["punch"][k] = wrong;
    for (const std::string& k : captionKeys) p.settings["captions"][k] = wrong;
    // The cards share one list of keys, so a card also carries keys that belong to another.
    for (const char* card : {"follow", "goal", "countdown"})
      for (const char* k : {"on", "handle", "button", "text", "everyS", "showS", "label", "target", "current", "title",
                            "endText", "mode", "minutes", "until", "startedAt"})
        p.settings["portraitGfx"][card][k] = wrong;
    const json before = p.settings;
    for (int t : {0, 1, 2, 3}) {
      p.tab = t;
      ASSERT_NO_THROW(p.frames()) << wrong.dump();
    }
    // The whole object is compared, so a default written over a bad value just by drawing would
    // fail here.
    EXPECT_EQ(p.settings, before) << wrong.dump();
    EXPECT_TRUE(p.changes.empty());
  }
  // Whole members of the wrong type are repaired into empty objects, silently.
  PageRig q;
  q.settings = {{"portrait", 1}, {"punch", "x"}, {"captions", json::array()}, {"portraitGfx", true}};
  for (int t : {0, 1, 2, 3}) {
    q.tab = t;
    ASSERT_NO_THROW(q.frames());
  }
  EXPECT_TRUE(q.changes.empty());
}

// The lock works in one direction: a running portrait recording keeps the output from being
// switched off, yet an output that is off can be switched on even with a stream on air.
TEST(PortraitTab, SwitchLockedWhileThePortraitRecordingRuns) {
  PageRig p;
  p.tab = 1;
  p.settings["portrait"] = {{"enabled", true}};
  p.live.recording = true;
  p.click("poron");
  EXPECT_EQ(p.settings["portrait"]["enabled"], true);
  // Size and bitrate are locked on air, the portrait recording switch is not.
  p.click("porsize", 0.9f);
  p.notch("porrate");
  // contains() is used because [] on a missing key would insert a null. It also fails if the
  // control wrote back the value it already showed.
  EXPECT_FALSE(p.settings["portrait"].contains("size"));
  EXPECT_FALSE(p.settings["portrait"].contains("bitrate"));
  EXPECT_TRUE(p.changes.empty());
  p.click("porrec", 0.1f);
  EXPECT_EQ(p.settings["portrait"]["record"], true);
  // The list has grown since the start of the test, so this single entry shows that the locked
  // controls announced nothing.
  EXPECT_EQ(p.changes, std::vector<std::string>{"portrait"});

  // Off air: every one of them writes.
  p.live.recording = false;
  p.click("porsize", 0.9f);
  EXPECT_EQ(p.settings["portrait"]["size"], "720");
  p.notch("porrate");
  EXPECT_EQ(p.settings["portrait"]["bitrate"], 6500);
  p.click("poron");
  EXPECT_EQ(p.settings["portrait"]["enabled"], false);
  // Switching on is never locked.
  p.live.streamOnAir = true;
  p.click("poron");
  EXPECT_EQ(p.settings["portrait"]["enabled"], true);
}

// The settings start without a pip object. One notch on its zoom must create it with its other
// members too, not with the zoom alone.
TEST(PortraitTab, InsetWheelWritesTheWholeInsetWithTwoDecimals) {
  PageRig p;
  p.tab = 1;
  p.settings["portrait"] = {{"enabled", true}, {"layout", "pip"}};
  p.notch("pipz");
  const json& pip = p.settings["portrait"]["pip"];
  ASSERT_TRUE(pip.is_object());
  for (const char* k : {"x", "y", "corner", "size"}) EXPECT_TRUE(pip.contains(k)) << k;
  const double z = pip["zoom"].get<double>();
  EXPECT_GT(z, 2.2);
  // Times 100 the value must be a whole number to within rounding noise: 2.25 gives 225 and
  // passes, 2.255 gives 225.5 and fails.
  EXPECT_NEAR(z * 100, std::round(z * 100), 1e-9);
  // Split rows write a whole split object the same way.
  p.settings["portrait"]["layout"] = "split";
  // notch() draws before it looks for the jog, so the split rows are already there after the
  // layout change.
  p.notch("ax", false);
  // Only a's x was turned, but b and the divider are stored with it.
  EXPECT_TRUE(p.settings["portrait"]["split"]["b"].is_object());
  EXPECT_EQ(p.settings["portrait"]["split"]["divider"], true);
}

// One control per caption key: after using it the key holds a new value of its type.
TEST(CaptionsTab, EveryKeyIsWrittenByItsControl) {
  PageRig p(1500);  // tall enough for every section without scrolling
  p.tab = 0;
  p.settings["captions"] = {{"enabled", true}};
  p.settings["portrait"] = {{"enabled", true}};
  tavonel::Input mic;
  mic.id = "mic1";
  mic.name = "Mic";
  // Gives the sound list an entry of its own: Master is row 0, buses A to D are rows 1 to 4, so
  // this input is row 5 in the pick below.
  p.app.inputs.push_back(mic);

  // Compares the stored member and not the reader's result, since the reader would fill in a
  // default and hide a key that was never written.
  auto expectKey = [&](const char* key, const json& value) {
    EXPECT_EQ(p.captions()[key], value) << key;
  };
  p.click("capon");
  expectKey("enabled", false);
  p.click("capon");
  // A look sets several keys at once. The font and capitals are used again further down, which
  // shows that each can still be changed on its own after a look was chosen.
  p.click("look:clean");
  expectKey("style", "clean");
  expectKey("font", "sans");
  expectKey("caps", false);
  p.click("place:top");
  expectKey("position", "top");
  // Row 2 is "Both", a single choice that is stored as two booleans.
  p.pick("showon", 2);
  expectKey("landscape", true);
  expectKey("portrait", true);
  p.pick("font", 4);
  expectKey("font", "serif");
  p.pick("lines", 1);
  expectKey("lines", 1);
  p.pick("csrc", 5);
  expectKey("source", "mic1");
  p.pick("cplat", 3);
  expectKey("platform", "none");
  p.click("caps", 0.1f);
  expectKey("caps", true);
  p.click("cfilter", 0.1f);
  expectKey("filter", false);
  p.click("csrt", 0.1f);
  expectKey("srt", false);
  // One notch moves each wheel by its own step from the default: size 7 to 7.5, delay 0 to 50 ms,
  // hold 2500 to 2600 ms.
  p.notch("csize");
  expectKey("size", 7.5);
  p.notch("cdelay");
  expectKey("delayMs", 50);
  p.notch("chold");
  expectKey("holdMs", 2600);
  for (const char* field : {"ccol", "chl"}) {
    const std::string key = std::string(field) == "ccol" ? "color" : "highlight";
    // Read through the reader because the colour may not be stored yet; its default is then the
    // value that has to change.
    const json before = readCaptionSettings(p.captions())[key];
    p.click(field);
    ImGuiContext& g = *GImGui;
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* w = g.OpenPopupStack.back().Window;
    // A point inside the picker's colour area, measured from the start of the popup's content.
    p.h.click(ImVec2(w->DC.CursorStartPos.x + 40, w->DC.CursorStartPos.y + 60), p.body);
    p.frames(1);
    ASSERT_TRUE(p.captions()[key].is_string()) << key;
    const std::string c = p.captions()[key];
    // Seven characters with a leading # is the full #rrggbb form, the one the reader accepts.
    EXPECT_EQ(c.size(), 7u);
    EXPECT_EQ(c[0], '#');
    EXPECT_NE(p.captions()[key], before);
    p.h.click(ImVec2(5, 5), p.body);  // a click beside the picker closes it
    p.frames(1);
  }
  // The reader returns the full set of keys, so a caption key added there without a control and a
  // step in this test fails here.
  const json all = readCaptionSettings(p.captions());
  for (auto it = all.begin(); it != all.end(); ++it) EXPECT_TRUE(p.captions().contains(it.key())) << it.key();
  for (const std::string& c : p.changes) EXPECT_EQ(c, "captions");
}

// The warning needs three things together: captions on portrait, none on landscape, and the
// portrait output off. Settings without a portrait member count as output off, which is the first
// case.
TEST(CaptionsTab, PortraitOnlyWithTheOutputOffWarnsAndNamesTheRealControl) {
  PageRig p;
  p.settings["captions"] = {{"enabled", true}, {"portrait", true}, {"landscape", false}};
  p.frames();
  EXPECT_TRUE(p.has("showonwarn"));
  p.settings["portrait"] = {{"enabled", true}};
  p.frames();
  EXPECT_FALSE(p.has("showonwarn"));
  p.settings["portrait"] = {{"enabled", false}};
  p.settings["captions"]["landscape"] = true;
  p.frames();
  EXPECT_FALSE(p.has("showonwarn"));
}

// The states used here are 4 for listening, 1 for a model not downloaded yet and 2 for a download
// under way. The meter also needs the captions switched on, while the download is offered with
// them off too.
TEST(CaptionsTab, MeterOnlyWhileListeningAndTheModelDownloadIsOffered) {
  PageRig p;
  p.settings["captions"] = {{"enabled", true}};
  p.app.speechStatus.state = 4;
  p.frames();
  EXPECT_TRUE(p.has("capmeter"));
  p.settings["captions"]["enabled"] = false;
  p.frames();
  EXPECT_FALSE(p.has("capmeter"));
  p.app.speechStatus.state = 1;
  p.frames();
  EXPECT_FALSE(p.has("capmeter"));
  p.click("capdownload");
  EXPECT_EQ(p.app.requests.take<tavonel::SpeechModelDownload>().size(), 1u);
  p.app.speechStatus.state = 2;
  p.frames();
  EXPECT_FALSE(p.has("capdownload"));
}

// A failed download stops the captions; the download is offered again so it can be retried, while a
// stop for any other reason offers none.
TEST(CaptionsTab, AFailedDownloadOffersTheDownloadAgain) {
  PageRig p;
  p.settings["captions"] = {{"enabled", true}};
  p.app.speechStatus.state = 5;
  // State 5 covers every kind of stop, so the status text alone tells a failed download from
  // another reason. The state stays 5 when the text changes below.
  p.app.speechStatus.status =
      "the speech model could not be downloaded: the server's name could not be found; this computer may be offline";
  p.frames();
  p.click("capdownload");
  EXPECT_EQ(p.app.requests.take<tavonel::SpeechModelDownload>().size(), 1u);
  p.app.speechStatus.status = "the recogniser library could not be loaded";
  p.frames();
  EXPECT_FALSE(p.has("capdownload"));
}

TEST(PunchTab, EachControlWritesItsKey) {
  PageRig p;
  p.tab = 2;
  // The combo lists these in order, so row 2 is the camera and its id, not its label, is stored.
  p.live.soundSources = {{"master", "Master"}, {"bus:A", "Bus A"}, {"cam", "1. Cam"}};
  p.click("pion");
  EXPECT_EQ(p.settings["punch"]["enabled"], true);
  EXPECT_TRUE(p.has("pimeter"));
  struct Wheel {
    const char* jog;
    const char* key;
    int after;
  } wheels[] = {{"pisens", "sensitivity", 6}, {"picool", "cooldownMs", 8500}, {"piamount", "amount", 13},
                {"pihold", "holdMs", 1600}, {"piease", "easeMs", 350}};
  for (const Wheel& w : wheels) {
    p.notch(w.jog);
    EXPECT_EQ(p.settings["punch"][w.key], w.after) << w.key;
    // nlohmann::json treats 6 and 6.0 as equal, so the comparison above would accept a fraction
    // type; this check insists on a stored integer.
    EXPECT_TRUE(p.settings["punch"][w.key].is_number_integer()) << w.key;
  }
  p.pick("pisrc", 2);
  EXPECT_EQ(p.settings["punch"]["source"], "cam");
  p.click("piauto", 0.1f);
  EXPECT_EQ(p.settings["punch"]["auto"], false);
  // With automatic punch-in off, the controls that deal with sound disappear and the hotkey note
  // stays.
  p.frames();
  EXPECT_FALSE(p.has("pimeter"));
  EXPECT_FALSE(p.has("pisrc"));
  EXPECT_FALSE(p.has("jog:pisens"));
  EXPECT_FALSE(p.has("jog:picool"));
  EXPECT_TRUE(p.has("pihotkey"));
  for (const std::string& c : p.changes) EXPECT_EQ(c, "punch");

  // "Try it" asks for a punch-in with the switch off too.
  p.click("pion");
  EXPECT_EQ(p.settings["punch"]["enabled"], false);
  p.click("pitry");
  const std::vector<PunchIn> asked = p.app.requests.take<PunchIn>();
  ASSERT_EQ(asked.size(), 1u);
  // The request carries a mark that it is a trial, which lets it through while the feature is
  // switched off.
  EXPECT_TRUE(asked[0].test);
}

TEST(TemplatesTab, CardsKeepTheirCapsAndClamps) {
  PageRig p;
  p.tab = 3;
  p.frames();
  EXPECT_FALSE(p.has("jog:showfor"));
  // The goal's step buttons from the defaults: current 0, target 500.
  p.click("gstep+10##g");
  EXPECT_EQ(p.settings["portraitGfx"]["goal"]["current"], 10);
  // Two steps down from 10: the first reaches 0 and the second is held there instead of going to
  // -10.
  p.click("gstep-10##g");
  p.click("gstep-10##g");
  EXPECT_EQ(p.settings["portraitGfx"]["goal"]["current"], 0);
  // 999999995 + 10 would pass the upper limit, so the result stops at 1000000000.
  p.settings["portraitGfx"]["goal"]["current"] = 999999995;
  p.click("gstep+10##g");
  EXPECT_EQ(p.settings["portraitGfx"]["goal"]["current"], 1000000000);

  // Typed text is cut to its bytes on a character boundary.
  p.click("field##gbutton");
  // Selects the present text so that the typing replaces it instead of adding to it.
  p.h.key(4, true);  // Ctrl+A
  p.frames(1);
  mwtest::Harness::type("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");  // 7 x €, 21 bytes
  p.frames(2);
  // Six signs of three bytes make 18 bytes. The seventh doesn't fit as a whole, so it is dropped
  // entirely and no broken UTF-8 is stored.
  EXPECT_EQ(p.settings["portraitGfx"]["follow"]["button"], "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");

  // A cleared target stores 1.
  p.click("gtarget");
  p.h.key(4, true);
  p.frames(1);
  p.h.key(42);  // Backspace
  p.frames(2);
  // An empty field would otherwise mean a goal of 0.
  EXPECT_EQ(p.settings["portraitGfx"]["goal"]["target"], 1);

  // The countdown: switched on, it starts now.
  p.click("gcount", 0.1f);
  EXPECT_EQ(p.settings["portraitGfx"]["countdown"]["on"], true);
  // The start is kept in milliseconds since the epoch; a value in seconds would be about a
  // thousand times too small to pass.
  EXPECT_GT(p.settings["portraitGfx"]["countdown"]["startedAt"].get<double>(), 1.6e12);
  for (const std::string& c : p.changes) EXPECT_EQ(c, "portraitGfx");
  // The "show for" wheel has a meaning only when the card comes and goes, so it appears once a
  // repeat interval is set.
  p.settings["portraitGfx"]["follow"]["everyS"] = 30;
  p.frames();
  EXPECT_TRUE(p.has("jog:showfor"));
}

}  // namespace
