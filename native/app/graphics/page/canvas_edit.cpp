// What the mouse and the keyboard do on the editor's stage: selecting and moving items with snapping
// to the centre lines and safe areas, resizing by the eight handles (freely for shapes and scrolling
// text, by scale for the rest), picking a template part by double-clicking it and moving or scaling
// it on its own, the arrow keys, Escape and Ctrl+S. Judged on "##canvas", the item drawn just before.
#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/properties.h"
#include "app/graphics/page/saving.h"
#include "app/graphics/page/stage.h"
#include "app/services/gfxui/gfxui.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/shell/json_read.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

using kit::units::u;

// Guide lines in a 1920 by 1080 graphic: 96 and 192 lie 5% and 10% in from the left, 960 is the
// centre, and the far side mirrors them. The resize lists also hold the outer edges; the move
// lists leave them out, so a moved item does not snap to 0 or 1920.
constexpr float kResizeX[] = {0, 96, 192, 960, 1728, 1824, 1920};
constexpr float kResizeY[] = {0, 54, 108, 540, 972, 1026, 1080};
constexpr float kMoveX[] = {96, 192, 960, 1728, 1824};
constexpr float kMoveY[] = {54, 108, 540, 972, 1026};
// Goes to IsKeyPressed as it is, while the arrows and Escape pass through GetKeyIndex first. It
// holds only as long as the key array is indexed by SDL scancodes.
constexpr int kSdlScancodeS = 22;

// Handle codes run clockwise from the top-left corner: 0 top-left, 1 top, 2 top-right, 3 right, 4
// bottom-right, 5 bottom, 6 bottom-left, 7 left. A corner therefore answers true to two of these
// four tests, a side to one.
bool movesLeft(int code) { return code == 0 || code == 6 || code == 7; }
bool movesRight(int code) { return code == 2 || code == 3 || code == 4; }
bool movesTop(int code) { return code == 0 || code == 1 || code == 2; }
bool movesBottom(int code) { return code == 4 || code == 5 || code == 6; }

float num(const json& v, const char* key, float fallback) { return static_cast<float>(graphics::gfxNum(v, key, fallback)); }
float itemScale(const json& v) { return std::clamp(num(v, "scale", 1), 0.1f, 4.0f); }
double round1(double v) { return std::round(v * 10) / 10; }
// Whole numbers stay integers in the document.
json number(double v) { return v == std::floor(v) && std::fabs(v) < 1e15 ? json(static_cast<long long>(v)) : json(v); }

// Opposite handles share a cursor because they pull along the same line. Codes outside 0 to 7,
// such as the -1 of hitHandle, leave the cursor alone.
void setCursorFor(int code) {
  switch (code) {
    case 0: case 4: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE); break;
    case 2: case 6: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW); break;
    case 1: case 5: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
    case 3: case 7: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    default: break;
  }
}

// The borders count as inside, and an invalid box contains nothing, so callers need not test
// validity first.
bool contains(const ItemBox& b, ImVec2 p) { return b.valid && p.x >= b.x && p.x <= b.x + b.w && p.y >= b.y && p.y <= b.y + b.h; }

// Creates "parts" and the entry for this part when they are missing or not objects, so the
// reference can be both read and written. It points into the item itself and must not outlive a
// change to the item's structure.
json& partOverride(json& item, const std::string& partId) {
  if (!item["parts"].is_object()) item["parts"] = json::object();
  json& o = item["parts"][partId];
  if (!o.is_object()) o = json::object();
  return o;
}

const PartBox* findPartBox(GraphicsPage& page, const std::string& itemId, const std::string& partId) {
  // Null covers two cases: the item has no measured parts at all, or it has some but not this one.
  // showSelectedPart tells them apart with its own count. The pointer looks into the bridge's
  // list, so it lasts only while that list is unchanged.
  const auto it = page.bridge.partBoxes.find(itemId);
  if (it == page.bridge.partBoxes.end()) return nullptr;
  for (const PartBox& p : it->second)
    if (p.id == partId) return &p;
  return nullptr;
}

