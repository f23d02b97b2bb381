// Described pages: every shipped description loads and draws without a faulty block; tabs, the
// sidebar, fields bound to the settings through the settings-changed path, form-only fields, the
// recording folder pick and the fallbacks for missing or mistyped descriptions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/pages/described.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/pages/tests/described_fixture.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/window/pickers.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"

using namespace tavonel::ui;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Page = tavonel::testing::DescribedPage;

// Lists the page descriptions found in assets/pages beside the running executable. The directory
// order is unspecified, so callers must not depend on it, and a folder that does not exist makes
// the iterator throw instead of giving an empty list.
std::vector<fs::path> shippedDescriptions() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(sys::exeFolder()) / "assets" / "pages")) {
    if (e.path().extension() == ".json") out.push_back(e.path());
  }
  return out;
}

}  // namespace

TEST(DescribedPages, EveryShippedDescriptionLoadsAndEveryTabDrawsWithoutAFaultyBlock) {
  const std::vector<fs::path> files = shippedDescriptions();
  // Without this check an empty folder would pass the test, because the loop below would have
  // nothing to go through.
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    Page p;
    // The loader takes an id and a folder and not a path, so each file is split again: its stem is
    // the page id and its parent is the folder.
    ASSERT_TRUE(loadPageSpec(p.page, file.stem().string(), file.parent_path().string()));
    const std::vector<std::string> tabs = pageTabs(p.page);
    ASSERT_FALSE(tabs.empty());
    for (size_t i = 0; i < tabs.size(); ++i) {
      SCOPED_TRACE(tabs[i]);
      // An item that names no tab comes back from pageTabs as an empty string, so this requires
      // each shipped sidebar item to name one.
      EXPECT_FALSE(tabs[i].empty());
      // The page chooses its pane by the index into this same list, so the loop counter can be
      // used directly as the tab.
      p.tab = static_cast<int>(i);
      p.frames(2);
      EXPECT_EQ(p.page.blockErrors, 0) << p.page.lastBlockError;
    }
    // Drawing alone saves nothing.
    EXPECT_TRUE(p.saves.empty());
  }
}

