/*
 * Draws the page's widgets and hands back what the operator did with them in the same frame. Most
 * of the clickable ones follow one path: measure the translated text, place an ImGui item for
 * input, then paint over its rectangle through the window's draw list. Edits land in the caller's
 * string, bool or JSON record, and the record helpers then call reportSetup. Text being typed and
 * the time picker's wheels live between frames in the caller's FieldEdits. Heights are often
 * computed before drawing, so a measuring function and its drawing partner must keep the same
 * sums.
 */
#include "app/playlists_page/controls.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/playlists_page/page_texts.h"
#include "app/playlists_page/schedule_edits.h"
#include "app/services/squeeze/squeeze.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui::playlists {

namespace {

kit::Fonts& F() { return kit::fonts(); }

float textW(ImFont* f, const std::string& text) { return kit::units::textWidth(f, text); }

void tooltipText(const std::string& text) {
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(tr(text).c_str());
  ImGui::EndTooltip();
}

}  // namespace

// Draws the string exactly as given, so callers translate first where a translation is wanted. It
// adds no ImGui item: the cursor stays where it was and the last item is still the one before.
void plainText(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text, float alpha) {
  ImFont* f = kit::units::font(font);
  // Positions are floored to whole pixels, 10.7 becoming 10, because centring sums give fractions
  // that would blur the glyphs.
  ImGui::GetWindowDrawList()->AddText(f, f->FontSize, ImVec2(std::floor(pos.x), std::floor(pos.y)), col(rgb, alpha),
                                      text.c_str());
}

// The same sum as pageButton uses for a width of 0: 12 units of padding on either side, 22 for the
// icon and its gap, then the text. At scale 1 a 40 pixel label with an icon gives 24 + 22 + 40 =
// 86. Change both together, or buttons placed by this width will be off centre.
float pageButtonWidth(const std::string& label, bool withIcon) {
  return u(24) + (withIcon ? u(22) : 0) + textW(F().interMedium13, tr(label));
}

bool pageButton(const char* id, int icon, const std::string& label, int style, float width, bool enabled,
                bool withIcon, bool onAirTint, uint32_t iconColour) {
  const std::string shown = tr(label);
  ImFont* f = kit::units::font(F().interMedium13);
  const float m = withIcon ? u(22) : 0;
  // A width of 0 or less means the button fits its label.
  const float w = width > 0 ? width : u(24) + m + textW(f, shown);
  const float h = u(32);
  // Only the input item sits inside the disabled block. Painting comes after EndDisabled, so
  // ImGui's own disabled fade does not stack on the 0.45 chosen below. A block the caller has
  // disabled still fades it further, since col multiplies by the style's alpha.
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
  const bool hovered = enabled && ImGui::IsItemHovered();
  if (!enabled) ImGui::EndDisabled();
  const float a = enabled ? 1.0f : 0.45f;
  const kit::Tokens& t = kit::tokens;
  uint32_t fill, border, text;
  if (style == 1) {
    fill = hovered ? t.primaryHover : t.primary;
    border = fill;
    text = 0xffffff;
  } else if (style == 3) {
    text = t.pgm;
    fill = hovered ? kDarkRed : t.panel2;
    border = hovered ? t.pgm : t.line;
  } else {
    text = t.text;
    // The on-air tint wins over the hover fill here, so a tinted button shows hovering through the
    // thin overlay painted after the fill instead.
    if (onAirTint) fill = border = kDarkRed;
    else if (hovered) fill = t.raise, border = kStrongBorder;
    else fill = t.panel2, border = t.line;
  }
  const ImVec2 a0 = ImGui::GetItemRectMin(), a1 = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a0, a1, col(fill, a));
  if (onAirTint && hovered) dl->AddRectFilled(a0, a1, col(t.pgm, 0.12f));
  dl->AddRect(a0, a1, col(border, a), 0, 0, 1.0f);
  const float content = m + textW(f, shown);
  // Icon and text are centred as one block. At scale 1, a 120 pixel button with a 40 pixel label
  // has 62 of content, so it starts 29 from the left; the 14 unit icon comes first and the text 22
  // units in.
  float cx = a0.x + (w - content) / 2;
  // An iconColour of 0 stands for "choose by state", so plain black cannot be asked for.
  if (withIcon)
    kit::drawIcon(icon, ImVec2(cx + u(7), (a0.y + a1.y) / 2), u(14),
                  iconColour ? iconColour : (onAirTint ? t.pgm : text), a * ImGui::GetStyle().Alpha);
  plainText(f, ImVec2(cx + m, a0.y + (h - f->FontSize) / 2), text, shown, a);
  return clicked && enabled;
}

