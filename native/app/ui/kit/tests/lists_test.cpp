// Kit text, cards, list rows, side tabs, segmented controls and the design-system page, headless.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/ui/kit/design_system.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/tests/imgui_harness.h"

using namespace tavonel::ui::kit;
using kittest::drewColourIn;
using kittest::Harness;

namespace {

// Measures unwrapped at the font's own size and keeps fractions, so the tests can compare to a
// hundredth of a unit. Fonts come from the harness's context, so a Harness has to be alive first.
float width(ImFont* f, const char* text) { return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text).x; }

// The x extent of the vertices drawn in a colour.
std::pair<float, float> extentOf(ImU32 col) {
  // With no vertex of that colour the pair stays {1e9, -1e9}, so hi - lo is hugely negative and a
  // width check fails rather than passing on nothing.
  float lo = 1e9f, hi = -1e9f;
  for (const kittest::Vertex& v : kittest::drawnVertices()) {
    // The match covers the packed alpha too, so the same RGB at another opacity is not counted.
    if (v.col != col) continue;
    lo = std::min(lo, v.pos.x);
    hi = std::max(hi, v.pos.x);
  }
  return {lo, hi};
}

}  // namespace

TEST(Text, TitlesAndParagraphsShowTheVisiblePartAndWrapWhereAsked) {
  Harness h;
  ImVec2 size;
  h.frame([&] {
    // ImGui takes "##fx" as part of the identifier only; the item must be as wide as "Add" alone.
    title("Add##fx");
    size = ImGui::GetItemRectSize();
  });
  EXPECT_NEAR(size.x, width(fonts().interSemiBold16, "Add"), 1.0);  // ImGui rounds item widths up
  const char* longText = "Spacing: 4 between small things, 8 between controls, 12 inside components, 16 panel padding.";
  h.frame([&] {
    lead(longText, 200);
    size = ImGui::GetItemRectSize();
  });
  EXPECT_LE(size.x, 200);
  // More than two font heights shows that the text really wrapped at 200; the hint below has the
  // same text but must stay on one line, however wide.
  EXPECT_GT(size.y, fonts().interRegular13->FontSize * 2);
  h.frame([&] {
    hint(longText);
    size = ImGui::GetItemRectSize();
  });
  EXPECT_GT(size.x, 200);
  EXPECT_FLOAT_EQ(size.y, fonts().interRegular12->FontSize);
}

// Words fill a line while it fits; a word wider than the width stands alone rather than being lost or
// pulling the next word onto its line.
TEST(Text, WordLinesFillEachLineAndKeepAnOverlongWordWhole) {
  Harness h;
  ImFont* f = fonts().interRegular12;
  // The limit is exactly the width of "one two", so this also pins the boundary: a line that just
  // fits is kept together.
  const float w = width(f, "one two");
  EXPECT_EQ(wordLines(f, "one two three", w), (std::vector<std::string>{"one two", "three"}));
  // Here "a" and "b" would fit on one line together, but the long word between them takes its own
  // line and their order is kept.
  EXPECT_EQ(wordLines(f, "a extraordinarily b", width(f, "a b")),
            (std::vector<std::string>{"a", "extraordinarily", "b"}));
  EXPECT_EQ(wordLines(f, "one", 1), std::vector<std::string>{"one"});
  EXPECT_TRUE(wordLines(f, "", w).empty());
}

