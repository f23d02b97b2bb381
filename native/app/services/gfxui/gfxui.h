#pragma once
// The graphics pages' widgets and painters, as the pages, the main window and the other services use
// them:
//
//   page widgets        lineHeight, textWidth, drawCapsLabel, ellipsize, the buttons, toggles, sliders,
//                       fields and the properties panel's sections              (page_widgets.h)
//   text box, colour    the properties look's text entry and colour field      (text_box.h, colour_field.h)
//   pictures            logos and images of items as textures, and picking them (pictures.h)
//   item painter        an item's sketch and box on the stage, a whole graphic  (item_painter.h)
//   thumbnails          the renderer's thumbnail sheet and its cells           (thumbnails.h)
//   full-screen stage   the stage window, letterboxing and the safe-area guides (fullscreen_stage.h)
//
// How one item kind or template part is painted stays inside (item_parts.h, stage_paint.h).
//
// The service's other headers are its inside: they include this one, and no other folder does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/models/graphics/document.h"
#include "app/models/graphics/on_air_data.h"
#include "app/models/graphics/vocabulary.h"
#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/ui/kit/units.h"

// The colour field of the graphics pages: eight fixed swatches and a custom-colour button that opens
// ImGui's colour picker in a popup. It edits a colour kept as text and always writes "#rrggbb" in
// lower-case hex (an alpha in the text is shown as opaque and dropped when the picker writes).
//
//   colourSwatches                      the eight swatch texts, in row order
//   colourField (id, colour)            true when the text changed this call; 268 x 32 units
//   pickerColourText (r, g, b)          "#%02x%02x%02x" of each channel x 255 + 0.5, truncated
//
// Interface thread only, inside an ImGui frame.
namespace tavonel::ui {

inline constexpr std::array<const char*, 8> colourSwatches = {"#14b8a6", "#2563eb", "#7c3aed", "#e11d48",
                                                               "#f59e0b", "#16a34a", "#0b0d10", "#ffffff"};

bool colourField(const char* id, std::string* colour);
std::string pickerColourText(float r, float g, float b);

}  // namespace tavonel::ui

// The full-screen stage of the graphics pages: one stage, letterboxed to 16:9 on black, on a window of
// its own when the running program gives one (a borderless window on the main window's display, sharing
// the interface's GL context and fonts), else over the main window.
//
//   StageWindow::begin (name, background)   makes or keeps the window, and starts a frame of its own
//                                        interface (that context current): false when there is none
//   StageWindow::end ()                  ends that frame and makes the interface's context current again
//   StageWindow::takeGoneFromOutside ()  true once after its window was destroyed or taken away from
//                                        outside: the stage is then left, as when the operator leaves it
//   drawFullscreenStage (window, name, open, painter, guides)   the stage, on `window` (null: over the
//                                        main window); `open` turns false when the operator leaves it
//   drawStageGuides (list, min, max)     the title-safe and action-safe boxes of a stage, dashed
//   stageBackgroundMode ()               TAVONEL_BACKGROUND begins "1": the stage never takes the focus
//   letterbox (place min, max)           the 16:9 stage centred in a place
//
// Interface thread only.
namespace tavonel::ui {

class StageWindow {
 public:
  virtual ~StageWindow() = default;
  virtual bool begin(const std::string& name, bool background) = 0;
  virtual void end() = 0;
  virtual bool takeGoneFromOutside() { return false; }
};

bool stageBackgroundMode();

struct Letterbox {
  ImVec2 min, max;
};
Letterbox letterbox(ImVec2 min, ImVec2 max);

void drawStageGuides(ImDrawList* list, ImVec2 min, ImVec2 max);
using StagePainter = std::function<void(ImDrawList*, ImVec2, ImVec2)>;
void drawFullscreenStage(StageWindow* window, const char* name, bool& open, const StagePainter& painter, bool showGuides);

}  // namespace tavonel::ui

// Pictures of workspace items: picking an image or logo file into an item member, and the textures the
// editor draws those members with.
//
// A picked image is kept in the item as a data URL ("data:" + MIME type by extension + ";base64," +
// the file), a picked ".tavo" logo as the media URL its import gives ("qhmedia://tavologo/<name>").
// An SVG is rasterised when it is picked and kept as a PNG: markup with scripts in it never travels
// with a workspace.
//
//   pickImageInto (app, item, key, nameKey, open, allowLogos)   call every frame with open = the
//                       button's press; true in the frame the picked file was written into item[key]
//                       (and its display name into item[nameKey]); failures are notices
//   imageFileToDataUrl (path, error)   the data URL of an image file, or "" with the reason
//   imagePicture (context, key, source)   the texture of a logo or data URL under a key in the context's
//                       cache, decoded again only when the source text changes; null for other sources
//                       or without a texture maker or a cache
//   itemPicture (context, item)         the picture of item["image"] under the item's id
//   pictureContext (page, cache)        the page's texture maker with a cache its drawer keeps
//   dataUrlBytes (source)               the bytes of a data URL (standard or URL-safe Base64)
//
// Interface thread only (textures are made and released while the page draws).
namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct PageContext;