bool pageTextField(FieldEdits& edits, const char* id, std::string& text, float width, const char* hint, ImFont* font,
                   bool live) {
  ImFont* f = kit::units::font(font, F().interRegular13);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, kit::colourVec(kit::tokens.bg2));
  ImGui::PushStyleColor(ImGuiCol_Border, kit::colourVec(kit::tokens.line));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  // The padding makes the frame 32 units high whatever the font size; the clamp keeps it from
  // going negative when the font is taller than that.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(10), std::max(0.0f, (u(32) - f->FontSize) / 2)));
  ImGui::PushFont(f);
  ImGui::SetNextItemWidth(width);
  ImGuiID& heldId = edits.heldId;
  std::string& held = edits.held;
  bool& entered = edits.entered;
  const ImGuiID me = ImGui::GetID(id);
  // On the frame a field becomes active heldId is not yet its own, so that frame still shows the
  // caller's text. The copy is used from the next frame on.
  const bool mine = !live && heldId == me;
  std::string* buf = mine ? &held : &text;
  // With EnterReturnsTrue the result means "Enter was pressed" and not "something changed", which
  // is why the two modes read it differently below.
  const bool edited = kit::inputString(id, buf, live ? 0 : ImGuiInputTextFlags_EnterReturnsTrue);
  bool result = false;
  if (live) {
    result = edited;
  } else {
    // Taking over the copy starts it from what the field shows now and clears the Enter mark left
    // by an earlier edit.
    if (ImGui::IsItemActive() && heldId != me) {
      heldId = me;
      held = *buf;
      entered = false;
    }
    if (edited) {  // Enter
      text = *buf;
      result = true;
      entered = true;
    }
    // Enter also deactivates the field, which ImGui reports as an ended edit. Without the entered
    // flag one Enter could be reported to the caller twice.
    if (ImGui::IsItemDeactivatedAfterEdit() && !entered) {
      text = *buf;
      result = true;
    }
    // The copy is let go only on a frame without Enter, so the entered flag outlives the Enter
    // frame and is cleared on the following one.
    if (!ImGui::IsItemActive() && heldId == me && !edited) {
      heldId = 0;
      entered = false;
    }
  }
  if (hint && text.empty() && !ImGui::IsItemActive()) {
    const ImVec2 a0 = ImGui::GetItemRectMin(), a1 = ImGui::GetItemRectMax();
    plainText(f, ImVec2(a0.x + u(10), a0.y + (a1.y - a0.y - f->FontSize) / 2), kit::tokens.textFaint, tr(hint));
  }
  ImGui::PopFont();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  return result;
}

void fieldLabel(const std::string& text) {
  ImFont* f = kit::units::font(F().interRegular12);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  plainText(f, p, kit::tokens.textDim, tr(text));
  // Text painted through the draw list takes no room, so the Dummy reserves the label's line and 6
  // units under it for the field that follows.
  ImGui::Dummy(ImVec2(1, lineHeight(f, 1.4f) + u(6)));
}

bool labelledField(FieldEdits& edits, const std::string& label, const char* id, std::string& text, float x, float y,
                   float width, const char* hint) {
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  fieldLabel(label);
  // The Dummy in fieldLabel sends the cursor back to the window's line start. Only its new y is
  // wanted, so x is set again.
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  // The hint's text itself picks the kind of field: exactly "--:--" gives a time picker without
  // seconds, and any other hint a plain committed field.
  if (hint && std::string(hint) == "--:--") return timePicker(edits, id, text, width, hint, false, F().interRegular13);
  return pageTextField(edits, id, text, width, hint, F().interRegular13, false);
}

// Must match the layout in segmentedChoice, which paints its background from this number before
// placing the segments. Gaps of 2 units go between the segments and at both ends, so three options
// have four gaps, 8 units.
float segmentedChoiceWidth(const std::vector<ChoiceOption>& options, bool small) {
  ImFont* f = kit::units::font(small ? F().interMedium12 : F().interMedium13);
  const float p = u(small ? 8 : 10);
  float total = u(2) * static_cast<float>(options.size() + 1);
  for (const ChoiceOption& o : options) total += 2 * p + (o.showIcon ? u(18) : 0) + textW(f, tr(o.label));
  return total;
}