// The corner of a box on screen within 9 units in both axes: the last matching of top-left,
// top-right, bottom-right, bottom-left; -1 for none.
int partCorner(ImVec2 a, ImVec2 b, ImVec2 m) {
  // Clockwise from the top-left, so hits 0 and 2 lie on one diagonal and 1 and 3 on the other;
  // showSelectedPart picks the cursor by that. Everything here is in screen pixels, unlike the
  // boxes hitHandle takes.
  const ImVec2 corners[4] = {a, ImVec2(b.x, a.y), b, ImVec2(a.x, b.y)};
  int hit = -1;
  for (int i = 0; i < 4; ++i)
    if (std::fabs(m.x - corners[i].x) <= u(9) && std::fabs(m.y - corners[i].y) <= u(9)) hit = i;
  return hit;
}

// Tries an offset and scale on a copy, so trial values never reach the document. Each call copies
// the whole item and lays it out again, and scaleResize may do this five times in a frame.
ItemBox measureWith(const ItemPainter& painter, const json& item, float dx, float dy, float scale) {
  json copy = item;
  copy["dx"] = dx;
  copy["dy"] = dy;
  copy["scale"] = scale;
  return drawItem(painter, copy, StageView{}, false, 1.0f);
}

// The offset on one axis that keeps the side a resize does not move where it was: the near side while
// the far one moves, the far side while the near one moves, else the centre. `was` is the box before,
// `now` the box at the new scale, both from `start`.
float heldOffset(float start, float was, float wasLength, float now, float nowLength, bool movesFar, bool movesNear) {
  // With the far side moving, start 10, was 100 and now 90 give 20: the new box sits 10 too far
  // left and is pushed back. With the near side moving, a far side that went from 300 to 320 turns
  // a start of 0 into -20.
  if (movesFar) return start + (was - now);
  if (movesNear) return start + ((was + wasLength) - (now + nowLength));
  return start + ((was + wasLength / 2) - (now + nowLength / 2));
}

// Works from the box at the press plus the whole pointer travel (ddx, ddy in graphic units), not
// from the last frame. Rounding therefore does not pile up during a drag.
void freeResize(CanvasEdit& c, json& item, const std::string& type, float ddx, float ddy, float threshold, bool snap) {
  const ItemBox& s = c.startBox;
  float x0 = s.x, y0 = s.y, x1 = s.x + s.w, y1 = s.y + s.h;
  // Only the sides the handle moves are shifted and snapped, each on its own; the others keep
  // their starting place.
  if (movesLeft(c.handle)) x0 = snapToLines(threshold, snap, s.x + ddx, kResizeX, 7);
  if (movesRight(c.handle)) x1 = snapToLines(threshold, snap, s.x + s.w + ddx, kResizeX, 7);
  if (movesTop(c.handle)) y0 = snapToLines(threshold, snap, s.y + ddy, kResizeY, 7);
  if (movesBottom(c.handle)) y1 = snapToLines(threshold, snap, s.y + s.h + ddy, kResizeY, 7);
  const bool scroll = type == "scroll";
  // These minimums match the limits of the stored fields below: 38.4 is 2% of 1920, 192 is 10%,
  // 10.8 is 1% of 1080, and 23.8 is the smallest font size, 14, times 1.7. Change one and the
  // other must follow.
  const float minW = scroll ? 192.0f : 38.4f, minH = scroll ? 23.8f : 10.8f;
  // A box that gets too narrow gives way on the dragged side. A shape from 100 to 300 whose left
  // edge is pulled to 290 gets its left edge put back at 261.6, and the right one stays at 300.
  if (x1 < x0 + minW) {
    if (movesLeft(c.handle))
      x0 = x1 - minW;
    else
      x1 = x0 + minW;
  }
  if (y1 < y0 + minH) {
    if (movesTop(c.handle))
      y0 = y1 - minH;
    else
      y1 = y0 + minH;
  }
  // The size is capped before the position is clamped, so the upper bound 1920 - width cannot fall
  // below zero, which std::clamp requires.
  const float width = std::min(x1 - x0, 1920.0f);
  x0 = std::clamp(x0, 0.0f, 1920.0f - width);
  const float height = std::min(y1 - y0, 1080.0f);
  y0 = std::clamp(y0, 0.0f, 1080.0f - height);
  item["width"] = round1(std::clamp(width / 1920.0 * 100, scroll ? 10.0 : 2.0, 100.0));
  // The dragged size is now held entirely by the size fields, so an older scale must not multiply
  // it again.
  item["scale"] = 1;
  if (scroll) {
    // Scrolling text stores no height, only a font size: a box 85 high gives 50. Its dx counts
    // from the centred position, so a width of 960 with the left edge at 500 gives 500 - 480 = 20,
    // and its dy counts from a top edge at 777.6.
    item["fontSize"] = std::lround(std::clamp(height / 1.7, 14.0, 96.0));
    item["dx"] = std::lround(x0 - (1920 - width) / 2);
    item["dy"] = std::lround(y0 - 777.6);
  } else {
    // A shape's offsets run from the centre of the graphic to the centre of the box: edges at 100
    // and 500 have their middle at 300, so dx is -660.
    item["height"] = round1(std::clamp(height / 1080.0 * 100, 1.0, 100.0));
    item["dx"] = std::lround(x0 + width / 2 - 960);
    item["dy"] = std::lround(y0 + height / 2 - 540);
  }
}

