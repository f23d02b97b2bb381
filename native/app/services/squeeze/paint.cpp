/*
 * Paints a squeezeback record into the current ImGui window's draw list, scaled from fractions of
 * the frame to pixels. The thumbnail function lays down black, paints the pieces clipped to the
 * strips around the program window, then the window itself, then the pieces that lie inside it.
 * Each piece goes through one dispatcher, which works out its pixel rectangle and hands it to the
 * box, text or picture painter. Pictures share a static cache of textures, so a path is read and
 * decoded at most once per run.
 */
#include "app/services/squeeze/squeeze.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/session/files.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/window/image.h"

namespace tavonel::squeeze {

using nlohmann::json;

namespace {

struct SqueezeImageEntry {
  uint64_t texture = 0;
  int width = 0, height = 0;
  bool tried = false;
};

// Keyed by the path text as the record holds it. Nothing here removes entries, and a std::map does
// not move its elements, so pointers handed out by pictureOf stay valid.
std::map<std::string, SqueezeImageEntry>& squeezeImageCache() {
  static std::map<std::string, SqueezeImageEntry> cache;
  return cache;
}

ImU32 pack(Rgba c, float alpha = 1.0f) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(c.a * alpha, 0.0f, 1.0f)));
}
ImU32 rgbA(uint32_t rgb, int alpha) { return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, alpha); }

using ui::kit::units::textWidth;

// Falls back to ImGui's current font when this face is not loaded, so callers can measure and draw
// without a null check.
ImFont* regularFace() {
  ImFont* f = ui::kit::fonts().interRegular13;
  return f ? f : ImGui::GetFont();
}
ImFont* boldFace() {
  ImFont* f = ui::kit::fonts().interSemiBold13;
  return f ? f : ImGui::GetFont();
}

// A piece's rectangle in pixels: left P, top T, width Q, height R, bottom B. H is the height of
// the whole frame, not of the piece, and u is the pixels per design unit: in a frame 540 pixels
// high u is 0.5, so a text of size 40 is drawn at 20.
struct Piece {
  float P, T, Q, R, B, u, H;
};

Piece pieceOf(const json& it, ImVec2 a, ImVec2 b) {
  const float W = b.x - a.x, H = b.y - a.y;
  Piece p;
  p.P = a.x + static_cast<float>(jsonNum(it, "x", 0)) * W;
  p.T = a.y + static_cast<float>(jsonNum(it, "y", 0)) * H;
  p.Q = static_cast<float>(jsonNum(it, "w", 0.2)) * W;
  p.R = static_cast<float>(jsonNum(it, "h", 0.1)) * H;
  p.B = p.T + p.R;
  p.u = H / 1080.0f;
  p.H = H;
  return p;
}

