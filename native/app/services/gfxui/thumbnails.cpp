/*
 * Hands the cells of the renderer's sheet to keys and draws them. drawThumbnailCell finds or takes
 * a cell, queues a command and, once the renderer has had time to draw, adds the image; the queue
 * leaves through takeThumbnailRequests and answers come back by cell number through
 * setThumbnailResult. slotKeys names a cell's owner and the owner's entry holds the slot, so the
 * two must change together. Nothing is drawn or asked for while the sheet's texture is 0.
 */
#include "app/services/gfxui/gfxui.h"

#include <array>
#include <map>
#include <utility>

namespace tavonel::ui {

using nlohmann::json;

namespace {

// The cell for a key that has none: the lowest free one, else the one wanted least recently (and not
// in this frame); -1 when every cell was wanted this frame.
int chooseCell(ThumbnailSheet& t, double now) {
  for (int i = 0; i < kThumbCells; ++i)
    if (t.slotKeys[size_t(i)].empty()) return i;
  int best = -1;
  double bestAt = 0;
  for (int i = 0; i < kThumbCells; ++i) {
    const auto it = t.entries.find(t.slotKeys[size_t(i)]);
    const double at = it == t.entries.end() ? -1 : it->second.wantedAt;
    // Keys drawn earlier in this frame carry the same time as now, so their cells are not taken
    // from under them. An owner without an entry counts as -1 and goes first.
    if (at >= now) continue;
    if (best < 0 || at < bestAt) best = i, bestAt = at;
  }
  return best;
}

}  // namespace

bool drawThumbnailCell(ThumbnailSheet& t, const std::string& key, const std::string& signature, const json& item,
                       const std::string& kind, ImVec2 min, ImVec2 max, bool editor) {
  if (!t.sheet) return false;
  const double now = ImGui::GetTime();
  ThumbnailSheet::Entry& e = t.entries[key];
  e.wantedAt = now;
  if (e.signature != signature && now - e.requestedAt > 0.3) {
    if (e.slot < 0) {
      const int cell = chooseCell(t, now);
      // The signature is not stored here, so the key tries again the next time it is drawn.
      if (cell < 0) return false;
      const std::string owner = t.slotKeys[size_t(cell)];
      if (!owner.empty()) {
        const auto it = t.entries.find(owner);
        if (it != t.entries.end()) {
          // The old owner loses its cell and its signature; when it is next wanted, the empty
          // signature makes it ask again.
          it->second.slot = -1;
          it->second.ready = false;
          it->second.signature.clear();
          it->second.answer.clear();
        }
      }
      t.slotKeys[size_t(cell)] = key;
      e.slot = cell;
      e.ready = false;
    }
    // A key that already had a cell stays ready, so its old picture is shown until the renderer
    // has painted the new one.
    t.requests.push_back({{"type", "thumb"}, {"tile", e.slot}, {"kind", kind}, {"item", item}, {"editor", editor}});
    e.signature = signature;
    e.requestedAt = now;
    e.sheetFrameAtRequest = t.sheetFrame;
  }
  if (!e.ready) {
    // A command sent at sheet frame 10 shows from frame 12 at the earliest; before that the cell
    // may still hold another key's picture.
    if (e.slot < 0 || t.sheetFrame < e.sheetFrameAtRequest + 2 || now - e.requestedAt <= 0.1) return false;
    e.ready = true;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Slot 8 is column 2, row 1, so its picture starts at u = 2/6, v = 1/6.
  const float col = float(e.slot % 6), row = float(e.slot / 6);
  const ImVec2 uv0(col / 6.0f, row / 6.0f), uv1(uv0.x + 1.0f / 6.0f, uv0.y + 1.0f / 6.0f);
  if (t.blend) dl->AddCallback(t.blend, nullptr);
  dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t.sheet)), min, max, uv0, uv1, IM_COL32_WHITE);
  if (t.blend) dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  return true;
}

void setThumbnailSheet(ThumbnailSheet& t, uint64_t texture, int32_t frame, ImDrawCallback blend) {
  if (texture != t.sheet) {
    // Entries and owners are cleared together, or a key would go on drawing a cell of the new
    // texture that nobody has painted.
    t.entries.clear();
    for (std::string& k : t.slotKeys) k.clear();
  }
  t.sheetFrame = frame;
  t.sheet = texture;
  t.blend = blend;
}

void setThumbnailResult(ThumbnailSheet& t, int32_t slot, const std::string& answer) {
  if (slot < 0 || slot >= kThumbCells) return;
  const auto it = t.entries.find(t.slotKeys[size_t(slot)]);
  if (t.slotKeys[size_t(slot)].empty() || it == t.entries.end()) return;
  ThumbnailSheet::Entry& e = it->second;
  if (answer == "retry") {
    if (e.retries++ >= kThumbMaxRetries) return;
    // Without a signature the next draw of this key sends the command again, still held to the 0.3
    // s spacing. Past the limit the signature stays, which ends the asking until it changes.
    e.signature.clear();
    return;
  }
  e.retries = 0;
  e.answer = answer;
}

std::vector<json> takeThumbnailRequests(ThumbnailSheet& t) {
  std::vector<json> out = std::move(t.requests);
  t.requests.clear();
  return out;
}

std::string thumbnailAnswer(const ThumbnailSheet& t, const std::string& key) {
  const auto it = t.entries.find(key);
  return it == t.entries.end() ? std::string() : it->second.answer;
}

std::string graphicCardSignature(const ThumbnailSheet& t, const json& graphic) {
  // Invalid UTF-8 is replaced instead of throwing, so a graphic with broken text still gets a
  // signature.
  const std::string text = graphic.dump(-1, ' ', false, json::error_handler_t::replace);
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  std::string signature = std::to_string(h);
  if (text.find("\"squeeze\"") != std::string::npos) signature += "/" + std::to_string(t.squeezeGeneration);
  return signature;
}

bool drawGraphicCardThumbnail(ThumbnailSheet& t, const json& graphic, ImVec2 min, ImVec2 max) {
  const auto id = graphic.is_object() ? graphic.find("id") : graphic.end();
  if (!graphic.is_object() || id == graphic.end() || !id->is_string() || id->get<std::string>().empty()) return false;
  const std::string signature = graphicCardSignature(t, graphic);
  const std::string key = "card:" + id->get<std::string>();
  const auto e = t.entries.find(key);
  // Looked at before the draw call updates the entry, and stamped just while the picture is
  // missing or out of date; thumbnailsWantedRecently therefore lapses once the cards are up to
  // date.
  if (e == t.entries.end() || e->second.signature != signature || !e->second.ready) t.cardWantedAt = ImGui::GetTime();
  return drawThumbnailCell(t, key, signature, graphic, "card", min, max, false);
}

bool thumbnailsWantedRecently(const ThumbnailSheet& t) { return ImGui::GetTime() - t.cardWantedAt < 1.5; }

void bumpSqueezeGeneration(ThumbnailSheet& t) { ++t.squeezeGeneration; }

std::vector<std::string> thumbnailSlotKeys(const ThumbnailSheet& t) {
  return {t.slotKeys.begin(), t.slotKeys.end()};
}

}  // namespace tavonel::ui