// Turns the drag into one scale factor, corrects it against measured boxes, then shifts the item
// so the side or corner opposite the handle stays put. Like freeResize it starts from the values
// at the press.
void scaleResize(CanvasEdit& c, json& item, const ItemPainter& painter, float ddx, float ddy, float threshold, bool snap,
                 float stageScale) {
  const ItemBox& s = c.startBox;
  const int code = c.handle;
  double ratio = 1;
  const bool corner = code == 0 || code == 2 || code == 4 || code == 6;
  // A side handle snaps the moved edge and compares the new length with the old: a box 200 wide
  // whose right edge goes out by 50 has the ratio 250 / 200 = 1.25. The max with 1 keeps a flat
  // box from dividing by zero.
  if (!corner) {
    double size = 0, start = 0;
    if (code == 3) {
      size = snapToLines(threshold, snap, s.x + s.w + ddx, kResizeX, 7) - s.x;
      start = s.w;
    } else if (code == 7) {
      size = s.x + s.w - snapToLines(threshold, snap, s.x + ddx, kResizeX, 7);
      start = s.w;
    } else if (code == 5) {
      size = snapToLines(threshold, snap, s.y + s.h + ddy, kResizeY, 7) - s.y;
      start = s.h;
    } else {
      size = s.y + s.h - snapToLines(threshold, snap, s.y + ddy, kResizeY, 7);
      start = s.h;
    }
    ratio = size / std::max(start, 1.0);
  } else {
    // A corner projects the pointer onto the diagonal from the opposite corner, without snapping
    // to lines. For a box 200 by 100 dragged by its bottom-right corner 50 to the right, (250 *
    // 200 + 100 * 100) / 50000 gives 1.2.
    const float cx = movesLeft(code) ? s.x : s.x + s.w, cy = movesTop(code) ? s.y : s.y + s.h;
    const float ox = movesLeft(code) ? s.x + s.w : s.x, oy = movesTop(code) ? s.y + s.h : s.y;
    const double vx = cx - ox, vy = cy - oy;
    ratio = ((vx + ddx) * vx + (vy + ddy) * vy) / std::max(vx * vx + vy * vy, 1.0);
  }
  double ns = c.startScale * ratio;
  // While snapping is on, scales such as 0.98 or 1.02 catch at the natural size.
  if (snap && std::fabs(ns - 1) < 0.03) ns = 1;
  const bool across = movesLeft(code) || movesRight(code);
  // The length the box should reach along the axis that is checked. Corners and the left and right
  // handles use the width, the top and bottom handles the height.
  const double target = (across ? s.w : s.h) * ns / c.startScale;
  if (ns != 1) {
    // The measured box need not grow in step with the scale, so the scale is corrected by wanted
    // over measured length: a target of 300 that measures 250 at 1.5 moves on to 1.8. It stops
    // within half a screen pixel, or after four tries.
    for (int i = 0; i < 4; ++i) {
      const ItemBox b = measureWith(painter, item, c.startDx, c.startDy, static_cast<float>(std::clamp(ns, 0.1, 4.0)));
      if (!b.valid) break;
      const double size = across ? b.w : b.h;
      if (size < 1 || std::fabs(size - target) < 0.5 / stageScale) break;
      ns *= target / size;
    }
  }
  // Rounded before the last measurement, so the offsets below are worked out for exactly the scale
  // that gets stored.
  ns = std::round(std::clamp(ns, 0.1, 4.0) * 1000) / 1000;
  const ItemBox b = measureWith(painter, item, c.startDx, c.startDy, static_cast<float>(ns));
  double dx = c.startDx, dy = c.startDy;
  // Without a valid box there is nothing to hold in place, and the offsets from the press are
  // kept.
  if (b.valid) {
    dx = heldOffset(c.startDx, s.x, s.w, b.x, b.w, movesRight(code), movesLeft(code));
    dy = heldOffset(c.startDy, s.y, s.h, b.y, b.h, movesBottom(code), movesTop(code));
  }
  item["scale"] = ns;
  item["dx"] = std::lround(dx);
  item["dy"] = std::lround(dy);
}

}  // namespace

