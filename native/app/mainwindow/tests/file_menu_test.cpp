// The file menu in the headless harness: its rows raise the project requests, Undo and Redo follow what
// can be undone, "Last" skips the open project, and the recent list marks files that are gone, opens,
// removes, and draws any path (very long, not UTF-8) without harm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/mainwindow/file_menu.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"
#include "sys/tests/temp_folder.h"

using tavonel::AppState;
using tavonel::ProjectRequest;
namespace fs = std::filesystem;
namespace ui = tavonel::ui;
namespace kit = tavonel::ui::kit;

namespace {

using systest::TempFolder;

// The menu placed at (100, 50): rows start 4 below and right of it, 33 apart; separators take 9.
class FileMenu : public ::testing::Test {
 protected:
  mwtest::Harness h{ImVec2(1600, 900)};
  AppState st;
  ImVec2 at{100, 50};
  bool openNext = true;
  bool recentOpen = false;

  std::function<void()> body() {
    return [this] {
      mwtest::inWindow("Switcher", [&] {
        if (openNext) ImGui::OpenPopup("filemenu");
        openNext = false;
        ImGui::SetNextWindowPos(at, ImGuiCond_Always);
        ui::drawFileMenu(st, recentOpen);
      });
    };
  }
  void open() {
    openNext = true;
    h.mouseAt(ImVec2(-50, -50));
    h.frames(2, body());
  }
  // The menu is the first open popup, the recent list the second.
  static bool menuOpen() { return ImGui::GetCurrentContext()->OpenPopupStack.Size >= 1; }
  static bool listOpen() { return ImGui::GetCurrentContext()->OpenPopupStack.Size >= 2; }
  // The middle of row `index` (0 New ... 4 Highlights, 5 Undo, 6 Redo, 7 Last), counting the
  // separators above it.
  ImVec2 row(int index) const {
    const int separators = index >= 7 ? 3 : index >= 5 ? 2 : index >= 4 ? 1 : 0;
    return ImVec2(at.x + 4 + 80, at.y + 4 + 33.0f * static_cast<float>(index) + 9.0f * separators + 16);
  }
  ImVec2 recentButton() const { return ImVec2(at.x + 4 + 232 - 14, row(7).y); }
  // The recent list sits right of the 240-wide menu, 4 away; rows start under its heading.
  float listLeft() const { return at.x + 240 + 4; }
  float rowHeight() const {
    return 6 + 6 + kit::fonts().interSemiBold13->FontSize + 1 + kit::fonts().interRegular11->FontSize + 4;
  }
  ImVec2 recentRow(int i) const {
    const float top = row(7).y - 16 - 4 + 4 + 4 + kit::fonts().interSemiBold11->FontSize + 6;
    return ImVec2(listLeft() + 4 + 100, top + rowHeight() * (static_cast<float>(i) + 0.5f));
  }
  ImVec2 removeButton(int i) const { return ImVec2(listLeft() + 4 + 352 - 30 + 13, recentRow(i).y); }
};

TEST_F(FileMenu, RowsRaiseTheirRequestsAndCloseTheMenu) {
  using Ask = ProjectRequest::Ask;
  struct Case {
    int row;
    Ask ask;
  };
  const Case cases[] = {{0, Ask::New}, {1, Ask::Open}, {2, Ask::Save}, {3, Ask::SaveAs}, {5, Ask::Undo}, {6, Ask::Redo}};
  st.undoAvailable = st.redoAvailable = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    open();
    ASSERT_TRUE(menuOpen());
    h.click(row(c.row), body());
    const std::vector<ProjectRequest> asked = st.requests.take<ProjectRequest>();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].ask, c.ask);
    EXPECT_FALSE(menuOpen());
  }
  open();
  h.click(row(4), body());
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"highlights"});
}

TEST_F(FileMenu, UndoRedoAndLastAreDisabledWhenThereIsNothingToDo) {
  TempFolder dir;
  const std::string show = dir.write("show.tvn", "{}").string();
  st.projectPath = show;
  st.recentProjects = {show};  // only the open project: nothing "Last" could reopen
  for (int r : {5, 6, 7}) {
    open();
    h.click(row(r), body());
    EXPECT_TRUE(menuOpen()) << r;  // a disabled row neither acts nor closes the menu
  }
  EXPECT_FALSE(st.requests.pending<ProjectRequest>());
  EXPECT_TRUE(st.openProjectPath.empty());
  EXPECT_EQ(ui::lastProject(st), "");

  // The recent button still opens the list with that one entry.
  h.click(recentButton(), body());
  EXPECT_TRUE(listOpen());

  const std::string other = dir.write("other.tvn", "{}").string();
  st.recentProjects = {show, other};
  EXPECT_EQ(ui::lastProject(st), other);
  open();
  h.click(row(7), body());
  EXPECT_EQ(st.openProjectPath, other);
}

