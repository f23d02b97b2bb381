/*
 * Paints the items of an on-air graphic into an ImGui draw list and gives back the box an item
 * takes up in stage units. paintWorkspace fits the stage into a rectangle and calls drawItem for
 * the layers that are not hidden; drawItem turns the item's offset and scale into a changed
 * StageView, and paintItem picks the painter by the item's type. The painters share one contract:
 * they work out the box first, return it without drawing when draw is false or there is no list,
 * and otherwise draw through toScreen. Because of that, one function serves both measuring and
 * painting, and drawItem may call it twice. The colour, font and clock helpers at the end serve
 * the painters, which count on a failed colour parse leaving the output as it was.
 */
#include "app/services/gfxui/gfxui.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/graphics/item_kinds.h"
#include "app/models/graphics/on_air_data.h"
#include "app/models/graphics/templates.h"
#include "app/services/gfxui/item_parts.h"
#include "app/services/gfxui/stage_paint.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

using nlohmann::json;
using graphics::gfxBool;
using graphics::gfxNum;

// Boxes are worked out in these stage units and become pixels only through toScreen. Several
// painters below also hold literal positions that suit a 1920 by 1080 stage, so a change of stage
// size has to reach those numbers too.
constexpr float kW = graphics::kStageWidth, kH = graphics::kStageHeight;

using stage_paint::rgba;
using stage_paint::textureId;
using stage_paint::toScreen;

// The clamp keeps a product of several opacities inside one byte, and adding 0.5 rounds instead of
// cutting off: 0.5 gives 127.5 + 0.5 = 128.
ImU32 white(float alpha) { return IM_COL32(255, 255, 255, static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255 + 0.5f)); }
ImU32 black(float alpha) { return IM_COL32(0, 0, 0, static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255 + 0.5f)); }

// A colour member, or the default's colour when the member's text does not parse.
void colourOf(const json& item, const char* key, const char* fallback, float out[4]) {
  // The fallback is parsed first because parseColour leaves out untouched when it returns false.
  // With the two lines swapped, the fallback would overwrite the item's own colour.
  parseColour(fallback, out);
  parseColour(jsonStringOr(item, key, fallback), out);
}

// No font, no text to measure: the painter draws nothing where it has no font either.
float textWidthAt(ImFont* f, float size, const std::string& text) { return f ? textWidth(f, text, size) : 0; }

// The position is the top left corner of the text in pixels, and size is in pixels too. A null
// list or font, a size of zero or less and an empty text draw nothing, so callers don't test for
// these themselves.
void addText(ImDrawList* dl, ImFont* f, float size, ImVec2 at, ImU32 col, const std::string& text) {
  if (!dl || !f || size <= 0 || text.empty()) return;
  dl->AddText(f, size, at, col, text.data(), text.data() + text.size());
}

// A label centred in a screen rectangle and clipped to it.
void centredLabel(ImDrawList* dl, ImVec2 a, ImVec2 b, float size, ImU32 col, const std::string& text) {
  ImFont* f = kit::fonts().interSemiBold13 ? kit::fonts().interSemiBold13 : ImGui::GetFont();
  // A label wider than the rectangle gets a start left of a.x, so the clip cuts it equally at both
  // ends.
  const float w = textWidthAt(f, size, text);
  // The last argument intersects this clip with the one already set, so a label can't escape the
  // clip that paintWorkspace puts around the whole stage. It needs the matching pop below.
  dl->PushClipRect(a, b, true);
  addText(dl, f, size, ImVec2((a.x + b.x - w) / 2, (a.y + b.y - size) / 2), col, text);
  dl->PopClipRect();
}

