/*
 * Draws the page that builds one input's picture out of stacked layers, and holds the rules for
 * editing that stack. The layers are a JSON array in the input's settings, back layer at index 0,
 * with x, y, w and h as fractions of the stage; canvas and side panel edit that array in place.
 * Each frame drawLayers finds the edited input and draws header, canvas, side panel and footer in
 * that order, so a drag on the canvas shows in the panel's numbers in the same frame. LayersPage
 * carries the selection, drag state and name draft between frames; the selection is an index, so
 * moving or removing layers has to correct it.
 */
#include "app/layers/layers_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/services/gfxui/gfxui.h"
#include "app/services/layer_pictures/layer_pictures.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/kinds.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

using nlohmann::json;
using kit::colour;
using kit::tokens;
using kit::units::u;

namespace {

// UTF-8 for a space, a middle dot, a space and the word. The name field appends it and
// layersBaseName strips it, so both must use this one constant.
constexpr const char* kSuffix = " \xc2\xb7 Layers";
constexpr float kSide = 340;

// Tells the page's owner that the settings document changed. The callback may be unset, and then
// the edit stays in the document without a report.
void reportSetup(PageContext& ctx) {
  if (ctx.settingsChanged) ctx.settingsChanged("setup");
}

// Line height in whole pixels, so that stacked lines don't land on fractions of a pixel.
float lineOf(ImFont* f, float factor) { return std::round(kit::fontPx(f) * factor * kit::scale); }

void text(ImFont* f, ImVec2 p, uint32_t rgb, const std::string& s, float alpha = 1) {
  ImGui::GetWindowDrawList()->AddText(f, f->FontSize, p, colour(rgb, alpha), s.c_str());
}

// Pixel width on one line at the font's own size, the same size text() draws with, so centring and
// right-aligning agree with what appears.
float width(ImFont* f, const std::string& s) { return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, s.c_str()).x; }

// Word-wrapped at a width; reserves the space and gives its height.
float drawWrappedText(ImFont* f, const std::string& s, float wrap, uint32_t rgb, float factor) {
  // Converted before measuring, because the line breaks have to fit the string that is drawn and
  // not the one passed in.
  const std::string shownText = kit::shown(s);
  const float lh = lineOf(f, factor) / kit::scale * kit::scale;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  float y = 0;
  const char* p = shownText.c_str();
  const char* end = p + shownText.size();
  while (p < end) {
    const char* brk = f->CalcWordWrapPositionA(1.0f, p, end, wrap);
    // When the width is too small for even one character, the break can come back equal to the
    // start; the forced step keeps the loop moving to its end.
    if (brk == p) brk = p + 1;
    ImGui::GetWindowDrawList()->AddText(f, f->FontSize, ImVec2(at.x, at.y + y + (lh - f->FontSize) / 2), colour(rgb),
                                        p, brk);
    y += lh;
    // Spaces and newlines at the break are dropped, so the next line starts flush with its first
    // word.
    p = brk;
    while (p < end && (*p == ' ' || *p == '\n')) ++p;
  }
  // AddText doesn't move ImGui's cursor, so the Dummy is what makes room for the text and lets a
  // scrolling child count its height.
  ImGui::Dummy(ImVec2(wrap, y));
  return y;
}

void drawPanelLabel(const std::string& label, const std::string& note, float w) {
  ImFont* f = kit::fonts().interSemiBold11;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  std::string caps = kit::shown(label);
  // toupper is undefined for negative values other than EOF, and the bytes of non-ASCII UTF-8
  // letters are negative where char is signed, hence the cast to unsigned char first.
  for (char& c : caps) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  drawCapsLabel(f, at, tokens.textDim, caps, 0.06f);
  if (!note.empty()) text(f, ImVec2(at.x + w - width(f, kit::shown(note)), at.y), tokens.textFaint, kit::shown(note));
  ImGui::Dummy(ImVec2(w, lineOf(f, 1.4f) + u(9)));
}

// An invisible ImGui button with its look painted on top. Only draw-list calls follow the button,
// so it is still ImGui's last item on return and a caller can ask about its hover, as the fit mode
// tooltips do.
bool segmentButton(const char* id, const std::string& label, float w, bool active, bool enabled) {
  const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + u(28));
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, u(28)));
  ImGui::EndDisabled();
  const bool hov = enabled && ImGui::IsItemHovered();
  const float al = enabled ? 1.0f : 0.45f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f = kit::fonts().interSemiBold12;
  uint32_t fg = hov ? tokens.text : tokens.textDim;
  if (active) {
    dl->AddRectFilled(a, b, colour(tokens.primary, 0.14f * al));
    dl->AddRect(a, b, colour(tokens.primary, al));
    fg = tokens.primary;
  } else {
    dl->AddRectFilled(a, b, colour(tokens.panel2, al));
    if (hov) dl->AddRect(a, b, colour(tokens.textFaint));
  }
  const std::string s = kit::shown(label);
  text(f, ImVec2(a.x + (w - width(f, s)) / 2, a.y + (u(28) - f->FontSize) / 2), fg, s, al);
  return clicked && enabled;
}

// `dimmed` only shows the off state and leaves the button clickable; `enabled` false swallows the
// click. The item isn't disabled in ImGui itself, so its tooltip still appears when it can't be
// used.
bool layerToggleButton(const char* id, int icon, bool dimmed, bool enabled, const std::string& tip) {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(u(24), u(24)));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, ImVec2(a.x + u(24), a.y + u(24)), colour(tokens.panel2));
  kit::drawIcon(icon, ImVec2(a.x + u(12), a.y + u(12)), u(12), dimmed ? tokens.textFaint : tokens.text, enabled ? 1.0f : 0.3f);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kit::shown(tip).c_str());
  return clicked && enabled;
}

// What a row's small button hands back to its caller, which paints the icon itself and needs the
// centre and the hover state for that.
struct RowButton {
  bool clicked = false, hovered = false;
  ImVec2 centre;
};
// Placed at an absolute position, so it moves the cursor; drawLayerRows sets the cursor again
// after its buttons. When not enabled it gives neither click nor hover, and so no tooltip.
RowButton rowIconButton(const char* id, ImVec2 at, bool enabled, const char* tip) {
  ImGui::SetCursorScreenPos(at);
  RowButton r;
  r.clicked = ImGui::InvisibleButton(id, ImVec2(u(24), u(24))) && enabled;
  r.hovered = enabled && ImGui::IsItemHovered();
  r.centre = ImVec2(at.x + u(12), at.y + u(12));
  if (r.hovered) {
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + u(24), at.y + u(24)), colour(tokens.raise));
    ImGui::SetTooltip("%s", kit::shown(tip).c_str());
  }
  return r;
}

// `at` is both input and output: it leaves pointing 8 units right of this chip, so successive
// calls lay out a row. An empty value drops the second text and its gap, and `live` adds 13 units
// for the dot.
void drawHeaderChip(ImVec2& at, const std::string& title, const std::string& value, bool live) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f12 = kit::fonts().interRegular12;
  ImFont* b12 = kit::fonts().interSemiBold12;
  const std::string t = kit::shown(title);
  float w = u(9) + (live ? u(13) : 0) + width(f12, t) + (value.empty() ? 0 : u(6) + width(b12, value)) + u(9);
  const ImVec2 b(at.x + w, at.y + u(26));
  dl->AddRectFilled(at, b, live ? colour(tokens.pgm, 0.1f) : colour(tokens.bg2));
  float x = at.x + u(9);
  if (live) {
    dl->AddCircleFilled(ImVec2(x + u(3.5f), at.y + u(13)), u(3.5f), colour(tokens.pgm));
    x += u(13);
  }
  text(f12, ImVec2(x, at.y + (u(26) - f12->FontSize) / 2), live ? tokens.pgm : tokens.textDim, t);
  x += width(f12, t);
  if (!value.empty()) text(b12, ImVec2(x + u(6), at.y + (u(26) - b12->FontSize) / 2), tokens.text, value);
  at.x = b.x + u(8);
}