// Takes the box in graphic units and the mouse in screen pixels, and gives a handle code or -1.
int hitHandle(const ItemBox& b, const StageGeometry& stage, ImVec2 mouse) {
  if (!b.valid) return -1;
  const ImVec2 m((mouse.x - stage.min.x) / stage.scale, (mouse.y - stage.min.y) / stage.scale);
  // Dividing by the stage scale keeps the grab area the same size on screen: at a stage scale of
  // 0.5 it reaches twice as far in graphic units.
  const float corner = u(9) / stage.scale, e = u(6) / stage.scale;
  const float left = b.x, top = b.y, right = b.x + b.w, bottom = b.y + b.h;
  const ImVec2 corners[4] = {ImVec2(left, top), ImVec2(right, top), ImVec2(right, bottom), ImVec2(left, bottom)};
  static const int kCodes[4] = {0, 2, 4, 6};
  // Corners come before sides, because a side's strip runs into the corners and would otherwise
  // take their hits.
  for (int i = 0; i < 4; ++i)
    if (std::fabs(m.x - corners[i].x) <= corner && std::fabs(m.y - corners[i].y) <= corner) return kCodes[i];
  // A side can be grabbed anywhere along its length, not just at its middle.
  if (m.x >= left - e && m.x <= right + e) {
    if (std::fabs(m.y - top) <= e) return 1;
    if (std::fabs(m.y - bottom) <= e) return 5;
  }
  if (m.y >= top - e && m.y <= bottom + e) {
    if (std::fabs(m.x - right) <= e) return 3;
    if (std::fabs(m.x - left) <= e) return 7;
  }
  return -1;
}

// Gives the line itself when one is within the threshold, else the value unchanged: with a
// threshold of 10, 100 becomes 96 and 120 stays. When two lines are equally near, the later in the
// list wins.
float snapToLines(float threshold, bool active, float value, const float* lines, int n) {
  if (!active) return value;
  float best = value, bestDistance = threshold;
  bool found = false;
  for (int i = 0; i < n; ++i) {
    const float d = std::fabs(value - lines[i]);
    if (d <= threshold && (!found || d <= bestDistance)) {
      best = lines[i];
      bestDistance = d;
      found = true;
    }
  }
  return best;
}

// Gives a shift to add rather than a position, and 0 when no line is near. An item from 755 to
// 1155 has its centre at 955, so with a threshold of 10 the line at 960 yields 5. On equal
// distances the first pair found is kept.
float snapOffset(float threshold, float start, float centre, float end, const float* lines, int n) {
  const float candidates[3] = {start, centre, end};
  float best = 0, bestDistance = 0;
  bool found = false;
  for (int i = 0; i < n; ++i)
    for (float c : candidates) {
      const float d = std::fabs(lines[i] - c);
      if (d <= threshold && (!found || d < bestDistance)) {
        best = lines[i] - c;
        bestDistance = d;
        found = true;
      }
    }
  return best;
}

ItemBox partBox(GraphicsPage& page, const json& item, const PartBox& part) {
  const auto it = page.bridge.boxes.find(jsonStr(item, "id"));
  if (it == page.bridge.boxes.end() || !it->second.valid) return {};
  // Measured, as the item, where the item's own fields put it; placed with the item as the renderer
  // draws it.
  return placedAsRendered(ItemBox{part.x, part.y, part.w, part.h, true}, num(item, "dx", 0), num(item, "dy", 0),
                          itemScale(item));
}

// Where parts overlap, the one with the smallest area wins, so a small part can be picked on top
// of a large one that surrounds it. An empty string means no part is there.
std::string pickPartAt(GraphicsPage& page, const json& item, ImVec2 p) {
  const auto it = page.bridge.partBoxes.find(jsonStr(item, "id"));
  if (it == page.bridge.partBoxes.end()) return {};
  std::string best;
  float bestArea = 0;
  for (const PartBox& part : it->second) {
    const ItemBox b = partBox(page, item, part);
    if (!contains(b, p)) continue;
    const float area = b.w * b.h;
    if (best.empty() || area < bestArea) {
      best = part.id;
      bestArea = area;
    }
  }
  return best;
}

