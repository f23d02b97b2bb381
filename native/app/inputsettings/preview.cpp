/*
 * Draws one frame of the input's picture in its box and turns mouse work on it into edits of the
 * look's "pos" group. drawInputPreview gets the box from previewBox, paints background, picture
 * and handles in that order, then the guides, the waveform panel and the header chips. Edits go
 * straight into the look's JSON and are announced through the frame's changed callback. What must
 * outlast a frame, such as the held corner or edge and the chips' states, lives in PreviewMemory.
 * The last step stamps the frame number there, which inputWaveformWanted reads between draws.
 */
#include "app/inputsettings/preview.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/services/effects/effects.h"
#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/look.h"
#include "app/inputsettings/window.h"
#include "app/services/scopes/scopes.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

using namespace input_controls;

using kit::units::u;
using nlohmann::json;

namespace {

// px and py count half boxes from the centre, py upwards; zoom, zx and zy scale the cropped
// picture as fitted into the box. In an 800 by 450 box, px 0.5 and py 0.5 put the centre 200
// pixels right and 112.5 up. The outline is computed before the mouse is handled, so an edit shows
// in it a frame later.
void transformHandles(PreviewFrame& f, const PreviewBox& b) {
  json& pos = lookGroup(f.look, "pos");
  const double SW = f.picture.width > 0 ? f.picture.width : f.outputWidth;
  const double SH = f.picture.height > 0 ? f.picture.height : f.outputHeight;
  const effects::CropRect C = effects::cropRect(f.look, SW, SH);
  const float k = static_cast<float>(std::min(b.h / std::max(C.h, 1.0), b.w / std::max(C.w, 1.0)));
  const float FW = static_cast<float>(C.w) * k, FH = static_cast<float>(C.h) * k;
  const float zoom = static_cast<float>(jsonNum(pos, "zoom", 1)), zx = static_cast<float>(jsonNum(pos, "zx", 1)),
              zy = static_cast<float>(jsonNum(pos, "zy", 1));
  const float px = static_cast<float>(jsonNum(pos, "px", 0)), py = static_cast<float>(jsonNum(pos, "py", 0));
  const float cx = b.x + b.w / 2 + px * b.w / 2, cy = b.y + b.h / 2 - py * b.h / 2;
  const float hx = zoom * FW * zx / 2, hy = zoom * FH * zy / 2;
  // Top left, top right, bottom left, bottom right: 0 and 3 lie on one diagonal, which the cursor
  // choice and the outline rectangle rely on.
  const ImVec2 corners[4] = {{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx - hx, cy + hy}, {cx + hx, cy + hy}};

  ImGui::SetCursorScreenPos(ImVec2(b.x, b.y));
  ImGui::InvisibleButton("##posdrag", ImVec2(b.w, b.h));
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 m = io.MousePos;
  int hit = -1;
  for (int i = 0; i < 4; ++i)
    if (std::fabs(m.x - corners[i].x) <= u(7) && std::fabs(m.y - corners[i].y) <= u(7)) hit = i;
  const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
  // The corner is fixed at the press, -1 meaning that the whole picture moves. Testing the pointer
  // again during the drag would switch between moving and resizing as it crossed a handle.
  if (ImGui::IsItemActivated()) f.memory.grabbedCorner = hit;
  const int handle = active ? f.memory.grabbedCorner : hit;
  if (!hovered && !active) f.memory.grabbedCorner = -1;
  if (hovered || active)
    ImGui::SetMouseCursor(handle < 0 ? ImGuiMouseCursor_ResizeAll
                                     : handle == 0 || handle == 3 ? ImGuiMouseCursor_ResizeNWSE
                                                                  : ImGuiMouseCursor_ResizeNESW);
  if (hovered && !active) {
    ImGui::SetTooltip("%s", "Drag to move \xc2\xb7 drag a corner to resize (Shift: width and height apart) \xc2\xb7 "
                            "wheel to zoom \xc2\xb7 double-click to reset");
    f.memory.grabbedCorner = -1;
  }
  bool wrote = false;
  const float shiftFactor = io.KeyShift ? 0.2f : 1.0f;
  if (active && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
    if (handle < 0) {
      // Pixels become half boxes: 40 pixels right in an 800 wide box adds 0.1, or 0.02 with Shift.
      // The vertical sign flips because screen y grows downwards.
      pos["px"] = std::clamp(px + io.MouseDelta.x / (b.w / 2) * shiftFactor, -2.0f, 2.0f);
      pos["py"] = std::clamp(py - io.MouseDelta.y / (b.h / 2) * shiftFactor, -2.0f, 2.0f);
    } else {
      // Resizing is symmetrical about the centre, so the pointer's distance from it is half the
      // new size. The 4 pixel floor keeps the size from collapsing as the pointer crosses the
      // centre.
      const float dx = std::max(std::fabs(m.x - cx), 4.0f), dy = std::max(std::fabs(m.y - cy), 4.0f);
      if (io.KeyShift) {
        pos["zx"] = std::clamp(2 * dx / std::max(zoom * FW, 1.0f), 0.1f, 5.0f);
        pos["zy"] = std::clamp(2 * dy / std::max(zoom * FH, 1.0f), 0.1f, 5.0f);
      } else {
        // The axis asking for the larger zoom wins, and zx and zy keep their ratio. With an 800 by
        // 450 fit and both factors 1, a pointer 200 right and 100 below the centre gives the
        // larger of 0.5 and 0.44, so zoom 0.5.
        pos["zoom"] = std::clamp(std::max(2 * dy / std::max(zy * FH, 1.0f), 2 * dx / std::max(zx * FW, 1.0f)), 0.1f, 5.0f);
      }
    }
    wrote = true;
  }
  if (hovered && io.MouseWheel != 0) {
    // One notch up multiplies by 1.06 (1.012 with Shift) and one down divides by it, so equal
    // turns cancel out unless a limit is met.
    pos["zoom"] = std::clamp(zoom * std::pow(1 + shiftFactor * 0.06f, io.MouseWheel), 0.1f, 5.0f);
    wrote = true;
  }
  // Comes after the drag and wheel steps so that the reset overrides what they wrote in the same
  // frame.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    pos["px"] = 0, pos["py"] = 0, pos["zoom"] = 1, pos["zx"] = 1, pos["zy"] = 1;
    wrote = true;
  }

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(b.x - u(8), b.y - u(8)), ImVec2(b.x + b.w + u(8), b.y + b.h + u(8)), true);
  dl->AddRect(corners[0], corners[3], kit::colour(kit::tokens.primary, 0.9f), 0, 0, u(1.5f));
  for (int i = 0; i < 4; ++i) {
    const ImVec2 a(corners[i].x - u(5), corners[i].y - u(5)), z(corners[i].x + u(5), corners[i].y + u(5));
    dl->AddRectFilled(a, z, kit::colour(i == handle ? kit::tokens.text : kit::tokens.primary));
    dl->AddRect(a, z, kit::colour(kit::tokens.bg));
  }
  dl->PopClipRect();
  if (wrote && f.changed) f.changed();
}

