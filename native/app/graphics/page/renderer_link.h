#pragma once
// What the graphics editor page and the renderer bridge exchange each frame. The page never talks to
// the renderer: it leaves its working copy and stage wishes in the page state, the frame loop reads them
// through these hooks after the interface is drawn, and hands back the editor view's picture before the
// next one, with the stage background the view proposed and the boxes it measured.
//
//   editorRenderRequest (page, frame)      what the "editor" view must show: shown when the page ran in
//                                          this frame or the one before (else full screen ends), the
//                                          working copy by pointer, its key and revision, loop, speed
//                                          (0.25, 0.5, else 1) and the one-shot command, moved out
//   takeEditorDataRequests (page)          the queued live data for the view, moved out
//   setEditorPicture (page, picture)       the view's picture for this frame's drawing; none when stale
//   setEditorStage (page, name, why)       "program" 1 ... "green" 7; an unknown name keeps the number
//   readRendererGeometry (page, geometry)  item boxes (4 numbers) and "__parts" (7-element parts)
//   drawEditorPicture (page, list, min, max)   the picture over the stage; false when there is none
//   editorBoxes (page)                     the measured boxes by item id, or null when none
//
// Interface thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/services/gfxui/gfxui.h"
#include "app/services/renderer/renderer.h"

namespace tavonel::ui {

struct GraphicsPage;

struct BridgePicture {
  uint64_t texture = 0;  // 0: none
  int width = 0, height = 0;
  // Switches the interface's renderer to premultiplied-alpha blending for the picture; none: as is.
  ImDrawCallback blend = nullptr;
};

struct PartBox {
  std::string id, kind, label;
  float x = 0, y = 0, w = 0, h = 0;
  bool valid = false;
};

struct EditorDataRequest {
  std::string itemId;
  nlohmann::json vals;
};

// What a page's view is to show (its document borrowed until the page next runs).
using RenderViewRequest = renderer::EditorViewWish;

struct GraphicsBridgeState {
  BridgePicture editor;
  std::map<std::string, ItemBox> boxes;  // by item id, stage pixels
  std::map<std::string, std::vector<PartBox>> partBoxes;
  int editorStage = 2;
  std::string editorStageReason;
  bool showOtherOnAir = false;
  std::vector<EditorDataRequest> editorDataRequests;
};

RenderViewRequest editorRenderRequest(GraphicsPage& page, int frameCount);
std::vector<EditorDataRequest> takeEditorDataRequests(GraphicsPage& page);
void setEditorPicture(GraphicsPage& page, BridgePicture picture);
void setEditorStage(GraphicsPage& page, const std::string& name, const std::string& reason);
void readRendererGeometry(GraphicsPage& page, const nlohmann::json& geometry);

bool drawEditorPicture(GraphicsPage& page, ImDrawList* list, ImVec2 min, ImVec2 max);
const std::map<std::string, ItemBox>* editorBoxes(GraphicsPage& page);

}  // namespace tavonel::ui
