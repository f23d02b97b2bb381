/*
 * Draws the stage once per frame and turns the mouse into edits of the feed document, which stays
 * the one place the boxes are stored. The source's size gives an aspect, the aspect gives the
 * picture's rectangle, and that rectangle maps the mouse to fractions of the picture and the
 * stored boxes back to pixels. The editor state carries what must outlast a frame: selection,
 * grabbed corner, press offset and pending colour request. Order matters: a waiting colour is
 * taken first, picking claims the mouse ahead of the shapes, and shapes are drawn after the drag
 * has moved them.
 */
#include "app/feed/stage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "app/services/effects/effects.h"
#include "app/feed/page.h"
#include "app/models/feed/document.h"
#include "app/feed/widgets.h"
#include "app/services/input_controls/input_controls.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

// The input's own picture, or the engine's inspection of it while this page inspects it.
SourceView stagePicture(PageContext& ctx, const Input& in) {
  if (!ctx.sourceView) return {};
  // The active source wins over the input's own one, which is used when no active source is set.
  const std::string name = in.activeSourceId.empty() ? in.sourceId : in.activeSourceId;
  SourceView own = ctx.sourceView(name);
  if (in.id != ctx.app.pages.feedInputId) return own;
  SourceView inspect = ctx.sourceView("@inspect");
  if (!inspect.texture) return own;
  // The inspection picture takes the input's own size, so the aspect, the size chip and the place
  // of each shape stay the same when inspection starts or stops.
  inspect.width = own.width;
  inspect.height = own.height;
  return inspect;
}

Box boxOf(const json& r) {
  return {feedNum(r, "x", 0), feedNum(r, "y", 0), feedNum(r, "w", 0.3f), feedNum(r, "h", 0.3f)};
}

// A shape with no area (a hand-edited project) is neither drawn nor picked.
bool drawable(const Box& b) { return b.w > 0 && b.h > 0 && std::isfinite(b.x) && std::isfinite(b.y); }

}  // namespace

PictureRect fitPicture(ImVec2 s0, ImVec2 s1, float A) {
  const float sw = s1.x - s0.x, sh = s1.y - s0.y;
  float pw = sw - u(32), ph = pw / A;
  if (ph > sh - u(32)) {
    ph = sh - u(32);
    pw = ph * A;
  }
  return {s0.x + (sw - pw) / 2, s0.y + (sh - ph) / 2, pw, ph};
}

// The source sits centred in its cell at one scale, the smaller of the two ratios, so the unused
// bands are cut off equally on both sides of the UV range.
SourceView narrowCellUv(SourceView v) {
  // A view without a cell, or with an unknown source size, keeps its UVs; the ratios below would
  // otherwise divide by zero.
  if (v.cellWidth <= 0 || v.cellHeight <= 0 || v.width <= 0 || v.height <= 0) return v;
  const float cw = static_cast<float>(v.cellWidth), ch = static_cast<float>(v.cellHeight);
  const float sw = static_cast<float>(v.width), sh = static_cast<float>(v.height);
  const float r = std::min(cw / sw, ch / sh);
  const float fu = r * sw / cw, fv = r * sh / ch;
  // Both spans are taken before the edges are overwritten, since u1 and v1 are measured from the
  // new u0 and v0.
  const float du = v.u1 - v.u0, dv = v.v1 - v.v0;
  v.u0 = v.u0 + (1 - fu) * du / 2;
  v.u1 = v.u0 + fu * du;
  v.v0 = v.v0 + (1 - fv) * dv / 2;
  v.v1 = v.v0 + fv * dv;
  return v;
}

