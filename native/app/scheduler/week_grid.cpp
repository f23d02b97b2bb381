// The week grid: seven day columns beside the hour labels, a card per programme, today's tint, the
// present-time line, and the gestures that draw out, move and resize programmes.
#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/pages/tours.h"
#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/schedule_log.h"
#include "app/scheduler/schedule_week.h"
#include "app/scheduler/scheduler_parts.h"
#include "app/scheduler/scheduler_widgets.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::scheduler {

namespace {

// A line in `n` dashes, each covering the first half of its n-th of the line.
void dashedLine(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float thickness, int n) {
  // The last dash stops half a step short of b: with 25 dashes it ends at 24.5/25, or 98% of the
  // line.
  for (int i = 0; i < n; ++i) {
    const float t0 = static_cast<float>(i) / n, t1 = (i + 0.5f) / n;
    dl->AddLine(ImVec2(a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0),
                ImVec2(a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1), col, thickness);
  }
}

// Lives for one frame: drawWeekGrid fills it, each drawCard call tests the mouse against it, and
// gesture turns the mouse position into days and minutes with the same geometry.
struct Grid {
  PageFrame& f;
  GridGeometry g;
  float ox = 0, oy = 0;
  bool hovered = false;
  bool hoverInside = false;  // the card under the mouse holds it inside, not only by an edge's margin
};

// How far outside a card its top and bottom edges can still be taken: the selection outline is drawn
// there, and a press on the edge the eye sees must resize, not draw out a new programme.
constexpr float kEdgeReach = 5;

// Draws one programme and hit-tests it in the same pass, leaving the result in page.hoveredBlockId
// and page.hoverMode for gesture to read later in the frame. The block passed in may be the
// preview of a drag instead of the stored programme, so nothing here may write to the schedule.
void drawCard(Grid& grid, const json& block) {
  PageFrame& f = grid.f;
  SchedulerPage& page = f.page;
  const GridGeometry& g = grid.g;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const int day = jsonInt(block, "day", 0), start = jsonInt(block, "start", 0), end = jsonInt(block, "end", 60);
  const std::string id = jsonStr(block, "id"), colourText = jsonStringOr(block, "color", "#2563eb");
  const uint32_t fill = hexColourValue(colourText), ink = hexColourValue(blockTextColour(colourText));
  // Three units stay free on each side of the column; the draw-out rectangle in drawWeekGrid uses
  // the same margins.
  const float left = dayColumnX(g, day) + u(3), cw = g.dayWidth - u(6), right = left + cw;
  const float top = minuteToY(g, start), bottom = minuteToY(g, end), ch = bottom - top;
  const bool selected = id == f.edits.selectedBlockId;
  // The end minute is exclusive: a programme from 540 to 600 is on air at 599 but not at 600, when
  // one that starts there takes over.
  const bool onAir = f.thisWeek && day == f.weekday && start <= f.nowMinute && end > f.nowMinute;
  // The range check comes first because day indexes f.noon, which has to be kept from a day
  // outside the week.
  const bool logged = day >= 0 && day < 7 && findScheduleLogEntry(f.ctx.settings, block, f.noon[day]) != nullptr;
  // The overlap search runs only for the card being moved or resized. It gets the previewed times,
  // so the warning shows before the button is let go.
  const bool clashing = page.drag.active && page.drag.mode != "create" && jsonStr(page.drag.before, "id") == id &&
                        !scheduleOverlaps(f.blocks(), block).empty();

  // The outline lies outside the card's own rectangle, and selection decides its colour when the
  // programme is also on air.
  if (selected || onAir)
    dl->AddRect(ImVec2(left - u(3), top - u(3)), ImVec2(right + u(3), bottom + u(3)),
                colour(selected ? tokens.text : tokens.pgm), 0, 0, u(2));
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), colour(fill, clashing ? 0.8f : 1.0f));
  dl->AddRect(ImVec2(left, top), ImVec2(right, bottom), colour(0xffffff, 0.12f));
  dl->PushClipRect(ImVec2(left, top), ImVec2(right, bottom), true);
  // Diagonal stripes, each starting v units along the top edge, or down the left edge when v is
  // negative. With ch 56 and cw 114, v = -40 runs from (0, 40) to (16, 56), and v = 72 runs from
  // (72, 0) to (114, 42). The clip trims the thick ends.
  if (logged)
    for (float v = -ch; v < cw; v += u(16))
      dl->AddLine(ImVec2(left + std::max(v, 0.0f), top + std::max(-v, 0.0f)),
                  ImVec2(left + std::min(v + ch, cw), top + std::min(cw - v, ch)), colour(0x000000, 0.08f), u(8));
  dl->PopClipRect();
  // Drawn between the two clips because the dashes straddle the card's edges and would lose their
  // outer half inside one.
  if (clashing) {
    dashedLine(dl, ImVec2(left, top), ImVec2(right, top), colour(tokens.pgm), 2, 25);
    dashedLine(dl, ImVec2(left, bottom), ImVec2(right, bottom), colour(tokens.pgm), 2, 25);
  }

  dl->PushClipRect(ImVec2(left, top), ImVec2(right, bottom), true);
  const SourceLabel label = describeBlockSource(f.ctx.app, block.contains("source") ? block["source"] : json());
  const std::string times = scheduleTime(f, start) + " \xe2\x80\x93 " + scheduleTime(f, end);
  ImFont* titleFont = fonts().interSemiBold13;
  ImFont* small = fonts().interRegular11;
  const std::string title = jsonStr(block, "title");
  // At 56 units an hour this is about 36 minutes, so a half-hour card of 28 units shows its title
  // alone, centred.
  if (ch < u(34)) {
    drawPlainText(titleFont, ImVec2(left + u(8), top + (ch - titleFont->FontSize) / 2), ink,
                  ellipsize(titleFont, title, cw - u(16)));
  } else {
    const float ty = top + u(4), l11 = ui::lineHeight(small, 1.2f);
    if (onAir) {
      ImFont* badgeFont = fonts().interSemiBold9;
      const float bw = ui::kit::units::textWidth(badgeFont, "ON AIR") + u(12);
      const ImVec2 ba(right - u(8) - bw, ty);
      dl->AddRectFilled(ba, ImVec2(ba.x + bw, ty + l11), colour(tokens.pgm));
      ui::kit::textAt(badgeFont, ImVec2(ba.x + u(6), ty + (l11 - badgeFont->FontSize) / 2), 0xffffff, "ON AIR");
    }
    if (logged) ui::kit::drawIcon(28, ImVec2(right - u(15), ty + l11 / 2), u(13), ink);
    drawPlainText(small, ImVec2(left + u(8), ty), ink, times, 0.9f);
    const float titleY = ty + l11 + u(1);
    drawPlainText(titleFont, ImVec2(left + u(8), titleY), ink, ellipsize(titleFont, title, cw - u(16)));
    // The source line needs the height of about an hour.
    if (ch >= u(56)) {
      const float sy = titleY + ui::lineHeight(titleFont, 1.2f) + u(1);
      ui::kit::drawIcon(label.icon, ImVec2(left + u(13.5f), sy + l11 / 2), u(11), ink, 0.85f);
      // Kept in a variable because the strike-through for a missing source is measured on the
      // shortened text.
      const std::string shownLabel = ellipsize(small, label.label, cw - u(32));
      drawPlainText(small, ImVec2(left + u(24), sy), ink, shownLabel, label.pick ? 0.7f : 0.85f);
      if (label.missing)
        dl->AddLine(ImVec2(left + u(24), sy + l11 / 2),
                    ImVec2(left + u(24) + ui::kit::units::textWidth(small, shownLabel), sy + l11 / 2), colour(ink));
    }
  }
  dl->PopClipRect();

  const ImVec2 m = ImGui::GetIO().MousePos;
  const bool across = m.x >= left && m.x < right;
  const bool inside = across && m.y >= top && m.y < bottom;
  const bool above = across && m.y < top && m.y >= top - u(kEdgeReach);
  const bool below = across && m.y >= bottom && m.y < bottom + u(kEdgeReach);
  // A card that holds the mouse inside wins over a neighbour's edge margin.
  if (grid.hovered && (inside || ((above || below) && !grid.hoverInside))) {
    // Cards are tested in drawing order, so a later one holding the mouse inside replaces an
    // earlier hit, while a later edge margin does not. With one card ending at 600 and the next
    // starting there, a mouse just under the line belongs to the second card in either order.
    grid.hoverInside = grid.hoverInside || inside;
    page.hoveredBlockId = id;
    // The top is tested first, so on a card lower than 7 units, such as five minutes at 4.7, the
    // inside always means "top" and the bottom edge can be taken only from below.
    page.hoverMode = above || (inside && m.y - top < u(7))      ? "top"
                     : below || (inside && bottom - m.y <= u(7)) ? "bottom"
                                                                 : "move";
    ImGui::SetTooltip("%s\n%s \xc2\xb7 %s%s", title.c_str(), times.c_str(), label.label.c_str(),
                      logged ? "\nPlayed" : "");
  }
}