// Checks what the loader accepts and which tab list results. Valid JSON without a sidebar still
// loads and has no tabs, while text that does not parse and a file that does not exist are both
// refused.
TEST(DescribedPages, LoadingTabsAndFallbacks) {
  systest::TempFolder dir("tvdesc-load");
  // The second item has no tab but keeps its place as an empty string, so "c" stays at index 2.
  // Dropping it would shift the tabs after it away from their sidebar items.
  dir.write("three.json", R"({"sidebar":[{"items":[{"tab":"a"},{"title":"no tab"}]},{"title":"G","items":[{"tab":"c"}]}]})");
  // Here the sidebar is an object instead of an array. Its groups are written in the order "2",
  // "1" but are expected in key order, which gives early before late.
  dir.write("keyed.json", R"({"sidebar":{"2":{"items":[{"tab":"late"}]},"1":{"items":[{"tab":"early"}]}}})");
  dir.write("array.json", "[1, 2]");
  dir.write("broken.json", "{\"sidebar\": [");
  struct Case {
    const char* id;
    bool loads;
    std::vector<std::string> tabs;
  };
  const Case cases[] = {
      {"three", true, {"a", "", "c"}},
      {"keyed", true, {"early", "late"}},
      {"array", true, {}},
      {"broken", false, {}},
      {"missing", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HtmlPage page;
    EXPECT_EQ(loadPageSpec(page, c.id, dir.path.string()), c.loads);
    EXPECT_EQ(pageTabs(page), c.tabs);
    if (!c.loads) {
      // A load that fails must leave the description null, so that a caller cannot draw half of a
      // broken file.
      EXPECT_TRUE(page.description.is_null());
    }
  }
}

// Registers the ordinary pages first and the described ones over them, then repeats this with an
// empty folder. The noPadding flag tells the two outcomes apart: it is set on a page that got a
// described body and stays false on one that kept its own.
TEST(DescribedPages, RegistrationGivesTheDescribedBodyAndTabsAndAMissingOneKeepsTheGenericPage) {
  mwtest::Harness h;
  PageHost shipped;
  registerPages(shipped);
  const PageDraw generic = shipped.lookup("settings")->draw;
  // The described pages are laid over records that registerPages has already made, so this call
  // comes second. It returns the ids it took over, and the test looks for "settings" among them.
  const std::vector<std::string> done = registerDescribedPages(shipped, describedPagesFolder());
  ASSERT_NE(std::find(done.begin(), done.end(), "settings"), done.end());
  const PageRecord* settings = shipped.lookup("settings");
  EXPECT_TRUE(settings->noPadding);
  ASSERT_FALSE(settings->tabs.empty());
  EXPECT_EQ(settings->tabs.front(), "destinations");
  // "settings:video" opens the page at the described page's own tab.
  ASSERT_TRUE(shipped.open("settings:video"));
  const auto& tabs = settings->tabs;
  // The part after the colon is turned into a position in the record's tab list. The expected
  // number is worked out from that list, so the test still holds when tabs are added or moved.
  EXPECT_EQ(shipped.openPages().front().tab, std::find(tabs.begin(), tabs.end(), "video") - tabs.begin());

  systest::TempFolder empty("tvdesc-none");
  PageHost bare;
  registerPages(bare);
  EXPECT_TRUE(registerDescribedPages(bare, empty.path.string()).empty());
  EXPECT_FALSE(bare.lookup("settings")->noPadding);
}

TEST(DescribedPages, BoundFieldsSaveThroughSettingsChangedAndFormFieldsDoNot) {
  Page p;
  ASSERT_TRUE(loadPageSpec(p.page, "settings", describedPagesFolder()));
  p.selectTab("remote");
  // The web remote switch: the first toggle of the pane.
  ImVec2 at;
  ASSERT_TRUE(p.find("Web remote", &at));
  // The object has to exist before the loop reads it: value() throws on a null, which is what
  // operator[] would create for a missing key.
  p.settings["webRemote"] = json::object();
  // Clicking the row's right column hits the switch, which is right-aligned in the row.
  bool flipped = false;
  // The exact place of the switch is not known to the test, so it clicks a grid, 4 pixels apart in
  // height and 6 in width, from the right edge inwards. It stops at the first click that changes
  // the setting, since another hit would switch it back.
  for (float y = at.y - 4; y < at.y + 40 && !flipped; y += 4) {
    for (float x = 1100; x > 900 && !flipped; x -= 6) {
      p.click(ImVec2(x, y));
      flipped = p.settings["webRemote"].value("enabled", false);
    }
  }
  EXPECT_TRUE(flipped);
  ASSERT_FALSE(p.saves.empty());
  EXPECT_EQ(p.saves.back(), "settings");
  // The form holds the values of fields that have no setting behind them. A bound switch must
  // leave nothing there, or the value would exist in two places.
  EXPECT_EQ(p.page.form.size(), 0u);
}

// Types one text into a one-field page for each case, commits it with Enter and looks where it
// went. A field bound to a setting writes there and saves, and an unbound one writes only to the
// page's form.
TEST(DescribedPages, CommittedTextIsLimitedForTheBitrateAndKeptInTheFormWhenUnbound) {
  // The commit rules through a headless draw of a one-row description per case.
  struct Case {
    const char* field;
    const char* typed;
    // Null here also means that no save is expected at all, not only that the value is absent from
    // the settings.
    json expectSetting;  // at the field's pointer; null: the form holds the text instead
    json expectBitrate;
  };
  // The bitrate is kept between 100 and 80000, so 50 becomes 100 and 90000 becomes 80000, but 0
  // gives 6000 instead of the lower limit. Numbers are read up to the first character that does
  // not fit: "12a3" is 12, which the port keeps and the bitrate raises to 100. The port has no
  // such limits here, as -7 is stored unchanged.
  const Case cases[] = {
      {R"({"kind":"number","id":"bitrate"})", "0", 6000, 6000},
      {R"({"kind":"number","id":"bitrate"})", "50", 100, 100},
      {R"({"kind":"number","id":"bitrate"})", "90000", 80000, 80000},
      {R"({"kind":"number","id":"bitrate"})", "4500", 4500, 4500},
      {R"({"kind":"number","id":"wrPort"})", "12a3", 12, nullptr},
      {R"({"kind":"number","id":"wrPort"})", " -7", -7, nullptr},
      {R"({"kind":"number","id":"bitrate","unit":"kbps"})", "12a3", 100, 100},
      {R"({"kind":"number","id":"bitrate","unit":"kbps"})", "4500", 4500, 4500},
      {R"({"kind":"text","id":"draft"})", "hello", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    systest::TempFolder dir("tvdesc-commit");
    json field = json::parse(c.field);
    // The number of braces matters. The JSON library turns a list of pairs that start with a
    // string into an object, so one more pair of braces is needed around it wherever the
    // description expects an array, as for the sidebar, the items, the panes and the blocks.
    dir.write("one.json", json({{"sidebar", {{{"items", {{{"tab", "t"}}}}}}},
                                {"panes", {{{"id", "t"}, {"blocks", {{{"kind", "controls"}, {"items", {field}}}}}}}}})
                              .dump());
    Page p;
    ASSERT_TRUE(loadPageSpec(p.page, "one", dir.path.string()));
    p.frames(2);
    // Type into the field: it is the only text field, and it fills the content width from its left.
    const ImVec2 fieldAt(228 + 24 + 40, 0);
    bool typed = false;
    // Clicks down the page in steps of 6 until ImGui reports that it wants text, which shows that
    // a field has the keyboard. The height of the row therefore need not be known, and the flag
    // ends the loop after one entry.
    for (float y = 30; y < 160 && !typed; y += 6) {
      p.click(ImVec2(fieldAt.x, y));
      if (ImGui::GetIO().WantTextInput) {
        p.h.key(4, true);  // Ctrl+A: the typed text replaces what the field shows
        p.frame();
        ImGui::GetIO().AddInputCharactersUTF8(c.typed);
        p.frame();
        p.h.key(40);  // Enter
        p.frames(2);
        typed = true;
      }
    }
    ASSERT_TRUE(typed);
    const std::string id = field["id"];
    if (c.expectSetting.is_null()) {
      EXPECT_TRUE(p.saves.empty());
      EXPECT_EQ(p.page.form.value(id, ""), c.typed);
    } else {
      ASSERT_FALSE(p.saves.empty());
      // The setting's place comes from the same table that binds the field, as a JSON pointer, so
      // the test does not repeat the path for each id.
      const std::string ptr = settingsFieldFor(id)->pointer;
      EXPECT_EQ(p.settings[json::json_pointer(ptr)], c.expectSetting);
      if (!c.expectBitrate.is_null()) {
        EXPECT_EQ(p.settings["video"]["bitrate"], c.expectBitrate);
      }
    }
  }
}

// A folder pick travels in three steps: a request under a key, the picker run that answers it, and
// the next frame of the page, which collects the answer and saves it. The test goes through them
// in that order, with the answer given by an environment variable.
TEST(DescribedPages, ChosenRecordingFolderIsSavedAndACancelChangesNothing) {
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  Page p;
  ASSERT_TRUE(loadPageSpec(p.page, "settings", describedPagesFolder()));
  ::setenv("TAVONEL_TEST_PICK", "/srv/recordings", 1);
  // The key ties the answer to the settings page's recording folder. The page looks for the result
  // under this key when it draws, so the two must stay the same.
  tavonel::platform::requestFolder("settings:recfolder", "Choose where recordings are saved");
  tavonel::platform::runPendingPickers();
  p.frame();
  EXPECT_EQ(p.settings["record"]["folder"], "/srv/recordings");
  ASSERT_EQ(p.saves.size(), 1u);
  // Nothing pending: nothing written.
  p.settings["record"]["folder"] = "kept";
  // The earlier pick was used up by the frame that saved it. If it were still waiting, these
  // frames would write /srv/recordings over "kept".
  p.frames(2);
  EXPECT_EQ(p.settings["record"]["folder"], "kept");
  ::unsetenv("TAVONEL_TEST_PICK");
}

TEST(DescribedPages, AMistypedBlockShowsAMarkerAndTheRestOfThePaneStillDraws) {
  systest::TempFolder dir("tvdesc-typed");
  // Two blocks have values of the wrong type: a select whose options are numbers, nested in a row
  // in a card, and a text whose hidden is a string. The heading after them is correct and shows
  // whether drawing goes on.
  dir.write("bad.json", R"({"sidebar":[{"items":[{"tab":"t"}]}],"panes":[{"id":"t","title":"T","blocks":[
      {"kind":"card","title":"Broken","children":[{"kind":"row","label":"x","controls":[{"kind":"select","id":"s","options":[1,2]}]}]},
      {"kind":"text","hidden":"yes"},
      {"kind":"heading","text":"Still here"}]}]})");
  Page p;
  ASSERT_TRUE(loadPageSpec(p.page, "bad", dir.path.string()));
  p.frames(2);
  // One for each faulty block. Two frames have been drawn, so a count that added up over the
  // frames would be 4.
  EXPECT_EQ(p.page.blockErrors, 2);
  ImVec2 at;
  EXPECT_TRUE(p.find("Still here", &at));
  EXPECT_TRUE(p.find("This block could not be drawn", &at));
}

