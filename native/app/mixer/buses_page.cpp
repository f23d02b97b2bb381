/*
 * Draws a page of routing pills, send switches and bus strips, and edits the session's mixer
 * through a working copy. drawAudioBuses takes the copy, hands references into it to one helper
 * after another, and stores it back in app.setup once a helper reports a change. The order
 * matters: routes are drawn before the strips, so a strip's sub-label shows a new route in the
 * same frame, and the send rows hold pointers into the copy, so they must be finished with before
 * it is moved away. toggleSend and busSubLabel work on JSON alone and draw nothing.
 */
#include "app/mixer/buses_page.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/mixer/audio_strips.h"
#include "app/mixer/drawing.h"
#include "app/mixer/plugin_slots.h"
#include "app/services/mixer_strips/mixer_strips.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

using namespace mixer_strips;

namespace {

using namespace mixer_drawing;

// The key is the entry's name in the mixer's "routes" object. The label is shown above the pills
// and in their tips, and busSubLabel shortens it for the strips.
struct Output {
  const char* key;
  const char* label;
};
constexpr Output kOutputs[] = {{"program", "Stream and record"}, {"ndi", "NDI output"}, {"decklink", "DeckLink output"}};

std::string upper(std::string s) {
  // The cast matters because toupper is undefined for negative char values, which the bytes of
  // UTF-8 text can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Letter-spaced capitals; the width it takes.
float capsLabel(ImFont* font, float size, ImVec2 pos, const std::string& text, uint32_t rgb, bool draw) {
  // The text goes through tr before it is capitalised, so the lookup sees the wording as it was
  // written.
  const std::string t = upper(tr(text));
  if (draw) drawTrackedText(t, font, size, pos, rgb);
  // The width is returned whether or not anything was painted. Callers that centre a label call
  // once with draw false, where position and colour are ignored, and then again to paint.
  return trackedTextWidth(t, font, size);
}

void sectionHeader(ImVec2 pos, float width, const char* label, const char* hint) {
  ImFont* f = units::font(kit::fonts().interSemiBold11);
  // Label and hint are each centred in the same 22-unit band by their own font height. The hint is
  // measured first because it is aligned to the right edge.
  capsLabel(f, f->FontSize, ImVec2(pos.x, pos.y + (u(22) - f->FontSize) / 2), label, tokens.text, true);
  ImFont* h = units::font(kit::fonts().interMedium11);
  const std::string ht = tr(hint);
  const float w = h->CalcTextSizeA(h->FontSize, FLT_MAX, 0, ht.c_str()).x;
  kit::textAt(h, ImVec2(pos.x + width - w, pos.y + (u(22) - h->FontSize) / 2), tokens.textDim, ht);
}

// Draws at the current ImGui cursor, so the caller must set that first. The id is separate from
// the text: a send pill changes from OFF to ON while its id stays the same, and ImGui keeps
// tracking it as one button. With filled, a selected pill gets a tint, otherwise an outline.
bool choicePill(const char* id, const std::string& text, float width, bool selected, bool filled, const std::string& tip) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // ImGui asserts on a button of zero width, so a very narrow layout still asks for one pixel.
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), u(26)));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + width, p.y + u(26));
  dl->AddRectFilled(p, q, kit::colour(tokens.raise));
  if (selected && filled) dl->AddRectFilled(p, q, kit::colour(tokens.primary, 0.18f));
  if (selected && !filled) dl->AddRect(p, q, kit::colour(tokens.primary));
  ImFont* f = units::font(kit::fonts().interSemiBold11);
  const float w = capsLabel(f, f->FontSize, p, text, 0, false);
  capsLabel(f, f->FontSize, ImVec2(std::floor(p.x + (width - w) / 2), std::floor(p.y + (u(26) - f->FontSize) / 2)), text,
            selected ? tokens.primary : hovered ? tokens.text : tokens.textDim, true);
  if (hovered && !tip.empty()) ImGui::SetTooltip("%s", tip.c_str());
  return pressed;
}

// One line of the sends list. The channel pointer refers to an element of the working copy's
// "channels" array, so it holds only while that array does not grow and the copy is not moved.
// left and right are the meter levels of this frame.
struct SendRow {
  std::string id, name, caption;
  json* channel;
  float left, right;
};

}  // namespace

