/*
 * Draws mixer strips in immediate mode: each frame reads faders, mutes, levels and the session
 * document, and a click writes straight back into AppState or the Input. drawAudioColumn lays the
 * strips out in a scrolling child window and then draws the master column beside it, outside that
 * child. Strips and master share the same fader, meter and dB text, so one position law (0.7 is 0
 * dB) runs through all three. FX, PLG and the master's buttons do no audio work themselves: they
 * post a page request or open a popup. The lit tests only read the document, and an input's
 * channel entry is made only while its plugin popup is open.
 */
#include "app/mixer/audio_strips.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/mixer/drawing.h"
#include "app/mixer/plugin_slots.h"
#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/flat_widgets.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace mixer_drawing;

// The fill for whatever is on without being a mute: FX, PLG, AUTO and the monitor switch. Active
// mutes use tokens.pgm instead.
uint32_t litTint() { return kit::mixColour(tokens.primary, tokens.panel, 0.82f); }

// A lit FX / PLG button of the upper row: a flat button with a centred label.
bool labelButton(const char* id, const char* label, ImVec2 pos, ImVec2 size, bool lit, const char* tip) {
  // The tip goes through tr here, so callers pass the untranslated text; the label is drawn as
  // given.
  bool hovered = false;
  const bool clicked = flatButton(id, pos, size, lit ? litTint() : tokens.panel2, -1, &hovered);
  const uint32_t text = lit ? tokens.primary : hovered ? tokens.text : tokens.textDim;
  drawTextCentred(kit::fonts().interSemiBold11, pos, ImVec2(pos.x + size.x, pos.y + size.y), text, label);
  if (hovered) ImGui::SetTooltip("%s", tr(tip).c_str());
  return clicked;
}

