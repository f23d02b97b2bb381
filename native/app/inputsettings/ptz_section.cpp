// The PTZ section: how a camera is reached, press-and-hold moves and zoom, four presets and the shot
// inputs made of them. The section never talks to the camera: every action is queued for the frame,
// which hands it to the camera control after the frame.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/sections.h"
#include "app/services/ptz/ptz.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

json defaultPresetNames() { return json::array({"Preset 1", "Preset 2", "Preset 3", "Preset 4"}); }

// Entries go to the back of a list shared by the whole app, so they keep the order in which the
// buttons made them, and each carries the input's id to say which camera is meant.
void queue(SecCtx& s, const std::string& command, json args) {
  s.ctx.app.ptzCommands.push_back({s.input.id, command, std::move(args)});
}

// ImGui edits the string's own storage: it may fill the capacity plus the terminator, and asks
// through the callback when it needs more room.
bool textField(const char* id, std::string& text, const char* hint, float width) {
  ImGui::SetNextItemWidth(width);
  return ImGui::InputTextWithHint(id, hint, &text[0], text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                  [](ImGuiInputTextCallbackData* d) {
                                    if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
                                      auto* str = static_cast<std::string*>(d->UserData);
                                      // Resize first and read data() afterwards, because growing
                                      // may move the storage and ImGui would go on using the old
                                      // block.
                                      str->resize(static_cast<size_t>(d->BufTextLen));
                                      d->Buf = str->data();
                                    }
                                    return 0;
                                  },
                                  &text);
}

// The protocol is read again after the combo, so the rows below follow a new choice in the same
// frame: address and port for VISCA, a note otherwise. NDI PTZ is offered only when the input's
// settings have "ndi" on.
void cameraCard(SecCtx& s, json& ptz, float W) {
  const bool ndi = jsonBool(s.settings, "ndi", false);
  ImVec2 row = ImGui::GetCursorScreenPos();
  float x = rowLabelFit("Protocol", W);
  ImGui::SetCursorScreenPos(ImVec2(x, row.y + u(1)));
  Options protocols{{"visca", "VISCA over IP"}};
  if (ndi) protocols.push_back({"ndi", "NDI PTZ"});
  if (jsonCombo("##proto", ptz, "protocol", protocols, "visca", 0)) s.changed();
  rowEnd(row, W);
  vspace(8);
  if (jsonStringOr(ptz, "protocol", "visca") == "visca") {
    row = ImGui::GetCursorScreenPos();
    x = rowLabelFit("Address", W);
    ImGui::SetCursorScreenPos(ImVec2(x, row.y + u(1)));
    std::string host = jsonStr(ptz, "host");
    host.reserve(64);
    if (textField("##host", host, "Camera IP or host name", row.x + W - x - u(96 + 6))) {
      ptz["host"] = std::string(host.c_str());
      s.changed();
    }
    ImGui::SameLine(0, u(6));
    std::string port = std::to_string(static_cast<int64_t>(jsonNum(ptz, "port", 52381)));
    port.reserve(16);
    if (textField("##port", port, "", u(96))) {
      // Parsed at each edit, so the stored port stays in range even halfway through typing: an
      // emptied field stores 1, and 70000 stores 65535.
      ptz["port"] = ptzPortFromText(port.c_str());
      s.changed();
    }
    rowEnd(row, W);
  } else {
    wrappedText("Commands go over this input\u2019s NDI connection. The camera reports PTZ support a few seconds "
                "after it connects.",
                W, true);
  }
  vspace(8);
  if (jsonWheel("##speed", "Speed", ptz, "speed", 1, 24, 1, 8, "shad")) s.changed();
  vspace(8);
  wrappedText("Hold a direction or zoom button to move; release to stop.", W, true);
}

// A held button: true on the frame it is pressed (`pressed`) or released (`released`).
void holdButton(const char* id, ImVec2 p, ImVec2 size, bool& pressed, bool& released, bool& held, bool& hovered) {
  ImGui::SetCursorScreenPos(p);
  ImGui::InvisibleButton(id, size);
  pressed = ImGui::IsItemActivated();
  // An ImGui item stays active while the mouse button is down, even with the pointer dragged off
  // it, so letting go anywhere still counts as a release and the camera gets its stop.
  released = ImGui::IsItemDeactivated();
  held = ImGui::IsItemActive();
  hovered = ImGui::IsItemHovered();
}

