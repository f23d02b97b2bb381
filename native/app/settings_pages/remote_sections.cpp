// The remote-control sections: tally boxes, MIDI controllers and mappings, web remote addresses.
#include "app/settings_pages/remote_sections.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <imgui.h>

#include "app/platform/midi/actions.h"
#include "app/services/streaming/streaming.h"
#include "app/session/app_state.h"
#include "app/session/session_doc.h"
#include "app/settings_pages/settings_report.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/ui/kit/kit.h"
#include "app/services/qr/qr.h"
#include "app/net/tally/tsl.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

// Measured as the kit draws it: at the font's own size.
using ::tavonel::ui::kit::units::textWidth;

// The integer a field's text holds: optional blanks and sign, then digits; false when there are none.
bool parseInteger(const std::string& text, long long* value) {
  const char* p = text.c_str();
  char* end = nullptr;
  *value = std::strtoll(p, &end, 10);
  // strtoll leaves `end` at the start of the text when it could convert nothing, so comparing the
  // two pointers tells "0" (true, value 0) from "" (false, value also 0).
  return end != p;
}

// A one-pixel rectangle drawn in dashes of 4 with gaps of 3.
void dashedRect(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 colour, float s) {
  const float dash = 4 * s, gap = 3 * s;
  // The end of each dash is cut at the far edge, so a side never overshoots its corner. With s = 1
  // and a side from 0 to 16 the dashes are 0–4, 7–11 and 14–16.
  for (float x = a.x; x < b.x; x += dash + gap) {
    const float e = std::min(x + dash, b.x);
    dl->AddLine(ImVec2(x, a.y), ImVec2(e, a.y), colour);
    dl->AddLine(ImVec2(x, b.y), ImVec2(e, b.y), colour);
  }
  for (float y = a.y; y < b.y; y += dash + gap) {
    const float e = std::min(y + dash, b.y);
    dl->AddLine(ImVec2(a.x, y), ImVec2(a.x, e), colour);
    dl->AddLine(ImVec2(b.x, y), ImVec2(b.x, e), colour);
  }
}

// Draws a hint in a dashed frame and leaves the cursor below it. The text is measured with the
// same inner width it is drawn with, so the frame's height fits the wrapped lines plus 14 of
// padding above and below.
void dashedBox(float width, const std::string& text, bool centred) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const ImVec2 O = ImGui::GetCursorScreenPos();
  const std::string t = tr(text);
  const float inner = width - 28 * s;
  const float h = measureRuns(json::array({{{"t", t}}}), F.interRegular13, F.interRegular13, inner) + 28 * s;
  dashedRect(ImGui::GetWindowDrawList(), O, ImVec2(O.x + width, O.y + h), kit::colour(kit::tokens.line), s);
  // Centring uses the text's width on a single line. A text wider than the box would give a
  // negative start, so the max falls back to the ordinary padding of 14 and the text wraps from
  // there.
  ImGui::SetCursorScreenPos(ImVec2(O.x + (centred ? std::max(14 * s, (width - textWidth(F.interRegular13, t)) / 2) : 14 * s),
                                   O.y + 14 * s));
  drawRuns(json::array({{{"t", t}}}), F.interRegular13, F.interRegular13, kit::tokens.textDim, inner, true, 1.45f);
  ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + h));
  // Moving the cursor alone does not make the window's content grow; the empty item submits the
  // new position to ImGui's layout.
  ImGui::Dummy(ImVec2(width, 0));
}

}  // namespace

bool setTslPort(json& box, const std::string& text) {
  long long v = 0;
  // The range is checked on the wide integer before anything is stored, so "0", "70000" or an
  // empty text returns false and the box keeps its earlier port.
  if (!parseInteger(text, &v) || v < 1 || v > 65535) return false;
  box["port"] = v;
  return true;
}

bool setTslOffset(json& box, const std::string& text) {
  // An emptied field or a lone minus sign is a number still being typed. Returning false keeps the
  // stored offset, and the caller reports no change.
  if (text.empty() || text == "-") return false;
  long long v = 0;
  parseInteger(text, &v);
  // Unlike the port, an offset out of range is pulled to the nearest limit instead of refused:
  // "5000" is stored as 1000 and "-5000" as -1000.
  box["offset"] = std::clamp<long long>(v, -1000, 1000);
  return true;
}

