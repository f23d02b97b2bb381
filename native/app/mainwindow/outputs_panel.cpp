/*
 * Draws the Outputs button and its popup anew each frame from the app state, and answers clicks by
 * leaving requests in that state. outputsMenu paints the button, opens the popup and, while it is
 * open, has drawOutputsPopup lay out one drawOutputRow per output above the Add and Manage
 * buttons. No output is switched here: a row click stores an id, Add posts a request and Manage
 * opens a page. The shadow functions paint into the current window's draw list, so they need a
 * window that has already begun.
 */
#include "app/mainwindow/outputs_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/mainwindow/bars_common.h"
#include "app/mainwindow/switcher_view.h"
#include "app/services/destinations/destinations.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/notice.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace bars;

// Draws one row at the cursor and leaves the cursor at the start of the next. The invisible button
// comes first because its hover and click results decide what is painted over it.
void drawOutputRow(AppState& st, const ScreenOutputState& o, float w) {
  ImFont* nf = kit::fonts().interSemiBold12;
  ImFont* sf = kit::fonts().interRegular11;
  ImFont* of = kit::fonts().interMedium11;
  // u(6) of padding above and below, plus two text lines of 1.3 times their font size; the text
  // positions below use the same figures.
  const float rh = u(12) + 1.3f * fontSize(nf) + 1.3f * fontSize(sf);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The output's id keeps the "##row" buttons apart, so ids must be unique within the list.
  ImGui::PushID(o.id.data(), o.id.data() + o.id.size());
  ImGui::SetItemAllowOverlap();
  const bool clicked = ImGui::InvisibleButton("##row", ImVec2(w, rh));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (o.showing) dl->AddRectFilled(p, ImVec2(p.x + w, p.y + rh), kit::colour(tokens.pgmTint));
  else if (hovered) dl->AddRectFilled(p, ImVec2(p.x + w, p.y + rh), kit::colour(0xffffff, 0.045f));
  // Switched on but with nowhere to show, an output says why in amber.
  const bool warn = o.showing && o.status == "warn";
  // warn already implies showing, so an output that is off stays faint whatever its status says.
  const uint32_t stateColour = warn ? tokens.warn : o.showing ? tokens.pgm : tokens.textFaint;
  dl->AddCircleFilled(ImVec2(p.x + u(12), p.y + rh / 2), u(4), kit::colour(stateColour), 16);
  const std::string stateText = !o.showing ? tr("OFF") : o.statusText.empty() ? tr("ON") : tr(o.statusText);
  const char* state = stateText.c_str();
  const float sw = measureShown(of, state).x;
  // Leaves u(24) for the dot, u(8) before the state text and u(8) at the right edge. In design
  // units, a 256 wide row with a 20 wide state leaves 256 - 24 - 8 - 20 - 8 = 196 for the names.
  const float colW = w - u(24) - u(8) - sw - u(8);
  bars::rawText(dl, nf, ImVec2(p.x + u(24), p.y + u(6)), tokens.text, elideMiddle(nf, o.name, colW));
  bars::rawText(dl, sf, ImVec2(p.x + u(24), p.y + u(6) + 1.3f * fontSize(nf)), tokens.textFaint,
                elideMiddle(sf, o.sourceLabel + " \xc2\xb7 " + o.displayLabel, colW));
  kit::textAt(of, ImVec2(p.x + w - u(8) - sw, p.y + (rh - fontSize(of)) / 2), stateColour, state);
  if (hovered)
    ImGui::SetTooltip("%s", tr(o.showing ? "Showing \xe2\x80\x94 click to turn this output off"
                                         : "Off \xe2\x80\x94 click to show this output")
                                .c_str());
  if (clicked) {
    if (o.hasDisplay) {
      // One field holds the request, so a later click replaces an id that has not been taken up
      // yet.
      st.screenOutputToggle = o.id;
    } else {
      postNotice(st.notices, "", 2,
                 "\"" + o.name + tr("\" has no connected display \xe2\x80\x94 open Manage to choose one."), "", 5);
    }
  }
  // Set outright so that the gap between rows is exactly u(2), whatever item spacing the button
  // added.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + rh + u(2)));
}

