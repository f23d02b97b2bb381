/*
 * Paints the picture of an output into an ImGui draw list: a single source fitted to 16:9, or the
 * multiview with its two large tiles, input tiles and clock. `drawOutputPicture` turns the source
 * text into tile kinds and rectangles, and `drawOutputTile` draws the picture first and its label
 * and tally frame over it. Text and frame sizes are derived from the tile's height, so the
 * proportions hold at different output sizes. The code keeps no state of its own: it reads
 * AppState and the pictures passed in, and a missing picture leads to a notice or plain black.
 */
#include "app/outputs/output_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/platform/outputs/screen_plans.h"
#include "app/services/layer_pictures/layer_pictures.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

constexpr uint32_t kProgramRed = 0xef4444, kPreviewGreen = 0x22c55e, kBlack = 0x000000, kWhite = 0xffffff;

// Falls back to ImGui's current font while the large one is not loaded, so measuring and drawing
// still use the same font.
ImFont* bigFont() {
  ImFont* f = kit::fonts().interSemiBold64;
  return f ? f : ImGui::GetFont();
}

void text(ImDrawList* dl, ImVec2 at, float size, ImU32 colour, const std::string& t) {
  dl->AddText(bigFont(), size, at, colour, t.c_str(), t.c_str() + t.size());
}

float roundedCoord(float x) { return std::round(x); }

// The input in `tbarTarget` counts as on Program too, so its tile gets the red frame as well.
bool onProgram(const AppState& app, int index) { return index == app.programIndex || index == app.tbarTarget; }

// A graphic on Preview takes precedence over the previewed input. One without a name, or no longer
// among the slots, is called "Graphic".
std::string previewName(const AppState& app) {
  if (app.previewGfx.empty()) return inputNameOrDash(app, app.previewIndex);
  for (const GfxSlotItem& g : app.gfxSlots)
    if (g.graphicId == app.previewGfx) return g.name.empty() ? "Graphic" : g.name;
  return "Graphic";
}

void monitor(ImDrawList* dl, const AppState& app, const OutputPictures* pictures, bool preview, ImVec2 min, ImVec2 max) {
  monitor_pictures::drawMonitorPicture(dl, app, pictures ? pictures->monitors : nullptr, preview, min,
                     ImVec2(max.x - min.x, max.y - min.y));
}

}  // namespace

// Sizes for a tile of height h, rounded to whole pixels. 1080 gives a font of 59, a bar of 112 and
// a frame of 13; at 200 the lower limits apply and give 12, 23 and 3.
LabelMetrics labelMetrics(float h) {
  LabelMetrics m;
  m.font = std::min(64.f, std::max(12.f, roundedCoord(h * 0.055f)));
  m.bar = roundedCoord(1.9f * m.font);
  m.frame = std::max(3.f, roundedCoord(h * 0.012f));
  return m;
}

// Held between 11 and 64: a height of 360 gives 22, while 1080 would give 65 and is cut to 64.
float noticeFontSize(float h) { return std::min(64.f, std::max(11.f, roundedCoord(h * 0.06f))); }

float clockFontSize(float bigTileHeight) { return std::min(64.f, std::max(14.f, roundedCoord(bigTileHeight * 0.06f))); }

// Gives a dash for an index outside the list, so callers can pass -1 for "none".
std::string inputNameOrDash(const AppState& app, int index) {
  if (index < 0 || index >= static_cast<int>(app.inputs.size())) return "\xe2\x80\x94";
  return app.inputs[static_cast<size_t>(index)].name;
}

// Returns -1 for anything that is not "input:" followed by the id of a present input, which the
// callers treat as a removed input.
int inputIndexOfSource(const AppState& app, const std::string& source) {
  if (source.size() <= 5 || source.rfind("input:", 0) != 0) return -1;
  const std::string id = source.substr(6);
  for (size_t i = 0; i < app.inputs.size(); ++i)
    if (app.inputs[i].id == id) return static_cast<int>(i);
  return -1;
}

std::string outputSourceLabel(const AppState& app, const std::string& source) {
  if (source == "program") return "Program";
  if (source == "preview") return "Preview";
  if (source == "multiview") return "Multiview";
  const int i = inputIndexOfSource(app, source);
  if (i < 0) return "Removed input";
  // People count inputs from 1, so index 2 reads "Input 3" followed by its name.
  return "Input " + std::to_string(i + 1) + " \xc2\xb7 " + app.inputs[static_cast<size_t>(i)].name;
}