// Nothing is repeated while a button is held: one command goes out on the press and one on the
// release. The pad is a 3 by 3 grid, column i % 3 and row i / 3, with 5 units between buttons. The
// zoom row starts 136 units down, below the pad's three steps of 43.
void movesCard(SecCtx& s, json& ptz, float) {
  const std::string protocol = jsonStringOr(ptz, "protocol", "visca");
  const int speed = static_cast<int>(jsonNum(ptz, "speed", 8));
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  static const char* kLabels[9] = {"\u2196", "\u2191", "\u2197", "\u2190", "\u25a0", "\u2192", "\u2199", "\u2193", "\u2198"};
  const ImVec2 size(u(42), u(38));
  for (int i = 0; i < 9; ++i) {
    ImGui::PushID(i);
    const ImVec2 p(o.x + u(47) * static_cast<float>(i % 3), o.y + u(43) * static_cast<float>(i / 3));
    bool pressed = false, released = false, held = false, hovered = false;
    holdButton("##ptz", p, size, pressed, released, held, hovered);
    for (const PtzPadCommand& c : ptzPadCommands(i, pressed, released, protocol, speed)) queue(s, c.command, c.args);
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y),
                      held ? kit::colour(kit::tokens.raise) : kit::colour(kit::tokens.panel2, hovered ? 1.0f : 0.8f));
    ImFont* f = i == 4 ? kit::fonts().interRegular13 : kit::fonts().interSemiBold16;
    const ImVec2 ts = f ? f->CalcTextSizeA(f->FontSize, 1e9f, 0, kLabels[i]) : ImVec2(0, 0);
    dl->AddText(f, f ? f->FontSize : 0, ImVec2(p.x + (size.x - ts.x) / 2, p.y + (size.y - ts.y) / 2),
                kit::colour(i == 4 ? kit::tokens.textDim : kit::tokens.text), kLabels[i]);
    ImGui::PopID();
  }
  const float zy = o.y + u(136);
  const double z = ptz::zoomSpeedFor(ptz);
  for (int side = 0; side < 2; ++side) {
    // These ids stay clear of the pad's 0 to 8 in the same window.
    ImGui::PushID(side == 0 ? 20 : 22);
    const ImVec2 p(o.x + (side == 0 ? 0 : u(104)), zy);
    bool pressed = false, released = false, held = false, hovered = false;
    holdButton("##z", p, size, pressed, released, held, hovered);
    if (pressed) queue(s, "zoom", {{"speed", side == 0 ? -z : z}});
    if (released) queue(s, "stopZoom", json::object());
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), kit::colour(held ? kit::tokens.raise : kit::tokens.panel2));
    ImFont* f = kit::fonts().interSemiBold16;
    const char* sign = side == 0 ? "\u2212" : "+";
    const ImVec2 ts = f ? f->CalcTextSizeA(f->FontSize, 1e9f, 0, sign) : ImVec2(0, 0);
    dl->AddText(f, f ? f->FontSize : 0, ImVec2(p.x + (size.x - ts.x) / 2, p.y + (size.y - ts.y) / 2),
                kit::colour(kit::tokens.text), sign);
    ImGui::PopID();
  }
  ImFont* cf = kit::fonts().interRegular12;
  const ImVec2 cs = cf ? cf->CalcTextSizeA(cf->FontSize, 1e9f, 0, "Zoom") : ImVec2(0, 0);
  dl->AddText(cf, cf ? cf->FontSize : 0, ImVec2(o.x + u(52) + (u(42) - cs.x) / 2, zy + (u(38) - cs.y) / 2),
              kit::colour(kit::tokens.textDim), "Zoom");
  // The buttons were placed by hand, so the cursor returns to the origin and one Dummy claims the
  // card's height: 136 units down to the zoom row plus its 38.
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(u(136), u(174)));
}