namespace {

// The pointer as the canvas's steps read it this frame: pressed, held, hovered over the stage, where
// (in pixels and in the graphic's units) and how snapping goes.
struct CanvasPointer {
  bool pressed, held, hovered, doubleClick;
  ImVec2 mouse, m;
  bool snap;
  // In graphic units, so the pull of a line feels equally strong on screen at any stage scale.
  float threshold;
};

// 5. The selected part, outlined with its corners and label, and the cursor over it; gives the part (none
// when it is gone) with its box in the graphic's units (pb) and on screen (pa, pz).
const PartBox* showSelectedPart(GraphicsPage& page, const StageGeometry& stage, json* item, const CanvasPointer& p,
                                ItemBox& pb, ImVec2& pa, ImVec2& pz) {
  // The three output boxes are filled only when a part is returned, so callers must test the
  // pointer before reading them.
  graphics::GraphicsEditorState& ed = page.editor;
  CanvasEdit& c = page.canvas;
  const bool hovered = p.hovered;
  const ImVec2 mouse = p.mouse, m = p.m;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const PartBox* part = nullptr;
  if (!c.selectedPartId.empty() && item) {
    part = findPartBox(page, ed.selectedItemId, c.selectedPartId);
    if (!part) {
      // The part is dropped only when the item has an entry of measured parts without it. With no
      // entry yet the selection waits for one.
      if (page.bridge.partBoxes.count(ed.selectedItemId)) c.selectedPartId.clear();
    } else {
      pb = partBox(page, *item, *part);
      pa = ImVec2(stage.min.x + pb.x * stage.scale, stage.min.y + pb.y * stage.scale);
      pz = ImVec2(pa.x + pb.w * stage.scale, pa.y + pb.h * stage.scale);
      const ImU32 cyan = IM_COL32(0x22, 0xD3, 0xEE, 255);
      dl->AddRect(ImVec2(pa.x - 2, pa.y - 2), ImVec2(pz.x + 2, pz.y + 2), cyan, 0, 0, u(1.5f));
      const ImVec2 corners[4] = {pa, ImVec2(pz.x, pa.y), pz, ImVec2(pa.x, pz.y)};
      const float hs = u(9) / 2;
      for (const ImVec2& q : corners) {
        dl->AddRectFilled(ImVec2(q.x - hs, q.y - hs), ImVec2(q.x + hs, q.y + hs), IM_COL32_WHITE);
        dl->AddRect(ImVec2(q.x - hs, q.y - hs), ImVec2(q.x + hs, q.y + hs), cyan, 0, 0, u(1.5f));
      }
      ImFont* f = kit::units::font(kit::fonts().interSemiBold9);
      const std::string label = tr("Part: ") + part->label + tr("  (Esc: whole graphic)");
      const float tw = textWidth(f, label);
      // The label sits above the part but is held at the top of the stage, so it stays readable
      // for parts near the upper edge.
      const ImVec2 ta(pa.x, std::max(pa.y - u(26) - f->FontSize, stage.min.y));
      dl->AddRectFilled(ta, ImVec2(ta.x + tw + u(8), ta.y + f->FontSize + u(4)), IM_COL32(0x0E, 0x74, 0x90, 255));
      dl->AddText(f, f->FontSize, ImVec2(ta.x + u(4), ta.y + u(2)), IM_COL32_WHITE, label.c_str());
      // Once a drag is running, the choice of cursor is left to dragPart.
      if (c.partMode == 0 && hovered) {
        const int corner = partCorner(pa, pz, mouse);
        if (corner == 0 || corner == 2)
          ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
        else if (corner >= 0)
          ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW);
        else if (contains(pb, m))
          ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
      }
    }
  }

  return part;
}