// A name that fits a width: characters taken off its end while it with "…" is too wide.
std::string fitName(ImFont* f, std::string s, float room) {
  if (width(f, s) <= room) return s;
  while (s.size() > 1 && width(f, s + "\xe2\x80\xa6") > room) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that a whole character goes. For a
    // name ending in "é", bytes C3 A9, the cut starts at A9, moves to C3 and erases both. The
    // outer loop stops at one byte, so a very small room still gives a result, though one wider
    // than the room.
    size_t cut = s.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.erase(cut);
  }
  return s + "\xe2\x80\xa6";
}

// Gives the layer array by reference and makes sure it exists: settings that aren't an object, or
// a "layers" value that isn't an array, are replaced by empty ones. Callers can therefore push,
// index and erase without testing the type, but single entries may still be something other than
// objects.
json& layersOf(Input& in) {
  if (!in.settings.is_object()) in.settings = json::object();
  json& l = in.settings["layers"];
  if (!l.is_array()) l = json::array();
  return l;
}

}  // namespace

// ---- Decisions ------------------------------------------------------------------------------------

std::string layersBaseName(const std::string& name) {
  // Gives the text for the name field: "News · Layers" becomes "News", and plain "Layers" becomes
  // empty, which the page treats as not yet named. A name without the suffix comes back unchanged,
  // and so does one that is nothing but the suffix.
  if (name == "Layers") return "";
  const std::string suffix = kSuffix;
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    return name.substr(0, name.size() - suffix.size());
  return name;
}

// The entries of the "Add a source" list. Entry 0 is the prompt with an empty src, so real choices
// start at 1. The label formats matter beyond display, because newLayerRecord cuts the layer's
// name back out of them: change "Input N. " or "Graphic: " here and it must change there too.
std::vector<SourceChoice> layerSourceChoices(const AppState& app, int editedIndex) {
  std::vector<SourceChoice> out{{"+ Add a source\xe2\x80\xa6", ""}};
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    const Input& in = app.inputs[i];
    // The edited input is left out so that it can't be picked as a layer of itself.
    if (static_cast<int>(i) == editedIndex || !kindOf(in).layerSource) continue;
    out.push_back({"Input " + std::to_string(i + 1) + ". " + in.name, "i:" + in.id});
  }
  if (app.setup.is_object()) {
    auto g = app.setup.find("graphics");
    if (g != app.setup.end() && g->is_array())
      for (const json& gfx : *g) {
        // Graphics that carry an "overlayOf" key aren't offered as sources.
        if (!gfx.is_object() || gfx.contains("overlayOf")) continue;
        out.push_back({"Graphic: " + jsonStringOr(gfx, "name", "Graphic"), "g:" + jsonStr(gfx, "id")});
      }
  }
  return out;
}

// Builds the record for a chosen source. The first layer and each graphic cover the whole stage;
// another input starts as a half-size box in the middle, x and y 0.25 with w and h 0.5, so the
// layers behind it stay in view.
json newLayerRecord(const SourceChoice& choice, bool firstLayer) {
  const bool graphic = choice.src.rfind("g:", 0) == 0;
  std::string name;
  // "Graphic: " is 9 characters long. For an input the first ". " is the one after its number, so
  // "Input 2. Cam. Left" gives "Cam. Left" with its own dot kept.
  if (graphic) name = choice.label.size() > 9 ? choice.label.substr(9) : "";
  else if (size_t dot = choice.label.find(". "); dot != std::string::npos) name = choice.label.substr(dot + 2);
  const bool full = graphic || firstLayer;
  json l = {{"src", choice.src}, {"name", name}, {"x", full ? 0 : 0.25}, {"y", full ? 0 : 0.25}, {"w", full ? 1 : 0.5},
            {"h", full ? 1 : 0.5}, {"visible", true}, {"fit", false}, {"mode", "fill"}, {"opacity", 1}};
  // The graphic's id without its "g:" prefix, kept beside src.
  if (graphic) l["gfx"] = choice.src.substr(2);
  return l;
}

// The largest box of the output's shape that fits the area with a margin of 16 units on each side,
// centred. At a scale of 1, an area of 1000 x 400 and an output of 1920 x 1080 first give 968 x
// 544.5; that is taller than 368, so the height becomes 368 and the width 368 / 0.5625, about 654.
StageRect layersStage(ImVec2 areaMin, float areaWidth, float areaHeight, int outputWidth, int outputHeight) {
  // An output width below 2 counts as 1, which keeps the ratio from dividing by zero before a size
  // is known.
  const float ow = outputWidth < 2 ? 1.0f : static_cast<float>(outputWidth);
  const float s = static_cast<float>(outputHeight) / ow;
  StageRect r;
  r.w = areaWidth - u(32);
  r.h = r.w * s;
  if (r.h > areaHeight - u(32)) {
    r.h = areaHeight - u(32);
    r.w = s > 0 ? r.h / s : 0;
  }
  r.x = areaMin.x + (areaWidth - r.w) / 2;
  r.y = areaMin.y + (areaHeight - r.h) / 2;
  return r;
}

// Decides what a press at (mx, my), in stage fractions, starts. dragMode becomes 0 for nothing, 1
// for a move, and 2 to 5 for the top left, top right, bottom left and bottom right corner. The
// selected layer's corners are tried before any box, so its handles can be grabbed even where
// another layer covers them.
void canvasPress(LayersPage& page, json& layers, float mx, float my, float aspect) {
  page.dragMode = 0;
  const int n = layers.is_array() ? static_cast<int>(layers.size()) : 0;
  if (page.selectedLayer >= 0 && page.selectedLayer < n) {
    const json& l = layers[static_cast<size_t>(page.selectedLayer)];
    if (!jsonBool(l, "locked", false)) {
      const double x = jsonNum(l, "x", 0), y = jsonNum(l, "y", 0), w = jsonNum(l, "w", 1), h = jsonNum(l, "h", 1);
      const auto nearX = [&](double e) { return std::fabs(mx - e) < 0.018; };
      // Fractions of the height are turned into fractions of the width, so the grab zone is square
      // on screen. At 16:9 the aspect is 0.5625, and 0.018 of the width equals 0.032 of the
      // height.
      const auto nearY = [&](double e) { return std::fabs(my - e) * aspect < 0.018; };
      int mode = 0;
      // The last match wins. On a box so small that all four corners are within reach, the press
      // takes the bottom right one, which lets it be pulled larger.
      if (nearX(x) && nearY(y)) mode = 2;
      if (nearX(x + w) && nearY(y)) mode = 3;
      if (nearX(x) && nearY(y + h)) mode = 4;
      if (nearX(x + w) && nearY(y + h)) mode = 5;
      if (mode) {
        page.dragMode = mode;
        return;
      }
    }
  }
  // A press that hits no box leaves this in place, which is how a click on empty stage deselects.
  page.selectedLayer = -1;
  // From the front backwards, so the topmost box under the pointer is picked. Hidden and locked
  // layers are passed over and the press reaches what lies behind them.
  for (int i = n - 1; i >= 0; --i) {
    const json& l = layers[static_cast<size_t>(i)];
    if (!l.is_object() || !jsonBool(l, "visible", true) || jsonBool(l, "locked", false)) continue;
    const double x = jsonNum(l, "x", 0), y = jsonNum(l, "y", 0), w = jsonNum(l, "w", 1), h = jsonNum(l, "h", 1);
    if (x <= mx && mx <= x + w && y <= my && my <= y + h) {
      page.selectedLayer = i;
      page.dragMode = 1;
      // Where inside the box the pointer took hold. canvasDrag subtracts it, so the box doesn't
      // jump its corner to the pointer.
      page.grabOffset = ImVec2(static_cast<float>(mx - x), static_cast<float>(my - y));
      return;
    }
  }
}

