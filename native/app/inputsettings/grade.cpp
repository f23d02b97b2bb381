// The Colour Correction section: lift, gamma, gain and offset as channel bars between two rows of single
// parameters, all in the look's "cc" group that the effect chain sends to the engine as its grade.
#include "app/inputsettings/grade.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/services/effects/effects.h"
#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/look.h"
#include "app/inputsettings/sections.h"
#include "app/pages/jog_wheel.h"
#include "app/pages/page_host.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/flat_widgets.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

// Clamps and rounds in double, so a stored channel is the nearest double to one decimal place:
// 12.34 becomes 123.4, rounds to 123 and is saved as 12.3. This is also where values that setLuma
// pushed past 100 are brought back into range. Whatever `value` held before is replaced.
void writeChannelArray(json& value, float r, float g, float b) {
  auto one = [](float v) { return std::round(std::clamp(static_cast<double>(v), -100.0, 100.0) * 10) / 10; };
  value = json::array({one(r), one(g), one(b)});
}

// Anything that is not a number at that place reads as 0: a null group, a short array, a string.
// The size test comes before the indexing because the const operator[] of the json type does not
// check its range. `index` must not be negative.
float readChannel(const json& array, int index) {
  if (!array.is_array() || static_cast<int>(array.size()) <= index || !array[size_t(index)].is_number()) return 0;
  return array[size_t(index)].get<float>();
}

// Returns false with the look untouched when no lift and gain could be worked out, because the
// result is tested before the group is opened. On success lift and gain are replaced, and gamma
// and offset go to zero so that they do not add to the new pair. Other keys of the group, such as
// temperature or contrast, keep their values.
bool applyAutoCorrection(json& look, const uint8_t* rgba, int64_t count) {
  const auto lg = effects::autoLiftGain(rgba, count);
  if (!lg) return false;
  json& cc = lookGroup(look, "cc");
  cc["on"] = true;
  cc["lift"] = lg->lift;
  cc["gain"] = lg->gain;
  cc["gamma"] = json::array({0, 0, 0});
  cc["offset"] = json::array({0, 0, 0});
  return true;
}

// Puts the group back to its defaults but keeps the on switch as it was. The switch has to be read
// first, since the two assignments below overwrite the place it is stored in.
void resetCorrection(json& look) {
  const bool on = look.is_object() && look.contains("cc") && look["cc"].is_object() && look["cc"].value("on", false) == true;
  if (!look.is_object()) look = json::object();
  look["cc"] = lookGroupDefaults("cc");
  look["cc"]["on"] = on;
}

// Resets the key group in the same way, with "last" as the one value carried over. It is copied
// into a string before the group is replaced; if it was missing or not a string, an empty string
// is written.
void resetKey(json& look) {
  std::string last;
  if (look.is_object() && look.contains("key") && look["key"].is_object() && look["key"].contains("last") &&
      look["key"]["last"].is_string())
    last = look["key"]["last"].get<std::string>();
  if (!look.is_object()) look = json::object();
  look["key"] = lookGroupDefaults("key");
  look["key"]["last"] = last;
}

namespace {

struct Luma {
  float y, cb, cr;
};
// The luma weights add up to 1 and each chroma row adds up to 0, so a grey triple (10, 10, 10)
// gives y = 10 with cb and cr at 0. Pure red (100, 0, 0) gives y = 29.9, cb = -16.9 and cr = 50.
Luma toYcc(float r, float g, float b) {
  return {0.299f * r + 0.587f * g + 0.114f * b, -0.168736f * r - 0.331264f * g + 0.5f * b,
          0.5f * r - 0.418688f * g - 0.081312f * b};
}
// Sets the luma and keeps the chroma, which amounts to moving all three channels by the same
// distance. For (10, 0, 0) the luma is 2.99; asking for 12.99 gives (20, 10, 10). Nothing is
// clamped here, so a channel can leave the -100 to 100 range until writeChannelArray stores it.
void setLuma(float c[3], float v) {
  const Luma l = toYcc(c[0], c[1], c[2]);
  c[0] = v + 1.402f * l.cr;
  c[1] = v - 0.344136f * l.cb - 0.714136f * l.cr;
  c[2] = v + 1.772f * l.cb;
}

}  // namespace