// Must run between BeginPopup and EndPopup: it lays out at the popup's cursor, and Manage closes
// the popup that is current.
void drawOutputsPopup(AppState& st) {
  const float w = u(256);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImFont* hf = kit::fonts().interSemiBold11;
  ImFont* cf = kit::fonts().interRegular11;
  drawSpacedCaps(hf, ImVec2(top.x + u(4), top.y + u(1)), tokens.textFaint, "Screen outputs", 0.06f);
  // A monitor count of zero still reads as "1 display".
  const int displays = std::max(st.monitorCount, 1);
  const std::string count = displays < 2 ? tr("1 display") : std::to_string(displays) + tr(" displays");
  kit::textAt(cf, ImVec2(top.x + w - u(4) - measureShown(cf, count).x, top.y + u(1)), tokens.textFaint, count);
  ImGui::Dummy(ImVec2(w, fontSize(hf) + u(6)));

  if (st.screenOutputs.empty()) {
    ImFont* f = kit::fonts().interRegular12;
    const std::string text =
        tr("No outputs yet. Add one to send Program, Preview or a multiview to another monitor or projector.");
    // The same wrap width measures and draws the text, so the height reserved below matches the
    // lines painted.
    const float wrap = w - u(16);
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, text.data(), text.data() + text.size());
    const ImVec2 c = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(f, f->FontSize, ImVec2(c.x + (w - size.x) / 2, c.y + u(12)),
                                        kit::colour(tokens.textFaint), text.data(), text.data() + text.size(), wrap);
    ImGui::Dummy(ImVec2(w, size.y + u(24)));
  }
  for (const ScreenOutputState& o : st.screenOutputs) drawOutputRow(st, o, w);

  // Add and Manage.
  const ImVec2 b = ImGui::GetCursorScreenPos();
  const float bw = (w - u(6)) / 2;
  ImFont* lf = kit::fonts().interMedium12;
  struct Button {
    int icon;
    const char* label;
    const char* tooltip;
  };
  // The order matters: the click handling below tells Add from Manage by index 0 and 1.
  const Button buttons[2] = {{1, "Add", "Add another output"}, {7, "Manage", "Open the full outputs panel"}};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 2; ++i) {
    const ImVec2 p(b.x + static_cast<float>(i) * (bw + u(6)), b.y + u(1));
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(p);
    const bool clicked = ImGui::InvisibleButton("##f", ImVec2(bw, u(28)));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const ImVec2 q(p.x + bw, p.y + u(28));
    dl->AddRectFilled(p, q, kit::colour(hovered ? tokens.raise : tokens.panel2));
    dl->AddRect(p, q, kit::colour(tokens.line));
    const uint32_t g = hovered ? tokens.text : tokens.textDim;
    // Icon u(13), gap u(5) and label are centred as one group; hence the icon's middle at u(6.5)
    // and the label's start at u(18) below.
    const float lw = measureShown(lf, buttons[i].label).x, total = u(13) + u(5) + lw;
    const float left = p.x + (bw - total) / 2;
    kit::drawIcon(buttons[i].icon, ImVec2(left + u(6.5f), p.y + u(14)), u(13), g);
    kit::textAt(lf, ImVec2(left + u(18), p.y + (u(28) - fontSize(lf)) / 2), g, buttons[i].label);
    if (hovered) ImGui::SetTooltip("%s", tr(buttons[i].tooltip).c_str());
    if (clicked && i == 0) st.requests.post(AddScreenOutput{});
    // Manage closes the popup as its page opens, while Add leaves it open.
    if (clicked && i == 1) {
      st.requests.open("outputs");
      ImGui::CloseCurrentPopup();
    }
  }
  // The buttons were placed by hand, so the cursor is moved below them and a last item is added;
  // this makes the popup's automatic height include them.
  ImGui::SetCursorScreenPos(ImVec2(b.x, b.y + u(1) + u(28)));
  ImGui::Dummy(ImVec2(w, 1));
}

}  // namespace

// Counts an output only if it is both switched on and has a display. One that is on without a
// display is left out, so the count can be 0 while the amber dot shows.
int outputsOn(const AppState& st) {
  int n = 0;
  for (const ScreenOutputState& o : st.screenOutputs) n += o.showing && o.hasDisplay ? 1 : 0;
  return n;
}

bool anyOutputNotShowing(const AppState& st) {
  for (const ScreenOutputState& o : st.screenOutputs)
    if (o.showing && o.status == "warn") return true;
  return false;
}

