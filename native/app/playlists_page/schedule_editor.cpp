/*
 * Draws the card that edits the "schedule" of a break or a squeezeback and writes each change
 * straight into the record's JSON. whenItRunsCard opens the card, runs scheduleEditor inside it
 * and reports the setup when something changed. scheduleEditor places everything by hand from one
 * left edge: the mode, then the interval fields or the list of times, then the days, then for
 * breaks the coming starts. Parsing and storing are left to edit functions such as setEvery and
 * addScheduleTime, whose results gather in one changed flag. The time waiting to be added is kept
 * in the page, so it lasts between frames.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/pages/page_text.h"
#include "app/playlists_page/controls.h"
#include "app/playlists_page/editors.h"
#include "app/playlists_page/page_texts.h"
#include "app/playlists_page/schedule_edits.h"
#include "app/services/playout/playout.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui::playlists {

namespace {

// Indexed by weekday number with Sunday as 0, not by position on screen; the day row goes through
// kWeekOrder first.
constexpr const char* kDayLabels[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// What a number field shows: the stored whole number, or the default.
std::string wholeText(const json& obj, const char* key, long long fallback) {
  // The cast drops any fraction, so a stored 30.9 shows as 30.
  return std::to_string(static_cast<long long>(playout::jsonNumOrText(obj, key, static_cast<double>(fallback))));
}

}  // namespace

// The heading is drawn while the arguments are evaluated, so it comes before the editor's fields,
// and its result is the width they get. The pushed ID keeps the break's widgets apart from the
// squeezeback's, which use the same labels. The result serves the squeezeback editor as the card's
// height.
float whenItRunsCard(PlaylistsPage& page, PageContext& ctx, json& item, ImVec2 pos, float width, bool forBreak,
                     float bottomPadding) {
  EditorCard when;
  beginEditorCard(when, pos, width, 0);
  ImGui::PushID(forBreak ? "when" : "sqwhen");
  if (scheduleEditor(page, item, editorCardHeading(when, 5, "When it runs"), forBreak, page.now)) reportSetup(ctx);
  ImGui::PopID();
  return endEditorCard(when, bottomPadding);
}

// Edits the record in place and returns true when this frame changed it; reporting that is the
// caller's job.
bool scheduleEditor(PlaylistsPage& page, json& item, float width, bool forBreak, int64_t now) {
  kit::Fonts& F = kit::fonts();
  // A schedule of the wrong shape is shown as set times with none chosen and written only once the
  // operator changes it, so opening a record never rewrites what it holds.
  json* stored = item.is_object() && item.contains("schedule") && item["schedule"].is_object() ? &item["schedule"] : nullptr;
  json fresh = {{"days", json::array()}, {"mode", "times"}, {"times", json::array()}};
  json& s = stored ? *stored : fresh;
  bool changed = false;
  const float x0 = ImGui::GetCursorScreenPos().x;
  const float w = width;

  // Any mode other than "every" falls through to the set-times branch below.
  std::string mode = jsonStringOr(s, "mode", "times");
  if (segmentedChoice("##mode", {{"times", "At set times", 47, true, {}}, {"every", "Repeat every…", 12, true, {}}},
                      mode, false)) {
    s["mode"] = mode;
    changed = true;
  }
  // ImGui adds ItemSpacing.y after an item, so it is taken off here to make this one advance u(12)
  // in total.
  ImGui::Dummy(ImVec2(1, u(12) - ImGui::GetStyle().ItemSpacing.y));

  // Height of one field row: the label line, a gap of 6, the 32 field and 12 below it. It is
  // worked out here because fields that share a row are placed by coordinates.
  const float labelRow = lineHeight(F.interRegular12, 1.4f) + u(6) + u(32) + u(12);
  if (mode == "every") {
    std::string every = wholeText(s, "every", 30), from = jsonStr(s, "from"), to = jsonStr(s, "to");
    const float y = ImGui::GetCursorScreenPos().y;
    float lastRowY = y;
    if (forBreak) {
      // Three columns with two gaps of 12: at scale 1 a width of 324 gives fields of 100 at
      // offsets 0, 112 and 224.
      const float fw = (w - u(24)) / 3;
      if (labelledField(page.fields, "Every (minutes)", "##every", every, x0, y, fw)) changed |= setEvery(s, every);
      if (labelledField(page.fields, "From", "##from", from, x0 + fw + u(12), y, fw, "--:--")) changed |= setWindowEdge(s, "from", from);
      if (labelledField(page.fields, "Until", "##to", to, x0 + 2 * (fw + u(12)), y, fw, "--:--")) changed |= setWindowEdge(s, "to", to);
    } else {
      // The squeezeback's card is one of three side by side, so the interval gets its own row and
      // the window edges share the next.
      if (labelledField(page.fields, "Every (min)", "##every", every, x0, y, std::min(w, u(140)))) changed |= setEvery(s, every);
      lastRowY = y + labelRow;
      const float fw = (w - u(8)) / 2;
      if (labelledField(page.fields, "From", "##from", from, x0, lastRowY, fw, "--:--")) changed |= setWindowEdge(s, "from", from);
      if (labelledField(page.fields, "Until", "##to", to, x0 + fw + u(8), lastRowY, fw, "--:--")) changed |= setWindowEdge(s, "to", to);
    }
    ImGui::SetCursorScreenPos(ImVec2(x0, lastRowY + labelRow));
    // The empty item makes ImGui count the space skipped by moving the cursor.
    ImGui::Dummy(ImVec2(w, 0));
  } else {
    const std::vector<ScheduleTime> times = scheduleTimes(s);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float x = x0, y = ImGui::GetCursorScreenPos().y;
    ImFont* mono = F.monoRegular13 ? F.monoRegular13 : ImGui::GetFont();
    // The placeholder takes up one row, the same height as a row of times, so the picker below
    // stays put when the first time is added.
    if (times.empty()) {
      ImFont* f = F.interRegular12 ? F.interRegular12 : ImGui::GetFont();
      plainText(f, ImVec2(x0, y + (u(28) - f->FontSize) / 2), kit::tokens.textFaint, tr("No times yet — add one below."));
    }
    // A click is only noted in the loop and applied after it. The separate flag is needed because
    // the text itself may be empty.
    std::string removeText;
    bool removeClicked = false;
    for (const ScheduleTime& t : times) {
      // The 55 is 27 for the icon on the left, then 6, the 18 remove button and 4 on the right.
      const float cw = kit::units::textWidth(mono, t.text) + u(55);
      // Wraps to a new row when the chip would pass the right edge. The x > x0 test keeps a chip
      // wider than the card on the row it starts, instead of leaving an empty row above it.
      if (x > x0 && x + cw > x0 + w) {
        x = x0;
        y += u(28) + u(6);
      }
      dl->AddRectFilled(ImVec2(x, y), ImVec2(x + cw, y + u(28)), col(kit::tokens.warn, 0.16f));
      kit::drawIcon(47, ImVec2(x + u(15.5f), y + u(14)), u(11), kit::tokens.warn, ImGui::GetStyle().Alpha);
      plainText(mono, ImVec2(x + u(27), y + (u(28) - mono->FontSize) / 2), kit::tokens.warn, t.text);
      // The text can serve as the ID because scheduleTimes returns each text once.
      ImGui::PushID(t.text.c_str());
      ImGui::SetCursorScreenPos(ImVec2(x + cw - u(4) - u(18), y + u(5)));
      if (ImGui::InvisibleButton("##rmt", ImVec2(u(18), u(18)))) {
        removeText = t.text;
        removeClicked = true;
      }
      const bool hv = ImGui::IsItemHovered();
      if (hv) dl->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), col(0x000000, 0.25f));
      kit::drawIcon(20, ImVec2(x + cw - u(13), y + u(14)), u(10), kit::tokens.warn, hv ? 1.0f : 0.7f);
      ImGui::PopID();
      x += cw + u(6);
    }
    if (removeClicked) changed |= removeScheduleTime(s, removeText);
    y += u(28) + u(10);
    const float bw = pageButtonWidth("Add time", true);
    ImGui::SetCursorScreenPos(ImVec2(x0, y));
    // The picker and the button are both drawn before their results are tested, so neither is
    // skipped by short-circuiting. A click on the button passes the pending text on as it is;
    // addScheduleTime refuses an unreadable one and leaves it in the field.
    const bool picked = timePicker(page.fields, "##addtime", page.pendingAddTime, w - bw - u(8), "--:-- (click to pick)", false, mono);
    ImGui::SetCursorScreenPos(ImVec2(x0 + w - bw, y));
    const bool add = pageButton("##addt", 1, "Add time", 0, bw);
    if ((picked && !page.pendingAddTime.empty()) || add) changed |= addScheduleTime(s, page.pendingAddTime);
    ImGui::SetCursorScreenPos(ImVec2(x0, y + u(32) + u(12)));
  }

  // Days, Monday first.
  const bool everyDay = !s.contains("days") || !s["days"].is_array() || s["days"].empty();
  ImGui::SetCursorScreenPos(ImVec2(x0, ImGui::GetCursorScreenPos().y));
  fieldLabel(everyDay ? "Days — every day" : "Days");
  {
    const ImVec2 p(x0, ImGui::GetCursorScreenPos().y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + u(32)), col(kit::tokens.bg2));
    // Seven buttons inside a padding of 2 at each end with six gaps of 2: at scale 1 a width of
    // 240 gives (240 - 4 - 12) / 7 = 32 each.
    const float bw = (w - u(4) - u(12)) / 7;
    ImFont* f = F.interMedium12 ? F.interMedium12 : ImGui::GetFont();
    for (int i = 0; i < 7; ++i) {
      // i is the place in the row and wd the stored weekday: place 0 is 1 (Mon), place 6 is 0
      // (Sun).
      const int wd = kWeekOrder[i];
      ImGui::PushID(200 + i);
      const ImVec2 b(p.x + u(2) + static_cast<float>(i) * (bw + u(2)), p.y + u(2));
      ImGui::SetCursorScreenPos(b);
      if (ImGui::InvisibleButton("##day", ImVec2(bw, u(28)))) changed |= toggleScheduleDay(s, wd);
      const bool hv = ImGui::IsItemHovered();
      // Read after the toggle, so a click shows in the same frame.
      const bool sel = daySelected(s, wd);
      if (sel) dl->AddRectFilled(b, ImVec2(b.x + bw, b.y + u(28)), col(kit::tokens.primary, 0.2f));
      const std::string label = tr(kDayLabels[wd]);
      plainText(f, ImVec2(b.x + (bw - kit::units::textWidth(f, label)) / 2, b.y + (u(28) - f->FontSize) / 2),
                sel || hv ? kit::tokens.text : kit::tokens.textFaint, label);
      ImGui::PopID();
    }
    ImGui::SetCursorScreenPos(ImVec2(x0, p.y + u(32) + u(16)));
  }

  if (forBreak) {
    const ImVec2 p(x0, ImGui::GetCursorScreenPos().y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(p, ImVec2(p.x + w, p.y), col(kit::tokens.line));
    float y = p.y + u(8);
    ImFont* lf = F.interSemiBold11 ? F.interSemiBold11 : ImGui::GetFont();
    drawCapsText(lf, ImVec2(x0, y + (u(22) - lf->FontSize) / 2), kit::tokens.textFaint, "Coming up", 0.06f);
    const float startX = x0 + capsLabelWidth(lf, "Coming up", 0.06f) + u(8);
    std::string note;
    // Works from the record, which gets a fresh schedule only at the end of this function, so the
    // first change to a record without one counts here from the next frame. A note, when given, is
    // shown in place of the times.
    const std::vector<int64_t> next = comingUpBreaks(page.app, item, now, &note);
    if (!note.empty()) {
      drawFaintNote(note, F.interRegular12, startX, y);
    } else {
      ImFont* mono = F.monoRegular13 ? F.monoRegular13 : ImGui::GetFont();
      float x = startX;
      for (int64_t t : next) {
        const std::string text = playout::formatStartTime(t, now);
        const float pw = kit::units::textWidth(mono, text) + u(16);
        // Wrapped rows start beside the caption, not under it.
        if (x > startX && x + pw > x0 + w) {
          x = startX;
          y += u(22) + u(6);
        }
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + pw, y + u(22)), col(kit::tokens.panel2));
        plainText(mono, ImVec2(x + u(8), y + (u(22) - mono->FontSize) / 2), kit::tokens.textDim, text);
        x += pw + u(6);
      }
    }
    ImGui::SetCursorScreenPos(ImVec2(x0, y + u(22) + u(10)));
    ImGui::Dummy(ImVec2(w, 0));
  }
  // Until here the edits to a missing or misshapen schedule went into the local one; it replaces
  // the record's value only if something changed.
  if (changed && !stored) item["schedule"] = std::move(fresh);
  return changed;
}

}  // namespace tavonel::ui::playlists