// Applies the pointer position to the dragged layer, from the mode and offset canvasPress stored.
// It works on absolute positions and not on steps, so calling it on each frame of a drag adds up
// no error.
void canvasDrag(const LayersPage& page, json& l, float mx, float my) {
  if (!l.is_object()) return;
  const double x = jsonNum(l, "x", 0), y = jsonNum(l, "y", 0), w = jsonNum(l, "w", 1), h = jsonNum(l, "h", 1);
  if (page.dragMode == 1) {
    // At least 5 % of the layer stays on the stage.
    l["x"] = std::clamp(static_cast<double>(mx - page.grabOffset.x), 0.05 - w, 0.95);
    // With h 0.5, y may run from -0.45 to 0.95.
    l["y"] = std::clamp(static_cast<double>(my - page.grabOffset.y), 0.05 - h, 0.95);
    return;
  }
  if (page.dragMode < 2 || page.dragMode > 5) return;
  // A resize works on edges: the two that meet at the dragged corner follow the pointer and the
  // opposite two stay where they are.
  double left = x, top = y, right = x + w, bottom = y + h;
  const bool rightCorner = page.dragMode == 3 || page.dragMode == 5;
  const bool bottomCorner = page.dragMode == 4 || page.dragMode == 5;
  // The moving edge stops 0.02 short of the fixed one, so a box can't vanish or turn inside out.
  // With left at 0.25 and the pointer dragged to 0.1, right becomes 0.27 and the width 0.02.
  if (rightCorner) right = std::max<double>(mx, left + 0.02);
  else left = std::min<double>(mx, right - 0.02);
  if (bottomCorner) bottom = std::max<double>(my, top + 0.02);
  else top = std::min<double>(my, bottom - 0.02);
  l["x"] = left;
  l["y"] = top;
  l["w"] = right - left;
  l["h"] = bottom - top;
}

// Swaps two layers, which for the one-step moves of the list is the same as moving one past the
// other; a higher index is nearer the front. The selection stays with its layer whichever of the
// two it was. Indices out of range, such as the -1 for "no button clicked", change nothing and
// give false.
bool moveLayer(LayersPage& page, json& layers, int from, int to) {
  const int n = layers.is_array() ? static_cast<int>(layers.size()) : 0;
  if (from < 0 || to < 0 || from >= n || to >= n || from == to) return false;
  std::swap(layers[static_cast<size_t>(from)], layers[static_cast<size_t>(to)]);
  if (page.selectedLayer == from) page.selectedLayer = to;
  else if (page.selectedLayer == to) page.selectedLayer = from;
  return true;
}

// Erases a layer and keeps the selection on the one it meant: with 3 selected, removing 1 makes it
// 2, and removing 3 itself clears it. An index out of range gives false, so the caller can pass -1
// freely.
bool removeLayer(LayersPage& page, json& layers, int at) {
  if (!layers.is_array() || at < 0 || at >= static_cast<int>(layers.size())) return false;
  layers.erase(static_cast<size_t>(at));
  if (page.selectedLayer == at) page.selectedLayer = -1;
  else if (page.selectedLayer > at) --page.selectedLayer;
  return true;
}

// ---- The canvas ------------------------------------------------------------------------------------

namespace {

void drawDashedEdges(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 c, float dash, float gap, float thick) {
  // The first corner is repeated at the end so that four steps close the outline. Each edge starts
  // its dashes afresh, and its last dash is cut at the corner.
  const ImVec2 corners[5] = {a, ImVec2(b.x, a.y), b, ImVec2(a.x, b.y), a};
  for (int e = 0; e < 4; ++e) {
    const ImVec2 p = corners[e], q = corners[e + 1];
    const float len = std::hypot(q.x - p.x, q.y - p.y);
    // An edge without length has no direction; dividing by it would give NaN coordinates.
    if (len <= 0) continue;
    const ImVec2 d((q.x - p.x) / len, (q.y - p.y) / len);
    for (float t = 0; t < len; t += dash + gap) {
      const float t1 = std::min(len, t + dash);
      dl->AddLine(ImVec2(p.x + d.x * t, p.y + d.y * t), ImVec2(p.x + d.x * t1, p.y + d.y * t1), c, thick);
    }
  }
}

// Tells whether a layer has something to show, so that drawCanvas knows where to put a
// placeholder. An input that is itself a Layers composite counts as having a picture without a
// texture test. Other inputs are looked up by their active source, or by sourceId if none is
// active. A src that starts with neither prefix has no picture.
bool layerHasPicture(const PageContext& ctx, const json& l) {
  const std::string src = jsonStr(l, "src");
  if (src.rfind("g:", 0) == 0) return ctx.layerPictures && ctx.layerPictures->findGraphic(src.substr(2));
  if (src.rfind("i:", 0) == 0 && ctx.sourceView) {
    const int32_t i = ctx.app.findInput(src.substr(2));
    if (i < 0) return false;
    const Input& in = ctx.app.inputs[static_cast<size_t>(i)];
    if (kindOf(in).composite == Composite::Layers) return true;
    const std::string key = in.activeSourceId.empty() ? in.sourceId : in.activeSourceId;
    return !key.empty() && ctx.sourceView(key).texture != 0;
  }
  return false;
}

// Everything is painted into one draw list, so the order of the numbered steps is the stacking
// order. Mouse and keys are handled after the painting, so an edit made here shows on the canvas
// in the next frame.
void drawCanvas(LayersPage& page, PageContext& ctx, Input& in, ImVec2 a0, ImVec2 a1) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  json& layers = layersOf(in);
  // 1. The area's well with its checkerboard.
  dl->AddRectFilled(a0, a1, colour(tokens.bg3));
  dl->PushClipRect(a0, a1, true);
  // Odd rows start one square further right and each row steps two squares, which gives the
  // checkerboard. Squares that pass the area's edge are cut by the clip rectangle.
  int row = 0;
  for (float y = a0.y; y < a1.y; y += u(20), ++row)
    for (float x = a0.x + (row % 2 ? u(20) : 0); x < a1.x; x += u(40))
      dl->AddRectFilled(ImVec2(x, y), ImVec2(x + u(20), y + u(20)), colour(tokens.bg));
  dl->PopClipRect();

