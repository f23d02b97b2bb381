// The add-input page's sound sources: microphones, devices opened in exclusive mode (one row per
// channel pair of a multi-channel card) and the computer's own sound. A picked row becomes a mixer
// channel, never a switcher input.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/addinput/add_input.h"
#include "app/session/app_state.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/translation.h"
#include "app/ui/kit/units.h"

namespace tavonel::addinput {

namespace kit = ui::kit;

// Rows keep the order of the devices, and the pairs of one card stand together. Each row carries
// the device's id and a pair index counted from 0, which is what the pick hands on; the name is
// for display.
std::vector<ExclusiveRow> exclusiveRows(const std::vector<AudioDeviceRecord>& devices) {
  std::vector<ExclusiveRow> rows;
  for (const AudioDeviceRecord& d : devices) {
    // Rounds up to whole pairs: 1 and 2 channels give 1, 8 give 4. A negative count is treated as
    // 0.
    const int32_t pairs = (std::max(d.channels, 0) + 1) / 2;
    if (pairs < 2) {
      // Mono, stereo and cards without a known count get a single row, with no channel range in
      // its name.
      rows.push_back({d.name, "Exclusive mode", d.id, 0});
      continue;
    }
    for (int32_t j = 0; j < pairs; ++j) {
      // Labels count channels from 1 while pairs count from 0: pair 1 starts at channel 3 and
      // reads "3-4".
      const int32_t a = 2 * j + 1;
      const std::string range = std::to_string(a) + "-" + std::to_string(a + 1);
      rows.push_back({d.name + " · " + range, "Channels " + range + ", exclusive", d.id, j});
    }
  }
  return rows;
}

// Draws one row at the cursor and returns true on the frame it is clicked. A disabledReason dims
// the row, becomes its tooltip and swallows the click. Callers drawing several rows need an ID
// scope around each, since the button inside has the same label every time.
bool audioSourceRow(const std::string& name, const std::string& subtitle, int icon, float width,
                    const char* disabledReason) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float H = 52 * s;
  // ImGui does not accept a button of zero width, hence the minimum of 1.
  const bool clicked = ImGui::InvisibleButton("##audioitem", ImVec2(std::max(width, 1.0f), H));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && disabledReason) ImGui::SetTooltip("%s", ui::tr(disabledReason).c_str());
  const bool lit = hovered && !disabledReason;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 e(o.x + width, o.y + H);
  dl->AddRectFilled(o, e, lit ? kit::colour(kit::tokens.primary, 0.06f) : kit::colour(kit::tokens.panel2));
  dl->AddRect(o, e, kit::colour(lit ? kit::tokens.primary : kit::tokens.line), 0, 0, s);
  const float alpha = disabledReason ? 0.5f : 1.0f;
  // The icon box: 34 units with 9 above and below.
  const ImVec2 b0(o.x + 9 * s, o.y + 9 * s), b1(b0.x + 34 * s, b0.y + 34 * s);
  dl->AddRectFilled(b0, b1, kit::colour(kit::tokens.bg3, alpha));
  kit::drawIcon(icon, ImVec2((b0.x + b1.x) / 2, (b0.y + b1.y) / 2), 17 * s, kit::tokens.textDim, alpha);
  // The pill: "+ Add", 28 units high, 10 units in from the right.
  const std::string add = ui::tr("Add");
  // Padding, icon, gap, text, padding. The word is translated, so the pill grows with it: a text
  // 24 wide at scale 1 gives 61.
  const float pw = 10 * s + 12 * s + 5 * s + kit::units::textWidth(F.interMedium12, add) + 10 * s;
  const ImVec2 p0(e.x - 10 * s - pw, o.y + (H - 28 * s) / 2), p1(e.x - 10 * s, p0.y + 28 * s);
  if (lit) dl->AddRectFilled(p0, p1, kit::colour(kit::tokens.primary), 14 * s);
  else dl->AddRect(p0, p1, kit::colour(kit::tokens.line2, alpha), 14 * s, 0, s);
  const uint32_t ink = lit ? 0xffffff : kit::tokens.text;
  kit::drawIcon(1, ImVec2(p0.x + 10 * s + 6 * s, (p0.y + p1.y) / 2), 12 * s, ink, alpha);
  kit::textAt(F.interMedium12, ImVec2(p0.x + 10 * s + 12 * s + 5 * s, (p0.y + p1.y) / 2 - kit::fontPx(F.interMedium12) / 2),
              ink, add, alpha);
  // Name over subtitle, both shortened to the room between the icon box and the pill.
  const float tx = b1.x + 12 * s;
  // At scale 1 a row 400 wide with a pill of 61 has its text start at 55 and the pill at 329,
  // leaving 329 - 12 - 55 = 262. The minimum keeps a very narrow row from asking for a negative
  // width.
  const float room = std::max(p0.x - 12 * s - tx, 10 * s);
  // Gives elideText a measuring function for one font; the pointer is captured by value, so the
  // inner function outlives this call.
  const auto measure = [](ImFont* f) { return [f](const std::string& t) { return kit::units::textWidth(f, t); }; };
  const float nh = kit::fontPx(F.interSemiBold13), sh = kit::fontPx(F.interRegular11);
  const float ty = o.y + (H - (nh + 3 * s + sh)) / 2;
  kit::textAt(F.interSemiBold13, ImVec2(tx, ty), kit::tokens.text, elideText(name, room, measure(F.interSemiBold13)), alpha);
  kit::textAt(F.interRegular11, ImVec2(tx, ty + nh + 3 * s), kit::tokens.textFaint,
              elideText(ui::tr(subtitle), room, measure(F.interRegular11)), alpha);
  return clicked && !disabledReason;
}