// P and size describe the whole audio column; the master takes only its right-hand 104 units,
// starting at A. From 330 units of height there is room for the three page buttons above the
// panel. Below that they fold into a three-dot menu in the panel's corner, which posts the same
// three requests, so a change to one set belongs in the other too.
void masterColumn(AppState& st, ImVec2 P, ImVec2 size) {
  const float A = P.x + size.x - u(104), H = size.y;
  const bool full = H >= u(330);
  float y0 = P.y;
  ImFont* reg12 = kit::fonts().interRegular12;
  if (full) {
    bool hovered = false;
    if (flatButton("##addaudio", ImVec2(A, P.y), ImVec2(u(50), u(28)), tokens.panel2, tokens.line,
                   &hovered))
      st.requests.open("add-input:audio");
    const uint32_t c = hovered ? tokens.text : tokens.textDim;
    kit::drawIcon(1, ImVec2(A + u(12), P.y + u(14)), u(10), c);
    kit::textAt(units::font(reg12), ImVec2(A + u(20), P.y + (u(28) - fontSize(reg12)) / 2), c, tr("Audio"));
    if (hovered) ImGui::SetTooltip("%s", tr("Add an audio input (mics, desktop sound)").c_str());
    if (flatTextButton("Mixer", ImVec2(A + u(54), P.y), ImVec2(u(50), u(28)), tokens.panel2, tokens.text, reg12,
                       tokens.line))
      st.requests.open("mixer");
    if (flatTextButton("Buses A\xe2\x80\x93" "D", ImVec2(A, P.y + u(32)), ImVec2(u(104), u(28)), tokens.panel2,
                       tokens.text, reg12, tokens.line))
      st.requests.open("buses");
    // Two rows of 28 with 4 between them and 6 below: 28 + 4 + 28 + 6 = 66. Without the buttons
    // the panel starts at P.y.
    y0 = P.y + u(66);
  }
  dl()->AddRectFilled(ImVec2(A, y0), ImVec2(A + u(104), P.y + H), kit::colour(tokens.panel), u(6));
  kit::textAt(units::font(kit::fonts().interMedium13), ImVec2(A + u(8), y0 + u(8)), tokens.text, tr("Master"));

  // E is the height of the panel alone, so the limits below hold in both layouts.
  const float E = P.y + H - y0;
  ImFont* mono = kit::fonts().monoRegular11;
  const bool dbShown = E >= u(190);
  const float ft = y0 + u(34);
  // The lowest 36 units are kept for the mute and monitor buttons, plus a text line and its gap
  // when the dB value shows. With a height of 160 units the buttons and the dB line are absent, so
  // the fader runs from 34 to 124, which is 90 units. With 30 or less left, fader and meter are
  // skipped and only the buttons remain.
  const float fb = dbShown ? y0 + E - u(36) - (u(6) + fontSize(mono)) : y0 + E - u(36);
  if (fb - ft > u(30)) {
    // Fader and meter are centred as one block 51 units wide: 28 for the fader, 8 of gap, 15 for
    // the meter.
    const float fx = A + (u(104) - u(51)) / 2;
    drawStripFader("##master", ImVec2(fx, ft), fb - ft, &st.masterFader);
    // IsItemHovered refers to the last item submitted, so this must follow drawStripFader before
    // another widget is added. The level replaces the fader's own drag hint, because the last
    // SetTooltip of a frame wins.
    if (!dbShown && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", (tr("Master") + " " + faderDbText(st.masterFader)).c_str());
    drawStripMeter(ImVec2(fx + u(36), ft + u(4)), fb - ft - u(8), st.programLevelL, st.programLevelR);
    if (dbShown)
      drawTextCentred(mono, ImVec2(A, fb + u(6)), ImVec2(A + u(104), fb + u(6) + fontSize(mono)), tokens.textDim,
                      faderDbText(st.masterFader));
  }

  if (!full) {
    const ImVec2 mp(A + u(74), y0 + u(5));
    ImGui::SetCursorScreenPos(mp);
    const bool clicked = ImGui::InvisibleButton("##mastermenu", ImVec2(u(22), u(22)));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
      dl()->AddRectFilled(mp, ImVec2(mp.x + u(22), mp.y + u(22)), kit::colour(0xffffff, 0.05f));
      ImGui::SetTooltip("%s", tr("Add audio input \xc2\xb7 Mixer \xc2\xb7 Buses A\xe2\x80\x93" "D").c_str());
    }
    for (int i = -1; i <= 1; ++i)
      dl()->AddCircleFilled(ImVec2(A + u(85) + static_cast<float>(i) * u(5), y0 + u(16)), u(1.6f),
                            kit::colour(hovered ? tokens.text : tokens.textDim), 8);
    if (clicked) ImGui::OpenPopup("##mastermenu_pop");
    // The pivot (1, 0) pins the popup's top right corner to the button's right edge (74 + 22 =
    // 96), so the menu grows to the left, over the column and not past its edge.
    ImGui::SetNextWindowPos(ImVec2(A + u(96), y0 + u(29)), ImGuiCond_Always, ImVec2(1, 0));
    // These pushes stay outside the BeginPopup test, and so do the pops after it, which keeps the
    // style stacks balanced when the popup is closed.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, kit::colourVec(tokens.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, kit::colourVec(tokens.line));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(4), u(4)));
    if (ImGui::BeginPopup("##mastermenu_pop")) {
      struct Row {
        const char* id;
        int icon;
        const char* label;
        const char* request;
      };
      // The labels are stored untranslated because the table is built once; tr runs on them at
      // every draw.
      static const Row rows[] = {{"##mm_add", 1, "Add audio input", "add-input:audio"},
                                 {"##mm_mix", 48, "Mixer", "mixer"},
                                 {"##mm_bus", 14, "Buses A\xe2\x80\x93" "D", "buses"}};
      for (const Row& r : rows) {
        // The row's corner is taken before InvisibleButton moves the cursor down; the highlight,
        // icon and text are then drawn over that same area.
        const ImVec2 rp = ImGui::GetCursorScreenPos();
        const bool hit = ImGui::InvisibleButton(r.id, ImVec2(u(180), u(28)));
        const bool hov = ImGui::IsItemHovered();
        ImDrawList* pd = ImGui::GetWindowDrawList();
        if (hov) pd->AddRectFilled(rp, ImVec2(rp.x + u(180), rp.y + u(28)), kit::colour(tokens.raise), u(3));
        const uint32_t c = hov ? tokens.text : tokens.textDim;
        kit::drawIcon(r.icon, ImVec2(rp.x + u(15), rp.y + u(14)), u(12), c);
        kit::textAt(units::font(reg12), ImVec2(rp.x + u(30), rp.y + (u(28) - fontSize(reg12)) / 2), c, tr(r.label));
        if (hit) {
          st.requests.open(r.request);
          ImGui::CloseCurrentPopup();
        }
      }
      ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
  }

  // The two buttons fill the 104 units exactly: 8 + 42 + 4 + 42 + 8.
  const float by = y0 + E - u(30);
  bool hovered = false;
  if (flatButton("##mspk", ImVec2(A + u(8), by), ImVec2(u(42), u(22)), st.masterMute ? tokens.pgm : tokens.panel2, -1,
                 &hovered))
    st.masterMute = !st.masterMute;
  kit::drawIcon(14, ImVec2(A + u(29), by + u(11)), u(12),
                st.masterMute ? 0xffffff : hovered ? tokens.text : tokens.textDim);
  if (hovered)
    ImGui::SetTooltip("%s", tr(st.masterMute ? "Master muted: click to hear it" : "Mute the master").c_str());
  if (flatButton("##mhp", ImVec2(A + u(54), by), ImVec2(u(42), u(22)), st.masterMonitor ? litTint() : tokens.panel2,
                 -1, &hovered))
    st.masterMonitor = !st.masterMonitor;
  kit::drawIcon(18, ImVec2(A + u(75), by + u(11)), u(12),
                st.masterMonitor ? tokens.primary : hovered ? tokens.text : tokens.textDim);
  if (hovered)
    ImGui::SetTooltip("%s", tr(st.masterMonitor ? "Monitoring on this PC's speakers: click to stop"
                                                : "Monitor program audio on this PC's speakers")
                                .c_str());
}

}  // namespace

