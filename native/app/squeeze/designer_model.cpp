/*
 * Edits one squeezeback record in place: its `design` holds the pieces and its `rect` the video
 * window, both in fractions of the canvas. Pointer, key and picture handlers change the record
 * first and then call commitDesignStep, which compares a snapshot with the baseline, adds an undo
 * step and reports the change. DesignerState carries the selection, the gesture in progress and
 * both history stacks from call to call. bindDesigner comes before any editing of a record, as it
 * sets the baseline the first commit is compared with.
 */
#include "app/squeeze/designer_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/pages/page_host.h"
#include "app/services/squeeze/design.h"
#include "app/session/app_state.h"
#include "app/session/files.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/window/image.h"

using nlohmann::json;

namespace tavonel::squeeze {

namespace {

// 0.33333 is stored as 0.3333; a step of 0.0001 is about a fifth of a pixel at 1920 across.
double round4(double v) { return std::round(v * 10000.0) / 10000.0; }

float numberOr(const json& object, const char* key, float fallback) {
  return static_cast<float>(jsonNum(object, key, fallback));
}

// The nearest guide strictly within reach of v; the first of equal distance wins.
bool nearestGuide(const std::vector<float>& guides, float v, float& found) {
  // `found` is written only on a hit, so callers test the result before they use it.
  bool any = false;
  float best = 0;
  for (const float g : guides) {
    const float d = std::fabs(g - v);
    if (d < kSnapReach && (!any || d < best)) {
      any = true;
      best = d;
      found = g;
    }
  }
  return any;
}

// The window shares selectedId with the pieces but has no entry among the items, so operations
// meant for pieces alone ask this first.
bool isPieceId(const std::string& id) { return !id.empty() && id != "window"; }

// A file name as valid UTF-8: a Linux name need not be, and the settings must stay writable.
std::string validUtf8(const std::string& text) {
  // The dump replaces each invalid byte sequence by U+FFFD, and parsing that text gives the plain
  // string back.
  return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

// Takes the rectangle in canvas fractions; a tool that is neither text nor image makes a box. The
// piece is normalised with a fresh id, as bindDesigner does for pieces that have none.
json newPiece(DesignerState& st, const std::string& tool, float x, float y, float w, float h) {
  const std::string kind = tool == "text" ? "text" : tool == "image" ? "image" : "box";
  json piece = {{"kind", kind}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
  if (kind == "text") {
    piece["text"] = "Your text";
    // The letters take 60 % of the height on a 1080-line canvas: h = 0.08 gives 52, while h = 0.03
    // would give 19 and is raised to 24.
    piece["size"] = std::max(std::round(h * 1080.0 * 0.6), 24.0);
    piece["weight"] = 800;
    piece["color"] = "#ffffff";
    piece["align"] = "left";
    piece["valign"] = "middle";
  } else if (kind == "image") {
    piece["fit"] = "cover";
    piece["placeholder"] = "photo";
  } else {
    piece["fill"] = "#0f4c81";
  }
  return normaliseSqueezeItem(piece, newItemId(st));
}

// Gives -1 for no selection, for the window and for an id that is not in the list, so callers must
// test it before indexing.
int selectedIndex(const DesignerState& st, json& record) {
  if (!isPieceId(st.selectedId)) return -1;
  json& items = designItems(record);
  for (size_t i = 0; i < items.size(); ++i)
    if (jsonStr(items[i], "id") == st.selectedId) return static_cast<int>(i);
  return -1;
}

}  // namespace

// The pointer leads into app.setup and holds only until that JSON or its squeezes array is changed
// or replaced. Null when a level is missing or of the wrong type, or no entry has the page's id.
json* designedSqueeze(AppState& app) {
  if (!app.setup.is_object()) return nullptr;
  const auto breaks = app.setup.find("breaks");
  if (breaks == app.setup.end() || !breaks->is_object()) return nullptr;
  const auto squeezes = breaks->find("squeezes");
  if (squeezes == breaks->end() || !squeezes->is_array()) return nullptr;
  for (json& sq : *squeezes)
    if (jsonStr(sq, "id") == app.pages.squeezeId) return &sq;
  return nullptr;
}

// Repairs design.layout.items on the way down: a level of the wrong type is replaced by an empty
// one, so the result is an array in every case. Even a mere lookup through here can therefore
// write to the record. The reference ends when `design` is assigned anew.
json& designItems(json& record) {
  if (!record.is_object()) record = json::object();
  json& design = record["design"];
  if (!design.is_object()) design = {{"template", ""}, {"layout", {{"items", json::array()}}}};
  json& layout = design["layout"];
  if (!layout.is_object()) layout = {{"items", json::array()}};
  json& items = layout["items"];
  if (!items.is_array()) items = json::array();
  return items;
}

// With a repeated id the earlier item wins. The pointer holds until the items array grows, shrinks
// or is replaced.
json* findDesignItem(json& record, const std::string& id) {
  for (json& item : designItems(record))
    if (jsonStr(item, "id") == id) return &item;
  return nullptr;
}

std::string itemKindLabel(const json& item) {
  const std::string kind = jsonStr(item, "kind");
  return kind == "text" ? "Text" : kind == "image" ? "Picture" : "Box";
}

// The given name comes first, then the first line of a text, then the kind: the text
// "Hello\nworld" shows as "Hello", and a text that starts with a line break shows as "Text".
std::string itemDisplayName(const json& item) {
  const std::string name = jsonStr(item, "name");
  if (!name.empty()) return name;
  if (jsonStr(item, "kind") == "text") {
    std::string text = jsonStr(item, "text");
    const size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl);
    return text.empty() ? "Text" : text;
  }
  return itemKindLabel(item);
}

// Reads the window or a piece, so that dragging, aligning and nudging treat both alike. An unknown
// id returns false and leaves the four outputs as they were, so they must not be read then.
bool designRect(json& record, const std::string& id, float& x, float& y, float& w, float& h) {
  if (id == "window") {
    if (!record.is_object()) record = json::object();
    json& rect = record["rect"];
    // A missing or misshapen rect is written into the record as the default: x from 0.25 to 1 and
    // y from 0 to 0.75.
    if (!rect.is_array() || rect.size() != 4) rect = json::array({0.25, 0, 0.75, 0.75});
    // An element that is no number (no writer makes one) reads as 0.
    auto at = [&rect](size_t i) { return rect[i].is_number() ? rect[i].get<float>() : 0.0f; };
    x = at(0);
    y = at(1);
    w = at(2);
    h = at(3);
    return true;
  }
  const json* item = findDesignItem(record, id);
  if (!item) return false;
  x = numberOr(*item, "x", 0);
  y = numberOr(*item, "y", 0);
  w = numberOr(*item, "w", 0.2f);
  h = numberOr(*item, "h", 0.1f);
  return true;
}

// The window has to stay whole on the canvas, while a piece may hang over an edge as long as a
// sliver of it can still be reached.
void setDesignRect(json& record, const std::string& id, float x, float y, float w, float h) {
  if (id == "window") {
    w = std::clamp(w, 0.05f, 1.0f);
    h = std::clamp(h, 0.05f, 1.0f);
    // The size is clamped first because the position limit depends on it: w = 0.75 with x = 0.4
    // gives x = 0.25.
    if (x > 1 - w) x = 1 - w;
    else if (x < 0) x = 0;
    if (y > 1 - h) y = 1 - h;
    else if (y < 0) y = 0;
    if (!record.is_object()) record = json::object();
    record["rect"] = json::array({round4(x), round4(y), round4(w), round4(h)});
    return;
  }
  json* item = findDesignItem(record, id);
  if (!item) return;
  // A piece has a smallest size but no largest, so it can be made bigger than the canvas.
  const double rw = round4(std::max(w, 0.004f));
  const double rh = round4(std::max(h, 0.004f));
  (*item)["w"] = rw;
  (*item)["h"] = rh;
  // The left edge stays at or below 0.995 and the right edge at or above 0.005: with rw = 0.2, x
  // may run from -0.195 to 0.995. The limit uses the rounded size, which is the one stored.
  double dx = x, dy = y;
  if (dx > 0.995) dx = 0.995;
  else if (dx < 0.005 - rw) dx = 0.005 - rw;
  if (dy > 0.995) dy = 0.995;
  else if (dy < 0.005 - rh) dy = 0.005 - rh;
  (*item)["x"] = round4(dx);
  (*item)["y"] = round4(dy);
}

namespace {

// One axis of a snap: a move takes the first of the rectangle's start, middle and end that is near a
// guide; a resize moves the edges the mode names, `low` for the start and `high` for the end.
void snapAxis(DesignerState& st, const std::vector<float>& guides, char axis, float& at, float& length,
              const std::string& mode, char low, char high) {
  float g = 0;
  // Has to be asked before the letters are searched: "move" itself contains an e and would pass
  // for a resize of the east edge.
  if (mode == "move") {
    for (const float off : {0.0f, length / 2, length})
      if (nearestGuide(guides, at + off, g)) {
        // Taking the offset off puts the tested point on the guide: a length of 0.4 whose middle
        // goes to 0.5 starts at 0.3.
        at = g - off;
        st.snapLines.push_back({axis, g});
        break;
      }
    return;
  }
  // The length takes up what the start edge moves, so the end stays put: start 0.052 and length
  // 0.3, pulled to 0.05, give length 0.302 and still end at 0.352.
  if (mode.find(low) != std::string::npos && nearestGuide(guides, at, g)) {
    length += at - g;
    at = g;
    st.snapLines.push_back({axis, g});
  }
  if (mode.find(high) != std::string::npos && nearestGuide(guides, at + length, g)) {
    length = g - at;
    st.snapLines.push_back({axis, g});
  }
}

}  // namespace

// The guides are the canvas edges, its centre and its 5 % margins, then the start, middle and end
// of the window and of the other visible pieces. Each axis snaps on its own and adds its guide to
// st.snapLines, which canvasHold empties beforehand.
void snapDesignRect(DesignerState& st, json& record, float& x, float& y, float& w, float& h, const std::string& mode) {
  std::vector<float> gx = {0, 0.5f, 1, 0.05f, 0.95f};
  std::vector<float> gy = gx;
  float wx = 0, wy = 0, ww = 0, wh = 0;
  designRect(record, "window", wx, wy, ww, wh);
  // What is being dragged gives no guides, or its own old edges would hold it in place.
  if (st.selectedId != "window") {
    gx.insert(gx.end(), {wx, wx + ww / 2, wx + ww});
    gy.insert(gy.end(), {wy, wy + wh / 2, wy + wh});
  }
  for (const json& item : designItems(record)) {
    // A hidden piece is left out too, since the snap would follow something the user cannot see.
    if (jsonBool(item, "hidden", false) || jsonStr(item, "id") == st.selectedId) continue;
    const float ix = numberOr(item, "x", 0), iy = numberOr(item, "y", 0);
    const float iw = numberOr(item, "w", 0), ih = numberOr(item, "h", 0);
    gx.insert(gx.end(), {ix, ix + iw / 2, ix + iw});
    gy.insert(gy.end(), {iy, iy + ih / 2, iy + ih});
  }
  snapAxis(st, gx, 'x', x, w, mode, 'w', 'e');
  snapAxis(st, gy, 'y', y, h, mode, 'n', 's');
}

// The time alone would repeat for pieces made within one millisecond, so the counter follows it:
// 37 ms is "11" in base 36, and with the counter at 4 the id is "it114".
std::string newItemId(DesignerState& st) {
  uint64_t& counter = st.itemCounter;
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint64_t ms = static_cast<uint64_t>(wallClockMs());
  std::string base36;
  do {
    base36.insert(base36.begin(), digits[ms % 36]);
    ms /= 36;
  } while (ms);
  return "it" + base36 + std::to_string(counter++);
}

// Covers only the parts that undo restores, so a change of the record's name is no step. A missing
// part is added as null. Object keys are written in sorted order, so equal designs give equal text
// and can be compared as strings.
std::string designSnapshot(json& record) {
  if (!record.is_object()) record = json::object();
  const json snap = {{"design", record["design"]}, {"rect", record["rect"]}};
  // Names and paths may carry bytes that are no UTF-8 (Linux file names, old files): they are written
  // replaced rather than failing the whole edit.
  return snap.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The designAt stamp is outside the snapshot, so setting it does not look like another edit to the
// next commit.
void markDesignChanged(DesignerState& st, ui::PageContext& page, json& record) {
  record["designAt"] = wallClockMs();
  if (page.settingsChanged) {
    page.settingsChanged("setup");
    st.designStatus = "All changes saved";
  } else {
    // Nothing stores the design here, so the bar must not claim it was saved.
    st.designStatus = "Not saved";
  }
}

// Called after the change is made: the state before it is still in the baseline, and that goes on
// the undo stack with its selection. An unchanged snapshot returns early, so callers may commit
// without knowing whether anything changed. A new edit drops the redo steps, which no longer
// follow from it.
void commitDesignStep(DesignerState& st, ui::PageContext& page, json& record) {
  std::string snap = designSnapshot(record);
  if (snap == st.historyBaseline.snapshot) return;
  st.undoStack.push_back(st.historyBaseline);
  if (st.undoStack.size() > kDesignUndoLimit) st.undoStack.pop_front();
  st.redoStack.clear();
  st.historyBaseline = {std::move(snap), st.selectedId};
  markDesignChanged(st, page, record);
}

// Puts back the design, the window and the selection of a step; text that does not parse to an
// object changes nothing. The baseline becomes the restored step, so that the next commit measures
// from there.
void restoreDesignSnapshot(DesignerState& st, ui::PageContext& page, json& record, const HistoryStep& step) {
  const json snap = json::parse(step.snapshot, nullptr, false);
  if (!snap.is_object()) return;
  // A null part is allowed here, as designItems and designRect build their defaults from it.
  record["design"] = snap.contains("design") ? snap["design"] : json(nullptr);
  record["rect"] = snap.contains("rect") ? snap["rect"] : json(nullptr);
  st.selectedId = step.selectedId;
  st.historyBaseline.snapshot = step.snapshot;
  st.historyBaseline.selectedId = st.selectedId;
  // A selection that names no piece in the restored design is dropped, so handles and keys do not
  // aim at nothing.
  if (isPieceId(st.selectedId) && !findDesignItem(record, st.selectedId)) st.selectedId.clear();
  markDesignChanged(st, page, record);
}

namespace {

// One step through the history: the last step of `from` comes back, and what it replaces goes on `to`.
void stepHistory(DesignerState& st, ui::PageContext& page, json& record, std::deque<HistoryStep>& from,
                 std::deque<HistoryStep>& to) {
  if (from.empty()) return;
  // The present state is saved before anything is restored, which is what lets the opposite
  // command return to it.
  to.push_back({designSnapshot(record), st.selectedId});
  // Moved out before pop_back destroys the element, because the restore still reads it.
  const HistoryStep step = std::move(from.back());
  from.pop_back();
  restoreDesignSnapshot(st, page, record, step);
}

}  // namespace

// Undo and redo are one operation with the two stacks exchanged.
void undoDesign(DesignerState& st, ui::PageContext& page, json& record) {
  stepHistory(st, page, record, st.undoStack, st.redoStack);
}

void redoDesign(DesignerState& st, ui::PageContext& page, json& record) {
  stepHistory(st, page, record, st.redoStack, st.undoStack);
}

// Drops what belonged to the record edited before, above all its history, whose snapshots must not
// be restored into this one. `pick` chooses the first selection, either "window" or a piece's
// number from 1, and `tab` may name the layers panel; both may be null.
void bindDesigner(DesignerState& st, json& record, const char* pick, const char* tab) {
  st.boundSqueezeId = jsonStr(record, "id");
  st.selectedId.clear();
  st.undoStack.clear();
  st.redoStack.clear();
  st.nameDraft = jsonStr(record, "name");
  st.designTool = "select";
  st.designDrag = {};
  st.designDraw = {};
  st.snapLines.clear();
  st.renamingId.clear();
  st.pieceNameDraftFor.clear();
  st.textDraftFor.clear();
  st.transformDraftsFor.clear();
  st.transformTyping = -1;
  for (json& item : designItems(record)) {
    const std::string id = jsonStr(item, "id");
    // Pieces that have an id keep it and the others get one, since selection, dragging and picked
    // pictures find a piece by its id.
    item = normaliseSqueezeItem(item, id.empty() ? newItemId(st) : id);
  }
  // Normalised first: undoing the first edit must not bring back pieces without ids or kinds.
  st.historyBaseline = {designSnapshot(record), ""};
  const std::string p = pick ? std::string(pick).substr(0, 15) : "";
  const std::string t = tab ? std::string(tab).substr(0, 15) : "";
  if (p == "window") st.selectedId = "window";
  else if (!p.empty() && p.size() <= 9 && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Nine digits at most, so stoul cannot overflow: "2" selects items[1], while "0" or a number
    // past the end selects nothing.
    const size_t n = static_cast<size_t>(std::stoul(p));
    json& items = designItems(record);
    if (n >= 1 && n <= items.size()) st.selectedId = jsonStr(items[n - 1], "id");
  }
  if (t == "layers") st.panelTab = 1;
}

// Looks for the largest connected area of see-through or green pixels and gives its bounding box
// as x, y, width and height in fractions of the picture. `px` holds four bytes for each pixel,
// alpha last. On false `out` is left untouched.
bool findVideoWindow(const std::uint8_t* px, int width, int height, float out[4]) {
  if (!px || width <= 0 || height <= 0) return false;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<std::uint8_t> keyed(n), visited(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const double r = px[i * 4], g = px[i * 4 + 1], b = px[i * 4 + 2];
    const int a = px[i * 4 + 3];
    // Green has to beat red and blue by more than 35 %: 60, 200, 60 passes (200 > 81), but 150,
    // 180, 100 does not (180 < 202.5).
    keyed[i] = a < 40 || (g > 90 && g > 1.35 * r && g > 1.35 * b);
  }
  size_t bestCount = 0;
  int bc0 = 0, bc1 = 0, br0 = 0, br1 = 0;
  // A stack of its own instead of recursion, which a large area could drive too deep.
  std::vector<size_t> stack;
  const size_t W = static_cast<size_t>(width);
  for (size_t start = 0; start < n; ++start) {
    if (!keyed[start] || visited[start]) continue;
    size_t count = 0;
    int c0 = width, c1 = -1, r0 = height, r1 = -1;
    visited[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t u = stack.back();
      stack.pop_back();
      ++count;
      const int row = static_cast<int>(u / W), col = static_cast<int>(u % W);
      c0 = std::min(c0, col);
      c1 = std::max(c1, col);
      r0 = std::min(r0, row);
      r1 = std::max(r1, row);
      auto visit = [&](size_t v) {
        if (keyed[v] && !visited[v]) {
          // Marked when pushed rather than when popped, so no pixel is put on the stack or counted
          // twice.
          visited[v] = 1;
          stack.push_back(v);
        }
      };
      // The column tests keep a step to the side from wrapping into the neighbouring row.
      if (col > 0) visit(u - 1);
      if (col < width - 1) visit(u + 1);
      if (u >= W) visit(u - W);
      if (u + W < n) visit(u + W);
    }
    // Strictly more, so of two equal areas the one met first, reading from the top left, stays.
    if (count > bestCount) {
      bestCount = count;
      bc0 = c0;
      bc1 = c1;
      br0 = r0;
      br1 = r1;
    }
  }
  // The area's own pixels must make up 8 % of the picture, not its box: 192 by 108 is 20736
  // pixels, so 1658 are needed. For a picture of 12 pixels or fewer this comes to 0, hence the
  // separate test for no area at all.
  const size_t needed = static_cast<size_t>(static_cast<float>(n) * 0.08f);
  if (bestCount == 0 || bestCount < needed) return false;
  auto thousandths = [](float v) { return std::round(v * 1000.0f) / 1000.0f; };
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  out[0] = thousandths(static_cast<float>(bc0) / fw);
  out[1] = thousandths(static_cast<float>(br0) / fh);
  // Both end columns belong to the area, hence the 1: columns 48 to 191 of 192 give 144 / 192 =
  // 0.75.
  out[2] = thousandths(static_cast<float>(bc1 - bc0 + 1) / fw);
  out[3] = thousandths(static_cast<float>(br1 - br0 + 1) / fh);
  return true;
}

ImVec2 sqdCanvasPoint(const CanvasFrame& f, float fx, float fy) {
  return ImVec2(f.origin.x + fx * f.width, f.origin.y + fy * f.height);
}

// Compares in screen coordinates, with `r` given in canvas fractions. The name returned is also
// the drag mode: canvasHold and snapAxis look for its letters to know which edges move. Where the
// handles of a small rectangle overlap, the first in the table wins.
std::string sqdHandleAt(const CanvasFrame& f, ImVec2 mouse, const float r[4]) {
  const float left = f.origin.x + r[0] * f.width, top = f.origin.y + r[1] * f.height;
  const float right = f.origin.x + (r[0] + r[2]) * f.width, bottom = f.origin.y + (r[1] + r[3]) * f.height;
  const float mx = (left + right) / 2, my = (top + bottom) / 2;
  const struct {
    const char* name;
    float x, y;
  } points[] = {{"nw", left, top},     {"n", mx, top},      {"ne", right, top}, {"e", right, my},
                {"se", right, bottom}, {"s", mx, bottom}, {"sw", left, bottom}, {"w", left, my}};
  // The reach grows with the scale and is a square around the point: at 1.5 it is 10.5 to each
  // side.
  const float reach = 7.0f * f.scale;
  for (const auto& p : points)
    if (std::fabs(p.x - mouse.x) <= reach && std::fabs(p.y - mouse.y) <= reach) return p.name;
  return "";
}

// Later items lie on top, so the search runs from the back. The window comes last and is hit only
// where no piece that can be picked covers it; an empty result means bare canvas.
std::string sqdItemAt(const json& items, float fx, float fy, json& record) {
  if (items.is_array())
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      // Hidden and locked pieces let the press through to what lies beneath them.
      if (jsonBool(*it, "hidden", false) || jsonBool(*it, "locked", false)) continue;
      const float x = numberOr(*it, "x", 0), y = numberOr(*it, "y", 0);
      const float w = numberOr(*it, "w", 0), h = numberOr(*it, "h", 0);
      if (x <= fx && fx <= x + w && y <= fy && fy <= y + h) return jsonStr(*it, "id");
    }
  float x = 0, y = 0, w = 0, h = 0;
  designRect(record, "window", x, y, w, h);
  if (x <= fx && fx <= x + w && y <= fy && fy <= y + h) return "window";
  return "";
}

bool selectionIsPiece(const DesignerState& st) { return isPieceId(st.selectedId); }

// Only a piece can be locked: the window and an empty selection both answer false, so callers that
// need a selection test for it as well.
bool selectionLocked(DesignerState& st, json& record) {
  if (!isPieceId(st.selectedId)) return false;
  const json* item = findDesignItem(record, st.selectedId);
  return item && jsonBool(*item, "locked", false);
}

std::string selectedHandleAt(DesignerState& st, json& record, const CanvasFrame& frame, ImVec2 mouse) {
  if (st.selectedId.empty() || selectionLocked(st, record)) return "";
  float r[4];
  if (!designRect(record, st.selectedId, r[0], r[1], r[2], r[3])) return "";
  return sqdHandleAt(frame, mouse, r);
}

// Begins a draw-out when a drawing tool is chosen, otherwise a drag. canvasHold carries it on, and
// canvasRelease or cancelDesignGesture ends it. A handle goes before whatever lies under it;
// without one the press selects what it hits, and bare canvas clears the selection.
void canvasPress(DesignerState& st, json& record, float fx, float fy, const std::string& handle) {
  if (st.designTool != "select") {
    st.designDraw = {true, fx, fy, {fx, fy, 0, 0}, st.designTool};
    return;
  }
  std::string mode = handle;
  if (mode.empty()) {
    st.selectedId = sqdItemAt(designItems(record), fx, fy, record);
    if (!st.selectedId.empty()) mode = "move";
  }
  float r[4];
  if (mode.empty() || !designRect(record, st.selectedId, r[0], r[1], r[2], r[3])) return;
  // The rectangle as it was at the press is kept, so canvasHold works from it on every call and
  // neither rounding nor snapping adds up along the way.
  st.designDrag = {mode, fx, fy, {r[0], r[1], r[2], r[3]}, true, false};
}

void canvasHold(DesignerState& st, json& record, float fx, float fy, bool shift, bool alt) {
  if (st.designDraw.drawing) {
    DesignDraw& d = st.designDraw;
    d.rect[0] = std::min(d.anchorX, fx);
    d.rect[1] = std::min(d.anchorY, fy);
    d.rect[2] = std::fabs(fx - d.anchorX);
    d.rect[3] = std::fabs(fy - d.anchorY);
    return;
  }
  DesignDrag& g = st.designDrag;
  if (!g.active) return;
  st.snapLines.clear();
  const float dx = fx - g.startX, dy = fy - g.startY;
  // 0.0005 is about one pixel at 1920 across. Once set, the flag stays set, so dragging back to
  // the start still counts as a move.
  if (std::fabs(dx) > 0.0005f || std::fabs(dy) > 0.0005f) g.moved = true;
  // A press that has not moved yet changes nothing: a click must not let the snapping shift a piece
  // that is then left unsaved.
  if (!g.moved) return;
  float x = g.rect[0], y = g.rect[1], w = g.rect[2], h = g.rect[3];
  const std::string& m = g.mode;
  if (m == "move") {
    x += dx;
    y += dy;
  } else {
    // The west and north edges shift the origin and take the same amount off the size, which
    // leaves the opposite edge in place.
    if (m.find('w') != std::string::npos) {
      x += dx;
      w -= dx;
    }
    if (m.find('e') != std::string::npos) w += dx;
    if (m.find('n') != std::string::npos) {
      y += dy;
      h -= dy;
    }
    if (m.find('s') != std::string::npos) h += dy;
    const bool window = st.selectedId == "window";
    const bool keepShape = window ? st.keepWindow16x9 : shift;
    if (keepShape && g.rect[3] > 0) {
      // On a 16:9 canvas a 16:9 rectangle has equal fractions for width and height, hence 1 for
      // the window. A piece keeps its shape from the press: 0.4 by 0.2 has ratio 2, so a width of
      // 0.6 gives a height of 0.3.
      const float ratio = window ? 1.0f : g.rect[2] / g.rect[3];
      // The top and bottom handles lead with the height; the sides and corners lead with the
      // width.
      if (m == "n" || m == "s") w = ratio * h;
      else h = w / ratio;
      // The height may just have been recomputed, so the top is set again from the fixed bottom
      // edge: top 0.2 and height 0.4 with a new height of 0.3 give 0.3.
      if (m.find('n') != std::string::npos) y = g.rect[1] + g.rect[3] - h;
    }
  }
  // An edge dragged past the opposite one would otherwise give a negative size.
  w = std::max(w, 0.01f);
  h = std::max(h, 0.01f);
  if (st.snapEnabled && !alt) snapDesignRect(st, record, x, y, w, h, m);
  if (!selectionLocked(st, record)) setDesignRect(record, st.selectedId, x, y, w, h);
}

// Ends the gesture and makes it a single undo step, however many holds it took. The return value
// is the new piece's id for a drawn picture, which has no file yet, and empty in every other case.
std::string canvasRelease(DesignerState& st, ui::PageContext& page, json& record) {
  st.snapLines.clear();
  if (st.designDraw.drawing) {
    const DesignDraw d = st.designDraw;
    st.designDraw = {};
    float x = d.rect[0], y = d.rect[1], w = d.rect[2], h = d.rect[3];
    // A plain click, or a draw-out that is too thin in either direction, gives a piece of a
    // standard size with its top left corner at the press.
    if (!(w > 0.01f && h > 0.01f)) {
      x = d.anchorX;
      y = d.anchorY;
      w = d.kind == "text" ? 0.25f : 0.15f;
      h = d.kind == "text" ? 0.08f : 0.15f;
    }
    json piece = newPiece(st, d.kind, x, y, w, h);
    const std::string id = jsonStr(piece, "id");
    designItems(record).push_back(std::move(piece));
    st.selectedId = id;
    st.designTool = "select";
    st.panelTab = 0;
    commitDesignStep(st, page, record);
    return d.kind == "image" ? id : "";
  }
  if (st.designDrag.active) {
    const bool moved = st.designDrag.moved;
    st.designDrag = {};
    if (moved) commitDesignStep(st, page, record);
  }
  return "";
}

// The record was changed during the drag but not committed, so putting the first rectangle back is
// enough and no undo step is made. A draw-out has not touched the record yet; only its state goes.
void cancelDesignGesture(DesignerState& st, json& record) {
  st.designDraw = {};
  if (st.designDrag.active && st.designDrag.moved && !selectionLocked(st, record)) {
    const float* r = st.designDrag.rect;
    setDesignRect(record, st.selectedId, r[0], r[1], r[2], r[3]);
  }
  st.designDrag = {};
  st.snapLines.clear();
}

void setDesignTool(DesignerState& st, json& record, const std::string& tool) {
  // Ends the gesture first, or a drag begun with one tool would run on under another.
  if (st.designDraw.drawing || st.designDrag.active) cancelDesignGesture(st, record);
  st.designTool = tool;
}

void duplicateAfter(DesignerState& st, ui::PageContext& page, json& record) {
  const int i = selectedIndex(st, record);
  if (i < 0) return;
  json& items = designItems(record);
  // A copy rather than a reference, because the insert below may move the array's storage.
  json copy = items[static_cast<size_t>(i)];
  copy["id"] = newItemId(st);
  const std::string name = jsonStr(copy, "name");
  if (!name.empty()) copy["name"] = name + " copy";
  // The small shift shows the copy beside the original instead of exactly over it.
  copy["x"] = jsonNum(copy, "x", 0) + 0.02;
  copy["y"] = jsonNum(copy, "y", 0) + 0.02;
  // Read before the copy is moved into the array and left empty.
  st.selectedId = jsonStr(copy, "id");
  items.insert(items.begin() + i + 1, std::move(copy));
  commitDesignStep(st, page, record);
}

// Unlike duplicateAfter, this places the copy above all other pieces and leaves its name as it
// was.
void duplicateOnTop(DesignerState& st, ui::PageContext& page, json& record) {
  const int i = selectedIndex(st, record);
  if (i < 0) return;
  json& items = designItems(record);
  json copy = items[static_cast<size_t>(i)];
  copy["id"] = newItemId(st);
  copy["x"] = jsonNum(copy, "x", 0) + 0.02;
  copy["y"] = jsonNum(copy, "y", 0) + 0.02;
  st.selectedId = jsonStr(copy, "id");
  items.push_back(std::move(copy));
  commitDesignStep(st, page, record);
}

// The window gives index -1 and so cannot be deleted. The selection is cleared before the commit,
// so the new baseline does not name the piece that is gone.
void deleteSelected(DesignerState& st, ui::PageContext& page, json& record) {
  const int i = selectedIndex(st, record);
  if (i < 0) return;
  json& items = designItems(record);
  items.erase(items.begin() + i);
  st.selectedId.clear();
  commitDesignStep(st, page, record);
}

bool canAlign(DesignerState& st, json& record) { return !st.selectedId.empty() && !selectionLocked(st, record); }

// 0 to 2 mean left, centre and right; 3, 4 and anything else mean top, middle and bottom. Only one
// axis changes: w = 0.3 with 1 gives x = 0.35.
void alignSelected(DesignerState& st, ui::PageContext& page, json& record, int how) {
  if (!canAlign(st, record)) return;
  float x, y, w, h;
  if (!designRect(record, st.selectedId, x, y, w, h)) return;
  switch (how) {
    case 0: x = 0; break;
    case 1: x = (1 - w) / 2; break;
    case 2: x = 1 - w; break;
    case 3: y = 0; break;
    case 4: y = (1 - h) / 2; break;
    default: y = 1 - h; break;
  }
  setDesignRect(record, st.selectedId, x, y, w, h);
  commitDesignStep(st, page, record);
}

// A direction of 1 brings the piece one place forward and -1 sends it one back; at either end of
// the list nothing happens.
void movePieceInOrder(DesignerState& st, ui::PageContext& page, json& record, int direction) {
  const int i = selectedIndex(st, record);
  json& items = designItems(record);
  const int j = i + direction;
  // i needs its own test, since -1 with a direction of 1 would give a valid-looking 0.
  if (i < 0 || j < 0 || j >= static_cast<int>(items.size())) return;
  std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
  commitDesignStep(st, page, record);
}

void designerKeys(DesignerState& st, ui::PageContext& page, json& record, const DesignerKeys& k) {
  // A held arrow moves the selection on every repeat but makes one undo step and one save, when it is
  // let go (or before a Ctrl command, so that undo never skips it).
  if (st.nudging && (k.ctrl || !k.arrowHeld)) {
    st.nudging = false;
    commitDesignStep(st, page, record);
  }
  // Returns at the end of the block, so that Ctrl with V, T, R or P does not also change the tool.
  if (k.ctrl) {
    if (k.z && k.shift) redoDesign(st, page, record);
    else if (k.z) undoDesign(st, page, record);
    else if (k.y) redoDesign(st, page, record);
    else if (k.d && selectionIsPiece(st)) duplicateOnTop(st, page, record);
    return;
  }
  if (k.v) setDesignTool(st, record, "select");
  if (k.t) setDesignTool(st, record, "text");
  if (k.r) setDesignTool(st, record, "box");
  if (k.p) setDesignTool(st, record, "image");
  if (k.escape) {
    // Noted before the cancel, which clears both flags.
    const bool busy = st.designDraw.drawing || st.designDrag.active;
    // Esc first ends a draw-out or drag in progress; only a second Esc drops the selection.
    if (busy) cancelDesignGesture(st, record);
    if (st.designTool != "select") st.designTool = "select";
    else if (!busy) st.selectedId.clear();
  }
  if (k.remove && selectionIsPiece(st)) deleteSelected(st, page, record);
  // Opposite arrows held together cancel out.
  const int across = k.right - k.left, down = k.down - k.up;
  if ((across || down) && !st.selectedId.empty() && !selectionLocked(st, record)) {
    float x, y, w, h;
    if (designRect(record, st.selectedId, x, y, w, h)) {
      // One pixel of a 1920 by 1080 canvas, or ten with Shift, which is about 0.0052 across and
      // 0.0093 down.
      const float step = k.shift ? 10.0f : 1.0f;
      setDesignRect(record, st.selectedId, x + across * step / 1920.0f, y + down * step / 1080.0f, w, h);
      if (k.arrowHeld) st.nudging = true;
      else commitDesignStep(st, page, record);
    }
  }
}

// Takes a picked file only when its tag is one of the designer's; another tag stays for whoever
// asked for it. True means the pick was used up, even if its piece has been deleted in the
// meantime.
bool takePickedPicture(DesignerState& st, ui::PageContext& page, json& record) {
  json& picked = page.app.pages.pickedImage;
  if (!picked.is_object()) return false;
  const std::string tag = jsonStr(picked, "for");
  if (tag != "sqd:upload" && tag.rfind("sqd:pic:", 0) != 0) return false;
  const std::string path = jsonStr(picked, "path");
  // Tag and path are copied out by now. Clearing the pick keeps the next call from applying it
  // again.
  picked = nullptr;
  if (tag == "sqd:upload") {
    json piece = {{"id", newItemId(st)}, {"kind", "image"}, {"name", "Your design"}, {"x", 0}, {"y", 0},
                  {"w", 1},           {"h", 1},          {"path", path},         {"fit", "stretch"}};
    piece = normaliseSqueezeItem(piece, newItemId(st));
    // An uploaded design replaces all the pieces with one picture stretched over the whole canvas.
    record["design"] = {{"template", ""}, {"layout", {{"items", json::array({piece})}}}};
    std::vector<std::uint8_t> bytes, pixels;
    int w = 0, h = 0;
    float rect[4];
    // If the file cannot be read or decoded, or has no area large enough, the window stays where
    // it was and the notice asks the user to place it.
    if (readSqueezePicture(pathFromUtf8(path), bytes) && decodeImage(bytes, pixels, w, h, 192) &&
        findVideoWindow(pixels.data(), w, h, rect)) {
      record["rect"] = json::array({rect[0], rect[1], rect[2], rect[3]});
      postNotice(page.app.notices, "", 1, "Found the video window in your design.", "", 4);
    } else {
      postNotice(page.app.notices, "", 2, "No green or see-through area found \u2014 drag the video window into place.",
                 "", 5);
    }
    st.selectedId = "window";
    commitDesignStep(st, page, record);
    return true;
  }
  // Eight is the length of "sqd:pic:"; the rest of the tag is the piece's id.
  json* item = findDesignItem(record, tag.substr(8));
  if (!item) return true;
  (*item)["path"] = path;
  // Only an empty name is filled in from the file, so one the user gave stays.
  if (jsonStr(*item, "name").empty()) (*item)["name"] = validUtf8(pathToUtf8(pathFromUtf8(path).filename()));
  commitDesignStep(st, page, record);
  return true;
}

// The pieces are copied under new ids, so later edits do not reach the ready design and using it
// twice repeats no id. Without a rect of its own it leaves null, which designRect turns into the
// default window.
void useReadyDesign(DesignerState& st, ui::PageContext& page, json& record, const json& tpl) {
  // Counted before the pieces are replaced; the notice is shown only when there were at least two.
  const size_t before = designItems(record).size();
  json pieces = json::array();
  const json* items = tpl.is_object() && tpl.contains("items") ? &tpl["items"] : nullptr;
  if (items && items->is_array())
    for (const json& it : *items) {
      json copy = it.is_object() ? it : json::object();
      copy["id"] = newItemId(st);
      pieces.push_back(normaliseSqueezeItem(copy, newItemId(st)));
    }
  record["design"] = {{"template", jsonStr(tpl, "id")}, {"layout", {{"items", std::move(pieces)}}}};
  record["rect"] = tpl.is_object() && tpl.contains("rect") ? tpl["rect"] : json(nullptr);
  st.selectedId.clear();
  commitDesignStep(st, page, record);
  if (before > 1)
    postNotice(page.app.notices, "", 0, "\"" + jsonStr(tpl, "name") + "\" replaced the pieces of this squeezeback.",
               "You can undo it (Ctrl+Z).", 4);
}

}  // namespace tavonel::squeeze
