#pragma once
// What the graphics pages and the renderer section exchange about the renderer's views: the picture a
// view last drew (ViewPicture), what a page wants its view to show this frame (EditorViewWish), and the
// hooks through which the section asks for it and hands back its answers (GraphicsPagesLink for the
// editor's "editor" and "thumbs" views, LibraryPageLink for the library's "library" view). A page fills
// its link and gives it to the section (RendererBridge::setGraphicsPages, setLibraryPage).
#include <cstdint>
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
// The editor page's side of its views, which the section asks once a tick. `open` and `request` are the
// page's to answer; the answers it leaves unheard do nothing.
class GraphicsPagesLink {
 public:
  virtual ~GraphicsPagesLink() = default;
  virtual bool open() = 0;                // the page is open: the view is visible
  virtual EditorViewWish request() = 0;   // moves the one-shot command out
  // Live field values for template items: (item id, values), moved out.
  virtual std::vector<std::pair<std::string, nlohmann::json>> takeData() { return {}; }
  // The view's latest picture when it shows the key last sent, else null; valid until the next tick.
  virtual void picture(const ViewPicture*) {}
  virtual void stage(const std::string& /*name*/, const std::string& /*why*/) {}
  virtual void geometry(const nlohmann::json&) {}
  // Thumbnails: the "thumbs" view stays visible while wanted; its commands, moved out; its sheet (null
  // when none) with the count of sheets it drew; its "tilebg" answers in arrival order.
  virtual bool thumbsWanted() { return false; }
  virtual std::vector<nlohmann::json> takeThumbs() { return {}; }
  virtual void sheet(const ViewPicture*, int32_t /*frame*/) {}
  virtual void tileAnswer(int32_t /*tile*/, const std::string& /*answer*/) {}
  // A changed squeezeback list was posted to the views, the "thumbs" view included.
  virtual void squeezesSent() {}
};

// The graphics library page's wishes of the renderer's "library" view and where its answers go; the
// document is the previewed entry's sample item, shown as a workspace of that one item.
class LibraryPageLink {
 public:
  virtual ~LibraryPageLink() = default;
  virtual bool open() = 0;               // the page is open: the view (and the thumbs view) is visible
  virtual EditorViewWish request() = 0;  // moves the one-shot command out
  virtual void picture(const ViewPicture*) {}  // as the editor's
  virtual void stage(const std::string& /*name*/, const std::string& /*why*/) {}
};

}  // namespace tavonel::renderer
