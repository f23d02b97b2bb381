// The Slides section: the show's own advance and loop, Previous / Next, and a grid of the slides'
// thumbnails to jump to any of them. The section never changes the current slide itself: it asks the
// frame, which opens the input again on the new slide.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/sections.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"
#include "app/window/media_probe.h"

namespace tavonel::ui {

// Draws the slide controls of one input and turns clicks into requests. slidesSection reads the
// slide list and index from the settings once per call and hands them to two cards: one edits the
// slideshow settings in place and reports each edit through s.changed(), the other is drawn by
// stepBody. Its buttons and grid cells all go through requestSlide, which only queues an entry in
// app.inputRequests, so the index drawn stays the old one until the settings change. Grid pictures
// come from slideThumbnail, whose cache in s.memory.slides outlives the frame and fills by at most
// one file read per frame.
std::string slideSecondsText(float value) {
  // Written as a negation so that NaN reads as "Off" too, along with zero and negatives.
  if (!(value > 0)) return "Off";
  return std::to_string(static_cast<int64_t>(value)) + " s";
}

// Columns of at least 150 units with 8 between them; adding one gap to the width makes up for the
// last column having none. 632 gives 640 / 158, so 4 columns (624 used), while 623 gives 3. Never
// below 1, since stepBody divides by the result.
int slideGridColumns(float widthUnits) { return std::max(1, static_cast<int>(std::floor((widthUnits + 8) / (150 + 8)))); }

// Returns true only when a request was queued. The slide count is read again from the input's own
// settings, and anything but an array counts as no slides, so every target is then refused.
bool requestSlide(AppState& app, const Input& input, int target) {
  const int32_t i = app.findInput(input.id);
  const auto slides = input.settings.is_object() ? input.settings.find("slides") : input.settings.end();
  const int n = input.settings.is_object() && slides != input.settings.end() && slides->is_array()
                    ? static_cast<int>(slides->size())
                    : 0;
  const int current = static_cast<int>(jsonNum(input.settings, "index", 0));
  // Callers may pass c - 1, c + 1 or a clicked cell unchecked: out-of-range targets and the
  // current slide end here.
  if (i < 0 || target < 0 || target >= n || target == current) return false;
  app.inputRequests.push_back({i, "slide", static_cast<double>(target)});
  return true;
}

namespace {

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void textIn(ImFont* f, ImVec2 p, ImU32 colour, const std::string& text) {
  ImGui::GetWindowDrawList()->AddText(f, f ? f->FontSize : ImGui::GetFontSize(), p, colour, text.c_str());
}
ImVec2 measure(ImFont* f, const std::string& text) {
  // The huge width limit and the zero wrap width keep the text on one line.
  return f ? f->CalcTextSizeA(f->FontSize, 1e9f, 0, text.c_str()) : ImGui::CalcTextSize(text.c_str());
}

void stepBody(SecCtx& s, int n, int c, const json& slides, float W) {
  AppState& app = s.ctx.app;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImFont* f12 = kit::fonts().interRegular12;
  ImFont* f11 = kit::fonts().interRegular11;
  if (c < 1) ImGui::BeginDisabled();
  if (chipButton("##prev", 76, "Previous", false, false, 28, true)) requestSlide(app, s.input, c - 1);
  if (c < 1) ImGui::EndDisabled();
  float x = ImGui::GetItemRectMax().x + u(6);
  const std::string counter = n == 0 ? "No slides" : "Slide " + std::to_string(c + 1) + " of " + std::to_string(n);
  const ImVec2 cs = measure(f12, counter);
  textIn(f12, ImVec2(x + (u(110) - cs.x) / 2, o.y + (u(28) - cs.y) / 2), kit::colour(kit::tokens.textDim), counter);
  x += u(110 + 6);
  ImGui::SetCursorScreenPos(ImVec2(x, o.y));
  // With no slides this is 0 >= -1, so Next is disabled for an empty list as well.
  const bool last = c >= n - 1;
  if (last) ImGui::BeginDisabled();
  if (chipButton("##next", 77, "Next", false, false, 28, true)) requestSlide(app, s.input, c + 1);
  if (last) ImGui::EndDisabled();
  x = ImGui::GetItemRectMax().x + u(6);
  const std::string hint = "Ctrl+Alt+\u2192 / \u2190 steps the Slides input on Program (or Preview).";
  const ImVec2 hs = measure(f11, hint);
  textIn(f11, ImVec2(x, o.y + (u(28) - hs.y) / 2), kit::colour(kit::tokens.textDim), hint);
  ImGui::SetCursorScreenPos(ImVec2(x + hs.x, o.y));
  // Text put straight on the draw list takes no layout space; this item makes the row count up to
  // the hint's right end.
  ImGui::Dummy(ImVec2(1, u(28)));

  const ImVec2 g(o.x, o.y + u(28 + 10));
  const int C = slideGridColumns(W / u(1));
  // Cells share the width left after the gaps, at 16:9. 632 wide with 4 columns and one pixel per
  // unit gives F = (632 - 24) / 4 = 152 and G = 85.5.
  const float F = (W - u(8) * static_cast<float>(C - 1)) / static_cast<float>(C), G = F * 9 / 16;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int k = 0; k < n; ++k) {
    const ImVec2 cell(g.x + (F + u(8)) * static_cast<float>(k % C), g.y + (G + u(8)) * static_cast<float>(k / C));
    const ImVec2 end(cell.x + F, cell.y + G);
    // The black stays visible as bars around a picture of another shape, and as the whole cell
    // while there is no thumbnail.
    dl->AddRectFilled(cell, end, IM_COL32(0, 0, 0, 255));
    const json& e = slides[static_cast<size_t>(k)];
    // An entry that is not a string keeps its cell and number, so positions still match the slide
    // indexes.
    const std::string path = e.is_string() ? e.get<std::string>() : std::string();
    if (!path.empty())
      if (const SlideThumb* t = slideThumbnail(s.memory.slides, s.ctx, path)) {
        // The smaller ratio fits the whole picture: 256 x 192 in a 152 x 85.5 cell scales by 0.445
        // to 114 x 85.5, with 19 left free on each side.
        const float scale = std::min(F / static_cast<float>(t->width), G / static_cast<float>(t->height));
        const float w = static_cast<float>(t->width) * scale, h = static_cast<float>(t->height) * scale;
        const ImVec2 p(cell.x + (F - w) / 2, cell.y + (G - h) / 2);
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t->texture)), p, ImVec2(p.x + w, p.y + h));
      }
    // Every cell's button has the same label, so the index is what tells their ids apart.
    ImGui::PushID(k);
    ImGui::SetCursorScreenPos(cell);
    if (ImGui::InvisibleButton("##slide", ImVec2(F, G))) requestSlide(app, s.input, k);
    if (ImGui::IsItemHovered()) dl->AddRect(cell, end, kit::colour(0x3a475a), 0, 0, u(1));
    ImGui::PopID();
    // Drawn 2 units outside the cell, within the 8-unit gap, so it does not cover the picture or
    // the hover outline.
    if (k == c) dl->AddRect(ImVec2(cell.x - u(2), cell.y - u(2)), ImVec2(end.x + u(2), end.y + u(2)),
                            kit::colour(kit::tokens.pgm), 0, 0, u(2));
    const float fs = f11 ? f11->FontSize : ImGui::GetFontSize();
    if (!path.empty())
      textIn(f11, ImVec2(cell.x + u(8), end.y - u(6) - fs), kit::colour(kit::tokens.textFaint), fileNameOf(path));
    const std::string number = std::to_string(k + 1);
    const float nw = measure(f11, number).x;
    dl->AddRectFilled(ImVec2(cell.x + u(6), cell.y + u(4)), ImVec2(cell.x + u(6 + 12) + nw, cell.y + u(4) + fs + u(2)),
                      IM_COL32(0, 0, 0, 166));
    textIn(f11, ImVec2(cell.x + u(12), cell.y + u(5)), IM_COL32(255, 255, 255, 255), number);
  }
  // Rounds up: 9 slides in 4 columns take 12 / 4 = 3 rows.
  const int rows = (n + C - 1) / C;
  ImGui::SetCursorScreenPos(g);
  // Reserves the grid's full height in one item, less the gap after the last row, whatever cell
  // the cursor was left at.
  ImGui::Dummy(ImVec2(W, n == 0 ? 0 : (G + u(8)) * static_cast<float>(rows) - u(8)));
}

}  // namespace