  const StageRect S = layersStage(a0, a1.x - a0.x, a1.y - a0.y, ctx.app.programWidth, ctx.app.programHeight);
  // Stops before the divisions by S.w and S.h and before a cell size near zero would make the
  // checkerboard loops run on. Written as a negated test, it also catches NaN. The first clip
  // rectangle is already popped here, so returning leaves the clip stack balanced.
  if (!(S.w > 1 && S.h > 1)) return;
  const ImVec2 s0(S.x, S.y), s1(S.x + S.w, S.y + S.h);
  tourTarget("stage", s0, s1);
  // 2. The stage's own checkerboard.
  dl->PushClipRect(s0, s1, true);
  dl->AddRectFilled(s0, s1, colour(0x1a1e24));
  // Sixteen squares across, whatever the size; a 16:9 stage then has nine rows.
  const float cell = S.w / 16;
  row = 0;
  for (float y = s0.y; y < s1.y; y += cell, ++row)
    for (float x = s0.x + (row % 2 ? cell : 0); x < s1.x; x += 2 * cell)
      dl->AddRectFilled(ImVec2(x, y), ImVec2(x + cell, y + cell), colour(0x242a32));
  // 3. The pictures.
  drawLayerPictures(dl, ctx.app, ctx.layerPictures, in, s0, s1, sourceViewLookup(ctx.sourceView), 0);
  // Turns a layer's fractions into screen corners. The fallbacks 0, 0, 1, 1 make a record without
  // a position cover the whole stage.
  const auto box = [&](const json& l, ImVec2& b0, ImVec2& b1) {
    b0 = ImVec2(S.x + static_cast<float>(jsonNum(l, "x", 0)) * S.w, S.y + static_cast<float>(jsonNum(l, "y", 0)) * S.h);
    b1 = ImVec2(b0.x + static_cast<float>(jsonNum(l, "w", 1)) * S.w, b0.y + static_cast<float>(jsonNum(l, "h", 1)) * S.h);
  };
  // 4. Placeholders.
  ImFont* b13 = kit::fonts().interSemiBold13;
  for (const json& l : layers) {
    if (!l.is_object() || !jsonBool(l, "visible", true) || layerHasPicture(ctx, l)) continue;
    ImVec2 b0, b1;
    box(l, b0, b1);
    // A graphic without a picture gets its name but no dark box; for other sources the box fades
    // with the layer's opacity.
    if (jsonStr(l, "src").rfind("g:", 0) != 0)
      dl->AddRectFilled(b0, b1, colour(0x0d1116, 0.55f * static_cast<float>(std::clamp(jsonNum(l, "opacity", 1), 0.0, 1.0))));
    const std::string name = jsonStringOr(l, "name", "Layer");
    const float tw = width(b13, name);
    // The name is left out where it would not fit with 4 units to spare on either side.
    if (b1.x - b0.x > tw + u(8))
      dl->AddText(b13, b13->FontSize, ImVec2((b0.x + b1.x - tw) / 2, (b0.y + b1.y - b13->FontSize) / 2),
                  colour(0xffffff, 0.6f), name.c_str());
  }
  // 5. Guides.
  if (page.guidesOn) {
    const ImU32 g = colour(0xffffff, 0.18f);
    const float d = u(4), gap = u(6);
    drawDashedLine(dl, ImVec2(S.x + S.w / 2, s0.y), ImVec2(S.x + S.w / 2, s1.y), g, d, gap);
    drawDashedLine(dl, ImVec2(s0.x, S.y + S.h / 2), ImVec2(s1.x, S.y + S.h / 2), g, d, gap);
    // The title-safe frame: 5 % in from each edge, so the middle 90 % of width and height.
    const ImVec2 t0(S.x + S.w * 0.05f, S.y + S.h * 0.05f), t1(S.x + S.w * 0.95f, S.y + S.h * 0.95f);
    drawDashedLine(dl, t0, ImVec2(t1.x, t0.y), g, d, gap);
    drawDashedLine(dl, ImVec2(t1.x, t0.y), t1, g, d, gap);
    drawDashedLine(dl, t1, ImVec2(t0.x, t1.y), g, d, gap);
    drawDashedLine(dl, ImVec2(t0.x, t1.y), t0, g, d, gap);
  }
  // 6. Outlines.
  for (size_t i = 0; i < layers.size(); ++i) {
    const json& l = layers[i];
    if (!l.is_object() || !jsonBool(l, "visible", true)) continue;
    ImVec2 b0, b1;
    box(l, b0, b1);
    const bool locked = jsonBool(l, "locked", false);
    // Tested before the selection, so a locked layer shows no handles even when it is selected in
    // the list. That matches canvasPress, which lets no one drag it.
    if (locked) {
      drawDashedEdges(dl, b0, b1, colour(tokens.warn, 0.55f), u(2), u(4), u(2));
    } else if (static_cast<int>(i) == page.selectedLayer) {
      dl->AddRect(b0, b1, colour(0x2dd4bf), 0, 0, u(2));
      for (const ImVec2 c : {b0, ImVec2(b1.x, b0.y), ImVec2(b0.x, b1.y), b1})
        dl->AddRectFilled(ImVec2(c.x - u(4), c.y - u(4)), ImVec2(c.x + u(4), c.y + u(4)), colour(0x2dd4bf));
    } else {
      drawDashedEdges(dl, b0, b1, colour(0xffffff, 0.45f), u(5), u(4), u(2));
    }
  }
  dl->PopClipRect();
  dl->AddRect(ImVec2(s0.x - 1, s0.y - 1), ImVec2(s1.x + 1, s1.y + 1), colour(tokens.line));

  // Picking and dragging.
  ImGui::SetCursorScreenPos(s0);
  // One button over the whole stage. ImGui keeps it active while the mouse is held, even outside
  // the stage, so mx and my can fall below 0 or go above 1 during a drag.
  ImGui::InvisibleButton("##canvas", ImVec2(S.w, S.h));
  const ImVec2 m = ImGui::GetIO().MousePos;
  const float mx = (m.x - S.x) / S.w, my = (m.y - S.y) / S.h;
  // Runs once, on the frame the button goes down, and before the drag below, which depends on the
  // mode and selection it sets.
  if (ImGui::IsItemActivated()) canvasPress(page, layers, mx, my, S.h / S.w);
  const int n = static_cast<int>(layers.size());
  if (ImGui::IsItemActive() && page.dragMode != 0 && page.selectedLayer >= 0 && page.selectedLayer < n)
    canvasDrag(page, layers[static_cast<size_t>(page.selectedLayer)], mx, my);
  // A drag rewrites the layer on each frame but is reported once, on release. A press that hit no
  // layer leaves dragMode at 0 and reports nothing.
  if (ImGui::IsItemDeactivated() && page.dragMode != 0) reportSetup(ctx);

