#pragma once
// The one painter of every picture the program shows or sends out itself: a screen output's window,
// and the pictures an output takes as pixels. A picture is described by its source ("program",
// "preview", "multiview" or "input:" and an input id), a rectangle and whether label bars show; it is
// drawn with ImGui draw lists from the textures the interface already holds (the monitors' Program and
// Preview, the inputs' thumbnails, the renderer's pictures of web pages; a Layers or Mix input from the
// pictures of the inputs it shows). Main thread only, inside an
// ImGui frame.
#include <imgui.h>

#include <functional>
#include <string>

#include "app/services/monitor_pictures/monitor_pictures.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

class LayerPictures;

// The engine's pictures as the painter may use them; painting with none (no engine) gives black tiles
// with their texts.
struct OutputPictures {
  const monitor_pictures::MonitorPictures* monitors = nullptr;
  // An input's picture by its picture key: the engine's thumbnail, or the renderer's picture of a web
  // page (drawn with its own blend); an empty texture when there is none.
  std::function<monitor_pictures::SourcePicture(const std::string& key)> thumbnail;
  // The run's pictures that do not come from the engine (graphics a Layers input shows); may be null.
  const LayerPictures* layers = nullptr;
};

enum class OutputTileKind { Program, Preview, Input, Removed };

// Paints one picture into `drawList` over (pos, size). `pictures` null: the engine is not running.
void drawOutputPicture(ImDrawList* drawList, ImVec2 pos, ImVec2 size, const std::string& source, bool labels,
                       const AppState& app, const OutputPictures* pictures);
void drawOutputTile(ImDrawList* drawList, const AppState& app, const OutputPictures* pictures, ImVec2 min, ImVec2 max,
                    OutputTileKind kind, int index, bool labels);
// The multiview's clock at the top right of its Program box, red while Program streams.
void drawOutputClock(ImDrawList* drawList, ImVec2 pos, float width, float bigTileHeight, float xOffset,
                     const AppState& app);
void drawCentredNotice(ImDrawList* drawList, ImVec2 min, ImVec2 max, const std::string& text);

// "Program", "Preview", "Multiview", "Input 2 · Camera" or "Removed input".
std::string outputSourceLabel(const AppState& app, const std::string& source);
// The index of the input an "input:<id>" source names, else -1.
int inputIndexOfSource(const AppState& app, const std::string& source);
std::string inputNameOrDash(const AppState& app, int index);

// Sizes that follow a tile's height H: the label's font size and bar height, the tally frame's
// thickness, and a notice's font size; the clock's font size follows the multiview's box height.
struct LabelMetrics {
  float font = 0, bar = 0, frame = 0;
};
LabelMetrics labelMetrics(float tileHeight);
float noticeFontSize(float tileHeight);
float clockFontSize(float bigTileHeight);

}  // namespace tavonel::ui