// One field with two faces that share an id and a rectangle: a button that is dragged, wheeled or
// double-clicked, and a text field that a plain click opens. `memory.typed` remembers across
// frames which field is open as text. The result says whether `value` differs from what came in on
// this frame, so callers can store it on true alone.
bool scrubField(GradeMemory& memory, const char* id, float& value, float minimum, float maximum, float step,
                float fallback, float width, float height, const char* strip, int decimals, const char* tooltip) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float before = value;
  // Clamping comes after rounding, so the result stays inside the limits even when they are not
  // multiples of the step.
  auto snap = [&](float v) { return std::clamp(std::round(v / step) * step, minimum, maximum); };
  GradeMemory::TypedScrub& typed = memory.typed;
  // The id is hashed with the current ID stack, so equal id strings under different PushID scopes
  // stay apart. There is one `typed` record for all fields, hence at most one is open as text at a
  // time.
  const ImGuiID gid = ImGui::GetID(id);
  // The text field in the scrub field's place; `takeNow` on the frame of the click that opens it, so it
  // has the keyboard at once and the key typed right after the click is its own.
  const auto typedField = [&](bool takeNow) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // On the opening frame the button has already moved the cursor on, so it is put back to draw
    // the text field over the same rectangle.
    ImGui::SetCursorScreenPos(p);
    ImGui::SetNextItemWidth(width);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(6), (height - ImGui::GetFontSize()) / 2));
    if (takeNow) g.NavActivateInputId = gid;
    const bool entered = ImGui::InputText(id, typed.text, sizeof typed.text,
                                          ImGuiInputTextFlags_CharsScientific | ImGuiInputTextFlags_AutoSelectAll |
                                              ImGuiInputTextFlags_EnterReturnsTrue);
    // The activation request is withdrawn if InputText has not used it up, and left alone if it
    // belongs to another id by now.
    if (takeNow && g.NavActivateInputId == gid) g.NavActivateInputId = 0;
    ImGui::PopStyleVar();
    const bool active = ImGui::IsItemActive();
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      value = fallback;  // the second click of the double-click that resets the field
      typed.id = 0;
      // The button of the next frame has the same id as this text field. Releasing the active id
      // keeps it from starting out as held while the mouse is still down.
      ImGui::ClearActiveID();
    } else if (entered || ImGui::IsItemDeactivatedAfterEdit()) {
      // strtof reads the leading number and ignores the rest, so "12*2" gives 12. Text without a
      // number leaves `end` at the start, and an overflow such as 1e99 gives infinity; in both
      // cases the old value stays.
      char* end = nullptr;
      const float v = std::strtof(typed.text, &end);
      if (end != typed.text && std::isfinite(v)) value = snap(v);
      typed.id = 0;
    } else if (ImGui::IsItemDeactivated() || (!active && ++typed.idleFrames > 2)) {
      typed.id = 0;  // Escape, a click elsewhere, or it never got the keyboard: the value stays
    }
    // The count covers inactive frames in a row: the third one closes the field, and one active
    // frame starts it again from zero.
    if (active) typed.idleFrames = 0;
    // Comes after the branches above, so a field that has just closed no longer claims the
    // keyboard.
    if (typed.id == gid) kit::claimKeyboard();
    return value != before;
  };
  if (typed.id == gid) return typedField(false);
  ImGui::InvisibleButton(id, ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered();
  // A click is a release whose pointer stayed less than 4 pixels from the press; both sides are
  // squared to avoid a root. ImGui keeps the largest distance reached, so a drag that returns to
  // its start does not open the text field.
  if (ImGui::IsItemDeactivated() && ImGui::GetIO().MouseDragMaxDistanceSqr[0] < 4 * 4 &&
      !ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    typed = GradeMemory::TypedScrub{gid, {}, 0};
    // The field opens with the value as it is shown, and AutoSelectAll selects it, so the first
    // key typed replaces it.
    std::snprintf(typed.text, sizeof typed.text, "%.*f", decimals, static_cast<double>(value));
    return typedField(true);
  }
  if (const float dx = ui::dragMotion().x; dx != 0) {
    const ImGuiIO& io = ImGui::GetIO();
    // At scale 1 the whole range takes 520 pixels, so 13 pixels in one frame move a -100 to 100
    // field by 5. Shift makes that 0.5 and Ctrl or Alt 25; Shift wins when they are held together.
    const float factor = io.KeyShift ? 0.1f : (io.KeyCtrl || io.KeyAlt) ? 5.0f : 1.0f;
    const float v = std::clamp(value + dx / kit::scale * (maximum - minimum) / 520 * factor, minimum, maximum);
    value = std::round(v / step) * step;
  }
  // Just the sign of the wheel counts. One event is ten steps: 1.0 in a channel field with step
  // 0.1, and 10 in a parameter with step 1.
  if (hovered && ImGui::GetIO().MouseWheel != 0)
    value = snap(value + (ImGui::GetIO().MouseWheel > 0 ? 10 : -10) * step);
  // Stands after the drag and the wheel, so the reset wins when they fall on the same frame.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) value = fallback;
  if (hovered && tooltip) ImGui::SetTooltip("%s", tooltip);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + width, p.y + height);
  dl->AddRectFilled(p, q, kit::colour(hovered ? kit::tokens.panel2 : kit::tokens.bg2));
  if (strip) kit::colourStrip(ImVec2(p.x, q.y - u(2)), q, strip, 1.0f);
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
  // The height chooses the style: the channel fields at u(21) get the small centred font, the
  // parameters at u(24) the larger one set to the right.
  ImFont* f = height < u(23) ? kit::fonts().interRegular11 : kit::fonts().interSemiBold12;
  const float tw = kit::units::textWidth(f, text);
  const float x = height < u(23) ? p.x + (width - tw) / 2 : q.x - u(6) - tw;
  // Half a step of tolerance keeps float residue from marking a field as changed: with step 0.1, a
  // value of 0.04 around a fallback of 0 keeps the plain text colour.
  const uint32_t c = std::fabs(value - fallback) > step / 2 ? 0xffffff : kit::tokens.text;
  kit::textAt(f, ImVec2(x, p.y + (height - u(2) - kit::units::fontSize(f)) / 2), c, text);
  return value != before;
}