  // Keys.
  if (page.selectedLayer >= 0 && page.selectedLayer < n && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
      !ImGui::GetIO().WantTextInput) {
    // Reached only while the page's window has the focus and no text field is taking input;
    // otherwise arrows and Delete typed in the name field would act on the layer.
    json& l = layers[static_cast<size_t>(page.selectedLayer)];
    if (!jsonBool(l, "locked", false)) {
      const double step = ImGui::GetIO().KeyShift ? 0.05 : 0.01;
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), true)) l["x"] = jsonNum(l, "x", 0) - step;
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), true)) l["x"] = jsonNum(l, "x", 0) + step;
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true)) l["y"] = jsonNum(l, "y", 0) - step;
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true)) l["y"] = jsonNum(l, "y", 0) + step;
    }
    // Outside the lock test above, so Delete also takes a locked layer. The reference `l` points
    // into the array and must not be used after the erase.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), true)) {
      layers.erase(static_cast<size_t>(page.selectedLayer));
      page.selectedLayer = -1;
    }
  }

  // The hint.
  ImFont* f11 = kit::fonts().interRegular11;
  const std::string hint = kit::shown(
      "Drag to move \xc2\xb7 drag a corner to resize \xc2\xb7 arrow keys nudge (Shift = 5%) \xc2\xb7 Delete removes");
  const float hw = width(f11, hint);
  const ImVec2 h0((a0.x + a1.x - hw) / 2 - u(9), a1.y - u(10) - f11->FontSize - u(6));
  dl->AddRectFilled(h0, ImVec2(h0.x + hw + u(18), a1.y - u(10)), IM_COL32(0, 0, 0, 128));
  text(f11, ImVec2(h0.x + u(9), h0.y + u(3)), tokens.textFaint, hint);
}

// ---- The side panel --------------------------------------------------------------------------------

void drawNumberFields(PageContext& ctx, json& l, float W, bool locked) {
  ImFont* f11 = kit::fonts().interRegular11;
  ImFont* f12 = kit::fonts().interRegular12;
  const float cw = (W - u(8)) / 2;
  // The fallbacks match those of the canvas, so a missing key shows the same box in both places.
  const struct {
    const char* label;
    const char* key;
    double fallback;
  } fields[] = {{"X %", "x", 0}, {"Y %", "y", 0}, {"Width %", "w", 1}, {"Height %", "h", 1}};
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // One row is the label line, 4 units, the 28 unit field and 8 units of gap.
  const float rowStep = lineOf(f11, 1.4f) + u(4) + u(28) + u(8);
  for (int i = 0; i < 4; ++i) {
    const ImVec2 at(o.x + (i % 2) * (cw + u(8)), o.y + (i / 2) * rowStep);
    text(f11, at, tokens.textDim, kit::shown(fields[i].label));
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + lineOf(f11, 1.4f) + u(4)));
    // All four fields have the id "##v"; the pushed key tells them apart for ImGui.
    ImGui::PushID(fields[i].key);
    // Stored as a fraction, shown as a percentage with one decimal: 0.3333 gives 333 and then
    // 33.3. The rounding is for display, and the stored value keeps its precision until the field
    // is edited.
    float v = static_cast<float>(std::round(jsonNum(l, fields[i].key, fields[i].fallback) * 1000.0) / 10.0);
    ImGui::PushFont(f12);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, colour(tokens.bg));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(tokens.line2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(8), (u(28) - f12->FontSize) / 2));
    ImGui::SetNextItemWidth(cw);
    ImGui::BeginDisabled(locked);
    const bool edited = ImGui::InputFloat("##v", &v, 0, 0, "%.1f");
    tourTarget(std::string("field:") + fields[i].key, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (edited) {
      double value = v / 100.0;
      // Width and height stay at 1 % or more. X and Y have no limit here, so a layer can be placed
      // partly off the stage.
      if (fields[i].key[0] == 'w' || fields[i].key[0] == 'h') value = std::max(value, 0.01);
      l[fields[i].key] = value;
    }
    // The layer follows the typing at once, but "setup" is reported when the field is left after
    // an edit, not for each key.
    if (ImGui::IsItemDeactivatedAfterEdit()) reportSetup(ctx);
    ImGui::EndDisabled();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    ImGui::PopID();
  }
  // The fields were placed absolutely, so the cursor is put below the second row before anything
  // else is laid out.
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 2 * rowStep));
  ImGui::Dummy(ImVec2(W, 0));
}