namespace {

// Rows 8 units apart from where the section starts; the section then reserves what it drew.
struct RowStack {
  // Taken when the object is made, so a RowStack has to be declared after whatever stands above
  // the rows is drawn.
  ImVec2 origin = ImGui::GetCursorScreenPos();
  float width;
  int rows = 0;
  explicit RowStack(float w) : width(w) {}
  // Every row of a section needs its own scope number, or ImGui would treat two rows as the same
  // button.
  bool row(int scope, const std::string& name, const std::string& subtitle, int icon) {
    // The step of 60 is the row's 52 plus the gap of 8; the increment comes after use, so the
    // first row sits at the origin.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + rows++ * 60 * kit::scale));
    ImGui::PushID(scope);
    const bool picked = audioSourceRow(name, subtitle, icon, width, nullptr);
    ImGui::PopID();
    return picked;
  }
  // Runs when the section returns. Three rows reserve 3 * 60 - 8 = 172 units, as no gap follows
  // the last; with no rows that sum would be negative, so it leaves early.
  ~RowStack() {
    if (rows == 0) return;
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, (rows * 60 - 8) * kit::scale));
  }
};

}  // namespace

// Draws the section named by id and returns true, also when it has only an empty message to show;
// false means the id is none of these three.
bool soundSourceSection(AddInputPage& state, PageContext& ctx, const std::string& id, float width) {
  if (id == "audioList") {
    if (state.microphones.empty()) {
      emptyState(state.scan ? "Looking for them…" : "No microphones found. Plug one in, then click Refresh.", 40,
                 width);
      return true;
    }
    RowStack rows(width);
    for (size_t i = 0; i < state.microphones.size(); ++i) {
      // The scope is the position and not the name, so two microphones with the same name stay
      // separate buttons.
      if (rows.row(static_cast<int>(i), state.microphones[i], "Input device", 40)) {
        addAudioSource(ctx, "device", state.microphones[i], 0, "");
      }
    }
    return true;
  }
  if (id == "exclusiveList") {
    // The frame loop asks the engine for its device lists while this flag is set in a frame.
    ctx.app.deviceListsWanted = true;
    // Built anew from the device list on each draw, so the rows follow the list as devices come
    // and go.
    const std::vector<ExclusiveRow> list = exclusiveRows(ctx.app.captureDevices);
    if (list.empty()) {
      emptyState(ctx.app.deviceListsReceived ? "No devices, or the native engine is not installed."
                                             : "Looking for audio devices…",
                 40, width);
      return true;
    }
    RowStack rows(width);
    for (size_t i = 0; i < list.size(); ++i) {
      // Starting at 1000 keeps these scopes clear of the microphone rows, which count up from 0.
      if (rows.row(1000 + static_cast<int>(i), list[i].name, list[i].subtitle, 40)) {
        // Device and pair select the source. The row's name goes along with its channel range, so
        // two pairs of one card can be told apart.
        addAudioSource(ctx, "exclusive", list[i].device, list[i].pair, list[i].name);
      }
    }
    return true;
  }
  if (id == "audioSystem") {
    RowStack rows(width);
    if (rows.row(0, "Desktop Audio", "Everything your PC plays — music, browser, games", 6)) {
      addAudioSource(ctx, "desktop", "", 0, "");
    }
    return true;
  }
  return false;
}

}  // namespace tavonel::addinput
