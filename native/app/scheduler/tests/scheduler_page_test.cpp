// The scheduler page in a headless ImGui: gestures on the week grid, undo and redo, the editor's
// fields, copies and duplicates, and the saved settings after every commit.
#include "app/scheduler/scheduler_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/pages/page_host.h"
#include "app/pages/tests/described_fixture.h"
#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/schedule_import_dialog.h"
#include "app/scheduler/scheduler_parts.h"
#include "app/scheduler/tests/zone.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/fonts.h"
#include "sys/tests/temp_folder.h"
#include "app/ui/kit/tests/imgui_harness.h"
#include "app/session/input.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::scheduler;

namespace {

json programme(const char* id, const char* title, int day, int start, int end) {
  return normaliseScheduleBlock(json{{"id", id}, {"title", title}, {"day", day}, {"start", start}, {"end", end}}, "");
}

// Monday 3 March 2025, 09:00 UTC; the week shows Sunday 2 to Saturday 8 March.
struct PageTest : ::testing::Test {
  scheduler_test::Zone zone{"UTC"};
  kittest::Harness h{ImVec2(1600, 1000)};
  systest::TempFolder dir;
  AppState app;
  Settings settings;
  ui::PageContext ctx{app};
  ScheduleEdits edits;
  SchedulerPage page;
  std::vector<std::string> requests;
  ImVec2 origin;
  int saves = 0;

  void SetUp() override {
    settings.path = dir.path / "settings.json";
    settings.document = json{{"schedule",
                              {{"enabled", false},
                               {"blocks", {programme("morn", "Morning", 1, 480, 540), programme("news", "News", 1, 660, 720)}}}}};
    ctx.settings = &settings.document;
    ctx.settingsChanged = [this](const std::string& what) {
      EXPECT_EQ(what, "schedule");
      ++saves;
      EXPECT_TRUE(settings.save());
    };
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    page.fixedNow = scheduler_test::local(2025, 3, 3, 9, 0);
    page.scrolledToNow = true;  // the grid starts at midnight, so positions are easy to name
    frames(2);
  }

  void frame() {
    h.frame([&] {
      origin = ImGui::GetCursorScreenPos();
      ctx.width = ImGui::GetIO().DisplaySize.x - 16;
      ctx.height = ImGui::GetIO().DisplaySize.y - 16;
      drawScheduler(page, edits, ctx);
    });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  json& schedule() { return settings.document["schedule"]; }
  json& blocks() { return schedule()["blocks"]; }
  json* block(const char* id) { return findBlockById(schedule(), id); }
  json onDisk() {
    std::ifstream in(settings.path);
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str(), nullptr, false);
  }
  void expectSaved() { EXPECT_EQ(onDisk()["schedule"]["blocks"], blocks()); }
  std::string lastNotice() { return app.notices.empty() ? "" : app.notices.back().title; }

