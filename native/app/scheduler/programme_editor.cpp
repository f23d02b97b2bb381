// The programme editor in the scheduler page's side panel: the head with the title, the colour, the
// day and times with copying to other days, what plays, the ident before it, notes, what the log says
// was played, and the actions. Each section looks the programme up again by its id, because a section
// that adds a programme (a copy, a duplicate) may move the others in memory.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/schedule_week.h"
#include "app/scheduler/scheduler_parts.h"
#include "app/scheduler/scheduler_widgets.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::scheduler {

namespace {

void space(float units) { ImGui::Dummy(ImVec2(1, u(units))); }

// Returns a reference into the block, or to a shared null value when there is no source, so
// callers can read it without a check. It is valid only while the block stays where it is in
// memory.
const json& sourceOf(const json& block) {
  static const json none;
  return block.is_object() && block.contains("source") ? block["source"] : none;
}

// A missing key or a value that is not an array gives a shared null value, which is empty and
// loops zero times. Callers therefore need no test of their own for a missing list.
const json& listIn(const json& object, const char* key) {
  static const json none;
  return object.is_object() && object.contains(key) && object[key].is_array() ? object[key] : none;
}

void head(PageFrame& f, json& block, float w) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImFont* f11 = fonts().interRegular11;
  const float lh = ui::lineHeight(f11, 1.4f), hh = lh + u(4) + u(38);
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + u(6), p.y + hh),
                                            colour(hexColourValue(jsonStr(block, "color"))));
  const int day = std::clamp(jsonInt(block, "day", 0), 0, 6);
  drawPlainText(f11, ImVec2(p.x + u(16), p.y), tokens.textFaint,
                ui::tr(kDayNames[day]) + " \xc2\xb7 " + scheduleTime(f, jsonInt(block, "start", 0)) + " \xe2\x80\x93 " +
                    scheduleTime(f, jsonInt(block, "end", 60)));
  const std::string id = jsonStr(block, "id");
  // The edit buffer is filled only when another programme is shown. Refilling it every frame would
  // overwrite what the user is typing with the stored title.
  if (f.edits.titleEditFor != id) {
    f.page.titleEdit = jsonStr(block, "title");
    f.edits.titleEditFor = id;
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(16), p.y + lh + u(4)));
  if (hintedTextField("##title", &f.page.titleEdit, w - u(16), 38, fonts().interSemiBold16)) {
    // An emptied title is stored as "Programme". linkTitleSource runs before the commit, so
    // whatever it changes in the block belongs to the same commit as the title.
    block["title"] = f.page.titleEdit.empty() ? std::string("Programme") : cleanText(f.page.titleEdit, kTitleBytes);
    linkTitleSource(f.schedule, block);
    commitScheduleEdit(f.ctx, f.edits, f.schedule);
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + hh + u(12)));
  // Sections place their items by absolute position. The empty item of full width tells ImGui
  // where this section ends, so the next one starts below it.
  ImGui::Dummy(ImVec2(w, 0));
}