bool segmentedChoice(const char* id, const std::vector<ChoiceOption>& options, std::string& value, bool small) {
  ImGui::PushID(id);
  ImFont* f = kit::units::font(small ? F().interMedium12 : F().interMedium13);
  const float h = u(small ? 24 : 28), p = u(small ? 8 : 10);
  const float total = segmentedChoiceWidth(options, small);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(start, ImVec2(start.x + total, start.y + h + u(4)), col(kit::tokens.bg2));
  bool changed = false;
  float x = start.x + u(2);
  for (size_t i = 0; i < options.size(); ++i) {
    const ChoiceOption& o = options[i];
    const std::string label = tr(o.label);
    const float w = 2 * p + (o.showIcon ? u(18) : 0) + textW(f, label);
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetCursorScreenPos(ImVec2(x, start.y + u(2)));
    // Clicking the option already chosen is no change, so callers do not save or report for
    // nothing.
    if (ImGui::InvisibleButton("##s", ImVec2(w, h)) && value != o.value) {
      value = o.value;
      changed = true;
    }
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && o.tooltip) tooltipText(*o.tooltip);
    // Compared after the click was handled, so a newly chosen segment is lit in the same frame.
    const bool selected = value == o.value;
    const ImVec2 a0 = ImGui::GetItemRectMin(), a1 = ImGui::GetItemRectMax();
    if (selected) dl->AddRectFilled(a0, a1, col(kit::tokens.raise));
    const uint32_t tc = selected || hovered ? kit::tokens.text : kit::tokens.textDim;
    float cx = a0.x + p;
    if (o.showIcon) {
      kit::drawIcon(o.icon, ImVec2(cx + u(6), (a0.y + a1.y) / 2), u(12), tc, ImGui::GetStyle().Alpha);
      cx += u(18);
    }
    plainText(f, ImVec2(cx, a0.y + (h - f->FontSize) / 2), tc, label);
    ImGui::PopID();
    x += w + u(2);
  }
  // The segments moved the cursor about. Going back to the start and reserving the full size makes
  // the row one block for the layout, with the next widget below it.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(total, h + u(4)));
  ImGui::PopID();
  return changed;
}

namespace {

// One scrolling wheel of the time popup, with both ends of the range included. A click writes
// straight into the caller's value, before the highlight is tested, so the clicked row lights up
// at once. The numbers serve as ImGui ids, since the rows share one button name.
void timeColumn(const char* id, int lowest, int highest, int& value, bool twoDigits, bool firstFrame) {
  ImFont* f = kit::units::font(F().monoRegular13);
  ImGui::BeginChild(id, ImVec2(u(52), u(196)), false, ImGuiWindowFlags_NoScrollbar);
  for (int v = lowest; v <= highest; ++v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, twoDigits ? "%02d" : "%d", v);
    ImGui::PushID(v);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##v", ImVec2(u(42), u(26)))) value = v;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (v == value) {
      dl->AddRectFilled(p, ImVec2(p.x + u(42), p.y + u(26)), col(kit::tokens.primary, 0.35f));
      // Brings the chosen row into view, about 40 percent down, on the popup's first frame only.
      // Doing it on later frames would pull the wheel back while the operator scrolls.
      if (firstFrame) ImGui::SetScrollHereY(0.4f);
    } else if (ImGui::IsItemHovered()) {
      dl->AddRectFilled(p, ImVec2(p.x + u(42), p.y + u(26)), col(0xffffff, 0.045f));
    }
    plainText(f, ImVec2(p.x + (u(42) - textW(f, buf)) / 2, p.y + (u(26) - f->FontSize) / 2), kit::tokens.text, buf);
    ImGui::PopID();
  }
  ImGui::EndChild();
}

int localSecondOfDayNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Runs from 0 at local midnight; 14:05:09 gives 50400 + 300 + 9 = 50709.
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

}  // namespace