// 6. Moving the selected part (from inside it) or scaling it (from a corner).
void dragPart(GraphicsPage& page, const StageGeometry& stage, json* item, const PartBox*& part, const ItemBox& pb, ImVec2 pa,
              ImVec2 pz, const CanvasPointer& p, bool& used) {
  graphics::GraphicsEditorState& ed = page.editor;
  CanvasEdit& c = page.canvas;
  const bool pressed = p.pressed, held = p.held;
  const ImVec2 mouse = p.mouse, m = p.m;
  // A press on a corner starts scaling and one inside starts moving; corners are tested first
  // because their grab area overlaps the inside. Any other press drops the part but leaves used
  // false, so the same press can still reach a handle or another item.
  if (pressed && !used && part && item) {
    json& o = partOverride(*item, c.selectedPartId);
    if (partCorner(pa, pz, mouse) >= 0)
      c.partMode = 2;
    else if (contains(pb, m))
      c.partMode = 1;
    if (c.partMode != 0) {
      // The drag is measured from these values on every later frame, so they must be taken once,
      // at the press.
      c.partMouse = mouse;
      c.partCentre = ImVec2((pa.x + pz.x) / 2, (pa.y + pz.y) / 2);
      c.partDx = num(o, "dx", 0);
      c.partDy = num(o, "dy", 0);
      c.partScale = num(o, "scale", 1);
      page.editorCommand = "rest";
      used = true;
    } else {
      c.selectedPartId.clear();
      part = nullptr;
    }
  }
  if (c.partMode != 0) {
    // The mode outlives the frame, so it has to end on release and also when the item or the part
    // selection has gone.
    if (!held || !item || c.selectedPartId.empty()) {
      c.partMode = 0;
    } else {
      json& o = partOverride(*item, c.selectedPartId);
      if (c.partMode == 1) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
        const float ps = std::clamp(num(o, "scale", 1), 0.1f, 4.0f);
        // Pointer travel becomes graphic units and then the part's own scaled units: 60 pixels at
        // a stage scale of 0.5 and a part scale of 2 add 60.
        const long dx = std::lround((mouse.x - c.partMouse.x) / stage.scale / ps + c.partDx);
        const long dy = std::lround((mouse.y - c.partMouse.y) / stage.scale / ps + c.partDy);
        // Holding the mouse still writes nothing and does not mark the document as changed.
        if (dx != num(o, "dx", 0) || dy != num(o, "dy", 0)) {
          o["dx"] = dx;
          o["dy"] = dy;
          markChanged(ed);
        }
      } else {
        // The scale follows the pointer's distance from the part's centre: starting 50 pixels away
        // at scale 2 and moving out to 75 gives 3. The max with 1 covers a start right at the
        // centre.
        const float d = std::hypot(mouse.x - c.partCentre.x, mouse.y - c.partCentre.y);
        const float d0 = std::hypot(c.partMouse.x - c.partCentre.x, c.partMouse.y - c.partCentre.y);
        double s = d * c.partScale / std::max(d0, 1.0f);
        s = std::round(std::clamp(s, 0.1, 8.0) * 100) / 100;
        if (s != graphics::gfxNum(o, "scale", 1)) {
          o["scale"] = s;
          markChanged(ed);
        }
      }
    }
  }

}

// 8. Resizing the selected item by one of its handles.
void dragHandle(GraphicsPage& page, const StageGeometry& stage, const ItemPainter& painter, json* item, bool editable,
                const std::string& type, const CanvasPointer& p, bool& used) {
  graphics::GraphicsEditorState& ed = page.editor;
  CanvasEdit& c = page.canvas;
  const bool pressed = p.pressed, held = p.held, snap = p.snap;
  const ImVec2 mouse = p.mouse;
  const float threshold = p.threshold;
  if (pressed && !used && editable) {
    // Measured afresh at the press, since this box is the fixed starting point for the whole
    // resize.
    const ItemBox b = drawItem(painter, *item, StageView{}, false, 1.0f);
    const int code = hitHandle(b, stage, mouse);
    if (code >= 0) {
      c.handle = code;
      // Kept for the drag, so the way of resizing cannot change halfway.
      c.freeResize = type == "shape" || type == "scroll";
      c.passed = false;
      c.startBox = b;
      c.startScale = itemScale(*item);
      c.startDx = num(*item, "dx", 0);
      c.startDy = num(*item, "dy", 0);
      c.startMouse = mouse;
      page.editorCommand = "rest";
      used = true;
    }
  }
  if (c.handle >= 0) {
    if (!held || !item) {
      c.handle = -1;
    } else {
      setCursorFor(c.handle);
      // A press on a handle changes nothing until the pointer has gone two units. After that the
      // drag stays live, even when the pointer comes back to where it began.
      if (!c.passed && std::hypot(mouse.x - c.startMouse.x, mouse.y - c.startMouse.y) >= u(2)) c.passed = true;
      if (c.passed) {
        const float ddx = (mouse.x - c.startMouse.x) / stage.scale, ddy = (mouse.y - c.startMouse.y) / stage.scale;
        if (c.freeResize)
          freeResize(c, *item, type, ddx, ddy, threshold, snap);
        else
          scaleResize(c, *item, painter, ddx, ddy, threshold, snap, stage.scale);
        markChanged(ed);
      }
    }
  }

}