// Builds the rows afresh from the app state; there are none while the web remote is stopped or has
// no address. "wrTally" gives one row per input, the other sections one row per address. With two
// addresses and three inputs, "wrTally" has three rows and "wrCreator" two.
std::vector<AddressRow> webRemoteRows(const AppState& app, const std::string& section) {
  std::vector<AddressRow> rows;
  if (!app.webRemoteRunning || app.webRemoteAddresses.empty()) return rows;
  if (section == "wrTally") {
    // Only the first address is used here, since the rows are already multiplied by the inputs.
    // The number in the link is the input's 1-based place, so it changes when the inputs are
    // reordered.
    const std::string& base = app.webRemoteAddresses.front();
    for (size_t i = 0; i < app.inputs.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      rows.push_back({n + ". " + app.inputs[i].name, base + "/tally/" + n});
    }
    return rows;
  }
  // A section that is neither "wrCreator" nor "wrApi" gets an empty tail, which is how "wrUrls"
  // lists the bare addresses.
  const std::string tail = section == "wrCreator" ? "/creator" : section == "wrApi" ? "/api?Function=Cut" : "";
  for (const std::string& base : app.webRemoteAddresses) rows.push_back({"", base + tail});
  return rows;
}

// Each choice pairs the value stored in a mapping with the label shown for it. An unknown or empty
// kind returns an empty list, which drawMidiMaps shows as a dash; "input" and "channel" return a
// placeholder instead when they have nothing to offer.
std::vector<ActionChoice> actionParamChoices(const AppState& app, const std::string& kind) {
  std::vector<ActionChoice> out;
  if (kind == "input") {
    // An input's number is its 1-based place in the switcher.
    for (size_t i = 0; i < app.inputs.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      out.push_back({n, n + ". " + (app.inputs[i].name.empty() ? std::string("Input") : app.inputs[i].name)});
    }
    // The placeholder's value is empty, so choosing it stores an empty value, and a mapping with
    // an empty value matches it in drawMidiMaps instead of being shown as not found.
    if (out.empty()) out.push_back({"", "No numbered inputs"});
  } else if (kind == "slot") {
    for (int n = 1; n <= 24; ++n) out.push_back({std::to_string(n), "Slot " + std::to_string(n)});
  } else if (kind == "transition") {
    for (const TransitionRow& r : transitionTable()) out.push_back({r.id, r.label});
  } else if (kind == "channel") {
    const json& mixer = member(app.setup, "mixer");
    const json& channels = member(mixer, "channels");
    if (channels.is_array()) {
      for (const json& c : channels) {
        const std::string id = jsonStr(c, "id");
        // A channel without an id could not be told apart from the placeholder's empty value, so
        // it is left out.
        if (id.empty()) continue;
        std::string label = jsonStr(c, "name");
        const json& brk = member(c, "breakAudio");
        // The label is settled in order: a true "breakAudio" wins, then the current name of the
        // input the channel is linked to, then the channel's own "name". If the winner is empty,
        // "Audio" is shown.
        if (brk.is_boolean() && brk.get<bool>()) {
          label = "Adverts & Idents";
        } else if (const int32_t k = app.findInput(jsonStr(c, "inputUid")); k >= 0) {
          label = app.inputs[static_cast<size_t>(k)].name;
        }
        out.push_back({id, label.empty() ? "Audio" : label});
      }
    }
    if (out.empty()) out.push_back({"", "No mixer channels"});
  }
  return out;
}

// Replaces the whole "mappings" list, so `mappings` must hold every mapping to be kept and not
// just the edited one. Other keys of `midi` survive, unless it was not an object and had to be
// made one.
void storeMidiMappings(json& midi, const std::vector<platform::MidiMapping>& mappings, PageContext& ctx) {
  json list = json::array();
  for (const platform::MidiMapping& m : mappings) list.push_back(platform::mappingToJson(m));
  if (!midi.is_object()) midi = json::object();
  midi["mappings"] = std::move(list);
  reportSettingsChanged(ctx);
}