// Runs a drag through press, hold and release. The press needs the mouse over the day columns, but
// hold and release do not, so a drag carries on outside them. While the button is held only the
// drag state changes; the schedule is written on release.
void gesture(Grid& grid) {
  PageFrame& f = grid.f;
  ScheduleDrag& d = f.page.drag;
  const ImVec2 m = ImGui::GetIO().MousePos;
  if (grid.hovered && ImGui::IsMouseClicked(0, false)) {
    // Starting afresh drops the moved flag and preview of the previous drag.
    d = ScheduleDrag{};
    if (json* block = f.page.hoveredBlockId.empty() ? nullptr : findBlockById(f.schedule, f.page.hoveredBlockId)) {
      f.edits.selectedBlockId = f.page.hoveredBlockId;
      // The mode is fixed at the press, so passing over other cards during the drag does not
      // change it.
      d.mode = f.page.hoverMode;
      d.before = *block;
      d.pressX = m.x, d.pressY = m.y;
      // Minutes between the programme's start and the pointer, so a moved card does not jump to
      // it: grabbed at 625 with its start at 600, the offset is 25, and a pointer at 700 gives a
      // start of 675.
      d.grabOffset = yToMinute(grid.g, m.y) - jsonInt(*block, "start", 0);
    } else {
      d.mode = "create";
      d.day = xToDay(grid.g, m.x);
      d.anchor = d.start = yToMinute(grid.g, m.y);
      d.end = d.start + 30;
    }
    d.active = true;
  }
  if (d.active && ImGui::IsMouseDown(0)) {
    const int mm = yToMinute(grid.g, m.y);
    if (d.mode == "create") {
      d.start = std::min(mm, d.anchor);
      // The quarter hour after the anchor is always covered. From a press at 600, dragging down to
      // 690 gives 600 to 690, and dragging up to 570 gives 570 to 615.
      d.end = std::max(mm >= d.anchor ? std::max(d.anchor + 15, mm) : d.anchor + 15, d.start + 5);
    } else if (findBlockById(f.schedule, jsonStr(d.before, "id")) &&
               (d.moved || std::abs(m.y - d.pressY) >= u(4) || std::abs(m.x - d.pressX) >= u(4))) {
      // Stays set once the pointer has gone four units, so returning to the press point does not
      // end the drag. A press that never gets that far only selects the programme.
      d.moved = true;
      const int s0 = jsonInt(d.before, "start", 0), e0 = jsonInt(d.before, "end", 60);
      // Rebuilt from the original every frame, so clamping in one frame does not carry over into
      // the next.
      d.preview = d.before;
      if (d.mode == "move") {
        // The upper bound keeps the length intact at midnight: a 90-minute programme can start no
        // later than 1350.
        const int s = std::clamp(mm - d.grabOffset, 0, 1440 - (e0 - s0));
        d.preview["start"] = s;
        d.preview["end"] = s + (e0 - s0);
        d.preview["day"] = xToDay(grid.g, m.x);
      } else if (d.mode == "top") {
        // The edge stops five minutes before the fixed end, so the programme cannot turn over or
        // vanish; the bottom edge mirrors this.
        d.preview["start"] = std::clamp(mm, 0, e0 - 5);
      } else {
        d.preview["end"] = std::clamp(mm, s0 + 5, 1440);
      }
    }
  }
  if (d.active && ImGui::IsMouseReleased(0)) {
    const ScheduleDrag done = d;
    // Cleared before anything else, so the early return below cannot leave a drag running.
    d.active = false;
    if (done.mode == "create") {
      addProgrammeAt(f.ctx, f.edits, f.schedule, done.day, done.start, done.end);
    } else if (done.moved) {
      // Looked up again by id, since the schedule may have changed over the frames of the drag.
      json* block = findBlockById(f.schedule, jsonStr(done.before, "id"));
      if (!block) return;
      const std::vector<int> overlaps = scheduleOverlaps(f.blocks(), done.preview);
      // On an overlap the stored programme is left as it was. With the drag over, the next frame
      // draws the card back in its old place, and the notice names the first programme in the way.
      if (overlaps.empty()) {
        *block = done.preview;
        commitScheduleEdit(f.ctx, f.edits, f.schedule);
        f.edits.timesKey.clear();
      } else {
        postPageNotice(f, 2, overlapsText(f, f.blocks()[static_cast<size_t>(overlaps.front())]));
      }
    }
  }
}

}  // namespace