// A swatch click commits at once. The free picker writes into the block while it is dragged and
// leaves the commit for the moment it is released.
void colourSection(PageFrame& f, json& block, float w) {
  sectionHeading("Colour", w);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float x = start.x, y = start.y, bottom = y;
  const std::string current = jsonStr(block, "color");
  for (int i = 0; i < 10; ++i) {
    // Wraps when the next swatch would pass the right edge. At one pixel a unit and a width of
    // 300, swatch 8 ends at 8 * 32 + 26 = 282 and fits, while swatch 9 would end at 314 and starts
    // a new row.
    if (x + u(26) > start.x + w) x = start.x, y += u(32);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // The swatches share one label, so each needs its own id. The day chips and source tiles below
    // count from 800 and 900 in the same way.
    ImGui::PushID(700 + i);
    if (ImGui::InvisibleButton("##sw", ImVec2(u(26), u(26)))) {
      block["color"] = kProgrammeColours[i];
      commitScheduleEdit(f.ctx, f.edits, f.schedule);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kProgrammeColours[i]);
    ImGui::PopID();
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + u(26), y + u(26)), colour(hexColourValue(kProgrammeColours[i])));
    // Compares the stored text exactly, so a picked colour gets the ring only if it is written
    // just like the palette entry.
    if (current == kProgrammeColours[i])
      dl->AddRect(ImVec2(x, y), ImVec2(x + u(26), y + u(26)), colour(tokens.text), 0, 0, u(2));
    bottom = std::max(bottom, y + u(26));
    x += u(26) + u(6);
  }
  if (x + u(34) > start.x + w) x = start.x, y += u(32);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // Opened outside any PushID, at the same id level as the BeginPopup below; with different id
  // stacks the popup would not be found.
  if (ImGui::InvisibleButton("##any", ImVec2(u(34), u(28)))) ImGui::OpenPopup("##anycol");
  itemTooltip("Any colour");
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + u(34), y + u(28)), colour(tokens.bg));
  dl->AddRect(ImVec2(x, y), ImVec2(x + u(34), y + u(28)), colour(tokens.line));
  dl->AddRectFilled(ImVec2(x + u(3), y + u(3)), ImVec2(x + u(31), y + u(25)), colour(hexColourValue(current)));
  // Cleared every frame before the popup is tried. Otherwise the flag would stay set after the
  // popup closes and hold back the commit at the end of this section.
  f.page.pickerActive = false;
  if (ImGui::BeginPopup("##anycol")) {
    const uint32_t v = hexColourValue(current);
    // Splits 0xRRGGBB into the 0 to 1 floats the picker works on: 0x3366cc gives 0.2, 0.4 and 0.8.
    float rgb[3] = {((v >> 16) & 0xff) / 255.0f, ((v >> 8) & 0xff) / 255.0f, (v & 0xff) / 255.0f};
    if (ImGui::ColorPicker3("##cp", rgb,
                            ImGuiColorEditFlags_DisplayRGB | ImGuiColorEditFlags_NoSidePreview |
                                ImGuiColorEditFlags_NoSmallPreview)) {
      block["color"] = ui::kit::hexColourText(rgb);
    }
    // One undo step for the whole pick: committed when the picker is let go, never while it is held.
    f.page.pickerActive = ImGui::IsAnyItemActive();
    // ImGui answers this for the last item, so no other item may be submitted between the picker
    // and this line.
    if (ImGui::IsItemDeactivatedAfterEdit()) commitScheduleEdit(f.ctx, f.edits, f.schedule);
    ImGui::EndPopup();
  }
  ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(y + u(28), bottom)));
  ImGui::Dummy(ImVec2(w, 0));
  // A change made in place (the colour picked) is committed once nothing is held; a state that
  // overlaps another programme is never committed.
  if (!f.page.pickerActive && !f.page.drag.active && scheduleOverlaps(f.blocks(), block).empty())
    commitScheduleEdit(f.ctx, f.edits, f.schedule);
  sectionGap();
}

}  // namespace

// Copies the programme to each chosen day with its times unchanged and skips days where they are
// taken. With three days chosen and Wednesday taken, the notice reads "Copied to 2 days. Not on
// Wed (already taken)." It expects at least one chosen day; the Copy button is disabled without
// one.
void copyProgrammeToDays(PageFrame& f, const std::string& id) {
  int copied = 0;
  std::string taken;
  std::vector<int> days = f.page.copyDays;
  // Sorted so that the notice names the taken days in weekday order, not in the order they were
  // clicked.
  std::sort(days.begin(), days.end());
  for (int d : days) {
    // Looked up in every round, because the push_back of the round before may have moved the array
    // and left an earlier pointer dangling.
    const json* block = findBlockById(f.schedule, id);
    if (!block) break;
    json copy = *block;
    copy["id"] = newScheduleId(f.edits.idsGiven);
    copy["day"] = d;
    // The check runs against the live list, so copies added in earlier rounds count as well.
    if (scheduleOverlaps(f.blocks(), copy).empty()) {
      f.blocks().push_back(normaliseScheduleBlock(copy, newScheduleId(f.edits.idsGiven)));
      ++copied;
    } else {
      taken += (taken.empty() ? "" : ", ") + std::string(kShortDays[d]);
    }
  }
  // One commit after the loop makes all the copies a single edit instead of one for each day.
  if (copied > 0) commitScheduleEdit(f.ctx, f.edits, f.schedule);
  std::string title;
  if (copied > 0) {
    title = "Copied to " + std::to_string(copied) + " day" + (copied == 1 ? "" : "s") + ".";
    if (!taken.empty()) title += " Not on " + taken + " (already taken).";
  } else {
    title = "Those times are taken on " + taken + ".";
  }
  postPageNotice(f, copied > 0 ? 1 : 2, title);
  f.page.copyDays.clear();
}

