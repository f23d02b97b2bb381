// The scheduler page's overview: whether the scheduler is on, what is on now and next, today's
// programmes, how the page works, and a warning about programmes that play nothing by themselves.
// It always describes the present day, whatever week the grid shows.
#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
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

// A block without a "source" passes an empty value on: the index operator of a const JSON object
// may not be used with a key that is absent.
std::string sourceLabel(const PageFrame& f, const json& block) {
  return describeBlockSource(f.ctx.app, block.contains("source") ? block["source"] : json()).label;
}

// Runs in two passes, since later draw calls land on top: the text is measured first, the box and
// dot are painted to fit, then the text is drawn over them. The wrap width leaves 12 units of
// padding on both sides, 18 for the dot and 10 between, which is why the text starts at 12 + 18 +
// 10 = 40.
void statusBox(PageFrame& f, float w) {
  const bool enabled = jsonBool(f.schedule, "enabled", false);
  const std::string text = enabled ? "Scheduler is on. Each programme takes Program at its start time, after its ident."
                                   : "Scheduler is off. Switch it on (top left) to run the programmes.";
  ImFont* f12 = fonts().interRegular12;
  const float wrap = w - u(24) - u(18) - u(10);
  const float t = drawWrappedText(f12, text, ImVec2(), wrap, 0, 1.5f, false);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = std::max(u(18), t) + u(20);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), colour(tokens.bg));
  const ImVec2 dot(p.x + u(21), p.y + u(19));
  dl->AddCircleFilled(dot, u(9), colour(enabled ? tokens.live : tokens.textFaint));
  ui::kit::drawIcon(enabled ? 10 : 22, dot, u(8), tokens.bg);
  drawWrappedText(f12, text, ImVec2(p.x + u(40), p.y + u(10)), wrap, tokens.textDim, 1.5f);
  // Draw-list calls do not move ImGui's cursor, so this reserves the box's height and 12 units
  // below it.
  ImGui::Dummy(ImVec2(w, h + u(12)));
}

}  // namespace

std::string manualProgrammesText(int n) {
  return std::to_string(n) + (n == 1 ? " programme is" : " programmes are") +
         " \"Live / manual\" \xe2\x80\x94 they only show on the grid. Pick what plays in each to run it "
         "automatically.";
}

