/*
 * Draws a text box on ImGui and edits a caller-owned UTF-8 string in place. Each frame, textBox
 * splits the string into lines, turns mouse input into a caret position, runs the keyboard and
 * clipboard edits if this box holds the focus, then paints. Lines, caret and anchor are byte
 * offsets into the string, so the lines must be rebuilt after a text change and before they are
 * used again. TextBoxFocus carries the state from one frame to the next, and its activeId names
 * the box that the caret, anchor and scroll belong to.
 */
#include "app/services/gfxui/gfxui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/shell/fonts.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

using kit::tokens;

using kit::units::u;

using Lines = std::vector<std::pair<size_t, size_t>>;

// Pixel width of the bytes from `from` up to `to`; an empty or reversed range measures 0.
float widthOf(ImFont* f, std::string_view text, size_t from, size_t to) {
  if (to <= from) return 0;
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text.data() + from, text.data() + to).x;
}

// The character start of the line nearest to x pixels from its start; the earlier one on a tie.
size_t nearestInLine(ImFont* f, std::string_view text, std::pair<size_t, size_t> line, float x) {
  size_t best = line.first;
  float bestDistance = std::fabs(x);
  // Steps by whole characters, so the caret can't land inside a UTF-8 sequence. The test against
  // line.first ends the walk if nextCharStart can't advance.
  for (size_t i = nextCharStart(text, line.first); i <= line.second && i > line.first; i = nextCharStart(text, i)) {
    const float d = std::fabs(widthOf(f, text, line.first, i) - x);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
    // Leaves here because there is no later character start to step to, and the loop would
    // otherwise depend on nextCharStart moving past the end.
    if (i == text.size()) break;
  }
  return best;
}

size_t lineOf(const Lines& lines, size_t offset) {
  size_t found = 0;
  for (size_t j = 0; j < lines.size(); ++j)
    if (lines[j].first <= offset) found = j;
  return found;
}

bool keyPressed(ImGuiKey key, bool repeat) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat); }

}  // namespace

// Returns half-open byte ranges in rising order, at least one even for empty text, which callers
// rely on when they index the result. "one\n\ntwo\n" gives (0,3), (4,4), (5,8) and (9,9).
Lines textBoxLines(ImFont* font, std::string_view text, float wrapWidth) {
  Lines lines;
  size_t p = 0;
  while (true) {
    size_t paragraphEnd = text.find('\n', p);
    if (paragraphEnd == std::string_view::npos) paragraphEnd = text.size();
    if (paragraphEnd == p) {
      lines.emplace_back(p, p);
    } else {
      size_t n = p;
      while (true) {
        // Scale 1 measures at the font's own size, the same size widthOf and the painter use, so
        // wraps agree with what is drawn.
        const char* w = font->CalcWordWrapPositionA(1.0f, text.data() + n, text.data() + paragraphEnd, wrapWidth);
        size_t end = static_cast<size_t>(w - text.data());
        // When not even one character fits, takes one anyway; without this n would stay put and
        // the loop would never end.
        if (end <= n) end = nextCharStart(text, n);
        end = std::min(end, paragraphEnd);
        lines.emplace_back(n, end);
        if (end >= paragraphEnd) break;
        n = end;
        while (n < paragraphEnd && text[n] == ' ') ++n;
        // Spaces at the end of a paragraph don't open another, empty line.
        if (n >= paragraphEnd) break;
      }
    }
    // A final line feed leaves paragraphEnd one short of the size, so the loop runs once more and
    // adds the empty last line.
    if (paragraphEnd >= text.size()) break;
    p = paragraphEnd + 1;
  }
  return lines;
}

