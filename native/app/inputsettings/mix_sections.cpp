// The Mix, ISO recording and Instant replay sections: which inputs a Mix input's own Program and
// Preview show and how it changes between them, and whether the input is recorded to a file of its own
// or kept in the replay buffer. The frame carries out the Mix's Cut and Take; the recorders read the rest.
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/sections.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

// The mix itself is left out, so it cannot be chosen as its own source. Numbers are positions in
// the full input list, so they may skip: for a mix at position 2 the choices can read 1, 3, 4. The
// first entry's empty id stands for no input.
Options mixChoices(const AppState& app, const std::string& selfId) {
  Options out{{"", "\u2014 none \u2014"}};
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    const Input& in = app.inputs[i];
    if (in.id == selfId || !kindOf(in).inputChoice) continue;
    out.push_back({in.id, std::to_string(i + 1) + ". " + in.name});
  }
  return out;
}

// The defaults are written just when "mix" is not an object. An existing object is not completed,
// so code reading it needs its own fallback for a missing key.
json& mixObject(json& settings) {
  if (!settings.is_object()) settings = json::object();
  json& mix = settings["mix"];
  if (!mix.is_object()) mix = {{"program", nullptr}, {"preview", nullptr}, {"fx", "fade"}, {"ms", 1000}};
  return mix;
}

json& sectionObject(json& settings, const char* key) {
  if (!settings.is_object()) settings = json::object();
  json& o = settings[key];
  if (!o.is_object()) o = json::object();
  return o;
}

// Rounds because the wheel works in floats: 0.7 arrives as about 0.69999999, which truncation
// would store as 699 ms and rounding stores as 700.
void writeMixMs(json& mix, double seconds) { mix["ms"] = static_cast<int64_t>(std::llround(seconds * 1000.0)); }

// Checking against the offered lengths first means std::stoi cannot throw. Other text leaves the
// stored length as it was, and the value is stored as a number, not text.
void writeReplaySeconds(json& replay, const std::string& text) {
  if (text == "5" || text == "10" || text == "20" || text == "30") replay["seconds"] = std::stoi(text);
}

// Looks the input up by id at the time of writing, so an id no longer in the list gives false and
// writes nothing. An empty folder is refused too; going back to the global folder is done by the
// section's own button.
bool writeIsoFolder(AppState& app, const std::string& inputId, const std::string& folder) {
  const int32_t i = app.findInput(inputId);
  if (i < 0 || folder.empty()) return false;
  sectionObject(app.inputs[static_cast<size_t>(i)].settings, "isoRecording")["folder"] = folder;
  return true;
}

namespace {

// A stored id the combo edits as text: none is the empty text while drawn and null when stored.

int64_t intOr(const json& o, const char* key, int64_t fallback) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  // Fractions are cut towards zero, so 1500.9 reads as 1500. The finite test comes first because
  // casting NaN or infinity to an integer is undefined.
  return std::isfinite(v) ? static_cast<int64_t>(v) : fallback;
}

// A labelled row whose control starts where the label ends; `control` gets the control's width.
template <typename Control>
bool labelledRow(const char* label, float W, Control control) {
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float x = rowLabelFit(label, W);
  ImGui::SetCursorScreenPos(ImVec2(x, row.y + u(1)));
  // The control gets what the label leaves: with W = 280 and a control starting 90 in from the
  // row's left, it is 190 wide.
  const bool changed = control(row.x + W - x);
  rowEnd(row, W);
  return changed;
}

// The combo works on text, so a missing or null id becomes "" while it is drawn and goes back to
// null before returning. The Cut and Take buttons depend on this: they treat any string in
// "preview" as a chosen input.
void mixPicker(SecCtx& s, json& mix, const char* key, const char* label, const Options& choices, float W) {
  if (!mix.contains(key) || mix[key].is_null()) mix[key] = "";
  const std::string id = std::string("##") + key;
  if (labelledRow(label, W, [&](float w) { return jsonCombo(id.c_str(), mix, key, choices, "", w); })) {
    // Put back before s.changed() so that whatever reacts to the change sees null and not the
    // empty text. The same line after the block covers frames without a change.
    if (mix[key] == "") mix[key] = nullptr;
    s.changed();
  }
  if (mix[key] == "") mix[key] = nullptr;
}