TEST(Text, SectionLabelsAndBadgesSpaceTheirCapitals) {
  Harness h;
  ImVec2 start, next, size;
  ImFont* f = fonts().interSemiBold11;
  h.frame([&] {
    start = ImGui::GetCursorScreenPos();
    sectionLabel("Sources");
    size = ImGui::GetItemRectSize();
    next = ImGui::GetCursorScreenPos();
  });
  float letters = 0;
  for (char c : std::string("SOURCES")) {
    // Measuring needs a terminated string, so each capital gets its own. The gap of 0.66 follows
    // the last letter too: seven letters give 7 * 0.66 = 4.62 units on top of the glyphs.
    char one[2] = {c, 0};
    letters += width(f, one) + 0.66f;
  }
  EXPECT_NEAR(size.x, letters, 0.01);
  // The label moves the cursor by 8 units above the text, the font height, and 10 below.
  EXPECT_NEAR(next.y - start.y, 8 + f->FontSize + 10, 1.0);

  h.frame([&] {
    badge("On air", OnAir, true);
    size = ImGui::GetItemRectSize();
  });
  EXPECT_FLOAT_EQ(size.y, 20);
  // The first 12 is the padding of both sides together and the second the room for the dot; a
  // badge without a dot lacks it. The space counts as a character, so "ON AIR" adds 6 * 0.44 =
  // 2.64 units.
  EXPECT_NEAR(size.x, 12 + width(f, "ON AIR") + 12 + 0.44f * 6, 0.01);
  EXPECT_TRUE(drewColourIn(colour(0x143524), ImVec2(0, 0), ImVec2(400, 400)));
  EXPECT_TRUE(drewColourIn(colour(tokens.live), ImVec2(0, 0), ImVec2(400, 400)));
  h.frame([&] {
    badge("Info", Information, true);
    size = ImGui::GetItemRectSize();
  });
  EXPECT_NEAR(size.x, 12 + width(f, "INFO") + 12 + 0.44f * 4, 0.01);
  EXPECT_TRUE(drewColourIn(colour(tokens.panel2), ImVec2(0, 0), ImVec2(400, 400)));  // neutral fill
  EXPECT_TRUE(drewColourIn(colour(tokens.info), ImVec2(0, 0), ImVec2(400, 400)));    // but an info dot
}

TEST(Cards, FitTheirContentFromTheSecondFrame) {
  Harness h;
  ImVec2 size;
  auto body = [&] {
    // The card is given a width but no height; its height follows from what was laid out inside
    // it, which is known only once a frame has ended. Hence the two frames below.
    beginCard("##c", 300);
    ImGui::Dummy(ImVec2(100, 50));
    endCard();
    size = ImGui::GetItemRectSize();
  };
  h.frames(2, body);
  EXPECT_FLOAT_EQ(size.x, 300);
  // Padding of 16 above and below the 50-unit dummy gives 82.
  EXPECT_FLOAT_EQ(size.y, 16 + 50 + 16);
  EXPECT_TRUE(drewColourIn(colour(tokens.panel), ImVec2(0, 0), ImVec2(400, 400)));

  float before = 0;
  // A single frame is enough here: the callout's height must already be right the first time it is
  // drawn.
  h.frame([&] {
    callout("A callout is a tinted note, not another bordered card.", 300);  // wraps at 268
    size = ImGui::GetItemRectSize();
    before = size.y;
  });
  EXPECT_FLOAT_EQ(size.x, 300);
  ImFont* f = fonts().interRegular13;
  const char* text = "A callout is a tinted note, not another bordered card.";
  // The text wraps at 300 - 32 = 268, and the vertical padding is 24 in total.
  EXPECT_FLOAT_EQ(before, f->CalcTextSizeA(f->FontSize, FLT_MAX, 300 - 32, text).y + 24);
}

TEST(Lists, RowsSelectAndMeasureTheirLines) {
  Harness h;
  int selected = 0;
  ImVec2 rows[2][2];
  auto body = [&] {
    bool any = false;
    const char* subs[2] = {"UDP MPEG-TS", nullptr};
    for (int i = 0; i < 2; ++i) {
      // Both rows use the label "##row"; the pushed index is what gives them separate identifiers,
      // without which a click could not be told apart.
      ImGui::PushID(i);
      if (listRow("##row", i ? "YouTube" : "Test", subs[i], i ? Neutral : OnAir, selected == i, 300)) {
        selected = i;
        any = true;
      }
      // The corners are read straight after the row, while it is still ImGui's last item.
      rows[i][0] = ImGui::GetItemRectMin();
      rows[i][1] = ImGui::GetItemRectMax();
      ImGui::PopID();
    }
    return any;
  };
  h.frame([&] { body(); });
  float title = fonts().interSemiBold13->FontSize, sub = fonts().interRegular11->FontSize;
  EXPECT_FLOAT_EQ(rows[0][1].y - rows[0][0].y, 20 + title + 2 + sub);
  // A null subtitle drops both its line and the gap of 2, so this row is shorter than the first.
  EXPECT_FLOAT_EQ(rows[1][1].y - rows[1][0].y, 20 + title);
  // The chosen row is marked in the primary colour within its leftmost 2 units.
  EXPECT_TRUE(drewColourIn(colour(tokens.primary), rows[0][0], ImVec2(rows[0][0].x + 2, rows[0][1].y)));
  ImVec2 second((rows[1][0].x + rows[1][1].x) / 2, (rows[1][0].y + rows[1][1].y) / 2);
  // Of the three frames of a click (hover, press, release) exactly one may report the selection.
  EXPECT_EQ(h.click(second, body), 1);
  EXPECT_EQ(selected, 1);
}

