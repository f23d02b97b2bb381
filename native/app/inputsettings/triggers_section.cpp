// The Triggers section: the input's list of rules "when this happens, do that to a target after a
// delay". Only the list is edited here; the automation runtime watches the events and carries the
// actions out, so the ids written are the ones it reads.
#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/grade.h"
#include "app/inputsettings/sections.h"
#include "app/models/actions/rows.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

// The first word of each pair is stored in the trigger, the second is shown. newTrigger writes
// "end" and "program", and the row falls back to "program", so those words must stay in this list.
const Options& triggerEvents() {
  static const Options events = {{"program", "Goes on Program"},
                                 {"offProgram", "Leaves Program"},
                                 {"preview", "Goes on Preview"},
                                 {"end", "Video finishes"}};
  return events;
}

// Built on the first call and kept for the rest of the run, in the order of the row table; the
// returned reference stays valid.
const std::vector<TriggerAction>& triggerActions() {
  // The rules the automation runtime reads (app/models/actions/rows.h): each labelled as its action is, unless
  // the editor says it its own way, and aimed as the action's parameter says.
  static const std::vector<TriggerAction> rows = [] {
    std::vector<TriggerAction> out;
    for (const action_rows::TriggerActionRow& r : action_rows::triggerActionRows()) {
      const action_rows::ActionRow* a = action_rows::findActionRow(r.action);
      // The label is the row's own if it has one, then that of the matching action, then the bare
      // id. Without a matching action the target kind is empty, so the editor offers no target.
      out.push_back({r.id, r.label ? r.label : a ? a->label : r.id, a ? a->parameter : ""});
    }
    return out;
  }();
  return rows;
}

// An unknown action gives the same empty answer as an action without a target, so callers need no
// separate case for it.
std::string triggerTargetKind(const std::string& action) {
  for (const TriggerAction& a : triggerActions())
    if (a.id == action) return a.target;
  return "";
}

// The stored value is the input's place counted from 1, as text, not its id: a third input called
// Stage becomes {"3", "3. Stage"}.
Options triggerInputTargets(const AppState& app) {
  Options out;
  for (size_t i = 0; i < app.inputs.size(); ++i)
    out.push_back({std::to_string(i + 1), std::to_string(i + 1) + ". " + app.inputs[i].name});
  // The list is never returned empty, because newTrigger, writeTriggerAction and the rows all take
  // its front() without checking.
  if (out.empty()) out.push_back({"", "No numbered inputs"});
  return out;
}

// Values run from "1" to "24"; writeTriggerAction and the row's fallback both count on "1" being
// there.
Options triggerSlotTargets() {
  Options out;
  for (int n = 1; n <= 24; ++n) out.push_back({std::to_string(n), "Slot " + std::to_string(n)});
  return out;
}

// Repairs the settings in place and returns a reference into them, so edits to the list are edits
// to the input. Settings that are not an object are replaced whole, and a malformed list becomes
// an empty one.
json& triggerList(json& settings) {
  if (!settings.is_object()) settings = json::object();
  json& list = settings["triggers"];
  if (!list.is_array()) list = json::array();
  return list;
}

// Always resets the target along with the action, since the same text means different things by
// kind: a "7" left over from an input would otherwise be taken as slot 7. inputTargets must not be
// empty.
void writeTriggerAction(json& trigger, const std::string& action, const Options& inputTargets) {
  trigger["action"] = action;
  const std::string kind = triggerTargetKind(action);
  if (kind == "input") trigger["target"] = inputTargets.front().first;
  else if (kind == "slot") trigger["target"] = "1";
  else trigger["target"] = "";
}

// Makes a trigger that is complete as it stands. The id is "t" and the tick in hex, so 255 gives
// "tff", and two triggers differ only if their ticks do.
json newTrigger(const AppState& app, const Input& input, uint64_t tickMs) {
  // The longest id is "t", 16 hex digits and the closing zero, 18 bytes in all.
  char id[32];
  std::snprintf(id, sizeof id, "t%" PRIx64, tickMs);
  const Options targets = triggerInputTargets(app);
  const int32_t own = app.findInput(input.id);
  // An input not in the list gets an empty number, which matches no real target, so the first one
  // is taken.
  const std::string ownNumber = own >= 0 ? std::to_string(own + 1) : std::string();
  std::string target = targets.front().first;
  // Picks the first input other than this one: of three inputs, input 1 aims at "2" and input 3 at
  // "1". With no other input the target set above stands, even if that is the input itself.
  for (const auto& [value, label] : targets)
    if (value != ownNumber) {
      target = value;
      break;
    }
  return {{"id", id},
          {"event", kindOf(input).clip ? "end" : "program"},
          {"action", "takeTo"},
          {"target", target},
          {"delayMs", 0}};
}

