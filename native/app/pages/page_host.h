#pragma once
// The page host: every window of the program other than the switcher is a page, a named drawing
// function shown in an operating-system window of its own (window/page_windows.h makes them): a page
// can be moved, sized, minimised and put on another screen like any window, and closed with its close
// button, Escape or the page's own Close. A right click on the page's background gives its menu:
// "Show the tour" (when the page has one) and "Owner's manual  F1".
//
//   add (record)           registers a page; the same id again replaces it in place
//   pageWindow (host, id, behaviour)  the page as registered so far (the catalogue's title, size and
//                          tabs, a description's body) in a window that behaves as its feature says: the
//                          record a feature adds for its page at the start of its install
//   body (id, draw, tabs)  gives a registered page a body of its own (no body padding) and, when given,
//                          its own tabs; false for an unknown id
//   extend (id, extension) adds a feature's part of a described page (its sections, fields, buttons,
//                          foot); several features may extend one page, asked in the order they came
//   extensions (id)        what was added to a page, in that order
//   lookup (id) / pages () the registered records, in registration order
//   open (request)         "id" or "id:tab": opens, or raises and focuses an open page; false for an
//                          unknown id (nothing changes)
//   isOpen (id) / close (id)
//   draw (app, wordmark, w, h)   once a frame between ImGui's new frame and its render: each open page
//                          in its window (a page whose window cannot be made is closed)
//   fitBounds (...)        remembered bounds fitted into a work area (pure)
//   rememberedBounds (settings, id)   a page's bounds as "pageBounds" keeps them, when they are usable
//
// A page first opens where the settings document's "pageBounds" remembers it ([x, y, w, h] of its
// window's client area on the screen, per page id), fitted to the monitor it is on, else centred on the
// main window, each new one a little further right and down; fixed pages always open centred and are
// never remembered. `boundsChanged` tells the program a save is due.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/window/page_windows.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

class LayerPictures;

struct SourceView {
  uint64_t texture = 0;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  int32_t width = 0, height = 0;
  float rect[4] = {0, 0, 0, 0};
  int32_t cellWidth = 0, cellHeight = 0;  // of the engine's atlas cell that holds it; 0: not from the atlas
};

struct PageContext {
  AppState& app;
  int* tab = nullptr;
  std::function<void(const std::string&)> request;
  float width = 0, height = 0;
  bool close = false;
  nlohmann::json* settings = nullptr;
  std::function<void(const std::string&)> settingsChanged;
  std::function<uint64_t(const uint8_t*, int, int)> makeTexture;
  std::function<void(uint64_t)> releaseTexture;
  ImTextureID wordmark = nullptr;
  std::function<SourceView(const std::string&)> sourceView;
  // The pixels (RGBA rows) of a picture the engine sends, for analysis; false when there is none.
  std::function<bool(const std::string&, std::vector<uint8_t>&, int&, int&)> readPicture;
  const LayerPictures* layerPictures = nullptr;  // the pictures that do not come from the engine; unset: none
  float wordmarkWidth = 0, wordmarkHeight = 0;
  std::string title;
};

using PageDraw = std::function<void(PageContext&)>;

struct HtmlPage;

// What a feature adds to a described page (described.h). Every member may be empty; each that answers
// true drew the item or did the action, and the page asks no further extension for it.
//   block        blocks of kind "dynamic", "card" and "summary" and the group of class "dest-layout"
//   section      a "dynamic" block with its "id" that no `block` drew
//   field        any field, drawn at the cursor in `width` pixels
//   settingField the "select", "seg" and "colour" fields of the settings page while it has a settings
//                document (`id` is the field's id)
//   action       a button pressed
//   beforeBody   a step before the body; foot: the strip the description's "foot" reserves
//   headButton   the press of a pane's head button
//   footPrimary  the primary button of an "action-foot" group
//   count        the live number a sidebar item's "count" names ("screen", "window", "camera", "audio",
//                "ndi"); none when the key is not this extension's
struct PageExtension {
  std::function<bool(HtmlPage&, PageContext&, const nlohmann::json& block, float width)> block;
  std::function<bool(HtmlPage&, PageContext&, const std::string& sectionId, float width)> section;
  std::function<bool(HtmlPage&, PageContext&, const nlohmann::json& field, float width)> field;
  std::function<bool(HtmlPage&, PageContext&, const std::string& id, const nlohmann::json& field, float width)>
      settingField;
  std::function<bool(HtmlPage&, PageContext&, const std::string& id)> action;
  std::function<void(HtmlPage&, PageContext&)> beforeBody;
  std::function<void(HtmlPage&, PageContext&, float x, float y, float width, float height)> foot;
  std::function<void(HtmlPage&, PageContext&, const std::string& buttonId)> headButton;
  std::function<void(HtmlPage&, PageContext&)> footPrimary;
  std::function<std::optional<int>(HtmlPage&, PageContext&, const std::string& key)> count;
};

