#pragma once
// The highlights page: the sessions of "highlights.json" newest first, one card each with its marks,
// where the operator sets how much goes before and after a mark and its shape, saves it as a clip,
// follows or cancels the save, and removes marks (two clicks within 3 s). The page never cuts media:
// it asks the frame through the page requests "thumb:", "save:" and "cancel:" and shows what comes
// back in the application state (thumbnails, the save's progress) and in the document (the clip path).
//
//   drawHighlights (page, ctx)   the page, once a frame, into the current window
//   highlightCountText (n)       "1 highlight", "n highlights"
//
// Everything here runs on the interface thread inside the frame.
#include <cstdint>
#include <map>
#include <string>

#include "app/highlights/page/document.h"

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::highlights {

struct HighlightThumb {
  uint64_t texture = 0;
  int width = 0, height = 0;
  bool requested = false;
};

struct HighlightsPage {
  HighlightDocument doc;
  std::map<std::string, HighlightThumb> thumbs;  // by thumbnail key, for the whole run
  std::string armedKey;                          // the one "Remove" armed for a second click
  double armedUntil = 0;
};

std::string highlightCountText(size_t marks);
void drawHighlights(HighlightsPage& page, ui::PageContext& ctx);

}  // namespace tavonel::highlights