TEST_F(FileMenu, AnEmptyRecentListDisablesTheRecentButton) {
  open();
  h.click(recentButton(), body());
  EXPECT_FALSE(listOpen());
  EXPECT_TRUE(menuOpen());
}

TEST_F(FileMenu, RecentListMarksMissingFilesOpensAndRemovesEntries) {
  TempFolder dir;
  const std::string here = dir.write("here.tvn", "{}").string();
  const std::string gone = (dir.path / "gone.tvn").string();
  st.recentProjects = {here, gone};
  open();
  h.click(recentButton(), body());
  ASSERT_TRUE(listOpen());
  h.frame(body());

  // Only the missing row draws its second line in the warning colour, with its name struck through.
  const ImU32 warn = kit::colour(kit::tokens.warn);
  const float rh = rowHeight(), top0 = recentRow(0).y - rh / 2;
  EXPECT_FALSE(mwtest::drewColourIn(warn, ImVec2(listLeft(), top0), ImVec2(listLeft() + 360, top0 + rh)));
  EXPECT_TRUE(mwtest::drewColourIn(warn, ImVec2(listLeft(), top0 + rh), ImVec2(listLeft() + 360, top0 + 2 * rh)));
  const float strike = top0 + rh + 6 + 0.55f * kit::fonts().interSemiBold13->FontSize;
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.textFaint), ImVec2(listLeft() + 10, strike - 2),
                                   ImVec2(listLeft() + 14, strike + 2)));


  // Removing keeps the list open; the frame loop drops the entry afterwards.
  // The first click on the list acts (the list takes the focus as the mouse reaches it).
  h.click(removeButton(1), body());
  EXPECT_EQ(st.removeRecentPath, gone);
  EXPECT_TRUE(listOpen());

  // Opening a missing entry still asks for it (the frame loop answers "Project not found"); the list
  // closes and the menu stays.
  h.click(recentRow(1), body());
  EXPECT_EQ(st.openProjectPath, gone);
  EXPECT_FALSE(listOpen());
  EXPECT_TRUE(menuOpen());
}

TEST_F(FileMenu, RecentListGoesLeftOfAMenuNearTheRightEdge) {
  TempFolder dir;
  st.recentProjects = {dir.write("a.tvn", "{}").string()};
  at = ImVec2(1600 - 300, 50);
  open();
  h.click(recentButton(), body());
  ASSERT_TRUE(listOpen());
  h.frame(body());
  // The list is the innermost open popup.
  ImGuiWindow* list = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
  ASSERT_NE(list, nullptr);
  EXPECT_NEAR(list->Pos.x, at.x - 4 - 360, 0.5f);
}

TEST_F(FileMenu, AnyRecentPathDrawsAndLongPathsAreShortenedFromTheLeft) {
  TempFolder dir;
  const std::string longName = dir.write(std::string(200, 'x') + ".tvn", "{}").string();
  st.recentProjects = {longName, std::string("/tmp/\xff\xfe\xc3(bad\x80name.tvn"), std::string(4000, '/'), "", "a"};
  open();
  h.click(recentButton(), body());
  ASSERT_TRUE(listOpen());
  h.mouseAt(recentRow(1));
  h.frames(3, body());  // hovered rows show the tooltip with the raw path too

  ImFont* f = kit::fonts().interRegular11;
  const std::string shown = ui::elidePathLeft(f, longName, 200);
  EXPECT_EQ(shown.rfind("\xe2\x80\xa6", 0), 0u);
  EXPECT_EQ(longName.substr(longName.size() - (shown.size() - 3)), shown.substr(3));
  EXPECT_LE(f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, shown.c_str()).x, 200.5f);
  // A path of fewer than 5 bytes is never shortened further, however narrow.
  EXPECT_EQ(ui::elidePathLeft(f, "abcdefgh", 1), "\xe2\x80\xa6" "efgh");
  EXPECT_EQ(ui::elidePathLeft(f, "ab", 1000), "ab");
  // Whole characters go from the front, never half of one.
  const std::string wide = ui::elidePathLeft(f, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 20);
  EXPECT_NE(static_cast<unsigned char>(wide[3]) & 0xc0, 0x80u);
}

}  // namespace