std::string upper(std::string s) {
  // std::toupper is undefined for negative values, which a plain char can hold for bytes above
  // 127, hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The box of a corner-placed picture: 48 units from the edges the corner's letters name.
void cornerBox(const std::string& corner, float w, float h, ItemBox& box) {
  box.w = w;
  box.h = h;
  // Just 'l' as second letter means left, and just 't' as first letter means top; anything else,
  // an empty corner included, ends up right and bottom. On a 1920 by 1080 stage, "tr" with a box
  // of 192 by 96 gives x = 1920 - 48 - 192 = 1680 and y = 48.
  box.x = corner.size() > 1 && corner[1] == 'l' ? 48 : kW - 48 - w;
  box.y = !corner.empty() && corner[0] == 't' ? 48 : kH - 48 - h;
  box.valid = true;
}

ItemBox paintPip(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  // Size is a percentage of the stage's width. From 95 up the picture takes the whole stage and
  // the corner no longer matters.
  const float size = static_cast<float>(std::clamp(gfxNum(item, "size", 30), 10.0, 100.0));
  ItemBox box;
  if (size >= 95) {
    box = {0, 0, kW, kH, true};
  } else {
    std::string corner = jsonStringOr(item, "corner", "br");
    if (corner.empty()) corner = "br";
    const float w = size * kW / 100;
    // The height follows from a 16:9 picture. Size 30 on a 1920 wide stage gives 576 by 324, which
    // "br" places at 1296, 708 on a height of 1080.
    cornerBox(corner, w, w * 9 / 16, box);
  }
  if (!draw || !p.list) return box;
  const ImVec2 a = toScreen(v, box.x, box.y), b = toScreen(v, box.x + box.w, box.y + box.h);
  // The input is looked up again on each paint by its id, so an id that matches no input simply
  // leaves the pointer null and leads to the labelled plate below.
  const Input* input = nullptr;
  const std::string inputId = jsonStringOr(item, "inputId", "");
  if (p.app && !inputId.empty())
    for (const Input& in : p.app->inputs)
      if (in.id == inputId) {
        input = &in;
        break;
      }
  SourceView picture;
  // An input's active source goes before its base source; the base one is used while no active
  // source is set.
  if (input && p.sourceView) picture = p.sourceView(input->activeSourceId.empty() ? input->sourceId : input->activeSourceId);
  if (picture.texture) {
    p.list->AddImage(textureId(picture.texture), a, b, ImVec2(picture.u0, picture.v0), ImVec2(picture.u1, picture.v1),
                     white(opacity));
  } else {
    p.list->AddRectFilled(a, b, ImGui::ColorConvertFloat4ToU32(ImVec4(0x1b / 255.f, 0x1f / 255.f, 0x26 / 255.f, 0.96f * opacity)));
    // The plate names the input if one was found, then the item itself, then a translated general
    // label, so an empty slot can still be told apart on the stage.
    const std::string label = input ? input->name : jsonStringOr(item, "name", tr("Picture-in-picture"));
    centredLabel(p.list, a, b, std::max(28 * v.zoom, 8.0f), white(0.8f * opacity), label);
  }
  // The border is left out from size 95 up, matching the test that gave the picture the full
  // stage.
  if (gfxBool(item, "border", false) && size < 95) {
    float accent[4];
    colourOf(item, "accent", "#ffffff", accent);
    // The accent's own alpha is replaced, so the border fades with the item and a translucent
    // accent doesn't make it fainter.
    accent[3] = opacity;
    // The border is 4 stage units thick but at least one pixel, so it stays visible in small
    // previews.
    p.list->AddRect(a, b, rgba(accent), 0, 0, std::max(4 * v.zoom, 1.0f));
  }
  return box;
}

ItemBox paintLogo(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const float size = static_cast<float>(std::clamp(gfxNum(item, "size", 10), 2.0, 60.0));
  const float w = size * kW / 100;
  // The picture is requested only when the painter's context can make textures; otherwise the logo
  // takes the path without a picture.
  const ImagePicture* picture = p.pictures.makeTexture ? itemPicture(p.pictures, item) : nullptr;
  // The width comes from the item and the height from the picture's proportions. Size 10 gives a
  // width of 192 on a 1920 stage, so a 400 by 100 picture is 48 high. Without a picture, or with a
  // width of zero, the box is half as high as wide, which also avoids a division by zero.
  const float h = picture && picture->width > 0 ? w * static_cast<float>(picture->height) / static_cast<float>(picture->width)
                                                : w / 2;
  ItemBox box;
  cornerBox(jsonStringOr(item, "corner", "tr"), w, h, box);
  if (!draw || !p.list) return box;
  const ImVec2 a = toScreen(v, box.x, box.y), b = toScreen(v, box.x + box.w, box.y + box.h);
  // A picture can have its measurements but no texture. The box then still has the right
  // proportions, and a thin outline shows where the logo will sit. The item's opacity is a
  // percentage and is multiplied by the caller's opacity.
  if (picture && picture->texture)
    p.list->AddImage(textureId(picture->texture), a, b, ImVec2(0, 0), ImVec2(1, 1),
                     white(static_cast<float>(gfxNum(item, "opacity", 90)) / 100 * opacity));
  else
    p.list->AddRect(a, b, white(0.4f * opacity), 0, 0, 1.0f);
  return box;
}

ItemBox paintPlaceholder(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const std::string corner = jsonStringOr(item, "corner", "");
  ItemBox box;
  if (!corner.empty()) {
    // These are cornerBox's 48 unit margins worked out for a 1920 by 1080 stage: 1920 - 48 - 345.6
    // = 1526.4 and 1080 - 48 - 97.2 = 934.8. Reading corner[0] relies on the test for an empty
    // corner just above.
    box = {corner.size() > 1 && corner[1] == 'l' ? 48.0f : 1526.4f, corner[0] == 't' ? 48.0f : 934.8f, 345.6f, 97.2f, true};
  } else {
    // Without a corner the plate is centred: (1920 - 768) / 2 = 576 and (1080 - 129.6) / 2 =
    // 475.2.
    box = {576, 475.2f, 768, 129.6f, true};
  }
  if (!draw || !p.list) return box;
  const ImVec2 a = toScreen(v, box.x, box.y), b = toScreen(v, box.x + box.w, box.y + box.h);
  p.list->AddRectFilled(a, b, black(0.35f * opacity));
  centredLabel(p.list, a, b, std::max(26 * v.zoom, 8.0f), white(0.75f * opacity), jsonStringOr(item, "name", tr("Item")));
  return box;
}

ItemBox paintShape(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  // Width and height are percentages of the stage's own width and height. The defaults 40 and 12
  // give 768 by 129.6 on a 1920 by 1080 stage, and the box is centred; any other place comes from
  // the offsets drawItem applies.
  const float w = static_cast<float>(std::clamp(gfxNum(item, "width", 40), 2.0, 100.0)) * kW / 100;
  const float h = static_cast<float>(std::clamp(gfxNum(item, "height", 12), 1.0, 100.0)) * kH / 100;
  const ItemBox box{(kW - w) / 2, (kH - h) / 2, w, h, true};
  if (!draw || !p.list) return box;
  const float op = static_cast<float>(std::clamp(gfxNum(item, "opacity", 100), 0.0, 100.0)) / 100 * opacity;
  float c1[4], c2[4];
  colourOf(item, "color", "#14b8a6", c1);
  // Without a gradient the second colour is a copy of the first. The rectangle branch relies on
  // that, as it compares the two to choose between a plain and a blended fill.
  if (jsonStringOr(item, "fillMode", "") == "gradient") colourOf(item, "color2", "#0f766e", c2);
  else std::copy(c1, c1 + 4, c2);
  const ImU32 col1 = rgba(c1, op), col2 = rgba(c2, op);
  const ImVec2 a = toScreen(v, box.x, box.y), b = toScreen(v, box.x + box.w, box.y + box.h);
  ImDrawList* dl = p.list;
  const std::string shape = jsonStringOr(item, "shape", "rounded");
  if (shape == "ellipse") {
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
    const float rx = (b.x - a.x) / 2, ry = (b.y - a.y) / 2;
    constexpr int kSegments = 48;
    // The outline is built from 48 points around the centre and filled as one convex path. The
    // ellipse, triangle and diamond use the first colour alone; the gradient applies to the
    // rectangle forms.
    for (int i = 0; i < kSegments; ++i) {
      const float t = 2 * static_cast<float>(M_PI) * static_cast<float>(i) / kSegments;
      dl->PathLineTo(ImVec2(c.x + rx * std::cos(t), c.y + ry * std::sin(t)));
    }
    dl->PathFillConvex(col1);
  } else if (shape == "triangle") {
    dl->AddTriangleFilled(ImVec2((a.x + b.x) / 2, a.y), ImVec2(b.x, b.y), ImVec2(a.x, b.y), col1);
  } else if (shape == "diamond") {
    const float mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    dl->AddQuadFilled(ImVec2(mx, a.y), ImVec2(b.x, my), ImVec2(mx, b.y), ImVec2(a.x, my), col1);
  } else {
    // The corner radius is half of the smallest of the width, the height and the scaled radius
    // value, so radius 16 at zoom 1 gives 8 pixels. Since 2 * r can't exceed the width, the two
    // end caps drawn below fit in the box. A shape name not handled above becomes a rectangle with
    // square corners.
    const float r = shape == "rounded"
                        ? std::min({b.x - a.x, b.y - a.y, static_cast<float>(gfxNum(item, "radius", 16)) * v.zoom}) / 2
                        : 0.0f;
    if (col1 == col2) {
      dl->AddRectFilled(a, b, col1, r, r > 0 ? ImDrawFlags_RoundCornersAll : ImDrawFlags_RoundCornersNone);
    } else {
      // ImGui's multi-colour rectangle has no rounded corners, so a rounded gradient is put
      // together from a left cap in the first colour, a right cap in the second and the blend
      // between them.
      if (r > 0) {
        dl->AddRectFilled(a, ImVec2(a.x + 2 * r, b.y), col1, r, ImDrawFlags_RoundCornersLeft);
        dl->AddRectFilled(ImVec2(b.x - 2 * r, a.y), b, col2, r, ImDrawFlags_RoundCornersRight);
      }
      // ImGui takes these colours clockwise from the upper left, so this order blends from left to
      // right. With r at 0 it covers the whole box.
      dl->AddRectFilledMultiColor(ImVec2(a.x + r, a.y), ImVec2(b.x - r, b.y), col1, col2, col2, col1);
    }
  }
  if (gfxBool(item, "stroke", false)) {
    float s[4];
    colourOf(item, "strokeColor", "#ffffff", s);
    // The outline uses the same combined opacity as the fill, so both fade together; the alpha in
    // strokeColor is not used.
    s[3] = op;
    dl->AddRect(a, b, rgba(s), 0, 0, std::max(static_cast<float>(gfxNum(item, "strokeWidth", 3)) * v.zoom, 1.0f));
  }
  return box;
}

std::string timeText(const json& item) {
  const std::string mode = jsonStringOr(item, "mode", "time");
  if (mode == "countdown") {
    // The countdown shows its starting value and doesn't run here. Minutes may be a fraction: 1.5
    // gives 90 seconds and "01:30". Hours are not split off, so 90 minutes reads "90:00".
    const long seconds = static_cast<long>(gfxNum(item, "minutes", 5) * 60);
    char out[32];
    std::snprintf(out, sizeof out, "%02ld:%02ld", seconds / 60, seconds % 60);
    return out;
  }
  // A stopwatch is shown at its starting point, as the painter keeps no start time. Modes not
  // listed here end up at the full time with seconds.
  if (mode == "elapsed") return "00:00";
  if (mode == "time12") return clockText("hm");
  if (mode == "date") return clockText("date");
  return clockText("time");
}

// Text that doesn't start with a number gives 0, which pickItemFont treats as a regular weight.
int weightOf(const std::string& text) { return std::atoi(text.c_str()); }

void shadowedText(ImDrawList* dl, ImFont* f, float size, ImVec2 at, ImU32 col, bool shadow, float shadowAlpha,
                  float drop, const std::string& text) {
  // The shadow has to go into the list before the text, since later entries cover earlier ones. It
  // is shifted straight down by drop, which is in pixels, so callers multiply it by the zoom.
  if (shadow) addText(dl, f, size, ImVec2(at.x, at.y + drop), black(shadowAlpha), text);
  addText(dl, f, size, at, col, text);
}

ItemBox paintTime(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const std::string text = timeText(item);
  const float size = std::max(static_cast<float>(gfxNum(item, "fontSize", 48)), 10.0f);
  ImFont* f = pickItemFont(p, jsonStringOr(item, "font", "sans"), weightOf(jsonStringOr(item, "weight", "700")));
  // Text is measured at its size in stage units and drawn at size * zoom, so the box doesn't
  // depend on how large the stage is shown.
  const float w = textWidthAt(f, size, text);
  // The box holds the text with 8 units on either side. At size 48 it is 48 * 1.35 + 12 = 76.8
  // high, and its top is fixed at 453.6, whatever the size.
  ItemBox box{0, 453.6f, w + 16, size * 1.35f + 12, true};
  const std::string align = jsonStringOr(item, "align", "center");
  // The side margins are 8 percent of a 1920 stage: a left box starts at 153.6 and a right one
  // ends at 1766.4. The box is placed by its current text, so its width can change as the time
  // does.
  box.x = align == "left" ? 153.6f : align == "right" ? 1766.4f - (w + 16) : (kW - (w + 16)) / 2;
  if (!draw || !p.list) return box;
  float c[4];
  colourOf(item, "color", "#ffffff", c);
  shadowedText(p.list, f, size * v.zoom, toScreen(v, box.x + 8, box.y + (box.h - size) / 2), rgba(c, opacity),
               gfxBool(item, "shadow", true), opacity / 2, 3 * v.zoom, text);
  return box;
}

ItemBox paintScroll(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const float size = static_cast<float>(gfxNum(item, "fontSize", 36));
  const float w = static_cast<float>(std::clamp(gfxNum(item, "width", 70), 10.0, 100.0)) * kW / 100;
  // The strip's width is a percentage of the stage, its height follows the font (36 gives 61.2),
  // and its top stays at 777.6.
  const ItemBox box{(kW - w) / 2, 777.6f, w, size * 1.7f, true};
  if (!draw || !p.list) return box;
  ImFont* f = pickItemFont(p, jsonStringOr(item, "font", "sans"), weightOf(jsonStringOr(item, "weight", "600")));
  float c[4];
  colourOf(item, "color", "#ffffff", c);
  const std::string once = jsonStringOr(item, "text", " ");
  const ImVec2 a = toScreen(v, box.x, box.y), b = toScreen(v, box.x + box.w, box.y + box.h);
  p.list->PushClipRect(a, b, true);
  // The strip is a still picture of the moving text: two copies with a gap between them, starting
  // at the left edge and cut by the clip. The second copy shows how the text follows itself when
  // it is short.
  addText(p.list, f, size * v.zoom, ImVec2(a.x, (a.y + b.y - size * v.zoom) / 2), rgba(c, opacity), once + "     " + once);
  p.list->PopClipRect();
  return box;
}

ItemBox paintText(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const float E = std::max(static_cast<float>(gfxNum(item, "fontSize", 64)), 8.0f);
  ImFont* f = pickItemFont(p, jsonStringOr(item, "font", "sans"), weightOf(jsonStringOr(item, "weight", "700")));
  std::string text = jsonStringOr(item, "text", "");
  // Capitals are applied before the text is split and measured, because they change the widths the
  // box is built from.
  if (gfxBool(item, "uppercase", false)) text = upper(text);
  std::vector<std::string> lines;
  // Splitting leaves at least one line, so an empty text still gets a box one line high. A line
  // break at the end adds an empty last line that counts towards the height.
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // F is the distance from one line to the next: the lineHeight factor, not below 0.7, times the
  // font size E. The defaults give 1.2 * 64 = 76.8.
  const float F = std::max(static_cast<float>(gfxNum(item, "lineHeight", 1.2)), 0.7f) * E;
  const bool plate = gfxBool(item, "bg", false);
  // H is the margin around the text on all four sides: the item's padding when a plate is drawn,
  // otherwise a fixed 6 units.
  const float H = plate ? static_cast<float>(gfxNum(item, "padding", 24)) : 6.0f;
  std::vector<float> widths;
  float widest = 0;
  for (const std::string& l : lines) {
    // The widths are kept per line because lines that are right-aligned or centred are placed by
    // their own width further down.
    widths.push_back(textWidthAt(f, E, l));
    widest = std::max(widest, widths.back());
  }
  // Two lines at the default size with a plate and padding 24 give a height of 2 * 76.8 + 48 =
  // 201.6. The minimum width of 1 keeps the box from having no width when there is no text or no
  // font.
  ItemBox box{0, 0, std::max(widest, 1.0f) + 2 * H, static_cast<float>(lines.size()) * F + 2 * H, true};
  const std::string align = jsonStringOr(item, "align", "center"), valign = jsonStringOr(item, "valign", "middle");
  // Alignment moves the box as well as the lines in it. The margins are 6 percent of the width and
  // 8 percent of the height on a 1920 by 1080 stage, so a right-aligned box ends at 1804.8 and a
  // bottom one at 993.6.
  box.x = align == "left" ? 115.2f : align == "right" ? 1804.8f - box.w : (kW - box.w) / 2;
  box.y = valign == "top" ? 86.4f : valign == "bottom" ? 993.6f - box.h : (kH - box.h) / 2;
  if (!draw || !p.list) return box;
  if (plate) {
    float bg[4];
    colourOf(item, "bgColor", "#0c0f14", bg);
    // The plate's strength comes from bgOpacity, a percentage, and not from any alpha in bgColor.
    bg[3] = static_cast<float>(gfxNum(item, "bgOpacity", 75)) / 100 * opacity;
    const float r = static_cast<float>(gfxNum(item, "radius", 12)) * v.zoom;
    p.list->AddRectFilled(toScreen(v, box.x, box.y), toScreen(v, box.x + box.w, box.y + box.h), rgba(bg), std::max(r, 0.0f));
  }
  float c[4];
  colourOf(item, "color", "#ffffff", c);
  const bool shadow = gfxBool(item, "shadow", true);
  for (size_t i = 0; i < lines.size(); ++i) {
    const float x = align == "left"    ? box.x + H
                    : align == "right" ? box.x + box.w - H - widths[i]
                                       : box.x + (box.w - widths[i]) / 2;
    // Half the difference between line distance and font size goes above the line, which centres
    // it in its own strip: (76.8 - 64) / 2 = 6.4 units by default.
    const float y = box.y + H + static_cast<float>(i) * F + (F - E) / 2;
    shadowedText(p.list, f, E * v.zoom, toScreen(v, x, y), rgba(c, opacity), shadow, opacity / 2, 3 * v.zoom, lines[i]);
  }
  return box;
}

// The kinds below are drawn as the renderer's host page draws them on air, from the same places and
// sizes (stage units), so the editor's stage and Program agree.

void fillRect(const ItemPainter& p, const StageView& v, float x, float y, float w, float h, ImU32 col) {
  // The far corner is converted as a point of its own, so neighbouring rectangles that share an
  // edge in stage units also share it on screen.
  p.list->AddRectFilled(toScreen(v, x, y), toScreen(v, x + w, y + h), col);
}

// The dark plate behind the captions, with a strength of its own that is multiplied by the item's
// opacity.
ImU32 dim(float alpha, float opacity) { return IM_COL32(12, 15, 20, static_cast<int>(std::clamp(alpha * opacity, 0.0f, 1.0f) * 255 + 0.5f)); }

ImU32 accentOf(const json& item, float opacity) {
  float c[4];
  colourOf(item, "accent", "#14b8a6", c);
  return rgba(c, opacity);
}

// Position and size are given in stage units and the zoom is applied here, so callers must not
// multiply by it themselves. The position is the top left corner of the text.
void stageText(const ItemPainter& p, const StageView& v, float x, float y, float size, int weight, ImU32 col,
               const std::string& text, const std::string& font = "sans") {
  addText(p.list, pickItemFont(p, font, weight), size * v.zoom, toScreen(v, x, y), col, text);
}

ItemBox paintLower(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const std::string l1 = jsonStringOr(item, "line1", ""), l2 = jsonStringOr(item, "line2", "");
  // The weights and sizes used for measuring must stay the same as in the stageText calls below,
  // or the plate won't fit its text.
  const float w1 = textWidthAt(pickItemFont(p, "sans", 700), 44, l1), w2 = textWidthAt(pickItemFont(p, "sans", 500), 28, l2);
  // Across, the plate holds a 10 unit bar, a gap of 28, the wider line and 32 on the right, but is
  // at least 520 wide. Down, one line gives 18 + 50.6 + 20 = 88.6, and a second line adds 4 + 32.2
  // for 120.8 + 4 = 124.8 or so.
  ItemBox box{0, 0, std::max(520.0f, 10 + 28 + std::max(w1, w2) + 32), 18 + 44 * 1.15f + 20 + (l2.empty() ? 0 : 4 + 28 * 1.15f), true};
  const std::string align = jsonStringOr(item, "align", "left");
  box.x = align == "right" ? kW - 96 - box.w : align == "center" ? (kW - box.w) / 2 : 96;
  box.y = kH - 96 - box.h;
  if (!draw || !p.list) return box;
  fillRect(p, v, box.x, box.y, box.w, box.h, dim(0.86f, opacity));
  fillRect(p, v, box.x, box.y, 10, box.h, accentOf(item, opacity));
  // The text starts at 38, past the bar and the gap. A line is 1.15 times the font size high, so
  // 0.075 of the size goes above the text to centre it.
  stageText(p, v, box.x + 38, box.y + 18 + 44 * 0.075f, 44, 700, white(opacity), l1);
  if (!l2.empty()) stageText(p, v, box.x + 38, box.y + 18 + 44 * 1.15f + 4 + 28 * 0.075f, 28, 500, white(0.85f * opacity), l2);
  return box;
}

ItemBox paintTitle(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const std::string l1 = jsonStringOr(item, "line1", ""), l2 = jsonStringOr(item, "line2", ""), bg = jsonStringOr(item, "bg", "gradient");
  const float w1 = textWidthAt(pickItemFont(p, "sans", 800), 96, l1), w2 = textWidthAt(pickItemFont(p, "sans", 500), 40, l2);
  // The block is the first line (96 * 1.15 = 110.4), a gap of 24 and a rule 8 high, plus 24 and 46
  // when there is a second line. That makes 142.4 or 212.4, centred on the stage. The 160 in the
  // width is the rule's length.
  const float w = std::max({w1, 160.0f, w2}), h = 110.4f + 24 + 8 + (l2.empty() ? 0 : 24 + 46);
  const float x = (kW - w) / 2, y = (kH - h) / 2;
  // With a background the item covers the stage, so its box is the whole stage; with "none" the
  // box is just the text block.
  const ItemBox box = bg == "none" ? ItemBox{x, y, w, h, true} : ItemBox{0, 0, kW, kH, true};
  if (!draw || !p.list) return box;
  if (bg == "dim") {
    fillRect(p, v, 0, 0, kW, kH, black(0.55f * opacity));
  } else if (bg != "none") {
    const ImU32 a = IM_COL32(0x0c, 0x0f, 0x14, static_cast<int>(opacity * 255)), b = IM_COL32(0x1b, 0x24, 0x33, static_cast<int>(opacity * 255));
    const ImU32 mid = IM_COL32(0x14, 0x1a, 0x24, static_cast<int>(opacity * 255));
    // The start colour is at the upper left, the end colour at the lower right and the middle one
    // in the two other corners, which makes the blend run diagonally.
    p.list->AddRectFilledMultiColor(toScreen(v, 0, 0), toScreen(v, kW, kH), a, mid, b, mid);
  }
  stageText(p, v, (kW - w1) / 2, y + (110.4f - 96) / 2, 96, 800, white(opacity), l1);
  fillRect(p, v, (kW - 160) / 2, y + 110.4f + 24, 160, 8, accentOf(item, opacity));
  // The offset repeats the block's sum: 110.4, then 32 for the gap and the rule, then 24 before
  // the second line, and 3 to centre 40 unit text in its 46 unit strip.
  if (!l2.empty()) stageText(p, v, (kW - w2) / 2, y + 110.4f + 32 + 24 + 3, 40, 500, white(0.85f * opacity), l2);
  return box;
}

ItemBox paintTicker(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const ItemBox box{0, 944, kW, 72, true};
  if (!draw || !p.list) return box;
  fillRect(p, v, box.x, box.y, box.w, box.h, dim(0.9f, opacity));
  const std::string label = jsonStringOr(item, "label", "");
  // The lane is where the running text begins: 24 from the edge, or 24 past the label's plate,
  // which is the label's width with 28 on either side.
  float lane = 24;
  if (!label.empty()) {
    const float lw = textWidthAt(pickItemFont(p, "sans", 800), 30, label) + 56;
    fillRect(p, v, 0, box.y, lw, box.h, accentOf(item, opacity));
    stageText(p, v, 28, box.y + 21, 30, 800, white(opacity), label);
    lane += lw;
  }
  // The clip is limited to the lane, so the text can't cover the label's plate or run past the
  // stage's right edge.
  p.list->PushClipRect(toScreen(v, lane, box.y), toScreen(v, kW, box.y + box.h), true);
  stageText(p, v, lane, box.y + 20, 32, 600, white(opacity), jsonStringOr(item, "text", " "));
  p.list->PopClipRect();
  return box;
}

// The clock in a corner: the time of day in hours and minutes, a countdown or a stopwatch, under an
// optional label.
ItemBox paintClock(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  std::string corner = jsonStringOr(item, "corner", "tr");
  // cornerBox would place an empty corner at the bottom right, so the clock's own default is put
  // in first.
  if (corner.empty()) corner = "tr";
  ItemBox box;
  cornerBox(corner, 345.6f, 97.2f, box);
  if (!draw || !p.list) return box;
  fillRect(p, v, box.x, box.y, box.w, box.h, dim(0.86f, opacity));
  fillRect(p, v, box.x, box.y, 8, box.h, accentOf(item, opacity));
  const std::string label = jsonStringOr(item, "label", "");
  const std::string mode = jsonStringOr(item, "mode", "time");
  // Just the two running modes are passed on to timeText; any other mode shows hours and minutes,
  // including those that give a date or seconds in a time item.
  const std::string text = mode == "countdown" || mode == "elapsed" ? timeText(item) : clockText("hm");
  // The optional label takes 24 units and the time 52, and together they are centred in the 97.2
  // high box: the block starts 10.6 units down with a label and 22.6 without.
  float y = box.y + (box.h - ((label.empty() ? 0 : 24) + 52)) / 2;
  if (!label.empty()) {
    stageText(p, v, box.x + 28, y + 2, 20, 600, white(0.75f * opacity), label);
    y += 24;
  }
  stageText(p, v, box.x + 28, y + 4, 44, 700, white(opacity), text, "mono");
  return box;
}

// The boxes of a virtual set by its layout, on the stage.
std::vector<ItemBox> vsetBoxes(const std::string& layout) {
  // The cells are 16:9, and their order matters: the index of a cell here picks its entry in the
  // item's sources and names. An unknown layout gets the single centred cell at the end.
  if (layout == "double") return {{64, 297, 864, 486, true}, {992, 297, 864, 486, true}};
  if (layout == "triple") return {{64, 225, 1120, 630, true}, {1248, 182, 608, 342, true}, {1248, 556, 608, 342, true}};
  if (layout == "quad")
    return {{144, 74, 800, 450, true}, {976, 74, 800, 450, true}, {144, 556, 800, 450, true}, {976, 556, 800, 450, true}};
  if (layout == "six")
    return {{96, 200, 576, 324, true},  {704, 200, 576, 324, true}, {1312, 200, 576, 324, true},
            {96, 556, 576, 324, true},  {704, 556, 576, 324, true}, {1312, 556, 576, 324, true}};
  return {{320, 180, 1280, 720, true}};
}

std::string memberAt(const json& item, const char* key, size_t i) {
  const auto it = item.find(key);
  // A missing key, a value that is no array, an index past the end and an entry that is no string
  // all give an empty text, so lists shorter than the layout leave their last cells without a
  // source or name.
  return it != item.end() && it->is_array() && i < it->size() && (*it)[i].is_string() ? (*it)[i].get<std::string>() : "";
}

ItemBox paintVset(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const ItemBox box{0, 0, kW, kH, true};
  if (!draw || !p.list) return box;
  static const std::map<std::string, std::pair<const char*, const char*>> looks = {
      {"green-triangles", {"#064e3b", "#10b981"}}, {"multi-diamond", {"#312e81", "#db2777"}},
      {"multi-triangle", {"#7c2d12", "#f59e0b"}},  {"news", {"#0b1f4d", "#1d4ed8"}},
      {"blue-diamond", {"#0c4a6e", "#38bdf8"}},    {"blur", {"#1f2937", "#4b5563"}}};
  const std::string bg = jsonStringOr(item, "bg", "green-triangles");
  float c1[4], c2[4];
  if (bg == "solid" || bg == "image") {
    colourOf(item, bg == "solid" ? "bgColor" : "", "#1b2433", c1);
    std::copy(c1, c1 + 4, c2);
  } else {
    // A named look supplies just the two end colours of the backdrop's blend, and an unknown name
    // takes those of green-triangles.
    const auto look = looks.count(bg) ? looks.at(bg) : looks.at("green-triangles");
    parseColour(look.first, c1);
    parseColour(look.second, c2);
  }
  float mid[4];
  // The average goes into the two remaining corners, giving an even diagonal blend from the first
  // colour to the second. Alpha is averaged as well.
  for (int k = 0; k < 4; ++k) mid[k] = (c1[k] + c2[k]) / 2;
  p.list->AddRectFilledMultiColor(toScreen(v, 0, 0), toScreen(v, kW, kH), rgba(c1, opacity), rgba(mid, opacity),
                                  rgba(c2, opacity), rgba(mid, opacity));
  const float frame = static_cast<float>(std::max(0.0, gfxNum(item, "frameWidth", 4)));
  float fc[4];
  colourOf(item, "frame", "#ffffff", fc);
  const std::vector<ItemBox> cells = vsetBoxes(jsonStringOr(item, "layout", "single"));
  for (size_t i = 0; i < cells.size(); ++i) {
    const ItemBox& b = cells[i];
    const ImVec2 a = toScreen(v, b.x, b.y), z = toScreen(v, b.x + b.w, b.y + b.h);
    const Input* input = nullptr;
    const std::string inputId = memberAt(item, "sources", i);
    if (p.app && !inputId.empty())
      for (const Input& in : p.app->inputs)
        if (in.id == inputId) input = &in;
    SourceView picture;
    // The same choice as in paintPip: the active source if there is one, else the base source.
    if (input && p.sourceView) picture = p.sourceView(input->activeSourceId.empty() ? input->sourceId : input->activeSourceId);
    if (picture.texture)
      p.list->AddImage(textureId(picture.texture), a, z, ImVec2(picture.u0, picture.v0), ImVec2(picture.u1, picture.v1), white(opacity));
    else
      p.list->AddRectFilled(a, z, ImGui::ColorConvertFloat4ToU32(ImVec4(0x1b / 255.f, 0x1f / 255.f, 0x26 / 255.f, 0.96f * opacity)));
    if (frame > 0) {
      const float t = frame * v.zoom;
      // ImGui centres a line on the path it is given. Moving the path in by half the thickness
      // keeps the whole frame inside the cell.
      p.list->AddRect(ImVec2(a.x + t / 2, a.y + t / 2), ImVec2(z.x - t / 2, z.y - t / 2), rgba(fc, opacity), 0, 0, t);
    }
    if (gfxBool(item, "labels", false)) {
      std::string name = memberAt(item, "names", i);
      // The name falls back from the item's own list to the input's name and then to a letter by
      // position, so the third cell without either reads "Camera C".
      if (name.empty()) name = input ? input->name : std::string("Camera ") + static_cast<char>('A' + i);
      const float tw = textWidthAt(pickItemFont(p, "sans", 700), 26, name) + 28, th = 26 * 1.15f + 12;
      // The label sits at the cell's lower left, 16 units inside the frame. For the first cell of
      // "quad" with a frame of 4, its top is 524 - 4 - 16 - 41.9 = 462.1.
      const float tx = b.x + frame + 16, ty = b.y + b.h - frame - 16 - th;
      fillRect(p, v, tx, ty, tw, th, accentOf(item, opacity));
      stageText(p, v, tx + 14, ty + 6 + 26 * 0.075f, 26, 700, white(opacity), name);
    }
  }
  return box;
}

// ---- Live comments and the Bible verse, laid out as the renderer's pages lay them out on air. ----

float textScaleOf(const json& item, double lo, double hi) {
  // The limits come from the caller, as the comments and the verse allow different ranges.
  return static_cast<float>(std::clamp(gfxNum(item, "textScale", 1), lo, hi));
}

// The comments an item shows, newest first, after its filters; the pages that preview a graphic show
// two samples while the chat has said nothing.
std::vector<json> commentsShown(const ItemPainter& p, const json& item) {
  static const json samples = json::array(
      {{{"id", "s1"}, {"platform", "youtube"}, {"author", "Viewer"}, {"text", "Comments from your live chat appear here."}},
       {{"id", "s2"}, {"platform", "twitch"}, {"author", "Moderator"}, {"text", "Hello from the chat!"}, {"isModerator", true}}});
  static const json none = json::array();
  const json& live = p.onAir ? graphics::shownComments(*p.onAir) : none;
  // The samples replace a live list that is empty before filtering, and they go through the same
  // filters. A chat whose comments are all filtered out therefore gives an empty list, not the
  // samples.
  const json& source = live.is_array() && !live.empty() ? live : samples;
  const std::string platforms = jsonStringOr(item, "platforms", "all");
  const bool roles = jsonStringOr(item, "filterMode", "") == "modsMembers";
  const double minLen = std::max(0.0, gfxNum(item, "minLen", 0));
  std::vector<std::string> blocked;
  for (std::string rest = jsonStringOr(item, "blockWords", ""); !rest.empty();) {
    const size_t comma = rest.find(',');
    std::string w = rest.substr(0, comma);
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    const size_t a = w.find_first_not_of(" \t"), b = w.find_last_not_of(" \t");
    // Blank entries must be dropped: an empty word is found in any text and would hide every
    // comment. " Spam, ,Ads " leaves "spam" and "ads".
    if (a == std::string::npos) continue;
    w = w.substr(a, b - a + 1);
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    blocked.push_back(w);
  }
  std::vector<json> out;
  // The source holds the oldest comment first, so it is walked backwards to put the newest at
  // index 0, which the "lower" mode relies on.
  for (auto it = source.rbegin(); it != source.rend(); ++it) {
    const json& c = *it;
    if (!c.is_object()) continue;
    const std::string text = jsonStringOr(c, "text", ""), paid = jsonStringOr(c, "superChat", "");
    if (platforms != "all" && jsonStringOr(c, "platform", "") != platforms) continue;
    if (roles && !gfxBool(c, "isOwner", false) && !gfxBool(c, "isModerator", false) && !gfxBool(c, "isMember", false)) continue;
    // A paid comment is shown however short it is. The length is counted in bytes, so letters
    // outside ASCII count more than once.
    if (paid.empty() && static_cast<double>(text.size()) < minLen) continue;
    std::string low = text;
    for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool hit = false;
    // Blocked words match anywhere in the lowered text, also inside longer words: "ad" hides
    // "bread".
    for (const std::string& w : blocked) hit = hit || low.find(w) != std::string::npos;
    if (!hit) out.push_back(c);
  }
  return out;
}

// One comment: the platform's dot, the author in the role's colour, then the text, wrapped within
// `wrap` stage units (0: one line); gives the card's height.
float commentCard(const ItemPainter& p, const StageView& v, const json& item, const json& c, float x, float y,
                  float size, float wrap, float opacity, bool draw) {
  ImFont* bold = pickItemFont(p, "sans", 700);
  ImFont* body = pickItemFont(p, "sans", 500);
  std::string who = jsonStringOr(c, "author", "");
  if (who.empty()) who = "Viewer";
  const std::string text = jsonStringOr(c, "text", "");
  const float dot = size * 0.45f, gap = size * 0.4f;
  const float whoW = textWidthAt(bold, size, who);
  const float textX = x + dot + gap + whoW + gap;
  // The wrap width covers the whole card, so the dot, the name and the gaps are taken off to get
  // the text's own column. At least one font size remains, even beside a very long name. Further
  // lines start below the first word of the text, not below the name.
  const float room = wrap > 0 ? std::max(wrap - (textX - x), size) : 0;
  float lines = 1;
  if (room > 0 && body && !text.empty())
    lines = std::max(1.0f, std::round(body->CalcTextSizeA(size, FLT_MAX, room, text.data(), text.data() + text.size()).y / size));
  const float h = lines * size * 1.25f;
  if (!draw || !p.list) return h;
  const ImVec2 centre = toScreen(v, x + dot / 2, y + size * 0.7f);
  p.list->AddCircleFilled(centre, dot / 2 * v.zoom, jsonStringOr(c, "platform", "") == "twitch" ? IM_COL32(0x91, 0x46, 0xff, 255 * opacity)
                                                                                     : IM_COL32(0xff, 0x3b, 0x3b, 255 * opacity));
  float colour[4];
  colourOf(item, "accent", "#14b8a6", colour);
  // The highest role decides the colour: owner, then moderator, then member. Without a role, or
  // with badges turned off, the name keeps the item's accent.
  if (gfxBool(item, "showBadges", true)) {
    if (gfxBool(c, "isOwner", false)) parseColour("#f5c542", colour);
    else if (gfxBool(c, "isModerator", false)) parseColour("#5ea8ff", colour);
    else if (gfxBool(c, "isMember", false)) parseColour("#4ade80", colour);
  }
  // The card counts 1.25 font sizes per line; half of the extra quarter goes above the text.
  const float lift = size * 0.125f;
  addText(p.list, bold, size * v.zoom, toScreen(v, x + dot + gap, y + lift), rgba(colour, opacity), who);
  if (body && !text.empty())
    p.list->AddText(body, size * v.zoom, toScreen(v, textX, y + lift), white(opacity), text.data(), text.data() + text.size(),
                    room > 0 ? room * v.zoom : 0.0f);
  return h;
}

float commentCardWidth(const ItemPainter& p, const json& c, float size) {
  std::string who = jsonStringOr(c, "author", "");
  if (who.empty()) who = "Viewer";
  // This sum must follow commentCard's layout of dot, gap, name, gap and text on one line. The
  // crawl steps forward by it and the "lower" plate takes its width from it, so a change to one
  // function needs the same change in the other.
  return size * 0.45f + size * 0.4f + textWidthAt(pickItemFont(p, "sans", 700), size, who) + size * 0.4f +
         textWidthAt(pickItemFont(p, "sans", 500), size, jsonStringOr(c, "text", ""));
}

ImU32 commentsPanel(const json& item, float opacity) {
  const std::string bg = jsonStringOr(item, "bg", "translucent");
  // Zero stands for no panel at all, and paintComments tests for it before it draws the
  // background.
  if (bg == "transparent") return 0;
  return bg == "solid" ? dim(1.0f, opacity) : dim(0.78f, opacity);
}

ItemBox paintComments(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const std::string mode = jsonStringOr(item, "mode", "lower");
  const float scale = textScaleOf(item, 0.6, 2.0);
  const std::vector<json> list = commentsShown(p, item);
  // This limit applies to the column and the wall. The crawl has its own limit of 20, and the
  // "lower" mode shows the newest comment alone.
  const int most = static_cast<int>(std::clamp(std::round(gfxNum(item, "maxShown", 5)), 1.0, 20.0));
  const bool on = draw && p.list;
  if (mode == "crawl") {
    const float h = 72 * scale;
    const ItemBox box{0, kH - 60 - h, kW, h, true};
    // With no comment left to show, the bar isn't drawn, yet its box is still returned so the item
    // keeps a place on the stage.
    if (!on || list.empty()) return box;
    fillRect(p, v, box.x, box.y, box.w, box.h, dim(0.86f, opacity));
    fillRect(p, v, box.x, box.y, box.w, 4, accentOf(item, opacity));
    p.list->PushClipRect(toScreen(v, box.x, box.y), toScreen(v, box.x + box.w, box.y + box.h), true);
    float x = 24;
    const float size = 36 * scale;
    // Cards are laid side by side until one would start past the right edge; the last one may be
    // cut by the clip.
    for (size_t i = 0; i < list.size() && i < 20 && x < kW; ++i) {
      commentCard(p, v, item, list[i], x, box.y + (h - size * 1.25f) / 2, size, 0, opacity, true);
      x += commentCardWidth(p, list[i], size) + 60 * scale;
    }
    p.list->PopClipRect();
    return box;
  }
  if (mode == "lower") {
    const float size = 40 * scale;
    // The plate is as wide as its comment plus 10 for the bar and 32 on either side, up to 1400.
    // The minimum of 64 applied below keeps a box when there is no comment.
    const float w = list.empty() ? 0 : std::min(1400.0f, 10 + 32 + commentCardWidth(p, list[0], size) + 32);
    const float h = size * 1.25f + 40;
    const ItemBox box{96, kH - 96 - h, std::max(w, 64.0f), h, true};
    if (!on || list.empty()) return box;
    fillRect(p, v, box.x, box.y, box.w, box.h, dim(0.86f, opacity));
    fillRect(p, v, box.x, box.y, 10, box.h, accentOf(item, opacity));
    p.list->PushClipRect(toScreen(v, box.x, box.y), toScreen(v, box.x + box.w, box.y + box.h), true);
    // The 74 is the bar and both gaps (10 + 32 + 32), leaving the card's own width. The plate's
    // height is fixed for one line, so a comment that reaches the 1400 limit wraps and is cut by
    // the clip.
    commentCard(p, v, item, list[0], box.x + 10 + 32, box.y + 20, size, box.w - 74, opacity, true);
    p.list->PopClipRect();
    return box;
  }
  // A side column or the full-screen wall: a header, then the newest comments one under the other.
  ItemBox box;
  float pad = 0, size = 0;
  if (mode == "display") {
    box = {0, 0, kW, kH, true};
    pad = 140, size = 44 * scale;
  } else {
    // The width is a percentage of the stage: 28 gives 537.6 units, and a column on the right then
    // starts at 1920 - 60 - 537.6 = 1322.4. Any side other than "left" means right.
    const float w = static_cast<float>(std::clamp(gfxNum(item, "width", 28), 16.0, 45.0)) / 100 * kW;
    box = {jsonStringOr(item, "side", "right") == "left" ? 60.0f : kW - 60 - w, 60, w, kH - 120, true};
    pad = 28, size = 32 * scale;
  }
  if (!on) return box;
  const ImVec2 a = toScreen(v, box.x, box.y), b = toScreen(v, box.x + box.w, box.y + box.h);
  if (const ImU32 panel = commentsPanel(item, opacity))
    p.list->AddRectFilled(a, b, panel, mode == "display" ? 0.0f : 14 * v.zoom);
  p.list->PushClipRect(a, b, true);
  const float top = mode == "display" ? 90 : pad;
  float y = box.y + top;
  const auto header = item.is_object() ? item.find("header") : item.end();
  // A missing header reads "Live chat", while an empty one removes the heading and its space. A
  // value that is no string is shown as its JSON text.
  const std::string head = header != item.end() ? (header->is_string() ? header->get<std::string>() : header->dump()) : "Live chat";
  if (!head.empty()) {
    stageText(p, v, box.x + pad, y, 34 * scale, 700, accentOf(item, opacity), head);
    y += 34 * scale * 1.2f + 14 * scale;
  }
  // The loop ends at the item's limit or once a card would begin below the box; a card that begins
  // inside but is too tall is cut by the clip.
  for (size_t i = 0; i < list.size() && static_cast<int>(i) < most && y < box.y + box.h; ++i) {
    y += 10 * scale;
    // commentCard both draws the comment and returns its height, so a wrapped comment pushes the
    // following ones down. There are 10 scaled units above and below it, and the dividing line
    // adds nothing to y.
    y += commentCard(p, v, item, list[i], box.x + pad, y, size, box.w - 2 * pad, opacity, true);
    y += 10 * scale;
    fillRect(p, v, box.x + pad, y, box.w - 2 * pad, 1, white(0.12f * opacity));
  }
  p.list->PopClipRect();
  return box;
}

// The settings of a verse graphic after defaults and limits are applied. The char pointers refer
// to string literals of the theme table, so a copy of this struct needs no care about ownership.
// bg colours the band at the bottom and solid the full-screen backdrop; plate matters for the
// full-screen layout alone.
struct BibleLook {
  bool full = false;
  const char *bg, *solid, *text, *accent;
  float scale = 1;
  int lines = 3;
  bool centre = false, version = true;
  std::string plate;
};

BibleLook bibleLook(const json& item) {
  struct Theme {
    const char *name, *bg, *solid, *text, *accent;
  };
  static const Theme themes[] = {
      {"midnight", "rgba(9,14,34,0.93)", "#090e22", "#f6f1e4", "#e6b450"},
      {"royal", "rgba(36,16,64,0.93)", "#241040", "#f4eefc", "#c9a6ff"},
      {"emerald", "rgba(6,44,34,0.93)", "#062c22", "#eefaf4", "#5fd3a0"},
      {"crimson", "rgba(58,10,18,0.93)", "#3a0a12", "#fbeeee", "#ff8f8f"},
      {"light", "rgba(247,240,222,0.96)", "#f7f0de", "#2b2118", "#8a5a1e"},
      {"glass", "rgba(16,20,28,0.45)", "rgba(16,20,28,0.45)", "#ffffff", "#ffd98a"}};
  BibleLook l{};
  // The first theme is the default for a missing or unknown name, so the pointer is never null.
  const Theme* t = &themes[0];
  for (const Theme& th : themes)
    if (jsonStringOr(item, "theme", "") == th.name) t = &th;
  l.bg = t->bg, l.solid = t->solid, l.text = t->text, l.accent = t->accent;
  std::string layout = jsonStringOr(item, "layout", "lower");
  // A "template" layout names its real form in a second member, which is read in its place.
  if (layout == "template") layout = jsonStringOr(item, "builtLayout", "lower");
  l.full = layout == "full";
  l.scale = textScaleOf(item, 0.6, 1.8);
  // The line count is rounded before it is limited, so 2.6 becomes 3 and 0 becomes 1.
  l.lines = static_cast<int>(std::clamp(std::round(gfxNum(item, "lines", 3)), 1.0, 4.0));
  l.centre = jsonStringOr(item, "align", "left") == "center";
  l.plate = jsonStringOr(item, "bg", "theme");
  l.version = gfxBool(item, "showVersion", true);
  return l;
}

ItemBox paintBible(const ItemPainter& p, const json& item, const StageView& v, bool draw, float opacity) {
  const BibleLook look = bibleLook(item);
  static const json none;
  // Without on-air data this is a JSON null, which fails the object test below. Reference and
  // verse then stay empty and just the plate is drawn.
  const json& state = p.onAir ? graphics::shownBible(*p.onAir) : none;
  std::string ref, text;
  if (state.is_object()) {
    ref = jsonStringOr(state, "ref", "");
    const std::string version = jsonStringOr(state, "version", "");
    if (look.version && !version.empty()) ref += " \xc2\xb7 " + version;
    text = jsonStringOr(state, "pageText", "");
    // The page now showing is preferred over the whole verse, so a long text split into pages
    // shows one page at a time.
    if (text.empty()) text = jsonStringOr(state, "text", "");
  }
  ImFont* refFont = pickItemFont(p, "sans", 600);
  ImFont* body = pickItemFont(p, "serif", 400);
  const float refSize = std::round(30 * look.scale), bodySize = std::round((look.full ? 62 : 44) * look.scale);
  float c[4], accent[4];
  parseColour(look.text, c);
  parseColour(look.accent, accent);
  if (look.full) {
    const ItemBox box{0, 0, kW, kH, true};
    if (!draw || !p.list) return box;
    // "dim" darkens what lies behind, "none" draws no backdrop, and any other value uses the
    // theme's solid colour.
    if (look.plate == "dim") fillRect(p, v, 0, 0, kW, kH, black(0.62f * opacity));
    else if (look.plate != "none") {
      float bg[4];
      parseColour(look.solid, bg);
      fillRect(p, v, 0, 0, kW, kH, rgba(bg, opacity));
    }
    const float wrap = 1500;
    const ImVec2 size = body && !text.empty() ? body->CalcTextSizeA(bodySize, FLT_MAX, wrap, text.data(), text.data() + text.size())
                                              : ImVec2(0, 0);
    // The block is the verse with 1.3 line spacing, limited to 760, plus 40 and the reference if
    // there is one. Four lines at size 62 and a reference at 30 give 322.4 + 76 = 398.4, so on a
    // 1080 stage the block starts at 340.8.
    const float h = std::min(size.y * 1.3f, 760.0f) + (ref.empty() ? 0 : 40 + refSize * 1.2f);
    const float y = (kH - h) / 2;
    if (body && !text.empty())
      p.list->AddText(body, bodySize * v.zoom, toScreen(v, (kW - std::min(size.x, wrap)) / 2, y), rgba(c, opacity), text.data(),
                      text.data() + text.size(), wrap * v.zoom);
    // The reference takes the bottom of the block, below the space kept for the verse.
    if (!ref.empty())
      addText(p.list, refFont, refSize * v.zoom, toScreen(v, (kW - textWidthAt(refFont, refSize, ref)) / 2, y + h - refSize * 1.2f),
              rgba(accent, opacity), ref);
    return box;
  }
  // The band at the bottom: the reference over at most `lines` lines of the verse.
  const float inner = kW - 192 - 8 - 80;
  float bodyH = 0;
  if (body && !text.empty())
    bodyH = std::min(body->CalcTextSizeA(bodySize, FLT_MAX, inner, text.data(), text.data() + text.size()).y /
                         std::max(bodySize, 1.0f),
                     static_cast<float>(look.lines)) *
            bodySize * 1.3f;
  const float refH = ref.empty() ? 0 : refSize * 1.2f + 10;
  const float h = 26 + refH + bodyH + 30;
  // The bottom edge is fixed 80 units above the stage's end, so a longer verse makes the band grow
  // upwards.
  const ItemBox box{96, kH - 80 - h, kW - 192, h, true};
  if (!draw || !p.list) return box;
  float bg[4];
  parseColour(look.bg, bg);
  fillRect(p, v, box.x, box.y, box.w, box.h, rgba(bg, opacity));
  fillRect(p, v, box.x, box.y, 8, box.h, rgba(accent, opacity));
  // Gives the left edge for a text of width w, either centred in the inner width or at its start,
  // so the reference and the verse follow the same alignment.
  const auto x = [&](float w) { return look.centre ? box.x + 8 + 40 + (inner - w) / 2 : box.x + 8 + 40; };
  if (!ref.empty()) addText(p.list, refFont, refSize * v.zoom, toScreen(v, x(textWidthAt(refFont, refSize, ref)), box.y + 26),
                            rgba(accent, opacity), ref);
  if (body && !text.empty()) {
    // The clip ends with the height reserved for the verse, which keeps a longer text out of the
    // band's lower margin.
    p.list->PushClipRect(toScreen(v, box.x, box.y), toScreen(v, box.x + box.w, box.y + 26 + refH + bodyH), true);
    // The width is that of the unwrapped text. A verse that wraps is therefore limited to inner,
    // and its block starts at the inner left edge also when centred.
    const float w = std::min(inner, textWidthAt(body, bodySize, text));
    p.list->AddText(body, bodySize * v.zoom, toScreen(v, x(w), box.y + 26 + refH + bodySize * 0.15f), rgba(c, opacity), text.data(),
                    text.data() + text.size(), inner * v.zoom);
    p.list->PopClipRect();
  }
  return box;
}

}  // namespace