// Needs a source size above zero, which the caller checks. Edges are numbered 0 left, 1 top, 2
// right, 3 bottom: even ones move along x, and (e + 2) % 4 is the opposite side. The rectangle is
// the part left after cropping, refitted to the box, so the scale k changes with the crop.
void cropHandles(PreviewFrame& f, const PreviewBox& b) {
  const double SW = f.picture.width, SH = f.picture.height;
  json& pos = lookGroup(f.look, "pos");
  if (!pos["crop"].is_array()) pos["crop"] = json::array({0, 0, 0, 0});
  const effects::CropRect C = effects::cropRect(f.look, SW, SH);
  const float k = static_cast<float>(std::min(b.h / std::max(C.h, 1.0), b.w / std::max(C.w, 1.0)));
  const float cw = static_cast<float>(C.w) * k, ch = static_cast<float>(C.h) * k;
  const float L = b.x + (b.w - cw) / 2, T = b.y + (b.h - ch) / 2, R = L + cw, Bt = T + ch;
  const ImVec2 m = ImGui::GetIO().MousePos;
  const float t = u(6);
  int hit = -1;
  // Left and right are tried first, so near a corner of the picture a side edge wins over top or
  // bottom.
  if (m.y >= T - t && m.y <= Bt + t) {
    if (std::fabs(m.x - L) <= t) hit = 0;
    else if (std::fabs(m.x - R) <= t) hit = 2;
  }
  if (hit < 0 && m.x >= L - t && m.x <= R + t) {
    if (std::fabs(m.y - T) <= t) hit = 1;
    else if (std::fabs(m.y - Bt) <= t) hit = 3;
  }
  ImGui::SetCursorScreenPos(ImVec2(b.x, b.y));
  ImGui::InvisibleButton("##cropdrag", ImVec2(b.w, b.h));
  const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
  const bool grabbed = ImGui::IsItemActivated();
  if (grabbed) {
    f.memory.grabbedEdge = hit;
    // The drag starts from the stored inset and then adds up in memory, so it does not depend on
    // how the settings keep each small step.
    if (hit >= 0) f.memory.dragInset = cropInset(pos["crop"], SW, SH, hit);
  }
  if (!active && !grabbed) f.memory.grabbedEdge = -1;
  const int handle = active ? f.memory.grabbedEdge : hit;
  if ((hovered || active) && handle >= 0)
    ImGui::SetMouseCursor(handle % 2 == 0 ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  if (hovered && !active) ImGui::SetTooltip("%s", "Drag an amber edge to crop that side");
  const ImVec2 d = ImGui::GetIO().MouseDelta;
  if (active && f.memory.grabbedEdge >= 0 && (d.x != 0 || d.y != 0)) {
    const int e = f.memory.grabbedEdge;
    // Dividing by the fit scale gives source pixels: at k 0.5, 10 pixels of mouse are 20 of
    // picture. Right and bottom insets grow as their edge moves left or up, hence the sign change
    // that follows.
    double move = (e % 2 == 0 ? d.x : d.y) / std::max(k, 0.01f);
    if (e >= 2) move = -move;
    const double dim = e % 2 == 0 ? SW : SH;
    const double opposite = cropInset(pos["crop"], SW, SH, (e + 2) % 4);
    // At least 16 source pixels stay between the two edges: 1920 wide with 300 off the opposite
    // side allows 1604. The outer max keeps the upper bound from falling below 0 on tiny pictures,
    // as std::clamp requires.
    f.memory.dragInset = std::clamp(f.memory.dragInset + move, 0.0, std::max(std::min(dim - 16, dim - opposite - 16), 0.0));
    const float before = cropInset(pos["crop"], SW, SH, e);
    setCropInset(pos["crop"], SW, SH, e, f.memory.dragInset);
    if (cropInset(pos["crop"], SW, SH, e) != before && f.changed) f.changed();
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 ends[4][2] = {{{L, T}, {L, Bt}}, {{L, T}, {R, T}}, {{R, T}, {R, Bt}}, {{L, Bt}, {R, Bt}}};
  for (int e = 0; e < 4; ++e)
    dl->AddLine(ends[e][0], ends[e][1], kit::colour(kit::tokens.warn, e == handle ? 1.0f : 0.75f), u(e == handle ? 3 : 2));
  const ImVec2 mids[4] = {{(L + R) / 2, T}, {(L + R) / 2, Bt}, {L, (T + Bt) / 2}, {R, (T + Bt) / 2}};
  for (const ImVec2& p : mids)
    dl->AddRectFilled(ImVec2(p.x - u(4), p.y - u(4)), ImVec2(p.x + u(4), p.y + u(4)), kit::colour(kit::tokens.warn));
}

// The invisible button has to remain ImGui's last item on return, because the caller asks
// IsItemHovered next for its tooltip.
bool headerChip(const char* id, const char* text, bool on, ImVec2 at) {
  ImFont* f = kit::fonts().interSemiBold12;
  const ImVec2 size(kit::units::textWidth(f, text) + u(20), u(26));
  ImGui::SetCursorScreenPos(at);
  const bool clicked = ImGui::InvisibleButton(id, size);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 z(at.x + size.x, at.y + size.y);
  if (on) {
    dl->AddRectFilled(at, z, kit::colour(kit::tokens.primary, 0.14f));
    dl->AddRect(at, z, kit::colour(kit::tokens.primary));
  } else {
    dl->AddRectFilled(at, z, kit::colour(kit::tokens.panel2));
    if (hovered) dl->AddRect(at, z, kit::colour(kit::tokens.textFaint));
  }
  kit::textAt(f, ImVec2(at.x + u(10), at.y + (size.y - kit::units::fontSize(f)) / 2),
              on ? kit::tokens.primary : hovered ? kit::tokens.text : kit::tokens.textDim, text);
  return clicked;
}

}  // namespace

// Fits to the width first and, if that is too tall, to the height, leaving at least 12 units
// around the box. With a unit of one pixel, an 800 by 600 region and 1920 by 1080 output give 776
// by 436.5; 1080 by 1920 is held to 540 high and 303.75 wide. A region smaller than the margins
// yields a negative size, which the caller must check.
PreviewBox previewBox(ImVec2 region, float width, float height, int outputWidth, int outputHeight) {
  const float OW = static_cast<float>(std::max(outputWidth, 1)), OH = static_cast<float>(std::max(outputHeight, 1));
  const float A = height - u(36);
  float BW = width - u(24), BH = BW * OH / OW;
  if (BH > A - u(24)) {
    BH = A - u(24);
    BW = OW * BH / OH;
  }
  return {region.x + (width - BW) / 2, region.y + u(36) + (A - BH) / 2, BW, BH};
}

void drawInputPreview(PreviewFrame& f, ImVec2 region, float width, float height) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(region, ImVec2(region.x + width, region.y + height), kit::colour(0x0a0d11));
  const PreviewBox b = previewBox(region, width, height, f.outputWidth, f.outputHeight);
  if (b.w > 0 && b.h > 0) {
    const ImVec2 b0(b.x, b.y), b1(b.x + b.w, b.y + b.h);
    dl->AddRectFilled(b0, b1, kit::colour(0x0a0d11));
    dl->PushClipRect(b0, b1, true);
    int row = 0;
    // Odd rows start 12 units in, which makes the checkerboard; the clip cuts off the squares that
    // overrun the box.
    for (float y = b.y; y < b1.y; y += u(12), ++row)
      for (float x = b.x + (row % 2 ? u(12) : 0); x < b1.x; x += u(24))
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + u(12), y + u(12)), kit::colour(kit::tokens.bg));
    dl->PopClipRect();
    if (f.picture.texture)
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(f.picture.texture)), b0, b1,
                   ImVec2(f.picture.u0, f.picture.v0), ImVec2(f.picture.u1, f.picture.v1));
    else if (f.composite)
      f.composite(dl, b0, b1);
    dl->AddRect(ImVec2(b.x - 1, b.y - 1), ImVec2(b1.x + 1, b1.y + 1), kit::colour(kit::tokens.line));

    // Both sets lay a button over the whole box, so only one runs, Transform first. Crop also
    // needs the real source size, since its insets are in source pixels.
    if (f.transformHandles) transformHandles(f, b);
    else if (f.cropHandles && f.picture.width > 0 && f.picture.height > 0) cropHandles(f, b);
    if (f.memory.showSafeArea) {
      const ImU32 c = kit::colour(0xffffff, 0.35f);
      for (const float inset : {0.05f, 0.10f})
        dl->AddRect(ImVec2(b.x + b.w * inset, b.y + b.h * inset), ImVec2(b1.x - b.w * inset, b1.y - b.h * inset), c);
      const ImVec2 m(b.x + b.w / 2, b.y + b.h / 2);
      dl->AddLine(ImVec2(m.x - u(10), m.y), ImVec2(m.x + u(10), m.y), c);
      dl->AddLine(ImVec2(m.x, m.y - u(10)), ImVec2(m.x, m.y + u(10)), c);
    }
    if (f.memory.showWaveform) {
      const float pw = std::round(b.w * 0.5f), ph = std::round(b.h * 0.42f);
      const ImVec2 p0(b1.x - pw - u(8), b1.y - ph - u(8));
      dl->AddRectFilled(p0, ImVec2(p0.x + pw, p0.y + ph), kit::colour(0x000000, 0.55f));
      scopes::drawWaveform(p0, ImVec2(pw, ph), f.memory.waveformPicture, false, true);
      if (!f.memory.waveformPicture) {
        ImFont* wf = kit::fonts().interRegular12;
        const char* waiting = "Waiting for the picture\xe2\x80\xa6";
        const float tw = kit::units::textWidth(wf, waiting);
        kit::textAt(wf, ImVec2(p0.x + (pw - tw) / 2, p0.y + (ph - kit::units::fontSize(wf)) / 2), kit::tokens.textDim,
                    waiting);
      }
    }
  }

  // The header over the picture.
  dl->AddRectFilled(region, ImVec2(region.x + width, region.y + u(36)), kit::colour(0x0b0d10, 0.9f));
  dl->AddLine(ImVec2(region.x, region.y + u(36) - 1), ImVec2(region.x + width, region.y + u(36) - 1),
              kit::colour(kit::tokens.line));
  ImFont* t = kit::fonts().interSemiBold11;
  const float end = spacedCaps(t, ImVec2(region.x + u(12), region.y + (u(36) - kit::units::fontSize(t)) / 2),
                               "PREVIEW", kit::tokens.textDim, 1.0f);
  ImFont* r = kit::fonts().interRegular11;
  const std::string size = f.picture.width ? std::to_string(f.picture.width) + " \xc3\x97 " +
                                                 std::to_string(f.picture.height)
                                           : "\xe2\x80\x94";
  kit::textAt(r, ImVec2(end + u(10), region.y + (u(36) - kit::units::fontSize(r)) / 2), kit::tokens.textFaint, size);
  ImFont* cf = kit::fonts().interSemiBold12;
  // Must use the same font and 20 units of padding as headerChip, or the chips would not line up
  // with the right margin.
  const float waveW = kit::units::textWidth(cf, "Waveform Monitor") + u(20);
  const float waveX = region.x + width - u(12) - waveW;
  if (headerChip("##wave", "Waveform Monitor", f.memory.showWaveform, ImVec2(waveX, region.y + u(5))))
    f.memory.showWaveform = !f.memory.showWaveform;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", "Waveform Monitor: the picture's brightness from left to right (0-100 IRE)");
  const float chipW = kit::units::textWidth(cf, "Safe Area") + u(20);
  if (headerChip("##safe", "Safe Area", f.memory.showSafeArea, ImVec2(waveX - u(8) - chipW, region.y + u(5))))
    f.memory.showSafeArea = !f.memory.showSafeArea;
  f.memory.lastDrawnFrame = ImGui::GetFrameCount();
}

// The context is tested first because GetFrameCount needs one. A picture drawn in frame 100 counts
// as shown through 102, so the answer turns false soon after the window stops drawing, even with
// the chip still on.
bool inputWaveformWanted(const PreviewMemory& m) {
  return m.showWaveform && ImGui::GetCurrentContext() && ImGui::GetFrameCount() - m.lastDrawnFrame <= 2;
}

void setInputWaveform(PreviewMemory& m, ImTextureID picture) { m.waveformPicture = picture; }

}  // namespace tavonel::ui