  // The screen point of a day and minute on the grid (scrolled to midnight).
  float dayWidth() const { return std::max((ctx.width - 360 - 64 - 10) / 7.0f, 120.0f); }
  ImVec2 at(int day, double minute) const {
    const float hh = std::round(ui::kit::fontPx(ui::kit::fonts().interRegular11) * 1.25f) +
                     std::round(ui::kit::fontPx(ui::kit::fonts().interSemiBold13) * 1.25f) + 16;
    return ImVec2(origin.x + 64 + day * dayWidth() + dayWidth() / 2,
                  origin.y + 68 + hh + static_cast<float>(minute / 60 * 56));
  }
  // Press at one point, move through the others, release at the last.
  void drag(std::initializer_list<ImVec2> path) {
    const ImVec2* p = path.begin();
    kittest::Harness::mouseAt(*p);
    frame();
    kittest::Harness::mouseButton(true);
    frame();
    for (++p; p != path.end(); ++p) {
      kittest::Harness::mouseAt(*p);
      frame();
    }
    kittest::Harness::mouseButton(false);
    frame();
  }
  void ctrlKey(ImGuiKey k, bool shift = false) {
    ImGui::GetIO().KeyCtrl = true;
    ImGui::GetIO().KeyShift = shift;
    kittest::Harness::key(k);
    frame();
    ImGui::GetIO().KeyCtrl = ImGui::GetIO().KeyShift = false;
    frame();  // the key is up for a frame, so the next press is a new one
  }
};

TEST_F(PageTest, DrawingOutANewProgrammeIsOneUndoStep) {
  drag({at(2, 600), at(2, 615), at(2, 630)});
  ASSERT_EQ(blocks().size(), 3u);
  const json& added = blocks()[2];
  EXPECT_EQ(added["day"], 2);
  EXPECT_EQ(added["start"], 600);
  EXPECT_EQ(added["end"], 630);
  EXPECT_EQ(edits.selectedBlockId, added["id"]);
  EXPECT_EQ(edits.undo.size(), 1u);
  expectSaved();

  // Upwards from 10:00 to 09:00 keeps a quarter of an hour below the press; Alt gives single minutes.
  drag({at(3, 600), at(3, 570), at(3, 540)});
  EXPECT_EQ(blocks()[3]["start"], 540);
  EXPECT_EQ(blocks()[3]["end"], 615);
  ImGui::GetIO().KeyAlt = true;
  drag({at(4, 607), at(4, 640)});
  ImGui::GetIO().KeyAlt = false;
  EXPECT_EQ(blocks()[4]["start"], 606);  // ImGui keeps the mouse on whole pixels: 10:06.4
  EXPECT_EQ(blocks()[4]["end"], 640);
  EXPECT_EQ(edits.undo.size(), 3u);
}

TEST_F(PageTest, AMoveOntoAnotherProgrammeIsRefusedAndNothingIsSaved) {
  const int savesBefore = saves;
  const json before = blocks();
  // Grab "Morning" at 08:30 and drop it at 11:30: 11:00-12:00 is "News".
  drag({at(1, 510), at(1, 560), at(1, 640), at(1, 690)});
  EXPECT_EQ(lastNotice(), "That overlaps \"News\" (11:00 \xe2\x80\x93 12:00).");
  EXPECT_EQ(blocks(), before);
  EXPECT_EQ(saves, savesBefore);
  EXPECT_TRUE(edits.undo.empty());
  EXPECT_EQ(edits.selectedBlockId, "morn");

  // A free drop, across days too, is one undo step however many frames the drag took.
  drag({at(1, 510), at(2, 600), at(3, 700), at(3, 870)});
  EXPECT_EQ(block("morn")->at("day"), 3);
  EXPECT_EQ(block("morn")->at("start"), 840);
  EXPECT_EQ(block("morn")->at("end"), 900);
  EXPECT_EQ(edits.undo.size(), 1u);
  expectSaved();

  // Less than 4 units of travel is a click: selected, unchanged.
  edits.selectedBlockId.clear();
  drag({at(1, 690), ImVec2(at(1, 690).x + 2, at(1, 690).y + 2)});
  EXPECT_EQ(edits.selectedBlockId, "news");
  EXPECT_EQ(block("news")->at("start"), 660);
  EXPECT_EQ(edits.undo.size(), 1u);
}

TEST_F(PageTest, EdgesResizeWithinTheirLimits) {
  // The top edge of "News" (11:00-12:00) dragged down past its end stops 5 minutes before it.
  const ImVec2 top = at(1, 660);
  drag({ImVec2(top.x, top.y + 2), at(1, 700), at(1, 800)});
  EXPECT_EQ(block("news")->at("start"), 715);
  // The bottom edge of "Morning" (08:00-09:00) dragged up to 08:20.
  const ImVec2 bottom = at(1, 540);
  drag({ImVec2(bottom.x, bottom.y - 3), at(1, 530), at(1, 500)});
  EXPECT_EQ(block("morn")->at("end"), 500);
  EXPECT_EQ(edits.undo.size(), 2u);
  expectSaved();
}

TEST_F(PageTest, UndoRedoAndDeleteFromTheKeyboard) {
  drag({at(1, 510), at(1, 600), at(1, 630)});  // Morning, grabbed half an hour in, to 10:00-11:00
  EXPECT_EQ(block("morn")->at("start"), 600);
  ctrlKey(ImGuiKey_Z);
  EXPECT_EQ(block("morn")->at("start"), 480);
  expectSaved();
  ctrlKey(ImGuiKey_Y);
  EXPECT_EQ(block("morn")->at("start"), 600);
  ctrlKey(ImGuiKey_Z);
  ctrlKey(ImGuiKey_Z, true);
  EXPECT_EQ(block("morn")->at("start"), 600);
  expectSaved();

  edits.selectedBlockId = "news";
  kittest::Harness::key(ImGuiKey_Delete);
  frame();
  EXPECT_EQ(block("news"), nullptr);
  EXPECT_EQ(lastNotice(), "\"News\" deleted. Ctrl+Z brings it back.");
  EXPECT_TRUE(edits.selectedBlockId.empty());
  expectSaved();
  ctrlKey(ImGuiKey_Z);
  ASSERT_NE(block("news"), nullptr);
  EXPECT_EQ(block("news")->at("title"), "News");
}

TEST_F(PageTest, TypedTimesAreParsedAndBadOnesChangeNothing) {
  edits.selectedBlockId = "news";
  frames(2);
  // Focus the side panel, then Tab to the title, From and To fields in turn.
  const auto typeInto = [&](int tabs, const char* text) {
    kittest::Harness::mouseAt(ImVec2(origin.x + ctx.width - 4, origin.y + ctx.height - 4));
    frame();
    kittest::Harness::mouseButton(true);
    frame();
    kittest::Harness::mouseButton(false);
    frame();
    for (int i = 0; i < tabs; ++i) {
      kittest::Harness::key(ImGuiKey_Tab);
      frames(2);
    }
    kittest::Harness::type(text);
    frame();
    kittest::Harness::key(ImGuiKey_Enter);
    frames(2);
  };
  const json before = *block("news");
  typeInto(2, "25:00");
  EXPECT_EQ(*block("news"), before);
  EXPECT_EQ(page.fromText, "11:00");
  typeInto(2, "9:7x");
  EXPECT_EQ(*block("news"), before);
  typeInto(3, "23:59");
  EXPECT_EQ(block("news")->at("end"), 1440);
  EXPECT_EQ(page.toText, "23:59");
  typeInto(2, "9.30pm");
  EXPECT_EQ(block("news")->at("start"), 1290);
  expectSaved();
}

TEST_F(PageTest, CopiesAndDuplicatesFindFreeTime) {
  PageFrame f{ctx, page, edits, schedule()};
  blocks().push_back(programme("thu", "Taken", 4, 630, 690));
  page.copyDays = {4, 2};
  copyProgrammeToDays(f, "news");
  EXPECT_EQ(lastNotice(), "Copied to 1 day. Not on Thu (already taken).");
  EXPECT_EQ(app.notices.back().level, 1);
  ASSERT_EQ(blocks().size(), 4u);
  EXPECT_EQ(blocks()[3]["day"], 2);
  EXPECT_NE(blocks()[3]["id"], "news");
  page.copyDays = {4};
  copyProgrammeToDays(f, "news");
  EXPECT_EQ(lastNotice(), "Those times are taken on Thu.");
  EXPECT_EQ(app.notices.back().level, 2);

  // Monday 11:00-12:00: the next free hour is right after it.
  duplicateProgramme(f, "news");
  const json& copy = blocks().back();
  EXPECT_EQ(copy["day"], 1);
  EXPECT_EQ(copy["start"], 720);
  EXPECT_EQ(copy["end"], 780);
  EXPECT_EQ(edits.selectedBlockId, copy["id"]);
  expectSaved();

  // A 23:00-24:00 programme continues on the following days at 23:00.
  blocks().push_back(programme("late", "Late", 6, 1380, 1440));
  duplicateProgramme(f, "late");
  EXPECT_EQ(blocks().back()["day"], 0);
  EXPECT_EQ(blocks().back()["start"], 1380);
}

TEST_F(PageTest, PlayNowAndThePickedVideo) {
  edits.selectedBlockId = "news";
  frames(2);
  ctx.app.pages.pickedImage = {{"for", "sch:news"}, {"path", "/media/shows/Evening news.final.mp4"}};
  frame();
  EXPECT_TRUE(app.pages.pickedImage.is_null());
  EXPECT_EQ(block("news")->at("source"),
            (json{{"type", "file"}, {"id", ""}, {"path", "/media/shows/Evening news.final.mp4"}, {"name", "Evening news.final"}}));
  expectSaved();
  // Another page's pick is left alone.
  ctx.app.pages.pickedImage = {{"for", "sqd:upload"}, {"path", "/x.png"}};
  frame();
  EXPECT_FALSE(app.pages.pickedImage.is_null());
}

// The "Excel template" button's menu opens in the page's own window, under the button, with both
// choices (drawn anywhere else it would sit under the page window, out of reach).
TEST_F(PageTest, TheExcelTemplateMenuOpensInThePageUnderItsButton) {
  ScheduleFiles files;
  page.files = &files;
  frames(2);
  const auto at = [](const std::string& text) -> std::optional<ImVec2> {
    for (const tavonel::testing::DrawnText& t : tavonel::testing::drawnTexts()) {
      const size_t k = t.text.find(text);
      if (k == std::string::npos) continue;
      for (const auto& [offset, pos] : t.glyphs)
        if (offset == k) return pos;
    }
    return std::nullopt;
  };
  const auto button = at("Exceltemplate");
  ASSERT_TRUE(button);
  EXPECT_FALSE(at("Thisweek'sschedule"));
  h.click(ImVec2(button->x + 4, button->y + 4), [&] {
    origin = ImGui::GetCursorScreenPos();
    drawScheduler(page, edits, ctx);
    return false;
  });
  frames(2);
  const auto empty = at("Emptytemplate"), week = at("Thisweek'sschedule");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(week);
  EXPECT_GT(empty->y, button->y);
  EXPECT_GT(week->y, empty->y);
}

// The side panel of a page tall enough to show the whole editor, and where its items are.
struct TallPageTest : PageTest {
  TallPageTest() { ImGui::GetIO().DisplaySize = ImVec2(1600, 2200); }
  ImGuiWindow* side() {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::string(w->Name).find("##side") != std::string::npos) return w;
    return nullptr;
  }
  // Walks the mouse down the side panel at `x` until ImGui reports the item hovered.
  std::optional<ImVec2> find(ImGuiID id, float x) {
    ImGuiWindow* w = side();
    if (!w) return std::nullopt;
    for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y; y += 6) {
      kittest::Harness::mouseAt(ImVec2(x, y));
      frame();
      if (GImGui->HoveredIdPreviousFrame == id) return ImVec2(x, y);
    }
    return std::nullopt;
  }
  ImGuiID idOf(const char* name, int scope = -1) {
    ImGuiWindow* w = side();
    ImGuiID seed = w->ID;
    if (scope >= 0) seed = ImHashData(&scope, sizeof scope, seed);
    return ImHashStr(name, 0, seed);
  }
  void click(ImVec2 p) {
    kittest::Harness::mouseAt(p);
    frame();
    kittest::Harness::mouseButton(true);
    frame();
    kittest::Harness::mouseButton(false);
    frames(2);
  }
};

