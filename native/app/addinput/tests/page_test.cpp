// The shipped add-input description drawn headless with the page's own sections: every tab draws
// without a faulty block, a tab's add button sends its document, the camera grid from a scan opens
// the set-up panel whose formats arrive late and adds the camera, and the footer's keep-open switch
// saves through the settings-changed path; every tile writes a kind of the kind table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/addinput/add_input.h"
#include "app/platform/capture/card_probe.h"
#include "app/pages/tests/described_fixture.h"
#include "app/services/add_inputs/add_inputs.h"
#include "app/session/kinds.h"

using namespace tavonel;
using namespace tavonel::addinput;
using nlohmann::json;

namespace {

// The shipped add-input page with its own sections and listers that answer at once.
struct Page : tavonel::testing::DescribedPage {
  std::shared_ptr<AddInputPage> state = std::make_shared<AddInputPage>();

  Page() : DescribedPage(Layout{"add-input"}) {
    spot = Spot::FirstRun;
    EXPECT_TRUE(ui::loadPageSpec(page, "add-input", ui::describedPagesFolder()));
    state->listers.screens = [] { return std::vector<platform::CaptureSource>{}; };
    state->listers.windows = [] { return std::vector<platform::CaptureSource>{}; };
    state->listers.microphones = [] { return std::vector<std::string>{"Desk Mic", "Cam A Microphone"}; };
    state->listers.cameras = [] { return std::vector<std::string>{"Cam A", "NDI Webcam Input", "Cam B"}; };
    registerAddInputPage(pages, state);
    page.extensions = &pages.extensions("add-input");
  }
  ui::PageHost pages;
  json lastAdded() const {
    const std::string prefix = "action:addInputDoc:";
    if (requests.empty() || requests.back().rfind(prefix, 0) != 0) return nullptr;
    return json::parse(requests.back().substr(prefix.size()));
  }
};

}  // namespace