// A missing key shows the fallback but is not written until the user clicks.
void toggle(SecCtx& s, json& o, const char* id, const char* label, const char* key, bool fallback, float W) {
  bool on = jsonBool(o, key, fallback);
  if (toggleRow(id, label, &on, W, true)) {
    o[key] = on;
    s.changed();
  }
  vspace(8);
}

}  // namespace

// Both cards edit the same "mix" object in place, while Cut and Take are queued as requests for
// the app to carry out. The choices and the input's index are worked out afresh on each call, so
// they follow inputs being added or reordered.
float mixSection(SecCtx& s) {
  json& mix = mixObject(s.settings);
  AppState& app = s.ctx.app;
  const Options choices = mixChoices(app, s.input.id);
  const int32_t index = app.findInput(s.input.id);
  std::vector<SectionCard> cards;
  cards.push_back({"Program and Preview of this mix", 280, 1.0f, [&](float W) {
                     mixPicker(s, mix, "program", "Program", choices, W);
                     vspace(8);
                     mixPicker(s, mix, "preview", "Preview", choices, W);
                     vspace(8);
                     wrappedText("A Mix input is a second switcher: its own Program and Preview from your other "
                                 "inputs, with its own transitions. Use it on an output, a screen or in a multiview, "
                                 "or put it on the main Program like any input.",
                                 W, true);
                   }});
  cards.push_back({"Transition", 280, 1.0f, [&](float W) {
                     if (labelledRow("Effect", W, [&](float) {
                           return jsonCombo("##fx", mix, "fx",
                                            {{"fade", "Fade"}, {"cut", "Cut"}, {"wipe", "Wipe \u2192"},
                                             {"wipeReverse", "Wipe \u2190"}},
                                            "fade", 0);
                         }))
                       s.changed();
                     vspace(8);
                     // The settings hold milliseconds but the wheel edits seconds, so it works on
                     // a temporary object: 1500 is shown as 1.5 s, and a change to 2.0 is written
                     // back as 2000. Without a change nothing is written, so a missing "ms" stays
                     // missing.
                     json d = {{"d", static_cast<double>(intOr(mix, "ms", 1000)) / 1000.0}};
                     if (labelledRow("Duration", W, [&](float) {
                           return jsonWheel("##dur", "", d, "d", 0.1f, 5.0f, 0.1f, 1.0f, nullptr, "", [](float v) {
                             char buf[32];
                             std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(v));
                             return std::string(buf);
                           });
                         })) {
                       writeMixMs(mix, jsonNum(d, "d", 1.0));
                       s.changed();
                     }
                     vspace(8);
                     // Cut and Take need an input chosen for Preview and a valid index for the
                     // request; findInput gives a negative one when the input is not in the list.
                     const bool ready = index >= 0 && mix.contains("preview") && mix["preview"].is_string();
                     if (!ready) ImGui::BeginDisabled();
                     const float y = ImGui::GetCursorScreenPos().y;
                     if (chipButton("##cut", 77, "Cut", false, false, 28, true))
                       app.inputRequests.push_back({index, "mixcut", -1});
                     // Places Take beside Cut by the drawn chip's right edge, so nothing may be
                     // drawn between the two.
                     ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x + u(6), y));
                     if (chipButton("##take", 29, "Take", false, false, 28, true))
                       app.inputRequests.push_back({index, "mixtake", -1});
                     if (!ready) ImGui::EndDisabled();
                   }});
  return layoutCards(s.origin, s.width, cards);
}