TEST_F(TallPageTest, SourceTilesPlayNowDuplicateAndDelete) {
  Input camera;
  camera.name = "Camera 2";
  camera.kind = "camera";
  camera.id = "in3";
  Input clip = camera, sound = camera;
  clip.kind = "file", clip.id = "in1", clip.name = "Clip";
  sound.kind = "audio", sound.id = "in2", sound.name = "Music";
  app.inputs = {clip, sound, camera};
  edits.selectedBlockId = "news";
  frames(3);
  ImGuiWindow* panel = side();
  ASSERT_NE(panel, nullptr);
  const float left = panel->Pos.x + 16 + 10, right = panel->Pos.x + panel->Size.x - 16 - 10;

  // The "Video" tile gives a file source still to pick.
  const auto video = find(idOf("##k", 901), left + 100);
  ASSERT_TRUE(video);
  click(*video);
  EXPECT_EQ(block("news")->at("source")["type"], "file");
  EXPECT_EQ(block("news")->at("source")["path"], "");
  expectSaved();

  const auto play = find(idOf("##play"), left);
  ASSERT_TRUE(play);
  click(*play);
  EXPECT_EQ(requests.back(), "schedule:play:news");

  const auto dup = find(idOf("##dup"), left + 110);
  ASSERT_TRUE(dup);
  click(*dup);
  ASSERT_EQ(blocks().size(), 3u);
  EXPECT_EQ(blocks()[2]["start"], 720);
  EXPECT_EQ(edits.selectedBlockId, blocks()[2]["id"]);

  const auto del = find(idOf("##delete"), right);
  ASSERT_TRUE(del);
  click(*del);
  EXPECT_EQ(blocks().size(), 2u);
  EXPECT_EQ(lastNotice(), "\"News\" deleted. Ctrl+Z brings it back.");
  expectSaved();
}