void paintBox(ImDrawList* dl, const json& it, const Piece& p) {
  const float a = std::clamp(static_cast<float>(jsonNum(it, "opacity", 1)), 0.0f, 1.0f);
  const Rgba c1 = parseHexColour(jsonStringOr(it, "fill", "#ffffff"));
  const std::string fill2 = jsonStr(it, "fill2");
  const bool gradient = !fill2.empty();
  const Rgba c2 = gradient ? parseHexColour(fill2) : c1;
  const float s = static_cast<float>(jsonNum(it, "skew", 0));
  const float Q = p.Q, R = p.R, P = p.P, T = p.T, B = p.B;
  if (s != 0) {
    // The slant stays inside the piece's rectangle. With skew 0.5 and a height of 100, the top
    // edge runs from P + 50 to P + Q and the bottom edge from P to P + Q - 50; a negative skew
    // mirrors this. A skewed box ignores its radius.
    const float d = s * R, dp = std::max(d, 0.0f), dn = std::min(d, 0.0f);
    const int first = dl->VtxBuffer.Size;
    dl->AddQuadFilled(ImVec2(P + dp, T), ImVec2(P + Q + dn, T), ImVec2(P + Q - dp, B), ImVec2(P - dn, B), pack(c1, a));
    // ImGui fills a quad with one colour, so the gradient is made by recolouring the vertices just
    // added, from `first` on, by their height in the box.
    if (gradient)
      for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImDrawVert& v = dl->VtxBuffer[i];
        const float t = std::clamp((v.pos.y - T) / std::max(R, 1.0f), 0.0f, 1.0f);
        Rgba c{c1.r + t * (c2.r - c1.r), c1.g + t * (c2.g - c1.g), c1.b + t * (c2.b - c1.b), 1};
        // The fringe keeps its own fade-out, scaled to the box's opacity.
        const float fringe = static_cast<float>((v.col >> IM_COL32_A_SHIFT) & 0xff) / 255.0f / std::max(c1.a * a, 1e-6f);
        v.col = pack(c, a * std::min(fringe, 1.0f));
      }
    return;
  }
  // Half of the shorter side is the most a corner can take, so a radius of 999 gives a pill or a
  // circle.
  const float r = std::min({static_cast<float>(jsonNum(it, "radius", 0)) * p.u, Q / 2, R / 2});
  if (!gradient) {
    dl->AddRectFilled(ImVec2(P, T), ImVec2(P + Q, B), pack(c1, a), r);
  } else if (r > 0) {
    // ImGui's multi-colour fill has square corners. The rounded ends are therefore flat caps of
    // height r, the top one in the first colour and the bottom one in the second, and the gradient
    // runs only between them.
    dl->AddRectFilled(ImVec2(P, T), ImVec2(P + Q, B), pack(c1, a), r);
    dl->AddRectFilled(ImVec2(P, T), ImVec2(P + Q, T + r), pack(c1, a), r, ImDrawFlags_RoundCornersTop);
    dl->AddRectFilled(ImVec2(P, B - r), ImVec2(P + Q, B), pack(c2, a), r, ImDrawFlags_RoundCornersBottom);
    dl->AddRectFilledMultiColor(ImVec2(P, T + r), ImVec2(P + Q, B - r), pack(c1, a), pack(c1, a), pack(c2, a),
                                pack(c2, a));
  } else {
    dl->AddRectFilledMultiColor(ImVec2(P, T), ImVec2(P + Q, B), pack(c1, a), pack(c1, a), pack(c2, a), pack(c2, a));
  }
}

void paintText(ImDrawList* dl, const json& it, const Piece& p) {
  // There are just two faces, so weights from 600 up are bold and the rest regular.
  ImFont* face = jsonNum(it, "weight", 700) >= 600 ? boldFace() : regularFace();
  float size = static_cast<float>(jsonNum(it, "size", 40)) * p.u;
  const std::string text = jsonStringOr(it, "text", "Text");
  const bool fit = jsonBool(it, "fit", true);
  std::vector<std::string> lines = wrapTextLines(face, size, text, p.Q);
  // Shrinks the text by 6 % a pass until the block fits the height and each line the width, with
  // half a pixel of tolerance, or until the size reaches 6 design units. Widths need their own
  // check because wrapping leaves a long word whole. From 400 units the floor is reached after 68
  // passes, before the limit of 80.
  for (int n = 0; fit && 6 * p.u < size;) {
    bool fits = p.R + 0.5f >= static_cast<float>(lines.size()) * size * 1.15f;
    for (const std::string& l : lines) fits = fits && textWidth(face, l, size) <= p.Q + 0.5f;
    if (fits) break;
    size *= 0.94f;
    if (++n >= 80) break;  // after the 80th reduction the lines stay those of the pass before
    lines = wrapTextLines(face, size, text, p.Q);
  }
  const float L = size * 1.15f, block = static_cast<float>(lines.size()) * L;
  const std::string valign = jsonStringOr(it, "valign", "top"), align = jsonStringOr(it, "align", "left");
  const float top = valign == "middle" ? p.T + (p.R - block) / 2 : valign == "bottom" ? p.B - block : p.T;
  const ImU32 colour = pack(parseHexColour(jsonStringOr(it, "color", "#ffffff")));
  const bool shadow = jsonBool(it, "shadow", false);
  // The clip is intersected with the current one; otherwise a piece could paint outside the strip
  // that drawSqueezeThumbnail has set.
  dl->PushClipRect(ImVec2(p.P, p.T), ImVec2(p.P + p.Q, p.B), true);
  for (size_t i = 0; i < lines.size(); ++i) {
    const float lw = textWidth(face, lines[i], size);
    const float left = align == "center" ? p.P + (p.Q - lw) / 2 : align == "right" ? p.P + p.Q - lw : p.P;
    const float y = top + static_cast<float>(i) * L + (L - size) / 2;
    if (shadow) dl->AddText(face, size, ImVec2(left, y + size * 0.06f), IM_COL32(0, 0, 0, 0x96), lines[i].c_str());
    dl->AddText(face, size, ImVec2(left, y), colour, lines[i].c_str());
  }
  dl->PopClipRect();
}