namespace {

void whenSection(PageFrame& f, json& block, float w) {
  sectionHeading("When", w);
  // Two gaps of 8 come off the width, and the rest is shared 1.3 : 1 : 1. At one pixel a unit and
  // a width of 346, the day gets 330 * 1.3 / 3.3 = 130 and each time field 100.
  const float dw = (w - u(16)) * 1.3f / 3.3f, fw = (w - u(16) - dw) / 2;
  const ImVec2 q = ImGui::GetCursorScreenPos();
  ImFont* f11 = fonts().interRegular11;
  const float lh = ui::lineHeight(f11, 1.4f), labelH = lh + u(4);
  // A value copy, since the fields below change the block in place; validateBlockEdit needs the
  // earlier state beside the new one.
  const json before = block;
  const std::string id = jsonStr(block, "id");
  BlockEdit edit{block, before, f.ctx, f.schedule, f.edits};

  ImGui::SetCursorScreenPos(q);
  drawFieldLabel("Day");
  ImGui::SetCursorScreenPos(ImVec2(q.x, q.y + labelH));
  int day = std::clamp(jsonInt(block, "day", 0), 0, 6);
  const std::vector<std::string> dayNames(kDayNames, kDayNames + 7);
  if (ui::kit::combo("##day", dayNames, &day, dw)) {
    block["day"] = day;
    validateBlockEdit(edit);
  }

  // Read after the day combo has been handled, so the texts follow whatever validation left in the
  // block.
  const int start = jsonInt(block, "start", 0), end = jsonInt(block, "end", 60);
  // The key, such as "a1|540|600", changes with the programme or its times. A drag on the grid
  // therefore refreshes both texts, while an unchanged key leaves half-typed text alone.
  const std::string key = id + "|" + std::to_string(start) + "|" + std::to_string(end);
  if (f.edits.timesKey != key) {
    f.page.fromText = formatMinutesOfDay(start);
    // A day ends at minute 1440, which is shown as 23:59. The "To" field turns a typed 23:59,
    // minute 1439, back into 1440, so a programme can run right up to midnight.
    f.page.toText = end < 1440 ? formatMinutesOfDay(end) : "23:59";
    f.edits.timesKey = key;
  }
  ImGui::SetCursorScreenPos(ImVec2(q.x + dw + u(8), q.y));
  drawFieldLabel("From");
  ImGui::SetCursorScreenPos(ImVec2(q.x + dw + u(8), q.y + labelH));
  if (hintedTextField("##from", &f.page.fromText, fw, 32)) {
    const int m = parseScheduleTime(f.page.fromText);
    // A negative result means the text is no time, and the block keeps its start.
    if (m >= 0) {
      block["start"] = m;
      validateBlockEdit(edit);
    }
    // An empty key makes the next frame refill both fields from the block, so text that was
    // refused or written in another form is replaced by the stored time.
    f.edits.timesKey.clear();
  }
  ImGui::SetCursorScreenPos(ImVec2(q.x + dw + fw + u(16), q.y));
  drawFieldLabel("To");
  ImGui::SetCursorScreenPos(ImVec2(q.x + dw + fw + u(16), q.y + labelH));
  if (hintedTextField("##to", &f.page.toText, fw, 32)) {
    int m = parseScheduleTime(f.page.toText);
    if (m == 1439) m = 1440;
    if (m >= 0) {
      block["end"] = m;
      validateBlockEdit(edit);
    }
    f.edits.timesKey.clear();
  }

  // Same time on other days.
  if (f.page.copyDaysFor != id) {
    // Chosen days belong to one programme; they are dropped when another is shown, so that a copy
    // never uses days picked for a different one.
    f.page.copyDays.clear();
    f.page.copyDaysFor = id;
  }
  const float rowY = q.y + lh + u(4) + u(32) + u(8);
  const std::string same = ui::tr("Same time on");
  drawPlainText(f11, ImVec2(q.x, rowY + (u(26) - f11->FontSize) / 2), tokens.textFaint, same);
  float x = q.x + ui::kit::units::textWidth(f11, same) + u(8), y = rowY;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const int own = jsonInt(block, "day", 0);
  for (int d = 0; d < 7; ++d) {
    if (x + u(34) > q.x + w) x = q.x, y += u(32);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushID(800 + d);
    const bool mine = d == own;
    // The programme's own day is shown but cannot be clicked. The flag comes from ImGui's internal
    // header, and `mine` does not change in between, so the push and the pop always match.
    if (mine) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    auto it = std::find(f.page.copyDays.begin(), f.page.copyDays.end(), d);
    if (ImGui::InvisibleButton("##dc", ImVec2(u(34), u(26))) && !mine) {
      if (it == f.page.copyDays.end()) f.page.copyDays.push_back(d);
      else f.page.copyDays.erase(it);
      // Adding or erasing invalidates the iterator, so it is looked up again; the chip is then
      // painted in its new state within this frame.
      it = std::find(f.page.copyDays.begin(), f.page.copyDays.end(), d);
    }
    if (mine) ImGui::PopItemFlag();
    ImGui::PopID();
    const bool chosen = it != f.page.copyDays.end();
    const float a = mine ? 0.35f : 1.0f;
    const ImVec2 b(x + u(34), y + u(26));
    dl->AddRectFilled(ImVec2(x, y), b, chosen ? colour(tokens.primary, 0.22f) : colour(tokens.bg));
    dl->AddRect(ImVec2(x, y), b, colour(chosen ? tokens.primary : tokens.line, a));
    ui::kit::textCentred(f11, ImVec2(x, y), b, chosen ? tokens.text : tokens.textDim, kShortDays[d], a);
    x += u(34) + u(3);
  }
  // Swaps the 3-unit gap left after the last chip for one of 8 before the button.
  x += u(8) - u(3);
  if (x + schedulerButtonWidth("Copy", true, false) > q.x + w) x = q.x, y += u(32);
  ImGui::SetCursorScreenPos(ImVec2(x, y - u(1)));
  const bool copy = schedulerButton("##copy", 0, "Copy", kSecondaryButton, true, !f.page.copyDays.empty(), false);
  ImGui::SetCursorScreenPos(ImVec2(q.x, y + u(28)));
  ImGui::Dummy(ImVec2(w, 0));
  // Done last, because adding programmes may move the one `block` refers to; nothing in this
  // section reads `block` afterwards.
  if (copy) copyProgrammeToDays(f, id);
}

// The three tables run in parallel: entry i of each gives the stored type, the label and the icon
// of one tile.
void sourceTiles(PageFrame& f, json& block, float w) {
  static const char* const kTypes[4] = {"playlist", "file", "input", "manual"};
  static const char* const kLabels[4] = {"Playlist", "Video", "Input", "Live / manual"};
  static const int kIcons[4] = {4, 29, 25, 17};
  sectionGap();
  sectionHeading("What plays", w);
  const std::string type = jsonStringOr(sourceOf(block), "type", "manual");
  ImFont* f11 = fonts().interRegular11;
  // Four tiles with three gaps of 4 fill the row: at one pixel a unit and a width of 300, each is
  // 72 wide and 4 * 72 + 12 = 300.
  const float tw = (w - u(12)) / 4, th = ui::lineHeight(f11, 1.4f) + u(36);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 4; ++i) {
    const ImVec2 a(p.x + i * (tw + u(4)), p.y), b(a.x + tw, a.y + th);
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(900 + i);
    // A click on the current type is ignored, since rebuilding the source would lose the playlist,
    // video or input already chosen.
    if (ImGui::InvisibleButton("##k", ImVec2(tw, th)) && type != kTypes[i]) {
      // The new source is built from its type alone, so the id, name and path of the old one are
      // not carried over.
      block["source"] = normaliseScheduleSource(json{{"type", kTypes[i]}});
      commitScheduleEdit(f.ctx, f.edits, f.schedule);
    }
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const bool current = type == kTypes[i];
    dl->AddRectFilled(a, b, current ? colour(tokens.primary, 0.14f) : colour(tokens.bg));
    dl->AddRect(a, b, colour(current ? tokens.primary : tokens.line));
    const uint32_t ink = current || hovered ? tokens.text : tokens.textDim;
    ui::kit::drawIcon(kIcons[i], ImVec2(a.x + tw / 2, a.y + u(16)), u(16), ink);
    const std::string label = ui::tr(kLabels[i]);
    drawPlainText(f11, ImVec2(a.x + (tw - ui::kit::units::textWidth(f11, label)) / 2, a.y + u(28)), ink, label);
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + th + u(8)));
}

