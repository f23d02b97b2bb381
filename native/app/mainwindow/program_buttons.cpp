/*
 * Draws the small tag buttons laid over a monitor's picture, and the portrait monitor that carries
 * the same row of tags. Each tag in the row gets its hit area, its box and its press from
 * monitorTagButton; the caller then paints a label or icon on top and raises a request in the
 * application state. The row is laid out from the right edge leftwards, so the order of the blocks
 * is the order on screen. The portrait monitor first fits its picture, then hands that rectangle
 * to the same row.
 */
#include "app/mainwindow/program_buttons.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/mainwindow/switcher_view.h"
#include "app/services/highlights/highlights.h"
#include "app/services/monitor_pictures/monitor_pictures.h"
#include "app/services/speech/speech.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace kit::units;

using kit::tokens;

// The translated text goes in as an argument, not as the format, so a percent sign in it is shown
// as written.
void tooltip(const char* text) { ImGui::SetTooltip("%s", tr(text).c_str()); }

}  // namespace

// Callers paint their label after this returns, because the box drawn here would otherwise cover
// it. `on` lights only the outline and `filled` the whole box, so the highlight flag can look
// active without being filled. `hovered` may be null.
int monitorTagButton(const char* id, ImVec2 pos, ImVec2 size, bool on, bool filled, bool* hovered) {
  ImGui::SetCursorScreenPos(pos);
  // ImGui asserts on an invisible button with a zero side, so a collapsed size is raised to one
  // pixel for the hit area only.
  ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool over = ImGui::IsItemHovered();
  if (hovered) *hovered = over;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  dl->AddRectFilled(pos, max, filled ? kit::colour(tokens.primary) : kit::colour(0x000000, 0.55f), u(3));
  dl->AddRect(pos, max, on ? kit::colour(tokens.primary) : kit::colour(0xffffff, over ? 0.5f : 0.25f), u(3), 0, 1);
  // On the press, not the release: a tag over a moving picture must answer at once.
  if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return 1;
  // The left button is tested first, so if both go down in one frame the result is 1.
  if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) return 2;
  return 0;
}

void drawProgramMonitorButtons(AppState& st, const ProgramTags& tags, ImVec2 pictureMin, ImVec2 pictureMax, bool withPhone) {
  (void)pictureMin;
  ImFont* f11 = kit::fonts().interSemiBold11;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Tags hang from the bottom of the picture: with a scale of 1 and a picture ending at 500, y is
  // 500 - 5 - 18 = 477.
  const float h = u(18), y = pictureMax.y - u(5) - h;
  // The running right edge: each tag ends here, then moves it to its own left side less a gap of 4
  // units.
  float right = pictureMax.x - u(5);

  // CC
  {
    const float w = measure(f11, "CC").x + u(10);
    const ImVec2 p(right - w, y);
    bool hovered = false;
    // Only a left press counts here; a right press returns 2 and is ignored.
    if (monitorTagButton("##pgmcc", p, ImVec2(w, h), tags.captionsOn, tags.captionsOn, &hovered) == 1)
      st.requests.post(CaptionsToggle{});
    // Dark text is used when captions are on because the box is then filled with the primary
    // colour.
    const uint32_t c = tags.captionsOn ? 0x0b0d10 : hovered ? tokens.text : tokens.textDim;
    drawTextCentred(f11, p, ImVec2(p.x + w, p.y + h), c, "CC");
    if (hovered)
      tooltip(tags.captionsOn ? "Live captions are on. Click to switch them off (Ctrl+Shift+K)."
                            : "Live captions: speech written on Program as it is said (Ctrl+Shift+K)");
    right = p.x - u(4);
  }
  // Phone preview
  if (withPhone) {
    const float w = u(22);
    const ImVec2 p(right - w, y);
    bool hovered = false;
    if (monitorTagButton("##pgmphone", p, ImVec2(w, h), false, false, &hovered) == 1) st.requests.open("phone");
    const ImVec2 c(p.x + w / 2, p.y + h / 2);
    const ImU32 col = kit::colour(hovered ? tokens.text : tokens.textDim);
    dl->AddRect(ImVec2(c.x - u(4), c.y - u(6)), ImVec2(c.x + u(4), c.y + u(6)), col, u(1.5f), 0, u(1.3f));
    dl->AddLine(ImVec2(c.x - u(1.5f), c.y - u(4)), ImVec2(c.x + u(1.5f), c.y - u(4)), col, u(1.1f));
    if (hovered)
      tooltip("Phone preview: see the portrait stream on a phone, with a sample TikTok, YouTube or Facebook overlay");
    right = p.x - u(4);
  }
  // Highlight mark: grows leftwards to hold its count.
  {
    const bool canMark = tags.highlightsActive;
    std::string count;
    float n = 0;
    // The count is shown only while highlights are active and at least one mark exists; otherwise
    // n stays 0 and takes no room.
    if (canMark && tags.highlightMarks >= 1) {
      count = std::to_string(tags.highlightMarks);
      n = measure(f11, count).x + u(3);
    }
    // With no count, 14 + 0 + 4 = 18 units, so the minimum of 22 wins; a count that makes n 10
    // units gives 28.
    const float w = std::max(u(14) + n + u(4), u(22));
    const ImVec2 p(right - w, y);
    bool hovered = false;
    const int press = monitorTagButton("##pgmmark", p, ImVec2(w, h), canMark, false, &hovered);
    if (press == 1) st.requests.post(HighlightMark{});
    else if (press == 2) st.requests.open("highlights");
    const uint32_t ic = canMark ? tokens.primary : hovered ? tokens.text : tokens.textDim;
    const ImU32 col = kit::colour(ic);
    // Centres the 9-unit flag and its count as one group: a width of 28 with n at 10 leaves (28 -
    // 9 - 10) / 2 = 4.5 units on each side.
    const float j = p.x + (w - u(9) - n) / 2, t = y + u(3.5f);
    dl->AddLine(ImVec2(j + u(1.5f), t), ImVec2(j + u(1.5f), t + u(11)), col, u(1.3f));
    // The outline is left open at the pole, which the line above has already drawn.
    const ImVec2 flag[] = {ImVec2(j + u(1.5f), t + u(0.5f)), ImVec2(j + u(8), t + u(0.5f)), ImVec2(j + u(6.5f), t + u(3)),
                           ImVec2(j + u(8), t + u(5.5f)), ImVec2(j + u(1.5f), t + u(5.5f))};
    dl->AddPolyline(flag, 5, col, 0, u(1.3f));
    if (!count.empty()) kit::textAt(f11, ImVec2(j + u(10), y + (h - font(f11)->FontSize) / 2), ic, count);
    if (hovered)
      tooltip(canMark ? "Mark a highlight (Ctrl+Shift+M). Right-click: Highlights"
                      : "Mark a highlight while recording or streaming (Ctrl+Shift+M). Right-click: Highlights");
  }
}

