#pragma once
// What the graphics pages and the renderer section exchange about the renderer's views: the picture a
// view last drew (ViewPicture), what a page wants its view to show this frame (EditorViewWish), and the
// hooks through which the section asks for it and hands back its answers (GraphicsPagesLink for the
// editor's "editor" and "thumbs" views, LibraryPageLink for the library's "library" view). A page fills
// its link and gives it to the section (RendererBridge::setGraphicsPages, setLibraryPage).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::renderer {

// A picture copied out of a renderer view for the interface: RGBA, premultiplied, rows width x 4 apart.
struct ViewPicture {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  uint64_t serial = 0;  // goes up with every new picture
  std::string name;
  void release() {
    rgba.clear();
    width = height = 0;
  }
  bool empty() const { return rgba.empty(); }
};

// What the graphics editor page wants of the renderer's "editor" and "thumbs" views this frame (asked
// after the interface is drawn), and where the views' answers go. Set by the editor's feature; without
// it the views rest.
struct EditorViewWish {
  bool shown = false;
  const nlohmann::json* document = nullptr;  // borrowed for the call; copied only when sent
  std::string key;
  int64_t revision = 0;
  bool showOtherOnAir = false;
  bool loop = false;
  double speed = 1.0;
  std::string command;  // one-shot
  bool editorMode = true;
};
struct GraphicsPagesLink {
  std::function<bool()> open;                // the page is open: the view is visible
  std::function<EditorViewWish()> request;   // moves the one-shot command out
  // Live field values for template items: (item id, values), moved out.
  std::function<std::vector<std::pair<std::string, nlohmann::json>>()> takeData;
  // The view's latest picture when it shows the key last sent, else null; valid until the next tick.
  std::function<void(const ViewPicture*)> picture;
  std::function<void(const std::string& name, const std::string& why)> stage;
  std::function<void(const nlohmann::json& geometry)> geometry;
  // Thumbnails: the "thumbs" view stays visible while wanted; its commands, moved out; its sheet (null
  // when none) with the count of sheets it drew; its "tilebg" answers in arrival order.
  std::function<bool()> thumbsWanted;
  std::function<std::vector<nlohmann::json>()> takeThumbs;
  std::function<void(const ViewPicture*, int32_t frame)> sheet;
  std::function<void(int32_t tile, const std::string& answer)> tileAnswer;
  // A changed squeezeback list was posted to the views, the "thumbs" view included.
  std::function<void()> squeezesSent;
};

// The graphics library page's wishes of the renderer's "library" view and where its answers go; the
// document is the previewed entry's sample item, shown as a workspace of that one item.
struct LibraryPageLink {
  std::function<bool()> open;               // the page is open: the view (and the thumbs view) is visible
  std::function<EditorViewWish()> request;  // moves the one-shot command out
  std::function<void(const ViewPicture*)> picture;  // as the editor's
  std::function<void(const std::string& name, const std::string& why)> stage;
};

}  // namespace tavonel::renderer