// Returns the first entry of kind "input" whose inputUid equals the input's id. Without a match it
// returns a shared empty object, so callers can look up keys without testing for a missing
// channel. The is_string test must come before get_ref, which throws on another type.
const json& mixerChannelOf(const AppState& st, const Input& in) {
  static const json none = json::object();
  for (const json& ch : mixerChannels(st.setup)) {
    if (!ch.is_object()) continue;
    auto k = ch.find("kind"), uid = ch.find("inputUid");
    if (k != ch.end() && *k == "input" && uid != ch.end() && uid->is_string() && uid->get_ref<const std::string&>() == in.id)
      return ch;
  }
  return none;
}

std::string faderDbText(float position) {
  const double a = 1.0 - static_cast<double>(position);
  if (a >= 0.985) return "-inf dB";
  double dB = a <= 0.3 ? 10.0 - (a / 0.3) * 10.0 : -((a - 0.3) / 0.7) * 60.0;
  dB = std::round(dB * 10) / 10;
  // Position 0.7f is slightly below 0.7, so a lands just above 0.3 and the rounded result is
  // negative zero, which "%+.1f" would print as "-0.0". Negative zero compares equal to 0, so this
  // assignment turns it into "+0.0".
  if (dB == 0) dB = 0;  // no "-0.0"
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f dB", dB);
  return buf;
}

// Lit by a delay above 0 or by one enabled section. Missing keys and values of the wrong type
// count as off; the type tests also keep get from throwing on a malformed document.
bool channelFxLit(const json& ch) {
  if (!ch.is_object()) return false;
  auto fx = ch.find("fx");
  if (fx == ch.end() || !fx->is_object()) return false;
  auto d = fx->find("delayMs");
  if (d != fx->end() && d->is_number() && d->get<double>() > 0) return true;
  for (const char* k : {"gate", "eq", "comp"}) {
    auto s = fx->find(k);
    if (s == fx->end() || !s->is_object()) continue;
    auto e = s->find("enabled");
    if (e != s->end() && e->is_boolean() && e->get<bool>()) return true;
  }
  return false;
}

// A slot counts as active unless its bypass is the boolean true, so a missing bypass lights the
// button, the opposite default to "enabled" in channelFxLit. [{"bypass": true}, {}] is lit through
// its second slot; an empty list is dark.
bool channelPluginLit(const json& ch) {
  if (!ch.is_object()) return false;
  auto p = ch.find("plugins");
  if (p == ch.end() || !p->is_array()) return false;
  for (const json& slot : *p) {
    if (!slot.is_object()) continue;
    auto b = slot.find("bypass");
    if (b == slot.end() || !(b->is_boolean() && b->get<bool>())) return true;
  }
  return false;
}