ItemPainter itemPainter(const PageContext& page, ImDrawList* list, PictureCache* pictures,
                        const graphics::OnAirData* onAir) {
  ItemPainter p;
  // The painter keeps plain pointers to the app state, the draw list and the on-air data and owns
  // none of them, so it must not outlive them.
  p.app = &page.app;
  p.sourceView = page.sourceView;
  p.pictures = pictureContext(page, pictures);
  p.list = list;
  p.onAir = onAir;
  return p;
}

ItemBox placedAsRendered(const ItemBox& measured, float dx, float dy, float scale) {
  const float cx = kW / 2, cy = kH / 2;
  // The box's corner moves away from the stage's centre by the scale, then by the offset. On a
  // 1920 wide stage, x 100 and width 200 with scale 2 and dx 10 give 960 + 10 + 2 * (100 - 960) =
  // -750 and a width of 400.
  return ItemBox{cx + dx + scale * (measured.x - cx), cy + dy + scale * (measured.y - cy), measured.w * scale,
                 measured.h * scale, measured.valid};
}

const ItemBox* rendererBox(const ItemPainter& painter, const json& item, const std::string& type) {
  // Null means that the painter's own box is to be used. That covers a painter without measured
  // boxes, a nested workspace, an unknown id and an entry marked invalid. The pointer returned
  // leads into the painter's map and lasts as long as that entry.
  if (!painter.rendererBoxes || type == "workspace") return nullptr;
  const auto found = painter.rendererBoxes->find(jsonStringOr(item, "id", ""));
  return found == painter.rendererBoxes->end() || !found->second.valid ? nullptr : &found->second;
}

