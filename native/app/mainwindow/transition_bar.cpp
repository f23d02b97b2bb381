/*
 * Draws the column of take controls from top to bottom, with y running down past each one, and
 * gives what is left of the height to the T-bar. A press does not switch anything here: it raises
 * a flag in AppState, such as quickPlayRequested or tbarMoved, and this code sets those flags but
 * does not clear them. The chosen transition, its length and the quick pair are written straight
 * into the state. The faces toggle is different again, as it edits the Program input's settings in
 * place and posts a notice.
 */
#include "app/mainwindow/transition_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/mainwindow/outputs_panel.h"
#include "app/mainwindow/switcher_view.h"
#include "app/session/app_state.h"
#include "app/session/session_doc.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace kit::units;

using kit::tokens;

// Takes in the style's alpha by hand, because colours given to a draw list do not pick it up by
// themselves.
ImU32 col(uint32_t rgb, float alpha = 1.0f) { return kit::colour(rgb, alpha * ImGui::GetStyle().Alpha); }
// Plain grey and white values of the T-bar's hardware look: the same in both themes.
ImU32 fixed(uint32_t rgb, float alpha = 1.0f) {
  // Alpha runs from 0 to 1 and is not clamped, so callers have to stay in that range; 0.4 becomes
  // 102.
  return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, static_cast<int>(std::lround(alpha * 255)));
}

void textCentredAcross(ImFont* f, float x, float width, float top, uint32_t rgb, const std::string& text) {
  drawTextCentred(f, ImVec2(x, top), ImVec2(x + width, top + fontSize(f)), rgb, text);
}

// The Program input's "fx" settings when it has shapes or face tracking to pause, else null.
nlohmann::json* facesSettings(AppState& st) {
  // The index is signed, so the negative test has to come before the cast.
  if (st.programIndex < 0 || static_cast<size_t>(st.programIndex) >= st.inputs.size()) return nullptr;
  nlohmann::json& s = st.inputs[static_cast<size_t>(st.programIndex)].settings;
  // Each level's type is checked before it is read, so settings of another shape give null instead
  // of a JSON type error. The pointer returned leads into the live settings: writing through it
  // changes the input, and it must not be kept once st.inputs changes.
  if (!s.is_object()) return nullptr;
  auto fx = s.find("fx");
  if (fx == s.end() || !fx->is_object()) return nullptr;
  auto regions = fx->find("regions");
  if (regions != fx->end() && regions->is_array() && !regions->empty()) return &*fx;
  // Looked at only when there are no regions; an empty name counts as no face tracking.
  auto faces = fx->find("autoFaces");
  if (faces != fx->end() && faces->is_string() && !faces->get<std::string>().empty()) return &*fx;
  return nullptr;
}

// Returns the y at which the next control starts. The clock begins 34 units down, which leaves
// room for the 26-unit outputs menu drawn above it.
float drawClock(const AppState& st, float x, float y, float w) {
  ImFont* big = kit::fonts().monoSemiBold20;
  ImFont* small = kit::fonts().monoRegular11;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  const float clockTop = y + u(34);
  textCentredAcross(big, x, w, clockTop, tokens.text, clock);
  const float lineTop = clockTop + fontSize(big) + u(2);
  // onAirSince is read on ImGui's clock, not the wall clock used above, and a negative value means
  // no start time, shown as zero.
  const double since = st.onAirSince < 0 ? 0 : ImGui::GetTime() - st.onAirSince;
  textCentredAcross(small, x, w, lineTop, st.onAir ? tokens.pgm : tokens.textFaint,
                    "on air " + formatClock(st.onAirSince < 0 ? 0 : since, true));
  return lineTop + fontSize(small) + u(10);
}