namespace {

// A section of one of the recordings the input can be in: its card, with the switches that put the
// input and its sound in that recording over the rows `more` adds for it, then its note beside it.
float recordingSection(SecCtx& s, const char* key, const char* title, const char* include, const char* sound,
                       const std::function<void(json&, float)>& more, const char* note) {
  // The cards' functions hold this reference and the caller's `more` by reference. That works
  // because layoutCards is called before this function returns.
  json& o = sectionObject(s.settings, key);
  std::vector<SectionCard> cards;
  cards.push_back({title, 280, 1.0f, [&](float W) {
                     // The two fallbacks differ: an input with nothing stored is left out of the
                     // recording, but its sound is on as soon as it is included.
                     toggle(s, o, "##en", include, "enabled", false, W);
                     toggle(s, o, "##snd", sound, "audio", true, W);
                     more(o, W);
                   }});
  cards.push_back({nullptr, 280, 1.0f, [note](float W) { wrappedText(note, W, true); }});
  return layoutCards(s.origin, s.width, cards);
}

}  // namespace

float isoSection(SecCtx& s) {
  return recordingSection(
      s, "isoRecording", "ISO recording", "Include in ISO recording", "Record this input\u2019s sound",
      [&](json& iso, float W) {
        if (labelledRow("Format", W, [&](float) {
              return jsonCombo("##fmt", iso, "format",
                               {{"", "Use global recording format"}, {"mkv", "MKV"}, {"mp4", "MP4"},
                                {"mov", "MOV"}, {"ts", "MPEG-TS"}},
                               "", 0);
            }))
          s.changed();
        vspace(8);
        const ImVec2 row = ImGui::GetCursorScreenPos();
        const float x = rowLabelFit("Folder", W);
        ImGui::SetCursorScreenPos(ImVec2(x, row.y + u(1)));
        std::string folder = jsonStr(iso, "folder");
        ImGui::SetNextItemWidth(row.x + W - x);
        // ImGui wants a writable buffer, but the read-only flag keeps it from being edited, so the
        // string's own storage with its terminator is enough.
        ImGui::InputTextWithHint("##folder", "Use global recording folder", folder.data(),
                                 folder.size() + 1, ImGuiInputTextFlags_ReadOnly);
        ImGui::SetCursorScreenPos(ImVec2(x, row.y + u(30 + 6)));
        // The chip comes first in the condition, so it is drawn even when there is no request
        // handler; a click then does nothing. The folder is not written here, so s.changed() is
        // not called.
        if (chipButton("##choose", 8, "Choose folder", false, false, 28, true) && s.ctx.request)
          s.ctx.request("action:isoFolder:" + s.input.id);
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x + u(6), row.y + u(30 + 6)));
        if (chipButton("##global", 37, "Use global", true, false, 28, true)) {
          // An empty folder means the global one, which is also when the field shows its hint.
          iso["folder"] = "";
          s.changed();
        }
        // Everything below the label was placed by hand, so the height is claimed here: 30 for the
        // field, 6 for the gap and 28 for the chips. Change it along with the offsets above.
        ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(30 + 6 + 28)));
        ImGui::Dummy(ImVec2(W, 0));
      },
      "ISO files start and stop with Program recording. Each is fitted to the recording resolution, holds this "
      "input\u2019s sound while \u201cRecord this input\u2019s sound\u201d is on, and is named with the session time "
      "and this input\u2019s name.");
}

float replaySection(SecCtx& s) {
  return recordingSection(
      s, "replayBuffer", "Instant replay buffer", "Include in instant replay", "Include this input\u2019s sound",
      [&](json& replay, float W) {
        // The combo compares texts while the settings hold a number, so 10 becomes "10" for
        // drawing and writeReplaySeconds turns the choice back into a number.
        json t = {{"s", std::to_string(intOr(replay, "seconds", 10))}};
        if (labelledRow("Rolling buffer", W, [&](float) {
              return jsonCombo("##secs", t, "s",
                               {{"5", "5 seconds"}, {"10", "10 seconds"}, {"20", "20 seconds"},
                                {"30", "30 seconds"}},
                               "10", 0);
            })) {
          writeReplaySeconds(replay, jsonStr(t, "s"));
          s.changed();
        }
      },
      "Open the Replay tab beside Audio and Playlists, pick this input, then Mark In and Mark Out \u00b7 Save "
      "(Ctrl+Shift+I / Ctrl+Shift+O). Saved clips are added as inputs.");
}

}  // namespace tavonel::ui
