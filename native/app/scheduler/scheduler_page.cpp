/*
 * Runs one frame of the scheduler page, drawing it and applying its edits in the same pass.
 * drawScheduler gets the schedule document, fills a PageFrame with the frame's times and geometry,
 * and hands it to the header, the grid, the keyboard handling and the side panel in turn. The
 * parts edit the one schedule in place through that frame: deleting a programme or taking a picked
 * video ends in commitScheduleEdit, while the on-air switch and the default ident call
 * saveSchedule. The frame's week values are computed before the header is drawn, so a click on a
 * week button reaches them on the next frame.
 */
#include "app/scheduler/scheduler_page.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/pages/tours.h"
#include "app/scheduler/import_export.h"
#include "app/scheduler/schedule_import_dialog.h"
#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/schedule_week.h"
#include "app/scheduler/scheduler_parts.h"
#include "app/scheduler/scheduler_widgets.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::scheduler {

// Indexed by tm_wday, so Sunday must stay first. A const array at namespace scope is private to
// its source file by default; the extern declaration in scheduler_parts.h is what lets other files
// link to it.
const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

namespace {

const char* const kEnDash = " \xe2\x80\x93 ";

// The order matters: the week start needs now, and the noons need the week start. today, weekday
// and nowMinute describe the real present even while another week is shown.
void fillFrame(PageFrame& f) {
  f.now = f.page.fixedNow ? f.page.fixedNow
                          : std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  f.weekStart = scheduleWeekStart(f.now, f.page.weekOffset);
  const std::tm sunday = localTimeOf(f.weekStart);
  for (int d = 0; d < 7; ++d) {
    // A fresh copy for each day, because mktime rewrites its argument. A day past the month's end
    // is normalised, so the 29th plus 3 lands in the next month.
    std::tm t = sunday;
    t.tm_mday += d;
    // Noon stays on the intended date when the clocks change during the week; adding 86400 seconds
    // to midnight could slip an hour into the neighbouring day.
    t.tm_hour = 12;
    t.tm_min = t.tm_sec = 0;
    // -1 lets the system decide whether daylight saving applies on that date, instead of carrying
    // over Sunday's answer.
    t.tm_isdst = -1;
    f.noon[d] = static_cast<int64_t>(std::mktime(&t));
  }
  f.today = formatScheduleDate(f.now);
  f.weekday = localTimeOf(f.now).tm_wday;
  f.nowMinute = minutesOfDayAt(f.now);
  f.thisWeek = f.page.weekOffset == 0;
}

// The true asks for key repeat, so holding Ctrl+Z keeps undoing. Escape below is tested without
// repeat.
bool keyPressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

void handleKeys(PageFrame& f) {
  if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return;
  // WantTextInput is settled at the start of a frame, so a text field that has just become active
  // is tested for as well. Without this, Backspace in a programme's title would delete the
  // programme.
  if (ImGui::GetIO().WantTextInput || (GImGui->ActiveId != 0 && GImGui->ActiveId == GImGui->InputTextState.ID)) return;
  const ImGuiIO& io = ImGui::GetIO();
  const bool selected = !f.edits.selectedBlockId.empty();
  // Shift is excluded here so that Ctrl+Shift+Z reaches the redo branch. The else chain allows one
  // action a frame.
  if (io.KeyCtrl && !io.KeyShift && keyPressed(ImGuiKey_Z) && !f.edits.undo.empty()) {
    undoScheduleEdit(f.ctx, f.edits, f.schedule);
  } else if (io.KeyCtrl && io.KeyShift && keyPressed(ImGuiKey_Z) && !f.edits.redo.empty()) {
    redoScheduleEdit(f.ctx, f.edits, f.schedule);
  } else if (io.KeyCtrl && keyPressed(ImGuiKey_Y) && !f.edits.redo.empty()) {
    redoScheduleEdit(f.ctx, f.edits, f.schedule);
  } else if ((keyPressed(ImGuiKey_Delete) || keyPressed(ImGuiKey_Backspace)) && selected) {
    deleteSelectedProgramme(f);
  } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && selected) {
    f.edits.selectedBlockId.clear();
  }
}

// A video chosen through "Import a video file…" comes back as {"for": "sch:" + id, "path"}.
void takePickedVideo(PageFrame& f) {
  json& picked = f.ctx.app.pages.pickedImage;
  if (!picked.is_object()) return;
  const std::string tag = jsonStr(picked, "for");
  // A pick tagged for something else stays where it is.
  if (tag.rfind("sch:", 0) != 0) return;
  const std::string id = tag.substr(4), path = jsonStr(picked, "path");
  // Cleared only after id and path are copied out, and before the lookup, so a pick whose
  // programme is gone is dropped instead of being tried again every frame.
  picked = nullptr;
  json* block = findBlockById(f.schedule, id);
  if (!block) return;
  // Cuts after the last slash or backslash, then at the last dot: "C:\clips\News.final.mp4" is
  // named "News.final".
  std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  (*block)["source"] = normaliseScheduleSource(json{{"type", "file"}, {"path", path}, {"name", name}});
  commitScheduleEdit(f.ctx, f.edits, f.schedule);
}

}  // namespace