ItemBox drawItem(const ItemPainter& painter, const json& item, const StageView& view, bool draw, float opacity) {
  const std::string type = jsonStringOr(item, "type", "");
  const float dx = static_cast<float>(gfxNum(item, "dx", 0)), dy = static_cast<float>(gfxNum(item, "dy", 0));
  const float scale = static_cast<float>(std::clamp(gfxNum(item, "scale", 1), 0.1, 4.0));
  StageView shifted = view;
  // The offset is applied by moving the view the other way, so the painters don't need to know
  // about dx and dy.
  shifted.stageX -= dx;
  shifted.stageY -= dy;
  StageView used = shifted;
  if (scale != 1.0f) {
    // Scaling needs the item's centre before anything is drawn, so this first call only measures.
    // Drawing here would put the item in the list twice.
    const ItemBox own = paintItem(painter, type, item, shifted, false, opacity);
    const float cx = own.valid ? own.x + own.w / 2 : kW / 2, cy = own.valid ? own.y + own.h / 2 : kH / 2;
    const ImVec2 at = toScreen(shifted, cx, cy);
    // The new view ties the item's centre to the screen point it already had and multiplies the
    // zoom, so the item grows or shrinks around its own middle.
    used = StageView{at.x, at.y, cx, cy, view.zoom * scale};
  }
  ItemBox box = paintItem(painter, type, item, used, draw, opacity);
  // A zoom of zero would be a division by zero in the conversion below.
  if (!box.valid || view.zoom == 0) return box;
  if (const ItemBox* measured = rendererBox(painter, item, type)) {
    // The renderer measured the item where its own fields put it, and places it as it draws it: moved
    // by dx, dy and scaled about the stage's centre.
    return placedAsRendered(*measured, dx, dy, scale);
  }
  // The painter's box doesn't include offset and scale, as those lie in the view it was given.
  // Going to the screen through that view and back through the caller's view adds them: a box at x
  // 860 with width 200, scaled by 2 and moved by 100, comes back at x 860 with width 400.
  const ImVec2 a = toScreen(used, box.x, box.y), b = toScreen(used, box.x + box.w, box.y + box.h);
  auto back = [&](ImVec2 s) {
    return ImVec2((s.x - view.screenX) / view.zoom + view.stageX, (s.y - view.screenY) / view.zoom + view.stageY);
  };
  const ImVec2 sa = back(a), sb = back(b);
  return ItemBox{sa.x, sa.y, sb.x - sa.x, sb.y - sa.y, true};
}