// Returns true when the text was committed, whether by typing in the field or by the popup's Now
// or Set. Turning the wheels changes edits.picker alone, so closing the popup without either
// button leaves the text as it was.
bool timePicker(FieldEdits& edits, const char* id, std::string& text, float width, const char* hint, bool withSeconds,
                ImFont* font) {
  ImGui::PushID(id);
  const ImVec2 fieldPos = ImGui::GetCursorScreenPos();
  bool result = pageTextField(edits, "##t", text, width, hint, font, false);
  // Has to be read right here: the clock button below becomes ImGui's last item, and the question
  // would then be about that.
  const bool activated = ImGui::IsItemActivated();
  const ImVec2 afterField = ImGui::GetCursorScreenPos();
  // The clock button lies over the right 28 units of the field, inside its width and not beside
  // it.
  ImGui::SetCursorScreenPos(ImVec2(fieldPos.x + width - u(28), fieldPos.y));
  const bool clock = ImGui::InvisibleButton("##clk", ImVec2(u(28), u(32)));
  const bool hovered = ImGui::IsItemHovered();
  {
    const ImVec2 a0 = ImGui::GetItemRectMin(), a1 = ImGui::GetItemRectMax();
    kit::drawIcon(47, ImVec2((a0.x + a1.x) / 2, (a0.y + a1.y) / 2), u(12),
                  hovered ? kit::tokens.text : kit::tokens.textFaint, ImGui::GetStyle().Alpha);
  }
  if (hovered) tooltipText("Pick a time");
  // Entering the field opens the popup as well as the clock does. The wheels are filled from the
  // current text once, at opening; filling them on later frames would undo the operator's choices.
  if (activated || clock) {
    edits.picker = openTimePicker(text, localSecondOfDayNow());
    edits.pickerFirstFrame = true;
    ImGui::OpenPopup("##tp");
  }
  ImGui::SetNextWindowPos(ImVec2(fieldPos.x, fieldPos.y + u(36)));
  // Pushed whether or not the popup is open, and popped after the if block, so the counts balance
  // on both paths.
  ImGui::PushStyleColor(ImGuiCol_PopupBg, kit::colourVec(kit::tokens.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, kit::colourVec(kStrongBorder));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(8), u(8)));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(u(4), u(4)));
  if (ImGui::BeginPopup("##tp")) {
    timeColumn("##h", 1, 12, edits.picker.hour, false, edits.pickerFirstFrame);
    ImGui::SameLine();
    timeColumn("##m", 0, 59, edits.picker.minute, true, edits.pickerFirstFrame);
    if (withSeconds) {
      ImGui::SameLine();
      timeColumn("##s", 0, 59, edits.picker.second, true, edits.pickerFirstFrame);
    }
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImFont* mono = kit::units::font(F().monoRegular13);
    for (int row = 0; row < 2; ++row) {
      // Ids 100 and 101 keep the two buttons apart, as they share one name.
      ImGui::PushID(100 + row);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      const bool isPm = row == 1;
      if (ImGui::InvisibleButton("##ap", ImVec2(u(42), u(26)))) edits.picker.pm = isPm;
      if (edits.picker.pm == isPm)
        ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + u(42), p.y + u(26)), col(kit::tokens.primary, 0.35f));
      const char* label = isPm ? "PM" : "AM";
      plainText(mono, ImVec2(p.x + (u(42) - textW(mono, label)) / 2, p.y + (u(26) - mono->FontSize) / 2),
                kit::tokens.text, label);
      ImGui::PopID();
    }
    ImGui::EndGroup();
    const int s = withSeconds ? 1 : 0;
    // The width of the columns above, from which the two buttons are sized. Without seconds it is
    // 3 * 52 + 2 * 4 = 164 units, leaving (164 - 6) / 2 = 79 for each button; with seconds it is
    // 220, and 107 each. The 52 and 4 repeat timeColumn's width and the item spacing pushed above.
    const float n = u(static_cast<float>((3 + s) * 52 + (2 + s) * 4));
    const float bw = (n - u(6)) / 2;
    if (pageButton("##now", 47, "Now", 0, bw)) {
      // Now ignores the wheels and writes 24-hour text. For 50709 the hour is 14, the minute 845 %
      // 60 = 5 and the second 9, giving "14:05:09", or "14:05" without seconds.
      const int now = localSecondOfDayNow();
      char buf[16];
      if (withSeconds) std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", now / 3600, now / 60 % 60, now % 60);
      else std::snprintf(buf, sizeof buf, "%02d:%02d", now / 3600, now / 60 % 60);
      text = buf;
      result = true;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine(0, u(6));
    if (pageButton("##set", 28, "Set", 1, bw)) {
      text = timePickerText(edits.picker, withSeconds);
      result = true;
      ImGui::CloseCurrentPopup();
    }
    // Cleared after the wheels were drawn, so each of them has had its one chance to scroll.
    edits.pickerFirstFrame = false;
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  // Puts the cursor back where the field left it, so the clock button does not shift what the
  // caller draws next.
  ImGui::SetCursorScreenPos(afterField);
  ImGui::PopID();
  return result;
}

