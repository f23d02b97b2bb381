/*
 * Draws the kit's text pieces (titles, wrapped paragraphs, badges, callouts) and its simple
 * containers and choosers: cards, list rows, side tabs and segmented rows. Most of them measure
 * their text, paint straight into the window's draw list, and claim the space through a Dummy or
 * an InvisibleButton, so ImGui's layout knows of them only through that item. Lengths go through
 * u() and colours mostly come from tokens, with faded() applied to fills. Fitted children and
 * cards must be opened and closed in pairs: the begin call leaves style entries and a key on
 * openCards, and the end call takes them off.
 */
#include "app/ui/kit/text.h"

#include <algorithm>
#include <cmath>

#include "app/ui/kit/draw.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui::kit {

using namespace detail;

namespace {

// Badges and section labels space their letters one character at a time (a character of several
// bytes stays whole); only ASCII letters change case.
std::string upperAscii(std::string s) {
  // The bytes of a multi-byte UTF-8 character are all 0x80 or above and fall outside 'a' to 'z',
  // so "é live" becomes "é LIVE" with the é intact.
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return s;
}

struct BadgeColours {
  uint32_t fill, text;
};
// A tone without a case here, Information among them, gets the neutral panel2 fill with dim text,
// although toneDotColour has a colour of its own for Information.
BadgeColours badgeColours(Tone tone) {
  switch (tone) {
    case Programme: return {tokens.pgm, 0xffffff};
    case Accent: return {tokens.primary, 0xffffff};
    case OnAir: return {0x143524, tokens.live};
    case Attention: return {0x45311a, tokens.warn};
    default: return {tokens.panel2, tokens.textDim};
  }
}

// The cards being drawn, so endCard can measure the one it closes.
std::vector<ImGuiID> openCards;

// One choice of a row or column of choices, its button under the choice's index: pressed, `index`
// moves to it (and `changed` is set); whether it is hovered and chosen now, and where it stands.
struct ChoiceButton {
  bool hovered = false, chosen = false;
  ImVec2 a, b;
};
// The index is pushed as an id because the buttons of a row share one id string. Pressing the
// choice already made changes nothing. `changed` is only ever set here, so the caller must start
// it at false. `chosen` is worked out after the move, so a pressed button shows as chosen in the
// same frame.
ChoiceButton choiceButton(const char* id, int i, ImVec2 size, int* index, bool& changed) {
  ImGui::PushID(i);
  const bool pressed = ImGui::InvisibleButton(id, size);
  ChoiceButton c;
  c.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  if (pressed && i != *index) {
    *index = i;
    changed = true;
  }
  c.chosen = i == *index;
  c.a = itemMin();
  c.b = itemMax();
  return c;
}

}  // namespace

uint32_t toneDotColour(Tone tone) {
  switch (tone) {
    case Programme: return tokens.pgm;
    case Accent: return tokens.primary;
    case OnAir: return tokens.live;
    case Attention: return tokens.warn;
    case Information: return tokens.info;
    default: return tokens.textFaint;
  }
}

void title(const char* text, bool large) {
  ImGui::PushFont(fontOr(large ? fonts().interSemiBold24 : fonts().interSemiBold16));
  ImGui::TextUnformatted(shown(text).c_str());
  ImGui::PopFont();
}

