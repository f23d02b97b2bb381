/*
 * Draws the Audio FX page and edits the chosen channel's "fx" document in place. Each frame
 * rebuilds the channel list, settles which channel is chosen, draws the rail, then fills in
 * missing defaults and draws the detail header and the four cards on that document. Controls read
 * their value from the JSON and write it back at once, and each helper returns whether it changed
 * something, so the page reports the settings change once at the end. What must outlive a frame,
 * the drag's start and the last delay time, sits in the page memory the caller passes in.
 */
#include "app/mixer/audio_fx_page.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/mixer/drawing.h"
#include "app/mixer/fx_curves.h"
#include "app/services/mixer_strips/mixer_strips.h"
#include "app/pages/page_host.h"
#include "app/platform/audio/channel_fx_json.h"
#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/translation.h"

namespace tavonel::ui {

using namespace mixer_strips;

namespace {

using namespace mixer_drawing;

using units::textWidth;
// Takes text that is already translated. The position is floored to whole pixels, so centred text
// does not land between two of them.
void textAt(ImFont* f, float size, ImVec2 pos, uint32_t rgb, const std::string& t, float alpha = 1) {
  dl()->AddText(units::font(f), size, ImVec2(std::floor(pos.x), std::floor(pos.y)), kit::colour(rgb, alpha), t.c_str());
}

// Writes a knob value the way the document keeps it: whole numbers for knobs that move in whole steps.
void writeValue(json& section, const char* key, double v, double step) {
  // A threshold with step 1 is stored as the integer -18, while a gain with step 0.5 stays a
  // floating-point 2.5.
  if (step >= 1) section[key] = static_cast<int64_t>(std::llround(v));
  else section[key] = v;
}

// Decides by the value, not by the knob's step: 40.0 is stored as 40, and 12.5 stays 12.5.
void writeDelay(json& fx, double ms) {
  if (ms == std::floor(ms)) fx["delayMs"] = static_cast<int64_t>(ms);
  else fx["delayMs"] = ms;
}

// A missing delay reads as 0, which the page treats as switched off.
double delayOf(const json& fx) { return jsonNum(fx, "delayMs", 0); }

// Returns a section that can be written to at once. A missing section, or one that holds something
// other than an object, is replaced by an empty object, so its old value is dropped. The reference
// points into fx and is of use only while fx keeps that section.
json& sectionOf(json& fx, const char* key) {
  if (!fx.contains(key) || !fx[key].is_object()) fx[key] = json::object();
  return fx[key];
}

// The fields are minimum, maximum, step, logarithmic or not, default and value text. The default
// also stands in for a key the document lacks. A logarithmic knob needs a minimum above zero,
// since its scale is built on max / min.
const FxKnobSpec kDelay{0, 1000, 5, false, 0, formatMsOrOff};
const FxKnobSpec kGateThr{-90, -10, 1, false, -50, formatWholeDb};
const FxKnobSpec kGateHold{0, 1000, 10, false, 80, formatWholeMs};
// Logarithmic, so half of the travel is 5 * sqrt(400) = 100 ms and short releases get as much room
// as long ones.
const FxKnobSpec kGateRel{5, 2000, 5, true, 150, formatWholeMs};
const FxKnobSpec kHpf{0, 400, 10, false, 0, formatHzOrOff};
const FxKnobSpec kGain{-15, 15, 0.5, false, 0, formatDb};
const FxKnobSpec kMidFreq{200, 6000, 10, true, 1000, formatFreq};
const FxKnobSpec kCompThr{-60, 0, 1, false, -18, formatWholeDb};
const FxKnobSpec kRatio{1, 20, 0.5, true, 3, formatRatio};
const FxKnobSpec kAttack{0, 200, 1, false, 10, formatWholeMs};
const FxKnobSpec kCompRel{10, 1000, 10, true, 200, formatWholeMs};
const FxKnobSpec kMakeup{0, 24, 0.5, false, 0, formatDb};

// One knob of a card: its ImGui id, which has to be unique within the card only, its label, the
// key it edits in the section, and its range.
struct KnobRow {
  const char* id;
  const char* label;
  const char* key;
  const FxKnobSpec* spec;
};

// The |= evaluates fxKnob for each knob, so the rest of the row is still drawn after one of them
// has changed.
bool layoutKnobRow(FxPageMemory& memory, json& section, const KnobRow* knobs, int n, ImVec2 cardMin, ImVec2 cardMax) {
  bool changed = false;
  for (int i = 0; i < n; ++i)
    changed |= fxKnob(memory, knobs[i].id, knobs[i].label, section, knobs[i].key, *knobs[i].spec,
                      fxKnobAt(cardMin, cardMax, i, n));
  return changed;
}

// The ON/OFF switch of a card; true when clicked.
bool powerSwitch(ImVec2 pos, bool on, const std::string& tip) {
  // The button's id is the same for each switch, so the caller has to push an id of its own first.
  // The function only draws the state it is given and reports the click; the caller changes the
  // document.
  ImGui::SetCursorScreenPos(pos);
  const bool pressed = ImGui::InvisibleButton("##pwr", ImVec2(u(40), u(22)));
  const ImVec2 q(pos.x + u(40), pos.y + u(22));
  dl()->AddRectFilled(pos, q, kit::colour(tokens.raise));
  if (on) dl()->AddRectFilled(pos, q, kit::colour(tokens.primary, 0.18f));
  ImFont* f = units::font(kit::fonts().interSemiBold9);
  const std::string t = tr(on ? "ON" : "OFF");
  const float w = textWidth(f, t);
  textAt(f, fontSize(f), ImVec2(pos.x + (u(40) - w) / 2, pos.y + (u(22) - fontSize(f)) / 2), on ? tokens.primary : tokens.textDim, t);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(tip).c_str());
  return pressed;
}

// Everything drawn since `from` in the current draw list at this opacity (a section that is off).
void dimSince(int from, float alpha) {
  // Scales the alpha of vertices already in the list and leaves their colour alone: at 0.42 an
  // opaque 255 becomes 107. The start index must come from the same draw list, so both calls
  // belong inside the same child window.
  ImDrawList* d = dl();
  for (int i = from; i < d->VtxBuffer.Size; ++i) {
    ImU32& c = d->VtxBuffer[i].col;
    const ImU32 a = static_cast<ImU32>(static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xff) * alpha + 0.5f);
    c = (c & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
  }
}

// The fixed texts of one card and the section it edits. The title also serves as the ImGui id of
// the card's switch.
struct Card {
  const char* title;
  const char* subtitle;
  const char* key;   // null: the Delay
  const char* name;  // in the switch's tooltip: "Turn the compressor on or off"
};

// Header of a card (switch, title, subtitle); true when the switch changed the document.
bool cardHeader(FxPageMemory& memory, json& fx, const Card& card, ImVec2 mn, ImVec2 mx, bool on) {
  ImGui::PushID(card.title);
  bool changed = false;
  const std::string tip = std::string("Turn the ") + card.name + " on or off";
  if (powerSwitch(ImVec2(mn.x + u(8), mn.y + u(9)), on, tip)) {
    if (card.key) {
      json& s = sectionOf(fx, card.key);
      // A missing flag counts as off, so the first click on a bare section turns it on.
      s["enabled"] = !jsonBool(s, "enabled", false);
    } else {
      // The delay has no "enabled" flag; its switch works by zeroing the time and bringing it
      // back.
      fxToggleDelay(memory, fx);
    }
    changed = true;
  }
  ImGui::PopID();
  ImFont* t = units::font(kit::fonts().interSemiBold11);
  const float tx = mn.x + u(8) + u(40) + u(8), ty = mn.y + u(9) + (u(22) - fontSize(t)) / 2;
  // The returned width is that of the title as drawn, translated and in capitals, so the subtitle
  // starts 8 units after it in any language.
  const float tw = drawSpacedCaps(t, fontSize(t), ImVec2(tx, ty), card.title, tokens.text, true);
  if (card.subtitle[0]) {
    ImFont* s = units::font(kit::fonts().interMedium11);
    // The subtitle gets only the width left between the title and the card's right padding.
    const std::string sub = fitText(s, tr(card.subtitle), mx.x - u(8) - (tx + tw + u(8)));
    textAt(s, fontSize(s), ImVec2(tx + tw + u(8), mn.y + u(9) + (u(22) - fontSize(s)) / 2), tokens.textDim, sub);
  }
  return changed;
}

// One row of the rail, 44 units high. A click stores the entry's key as the page's choice; the
// row's own highlight still follows the choice passed in for this frame.
void railRow(AppState& app, const FxChannelEntry& e, bool chosen, ImVec2 p, float w) {
  ImGui::SetCursorScreenPos(p);
  ImGui::PushID(e.key.c_str());
  if (ImGui::InvisibleButton("##ch", ImVec2(std::max(w, 1.0f), u(44)))) app.pages.audioFxChannel = e.key;
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const ImVec2 q(p.x + w, p.y + u(44));
  if (chosen) {
    dl()->AddRectFilled(p, q, kit::colour(tokens.panel));
    dl()->AddRectFilled(p, ImVec2(p.x + u(2), q.y), kit::colour(tokens.primary));
  } else if (hovered) {
    dl()->AddRectFilled(p, q, kit::colour(0xffffff, 0.045f));
  }
  drawLevelMeter(ImVec2(p.x + u(8), p.y + u(7)), u(30), e.peakLeft, u(3));
  drawLevelMeter(ImVec2(p.x + u(13), p.y + u(7)), u(30), e.peakRight, u(3));
  ImFont* nf = units::font(kit::fonts().interMedium12);
  ImFont* kf = units::font(kit::fonts().interRegular11);
  const float nx = p.x + u(24), right = q.x - u(22);
  const float gap = u(3), top = p.y + (u(44) - fontSize(nf) - gap - fontSize(kf)) / 2;
  textAt(nf, fontSize(nf), ImVec2(nx, top), chosen || hovered ? tokens.text : tokens.textDim, fitText(nf, e.name, right - nx));
  textAt(kf, fontSize(kf), ImVec2(nx, top + fontSize(nf) + gap), tokens.textFaint, fitText(kf, tr(e.kind), right - nx));
  // The document is asked with contains before it is indexed, because [] on a missing key would
  // add that key.
  const bool active = e.channel && e.channel->is_object() && e.channel->contains("fx") && fxChannelActive((*e.channel)["fx"]);
  const ImVec2 dot(q.x - u(12), p.y + u(22));
  dl()->AddCircleFilled(dot, u(5), kit::colour(active ? tokens.primary : tokens.raise), 16);
  const ImVec2 dm(dot.x - u(6), dot.y - u(6)), dM(dot.x + u(6), dot.y + u(6));
  // The dot is drawn, not an ImGui item, so its tooltip tests the mouse against a square reaching
  // 6 units each way from the centre.
  if (ImGui::IsMouseHoveringRect(dm, dM)) ImGui::SetTooltip("%s", tr(active ? "Processing on" : "No processing").c_str());
}

}  // namespace

