#include <gtest/gtest.h>

#include <string>

#include "app/services/gfxui/gfxui.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::ui;

// SDL scancodes, as the window fills io.KeysDown.
constexpr int kA = 4, kC = 6, kV = 25, kX = 27, kBackspace = 42, kEnter = 40, kEscape = 41, kLeft = 80,
              kRight = 79, kUp = 82, kDown = 81, kHome = 74, kEnd = 77;

struct Box {
  mwtest::Harness h;
  std::string text;
  bool multiline = false;
  float width = 300;
  bool changed = false;
  static constexpr float kX0 = 100, kY0 = 100;
  TextBoxFocus edited;

  void draw() {
    mwtest::inWindow("w", [&] {
      ImGui::SetCursorScreenPos(ImVec2(kX0, kY0));
      changed |= textBox(edited, "##t", &text, width, multiline, multiline ? 3 : 1, 8);
    });
  }
  void frame() { h.frame([&] { draw(); }); }
  // Holding `start`, on one line or several, drawn once and focused.
  void open(std::string start = "", bool lines = false) {
    text = std::move(start);
    multiline = lines;
    frame();
    focus();
  }
  void click(ImVec2 at) { h.click(at, [&] { draw(); }); }
  void press(int key, bool ctrl = false, bool shift = false) {
    h.key(key, ctrl, shift);
    frame();
    frame();
  }
  void type(const char* utf8) {
    mwtest::Harness::type(utf8);
    frame();
  }
  // A point on line `line` of the box, x pixels from the text's start.
  ImVec2 at(float x, int line = 0) const {
    const float lineH = std::round(tavonel::ui::kit::fontPx(tavonel::ui::kit::fonts().interRegular13) * 1.35f);
    return ImVec2(kX0 + 10 + x, kY0 + 7 + lineH * (static_cast<float>(line) + 0.5f));
  }
  void focus() { click(at(0)); }
  void paste(const char* clip) {
    ImGui::SetClipboardText(clip);
    press(kV, true);
  }
};