// Leaves the points in the draw list's path without stroking them, so the caller must stroke next
// or they would join the following figure. An unknown shape name gives a plain rectangle.
void pathRegionShape(ImDrawList* dl, const std::string& shape, ImVec2 a, ImVec2 b) {
  const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
  if (shape == "ellipse") {
    // This ImGui has no elliptical arc: 48 segments around the centre.
    const float rx = (b.x - a.x) / 2, ry = (b.y - a.y) / 2;
    // The 49th point falls back on the first, up to rounding, which closes the curve.
    for (int i = 0; i <= 48; ++i) {
      const float t = 2 * static_cast<float>(M_PI) * static_cast<float>(i) / 48;
      dl->PathLineTo(ImVec2(c.x + rx * std::cos(t), c.y + ry * std::sin(t)));
    }
  } else if (shape == "triangle") {
    dl->PathLineTo(ImVec2(c.x, a.y));
    dl->PathLineTo(b);
    dl->PathLineTo(ImVec2(a.x, b.y));
  } else if (shape == "diamond") {
    dl->PathLineTo(ImVec2(c.x, a.y));
    dl->PathLineTo(ImVec2(b.x, c.y));
    dl->PathLineTo(ImVec2(c.x, b.y));
    dl->PathLineTo(ImVec2(a.x, c.y));
  } else if (shape == "rounded") {
    // The corner radius is 18% of the shorter side: a box of 200 by 100 pixels gets 18.
    dl->PathRect(a, b, 0.18f * std::min(b.y - a.y, b.x - a.x));
  } else {
    dl->PathRect(a, b);
  }
}

void strokeDashedPath(ImDrawList* dl, uint32_t rgb, float thickness) {
  if (dl->_Path.Size < 2) return;
  // The points are copied and the path cleared first, because AddLine builds its line in the same
  // path and clears it after stroking.
  std::vector<ImVec2> pts(dl->_Path.Data, dl->_Path.Data + dl->_Path.Size);
  pts.push_back(pts.front());
  dl->PathClear();
  const ImU32 col = kit::colour(rgb);
  const float lengths[2] = {u(6), u(4)};
  // Phase and remaining length carry over from side to side, so the pattern runs on round the
  // corners. At one pixel per unit a side of 15 gives dash 6, gap 4, dash 5, and the dash's last
  // pixel starts the next side.
  int phase = 0;  // 0: dash, 1: gap
  float left = lengths[0];
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    ImVec2 a = pts[i];
    const ImVec2 b = pts[i + 1];
    float seg = std::hypot(b.x - a.x, b.y - a.y);
    // Two equal points have no direction, and dividing by their distance would give NaN.
    if (seg <= 0) continue;
    const ImVec2 dir((b.x - a.x) / seg, (b.y - a.y) / seg);
    while (seg > 0) {
      const float step = std::min(seg, left);
      const ImVec2 e(a.x + dir.x * step, a.y + dir.y * step);
      if (phase == 0) dl->AddLine(a, e, col, thickness);
      a = e;
      seg -= step;
      left -= step;
      // Subtracting floats can leave a sliver instead of zero; ending the dash at 0.01 avoids
      // dashes too short to see.
      if (left <= 0.01f) {
        phase ^= 1;
        left = lengths[phase];
      }
    }
  }
}

Box stageDragStep(Box b, int grab, float mx, float my, ImVec2 off) {
  if (grab < 0) {
    // The inner max matters for a box wider than the picture: std::clamp needs its upper bound at
    // or above the lower one, so a width of 1.2 pins x to 0.
    b.x = std::clamp(mx - off.x, 0.0f, std::max(0.0f, 1 - b.w));
    b.y = std::clamp(my - off.y, 0.0f, std::max(0.0f, 1 - b.h));
    return b;
  }
  // The box as it was is kept, because a left or top corner must hold the opposite edge at x + w
  // or y + h while x and y are rewritten.
  const float x = b.x, y = b.y, w = b.w, h = b.h;
  if (grab == 1 || grab == 3) {
    b.w = std::max(std::min(mx - x, 1 - x), 0.03f);
  } else {
    b.x = std::max(std::min(mx, x + w - 0.03f), 0.0f);
    b.w = x + w - b.x;
  }
  if (grab == 2 || grab == 3) {
    b.h = std::max(std::min(my - y, 1 - y), 0.03f);
  } else {
    b.y = std::max(std::min(my, y + h - 0.03f), 0.0f);
    b.h = y + h - b.y;
  }
  return b;
}