// Returns null until the path has a usable texture, so callers ask again each frame. The pointer
// refers to the entry inside thumbs and is not the caller's to free.
const SlideThumb* slideThumbnail(SlideThumbs& thumbs, PageContext& ctx, const std::string& path) {
  if (path.empty() || !ctx.makeTexture) return nullptr;
  SlideThumbs::Entry& e = thumbs.byPath[path];
  SlideThumb& t = e.thumb;
  const int frame = ImGui::GetFrameCount();
  // One attempt per path and one per frame over all paths, so ten new slides need at least ten
  // frames to fill in.
  if (!e.tried && thumbs.lastTryFrame != frame) {
    // Set before the read, so a file that fails is not read again on every frame.
    e.tried = true;
    thumbs.lastTryFrame = frame;
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    // Only a regular file is read (a pipe or a device would hold the frame); anything else stays black.
    if (platform::shellThumbnail(path, 256, px, w, h)) {
      t.texture = ctx.makeTexture(px.data(), w, h);
      t.width = w;
      t.height = h;
    }
  }
  // Also turns away zero sizes, which stepBody would divide by.
  if (!t.texture || !t.width || !t.height) return nullptr;
  return &t;
}

float slidesSection(SecCtx& s) {
  const json empty = json::array();
  const auto it = s.settings.is_object() ? s.settings.find("slides") : s.settings.end();
  // Binds to the array inside the settings without copying it; `empty` is a named local so that
  // the fallback lives as long as the cards that use it.
  const json& slides = s.settings.is_object() && it != s.settings.end() && it->is_array() ? *it : empty;
  const int n = static_cast<int>(slides.size());
  const int c = static_cast<int>(jsonNum(s.settings, "index", 0));
  std::vector<SectionCard> cards;
  const float whole = s.width / u(1);
  // The card bodies capture this function's locals by reference, so they must run before it
  // returns, as they do inside layoutCards.
  cards.push_back({"Play as a slideshow", whole, 1.0f, [&](float W) {
                     if (jsonWheel("##auto", "Each slide", s.settings, "slideAuto", 0, 120, 1, 0, nullptr, "",
                                   slideSecondsText))
                       s.changed();
                     vspace(8);
                     // A missing slideLoop shows as on, and the key is written only once the
                     // switch is used.
                     bool loop = jsonBool(s.settings, "slideLoop", true);
                     if (toggleRow("##loop", "Loop back to the first slide", &loop, W, true)) {
                       s.settings["slideLoop"] = loop;
                       s.changed();
                     }
                     vspace(8);
                     wrappedText("Advances on its own while the input is on Program.", W, true);
                   }});
  cards.push_back({nullptr, whole, 1.0f, [&](float W) { stepBody(s, n, c, slides, W); }});
  return layoutCards(s.origin, s.width, cards);
}

}  // namespace tavonel::ui