TEST(TextBox, TypesUtf8AndBackspaceRemovesWholeCharacters) {
  Box b;
  b.open();
  ASSERT_NE(b.edited.activeId, 0u);
  b.type("Caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(b.text, "Caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_TRUE(b.changed);
  b.press(kBackspace);
  EXPECT_EQ(b.text, "Caf\xc3\xa9 ");
  b.press(kBackspace);
  b.press(kBackspace);
  EXPECT_EQ(b.text, "Caf");
  b.press(kLeft);
  b.press(kLeft);
  b.type("\xc3\xb1");
  EXPECT_EQ(b.text, "C\xc3\xb1" "af");
  // Control characters never land in the text.
  b.type("\t\x7f");
  EXPECT_EQ(b.text, "C\xc3\xb1" "af");
}

TEST(TextBox, SelectsWithShiftDragAndCtrlAThenCopiesCutsAndPastes) {
  Box b;
  b.open("hello world");
  b.press(kA, true);
  EXPECT_EQ(b.edited.anchor, 0u);
  EXPECT_EQ(b.edited.caret, b.text.size());
  b.press(kC, true);
  EXPECT_STREQ(ImGui::GetClipboardText(), "hello world");

  // Shift+Right twice from the start selects "he"; cut takes it out.
  b.press(kHome, true);
  b.press(kRight, false, true);
  b.press(kRight, false, true);
  b.press(kX, true);
  EXPECT_STREQ(ImGui::GetClipboardText(), "he");
  EXPECT_EQ(b.text, "llo world");

  // A drag from the start over the whole text selects it; typing replaces the selection.
  b.h.drag(b.at(0), b.at(290), 3, [&] { b.draw(); });
  EXPECT_EQ(std::min(b.edited.caret, b.edited.anchor), 0u);
  EXPECT_EQ(std::max(b.edited.caret, b.edited.anchor), b.text.size());
  b.type("x");
  EXPECT_EQ(b.text, "x");

  // Shift+click extends from the anchor.
  b.text = "abcdef";
  b.press(kHome, true);
  ImGui::GetIO().KeyShift = true;  // held through the click's frames
  b.h.mouseAt(b.at(280));
  b.frame();
  ImGui::GetIO().KeyShift = true;
  b.h.mouseButton(true);
  b.frame();
  b.h.mouseButton(false);
  b.frame();
  EXPECT_EQ(b.edited.anchor, 0u);
  EXPECT_EQ(b.edited.caret, 6u);
}

TEST(TextBox, PasteDropsCarriageReturnsAndKeepsOneLineInASingleLineBox) {
  {
    Box b;
    b.open();
    b.paste("a\r\nb");
    EXPECT_EQ(b.text, "a b");
  }
  {
    Box b;
    b.open("", true);
    b.paste("a\r\nb");
    EXPECT_EQ(b.text, "a\nb");
  }
}

TEST(TextBox, EnterEndsASingleLineBoxAndAddsALineInAMultiLineOne) {
  Box one;
  one.open("abc");
  one.press(kEnter);
  EXPECT_EQ(one.text, "abc");
  EXPECT_EQ(one.edited.activeId, 0u);

  Box multi;
  multi.open("abc", true);
  multi.press(kEnd, true);
  multi.press(kEnter);
  EXPECT_EQ(multi.text, "abc\n");
  EXPECT_EQ(multi.edited.caret, 4u);  // on the empty last line
  multi.press(kEscape);
  EXPECT_EQ(multi.edited.activeId, 0u);
}

TEST(TextBox, UpAndDownKeepTheNearestXAndStopAtTheEnds) {
  Box b;
  b.open("abcdef\nab\nabcdef", true);
  b.press(kHome, true);
  for (int i = 0; i < 5; ++i) b.press(kRight);
  ASSERT_EQ(b.edited.caret, 5u);
  b.press(kUp);  // already on the first line
  EXPECT_EQ(b.edited.caret, 5u);
  b.press(kDown);  // "ab" is shorter: its end is nearest
  EXPECT_EQ(b.edited.caret, 9u);
  b.press(kDown);
  EXPECT_EQ(b.edited.caret, 12u);  // x of "ab" on the last line
  b.press(kDown);
  EXPECT_EQ(b.edited.caret, 12u);
}

TEST(TextBox, WrapsAtWordsAndKeepsAtLeastOneCharacterPerLine) {
  mwtest::Harness h;
  h.frame([&] {
    ImFont* f = tavonel::ui::kit::fonts().interRegular13;
    // Narrower than any character: every character is a line of its own, none split.
    const std::string wide = "\xc3\xa9\xc3\xa9\xe2\x82\xac";
    const auto narrow = textBoxLines(f, wide, 0.5f);
    ASSERT_EQ(narrow.size(), 3u);
    EXPECT_EQ(narrow[0], std::make_pair(size_t(0), size_t(2)));
    EXPECT_EQ(narrow[2], std::make_pair(size_t(4), size_t(7)));
    // A line feed starts a new line and belongs to none; a final one ends with an empty line.
    const auto para = textBoxLines(f, "one\n\ntwo\n", 1000);
    ASSERT_EQ(para.size(), 4u);
    EXPECT_EQ(para[1], std::make_pair(size_t(4), size_t(4)));
    EXPECT_EQ(para[3], std::make_pair(size_t(9), size_t(9)));
    EXPECT_EQ(textBoxLines(f, "", 100).size(), 1u);
    // A wrap at a space: the next line starts after the spaces.
    const std::string words = "alpha beta gamma delta";
    const float w = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "alpha beta ").x;
    const auto wrapped = textBoxLines(f, words, w);
    ASSERT_GE(wrapped.size(), 2u);
    EXPECT_EQ(words.substr(wrapped[1].first, 4), "gamm");
  });
}

TEST(TextBox, AnIdleEmptyBoxShowsItsPlaceholderAndAClickOutsideEndsEditing) {
  Box b;
  b.frame();
  const std::string placeholder = "Type here\xe2\x80\xa6";
  auto drewPlaceholder = [] {
    // The placeholder's glyphs are drawn in the faint text colour.
    return mwtest::drewColourIn(tavonel::ui::kit::colour(tavonel::ui::kit::tokens.textFaint), ImVec2(100, 100),
                                ImVec2(400, 140));
  };
  EXPECT_TRUE(drewPlaceholder());
  b.focus();
  EXPECT_FALSE(drewPlaceholder());
  b.click(ImVec2(800, 600));
  EXPECT_EQ(b.edited.activeId, 0u);
}

}  // namespace