namespace {

// Pixel measures shared by layout, editing and painting. Relayout during an edit must use the same
// wrap as textBox did, or the lines would break elsewhere.
struct BoxMetrics {
  ImFont* font;
  float padX, padY, lineH, wrap;
};

// One frame of typing, deleting, caret moves and the clipboard in the focused box; true when the text changed.
bool editFocused(TextBoxFocus& focus, std::string* text, Lines& lines, const BoxMetrics& m, bool multiline,
                 double now) {
  ImFont* f = m.font;
  const float wrap = m.wrap;
  const ImGuiIO& io = ImGui::GetIO();
  bool changed = false;
  kit::claimKeyboard();
  // The caller may have shortened the string since the last frame, so both offsets are brought
  // back into range before use.
  focus.caret = std::min(focus.caret, text->size());
  focus.anchor = std::min(focus.anchor, text->size());
  size_t& caret = focus.caret;
  size_t& anchor = focus.anchor;
  auto hasSelection = [&] { return caret != anchor; };
  // Removes the selected bytes and puts caret and anchor together at the lower end, whichever way
  // the selection was made.
  auto deleteSelection = [&] {
    const size_t a = std::min(caret, anchor), b = std::max(caret, anchor);
    text->erase(a, b - a);
    caret = anchor = a;
    changed = true;
  };
  // Replaces the selection, if there is one. With bytes 1 to 4 of "hello" selected, inserting "x"
  // gives "hxo" and the caret at 2.
  auto insert = [&](const std::string& bytes) {
    if (hasSelection()) deleteSelection();
    text->insert(caret, bytes);
    caret = anchor = caret + bytes.size();
    changed = true;
  };
  auto relayout = [&] { lines = textBoxLines(f, *text, wrap); };
  // Without Shift the anchor follows the caret and the selection closes; with Shift it stays and
  // the selection stretches. The new time restarts the blink, so a moved caret is visible at once.
  auto moved = [&](size_t to) {
    caret = std::min(to, text->size());
    if (!io.KeyShift) anchor = caret;
    focus.lastMoveTime = now;
  };

  // Typed characters, taken from the queue so no other widget sees them.
  ImGuiIO& wio = ImGui::GetIO();
  std::string typed;
  for (ImWchar c : wio.InputQueueCharacters) {
    if (c < 32 || c == 127) continue;
    char buf[5] = {};
    typed += ImTextCharToUtf8(buf, c);
  }
  wio.InputQueueCharacters.resize(0);
  if (!typed.empty()) insert(typed);

  if (keyPressed(ImGuiKey_Backspace, true)) {
    if (hasSelection()) deleteSelection();
    else if (caret >= 1) {
      // Erases a whole character: in "Caf\xc3\xa9" with the caret at 5, start is 3 and two bytes
      // go.
      const size_t start = prevCharStart(*text, caret);
      text->erase(start, caret - start);
      caret = anchor = start;
      changed = true;
    }
  }
  if (keyPressed(ImGuiKey_Delete, true)) {
    if (hasSelection()) deleteSelection();
    else if (caret < text->size()) {
      text->erase(caret, nextCharStart(*text, caret) - caret);
      changed = true;
    }
  }
  if (keyPressed(ImGuiKey_Enter, true) || keyPressed(ImGuiKey_KeyPadEnter, true)) {
    if (multiline) insert("\n");
    else focus.activeId = 0;
  }
  // The arrow, Home and End code below looks positions up in `lines`, which must match the text
  // just edited.
  if (changed) relayout();
  if (keyPressed(ImGuiKey_LeftArrow, true)) {
    // With a selection, plain Left and Right go to its near edge instead of stepping: for 2 to 5,
    // Left gives 2 and Right gives 5.
    if (!io.KeyShift && hasSelection()) moved(std::min(caret, anchor));
    else moved(prevCharStart(*text, caret));
  }
  if (keyPressed(ImGuiKey_RightArrow, true)) {
    if (!io.KeyShift && hasSelection()) moved(std::max(caret, anchor));
    else moved(nextCharStart(*text, caret));
  }
  const bool up = keyPressed(ImGuiKey_UpArrow, true), down = keyPressed(ImGuiKey_DownArrow, true);
  if (up || down) {
    const size_t current = lineOf(lines, caret);
    const long target = std::clamp(static_cast<long>(current) + (up ? -1 : 1), 0L, static_cast<long>(lines.size()) - 1);
    if (static_cast<size_t>(target) != current) {
      // x is taken from the present caret on each move and not remembered, so passing through a
      // short line loses the old column.
      const float x = widthOf(f, *text, lines[current].first, caret);
      moved(nearestInLine(f, *text, lines[static_cast<size_t>(target)], x));
    }
  }
  if (keyPressed(ImGuiKey_Home, true)) moved(io.KeyCtrl ? 0 : lines[lineOf(lines, caret)].first);
  if (keyPressed(ImGuiKey_End, true)) moved(io.KeyCtrl ? text->size() : lines[lineOf(lines, caret)].second);
  if (io.KeyCtrl) {
    if (keyPressed(ImGuiKey_A, false)) {
      anchor = 0;
      caret = text->size();
    }
    const bool copy = keyPressed(ImGuiKey_C, false), cut = keyPressed(ImGuiKey_X, false);
    if ((copy || cut) && hasSelection()) {
      const size_t a = std::min(caret, anchor), b = std::max(caret, anchor);
      ImGui::SetClipboardText(text->substr(a, b - a).c_str());
      if (cut) deleteSelection();
    }
    if (keyPressed(ImGuiKey_V, false)) {
      if (const char* clip = ImGui::GetClipboardText()) {
        std::string pasted;
        // Turns "a\r\nb" into "a\nb" in a multi-line box and "a b" in a single-line one.
        for (const char* c = clip; *c; ++c) {
          if (*c == '\r') continue;
          pasted += *c == '\n' && !multiline ? ' ' : *c;
        }
        insert(pasted);
      }
    }
    // Cut and paste change the text after the relayout above, and the painter reads these ranges.
    if (changed) relayout();
  }
  if (changed) relayout();
  return changed;
}

// The box, its lines, the selection behind them, the placeholder when empty and the blinking caret.
void paintBox(TextBoxFocus& focus, ImGuiID boxId, const std::string* text, const Lines& lines, const BoxMetrics& m,
              ImVec2 P, float width, float H, bool hovered, int minLines, int maxLines, double now) {
  ImFont* f = m.font;
  const float padX = m.padX, padY = m.padY, lineH = m.lineH;
  const bool edited = focus.activeId == boxId;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 Q(P.x + width, P.y + H);
  dl->AddRectFilled(P, Q, kit::colour(tokens.bg2));
  if (edited) dl->AddRect(P, Q, kit::colour(tokens.primary), 0, 0, u(1.5f));
  else dl->AddRect(P, Q, kit::colour(hovered ? tokens.line2 : tokens.line), 0, 0, u(1));

  // Rows shown: with limits 3 and 8, one line still gives 3 rows and twelve give 8, with the rest
  // scrolled. minLines must not exceed maxLines, as std::clamp requires.
  const int visible = std::clamp(static_cast<int>(lines.size()), std::max(minLines, 1), std::max(maxLines, 1));
  const float viewH = lineH * static_cast<float>(visible);
  const float totalH = lineH * static_cast<float>(lines.size());
  float scroll = 0;
  const size_t caretLine = lineOf(lines, focus.caret);
  if (edited) {
    const float top = lineH * static_cast<float>(caretLine);
    if (top - focus.scrollY < 0) focus.scrollY = top;
    if (top + lineH - focus.scrollY > viewH) focus.scrollY = top + lineH - viewH;
    focus.scrollY = std::clamp(focus.scrollY, 0.0f, std::max(0.0f, totalH - viewH));
    scroll = focus.scrollY;
  }
  dl->PushClipRect(ImVec2(P.x + u(1), P.y + u(1)), ImVec2(Q.x - u(1), Q.y - u(1)), true);
  const size_t selA = std::min(focus.caret, focus.anchor), selB = std::max(focus.caret, focus.anchor);
  const ImU32 ink = kit::colour(tokens.text);
  for (size_t j = 0; j < lines.size(); ++j) {
    const float y = P.y + padY + lineH * static_cast<float>(j) - scroll;
    if (y + lineH < P.y || y > Q.y) continue;
    const auto [ls, le] = lines[j];
    if (edited && selA != selB && selB > ls && selA <= le) {
      const float x0 = P.x + padX + widthOf(f, *text, ls, std::max(selA, ls));
      float x1 = P.x + padX + widthOf(f, *text, ls, std::min(le, selB));
      // A selection that runs past the line's end gets a small extra strip, which also makes a
      // selected empty line visible.
      if (selB > le) x1 += u(4);
      if (x1 > x0) dl->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + lineH), kit::colour(tokens.primary, 0.35f));
    }
    dl->AddText(f, f->FontSize, ImVec2(P.x + padX, y + (lineH - f->FontSize) / 2), ink, text->data() + ls,
                text->data() + le);
  }
  if (text->empty() && !edited) {
    const std::string placeholder = tr("Type here\xe2\x80\xa6");
    dl->AddText(f, f->FontSize, ImVec2(P.x + padX, P.y + padY + (lineH - f->FontSize) / 2), kit::colour(tokens.textFaint),
                placeholder.c_str());
  }
  // Drawn for the first 0.6 s of each second since the last move: 2.3 s after it the caret shows,
  // 2.7 s after it doesn't.
  if (edited && std::fmod(now - focus.lastMoveTime, 1.0) < 0.6) {
    const float y = P.y + padY + lineH * static_cast<float>(caretLine) - scroll;
    const float x = P.x + padX + widthOf(f, *text, lines[caretLine].first, focus.caret);
    dl->AddLine(ImVec2(x, y + u(2)), ImVec2(x, y + lineH - u(2)), ink, u(1.5f));
  }
  dl->PopClipRect();
}

}  // namespace