namespace {

// A relative control drawn as a ridged wheel seen from the side. Unlike scrubField it does not
// snap to a step, and `speed` is the change for one unscaled pixel. With the 0.25 that
// channelFields passes, 40 pixels move the value by 10, or by 1 with Shift.
bool masterStrip(const char* id, float& value, float minimum, float maximum, float width, float speed,
                 const char* tooltip) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float H = u(16);
  ImGui::InvisibleButton(id, ImVec2(width, H));
  const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
  const ImGuiIO& io = ImGui::GetIO();
  const float before = value;
  if (const float dx = ui::dragMotion().x; dx != 0) {
    const float step = dx / kit::scale * speed;
    value = std::clamp(value + (io.KeyShift ? step / 10 : step), minimum, maximum);
  }
  if (hovered && io.MouseWheel != 0) value = std::clamp(value + (io.MouseWheel > 0 ? 1.0f : -1.0f), minimum, maximum);
  // The tooltip promises a reset, as the fields beside it give one.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) value = std::clamp(0.0f, minimum, maximum);
  if (hovered) ImGui::SetTooltip("%s", tooltip);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + width, p.y + H);
  const float mid = p.y + H / 2;
  const ImU32 well = kit::colour(kit::tokens.bg3), centre = kit::colour(0x2a2f35);
  dl->AddRectFilledMultiColor(p, ImVec2(q.x, mid), well, well, centre, centre);
  dl->AddRectFilledMultiColor(ImVec2(p.x, mid), q, centre, centre, well, well);
  // The whole range turns the wheel by 1080 degrees, which is 5.4 degrees a unit for -100 to 100.
  // The small floor avoids a division by zero when minimum and maximum are equal.
  const float phase = std::fmod((value - minimum) / std::max(maximum - minimum, 0.000001f) * 1080, 360.0f);
  for (int i = 0; i < 26; ++i) {
    // Each ridge is an angle folded into -90 to 90 degrees on the visible half of a cylinder. The
    // sine gives its place, so ridges crowd together towards the ends, and the cosine gives its
    // brightness. With phase 0, ridge 12 lies at 90 - 90 = 0 degrees: the middle of the strip at
    // full strength.
    const float a = (std::fmod(static_cast<float>(i) * 7.5f + phase, 180.0f) - 90) * 3.14159265f / 180;
    const float x = p.x + (std::sin(a) * 0.5f + 0.5f) * width;
    const float alpha = std::pow(std::max(std::cos(a), 0.0f), 1.4f) * 0.32f;
    dl->AddRectFilled(ImVec2(x - u(1), p.y + u(2)), ImVec2(x + u(1), q.y - u(2)), IM_COL32(255, 255, 255, int(alpha * 255)));
  }
  // Dark gradients over 24 percent of the width at both ends make the strip look as if it curves
  // away. They are drawn after the ridges so that they cover them.
  const float fade = 0.24f * width;
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + fade, q.y), IM_COL32(0, 0, 0, 230), IM_COL32(0, 0, 0, 0),
                              IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 230));
  dl->AddRectFilledMultiColor(ImVec2(q.x - fade, p.y), q, IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 230),
                              IM_COL32(0, 0, 0, 230), IM_COL32(0, 0, 0, 0));
  if (held) dl->AddRect(ImVec2(p.x - 1, p.y - 1), ImVec2(q.x + 1, q.y + 1), kit::colour(kit::tokens.primary), 0, 0, u(1.5f));
  else dl->AddRect(ImVec2(p.x - 1, p.y - 1), ImVec2(q.x + 1, q.y + 1), kit::colour(hovered ? kit::tokens.textFaint : 0x3a475a));
  return value != before;
}

// Edits the caller's three floats in place and leaves storing them to the caller. Mode 1 shows Y,
// R, G and B across the full width; any other mode drops Y and insets the remaining three by 12
// percent on both sides.
bool channelFields(GradeMemory& memory, const char* label, float c[3], int mode, float width) {
  const float W = u(width);
  const int count = mode == 1 ? 4 : 3;
  const float inset = mode == 1 ? 0 : 0.12f * W;
  // With width 188, mode 1 gives (188 - 9) / 4 = 44.75 a field, the same as the bars in
  // colourBars, so fields and bars line up.
  const float fw = (W - 2 * inset - u(3) * static_cast<float>(count - 1)) / static_cast<float>(count);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  bool changed = false;
  static const char* kStrips[4] = {"y", "r", "g", "b"};
  static const char* kNames[4] = {" \xc2\xb7 Y", " \xc2\xb7 R", " \xc2\xb7 G", " \xc2\xb7 B"};
  // `i` indexes the name and strip tables, where 0 is Y, and `slot` is the position on screen.
  // Without Y the loop starts at 1, so R lands in slot 0.
  for (int i = 4 - count; i < 4; ++i) {
    const int slot = i - (4 - count);
    // The three channel fields share the id "##c", so the pushed slot is what keeps them apart.
    ImGui::PushID(slot);
    ImGui::SetCursorScreenPos(ImVec2(p.x + inset + static_cast<float>(slot) * (fw + u(3)), p.y));
    const std::string tip = std::string(label) + kNames[i];
    if (i == 0) {
      // Y is not stored but worked out from the channels. The rounded copy goes back through
      // setLuma when the field reports a change; writing it on every frame would shift the
      // channels by the rounding.
      float y = std::round(toYcc(c[0], c[1], c[2]).y * 10) / 10;
      if (scrubField(memory, "##y", y, -100, 100, 0.1f, 0, fw, u(21), kStrips[i], 1, tip.c_str())) {
        setLuma(c, y);
        changed = true;
      }
    } else if (scrubField(memory, "##c", c[i - 1], -100, 100, 0.1f, 0, fw, u(21), kStrips[i], 1, tip.c_str())) {
      changed = true;
    }
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(26)));
  // Worked out again because a field above may have changed the channels on this frame.
  float y = toYcc(c[0], c[1], c[2]).y;
  const std::string tip = std::string(label) + " \xc2\xb7 master (luminance) \xc2\xb7 double-click to reset";
  if (masterStrip("##master", y, -100, 100, W, 0.25f, tip.c_str())) {
    setLuma(c, y);
    changed = true;
  }
  // The widgets were placed by hand, so the cursor goes back and one Dummy reports the whole block
  // to the layout: 26 down to the strip plus its height of 16 makes 42.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(W, u(42)));
  return changed;
}

}  // namespace