void drawTransitionList(AppState& st, float x, float y, float w) {
  ImFont* f13 = kit::fonts().interMedium13;
  // The popup opens right below this button at the same width, with its height left to its
  // content.
  if (flatButton("##fx", ImVec2(x, y), ImVec2(w, u(28)), tokens.panel2, tokens.line)) ImGui::OpenPopup("fxlist");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(ImVec2(x + u(13), y + u(14)), u(3.5f), col(tokens.primary), 12);
  kit::textAt(f13, ImVec2(x + u(22), y + (u(28) - fontSize(f13)) / 2), tokens.text, st.fx);
  kit::drawIcon(16, ImVec2(x + w - u(14), y + u(14)), u(10), tokens.textDim);
  ImGui::SetNextWindowPos(ImVec2(x, y + u(28)));
  ImGui::SetNextWindowSize(ImVec2(w, 0));
  if (ImGui::BeginPopup("fxlist")) {
    for (const TransitionRow& row : transitionTable()) {
      std::string text = tr(row.label);
      int slot = 0;
      // The number is read from the untranslated label, and its range is checked before it indexes
      // the array: "Stinger 2" looks at stingers[1].
      if (std::sscanf(row.label, "Stinger %d", &slot) == 1 && slot >= 1 && slot <= 8 &&
          !st.stingers[static_cast<size_t>(slot - 1)].file.empty())
        text += " \xc2\xb7 video";
      // The part after ## is not shown but keeps the rows' ids apart even if two translated labels
      // read alike.
      const std::string id = text + "##" + row.id;
      // st.fx holds the untranslated label, so the choice does not depend on the interface
      // language.
      if (ImGui::Selectable(id.c_str(), st.fx == row.label)) st.fx = row.label;
    }
    ImGui::Separator();
    if (ImGui::Selectable(tr("Stinger videos\xe2\x80\xa6").c_str())) st.requests.open("stingers");
    ImGui::EndPopup();
  }
}

void drawLength(AppState& st, float x, float y, float w) {
  ImFont* mono = kit::fonts().monoRegular11;
  ImGui::PushFont(mono ? mono : ImGui::GetFont());
  ImGui::PushStyleColor(ImGuiCol_FrameBg, kit::colourVec(tokens.bg2));
  // Worked out after PushFont, since it needs the height of the font in use to bring the field to
  // 28 units.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(8), (u(28) - ImGui::GetFontSize()) / 2));
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::SetNextItemWidth(w);
  // Edited as a copy and clamped on the way back, so 25000 is stored as 10000 and -5 as 0. The
  // clamp runs each frame, so a value out of range from elsewhere is corrected as well. Zero steps
  // leave out the plus and minus buttons.
  int ms = st.fxMs;
  ImGui::InputInt("##ms", &ms, 0, 0);
  st.fxMs = std::clamp(ms, 0, 10000);
  // While it has the keyboard (Space and Enter are its own then, not a take or a cut) it says so with the
  // fields' focus ring, until Enter, Escape or a click elsewhere.
  if (ImGui::IsItemActive()) kit::drawFieldFrame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImFont* f12 = kit::fonts().interRegular12;
  kit::textAt(f12, ImVec2(x + w - u(24), y + (u(28) - fontSize(f12)) / 2), tokens.textFaint, "ms");
}

void drawFacesToggle(AppState& st, nlohmann::json& fx, float x, float y, float w) {
  ImFont* f12 = kit::fonts().interRegular12;
  // The flag says the shapes are paused, so false, or a missing key, means the faces are hidden.
  const bool shapesOff = fx.value("shapesOff", false);
  bool clicked;
  if (!shapesOff) {
    clicked = flatTextButton("Faces hidden##faces", ImVec2(x, y), ImVec2(w, u(26)), tokens.warn, 0xffffff, f12, tokens.warn);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("Click to show the faces: the Program input's blur, pixelate or cover shapes pause "
                                 "until you click again").c_str());
  } else {
    clicked = flatTextButton("Faces shown##faces", ImVec2(x, y), ImVec2(w, u(26)), tokens.panel2, tokens.textDim, f12,
                             tokens.line);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("Click to hide the faces again (blur, pixelate or cover and their tracking on the "
                                 "Program input)").c_str());
  }
  if (!clicked) return;
  fx["shapesOff"] = !shapesOff;
  // Bringing the shapes back also switches the effects on, whatever enabled held before; pausing
  // them leaves enabled alone.
  if (shapesOff) fx["enabled"] = true;
  Notice n;
  n.level = 0;
  n.seconds = 3;
  // shapesOff still holds the state from before the click, so true means the faces have just been
  // hidden again. The index needs no check, as facesSettings has tested it in this frame.
  n.title = std::string(shapesOff ? "Faces hidden again on " : "Faces shown on ") +
            st.inputs[static_cast<size_t>(st.programIndex)].name + ".";
  postNotice(st.notices, std::move(n));
}