TEST(DescribedPages, SidebarSelectsTabsByItemIndexAndCountsEnabledDestinations) {
  systest::TempFolder dir("tvdesc-side");
  // Tab indices run on across the groups. A and B are 0 and 1, and the second group goes on with
  // C, D and E as 2, 3 and 4, which is why the click on E must give 4.
  dir.write("s.json", R"({"sidebar":[{"title":"One","items":[{"tab":"a","title":"A"},{"tab":"b","title":"B"}]},
      {"title":"Two","items":[{"tab":"c","title":"C"},{"tab":"d","title":"D"},{"tab":"e","title":"E","badge":true}]}],
      "panes":[{"id":"e","title":"Pane E"}]})");
  Page p;
  ASSERT_TRUE(loadPageSpec(p.page, "s", dir.path.string()));
  // The badge counts a destination unless it is switched off. The first is enabled, the empty
  // object has no flag and counts too, and the third is disabled, so the badge reads 2.
  p.settings["destinations"] = json::array({{{"enabled", true}}, json::object(), {{"enabled", false}}});
  p.frames(2);
  ImVec2 e;
  ASSERT_TRUE(p.find("E", &e));
  p.click(ImVec2(e.x, e.y + 4));
  EXPECT_EQ(p.tab, 4);
  ImVec2 at;
  EXPECT_TRUE(p.find("Pane E", &at));
  EXPECT_TRUE(p.find("2", &at));
  // With no destinations list at all the badge must disappear, and reading the missing key must
  // not fail.
  p.settings.erase("destinations");
  p.frames(2);
  EXPECT_FALSE(p.find("2", &at));
}

// A sub-title longer than the navigation column wraps onto a second line rather than losing its end.
TEST(DescribedPages, ALongSidebarSubTitleWrapsWhole) {
  systest::TempFolder dir("tvdesc-sub");
  dir.write("s.json", R"({"sidebar":[{"items":[
      {"tab":"a","title":"Web remote","sub":"Phones and tablets on your network at the venue"},
      {"tab":"b","title":"Next"}]}], "panes":[{"id":"a","title":"Pane A"}]})");
  Page p;
  p.spot = Page::Spot::LastMatch;  // where the word itself is drawn, inside the run of glyphs
  ASSERT_TRUE(loadPageSpec(p.page, "s", dir.path.string()));
  p.frames(2);
  std::string drawn;
  for (const tavonel::testing::DrawnText& t : tavonel::testing::drawnTexts()) drawn += t.text + "|";
  // The drawn texts are joined with a bar between them, so dots that end one text cannot run
  // together with the next one and look like an ellipsis.
  EXPECT_EQ(drawn.find("..."), std::string::npos) << drawn;
  ImVec2 first, last, next;
  ASSERT_TRUE(p.find("Phones", &first)) << drawn;
  ASSERT_TRUE(p.find("venue", &last)) << drawn;
  EXPECT_GT(last.y, first.y) << "on a line of its own";
  ASSERT_TRUE(p.find("Next", &next));
  EXPECT_GT(next.y, last.y) << "the next row starts below both lines";
}

