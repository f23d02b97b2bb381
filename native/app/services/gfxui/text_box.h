#pragma once
// The graphics editor's own text entry: a box that wraps its UTF-8 text softly at word boundaries,
// grows between minLines and maxLines and then scrolls, and edits the caller's text in place with
// every keystroke (no commit step). Caret, anchor and selection always sit on character starts.
//
//   textBox (focus, id, text, width, multiline, minLines, maxLines)   true when the text changed this call
//
// Editing: click (Shift+click extends), drag to select, typing replaces the selection, Backspace and
// Delete by whole characters, Left/Right, Up/Down to the nearest x on the next visual line, Home/End
// (Ctrl: the text's ends), Ctrl+A/C/X/V. Paste drops carriage returns; a one-line box turns line feeds
// into spaces. Enter adds a line feed in a multi-line box and ends editing in a one-line box; Escape
// or a click outside ends editing. Only one box of those sharing a focus is edited at a time.
//
// Interface thread only, inside an ImGui frame.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

namespace tavonel::ui {

struct TextBoxFocus;
bool textBox(TextBoxFocus& focus, const char* id, std::string* text, float width, bool multiline, int minLines,
             int maxLines);

// The visual lines of a text as [start, end) byte ranges, wrapped at `wrapWidth` pixels in the font at
// its own size: a line feed starts a new line (and belongs to none), every line holds at least one
// character, and the spaces a wrap breaks at start no line.
std::vector<std::pair<size_t, size_t>> textBoxLines(ImFont* font, std::string_view text, float wrapWidth);

// What the edited box keeps across frames, kept by the page its boxes are on.
struct TextBoxFocus {
  ImGuiID activeId = 0;
  size_t caret = 0, anchor = 0;
  float scrollY = 0;
  double lastMoveTime = 0;
  bool dragging = false;
};

}  // namespace tavonel::ui
