// The one-step session operations: lookups, adding and removing inputs, the graphics list with its
// on-air state and the advert-break hold, the mixer objects the mixer pages edit, and the switcher's
// small helpers.
#include <algorithm>
#include <set>

#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/session/media_refs.h"
#include "app/session/session_defaults.h"
#include "app/session/session_doc.h"
#include "app/shell/json_read.h"

namespace tavonel {
namespace {

using nlohmann::json;

// Slots are numbered 1 to 21 in the document and in `slot`, but sit at 0 to 20 in `gfxSlots`.
constexpr int32_t kSlots = 21;

// The GFX slot a JSON value names: an integer 1..21 (a real number or a boolean is no slot), else 0.
int32_t integerSlot(const json& value) {
  // The range is tested at full width before narrowing: 4294967297 would become 1 if cast to 32
  // bits first, but is rejected here and gives 0.
  if (!value.is_number_integer() && !value.is_number_unsigned()) return 0;
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    return v >= 1 && v <= kSlots ? static_cast<int32_t>(v) : 0;
  }
  const auto v = value.get<int64_t>();
  return v >= 1 && v <= kSlots ? static_cast<int32_t>(v) : 0;
}

std::string fileNameOf(const std::string& path) {
  // Both separators count, whatever the platform. A path that ends in one gives an empty name.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The file name without its extension; ".", ".." and names whose only dot leads them stay whole.
std::string fileStemOf(const std::string& path) {
  const std::string name = fileNameOf(path);
  if (name == "." || name == "..") return name;
  // The last dot decides: "intro.final.mp4" gives "intro.final", while ".mp4" stays ".mp4".
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Callers index the document by key afterwards, which throws on a value such as a number or a
// text. An existing object is left as it is.
void ensureObject(json& setup) {
  if (!setup.is_object()) setup = defaultSessionJson();
}

}  // namespace

// --- lookups -----------------------------------------------------------------------------------

int32_t AppState::findInput(const std::string& id) const {
  // An empty id matches nothing, which keeps records out of reach whose id applySessionInputs has
  // cleared after moving them.
  if (id.empty()) return -1;
  for (size_t i = 0; i < inputs.size(); ++i)
    if (inputs[i].id == id) return static_cast<int32_t>(i);
  return -1;
}

// The pointer leads into `inputs`, so adding or removing an input can make it invalid.
Input* AppState::inputById(const std::string& id) {
  const int32_t i = findInput(id);
  return i < 0 ? nullptr : &inputs[static_cast<size_t>(i)];
}

const Input* AppState::inputById(const std::string& id) const {
  const int32_t i = findInput(id);
  return i < 0 ? nullptr : &inputs[static_cast<size_t>(i)];
}

bool AppState::isGraphicOnAir(const std::string& graphicId) const {
  return std::any_of(gfxSlots.begin(), gfxSlots.end(),
                     [&](const GfxSlotItem& item) { return item.graphicId == graphicId && item.onAir; });
}

int32_t AppState::gfxSlotOf(const std::string& graphicId) const {
  // Reads the document, not `gfxSlots`. The first graphic with the id decides, and 0 means that it
  // has no usable slot.
  if (!setup.is_object() || !setup.contains("graphics") || !setup["graphics"].is_array()) return 0;
  for (const json& g : setup["graphics"]) {
    if (!g.is_object() || jsonStr(g, "id") != graphicId) continue;
    return g.contains("slot") ? integerSlot(g["slot"]) : 0;
  }
  return 0;
}

void AppState::addToActiveTab(const std::string& key) {
  // A key already in the tab is not added twice, and the change flag is raised only when something
  // was added. If no tab has the active id, nothing happens.
  for (InputTab& tab : inputTabs) {
    if (tab.id != activeTab) continue;
    if (std::find(tab.items.begin(), tab.items.end(), key) != tab.items.end()) continue;
    tab.items.push_back(key);
    inputTabsChanged = true;
  }
}

// --- adding and removing inputs ----------------------------------------------------------------

Input* AppState::addInput(json description) {
  if (!description.is_object()) description = json::object();
  const size_t index = inputs.size();
  // The id and number are set before readInput sees the description, and replace any that the
  // caller put in. The number counts from 1. The returned pointer holds until `inputs` next
  // changes.
  description["id"] = newInputId();
  description["num"] = static_cast<int32_t>(index + 1);
  inputs.push_back(readInput(description, static_cast<int>(index), builders));
  addToActiveTab("i:" + inputs.back().id);
  return &inputs.back();
}

Input* AppState::addFileInput(const std::string& path) {
  return addInput({{"kind", "url"}, {"file", true}, {"name", fileNameOf(path)}, {"url", path}, {"loop", true}});
}

Input* AppState::addLayersInput() {
  return addInput({{"kind", "layers"}, {"name", "Layers"}, {"layers", json::array()}});
}

Input* AppState::addPlaylistInput(const std::string& playlistId, const std::string& name) {
  return addInput({{"kind", "playlist"}, {"name", name}, {"playlistId", playlistId}});
}

Input* AppState::addMediaFile(const std::string& path) {
  // Without a classifier the kind is "none", so the function returns null and adds nothing, as it
  // does for a file that is neither image, video nor audio.
  const std::string kind = builders.classifyMediaFile ? builders.classifyMediaFile(path) : "none";
  const std::string stem = fileStemOf(path);
  if (kind == "image") return addInput({{"kind", "image"}, {"name", stem}, {"path", path}});
  if (kind != "video" && kind != "audio") return nullptr;
  Input* in = addFileInput(path);
  // addFileInput names the input with its extension. The stem goes into both the record and
  // `settings`, because toSessionJson writes the inputs from `settings`.
  in->name = stem;
  in->settings["name"] = stem;
  return in;
}

void AppState::removeInput(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= inputs.size()) return;
  // The document is taken while the input is still in the list, so `index` means the same input in
  // both. Program and Preview are then read back from the edited document, with -1 where it has
  // none.
  json d = toSessionJson();
  removeInputFromSetup(d, index);
  inputs.erase(inputs.begin() + index);
  for (size_t i = 0; i < inputs.size(); ++i) inputs[i].num = static_cast<int32_t>(i + 1);
  programIndex = jsonInt(d, "programIndex", -1);
  previewIndex = jsonInt(d, "previewIndex", -1);
  // Removing the T-bar's target cancels the move; removing an input before it shifts the target,
  // so with target 3 and input 1 removed it becomes 2.
  if (tbarTarget == index) {
    tbarTarget = -1;
    tbarPosition = 0;
  } else if (tbarTarget > index) {
    --tbarTarget;
  }
  // Must come before rebuildGraphics, which reads the graphics from `setup`.
  setup = std::move(d);
  rebuildGraphics();
}

// --- the graphics list -------------------------------------------------------------------------

void AppState::rebuildGraphics() {
  // The on-air state is remembered by graphic id, not by slot, so a graphic moved from slot 4 to
  // slot 7 stays on air.
  std::set<std::string> wasOnAir;
  for (const auto& item : gfxSlots)
    if (item.onAir && !item.graphicId.empty()) wasOnAir.insert(item.graphicId);
  gfxSlots.assign(kSlots, GfxSlotItem{});
  for (int32_t n = 0; n < kSlots; ++n) gfxSlots[static_cast<size_t>(n)].slot = n + 1;
  if (!setup.is_object() || !setup.contains("graphics") || !setup["graphics"].is_array()) return;
  for (const json& g : setup["graphics"]) {
    if (!g.is_object() || !g.contains("slot")) continue;
    const int32_t slot = integerSlot(g["slot"]);
    if (slot == 0) continue;
    // If two graphics name the same slot, the later one in the document takes it.
    GfxSlotItem& item = gfxSlots[static_cast<size_t>(slot - 1)];
    item.name = jsonStr(g, "name");
    item.graphicId = jsonStr(g, "id");
    item.overlayOf = jsonStr(g, "overlayOf");
    item.onAir = !item.graphicId.empty() && wasOnAir.count(item.graphicId) > 0;
  }
}

void AppState::setGraphicOn(int32_t slotIndex, bool on) {
  if (slotIndex < 0 || static_cast<size_t>(slotIndex) >= gfxSlots.size()) return;
  GfxSlotItem& item = gfxSlots[static_cast<size_t>(slotIndex)];
  // An empty name marks a free slot, which cannot go on air.
  if (item.name.empty()) return;
  // While graphics are held, a request changes the list of what comes on after the break, not the
  // air itself.
  if (graphicsHeld && !item.graphicId.empty()) {
    const auto held = std::find(heldGraphics.begin(), heldGraphics.end(), item.graphicId);
    // A graphic in the held list is off the air, so toggleGraphic asks for it to go on once more.
    // That second request lands in the other branch and takes it out of the list, which lets one
    // button switch both ways.
    if (on && held == heldGraphics.end()) {
      heldGraphics.push_back(item.graphicId);
      postNotice(notices, Notice{"gfx-held", 0, "\"" + item.name + "\" comes on after the break",
                                 "Graphics and overlays stay off while an advert or ident plays.", 4.0f, -1, ""});
    } else if (held != heldGraphics.end()) {
      heldGraphics.erase(held);
      postNotice(notices, Notice{"gfx-held", 0, "\"" + item.name + "\" will stay off after the break", "", 3.0f, -1, ""});
    }
    item.onAir = false;
    return;
  }
  item.onAir = on;
}

void AppState::restoreGraphicsAfterBreak(const std::vector<int32_t>& onAirPositions) {
  // The hold ends first; otherwise setGraphicOn below would put the graphics back in the held list
  // instead of on air.
  graphicsHeld = false;
  std::vector<std::string> ids = std::move(heldGraphics);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  heldGraphics.clear();
  // The positions are indexes into `gfxSlots`, counted from 0. They are turned into ids and join
  // those asked for during the break; positions out of range or without a graphic are skipped.
  for (int32_t p : onAirPositions) {
    if (p < 0 || static_cast<size_t>(p) >= gfxSlots.size()) continue;
    if (!gfxSlots[static_cast<size_t>(p)].graphicId.empty()) ids.push_back(gfxSlots[static_cast<size_t>(p)].graphicId);
  }
  for (size_t i = 0; i < gfxSlots.size(); ++i) {
    if (std::find(ids.begin(), ids.end(), gfxSlots[i].graphicId) != ids.end() && !gfxSlots[i].graphicId.empty())
      setGraphicOn(static_cast<int32_t>(i), true);
  }
}

void AppState::removeGraphic(const std::string& graphicId) {
  if (!setup.is_object() || !setup.contains("graphics") || !setup["graphics"].is_array()) return;
  json kept = json::array();
  for (json& g : setup["graphics"]) {
    // Entries that are not objects are kept, and every graphic with this id goes.
    if (g.is_object() && jsonStr(g, "id") == graphicId) continue;
    kept.push_back(std::move(g));
  }
  setup["graphics"] = std::move(kept);
  if (previewGfx == graphicId) previewGfx.clear();
  // Taken off air before the rebuild, which would otherwise remember the id as on air.
  for (auto& item : gfxSlots)
    if (item.graphicId == graphicId) item.onAir = false;
  rebuildGraphics();
}

std::string AppState::toggleGraphic(const std::string& graphicId) {
  // A graphic without a slot gets the first free one before it is switched. The returned text is a
  // message for the user: that of setGraphicSlot, or the one for a full list, in which case
  // nothing is switched. It is empty when the graphic already had a slot.
  int32_t s = gfxSlotOf(graphicId);
  std::string message;
  if (s == 0) {
    for (const auto& item : gfxSlots) {
      if (item.name.empty()) {
        s = item.slot;
        break;
      }
    }
    if (s == 0) return "Every GFX slot is taken: give this graphic a slot first (the numbers beside its card)";
    message = setGraphicSlot(graphicId, s);
  }
  const bool on = !isGraphicOnAir(graphicId);
  // `s` counts from 1, setGraphicOn takes an index from 0.
  setGraphicOn(s - 1, on);
  return message;
}

std::vector<std::string> AppState::onAirOverlaySources() const {
  std::vector<std::string> ids;
  for (const auto& item : gfxSlots) {
    // An overlay counts while its slot is on air and the input it names exists, has a source and
    // is not missing its media.
    if (!item.onAir || item.overlayOf.empty()) continue;
    const int32_t i = findInput(item.overlayOf);
    if (i < 0) continue;
    const Input& in = inputs[static_cast<size_t>(i)];
    if (in.hasSource && !in.mediaMissing) ids.push_back(in.sourceId);
  }
  return ids;
}

// --- mixer objects -----------------------------------------------------------------------------

json& AppState::ensureMixerChannel(const Input& input) {
  // The returned reference leads into `setup`: adding another channel or replacing the document
  // makes it invalid, so use it at once.
  ensureObject(setup);
  if (!setup.contains("mixer") || !setup["mixer"].is_object()) setup["mixer"] = json::object();
  json& m = setup["mixer"];
  if (!m.contains("channels") || !m["channels"].is_array()) m["channels"] = json::array();
  json& channels = m["channels"];
  for (json& ch : channels) {
    if (channelKindOf(ch).followsInput && jsonStr(ch, "inputUid") == input.id) return ch;
  }
  channels.push_back({{"id", "a" + input.id}, {"kind", kInputChannel}, {"name", input.name}, {"inputUid", input.id},
                      {"buses", json::array()}});
  return channels.back();
}

json& AppState::ensureMixerBuses() {
  ensureObject(setup);
  if (!setup.contains("mixer") || !setup["mixer"].is_object()) setup["mixer"] = json::object();
  json& m = setup["mixer"];
  if (!m.contains("buses") || !m["buses"].is_array()) m["buses"] = json::array();
  json& buses = m["buses"];
  // Buses already there keep their values and place, and missing ones are appended: a list holding
  // just "C" becomes C, A, B, D. Find a bus by its id, not by its position. The "pos" of 0.3 is
  // level 0.7.
  for (const char* letter : {"A", "B", "C", "D"}) {
    const bool present = std::any_of(buses.begin(), buses.end(),
                                     [&](const json& b) { return b.is_object() && jsonStr(b, "id") == letter; });
    if (!present) buses.push_back({{"id", letter}, {"pos", 0.3}, {"mute", false}, {"gain", 1}});
  }
  return buses;
}

// --- switcher ----------------------------------------------------------------------------------

int32_t AppState::currentStingerSlot() const {
  // Gives an index from 0: "Stinger 3" gives 2 if that slot has a file. A slot without a file
  // gives -1, as does any other transition.
  for (int n = 1; n <= 8; ++n) {
    if (fx == "Stinger " + std::to_string(n))
      return stingers[static_cast<size_t>(n - 1)].file.empty() ? -1 : n - 1;
  }
  return -1;
}

void AppState::swapProgramPreview() {
  // An invalid Preview leaves both as they are, so Program is not swapped to an input that does
  // not exist.
  if (previewIndex < 0 || static_cast<size_t>(previewIndex) >= inputs.size()) return;
  std::swap(programIndex, previewIndex);
}

void AppState::finishTbar(bool completed) {
  // Both are copied before the T-bar is reset, since the target is needed afterwards. A move that
  // was not completed ends here with Program and Preview unchanged.
  const int32_t target = tbarTarget;
  const int32_t chosenPreview = previewIndex;
  tbarTarget = -1;
  tbarPosition = 0;
  if (!completed || target < 0) return;
  const int32_t oldProgram = programIndex;
  programIndex = target;
  // With Program 0 and Preview 2 as the target, the result is Program 2 and Preview 0. If Preview
  // was set to 3 during the move, that choice stands and the old Program goes to neither.
  previewIndex = chosenPreview != target ? chosenPreview : oldProgram;
}

}  // namespace tavonel