// ---- drawing ----

namespace {

void drawTslList(PageContext& ctx, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  // Indexing creates a missing key as null, and the checks turn any wrong type into an empty
  // object or array, so the code below can edit in place. `ctx.settings` must point to an object
  // here; drawRemoteSection checks that first. This repair alone is not reported as a change.
  json& tsl = (*ctx.settings)["tsl"];
  if (!tsl.is_object()) tsl = json::object();
  json& boxes = tsl["destinations"];
  if (!boxes.is_array()) boxes = json::array();
  if (boxes.empty()) {
    dashedBox(width,
              "No tally boxes yet. Press “Add tally box” and enter its IP address and port (TSL 3.1 receivers usually "
              "listen on UDP 40001; check the box’s manual).",
              false);
    return;
  }
  const json& en = member(tsl, "enabled");
  const bool on = en.is_boolean() && en.get<bool>();
  // The five columns share what is left after 32 for the remove button and five gaps of 8; their
  // fractions add up to 1. With s = 1 and a width of 872, W is 800 and the columns are 272, 104,
  // 144, 120 and 160, so the button starts at 840.
  const float W = width - 32 * s - 5 * 8 * s;
  const float cols[5] = {0.34f * W, 0.13f * W, 0.18f * W, 0.15f * W, 0.20f * W};
  const char* captions[5] = {"Tally box", "Port", "Protocol", "Transport", "Address offset"};
  const float capH = std::round(kit::fontPx(F.interRegular12) * 1.4f);
  // A click on the remove button is only remembered during the loop. Erasing at once would
  // invalidate the `box` reference and shift the boxes still to be drawn.
  int removeRow = -1;
  for (size_t i = 0; i < boxes.size(); ++i) {
    json& box = boxes[i];
    // A malformed entry is skipped before PushID, so the ID stack stays balanced; it stays in the
    // settings and keeps its index.
    if (!box.is_object()) continue;
    ImGui::PushID(static_cast<int>(i));
    // With tally switched off the rows are dimmed but can still be edited. The same `on` guards
    // the matching pop, and it is fixed before the loop, so the two always pair up.
    if (!on) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.55f);
    const TslDestination d = readTslDestination(box);
    const ImVec2 O = ImGui::GetCursorScreenPos();
    float x = O.x;
    bool wrote = false;
    for (int c = 0; c < 5; ++c) {
      kit::textAt(F.interRegular12, ImVec2(x, O.y), kit::tokens.textDim, tr(captions[c]));
      ImGui::SetCursorScreenPos(ImVec2(x, O.y + capH + 6 * s));
      if (c == 0) {
        std::string host = jsonStr(box, "host");
        if (kit::textField("##host", &host, cols[c], "IP address or host name")) {
          box["host"] = host;
          wrote = true;
        }
      } else if (c == 1) {
        std::string port = std::to_string(d.port);
        // A refused port returns false, so it neither changes the box nor marks the row as
        // written.
        if (kit::textField("##port", &port, cols[c])) wrote |= setTslPort(box, port);
      } else if (c == 2) {
        int k = d.protocol == "v5" ? 1 : 0;
        if (kit::combo("##proto", {"TSL 3.1", "TSL 5.0"}, &k, cols[c])) {
          box["protocol"] = k == 1 ? "v5" : "v31";
          wrote = true;
        }
      } else if (c == 3) {
        int k = d.transport == "tcp" ? 1 : 0;
        if (kit::combo("##tr", {"UDP", "TCP"}, &k, cols[c])) {
          box["transport"] = k == 1 ? "tcp" : "udp";
          wrote = true;
        }
      } else {
        std::string off = std::to_string(d.offset);
        if (kit::textField("##off", &off, cols[c])) wrote |= setTslOffset(box, off);
        // IsItemHovered refers to the item submitted last, so this has to follow the offset field
        // directly.
        if (ImGui::IsItemHovered()) {
          ImGui::SetTooltip("%s", tr("Added to the input number to get the display address (input 1 with offset 0 is address 1)").c_str());
        }
      }
      x += cols[c] + 8 * s;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, O.y + capH + 6 * s));
    if (kit::iconButton("##x", 20, false, "Remove tally box")) removeRow = static_cast<int>(i);
    if (!on) ImGui::PopStyleVar();
    // The next row starts a fixed distance down: the caption, a gap of 6, 32 for the controls and
    // 10 of space. The fields were placed by absolute positions, so the cursor has to be put back
    // at the left edge.
    ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + capH + 6 * s + 32 * s + 10 * s));
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::PopID();
    if (wrote) reportSettingsChanged(ctx);
  }
  if (removeRow >= 0) {
    boxes.erase(boxes.begin() + removeRow);
    reportSettingsChanged(ctx);
  }
}