// --- layout ------------------------------------------------------------------------------------

ImVec2 fxKnobAt(ImVec2 cardMin, ImVec2 cardMax, int index, int count) {
  // Spread across the card, their bottoms 12 above the card's bottom.
  const float n = static_cast<float>(count);
  // The width left after the 8-unit paddings and the 54-unit knobs is shared out, half a share on
  // each side of a knob. At scale 1 a card 376 wide with five knobs leaves 90, a share of 18: the
  // first knob starts at 17, the next ones 72 apart, and the last ends 17 before the edge.
  const float s = (cardMax.x - cardMin.x - u(16) - u(54) * n) / n;
  return ImVec2(cardMin.x + u(8) + s / 2 + (u(54) + s) * static_cast<float>(index), cardMax.y - u(12) - u(71));
}

// Works out the positions that the drawing code and the knobs depend on, and draws nothing itself;
// the calls to drawSpacedCaps only measure.
FxPageLayout fxPageLayout(ImVec2 o, float width, float height) {
  FxPageLayout L;
  ImFont* tf = units::font(kit::fonts().interSemiBold16);
  ImFont* sf = units::font(kit::fonts().interRegular12);
  // Adds up the title line, the subtitle line and the padding around them. drawAudioFx places
  // those texts with the same 10 units and 1.2 line height, so the two must change together.
  L.bodyTop = o.y + u(10) + std::round(fontSize(tf) * 1.2f) + std::round(fontSize(sf) * 1.4f) + u(10);
  L.railWidth = u(196);
  L.detail = ImVec2(o.x + L.railWidth + u(14), L.bodyTop + u(12));
  const float dw = o.x + width - u(14) - L.detail.x;
  ImFont* b11 = units::font(kit::fonts().interSemiBold11);
  // Must equal the width capsButton gives itself, label plus 24, or the buttons would not end at
  // the right edge.
  const float resetW = drawSpacedCaps(b11, fontSize(b11), ImVec2(0, 0), "RESET", 0, false) + u(24);
  const float allOffW = drawSpacedCaps(b11, fontSize(b11), ImVec2(0, 0), "ALL OFF", 0, false) + u(24);
  L.reset = ImVec2(L.detail.x + dw - resetW, L.detail.y);
  L.allOff = ImVec2(L.reset.x - u(12) - allOffW, L.detail.y);
  // Takes off the three 10-unit gaps between the four cards.
  const float w = dw - u(30);
  // The weights add up to the 4.6 used below. With 920 units to share they give 110, 200, 300 and
  // 310, and the delay card is then raised to its minimum of 120. The minimums are wide enough for
  // one, three, five and five knobs without overlap.
  const float weights[4] = {0.55f, 1.0f, 1.5f, 1.55f}, minimum[4] = {120, 200, 300, 300};
  float cx = L.detail.x;
  for (int i = 0; i < 4; ++i) {
    const float cw = std::max(w * weights[i] / 4.6f, u(minimum[i]));
    L.cardMin[i] = ImVec2(cx, L.detail.y + u(40) + u(12));
    L.cardMax[i] = ImVec2(cx + cw, o.y + height - u(12));
    cx += cw + u(10);
  }
  return L;
}