void drawDashedLine(ImDrawList* dl, ImVec2 a, ImVec2 b, float dash, float gap, float u) {
  const float dx = b.x - a.x, dy = b.y - a.y, d = std::sqrt(dx * dx + dy * dy);
  // Two equal points have no direction, and the division below would be by zero.
  if (d <= 0) return;
  const float ux = dx / d, uy = dy / d;
  for (float s = 0; s < d; s += dash + gap) {
    const float e = std::min(s + dash, d);
    dl->AddLine(ImVec2(a.x + ux * s, a.y + uy * s), ImVec2(a.x + ux * e, a.y + uy * e), IM_COL32(255, 255, 255, 0x8c),
                std::max(2 * u, 1.0f));
  }
}

// `base` is the bottom and S the height; every other measure is a share of S or of the width A.
// The head, neck and body overlap a little and the body is painted last, so no gaps show between
// them.
void drawPersonFigure(ImDrawList* dl, float cx, float base, float S, Rgba c) {
  const float A = 0.82f * S, x0 = cx - A / 2, y0 = base - S;
  const float hx = cx, hy = y0 + 0.29f * S, rx = 0.215f * A, ry = 0.2f * S;
  for (int i = 0; i < 32; ++i) {
    const float t = static_cast<float>(i) / 32.0f * 2.0f * static_cast<float>(M_PI);
    dl->PathLineTo(ImVec2(hx + rx * std::cos(t), hy + ry * std::sin(t)));
  }
  dl->PathFillConvex(pack(lightenColour(c, 0.14f)));
  dl->AddQuadFilled(ImVec2(x0 + 0.43f * A, y0 + 0.44f * S), ImVec2(x0 + 0.57f * A, y0 + 0.44f * S),
                    ImVec2(x0 + 0.585f * A, y0 + 0.58f * S), ImVec2(x0 + 0.415f * A, y0 + 0.58f * S),
                    pack(lightenColour(c, 0.08f)));
  // The body ends 2 % of S below `base`, where the clip set by paintImage cuts it off at the
  // piece's edge.
  dl->PathLineTo(ImVec2(x0, y0 + 1.02f * S));
  dl->PathBezierCubicCurveTo(ImVec2(x0, y0 + 0.74f * S), ImVec2(x0 + 0.16f * A, y0 + 0.61f * S),
                             ImVec2(x0 + 0.38f * A, y0 + 0.56f * S), 12);
  dl->PathLineTo(ImVec2(x0 + 0.62f * A, y0 + 0.56f * S));
  dl->PathBezierCubicCurveTo(ImVec2(x0 + 0.84f * A, y0 + 0.61f * S), ImVec2(x0 + A, y0 + 0.74f * S),
                             ImVec2(x0 + A, y0 + 1.02f * S), 12);
  dl->PathFillConvex(pack(c));
}