void drawMidiDevices(HtmlPage& page, PageContext& ctx) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const auto& names = ctx.app.midiInputNames;
  // The status text is written to the page before the early return, so it also changes back when
  // the last controller is unplugged.
  page.midiStatusText = names.empty() ? "No controller connected. Plug one in; it appears here straight away."
                        : std::to_string(names.size()) +
                              (names.size() == 1 ? " controller connected." : " controllers connected.");
  if (names.empty()) return;
  const ImVec2 O = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float x = O.x;
  for (const std::string& n : names) {
    // A chip's extra 26 is 18 on the left, which holds the dot, and 8 on the right.
    const float w = textWidth(F.interRegular12, n) + 26 * s;
    dl->AddRectFilled(ImVec2(x, O.y), ImVec2(x + w, O.y + 24 * s), kit::colour(kit::tokens.panel2));
    dl->AddRect(ImVec2(x, O.y), ImVec2(x + w, O.y + 24 * s), kit::colour(kit::tokens.line));
    dl->AddCircleFilled(ImVec2(x + 10 * s, O.y + 12 * s), 3.5f * s, kit::colour(kit::tokens.live));
    kit::textAt(F.interRegular12, ImVec2(x + 18 * s, O.y + (24 * s - kit::fontPx(F.interRegular12)) / 2), kit::tokens.text, n);
    x += w + 6 * s;
  }
  ImGui::Dummy(ImVec2(x - O.x, 24 * s));
}

