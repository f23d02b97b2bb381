// Giving graphics GFX slots, showing an input as a silent picture-in-picture overlay on a slot, and
// the graphic a squeezeback plays in.
#include "app/session/app_state.h"
#include "app/session/session_doc.h"
#include "app/shell/json_read.h"

namespace tavonel {
namespace {

using nlohmann::json;

bool hasGraphicsArray(const json& setup) {
  return setup.is_object() && setup.contains("graphics") && setup["graphics"].is_array();
}

// The slot goes to the graphic with this id: another plain graphic there loses its slot, another
// input overlay there is removed (an overlay without a slot has no use).
void freeSlotFor(AppState& st, const std::string& graphicId, int32_t slot) {
  // Rebuilds the whole array instead of erasing in place, so the elements are moved out and every
  // pointer or reference a caller holds to a graphic is dead afterwards. Callers must copy what
  // they still need before calling.
  json kept = json::array();
  for (json& g : st.setup["graphics"]) {
    // A graphic with no slot or a null one reads as 0, which matches no slot since slots start at
    // 1. The owner of graphicId is spared, so it may already carry the slot number when this runs.
    if (g.is_object() && jsonStr(g, "id") != graphicId && jsonInt(g, "slot", 0) == slot) {
      if (!jsonStr(g, "overlayOf").empty()) continue;
      g["slot"] = nullptr;
    }
    kept.push_back(std::move(g));
  }
  st.setup["graphics"] = std::move(kept);
  st.rebuildGraphics();
}

// Flips the on-air state of a 1-based slot: slot 3 is gfxSlots[2]. The range is the caller's duty,
// and the rebuild comes first so that the state is read from slots that match the document.
void toggleSlot(AppState& st, int32_t slot) {
  st.rebuildGraphics();
  st.setGraphicOn(slot - 1, !st.gfxSlots[static_cast<size_t>(slot - 1)].onAir);
}

}  // namespace

// Gives a graphic a slot, or toggles that slot when the graphic already has it. The text returned
// is the message for a new assignment; "" means either that nothing was done or that the slot was
// toggled.
std::string AppState::setGraphicSlot(const std::string& graphicId, int32_t slot) {
  if (graphicId.empty() || slot < 1 || slot > 21 || !hasGraphicsArray(setup)) return "";
  json* found = nullptr;
  // The search runs to the end, so of several graphics with the same id the last one is taken.
  for (json& g : setup["graphics"])
    if (g.is_object() && jsonStr(g, "id") == graphicId) found = &g;
  if (!found) return "";
  if (jsonInt(*found, "slot", 0) == slot) {
    toggleSlot(*this, slot);
    return "";
  }
  (*found)["slot"] = slot;
  // The name is copied now because found points into the array that freeSlotFor replaces.
  std::string name = jsonStr(*found, "name");
  if (name.empty()) name = "Graphic";
  freeSlotFor(*this, graphicId, slot);
  std::string message = "\"" + name + "\" \u2192 GFX slot " + std::to_string(slot);
  // Slot 3 adds " (F3)"; slots 13 to 21 get no key in the message.
  if (slot <= 12) message += " (F" + std::to_string(slot) + ")";
  return message;
}

// Moves the input's overlay to the slot, or builds one, and puts it on air at once, unlike
// setGraphicSlot, which only assigns. Asking again for the slot it already has toggles it and
// returns "".
std::string AppState::putInputOnGfxSlot(int32_t inputIndex, int32_t slot) {
  if (inputIndex < 0 || static_cast<size_t>(inputIndex) >= inputs.size() || slot < 1 || slot > 10) return "";
  const Input& in = inputs[static_cast<size_t>(inputIndex)];
  if (!in.hasSource || in.mediaMissing) return "";
  if (!setup.is_object()) setup = json::object();
  if (!hasGraphicsArray(setup)) setup["graphics"] = json::array();

  // An overlay is recognised by its overlayOf member, so an input that already has one gets it
  // moved, not a second one.
  json* overlay = nullptr;
  for (json& g : setup["graphics"])
    if (g.is_object() && jsonStr(g, "overlayOf") == in.id) overlay = &g;
  if (overlay && jsonInt(*overlay, "slot", 0) == slot) {
    toggleSlot(*this, slot);
    return "";
  }
  std::string overlayId;
  if (overlay) {
    (*overlay)["slot"] = slot;
    overlayId = jsonStr(*overlay, "id");
  } else {
    // Two ids are drawn: this one for the graphic, which freeSlotFor must spare, and another for
    // its single layer.
    overlayId = newGraphicId();
    json layer = {{"id", newGraphicId()}, {"type", "pip"},    {"dx", 0},          {"dy", 0},
                  {"scale", 1},           {"animMs", 450},    {"name", in.name},  {"inputId", in.id},
                  {"corner", "br"},       {"size", 100},      {"border", false},  {"accent", "#ffffff"},
                  {"anim", "fade"},       {"silent", true}};
    setup["graphics"].push_back({{"id", overlayId},
                                 {"type", "workspace"},
                                 {"name", in.name},
                                 {"slot", slot},
                                 {"duration", 0},
                                 {"anim", "fade"},
                                 {"animMs", 450},
                                 {"dx", 0},
                                 {"dy", 0},
                                 {"scale", 1},
                                 {"layers", json::array({layer})},
                                 {"overlayOf", in.id},
                                 {"silent", true}});
  }
  const std::string name = in.name;
  // Must come before going on air: it clears the slot's former holder and rebuilds the graphics,
  // so the index below means the new overlay.
  freeSlotFor(*this, overlayId, slot);
  setGraphicOn(slot - 1, true);
  return "\"" + name + "\" \u2192 GFX slot " + std::to_string(slot) + " (silent overlay)";
}

std::string AppState::takeInputOffGfx(int32_t inputIndex) {
  if (inputIndex < 0 || static_cast<size_t>(inputIndex) >= inputs.size() || !hasGraphicsArray(setup)) return "";
  const Input& in = inputs[static_cast<size_t>(inputIndex)];
  const json* overlay = nullptr;
  for (const json& g : setup["graphics"])
    if (g.is_object() && jsonStr(g, "overlayOf") == in.id) overlay = &g;
  if (!overlay) return "";
  // The slot is read before the loop below moves the graphics away, after which overlay no longer
  // points at a valid element.
  const int32_t s = jsonInt(*overlay, "slot", 0);
  // Takes the slot off air while its number is still known. An overlay without a slot gives 0 and
  // skips this.
  if (s > 0 && gfxSlots.size() >= static_cast<size_t>(s)) gfxSlots[static_cast<size_t>(s - 1)].onAir = false;
  json kept = json::array();
  for (json& g : setup["graphics"]) {
    if (g.is_object() && jsonStr(g, "overlayOf") == in.id) continue;
    kept.push_back(std::move(g));
  }
  setup["graphics"] = std::move(kept);
  rebuildGraphics();
  return "\"" + in.name + "\" taken off GFX slot " + std::to_string(s);
}

// Finds or creates: a second call with the same sqId returns the id of the first graphic and sets
// existed, leaving its name and slot alone.
std::string AppState::squeezebackGraphic(const std::string& sqId, const std::string& name, bool* existed) {
  if (existed) *existed = false;
  if (sqId.empty()) return "";
  if (!setup.is_object()) setup = json::object();
  if (!hasGraphicsArray(setup)) setup["graphics"] = json::array();
  json& graphics = setup["graphics"];
  for (const json& g : graphics) {
    if (g.is_object() && squeezeIdOf(g) == sqId) {
      if (existed) *existed = true;
      return jsonStr(g, "id");
    }
  }
  // Takes the lowest free slot: with 1, 2 and 4 in use it becomes 3. When all 21 are taken it
  // stays null and the graphic is still created, without a slot.
  json slot = nullptr;
  for (int32_t n = 1; n <= 21 && slot.is_null(); ++n) {
    bool used = false;
    for (const json& g : graphics) {
      if (!g.is_object() || !g.contains("slot")) continue;
      const json& v = g["slot"];
      // Only whole numbers occupy a slot; null or text in the member does not, and get is reached
      // only for a type it can convert.
      if ((v.is_number_integer() || v.is_number_unsigned()) && v.get<int64_t>() == n) used = true;
    }
    if (!used) slot = n;
  }
  const std::string title = "Squeezeback \u00b7 " + (name.empty() ? std::string("Squeezeback") : name);
  const std::string id = newGraphicId();
  json layer = {{"id", newGraphicId()}, {"type", "squeeze"}, {"dx", 0},       {"dy", 0},
                {"scale", 1},           {"animMs", 450},     {"slot", nullptr}, {"name", title},
                {"sqId", sqId},         {"anim", "none"},    {"duration", 0}};
  graphics.push_back({{"id", id},
                      {"type", "workspace"},
                      {"name", title},
                      {"slot", slot},
                      {"duration", 0},
                      {"anim", "none"},
                      {"animMs", 450},
                      {"dx", 0},
                      {"dy", 0},
                      {"scale", 1},
                      {"layers", json::array({layer})}});
  rebuildGraphics();
  return id;
}

}  // namespace tavonel
