/*
 * Draws the popup that edits one owner's plug-in chain, and the small buttons in its rows. Rows
 * come from the "plugins" array, and each slot's key links it to the engine's side: the same key
 * is looked up among the open slots and the failures, and is queued when the editor is wanted.
 * Opening the popup asks for a scan, whose catalogue feeds the dropdown that appends slots.
 * Bypass, remove and add write to the array at once and are reported through the return value, so
 * the caller must act on it in the same frame.
 */
#include "app/mixer/plugin_slots.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/mixer/drawing.h"
#include "app/services/mixer_strips/mixer_strips.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using namespace mixer_strips;

namespace {

using namespace mixer_drawing;

// Button texts are Inter Regular 12 drawn at 11 units.
float buttonTextWidth(const std::string& text) {
  ImFont* f = units::font(kit::fonts().interRegular12);
  return f->CalcTextSizeA(u(11), FLT_MAX, 0, text.c_str()).x;
}

constexpr int kIconCross = 20;

}  // namespace

// Digits are taken from the low end and inserted at the front: 36 gives "0", then "1", so owner
// "a" gets "a-10". The do-while makes zero yield "0" rather than nothing, and a negative time
// counts as zero.
std::string pluginSlotKey(const std::string& ownerId, int64_t ms) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  uint64_t v = ms < 0 ? 0 : static_cast<uint64_t>(ms);
  do {
    out.insert(out.begin(), digits[v % 36]);
    v /= 36;
  } while (v);
  return ownerId + "-" + out;
}

// Accepts any json: a non-object owner, a missing or non-array "plugins" and an empty chain all
// give false, and entries that are not objects are passed over.
bool hasActivePlugins(const json& owner) {
  if (!owner.is_object()) return false;
  auto p = owner.find("plugins");
  if (p == owner.end() || !p->is_array()) return false;
  // A "bypass" that is not a boolean counts as not bypassed: the slot still runs in the engine.
  return std::any_of(p->begin(), p->end(), [](const json& s) { return s.is_object() && !jsonBool(s, "bypass", false); });
}

// With a null or empty text the button is 26 units wide and shows the icon; otherwise it fits the
// translated text plus 16 units and ignores the icon. Returns true in the frame the click
// completes.
bool slotButton(const char* id, const char* text, bool active, int icon) {
  const std::string t = text ? tr(text) : std::string();
  const float w = t.empty() ? u(26) : buttonTextWidth(t) + u(16);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // This item takes the mouse and the layout space, while the looks are painted by hand over it.
  // Callers test IsItemHovered right after the call to attach their tooltips.
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(w, u(22)));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + w, p.y + u(22));
  dl->AddRectFilled(p, q, kit::colour(tokens.raise), u(4));
  dl->AddRect(p, q, kit::colour(active ? tokens.primary : 0x3a475a), u(4));
  const uint32_t col = active ? tokens.primary : hovered ? tokens.text : tokens.textDim;
  if (t.empty()) {
    kit::drawIcon(icon, ImVec2((p.x + q.x) / 2, (p.y + q.y) / 2), u(12), col);
  } else {
    ImFont* f = units::font(kit::fonts().interRegular12);
    const float tw = buttonTextWidth(t);
    dl->AddText(f, u(11), ImVec2(std::floor(p.x + (w - tw) / 2), std::floor(p.y + (u(22) - u(11)) / 2)), kit::colour(col),
                t.c_str());
  }
  return pressed;
}