// Reads the schedule without changing it. A click on a card or a row only sets
// edits.selectedBlockId, so no commit is needed and the indexes into `blocks` hold for the whole
// call.
void drawOverview(PageFrame& f) {
  const float w = ImGui::GetContentRegionAvail().x;
  json& blocks = f.blocks();
  statusBox(f, w);

  // A negative index means nothing is on; the card is still drawn, with no programme, so that the
  // panel keeps its layout.
  const int on = scheduleBlockAt(blocks, f.now);
  if (on >= 0) {
    const json& b = blocks[static_cast<size_t>(on)];
    const std::string sub = scheduleTime(f, jsonInt(b, "start", 0)) + " \xe2\x80\x93 " +
                            scheduleTime(f, jsonInt(b, "end", 60)) + " \xc2\xb7 " + sourceLabel(f, b);
    if (drawProgrammeCard(w, "On now", &b, sub)) f.edits.selectedBlockId = jsonStr(b, "id");
  } else {
    drawProgrammeCard(w, "On now", nullptr, "");
  }
  const ScheduledStart next = nextScheduleBlock(blocks, f.now);
  if (next.index >= 0) {
    const json& b = blocks[static_cast<size_t>(next.index)];
    // The day name comes from the moment of the next start, not from the block's "day". The clamp
    // keeps the index inside the seven names.
    const std::string sub = std::string(kShortDays[std::clamp(localTimeOf(next.at).tm_wday, 0, 6)]) + " " +
                            scheduleTime(f, jsonInt(b, "start", 0)) + " \xc2\xb7 " + sourceLabel(f, b);
    if (drawProgrammeCard(w, "Next", &b, sub)) f.edits.selectedBlockId = jsonStr(b, "id");
  } else {
    drawProgrammeCard(w, "Next", nullptr, "");
  }
  ImGui::Dummy(ImVec2(1, u(4)));

  sectionHeading(ui::tr("Today \xc2\xb7 ") + ui::tr(kDayNames[f.weekday]), w);
  // Holds indexes into `blocks`, not copies. A block without a "day" reads as -1, matches no
  // weekday and is left out.
  std::vector<int> today;
  for (size_t i = 0; i < blocks.size(); ++i)
    if (jsonInt(blocks[i], "day", -1) == f.weekday) today.push_back(static_cast<int>(i));
  today = sortBlocksByStart(today, blocks);
  if (today.empty()) drawFaintNote("Nothing today. Drag on the grid to add a programme.", w);
  ImFont* f12 = fonts().interRegular12;
  for (int i : today) {
    const json& b = blocks[static_cast<size_t>(i)];
    const ImVec2 r = ImGui::GetCursorScreenPos();
    const float rh = ui::lineHeight(f12, 1.4f) + u(12);
    // The rows share the label "##row"; the block's index keeps their ImGui ids apart.
    ImGui::PushID(i);
    if (ImGui::InvisibleButton("##row", ImVec2(w, rh))) f.edits.selectedBlockId = jsonStr(b, "id");
    ImGui::SetItemAllowOverlap();
    // Must be asked before another item is submitted, because ImGui answers for the last one.
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) dl->AddRectFilled(r, ImVec2(r.x + w, r.y + rh), colour(0xffffff, 0.045f));
    dl->AddRectFilled(ImVec2(r.x + u(8), r.y + (rh - u(10)) / 2), ImVec2(r.x + u(18), r.y + (rh + u(10)) / 2),
                      colour(hexColourValue(jsonStr(b, "color"))));
    const std::string start = scheduleTime(f, jsonInt(b, "start", 0));
    const float sw = ui::kit::units::textWidth(f12, start);
    const float ty = r.y + (rh - f12->FontSize) / 2;
    drawPlainText(f12, ImVec2(r.x + u(26), ty), tokens.textFaint, start);
    // A log entry for this programme at the present date dims the title and adds the tick at the
    // right edge.
    const bool logged = findScheduleLogEntry(f.ctx.settings, b, f.now) != nullptr;
    // The title gets what the row has left. At one pixel a unit, with a row of 300 and a start
    // time 35 wide, that is 300 - 26 - 35 - 8 - 24 = 207, the last 24 being kept for the tick.
    drawPlainText(f12, ImVec2(r.x + u(26) + sw + u(8), ty), logged ? tokens.textDim : tokens.text,
                  ellipsize(f12, jsonStr(b, "title"), w - u(26) - sw - u(8) - u(24)));
    if (logged) ui::kit::drawIcon(28, ImVec2(r.x + w - u(15), r.y + rh / 2), u(14), tokens.live);
    ImGui::Dummy(ImVec2(1, u(2)));
  }

  sectionGap();
  sectionHeading("How it works", w);
  drawFaintNote("Drag on an empty part of a day to add a programme. Drag a programme to move it, or its top or bottom "
                "edge to change its times (5-minute steps; hold Alt for single minutes, or type exact times in From "
                "and To). The week repeats: change what plays in a slot any time.",
                w);
  ImGui::Dummy(ImVec2(1, u(8)));
  drawFaintNote("A tick shows a programme played on that date. Use \xe2\x80\xb9 \xe2\x80\xba at the top to look at "
                "earlier weeks.",
                w);

  // A programme with no source, or a source with no type, counts as manual, the same default the
  // editor uses for its tiles.
  int manual = 0;
  for (const json& b : blocks)
    if (jsonStringOr(b.contains("source") ? b["source"] : json(), "type", "manual") == "manual") ++manual;
  if (manual > 0) {
    ImGui::Dummy(ImVec2(1, u(8)));
    const std::string text = manualProgrammesText(manual);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The text is painted 4 units below the cursor without moving it; the Dummy after it reserves
    // the measured height plus 4 units above and below.
    const float h = drawWrappedText(fonts().interRegular11, text, ImVec2(p.x, p.y + u(4)), w, tokens.warn, 1.5f);
    ImGui::Dummy(ImVec2(w, h + u(8)));
  }
}

}  // namespace tavonel::scheduler