// Works on a copy of the mappings read from the settings each frame. The row controls edit that
// copy, and it is stored once at the end if something changed. The learn target lives in the app
// state, so waiting for a control lasts over frames.
void drawMidiMaps(PageContext& ctx, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  json& midi = (*ctx.settings)["midi"];
  if (!midi.is_object()) midi = json::object();
  std::string& learn = ctx.app.midiLearnTarget;
  if (!learn.empty() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) learn.clear();
  std::vector<platform::MidiMapping> maps = platform::readMidiMappings(midi).mappings;
  if (maps.empty()) {
    dashedBox(width, "No mappings yet. Press “Add mapping”, then press a button on your controller.", true);
    return;
  }
  // The remove button gets 32, the four gaps 8 each, and action and target split the rest 55 to
  // 45. With s = 1 and a width of 1000: control 280, button 76, leaving 580, so action is 319 and
  // target 261.
  const float control = std::max(170 * s, 0.28f * width);
  const float button = 76 * s;
  const float action = 0.55f * (width - control - button - 32 * s - 4 * 8 * s);
  const float target = width - control - button - 32 * s - 4 * 8 * s - action;
  ImGui::Dummy(ImVec2(0, 8 * s));
  {
    const ImVec2 H = ImGui::GetCursorScreenPos();
    kit::textAt(F.interSemiBold11, H, kit::tokens.textFaint, tr("CONTROL"));
    kit::textAt(F.interSemiBold11, ImVec2(H.x + control + 8 * s, H.y), kit::tokens.textFaint, tr("ACTION"));
    kit::textAt(F.interSemiBold11, ImVec2(H.x + control + action + 16 * s, H.y), kit::tokens.textFaint, tr("TARGET"));
    ImGui::Dummy(ImVec2(width, std::round(kit::fontPx(F.interSemiBold11) * 1.4f) + 8 * s));
  }
  const auto& actions = platform::actionCatalogue();
  std::vector<std::string> actionLabels;
  for (const platform::ActionInfo& a : actions) actionLabels.push_back(a.label);
  bool changed = false;
  int removeRow = -1;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < maps.size(); ++i) {
    platform::MidiMapping& m = maps[i];
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 O = ImGui::GetCursorScreenPos();
    const bool learning = learn == m.id;
    if (learning) {
      dl->AddRectFilled(ImVec2(O.x - 6 * s, O.y), ImVec2(O.x + width + 6 * s, O.y + 44 * s),
                        kit::colour(kit::tokens.primary, 0.10f));
    }
    // Controller names can be longer than the column; the clip keeps them from running into the
    // action list.
    dl->PushClipRect(O, ImVec2(O.x + control, O.y + 44 * s), true);
    kit::textAt(F.interRegular13, ImVec2(O.x, O.y + 5 * s), learning ? kit::tokens.primary : kit::tokens.text,
                learning ? tr("Press a control…") : platform::midiMappingLabel(m));
    const std::string second = learning ? "Esc to cancel" : !m.kind.empty() ? (m.device.empty() ? "Any controller" : m.device)
                                                                            : "Press Learn";
    kit::textAt(F.interRegular11, ImVec2(O.x, O.y + 5 * s + kit::fontPx(F.interRegular13) + 7 * s), kit::tokens.textFaint,
                m.device.empty() || learning || m.kind.empty() ? tr(second) : second);
    dl->PopClipRect();
    float x = O.x + control + 8 * s;
    ImGui::SetCursorScreenPos(ImVec2(x, O.y + 6 * s));
    // An action that is not in the catalogue leaves index 0 selected on screen, but the mapping
    // keeps its stored action until the user picks one.
    int a = 0;
    for (size_t k = 0; k < actions.size(); ++k) {
      if (actions[k].id == m.action) a = static_cast<int>(k);
    }
    if (kit::combo("##act", actionLabels, &a, action) && a >= 0 && static_cast<size_t>(a) < actions.size()) {
      m.action = actions[static_cast<size_t>(a)].id;
      const auto choices = actionParamChoices(ctx.app, actions[static_cast<size_t>(a)].parameter);
      // A value only makes sense for its action's kind of parameter: input "3" is no mixer channel
      // id. A new action therefore starts with the first choice of its own kind, or with an empty
      // value if it takes none.
      m.value = choices.empty() ? std::string() : choices.front().value;
      changed = true;
    }
    x += action + 8 * s;
    // Looked up after the action list, so a newly picked action shows its own targets in the same
    // frame.
    const platform::ActionInfo* ra = platform::findAction(m.action);
    const auto targets = actionParamChoices(ctx.app, ra ? ra->parameter : std::string());
    if (targets.empty()) {
      kit::textAt(F.interRegular13, ImVec2(x, O.y + (44 * s - kit::fontPx(F.interRegular13)) / 2), kit::tokens.textFaint, "—");
    } else {
      std::vector<std::string> labels;
      int t = 0;
      bool found = false;
      for (size_t k = 0; k < targets.size(); ++k) {
        labels.push_back(targets[k].label);
        if (targets[k].value == m.value) {
          t = static_cast<int>(k);
          found = true;
        }
      }
      // A target that no longer exists stays visible instead of silently showing another one. With
      // four inputs and a stored "7", the list gets a fifth label "7 (not found)" and t is 4.
      if (!m.value.empty() && !found) {
        labels.push_back(m.value + " (not found)");
        t = static_cast<int>(labels.size()) - 1;
      }
      ImGui::SetCursorScreenPos(ImVec2(x, O.y + 6 * s));
      // The extra label lies beyond `targets`, so the bound check makes picking it do nothing: in
      // the case of four inputs, index 4 is not below 4.
      if (kit::combo("##tgt", labels, &t, target) && t >= 0 && static_cast<size_t>(t) < targets.size()) {
        m.value = targets[static_cast<size_t>(t)].value;
        changed = true;
      }
    }
    x += target + 8 * s;
    ImGui::SetCursorScreenPos(ImVec2(x, O.y + 6 * s));
    if (kit::button(learning ? "Cancel##learn" : "Learn##learn", learning ? kit::Primary : kit::Secondary, kit::DefaultSize,
                    false, button)) {
      // There is a single target, so starting to learn one mapping ends the wait of any other.
      learn = learning ? std::string() : m.id;
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", tr(learning ? "Stop waiting for a control"
                                          : "Press, then press the button or move the fader on your controller")
                                  .c_str());
    }
    ImGui::SetCursorScreenPos(ImVec2(x + button + 8 * s, O.y + 6 * s));
    if (kit::iconButton("##x", 20, false, "Remove mapping")) removeRow = static_cast<int>(i);
    if (i + 1 < maps.size()) {
      dl->AddLine(ImVec2(O.x, O.y + 44 * s), ImVec2(O.x + width, O.y + 44 * s), kit::colour(kit::tokens.line));
    }
    ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + 44 * s));
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::PopID();
  }
  if (removeRow >= 0) {
    // Must come before the erase, while the index still names the removed mapping. Otherwise the
    // app would go on waiting for a mapping that no longer exists.
    if (learn == maps[static_cast<size_t>(removeRow)].id) learn.clear();
    maps.erase(maps.begin() + removeRow);
    changed = true;
  }
  // One store covers all edits and the removal of this frame, so they are reported as one change.
  if (changed) storeMidiMappings(midi, maps, ctx);
}

