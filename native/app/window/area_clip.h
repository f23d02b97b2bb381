#pragma once
// Drawing a frame's draw data only inside some areas of the window (those draw_diff.h finds changed).
//
//   AreaClip             narrows every command of the draw data to the areas (a command crossing two areas
//                        is drawn once in each) and puts the commands back as they were when it goes; where
//                        an opaque picture (`opaque` names its texture: a monitor) covers most of an area,
//                        what lies under it is drawn only around it, and `uncovered` tells the parts of each
//                        area still to clear; such a picture held texel for pixel at whole pixels is copied
//                        into the target instead of drawn, the same pixels at a fraction of the work (the
//                        one covering an area is copied while the clip is made, into the bound target)
//   setsOpaqueShader     whether a callback is the clip's own that only sets the drawing state of the
//                        commands after it (the opaque pictures' shader)
//   copiedPicture        the copy a callback of the clip's own makes, inside its command's clip; null for
//                        any other callback
//   pixelAreas           the areas as the drawable's pixels (bottom-left origin), exactly the boxes the
//                        renderer scissors them to
#include <deque>
#include <functional>
#include <vector>

#include <imgui.h>

#include "app/window/area_present.h"

namespace tavonel {

class AreaClip {
 public:
  // An opaque picture held texel for pixel at whole pixels: copied into the target, not drawn.
  struct Copy {
    unsigned texture = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // its pixels in the target, top-left origin
    ImVec2 offset, scale;                 // of the draw data, to place the clip as the renderer does
    int targetHeight = 0;
  };
  AreaClip(ImDrawData* data, const std::vector<ImVec4>& areas,
           const std::function<bool(ImTextureID)>& opaque = nullptr);
  // The parts of the areas that nothing opaque covers (all of them without an opaque picture).
  const std::vector<ImVec4>& uncovered() const { return uncovered_; }
  ~AreaClip();
  AreaClip(const AreaClip&) = delete;
  AreaClip& operator=(const AreaClip&) = delete;

 private:
  ImDrawData* data_;
  std::vector<ImVector<ImDrawCmd>> saved_;
  std::vector<ImVec4> uncovered_;
  std::deque<Copy> copies_;  // the callbacks' data, in place until the clip goes
};

bool setsOpaqueShader(ImDrawCallback call);
const AreaClip::Copy* copiedPicture(ImDrawCallback call, void* data);

std::vector<PixelArea> pixelAreas(const std::vector<ImVec4>& areas, const ImDrawData* data);

}  // namespace tavonel