namespace {

using KindPainter = ItemBox (*)(const ItemPainter&, const json&, const StageView&, bool, float);
// Ties a type name to its painter. A new kind needs a function with the KindPainter signature and
// one entry in a table below.
struct KindPaint {
  const char* type;
  KindPainter paint;
};
// What paintBuiltinItem draws, then the other kinds the stage draws itself; any other is a placeholder.
constexpr KindPaint kBuiltinKinds[] = {
    {"shape", paintShape}, {"time", paintTime}, {"scroll", paintScroll}, {"text", paintText}};
// A type belongs in one of the two tables: those in kBuiltinKinds can also be drawn through
// paintBuiltinItem, these can't.
constexpr KindPaint kKinds[] = {{"pip", paintPip},       {"logo", paintLogo},         {"lower", paintLower},
                                {"title", paintTitle},   {"ticker", paintTicker},     {"clock", paintClock},
                                {"vset", paintVset},     {"comments", paintComments}, {"bible", paintBible}};

template <size_t N>
KindPainter kindPainter(const KindPaint (&kinds)[N], const std::string& type) {
  for (const KindPaint& k : kinds)
    if (type == k.type) return k.paint;
  // Null tells the caller that this table doesn't know the type, so it can try the next one or
  // fall back.
  return nullptr;
}

}  // namespace

