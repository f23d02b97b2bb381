/*
 * Keeps the list of notices up to date and draws it, once per frame. drawToasts stamps new
 * notices, drops the expired ones, then walks the list from its end upwards, asking
 * toastCardHeight for each card's size and toastEase for its place in the slide before drawCard
 * paints it. The height is worked out apart from the painting, so the spacing in toastCardHeight
 * and drawCard has to agree. Clicks come back as app.noticeAction or as a card to remove after the
 * loop.
 */
#include "app/mainwindow/toasts.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/session/app_state.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel {

namespace {

namespace units = ui::kit::units;
using ui::kit::units::u;

// Title and body are measured and drawn through the same helpers, so the wrapped height matches
// the text on the card.
ImFont* toastTitleFont() { return units::font(ui::kit::fonts().interMedium13); }
ImFont* bodyFont() { return units::font(ui::kit::fonts().interRegular13); }
ImFont* brandFont() { return units::font(ui::kit::fonts().interRegular12); }

// The card's own colours stay the same in both themes; only the level dot follows the theme.
ImU32 fixed(uint32_t rgb, int alpha = 255) {
  // The clamp matters because IM_COL32 shifts alpha into place without masking it.
  return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, std::clamp(alpha, 0, 255));
}

// 364 - 32 - 26 = 306 units: a margin of 16 on each side, and 26 more because the text starts 42
// units in, past the level dot.
float wrapWidth() { return u(kToastWidth - 2 * 16 - 26); }

float wrappedHeight(ImFont* f, const std::string& text) {
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, wrapWidth(), text.data(), text.data() + text.size()).y;
}

uint32_t levelColour(int level) {
  switch (level) {
    case 1: return 0x6ccb5f;
    case 2: return 0xfce100;
    case 3: return 0xff99a4;
    // Level 0 and unknown levels share this colour.
    default: return 0x4cc2ff;
  }
}

void drawText(ImDrawList* dl, ImFont* f, ImVec2 at, ImU32 col, const std::string& text, float wrap = 0) {
  dl->AddText(f, f->FontSize, at, col, text.data(), text.data() + text.size(), wrap);
}

// One card; true when its close button was clicked.
bool drawCard(AppState& app, const Notice& n, int index, float x, float top, float height, float a) {
  char name[32];
  std::snprintf(name, sizeof name, "##toast%d", index);
  const float w = u(kToastWidth);
  // Set every frame, because the card slides in and also moves when a notice below it comes or
  // goes.
  ImGui::SetNextWindowPos(ImVec2(x, top), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(w, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const bool visible = ImGui::Begin(name, nullptr,
                                    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  // Begin has already taken the padding and border, so they are popped here whether or not the
  // window is visible.
  ImGui::PopStyleVar(2);
  bool close = false;
  if (visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Only the background and the outline fade in with a; the text is opaque from the first frame.
    dl->AddRectFilled(ImVec2(x, top), ImVec2(x + w, top + height), fixed(0x282828, static_cast<int>(a * 239.7f)));
    dl->AddRect(ImVec2(x, top), ImVec2(x + w, top + height), fixed(0xffffff, static_cast<int>(a * 22.95f)), 0, 0, 1.0f);
    drawText(dl, brandFont(), ImVec2(x + u(16), top + u(12)), fixed(0xc5c5c5), "Tavonel");
    // The same 38 units that open the sum in toastCardHeight.
    const float titleTop = top + u(12 + 16 + 10);
    dl->AddCircleFilled(ImVec2(x + u(24), titleTop + u(10)), u(7), ui::kit::colour(levelColour(n.level)));
    drawText(dl, toastTitleFont(), ImVec2(x + u(42), titleTop), fixed(0xffffff), n.title, wrapWidth());
    if (!n.body.empty())
      drawText(dl, bodyFont(), ImVec2(x + u(42), titleTop + wrappedHeight(toastTitleFont(), n.title) + u(2)),
               fixed(0xd0d0d0), n.body, wrapWidth());
    if (!n.button.empty()) {
      // Placed from the bottom edge up, so it needs the 12 + 28 units that toastCardHeight adds
      // for a button, plus the 14 below.
      const ImVec2 bMin(x + u(42), top + height - u(14) - u(28)), bMax(x + w - u(16), top + height - u(14));
      ImGui::SetCursorScreenPos(bMin);
      if (ImGui::InvisibleButton("##action", ImVec2(bMax.x - bMin.x, bMax.y - bMin.y))) app.noticeAction = n.id;
      dl->AddRectFilled(bMin, bMax, fixed(0xffffff, ImGui::IsItemHovered() ? 34 : 20));
      dl->AddRect(bMin, bMax, fixed(0xffffff, 40), 0, 0, 1.0f);
      ImFont* f = bodyFont();
      const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, n.button.c_str());
      drawText(dl, f, ImVec2((bMin.x + bMax.x - size.x) / 2, (bMin.y + bMax.y - size.y) / 2), fixed(0xffffff), n.button);
    }
    // An active item (the close button while it is held) must not hide the button it belongs to.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
      const ImVec2 cMin(x + w - u(36), top + u(8));
      ImGui::SetCursorScreenPos(cMin);
      close = ImGui::InvisibleButton("##close", ImVec2(u(28), u(24)));
      if (ImGui::IsItemHovered()) dl->AddRectFilled(cMin, ImVec2(cMin.x + u(28), cMin.y + u(24)), fixed(0xffffff, 20));
      const ImVec2 c(cMin.x + u(14), cMin.y + u(12));
      const float r = u(4.5f);
      dl->AddLine(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), fixed(0xd0d0d0), u(1.2f));
      dl->AddLine(ImVec2(c.x - r, c.y + r), ImVec2(c.x + r, c.y - r), fixed(0xd0d0d0), u(1.2f));
    }
  }
  // ImGui wants End after each Begin, even when Begin returned false.
  ImGui::End();
  return close;
}

}  // namespace