void toggleSend(json& channel, const std::string& letter) {
  if (!channel.contains("buses") || !channel["buses"].is_array()) channel["buses"] = json::array();
  json& buses = channel["buses"];
  bool on = false;
  // Started as an explicit array so that removing the last send leaves [] and not null. It is
  // filled apart from buses because the loop is still reading that one.
  json kept = json::array();
  for (const json& b : buses) {
    // Matching letters are left out and everything else is kept in order, entries that are not
    // strings included. Toggling A on ["A","B","A"] gives ["B"], and toggling C on ["A"] gives
    // ["A","C"].
    if (b.is_string() && b.get<std::string>() == letter) on = true;
    else kept.push_back(b);
  }
  if (!on) kept.push_back(letter);
  buses = std::move(kept);
}

std::string busSubLabel(const json& routes, const std::string& id) {
  std::string out;
  for (const Output& o : kOutputs) {
    // A missing route counts as "master", the same default the routing pills use, so label and
    // pills agree.
    if (jsonStringOr(routes, o.key, "master") != id) continue;
    std::string label = o.label;
    // "NDI output" becomes "NDI", while "Stream and record" has no such ending and stays whole.
    // With both routed to the bus the result reads "→ Stream and record, NDI".
    if (const size_t cut = label.find(" output"); cut != std::string::npos) label = label.substr(0, cut);
    out += (out.empty() ? "" : ", ") + label;
  }
  return out.empty() ? "Not routed" : "\xe2\x86\x92 " + out;
}