// 9. Selecting the item under a press (or none) and moving it while held, snapping; gives the selected item.
json* selectAndMove(GraphicsPage& page, const StageGeometry& stage, const ItemPainter& painter, json* item, bool open,
                    const CanvasPointer& p, bool used) {
  graphics::GraphicsEditorState& ed = page.editor;
  CanvasEdit& c = page.canvas;
  const bool pressed = p.pressed, held = p.held, snap = p.snap;
  const ImVec2 mouse = p.mouse, m = p.m;
  const float threshold = p.threshold;
  if (pressed && !used && open) {
    const json& layers = ed.workingCopy["layers"];
    const json* hit = nullptr;
    // Layers are tried from last to first, so the later one wins where items overlap. Hidden and
    // locked items are passed over, and a press goes through them to what lies below.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
      if (!it->is_object() || graphics::gfxBool(*it, "hidden", false) || graphics::gfxBool(*it, "locked", false)) continue;
      if (contains(drawItem(painter, *it, StageView{}, false, 1.0f), m)) {
        hit = &*it;
        break;
      }
    }
    if (hit) {
      // Must compare before the id is overwritten on the next line; a part chosen in one item
      // means nothing in another.
      if (ed.selectedItemId != jsonStr(*hit, "id")) c.selectedPartId.clear();
      ed.selectedItemId = jsonStr(*hit, "id");
      c.moving = true;
      c.moveMouse = mouse;
      c.moveDx = num(*hit, "dx", 0);
      c.moveDy = num(*hit, "dy", 0);
      page.editorCommand = "rest";
    } else {
      // A press on an empty spot clears both the item and its part.
      ed.selectedItemId.clear();
      c.selectedPartId.clear();
    }
    // Looked up again because the selection may have changed and the hit above is read-only. The
    // move below and the arrow keys then work on the new item in the same frame.
    item = ed.selectedItemId.empty() ? nullptr : graphics::findItem(ed, ed.selectedItemId);
  }
  if (c.moving) {
    if (!held || !item) {
      c.moving = false;
    } else {
      // Counted from the press, so a snap on one frame does not carry over into the next.
      double dx = std::lround((mouse.x - c.moveMouse.x) / stage.scale + c.moveDx);
      double dy = std::lround((mouse.y - c.moveMouse.y) / stage.scale + c.moveDy);
      if (snap) {
        // The item is measured where the pointer would put it, then its edges and centre are
        // compared with the guides. The two axes snap independently.
        const ItemBox b = measureWith(painter, *item, static_cast<float>(dx), static_cast<float>(dy), itemScale(*item));
        if (b.valid) {
          dx += snapOffset(threshold, b.x, b.x + b.w / 2, b.x + b.w, kMoveX, 5);
          dy += snapOffset(threshold, b.y, b.y + b.h / 2, b.y + b.h, kMoveY, 5);
        }
      }
      if (dx != graphics::gfxNum(*item, "dx", 0) || dy != graphics::gfxNum(*item, "dy", 0)) {
        (*item)["dx"] = number(dx);
        (*item)["dy"] = number(dy);
        markChanged(ed);
      }
    }
  }

  return item;
}