// A combo over `options` (the first one: nothing chosen); returns the chosen option's index, 0 for none.
int optionCombo(const char* id, const std::vector<std::string>& options, int shown, float w) {
  // Works on a copy of the index, so that picking the shown option again gives 0. With 2 shown,
  // picking 3 gives 3, while picking 2 or the prompt at 0 gives 0 and leaves the source as it is.
  int index = shown;
  return ui::kit::combo(id, options, &index, w) && index != shown ? index : 0;
}

// Each list puts a prompt at option 0, so option i stands for item i - 1 of the list it was built
// from. The two must be filled in step.
void sourceChoice(PageFrame& f, json& block, float w) {
  const json& source = sourceOf(block);
  // Copied as strings, because a choice made below replaces the source they are read from.
  const std::string type = jsonStringOr(source, "type", "manual"), sourceId = jsonStr(source, "id");
  const std::string id = jsonStr(block, "id");
  BlockEdit edit{block, block, f.ctx, f.schedule, f.edits};
  if (type == "playlist") {
    drawFieldLabel("Playlist");
    const json& playlists = listIn(f.ctx.app.setup, "playlists");
    std::vector<std::string> options{playlists.empty() ? "No playlists yet" : "Choose a playlist\xe2\x80\xa6"};
    int shown = 0;
    for (const json& p : playlists) {
      const json& items = listIn(p, "items");
      options.push_back(jsonStr(p, "name") + " (" + std::to_string(items.size()) + ")");
      // The option just added is the last one, so its index is size - 1. An empty stored id
      // matches nothing and leaves the prompt showing.
      if (!sourceId.empty() && jsonStr(p, "id") == sourceId) shown = static_cast<int>(options.size()) - 1;
    }
    if (const int i = optionCombo("##pl", options, shown, w); i > 0) {
      const json& p = playlists[static_cast<size_t>(i - 1)];
      setBlockSource(edit, "playlist", json{{"type", "playlist"}, {"id", jsonStr(p, "id")}, {"name", jsonStr(p, "name")}});
    }
    drawFaintNote("Plays from its first clip.", w);
    space(8);
    if (schedulerButton("##newpl", 1, "New playlist\xe2\x80\xa6", kSecondaryButton, true) && f.ctx.request)
      f.ctx.request("playlists");
  } else if (type == "file") {
    drawFieldLabel("From your inputs");
    // Pointers into the application's inputs, used only within this call; they must not be kept
    // for a later frame.
    std::vector<const Input*> videos;
    for (const Input& in : f.ctx.app.inputs)
      if (kindOf(in).clip) videos.push_back(&in);
    std::vector<std::string> options{videos.empty() ? "No video inputs yet" : "A video in your inputs\xe2\x80\xa6"};
    int shown = 0;
    for (const Input* in : videos) {
      options.push_back(in->name);
      if (!sourceId.empty() && in->id == sourceId) shown = static_cast<int>(options.size()) - 1;
    }
    if (const int i = optionCombo("##vid", options, shown, w); i > 0) {
      const Input& in = *videos[static_cast<size_t>(i - 1)];
      setBlockSource(edit, "file", json{{"type", "file"}, {"id", in.id}, {"path", in.mediaPath}, {"name", in.name}});
    }
    space(8);
    ImFont* f11 = fonts().interRegular11;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const std::string orText = ui::tr("or");
    drawPlainText(f11, ImVec2(p.x + (w - ui::kit::units::textWidth(f11, orText)) / 2, p.y), tokens.textFaint, orText);
    ImGui::Dummy(ImVec2(w, ui::lineHeight(f11, 1.4f) + u(8)));
    if (schedulerButton("##impvid", 38, "Import a video file\xe2\x80\xa6", kSecondaryButton, true) && f.ctx.request)
      f.ctx.request("action:schPickVideo:" + id);
    // Read afresh, since the combo above may have replaced the source in this frame. The lookup
    // relies on the programme still being in the schedule, where drawEditor found it just before.
    const json& now = sourceOf(*findBlockById(f.schedule, id));
    const std::string path = jsonStr(now, "path");
    if (!path.empty()) {
      space(8);
      ImFont* f12 = fonts().interRegular12;
      const float rh = ui::lineHeight(f12, 1.4f) + u(12);
      const ImVec2 r = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(w, rh));
      // The path goes in as an argument, because a percent sign inside a format string would be
      // taken for a conversion.
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path.c_str());
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->AddRectFilled(r, ImVec2(r.x + w, r.y + rh), colour(tokens.bg));
      ui::kit::drawIcon(29, ImVec2(r.x + u(17), r.y + rh / 2), u(14), tokens.textDim);
      const std::string name = jsonStr(now, "name");
      drawPlainText(f12, ImVec2(r.x + u(32), r.y + (rh - f12->FontSize) / 2), tokens.text,
                    ellipsize(f12, name.empty() ? path : name, w - u(42)));
    }
    drawFaintNote("A video not in your inputs is added as an input when its programme starts.", w);
  } else if (type == "input") {
    drawFieldLabel("Input");
    std::vector<const Input*> inputs;
    // Slot 0 is held free for the prompt, whose wording depends on whether the loop finds any
    // input.
    std::vector<std::string> options{""};
    int shown = 0;
    for (size_t k = 0; k < f.ctx.app.inputs.size(); ++k) {
      const Input& in = f.ctx.app.inputs[k];
      const KindRow& kind = kindOf(in);
      if (kind.clip || kind.playlist || !kind.inputChoice) continue;
      inputs.push_back(&in);
      // The number is the position among all inputs, counting those skipped above. With a camera,
      // a clip and an NDI source, the options read 1 and 3, not 1 and 2.
      options.push_back(std::to_string(k + 1) + ". " + in.name);
      if (!sourceId.empty() && in.id == sourceId) shown = static_cast<int>(options.size()) - 1;
    }
    options[0] = inputs.empty() ? "No inputs yet" : "Choose an input\xe2\x80\xa6";
    if (const int i = optionCombo("##in", options, shown, w); i > 0) {
      const Input& in = *inputs[static_cast<size_t>(i - 1)];
      setBlockSource(edit, "input", json{{"type", "input"}, {"id", in.id}, {"name", in.name}});
    }
    drawFaintNote("A camera, NDI, call, stream\xe2\x80\xa6 cut to Program at the start time.", w);
  } else {
    drawFaintNote("Shown on the grid only: nothing switches by itself. Good for a live show you run by hand.", w);
  }
}