// Null means there is nothing to draw. `tried` is set before reading, so a missing or broken file
// is not read again on each frame. Without makeTexture the function returns before touching the
// cache, so the path can still be loaded later.
const SqueezeImageEntry* pictureOf(ui::PageContext* ctx, const std::string& path) {
  if (path.empty() || !ctx || !ctx->makeTexture) return nullptr;
  SqueezeImageEntry& e = squeezeImageCache()[path];
  if (!e.tried) {
    e.tried = true;
    std::vector<uint8_t> bytes, pixels;
    int w = 0, h = 0;
    if (readSqueezePicture(pathFromUtf8(path), bytes) && decodeImage(bytes, pixels, w, h, 1280) && w > 0 && h > 0) {
      e.texture = ctx->makeTexture(pixels.data(), w, h);
      e.width = w;
      e.height = h;
    }
  }
  return e.texture && e.width && e.height ? &e : nullptr;
}

void paintPlaceholder(ImDrawList* dl, const json& it, const Piece& p, bool placeholders) {
  const std::string ph = jsonStringOr(it, "placeholder", "photo");
  const float cx = p.P + p.Q / 2;
  // Person and group figures are part of the design and are painted even when `placeholders` is
  // off; the other marks are not.
  if (ph == "person" || ph == "group") {
    const Rgba tint = parseHexColour(jsonStringOr(it, "tint", "#0b1220"));
    const float f = ph == "group" ? 0.62f : 0.9f;
    // The figure is 0.82 as wide as it is high, so the width limit is turned into a height. A
    // person in a 200 x 300 piece without a radius gets min(219.5, 276) = 219.5.
    const float F = std::min(p.Q / 0.82f * f, p.R * (jsonNum(it, "radius", 0) > 0 ? 0.84f : 0.92f));
    if (ph == "group") {
      // The two side figures come first so that the middle one stands in front of them.
      drawPersonFigure(dl, cx - F / 2, p.B, 0.82f * F, lightenColour(tint, 0.1f));
      drawPersonFigure(dl, cx + F / 2, p.B, 0.82f * F, lightenColour(tint, 0.1f));
    }
    drawPersonFigure(dl, cx, p.B, F, tint);
    return;
  }
  if (!placeholders || ph == "none") return;
  const float u = p.u;
  dl->AddRectFilled(ImVec2(p.P, p.T), ImVec2(p.P + p.Q, p.B), rgbA(0x808ca0, 0x38));
  const ImVec2 c0(p.P + u, p.T + u), c1(p.P + p.Q - u, p.T + u), c2(p.P + p.Q - u, p.B - u), c3(p.P + u, p.B - u);
  drawDashedLine(dl, c0, c1, 10 * u, 7 * u, u);
  drawDashedLine(dl, c1, c2, 10 * u, 7 * u, u);
  drawDashedLine(dl, c2, c3, 10 * u, 7 * u, u);
  drawDashedLine(dl, c3, c0, 10 * u, 7 * u, u);
  const float a = std::min(p.R, p.Q) * 0.34f;
  // Moves the mark up a little in pieces tall enough for the caption below.
  const float cy = p.T + p.R / 2 - (p.R > 60 * u ? 0.18f * a : 0);
  const ImU32 white = IM_COL32(255, 255, 255, 0xbf);
  if (ph == "qr") {
    const float cell = 2 * a / 9;
    for (int j = 0; j < 9; ++j)
      for (int k = 0; k < 9; ++k) {
        // Three corners carry a 3 x 3 ring with an empty centre; the other cells follow a fixed
        // formula, so the pattern is the same on each frame. Cell (4, 4) gives 40 % 5 = 0 and is
        // filled, (4, 3) gives 37 % 5 = 2 and stays empty.
        const bool finder = (j < 3 && k < 3) || (j > 5 && k < 3) || (j < 3 && k > 5);
        const bool middle = (j == 1 || j == 7) && (k == 1 || k == 7);
        const bool on = finder ? !middle : (7 * j + 3 * k) % 5 <= 1;
        if (on)
          dl->AddRectFilled(ImVec2(cx - a + j * cell, cy - a + k * cell),
                            ImVec2(cx - a + (j + 1) * cell, cy - a + (k + 1) * cell), white);
      }
  } else if (ph == "logo") {
    const float size = std::max(0.62f * a, p.H * 10 / 576);
    const float w = textWidth(boldFace(), "LOGO", size);
    dl->AddText(boldFace(), size, ImVec2(cx - w / 2, cy - size / 2), white, "LOGO");
  } else {
    dl->PathLineTo(ImVec2(cx - a, cy + 0.6f * a));
    dl->PathLineTo(ImVec2(cx - 0.3f * a, cy - 0.25f * a));
    dl->PathLineTo(ImVec2(cx + 0.1f * a, cy + 0.2f * a));
    dl->PathLineTo(ImVec2(cx + 0.45f * a, cy - 0.1f * a));
    dl->PathLineTo(ImVec2(cx + a, cy + 0.6f * a));
    dl->PathFillConvex(white);
    dl->AddCircleFilled(ImVec2(cx + 0.45f * a, cy - 0.55f * a), 0.18f * a, white);
  }
  if (p.R > 60 * u && p.Q > 120 * u) {
    const char* label = ph == "qr" ? "QR CODE" : ph == "logo" ? "Your logo" : "Your photo";
    const float size = std::max(18 * u, p.H * 10 / 576);
    const float w = textWidth(boldFace(), label, size);
    dl->AddText(boldFace(), size, ImVec2(cx - w / 2, p.B - 8 * u - size), IM_COL32(255, 255, 255, 0xcc), label);
  }
}