void drawCentredNotice(ImDrawList* dl, ImVec2 min, ImVec2 max, const std::string& t) {
  const float s = noticeFontSize(max.y - min.y);
  // Measured with the same font and size as it is drawn with, or the text would sit off centre.
  // Text wider than the box sticks out evenly on both sides.
  const ImVec2 size = kit::units::measure(bigFont(), s, t);
  text(dl, ImVec2((min.x + max.x - size.x) / 2, (min.y + max.y - size.y) / 2), s, kit::colour(kWhite, 0.35f), t);
}

void drawOutputClock(ImDrawList* dl, ImVec2 pos, float width, float bigTileHeight, float xOffset, const AppState& app) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  const float s = clockFontSize(bigTileHeight);
  const float tw = kit::units::measure(bigFont(), s, clock).x;
  // The clock hangs on its right edge, so a change in the width of the digits moves only the left
  // side.
  const float r = pos.x + width - xOffset;
  // The box leaves 0.4 of the font size on either side of the text and is 1.5 font sizes high. At
  // size 32 it runs from 12.8 to 60.8 below the top, with the text starting at 20.8.
  dl->AddRectFilled(ImVec2(r - tw - 1.2f * s, pos.y + 0.4f * s), ImVec2(r - 0.4f * s, pos.y + 1.9f * s),
                    kit::colour(kBlack, 0.6f));
  text(dl, ImVec2(r - 0.8f * s - tw, pos.y + 0.65f * s), s, kit::colour(app.onAir ? kProgramRed : kWhite), clock);
}

// `index` matters only for the Input kind. The switch draws the picture and collects the label and
// tally, which are painted afterwards so that they lie on top.
void drawOutputTile(ImDrawList* dl, const AppState& app, const OutputPictures* pictures, ImVec2 min, ImVec2 max,
                    OutputTileKind kind, int index, bool labels) {
  const float h = max.y - min.y;
  dl->PushClipRect(min, max, true);
  dl->AddRectFilled(min, max, kit::colour(kBlack));
  std::string label;
  bool framed = false;
  uint32_t tally = 0;
  // An index out of range becomes the Removed kind before the switch, so the Input case can index
  // the list without another check.
  if (kind == OutputTileKind::Input && (index < 0 || index >= static_cast<int>(app.inputs.size())))
    kind = OutputTileKind::Removed;
  switch (kind) {
    case OutputTileKind::Program:
      monitor(dl, app, pictures, false, min, max);
      label = "PROGRAM \xc2\xb7 " + inputNameOrDash(app, app.programIndex);
      framed = true;
      tally = kProgramRed;
      break;
    case OutputTileKind::Preview:
      monitor(dl, app, pictures, true, min, max);
      label = "PREVIEW \xc2\xb7 " + previewName(app);
      framed = true;
      tally = kPreviewGreen;
      break;
    case OutputTileKind::Input: {
      const Input& in = app.inputs[static_cast<size_t>(index)];
      bool hasPicture = false;
      if (pictures && pictures->thumbnail && in.hasSource && !in.mediaMissing) {
        const monitor_pictures::SourcePicture p = pictures->thumbnail(monitor_pictures::pictureKey(in));
        if (p.texture) {
          // A draw callback stays in force for the commands after it, so the render state is reset
          // right after the image; otherwise the labels would be drawn with the picture's
          // blending.
          if (p.blend) dl->AddCallback(p.blend, nullptr);
          dl->AddImage(p.texture, min, max, p.uv0, p.uv1, IM_COL32_WHITE);
          if (p.blend) dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
          hasPicture = true;
        }
      }
      // The engine keeps no picture of a composite: it is painted from its members', as its card is.
      if (!hasPicture && pictures && pictures->thumbnail && in.hasSource && !in.mediaMissing && isComposite(in)) {
        const auto& thumbnail = pictures->thumbnail;
        // Adapts the thumbnail function to the form the layer painter expects. It captures by
        // reference, so it must not be kept beyond this call.
        const PictureLookup lookup = [&thumbnail](const std::string& key) {
          const monitor_pictures::SourcePicture p = thumbnail(key);
          return LayerPic{p.texture, p.uv0, p.uv1, p.width, p.height};
        };
        // Counts as a picture only when at least one layer was painted.
        hasPicture = drawLayerPictures(dl, app, pictures->layers, asLayers(in), min, max, lookup, 0) > 0;
      }
      label = std::to_string(index + 1) + "  " + in.name;
      // Program wins over Preview for an input that is on both. While a graphic is on Preview, no
      // input gets the green frame.
      if (onProgram(app, index)) {
        framed = true;
        tally = kProgramRed;
      } else if (index == app.previewIndex && app.previewGfx.empty()) {
        framed = true;
        tally = kPreviewGreen;
      }
      // An input without a source or with missing media says so. One that has a source but no
      // picture yet is shown as connecting, except a composite, which stays black.
      if (!in.hasSource || in.mediaMissing) drawCentredNotice(dl, min, max, "No signal");
      else if (!hasPicture && kindOf(in).composite == Composite::None)
        drawCentredNotice(dl, min, max, "Connecting\xe2\x80\xa6");
      break;
    }
    case OutputTileKind::Removed:
      drawCentredNotice(dl, min, max, "Input removed");
      label = "Input removed";
      break;
  }
  if (labels) {
    const LabelMetrics m = labelMetrics(h);
    dl->AddRectFilled(ImVec2(min.x, max.y - m.bar), max, kit::colour(kBlack, 0.66f));
    // The label is clipped to the bar less 0.7 font sizes at each end, so a long name is cut
    // instead of running under the frame.
    dl->PushClipRect(ImVec2(min.x + 0.7f * m.font, max.y - m.bar), ImVec2(max.x - 0.7f * m.font, max.y), true);
    const float th = kit::units::measure(bigFont(), m.font, label).y;
    text(dl, ImVec2(min.x + 0.7f * m.font, max.y - m.bar / 2 - th / 2), m.font, kit::colour(kWhite), label);
    dl->PopClipRect();
    // The stroke is centred on its path, so the path lies half a frame inside the tile; on the
    // edge itself the clip would cut away the outer half. Without labels there is no tally frame
    // either.
    if (framed)
      dl->AddRect(ImVec2(min.x + m.frame / 2, min.y + m.frame / 2), ImVec2(max.x - m.frame / 2, max.y - m.frame / 2),
                  kit::colour(tally), 0, 0, m.frame);
  }
  dl->PopClipRect();
}

