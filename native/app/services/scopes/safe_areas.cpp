/*
 * Turns a guide mode's id into shapes laid over a picture, then paints them with ImGui.
 * buildSafeAreaShapes picks the mode's branch and lets Builder append shapes in the picture's own
 * coordinates, without touching ImGui; drawSafeArea calls it on each draw, derives one line
 * thickness from the picture's height and paints the list in order, so later shapes lie on top.
 * Nothing is kept between calls but the constant colours and mode lists.
 */
#include "app/services/scopes/safe_areas.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/shell/fonts.h"
#include "app/ui/kit/tr.h"

namespace tavonel::scopes {

namespace kit = ui::kit;
using ui::tr;

namespace {

// Halves away from zero, as the guides' pixel rules are stated.
float roundHalfAway(float v) { return std::round(v); }

const uint32_t kGuideWhite = packColour(255, 255, 255, 0.85);
const uint32_t kGuideYellow = packColour(0xFF, 0xD6, 0x0A, 0.9);
const uint32_t kGuideBlue = packColour(0x50, 0xC8, 0xFF, 0.9);
// Alphas written as n / 255.0 come back from packColour as exactly n, here 204.
const uint32_t kCross = packColour(255, 255, 255, 204 / 255.0);
const uint32_t kGrid = packColour(255, 255, 255, 115 / 255.0);
const uint32_t kMask = packColour(0, 0, 0, 115 / 255.0);
const uint32_t kZoneFill = packColour(0xFF, 0x40, 0x40, 66 / 255.0);
const uint32_t kZoneOutline = packColour(0xFF, 0x6E, 0x6E, 204 / 255.0);
const uint32_t kZoneLabel = packColour(255, 255, 255, 217 / 255.0);

// Appends to the caller's vector through a reference, so a Builder must not outlive that vector.
// Positions are absolute: x and y already hold the picture's corner.
struct Builder {
  float x, y, w, h;
  std::vector<OverlayShape>& out;

