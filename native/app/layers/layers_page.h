#pragma once
// The Layers page ("layers"): the composer of one Layers input. The operator names it, adds inputs and
// graphics as layers, orders, hides, locks and mutes them, places them on a canvas of the output's shape,
// sets the selected layer's position, size, opacity and fit, and can put the composite on a GFX slot.
// Everything edited lives in the input's settings document ("name" and the "layers" records), changed
// in place; which input is edited is the application state's `pages.layersEditId`.
//
//   drawLayers (page, context)       one frame of the page
//   layersBaseName (name)            the name field's text for an input name ("Studio · Layers" -> "Studio")
//   layerSourceChoices (app, index)  the add list: other inputs of a kind that may be a layer (not
//                                    "break") and graphics that are no input's overlay, with their
//                                    "i:" / "g:" sources
//   newLayerRecord (choice, first)   the record a choice adds: full frame for a graphic or the first
//                                    layer, else a centred half
//   layersStage (area, outW, outH)   the canvas stage: the output's shape fitted 16 units in, centred
//   canvasPress / canvasDrag         what a press on the stage picks and how a drag changes a layer
//   moveLayer / removeLayer          list edits that keep the selection on the same layer
//
// Its widgets report their screen rectangles as tour targets ("stage", "name", "field:x" .. "field:h",
// "slot1" .. "slot10", "done", "discard", "guides").
//
// Edits that the session must save are reported as "setup" through the context's change callback.
// Interface thread only.
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct PageContext;

struct LayersPage {
  int selectedLayer = -1;
  std::string shownInputId;
  std::string nameDraft;
  bool guidesOn = true;
  int dragMode = 0;  // 0 none, 1 move, 2 top-left, 3 top-right, 4 bottom-left, 5 bottom-right
  ImVec2 grabOffset{0, 0};
};

struct SourceChoice {
  std::string label;
  std::string src;
};

struct StageRect {
  float x = 0, y = 0, w = 0, h = 0;
};

std::string layersBaseName(const std::string& name);
std::vector<SourceChoice> layerSourceChoices(const AppState& app, int editedIndex);
nlohmann::json newLayerRecord(const SourceChoice& choice, bool firstLayer);
StageRect layersStage(ImVec2 areaMin, float areaWidth, float areaHeight, int outputWidth, int outputHeight);

// A press at (mx, my) in stage fractions; `aspect` is the stage's height over its width. Sets the
// selection, the drag mode and the grab offset.
void canvasPress(LayersPage& page, nlohmann::json& layers, float mx, float my, float aspect);
// One frame of a held drag at (mx, my).
void canvasDrag(const LayersPage& page, nlohmann::json& layer, float mx, float my);

// The layer trades places with another, the selection staying on the same layers; false when nothing moved.
bool moveLayer(LayersPage& page, nlohmann::json& layers, int from, int to);
// The record removed, the selection following it; false when there was none.
bool removeLayer(LayersPage& page, nlohmann::json& layers, int at);

void drawLayers(LayersPage& page, PageContext& context);

}  // namespace tavonel::ui
