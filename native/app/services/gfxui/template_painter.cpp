/*
 * Paints one template part, a rectangle, picture or line of text, into an ImGui draw list and
 * grows the item's box by the area it takes. paintTemplateParts tests the part's condition,
 * combines the opacities, reads the item's restyling and hands over to the painter for the part's
 * kind. The painters read attributes through partAttrText and partAttrNumber, which fill in field
 * values. Each painter grows the box before it looks at the draw flag, so the same code can
 * measure without drawing; a transformed part is measured that way first to find its centre.
 */
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/models/graphics/document.h"
#include "app/models/graphics/templates.h"
#include "app/services/gfxui/item_parts.h"
#include "app/services/gfxui/stage_paint.h"
#include "sys/fnv1a.h"

namespace tavonel::ui {

namespace {

using nlohmann::json;
using Values = std::map<std::string, std::string>;

// What the item's restyling of a part changes in how it is painted (empty: as the template has it).
struct Restyle {
  std::string colour, font, weight;
  // In stage units; 0 keeps the template's size.
  float size = 0;
};

// A missing member and one of another type both give an empty text, which the painters take as
// "not restyled".
std::string restyleText(const json* o, const char* key) {
  if (!o) return {};
  const auto it = o->find(key);
  if (it == o->end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();  // a weight stored as a number means its text
  return {};
}

double restyleNumber(const json* o, const char* key, double fallback) {
  if (!o) return fallback;
  const auto it = o->find(key);
  return it != o->end() && it->is_number() ? it->get<double>() : fallback;
}

// Attributes sit in the part's "a" object. The returned pointer leads into the part and holds as
// long as the part is not changed.
const json* attribute(const json& part, const char* name) {
  if (!part.is_object()) return nullptr;
  const auto a = part.find("a");
  if (a == part.end() || !a->is_object()) return nullptr;
  const auto it = a->find(name);
  return it == a->end() ? nullptr : &*it;
}

using stage_paint::rgba;
using stage_paint::textureId;
using stage_paint::toScreen;

// The condition of a part: "field" shows it while the field has a value, "!field" while it has none.
bool conditionHolds(const json& part, const Values& values) {
  const json* cond = attribute(part, "if");
  // A condition that is missing, empty or not a text leaves the part visible.
  if (!cond || !cond->is_string()) return true;
  std::string id = cond->get<std::string>();
  if (id.empty()) return true;
  const bool negated = id[0] == '!';
  if (negated) id.erase(0, 1);
  const auto found = values.find(id);
  // An unknown field counts as empty, and so does one holding nothing but spaces, because trailing
  // whitespace is cut off before the test.
  std::string value = found == values.end() ? std::string() : found->second;
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  return negated ? value.empty() : !value.empty();
}

// A box part's place on the stage ("x", "y", "w", "h"), counted into the item's box when it has a size,
// and its corners on screen.
struct PartArea {
  bool sized = false;
  float x = 0, y = 0, w = 0, h = 0;
  ImVec2 a, b;
};
// A part with no positive width and height returns with sized false and leaves the box as it was.
PartArea partArea(const json& part, const Values& values, const StageView& v, ItemBox& box) {
  PartArea r;
  r.x = static_cast<float>(partAttrNumber(part, values, "x", 0));
  r.y = static_cast<float>(partAttrNumber(part, values, "y", 0));
  r.w = static_cast<float>(partAttrNumber(part, values, "w", 0));
  r.h = static_cast<float>(partAttrNumber(part, values, "h", 0));
  if (r.w <= 0 || r.h <= 0) return r;
  r.sized = true;
  growItemBox(box, r.x, r.y, r.w, r.h);
  r.a = toScreen(v, r.x, r.y);
  r.b = toScreen(v, r.x + r.w, r.y + r.h);
  return r;
}

// A restyled colour takes the place of the whole fill, including a gradient; the outline keeps the
// template's colour.
void paintRect(const ItemPainter& p, const json& part, const Values& values, const StageView& v, bool draw, float op,
               ItemBox& box, const Restyle& r) {
  const PartArea at = partArea(part, values, v, box);
  if (!at.sized || !draw || !p.list) return;
  const float w = at.w, h = at.h;
  const ImVec2 a = at.a, b = at.b;
  const float radius = static_cast<float>(partAttrNumber(part, values, "radius", partAttrNumber(part, values, "r", 0)));
  // The radius is limited to half the shorter side in stage units and then zoomed: radius 50 on a
  // 200 x 40 part becomes 20, or 10 pixels at zoom 0.5.
  const float rounding = std::max(std::min({radius, w / 2, h / 2}) * v.zoom, 0.0f);
  const std::string fill = r.colour.empty() ? partAttrText(part, values, "fill", "#ffffff") : r.colour;
  if (fill.rfind("linear(", 0) == 0) {
    // Cuts off the leading "linear(" and the last character, leaving the list of angle and
    // colours.
    const std::string inner = fill.size() > 8 ? fill.substr(7, fill.size() - 8) : std::string();
    const std::vector<std::string> items = graphics::splitStageCommands(inner);
    float c1[4] = {0, 0, 0, 0}, c2[4] = {0, 0, 0, 0};
    double angle = 90;
    // The second entry is the start colour and the last one the end colour; entries between them
    // are not used. With fewer than three entries both colours stay fully transparent.
    if (items.size() >= 3) {
      angle = std::strtod(items[0].c_str(), nullptr);
      c1[0] = c1[1] = c1[2] = c1[3] = 1;
      c2[0] = c2[1] = c2[2] = c2[3] = 1;
      parseColour(items[1], c1);
      parseColour(items.back(), c2);
    }
    // Rounds the angle to a quarter turn; adding 4 brings negative ones into 0 to 3. So 100 gives
    // 1, and -90 gives -1 and then 3.
    const long q = ((std::lround(angle / 90) % 4) + 4) % 4;
    const ImU32 one = rgba(c1, op), two = rgba(c2, op);
    // ImGui takes the corners as top left, top right, bottom right, bottom left. Quarter 1
    // therefore runs from left to right, 2 downwards, 3 from right to left and 0 upwards.
    switch (q) {
      case 1: p.list->AddRectFilledMultiColor(a, b, one, two, two, one); break;
      case 2: p.list->AddRectFilledMultiColor(a, b, one, one, two, two); break;
      case 3: p.list->AddRectFilledMultiColor(a, b, two, one, one, two); break;
      default: p.list->AddRectFilledMultiColor(a, b, two, two, one, one); break;
    }
  } else {
    float c[4] = {1, 1, 1, 1};
    if (!parseColour(fill, c)) return;
    // A fully transparent fill is skipped, but the outline below is still drawn.
    if (c[3] * op > 0) p.list->AddRectFilled(a, b, rgba(c, op), rounding);
  }
  const std::string stroke = partAttrText(part, values, "stroke", "");
  float s[4] = {1, 1, 1, 1};
  if (!stroke.empty() && stroke != "none" && parseColour(stroke, s))
    p.list->AddRect(a, b, rgba(s, op), rounding, 0,
                    std::max(static_cast<float>(partAttrNumber(part, values, "strokeWidth", 2)) * v.zoom, 1.0f));
}

void paintImage(const ItemPainter& p, const json& part, const Values& values, const StageView& v, bool draw, float op,
                ItemBox& box) {
  const PartArea at = partArea(part, values, v, box);
  if (!at.sized || !draw || !p.list) return;
  const ImVec2 a = at.a, b = at.b;
  const std::string src = partAttrText(part, values, "src", "");
  const ImagePicture* picture = nullptr;
  // The key is made from the source itself, so parts showing the same picture share one texture.
  if (src.rfind("data:", 0) == 0 && p.pictures.makeTexture)
    picture = imagePicture(p.pictures, "img:" + std::to_string(sys::fnv1a64(src)), src);
  if (picture && picture->texture && picture->width > 0 && picture->height > 0) {
    const float bw = b.x - a.x, bh = b.y - a.y;
    // The smaller ratio makes the whole picture fit, centred: 400 x 200 in a 200 x 200 area is
    // drawn at 200 x 100 with 50 free above and below.
    const float s = std::min(bw / static_cast<float>(picture->width), bh / static_cast<float>(picture->height));
    const float pw = static_cast<float>(picture->width) * s, ph = static_cast<float>(picture->height) * s;
    const ImVec2 m(a.x + (bw - pw) / 2, a.y + (bh - ph) / 2);
    p.list->AddImage(textureId(picture->texture), m, ImVec2(m.x + pw, m.y + ph), ImVec2(0, 0), ImVec2(1, 1),
                     ImGui::ColorConvertFloat4ToU32(ImVec4(1, 1, 1, op)));
    return;
  }
  // A part with a condition stays blank when it has no picture; one without gets the faint
  // placeholder below.
  if (attribute(part, "if")) return;
  const float radius = static_cast<float>(partAttrNumber(part, values, "radius", 0));
  const float rounding = std::max(std::min({radius * v.zoom, (b.x - a.x) / 2, (b.y - a.y) / 2}), 0.0f);
  p.list->AddRectFilled(a, b, ImGui::ColorConvertFloat4ToU32(ImVec4(1, 1, 1, 0.08f * op)), rounding);
}

// Works out the line's place and width in stage units first, and applies the zoom when drawing.
void paintTextPart(const ItemPainter& p, const std::string& kind, const json& part, const Values& values,
                   const StageView& v, bool draw, float op, ItemBox& box, const Restyle& r) {
  std::string text;
  if (const auto t = part.find("text"); t != part.end() && t->is_string())
    text = graphics::fillFieldPlaceholders(t->get<std::string>(), values);
  const std::string live = partAttrText(part, values, "live", "");
  // Live time or date replaces whatever text the part holds.
  if (kind == "clock" || live == "clock") text = clockText("hm");
  else if (live == "date") text = clockText("date");
  if (partAttrText(part, values, "uppercase", "") == "true")
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const float L = r.size > 0 ? r.size : static_cast<float>(partAttrNumber(part, values, "size", 40));
  const std::string font = r.font.empty() ? partAttrText(part, values, "font", kind == "clock" ? "mono" : "sans") : r.font;
  const std::string weight = r.weight.empty() ? partAttrText(part, values, "weight", "600") : r.weight;
  ImFont* f = pickItemFont(p, font, std::atoi(weight.c_str()));
  const float x = static_cast<float>(partAttrNumber(part, values, "x", 0));
  const float y = static_cast<float>(partAttrNumber(part, values, "y", 0));
  // A crawl is limited to its "w", by default the rest of a 1920-wide stage: x = 100 leaves 1820.
  // For the other kinds 0 means no limit.
  const float K = kind == "crawl" ? static_cast<float>(partAttrNumber(part, values, "w", 1920 - x))
                                  : static_cast<float>(partAttrNumber(part, values, "maxWidth", 0));
  float M = 0;
  // Measured at the stage size and not the zoomed one, so the item's box does not change with the
  // zoom.
  if (f) M = f->CalcTextSizeA(L > 0 ? L : f->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
  if (K > 0) M = std::min(K, M);
  float x0 = x, y0 = y;
  const std::string align = partAttrText(part, values, "align", "left");
  // x is the line's left edge, middle or right edge, depending on the alignment: centred at 960
  // with width 400, the line starts at 760.
  if (align == "center") x0 -= M / 2;
  else if (align == "right") x0 -= M;
  const std::string valign = partAttrText(part, values, "valign", "");
  // The line is 1.2 sizes high, so middle goes up by half of that and bottom by all of it. With no
  // valign, y lies 0.95 sizes below the top: size 40 at y = 100 starts at 62.
  if (valign == "middle") y0 -= 0.6f * L;
  else if (valign == "bottom") y0 -= 1.2f * L;
  else if (valign != "top") y0 -= 0.95f * L;
  growItemBox(box, x0, y0, M, 1.2f * L);
  if (!draw || !p.list || text.empty() || !f || L * v.zoom <= 0) return;
  float c[4] = {1, 1, 1, 1};
  parseColour(r.colour.empty() ? partAttrText(part, values, "color", "#ffffff") : r.colour, c);
  // The 0.1 puts a line one size high in the middle of the 1.2-size box.
  const ImVec2 at = toScreen(v, x0, y0 + 0.1f * L);
  // Cuts the text at its limited width. The pop at the end depends on the same K > 0, so a return
  // added between the two would leave ImGui's clip stack unbalanced.
  if (K > 0) p.list->PushClipRect(toScreen(v, x0, y0), toScreen(v, x0 + M, y0 + 1.4f * L), true);
  const std::string shadow = partAttrText(part, values, "shadow", "");
  const float size = L * v.zoom;
  const char* b = text.data();
  const char* e = b + text.size();
  // Drawn before the text so that it lies beneath it. The attribute just switches the shadow on;
  // its offset and strength are fixed here.
  if (!shadow.empty() && shadow != "none")
    p.list->AddText(f, size, ImVec2(at.x, at.y + std::max(2 * v.zoom, 1.0f)),
                    ImGui::ColorConvertFloat4ToU32(ImVec4(0, 0, 0, std::clamp(0.45f * c[3] * op, 0.0f, 1.0f))), b, e);
  p.list->AddText(f, size, at, rgba(c, op), b, e);
  if (K > 0) p.list->PopClipRect();
}

}  // namespace

// Texts have their field placeholders filled in, so an attribute can take its value from a field.
std::string partAttrText(const json& part, const Values& values, const char* name, const std::string& fallback) {
  const json* a = attribute(part, name);
  if (!a) return fallback;
  if (a->is_string()) return graphics::fillFieldPlaceholders(a->get<std::string>(), values);
  // Templates write some attributes as JSON numbers; they mean the same as their text.
  if (a->is_number()) return a->dump();
  return fallback;
}

// A text is read up to where its number ends, so "12px" gives 12, while one that starts with no
// number gives the fallback.
double partAttrNumber(const json& part, const Values& values, const char* name, double fallback) {
  const json* a = attribute(part, name);
  if (a && a->is_number()) return a->get<double>();
  const std::string text = partAttrText(part, values, name, "");
  if (text.empty()) return fallback;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? fallback : v;
}

void growItemBox(ItemBox& box, float x, float y, float w, float h) {
  if (!box.valid) {
    box = ItemBox{x, y, w, h, true};
    return;
  }
  // The far edges are worked out before x and y move, because they depend on the old corner. A box
  // at 0, 0 of 100 x 50 joined with one at 80, 40 of 60 x 30 becomes 140 x 70.
  const float x1 = std::max(box.x + box.w, x + w), y1 = std::max(box.y + box.h, y + h);
  box.x = std::min(box.x, x);
  box.y = std::min(box.y, y);
  box.w = x1 - box.x;
  box.h = y1 - box.y;
}

// A part without a text id is known by its index, so its key changes when the parts are reordered.
std::string templatePartKey(const json& part, size_t index) {
  const auto id = part.is_object() ? part.find("id") : part.end();
  return part.is_object() && id != part.end() && id->is_string() ? id->get<std::string>() : std::to_string(index);
}

void paintTemplateParts(const ItemPainter& painter, const json& part, const Values& values, const StageView& view,
                        bool draw, float opacity, ItemBox& box, const json* restyle) {
  if (!part.is_object() || !conditionHolds(part, values)) return;
  // The part's, the item's and the restyling's opacities multiply: 0.5, 0.8 and 0.5 give 0.2.
  float op = static_cast<float>(std::clamp(partAttrNumber(part, values, "opacity", 1), 0.0, 1.0)) * opacity;
  op *= static_cast<float>(std::clamp(restyleNumber(restyle, "opacity", 1), 0.0, 1.0));
  const auto k = part.find("kind");
  const std::string kind = k != part.end() && k->is_string() ? k->get<std::string>() : std::string();
  const bool textLike = kind == "text" || kind == "clock" || kind == "crawl";
  Restyle r;
  r.colour = restyleText(restyle, "color");
  if (textLike) {
    r.font = restyleText(restyle, "font");
    r.weight = restyleText(restyle, "weight");
    r.size = static_cast<float>(restyleNumber(restyle, "size", 0));
  }
  // Any other kind paints nothing and leaves the box untouched.
  auto paint = [&](const StageView& v, bool on, ItemBox& into) {
    if (kind == "rect") paintRect(painter, part, values, v, on, op, into, r);
    else if (kind == "image") paintImage(painter, part, values, v, on, op, into);
    else if (textLike) paintTextPart(painter, kind, part, values, v, on, op, into, r);
  };
  const float dx = static_cast<float>(restyleNumber(restyle, "dx", 0)), dy = static_cast<float>(restyleNumber(restyle, "dy", 0));
  const float scale = static_cast<float>(std::clamp(restyleNumber(restyle, "scale", 1), 0.1, 4.0));
  const float rot = static_cast<float>(restyleNumber(restyle, "rot", 0));
  // The defaults are exact values, so comparing floats with == is enough to find a part that is
  // not transformed.
  if (dx == 0 && dy == 0 && scale == 1 && rot == 0) {
    paint(view, draw, box);
    return;
  }
  // Moved, scaled and turned about the part's own centre, as the pages transform it.
  ItemBox own;
  // Measures without drawing, since the centre must be known before the part can be scaled or
  // turned about it.
  paint(view, false, own);
  if (!own.valid) return;
  const float cx = own.x + own.w / 2, cy = own.y + own.h / 2;
  const ImVec2 at = toScreen(view, cx + dx, cy + dy);
  // This view places the part's centre at its moved point on screen and scales around it, so text
  // is drawn at its new size instead of being stretched.
  const StageView used{at.x, at.y, cx, cy, view.zoom * scale};
  ImDrawList* dl = draw ? painter.list : nullptr;
  // Remembers where this part's vertices begin, so that the turn below leaves earlier drawing
  // alone.
  const int first = dl ? dl->VtxBuffer.Size : 0;
  // Filled by the painters but not used: it is in unmoved, unscaled stage units, and the item's
  // box is grown from the transformed area below.
  ItemBox drawn;
  paint(used, draw, drawn);
  if (dl && rot != 0) {
    // Turns the finished vertices about the centre. With y pointing down, a positive angle is
    // clockwise: at 90 degrees a point 10 to the right ends up 10 below.
    const float a = rot * static_cast<float>(M_PI) / 180, c = std::cos(a), sn = std::sin(a);
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
      ImVec2& q = dl->VtxBuffer[i].pos;
      const float x = q.x - at.x, y = q.y - at.y;
      q = ImVec2(at.x + x * c - y * sn, at.y + x * sn + y * c);
    }
  }
  // Counts the moved and scaled area: 100 x 50 centred at 200, 100 with dx 10 and scale 2 covers
  // 200 x 100 from 110, 50.
  growItemBox(box, cx + dx - own.w * scale / 2, cy + dy - own.h * scale / 2, own.w * scale, own.h * scale);
}

}  // namespace tavonel::ui