// The range test comes first because it guards the index into noon. Comparing date texts works
// since formatScheduleDate gives the same text for any moment of one local date.
bool PageFrame::isToday(int day) const { return day >= 0 && day < 7 && formatScheduleDate(noon[day]) == today; }

std::string scheduleTime(const PageFrame& f, int minutes) { return formatScheduleTime(f.ctx.settings, minutes); }

void itemTooltip(const std::string& text) {
  // The text goes through "%s" so that a percent sign in it is not read as a format. Call this
  // directly after the item, before another one is submitted.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui::tr(text).c_str());
}

std::string overlapsText(const PageFrame& f, const json& other) {
  return "That overlaps \"" + jsonStr(other, "title") + "\" (" + scheduleTime(f, jsonInt(other, "start", 0)) +
         kEnDash + scheduleTime(f, jsonInt(other, "end", 0)) + ").";
}

void postPageNotice(PageFrame& f, int level, const std::string& title) {
  postNotice(f.ctx.app.notices, Notice{"", level, title, "", 4.0f, -1, ""});
}

void deleteSelectedProgramme(PageFrame& f) {
  json& blocks = f.blocks();
  // A copy, because the selection is cleared on the next line while the id is still needed for the
  // search.
  const std::string id = f.edits.selectedBlockId;
  f.edits.selectedBlockId.clear();
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (jsonStr(blocks[i], "id") != id) continue;
    // The title has to be read before the erase. Returning straight after the commit also means
    // the loop never goes on over the shifted array; an id that is not found commits nothing.
    postPageNotice(f, 0, "\"" + jsonStr(blocks[i], "title") + "\" deleted. Ctrl+Z brings it back.");
    blocks.erase(i);
    commitScheduleEdit(f.ctx, f.edits, f.schedule);
    return;
  }
}