TEST_F(TallPageTest, DraggingInTheColourPickerIsOneUndoStep) {
  edits.selectedBlockId = "news";
  frames(3);
  ImGuiWindow* panel = side();
  ASSERT_NE(panel, nullptr);
  // "Any colour" starts the second row of swatches.
  const auto any = find(idOf("##any"), panel->Pos.x + 16 + 10);
  ASSERT_TRUE(any);
  click(*any);
  ImGuiWindow* popup = GImGui->OpenPopupStack.Size > 0 ? GImGui->OpenPopupStack.back().Window : nullptr;
  ASSERT_NE(popup, nullptr);
  const ImVec2 p(popup->DC.CursorStartPos.x + 20, popup->DC.CursorStartPos.y + 20);
  const size_t undoBefore = edits.undo.size();
  const int savesBefore = saves;
  const json colourBefore = block("news")->at("color");
  drag({p, ImVec2(p.x + 20, p.y + 10), ImVec2(p.x + 40, p.y + 20), ImVec2(p.x + 60, p.y + 30)});
  EXPECT_NE(block("news")->at("color"), colourBefore);
  EXPECT_EQ(edits.undo.size(), undoBefore + 1);
  EXPECT_EQ(saves, savesBefore + 1);
  expectSaved();
}

TEST(SchedulerOverview, TheManualWarningCountsProgrammes) {
  EXPECT_EQ(manualProgrammesText(1), "1 programme is \"Live / manual\" \xe2\x80\x94 they only show on the grid. "
                                     "Pick what plays in each to run it automatically.");
  EXPECT_EQ(manualProgrammesText(3).substr(0, 16), "3 programmes are");
}

TEST(SchedulerPageNoSettings, DrawsNothingAndSavesNothing) {
  kittest::Harness h;
  AppState app;
  ui::PageContext ctx{app};
  ScheduleEdits edits;
  SchedulerPage page;
  ctx.width = 1200, ctx.height = 800;
  h.frames(2, [&] { drawScheduler(page, edits, ctx); });
  EXPECT_TRUE(app.notices.empty());
}

TEST(SchedulerPageBlankWeek, ASettingsFileWithoutAScheduleIsSavedOnlyAfterAnEdit) {
  scheduler_test::Zone zone("UTC");
  kittest::Harness h{ImVec2(1600, 1000)};
  AppState app;
  json settings = {{"language", "en"}};
  int saves = 0;
  ui::PageContext ctx{app};
  ctx.settings = &settings;
  ctx.settingsChanged = [&](const std::string&) { ++saves; };
  ScheduleEdits edits;
  SchedulerPage page;
  page.fixedNow = scheduler_test::local(2025, 3, 3, 9, 0);
  ctx.width = 1584, ctx.height = 984;
  h.frames(3, [&] { drawScheduler(page, edits, ctx); });
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(settings["schedule"]["blocks"].empty());
}

}  // namespace