// 10. The arrow keys nudge the item (or its part); Ctrl+S saves the workspace to the switcher.
void canvasKeys(GraphicsPage& page, PageContext& ctx, json* item, bool open) {
  graphics::GraphicsEditorState& ed = page.editor;
  CanvasEdit& c = page.canvas;
  const ImGuiIO& io = ImGui::GetIO();
  // Keys are left alone while a text field wants them or another window has the focus; otherwise
  // typing in the properties would nudge the item.
  if (open && !io.WantTextInput && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
    if (item && !graphics::gfxBool(*item, "locked", false)) {
      const float step = io.KeyShift ? 10.0f : 1.0f;
      float mx = 0, my = 0;
      // The true lets a held key repeat, so the item keeps moving. Opposite arrows pressed
      // together cancel out.
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), true)) mx -= step;
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), true)) mx += step;
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true)) my -= step;
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true)) my += step;
      if (mx != 0 || my != 0) {
        json& target = c.selectedPartId.empty() ? *item : partOverride(*item, c.selectedPartId);
        target["dx"] = number(graphics::gfxNum(target, "dx", 0) + mx);
        target["dy"] = number(graphics::gfxNum(target, "dy", 0) + my);
        markChanged(ed);
      }
    }
    // Stands outside the item test, so saving works with nothing selected. The false stops a held
    // key from saving again and again.
    if (io.KeyCtrl && ImGui::IsKeyPressed(kSdlScancodeS, false)) saveWorkspaceToSwitcher(page, ctx);
  }
}

}  // namespace

// Runs the steps in a fixed order in which the first to take a press sets used and the later ones
// then ignore it: part picking, part drag, handles, then selecting and moving. Reordering them
// changes what a click does where these areas overlap.
void runCanvasEditing(GraphicsPage& page, PageContext& ctx, const StageGeometry& stage, const ItemPainter& painter) {
  const bool pressed = ImGui::IsItemActivated(), held = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
  const ImGuiIO& io = ImGui::GetIO();
  const bool doubleClick = hovered && ImGui::IsMouseDoubleClicked(0);
  graphics::GraphicsEditorState& ed = page.editor;
  CanvasEdit& c = page.canvas;
  const ImVec2 mouse = io.MousePos;
  const ImVec2 m((mouse.x - stage.min.x) / stage.scale, (mouse.y - stage.min.y) / stage.scale);
  // Holding Shift suspends snapping for as long as it is down.
  const bool snap = page.snapping && !io.KeyShift;
  const float threshold = u(8) / stage.scale;
  const bool open = ed.workingCopy.is_object();
  json* item = open && !ed.selectedItemId.empty() ? graphics::findItem(ed, ed.selectedItemId) : nullptr;
  const bool editable = item && !graphics::gfxBool(*item, "locked", false) && !graphics::gfxBool(*item, "hidden", false);
  const std::string type = item ? jsonStr(*item, "type") : std::string();

  // 1. Hover cursor.
  if (c.selectedPartId.empty() && c.handle < 0 && editable && hovered) {
    // The handles are tested first because they reach into the box, where the move cursor would
    // otherwise win.
    const ItemBox b = drawItem(painter, *item, StageView{}, false, 1.0f);
    const int code = hitHandle(b, stage, mouse);
    if (code >= 0)
      setCursorFor(code);
    else if (contains(b, m))
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  }
  if (c.moving && held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);

  // 3. Parts only of an unlocked, visible template item.
  if (!editable || type != "template") c.selectedPartId.clear();

  bool used = false;
  // 4. Picking a part.
  if (editable && type == "template" && doubleClick) {
    const std::string id = pickPartAt(page, *item, m);
    if (!id.empty()) {
      c.selectedPartId = id;
      // Cancels a move begun by the first click. With used set below, the second press does not
      // also start dragging the new part or select an item again.
      c.moving = false;
      c.partMode = 0;
      page.props.sections.shownKey = "parts";
      page.editorCommand = "rest";
      used = true;
    }
  }

  // 5. The selected part.
  ItemBox pb;
  ImVec2 pa, pz;
  const CanvasPointer p{pressed, held, hovered, doubleClick, mouse, m, snap, threshold};
  // Follows the picking step, so a newly picked part is outlined in the same frame.
  const PartBox* part = showSelectedPart(page, stage, item, p, pb, pa, pz);

  dragPart(page, stage, item, part, pb, pa, pz, p, used);

  // 7. Escape leaves the part.
  if (!c.selectedPartId.empty() && !io.WantTextInput && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))
    c.selectedPartId.clear();

  dragHandle(page, stage, painter, item, editable, type, p, used);

  // The returned pointer replaces the old one, which may belong to an item that is no longer
  // selected.
  item = selectAndMove(page, stage, painter, item, open, p, used);

  canvasKeys(page, ctx, item, open);
}

}  // namespace tavonel::ui