// Centres the note in a row 22 units high starting at y, and leaves the cursor alone.
void drawFaintNote(const std::string& text, ImFont* font, float x, float y) {
  ImFont* f = kit::units::font(font, F().interRegular12);
  plainText(f, ImVec2(x, y + (u(22) - f->FontSize) / 2), kit::tokens.textFaint, tr(text));
}

// The field edits a copy of the name made afresh each frame. That works because drawNameField
// reports every change at once, so the record is up to date before the next frame reads it.
float recordNameField(PageContext& ctx, const char* id, int icon, json& record, ImVec2 pos, float width) {
  std::string name = jsonStr(record, "name");
  bool changed = false;
  const float end = drawNameField(id, icon, name, pos, width, &changed);
  if (changed) {
    record["name"] = name;
    reportSetup(ctx);
  }
  return end;
}

float drawStatusStrip(float x, float width, float y, const std::string& text, uint32_t rgb) {
  ImFont* f12 = kit::units::font(F().interRegular12);
  const float stripH = lineHeight(f12, 1.5f) + u(20);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + stripH), col(kit::tokens.panel));
  plainText(f12, ImVec2(x + u(12), y + (stripH - f12->FontSize) / 2), rgb, tr(text));
  return y + stripH + u(12);
}

// A live field that looks like a heading until it is pointed at or edited. `changed` may be null;
// it is set to true on an edit but never cleared, so the caller starts it at false. Returns the x
// where the field ends.
float drawNameField(const char* id, int icon, std::string& text, ImVec2 pos, float width, bool* changed) {
  float x = pos.x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Icon 20 means no tile, and the name then starts at pos.x. Any other icon takes a 32 unit tile
  // and 8 units of gap.
  if (icon != 20) {
    dl->AddRectFilled(pos, ImVec2(pos.x + u(32), pos.y + u(32)), col(kit::tokens.panel2));
    kit::drawIcon(icon, ImVec2(pos.x + u(16), pos.y + u(16)), u(16), kit::tokens.textDim, ImGui::GetStyle().Alpha);
    x += u(40);
  }
  ImFont* f = kit::units::font(F().interSemiBold16);
  // Whatever the tile left of the width, up to 300 units. At scale 1, a width of 320 with a tile
  // leaves 280.
  const float w = std::min(width - (x - pos.x), u(300));
  ImGui::SetCursorScreenPos(ImVec2(x, pos.y));
  // Frame and border are made transparent in all states, because the outline is painted by hand
  // further down and only when the field is hovered or active.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(8), std::max(0.0f, (u(32) - f->FontSize) / 2)));
  ImGui::PushFont(f);
  ImGui::SetNextItemWidth(w);
  const bool edited = kit::inputString(id, &text);
  if (edited && changed) *changed = true;
  const ImVec2 a0 = ImGui::GetItemRectMin(), a1 = ImGui::GetItemRectMax();
  if (ImGui::IsItemActive()) dl->AddRect(a0, a1, col(kit::tokens.primary));
  else if (ImGui::IsItemHovered()) dl->AddRect(a0, a1, col(kit::tokens.line));
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  return x + w;
}

// `box` and `iconSize` are taken as pixels already scaled, unlike drawIconHeading, which scales
// its own iconSize.
bool pageIconButton(const char* id, int icon, const std::string& tooltip, bool danger, float box, float iconSize,
                    bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(box, box));
  if (!enabled) ImGui::EndDisabled();
  // Hovering counts for a disabled button too, so its tooltip can still be read; the highlight and
  // the brighter icon additionally ask for enabled.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  const ImVec2 a0 = ImGui::GetItemRectMin(), a1 = ImGui::GetItemRectMax();
  if (hovered && enabled) ImGui::GetWindowDrawList()->AddRectFilled(a0, a1, danger ? col(kDarkRed) : col(0xffffff, 0.045f));
  const uint32_t ic = hovered && enabled ? (danger ? kit::tokens.pgm : kit::tokens.text) : kit::tokens.textDim;
  kit::drawIcon(icon, ImVec2((a0.x + a1.x) / 2, (a0.y + a1.y) / 2), iconSize, ic, enabled ? 1.0f : 0.45f);
  if (hovered && !tooltip.empty()) tooltipText(tooltip);
  return pressed && enabled;
}