// Offers the schedule's default ident, no ident, or any entry of the setup's break list. The
// programme stores "default", "none" or the entry's id.
void identSection(PageFrame& f, json& block, float w) {
  sectionGap();
  sectionHeading("Before it", w);
  drawFieldLabel("Ident");
  const json& setup = f.ctx.app.setup;
  // The temporary is only passed in; what comes back is listIn's own static null value, so `list`
  // does not dangle.
  const json& list = setup.is_object() && setup.contains("breaks") ? listIn(setup["breaks"], "list") : listIn(json(), "");
  const std::string identId = jsonStr(f.schedule, "identId");
  std::string defaultName = "none";
  for (const json& b : list)
    if (jsonStr(b, "id") == identId) defaultName = jsonStr(b, "name");
  // `options` and `ids` are parallel, with the two fixed choices first, so the combo's index picks
  // the id to store.
  std::vector<std::string> options{ui::tr("Default (") + defaultName + ")", "No ident"}, ids{"default", "none"};
  for (const json& b : list) {
    const std::string kind = jsonStr(b, "kind");
    options.push_back(jsonStr(b, "name") + (kind == "ident" ? "" : " (" + kind + ")"));
    ids.push_back(jsonStr(b, "id"));
  }
  const std::string mine = jsonStringOr(block, "ident", "default");
  // An id that is no longer in the list shows as the default choice; the stored value itself is
  // left unchanged.
  int shown = 0;
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == mine) {
      shown = static_cast<int>(i);
      break;
    }
  int choice = shown;
  if (ui::kit::combo("##ident2", options, &choice, w) && choice != shown) {
    block["ident"] = ids[static_cast<size_t>(choice)];
    commitScheduleEdit(f.ctx, f.edits, f.schedule);
  }
  drawFaintNote("Plays first, then the programme cuts in.", w);
  space(12);
}