// The day header is drawn in the page's own window and the rest in a scrolling child. Inside the
// child the order matters: the button over the days gives the hover state, the cards use it to
// find the programme under the mouse, and gesture acts on that last.
void drawWeekGrid(PageFrame& f) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x0 = f.x0, y1 = f.y1;
  const float gw = f.W - u(kSidePanel);
  // The 64 units are the hour labels and the 10 the scrollbar; a narrow page stops shrinking the
  // columns at 120 units.
  const float dw = std::max((gw - u(64) - u(10)) / 7, u(120));
  ImFont* f11 = fonts().interRegular11;
  ImFont* sb13 = fonts().interSemiBold13;
  const float hh = std::round(fontPx(f11) * 1.25f) + std::round(fontPx(sb13) * 1.25f) + u(16);
  const uint32_t accent = tokens.primary;

  // The day header, fixed above the scrolling part.
  dl->AddRectFilled(ImVec2(x0, y1), ImVec2(x0 + gw, y1 + hh), colour(tokens.panel));
  dl->AddRectFilled(ImVec2(x0, y1 + hh - 1), ImVec2(x0 + gw, y1 + hh), colour(tokens.line));
  dl->AddRectFilled(ImVec2(x0 + u(64), y1), ImVec2(x0 + u(64) + 1, y1 + hh), colour(tokens.line));
  for (int d = 0; d < 7; ++d) {
    const float x = x0 + u(64) + d * dw;
    const bool today = f.isToday(d);
    if (today) {
      // Stops a pixel short so that the header's bottom line is not tinted.
      dl->AddRectFilled(ImVec2(x, y1), ImVec2(x + dw, y1 + hh - 1), colour(accent, 0.12f));
      dl->AddRectFilled(ImVec2(x, y1 + hh - 1 - u(2)), ImVec2(x + dw, y1 + hh - 1), colour(accent));
    }
    dl->AddRectFilled(ImVec2(x + dw, y1), ImVec2(x + dw + 1, y1 + hh), colour(tokens.line));
    const std::string name = ui::tr(kDayNames[d]);
    const float nw = ui::kit::units::textWidth(sb13, name);
    drawPlainText(sb13, ImVec2(x + (dw - nw) / 2, y1 + u(8)), tokens.text, name);
    const std::string date = formatMonthDay(f.noon[d]);
    const float dwid = ui::kit::units::textWidth(f11, date);
    drawPlainText(f11, ImVec2(x + (dw - dwid) / 2, y1 + u(8) + std::round(fontPx(sb13) * 1.25f)),
                  today ? accent : tokens.textFaint, date);
  }

  ui::tourTarget("schBody", ImVec2(x0, y1), ImVec2(x0 + gw, f.y0 + f.H));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(10));
  ImGui::SetCursorScreenPos(ImVec2(x0, y1 + hh));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const float childH = f.y0 + f.H - y1 - hh;
  ImGui::BeginChild("##grid", ImVec2(gw, childH), false, 0);
  // Both were needed only by BeginChild. Popping them here keeps them off windows opened inside
  // the grid, such as a card's tooltip.
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  const float hourH = u(56);
  if (!f.page.scrolledToNow) {
    // Puts the present a third of the way down, once only, so later scrolling by hand is left
    // alone. At minute 840 in a 600-unit view that is 784 - 200 = 584; early hours stop at 0.
    ImGui::SetScrollY(std::max(0.0f, static_cast<float>(f.nowMinute / 60.0) * hourH - childH / 3));
    f.page.scrolledToNow = true;
  }
  // Fetched again because the child has its own draw list, which scrolls and clips with it.
  dl = ImGui::GetWindowDrawList();
  // This position already includes the scroll, so drawing and mouse conversion share screen
  // coordinates and need no scroll offset of their own.
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // Alt is read every frame, so the step can change between five minutes and one in the middle of
  // a drag.
  Grid grid{f, GridGeometry{o.x, o.y, u(64), dw, hourH, ImGui::GetIO().KeyAlt ? 1 : 5}, o.x, o.y};
  const float ox = o.x, oy = o.y, dayH = 24 * hourH;

  dl->AddRectFilled(ImVec2(ox, oy), ImVec2(ox + u(64), oy + dayH), colour(tokens.panel));
  dl->AddRectFilled(ImVec2(ox + u(64) - 1, oy), ImVec2(ox + u(64), oy + dayH), colour(tokens.line));
  const bool twelve = f.ctx.settings && jsonStr(*f.ctx.settings, "timeFormat") == "12h";
  for (int m = 0; m < 1440; m += 60) {
    const float y = minuteToY(grid.g, m);
    dl->AddRectFilled(ImVec2(ox, y), ImVec2(ox + u(64), y + 1), colour(tokens.line));
    const std::string label = twelve ? formatMinutesOfDay12h(m) : formatMinutesOfDay(m);
    drawPlainText(f11, ImVec2(ox + u(64) - u(8) - ui::kit::units::textWidth(f11, label), y + u(2)), tokens.textFaint,
                  label);
  }
  for (int d = 0; d < 7; ++d) {
    const float x = ox + u(64) + d * dw;
    if (f.isToday(d)) dl->AddRectFilled(ImVec2(x, oy), ImVec2(x + dw, oy + dayH), colour(accent, 0.04f));
    for (int m = 0; m <= 1410; m += 30) {
      const float y = minuteToY(grid.g, m);
      dl->AddRectFilled(ImVec2(x, y), ImVec2(x + dw, y + 1), colour(tokens.line, m % 60 == 0 ? 1.0f : 0.45f));
    }
    dl->AddRectFilled(ImVec2(x + dw, oy), ImVec2(x + dw + 1, oy + dayH), colour(tokens.line));
  }

  ImGui::SetCursorScreenPos(ImVec2(ox + u(64), oy));
  // Covers the day columns but not the hour labels, so a press on the labels starts nothing. Being
  // an item, it also takes the press that would otherwise drag the window.
  ImGui::InvisibleButton("##days", ImVec2(7 * dw, dayH));
  ImGui::SetItemAllowOverlap();  // this ImGui marks the item just made
  grid.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);

  // Cleared before the cards are drawn, because drawCard only ever sets these and last frame's hit
  // would otherwise stay.
  f.page.hoveredBlockId.clear();
  f.page.hoverMode.clear();
  const ScheduleDrag& drag = f.page.drag;
  // Empty until the drag has really moved, as the preview is not filled before then.
  const std::string draggedId = drag.active && drag.moved ? jsonStr(drag.before, "id") : std::string();
  for (const json& b : f.blocks())
    drawCard(grid, !draggedId.empty() && jsonStr(b, "id") == draggedId ? drag.preview : b);
  if (!f.page.hoveredBlockId.empty() && f.page.hoverMode != "move") ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);

  // Drawn after the cards so that the line stays visible across them.
  if (f.thisWeek) {
    const float y = minuteToY(grid.g, f.nowMinute), x = ox + u(64) + f.weekday * dw;
    dl->AddRectFilled(ImVec2(x - 1, y - 1), ImVec2(x + dw, y + 1), colour(tokens.pgm));
    dl->AddCircleFilled(ImVec2(x, y), u(5), colour(tokens.pgm));
  }
  // Shows the range gesture worked out in the frame before, since gesture runs after this.
  if (drag.active && drag.mode == "create") {
    const float l = ox + u(64) + drag.day * dw + u(3), r = l + dw - u(6);
    const float t = minuteToY(grid.g, drag.start), btm = minuteToY(grid.g, drag.end);
    const ImU32 a = colour(accent);
    dl->AddRectFilled(ImVec2(l, t), ImVec2(r, btm), colour(accent, 0.18f));
    dashedLine(dl, ImVec2(l, t), ImVec2(r, t), a, 2, 20);
    dashedLine(dl, ImVec2(l, btm), ImVec2(r, btm), a, 2, 20);
    dl->AddLine(ImVec2(l, t), ImVec2(l, btm), a, 2);
    dl->AddLine(ImVec2(r, t), ImVec2(r, btm), a, 2);
    const std::string text = scheduleTime(f, drag.start) + " \xe2\x80\x93 " + scheduleTime(f, drag.end);
    ImFont* sb12 = fonts().interSemiBold12;
    const ImVec2 ts = ui::kit::units::measure(sb12, text);
    drawPlainText(sb12, ImVec2((l + r - ts.x) / 2, (t + btm - ts.y) / 2), tokens.text, text);
  }
  // Kept after the loop over the programmes, because a release can add or replace one while that
  // loop would still be holding references into the list.
  gesture(grid);

  ImGui::SetCursorScreenPos(ImVec2(ox, oy + dayH));
  // Cards painted through the draw list do not count as content, so this empty item at the end of
  // the day marks how far the child can scroll.
  ImGui::Dummy(ImVec2(7 * dw + u(64), 0));
  ImGui::EndChild();
  // Takes off the scrollbar width, the one style value still pushed.
  ImGui::PopStyleVar();
}

}  // namespace tavonel::scheduler