// The T-bar: a drag handle between PREVIEW (0) and PROGRAM (1).
void drawTbar(AppState& st, float x, float y, float w, float bottom) {
  ImFont* f11 = kit::fonts().interSemiBold11;
  const float fs = fontSize(f11);
  textCentredAcross(f11, x, w, y, tokens.primary, "PREVIEW");
  // A is the top of the drag area, N its height and L the handle's travel: N less 6 units at each
  // end and the 32-unit handle. At scale 1, N = 144 gives L = 100.
  const float A = y + u(3) + fs;
  const float N = std::max(bottom - u(3) - fs - A, u(72));
  const float L = std::max(N - u(12) - u(32), 1.0f);
  const bool graphic = !st.previewGfx.empty();
  bool hovered = false, held = false;
  if (graphic) {
    // The button is still submitted while disabled, so that hovering over it can explain why the
    // bar does not move.
    ImGui::BeginDisabled();
    ImGui::SetCursorScreenPos(ImVec2(x, A));
    ImGui::InvisibleButton("##tbar", ImVec2(std::max(w, 1.0f), N));
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", tr("The T-bar switches inputs \xe2\x80\x94 use Quick Play for graphics").c_str());
  } else {
    // The drag value runs the other way from the position: 0.25 on the way to PROGRAM is 0.75
    // here. Moving the handle down lowers v and raises tbarPosition.
    float v = 1.0f - static_cast<float>(std::clamp(st.tbarPosition, 0.0, 1.0));
    if (dragAdjust("##tbar", ImVec2(x, A), ImVec2(w, N), &v, L, 1.0f)) {
      st.tbarPosition = 1.0 - v;
      st.tbarMoved = true;
    }
    // Refers to the item dragAdjust has just submitted, so no other item may come in between. It
    // holds for one frame, also after a press that did not move the handle.
    if (ImGui::IsItemDeactivated()) st.tbarReleased = true;
    hovered = ImGui::IsItemHovered();
    held = ImGui::IsItemActive();
    if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  }

  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Read again after the drag, so the handle is drawn where this frame's movement put it.
  const float p = static_cast<float>(std::clamp(st.tbarPosition, 0.0, 1.0));
  // At p = 0 the handle's top is 6 units below A; at p = 1 its lower edge is 6 units above the end
  // of the area. Hc is its centre line, where the slot changes colour and the lit ticks begin.
  const float Ht = A + u(6) + p * L, Hc = Ht + u(16);
  const float Tt = A + u(8), Tb = A + N - u(8);
  const float cx = std::floor(x + w / 2);
  // False at both ends, which stops the ticks and hides the percentage.
  const bool moving = p > 0 && p < 1;
  const float columns[2] = {x + u(9), x + w - u(9) - u(10)};
  // Ticks, and the lit ones below the handle marching downwards during a move.
  for (float cl : columns) {
    for (float ty = Tt; ty < Tb; ty += u(9))
      dl->AddRectFilled(ImVec2(cl, ty), ImVec2(cl + u(10), std::min(ty + u(1.5f), Tb)), fixed(0x5b5b5b, 0.4f));
    // The offset runs through one tick spacing twice a second. It wraps exactly where the next
    // tick stood, so the march shows no jump.
    const float s = moving ? u(9) * static_cast<float>(std::fmod(2 * ImGui::GetTime(), 1.0)) : 0;
    const ImU32 lit = held ? fixed(0xffffff) : fixed(0xe8e8e8, 0.95f);
    const float from = std::max(Hc, Tt);
    // Starts one spacing early so that a tick can enter at the top; each is then cut to the part
    // between the handle's centre and the end of the column.
    for (float ty = Tt + s - u(9); ty < Tb; ty += u(9)) {
      const float top = std::max(ty, from), bot = std::min(ty + u(1.5f), Tb);
      if (bot > top) dl->AddRectFilled(ImVec2(cl, top), ImVec2(cl + u(10), bot), lit);
    }
    dl->AddRectFilled(ImVec2(cl - u(3), Hc - u(4)), ImVec2(cl + u(15), Hc + u(4)), fixed(0xffffff, 0.1f));
    dl->AddRectFilled(ImVec2(cl - u(1), Hc - u(2)), ImVec2(cl + u(13), Hc + u(2)), fixed(0xffffff, 0.18f));
    dl->AddRectFilled(ImVec2(cl, Hc - u(1)), ImVec2(cl + u(12), Hc + u(1)), fixed(0xf5f5f5));
  }
  // The slot: accent above the handle, Program red below, shaded at its edges.
  {
    const float l = cx - u(3), r = cx + u(3), split = std::clamp(Hc, Tt, Tb);
    dl->AddRectFilled(ImVec2(l, Tt), ImVec2(r, split), col(tokens.primary));
    dl->AddRectFilled(ImVec2(l, split), ImVec2(r, Tb), col(tokens.pgm));
    const float edge = (r - l) * 0.35f;
    const ImU32 dark = fixed(0x000000, 0.28f), clear = fixed(0x000000, 0.0f);
    // Corner colours go clockwise from the upper left, so this strip darkens towards the left edge
    // and the next one towards the right.
    dl->AddRectFilledMultiColor(ImVec2(l, Tt), ImVec2(l + edge, Tb), dark, clear, clear, dark);
    dl->AddRectFilledMultiColor(ImVec2(r - edge, Tt), ImVec2(r, Tb), clear, dark, dark, clear);
    dl->AddRect(ImVec2(l, Tt), ImVec2(r, Tb), fixed(0x000000, 0.45f));
  }
  // The handle.
  const float hl = cx - u(17), hr = cx + u(17), hb = Ht + u(32);
  // Largest first: the three translucent layers overlap and make the shadow densest close to the
  // handle.
  for (int k = 3; k >= 1; --k) {
    const float kk = static_cast<float>(k);
    dl->AddRectFilled(ImVec2(hl - u(1.5f) * kk, Ht + u(4) - u(kk)), ImVec2(hr + u(1.5f) * kk, hb + u(4) + u(2 * kk)),
                      fixed(0x000000, 0.22f));
  }
  dl->AddRectFilled(ImVec2(hl - 1, Ht - 1), ImVec2(hr + 1, hb + 1), fixed(0x000000));
  struct Band {
    float from, to;
    uint32_t a, b;
  };
  // Each band starts at the place and colour where the one before it ended, so the shading runs
  // across the handle without a seam.
  const Band bands[] = {{0.f, .28f, 0x0b0b0b, 0x363636}, {.28f, .5f, 0x363636, 0x4b4b4b},
                        {.5f, .72f, 0x4b4b4b, 0x2a2a2a}, {.72f, 1.f, 0x2a2a2a, 0x090909}};
  for (const Band& b : bands) {
    const float bl = hl + (hr - hl) * b.from, br = hl + (hr - hl) * b.to;
    dl->AddRectFilledMultiColor(ImVec2(bl, Ht), ImVec2(br, hb), fixed(b.a), fixed(b.b), fixed(b.b), fixed(b.a));
  }
  dl->AddRectFilled(ImVec2(hl, Ht), ImVec2(hr, Ht + u(1)), fixed(0xffffff, 0.28f));
  dl->AddRectFilledMultiColor(ImVec2(hl, hb - u(3)), ImVec2(hr, hb), fixed(0x000000, 0), fixed(0x000000, 0),
                              fixed(0x000000, 0.6f), fixed(0x000000, 0.6f));
  dl->AddRectFilledMultiColor(ImVec2(hl + u(4), Ht + u(4)), ImVec2(hr - u(4), Ht + u(13)), fixed(0xffffff, 0.22f),
                              fixed(0xffffff, 0.22f), fixed(0xffffff, 0), fixed(0xffffff, 0));
  dl->AddRectFilled(ImVec2(hl + u(5), Hc - u(1)), ImVec2(hr - u(5), Hc + u(1)), fixed(0x222222));

  if (moving) {
    char pct[16];
    std::snprintf(pct, sizeof pct, "%d%%", static_cast<int>(std::lround(p * 100)));
    ImFont* f12 = kit::fonts().interRegular12;
    ImFont* f = f12 ? f12 : ImGui::GetFont();
    // Drawn at 9 units whatever the font's own size, so the width has to be measured at that size
    // to line up on the right.
    const float size = u(9);
    const float tw = f->CalcTextSizeA(size, FLT_MAX, 0, pct).x;
    dl->AddText(f, size, ImVec2(x + w - u(6) - tw, A + u(4)), col(tokens.textFaint), pct);
  }
  textCentredAcross(f11, x, w, bottom - fs, tokens.pgm, "PROGRAM");
}

}  // namespace