void drawOutputPicture(ImDrawList* list, ImVec2 pos, ImVec2 size, const std::string& source, bool labels,
                       const AppState& app, const OutputPictures* pictures) {
  // The whole area is blacked first, so the margins beside or above a 16:9 picture are black.
  list->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), kit::colour(kBlack));
  // The multiview layout is computed from the size alone, so its rectangles start at zero and are
  // moved by `pos` here.
  const auto at = [pos](const platform::RectF& r) {
    return std::pair<ImVec2, ImVec2>{ImVec2(pos.x + r.x, pos.y + r.y), ImVec2(pos.x + r.x + r.width, pos.y + r.y + r.height)};
  };
  if (source == "multiview") {
    const platform::MultiviewLayout L =
        platform::multiviewLayout(size.x, size.y, static_cast<int>(app.inputs.size()));
    const auto [pvMin, pvMax] = at(L.leftBox);
    drawOutputTile(list, app, pictures, pvMin, pvMax, OutputTileKind::Preview, -1, true);
    const auto [pgMin, pgMax] = at(L.rightBox);
    drawOutputTile(list, app, pictures, pgMin, pgMax, OutputTileKind::Program, -1, true);
    // Tile k shows input k, so the tiles follow the order of the inputs. The multiview labels its
    // tiles even when `labels` is false.
    for (size_t k = 0; k < L.tiles.size(); ++k) {
      const auto [tMin, tMax] = at(L.tiles[k]);
      drawOutputTile(list, app, pictures, tMin, tMax, OutputTileKind::Input, static_cast<int>(k), true);
    }
    drawOutputClock(list, pos, size.x, L.boxHeight, L.boxInset, app);
  } else {
    // The fitted rectangle already includes `pos`, so it does not go through `at`.
    const platform::RectF r = platform::fit16x9(pos.x, pos.y, size.x, size.y);
    // Removed is the starting value, so a source that matches none of the forms below shows the
    // notice for a removed input.
    OutputTileKind kind = OutputTileKind::Removed;
    int index = -1;
    if (source == "program") kind = OutputTileKind::Program;
    else if (source == "preview") kind = OutputTileKind::Preview;
    else if ((index = inputIndexOfSource(app, source)) >= 0) kind = OutputTileKind::Input;
    drawOutputTile(list, app, pictures, ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height), kind, index, labels);
  }
}

}  // namespace tavonel::ui