PortraitRect portraitRect(ImVec2 pos, ImVec2 size) {
  const monitor_pictures::FitRect f = monitor_pictures::fitCentred(pos, size, 9, 16);
  return {f.min, f.max};
}

void drawPortraitMonitor(AppState& st, const ProgramTags& tags, ImVec2 pos, ImVec2 size, ImTextureID picture) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The whole box is blacked first, so whatever the 9:16 rectangle leaves free stays black.
  dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), IM_COL32(0, 0, 0, 255));
  const PortraitRect r = portraitRect(pos, size);
  if (picture) dl->AddImage(picture, r.min, r.max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  else drawTextCentred(kit::fonts().interRegular12, r.min, r.max, tokens.textFaint, "Portrait");

  ImFont* f11 = kit::fonts().interSemiBold11;
  const ImVec2 ts = measure(f11, "9:16");
  const ImVec2 tp(r.min.x + u(5), r.min.y + u(5));
  const ImVec2 tsz(std::max(ts.x + u(10), 1.0f), std::max(ts.y + u(4), 1.0f));
  const ImVec2 tmax(tp.x + tsz.x, tp.y + tsz.y);
  ImGui::SetCursorScreenPos(tp);
  // InvisibleButton reports the click on release, unlike the tags in the bottom row, which answer
  // on the press.
  const bool clicked = ImGui::InvisibleButton("##portraittag", tsz);
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) dl->AddRectFilled(tp, tmax, kit::colour(0xffffff, 0.05f));
  if (clicked) st.requests.open("portrait");
  dl->AddRectFilled(tp, tmax, kit::colour(0x000000, 0.55f), u(3));
  if (hovered) dl->AddRect(tp, tmax, kit::colour(tokens.primary), u(3), 0, 1);
  drawTextCentred(f11, tp, tmax, hovered ? tokens.primary : 0xffffff, "9:16");
  if (hovered) tooltip("Portrait (9:16) Program: what portrait destinations get. Click for its settings.");
  // The fitted rectangle is passed, not the box, so the tags sit on the picture itself and not on
  // the black beside it.
  drawProgramMonitorButtons(st, tags, r.min, r.max, true);
}

}  // namespace tavonel::ui