// OpenPopup, IsPopupOpen and BeginPopup must run at the same level of the ID stack, since the name
// "outputs" is hashed together with it.
void outputsMenu(AppState& st, ImVec2 P, float W, float H) {
  const int n = outputsOn(st);
  ImGui::SetCursorScreenPos(P);
  // ImGui asserts on an invisible button of zero size, hence the minimum of 1.
  if (ImGui::InvisibleButton("##outputs", ImVec2(std::max(W, 1.0f), std::max(H, 1.0f)))) ImGui::OpenPopup("outputs");
  const bool hovered = ImGui::IsItemHovered();
  // Read after OpenPopup, so the button already looks open in the frame of the click.
  const bool open = ImGui::IsPopupOpen("outputs");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 Q(P.x + W, P.y + H);
  if (hovered) dl->AddRectFilled(P, Q, kit::colour(0xffffff, 0.05f));
  if (n == 0) dl->AddRectFilled(P, Q, kit::colour(hovered ? tokens.raise : tokens.panel2));
  else dl->AddRectFilled(P, Q, kit::colour(hovered ? 0x1e4a33 : 0x143524));
  uint32_t g = 0;
  if (n == 0) {
    dl->AddRect(P, Q, kit::colour(open ? tokens.primary : tokens.line));
    g = hovered || open ? tokens.text : tokens.textDim;
  } else {
    if (open) dl->AddRect(P, Q, kit::colour(tokens.live));
    g = tokens.live;
  }
  kit::drawIcon(6, ImVec2(P.x + u(15), P.y + H / 2), u(14), g);
  ImFont* f = kit::fonts().interMedium12;
  kit::textAt(f, ImVec2(P.x + u(28), P.y + (H - fontSize(f)) / 2), g, "Outputs");
  // The sign of d flips the arrow. Its ends lie at the middle minus d and its tip at the middle
  // plus d, so with y growing downwards it points down when closed and up when open.
  const float d = open ? -u(1.75f) : u(1.75f);
  const ImVec2 tip(P.x + W - u(13), P.y + H / 2 + d);
  dl->AddLine(ImVec2(P.x + W - u(16.5f), P.y + H / 2 - d), tip, kit::colour(g, 0.7f), u(1.6f));
  dl->AddLine(tip, ImVec2(P.x + W - u(9.5f), P.y + H / 2 - d), kit::colour(g, 0.7f), u(1.6f));
  if (n > 0) {
    ImFont* bf = kit::fonts().interMedium11;
    const std::string num = std::to_string(n);
    // Never narrower than it is high: a number 7 units wide gives 15, raised to 16, while one 14
    // wide gives 22.
    const float L = std::max(textWidth(bf, num) + u(8), u(16));
    const ImVec2 bp(P.x + W - u(24) - L, P.y + (H - u(16)) / 2);
    dl->AddRectFilled(bp, ImVec2(bp.x + L, bp.y + u(16)), kit::colour(tokens.live));
    drawTextCentred(bf, bp, ImVec2(bp.x + L, bp.y + u(16)), 0xffffff, num);
  }
  const bool warn = anyOutputNotShowing(st);
  if (warn) dl->AddCircleFilled(ImVec2(Q.x - u(4), P.y + u(4)), u(3.5f), kit::colour(tokens.warn), 12);
  if (hovered && warn) {
    ImGui::SetTooltip("%s", tr("An output is on but has no display to show on \xe2\x80\x94 click to see which").c_str());
  } else if (hovered) {
    if (n == 0) ImGui::SetTooltip("%s", tr("Send Program, Preview or a multiview to other monitors").c_str());
    else
      ImGui::SetTooltip("%d%s%s", n, tr(n == 1 ? " output" : " outputs").c_str(),
                        tr(" on \xe2\x80\x94 click to manage").c_str());
  }

  // Placed on every frame so the popup follows the button: u(132) is half its u(264) width, which
  // centres it. Height 0 lets it fit its contents.
  ImGui::SetNextWindowPos(ImVec2(P.x + W / 2 - u(132), P.y + H + u(6)), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(u(264), 0));
  // Pushed before BeginPopup so the popup's window picks it up. The pops after the block run even
  // when the popup is closed, and their counts of 2 and 4 must match what is pushed here.
  pushMenuStyle();
  if (ImGui::BeginPopup("outputs")) {
    drawPopupShadow();
    drawOutputsPopup(st);
    ImGui::EndPopup();
  }
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
}

// Each ring is a faint fill, and the fade comes from overlap: all 16 lie on top of each other near
// the window and only the last reaches the full spread. Strength 0.45 gives 0.45 * 0.6 / 16 * 255
// + 0.5 = 4.8, so alpha 4 per ring.
void drawShadowLayer(ImVec2 min, ImVec2 max, ImDrawList* dl, float s, float o, float c) {
  const ImU32 col = IM_COL32(0, 0, 0, static_cast<int>(std::clamp(c * 0.6f / 16.0f, 0.0f, 1.0f) * 255.0f + 0.5f));
  for (int i = 1; i <= 16; ++i) {
    const float e = static_cast<float>(i) * s / 16.0f;
    // The offset moves the ring down. With spread 16 and offset 12, rings 1 to 12 do not rise
    // above the window and ring 16 rises by only 4, but reaches 28 below it.
    const float l = min.x - e, t = min.y - e + o, r = max.x + e, b = max.y + e + o;
    if (t < min.y) dl->AddRectFilled(ImVec2(l, t), ImVec2(r, min.y), col);
    if (b > max.y) dl->AddRectFilled(ImVec2(l, std::max(t, max.y)), ImVec2(r, b), col);
    // The side strips are cut to the window's own rows. The top and bottom strips already cover
    // the corners, and an overlap would darken them.
    const float st = std::max(min.y, t), sb = std::min(max.y, b);
    if (sb > st) {
      dl->AddRectFilled(ImVec2(l, st), ImVec2(min.x, sb), col);
      dl->AddRectFilled(ImVec2(max.x, st), ImVec2(r, sb), col);
    }
  }
}

void drawPopupShadow() {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 max(min.x + ImGui::GetWindowSize().x, min.y + ImGui::GetWindowSize().y);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Passing false replaces the window's clip rectangle instead of intersecting with it; otherwise
  // the shadow, which lies wholly outside the popup, would be cut away.
  dl->PushClipRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), false);
  // Only outside the popup's rectangle, so its own background stays as it is.
  drawShadowLayer(min, max, dl, u(16), u(12), 0.45f);
  // A tighter second layer darkens the edge: strength 0.3 gives alpha 3 per ring, within a spread
  // of u(3).
  drawShadowLayer(min, max, dl, u(3), u(2), 0.3f);
  dl->PopClipRect();
}

}  // namespace tavonel::ui