namespace {

// 9. Choosing a shape on the picture (the corners of the selected one first), moving it and sizing it
// by a corner; gives whether the stage is held.
bool dragShapes(FeedEditorState& st, json& regions, PageContext& ctx, const PictureRect& r, ImVec2 p0, float mx, float my,
                float A) {
  bool held = false;
  ImGui::SetCursorScreenPos(p0);
  // The invisible button stays active from press to release, so a drag goes on after the mouse has
  // left the picture.
  ImGui::InvisibleButton("##stage", ImVec2(r.w, r.h));
  held = ImGui::IsItemActive();
  // True in the frame of the press alone, so what is grabbed is decided once and kept for the
  // whole drag.
  if (ImGui::IsItemActivated()) {
    st.stageDragging = false;
    st.stageGrab = -1;
    if (st.selectedRegion >= 0 && static_cast<size_t>(st.selectedRegion) < regions.size()) {
      const Box b = boxOf(regions[static_cast<size_t>(st.selectedRegion)]);
      const ImVec2 corners[4] = {{b.x, b.y}, {b.x + b.w, b.y}, {b.x, b.y + b.h}, {b.x + b.w, b.y + b.h}};
      // The vertical reach is multiplied by the aspect so that it is the same in pixels: on a
      // picture of 948 by 533.25 both come to about 17. The loop runs on after a hit, so in a box
      // of 0.03, where a press in the middle reaches all four corners, the bottom-right one wins.
      for (int c = 0; c < 4; ++c)
        if (std::fabs(mx - corners[c].x) < 0.018f && std::fabs(my - corners[c].y) < 0.018f * A) {
          st.stageGrab = c;
          st.stageDragging = true;
        }
    }
    if (!st.stageDragging) {
      // Cleared before the search, so a press on empty picture deselects.
      selectRegion(st, regions, -1);
      // Runs from the last shape to the first because later ones are drawn on top.
      for (int j = static_cast<int>(regions.size()) - 1; j >= 0; --j) {
        const Box b = boxOf(regions[static_cast<size_t>(j)]);
        if (!drawable(b)) continue;
        // Hits are tested against the box, so the empty corner of an ellipse's box picks it too.
        if (b.x <= mx && mx <= b.x + b.w && b.y <= my && my <= b.y + b.h) {
          selectRegion(st, regions, j);
          st.stageDragging = true;
          // Where in the box the press fell; without it the box would jump its top-left corner to
          // the mouse.
          st.stageGrabOffset = ImVec2(mx - b.x, my - b.y);
          break;
        }
      }
    }
  }
  // A press without movement writes nothing and sends no change notice, so selecting a shape
  // leaves the document as it was.
  const ImVec2 delta = ImGui::GetIO().MouseDelta;
  if (held && st.stageDragging && st.selectedRegion >= 0 && static_cast<size_t>(st.selectedRegion) < regions.size() &&
      (delta.x != 0 || delta.y != 0)) {
    json& shape = regions[static_cast<size_t>(st.selectedRegion)];
    const Box b = stageDragStep(boxOf(shape), st.stageGrab, mx, my, st.stageGrabOffset);
    shape["x"] = static_cast<double>(b.x);
    shape["y"] = static_cast<double>(b.y);
    shape["w"] = static_cast<double>(b.w);
    shape["h"] = static_cast<double>(b.h);
    // Set by a corner drag alone; a plain move leaves the flag as it is.
    if (st.stageGrab >= 0) shape["keepSize"] = true;
    notifySetupChanged(ctx);
  }
  return held;
}

// 10. The shapes over the picture: the selected one outlined with its corners, the others dashed, a
// cross on those that follow a face.
void drawShapes(ImDrawList* dl, const FeedEditorState& st, const json& regions, const PictureRect& r) {
  for (size_t j = 0; j < regions.size(); ++j) {
    const json& shape = regions[j];
    const Box b = boxOf(shape);
    if (!drawable(b)) continue;
    const ImVec2 a(r.x + b.x * r.w, r.y + b.y * r.h), c(a.x + b.w * r.w, a.y + b.h * r.h);
    pathRegionShape(dl, jsonStringOr(shape, "shape", "rect"), a, c);
    if (static_cast<int>(j) == st.selectedRegion) {
      dl->PathStroke(kit::colour(0x2dd4bf), ImDrawFlags_Closed, u(2));
      for (const ImVec2 q : {a, ImVec2(c.x, a.y), ImVec2(a.x, c.y), c})
        dl->AddRectFilled(ImVec2(q.x - u(5), q.y - u(5)), ImVec2(q.x + u(5), q.y + u(5)), kit::colour(0x2dd4bf));
    } else {
      strokeDashedPath(dl, 0xffffff, u(2));
    }
    // The type is checked first because get<bool>() throws on a value such as "yes" from a
    // hand-edited project.
    if (shape.contains("track") && shape["track"].is_boolean() && shape["track"].get<bool>()) {
      const ImVec2 m((a.x + c.x) / 2, (a.y + c.y) / 2);
      const ImU32 amber = kit::colour(0xfbbf24);
      dl->AddLine(ImVec2(m.x - u(10), m.y), ImVec2(m.x + u(10), m.y), amber, u(1.5f));
      dl->AddLine(ImVec2(m.x, m.y - u(10)), ImVec2(m.x, m.y + u(10)), amber, u(1.5f));
      dl->AddCircle(m, u(5), amber, 0, u(1.5f));
    }
  }
}

}  // namespace