namespace {

// The page works on a copy of the mixer and writes it back only after the operator changed something,
// so opening the page never makes the show unsaved: the copy, with the four buses and the outputs'
// routes it may lack.
json mixerCopy(const AppState& app) {
  // The conditional yields a value, so this is a deep copy and edits to it do not reach app.setup
  // until drawAudioBuses stores it.
  json mixer = app.setup.is_object() && app.setup.contains("mixer") && app.setup["mixer"].is_object()
                   ? app.setup["mixer"]
                   : json::object();
  if (!mixer.contains("buses") || !mixer["buses"].is_array()) mixer["buses"] = json::array();
  json& buses = mixer["buses"];
  for (const char* letter : {"A", "B", "C", "D"}) {
    const bool present = std::any_of(buses.begin(), buses.end(),
                                     [&](const json& b) { return jsonStringOr(b, "id", "") == letter; });
    // Missing buses go to the end and those present keep their place. A document holding only B
    // ends up as B, A, C, D, which is also the order of the strips.
    if (!present) buses.push_back({{"id", letter}, {"pos", 0.3}, {"mute", false}, {"gain", 1}});
  }
  // Only a missing or malformed "routes" is replaced as a whole. An object that lacks a single
  // output is left alone, since the readers take "master" for an absent key.
  if (!mixer.contains("routes") || !mixer["routes"].is_object())
    mixer["routes"] = {{"program", "master"}, {"ndi", "master"}, {"decklink", "master"}};
  return mixer;
}

// Each output's mix, as pills: Master or one of the buses; whether one changed.
bool drawOutputRouting(json& routes, float cx, float cy, float Cw, ImFont* s11, float line11) {
  bool changed = false;
  // Three columns with four gaps of 10 units: one before each column and one after the last.
  const float c = (Cw - u(40)) / 3;
  for (int v = 0; v < 3; ++v) {
    const Output& out = kOutputs[v];
    const float x = cx + u(10) + static_cast<float>(v) * (c + u(10));
    capsLabel(s11, s11->FontSize, ImVec2(x, cy + u(40)), out.label, tokens.textDim, true);
    // The Master pill is 1.8 parts wide and the four bus pills one part each, 5.8 in all. The 12
    // units taken off first are the four gaps of 3 between five pills.
    const float pu = (c - u(12)) / 5.8f;
    ImGui::PushID(v);
    float bx = x;
    // Read once, before the pills, so all five of them compare with the same route even if one is
    // clicked during the loop.
    const std::string route = jsonStringOr(routes, out.key, "master");
    for (const char* value : {"master", "A", "B", "C", "D"}) {
      const bool isMaster = std::string(value) == "master";
      const float w = isMaster ? 1.8f * pu : pu;
      ImGui::PushID(value);
      ImGui::SetCursorScreenPos(ImVec2(bx, cy + u(46) + line11));
      const std::string tip = tr(out.label) + (isMaster ? ": Master mix" : std::string(": Bus ") + value);
      // Clicking the pill that is already selected does not count as a change, so it does not mark
      // the session as edited.
      if (choicePill("##route", isMaster ? "MASTER" : value, w, route == value, false, tip) && route != value) {
        routes[out.key] = value;
        changed = true;
      }
      ImGui::PopID();
      bx += w + u(3);
    }
    ImGui::PopID();
  }
  return changed;
}

// The rows of the channel sends: the switcher inputs with sound (a channel made for any that lacks one)
// and the sound devices' channels.
std::vector<SendRow> sendRows(AppState& app, json& mixer) {
  std::vector<SendRow> rows;
  if (!mixer.contains("channels") || !mixer["channels"].is_array()) mixer["channels"] = json::array();
  json& channels = mixer["channels"];
  // Returns a pointer into the array, or null when no channel follows this input. The next
  // push_back may move the elements and leave such a pointer dangling.
  auto inputChannel = [&](const Input& in) -> json* {
    for (json& ch : channels)
      if (channelKindOf(ch).followsInput && jsonStringOr(ch, "inputUid", "") == in.id) return &ch;
    return nullptr;
  };
  // All missing channels are added in a pass of their own before any row stores a pointer, because
  // growing the array can relocate its elements. An input with id "7" gets a channel with id "a7".
  for (Input& in : app.inputs)
    if (in.hasAudio && !inputChannel(in))
      channels.push_back({{"id", "a" + in.id}, {"kind", kInputChannel}, {"name", in.name}, {"inputUid", in.id},
                          {"buses", json::array()}});
  for (Input& in : app.inputs)
    if (in.hasAudio) rows.push_back({in.id, in.name, "Switcher input", inputChannel(in), in.levelL, in.levelR});
  // Channels of inputs were listed above, so this pass takes only kinds marked as sound devices.
  // Entries that are not objects or have no id are passed over.
  for (json& ch : channels) {
    if (!ch.is_object()) continue;
    const ChannelKindRow& kind = channelKindOf(ch);
    const std::string id = jsonStringOr(ch, "id", "");
    if (id.empty() || !kind.soundDevice) continue;
    const std::string name = channelName(ch);
    const char* caption = kind.caption;
    float l = 0, r = 0;
    // A channel without a status entry keeps zero levels and shows empty meters.
    if (auto s = app.channelStatus.find(id); s != app.channelStatus.end()) l = s->second.meterLeft, r = s->second.meterRight;
    // The prefix keeps a device channel's row apart from an input with the same id, since row ids
    // become ImGui ids.
    rows.push_back({"ch:" + id, name, caption, &ch, l, r});
  }
  // drawSendRows loops over "buses" of every row without checking it, so it must exist as an array
  // by then.
  for (SendRow& row : rows)
    if (!row.channel->contains("buses") || !(*row.channel)["buses"].is_array()) (*row.channel)["buses"] = json::array();
  return rows;
}

// The send rows (or why there are none) in their scrolling list; whether a send changed.
bool drawSendRows(std::vector<SendRow>& rows, float cx, float sy, float Cw, float sh, ImFont* s9) {
  bool changed = false;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, ImVec4(0, 0, 0, 0));
  ImGui::SetCursorScreenPos(ImVec2(cx + u(10), sy + u(64)));
  // The sizes are held at one pixel or more because ImGui reads zero or negative child sizes as
  // "up to the edge of the parent".
  ImGui::BeginChild("##sends", ImVec2(std::max(Cw - u(20), 1.0f), std::max(sh - u(64) - u(12), 1.0f)), false);
  // The cursor position already includes the scroll offset, so rows placed from here move with the
  // list.
  const ImVec2 lo = ImGui::GetCursorScreenPos();
  const float J = Cw - u(20);
  ImDrawList* cl = ImGui::GetWindowDrawList();
  ImFont* s12 = units::font(kit::fonts().interSemiBold12);
  float ry = lo.y;
  for (SendRow& row : rows) {
    ImGui::PushID(row.id.c_str());
    const float x = lo.x;
    cl->AddRectFilled(ImVec2(x, ry), ImVec2(x + J, ry + u(34)), kit::colour(0x000000, 0.22f));
    drawLevelMeter(ImVec2(x + u(6), ry + u(6)), u(22), row.left, u(4.5f));
    drawLevelMeter(ImVec2(x + u(11.5f), ry + u(6)), u(22), row.right, u(4.5f));
    const float nameH = s12->FontSize, capH = s9->FontSize;
    const float top = ry + (u(34) - (nameH + u(2) + capH)) / 2;
    // The name starts at 22 units and may be J - 268 wide, so it ends 6 units before the first
    // pill at J - 240.
    kit::textAt(s12, ImVec2(x + u(22), top), tokens.text, fitText(s12, row.name, J - u(268)));
    capsLabel(s9, s9->FontSize, ImVec2(x + u(22), top + nameH + u(2)), row.caption, tokens.textDim, true);
    for (int k = 0; k < 4; ++k) {
      const std::string letter(1, static_cast<char>('A' + k));
      bool on = false;
      // Scans the whole list, so a letter stored twice still shows as one lit pill, and toggleSend
      // then removes both copies.
      for (const json& b : (*row.channel)["buses"]) on = on || (b.is_string() && b.get<std::string>() == letter);
      ImGui::PushID(k);
      // x is cx + 10 and J is Cw - 20, so the pills start at cx + Cw - 250, the same place as the
      // column heads in drawAudioBuses. Change both together or the heads drift off their pills.
      ImGui::SetCursorScreenPos(ImVec2(x + J - u(240) + static_cast<float>(k) * u(60), ry + u(4)));
      if (choicePill("##send", on ? "ON" : "OFF", u(54), on, true, "Send " + row.name + " to Bus " + letter)) {
        toggleSend(*row.channel, letter);
        changed = true;
      }
      ImGui::PopID();
    }
    ImGui::PopID();
    ry += u(38);
  }
  if (rows.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(lo.x + u(10), lo.y + u(30)));
    // The wrap position is relative to the window, unlike the screen position set above. The text
    // starts 10 units in and wraps 10 units before the right side.
    ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + J - u(20));
    ImGui::PushFont(units::font(kit::fonts().interMedium12));
    ImGui::PushStyleColor(ImGuiCol_Text, kit::colourVec(tokens.textDim));
    ImGui::TextWrapped("%s", tr("The mixer has no channels yet. Add an audio input or a switcher input with sound, and "
                                "it appears here.")
                                 .c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
  } else {
    ImGui::SetCursorScreenPos(lo);
    // Reserves the height of all rows, since their backgrounds and text are painted straight into
    // the draw list and take no layout space. Ten rows of 38 units give a scroll range of 380.
    ImGui::Dummy(ImVec2(J - u(10), ry - lo.y));
  }
  // ImGui requires EndChild whatever BeginChild returned, which is why that result is not tested.
  ImGui::EndChild();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  return changed;
}

