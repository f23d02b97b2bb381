#pragma once
// What the switcher's monitors show, as the screen outputs show it too: the monitor pictures of this
// frame and a source's picture as textures of the interface's renderer, the largest 16:9 rectangle of a
// box, the picture key of an input, and Program or Preview drawn the way the PREVIEW monitor draws it.
//
//   MonitorPictures / SourcePicture   textures the frame hands the views (null: none)
//   fitCentred (pos, size, across, down)  the largest across:down rectangle centred in the box, on
//                                     whole pixels
//   fit16x9 (pos, size)               the 16:9 one, with its bottom edge
//   pictureKey (input)                the source id its picture is kept under (its active source first)
//   drawMonitorPicture (...)          Program, or Preview with the graphic on it, in a box
// Main thread only for the drawing.
#include <string>

#include <imgui.h>

namespace tavonel {
struct AppState;
struct Input;
}  // namespace tavonel

namespace tavonel::monitor_pictures {

// The monitor pictures of this frame, as textures of the interface's renderer (null: none, and the
// monitor shows its placeholder). The frame loop fills them from the engine's monitor textures.
struct MonitorPictures {
  ImTextureID preview = nullptr;
  ImTextureID program = nullptr;
  ImTextureID portrait = nullptr;  // the portrait (9:16) Program while the portrait monitor shows
  ImTextureID graphic = nullptr;  // the renderer's picture of the graphic on Preview (premultiplied)
  // Sets the premultiplied-alpha blend (one, one minus source alpha) on the interface's renderer for
  // the draw commands that follow; without it the graphic's picture is not drawn.
  ImDrawCallback premultipliedBlend = nullptr;
};

// A source's picture for the input cards and the outputs: a texture of the interface's renderer and its part.
struct SourcePicture {
  ImTextureID texture = nullptr;
  ImVec2 uv0{0, 0}, uv1{1, 1};
  int width = 0, height = 0;
  // The blend it is drawn with when it is not the interface's own (a renderer's premultiplied picture).
  ImDrawCallback blend = nullptr;
};

struct FitRect {
  ImVec2 min, max;
};
FitRect fitCentred(ImVec2 pos, ImVec2 size, float across, float down);
struct Fit16x9 {
  ImVec2 min, max;
  float bottom = 0;
};
Fit16x9 fit16x9(ImVec2 pos, ImVec2 size);

std::string pictureKey(const Input& input);

// Program, or with `preview` the Preview, in the largest 16:9 rectangle of the box; the graphic on
// Preview shows over Program the way the switcher's PREVIEW monitor shows it. `pictures` null: black.
void drawMonitorPicture(ImDrawList* drawList, const AppState& state, const MonitorPictures* pictures, bool preview,
                        ImVec2 pos, ImVec2 size);

}  // namespace tavonel::monitor_pictures