float capsLabelWidth(ImFont* font, const std::string& text, float spacing) {
  ImFont* f = kit::units::font(font);
  float w = 0;
  const std::string caps = [&] {
    std::string s = tr(text);
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }();
  for (size_t i = 0; i < caps.size();) {
    // The first byte tells how many bytes the character has, so an accented letter is measured
    // whole and gets one spacing. The clamp below stops a cut-off last character from reading past
    // the end.
    size_t n = 1;
    const auto lead = static_cast<unsigned char>(caps[i]);
    if (lead >= 0xf0) n = 4;
    else if (lead >= 0xe0) n = 3;
    else if (lead >= 0xc0) n = 2;
    n = std::min(n, caps.size() - i);
    // Spacing is a fraction of the font size and follows the last character as well. With 0.06, a
    // fontPx of 11 and a scale of 2, each character adds 1.32.
    w += textW(f, caps.substr(i, n)) + spacing * kit::fontPx(f) * kit::scale;
    i += n;
  }
  return w;
}

void drawCapsText(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text, float spacing) {
  letterSpacedCaps(pos, text, rgb, kit::units::font(font), spacing);
}

void drawIconHeading(int icon, const std::string& heading, float iconSize) {
  ImFont* f = kit::units::font(F().interSemiBold11);
  // The row is a little taller than the font, and icon and text are both centred on it.
  const float h = std::round(f->FontSize * 1.2f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  kit::drawIcon(icon, ImVec2(p.x + u(iconSize) / 2, p.y + h / 2), u(iconSize), kit::tokens.textFaint,
                ImGui::GetStyle().Alpha);
  drawCapsText(f, ImVec2(p.x + u(iconSize) + u(8), p.y + (h - f->FontSize) / 2), kit::tokens.textFaint, heading, 0.06f);
  ImGui::Dummy(ImVec2(1, h));
}

std::string ellipsize(const std::string& text, ImFont* font, float width) {
  // Written as a negation so that a NaN width also ends here, along with zero and negative ones.
  if (!(width > 0)) return {};
  ImFont* f = kit::units::font(font);
  if (textW(f, text) <= width) return text;
  static const std::string kDots = "\xe2\x80\xa6";
  std::string s = text;
  // Drops one character at a time from the end and measures again with the dots included. If no
  // character fits, the dots alone come back, even when they are wider than the width.
  while (!s.empty() && textW(f, s + kDots) > width) {
    // Steps back over UTF-8 continuation bytes to the character's first byte. In "Café" the last
    // byte belongs to the é, so both its bytes go together.
    size_t cut = s.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xc0) == 0x80) --cut;
    s.erase(cut);
  }
  return s + kDots;
}

namespace {

// The lines of a translated text at a width: paragraphs at line feeds, words wrapped by the font.
std::vector<std::string> wrappedLines(ImFont* f, const std::string& text, float width) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The test is <= so that an empty text gives one empty line, and a text ending in a line feed
  // gives an empty last one: "a\n" becomes "a" and "".
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const char* b = text.data() + start;
    const char* e = text.data() + nl;
    if (b == e) lines.emplace_back();
    while (b < e) {
      const char* cut = f->CalcWordWrapPositionA(1.0f, b, e, std::max(width, 1.0f));
      if (cut == b) {
        // At least one whole character on every line.
        cut = b + 1;
        while (cut < e && (static_cast<unsigned char>(*cut) & 0xc0) == 0x80) ++cut;
      }
      lines.emplace_back(b, cut);
      // The spaces at a wrap are dropped, so a continued line does not start indented.
      b = cut;
      while (b < e && *b == ' ') ++b;
    }
    // Steps past the line feed. After the last paragraph this is size + 1, which ends the loop.
    start = nl + 1;
  }
  return lines;
}

}  // namespace

// Wraps the text just as drawWrappedText does, so with the same font, width and factor it gives
// the height that call will fill.
float wrappedTextHeight(ImFont* font, const std::string& text, float width, float factor) {
  ImFont* f = kit::units::font(font);
  return static_cast<float>(wrappedLines(f, tr(text), width).size()) * lineHeight(f, factor);
}

float drawWrappedText(ImFont* font, const std::string& text, ImVec2 pos, float width, uint32_t rgb, float factor,
                      bool centred) {
  ImFont* f = kit::units::font(font);
  const float lh = lineHeight(f, factor);
  const std::vector<std::string> lines = wrappedLines(f, tr(text), width);
  float y = pos.y;
  for (const std::string& line : lines) {
    // Each line is centred by its own width, not the paragraph as a whole.
    const float x = centred ? pos.x + (width - textW(f, line)) / 2 : pos.x;
    plainText(f, ImVec2(x, y + (lh - f->FontSize) / 2), rgb, line);
    y += lh;
  }
  return static_cast<float>(lines.size()) * lh;
}