struct PageRecord {
  std::string id;
  std::string title;
  float width = 900, height = 640;  // layout units
  bool fixed = false;
  bool resizable = true;
  bool maximizable = true;
  float minWidth = 420, minHeight = 300;
  bool noPadding = false;
  bool taskbar = true;
  std::vector<std::string> tabs;
  PageDraw draw;
};

// How a page's window may be sized: a window neither resizable nor fixed keeps its default size.
struct WindowBehaviour {
  bool resizable = true;
  bool maximizable = true;
  float minWidth = 420, minHeight = 300;  // layout units
};

struct OpenPage {
  std::string id;
  int tab = 0;
  bool placePending = true;
  bool focusPending = true;
  bool raisePending = false;
  std::string titleOverride;
  float bounds[4] = {-1, -1, -1, -1};
};

using WorkArea = WindowArea;

// Remembered bounds fitted to the work areas: the last area holding the window's horizontal centre and
// the point `grip` pixels below its top edge, else the first; size cut to the area, then moved inside
// it. No areas: the bounds as they are.
WorkArea fitBounds(const WorkArea& bounds, const std::vector<WorkArea>& areas, float grip);
// The bounds "pageBounds" remembers for page `id`: four numbers, finite as the window's floats, with a
// real size; else none.
std::optional<WorkArea> rememberedBounds(const nlohmann::json* settings, const std::string& id);

class PageHost {
 public:
  std::function<void(const std::string&)> request;
  nlohmann::json* settings = nullptr;  // "pageBounds" is read and written inside it
  std::function<void(const std::string&)> settingsChanged;
  std::function<uint64_t(const uint8_t*, int, int)> makeTexture;
  std::function<void(uint64_t)> releaseTexture;
  std::function<SourceView(const std::string&)> sourceView;
  // The pixels (RGBA rows) of a picture the engine sends, for analysis; false when there is none.
  std::function<bool(const std::string&, std::vector<uint8_t>&, int&, int&)> readPicture;
  const LayerPictures* layerPictures = nullptr;
  bool background = false;
  // The pages' windows; none: no page is drawn.
  PageWindows* windows = nullptr;
  bool boundsChanged = false;  // a remembered bounds entry changed since the program last saved

  void add(PageRecord record);
  bool body(std::string_view id, PageDraw draw, std::vector<std::string> tabs = {});
  void extend(const std::string& id, PageExtension extension);
  const std::vector<PageExtension>& extensions(const std::string& id) const;
  const PageRecord* lookup(std::string_view id) const;
  const std::vector<PageRecord>& pages() const { return registered_; }
  bool open(const std::string& request);
  bool isOpen(std::string_view id) const;
  void close(std::string_view id);
  void draw(AppState& app, ImTextureID wordmark, float wordmarkWidth, float wordmarkHeight);
  const std::vector<OpenPage>& openPages() const { return open_; }
  int placedCount() const { return placedCount_; }

 private:
  std::vector<PageRecord> registered_;
  std::map<std::string, std::vector<PageExtension>, std::less<>> extensions_;
  std::vector<OpenPage> open_;
  int placedCount_ = 0;
};

PageRecord pageWindow(const PageHost& host, std::string_view id, WindowBehaviour behaviour);

// Requests made from the pages' menus between frames; the host hands them on at its next draw.
std::vector<std::string>& pendingMenuRequests();

}  // namespace tavonel::ui