// The wrap position is an x inside the window, so the cursor's x is added to the width: at 8 with
// a width of 200, lines break at 208. Without a width, 0 stands for the window's right edge.
// TextWrapped keeps a wrap position that is already set. The text goes through "%s" so that a
// percent sign in it is not read as a format.
void wrappedText(ImFont* font, uint32_t rgb, const char* text, float width) {
  ImGui::PushFont(fontOr(font));
  ImGui::PushStyleColor(ImGuiCol_Text, colourVec(rgb));
  ImGui::PushTextWrapPos(width > 0 ? ImGui::GetCursorPosX() + width : 0.0f);
  ImGui::TextWrapped("%s", shown(text).c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void lead(const char* text, float width) { wrappedText(fonts().interRegular13, tokens.textDim, text, width); }
void hint(const char* text, float width) { wrappedText(fonts().interRegular12, tokens.textFaint, text, width); }

void sectionLabel(const char* text) {
  std::string caps = upperAscii(text);
  ImFont* font = fontOr(fonts().interSemiBold11);
  float spacing = ImGui::GetStyle().ItemSpacing.y;
  // ImGui adds ItemSpacing.y after each item, so it is taken off here and in the closing Dummy.
  // The net gaps are then u(4) above the letters and u(10) below them, whatever the style's
  // spacing is.
  ImGui::Dummy(ImVec2(0, u(4) - spacing));
  ImVec2 p = ImGui::GetCursorScreenPos();
  float x = p.x;
  forEachCharacter(caps, [&](std::string_view one) {
    textAt(font, ImVec2(x, p.y), tokens.textFaint, one);
    x += measure(font, one).x + u(0.66f);
  });
  ImGui::Dummy(ImVec2(x - p.x, u(10) + font->FontSize - spacing));
}

// With a null list nothing is drawn and the call only measures. The result is the pen's x after
// the last character, its gap included: three characters 6 wide with a gap of 1, starting at 10,
// give 31. The colour is used as passed, without fading.
float spacedText(ImDrawList* list, ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view text,
                 float gap) {
  float x = at.x;
  forEachCharacter(text, [&](std::string_view one) {
    if (list) list->AddText(font, size, ImVec2(x, at.y), colour, one.data(), one.data() + one.size());
    x += font->CalcTextSizeA(size, FLT_MAX, 0, one.data(), one.data() + one.size()).x + gap;
  });
  return x;
}

void badge(const char* text, Tone tone, bool dot) {
  std::string caps = upperAscii(text);
  ImFont* font = fontOr(fonts().interSemiBold11);
  ImVec2 m = measure(font, caps);
  size_t characters = 0;
  forEachCharacter(caps, [&](std::string_view) { ++characters; });
  // The width is u(6) of padding on each side, the text, u(12) for a dot, and one gap per
  // character. Characters are counted rather than bytes, or a badge with accented letters would
  // come out too wide. The drawing loop below advances by the same gap.
  float w = u(12) + m.x + (dot ? u(12) : 0) + u(0.44f) * float(characters);
  float h = u(20);
  BadgeColours c = badgeColours(tone);
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, ImVec2(a.x + w, a.y + h), faded(c.fill));
  float pen = a.x + u(6);
  if (dot) {
    dl->AddCircleFilled(ImVec2(pen + u(4), a.y + h / 2), u(4), faded(toneDotColour(tone)));
    pen += u(12);
  }
  forEachCharacter(caps, [&](std::string_view one) {
    textAt(font, ImVec2(pen, a.y + (h - m.y) / 2), c.text, one);
    pen += measure(font, one).x + u(0.44f);
  });
  ImGui::Dummy(ImVec2(w, h));
}

void statusDot(Tone tone) {
  ImVec2 a = ImGui::GetCursorScreenPos();
  float fs = ImGui::GetFontSize();
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(a.x + u(4), a.y + fs / 2), u(4), faded(toneDotColour(tone)));
  // The item is as wide as the dot and as tall as the current font, so text placed on the same
  // line is level with the dot's centre.
  ImGui::Dummy(ImVec2(u(8), fs));
}

void callout(const char* text, float width) {
  float w = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  // u(32) is the u(16) margin on both sides. The same wrap width is used for measuring and for
  // drawing, otherwise the lines could outgrow the box, whose height is the measured text plus
  // u(12) above and below.
  float wrap = w - u(32);
  ImFont* font = fontOr(fonts().interRegular13);
  std::string s = shown(text);
  ImVec2 ts = font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap, s.c_str());
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImVec2 size(w, ts.y + u(24));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, ImVec2(a.x + size.x, a.y + size.y), faded(tokens.panel2));
  dl->AddText(font, font->FontSize, ImVec2(a.x + u(16), a.y + u(12)), faded(tokens.textDim), s.c_str(), nullptr, wrap);
  ImGui::Dummy(size);
}