void notesSection(PageFrame& f, json& block, float w) {
  sectionHeading("Notes", w);
  const std::string id = jsonStr(block, "id");
  // Filled once for each programme shown, so that typing is not overwritten from the block every
  // frame.
  if (f.page.notesEditFor != id) {
    f.page.notesEdit = jsonStr(block, "notes");
    f.page.notesEditFor = id;
  }
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ui::kit::colourVec(tokens.bg));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::kit::colourVec(tokens.line));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(8), u(6)));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  std::string& text = f.page.notesEdit;
  // ImGui writes straight into the string's storage: its capacity plus the terminator. When the
  // text outgrows that, the resize callback enlarges the string it gets through the last argument.
  ImGui::InputTextMultiline("##notes", text.data(), text.capacity() + 1, ImVec2(w, u(72)),
                            ImGuiInputTextFlags_CallbackResize, ui::kit::resizeStringCallback, &text);
  // Stored when the field is left after a change, which makes one commit of the whole edit rather
  // than one for each key.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    block["notes"] = cleanText(text, kNotesBytes);
    commitScheduleEdit(f.ctx, f.edits, f.schedule);
  }
  const bool active = ImGui::IsItemActive();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  // The multi-line field takes no hint of its own, so one is painted over it while it is empty and
  // not in use. Its offset equals the frame padding, so typed text starts at the same place.
  if (text.empty() && !active)
    ui::kit::textAt(fonts().interRegular13, ImVec2(at.x + u(8), at.y + u(6)), tokens.textFaint,
                    "Episode, guest, producer\xe2\x80\xa6");
  space(12);
}