// The controls for one layer. A lock disables the number fields, the fit modes, Full frame and
// Centre; opacity stays adjustable. `l` points into the layer array, so nothing in here may add or
// remove layers.
void drawSelected(PageContext& ctx, Input& in, json& l, float W) {
  AppState& app = ctx.app;
  const bool locked = jsonBool(l, "locked", false);
  drawNumberFields(ctx, l, W, locked);
  ImGui::Dummy(ImVec2(W, u(2)));
  ImFont* f11 = kit::fonts().interRegular11;
  ImFont* f12 = kit::fonts().interRegular12;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // Clamped for display, so a stored value outside 0 to 1 can't push the slider or the percentage
  // beyond its range.
  float op = static_cast<float>(std::clamp(jsonNum(l, "opacity", 1), 0.0, 1.0));
  text(f12, o, tokens.text, kit::shown("Opacity"));
  const std::string pct = std::to_string(static_cast<int>(std::lround(op * 100))) + "%";
  text(f11, ImVec2(o.x + W - width(f11, pct), o.y + u(1)), tokens.textDim, pct);
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + lineOf(f12, 1.4f) + u(2)));
  if (kit::slider("##op", &op, 0, 1, W)) {
    l["opacity"] = op;
    reportSetup(ctx);
  }
  ImGui::Dummy(ImVec2(W, u(10)));
  const struct {
    const char* label;
    const char* mode;
    const char* tip;
  } modes[] = {{"Fit", "fit", "The whole picture inside the box (bars where the shapes differ)"},
               {"Fill", "fill", "The box covered, the picture cropped to it"},
               {"Stretch", "stretch", "The picture made the box's shape"}};
  const std::string current = layerFitMode(l);
  const ImVec2 mr = ImGui::GetCursorScreenPos();
  for (int i = 0; i < 3; ++i) {
    // Three buttons with two gaps of 6 units fill the width exactly, which is where W - 12 comes
    // from.
    ImGui::SetCursorScreenPos(ImVec2(mr.x + i * ((W - u(12)) / 3 + u(6)), mr.y));
    ImGui::PushID(i);
    if (segmentButton("##mode", modes[i].label, (W - u(12)) / 3, current == modes[i].mode, !locked)) {
      l["mode"] = modes[i].mode;
      // The mode is held in two keys, and both are written together so that they can't disagree:
      // "fit" is true for the Fit mode and false for the other two.
      l["fit"] = std::string(modes[i].mode) == "fit";
      reportSetup(ctx);
    }
    // The explanation shows on a locked layer too, which needs the flag because ImGui reports no
    // hover for disabled items by default.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", kit::shown(modes[i].tip).c_str());
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(ImVec2(mr.x, mr.y + u(28) + u(6)));
  const float hw = (W - u(6)) / 2;
  // update replaces these four keys and leaves the source, name, opacity and the rest as they are.
  if (segmentButton("##full", "Full frame", hw, false, !locked)) l.update({{"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}});
  ImGui::SameLine(0, u(6));
  if (segmentButton("##centre", "Centre", hw, false, !locked)) {
    // A width of 0.5 gives x 0.25. A layer wider than the stage gets a negative x, 1.2 giving
    // -0.1, and hangs over equally on both sides.
    l["x"] = (1 - jsonNum(l, "w", 1)) / 2;
    l["y"] = (1 - jsonNum(l, "h", 1)) / 2;
  }
  const std::string src = jsonStr(l, "src");
  if (src.rfind("i:", 0) == 0) {
    const int32_t index = app.findInput(src.substr(2));
    if (index >= 0 && isOpenFile(app.inputs[static_cast<size_t>(index)])) {
      ImGui::Dummy(ImVec2(W, u(8)));
      // A local copy for the toggle. The change goes out as a request on the source input, not
      // into the layer, so it concerns that input wherever it is used.
      bool loop = app.inputs[static_cast<size_t>(index)].loop;
      if (kit::labeledToggle("Loop video", &loop)) app.inputRequests.push_back({index, "loop", -1});
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", kit::shown(loop ? "Plays again from the start when it ends" : "Plays once, then holds its last picture").c_str());
    }
  }
  (void)in;
}

void drawLayerRows(LayersPage& page, PageContext& ctx, json& layers, float W) {
  ImFont* f12 = kit::fonts().interRegular12;
  ImFont* m11 = kit::fonts().interMedium11;
  // Clicks are noted and carried out after the loop. Changing the array inside it would shift the
  // indices still to come and leave `l` pointing at the wrong or a dead element.
  int moveFrom = -1, moveTo = -1, removeAt = -1;
  const int n = static_cast<int>(layers.size());
  // Counts down because the last element is the front layer and the list reads front to back.
  for (int i = n - 1; i >= 0; --i) {
    json& l = layers[static_cast<size_t>(i)];
    const bool record = l.is_object();  // anything else is listed, and can be removed, but not edited
    ImGui::PushID(i);
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + W, a.y + u(34));
    if (ImGui::InvisibleButton("##row", ImVec2(W, u(34)))) page.selectedLayer = i;
    // Lets the small buttons placed on top of the row take hover and click from it. It applies to
    // the last item, so it has to follow the row's button directly.
    ImGui::SetItemAllowOverlap();
    const bool rowHovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool sel = i == page.selectedLayer;
    dl->AddRectFilled(a, b, sel ? colour(tokens.primary, 0.1f) : colour(tokens.panel2));
    if (sel) dl->AddRect(a, b, colour(tokens.primary));
    else if (rowHovered) dl->AddRect(a, b, colour(tokens.textFaint));
    // A missing key counts as visible, unlocked and with sound, so records needn't carry all
    // three.
    const bool visible = jsonBool(l, "visible", true), locked = jsonBool(l, "locked", false);
    const bool audio = jsonBool(l, "audio", true);
    const bool graphic = jsonStr(l, "src").rfind("g:", 0) == 0;
    ImGui::SetCursorScreenPos(ImVec2(a.x + u(6), a.y + u(5)));
    // `record` guards the write: indexing by key throws on a JSON string, number or array, and
    // would turn a null into an object.
    if (layerToggleButton("##vis", 13, !visible, true, visible ? "Hide layer" : "Show layer") && record)
      l["visible"] = !visible;
    ImGui::SetCursorScreenPos(ImVec2(a.x + u(36), a.y + u(5)));
    if (layerToggleButton("##lock", 19, !locked, true,
                          locked ? "Locked: click to unlock (move and resize it again)"
                                 : "Lock this layer (it stays put; clicks on the picture reach the layers below)") &&
        record)
      l["locked"] = !locked;
    ImGui::SetCursorScreenPos(ImVec2(a.x + u(66), a.y + u(5)));
    // Disabled for graphics; for them the button is drawn faint and ignores clicks.
    if (layerToggleButton("##snd", 14, !audio, !graphic,
                          audio ? "Keeping this source's sound: click to mute it" : "Muted: click to keep this source's sound") &&
        record)
      l["audio"] = !audio;
    // Three buttons of 24 units, 30 apart, take 84 units and end 6 units from the row's right
    // edge.
    const float bx = b.x - u(6) - u(84);
    const RowButton up = rowIconButton("##up", ImVec2(bx, a.y + u(5)), i < n - 1, "Bring forward");
    const RowButton dn = rowIconButton("##dn", ImVec2(bx + u(30), a.y + u(5)), i > 0, "Send backward");
    const RowButton rm = rowIconButton("##rm", ImVec2(bx + u(60), a.y + u(5)), true, "Remove layer");
    const auto iconColour = [](const RowButton& r, bool enabled) {
      return !enabled ? tokens.line : r.hovered ? tokens.text : tokens.textFaint;
    };
    const ImU32 upc = colour(iconColour(up, i < n - 1));
    dl->AddLine(ImVec2(up.centre.x - u(4), up.centre.y + u(2)), ImVec2(up.centre.x, up.centre.y - u(2)), upc, u(1.4f));
    dl->AddLine(ImVec2(up.centre.x, up.centre.y - u(2)), ImVec2(up.centre.x + u(4), up.centre.y + u(2)), upc, u(1.4f));
    kit::drawIcon(16, dn.centre, u(10), iconColour(dn, i > 0));
    kit::drawIcon(9, rm.centre, u(13), iconColour(rm, true));
    // Up means a higher index, nearer the front. The button is disabled on the front layer and the
    // down button on the back one, so the target stays inside the array.
    if (up.clicked) moveFrom = i, moveTo = i + 1;
    if (dn.clicked) moveFrom = i, moveTo = i - 1;
    if (rm.clicked) removeAt = i;
    // The name may run up to the buttons, or up to the GFX tag when there is one.
    float nameRight = bx - u(6);
    if (graphic) {
      const float tw = width(m11, "GFX") + u(12);
      const ImVec2 t0(bx - u(6) - tw, a.y + (u(34) - u(20)) / 2);
      dl->AddRectFilled(t0, ImVec2(t0.x + tw, t0.y + u(20)), colour(tokens.panel2));
      dl->AddRectFilled(t0, ImVec2(t0.x + u(2), t0.y + u(20)), colour(tokens.primary));
      text(m11, ImVec2(t0.x + u(6), t0.y + (u(20) - m11->FontSize) / 2), tokens.primary, "GFX");
      nameRight = t0.x - u(6);
    }
    const float nx = a.x + u(96);
    text(f12, ImVec2(nx, a.y + (u(34) - f12->FontSize) / 2), tokens.text,
         fitName(f12, jsonStringOr(l, "name", "Layer"), nameRight - nx));
    // The buttons have moved the cursor about, so the next row's start is set outright: 34 units
    // of row and 4 of gap.
    ImGui::SetCursorScreenPos(ImVec2(a.x, b.y + u(4)));
    ImGui::Dummy(ImVec2(W, 0));
    ImGui::PopID();
  }
  // With no click the indices are still -1 and both calls do nothing, so "setup" is reported only
  // for a real change.
  if (moveLayer(page, layers, moveFrom, moveTo)) reportSetup(ctx);
  if (removeLayer(page, layers, removeAt)) reportSetup(ctx);
}

// The ten slot buttons in two rows of five; slot 7 lands in the second row, second column. The
// state is worked out afresh from app.gfxSlots each frame, and a click only posts a request, so
// the colour changes once the slot list does.
void drawSlots(PageContext& ctx, const Input& in, float W) {
  const AppState& app = ctx.app;
  const float bw = (W - u(20)) / 5;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImFont* b12 = kit::fonts().interSemiBold12;
  for (int n = 1; n <= 10; ++n) {
    // If several entries name the same slot, the last one is taken.
    const GfxSlotItem* holder = nullptr;
    for (const GfxSlotItem& g : app.gfxSlots)
      if (g.slot == n) holder = &g;
    // 1 is a slot held by something else, 2 one that holds this input off air, 3 one that holds it
    // on air. An entry without a name that isn't this input's overlay leaves the slot shown as
    // free.
    int state = 0;  // free
    if (holder && holder->overlayOf == in.id) state = holder->onAir ? 3 : 2;
    else if (holder && !holder->overlayOf.empty() && !holder->name.empty()) state = 1;
    // A graphic that is no overlay holds the slot too.
    else if (holder && !holder->name.empty()) state = 1;
    const ImVec2 a(o.x + ((n - 1) % 5) * (bw + u(5)), o.y + ((n - 1) / 5) * (u(28) + u(5))), b(a.x + bw, a.y + u(28));
    ImGui::SetCursorScreenPos(a);
    // The same "##slot" id is used ten times, so the number has to be part of the id.
    ImGui::PushID(100 + n);
    const bool clicked = ImGui::InvisibleButton("##slot", ImVec2(bw, u(28)));
    const bool hov = ImGui::IsItemHovered();
    ImGui::PopID();
    tourTarget("slot" + std::to_string(n), a, b);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    uint32_t num = hov ? tokens.text : tokens.textDim;
    std::string tip = "Use this composite as an overlay on this GFX slot";
    if (state == 3) {
      dl->AddRectFilled(a, b, colour(tokens.pgm));
      num = 0xffffff;
      tip = "On air: click to take it off";
    } else if (state == 2) {
      dl->AddRectFilled(a, b, colour(tokens.warn, 0.1f));
      dl->AddRect(a, b, colour(tokens.warn));
      num = tokens.warn;
      tip = "On this slot: click to put it on air";
    } else if (state == 1) {
      dl->AddRectFilled(a, b, colour(tokens.bg2));
      drawDashedEdges(dl, a, b, colour(hov ? tokens.textFaint : tokens.line), u(3), u(3), 1);
      num = tokens.textFaint;
      tip = "Slot used by \"" + holder->name + "\": click to move this composite there";
    } else {
      dl->AddRectFilled(a, b, colour(tokens.bg2));
      dl->AddRect(a, b, colour(hov ? tokens.textFaint : tokens.line));
    }
    if (state == 3) dl->AddRect(a, b, colour(tokens.pgm));
    const std::string s = std::to_string(n);
    text(b12, ImVec2((a.x + b.x - width(b12, s)) / 2, a.y + (u(28) - b12->FontSize) / 2), num, s);
    if (hov) ImGui::SetTooltip("%s", kit::shown(tip).c_str());
    if (clicked && ctx.request) ctx.request("action:layersSlot:" + std::to_string(n));
  }
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 2 * u(28) + u(5) + u(8)));
  drawWrappedText(kit::fonts().interRegular12,
                  "Empty areas are transparent, so whatever is on Program shows through. Click a slot to put the "
                  "composite on it and on air; click again to take it off.",
                  W, tokens.textFaint, 1.5f);
  ImGui::Dummy(ImVec2(W, u(14)));
}