// This ImGui has no auto-resizing child windows: a fitted child takes the height its content needed
// last frame (kept in the parent window's state storage), so it fits from the second frame on.
void detail::beginFitChild(const char* id, float width, ImVec2 padding) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  // The key and the stored height are taken before BeginChild, while the parent is still the
  // current window. Once the child is open, GetStateStorage would return the child's own storage.
  // With no height stored yet, the child starts with its padding and one pixel.
  ImGuiID key = ImGui::GetID(id);
  float height = ImGui::GetStateStorage()->GetFloat(key, 2 * padding.y + 1);
  openCards.push_back(key);
  ImGui::BeginChild(id, ImVec2(width > 0 ? width : 0, height), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                        ImGuiWindowFlags_NoScrollWithMouse);
}

void detail::endFitChild() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // The content's lowest point is read before EndChild, while the child is still current.
  // CursorMaxPos is a screen position, so the window's top is taken off: a child at y 100 with
  // content down to 180 and a padding of 16 needs 96.
  float needed = w->DC.CursorMaxPos.y - w->Pos.y + w->WindowPadding.y;
  ImGui::EndChild();
  ImGuiID key = openCards.back();
  openCards.pop_back();
  // This runs after EndChild so that it writes to the parent's storage, where beginFitChild reads.
  // The floor of 1 matters because BeginChild takes a height of 0 as all the remaining space and a
  // negative one as a distance from the end.
  ImGui::GetStateStorage()->SetFloat(key, std::max(needed, 1.0f));
  ImGui::PopStyleVar();
}

void beginCard(const char* id, float width) {
  // Both colours stay pushed while the card's content is drawn, until endCard pops the two
  // together.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, colourVec(tokens.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  beginFitChild(id, width, ImVec2(u(16), u(16)));
}

void endCard() {
  endFitChild();
  ImGui::PopStyleColor(2);
}

// Selection wins over hover, so a selected row looks the same under the mouse. The accent bar is
// added after the fill so that it lies on top.
void rowBack(ImDrawList* list, ImVec2 a, ImVec2 b, bool selected, bool hovered) {
  if (selected) {
    list->AddRectFilled(a, b, faded(tokens.panel2));
    list->AddRectFilled(a, ImVec2(a.x + u(2), b.y), faded(tokens.primary));
  } else if (hovered) {
    list->AddRectFilled(a, b, faded(0xffffff, 0.045f));
  }
}

bool listRow(const char* id, const char* titleText, const char* subtitle, Tone tone, bool selected, float width) {
  ImFont* tf = fontOr(fonts().interSemiBold13);
  ImFont* sf = fontOr(fonts().interRegular11);
  bool hasSub = subtitle && *subtitle;
  // With fonts of 13 and 11 and a scale of 1 this gives 20 + 13 + 2 + 11 = 46, or 33 without a
  // subtitle. A null and an empty subtitle both count as none.
  float height = 2 * u(10) + tf->FontSize + (hasSub ? u(2) + sf->FontSize : 0);
  // InvisibleButton asserts on a zero size, hence the minimum width of 1. The button comes before
  // the painting because its hover state and rectangle decide what is painted.
  bool pressed = ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), height));
  bool hovered = ImGui::IsItemHovered();
  ImVec2 a = itemMin(), b = itemMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  rowBack(dl, a, b, selected, hovered);
  float top = a.y + u(10);
  dl->AddCircleFilled(ImVec2(a.x + u(14), top + tf->FontSize / 2), u(4), faded(toneDotColour(tone)));
  textAt(tf, ImVec2(a.x + u(28), top), tokens.text, titleText);
  if (hasSub) textAt(sf, ImVec2(a.x + u(28), top + tf->FontSize + u(2)), tokens.textFaint, subtitle);
  return pressed;
}