namespace {

// Measured as the kit draws it: at the font's own size.
using ::tavonel::ui::kit::units::textWidth;

// A label in the row's 28 units, centred vertically; returns where the next control starts.
float rowWord(ImFont* font, float x, float y, const char* text, uint32_t colour) {
  kit::textAt(font, ImVec2(x, y + (u(28) - kit::fontPx(font)) / 2), colour, text);
  return x + textWidth(font, text) + u(8);
}

// Draws a row per trigger and edits the entries directly in list. Each control reports its own
// change, and the target control is chosen by the action's kind.
void triggersCard(SecCtx& s, json& list, const Options& inputTargets, const Options& slotTargets, float W) {
  const kit::Fonts& F = kit::fonts();
  ImFont* font = F.interRegular12;
  if (list.empty()) {
    wrappedText("No triggers yet. Add one to make this input do something on its own \u2014 for example, take to the "
                "next camera when this video finishes.",
                W, true);
    vspace(8);
  }
  // What is left of the width after the words, the delay and the gaps, with a floor of 400 units
  // so the lists stay usable in a narrow window.
  const float free = std::max(u(400), W - (u(48) + textWidth(font, "do") + textWidth(font, "When") + u(140) + u(32)));
  // The action list is 1.3 times as wide as the event and target lists: 430 free gives 100 for
  // each of those and 130 for the action.
  const float E = free / 4.3f, A = 1.3f * free / 4.3f;
  Options actions;
  for (const TriggerAction& a : triggerActions()) actions.push_back({a.id, a.label});
  int remove = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    json& t = list[i];
    // An entry that is not an object becomes an empty one, which then shows the fallbacks of the
    // controls below.
    if (!t.is_object()) t = json::object();
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 row = ImGui::GetCursorScreenPos();
    float x = rowWord(font, row.x, row.y, "When", kit::tokens.textDim);
    ImGui::SetCursorScreenPos(ImVec2(x, row.y));
    if (jsonCombo("##ev", t, "event", triggerEvents(), "program", E)) s.changed();
    x = rowWord(font, x + E + u(8), row.y, "do", kit::tokens.textDim);
    ImGui::SetCursorScreenPos(ImVec2(x, row.y));
    if (jsonCombo("##act", t, "action", actions, "takeTo", A)) {
      // The combo has already stored the new action; this call is needed to bring the target into
      // line with it.
      writeTriggerAction(t, jsonStr(t, "action"), inputTargets);
      s.changed();
    }
    x += A + u(8);
    // Read after the action combo so that the right target control appears in the same frame. A
    // missing action counts as "takeTo", the same fallback the combo shows.
    const std::string kind = triggerTargetKind(t.contains("action") ? jsonStr(t, "action") : "takeTo");
    ImGui::SetCursorScreenPos(ImVec2(x, row.y));
    if (kind == "input") {
      if (jsonCombo("##tgt", t, "target", inputTargets, inputTargets.front().first, E)) s.changed();
    } else if (kind == "slot") {
      if (jsonCombo("##tgt", t, "target", slotTargets, "1", E)) s.changed();
    } else {
      // An action without a target gets a dash centred in the target's width, so the delay columns
      // stay lined up from row to row.
      const float w = textWidth(font, "\u2014");
      kit::textAt(font, ImVec2(x + (E - w) / 2, row.y + (u(28) - kit::fontPx(font)) / 2), kit::tokens.textFaint,
                  "\u2014");
    }
    const float delayX = x + E + u(8);
    x = rowWord(font, delayX, row.y, "Delay", kit::tokens.textDim);
    ImGui::SetCursorScreenPos(ImVec2(x, row.y + u(2)));
    const auto stored = t.find("delayMs");
    // Stored in milliseconds and edited in seconds, so 1500 shows as 1.5. A missing or non-numeric
    // delay reads as 0.
    float seconds = stored != t.end() && stored->is_number() ? static_cast<float>(stored->get<double>() / 1000.0) : 0.0f;
    // A stored number too large for a float turns infinite in the conversion and is shown as 0.
    if (!std::isfinite(seconds)) seconds = 0;
    if (scrubField(s.memory.grade, "##delay", seconds, 0, 60, 0.1f, 0, u(140) - textWidth(font, "Delay") - u(8),
                   u(24), nullptr, 1, nullptr)) {
      // Rounded, not cut off: 2.3 as a float is slightly less than 2.3, and truncating would store
      // 2299 in place of 2300.
      t["delayMs"] = static_cast<int64_t>(std::llround(static_cast<double>(seconds) * 1000.0));
      s.changed();
    }
    // The word, its gap and the field together take 140 units, and 8 more separate them from the
    // remove button.
    ImGui::SetCursorScreenPos(ImVec2(delayX + u(148), row.y));
    if (chipButton("##x", 9, "", true, false, 28, true)) remove = static_cast<int>(i);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Remove this trigger");
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(28)));
    vspace(6);
    ImGui::PopID();
  }
  // Erased only after the loop, which walks the list by index and holds a reference to the entry.
  if (remove >= 0) {
    list.erase(static_cast<size_t>(remove));
    s.changed();
  }
  if (chipButton("##add", 1, "Add trigger", false, false, 28, true)) {
    list.push_back(newTrigger(s.ctx.app, s.input, static_cast<uint64_t>(steadyClockMs())));
    s.changed();
  }
}

}  // namespace

float triggersSection(SecCtx& s) {
  json& list = triggerList(s.settings);
  const Options inputTargets = triggerInputTargets(s.ctx.app);
  const Options slotTargets = triggerSlotTargets();
  std::vector<SectionCard> cards;
  // Card widths are given in unscaled units, like the 280 below, while s.width is in pixels. At a
  // scale of 1.5, a width of 1200 is passed as 800.
  cards.push_back({nullptr, s.width / kit::scale, 1.0f,
                   [&](float W) { triggersCard(s, list, inputTargets, slotTargets, W); }});
  cards.push_back({nullptr, 280, 1.0f, [](float W) {
                     wrappedText("\u201cVideo finishes\u201d fires for video file inputs when the clip ends. Triggers do "
                                 "not fire while a project opens, and a chain that keeps setting itself off (A \u2192 B "
                                 "\u2192 A \u2026) is stopped after 8 steps in a second.",
                                 W, true);
                   }});
  return layoutCards(s.origin, s.width, cards);
}

}  // namespace tavonel::ui