// The scrolling column at the right, in five numbered sections. It stops 54 units above the
// bottom, the height drawFooter uses, and starts one pixel in so that the dividing line stays
// visible.
void drawSide(LayersPage& page, PageContext& ctx, Input& in, int index, ImVec2 c0, float H) {
  AppState& app = ctx.app;
  json& layers = layersOf(in);
  ImGui::SetCursorScreenPos(ImVec2(c0.x + 1, c0.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(26), u(25)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(9));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::BeginChild("##lyside", ImVec2(u(kSide) - 1, H - u(54)), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  const float W = ImGui::GetContentRegionAvail().x;
  ImFont* r13 = kit::fonts().interRegular13;
  ImFont* r12 = kit::fonts().interRegular12;

  // 1. The name.
  drawPanelLabel("Name", "required", W);
  {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::PushFont(r13);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(8), (u(32) - r13->FontSize) / 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, colour(tokens.bg));
    // The border takes the on-air colour while the name is empty, as a sign that one is required.
    ImGui::PushStyleColor(ImGuiCol_Border, page.nameDraft.empty() ? colour(tokens.pgm) : colour(tokens.line2));
    ImGui::SetNextItemWidth(W);
    const bool edited = kit::inputString("##lyname", &page.nameDraft);
    tourTarget("name", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // An empty draft is kept in the field but not written, so the input holds its last name until
    // a new one is typed.
    if (edited && !page.nameDraft.empty()) {
      in.name = page.nameDraft + kSuffix;
      // `layers` stays valid through this write: nlohmann's default object is a std::map, where
      // adding a key doesn't move the other values.
      in.settings["name"] = in.name;
      reportSetup(ctx);
    }
    // Asked here because the question is about ImGui's last item, and the Dummy below would
    // replace the field in that role.
    const bool editing = ImGui::IsItemActive();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    if (page.nameDraft.empty() && !editing)
      text(r13, ImVec2(a.x + u(9), a.y + (u(32) - r13->FontSize) / 2), tokens.textFaint, kit::shown("e.g. News overlay"));
    ImGui::Dummy(ImVec2(W, u(6)));
    if (!page.nameDraft.empty())
      drawWrappedText(r12, "Shown on the input as \"" + page.nameDraft + kSuffix + "\".", W, tokens.textFaint, 1.5f);
    else
      drawWrappedText(r12, "Give this Layers input a name first.", W, tokens.pgm, 1.5f);
  }

  // 2. Adding a source.
  ImGui::Dummy(ImVec2(W, u(34)));
  drawPanelLabel("Add a source", "inputs and graphics", W);
  {
    // Rebuilt each frame, so inputs and graphics that come or go show up at once. `labels` is made
    // in the same order, which lets the combo's index pick from `choices`.
    const std::vector<SourceChoice> choices = layerSourceChoices(app, index);
    std::vector<std::string> labels;
    for (const SourceChoice& c : choices) labels.push_back(c.label);
    // Starts at 0 on each frame, so after a pick the box shows its prompt again and works as a
    // menu, not as a stored choice.
    int chosen = 0;
    if (kit::combo("##addsrc", labels, &chosen, W) && chosen > 0 && chosen < static_cast<int>(choices.size())) {
      // Appended at the end, so a new source comes in front of the others, and the next line
      // selects it. layers.empty() is evaluated before the push, which is how the very first layer
      // gets the full frame.
      layers.push_back(newLayerRecord(choices[static_cast<size_t>(chosen)], layers.empty()));
      page.selectedLayer = static_cast<int>(layers.size()) - 1;
      reportSetup(ctx);
    }
  }

  // 3. The layers, front to back.
  ImGui::Dummy(ImVec2(W, u(34)));
  drawPanelLabel("Layers", "front to back", W);
  if (layers.empty())
    drawWrappedText(kit::fonts().interRegular11,
                    "No layers yet. Add inputs or graphics above: videos, cameras, images, keyed feeds and graphics "
                    "all stack here, front to back.",
                    W, tokens.textFaint, 1.5f);
  drawLayerRows(page, ctx, layers, W);

  // 4. The selected layer.
  ImGui::Dummy(ImVec2(W, u(34)));
  drawPanelLabel("Selected layer", "", W);
  // Tested after the rows are drawn, because a click there may just have removed or moved a layer.
  // Entries that aren't objects can't be edited and get the hint instead.
  if (page.selectedLayer >= 0 && page.selectedLayer < static_cast<int>(layers.size()) &&
      layers[static_cast<size_t>(page.selectedLayer)].is_object())
    drawSelected(ctx, in, layers[static_cast<size_t>(page.selectedLayer)], W);
  else
    drawWrappedText(r12, "Select a layer in the list or on the canvas to set its position, size and opacity.", W,
                    tokens.textFaint, 1.5f);

  // 5. GFX slots.
  ImGui::Dummy(ImVec2(W, u(34)));
  drawPanelLabel("Use as overlay", "GFX slot", W);
  drawSlots(ctx, in, W);
  // ImGui wants EndChild after each BeginChild, whatever that returned, followed by the pops for
  // the one colour and two style variables pushed above.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

// The bar at the foot of the side panel; p0 and p1 are that panel's corners. Done is always there,
// Discard only while the input is new.
void drawFooter(LayersPage& page, PageContext& ctx, ImVec2 p0, ImVec2 p1) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 f0(p0.x, p1.y - u(54));
  dl->AddRectFilled(f0, p1, colour(tokens.bg2));
  dl->AddLine(f0, ImVec2(p1.x, f0.y), colour(tokens.line));
  ImFont* b13 = kit::fonts().interSemiBold13;
  const float dw = width(b13, kit::shown("Done")) + u(40);
  const ImVec2 d0(p1.x - u(14) - dw, f0.y + u(12));
  ImGui::SetCursorScreenPos(d0);
  const bool done = ImGui::InvisibleButton("##done", ImVec2(dw, u(30)));
  tourTarget("done", d0, ImVec2(d0.x + dw, d0.y + u(30)));
  dl->AddRectFilled(d0, ImVec2(d0.x + dw, d0.y + u(30)), colour(ImGui::IsItemHovered() ? tokens.primaryHover : tokens.primary));
  text(b13, ImVec2(d0.x + u(20), d0.y + (u(30) - b13->FontSize) / 2), 0xffffff, kit::shown("Done"));
  // Without a name, Done does nothing and the page stays open. Otherwise the input stops counting
  // as new, so Discard is no longer offered when it is opened again.
  if (done && !page.nameDraft.empty()) {
    ctx.app.pages.layersNew = false;
    ctx.close = true;
  }
  if (ctx.app.pages.layersNew) {
    const ImVec2 x0(p0.x + u(14), f0.y + u(12));
    ImGui::SetCursorScreenPos(x0);
    tourTarget("discard", x0, ImVec2(x0.x + u(90), x0.y + u(28)));
    // The request removes the edited input. The footer is drawn last, and drawLayers doesn't touch
    // the input after it.
    if (segmentButton("##discard", "Discard", u(90), false, true) && ctx.request) ctx.request("action:layersDiscard");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kit::shown("Discard this new Layers input").c_str());
  }
}

}  // namespace