void drawStripFaderCap(ImVec2 mn, ImVec2 mx) {
  ImDrawList* d = dl();
  const float w = mx.x - mn.x;
  d->AddRectFilled(ImVec2(mn.x, mn.y + u(4)), ImVec2(mx.x, mx.y + u(5)), kit::colour(0x000000, 0.6f));
  const float x1 = mn.x + 0.45f * w, x2 = mn.x + 0.6f * w;
  // ImGui takes the corner colours clockwise from the top left, so l, r, r, l gives a purely
  // horizontal gradient. Neighbouring bands share their edge colour, so the three join without a
  // seam.
  auto band = [&](float a, float b, uint32_t l, uint32_t r) {
    d->AddRectFilledMultiColor(ImVec2(a, mn.y), ImVec2(b, mx.y), kit::colour(l), kit::colour(r), kit::colour(r),
                               kit::colour(l));
  };
  band(mn.x, x1, 0x8d8d8d, 0xf2f2f2);
  band(x1, x2, 0xf2f2f2, 0xcfcfcf);
  band(x2, mx.x, 0xcfcfcf, 0x7e7e7e);
  for (float y = mn.y + u(5); y < mx.y - 1; y += u(5))
    d->AddLine(ImVec2(mn.x, y), ImVec2(mx.x, y), kit::colour(0x000000, 0.18f), 1);
  // This dark line in the middle of the cap marks the value: it meets the fader's 0 dB line at
  // position 0.7. floor keeps it on whole pixels.
  const float c = std::floor((mn.y + mx.y) / 2);
  d->AddRectFilled(ImVec2(mn.x, c - 1), ImVec2(mx.x, c + 1), kit::colour(0x222222));
  d->AddLine(ImVec2(mn.x + 1, mn.y + 1), ImVec2(mx.x - 1, mn.y + 1), kit::colour(0xffffff), 1);
  d->AddRect(ImVec2(mn.x - 1, mn.y - 1), ImVec2(mx.x + 1, mx.y + 1), kit::colour(0x000000), 0, 0, 1);
}

bool drawStripFader(const char* id, ImVec2 pos, float H, float* value) {
  ImDrawList* d = dl();
  d->AddRectFilled(ImVec2(pos.x + u(12), pos.y + u(4)), ImVec2(pos.x + u(16), pos.y + H - u(4)),
                   kit::colour(tokens.bg3));
  // The cap is 34 units tall, so its top edge travels only H - 34. The minimum of 1 keeps the
  // travel positive for a very short fader.
  const float t = std::max(H - u(34), 1.0f);
  // The line sits where the cap's centre stands at 0.7. With H = 134 units the travel is 100: the
  // cap's top is at 30, its centre at 30 + 17 = 47, and the line at 17 + 30 = 47.
  const float unity = pos.y + u(17) + 0.3f * t;
  d->AddLine(ImVec2(pos.x, unity), ImVec2(pos.x + u(28), unity), kit::colour(tokens.textFaint), 1);
  const bool changed = dragAdjust(id, pos, ImVec2(u(28), H), value, t, 0.7f);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("Drag to set the level \xc2\xb7 double-click: 0 dB").c_str());
  // Computed after dragAdjust so that the cap shows this frame's value; position 1 is the top.
  const float top = pos.y + (1 - *value) * t;
  drawStripFaderCap(ImVec2(pos.x + 1, top), ImVec2(pos.x + u(28) - 1, top + u(34)));
  return changed;
}

void drawStripMeter(ImVec2 pos, float H, float left, float right) {
  ImDrawList* d = dl();
  const float levels[2] = {left, right};
  for (int i = 0; i < 2; ++i) {
    const float x = pos.x + (i == 0 ? 0 : u(9));
    d->AddRectFilled(ImVec2(x, pos.y), ImVec2(x + u(6), pos.y + H), kit::colour(tokens.bg3));
    const float level = levels[i];
    // Keeps zero away from log10, and written as a negated test it skips NaN as well. 0.0001 is
    // -80 dB, already below the meter's range, so nothing visible is lost.
    if (!(level > 0.0001f)) continue;
    // Maps -60..0 dB to 0..1 of the height: a level of 0.1 is -20 dB and fills 40/60, about 0.67.
    // Levels above 1 stay at full height.
    const float m = std::clamp((20 * std::log10(level) + 60) / 60, 0.0f, 1.0f);
    const float b = pos.y + H, top = b - m * H;
    // On this scale amber begins at 0.65, which is -21 dB, and red at 0.85, which is -9 dB.
    const float amberFrom = b - 0.65f * H, redFrom = b - 0.85f * H;
    // Screen y grows downwards, so a segment has height only when lo is greater than hi. Segments
    // the level does not reach come out reversed and are dropped here.
    auto seg = [&](float lo, float hi, uint32_t c) {
      if (lo > hi) d->AddRectFilled(ImVec2(x, hi), ImVec2(x + u(6), lo), kit::colour(c));
    };
    seg(b, std::max(top, amberFrom), 0x30a46c);
    seg(amberFrom, std::max(top, redFrom), 0xe5b53a);
    seg(redFrom, top, 0xe5484d);
  }
}

