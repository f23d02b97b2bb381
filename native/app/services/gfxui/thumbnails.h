#pragma once
// Thumbnails of workspaces and library entries from the renderer's shared "thumbs" sheet: one 1920 x
// 1080 picture of 6 x 6 cells of 320 x 180. Each wanted thumbnail (a key chosen by its caller) owns a
// cell, the lowest free one, else the least recently wanted one not drawn this frame; a "thumb" command
// tells the renderer what to draw into it, sent again when the key's signature changes (at most every
// 0.3 s); the cell is drawn once the sheet has moved on two frames and 0.1 s since.
//
// The cells and what was asked of them are a ThumbnailSheet: the graphics editor's feature feeds the
// program's one from the renderer, and whoever draws thumbnails draws from it.
//
//   drawThumbnailCell (key, signature, item, kind, min, max, editor)   true when it drew the cell
//   setThumbnailSheet (texture, frame, blend)   every frame before the interface draws; a new texture
//                                        forgets every cell
//   setThumbnailResult (slot, answer)    the renderer's "tilebg" answer; "retry" asks again, 40 in a row
//   takeThumbnailRequests ()             the queued commands, moved out, for the "thumbs" view
//   thumbnailAnswer (key)                the background the renderer chose for the key's cell
//   drawGraphicCardThumbnail (graphic, min, max)   a main-window graphic card's picture ("card:" + id,
//                                        signed by a hash of the graphic); false: the card paints its own
//   thumbnailsWantedRecently ()          a card waited for its picture in the last 1.5 s: the "thumbs"
//                                        view keeps drawing while the graphics pages are closed
//   bumpSqueezeGeneration ()             a new squeezeback list reached the renderer: cards of graphics
//                                        that show squeezebacks are drawn again
//
// Interface thread only.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

namespace tavonel::ui {

inline constexpr int kThumbCells = 36;
inline constexpr int kThumbMaxRetries = 40;

struct ThumbnailSheet {
  struct Entry {
    int slot = -1;
    std::string signature;
    double requestedAt = 0;
    double wantedAt = 0;
    int32_t sheetFrameAtRequest = 0;
    bool ready = false;
    std::string answer;
    int retries = 0;
  };
  uint64_t sheet = 0;
  int32_t sheetFrame = 0;
  ImDrawCallback blend = nullptr;
  std::array<std::string, kThumbCells> slotKeys;
  std::map<std::string, Entry> entries;
  std::vector<nlohmann::json> requests;
  double cardWantedAt = -100;
  int32_t squeezeGeneration = 0;
};

bool drawThumbnailCell(ThumbnailSheet& sheet, const std::string& key, const std::string& signature,
                       const nlohmann::json& item, const std::string& kind, ImVec2 min, ImVec2 max, bool editor);
void setThumbnailSheet(ThumbnailSheet& sheet, uint64_t texture, int32_t frame, ImDrawCallback blend = nullptr);
void setThumbnailResult(ThumbnailSheet& sheet, int32_t slot, const std::string& answer);
std::vector<nlohmann::json> takeThumbnailRequests(ThumbnailSheet& sheet);
std::string thumbnailAnswer(const ThumbnailSheet& sheet, const std::string& key);
bool drawGraphicCardThumbnail(ThumbnailSheet& sheet, const nlohmann::json& graphic, ImVec2 min, ImVec2 max);
bool thumbnailsWantedRecently(const ThumbnailSheet& sheet);
void bumpSqueezeGeneration(ThumbnailSheet& sheet);
// The card's signature: the FNV-1a hash of the graphic's compact text, with "/" and the squeezeback
// generation when that text holds the word "squeeze" in quotes.
std::string graphicCardSignature(const ThumbnailSheet& sheet, const nlohmann::json& graphic);
// The key owning each cell (empty: free), for the tests and the log.
std::vector<std::string> thumbnailSlotKeys(const ThumbnailSheet& sheet);

}  // namespace tavonel::ui