void drawLayers(LayersPage& page, PageContext& ctx) {
  AppState& app = ctx.app;
  // No vertical spacing between items, since the page sets its gaps itself with Dummy and absolute
  // positions. Both ways out of the function pop it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(u(8), 0));
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float W = ctx.width > 0 ? ctx.width : ImGui::GetContentRegionAvail().x;
  const float H = ctx.height > 0 ? ctx.height : ImGui::GetContentRegionAvail().y;
  // Looked up by id on each frame, because an index can change when inputs are added or removed.
  // An id that is empty or gone leads to the short notice below.
  const int32_t index = app.findInput(app.pages.layersEditId);
  if (index < 0) {
    ImGui::SetCursorScreenPos(ImVec2(o.x + u(24), o.y + u(24)));
    drawWrappedText(kit::fonts().interRegular13,
                    "No Layers input is open here. Use Layers in the title bar to make one, or a Layers input's "
                    "settings.",
                    W - u(48), tokens.textFaint, 1.5f);
    ImGui::PopStyleVar();
    return;
  }
  // A reference into app.inputs, and `layers` one into its settings: neither holds if inputs are
  // added or removed while the page is being drawn.
  Input& in = app.inputs[static_cast<size_t>(index)];
  json& layers = layersOf(in);
  // Runs when the page turns to another input. While the same one stays open the draft isn't
  // reloaded, so a field the operator has just emptied stays empty and isn't filled again from the
  // input's name.
  if (in.id != page.shownInputId) {
    page.shownInputId = in.id;
    page.selectedLayer = -1;
    page.nameDraft = layersBaseName(in.name);
  }
  // The array can have become shorter since the last frame, and a stale index would reach past its
  // end.
  if (page.selectedLayer >= static_cast<int>(layers.size())) page.selectedLayer = -1;

  const float canvasW = W - u(kSide);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Header over the canvas column.
  dl->AddRectFilled(o, ImVec2(o.x + canvasW, o.y + u(42)), colour(tokens.panel));
  dl->AddLine(ImVec2(o.x, o.y + u(42) - 1), ImVec2(o.x + canvasW, o.y + u(42) - 1), colour(tokens.line));
  ImVec2 chip(o.x + u(12), o.y + u(8));
  drawHeaderChip(chip, "Canvas", std::to_string(app.programWidth) + " \xc3\x97 " + std::to_string(app.programHeight), false);
  drawHeaderChip(chip, "Layers", std::to_string(layers.size()), false);
  if (index == app.programIndex) drawHeaderChip(chip, "On air", "", true);
  {
    ImFont* b12 = kit::fonts().interSemiBold12;
    const float gw = width(b12, kit::shown("Guides")) + u(38);
    const ImVec2 g0(o.x + canvasW - u(12) - gw, o.y + (u(42) - u(28)) / 2), g1(g0.x + gw, g0.y + u(28));
    ImGui::SetCursorScreenPos(g0);
    // Toggled before the button and the canvas are painted, so both show the new state in this
    // frame.
    if (ImGui::InvisibleButton("##guides", ImVec2(gw, u(28)))) page.guidesOn = !page.guidesOn;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kit::shown("Centre lines and title-safe area").c_str());
    tourTarget("guides", g0, g1);
    if (page.guidesOn) {
      dl->AddRectFilled(g0, g1, colour(tokens.primary, 0.14f));
      dl->AddRect(g0, g1, colour(tokens.primary));
    } else {
      dl->AddRectFilled(g0, g1, colour(tokens.panel2));
    }
    const uint32_t c = page.guidesOn ? tokens.primary : tokens.textDim;
    const ImVec2 ic(g0.x + u(16), (g0.y + g1.y) / 2);
    dl->AddRect(ImVec2(ic.x - u(5), ic.y - u(5)), ImVec2(ic.x + u(5), ic.y + u(5)), colour(c), 0, 0, u(1.2f));
    dl->AddLine(ImVec2(ic.x, ic.y - u(5)), ImVec2(ic.x, ic.y + u(5)), colour(c), u(1.2f));
    dl->AddLine(ImVec2(ic.x - u(5), ic.y), ImVec2(ic.x + u(5), ic.y), colour(c), u(1.2f));
    text(b12, ImVec2(g0.x + u(28), g0.y + (u(28) - b12->FontSize) / 2), c, kit::shown("Guides"));
  }
  // Takes the column below the 42 unit header down to the bottom of the page.
  drawCanvas(page, ctx, in, ImVec2(o.x, o.y + u(42)), ImVec2(o.x + canvasW, o.y + H));

  // The side panel.
  const ImVec2 s0(o.x + canvasW, o.y), s1(o.x + W, o.y + H);
  dl->AddRectFilled(s0, s1, colour(tokens.panel));
  dl->AddLine(s0, ImVec2(s0.x, s1.y), colour(tokens.line));
  // The side panel may have removed the edited input's layers: look it up again by index.
  drawSide(page, ctx, in, index, s0, H);
  drawFooter(page, ctx, s0, s1);

  // Ends with the cursor at the page's lower edge, and the empty Dummy makes ImGui count the full
  // height as content.
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + H));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

}  // namespace tavonel::ui