// The buses' strips from x on; whether one changed.
bool drawBusStrips(AppState& app, json& buses, const json& routes, float x, float P, float Ph) {
  bool changed = false;
  int k = 0;
  for (json& bus : buses) {
    if (!bus.is_object()) continue;
    const std::string id = jsonStringOr(bus, "id", "A");
    // The stored position and the strip's value run in opposite directions: pos 0.3 is shown as
    // 0.7. Anything missing or not numeric counts as 0.3, and the rest is held to 0 to 1.
    float value = 1 - std::clamp(bus.contains("pos") && bus["pos"].is_number() ? bus["pos"].get<float>() : 0.3f, 0.0f, 1.0f);
    bool muted = bus.contains("mute") && bus["mute"].is_boolean() && bus["mute"].get<bool>();
    // The strip takes this by pointer, but a bus has nothing to store for it, so the value is
    // dropped after the call.
    bool follows = false;
    StripInfo info;
    info.stripKind = 2;
    info.nameColour = tokens.warn;
    info.subLabel = busSubLabel(routes, id);
    info.pluginsOn = channelPluginLit(bus);
    info.onPlugins = [] { ImGui::OpenPopup("##plgpop"); };
    info.pluginsTip = "Plugins (CLAP) on Bus " + id;
    float l = 0, r = 0;
    // The first letter picks the meter pair, so "C" reads index 2. The check keeps any other id
    // from indexing outside the four buses, and such a strip shows zero levels.
    if (!id.empty() && id[0] >= 'A' && id[0] <= 'D') {
      const auto& m = app.busMeters[static_cast<size_t>(id[0] - 'A')];
      l = static_cast<float>(m[0]) / 1000, r = static_cast<float>(m[1]) / 1000;
    }
    ImGui::PushID(id.c_str());
    if (mixerStrip("##bus", "Bus " + id, &value, &muted, &follows, true, l, r,
                   ImVec2(x + u(100) * static_cast<float>(k), P + u(12)), Ph - u(26), info)) {
      // Turned back and rounded to four decimals, so float noise does not reach the document: a
      // value of 0.7f gives 0.30000001 and is stored as 0.3.
      bus["pos"] = std::round((1 - static_cast<double>(value)) * 10000) / 10000;
      bus["mute"] = muted;
      changed = true;
    }
    // Called every frame, not just after a click, because an ImGui popup has to be submitted as
    // long as it is open. It sits inside the bus id so that equal popup names on different strips
    // stay apart.
    if (pluginSlotPopup(app, "##plgpop", bus, id, "Bus " + id, true)) changed = true;
    ImGui::PopID();
    ++k;
  }
  return changed;
}

}  // namespace