void drawAddressRows(PageContext& ctx, const std::string& id, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const auto rows = webRemoteRows(ctx.app, id);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < rows.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (i > 0) ImGui::Dummy(ImVec2(0, 6 * s));
    const ImVec2 O = ImGui::GetCursorScreenPos();
    float x = O.x;
    if (!rows[i].label.empty()) {
      // The label column takes 40 percent of the width, up to 220. At s = 1, a width of 500 gives
      // 200 and a width of 800 gives 220. Rows without a label give the address the full width.
      const float lw = std::min(220 * s, 0.4f * width);
      dl->PushClipRect(O, ImVec2(O.x + lw - 8 * s, O.y + 30 * s), true);
      kit::textAt(F.interRegular13, ImVec2(O.x, O.y + (30 * s - kit::fontPx(F.interRegular13)) / 2), kit::tokens.textDim,
                  rows[i].label);
      dl->PopClipRect();
      x += lw;
    }
    const float bw = O.x + width - x;
    ImGui::SetCursorScreenPos(ImVec2(x, O.y));
    // ImGui does not accept an invisible button of zero size, so the width is kept at 1 or more.
    // The button comes before the drawing because the fill colour depends on its hover state.
    const bool clicked = ImGui::InvisibleButton("##url", ImVec2(std::max(bw, 1.0f), 30 * s));
    const bool hovered = ImGui::IsItemHovered();
    dl->AddRectFilled(ImVec2(x, O.y), ImVec2(x + bw, O.y + 30 * s), kit::colour(hovered ? kit::tokens.raise : kit::tokens.bg));
    dl->AddRect(ImVec2(x, O.y), ImVec2(x + bw, O.y + 30 * s), kit::colour(kit::tokens.line));
    kit::textAt(F.monoRegular11, ImVec2(x + 10 * s, O.y + (30 * s - kit::fontPx(F.monoRegular11)) / 2), kit::tokens.text,
                rows[i].address);
    if (hovered) ImGui::SetTooltip("%s", tr("Click to copy").c_str());
    if (clicked) {
      ImGui::SetClipboardText(rows[i].address.c_str());
      postNotice(ctx.app.notices, "", 1, "Copied: " + rows[i].address, "", 3);
    }
    ImGui::PopID();
  }
}