inline constexpr uint64_t kLargestImageFile = 4194304;  // bytes; exactly this much is taken
inline constexpr int kLargestPictureSide = 512;          // decoded pictures are at most this large

struct ImagePicture {
  uint64_t texture = 0;  // none when decoding failed
  int32_t width = 0, height = 0;
  uint64_t sourceHash = 0;
};
// The pictures one drawer made, by key; kept by the feature that draws them, never released by it.
struct PictureCache {
  std::map<std::string, ImagePicture> entries;
};

struct PictureContext {
  std::function<uint64_t(const uint8_t*, int, int)> makeTexture;
  std::function<void(uint64_t)> releaseTexture;
  PictureCache* cache = nullptr;
};
PictureContext pictureContext(const PageContext& page, PictureCache* cache);

bool pickImageInto(AppState& app, nlohmann::json& item, const std::string& key, const char* nameKey, bool open,
                   bool allowLogos);
std::string imageFileToDataUrl(const std::string& path, std::string* error);
const ImagePicture* imagePicture(const PictureContext& context, const std::string& cacheKey, const std::string& source);
const ImagePicture* itemPicture(const PictureContext& context, const nlohmann::json& item);
std::vector<uint8_t> dataUrlBytes(const std::string& source);

// The dialog's request key of one item member: "gfximg:<item id>:<key>".
std::string imageRequestKey(const nlohmann::json& item, const std::string& key);

}  // namespace tavonel::ui

// The editor's own drawing of workspace items, for when the renderer has no picture of them: a still
// sketch of where an item sits and roughly how it looks, drawn into an ImGui draw list, or (drawing
// off) only the item's box on the 1920 x 1080 stage, for hit testing and snapping. Boxes the renderer
// measured win over the local ones.
//
//   drawItem (painter, item, view, draw, opacity)    an item with its placement (dx, dy, scale about
//                                                    its own centre); its box in stage units
//   placedAsRendered (box, dx, dy, scale)            a box the renderer measured, placed as it draws
//   parseColour (text, rgba)                         a colour text of an item or a template
//   paintWorkspace (painter, workspace, min, max, opacity)   a whole graphic fitted into a screen
//                                                    rectangle (16:9, centred), its visible items back
//                                                    to front, clipped to the rectangle
//
// How one item kind or template part is painted is the painters' own (item_parts.h).
//
// Interface thread only.
namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

using graphics::StageView;

struct ItemBox {
  float x = 0, y = 0, w = 0, h = 0;
  bool valid = false;
};

// What the painter reads besides the item; it owns nothing.
struct ItemPainter {
  const AppState* app = nullptr;                              // the inputs picture-in-picture shows
  std::function<SourceView(const std::string&)> sourceView;   // their pictures; empty: none
  PictureContext pictures;                                    // logo and image textures; empty: none
  const std::map<std::string, ItemBox>* rendererBoxes = nullptr;  // by item id, as the renderer measured
  ImDrawList* list = nullptr;
  std::string graphicId;  // the graphic whose items are drawn, whose live data fills their fields too
  const graphics::OnAirData* onAir = nullptr;  // what the on-air pages show; null: nothing live
};
// A page's painter, with the pictures and what is on air as its drawer keeps them.
ItemPainter itemPainter(const PageContext& page, ImDrawList* list, PictureCache* pictures,
                        const graphics::OnAirData* onAir);

// The item's box on the stage as placed by its dx, dy and scale; an item the renderer measured (the
// painter's rendererBoxes, taken where the item's own fields put it) is placed as the renderer draws it.
ItemBox drawItem(const ItemPainter& painter, const nlohmann::json& item, const StageView& view, bool draw,
                 float opacity);
// A box the renderer measured, placed as the renderer places what it draws: moved by dx, dy and scaled
// about the stage's centre.
ItemBox placedAsRendered(const ItemBox& measured, float dx, float dy, float scale);

void paintWorkspace(const ItemPainter& painter, const nlohmann::json& workspace, ImVec2 min, ImVec2 max,
                    float opacity);

bool parseColour(std::string text, float out[4]);

}  // namespace tavonel::ui

// The small widgets the graphics pages (editor, library, properties panel) share, on top of the kit.
// Sizes are layout units times the kit's scale; widths passed in are pixels; colours are kit tokens.
// The widgets put their texts through `tr` before they measure them, so they are measured as they are
// drawn; a page measuring a text of its own with textWidth hands it over as it draws it.
//
//   lineHeight (font, factor)          round(requested pixel size x factor)       (pages/page_text.h)
//   textWidth (font, text, size)       one-line width; size <= 0: the font's own size (the kit's, units.h)
//   drawCapsLabel (font, pos, rgb, text, spacing)   upper-cased, letter-spaced, no layout
//   ellipsize (font, text, maxWidth)   the text, or its longest UTF-8-whole prefix + "…", or "…" alone
//   fieldCaption (text)                the dim caption line every properties field starts with
//   iconTextButton (...)               32/28-unit button in five styles; disabled: 45 % and never pressed
//   quietIconButton (...)              square icon button that lights up on hover
//   toggleRow (id, label, value)       small toggle with its label beside it
//   sliderWithValue (...)              kit slider with a "%g%s" readout, snapped to the step
//   sliderRow (context, ...)           a labelled slider over one number member of an object
//   valueCombo (id, options, value, w) dropdown keyed by stored values (unlisted: shows the first)
//   propTextField (id, text, w, multi) text field in the properties look
//   propsSection (key, title)          the gate that turns a block of the properties panel into a tab
//   drawChecker / drawDashedLine / drawDashedRect   backdrops and outlines
//
// Interface thread only, inside an ImGui frame.
namespace tavonel::graphics {
struct GraphicsEditorState;
}