TEST(Lists, SideTabsAndSegmentsChangeOnlyToAnotherChoice) {
  Harness h;
  const std::vector<std::string> choices = {"Destinations", "Video", "Audio"};
  int side = 1;
  ImVec2 start;
  auto sideBody = [&] {
    start = ImGui::GetCursorScreenPos();
    return sideTabs("##side", choices, &side, 220);
  };
  // This frame only records where the tabs start; the click positions below are worked out from it
  // before click() draws anything.
  h.frame([&] { sideBody(); });
  // Tabs are 34 units apart, so 34 + 16 = 50 falls near the middle of the second one, index 1. The
  // click lands but must report no change.
  EXPECT_EQ(h.click(ImVec2(start.x + 50, start.y + 34 + 16), sideBody), 0);  // the chosen one again
  EXPECT_EQ(side, 1);
  EXPECT_EQ(h.click(ImVec2(start.x + 50, start.y + 2 * 34 + 16), sideBody), 1);
  EXPECT_EQ(side, 2);

  // A segmented control 40 units wider than natural spreads the extra in proportion.
  ImFont* f = fonts().interMedium13;
  std::vector<float> natural;
  // Starts with the two gaps of 2 between three segments; the loop adds each label's width plus 24
  // of padding.
  float total = 2 * 2;
  for (const std::string& c : choices) {
    natural.push_back(width(f, c.c_str()) + 24);
    total += natural.back();
  }
  int seg = 1;
  ImVec2 size;
  auto segBody = [&](float w) {
    h.frame([&] {
      start = ImGui::GetCursorScreenPos();
      segmented("##seg", choices, &seg, w);
      size = ImGui::GetItemRectSize();
    });
  };
  // Parks the pointer outside the display so that no segment is hovered while colours are
  // measured.
  Harness::mouseAt(ImVec2(-100, -100));
  segBody(0);
  // Width 0 asks for the natural size: the segments and gaps plus 2 units of inset at either end.
  EXPECT_NEAR(size.x, total + 4, 0.01);
  EXPECT_FLOAT_EQ(size.y, 32);
  float wide = total + 4 + 40;
  segBody(wide);
  EXPECT_NEAR(size.x, wide, 0.01);
  // Insets (4) and gaps (4) keep their size; only the segments stretch. If their natural widths
  // sum to 200, the 40 extra units give k = 240 / 200 = 1.2, and the narrow case below, 30 units
  // short, gives 170 / 200 = 0.85.
  float k = (wide - 4 - 4) / (total - 4);
  // The raise colour fills only the chosen segment, so its extent is that segment's left and right
  // edge.
  auto [lo, hi] = extentOf(colour(tokens.raise));
  EXPECT_NEAR(lo - start.x, 2 + natural[0] * k + 2, 0.01);
  EXPECT_NEAR(hi - lo, natural[1] * k, 0.01);
  float narrow = total + 4 - 30;
  segBody(narrow);
  k = (narrow - 4 - 4) / (total - 4);
  auto [lo2, hi2] = extentOf(colour(tokens.raise));
  EXPECT_NEAR(hi2 - lo2, natural[1] * k, 0.01);
  // Clicking the chosen segment again changes nothing; another one changes the index.
  int changes = 0;
  auto clickBody = [&] {
    start = ImGui::GetCursorScreenPos();
    return segmented("##seg", choices, &seg, 0);
  };
  // Skips the inset, the first segment and the gap, then goes 10 units into the second segment, at
  // half the height of 32.
  changes = h.click(ImVec2(start.x + 2 + natural[0] + 2 + 10, start.y + 16), clickBody);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(seg, 1);
  changes = h.click(ImVec2(start.x + 10, start.y + 16), clickBody);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(seg, 0);
  // An index outside the choices shows no chosen segment.
  seg = 7;
  // The last click left the pointer over the first segment, so it is moved away again before the
  // colours are checked.
  Harness::mouseAt(ImVec2(-100, -100));
  segBody(0);
  EXPECT_FALSE(drewColourIn(colour(tokens.raise), ImVec2(0, 0), ImVec2(2000, 2000)));
}