bool sideTabs(const char* id, const std::vector<std::string>& choices, int* index, float width) {
  ImGui::PushID(id);
  ImFont* font = fontOr(fonts().interMedium13);
  bool changed = false;
  for (int i = 0; i < int(choices.size()); ++i) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    const ChoiceButton c = choiceButton("##s", i, ImVec2(std::max(width, 1.0f), u(32)), index, changed);
    const bool hovered = c.hovered, chosen = c.chosen;
    const ImVec2 a = c.a, b = c.b;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (chosen) dl->AddRectFilled(a, b, faded(tokens.panel2));
    else if (hovered) dl->AddRectFilled(a, b, faded(0xffffff, 0.045f));
    const std::string& text = choices[size_t(i)];
    ImVec2 ts = measure(font, shown(text));
    textAt(font, ImVec2(a.x + u(12), a.y + (u(32) - ts.y) / 2), chosen || hovered ? tokens.text : tokens.textDim, text);
    // The next row is placed from this row's own start, u(32) of row and u(2) of gap, so the
    // style's item spacing has no part in it.
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(34)));
  }
  // Moving the cursor is not an item. This Dummy of no height makes the layout take in the rows
  // down to the last cursor position.
  ImGui::Dummy(ImVec2(std::max(width, 0.0f), 0));
  ImGui::PopID();
  return changed;
}

bool segmented(const char* id, const std::vector<std::string>& choices, int* index, float width) {
  ImGui::PushID(id);
  ImFont* font = fontOr(fonts().interMedium13);
  int n = std::max(int(choices.size()), 1);
  float gaps = float(n - 1) * u(2);
  std::vector<float> widths;
  widths.reserve(choices.size());
  float total = gaps;
  for (const std::string& c : choices) {
    widths.push_back(measure(font, shown(c)).x + 2 * u(12));
    total += widths.back();
  }
  // A given width stretches or shrinks the segments in proportion and leaves the gaps alone.
  // Segments of 64 and 84 with a gap of 2 make 150; for a width of 200, inner is 196 and k is 194
  // / 148, giving about 83.9 and 110.1. With no choices total is 0, and the test on it avoids
  // dividing by zero.
  if (width > 0 && total > 0) {
    float inner = width - 2 * u(2);
    float k = (inner - gaps) / (total - gaps);
    for (float& w : widths) w *= k;
    total = inner;
  }
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + total + u(4), p.y + u(32)), faded(tokens.bg2));
  bool changed = false;
  float x = p.x + u(2);
  for (int i = 0; i < int(choices.size()); ++i) {
    ImGui::SetCursorScreenPos(ImVec2(x, p.y + u(2)));
    const ChoiceButton c = choiceButton("##t", i, ImVec2(std::max(widths[size_t(i)], 1.0f), u(28)), index, changed);
    const bool hovered = c.hovered, chosen = c.chosen;
    const ImVec2 a = c.a, b = c.b;
    if (chosen) dl->AddRectFilled(a, b, faded(tokens.raise));
    textCentred(font, a, b, chosen || hovered ? tokens.text : tokens.textDim, choices[size_t(i)]);
    x += widths[size_t(i)] + u(2);
  }
  // The cursor returns to the start so that one Dummy covers the whole strip. What follows is then
  // laid out below the strip and not after the last segment.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(total + u(4), u(32)));
  ImGui::PopID();
  return changed;
}

// Fills each line with as many words as fit, breaking at spaces only. With room for 8 characters,
// "one two three" gives "one two" and "three". A word wider than the width is not split and stands
// on a line of its own. An empty text gives no lines.
std::vector<std::string> wordLines(ImFont* font, const std::string& text, float width) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    const std::string word = text.substr(i, j - i);
    const std::string tryLine = line.empty() ? word : line + " " + word;
    if (!line.empty() && units::textWidth(font, tryLine) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = tryLine;
    }
    i = j + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Drops whole characters from the end until the rest fits together with the dots. width is called
// again after each dropped character. If not even the dots fit, they are returned all the same, so
// the result can be wider than maxWidth.
std::string fitWithEllipsis(const std::string& text, float maxWidth, const std::function<float(const std::string&)>& width) {
  if (width(text) <= maxWidth) return text;
  static const std::string dots = "\xE2\x80\xA6";
  std::string cut = text;
  while (!cut.empty()) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last character.
    // For "aé", the bytes 61 C3 A9, end goes from 2 to 1 and the erase leaves "a" rather than half
    // a character.
    size_t end = cut.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
    cut.erase(end);
    if (width(cut + dots) <= maxWidth) return cut + dots;
  }
  return dots;
}

}  // namespace tavonel::ui::kit
