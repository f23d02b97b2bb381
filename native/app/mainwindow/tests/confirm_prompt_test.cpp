// The confirm prompt in headless frames: opening and closing with the record, Enter, Escape and clicks,
// the destructive look, and its size rules.
#include <gtest/gtest.h>

#include "app/mainwindow/confirm_prompt.h"
#include "app/mainwindow/tests/overlay_frames.h"
#include "app/session/app_state.h"

using namespace tavonel;
using overlaytest::Frames;

namespace {

// Dear ImGui takes a window's identity from "###" onwards, so the title in front of it can differ
// from question to question while this part stays the same. promptWindow() looks for it as a
// substring of the window name.
constexpr const char* kId = "###tavonel-confirm";

// Only fills the record: no popup exists until confirmPrompt runs in a frame. The reset comes
// first because it puts the answer back to -1, so a second question does not start out already
// answered. The order of the buttons matters: index 0 is the one Enter chooses, and it is drawn
// furthest right.
void ask(AppState& app, std::vector<std::string> buttons, std::string title = "Save your changes?") {
  app.prompts.reset();
  app.prompts.title = std::move(title);
  app.prompts.text = "Your show has changes that are not saved yet.";
  app.prompts.buttons = std::move(buttons);
}

// The prompt's window while its popup is open (looked up between frames).
ImGuiWindow* promptWindow() {
  ImGuiContext& g = *GImGui;
  for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
    ImGuiWindow* w = g.OpenPopupStack[i].Window;
    // An entry on the popup stack can have a null window until its popup has been begun, hence the
    // check before the name is read.
    if (w && std::string(w->Name).find(kId) != std::string::npos) return w;
  }
  return nullptr;
}

bool popupOpen() { return promptWindow() != nullptr; }