void drawQr(PageContext& ctx, QrCodes& codes, const std::string& id) {
  const float s = kit::scale;
  const AppState& app = ctx.app;
  if (!app.webRemoteRunning || app.webRemoteAddresses.empty()) return;
  const std::string address = app.webRemoteAddresses.front() + (id == "wrCreatorQr" ? "/creator" : "");
  const QrMatrix& q = codes.of(address);
  // An empty matrix means there is no code to draw; leaving here shows nothing instead of a blank
  // white square.
  if (q.size == 0) return;
  const ImVec2 O = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The colours are fixed black on white, not the theme's, because a scanner needs dark modules on
  // a light ground.
  dl->AddRectFilled(O, ImVec2(O.x + 164 * s, O.y + 164 * s), IM_COL32_WHITE, 10 * s);
  // The 148 inside the padding of 8 is divided by the code's size plus four, leaving a margin of
  // two modules on each side. For a code of 33 modules at s = 1, m is 4, the code starts at 16 and
  // ends at 148 of 164.
  const float m = 148 * s / static_cast<float>(q.size + 4);
  const ImVec2 start(O.x + 8 * s + 2 * m, O.y + 8 * s + 2 * m);
  for (int y = 0; y < q.size; ++y) {
    for (int x = 0; x < q.size; ++x) {
      if (q.dark(x, y)) {
        dl->AddRectFilled(ImVec2(start.x + x * m, start.y + y * m), ImVec2(start.x + (x + 1) * m, start.y + (y + 1) * m),
                          IM_COL32_BLACK);
      }
    }
  }
  ImGui::Dummy(ImVec2(164 * s, 164 * s));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", address.c_str());
}

// The Twitch chat line under the channel field.
void drawTwitchStatus(PageContext& ctx, float width) {
  const std::string line = twitchStatusLine(ctx.settings, ctx.app);
  if (line.empty()) return;
  const kit::Fonts& F = kit::fonts();
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.65f);
  drawRuns(json::array({{{"t", line}}}), F.interRegular13, F.interRegular13, kit::tokens.text, width, true, 1.45f);
  ImGui::PopStyleVar();
}

}  // namespace

// Accepts null settings: a missing section or a blank channel gives an empty line. Otherwise the
// typed text is reduced to a channel name first, because the app's chat state is only meaningful
// when it belongs to that same name.
std::string twitchStatusLine(const json* settings, const AppState& app) {
  std::string text;
  if (settings && settings->is_object()) {
    const auto twitch = settings->find("twitch");
    if (twitch != settings->end() && twitch->is_object()) text = jsonStr(*twitch, "channel");
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return {};
  const std::string name = streaming::twitchChannelFromText(text);
  if (name.empty()) return "That does not look like a Twitch channel name (3\u201325 letters, numbers or _).";
  if (app.twitchChatChannel == name && app.twitchChatState == 2) return "Reading #" + name + " now.";
  if (app.twitchChatChannel == name && (app.twitchChatState == 1 || app.twitchChatState == 3))
    return "Reconnecting to #" + name + "\u2026";
  // Also reached just after the channel was changed, while the app still holds the previous name,
  // so the old channel's state is not shown for the new one.
  return "Will read #" + name + " while a Live comments graphic is on air.";
}

// True means the id belongs to this page's sections, even if nothing was drawn, for example a QR
// code while the web remote is stopped.
bool drawRemoteSection(HtmlPage& page, PageContext& ctx, QrCodes& codes, const std::string& id, float width) {
  if (id == "wrUrls" || id == "wrCreator" || id == "wrTally" || id == "wrApi") {
    drawAddressRows(ctx, id, width);
    return true;
  }
  if (id == "wrQr" || id == "wrCreatorQr") {
    drawQr(ctx, codes, id);
    return true;
  }
  if (id == "midiDevices") {
    drawMidiDevices(page, ctx);
    return true;
  }
  if (id == "twitchStatus") {
    drawTwitchStatus(ctx, width);
    return true;
  }
  // The sections above cope without settings; the two below dereference them and index into them
  // as an object, so this check has to stay between the two groups.
  if (!ctx.settings || !ctx.settings->is_object()) return false;
  if (id == "tslList") {
    drawTslList(ctx, width);
    return true;
  }
  if (id == "midiMaps") {
    drawMidiMaps(ctx, width);
    return true;
  }
  return false;
}

}  // namespace tavonel::ui