ItemBox paintItem(const ItemPainter& painter, const std::string& type, const json& item, const StageView& view,
                  bool draw, float opacity) {
  ItemBox box;
  const json* tpl = nullptr;
  // A template without a usable "tpl" object leaves the pointer null. As neither table holds
  // "template", such an item ends up as a placeholder.
  if (type == "template" && item.is_object()) {
    const auto it = item.find("tpl");
    if (it != item.end() && it->is_object()) tpl = &*it;
  }
  if (tpl) {
    // The live data row over the item's own values, the graphic's first and then the item's, as the
    // renderer's pages fill them.
    auto values = graphics::templateFieldValues(item);
    if (painter.onAir) {
      graphics::addLiveValues(*painter.onAir, painter.graphicId, values);
      graphics::addLiveValues(*painter.onAir, jsonStringOr(item, "id", ""), values);
    }
    const auto layers = tpl->find("layers");
    const auto parts = item.find("parts");
    // The item may restyle single layers of its template. The changes are found by the layer's key
    // and passed beside the layer, so the template's own JSON isn't altered.
    const json* restyled = parts != item.end() && parts->is_object() ? &*parts : nullptr;
    if (layers != tpl->end() && layers->is_array())
      for (size_t i = 0; i < layers->size(); ++i) {
        const json& part = (*layers)[i];
        const json* restyle = nullptr;
        if (restyled) {
          const auto o = restyled->find(templatePartKey(part, i));
          if (o != restyled->end() && o->is_object()) restyle = &*o;
        }
        // One box is handed from layer to layer, so the result stands for the template as a whole.
        paintTemplateParts(painter, part, values, view, draw, opacity, box, restyle);
      }
  } else if (const KindPainter paint = kindPainter(kKinds, type)) {
    box = paint(painter, item, view, draw, opacity);
  } else if (const KindPainter builtin = kindPainter(kBuiltinKinds, type)) {
    box = builtin(painter, item, view, draw, opacity);
  } else {
    box = paintPlaceholder(painter, item, view, draw, opacity);
  }
  // A box measured by the renderer replaces the one worked out here, after the drawing is done, so
  // it changes what is reported and not what is painted. An entry marked invalid is taken over
  // too, and drawItem then returns it as it is.
  if (painter.rendererBoxes && type != "workspace") {
    const auto found = painter.rendererBoxes->find(jsonStringOr(item, "id", ""));
    if (found != painter.rendererBoxes->end()) box = found->second;
  }
  return box;
}

