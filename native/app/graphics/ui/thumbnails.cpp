/*
 * Draws small pictures of graphics out of one shared texture, a sheet of 6 by 6 cells. Callers
 * pass a key and a signature each frame they want a picture; a changed signature queues a request,
 * which takeThumbnailRequests hands out. The sheet comes back through setThumbnailSheet and the
 * answer for a cell through setThumbnailResult. Until a cell is ready the draw functions return
 * false and the caller has to paint something else. The state is one static object without a lock,
 * so calls must not overlap.
 */
#include "app/graphics/ui/thumbnails.h"

#include <array>
#include <map>
#include <utility>

namespace tavonel::ui {

using nlohmann::json;

namespace {

// A slot of -1 means the key owns no cell. An empty signature forces a new request at the next
// draw.
struct ThumbEntry {
  int slot = -1;
  std::string signature;
  double requestedAt = 0;
  double wantedAt = 0;
  int32_t sheetFrameAtRequest = 0;
  bool ready = false;
  std::string answer;
  int retries = 0;
};

struct Thumbnails {
  uint64_t sheet = 0;
  int32_t sheetFrame = 0;
  ImDrawCallback blend = nullptr;
  std::array<std::string, kThumbCells> slotKeys;
  std::map<std::string, ThumbEntry> entries;
  std::vector<json> requests;
  double cardWantedAt = -100;
  int32_t squeezeGeneration = 0;
};

Thumbnails& thumbs() {
  static Thumbnails t;
  return t;
}

// The cell for a key that has none: the lowest free one, else the one wanted least recently (and not
// in this frame); -1 when every cell was wanted this frame.
int chooseCell(Thumbnails& t, double now) {
  for (int i = 0; i < kThumbCells; ++i)
    if (t.slotKeys[size_t(i)].empty()) return i;
  int best = -1;
  double bestAt = 0;
  for (int i = 0; i < kThumbCells; ++i) {
    const auto it = t.entries.find(t.slotKeys[size_t(i)]);
    // A cell whose key has no entry gets -1, older than any real time, so it is reused first.
    const double at = it == t.entries.end() ? -1 : it->second.wantedAt;
    if (at >= now) continue;
    if (best < 0 || at < bestAt) best = i, bestAt = at;
  }
  return best;
}

}  // namespace

bool drawThumbnailCell(const std::string& key, const std::string& signature, const json& item, const std::string& kind,
                       ImVec2 min, ImVec2 max, bool editor) {
  Thumbnails& t = thumbs();
  if (!t.sheet) return false;
  const double now = ImGui::GetTime();
  ThumbEntry& e = t.entries[key];
  e.wantedAt = now;
  // Each key is requested at most every 0.3 seconds. Meanwhile a key that keeps its cell goes on
  // showing the old picture, because ready stays set.
  if (e.signature != signature && now - e.requestedAt > 0.3) {
    if (e.slot < 0) {
      const int cell = chooseCell(t, now);
      if (cell < 0) return false;
      const std::string owner = t.slotKeys[size_t(cell)];
      // The previous owner must forget the cell, or it would draw another key's picture.
      if (!owner.empty()) {
        const auto it = t.entries.find(owner);
        if (it != t.entries.end()) {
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
    t.requests.push_back({{"type", "thumb"}, {"tile", e.slot}, {"kind", kind}, {"item", item}, {"editor", editor}});
    e.signature = signature;
    e.requestedAt = now;
    e.sheetFrameAtRequest = t.sheetFrame;
  }
  if (!e.ready) {
    // The cell is trusted two sheet frames and 0.1 seconds after the request: asked for at frame
    // 40, it shows from frame 42 at the earliest.
    if (e.slot < 0 || t.sheetFrame < e.sheetFrameAtRequest + 2 || now - e.requestedAt <= 0.1) return false;
    e.ready = true;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Cells run row by row: slot 8 is column 2, row 1, so its corner lies at 2/6 and 1/6 of the
  // texture.
  const float col = float(e.slot % 6), row = float(e.slot / 6);
  const ImVec2 uv0(col / 6.0f, row / 6.0f), uv1(uv0.x + 1.0f / 6.0f, uv0.y + 1.0f / 6.0f);
  if (t.blend) dl->AddCallback(t.blend, nullptr);
  dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t.sheet)), min, max, uv0, uv1, IM_COL32_WHITE);
  if (t.blend) dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  return true;
}

void setThumbnailSheet(uint64_t texture, int32_t frame, ImDrawCallback blend) {
  Thumbnails& t = thumbs();
  // Another texture holds none of the old pictures, so every key has to ask again.
  if (texture != t.sheet) {
    t.entries.clear();
    for (std::string& k : t.slotKeys) k.clear();
  }
  t.sheetFrame = frame;
  t.sheet = texture;
  t.blend = blend;
}

void setThumbnailResult(int32_t slot, const std::string& answer) {
  Thumbnails& t = thumbs();
  if (slot < 0 || slot >= kThumbCells) return;
  const auto it = t.entries.find(t.slotKeys[size_t(slot)]);
  if (t.slotKeys[size_t(slot)].empty() || it == t.entries.end()) return;
  ThumbEntry& e = it->second;
  if (answer == "retry") {
    // Past the limit the signature stays, so no further request follows until it changes.
    if (e.retries++ >= kThumbMaxRetries) return;
    e.signature.clear();
    return;
  }
  e.retries = 0;
  e.answer = answer;
}

std::vector<json> takeThumbnailRequests() {
  std::vector<json> out = std::move(thumbs().requests);
  // A moved-from vector has no guaranteed content, hence the explicit clear.
  thumbs().requests.clear();
  return out;
}

std::string thumbnailAnswer(const std::string& key) {
  const auto it = thumbs().entries.find(key);
  return it == thumbs().entries.end() ? std::string() : it->second.answer;
}

std::string graphicCardSignature(const json& graphic) {
  // With the replace handler, invalid UTF-8 in a text does not make dump throw.
  const std::string text = graphic.dump(-1, ' ', false, json::error_handler_t::replace);
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  std::string signature = std::to_string(h);
  // Only graphics that mention "squeeze" get a new signature after bumpSqueezeGeneration.
  if (text.find("\"squeeze\"") != std::string::npos) signature += "/" + std::to_string(thumbs().squeezeGeneration);
  return signature;
}

bool drawGraphicCardThumbnail(const json& graphic, ImVec2 min, ImVec2 max) {
  const auto id = graphic.is_object() ? graphic.find("id") : graphic.end();
  if (!graphic.is_object() || id == graphic.end() || !id->is_string() || id->get<std::string>().empty()) return false;
  const std::string signature = graphicCardSignature(graphic);
  const std::string key = "card:" + id->get<std::string>();
  Thumbnails& t = thumbs();
  const auto e = t.entries.find(key);
  // Checked before drawThumbnailCell, which changes the entry. While a card is pending the time is
  // renewed, and thumbnailsWantedRecently holds for 1.5 seconds after.
  if (e == t.entries.end() || e->second.signature != signature || !e->second.ready) t.cardWantedAt = ImGui::GetTime();
  return drawThumbnailCell(key, signature, graphic, "card", min, max, false);
}

bool thumbnailsWantedRecently() { return ImGui::GetTime() - thumbs().cardWantedAt < 1.5; }

void bumpSqueezeGeneration() { ++thumbs().squeezeGeneration; }

std::vector<std::string> thumbnailSlotKeys() {
  return {thumbs().slotKeys.begin(), thumbs().slotKeys.end()};
}

}  // namespace tavonel::ui