void playedSection(PageFrame& f, const json& block, float w) {
  sectionHeading("Played", w);
  const std::string id = jsonStr(block, "id");
  // Pointers into the settings' log, used only in this call. Without settings the list stays empty
  // and the section says "Not played yet."
  std::vector<const json*> entries;
  if (f.ctx.settings)
    for (const json& e : listIn(*f.ctx.settings, "scheduleLog"))
      if (jsonStr(e, "blockId") == id) entries.push_back(&e);
  if (entries.empty()) {
    drawFaintNote("Not played yet.", w);
  } else {
    ImFont* f12 = fonts().interRegular12;
    ImFont* f11 = fonts().interRegular11;
    const float rh = ui::lineHeight(f12, 1.4f);
    for (size_t n = 0; n < entries.size() && n < 8; ++n) {
      // Reads the log from its end and stops after eight rows: with 10 entries, the first row
      // shows index 9 and the last one index 2.
      const json& e = *entries[entries.size() - 1 - n];
      const ImVec2 r = ImGui::GetCursorScreenPos();
      const bool played = jsonStr(e, "status") == "played";
      ui::kit::drawIcon(played ? 28 : 34, ImVec2(r.x + u(7), r.y + rh / 2), u(14), played ? tokens.live : tokens.warn);
      static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
      // The log keeps milliseconds, while localTimeOf takes seconds.
      const std::tm t = localTimeOf(static_cast<int64_t>(jsonNum(e, "at", 0) / 1000));
      char when[48];
      std::snprintf(when, sizeof when, "%s %d %s, %02d:%02d", kShortDays[std::clamp(t.tm_wday, 0, 6)], t.tm_mday,
                    kMonths[std::clamp(t.tm_mon, 0, 11)], t.tm_hour, t.tm_min);
      drawPlainText(f12, ImVec2(r.x + u(22), r.y), tokens.text, when);
      const std::string note = jsonStr(e, "note");
      // A played entry always says so; for the others the note, if there is one, stands in for the
      // general "not played".
      const std::string right = played ? ui::tr("played") : note.empty() ? ui::tr("not played") : note;
      drawPlainText(f11, ImVec2(r.x + w - ui::kit::units::textWidth(f11, right), r.y + u(1)), tokens.textFaint, right);
      ImGui::Dummy(ImVec2(w, rh + u(4)));
    }
  }
  space(12);
}

}  // namespace