ItemBox paintBuiltinItem(const ItemPainter& painter, const std::string& type, const json& item, const StageView& view,
                         bool draw, float opacity) {
  const KindPainter paint = kindPainter(kBuiltinKinds, type);
  // Other types give a default box and draw nothing; there is no placeholder on this path, unlike
  // in paintItem.
  return paint ? paint(painter, item, view, draw, opacity) : ItemBox{};
}

void paintWorkspace(const ItemPainter& painter, const json& workspace, ImVec2 min, ImVec2 max, float opacity) {
  if (!painter.list || !workspace.is_object()) return;
  const auto layers = workspace.find("layers");
  if (layers == workspace.end() || !layers->is_array()) return;
  const float w = max.x - min.x, h = max.y - min.y;
  if (w <= 0 || h <= 0) return;
  // The smaller ratio makes the whole stage fit, and the rest is split evenly on both sides. A 960
  // by 600 rectangle for a 1920 by 1080 stage gives zoom 0.5, a picture of 960 by 540 and 30
  // pixels free above and below.
  const float zoom = std::min(w / kW, h / kH);
  const StageView view{min.x + (w - kW * zoom) / 2, min.y + (h - kH * zoom) / 2, 0, 0, zoom};
  // The workspace's id is set on a copy, so the caller's painter keeps its own. paintItem uses
  // that id to find the graphic's live values.
  ItemPainter own = painter;
  own.graphicId = jsonStringOr(workspace, "id", "");
  painter.list->PushClipRect(min, max, true);
  // Layers are painted in array order, so a later one covers an earlier one.
  for (const json& item : *layers)
    if (item.is_object() && !gfxBool(item, "hidden", false)) drawItem(own, item, view, true, opacity);
  painter.list->PopClipRect();
}