// Opens a card that endEditorCard must close in the same window. The content goes to draw channel
// 1 and channel 0 is kept for the background, whose height is not known until the content has been
// laid out. ImGui's draw list cannot be split twice, so one card may not be opened inside another
// on the same list.
void beginEditorCard(EditorCard& card, ImVec2 pos, float width, float minHeight) {
  card.pos = pos;
  card.width = width;
  card.minHeight = minHeight;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(pos.x + u(16), pos.y + u(16)));
  // The group gathers the content into one item, whose rectangle then gives the card's height.
  ImGui::BeginGroup();
}

float endEditorCard(EditorCard& card, float bottomPadding) {
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y;
  // At scale 1, a card at y 100 whose content ends at 184 with a padding of 16 is 100 high, or 120
  // if that is the minimum. minHeight is in pixels, while bottomPadding is in units.
  const float h = std::max(bottom - card.pos.y + u(bottomPadding), card.minHeight);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(card.pos, ImVec2(card.pos.x + card.width, card.pos.y + h), col(kit::tokens.panel));
  dl->ChannelsMerge();
  // The cursor is left below the content, not below the card's edge, so the caller needs this
  // height to place what comes next.
  return h;
}

// Takes off 16 units on both sides, matching the inset at which beginEditorCard starts the
// content.
float editorCardInnerWidth(const EditorCard& card) { return card.width - u(32); }

float editorCardHeading(const EditorCard& card, int icon, const std::string& heading) {
  drawIconHeading(icon, heading, 13);
  ImGui::Dummy(ImVec2(1, u(12)));
  return editorCardInnerWidth(card);
}

bool drawEmptyState(int icon, const std::string& title, const std::string& text, const std::string& button, float x,
                    float width, float top, float height) {
  ImFont* tf = kit::units::font(F().interSemiBold16);
  ImFont* bf = kit::units::font(F().interRegular13);
  const float column = std::min(width, u(480));
  const float titleH = lineHeight(tf, 1.4f);
  const float textH = wrappedTextHeight(bf, text, column, 1.5f);
  // The parts and gaps added here are the same steps y takes below, so a change to one needs the
  // other. With a title of 22 and a text of 40 at scale 1 the block is 174.
  const float block = u(40) + u(16) + titleH + u(12) + textH + u(12) + u(32);
  const float mid = x + width / 2;
  // Centres the block: in a height of 400 the 174 starts 113 down. A block taller than the space
  // starts at the top and runs over the bottom instead of the top.
  float y = top + std::max(0.0f, (height - block) / 2);
  kit::drawIcon(icon, ImVec2(mid, y + u(20)), u(40), kit::tokens.textFaint, ImGui::GetStyle().Alpha);
  y += u(40) + u(16);
  const std::string shownTitle = tr(title);
  plainText(tf, ImVec2(mid - textW(tf, shownTitle) / 2, y + (titleH - tf->FontSize) / 2), kit::tokens.text, shownTitle);
  y += titleH + u(12);
  drawWrappedText(bf, text, ImVec2(mid - column / 2, y), column, kit::tokens.textDim, 1.5f, true);
  y += textH + u(12);
  const float bw = pageButtonWidth(button, true);
  ImGui::SetCursorScreenPos(ImVec2(mid - bw / 2, y));
  // The button's id is fixed, so two empty states in one ImGui id scope would collide.
  return pageButton("##emptynew", 1, button, 1, bw);
}