namespace {

// A page made of one pane with the given blocks, saved as `<id>.json` in a folder of its own.
struct OnePane {
  systest::TempFolder dir;
  Page p;
  OnePane(const std::string& id, const json& blocks, tavonel::testing::DescribedLayout layout = {})
      : dir("tvdesc-pane-" + id), p(layout) {
    dir.write(id + ".json", json({{"sidebar", {{{"items", {{{"tab", "t"}}}}}}},
                                  {"panes", {{{"id", "t"}, {"blocks", blocks}}}}})
                                .dump());
    // This is EXPECT and not ASSERT because a fatal assertion returns from the function, which
    // GoogleTest does not allow in a constructor. A failed load is therefore reported and the test
    // goes on.
    EXPECT_TRUE(loadPageSpec(p.page, id, dir.path.string()));
    // The pane has already been drawn when the constructor returns. A test that changes the
    // settings, the form or the extensions afterwards has to draw again before it looks at the
    // texts.
    p.frames(2);
  }
};

// The first text field of a one-field pane gets the keyboard (clicked down its left side).
bool focusTheField(Page& p) {
  // Steps down the left side of the content at x = 292, which is the 228 of the navigation column,
  // 24 of margin and 40 more. Callers must check the result, because keys sent without a focused
  // field would go nowhere.
  for (float y = 30; y < 160; y += 6) {
    p.click(ImVec2(228 + 24 + 40, y));
    if (ImGui::GetIO().WantTextInput) return true;
  }
  return false;
}

}  // namespace