ImFont* pickItemFont(const ItemPainter&, const std::string& font, int weight) {
  const kit::Fonts& f = kit::fonts();
  // "mono" has one face whatever the weight; any other name uses the Inter faces, with 400 as
  // regular, 500 as medium and 600 and up as semibold.
  ImFont* chosen = font == "mono"   ? f.monoRegular13
                   : weight < 500   ? f.interRegular13
                   : weight < 600   ? f.interMedium13
                                    : f.interSemiBold13;
  if (chosen) return chosen;
  // ImGui::GetFont needs a current context. Without one the result is null, which textWidthAt
  // measures as 0 and addText skips.
  return ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr;
}

std::string clockText(const std::string& key) {
  const char* format = key == "date" ? "%a %d %b" : key == "time12" || key == "hm" ? "%H:%M" : "%H:%M:%S";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Day and month names in English whatever the user's locale.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char out[32];
  // strftime returns 0 when the text doesn't fit, which gives an empty string. The plain call is
  // used if the "C" locale couldn't be created.
  const size_t n = c ? strftime_l(out, sizeof out, format, &local, c) : std::strftime(out, sizeof out, format, &local);
  return std::string(out, n);
}

bool parseHexColour(const std::string& text, float out[4]) {
  if (text.empty() || text[0] != '#') return false;
  std::string digits = text.substr(1);
  if (digits.size() == 3 || digits.size() == 4) {
    std::string wide;
    // The short forms double each digit, so "#1af" becomes "11aaff"; with four digits the last one
    // is the alpha.
    for (char c : digits) wide += std::string(2, c);
    digits = wide;
  }
  // The length is checked before out is written, so a false result leaves the caller's colour as
  // it was.
  if (digits.size() != 6 && digits.size() != 8) return false;
  auto pair = [&](size_t i) {
    const std::string two = digits.substr(i, 2);
    // Two digits give one channel from 0 to 1: "80" is 128 / 255, about 0.5.
    return static_cast<float>(std::strtoul(two.c_str(), nullptr, 16)) / 255.0f;
  };
  out[0] = pair(0);
  out[1] = pair(2);
  out[2] = pair(4);
  out[3] = digits.size() == 8 ? pair(6) : 1.0f;
  return true;
}

bool parseColour(std::string text, float out[4]) {
  const size_t first = text.find_first_not_of(' ');
  // A text that is empty or just spaces fails here, so text[0] can be read further down.
  if (first == std::string::npos) return false;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (text == "transparent" || text == "none") {
    out[0] = out[1] = out[2] = out[3] = 0;
    return true;
  }
  if (text[0] == '#') return parseHexColour(text, out);
  if (text.rfind("rgb", 0) == 0) {
    const size_t open = text.find('('), close = text.find(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    const std::string inside = close > open ? text.substr(open + 1, close - open - 1) : std::string();
    // The alpha starts at 1, so the three-part form is opaque. "rgba(9,14,34,0.93)" gives 9, 14
    // and 34 divided by 255, while the alpha is taken as it stands.
    float items[4] = {0, 0, 0, 1};
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t comma = inside.find(',', start);
      items[i] = static_cast<float>(std::strtod(inside.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str(), nullptr));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    out[0] = items[0] / 255;
    out[1] = items[1] / 255;
    out[2] = items[2] / 255;
    out[3] = items[3];
    return true;
  }
  if (text == "white") {
    out[0] = out[1] = out[2] = out[3] = 1;
    return true;
  }
  if (text == "black") {
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    return true;
  }
  // No failing path writes to out. colourOf depends on this to keep its fallback.
  return false;
}

}  // namespace tavonel::ui