// Presets are numbered 1 to 4 in commands and labels, but their names sit at n - 1 in the array. A
// name that is not a string shows as empty until it is edited.
void presetsCard(SecCtx& s, json& ptz, float W) {
  json& names = ptz["presetNames"];
  const float shotW = chipButtonWidth("Add shot", true);
  for (int n = 1; n <= 4; ++n) {
    ImGui::PushID(n - 1);
    if (names.is_null()) names = json::array();
    while (names.is_array() && names.size() < static_cast<size_t>(n)) names.push_back("Preset " + std::to_string(names.size() + 1));
    const ImVec2 row = ImGui::GetCursorScreenPos();
    std::string name = names.is_array() && names[static_cast<size_t>(n - 1)].is_string()
                           ? names[static_cast<size_t>(n - 1)].get<std::string>()
                           : std::string();
    ImFont* f = kit::fonts().interRegular12;
    if (f) ImGui::PushFont(f);
    // The padding makes up the difference to a 28 unit high field, level with the chips: a 12 unit
    // font gets 8 above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(u(8), (u(28) - (f ? f->FontSize : u(12))) / 2));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kit::colour(kit::tokens.panel2));
    // The name field takes what is left after 68 units each for Store and Recall, the measured Add
    // shot chip and three gaps of 6, but never less than 40.
    ImGui::SetNextItemWidth(std::max(W - u(2 * 68) - shotW - u(3 * 6), u(40)));
    if (kit::inputString("##name", &name) && names.is_array()) {
      names[static_cast<size_t>(n - 1)] = cutOnCharacter(name, 32);
      s.changed();
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (f) ImGui::PopFont();
    ImGui::SameLine(0, u(6));
    if (chipButton("##store", 35, "Store", false, false, 28, true)) queue(s, "storePreset", {{"preset", n}});
    ImGui::SameLine(0, u(6));
    // Recall sends a fixed speed of 0.5; the Speed wheel of the Camera card has no part in it.
    if (chipButton("##recall", 37, "Recall", false, false, 28, true))
      queue(s, "recallPreset", {{"preset", n}, {"speed", 0.5}});
    ImGui::SameLine(0, u(6));
    // Goes to a separate request list with the input's id and the preset number; this click queues
    // no camera command.
    if (chipButton("##shot", 1, "Add shot", true, false, 28, true))
      s.ctx.app.ptzShotRequests.push_back({s.input.id, n});
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Add an input for this preset: putting it on Preview moves the camera here");
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(28)));
    ImGui::Dummy(ImVec2(W, 0));
    if (n < 4) vspace(7);
    ImGui::PopID();
  }
}

}  // namespace

// The order matters: settings must be an object before "ptz" is looked up, since nlohmann's
// operator[] with a key throws on arrays, strings and numbers. An existing "ptz" object keeps its
// members as they are, and absent ones are covered by the fallbacks where the cards read them.
void preparePtz(json& settings) {
  if (!settings.is_object()) settings = json::object();
  json& ptz = settings["ptz"];
  if (!ptz.is_object())
    ptz = {{"protocol", jsonBool(settings, "ndi", false) ? "ndi" : "visca"},
           {"host", ""},
           {"port", 52381},
           {"speed", 8},
           {"presetNames", defaultPresetNames()}};
  // A list of any other length is replaced whole, so three custom names would give way to the four
  // defaults.
  if (!ptz["presetNames"].is_array() || ptz["presetNames"].size() != 4) ptz["presetNames"] = defaultPresetNames();
}

int32_t ptzPortFromText(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  // Only one sign is taken; in "+-5" the digits loop stops at the minus, leaving 0, which becomes
  // 1.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p)) && v <= 65535) v = v * 10 + (*p++ - '0');
  if (negative) v = -v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, 1, 65535));
}

std::vector<PtzPadCommand> ptzPadCommands(int button, bool pressed, bool released, const std::string& protocol,
                                          int speed) {
  std::vector<PtzPadCommand> out;
  // Integer arithmetic turns the grid place into directions from -1 to 1, right and up positive:
  // button 2 (top right) gives pan 1, tilt 1, and button 6 (bottom left) gives -1, -1.
  const int pan = button % 3 - 1, tilt = 1 - button / 3;
  if (pressed) {
    if (button == 4) out.push_back({"move", {{"pan", 0}, {"tilt", 0}}});
    else out.push_back({"move", {{"pan", pan}, {"tilt", tilt}, {"speed", speed}}});
  }
  // NDI is halted by a move of zero, other protocols by "stop". The centre sends nothing here, as
  // its press has already sent the zero move. If both flags are set, the move still comes before
  // the stop.
  if (released && button != 4) out.push_back({protocol == "ndi" ? "move" : "stop", {{"pan", 0}, {"tilt", 0}}});
  return out;
}

// preparePtz runs first on each draw, so the cards can rely on an object with four names. The card
// functions hold references to s and into the settings, so they may run only during layoutCards,
// and nothing they do may replace the "ptz" object. Any tab but "presets" shows the camera and
// movement cards.
float ptzSection(SecCtx& s) {
  preparePtz(s.settings);
  json& ptz = s.settings["ptz"];
  std::vector<SectionCard> cards;
  if (s.tab == "presets") {
    cards.push_back({"Presets", 280, 1.0f, [&](float W) { presetsCard(s, ptz, W); }});
    cards.push_back({"Shots", 280, 1.0f, [](float W) {
                       wrappedText("Move the camera, then Store. Add shot puts the preset in the switcher as its own "
                                   "input: on Preview it moves the camera there, or on the Take if this camera is "
                                   "already on Program.",
                                   W, true);
                     }});
  } else {
    cards.push_back({"Camera", 280, 1.0f, [&](float W) { cameraCard(s, ptz, W); }});
    cards.push_back({"Pan, tilt and zoom", 280, 1.0f, [&](float W) { movesCard(s, ptz, W); }});
  }
  return layoutCards(s.origin, s.width, cards);
}

}  // namespace tavonel::ui