// --- value texts ---------------------------------------------------------------------------------

std::string formatMsOrOff(double v) {
  // Zero and below read "Off". A fraction is cut, not rounded, so 12.5 shows as "12 ms".
  return v <= 0 ? "Off" : std::to_string(static_cast<long long>(v)) + " ms";
}
std::string formatHzOrOff(double v) {
  return v <= 0 ? "Off" : std::to_string(static_cast<long long>(v)) + " Hz";
}
std::string formatWholeMs(double v) { return std::to_string(std::llround(v)) + " ms"; }
std::string formatWholeDb(double v) { return std::to_string(std::llround(v)) + " dB"; }
// Only a value above zero gets a plus sign: 3 gives "+3.0 dB" and 0 gives "0.0 dB".
std::string formatDb(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%.1f dB", v > 0 ? "+" : "", v);
  return buf;
}
std::string formatRatio(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f:1", v);
  return buf;
}

// --- knobs ---------------------------------------------------------------------------------------

double knobValueAt(const FxKnobSpec& k, double p) {
  // A drag can go on past the end of the travel, so the position is held to 0..1 before it is
  // used.
  p = std::clamp(p, 0.0, 1.0);
  // The logarithmic scale multiplies by equal ratios for equal travel. For the mid frequency,
  // position 0.5 gives 200 * sqrt(30), about 1095, which the 10 Hz step turns into 1100.
  const double raw = k.log ? k.min * std::pow(k.max / k.min, p) : k.min + (k.max - k.min) * p;
  const double stepped = std::round(raw / k.step) * k.step;  // std::round: halves away from zero
  // Steps are counted from zero, not from the minimum, so for a range whose ends are not multiples
  // of its step rounding could leave the range; the clamp prevents that.
  return std::clamp(stepped, k.min, k.max);
}