void paintImage(ui::PageContext* ctx, ImDrawList* dl, const json& it, const Piece& p, bool placeholders) {
  const std::string path = jsonStr(it, "path");
  const SqueezeImageEntry* pic = pictureOf(ctx, path);
  dl->PushClipRect(ImVec2(p.P, p.T), ImVec2(p.P + p.Q, p.B), true);
  if (pic) {
    const ImTextureID tex = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(pic->texture));
    const float pw = static_cast<float>(pic->width), ph = static_cast<float>(pic->height);
    const float sx = p.Q / pw, sy = p.R / ph;
    const std::string fit = jsonStringOr(it, "fit", "contain");
    if (fit == "stretch") {
      dl->AddImage(tex, ImVec2(p.P, p.T), ImVec2(p.P + p.Q, p.B));
    } else if (fit == "cover") {
      // Cover takes the larger scale and trims the picture through its texture coordinates. A 200
      // x 100 picture in a 100 x 100 piece has k = 1 and fw = 0.5, so the middle half, 0.25 to
      // 0.75, is shown.
      const float k = std::max(sx, sy), fw = p.Q / (k * pw), fh = p.R / (k * ph);
      dl->AddImage(tex, ImVec2(p.P, p.T), ImVec2(p.P + p.Q, p.B), ImVec2((1 - fw) / 2, (1 - fh) / 2),
                   ImVec2((1 + fw) / 2, (1 + fh) / 2));
    } else {
      // Contain takes the smaller scale and centres the picture: the same 200 x 100 picture
      // becomes 100 x 50 with 25 pixels free above and below.
      const float k = std::min(sx, sy), w = k * pw, h = k * ph;
      const ImVec2 a(p.P + (p.Q - w) / 2, p.T + (p.R - h) / 2);
      dl->AddImage(tex, a, ImVec2(a.x + w, a.y + h));
    }
  } else if (path.empty() || placeholders) {
    // With a path that gives no picture and `placeholders` off, nothing is painted.
    paintPlaceholder(dl, it, p, placeholders);
  }
  dl->PopClipRect();
}

}  // namespace

// Runs of white space inside a paragraph become one space. An empty paragraph still yields a line,
// so "a\n\nb" gives three lines and an empty text gives one empty line; the result is never empty.
std::vector<std::string> wrapTextLines(ImFont* font, float size, const std::string& text, float maxWidth) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string line;
    size_t i = 0;
    while (i < para.size()) {
      while (i < para.size() && std::isspace(static_cast<unsigned char>(para[i]))) ++i;
      size_t j = i;
      while (j < para.size() && !std::isspace(static_cast<unsigned char>(para[j]))) ++j;
      if (j == i) break;
      const std::string word = para.substr(i, j - i);
      i = j;
      // The first word of a line is taken unmeasured, so a word wider than `maxWidth` gets a line
      // of its own and is not split.
      if (line.empty()) line = word;
      else if (textWidth(font, line + " " + word, size) <= maxWidth) line += " " + word;
      else {
        out.push_back(line);
        line = word;
      }
    }
    out.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// A missing kind is painted as a box, while an unknown one paints nothing. `min` and `max` are the