TEST(DescribedPages, TheWebRemoteStatusLineSaysWhatTheRunningRemoteDoes) {
  struct Case {
    const char* error;
    bool running;
    int port, listeners;
    std::vector<std::string> urls;
    const char* line;
  };
  const std::vector<std::string> one = {"http://192.168.1.20:7788"};
  // The cases show which state wins. An error is reported even though the remote is marked as
  // running with two listeners, and a missing address comes before the listener count. One
  // listener gives "1 device", three give "3 devices", and none leaves the count out.
  const Case cases[] = {
      {"port 7788 is already in use", true, 7788, 2, one, "The remote could not start: port 7788 is already in use."},
      {"", true, 8123, 0, {}, "Running on port 8123, but this PC has no network address. Connect it to the network."},
      {"", true, 7788, 1, one,
       "1 device connected. Open this address on a phone or tablet on the same network (click it to copy):"},
      {"", true, 7788, 3, one,
       "3 devices connected. Open this address on a phone or tablet on the same network (click it to copy):"},
      {"", true, 7788, 0, one, "Open this address on a phone or tablet on the same network (click it to copy):"},
      {"", false, 0, 0, {}, "Turn on the remote to see the address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Page p;
    ASSERT_TRUE(loadPageSpec(p.page, "settings", describedPagesFolder()));
    p.app.webRemoteStatus = c.error;
    p.app.webRemoteRunning = c.running;
    p.app.webRemotePort = c.port;
    p.app.webRemoteListeners = c.listeners;
    p.app.webRemoteAddresses = c.urls;
    EXPECT_EQ(webRemoteStatusLine(p.app), c.line);
    // The remote pane's status line shows it, wrapped however the pane's width falls.
    p.selectTab("remote");
    ImVec2 at;
    const std::string line = c.line;
    // Wrapping can split the sentence over several drawn texts, so only its first 20 and last 12
    // characters are looked for. A line in the table must have at least 12 characters, or the
    // subtraction below would wrap around.
    EXPECT_TRUE(p.find(line.substr(0, 20), &at));
    EXPECT_TRUE(p.find(line.substr(line.size() - 12), &at));
  }
}

// Follows one field through the three ways of leaving it. Enter and a click elsewhere each apply
// the text with one save, and Escape throws it away. The steps build on each other, as the save
// count runs from 0 to 1, stays at 1 and ends at 2.
TEST(DescribedPages, PortAndPinAreAppliedWhenTheFieldIsLeftNotAtEachKeystroke) {
  struct Case {
    const char* field;
    const char* typed;
    // The type matters as well as the value: the port is stored as a number, while the PIN stays a
    // string even when it consists of digits.
    json stored;
  };
  const Case cases[] = {
      {R"({"kind":"number","id":"wrPort"})", "8123", 8123},
      {R"({"kind":"password","id":"wrPin"})", "4821", "4821"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const json field = json::parse(c.field);
    OnePane one("leave", json::array({{{"kind", "controls"}, {"items", {field}}}}));
    Page& p = one.p;
    const std::string ptr = settingsFieldFor(field["id"])->pointer;
    // A copy of all settings and not just of this field, so that a write to any other key while
    // typing is noticed too.
    const json before = p.settings;
    ASSERT_TRUE(focusTheField(p));
    p.h.key(4, true);  // Ctrl+A
    p.frame();
    // One character per frame gives the page a chance to write after each keystroke. Sent in one
    // go, "8123" would not show whether 8, 81 and 812 had been stored on the way.
    for (const char* k = c.typed; *k; ++k) {
      const char ch[2] = {*k, 0};
      mwtest::Harness::type(ch);
      p.frame();
      EXPECT_EQ(p.settings, before) << "written while typing";
    }
    EXPECT_TRUE(p.saves.empty());
    p.h.key(40);  // Enter leaves the field: the typed value is applied once
    p.frames(2);
    EXPECT_EQ(p.settings[json::json_pointer(ptr)], c.stored);
    EXPECT_EQ(p.saves.size(), 1u);

    // Focuses the field again and types `text` over all of it (Ctrl+A).
    const auto typeOver = [&](const char* text) {
      if (!focusTheField(p)) return false;
      p.h.key(4, true);
      p.frame();
      mwtest::Harness::type(text);
      p.frame();
      return true;
    };
    // Escape drops what was typed since.
    ASSERT_TRUE(typeOver("99"));
    p.h.key(41);  // Escape
    p.frames(2);
    EXPECT_EQ(p.settings[json::json_pointer(ptr)], c.stored);
    // The count is still the one from Enter, so Escape does not even save the old value again.
    EXPECT_EQ(p.saves.size(), 1u);

    // A click elsewhere applies it too.
    ASSERT_TRUE(typeOver("2024"));
    // The new text is in the field but not yet applied. Checking here makes sure that it is the
    // click below that stores it.
    EXPECT_EQ(p.settings[json::json_pointer(ptr)], c.stored);
    p.click(ImVec2(1000, 700));
    p.frames(2);
    EXPECT_EQ(p.settings[json::json_pointer(ptr)], c.stored.is_number() ? json(2024) : json("2024"));
    EXPECT_EQ(p.saves.size(), 2u);
    // Leaving the field must also clear the record of which one is being edited, or the page would
    // go on treating it as open.
    EXPECT_TRUE(p.page.editingField.empty());
  }
}

TEST(DescribedPages, TheRemotePinIsMaskedUntilItsEyeIsPressed) {
  Page p;
  ASSERT_TRUE(loadPageSpec(p.page, "settings", describedPagesFolder()));
  p.settings["webRemote"] = {{"enabled", true}, {"pin", "482913"}};
  p.selectTab("remote");
  ImVec2 at;
  EXPECT_FALSE(p.find("482913", &at));
  ASSERT_TRUE(p.find("PIN", &at));
  // The eye sits at the right end of the PIN's row.
  for (float y = at.y - 4; y < at.y + 40 && !p.page.showSecrets; y += 4) {
    // Moves in from the right and stops as soon as the PIN is revealed, so that a further click
    // cannot hide it again.
    for (float x = 1150; x > 900 && !p.page.showSecrets; x -= 6) p.click(ImVec2(x, y));
  }
  ASSERT_TRUE(p.page.showSecrets);
  // The texts are those of the last drawn frame, so one more is drawn with the PIN revealed before
  // it is looked for.
  p.frame();
  EXPECT_TRUE(p.find("482913", &at));
  // Showing the PIN is a state of the page and not a setting, so nothing may be saved.
  EXPECT_TRUE(p.saves.empty());
}

TEST(DescribedPages, TheLowBandwidthBadgeIsSpacedLetterByLetterAndLeavesTheTitleReadable) {
  // Narrow tiles with a long title beside the badge, and a short one, each tile "low".
  const json presets = {{"kind", "presets"},
                        {"items",
                         {{{"value", "1920x1080x30x3000"}, {"title", "1080p30 for the long church hall"}, {"low", true}},
                          {{"value", "1280x720x30x2000"}, {"title", "720p30"}, {"low", true}},
                          {{"value", "640x360x30x800"}, {"title", "360p"}}}}};
  tavonel::testing::DescribedLayout narrow;
  // The window is 896 wide: 228 for the navigation column, a margin of 24 on both sides and 620
  // left for the tiles. That is tight enough for the long title to need shortening.
  narrow.size = ImVec2(228 + 24 * 2 + 620, 700);
  OnePane one("presets", json::array({presets}), narrow);
  Page& p = one.p;
  p.settings["video"] = {{"width", 1280}, {"height", 720}, {"fps", 30}, {"bitrate", 2000}};
  p.frames(2);
  ImFont* f9 = tavonel::ui::kit::fonts().interSemiBold9;
  // Drawn at the font's own size, as every label of the kit.
  const float px = f9->FontSize;
  // The recorded positions are the left edges of the glyph shapes, which begin X0 to the right of
  // the pen. The distance between two letters therefore needs the difference of their offsets as
  // well as the widths between them.
  auto glyphX0 = [&](char c) { return f9->FindGlyph(static_cast<ImWchar>(c))->X0; };
  int badges = 0;
  std::vector<tavonel::testing::DrawnText> texts = tavonel::testing::drawnTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto& t = texts[i];
    // A space draws no glyph, so the recorded text has none although the badge reads as two words.
    if (t.text != "LOWBANDWIDTH") continue;
    ++badges;
    // From the L to the H: every letter's own width (the space's too) and 0.54 after each of the 12.
    const float expected = f9->CalcTextSizeA(px, FLT_MAX, 0, "LOW BANDWIDT").x + 12 * 0.54f + glyphX0('H') - glyphX0('L');
    // The badge has 13 characters with its space, so 12 gaps lie between the L and the H and add
    // 12 * 0.54 = 6.48. Letters drawn without the spacing would miss the expected length by that
    // much, far more than the tolerance of 1.5.
    EXPECT_NEAR(t.glyphs.back().second.x - t.glyphs.front().second.x, expected, 1.5f);
    // The title is drawn just before its badge and ends before the badge's box begins (5 before the L).
    ASSERT_GT(i, 0u);
    const auto& title = texts[i - 1];
    ImFont* f13 = tavonel::ui::kit::fonts().interSemiBold13;
    // Only the left edge of the last glyph is known, not its width. Adding the wider of a W and an
    // ellipsis gives a right edge that the title does not pass, so the comparison errs on the
    // strict side.
    const float widest = std::max(f13->CalcTextSizeA(f13->FontSize, FLT_MAX, 0, "W").x,
                                  f13->CalcTextSizeA(f13->FontSize, FLT_MAX, 0, "\u2026").x);
    const float titleRight = title.glyphs.back().second.x + widest;
    EXPECT_LT(titleRight, t.pos.x - 5) << title.text;
  }
  // Two of the three tiles are marked low. This also catches a change in how the text is recorded,
  // which would otherwise let the loop skip its checks unnoticed.
  EXPECT_EQ(badges, 2);
  ImVec2 at;
  // The short title is whole; the long one is shortened with an ellipsis, its badge inside the tile.
  EXPECT_TRUE(p.find("720p30", &at));
  EXPECT_FALSE(p.find("1080p30 for the long church hall", &at));
  EXPECT_TRUE(p.find("1080p30", &at));
}

TEST(DescribedPages, TheAddInputFooterLinksAlwaysAndAddsOnlyOnceADesignIsPicked) {
  const json foot = {{"kind", "group"},
                     {"cls", "action-foot"},
                     {"children",
                      {{{"kind", "controls"},
                        {"items",
                         {{{"text", "Add to GFX"}, {"icon", "plus"}, {"style", "primary"}},
                          {{"text", "Edit designs"}, {"icon", "edit"}}}}}}}};
  OnePane one("add-input", json::array({foot}));
  Page& p = one.p;
  int added = 0;
  std::vector<PageExtension> extensions(1);
  // Stands in for the page's own action and only counts its calls, so the test sees whether the
  // button passed the click on.
  extensions[0].footPrimary = [&added](HtmlPage&, PageContext&) { ++added; };
  // The page keeps only a pointer, so the vector has to stay alive for as long as frames are drawn
  // with it.
  p.page.extensions = &extensions;
  ImVec2 primary, link;
  ASSERT_TRUE(p.find("Add to GFX", &primary));
  ASSERT_TRUE(p.find("Edit designs", &link));
  // The primary comes first, both right-aligned in the pane's width.
  EXPECT_LT(primary.x, link.x);
  EXPECT_GT(link.x, 900);
  p.click(ImVec2(primary.x + 4, primary.y + 4));
  EXPECT_EQ(added, 0);  // nothing picked yet
  // The pick is an index and 0 is the first design, so the button must test whether a pick is
  // present and not whether it is nonzero.
  p.page.form["squeezePick"] = 0;
  p.click(ImVec2(primary.x + 4, primary.y + 4));
  EXPECT_EQ(added, 1);
  p.click(ImVec2(link.x + 4, link.y + 4));
  // The whole list is compared, so the two clicks on the primary button must not have requested a
  // page either.
  EXPECT_EQ(p.requests, std::vector<std::string>{"playlists:squeezes"});
}

TEST(DescribedPages, TheSrtAddressLineFollowsTheFormAndCopiesWhileListening) {
  struct Case {
    json form;
    const char* address;
    const char* note;
  };
  // Without srtMode the PC listens: the address has a placeholder for its IP, port 9000 unless the
  // form gives another, and the stream id if there is one. The passphrase is mentioned in the note
  // but does not appear in the address. With srtMode 1 the PC dials out, the latency comes first
  // and the stream id follows with "&", and a missing host is shown as <host>.
  const Case cases[] = {
      {json::object(), "srt://<this PC's IP>:9000",
       "Enter this address in OBS, Larix or your encoder, using this PC's local or public IP. When this PC runs a "
       "firewall, allow UDP 9000 through it."},
      {{{"srtPort", "7001"}, {"srtStreamId", "cam1"}, {"srtPass", "secret-pass"}}, "srt://<this PC's IP>:7001?streamid=cam1",
       "public IP and the same passphrase. When this PC runs a firewall, allow UDP 7001"},
      {{{"srtMode", 1}}, "srt://<host>:9000?latency=200000", "Tavonel dials this address and keeps retrying"},
      {{{"srtMode", 1}, {"srtHost", "relay.example"}, {"srtPort", "9100"}, {"srtStreamId", "a"}},
       "srt://relay.example:9100?latency=200000&streamid=a", "Tavonel dials this address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    OnePane one("add-input", json::array({{{"kind", "group"}, {"cls", "url-line"}}}));
    Page& p = one.p;
    p.page.form = c.form;
    p.frames(2);
    EXPECT_EQ(srtAddress(p.page), c.address);
    ImVec2 at;
    EXPECT_TRUE(p.find(c.address, &at));
    EXPECT_TRUE(p.find(c.note, &at));
    // Good enough for this table, where srtMode is either absent or 1. A case with srtMode 0 would
    // be taken for a caller here.
    const bool listener = !c.form.contains("srtMode");
    ImVec2 copy;
    EXPECT_EQ(p.find("Copy", &copy), listener);
    if (listener) {
      // Emptied first, so that an address left over from an earlier case cannot pass for a
      // successful copy.
      ImGui::SetClipboardText("");
      p.click(ImVec2(copy.x + 4, copy.y + 4));
      EXPECT_STREQ(ImGui::GetClipboardText(), c.address);
    }
  }
  // On another page the class is a plain group: only its children are drawn.
  OnePane other("settings", json::array({{{"kind", "group"},
                                          {"cls", "url-line"},
                                          {"children", {{{"kind", "heading"}, {"text", "Only the child"}}}}}}));
  ImVec2 at;
  EXPECT_TRUE(other.p.find("Only the child", &at));
  EXPECT_FALSE(other.p.find("srt://", &at));
}

TEST(DescribedPages, ChoiceTilesAskForTheirDialogOnceAndStepsSkipEmptyOnes) {
  const json tiles = {{"kind", "group"},
                      {"cls", "gen-choices"},
                      {"children",
                       {{{"kind", "controls"},
                         {"items",
                          {{{"id", "slidesDeck"}, {"text", "A presentation\u2026 PowerPoint files become slides"}, {"icon", "file"}},
                           {{"id", "photosFolder"}, {"text", "Photos"}, {"icon", "folder"}}}}}}}};
  const json steps = {
      {"kind", "group"},
      {"cls", "steps"},
      {"children",
       {{{"kind", "text"}, {"runs", {{{"t", "Plug in the "}}, {{"t", "camera"}, {"b", true}}}}},
        {{"kind", "text"}, {"runs", json::array()}},
        {{"kind", "group"},
         {"children", {{{"kind", "text"}, {"runs", {{{"t", "Its microphone"}}}}}, {{"kind", "text"}, {"runs", {{{"t", "AUTO"}}}}}}}},
        {{"kind", "group"},
         {"children", {{{"kind", "text"}, {"runs", {{{"t", "A mixer desk"}}}}}, {{"kind", "text"}, {"runs", {{{"t", "Audio"}}}}}}}}}}};
  OnePane one("add-input", json::array({tiles, steps}));
  Page& p = one.p;
  ImVec2 at;
  EXPECT_TRUE(p.find("A presentation\u2026", &at));
  // The tile's single text is looked for in two parts, cut after the ellipsis, because the title
  // and the explanation are drawn apart.
  EXPECT_TRUE(p.find("PowerPoint files become slides", &at));
  ImVec2 photos;
  ASSERT_TRUE(p.find("Photos", &photos));
  EXPECT_TRUE(p.find("Plug in the camera", &at));
  EXPECT_TRUE(p.find("Automatic", &at));  // the AUTO tag
  EXPECT_TRUE(p.find("Audio", &at));
  EXPECT_TRUE(p.find("A mixer desk", &at));

  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  p.click(ImVec2(photos.x + 4, photos.y + 4));
  EXPECT_EQ(p.page.pendingDialog, "photos");
  // While the dialog is asked for, the tiles are held.
  ImVec2 deck;
  ASSERT_TRUE(p.find("A presentation", &deck));
  p.click(ImVec2(deck.x + 4, deck.y + 4));
  // The click on the other tile must change nothing: pendingDialog still names the first request.
  // Otherwise a second dialog could be opened over the one already asked for.
  EXPECT_EQ(p.page.pendingDialog, "photos");
  // One folder dialog was asked for, under the add-input page's key.
  ::setenv("TAVONEL_TEST_PICK", "/srv/photos", 1);
  tavonel::platform::runPendingPickers();
  ::unsetenv("TAVONEL_TEST_PICK");
  std::vector<std::string> picked;
  // Both tiles deliver under this one key, so it is pendingDialog that tells which of them the
  // files belong to.
  EXPECT_TRUE(tavonel::platform::takePickedFiles("addinput:slides", &picked));
  EXPECT_EQ(picked, std::vector<std::string>{"/srv/photos"});
  // Running the pickers again would answer a second request if the held tile had made one. Nothing
  // arrives, and the earlier result was removed when it was taken.
  tavonel::platform::runPendingPickers();
  EXPECT_FALSE(tavonel::platform::takePickedFiles("addinput:slides"));
}

// Sidebar items show the live count a page's feature gives (none while it is 0), and the body reports
// the navigation column and the pane as the page's tour targets.
TEST(DescribedPages, SidebarCountsComeFromThePageAndTheTourSeesTabsAndPane) {
  systest::TempFolder dir("tvdesc-count");
  dir.write("c.json", R"({"sidebar":[{"items":[{"tab":"a","title":"Alpha","sub":"Found here","count":"screen"},
      {"tab":"b","title":"Beta","count":"ndi"},{"tab":"c","title":"Gamma","count":"other"}]}],
      "panes":[{"id":"a","title":"Pane A"}]})");
  Page p;
  ASSERT_TRUE(loadPageSpec(p.page, "c", dir.path.string()));
  std::vector<PageExtension> exts(1);
  int screens = 7;
  // The page's feature answers by key: 7 for "screen", 0 for "ndi" and no value for a key it does
  // not know. The counter is captured by reference, so changing it below changes what the next
  // frame shows.
  exts[0].count = [&](HtmlPage&, PageContext&, const std::string& key) -> std::optional<int> {
    if (key == "screen") return screens;
    if (key == "ndi") return 0;
    return std::nullopt;
  };
  p.page.extensions = &exts;
  // Collecting has to begin before the frames are drawn, because the body reports its rectangles
  // while it draws.
  beginTourTargets("c");
  p.frames(2);
  ImVec2 alpha, at;
  ASSERT_TRUE(p.find("Alpha", &alpha));
  EXPECT_TRUE(p.find("7", &at));
  EXPECT_NEAR(at.y, alpha.y, 24);
  EXPECT_TRUE(p.find("Found here", &at));  // the sub-title keeps its room beside the pill
  screens = 0;
  p.frames(2);
  EXPECT_FALSE(p.find("7", &at));
  // Two items now have a count of 0 and the third has none, so a pill drawn for either zero would
  // be found here.
  EXPECT_FALSE(p.find("0", &at));

  const std::optional<TourRect> tabs = reportedTourTarget("c", "tabs"), pane = reportedTourTarget("c", "pane");
  ASSERT_TRUE(tabs && pane);
  EXPECT_FLOAT_EQ(tabs->x1 - tabs->x0, 228);
  // The pane begins exactly where the navigation column ends, so the two tour targets neither
  // overlap nor leave a gap.
  EXPECT_FLOAT_EQ(pane->x0, tabs->x1);
  EXPECT_FLOAT_EQ(pane->y1 - pane->y0, p.layout.body.y);  // no footer: the pane reaches the bottom
  // The tour targets are kept outside the page object and would otherwise still be there for the
  // next test in this process.
  resetTours();
}