// The inverse of knobValueAt, without steps or clamping: a stored value outside the range gives a
// position outside 0..1. A logarithmic knob needs a value above zero.
double knobPosition(const FxKnobSpec& k, double v) {
  if (k.log) return std::log(v / k.min) / std::log(k.max / k.min);
  return (v - k.min) / (k.max - k.min);
}

// Handles one knob for one frame: reads the value, applies drag, wheel or double-click, writes the
// result back, then draws the dial, the value and the label. Returns true when it wrote.
bool fxKnob(FxPageMemory& memory, const char* id, const char* label, json& section, const char* key,
            const FxKnobSpec& k, ImVec2 pos) {
  const double v = jsonNum(section, key, k.def);
  ImGui::PushID(id);
  ImGui::SetCursorScreenPos(pos);
  ImGui::InvisibleButton("##k", ImVec2(u(54), u(71)));
  const ImGuiIO& io = ImGui::GetIO();
  bool changed = false;
  double next = v;
  if (ImGui::IsItemActivated()) {
    // The press only records where the drag starts and changes nothing. One record serves all the
    // knobs, because ImGui has a single active item at a time.
    memory.dragPosition = knobPosition(k, v);
    memory.dragMouseY = io.MousePos.y;
  } else if (ImGui::IsItemActive()) {
    const double travel = u(io.KeyShift ? 600 : 160);
    // The value comes from the whole distance since the press, not from the last frame's movement,
    // so rounding to steps does not pile up or swallow slow drags. Screen y grows downwards, hence
    // start minus current. A gain at 0 dB starts at 0.5; 16 of the 160 units upwards make 0.6,
    // which is +3 dB.
    const double to = knobValueAt(k, memory.dragPosition + (memory.dragMouseY - io.MousePos.y) / travel);
    if (to != v) next = to, changed = true;
  }
  if (ImGui::IsItemHovered()) {
    if (io.MouseWheel != 0) {
      // Only the wheel's direction counts, not how far it turned in the frame. One notch moves a
      // fiftieth of the travel: a gain at 0 dB goes to position 0.52, 0.6 dB, and is stepped to
      // 0.5.
      const double step = (io.KeyShift ? 1.0 / 200 : 1.0 / 50) * (io.MouseWheel > 0 ? 1 : -1);
      next = knobValueAt(k, knobPosition(k, v) + step);
      changed = true;
    }
    // Tested last, so the default wins over a drag or wheel movement in the same frame.
    if (ImGui::IsMouseDoubleClicked(0)) next = k.def, changed = true;
    ImGui::SetTooltip("%s", (tr(label) + tr(" \xe2\x80\x94 drag up or down; Shift for fine; double-click to reset")).c_str());
  }
  if (changed) writeValue(section, key, next, k.step);
  ImGui::PopID();

  // Draws the new value in the frame that changed it, rather than the one read at the start.
  const double shown = changed ? next : v;
  const double position = knobPosition(k, shown);
  // Maps the position to a sweep of 270 degrees: 0 is -135, the middle is 0 and 1 is 135.
  drawKnob(ImVec2(pos.x + u(27), pos.y + u(4) + u(18)), static_cast<float>(270 * position - 135), u(18));
  ImFont* mono = units::font(kit::fonts().monoRegular11);
  const std::string text = k.format ? k.format(shown) : std::to_string(shown);
  textAt(mono, fontSize(mono), ImVec2(pos.x + (u(54) - textWidth(mono, text)) / 2, pos.y + u(49)), tokens.text, text);
  ImFont* f9 = units::font(kit::fonts().interSemiBold9);
  const float size = fontSize(f9) * 8.5f / 9;
  // Measured first without drawing, since the label's start depends on its translated width.
  const float lw = drawSpacedCaps(f9, size, ImVec2(0, 0), label, 0, false);
  drawSpacedCaps(f9, size, ImVec2(pos.x + (u(54) - lw) / 2, pos.y + u(64)), label, tokens.textDim, true);
  return changed;
}

// --- sections ------------------------------------------------------------------------------------

bool fxSectionOn(const json& fx, const char* section) {
  // Reads through find, so asking about a section never creates it. A missing section, or one of
  // the wrong type, counts as off.
  if (!fx.is_object()) return false;
  auto it = fx.find(section);
  return it != fx.end() && it->is_object() && jsonBool(*it, "enabled", false);
}