// Draws the icon and reports the click; the reset itself is up to the caller. `size` is in
// unscaled units, since u() is applied here.
bool resetIconButton(const char* id, float size) {
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(u(size), u(size)));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  if (hovered) ImGui::GetWindowDrawList()->AddRectFilled(a, b, kit::colour(kit::tokens.raise));
  kit::drawIcon(81, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), u(11), hovered ? kit::tokens.text : kit::tokens.textFaint);
  if (hovered) ImGui::SetTooltip("%s", "Reset");
  return clicked;
}

// Label, gap of 8 and field of 62. scrubParam lays itself out with the same numbers and scrubRow
// plans its rows with this width, so a change has to be made in both places.
float scrubParamWidth(const char* label) {
  return kit::units::textWidth(kit::fonts().interRegular12, label) + u(8 + 62);
}

// A missing or non-numeric key shows the fallback, and the object is not written until the user
// changes the value. Values are stored as whole numbers, which suits the step of 1 passed to
// scrubField.
bool scrubParam(GradeMemory& memory, const char* id, const char* label, json& object, const char* key,
                float minimum, float maximum, float fallback, const char* strip) {
  float value = object.contains(key) && object[key].is_number() ? object[key].get<float>() : fallback;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImFont* f = kit::fonts().interRegular12;
  kit::textAt(f, ImVec2(p.x, p.y + (u(24) - kit::units::fontSize(f)) / 2),
              std::fabs(value - fallback) > 0.5f ? kit::tokens.primary : kit::tokens.textDim, label);
  ImGui::SetCursorScreenPos(ImVec2(p.x + kit::units::textWidth(f, label) + u(8), p.y));
  const bool changed =
      scrubField(memory, id, value, minimum, maximum, 1, fallback, u(62), u(24), strip, 0, nullptr);
  if (changed) object[key] = static_cast<int>(std::lround(value));
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(scrubParamWidth(label), u(24)));
  return changed;
}

// All edits, from the reset button, the bars, the fields and the strip, go into the local copy
// `c`, which is stored once at the end. Whichever control moved, the later ones on the same frame
// already work with the new numbers.
bool colourBars(GradeMemory& memory, const char* id, const char* label, json& channels) {
  ImGui::PushID(id);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  float c[3] = {readChannel(channels, 0), readChannel(channels, 1), readChannel(channels, 2)};
  bool changed = false;
  ImFont* lf = kit::fonts().interSemiBold12;
  const bool graded = c[0] != 0 || c[1] != 0 || c[2] != 0;
  kit::textAt(lf, ImVec2(p.x, p.y + (u(20) - kit::units::fontSize(lf)) / 2),
              graded ? kit::tokens.primary : kit::tokens.textDim, label);
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(168), p.y));
  if (resetIconButton("##reset", 20)) {
    c[0] = c[1] = c[2] = 0;
    changed = true;
  }
  static const char* kLetters[4] = {"Y", "R", "G", "B"};
  const uint32_t colours[4] = {0xd1d5db, kit::tokens.pgm, kit::tokens.live, kit::tokens.info};
  const float bw = u((188 - 9) / 4.0f);
  ImFont* bf = kit::fonts().interSemiBold11;
  const float letterY = p.y + u(25);
  const float top = letterY + kit::units::fontSize(bf) + u(4), bottom = p.y + u(143);
  // What is left between the letters and the fields, so the bars get shorter as the letter font
  // grows.
  const float height = bottom - top;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 4; ++i) {
    const float x = p.x + static_cast<float>(i) * (bw + u(3)), O = x + bw / 2;
    // The Y bar comes first and is derived from the channels. A drag on it changes all three
    // through setLuma, and the R, G and B bars drawn after it show that at once.
    float v = i == 0 ? toYcc(c[0], c[1], c[2]).y : c[i - 1];
    kit::textAt(bf, ImVec2(O - kit::units::textWidth(bf, kLetters[i]) / 2, letterY), colours[i], kLetters[i], 0.85f);
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    ImGui::InvisibleButton("##bar", ImVec2(bw, height));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    bool moved = false;
    if (const float dy = ui::dragMotion().y; dy != 0) {
      // The full height of a bar stands for 200 units, so on a bar 100 pixels high a 10-pixel drag
      // is worth 20. Screen y grows downwards, hence the subtraction below.
      const float d = dy * 200 / std::max(height, u(40));
      v = std::clamp(v - (ImGui::GetIO().KeyShift ? d / 10 : d), -100.0f, 100.0f);
      moved = true;
    }
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      v = 0;
      moved = true;
    }
    if (moved) {
      if (i == 0) setLuma(c, v);
      else c[i - 1] = v;
      changed = true;
    }
    dl->AddRectFilled(ImVec2(O - u(3), top), ImVec2(O + u(3), bottom), kit::colour(kit::tokens.bg3));
    dl->AddRect(ImVec2(O - u(3), top), ImVec2(O + u(3), bottom), IM_COL32(255, 255, 255, 18));
    const float mid = (top + bottom) / 2;
    dl->AddLine(ImVec2(O - u(9), mid), ImVec2(O + u(9), mid), IM_COL32(255, 255, 255, 56));
    // Maps 100 to the top, 0 to the middle and -100 to the bottom; 50 lies a quarter of the height
    // below the top. The clamp keeps the handle on the bar when a luma edit has pushed a channel
    // past 100.
    const float P = top + (1 - (std::clamp(v, -100.0f, 100.0f) + 100) / 200) * height;
    // min and max keep the rectangle the right way up whether the value is above or below the
    // middle.
    dl->AddRectFilled(ImVec2(O - u(3), std::min(P, mid)), ImVec2(O + u(3), std::max(P, mid)),
                      kit::colour(colours[i], 0.8f));
    dl->AddRectFilled(ImVec2(O - u(9), P - u(3)), ImVec2(O + u(9), P + u(3)),
                      hovered || held ? IM_COL32_WHITE : kit::colour(0xe8ebef));
    dl->AddRect(ImVec2(O - u(9), P - u(3)), ImVec2(O + u(9), P + u(3)), IM_COL32_BLACK);
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(148)));
  if (channelFields(memory, label, c, 1, 188)) changed = true;
  // Storing on a change alone means that merely showing the control does not round or reshape the
  // saved array.
  if (changed) writeChannelArray(channels, c[0], c[1], c[2]);
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(u(188), u(190)));
  ImGui::PopID();
  return changed;
}