TEST(DesignSystemPage, LaysOutForWideAndNarrowBodies) {
  Harness h;
  auto wide = tavonel::ui::designSystemLayout(1160);
  // 1160 less two margins of 64 leaves 1032, and six tiles of 162 with five gaps of 12 fill that
  // exactly: 972 + 60.
  EXPECT_FLOAT_EQ(wide.contentWidth, 1032);
  EXPECT_FLOAT_EQ(wide.margin, 64);
  EXPECT_EQ(wide.columns, 6);
  EXPECT_FLOAT_EQ(wide.tileWidth, 162);
  auto narrow = tavonel::ui::designSystemLayout(300);
  EXPECT_FLOAT_EQ(narrow.contentWidth, 300);
  EXPECT_FLOAT_EQ(narrow.margin, 0);
  EXPECT_EQ(narrow.columns, 1);
  EXPECT_FLOAT_EQ(narrow.tileWidth, 300);
}

TEST(DesignSystemPage, DrawsInBothThemesAndKeepsTheChosenRow) {
  // The theme is shared by the whole process. This test ends in the light one, and the harness's
  // destructor puts the dark one back for the tests that follow.
  Harness h(ImVec2(1160, 3000));
  auto page = [&] { tavonel::ui::drawDesignSystem(ImGui::GetContentRegionAvail().x); };
  h.frames(2, page);
  ImGuiWindow* lists = nullptr;
  for (ImGuiWindow* w : GImGui->Windows) {
    // ImGui builds a child window's name from its parent's name, its label and an id, so the list
    // is found by a part of the name.
    if (std::string(w->Name).find("##lists") != std::string::npos) lists = w;
  }
  ASSERT_NE(lists, nullptr);
  float first = 20 + fonts().interSemiBold13->FontSize + 2 + fonts().interRegular11->FontSize;
  // Goes past the inset of 4 and the whole first row, then 10 units into the second.
  ImVec2 youtube(lists->Pos.x + 100, lists->Pos.y + 4 + first + 10);
  h.click(youtube, [&] {
    page();
    return false;
  });
  EXPECT_EQ(tavonel::ui::designSystemDemo().selectedRow, 1);
  // The theme switch is a later phase: clicking it changes nothing.
  EXPECT_EQ(tavonel::ui::designSystemDemo().themeChoice, 0);

  // In the light theme the swatch bands show the light values.
  applyTheme(true, kDefaultAccent);
  h.frames(2, page);
  EXPECT_TRUE(drewColourIn(colour(0x108b75), ImVec2(0, 0), ImVec2(1160, 3000)));
  EXPECT_TRUE(drewColourIn(colour(0xd4373d), ImVec2(0, 0), ImVec2(1160, 3000)));
  // Packed directly, since colour() would pass the value through the light theme's mapping first.
  EXPECT_FALSE(drewColourIn(IM_COL32(0x13, 0xa5, 0x8b, 0xff), ImVec2(0, 0), ImVec2(1160, 3000)));
  EXPECT_EQ(tavonel::ui::designSystemDemo().selectedRow, 1);
}