bool fxChannelActive(const json& fx) {
  if (!fx.is_object()) return false;
  // The delay counts as on by its time alone; the other three go by their flags.
  return delayOf(fx) > 0 || fxSectionOn(fx, "gate") || fxSectionOn(fx, "eq") || fxSectionOn(fx, "comp");
}

// Switching off keeps the time in memory before zeroing it, and switching on brings it back: 120
// becomes 0, then 120 again. With nothing remembered the delay starts at 40 ms.
void fxToggleDelay(FxPageMemory& memory, json& fx) {
  const double d = delayOf(fx);
  if (d > 0) {
    memory.rememberedDelay = d;
    fx["delayMs"] = 0;
  } else {
    writeDelay(fx, memory.rememberedDelay > 0 ? memory.rememberedDelay : 40);
  }
}

void fxAllOff(FxPageMemory& memory, json& fx) {
  const double d = delayOf(fx);
  // Only a running delay is remembered, so pressing ALL OFF twice does not replace the remembered
  // time with 0.
  if (d > 0) memory.rememberedDelay = d;
  fx["delayMs"] = 0;
  // Only the flags are written, so thresholds, gains and times stay for the next switch-on. A
  // section that is missing is created, switched off.
  for (const char* s : {"eq", "comp", "gate"}) sectionOf(fx, s)["enabled"] = false;
}

void fxReset(json& fx) {
  // Everything in the document goes, not just the known keys, before the defaults are filled in.
  // The assignment is made in place, so the caller's reference stays usable. The remembered delay
  // is not touched.
  fx = json::object();
  platform::ensureChannelFxDefaults(fx);
}

// --- text and buttons ----------------------------------------------------------------------------

float drawSpacedCaps(ImFont* font, float size, ImVec2 pos, const std::string& text, uint32_t rgb, bool draw) {
  // Translates before turning to capitals, so the lookup uses the text as written in the code. The
  // width comes back with or without drawing; callers that only measure pass false, and the colour
  // then has no effect.
  const std::string t = toUpperUtf8(tr(text));
  if (draw) drawTrackedText(t, units::font(font), size, ImVec2(std::floor(pos.x), std::floor(pos.y)), rgb);
  return trackedTextWidth(t, units::font(font), size);
}

// Draws at the current cursor position, so the caller sets the cursor first. The label is
// translated here, as is the tooltip, which may be null.
bool capsButton(const char* id, const char* label, const char* tooltip) {
  ImFont* f = units::font(kit::fonts().interSemiBold11);
  const float w = drawSpacedCaps(f, fontSize(f), ImVec2(0, 0), label, 0, false) + u(24);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(w, u(28)));
  const bool hovered = ImGui::IsItemHovered();
  dl()->AddRectFilled(p, ImVec2(p.x + w, p.y + u(28)), kit::colour(hovered ? 0x35414f : tokens.raise));
  drawSpacedCaps(f, fontSize(f), ImVec2(p.x + u(12), p.y + (u(28) - fontSize(f)) / 2), label, tokens.text, true);
  if (hovered && tooltip) ImGui::SetTooltip("%s", tr(tooltip).c_str());
  return pressed;
}

// --- the channel list ----------------------------------------------------------------------------

std::vector<FxChannelEntry> fxChannelList(AppState& app) {
  // Channels first, references after: making a channel may move the array's elements.
  for (const Input& in : app.inputs)
    if (in.hasAudio) app.ensureMixerChannel(in);
  std::vector<FxChannelEntry> out;
  for (const Input& in : app.inputs) {
    if (!in.hasAudio) continue;
    FxChannelEntry e;
    e.key = in.id;
    e.name = in.name;
    e.kind = "Switcher input";
    // These pointers lead into the live documents and hold only until channels are added or
    // removed, which is why the page builds the list afresh each frame.
    e.channel = &app.ensureMixerChannel(in);
    e.peakLeft = in.levelL, e.peakRight = in.levelR;
    e.gainReduction = in.gainReduction;
    e.muted = in.mute;
    out.push_back(std::move(e));
  }
  // Each level is checked before it is indexed, because [] on a writable document would add the
  // missing key and throw on a value that is not an object.
  if (!app.setup.is_object() || !app.setup.contains("mixer") || !app.setup["mixer"].is_object()) return out;
  json& mixer = app.setup["mixer"];
  if (!mixer.contains("channels") || !mixer["channels"].is_array()) return out;
  for (json& ch : mixer["channels"]) {
    if (!ch.is_object()) continue;
    const ChannelKindRow& kind = channelKindOf(ch);
    const std::string id = jsonStr(ch, "id");
    // A channel without an id could be neither chosen nor matched to its status, so it is left
    // out, as are the kinds that are not sound devices.
    if (id.empty() || !kind.soundDevice) continue;
    FxChannelEntry e;
    // The prefix tells a device channel from an input with the same id: channel "3" has the key
    // "ch:3", input "3" has the key "3".
    e.key = "ch:" + id;
    e.name = channelName(ch);
    e.kind = kind.caption;
    e.channel = &ch;
    // Without a status entry the channel is still listed; its levels stay as the new entry has
    // them.
    if (auto s = app.channelStatus.find(id); s != app.channelStatus.end()) {
      e.peakLeft = s->second.meterLeft, e.peakRight = s->second.meterRight;
      e.gainReduction = s->second.gainReduction;
    }
    e.muted = jsonBool(ch, "mute", false);
    out.push_back(std::move(e));
  }
  return out;
}