bool pluginSlotPopup(AppState& app, const char* popupId, json& owner, const std::string& ownerId,
                     const std::string& title, bool isBus) {
  ImGui::SetNextWindowSize(ImVec2(u(300), 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(10), u(10)));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, u(10));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(u(4), u(6)));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, kit::colourVec(tokens.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, kit::colourVec(0x3a475a));
  const bool open = ImGui::BeginPopup(popupId);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);  // the item spacing stays for the popup's rows
  if (!open) {
    ImGui::PopStyleVar();
    return false;
  }
  bool changed = false;
  // Raised in every frame the popup is open, and not touched here while it is closed.
  app.pluginScanWanted = true;
  // Brings the owner into shape before `plugins` is bound to the array inside it. This does not
  // count as a change, so merely opening the popup returns false.
  if (!owner.is_object()) owner = json::object();
  if (!owner.contains("plugins") || !owner["plugins"].is_array()) owner["plugins"] = json::array();
  json& plugins = owner["plugins"];

  ImGui::PushFont(units::font(kit::fonts().interSemiBold12));
  ImGui::TextUnformatted((tr("Plugins \xc2\xb7 ") + title).c_str());
  ImGui::PopFont();
  const float W = ImGui::GetContentRegionAvail().x;
  // Width left for the name: the row less both text buttons, the 26-unit cross and three gaps of
  // 4. In a 300-unit popup with 10 units of padding that is 280 - 16 - 16 - 26 - 12 = 210 units,
  // less the widths of the two texts.
  const float N = W - (buttonTextWidth(tr("Off")) + u(16)) - (buttonTextWidth(tr("Edit")) + u(16)) - u(26) - u(12);

  // Removal waits until the loop is over, because erasing inside it would shift the later slots
  // and leave `slot` referring to the wrong element.
  int remove = -1;
  for (size_t i = 0; i < plugins.size(); ++i) {
    json& slot = plugins[i];
    // The index still counts skipped entries, so the ImGui id and `remove` always mean positions
    // in the real array.
    if (!slot.is_object()) continue;  // kept in the array, not listed
    ImGui::PushID(static_cast<int>(i));
    const std::string key = jsonStr(slot, "slot");
    // An open slot shows its plain name; otherwise a recorded failure reads as not loaded, and a
    // key found in neither place reads as still loading.
    const bool isOpen = app.openPluginSlots.count(key) > 0;
    auto failure = app.pluginFailures.find(key);
    const bool failed = failure != app.pluginFailures.end();
    std::string name = jsonStringOr(slot, "name", "Plugin");
    if (!isOpen) name += failed ? tr(" (not loaded)") : tr(" (loading\xe2\x80\xa6)");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(std::max(N, 1.0f), u(22)));
    if (ImGui::IsItemHovered()) {
      std::string tip = jsonStr(slot, "name") + "\n" + jsonStr(slot, "path");
      if (failed) tip += "\n" + failure->second;
      // Names and paths are passed through "%s" so that a percent sign in them is not taken as a
      // format.
      ImGui::SetTooltip("%s", tip.c_str());
    }
    ImFont* nf = units::font(kit::fonts().interSemiBold12);
    ImGui::GetWindowDrawList()->AddText(nf, nf->FontSize, ImVec2(at.x, std::floor(at.y + (u(22) - nf->FontSize) / 2)),
                                        kit::colour(isOpen ? tokens.text : tokens.textDim),
                                        fitText(nf, name, N).c_str());
    ImGui::SameLine(0, u(4));
    // The button is drawn for every slot, but a click on one that is not open queues nothing.
    if (slotButton("##edit", "Edit", false, 0) && isOpen) app.pluginEditorRequests.push_back(key);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Open the plugin's editor").c_str());
    ImGui::SameLine(0, u(4));
    const bool bypassed = jsonBool(slot, "bypass", false);
    // The label shows the present state, not what a click will do. A "bypass" that is not a
    // boolean reads as On, and the first click replaces it with true.
    if (slotButton("##byp", bypassed ? "Off" : "On", !bypassed, 0)) {
      slot["bypass"] = !bypassed;
      changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Bypass").c_str());
    ImGui::SameLine(0, u(4));
    if (slotButton("##rm", nullptr, false, kIconCross)) remove = static_cast<int>(i);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Remove").c_str());
    ImGui::PopID();
  }
  if (remove >= 0) {
    plugins.erase(static_cast<size_t>(remove));
    changed = true;
  }

  std::vector<std::string> choices;
  // Row 0 is a prompt or status text rather than a plug-in, so the catalogue is offset by one:
  // choice 3 is catalogue entry 2.
  choices.push_back(!app.pluginScanDone            ? tr("Looking for plugins\xe2\x80\xa6")
                    : app.pluginCatalogue.empty() ? tr("No CLAP plugins found")
                                                  : tr("Add a plugin\xe2\x80\xa6"));
  for (const PluginInfo& p : app.pluginCatalogue)
    choices.push_back(p.vendor.empty() ? p.name : p.name + " \xe2\x80\x94 " + p.vendor);
  // Starts at 0 in each frame, so the dropdown returns to its prompt after an add.
  int chosen = 0;
  if (kit::combo("##add", choices, &chosen, W) && chosen > 0 &&
      static_cast<size_t>(chosen) <= app.pluginCatalogue.size()) {
    const PluginInfo& p = app.pluginCatalogue[static_cast<size_t>(chosen - 1)];
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    // The time is read once and the bump is added to it, so the tries run ms, ms + 1, ms + 2 until
    // a key is free in this owner's chain.
    std::string key = pluginSlotKey(ownerId, ms);
    // Two adds within one millisecond would share a key; the key names the slot in the engine.
    for (int64_t bump = 1; std::any_of(plugins.begin(), plugins.end(), [&](const json& s) { return jsonStr(s, "slot") == key; });
         ++bump)
      key = pluginSlotKey(ownerId, ms + bump);
    // The list of pairs becomes one json object at the end of the chain. Its row first appears in
    // the next frame, since the rows are already drawn.
    plugins.push_back({{"slot", key}, {"path", p.path}, {"id", p.id}, {"name", p.name}, {"state", nullptr},
                       {"bypass", false}});
    changed = true;
  }

  ImGui::PushFont(units::font(kit::fonts().interRegular12));
  ImGui::PushStyleColor(ImGuiCol_Text, kit::colourVec(tokens.textFaint));
  // The only use of isBus: it selects this note and has no effect on the editing.
  ImGui::TextWrapped("%s", tr(isBus ? "Plugins run in the native engine on the bus before its fader and add 32 ms of "
                                      "delay. Install CLAP plugins in ~/.clap, /usr/lib/clap or a folder named in "
                                      "CLAP_PATH."
                                    : "Plugins run in the native engine after this channel's FX and add 32 ms of "
                                      "delay. Install CLAP plugins in ~/.clap, /usr/lib/clap or a folder named in "
                                      "CLAP_PATH.")
                              .c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::EndPopup();
  ImGui::PopStyleVar();
  return changed;
}

}  // namespace tavonel::ui