// Packs to 0xRRGGBB. Adding 0.5 before the cast rounds to the nearest byte, so (1, 0.5, 0) becomes
// 0xff8000.
uint32_t packRgb(float r, float g, float b) {
  auto byte = [](float f) { return static_cast<uint32_t>(std::clamp(f, 0.0f, 1.0f) * 255 + 0.5f); };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Paints the background of the wheel from the rim inwards, later shapes covering earlier ones.
// Angle 0 points right along cb and a quarter turn points up along cr, the same axes colourWheel
// uses for the puck, so the colour under the puck matches the direction of the push.
void drawWheelDisc(ImVec2 c, float R) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The sine is subtracted because screen y grows downwards.
  auto at = [&](float a, float r) { return ImVec2(c.x + std::cos(a) * r, c.y - std::sin(a) * r); };
  auto rgbOf = [](float y, float cb, float cr, float out[3]) {
    out[0] = y + 1.402f * cr;
    out[1] = y - 0.344136f * cb - 0.714136f * cr;
    out[2] = y + 1.772f * cb;
  };
  constexpr float kTau = 6.2831853f;
  for (int i = 0; i < 96; ++i) {
    const float a0 = kTau * static_cast<float>(i) / 96, a1 = kTau * static_cast<float>(i + 1) / 96, t = (a0 + a1) / 2;
    float v[3];
    rgbOf(0.5f, 0.45f * std::cos(t), 0.45f * std::sin(t), v);
    // Dividing by the largest channel evens out the brightness around the rim; the 0.01 keeps the
    // divisor above zero.
    const float top = std::max({v[0], v[1], v[2], 0.01f});
    const uint32_t rgb = packRgb(std::clamp(v[0], 0.0f, 1.0f) / top * 0.92f, std::clamp(v[1], 0.0f, 1.0f) / top * 0.92f,
                                 std::clamp(v[2], 0.0f, 1.0f) / top * 0.92f);
    dl->AddQuadFilled(at(a0, 0.9f * R), at(a0, R), at(a1, R), at(a1, 0.9f * R), kit::colour(rgb));
  }
  dl->AddCircleFilled(c, 0.9f * R, kit::colour(0x0d0f12), 64);
  for (int i = 0; i < 48; ++i) {
    const float a0 = kTau * static_cast<float>(i) / 48, a1 = kTau * static_cast<float>(i + 1) / 48;
    float v0[3], v1[3];
    rgbOf(0.17f, 0.0968f * std::cos(a0), 0.0968f * std::sin(a0), v0);
    rgbOf(0.17f, 0.0968f * std::cos(a1), 0.0968f * std::sin(a1), v1);
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // The triangles are written vertex by vertex because each corner has its own colour, grey in
    // the centre and tinted at the edge. PrimReserve must match the three PrimVtx calls, which add
    // one vertex and one index each. The white-pixel uv keeps the font texture from showing.
    dl->PrimReserve(3, 3);
    dl->PrimVtx(c, uv, kit::colour(0x333333));
    dl->PrimVtx(at(a0, 0.88f * R), uv, kit::colour(packRgb(v0[0], v0[1], v0[2])));
    dl->PrimVtx(at(a1, 0.88f * R), uv, kit::colour(packRgb(v1[0], v1[1], v1[2])));
  }
  const ImU32 faint = IM_COL32(255, 255, 255, 26);
  dl->AddLine(ImVec2(c.x - 0.8f * R, c.y), ImVec2(c.x + 0.8f * R, c.y), faint);
  dl->AddLine(ImVec2(c.x, c.y - 0.8f * R), ImVec2(c.x, c.y + 0.8f * R), faint);
  dl->AddCircle(c, 0.44f * R, faint, 48);
  dl->AddCircle(c, R + 0.5f, IM_COL32_BLACK, 64);
  dl->AddCircle(c, R + 1.5f, kit::colour(0x3a475a), 64);
}