// The switch and its label are two separate click areas that flip the same value, and the result
// is true if either did. Leaves the cursor at the row's lower left.
bool toggleWithHint(const char* id, const std::string& label, bool& value, const std::string& hint, float width,
                    ImVec2* sizeOut, bool dimLabel) {
  ImFont* lf = kit::units::font(F().interMedium13);
  ImFont* hf = kit::units::font(F().interRegular11);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float colX = p.x + u(54), colW = std::max(width - u(54), 1.0f);
  const float lh = lineHeight(lf, 1.4f);
  // An empty hint is given no height here, because wrapping an empty text would still count one
  // line.
  const float hh = hint.empty() ? 0 : wrappedTextHeight(hf, hint, colW, 1.4f);
  // At least 24 units, so the 22 unit switch always fits.
  const float rowH = std::max(lh + hh, u(24));
  const float toggleH = u(22);
  ImGui::SetCursorScreenPos(ImVec2(p.x, hint.empty() ? p.y + (rowH - toggleH) / 2 : p.y));
  bool flipped = kit::toggle(id, &value, false);
  const std::string shownLabel = tr(label);
  const float labelY = hint.empty() ? p.y + (rowH - lh) / 2 : p.y;
  plainText(lf, ImVec2(colX, labelY + (lh - lf->FontSize) / 2), dimLabel ? kit::tokens.textDim : kit::tokens.text,
            shownLabel);
  float firstHint = 0;
  if (!hint.empty()) {
    drawWrappedText(hf, hint, ImVec2(colX, labelY + lh), colW, kit::tokens.textFaint, 1.4f, false);
    firstHint = textW(hf, tr(hint));
  }
  // The clickable part is as wide as the label or the hint, whichever is wider. The hint is
  // measured unwrapped, so one that wraps simply reaches the column's full width.
  const float clickW = std::min(std::max(textW(lf, shownLabel), firstHint), colW);
  ImGui::SetCursorScreenPos(ImVec2(colX, p.y));
  ImGui::PushID(id);
  // ImGui does not accept an item of zero width, so an empty label still gets one pixel.
  if (ImGui::InvisibleButton("##lbl", ImVec2(std::max(clickW, 1.0f), rowH))) {
    value = !value;
    flipped = true;
  }
  ImGui::PopID();
  if (sizeOut) *sizeOut = ImVec2(clickW + u(54), rowH);
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + rowH));
  // A cursor move alone does not extend the window or group around it; an item placed there does.
  ImGui::Dummy(ImVec2(1, 0));
  return flipped;
}

void drawPropertyLine(float width, const std::string& label, const std::string& value, bool highlight, bool noLine) {
  ImFont* lf = kit::units::font(F().interSemiBold11);
  ImFont* vf = kit::units::font(F().interSemiBold13);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  drawCapsText(lf, ImVec2(p.x, p.y + u(8)), kit::tokens.textFaint, label, 0.05f);
  const float llh = lineHeight(lf, 1.4f), vlh = lineHeight(vf, 1.4f);
  plainText(vf, ImVec2(p.x, p.y + u(8) + llh + u(2)), highlight ? kit::tokens.warn : kit::tokens.text,
            ellipsize(value, vf, width));
  const float h = u(8) + llh + u(2) + vlh + u(8);
  if (!noLine)
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y + h - 1), ImVec2(p.x + width, p.y + h - 1), col(kit::tokens.line));
  ImGui::Dummy(ImVec2(width, h));
}

void drawSqueezePreview(PageContext& ctx, const json& sq, ImVec2 min, ImVec2 max, bool label) {
  squeeze::drawSqueezeThumbnail(&ctx, sq, min, max, {.placeholders = false, .label = label, .programWindow = true});
}

void reportSetup(PageContext& ctx) {
  // The callback may be unset, and the call then does nothing. Callers write the record first, so
  // that a listener sees the new value.
  if (ctx.settingsChanged) ctx.settingsChanged("setup");
}

void hoverTip(const char* text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(tr(text).c_str());
  ImGui::EndTooltip();
}

void enabledSwitch(const char* id, json& record, ImVec2 pos, const char* offTip, PageContext& ctx) {
  // A record without the key counts as enabled, and the key is written only when the switch is
  // flipped.
  bool enabled = jsonBool(record, "enabled", true);
  ImGui::SetCursorScreenPos(pos);
  ImVec2 size;
  if (toggleWithHint(id, "Enabled", enabled, "", u(140), &size, true)) {
    record["enabled"] = enabled;
    reportSetup(ctx);
  }
  // The switch is more than one item: the tip goes by the whole of it.
  if (ImGui::IsMouseHoveringRect(pos, ImVec2(pos.x + size.x, pos.y + size.y))) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(tr(offTip).c_str());
    ImGui::EndTooltip();
  }
}

bool confirmedDeleteButton(const char* id, const std::string& key, ImVec2 pos, const std::string& tip,
                           const std::string& armedTip) {
  const double t = ImGui::GetTime();
  // Read before the button, so the tip shown and the meaning of the click rest on the same state.
  // A click while unarmed arms the key and returns false; a click while armed clears it and
  // returns true.
  const bool armed = deleteConfirmArmed(key, t);
  ImGui::SetCursorScreenPos(pos);
  if (!pageIconButton(id, 9, armed ? armedTip : tip, true, u(28), u(16))) return false;
  armDeleteConfirm(armed ? "" : key, t);
  return armed;
}

}  // namespace tavonel::ui::playlists