// Looks for the first free slot of the same length: on the programme's own day from its end
// onwards, then on the six days after it from its own start time. The copy is selected, so the
// editor moves on to it; if no day has room, only a notice appears.
void duplicateProgramme(PageFrame& f, const std::string& id) {
  const json* found = findBlockById(f.schedule, id);
  if (!found) return;
  // A value copy, because the push_back below may move the programme that `found` points to.
  const json original = *found;
  const int d0 = jsonInt(original, "day", 0), s0 = jsonInt(original, "start", 0), e0 = jsonInt(original, "end", 60);
  const int L = e0 - s0;
  for (int k = 0; k < 7; ++k) {
    // Wraps past the last weekday: from day 5 the search goes 5, 6, 0, 1 and so on.
    const int day = (d0 + k) % 7;
    int s = k == 0 ? e0 : s0;
    // The copy must end by midnight and never runs into the next day.
    while (s + L <= 1440) {
      // The empty id belongs to no programme, so the original counts as an obstacle like the
      // others.
      const json candidate{{"id", ""}, {"day", day}, {"start", s}, {"end", s + L}};
      const std::vector<int> overlaps = scheduleOverlaps(f.blocks(), candidate);
      if (overlaps.empty()) {
        json copy = original;
        copy["id"] = newScheduleId(f.edits.idsGiven);
        copy["day"] = day;
        copy["start"] = s;
        copy["end"] = s + L;
        json block = normaliseScheduleBlock(copy, newScheduleId(f.edits.idsGiven));
        // Must come before the push_back, which moves the block away and leaves nothing to read
        // the id from.
        f.edits.selectedBlockId = jsonStr(block, "id");
        f.blocks().push_back(std::move(block));
        commitScheduleEdit(f.ctx, f.edits, f.schedule);
        return;
      }
      int latest = s;
      // Jumps to the latest end among the programmes in the way. For a copy of 540-600 with others
      // at 600-660 and 700-800, s goes 600, 660, 800, and 800-860 is free. The loop ends because
      // an overlapping programme ends after s, so each round moves forward.
      for (int i : overlaps) latest = std::max(latest, jsonInt(f.blocks()[static_cast<size_t>(i)], "end", 0));
      s = latest;
    }
  }
  postPageNotice(f, 2, "No free time for a copy this week.");
}

namespace {

// Takes the id instead of the block, since two of its buttons add or remove programmes. Those
// clicks are only noted while the buttons are laid out and are carried out at the end.
void actions(PageFrame& f, const std::string& id, float w) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + w, p.y + 1), colour(tokens.line));
  const float rowY = p.y + u(12);
  ImGui::SetCursorScreenPos(ImVec2(p.x, rowY));
  if (schedulerButton("##play", 10, "Play now", kSecondaryButton, true) && f.ctx.request)
    f.ctx.request("schedule:play:" + id);
  itemTooltip("Play it on Program now (its ident first)");
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x + u(8), rowY));
  const bool dup = schedulerButton("##dup", 66, "Duplicate", kSecondaryButton, true);
  ImGui::SetCursorScreenPos(ImVec2(p.x + w - schedulerButtonWidth("Delete", true, true), rowY));
  const bool del = schedulerButton("##delete", 9, "Delete", kDangerButton, true);
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(12 + 28 + 8)));
  const bool back = schedulerButton("##back", 76, "Back to overview", kGhostButton, true);
  ImGui::Dummy(ImVec2(w, u(16)));
  if (dup) duplicateProgramme(f, id);
  if (del) {
    // deleteSelectedProgramme works on the selection, so the selection is pointed at this
    // programme first.
    f.edits.selectedBlockId = id;
    deleteSelectedProgramme(f);
  }
  if (back) f.edits.selectedBlockId.clear();
}

}  // namespace

void drawEditor(PageFrame& f, json& selected) {
  const float w = ImGui::GetContentRegionAvail().x;
  // Copied before any section runs, because `selected` may no longer be valid after whenSection,
  // while the id still finds the programme.
  const std::string id = jsonStr(selected, "id");
  head(f, selected, w);
  colourSection(f, selected, w);
  whenSection(f, selected, w);
  // The sections below look the programme up again: "Copy" may have added programmes.
  json* block = findBlockById(f.schedule, id);
  if (!block) return;
  sourceTiles(f, *block, w);
  sourceChoice(f, *block, w);
  identSection(f, *block, w);
  notesSection(f, *block, w);
  playedSection(f, *block, w);
  // Last, because a duplicate or a delete may leave `block` dangling; nothing reads it after this
  // call.
  actions(f, id, w);
}

}  // namespace tavonel::scheduler