TEST(AddInputPageDrawn, EveryTabDrawsAndTheGeneratorTabAdds) {
  Page p;
  for (const std::string& tab : ui::pageTabs(p.page)) {
    SCOPED_TRACE(tab);
    p.selectTab(tab);
    EXPECT_EQ(p.page.blockErrors, 0) << p.page.lastBlockError;
  }
  p.selectTab("gen");
  ImVec2 at;
  ASSERT_TRUE(p.find("Add generated input", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  const json added = p.lastAdded();
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(added["doc"]["kind"], "gen");
  EXPECT_EQ(added["label"], "Countdown");
  EXPECT_TRUE(p.closed);

  // A dimmed button does nothing: the file tab without a picked file.
  p.requests.clear();
  p.selectTab("file");
  ASSERT_TRUE(p.find("Add media file", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  EXPECT_TRUE(p.requests.empty());
  ASSERT_TRUE(p.find("Choose a file", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  ASSERT_FALSE(p.requests.empty());
  EXPECT_EQ(p.requests.back(), "action:pickMedia");
}

TEST(AddInputPageDrawn, CameraGridSetUpPanelAndFooter) {
  Page p;
  bool release = false;
  p.state->formats = std::make_shared<FormatReader>([&](const std::string&, std::vector<platform::CaptureMode>& out) {
    if (release) out = {{1280, 720, 30, true}};
    return release;
  });
  p.selectTab("camera");
  ImVec2 at;
  ASSERT_TRUE(p.waitFor("Cam B", &at));
  EXPECT_FALSE(p.find("NDI Webcam Input", &at));
  // The sidebar counts what the scan found: two cameras; two microphones and the desktop sound (the
  // pill's glyphs run on into the next row's title).
  for (const auto& [item, count] : {std::pair{"Camera", "2"}, std::pair{"Audio", "3"}}) {
    ImVec2 row;
    ASSERT_TRUE(p.find(item, &row)) << item;
    bool shown = false;
    for (const tavonel::testing::DrawnText& t : tavonel::testing::drawnTexts())
      shown = shown || (t.text.rfind(count, 0) == 0 && t.pos.x > row.x && t.pos.x < 228 && std::abs(t.pos.y - row.y) < 24);
    EXPECT_TRUE(shown) << item;
  }
  ASSERT_TRUE(p.find("Cam A", &at));
  p.click(ImVec2(at.x + 4, at.y - 40));
  EXPECT_EQ(p.state->selectedCamera, "camera:Cam A");
  p.frames(2);
  EXPECT_TRUE(p.find("SOUND", &at));
  EXPECT_TRUE(p.find("Reading this camera's formats", &at));
  release = true;
  p.frames(2);
  EXPECT_FALSE(p.find("Reading this camera's formats", &at));
  p.state->cameraFormat = "1280x720@30";
  p.frames(2);
  EXPECT_TRUE(p.find("1280 × 720 · 30 fps", &at));
  ASSERT_TRUE(p.find("Add camera", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  const json added = p.lastAdded();
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(added["doc"], (json{{"kind", "camera"}, {"name", "Cam A"}, {"device", "Cam A"}, {"audio", "Cam A Microphone"},
                                {"camFormat", "1280x720@30"}}));
  EXPECT_EQ(added["label"], "Cam A with sound");
  EXPECT_EQ(p.state->selectedCamera, "");

  // The footer: the keep-open label toggles the setting and saves.
  ASSERT_TRUE(p.find("Keep open after adding", &at));
  p.click(ImVec2(at.x + 10, at.y + 4));
  EXPECT_EQ(p.settings["addInput"]["keepOpen"], true);
  ASSERT_FALSE(p.saves.empty());
  EXPECT_EQ(p.saves.back(), "settings");
  EXPECT_TRUE(p.find("1 (last)", &at));
}

// The kit draws the panel's labels at the font's own size, a fifth above the size they are asked at:
// each label's last letter must stay its own, not lie under the choice beside it.
TEST(AddInputPageDrawn, TheCameraPanelsLabelsStandClearOfTheChoicesBesideThem) {
  Page p;
  p.selectTab("camera");
  ImVec2 at;
  ASSERT_TRUE(p.waitFor("Cam A", &at));
  p.click(ImVec2(at.x + 4, at.y - 40));
  ASSERT_EQ(p.state->selectedCamera, "camera:Cam A");
  p.frames(2);
  // Where the label's last letter was drawn, a little into it.
  const auto lastLetter = [&](const std::string& label, ImVec2* out) {
    const std::string want = tavonel::testing::noSpaces(label);
    for (const tavonel::testing::DrawnText& t : tavonel::testing::drawnTexts()) {
      const size_t k = t.text.find(want);
      if (k == std::string::npos) continue;
      for (const auto& [offset, pos] : t.glyphs)
        if (offset == k + want.size() - 1) *out = ImVec2(pos.x + 3, pos.y + 6);
      return true;
    }
    return false;
  };
  ASSERT_TRUE(lastLetter("Capture format", &at));
  p.click(at);
  EXPECT_FALSE(ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopup)) << "the format list lies over its label";
  p.state->cameraSoundOn = false;
  p.frames(1);
  ASSERT_TRUE(lastLetter("Add sound from", &at));
  p.click(at);
  EXPECT_TRUE(p.state->cameraSoundOn) << "the click on the label's last letter picks its option";
  EXPECT_FALSE(ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopup)) << "the microphone list opened instead";
}

TEST(AddInputPageDrawn, ScreenTilesAddAtOnceAndTheWindowFilterSaysWhatMatchedNothing) {
  Page p;
  p.state->listers.screens = [] {
    platform::CaptureSource s;
    s.id = "screen:0";
    s.name = "Screen 1";
    s.thumbWidth = 16;
    s.thumbHeight = 9;
    s.thumb.assign(16 * 9 * 4, 200);
    return std::vector<platform::CaptureSource>{s};
  };
  p.state->listers.windows = [] {
    platform::CaptureSource w;
    w.id = "window:77";
    w.name = "Google Chrome";
    return std::vector<platform::CaptureSource>{w};
  };
  p.selectTab("screen");
  ImVec2 at;
  ASSERT_TRUE(p.waitFor("Screen 1", &at));
  p.click(ImVec2(at.x + 4, at.y - 40));
  const json added = p.lastAdded();
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(added["doc"], (json{{"kind", "screen"}, {"name", "Screen 1"}, {"sourceId", "screen:0"}}));
  EXPECT_EQ(added["label"], "Screen 1");

  p.selectTab("window");
  p.page.form["windowFilter"] = "CHROME";
  p.frames(2);
  EXPECT_TRUE(p.find("Google Chrome", &at));
  p.page.form["windowFilter"] = "Slides \"2\"";
  p.frames(2);
  EXPECT_TRUE(p.find("No windows match \"Slides \"2\"\".", &at));
}

TEST(AddInputPageDrawn, TheSetUpVariableSelectsItsCameraOnce) {
  struct Case {
    const char* value;
    std::string selected;
  } cases[] = {{"2", "camera:Cam B"}, {"9", ""}, {"12345678", ""}, {"x", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("TAVONEL_ADDIN_SETUP", c.value, 1);
    Page p;
    p.selectTab("camera");
    ImVec2 at;
    ASSERT_TRUE(p.waitFor("Cam B", &at));
    EXPECT_EQ(p.state->selectedCamera, c.selected);
    // Read once: clearing the choice keeps it cleared.
    p.state->selectedCamera.clear();
    p.frames(2);
    EXPECT_EQ(p.state->selectedCamera, "");
  }
  ::unsetenv("TAVONEL_ADDIN_SETUP");
}

// The drop zone's texts (the page still draws the chooser button until the zone is switched in).
TEST(AddInputPageDrawn, TheFileTabsDropZoneShowsWhatIsPicked) {
  const DropZoneTexts none = dropZoneTexts("");
  EXPECT_EQ(none.title, "Choose a file\u2026");
  EXPECT_EQ(none.subtitle, "Video (MP4, MOV, MKV, WebM, TS\u2026), audio, or an image (PNG, JPG, WebP)");
  EXPECT_FALSE(none.picked);
  const DropZoneTexts one = dropZoneTexts("/media/show/opener.mp4");
  EXPECT_EQ(one.title, "opener.mp4");
  EXPECT_EQ(one.subtitle, "/media/show/opener.mp4");
  EXPECT_TRUE(one.picked);
}

TEST(AddInputPageDrawn, TheBibleTabFollowsItsChoicesAndSetsUpTheShow) {
  Page p;
  AddInputBibleLists lists;
  lists.translations = [] {
    return AddInputBibleLists::Choices{{"asv", "ASV \u2014 American Standard Version"}, {"kjv", "KJV \u2014 King James Version"}};
  };
  lists.templates = [] { return AddInputBibleLists::Choices{}; };
  p.state->bibleLists = &lists;
  p.spot = tavonel::testing::DescribedPage::Spot::LastMatch;  // the segments are drawn as one run
  p.selectTab("bible");
  p.frames(3);  // the card settles its height
  EXPECT_EQ(p.page.blockErrors, 0) << p.page.lastBlockError;
  ImVec2 at;
  // Nothing picked yet: the translation the settings name, and that is what the form holds.
  EXPECT_TRUE(p.find("KJV \u2014 King James Version", &at));
  EXPECT_EQ(p.page.form.value("bibleTranslation#id", ""), "kjv");
  EXPECT_TRUE(p.find("Sits over the speaker \u2014 the picture stays visible.", &at));
  EXPECT_TRUE(p.find("Midnight & gold", &at)) << "the look row names the chosen look";
  EXPECT_FALSE(p.find("No Scripture templates in the library", &at)) << "the template row waits for its layout";

  ASSERT_TRUE(p.find("Full screen", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  EXPECT_EQ(p.page.form.value("bibleLayoutSeg", -1), 1);
  EXPECT_TRUE(p.find("Covers the video \u2014 best for reading a passage together.", &at));

  // The third swatch, found by its own colour (the left end of the Emerald gradient).
  ImVec2 swatch(-1, -1);
  for (const imguitest::Vertex& v : imguitest::drawnVertices())
    if (v.col == IM_COL32(0x02, 0x20, 0x1c, 255)) swatch = v.pos;
  ASSERT_GE(swatch.x, 0);
  p.click(ImVec2(swatch.x + 6, swatch.y - 6));
  p.frames(2);
  EXPECT_TRUE(p.find("Emerald", &at)) << p.page.form.dump();

  p.page.form["bibleLayoutSeg"] = 2;
  p.frames(2);
  EXPECT_TRUE(p.find("No Scripture templates in the library", &at));
  EXPECT_FALSE(p.find("Emerald", &at)) << "a template brings its own look";
  EXPECT_TRUE(p.find("One of your Scripture template designs.", &at));

  ASSERT_TRUE(p.find("Set up the Bible show", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  const json added = p.lastAdded();
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(added["label"], "Bible show");
  EXPECT_EQ(added["doc"]["kind"], "bible");
  EXPECT_EQ(added["doc"]["translation"], "kjv");
  EXPECT_EQ(added["doc"]["layout"], "lower") << "the template layout without a template";
  EXPECT_EQ(added["doc"]["theme"], "emerald");
}

TEST(AddInputPageDrawn, WithoutABibleTheBibleTabSaysSoAndAddsNothing) {
  Page p;
  p.selectTab("bible");
  ImVec2 at;
  EXPECT_TRUE(p.find("No Bibles found in the bibles folder", &at));
  EXPECT_FALSE(p.page.form.contains("bibleTranslation#id"));
  ASSERT_TRUE(p.find("Set up the Bible show", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  EXPECT_TRUE(p.requests.empty());
}

TEST(AddInputPageDrawn, TheSrtHelpFollowsTheMode) {
  Page p;
  p.selectTab("srt");
  ImVec2 at;
  EXPECT_TRUE(p.find("Listener: the sender pushes to this PC. Best when you control the sender.", &at));
  EXPECT_TRUE(p.find("Leave the address blank to listen on every network adapter.", &at));
  p.page.form["srtMode"] = 1;
  p.frames(2);
  EXPECT_TRUE(p.find("Caller: this PC dials a remote SRT server or encoder.", &at));
  EXPECT_TRUE(p.find("The server or encoder to pull from.", &at));
}

TEST(AddInputPageDrawn, TheCameraPanelsFormatsComeFromTheCaptureModeProbe) {
  // The probe's listing program, a stand-in that offers one mode whatever it is asked.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("addin-probe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path lister = dir / "lister";
  std::ofstream(lister) << "#!/bin/sh\necho '[v4l2 @ devices]   pixel_format=yuyv422  min s=800x600 fps=15 max "
                           "s=800x600 fps=15' >&2\n";
  std::filesystem::permissions(lister, std::filesystem::perms::owner_all);
  platform::setCardProbeProgram(lister.string());
  Page p;
  CameraFormats f;
  for (int i = 0; i < 500 && !(f = p.state->formats->get("Probe Cam")).known; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  platform::setCardProbeProgram("");
  ASSERT_TRUE(f.known);
  EXPECT_EQ(f.formats, (std::vector<std::pair<std::string, std::string>>{{"800x600@15", "800 × 600 · 15 fps"}}));
  std::filesystem::remove_all(dir);
}

// Every Add Input tile writes a kind of the kind table, and every kind has its tile or says what makes
// it instead; the tiles of one kind agree on what the page asks of them.
TEST(AddInputTiles, EveryTileWritesAKindAndEveryKindHasItsTile) {
  const struct {
    const char* tab;
    const char* kind;  // what its add writes
  } tiles[] = {
      {"screen", "screen"}, {"window", "window"}, {"camera", "camera"}, {"ndi", "camera"},   {"audio", "audio"},
      {"srt", "srt"},       {"url", "url"},       {"web", "web"},       {"call", "call"},     {"zoom", "zoom"},
      {"phone", "phone"},   {"file", "url"},      {"slides", "slides"}, {"photos", "slides"}, {"gen", "gen"},
      {"delay", "layers"},  {"mix", "mix"},       {"gfxin", "gfxin"},   {"bible", "bible"},   {"squeeze", "squeeze"},
      {"replay", "replay"},
  };
  Page p;
  std::vector<std::string> shipped = ui::pageTabs(p.page), listed;
  for (const auto& t : tiles) {
    SCOPED_TRACE(t.tab);
    listed.push_back(t.tab);
    const KindRow& row = kindOfAddTab(t.tab);
    ASSERT_FALSE(row.kinds.empty()) << "a tile of no kind";
    EXPECT_EQ(row.kinds.front(), t.kind);
  }
  std::sort(shipped.begin(), shipped.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(shipped, listed) << "the page's tiles are the table's";
  EXPECT_TRUE(kindOfAddTab("hologram").kinds.empty());

  for (const KindRow& row : kindRows()) {
    if (row.kinds.empty()) continue;  // the neutral row
    SCOPED_TRACE(row.kinds.front());
    EXPECT_NE(row.addTabs.empty(), row.madeElsewhere == nullptr) << "a tile, or what makes it instead";
    for (const std::string& tab : row.addTabs) {
      EXPECT_NE(std::find(shipped.begin(), shipped.end(), tab), shipped.end()) << tab << " is no tile of the page";
      EXPECT_EQ(row.takesListPlace, kindOfAddTab(tab).takesListPlace) << tab;
    }
  }
}