float toastEase(double seconds) {
  // Halfway through the slide, at 0.16 s, e is 0.5 and the result 1 - 0.125 = 0.875. The clamp
  // holds the result at 1 once the slide is over.
  const double e = std::clamp(seconds / kToastSlide, 0.0, 1.0);
  return static_cast<float>(1.0 - std::pow(1.0 - e, 3.0));
}

float toastCardHeight(const Notice& n) {
  float h = u(12 + 16 + 10) + wrappedHeight(toastTitleFont(), n.title);
  if (!n.body.empty()) h += u(2) + wrappedHeight(bodyFont(), n.body);
  if (!n.button.empty()) h += u(12 + 28);
  return h + u(14);
}

void drawToasts(AppState& app) {
  Notices& list = app.notices;
  if (list.empty()) return;
  const double now = ImGui::GetTime();
  // No increment in the header: after an erase the next notice has moved into place i and must be
  // looked at too.
  for (size_t i = 0; i < list.size();) {
    Notice& n = list[i];
    // A negative shownAt means not drawn yet, so waiting before the first draw does not use up a
    // notice's time.
    if (n.shownAt < 0) n.shownAt = now;
    if (n.seconds > 0 && now - n.shownAt > n.seconds) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float restX = vp->WorkPos.x + vp->WorkSize.x - u(kToastRight) - u(kToastWidth);
  float bottom = vp->WorkPos.y + vp->WorkSize.y - u(kToastBottom);
  // Removal waits until the loop is done, since erasing inside it would invalidate the notice
  // reference in use.
  int closed = -1;
  // The index is signed so that the loop can end below zero.
  for (int n = static_cast<int>(list.size()) - 1; n >= 0; --n) {
    const Notice& notice = list[static_cast<size_t>(n)];
    const float height = toastCardHeight(notice);
    const float top = bottom - height;
    const float a = toastEase(now - notice.shownAt);
    // Starts 24 + 364 = 388 units right of its resting place, just outside the work area; at 0.16
    // s an eighth of that, 48.5 units, is left.
    const float x = restX + (u(24) + u(kToastWidth)) * (1 - a);
    if (drawCard(app, notice, n, x, top, height, a)) closed = n;
    bottom = top - u(kToastGap);
  }
  if (closed >= 0) list.erase(list.begin() + closed);
}

}  // namespace tavonel