TEST(ConfirmPrompt, EnterEscapeAndBothAnswerTheRightButton) {
  struct Row {
    const char* what;
    std::vector<std::string> buttons;
    bool enter, keypadEnter, escape;
    // An index into buttons. Escape gives the last one, so 2 with three buttons and 0 with a
    // single one, which is first and last at once.
    int answer;
  } rows[] = {
      {"Enter chooses the first", {"Save", "Don't save", "Cancel"}, true, false, false, 0},
      {"keypad Enter chooses the first", {"Save", "Don't save", "Cancel"}, false, true, false, 0},
      {"Escape chooses the last", {"Save", "Don't save", "Cancel"}, false, false, true, 2},
      {"Escape wins over Enter", {"Save", "Don't save", "Cancel"}, true, false, true, 2},
      {"one button: Escape answers it", {"OK"}, false, false, true, 0},
      {"one button: Enter answers it", {"OK"}, true, false, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row gets a new context and state, so no key press or open popup carries over to the
    // next row.
    Frames ui;
    AppState app;
    ask(app, r.buttons);
    ui.frames(2, [&] { confirmPrompt(app); });
    ASSERT_TRUE(popupOpen());
    EXPECT_EQ(app.prompts.answer, -1) << "nothing pressed yet";
    if (r.enter) Frames::pressNamed(ImGuiKey_Enter);
    if (r.keypadEnter) Frames::pressNamed(ImGuiKey_KeyPadEnter);
    if (r.escape) Frames::pressNamed(ImGuiKey_Escape);
    // One frame has to do it all: read the key, store the answer and close the popup.
    ui.frame([&] { confirmPrompt(app); });
    EXPECT_EQ(app.prompts.answer, r.answer);
    EXPECT_FALSE(popupOpen()) << "the popup closes in the frame of the answer";
    // An answered record draws nothing more, and the next question opens again.
    ui.frame([&] { confirmPrompt(app); });
    EXPECT_FALSE(popupOpen());
    ask(app, {"Remove input", "Cancel"}, "Remove input?");
    ui.frame([&] { confirmPrompt(app); });
    EXPECT_TRUE(popupOpen());
  }
}

TEST(ConfirmPrompt, AClickOnAButtonAnswersItsIndexAndAResetRecordClosesThePopup) {
  Frames ui;
  AppState app;
  ask(app, {"Save", "Don't save", "Cancel"});
  ui.frames(2, [&] { confirmPrompt(app); });
  ImGuiWindow* w = promptWindow();
  // Stops the test here if no popup opened, since the positions below are read through this
  // pointer.
  ASSERT_NE(w, nullptr);
  // Buttons run from the right: "Save" ends 24 units from the right edge, "Don't save" left of it.
  const PromptLayout l = promptLayout(app.prompts);
  // 16 units of space under the header, then half of the 32-unit button height.
  const float y = w->Pos.y + l.header + 16 + 16;
  // Steps left from the prompt's right edge over the 24 margin, the first button and the 8 gap.
  // With a 460 wide prompt and a 104 wide first button that is 324 from the left edge.
  const float dontSaveRight = w->Pos.x + l.width - 24 - l.buttonWidths[0] - 8;
  ui.click(ImVec2(dontSaveRight - 10, y), [&] { confirmPrompt(app); });
  EXPECT_EQ(app.prompts.answer, 1);
  EXPECT_FALSE(popupOpen());

  ask(app, {"OK"}, "Update required");
  ui.frames(2, [&] { confirmPrompt(app); });
  ASSERT_TRUE(popupOpen());
  app.prompts.reset();  // the requester took its question back
  ui.frame([&] { confirmPrompt(app); });
  EXPECT_FALSE(popupOpen());
  // A question taken back closes without counting as a press, so no button index is stored.
  EXPECT_EQ(app.prompts.answer, -1);
}

TEST(ConfirmPrompt, TheFirstButtonOfARemovingQuestionIsRedAndOthersUseThePrimaryColour) {
  struct Row {
    std::vector<std::string> buttons;
    // Follows the first label alone: "Remove input" in second place leaves the question an
    // ordinary one.
    bool destructive;
  } rows[] = {
      {{"Remove input", "Cancel"}, true},
      {{"Delete graphic", "Cancel"}, true},
      {{"Discard changes", "Cancel"}, true},
      {{"Cancel", "Remove input"}, false},
      {{"Save", "Don't save", "Cancel"}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.buttons.front());
    Frames ui;
    AppState app;
    ask(app, r.buttons);
    EXPECT_EQ(isDestructivePrompt(app.prompts), r.destructive);
    ui.frames(2, [&] { confirmPrompt(app); });
    ImGuiWindow* w = promptWindow();
    ASSERT_NE(w, nullptr);
    const PromptLayout l = promptLayout(app.prompts);
    const ImVec2 first(w->Pos.x + l.width - 24 - l.buttonWidths[0], w->Pos.y + l.header + 16);
    const ImVec2 firstEnd(w->Pos.x + l.width - 24, first.y + 32);
    const ImU32 red = ui::kit::colour(ui::kit::tokens.pgm), primary = ui::kit::colour(ui::kit::tokens.primary);
    // Both colours are checked, so a button painted in the wrong one fails as well as one missing
    // the right one.
    EXPECT_EQ(overlaytest::drewColourIn(red, first, firstEnd), r.destructive);
    EXPECT_EQ(overlaytest::drewColourIn(primary, first, firstEnd), !r.destructive);
    // The badge: the red disc for a destructive question, the yellow triangle otherwise.
    const ImVec2 badge(w->Pos.x + 24 + 25, w->Pos.y + 14 + 25);
    EXPECT_EQ(overlaytest::drewColourIn(promptColour(0xff453a), badge, ImVec2(badge.x + 20, badge.y + 20)),
              r.destructive);
    EXPECT_EQ(overlaytest::drewColourIn(promptColour(0xffd60a), badge, ImVec2(badge.x + 20, badge.y + 20)),
              !r.destructive);
    // Without the program's logo the tile is not left empty: a drawn mark sits in it.
    const ImVec2 tile(w->Pos.x + 24, w->Pos.y + 14);
    // The area searched ends 25 units in, exactly where the badge begins, so the badge's own
    // drawing cannot satisfy this check.
    EXPECT_TRUE(overlaytest::drewColourIn(ui::kit::colour(ui::kit::tokens.textDim), tile,
                                          ImVec2(tile.x + 25, tile.y + 25)));
  }
}

TEST(ConfirmPrompt, ItIsAtLeast460WideLongButtonRowsWidenItAndLongTextsWrap) {
  Frames ui;
  AppState app;
  ask(app, {"Save", "Cancel"});
  const PromptLayout small = promptLayout(app.prompts);
  EXPECT_FLOAT_EQ(small.width, 460);
  // Leaves 356 units for the text at the smallest width.
  EXPECT_FLOAT_EQ(small.textWidth, 460 - 24 - 24 - 40 - 16);
  EXPECT_FLOAT_EQ(small.buttonWidths[1], 104) << "short labels get the smallest button";
  EXPECT_FLOAT_EQ(small.height, small.header + 16 + 32 + 16 + 1);

  ask(app, {"Record with graphics and captions", "Clean recording without any graphics", "Not now, maybe later"});
  const PromptLayout wide = promptLayout(app.prompts);
  EXPECT_GT(wide.width, 460);
  // Three buttons have two gaps of 8 between them and a margin of 24 on each side, so the width is
  // their sum plus 64. That formula only shows once it exceeds 460, which is why the labels are
  // this long.
  EXPECT_NEAR(wide.width, wide.buttonWidths[0] + wide.buttonWidths[1] + wide.buttonWidths[2] + 2 * 8 + 2 * 24, 0.01);

  ask(app, {"OK"}, std::string(12, ' ') + "A title long enough that it cannot possibly fit on one line of the prompt");
  // Spaces at 100, 200 and 300 split the text into runs of about 100 letters, giving the wrapping
  // places to break.
  app.prompts.text = std::string(400, 'x').replace(100, 1, " ").replace(200, 1, " ").replace(300, 1, " ");
  const PromptLayout tall = promptLayout(app.prompts);
  EXPECT_FLOAT_EQ(tall.width, 460) << "long texts wrap instead of widening";
  EXPECT_GT(tall.titleBlock, 24);
  EXPECT_GT(tall.header, small.header);

  // Opened centred on the main viewport with the computed size; no title gives the window "Tavonel".
  ask(app, {"OK"}, "");
  ui.frames(2, [&] { confirmPrompt(app); });
  ImGuiWindow* w = promptWindow();
  ASSERT_NE(w, nullptr);
  const PromptLayout l = promptLayout(app.prompts);
  // A prompt 460 wide has its left edge at 410, which puts its middle at 640. The tolerance of 1
  // allows for window positions being cut to whole pixels.
  EXPECT_NEAR(w->Pos.x + l.width / 2, 640, 1);
  EXPECT_NEAR(w->Pos.y + l.height / 2, 400, 1);
  // rfind from position 0 can only match at the very start, so this is a "begins with" test.
  EXPECT_EQ(std::string(w->Name).rfind("Tavonel###", 0), 0u) << w->Name;
}

}  // namespace