void drawHeader(PageFrame& f) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x0 = f.x0, y0 = f.y0, W = f.W;
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + W, f.y1), colour(tokens.panel));
  dl->AddRectFilled(ImVec2(x0, f.y1 - 1), ImVec2(x0 + W, f.y1), colour(tokens.line));
  // The middle of the band, half of kBandHeight's 68 units; the header's items are centred on it.
  const float mid = y0 + u(34);

  // The on-air card.
  bool enabled = jsonBool(f.schedule, "enabled", false);
  ImFont* titleFont = fonts().interSemiBold13;
  ImFont* stateFont = fonts().interRegular11;
  const std::string state = enabled ? "On \xe2\x80\x94 programmes take Program at their times"
                                    : "Off \xe2\x80\x94 nothing switches by itself";
  const float titleH = ui::lineHeight(titleFont, 1.2f);
  // Measured here because the card's height depends on how the state text wraps; the text itself
  // is drawn further down, over the card.
  const float T = titleH + drawWrappedText(stateFont, state, ImVec2(), u(210), 0, 1.2f, false);
  const float cardL = x0 + u(16), cardR = cardL + u(284);
  const float cardH = std::max(T + u(8), u(44));
  const ImVec2 ca(cardL, mid - cardH / 2), cb(cardR, mid + cardH / 2);
  if (enabled) {
    dl->AddRectFilled(ca, cb, colour(tokens.live, 0.12f));
    dl->AddRect(ca, cb, colour(tokens.live, 0.6f));
  } else {
    dl->AddRect(ca, cb, colour(tokens.line));
  }
  ui::tourTarget("sch-onair", ca, cb);
  ImGui::SetCursorScreenPos(ImVec2(cardL + u(8), mid - u(12)));
  bool shownOn = enabled;  // the switch flips its copy; the schedule changes below, once
  bool flip = ui::kit::toggle("##schon", &shownOn);
  ImGui::SetCursorScreenPos(ca);
  // The whole card is clickable as well as the switch. Both set the same flag, so the schedule is
  // flipped and saved at most once a frame.
  if (ImGui::InvisibleButton("##schcard", ImVec2(cb.x - ca.x, cb.y - ca.y))) flip = true;
  itemTooltip("When on, each programme takes Program at its start time (its ident first). The schedule belongs to "
          "this PC: it stays the same when you open another project.");
  if (flip) {
    enabled = !enabled;
    f.schedule["enabled"] = enabled;
    saveSchedule(f.ctx);
  }
  ui::kit::textAt(titleFont, ImVec2(cardL + u(62), mid - T / 2), tokens.text, "Scheduler");
  drawWrappedText(stateFont, state, ImVec2(cardL + u(62), mid - T / 2 + titleH), u(210),
                  enabled ? tokens.live : tokens.textFaint, 1.2f);

  // The default ident.
  ImFont* f12 = fonts().interRegular12;
  ui::kit::drawIcon(55, ImVec2(cardR + u(19), mid), u(14), tokens.warn);
  const float lx = cardR + u(34);
  ui::kit::textAt(f12, ImVec2(lx, mid - ui::lineHeight(f12, 1.25f)), tokens.textDim, "Ident before");
  ui::kit::textAt(f12, ImVec2(lx, mid), tokens.textDim, "programmes");
  // names and ids run in parallel: the index the combo returns is used to look up ids, so an entry
  // must be added to both.
  std::vector<std::string> names{"None"}, ids{""};
  const json& setup = f.ctx.app.setup;
  if (setup.is_object() && setup.contains("breaks") && setup["breaks"].is_object() &&
      setup["breaks"].contains("list") && setup["breaks"]["list"].is_array())
    for (const json& b : setup["breaks"]["list"])
      if (jsonStr(b, "kind") == "ident") names.push_back(jsonStr(b, "name")), ids.push_back(jsonStr(b, "id"));
  // With no idents to offer, the extra entry leads to the page where they are made. Its "__make"
  // is caught below and never stored as an identId.
  if (names.size() == 1) names.push_back("Make an ident in Adverts & Idents\xe2\x80\xa6"), ids.push_back("__make");
  const std::string identId = jsonStr(f.schedule, "identId");
  // Stays on entry 0 when the stored ident is not in the list.
  int shown = 0;
  for (size_t i = 1; i < ids.size(); ++i)
    if (!identId.empty() && ids[i] == identId) shown = static_cast<int>(i);
  const float comboX = lx + ui::kit::units::textWidth(f12, ui::kit::shown("programmes")) + u(78);
  ImGui::SetCursorScreenPos(ImVec2(comboX, mid - u(15)));
  int choice = shown;
  // Picking the entry already shown saves nothing.
  if (ui::kit::combo("##ident", names, &choice, u(216)) && choice != shown) {
    if (ids[static_cast<size_t>(choice)] == "__make") {
      if (f.ctx.request) f.ctx.request("playlists:breaks");
    } else {
      f.schedule["identId"] = ids[static_cast<size_t>(choice)];
      saveSchedule(f.ctx);
    }
  }
  itemTooltip("Played before each programme unless the programme picks its own");
  const float sx = comboX + u(216) + u(12);
  dl->AddRectFilled(ImVec2(sx, mid - u(14)), ImVec2(sx + 1, mid + u(14)), colour(tokens.line));

  // The week shown.
  const float by = mid - u(14);
  ImGui::SetCursorScreenPos(ImVec2(sx + u(12) + 1, by));
  if (schedulerButton("##prev", 76, "", kGhostButton, true)) f.page.weekOffset -= 1;
  itemTooltip("Previous week (played ticks)");
  float bx = ImGui::GetItemRectMax().x + u(4);
  ImGui::SetCursorScreenPos(ImVec2(bx, by));
  if (schedulerButton("##today", 0, "This week", kSecondaryButton, true, true, false, f.thisWeek)) {
    f.page.weekOffset = 0;
    f.page.scrolledToNow = false;
  }
  bx = ImGui::GetItemRectMax().x + u(4);
  ImGui::SetCursorScreenPos(ImVec2(bx, by));
  if (schedulerButton("##next", 77, "", kGhostButton, true)) f.page.weekOffset += 1;
  itemTooltip("Next week");
  const float labelX = ImGui::GetItemRectMax().x + u(12);
  std::string week = formatMonthDay(f.noon[0]) + kEnDash + formatMonthDay(f.noon[6]);
  // Other weeks also show a year, taken from the Saturday: the week from Dec 28, 2025 reads "Dec
  // 28 – Jan 3 2026".
  if (!f.thisWeek) week += " " + std::to_string(localTimeOf(f.noon[6]).tm_year + 1900);
  ImFont* weekFont = fonts().interSemiBold13;
  const float wh = drawWrappedText(weekFont, week, ImVec2(), u(100), 0, 1.3f, false);
  drawWrappedText(weekFont, week, ImVec2(labelX, mid - wh / 2), u(100), tokens.text, 1.3f);

  // The buttons on the right, from the page's right edge inwards.
  float right = x0 + W - u(16);
  right -= schedulerButtonWidth("Add programme", true, true);
  ImGui::SetCursorScreenPos(ImVec2(right, by));
  if (schedulerButton("##add", 1, "Add programme", kPrimaryButton, true)) {
    // The new programme goes on today's weekday, so the page returns to the current week.
    f.page.weekOffset = 0;
    // Rounds up to a full hour: 09:30:45 is 570.75, which gives 600. The loop then tries hourly
    // slots until midnight and takes the first that overlaps nothing; if it finds none, 0 and 60
    // stand.
    int s = static_cast<int>(std::ceil(f.nowMinute / 60.0)) * 60, start = 0, end = 60;
    for (; s < 1440; s += 60) {
      const json candidate{{"id", ""}, {"day", f.weekday}, {"start", s}, {"end", std::min(s + 60, 1440)}};
      if (scheduleOverlaps(f.blocks(), candidate).empty()) {
        start = s, end = std::min(s + 60, 1440);
        break;
      }
    }
    addProgrammeAt(f.ctx, f.edits, f.schedule, f.weekday, start, end);
  }
  right -= u(12) + schedulerButtonWidth("Import Excel / CSV", true, true);
  ImGui::SetCursorScreenPos(ImVec2(right, by));
  if (schedulerButton("##import", 38, "Import Excel / CSV", kSecondaryButton, true)) openScheduleImport(f.ctx);
  itemTooltip("An Excel workbook (.xlsx) or CSV with days across and times down");
  right -= u(12) + schedulerButtonWidth("Excel template", true, true);
  ImGui::SetCursorScreenPos(ImVec2(right, by));
  if (schedulerButton("##tpl", 35, "Excel template", kSecondaryButton, true) && f.page.files)
    openScheduleTemplateMenu(*f.page.files);
  itemTooltip("Download an Excel file to fill in (or this week to share), then import it");
  ui::tourTarget("schTemplate", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void drawScheduler(SchedulerPage& page, ScheduleEdits& edits, ui::PageContext& ctx) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // Without a document there is nothing to draw, but the style variable pushed above still has to
  // be popped before returning.
  json* schedule = scheduleDocument(ctx, edits);
  if (!schedule) {
    ImGui::PopStyleVar();
    return;
  }
  // The frame holds references, not copies, so edits made through it land directly in the
  // document.
  PageFrame f{ctx, page, edits, *schedule};
  fillFrame(f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  f.x0 = origin.x, f.y0 = origin.y, f.W = ctx.width, f.H = ctx.height;
  f.y1 = f.y0 + u(kBandHeight);
  // The selection is only an id, and its programme can vanish between frames.
  if (!edits.selectedBlockId.empty() && !findBlockById(*schedule, edits.selectedBlockId)) edits.selectedBlockId.clear();

  drawHeader(f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float sideX = f.x0 + f.W - u(kSidePanel);
  dl->AddRectFilled(ImVec2(sideX, f.y1), ImVec2(f.x0 + f.W, f.y0 + f.H), colour(tokens.panel));
  dl->AddRectFilled(ImVec2(sideX, f.y1), ImVec2(sideX + 1, f.y0 + f.H), colour(tokens.line));
  drawWeekGrid(f);
  handleKeys(f);

  ImGui::SetCursorScreenPos(ImVec2(sideX + 1, f.y1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(16), u(12)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("##side", ImVec2(u(kSidePanel) - 1, f.y0 + f.H - f.y1), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleColor();
  // Begin has already read the padding and scrollbar size, so they are popped inside the child and
  // do not reach windows opened within it. The item spacing pushed at the top stays in force.
  ImGui::PopStyleVar(2);
  // Looked up again after handleKeys, because a delete or an undo there can remove the programme
  // or move it within the array, and an older pointer would no longer be valid.
  if (json* block = findBlockById(*schedule, edits.selectedBlockId)) drawEditor(f, *block);
  else drawOverview(f);
  ImGui::EndChild();
  ui::tourTarget("schSide", ImVec2(sideX, f.y1), ImVec2(f.x0 + f.W, f.y0 + f.H));

  // Runs after the panel has finished with its programme, so a picked video shows there from the
  // next frame.
  takePickedVideo(f);
  // The header button only asks for the menu to open; the menu itself is submitted here each
  // frame, outside the side panel's child window.
  if (page.files) drawScheduleTemplateMenu(ctx, edits, *page.files, true);
  ImGui::SetCursorScreenPos(ImVec2(f.x0, f.y0 + f.H));
  // Moving the cursor alone does not extend the parent window's content; an empty item at the
  // page's bottom makes ImGui count the full height.
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

}  // namespace tavonel::scheduler