  // fw and fh are fractions of the picture, and the frame is centred: 0.9 of a 1920 wide picture
  // is 1728 wide and starts 96 in.
  void frame(float fw, float fh, uint32_t colour, bool dashed = false) {
    OverlayShape s;
    s.kind = OverlayShape::Outline;
    s.x = x + (w - w * fw) / 2, s.y = y + (h - h * fh) / 2, s.w = w * fw, s.h = h * fh;
    s.colour = colour, s.dashed = dashed;
    out.push_back(std::move(s));
  }
  // lw and lh are the offset to the line's end point, not a thickness; one of them is 0 for a
  // straight guide.
  void line(float lx, float ly, float lw, float lh, uint32_t colour) {
    OverlayShape s;
    s.kind = OverlayShape::Line;
    s.x = lx, s.y = ly, s.w = lw, s.h = lh, s.colour = colour;
    out.push_back(std::move(s));
  }
  void rect(int kind, float rx, float ry, float rw, float rh, uint32_t colour) {
    OverlayShape s;
    s.kind = kind;
    s.x = rx, s.y = ry, s.w = rw, s.h = rh, s.colour = colour;
    out.push_back(std::move(s));
  }
  void cross() {
    // Both arms use the height, so the cross stays even in any picture shape: 37.8 each way at
    // 1080.
    const float e = 0.035f * h, cx = x + w / 2, cy = y + h / 2;
    line(cx - e, cy, 2 * e, 0, kCross);
    line(cx, cy - e, 0, 2 * e, kCross);
  }
  void grid(int cols, int rows) {
    // Starts at 1 and stops before cols, leaving the picture's edges undrawn: 3 columns over 1920
    // give lines at 640 and 1280.
    for (int i = 1; i < cols; ++i) line(x + static_cast<float>(i) * w / static_cast<float>(cols), y, 0, h, kGrid);
    for (int j = 1; j < rows; ++j) line(x, y + static_cast<float>(j) * h / static_cast<float>(rows), w, 0, kGrid);
  }
  void mask(float r) {
    // The largest centred window of width / height r that fits. At 1920 x 1080 with r = 1 it is
    // 1080 x 1080 from x = 420; in a 1080 x 1920 picture the width limits it and the bars move to
    // top and bottom.
    const float fw = std::min(h * r, w), fh = std::min(fw / r, h);
    const float L = x + (w - fw) / 2, T = y + (h - fh) / 2;
    rect(OverlayShape::Fill, x, y, L - x, h, kMask);
    rect(OverlayShape::Fill, L + fw, y, x + w - L - fw, h, kMask);
    // The upper and lower bars span only the window's width, because the side bars already cover
    // the full height; overlapping translucent fills would darken twice.
    rect(OverlayShape::Fill, L, y, fw, T - y, kMask);
    rect(OverlayShape::Fill, L, T + fh, fw, y + h - T - fh, kMask);
    rect(OverlayShape::Outline, L, T, fw, fh, kGuideWhite);
  }
  void zones(const std::vector<AppZone>& zs) {
    // The label's measure follows the picture's width, with 9 as its floor: 1080 wide gives 49, so
    // a zone needs more than 68.6 of height to get a label.
    const float K = std::max(roundHalfAway(w / 22), 9.0f);
    for (const AppZone& z : zs) {
      const float zx = x + w * z.x, zy = y + h * z.y, zw = w * z.w, zh = h * z.h;
      rect(OverlayShape::Fill, zx, zy, zw, zh, kZoneFill);
      rect(OverlayShape::Outline, zx, zy, zw, zh, kZoneOutline);
      if (!z.label.empty() && zh > 1.4f * K) {
        OverlayShape s;
        s.kind = OverlayShape::Label;
        // For a label, x and y are the centre of the text and w is the room it may take, 3 less
        // than the zone on either side.
        s.x = zx + zw / 2, s.y = zy + std::min(1.2f * K, zh / 2), s.w = zw - 6, s.colour = kZoneLabel;
        s.text = z.label;
        out.push_back(std::move(s));
      }
    }
  }
};

ImVec2 lerp(ImVec2 a, ImVec2 d, float s) { return ImVec2(a.x + d.x * s, a.y + d.y * s); }

}  // namespace

// Red goes in the lowest byte and alpha in the highest, ImGui's default colour order. Alpha is
// clamped and rounded, so 0.85 becomes 217; the other channels are only masked to 8 bits.
uint32_t packColour(int r, int g, int b, double alpha) {
  const auto a = static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
  return (static_cast<uint32_t>(r) & 0xff) | ((static_cast<uint32_t>(g) & 0xff) << 8) |
         ((static_cast<uint32_t>(b) & 0xff) << 16) | (a << 24);
}

const std::vector<SafeAreaMode>& safeAreaModes(bool portrait) {
  static const std::vector<SafeAreaMode> landscape = {
      {"none", "None"},          {"ebu", "SMPTE/EBU"},      {"ebu43", "SMPTE/EBU with 4:3"},
      {"p9080", "90% / 80%"},    {"p908043", "90% / 80% with 4:3"},
      {"grid3", "Grid 3"},       {"grid4", "Grid 4"},       {"grid8", "Grid 8 16:9"},
      {"grid16", "Grid 16"},     {"grid32", "Grid 32"},     {"square", "Square 1:1"},
      {"vertical", "Vertical 9:16"}};
  static const std::vector<SafeAreaMode> upright = {{"none", "None"},
                                                    {"tiktok", "TikTok LIVE"},
                                                    {"shorts", "YouTube Shorts / vertical live"},
                                                    {"reels", "Facebook / Instagram Reels"},
                                                    {"p9080", "90% / 80%"},
                                                    {"grid3", "Grid 3"}};
  return portrait ? upright : landscape;
}

// The answer depends on orientation: "ebu" is a mode only in landscape, while "p9080" and "grid3"
// are in both lists.
bool isSafeAreaMode(const std::string& id, bool portrait) {
  const auto& modes = safeAreaModes(portrait);
  return std::any_of(modes.begin(), modes.end(), [&](const SafeAreaMode& m) { return m.id == id; });
}

std::vector<OverlayShape> buildSafeAreaShapes(const std::string& mode, float x, float y, float w, float h) {
  std::vector<OverlayShape> out;
  // Written as a negated test so that NaN sizes are turned away along with zero and negative ones.
  if (!(w > 0) || !(h > 0)) return out;
  Builder b{x, y, w, h, out};
  // The title-safe modes: the action frame, the title frame and, for the 4:3 ones, the 4:3 picture with
  // its own title frame (that frame's width; 0 where the mode has no 4:3 frames).
  struct TitleSafe {
    const char* mode;
    float action, title, fourThreeTitle;
  };
  // In a 16:9 picture a 4:3 one takes 0.75 of the width, so its title frame is 0.75 of the title
  // fraction: 0.9 gives 0.675 and 0.8 gives 0.6.
  static constexpr TitleSafe kTitleSafe[] = {
      {"ebu", 0.93f, 0.9f, 0}, {"ebu43", 0.93f, 0.9f, 0.675f}, {"p9080", 0.9f, 0.8f, 0}, {"p908043", 0.9f, 0.8f, 0.6f}};
  struct Grid {
    const char* mode;
    int columns, rows;
  };
  static constexpr Grid kGrids[] = {{"grid3", 3, 3}, {"grid4", 4, 4}, {"grid8", 16, 9}, {"grid16", 16, 16}, {"grid32", 32, 32}};
  for (const TitleSafe& t : kTitleSafe) {
    if (mode != t.mode) continue;
    b.frame(t.action, t.action, kGuideWhite);
    b.frame(t.title, t.title, kGuideYellow);
    if (t.fourThreeTitle > 0) {
      b.frame(0.75f, 1, kGuideBlue, true);
      b.frame(t.fourThreeTitle, t.title, kGuideBlue);
    }
    b.cross();
    return out;
  }
  for (const Grid& g : kGrids) {
    if (mode != g.mode) continue;
    b.grid(g.columns, g.rows);
    return out;
  }
  if (mode == "square") {
    b.mask(1);
    b.cross();
  } else if (mode == "vertical") {
    b.mask(0.5625f);
    b.cross();
  } else if (const std::vector<AppZone>* zs = appZones(mode)) {
    b.zones(*zs);
    b.cross();
  }
  return out;
}

// One pixel per 360 of height, at least 1: 1080 gives 3 and 720 gives 2.
float safeAreaThickness(float height) { return std::max(roundHalfAway(height / 360), 1.0f); }

void dashedLine(ImVec2 a, ImVec2 b, uint32_t colour, float t) {
  const ImVec2 d0(b.x - a.x, b.y - a.y);
  const float L = std::sqrt(d0.x * d0.x + d0.y * d0.y);
  // A zero length would divide by zero below, and a zero thickness would keep the loop from
  // advancing.
  if (!(L > 0) || !(t > 0)) return;
  const ImVec2 d(d0.x / L, d0.y / L);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Dashes of 6t with gaps of 4t, the last one cut at the end point: with t = 3 a line of 100 has
  // dashes from 0, 30, 60 and 90, the last only 10 long.
  for (float s = 0; s < L; s += 10 * t) dl->AddLine(lerp(a, d, s), lerp(a, d, std::min(s + 6 * t, L)), colour, t);
}

void drawSafeArea(const std::string& mode, ImVec2 pos, ImVec2 size) {
  const std::vector<OverlayShape> shapes = buildSafeAreaShapes(mode, pos.x, pos.y, size.x, size.y);
  if (shapes.empty()) return;
  const float t = safeAreaThickness(size.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const OverlayShape& s : shapes) {
    switch (s.kind) {
      case OverlayShape::Fill:
        dl->AddRectFilled(ImVec2(s.x, s.y), ImVec2(s.x + s.w, s.y + s.h), s.colour);
        break;
      case OverlayShape::Line:
        dl->AddLine(ImVec2(s.x, s.y), ImVec2(s.x + s.w, s.y + s.h), s.colour, t);
        break;
      case OverlayShape::Outline: {
        // The stroke is centred on its path, so moving it in by half the thickness keeps it inside
        // the frame.
        const ImVec2 a(s.x + t / 2, s.y + t / 2), b(s.x + s.w - t / 2, s.y + s.h - t / 2);
        if (!s.dashed) {
          dl->AddRect(a, b, s.colour, 0, 0, t);
        } else {
          dashedLine(a, ImVec2(b.x, a.y), s.colour, t);
          dashedLine(ImVec2(b.x, a.y), b, s.colour, t);
          dashedLine(b, ImVec2(a.x, b.y), s.colour, t);
          dashedLine(ImVec2(a.x, b.y), a, s.colour, t);
        }
        break;
      }
      case OverlayShape::Label: {
        ImFont* f = kit::fonts().interSemiBold12 ? kit::fonts().interSemiBold12 : ImGui::GetFont();
        const std::string text = tr(s.text);
        const ImVec2 ts = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text.c_str());
        // Measured after translation, since its length can differ by language; a text that does
        // not fit its zone is left out rather than cut.
        if (s.w > ts.x) dl->AddText(f, f->FontSize, ImVec2(s.x - ts.x / 2, s.y - ts.y / 2), s.colour, text.c_str());
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace tavonel::scopes