// The disc is the cb/cr plane, with cb to the right and cr upwards. A drag changes the chroma at a
// fixed luma, while the luma belongs to the strip and fields below. As in colourBars, edits gather
// in `c` and are stored once. `mode` is handed on to channelFields.
bool colourWheel(GradeMemory& memory, const char* id, const char* label, json& channels, int mode) {
  ImGui::PushID(id);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  float c[3] = {readChannel(channels, 0), readChannel(channels, 1), readChannel(channels, 2)};
  bool changed = false;
  ImFont* lf = kit::fonts().interSemiBold12;
  kit::textAt(lf, ImVec2(p.x, p.y + (u(20) - kit::units::fontSize(lf)) / 2),
              c[0] != 0 || c[1] != 0 || c[2] != 0 ? kit::tokens.primary : kit::tokens.textDim, label);
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(168), p.y));
  if (resetIconButton("##reset", 20)) {
    c[0] = c[1] = c[2] = 0;
    changed = true;
  }
  const ImVec2 centre(p.x + u(94), p.y + u(84));
  const float R = u(52);
  ImGui::SetCursorScreenPos(ImVec2(centre.x - R, centre.y - R));
  ImGui::InvisibleButton("##disc", ImVec2(2 * R, 2 * R));
  // The press records the starting colour, and the drag then adds to that record rather than to
  // the channels. The stored channels are rounded to a tenth and clamped, so building on them
  // frame by frame would lose small movements and let the luma drift.
  if (ImGui::IsItemActivated()) {
    const Luma l = toYcc(c[0], c[1], c[2]);
    memory.wheelStart = {l.y, l.cb, l.cr};
  }
  GradeMemory::WheelStart& drag = memory.wheelStart;
  const ImGuiIO& io = ImGui::GetIO();
  if (const ImVec2 d = ui::dragMotion(); d.x != 0 || d.y != 0) {
    // The puck is drawn at 0.84 R for a chroma of 56, and this is the same ratio turned round, so
    // it keeps up with the pointer. Shift makes it move at a quarter of the speed.
    float k = 56 / (0.84f * R);
    if (io.KeyShift) k /= 4;
    drag.cb += k * d.x;
    drag.cr -= k * d.y;
    const float len = std::hypot(drag.cb, drag.cr);
    // Scaling both parts by the same factor limits the strength and keeps the hue: (60, 80) has
    // length 100 and becomes (33.6, 44.8). The limited value is what gets remembered, so dragging
    // back takes effect without first undoing the excess.
    if (len > 56) {
      drag.cb *= 56 / len;
      drag.cr *= 56 / len;
    }
    c[0] = drag.y + 1.402f * drag.cr;
    c[1] = drag.y - 0.344136f * drag.cb - 0.714136f * drag.cr;
    c[2] = drag.y + 1.772f * drag.cb;
    changed = true;
  }
  if (ImGui::IsItemHovered()) {
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      // Takes out the colour and keeps the brightness: (20, 0, 0) has luma 5.98, so all three
      // channels are stored as 6. The reset button above zeroes the luma as well.
      const float y = toYcc(c[0], c[1], c[2]).y;
      c[0] = c[1] = c[2] = y;
      changed = true;
    }
    ImGui::SetTooltip("%s", "Drag to push the colour toward a hue (Shift = fine) \xc2\xb7 double-click to reset");
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float ring = u((14 + 104) / 2.0f * 48.5f / 50);
  dl->AddCircle(centre, ring, IM_COL32(255, 255, 255, 18), 64, u(2.2f));
  const Luma l = toYcc(c[0], c[1], c[2]);
  // The ring shows the luma as an arc from the top, clockwise for positive and anticlockwise for
  // negative values. 100 is half a turn, so 50 reaches a quarter turn.
  const float sweep = std::min(std::fabs(l.y) / 100, 1.0f) * 3.14159265f;
  if (sweep > 0.01f) {
    const float start = -3.14159265f / 2;
    dl->PathArcTo(centre, ring, start, l.y > 0 ? start + sweep : start - sweep, 32);
    dl->PathStroke(kit::colour(0xc3c9d1), 0, u(2.2f));
  }
  drawWheelDisc(centre, R);
  float px = l.cb / 56, py = -l.cr / 56;
  const float pl = std::hypot(px, py);
  // Typed channels can have more chroma than a drag allows: (100, -100, 100) has a cb of about 66.
  // The puck then stops at the rim while the channels keep their values.
  if (pl > 1) px /= pl, py /= pl;
  const ImVec2 puck(centre.x + px * 0.84f * R, centre.y + py * 0.84f * R);
  if (std::hypot(px, py) > 0.001f) dl->AddLine(centre, puck, IM_COL32(255, 255, 255, 115));
  dl->AddCircleFilled(puck, u(7), IM_COL32(255, 255, 255, 89));
  dl->AddCircleFilled(puck, u(6), kit::colour(kit::tokens.bg3));
  dl->AddCircleFilled(puck, u(4), kit::colour(0xf4f6f8));
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(148)));
  if (channelFields(memory, label, c, mode, 188)) changed = true;
  if (changed) writeChannelArray(channels, c[0], c[1], c[2]);
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(u(188), u(190)));
  ImGui::PopID();
  return changed;
}