TEST(DesignSystemPage, OpensInAWindowOfItsOwnUntilClosed) {
  Harness h(ImVec2(1400, 1000));
  bool open = true;
  // The harness has "test" open around the body and ends it afterwards. The body therefore closes
  // it, draws the page as a top-level window, and opens it again so that Begin and End stay
  // paired.
  h.frames(2, [&] {
    ImGui::End();  // the harness's own window stays out of the way
    tavonel::ui::drawDesignSystemWindow(&open);
    ImGui::Begin("test");
  });
  // Only the part from "###" on makes up the window's identifier, so the visible title could
  // change without losing the window.
  ImGuiWindow* page = ImGui::FindWindowByName("Design system \xe2\x80\x94 Tavonel###design-system");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->Active);
  EXPECT_FLOAT_EQ(page->Size.x, 1160);
  EXPECT_FLOAT_EQ(page->Size.y, 900);
  open = false;
  // A window that is not submitted in a frame becomes inactive, but ImGui keeps the object, so
  // `page` can still be read.
  h.frame([&] {
    ImGui::End();
    tavonel::ui::drawDesignSystemWindow(&open);
    ImGui::Begin("test");
  });
  EXPECT_FALSE(page->Active);
}

TEST(Text, LettersOfSeveralBytesStayWhole) {
  Harness h;
  ImFont* f = fonts().interSemiBold11;
  ImVec2 size;
  h.frame([&] {
    badge("\xc3\xa9t\xc3\xa9", Neutral);  // "été": only ASCII letters change case
    size = ImGui::GetItemRectSize();
  });
  // "é" takes two bytes, so the string has five bytes but three letters. The gaps add 3 * 0.44 =
  // 1.32 units; counting bytes would give 2.2.
  EXPECT_NEAR(size.x, 12 + width(f, "\xc3\xa9T\xc3\xa9") + 0.44f * 3, 0.01);
  h.frame([&] {
    sectionLabel("\xc3\xa9t\xc3\xa9");
    size = ImGui::GetItemRectSize();
  });
  float letters = width(f, "\xc3\xa9") * 2 + width(f, "T") + 3 * 0.66f;
  EXPECT_NEAR(size.x, letters, 0.01);
  // The painter the pages share: each letter drawn whole, one glyph each, the gap after every letter.
  h.frame([&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The list already holds the window's own vertices, so only the growth is compared: three
    // glyphs of four corners each make 12.
    const int before = dl->VtxBuffer.Size;
    const float end = spacedText(dl, f, f->FontSize, ImVec2(10, 20), colour(0xffffff), "\xc3\xa9T\xc3\xa9", 2);
    EXPECT_NEAR(end, 10 + width(f, "\xc3\xa9") * 2 + width(f, "T") + 3 * 2, 0.01);
    EXPECT_EQ(dl->VtxBuffer.Size - before, 3 * 4);
    // A null draw list only measures, and must return the same end position as drawing did.
    EXPECT_NEAR(spacedText(nullptr, f, f->FontSize, ImVec2(10, 20), 0, "\xc3\xa9T\xc3\xa9", 2), end, 0.001);
    EXPECT_EQ(dl->VtxBuffer.Size - before, 3 * 4);  // measuring draws nothing
  });
}

TEST(DesignSystemPage, OpensOnTheTestAidUntilClosed) {
  ::setenv("TAVONEL_OPEN_WINDOW", "design-system", 1);
  Harness h(ImVec2(1400, 1000));
  // Magenta replaces the colour the harness's theme had set, so the background check below passes
  // only if opening the page applies the theme itself.
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(1, 0, 1, 1);
  auto body = [&] {
    ImGui::End();
    tavonel::ui::drawDesignSystemOnRequest();
    ImGui::Begin("test");
  };
  h.frames(2, body);
  ImGuiWindow* page = ImGui::FindWindowByName("Design system \xe2\x80\x94 Tavonel###design-system");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->Active);
  EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_WindowBg), colour(tokens.bg));  // the theme's colours, not ImGui's
  // The close box ends it for good.
  ImVec2 close(page->Pos.x + page->Size.x - ImGui::GetStyle().FramePadding.x - 6,
               page->Pos.y + ImGui::GetFrameHeight() / 2);
  h.click(close, [&] {
    body();
    return false;
  });
  // The variable is still set during these frames, so they show that the request does not reopen a
  // window once closed.
  h.frames(2, body);
  EXPECT_FALSE(page->Active);
  ::unsetenv("TAVONEL_OPEN_WINDOW");
}