// The cards' head buttons: a tally box with the defaults, and a mapping that learns the next control.
TEST(DescribedPages, HeadButtonsAddATallyBoxAndAMappingThatLearnsTheNextControl) {
  systest::TempFolder dir("tvdesc-head");
  dir.write("h.json", R"({"sidebar":[{"items":[{"tab":"t","title":"T"}]}],"panes":[{"id":"t","title":"Pane","blocks":[
      {"kind":"card","title":"Mappings","headButton":{"text":"Add mapping","id":"midiAdd"}},
      {"kind":"card","title":"TSL tally","headButton":{"text":"Add tally box","id":"tslAdd"}}]}]})");
  Page p;
  ASSERT_TRUE(loadPageSpec(p.page, "h", dir.path.string()));
  p.frames(2);
  ImVec2 at;
  ASSERT_TRUE(p.find("Add mapping", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  ASSERT_EQ(p.settings["midi"]["mappings"].size(), 1u);
  // A reference into the live settings and not a copy, so it is read here before the next click
  // changes them.
  const json& m = p.settings["midi"]["mappings"][0];
  EXPECT_EQ(m["action"], "cut");
  // The new mapping is armed at once by its own id, which is how the next control that is moved
  // finds the mapping it belongs to.
  EXPECT_EQ(p.app.midiLearnTarget, m["id"]);
  ASSERT_TRUE(p.find("Add tally box", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  ASSERT_EQ(p.settings["tsl"]["destinations"].size(), 1u);
  EXPECT_EQ(p.settings["tsl"]["destinations"][0]["port"], 40001);
  // One save for each button, both under the settings key, so adding an entry neither saves twice
  // nor is left unsaved.
  EXPECT_EQ(p.saves, (std::vector<std::string>{"settings", "settings"}));
}

// Row helps that the program writes: the update check's line, and why the exclusive output is silent.
TEST(DescribedPages, RowHelpsTellTheUpdateCheckAndWhyTheExclusiveOutputIsSilent) {
  systest::TempFolder dir("tvdesc-help");
  // The first row has no help text of its own, only an id that the program fills in. The second
  // has a fixed help, to which the reason for the silence is added only while there is one.
  dir.write("r.json", R"({"sidebar":[{"items":[{"tab":"t","title":"T"}]}],"panes":[{"id":"t","title":"Pane","blocks":[
      {"kind":"row","label":"Updates","helpId":"updateStatus"},
      {"kind":"row","label":"Exclusive output","help":[{"t":"Takes a device."}],
       "controls":[{"kind":"select","id":"exclusiveOut","options":[]}]}]}]})");
  Page p;
  ASSERT_TRUE(loadPageSpec(p.page, "r", dir.path.string()));
  p.app.updateChecking = true;
  p.frames(2);
  ImVec2 at;
  EXPECT_TRUE(p.find("Checking Tavonel releases\u2026", &at));
  // The status of the exclusive output is still empty here, and an empty one must not produce a
  // "Not playing" line without a reason.
  EXPECT_FALSE(p.find("Not playing", &at));
  // The running check is ended before the result is set, so the line has to change from the
  // progress text to the title of the update.
  p.app.updateChecking = false;
  p.app.aboutUpdate.title = "Tavonel 3.1 is ready.";
  p.app.exclusiveOutStatus = "the device is busy";
  p.frames(2);
  EXPECT_TRUE(p.find("Tavonel 3.1 is ready.", &at));
  EXPECT_TRUE(p.find("Not playing: the device is busy", &at));
}