// With a label the icon is ignored; with a null label the icon is drawn. danger matters only while
// the button is on, where it selects the mute colours. A null tooltip shows none.
bool stripToggleButton(const char* id, ImVec2 pos, float width, bool on, bool danger, const char* label, int icon,
                       const char* tooltip) {
  const uint32_t fill = !on ? tokens.panel2 : danger ? tokens.pgm : litTint();
  bool hovered = false;
  const bool clicked = flatButton(id, pos, ImVec2(width, u(22)), fill, -1, &hovered);
  const uint32_t content = on ? (danger ? 0xffffff : tokens.primary) : hovered ? tokens.text : tokens.textDim;
  const ImVec2 mx(pos.x + width, pos.y + u(22));
  if (label) drawTextCentred(kit::fonts().interSemiBold11, pos, mx, content, label);
  else kit::drawIcon(icon, ImVec2((pos.x + mx.x) / 2, (pos.y + mx.y) / 2), u(12), content);
  if (hovered && tooltip) ImGui::SetTooltip("%s", tr(tooltip).c_str());
  return clicked;
}

void drawChannelStrip(AppState& st, Input& in, ImVec2 P, ImVec2 size, bool sounding) {
  // Every strip uses the same widget names ("##fader", "##mute"), so the source id keeps them
  // apart. The plugin popup's id depends on this scope too: it must be opened, tested and drawn
  // before PopID.
  ImGui::PushID(in.sourceId.c_str());
  const float W = size.x, H = size.y;
  ImDrawList* d = dl();
  d->AddRectFilled(P, ImVec2(P.x + W, P.y + H), kit::colour(tokens.panel), u(6));
  if (sounding) d->AddRectFilled(ImVec2(P.x + u(4), P.y), ImVec2(P.x + W - u(4), P.y + u(2)), kit::colour(tokens.pgm));
  kit::drawIcon(14, ImVec2(P.x + u(15), P.y + u(18)), u(12), tokens.textDim);
  ImFont* med = kit::fonts().interMedium13;
  kit::textAt(units::font(med), ImVec2(P.x + u(27), P.y + u(18) - fontSize(med) / 2), tokens.text,
              elideMiddle(med, in.name, W - u(36)));
  if (ImGui::IsMouseHoveringRect(P, ImVec2(P.x + W, P.y + u(28)))) ImGui::SetTooltip("%s", in.name.c_str());

  ImFont* mono = kit::fonts().monoRegular11;
  const bool dbShown = H >= u(200);
  const float ft = P.y + u(34);
  // The 62 units below hold the two button rows: the lower starts 30 above the bottom edge, the
  // upper 26 above that, with 6 of gap over them. At the shortest strip drawAudioColumn makes, 160
  // units, the fader still gets 160 - 34 - 62 = 64.
  const float fb = P.y + H - u(62) - (dbShown ? u(6) + fontSize(mono) : 0);
  if (fb - ft > u(24)) {
    const float fx = P.x + (W - u(51)) / 2;
    drawStripFader("##fader", ImVec2(fx, ft), fb - ft, &in.fader);
    if (!dbShown && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", faderDbText(in.fader).c_str());
    drawStripMeter(ImVec2(fx + u(36), ft + u(4)), fb - ft - u(8), in.levelL, in.levelR);
    if (dbShown)
      drawTextCentred(mono, ImVec2(P.x, fb + u(6)), ImVec2(P.x + W, fb + u(6) + fontSize(mono)), tokens.textDim,
                      faderDbText(in.fader));
  }

  // Two buttons share the width after margins of 8 and a gap of 4: a 104-unit strip gives 42 each.
  const float g = (W - u(20)) / 2;
  const float y1 = P.y + H - u(30);
  if (stripToggleButton("##mute", ImVec2(P.x + u(8), y1), g, in.mute, true, nullptr, 14,
                        in.mute ? "Muted: click to hear it" : "Mute"))
    in.mute = !in.mute;
  if (stripToggleButton("##afv", ImVec2(P.x + u(12) + g, y1), g, in.afv, false, "AUTO", 0,
                        in.afv ? "Auto: heard only while on Program (click: always heard)"
                               : "Always heard (click: only while on Program)"))
    in.afv = !in.afv;

  const float y2 = y1 - u(26);
  // Read only: drawing must not make the show unsaved; the session code writes the entry once the
  // input's values leave their defaults.
  const json& channel = mixerChannelOf(st, in);
  if (labelButton("##fx", "FX", ImVec2(P.x + u(8), y2), ImVec2(g, u(22)), channelFxLit(channel),
                  "EQ, compressor, noise gate and delay"))
    st.requests.open("audio-fx:id:" + in.id);
  if (labelButton("##plg", "PLG", ImVec2(P.x + u(12) + g, y2), ImVec2(g, u(22)), channelPluginLit(channel),
                  "Plugins (CLAP) on this channel"))
    ImGui::OpenPopup("##plgpop");
  if (ImGui::IsPopupOpen("##plgpop")) {
    // Only an open popup makes the input's channel entry: the slots live in it.
    json& owner = st.ensureMixerChannel(in);
    // An empty id is replaced by the input's id, so the popup gets the input's own id when the
    // entry has none to offer.
    const std::string ownerId = jsonStringOr(owner, "id", in.id);
    pluginSlotPopup(st, "##plgpop", owner, ownerId.empty() ? in.id : ownerId, in.name, false);
  }
  ImGui::PopID();
}

void drawAudioColumn(AppState& st, ImVec2 P, ImVec2 size) {
  const float W = size.x, H = size.y;
  const float stripW = u(104), gap = u(8), pitch = stripW + gap;
  // Strips follow the tab's height only between 160 and 214 units; in a lower tab they keep 160
  // and the child scrolls.
  const float h = std::clamp(H - 2, u(160), u(214));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, kit::colourVec(tokens.line2));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  ImGui::SetCursorScreenPos(P);
  // Held at 1 or more because BeginChild reads a zero or negative size as "use the remaining
  // space", which would run under the master column.
  const float childW = std::max(W - stripW - gap, 1.0f);
  ImGui::BeginChild("strips", ImVec2(childW, std::max(H, 1.0f)), false, ImGuiWindowFlags_NoBackground);
  const float cw = ImGui::GetWindowWidth();
  int n = 0;
  for (const Input& in : st.inputs) n += in.hasAudio ? 1 : 0;
  // c strips need c * pitch - gap, hence the added gap. The count is first made without a
  // scrollbar; if the rows overflow, it is made again with 10 units set aside for one. At scale 1
  // with cw = 335, H = 300 and 4 inputs: 341 / 112 gives 3 columns and 2 rows, 444 high, so the
  // second pass gives 331 / 112 = 2 columns.
  int c = std::max(1, static_cast<int>((cw - 2 + gap) / pitch));
  int r = (n + c - 1) / c;
  if (static_cast<float>(r) * (h + gap) > H) c = std::max(1, static_cast<int>((cw - 2 - u(10) + gap) / pitch));
  r = (n + c - 1) / c;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  int i = 0;
  for (Input& in : st.inputs) {
    if (!in.hasAudio) continue;
    // i counts only inputs with sound, so silent ones leave no hole. With 2 columns, i = 3 lands
    // in column 1, row 1.
    const ImVec2 at(origin.x + 1 + static_cast<float>(i % c) * pitch, origin.y + 1 + static_cast<float>(i / c) * (h + gap));
    // 0.001 is -60 dBFS, the foot of the meter, so the bar on top lights about when the meter
    // starts to move. One side is enough, and a muted input never counts.
    const bool sounding = !in.mute && (in.levelL > 0.001f || in.levelR > 0.001f);
    drawChannelStrip(st, in, at, ImVec2(stripW, h), sounding);
    ++i;
  }
  // The strips are placed by absolute position, so one Dummy over the whole grid tells the child
  // its content size; the scroll range comes from it.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(static_cast<float>(c) * stripW + static_cast<float>(c - 1) * gap,
                      std::max(static_cast<float>(r) * (h + gap), 1.0f)));
  if (n == 0) {
    const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
    drawTextCentred(kit::fonts().interRegular12, wp, ImVec2(wp.x + ws.x, wp.y + ws.y), tokens.textFaint,
                    tr("Inputs with sound get a strip here"));
  }
  // EndChild is due whatever BeginChild returned. The master column comes after it, so it does not
  // scroll with the strips or take their scrollbar style.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  ImGui::PushID("audiocol");
  masterColumn(st, P, size);
  ImGui::PopID();
}

}  // namespace tavonel::ui