namespace tavonel::ui {

void drawCapsLabel(ImFont* font, ImVec2 position, uint32_t rgb, std::string_view text, float spacing);
std::string ellipsize(ImFont* font, const std::string& text, float maxWidth);

void fieldCaption(const std::string& text);

// style: 0 secondary (and any other number), 1 primary, 2 ghost, 3 danger, 4 danger solid.
bool iconTextButton(const char* id, int icon, const std::string& label, int style, bool small, float width,
                    bool enabled, bool withIcon);
bool quietIconButton(const char* id, int icon, const char* tooltip, bool enabled, uint32_t rgb, float size,
                     float iconSize);
bool toggleRow(const char* id, const std::string& label, bool* value);

bool sliderWithValue(const char* id, float* value, float minimum, float maximum, float step, const char* unit,
                     float width);

// What a run of slider rows edits: the members of `object`, in rows `width` pixels wide drawn into
// `list`; every change marks `editor`'s working copy changed (when one is given).
struct SliderRowContext {
  nlohmann::json* object = nullptr;
  float width = 0;
  ImDrawList* list = nullptr;
  graphics::GraphicsEditorState* editor = nullptr;
};
void sliderRow(SliderRowContext& context, const std::string& caption, const char* key, float fallback,
               float minimum, float maximum, float step, const char* unit);

bool valueCombo(const char* id, const std::vector<graphics::Option>& options, std::string* value, float width);
bool propTextField(const char* id, std::string* text, float width, bool multiline);

// The sections of the properties panel: the tab strip draws last frame's registrations and picks the
// shown key; "ws" is no tab and is shown exactly while no item is selected.
struct PropsSections {
  std::vector<std::pair<std::string, std::string>> thisFrame;  // (key, tab title)
  std::vector<std::pair<std::string, std::string>> lastFrame;
  std::string shownKey = "content";
  bool itemSelected = false;  // set each frame by the layers list
};
// Called by the tab strip once a frame: this frame's registrations become the ones it draws.
void rollPropsSections(PropsSections& sections);
bool propsSection(PropsSections& sections, const std::string& key, const std::string& title);

void drawChecker(ImDrawList* list, ImVec2 min, ImVec2 max, float cell);
void drawDashedLine(ImDrawList* list, ImVec2 from, ImVec2 to, ImU32 colour, float dash, float gap);
void drawDashedRect(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour, float dash, float gap);

// Whole UTF-8 characters: the start of the character after / before byte offset i.
size_t nextCharStart(std::string_view text, size_t i);
size_t prevCharStart(std::string_view text, size_t i);

}  // namespace tavonel::ui

// The graphics editor's own text entry: a box that wraps its UTF-8 text softly at word boundaries,
// grows between minLines and maxLines and then scrolls, and edits the caller's text in place with
// every keystroke (no commit step). Caret, anchor and selection always sit on character starts.
//
//   textBox (focus, id, text, width, multiline, minLines, maxLines)   true when the text changed this call
//
// Editing: click (Shift+click extends), drag to select, typing replaces the selection, Backspace and
// Delete by whole characters, Left/Right, Up/Down to the nearest x on the next visual line, Home/End
// (Ctrl: the text's ends), Ctrl+A/C/X/V. Paste drops carriage returns; a one-line box turns line feeds
// into spaces. Enter adds a line feed in a multi-line box and ends editing in a one-line box; Escape
// or a click outside ends editing. Only one box of those sharing a focus is edited at a time.
//
// Interface thread only, inside an ImGui frame.
namespace tavonel::ui {

struct TextBoxFocus;
bool textBox(TextBoxFocus& focus, const char* id, std::string* text, float width, bool multiline, int minLines,
             int maxLines);

// The visual lines of a text as [start, end) byte ranges, wrapped at `wrapWidth` pixels in the font at
// its own size: a line feed starts a new line (and belongs to none), every line holds at least one
// character, and the spaces a wrap breaks at start no line.
std::vector<std::pair<size_t, size_t>> textBoxLines(ImFont* font, std::string_view text, float wrapWidth);

// What the edited box keeps across frames, kept by the page its boxes are on.
struct TextBoxFocus {
  ImGuiID activeId = 0;
  size_t caret = 0, anchor = 0;
  float scrollY = 0;
  double lastMoveTime = 0;
  bool dragging = false;
};

}  // namespace tavonel::ui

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