void drawFeedStage(FeedEditorState& st, Input& in, json& doc, PageContext& ctx, ImVec2 o, float width, float height) {
  AppState& app = ctx.app;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const SourceView pic = stagePicture(ctx, in);

  // 1-2. The header and its chips.
  dl->AddRectFilled(o, ImVec2(o.x + width, o.y + u(42)), kit::colour(kit::tokens.panel));
  dl->AddLine(ImVec2(o.x, o.y + u(42) - 1), ImVec2(o.x + width, o.y + u(42) - 1), kit::colour(kit::tokens.line));
  // Passed by reference: each chip moves it past itself and the gap to the next one.
  float cx = o.x + u(12);
  feedChip(cx, o, "Source",
           pic.width > 0 ? std::to_string(pic.width) + " \xc3\x97 " + std::to_string(pic.height) : "\xe2\x80\x94", false);
  feedChip(cx, o, in.name, "", false);
  const bool enabled = doc.contains("enabled") && doc["enabled"].is_boolean() && doc["enabled"].get<bool>();
  if (enabled && feedDocActive(doc)) feedChip(cx, o, "Effects on", "", true);

  // 3. The well and its checkerboard.
  const ImVec2 s0(o.x, o.y + u(42)), s1(o.x + width, o.y + height);
  dl->AddRectFilled(s0, s1, kit::colour(0x0a0d11));
  // The last squares of a row or column can reach past the well, so they are clipped to it.
  dl->PushClipRect(s0, s1, true);
  const ImU32 sq = kit::colour(kit::tokens.bg);
  int k = 0;
  for (float y = s0.y; y < s1.y; y += u(10), ++k)
    for (float x = s0.x + (k % 2 ? u(10) : 0); x < s1.x; x += u(20))
      dl->AddRectFilled(ImVec2(x, y), ImVec2(x + u(10), y + u(10)), sq);
  dl->PopClipRect();

  // 4-6. The picture, fitted, and its border.
  const float A = pic.width > 0 && pic.height > 0
                      ? static_cast<float>(pic.width) / static_cast<float>(pic.height)
                      : (app.programHeight > 0 ? static_cast<float>(app.programWidth) / app.programHeight : 16.0f / 9);
  const PictureRect r = fitPicture(s0, s1, A);
  const ImVec2 p0(r.x, r.y), p1(r.x + r.w, r.y + r.h);
  if (pic.texture) {
    const SourceView v = narrowCellUv(pic);
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(pic.texture)), p0, p1, ImVec2(v.u0, v.v0),
                 ImVec2(v.u1, v.v1), IM_COL32_WHITE);
  }
  dl->AddRect(ImVec2(p0.x - 1, p0.y - 1), ImVec2(p1.x + 1, p1.y + 1), kit::colour(kit::tokens.line));

  // 7. A key colour picked in an earlier frame, once the picture after the click is there.
  if (PictureRequest& req = st.keyPickRequest; req.inputId == in.id && pictureReady(app, req, ImGui::GetTime())) {
    const AppState::InputPicture& shot = app.lastPictures[req.inputId];
    const std::string colour = effects::averageColourHex(shot.rgba.data(), shot.width, shot.height, req.x, req.y);
    // Reset once the sample is taken, even when no colour came back, so a failed pick is not tried
    // again each frame.
    req = PictureRequest{};
    if (!colour.empty()) {
      json& chroma = doc["chroma"];
      // A string key on a number or text would throw, so anything but an object is replaced first.
      if (!chroma.is_object()) chroma = json::object();
      chroma["color"] = colour;
      chroma["on"] = true;
      notifySetupChanged(ctx);
    }
  }

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Not clamped: outside the picture the values fall below 0 or above 1, and the drag step limits
  // them itself.
  const float mx = r.w > 0 ? (mouse.x - r.x) / r.w : 0, my = r.h > 0 ? (mouse.y - r.y) / r.h : 0;
  json& regions = doc["regions"];

  // 8. Picking the key colour: the next click on the picture.
  bool picking = st.pickingKeyColour;
  if (picking) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) st.pickingKeyColour = false;
    ImFont* bf = kit::fonts().interSemiBold12;
    const char* banner = "Click the key colour in the picture \xc2\xb7 Esc to stop";
    const float tw = kit::units::textWidth(bf, banner), tx = r.x + (r.w - tw) / 2, ty = r.y + u(10);
    dl->AddRectFilled(ImVec2(tx - u(10), ty - u(5)), ImVec2(tx + tw + u(10), ty + fontSize(bf) + u(5)),
                      kit::colour(0x000000, 0.7f), u(4));
    kit::textAt(bf, ImVec2(tx, ty), kit::tokens.text, banner);
    if (r.w > 0 && r.h > 0) {
      ImGui::SetCursorScreenPos(p0);
      // Placed before the shapes' button over the same rectangle. ImGui gives the mouse to the
      // first of two overlapping items, so this click does not also select or move a shape.
      if (ImGui::InvisibleButton("##pickstage", ImVec2(r.w, r.h))) {
        // The click just posts a request; the colour is read by step 7 of a later frame.
        postPictureRequest(st.keyPickRequest, in.id, "chroma", std::clamp(mx, 0.0f, 1.0f), std::clamp(my, 0.0f, 1.0f));
        st.pickingKeyColour = false;
      }
      if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
  }

  // 9. Choosing, moving and sizing shapes.
  const bool held = r.w > 0 && r.h > 0 && dragShapes(st, regions, ctx, r, p0, mx, my, A);
  // Names the input while a shape is really being dragged; holding the mouse on empty picture
  // leaves it empty.
  app.pages.feedDragInputId = held && st.stageDragging ? in.id : std::string();
  if (!held) st.stageDragging = false;

  drawShapes(dl, st, regions, r);

  // 11. The hint at the foot of the stage.
  ImFont* hf = kit::fonts().interRegular11;
  const char* hint = "Drag a region to move \xc2\xb7 drag a corner to resize";
  const float hw = kit::units::textWidth(hf, hint);
  const ImVec2 h0((s0.x + s1.x - hw) / 2 - u(9), s1.y - u(10) - fontSize(hf) - u(6));
  dl->AddRectFilled(h0, ImVec2(h0.x + hw + u(18), h0.y + fontSize(hf) + u(6)), kit::colour(0x000000, 0.5f));
  kit::textAt(hf, ImVec2(h0.x + u(9), h0.y + u(3)), kit::tokens.textFaint, hint);
}

}  // namespace tavonel::ui