namespace {

// `id` has to be "##" followed by the json key, because scrubRow skips two characters to get the
// key: "##temp" edits "temp".
struct Param {
  const char* id;
  const char* label;
  float minimum, maximum, fallback;
  const char* strip;
};

// Lays the parameters out on one band, or on more rows when they do not fit, and returns the y
// below the band with a gap of 8 included. `params` must not be empty, since the sums use n - 1
// and rows - 1 on unsigned numbers.
float scrubRow(SecCtx& s, json& cc, const std::vector<Param>& params, float W) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float A = W - u(24);
  float sum = 0;
  for (const Param& e : params) sum += scrubParamWidth(e.label);
  const size_t n = params.size();
  // One row needs all the widths plus at least 18 between neighbours. Otherwise half of them,
  // rounded up, go on each row: six become 3 + 3 and four become 2 + 2.
  const size_t perRow = A < sum + u(18) * static_cast<float>(n - 1) ? std::max<size_t>(1, (n + 1) / 2) : n;
  const size_t rows = (n + perRow - 1) / perRow;
  // One row gives 24 + 10 = 34 and two give 48 + 10 + 6 = 64. The 30 between rows further down is
  // this 24 plus 6.
  const float bandH = u(24) * static_cast<float>(rows) + u(10) + u(6) * static_cast<float>(rows - 1);
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + W, p.y + bandH), kit::colour(kit::tokens.panel));
  for (size_t r = 0; r < rows; ++r) {
    const size_t first = r * perRow, last = std::min(n, first + perRow);
    float w = 0;
    for (size_t i = first; i < last; ++i) w += scrubParamWidth(params[i].label);
    const size_t k = last - first;
    // Spare width is shared between the neighbours so that the row reaches both edges; a single
    // parameter has no gap to divide by.
    const float gap = k > 1 ? (A - w) / static_cast<float>(k - 1) : 0;
    float x = p.x + u(12);
    for (size_t i = first; i < last; ++i) {
      const Param& e = params[i];
      ImGui::SetCursorScreenPos(ImVec2(x, p.y + u(5) + u(30) * static_cast<float>(r)));
      if (scrubParam(s.memory.grade, e.id, e.label, cc, e.id + 2, e.minimum, e.maximum, e.fallback, e.strip)) {
        // An edit switches the correction on, so that moving a control has a visible effect; this
        // is done before the change is announced.
        cc["on"] = true;
        s.changed();
      }
      x += scrubParamWidth(e.label) + gap;
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + bandH + u(8)));
  ImGui::Dummy(ImVec2(W, 0));
  return p.y + bandH + u(8);
}

}  // namespace

void loadCard(SecCtx& s, json& presets, float W) {
  // Entry 0 is the heading, so preset n in the list is presets[n - 1] and index 0 means that
  // nothing is chosen. A preset without a usable name still gets an empty entry, which keeps the
  // two lists in step.
  std::vector<std::string> options{"Presets"};
  for (const json& p : presets)
    options.push_back(p.is_object() && p.contains("name") && p["name"].is_string() ? p["name"].get<std::string>() : "");
  // The list may have become shorter since the last frame. The upper limit is size() itself
  // because of the heading.
  s.memory.presetIndex = std::clamp(s.memory.presetIndex, 0, static_cast<int>(presets.size()));
  const float del = chipButtonWidth("Delete", true);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const int before = s.memory.presetIndex;
  if (kit::combo("##load", options, &s.memory.presetIndex, W - del - u(6)) && s.memory.presetIndex != before && s.memory.presetIndex > 0) {
    // Starts from the defaults and lays the saved keys over them, so a key the preset lacks gets
    // its default and not the value of the current look. "on" is set last because the preset may
    // have been saved while switched off.
    json cc = lookGroupDefaults("cc");
    const json& saved = presets[size_t(s.memory.presetIndex - 1)];
    if (saved.is_object() && saved.contains("cc") && saved["cc"].is_object())
      for (const auto& [k, v] : saved["cc"].items()) cc[k] = v;
    cc["on"] = true;
    s.look["cc"] = cc;
    s.changed();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x + W - del, row.y));
  if (chipButton("##del", 9, "Delete", true, false, 28, true) && s.memory.presetIndex > 0) {
    presets.erase(size_t(s.memory.presetIndex - 1));
    // The indices behind the erased entry have moved, so the choice goes back to the heading
    // instead of falling on a neighbour.
    s.memory.presetIndex = 0;
    if (s.ctx.settingsChanged) s.ctx.settingsChanged("settings");
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(28)));
  vspace(8);
  wrappedText("Presets are shared by every input.", W, false, kit::colour(kit::tokens.textFaint));
}