void drawAudioBuses(PageContext& ctx) {
  AppState& app = ctx.app;
  bool changed = false;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(u(8), 0));
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float px = o.x, py = o.y, Wp = ctx.width, Hp = ctx.height;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(o, ImVec2(px + Wp, py + Hp), kit::colour(tokens.bg2));
  ImFont* titleFont = units::font(kit::fonts().interSemiBold16);
  ImFont* subFont = units::font(kit::fonts().interRegular12);
  const float Lt = std::round(kit::fontPx(titleFont) * 1.2f), Ls = std::round(kit::fontPx(subFont) * 1.4f);
  kit::textAt(titleFont, ImVec2(px + u(18), py + u(12) + (Lt - titleFont->FontSize) / 2), tokens.text, tr("Audio buses"));
  kit::textAt(subFont, ImVec2(px + u(18), py + u(16) + Lt + (Ls - subFont->FontSize) / 2), tokens.textDim,
              tr("Four extra mixes: send any channel to a bus, then choose which mix each output carries"));

  json mixer = mixerCopy(app);
  // These references stay valid when sendRows later adds "channels" to the same object, because
  // nlohmann's default object is a std::map and inserting does not move its other values.
  json& buses = mixer["buses"];
  json& routes = mixer["routes"];

  const float P = py + u(24) + Lt + Ls, A = Wp - u(24), Ph = py + Hp - u(12) - P;
  // The right part takes 418 units: 12 of margin after the dividing line, four strips of 100 and 6
  // to spare.
  const float L = A - u(418);
  dl->AddRectFilled(ImVec2(px + u(12), P), ImVec2(px + u(12) + A, P + Ph), kit::colour(tokens.bg));
  dl->AddRect(ImVec2(px + u(12), P), ImVec2(px + u(12) + A, P + Ph), kit::colour(0x0a0d11));

  // Output routing.
  ImFont* s11 = units::font(kit::fonts().interSemiBold11);
  const float line11 = std::round(kit::fontPx(s11) * 1.2f);
  const float cx = px + u(26), cy = P + u(12), Cw = L - u(28), Ch = u(84) + line11;
  dl->AddRectFilled(ImVec2(cx, cy), ImVec2(cx + Cw, cy + Ch), kit::colour(tokens.panel));
  sectionHeader(ImVec2(cx + u(10), cy + u(8)), Cw - u(20), "Output routing", "What each output plays");
  // The call stands before the || on purpose. With changed first, an earlier edit would
  // short-circuit the call and that section would not be drawn in this frame.
  changed = drawOutputRouting(routes, cx, cy, Cw, s11, line11) || changed;

  // Channel sends.
  const float sy = P + u(24) + Ch, sh = P + Ph - u(14) - sy;
  dl->AddRectFilled(ImVec2(cx, sy), ImVec2(cx + Cw, sy + sh), kit::colour(tokens.panel));
  sectionHeader(ImVec2(cx + u(10), sy + u(8)), Cw - u(20), "Channel sends",
                "Post-fader \xc2\xb7 channels keep feeding Master too");
  ImFont* s9 = units::font(kit::fonts().interSemiBold9);
  capsLabel(s9, s9->FontSize, ImVec2(cx + u(32), sy + u(45)), "CHANNEL", tokens.textDim, true);
  for (int k = 0; k < 4; ++k) {
    const std::string head = std::string("BUS ") + static_cast<char>('A' + k);
    const float w = capsLabel(s9, s9->FontSize, ImVec2(), head, 0, false);
    const float colX = cx + Cw - u(250) + static_cast<float>(k) * u(60);
    capsLabel(s9, s9->FontSize, ImVec2(std::floor(colX + (u(54) - w) / 2), sy + u(45)), head, tokens.textDim, true);
  }

  std::vector<SendRow> rows = sendRows(app, mixer);

  changed = drawSendRows(rows, cx, sy, Cw, sh, s9) || changed;

  dl->AddLine(ImVec2(px + u(12) + L, P), ImVec2(px + u(12) + L, P + Ph), kit::colour(0x0a0d11), 1);

  // Bus strips.
  changed = drawBusStrips(app, buses, routes, px + u(24) + L, P, Ph) || changed;

  if (changed) {
    if (!app.setup.is_object()) app.setup = json::object();
    // Moving the copy away ends the use of buses, routes and the rows' pointers, so nothing after
    // this may touch them. The document is updated before settingsChanged is called, so the
    // callback finds the new mixer.
    app.setup["mixer"] = std::move(mixer);
    if (ctx.settingsChanged) ctx.settingsChanged("setup");
  }
  // Everything above was placed by absolute position. Moving the cursor to the bottom and
  // submitting an empty item makes ImGui count the full page height.
  ImGui::SetCursorScreenPos(ImVec2(px, py + Hp));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

}  // namespace tavonel::ui
