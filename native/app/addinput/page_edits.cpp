// Edits of a shown page description, and the small section widgets of the add-input and settings pages.
#include "app/addinput/page_edits.h"

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "app/ui/kit/kit.h"
#include "app/ui/kit/translation.h"

namespace tavonel::addinput {

using nlohmann::json;
namespace kit = ui::kit;

// An object is tested before its members, so an outer block wins over a nested one with the same
// id. An "id" that is not text never matches, but the values of that object are still searched.
// The pointer leads into the tree that was passed in: use it before that part is erased or
// replaced.
json* findBlockById(json& node, const std::string& id) {
  if (node.is_object()) {
    const auto it = node.find("id");
    if (it != node.end() && it->is_string() && it->get_ref<const std::string&>() == id) return &node;
    for (auto& [key, value] : node.items()) {
      if (json* found = findBlockById(value, id)) return found;
    }
  } else if (node.is_array()) {
    for (json& element : node) {
      if (json* found = findBlockById(element, id)) return found;
    }
  }
  return nullptr;
}

void clearZoomSoonMarks(json& node) {
  if (node.is_object()) {
    const auto tab = node.find("tab");
    // The erase comes before the loop over the members, because erasing during the loop could
    // invalidate its iterator. Objects without "soon" are left as they are.
    if (tab != node.end() && tab->is_string() && tab->get_ref<const std::string&>() == "zoom") node.erase("soon");
    for (auto& [key, value] : node.items()) clearZoomSoonMarks(value);
  } else if (node.is_array()) {
    for (json& element : node) clearZoomSoonMarks(element);
  }
}

void setGuestLinkHint(json& node) {
  if (node.is_object()) {
    const auto t = node.find("t");
    // The new text does not itself contain "Show meeting", so a run that was already reworded is
    // not matched again at the next poll.
    if (t != node.end() && t->is_string() && t->get_ref<const std::string&>().find("Show meeting") != std::string::npos) {
      *t = "The guest link is copied when the input is added. Guests go straight into the meeting (no waiting room).";
    }
    for (auto& [key, value] : node.items()) setGuestLinkHint(value);
  } else if (node.is_array()) {
    for (json& element : node) setGuestLinkHint(element);
  }
}

bool zoomTick(json& description, ZoomPoll& poll, double now, const std::function<ZoomShown()>& status, bool* ready,
              std::string* note) {
  // The start value of -100 lets a first call at 0 s through, since 100 is not below 2. After a
  // poll at 10.0, a call at 11.9 returns here with `ready` and `note` untouched, and one at 12.0
  // runs.
  if (now - poll.polledAt < 2.0) return false;
  poll.polledAt = now;
  const ZoomShown z = status ? status() : ZoomShown{};
  if (ready) *ready = z.connected && z.configured;
  if (json* soon = findBlockById(description, "zoomSoon")) (*soon)["hidden"] = true;
  clearZoomSoonMarks(description);
  setGuestLinkHint(description);
  if (json* card = findBlockById(description, "zoomCard"); card && card->contains("children") &&
                                                            (*card)["children"].is_array()) {
    // This must stay ahead of the connect and disconnect steps below. If those blocks are children
    // of the card, showing all children later would undo their hiding.
    for (json& child : (*card)["children"]) {
      if (child.is_object()) child["hidden"] = false;
    }
  }
  if (json* who = findBlockById(description, "zoomWho")) {
    // The first true condition decides: waiting hides the connected text, and an error is shown
    // here only when Zoom is neither configured nor run with an own app. An empty account name
    // becomes "your Zoom account".
    const std::string text = z.configured && z.waiting     ? "Waiting for Zoom…"
                             : z.configured && z.connected ? "Connected as " + (z.who.empty() ? std::string("your Zoom account") : z.who)
                             : z.configured                ? "Not connected"
                             : z.ownApp                    ? "Zoom is not set up on this PC."
                             : z.error.empty()             ? "Zoom is not set up on tavonel.tv yet."
                                                           : z.error;
    (*who)["runs"] = json::array({{{"t", text}}});
  }
  if (json* connect = findBlockById(description, "zoomConnect")) {
    (*connect)["hidden"] = z.connected || !z.configured || z.waiting;
  }
  // Disconnect depends on the connection alone, while connect also needs a configured account that
  // is not waiting. When not configured and not connected, both are hidden.
  if (json* disconnect = findBlockById(description, "zoomDisconnect")) (*disconnect)["hidden"] = !z.connected;
  std::vector<std::string> notes;
  if (z.ownApp && !z.configured) {
    notes.push_back("Development build: put your Zoom app's clientId and clientSecret in zoom.dev.json in the Tavonel folder.");
  }
  if (z.configured && !z.sdkPresent) {
    notes.push_back("Zoom's Meeting SDK was not found: run \"npm install\" in the Tavonel folder (node_modules/@zoom/meetingsdk).");
  }
  // With a configured account the line above says "Not connected" or "Waiting for Zoom…", so the
  // reason goes into the notes instead.
  if (!z.error.empty() && !z.connected && z.configured) notes.push_back(z.error);
  // Used only as a fallback: with any earlier note present, this general text is left out.
  if (z.ownApp && notes.empty()) {
    notes.push_back("Development build: Zoom signs in on this PC with your own Zoom app (TAVONEL_ZOOM_PROVIDER=dev, zoom.dev.json).");
  }
  if (note) {
    // The old text is dropped first, so notes do not pile up from poll to poll. The notes "A" and
    // "B" become "A B", and no notes leave an empty string.
    note->clear();
    for (const std::string& n : notes) *note += (note->empty() ? "" : " ") + n;
  }
  return true;
}

// Draws at the running position and moves `y` down one row, from 100 to 132 at scale 1. The
// selection is only read: the caller acts on the returned click.
bool RadioColumn::radioRow(const char* id, bool selected, const std::string& label) {
  const float s = kit::scale;
  ImFont* f = font ? font : ImGui::GetFont();
  const float px = kit::fontPx(f);
  const std::string t = ui::tr(label);
  const float lw = f->CalcTextSizeA(px, FLT_MAX, 0, t.c_str()).x;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // The clickable area covers the 14-unit circle, the 8-unit gap and the translated label. The
  // text below starts at the matching offset of 22 units, so change these numbers together.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(14 * s + 8 * s + lw, 32 * s));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 c(x + 7 * s, y + 16 * s);
  dl->AddCircle(c, 6.5f * s, kit::colour(selected ? kit::tokens.primary : kit::tokens.line2), 20, 1.5f * s);
  if (selected) dl->AddCircleFilled(c, 3.5f * s, kit::colour(kit::tokens.primary), 16);
  dl->AddText(f, px, ImVec2(x + 22 * s, y + (32 * s - px) / 2), kit::colour(kit::tokens.text), t.c_str());
  y += 32 * s;
  return clicked;
}

void RadioColumn::spacedCapsLabel(const std::string& text) {
  ImFont* f = font ? font : ImGui::GetFont();
  const float px = kit::fontPx(f);
  // The caption is drawn as passed (its callers write it in capitals).
  kit::spacedText(ImGui::GetWindowDrawList(), f, px, ImVec2(x, y), kit::colour(kit::tokens.textDim), text, 0.06f * px);
  // At scale 1 a 12-pixel font moves `y` by 8 + round(16.8) = 25.
  y += 8 * kit::scale + std::round(px * 1.4f);
}

void settingTextField(json* object, ui::PageContext& ctx, const std::string& label, const std::string& member,
                      float width, const std::string& hint, bool* shown) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  // The widget ids "##v" and "##eye" are the same for every field; the member name keeps several
  // fields on one page apart.
  ImGui::PushID(member.c_str());
  ImGui::BeginGroup();
  kit::textAt(F.interRegular12, ImGui::GetCursorScreenPos(), kit::tokens.textDim, ui::tr(label));
  ImGui::Dummy(ImVec2(0, std::round(kit::fontPx(F.interRegular12) * 1.4f)));
  ImGui::Dummy(ImVec2(0, 6 * s));
  std::string value;
  if (object && object->is_object() && object->contains(member) && (*object)[member].is_string()) {
    value = (*object)[member].get<std::string>();
  }
  bool edited = false;
  if (shown) {
    // The field gives up 32 units for the eye button and 8 for the gap: a width of 300 at scale 1
    // leaves 260. The toggle is read before the button changes it, so a click takes effect in the
    // next frame.
    edited = kit::textField("##v", &value, width - (32 + 8) * s, hint.c_str(), !*shown);
    ImGui::SameLine(0, 8 * s);
    if (kit::iconButton("##eye", 13, *shown, "Show / hide")) *shown = !*shown;
  } else {
    edited = kit::textField("##v", &value, width, hint.c_str(), false);
  }
  // The object is written and the change signalled only on an edit. Merely showing a field whose
  // member is missing or not text therefore leaves the settings unchanged.
  if (edited && object && object->is_object()) {
    (*object)[member] = value;
    if (ctx.settingsChanged) ctx.settingsChanged("youtube");
  }
  ImGui::EndGroup();
  ImGui::PopID();
}

void updateSpeechSettings(json& settings, ui::PageContext& ctx, const json& members) {
  // Null is let through because the index below turns it into an object. On any other non-object
  // value that index would throw.
  if (!settings.is_object() && !settings.is_null()) return;
  json& speech = settings["speech"];
  // The defaults replace "speech" only as a whole. An existing object such as {"model": "x"}
  // updated with {"language": "de"} keeps its model and gets no default engine.
  if (!speech.is_object()) speech = {{"engine", "vosk"}, {"model", "base.en"}, {"language", "en"}};
  if (members.is_object()) {
    for (const auto& [name, value] : members.items()) speech[name] = value;
  }
  if (ctx.settingsChanged) ctx.settingsChanged("speech");
}

}  // namespace tavonel::addinput