void saveCard(SecCtx& s, json& presets, float W) {
  const float save = chipButtonWidth("Save", true);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  // The name is edited in a copy of 128 bytes with the final zero, and goes back to the memory
  // when the text changes.
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%s", s.memory.presetName.c_str());
  ImGui::SetNextItemWidth(W - save - u(6));
  if (ImGui::InputTextWithHint("##pname", "Preset name", buffer, sizeof buffer)) s.memory.presetName = buffer;
  ImGui::SetCursorScreenPos(ImVec2(row.x + W - save, row.y));
  if (chipButton("##save", 35, "Save", false, false, 28, true)) {
    std::string name = s.memory.presetName;
    // With no name typed, saving overwrites the chosen preset. The index is checked against the
    // size here as well, since this card does the lookup itself.
    if (name.empty() && s.memory.presetIndex > 0 && s.memory.presetIndex <= static_cast<int>(presets.size())) {
      const json& p = presets[size_t(s.memory.presetIndex - 1)];
      if (p.is_object() && p.contains("name") && p["name"].is_string()) name = p["name"].get<std::string>();
    }
    if (!name.empty()) {
      for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].is_object() && presets[i].value("name", json()) == json(name)) {
          // The loop stops right after the erase, as the remaining elements have moved. Saving
          // under an existing name therefore replaces that entry and puts it at the end of the
          // list.
          presets.erase(i);
          break;
        }
      presets.push_back({{"name", name}, {"cc", lookGroup(s.look, "cc")}});
      s.memory.presetName.clear();
      // The new entry is the last one, and with the heading at 0 its index equals the size after
      // the push.
      s.memory.presetIndex = static_cast<int>(presets.size());
      if (s.ctx.settingsChanged) s.ctx.settingsChanged("settings");
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(28)));
  ImGui::Dummy(ImVec2(W, 0));
}

// Draws the section for the current tab, presets, bars or otherwise wheels, and returns the y
// where it ends. Without settings the presets tab takes up no height.
float ccSection(SecCtx& s) {
  json& cc = lookGroup(s.look, "cc");
  if (s.tab == "presets") {
    if (!s.ctx.settings) return s.origin.y;
    json& settings = *s.ctx.settings;
    // Anything but an array is replaced by an empty one, so both cards can loop, index and push
    // without checking the type again.
    if (!settings.contains("ccPresets") || !settings["ccPresets"].is_array()) settings["ccPresets"] = json::array();
    json& presets = settings["ccPresets"];
    return layoutCards(s.origin, s.width,
                       {{"Load a preset", 280, 1, [&](float w) { loadCard(s, presets, w); }, false},
                        {"Save the current correction", 280, 1, [&](float w) { saveCard(s, presets, w); }, false}});
  }
  const bool bars = s.tab == "bars";
  const float W = s.width;
  ImGui::SetCursorScreenPos(s.origin);
  scrubRow(s, cc,
           {{"##temp", "Temp", -100, 100, 0, "temp"},
            {"##tint", "Tint", -100, 100, 0, "tint"},
            {"##contrast", "Contrast", -100, 100, 0, "cont"},
            {"##pivot", "Pivot", 0, 100, 50, "pivot"}},
           W);
  const ImVec2 band = ImGui::GetCursorScreenPos();
  const float bandH = u(bars ? 219 : 208);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(band, ImVec2(band.x + W, band.y + bandH), kit::colour(kit::tokens.panel));
  const float A = W - u(20);
  // The spare width is split into four gaps, three between the controls and half a one at each
  // end. With A at 852 units, S is (852 - 752) / 4 = 25 and the first control starts 12.5 in.
  // Below 4 * 188 + 3 * 14 = 794 the controls keep a gap of 14, start at the left edge and are
  // clipped to the band.
  const float S = std::max((A - u(4 * 188)) / 4, u(14));
  const bool fits = A >= u(4 * 188 + 3 * 14);
  const float x0 = band.x + u(10) + (fits ? S / 2 : 0);
  if (!fits) ImGui::PushClipRect(band, ImVec2(band.x + W, band.y + bandH), true);
  static const char* kKeys[4][2] = {{"lift", "Lift"}, {"gamma", "Gamma"}, {"gain", "Gain"}, {"offset", "Offset"}};
  for (int i = 0; i < 4; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(x0 + static_cast<float>(i) * (u(188) + S), band.y + u(8)));
    // Indexing a missing key adds a null, which readChannel takes as zeros and the first edit
    // turns into an array. The offset wheel gets mode 0 and so has no Y field.
    const bool moved = bars ? colourBars(s.memory.grade, kKeys[i][0], kKeys[i][1], cc[kKeys[i][0]])
                            : colourWheel(s.memory.grade, kKeys[i][0], kKeys[i][1], cc[kKeys[i][0]], i < 3 ? 1 : 0);
    if (moved) {
      cc["on"] = true;
      s.changed();
    }
  }
  if (!fits) ImGui::PopClipRect();
  ImGui::SetCursorScreenPos(ImVec2(band.x, band.y + bandH + u(8)));
  ImGui::Dummy(ImVec2(W, 0));
  // Lum Mix has its neutral value at 100, not 0, so that is where a double-click takes it and
  // where its label stays dim.
  const float end = scrubRow(s, cc,
                             {{"##boost", "Col Boost", -100, 100, 0, "boost"},
                              {"##shad", "Shadows", -100, 100, 0, "shad"},
                              {"##hl", "Highlights", -100, 100, 0, "hl"},
                              {"##sat", "Sat", -100, 100, 0, "sat"},
                              {"##hue", "Hue", -180, 180, 0, "hue"},
                              {"##lmix", "Lum Mix", 0, 100, 100, "lum"}},
                             W);
  // scrubRow adds a gap of 8 below its band for whatever follows; the section ends here, so it is
  // taken off again.
  return end - u(8);
}

}  // namespace tavonel::ui