// Returns true in a frame that edited the text. `text` must not be null. Focus changes come before
// editing, and editing before painting, so the painted lines and caret are this frame's.
bool textBox(TextBoxFocus& focus, const char* id, std::string* text, float width, bool multiline, int minLines,
             int maxLines) {
  ImFont* f = kit::fonts().interRegular13 ? kit::fonts().interRegular13 : ImGui::GetFont();
  const float padX = u(10), padY = u(7);
  const float lineH = std::round(kit::fontPx(f) * 1.35f);
  const float wrap = std::max(width - 2 * padX - u(6), u(40));
  const BoxMetrics m{f, padX, padY, lineH, wrap};
  Lines lines = textBoxLines(f, *text, wrap);
  auto boxHeight = [&] {
    const int visible = std::clamp(static_cast<int>(lines.size()), std::max(minLines, 1), std::max(maxLines, 1));
    return lineH * static_cast<float>(visible) + 2 * padY;
  };

  const ImVec2 P = ImGui::GetCursorScreenPos();
  // Measured before this frame's edits, so a line added now changes the height from the next frame
  // on.
  const float H = boxHeight();
  ImGui::InvisibleButton(id, ImVec2(width, H));
  const ImGuiID boxId = ImGui::GetItemID();
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  // Read before a click can change activeId: hitTest needs the scroll the box was last painted
  // with, which is 0 for a box not being edited.
  const bool wasEdited = focus.activeId == boxId;
  const double now = ImGui::GetTime();
  const ImGuiIO& io = ImGui::GetIO();

  auto hitTest = [&](ImVec2 mouse) -> size_t {
    const float s = wasEdited ? focus.scrollY : 0;
    int line = static_cast<int>((mouse.y - (P.y + padY) + s) / lineH);
    // A drag above or below the text picks the first or last line.
    line = std::clamp(line, 0, static_cast<int>(lines.size()) - 1);
    return nearestInLine(f, *text, lines[static_cast<size_t>(line)], mouse.x - (P.x + padX));
  };

  bool changed = false;
  if (ImGui::IsItemActivated()) {
    // Taking the focus drops the other box's caret, anchor and scroll. A click in the box already
    // being edited keeps them, so Shift+click can extend from the old anchor.
    if (!wasEdited) {
      focus = TextBoxFocus{};
      focus.activeId = boxId;
    }
    focus.caret = hitTest(io.MousePos);
    if (!io.KeyShift) focus.anchor = focus.caret;
    focus.dragging = true;
    focus.lastMoveTime = now;
  }

  if (focus.activeId == boxId) {
    if (focus.dragging) {
      // Only the caret follows the mouse; the anchor stays where the press set it, and that forms
      // the selection.
      if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) focus.caret = hitTest(io.MousePos);
      else focus.dragging = false;
    }
    // Checked before editFocused, so keys pressed in the frame that ends editing don't reach the
    // text.
    if ((ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && !hovered) || keyPressed(ImGuiKey_Escape, false))
      focus.activeId = 0;
  }

  if (focus.activeId == boxId) changed = editFocused(focus, text, lines, m, multiline, now);

  paintBox(focus, boxId, text, lines, m, P, width, H, hovered, minLines, maxLines, now);
  return changed;
}

}  // namespace tavonel::ui