// corners of the whole frame, not of the piece.
void paintSqueezeItem(ui::PageContext* ctx, const json& item, ImVec2 min, ImVec2 max, bool placeholders) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::string kind = jsonStringOr(item, "kind", "box");
  const Piece p = pieceOf(item, min, max);
  if (kind == "box") paintBox(dl, item, p);
  else if (kind == "text") paintText(dl, item, p);
  else if (kind == "image") paintImage(ctx, dl, item, p, placeholders);
}

void drawSqueezeThumbnail(ui::PageContext* ctx, const json& record, ImVec2 a, ImVec2 b, SqueezeThumbFlags flags) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(a, b, true);
  dl->AddRectFilled(a, b, IM_COL32(0, 0, 0, 255));
  const float W = b.x - a.x, H = b.y - a.y;
  const Window w = squeezeWindow(record);
  const float WL = a.x + w[0] * W, WT = a.y + w[1] * H, WR = WL + w[2] * W, WB = WT + w[3] * H;
  const json* items = squeezeItems(record);
  const auto paintAll = [&](auto&& wanted) {
    if (!items) return;
    for (const json& it : *items)
      if (!jsonBool(it, "hidden", false) && wanted(it)) paintSqueezeItem(ctx, it, a, b, flags.placeholders);
  };
  // Left, top, right and bottom of the areas above, below, left and right of the window. Painting
  // the pieces once per strip keeps one that crosses the window's edge from covering the program.
  // With the default window in a 1600 x 900 frame, the top and right strips are empty; the left
  // one is 400 wide and the bottom one 225 high.
  const ImVec4 strips[4] = {{a.x, a.y, b.x, WT}, {a.x, WB, b.x, b.y}, {a.x, WT, WL, WB}, {WR, WT, b.x, WB}};
  for (const ImVec4& s : strips) {
    if (!(s.x < s.z) || !(s.y < s.w)) continue;
    dl->PushClipRect(ImVec2(s.x, s.y), ImVec2(s.z, s.w), true);
    paintAll([](const json&) { return true; });
    dl->PopClipRect();
  }
  if (flags.programWindow) {
    const ImU32 top = IM_COL32(0x34, 0x50, 0x7a, 255), bottom = IM_COL32(0x0d, 0x16, 0x26, 255);
    dl->AddRectFilledMultiColor(ImVec2(WL, WT), ImVec2(WR, WB), top, top, bottom, bottom);
    if (flags.label) {
      const float size = std::max(0.035f * H, 7.0f);
      const std::string label = ui::tr("PROGRAM PLAYS HERE");
      const float tw = textWidth(boldFace(), label, size);
      dl->AddText(boldFace(), size, ImVec2((WL + WR - tw) / 2, (WT + WB - size) / 2), IM_COL32(255, 255, 255, 0x73),
                  label.c_str());
    }
  }
  // Only pieces wholly inside the window are painted over it, after its gradient so that they stay
  // visible. The tolerance of 0.001, about 2 of 1920 pixels, absorbs rounding for pieces flush
  // with an edge.
  paintAll([&](const json& it) {
    const double x = jsonNum(it, "x", 0), y = jsonNum(it, "y", 0), iw = jsonNum(it, "w", 0), ih = jsonNum(it, "h", 0);
    return x >= w[0] - 0.001 && y >= w[1] - 0.001 && x + iw <= w[0] + w[2] + 0.001 && y + ih <= w[1] + w[3] + 0.001;
  });
  dl->PopClipRect();
}

}  // namespace tavonel::squeeze