// The steps added to y are repeated in transition_bar_test.cpp to find the controls, so a change
// of spacing has to be made in both places.
void transitionBar(AppState& st, ImVec2 pos, float width, float height) {
  const TransitionBarSizes sizes = transitionBarSizes();
  const float x = pos.x, w = width;
  float y = pos.y;
  // On a shorter bar y stays at the top and the controls below move up.
  if (height >= sizes.withClock) {
    outputsMenu(st, ImVec2(x, y), w, u(26));
    y = drawClock(st, x, y, w);
  }

  // QUICK PLAY, or TAKE OFF while the graphic on Preview is on air.
  bool graphicOnAir = false;
  // A graphic that is in none of the slots counts as off air.
  if (!st.previewGfx.empty())
    for (const GfxSlotItem& g : st.gfxSlots)
      if (g.graphicId == st.previewGfx) graphicOnAir = g.onAir;
  const uint32_t playColour = graphicOnAir ? tokens.pgm : tokens.primary;
  // Both labels raise the same request; only the text and colour tell putting the graphic on air
  // from taking it off.
  if (flatTextButton(graphicOnAir ? "TAKE OFF##play" : "QUICK PLAY##play", ImVec2(x, y), ImVec2(w, u(40)), playColour,
                     0xffffff, kit::fonts().interSemiBold16, playColour))
    st.quickPlayRequested = true;
  if (!st.previewGfx.empty() && ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr(graphicOnAir ? "Animate the graphic off air (Space)" : "Animate the graphic on air (Space)").c_str());
  y += u(46);

  if (flatTextButton("CUT##centre", ImVec2(x, y), ImVec2(w, u(28)), tokens.bg2, tokens.text, kit::fonts().interMedium13,
                     tokens.line))
    st.cutRequested = true;
  y += u(34);

  drawTransitionList(st, x, y, w);
  y += u(34);

  drawLength(st, x, y, w);
  y += u(34);

  // Two halves with a gap of 6 units: a width of 150 gives 72 each.
  const float qw = (w - u(6)) / 2;
  for (int k = 0; k < 2; ++k) {
    // The index in the id keeps the buttons apart when both hold the same transition.
    const std::string label = st.fxQuick[static_cast<size_t>(k)] + "##q" + std::to_string(k);
    if (flatTextButton(label.c_str(), ImVec2(x + static_cast<float>(k) * (qw + u(6)), y), ImVec2(qw, u(26)),
                       tokens.panel2, tokens.textDim, kit::fonts().interRegular12, tokens.line)) {
      // Chosen before the take is requested, so the request finds this transition already in
      // place.
      st.fx = st.fxQuick[static_cast<size_t>(k)];
      st.quickPlayRequested = true;
    }
  }
  y += u(30);

  // This row takes up space only when the Program input has something to pause; Add and the T-bar
  // then move down 30 units.
  if (nlohmann::json* fx = facesSettings(st)) {
    drawFacesToggle(st, *fx, x, y, w);
    y += u(30);
  }

  if (height >= sizes.tall) {
    // The button comes first in the condition so that it is drawn even when the chosen transition
    // is already on the left. With Cube chosen and Fade, Wipe in place, a click gives Cube, Fade;
    // a second click changes nothing.
    if (flatTextButton("Add##fx", ImVec2(x, y), ImVec2(w, u(22)), -1, tokens.textFaint, kit::fonts().interRegular12, -1) &&
        st.fx != st.fxQuick[0]) {
      // The left one is copied to the right before it is overwritten.
      st.fxQuick[1] = st.fxQuick[0];
      st.fxQuick[0] = st.fx;
    }
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("Put the selected transition on the left. The one that was on the left moves to the right.").c_str());
    y += u(28);
  }

  // Passes the bar's lower edge rather than a height, so the T-bar takes up whatever the rows
  // above have left.
  drawTbar(st, x, y, w, pos.y + height);
}

}  // namespace tavonel::ui