// --- the page ------------------------------------------------------------------------------------

namespace {

// The rail of the mixer's channels, the chosen one lit.
void drawFxRail(AppState& app, const std::vector<FxChannelEntry>& list, const FxChannelEntry* chosen, ImVec2 o,
                float bodyTop, float bodyBottom, float railW) {
  dl()->AddRectFilled(ImVec2(o.x, bodyTop), ImVec2(o.x + railW, bodyBottom), kit::colour(tokens.bg));
  dl()->AddLine(ImVec2(o.x + railW - 0.5f, bodyTop), ImVec2(o.x + railW - 0.5f, bodyBottom), kit::colour(tokens.line), 1);
  ImGui::SetCursorScreenPos(ImVec2(o.x, bodyTop));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(10), u(12)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // A child window without a border ignores the window padding unless this flag is set, and the
  // rows would then touch the rail's edges.
  ImGui::BeginChild("##rail", ImVec2(railW - 1, std::max(bodyBottom - bodyTop, 1.0f)), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  {
    const ImVec2 r = ImGui::GetCursorScreenPos();
    const float rw = ImGui::GetContentRegionAvail().x;
    float y = r.y;
    for (const FxChannelEntry& e : list) {
      railRow(app, e, chosen && e.key == chosen->key, ImVec2(r.x, y), rw);
      y += u(44) + u(6);
    }
    ImGui::SetCursorScreenPos(r);
    // The rows are placed by absolute position, so one dummy over their whole height gives the
    // child its scroll range. Three rows make 3 * 50 less the last gap of 6, that is 144; the
    // clamp covers an empty list, where the sum is -6.
    ImGui::Dummy(ImVec2(rw, std::max(y - r.y - u(6), 0.0f)));
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

// Why no channel is shown: the mixer has none, or none is chosen.
void drawNoFxChannel(bool noChannels, float dx, float dw, float bodyTop, float bodyBottom) {
ImFont* mf = units::font(kit::fonts().interMedium12);
const std::string msg = tr(noChannels ? "The mixer has no channels yet. Add an audio input or a switcher input "
                                          "with sound, and it appears here."
                                        : "Choose a channel on the left.");
const float wrap = u(360);
// Measured with the same wrap width as the drawing below, or the centring would be off.
const ImVec2 sz = mf->CalcTextSizeA(fontSize(mf), FLT_MAX, wrap, msg.c_str());
const ImVec2 at(dx + (dw - sz.x) / 2, bodyTop + (bodyBottom - bodyTop - sz.y) / 2);
dl()->AddText(mf, fontSize(mf), ImVec2(std::floor(at.x), std::floor(at.y)), kit::colour(tokens.textDim), msg.c_str(),
              nullptr, wrap);
}

// The chosen channel's meters, name and signal order, with RESET and ALL OFF; whether one was pressed.
bool drawFxDetailHeader(FxPageMemory& memory, json& fx, const FxChannelEntry& channel, const FxPageLayout& L, float dx,
                        float dy) {
  const FxChannelEntry* chosen = &channel;
  bool changed = false;
  drawLevelMeter(ImVec2(dx, dy), u(34), chosen->peakLeft, u(5));
  drawLevelMeter(ImVec2(dx + u(7), dy), u(34), chosen->peakRight, u(5));
  const float nameX = dx + u(20);
  ImFont* nf = units::font(kit::fonts().interSemiBold13);
  // The name may run only to 12 units before ALL OFF, which stands left of RESET.
  textAt(nf, fontSize(nf), ImVec2(nameX, dy), tokens.text, fitText(nf, chosen->name, L.allOff.x - u(12) - nameX));
  ImFont* m11 = units::font(kit::fonts().interMedium11);
  std::string sub = tr(chosen->kind);
  if (chosen->muted) sub += tr(" \xc2\xb7 muted");
  sub += tr(" \xc2\xb7 signal order: delay \xe2\x86\x92 gate \xe2\x86\x92 EQ \xe2\x86\x92 compressor \xe2\x86\x92 fader");
  drawTrackedText(sub, m11, fontSize(m11), ImVec2(nameX, dy + std::round(fontSize(nf) * 1.2f) + u(4)), tokens.textDim);
  ImGui::SetCursorScreenPos(L.reset);
  if (capsButton("##reset", "RESET", "Turn everything off and return every control to its default")) {
    // The header is drawn before the cards, so they show the reset values in the same frame.
    fxReset(fx);
    changed = true;
  }
  ImGui::SetCursorScreenPos(L.allOff);
  if (capsButton("##alloff", "ALL OFF", "Turn every section off (settings are kept)")) {
    fxAllOff(memory, fx);
    changed = true;
  }
  return changed;
}

// The delay card's body: its time, its caption and its knob; whether the knob moved.
bool drawDelayCard(FxPageMemory& memory, json& fx, ImVec2 mn, ImVec2 mx, ImVec2 pmin, ImVec2 pmax) {
  const float cw = mx.x - mn.x;
  ImFont* m11 = units::font(kit::fonts().interMedium11);
  bool changed = false;
  const float midY = (pmin.y + pmax.y) / 2;
  ImFont* mono = units::font(kit::fonts().monoSemiBold20);
  // The large number shows whole milliseconds, any fraction cut off.
  const std::string num = std::to_string(static_cast<long long>(delayOf(fx)));
  const float ns = u(24);
  textAt(mono, ns, ImVec2(mn.x + (cw - textWidth(mono, num, ns)) / 2, midY - u(30)), tokens.text, num);
  ImFont* f9 = units::font(kit::fonts().interSemiBold9);
  const float mw = drawSpacedCaps(f9, fontSize(f9), ImVec2(0, 0), "MILLISECONDS", 0, false);
  const float msY = midY - u(30) + ns + u(6);
  drawSpacedCaps(f9, fontSize(f9), ImVec2(mn.x + (cw - mw) / 2, msY), "MILLISECONDS", tokens.textDim, true);
  // The caption, word-wrapped and each line centred.
  const std::string caption = tr("Holds the sound back to match a late picture");
  const float wrap = cw - u(28), lh = std::round(1.4f * fontSize(m11));
  float ly = msY + fontSize(f9) + u(12);
  const char* s = caption.c_str();
  const char* end = s + caption.size();
  while (s < end) {
    // ImGui wants the scale against the font's native size here, not a size in pixels.
    const char* cut = m11->CalcWordWrapPositionA(fontSize(m11) / m11->FontSize, s, end, wrap);
    // When not even one character fits the width, the cut comes back at the start; moving on by
    // one keeps the loop from running for ever.
    if (cut == s) cut = s + 1;
    std::string line(s, cut);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Trailing spaces are gone by now, as they would count in the width and push the line off
    // centre.
    textAt(m11, fontSize(m11), ImVec2(mn.x + (cw - textWidth(m11, line)) / 2, ly), tokens.textFaint, line);
    ly += lh;
    s = cut;
    while (s < end && *s == ' ') ++s;
  }
  // The delay time lies at the top level of the fx document, so this knob is given fx itself and
  // not a section.
  static const KnobRow delayKnob[] = {{"##delay", "Delay", "delayMs", &kDelay}};
  changed |= layoutKnobRow(memory, fx, delayKnob, 1, mn, mx);
  return changed;
}

// The four cards of the chain (delay, gate, EQ, compressor); whether a control changed.
bool drawFxCards(FxPageMemory& memory, json& fx, const FxChannelEntry& channel, const FxPageLayout& L) {
  const FxChannelEntry* chosen = &channel;
  bool changed = false;
  // The order is fixed: the index picks the card's place in the layout and, further down, its
  // picture and its knobs.
  const Card cards[4] = {{"Delay", "", nullptr, "delay"},
                         {"Gate", "Silence between words", "gate", "gate"},
                         {"EQ", "Low cut \xc2\xb7 120 Hz shelf \xc2\xb7 mid bell \xc2\xb7 8 kHz shelf", "eq", "EQ"},
                         {"Compressor", "Even out loud and quiet speech", "comp", "compressor"}};
  static const KnobRow gateKnobs[] = {{"##thr", "Open above", "threshold", &kGateThr},
                                      {"##hold", "Hold", "hold", &kGateHold},
                                      {"##rel", "Release", "release", &kGateRel}};
  static const KnobRow eqKnobs[] = {{"##hpf", "Low cut", "hpf", &kHpf},
                                    {"##low", "Low", "low", &kGain},
                                    {"##mid", "Mid", "mid", &kGain},
                                    {"##freq", "Mid freq", "midFreq", &kMidFreq},
                                    {"##high", "High", "high", &kGain}};
  // Some ids repeat those of the gate; the card index pushed in the loop keeps them apart.
  static const KnobRow compKnobs[] = {{"##thr", "Threshold", "threshold", &kCompThr},
                                      {"##ratio", "Ratio", "ratio", &kRatio},
                                      {"##att", "Attack", "attack", &kAttack},
                                      {"##rel", "Release", "release", &kCompRel},
                                      {"##mk", "Make-up", "makeup", &kMakeup}};
  for (int i = 0; i < 4; ++i) {
    const ImVec2 mn = L.cardMin[i], mx = L.cardMax[i];
    const float cw = mx.x - mn.x;
    const Card& card = cards[i];
    // Taken before the header handles a click, so the dimming follows the switch one frame later.
    const bool on = card.key ? fxSectionOn(fx, card.key) : delayOf(fx) > 0;
    ImGui::PushID(i);
    // Each card draws into a child window of its own: the console knobs are rich in vertices, and one
    // draw list of the whole page would outgrow 16-bit indices.
    ImGui::SetCursorScreenPos(mn);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("##card", ImVec2(std::max(cw, 1.0f), std::max(mx.y - mn.y, 1.0f)), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    dl()->AddRectFilled(mn, mx, kit::colour(tokens.panel));
    changed |= cardHeader(memory, fx, card, mn, mx, on);
    // Marks the end of the header, so dimming a card that is off leaves its switch, title and
    // background at full strength.
    const int dimFrom = dl()->VtxBuffer.Size;
    // The same height as in fxKnobAt, so the picture ends 10 units above the knobs.
    const float knobTop = mx.y - u(12) - u(71);
    const ImVec2 pmin(mn.x + u(8), mn.y + u(8) + u(24) + u(10));
    // The compressor's picture is 38 units narrower, to leave a strip for the gain reduction bar.
    const ImVec2 pmax(mx.x - u(8) - (i == 3 ? u(8) + u(30) : 0), knobTop - u(10));
    if (i == 0) {
      changed |= drawDelayCard(memory, fx, mn, mx, pmin, pmax);
    } else {
      json& section = sectionOf(fx, card.key);
      // On a low or narrow page there may be no room for a picture; it is then left out and the
      // knobs are still drawn.
      if (pmax.x > pmin.x && pmax.y > pmin.y) {
        dl()->AddRectFilled(pmin, pmax, kit::colour(0x0a0d11));
        dl()->PushClipRect(pmin, pmax, true);
        // The gate's picture gets the louder of the two sides.
        if (i == 1) drawGateMeter(pmin, pmax, section, std::max(chosen->peakLeft, chosen->peakRight));
        if (i == 2) drawEqCurve(pmin, pmax, section);
        if (i == 3) drawCompCurve(pmin, pmax, section);
        dl()->PopClipRect();
        // Drawn once the clip is lifted, which would cut off anything beside the picture.
        if (i == 3) drawGainReductionBar(pmin, pmax, chosen->gainReduction);
      }
      const KnobRow* row = i == 1 ? gateKnobs : i == 2 ? eqKnobs : compKnobs;
      changed |= layoutKnobRow(memory, section, row, i == 1 ? 3 : 5, mn, mx);
    }
    // Has to come after the card's last drawing and before EndChild, because dl() then returns the
    // parent's list, where the index means nothing.
    if (!on) dimSince(dimFrom, 0.42f);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopID();
  }
  return changed;
}

}  // namespace

void drawAudioFx(PageContext& ctx, FxPageMemory& memory) {
  AppState& app = ctx.app;
  bool changed = false;
  // Both ways out of the function have to pop this.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float Wp = ctx.width, Hp = ctx.height;
  dl()->AddRectFilled(o, ImVec2(o.x + Wp, o.y + Hp), kit::colour(tokens.bg2));

  ImFont* tf = units::font(kit::fonts().interSemiBold16);
  ImFont* sf = units::font(kit::fonts().interRegular12);
  textAt(tf, fontSize(tf), ImVec2(o.x + u(12), o.y + u(10)), tokens.text, tr("Audio FX"));
  textAt(sf, fontSize(sf), ImVec2(o.x + u(12), o.y + u(10) + std::round(fontSize(tf) * 1.2f)), tokens.textDim,
         tr("Delay, noise gate, EQ and compressor for each mixer channel \xe2\x80\x94 processed before the fader"));
  const FxPageLayout L = fxPageLayout(o, Wp, Hp);
  const float bodyTop = L.bodyTop, bodyBottom = o.y + Hp;

  std::vector<FxChannelEntry> list = fxChannelList(app);
  // A reference to the stored choice, so a click in the rail changes it while this frame's pointer
  // still shows the earlier channel.
  std::string& chosenKey = app.pages.audioFxChannel;
  const FxChannelEntry* chosen = nullptr;
  for (const FxChannelEntry& e : list)
    if (e.key == chosenKey) chosen = &e;
  // Covers the first visit and a channel that has since gone: the first in the list takes its
  // place and is stored as the choice.
  if (!chosen && !list.empty()) {
    chosenKey = list.front().key;
    chosen = &list.front();
  }

  // The rail.
  const float railW = L.railWidth;
  drawFxRail(app, list, chosen, o, bodyTop, bodyBottom, railW);
  // The rail's click may have chosen another channel; the detail follows on the next frame.

  const float dx = L.detail.x, dy = L.detail.y;
  const float dw = o.x + Wp - u(14) - dx;
  if (!chosen) {
    drawNoFxChannel(list.empty(), dx, dw, bodyTop, bodyBottom);
    // Moving the cursor alone does not extend the window's content; the empty item at the bottom
    // makes the page count with its full height.
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + Hp));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopStyleVar();
    return;
  }

  json& channel = *chosen->channel;
  // Just showing a channel gives it an fx document with defaults; that alone is not reported as a
  // change.
  if (!channel.contains("fx")) channel["fx"] = nullptr;
  json& fx = channel["fx"];
  platform::ensureChannelFxDefaults(fx);

  // Detail header.
  changed = drawFxDetailHeader(memory, fx, *chosen, L, dx, dy) || changed;

  // The four cards.
  changed = drawFxCards(memory, fx, *chosen, L) || changed;
  // Both helpers stand left of the ||, so an earlier change never keeps them from drawing. However
  // many controls changed, the callback runs once a frame, and during a drag in each frame that
  // moves the value.
  if (changed && ctx.settingsChanged) ctx.settingsChanged("setup");

  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + Hp));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

}  // namespace tavonel::ui
