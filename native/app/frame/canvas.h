#pragma once
// The interface's picture kept between frames, so a frame in which only moving pictures changed (a
// monitor, the cards' thumbnails) draws those parts again instead of the whole window: on a software
// rasteriser a whole window a frame is most of the program's work.
//
//   changedAreas   the window areas (display coordinates, as ImGui's clip rectangles) where draw commands
//                  name a changed texture, merged into a few rectangles; `whole` when drawing everything
//                  is simpler (a draw callback, too many or too large areas)
//   DrawDiff       the areas where this frame's draw data differs from the last drawn one's, vertex by
//                  vertex (a list of another shape: the fewest triangles dropped and added), so a text
//                  or meter that changes by itself is drawn again alone, and two lists
//                  drawn in the other order (a window brought to the front) only where they meet; `whole`
//                  when a callback may draw anywhere or the display changed
//   addArea        adds an area, merging it with those it touches; more than a dozen are merged pairwise
//                  where that adds least, and areas covering most of the window mean the whole window
//   drawsNothing   tells the callbacks that only set the drawing state for the commands after them (the
//                  pictures' blending): a partial redraw keeps every callback in its place, so such a
//                  callback needs no area of its own
//   AreaClip       narrows every command of the draw data to the areas (a command crossing two areas is
//                  drawn once in each) and puts the commands back as they were when it goes; where an
//                  opaque picture (`opaque` names its texture: a monitor) covers most of an area, what
//                  lies under it is drawn only around it, and `uncovered` tells the parts of each area
//                  still to clear; such a picture held texel for pixel at whole pixels is copied
//                  into the target instead of drawn, the same pixels at a fraction of the work (the
//                  one covering an area is copied while the clip is made, into the bound target)
//   pixelAreas     the areas as the drawable's pixels (bottom-left origin), exactly the boxes the renderer
//                  scissors them to
//   Canvas         the offscreen picture: begin() binds it (made or resized as needed), finish() copies
//                  it (or only the given areas of it) to the window's back buffer; without framebuffer
//                  objects begin() fails and the frame draws the whole window straight into the back
//                  buffer as before
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/window/area_present.h"

namespace tavonel {

using DrawsNothing = std::function<bool(ImDrawCallback)>;

std::vector<ImVec4> changedAreas(const ImDrawData* data, const std::function<bool(ImTextureID)>& changed, bool& whole,
                                 const DrawsNothing& drawsNothing = nullptr);

class DrawDiff {
 public:
  std::vector<ImVec4> changed(const ImDrawData* data, bool& whole, const DrawsNothing& drawsNothing = nullptr) const;
  // Remembers the draw data as the window's picture now.
  void keep(const ImDrawData* data);
  void forget() { lists_.clear(); }

  // What is kept of a list's commands and of the list.
  struct Cmd {
    ImVec4 clip;
    ImTextureID texture;
    unsigned vtxOffset, idxOffset, elemCount;
    ImDrawCallback callback;
    void* callbackData;
    uint64_t state;  // the callbacks since the last reset of the drawing state, as a hash (0: none)
  };
  struct List {
    std::string owner;
    bool endsReset = true;  // the drawing state is back to the interface's own after its last command
    std::vector<ImDrawVert> vtx;
    std::vector<ImDrawIdx> idx;
    std::vector<Cmd> cmds;
  };

 private:
  std::vector<List> lists_;
  ImVec2 pos_, size_, scale_;
};

void addArea(std::vector<ImVec4>& areas, ImVec4 r);
// Whether drawing the areas alone is no cheaper than the whole window (they are merged to a dozen first).
bool coversMostOfWindow(std::vector<ImVec4>& areas, const ImDrawData* data);

std::vector<PixelArea> pixelAreas(const std::vector<ImVec4>& areas, const ImDrawData* data);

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

class Canvas {
 public:
  // Binds the canvas as the target at the window's drawable size; false when there is none. `fresh`
  // tells that its pixels are new (made, resized): the frame must draw everything.
  bool begin(int width, int height, bool& fresh);
  // Clears the areas of the bound canvas to the colour.
  static void clearAreas(const std::vector<PixelArea>& areas, const float rgba[4]);
  // Copies the canvas (or only `areas` of it) to the window's back buffer and makes that the target again.
  void finish(const std::vector<PixelArea>* areas = nullptr);
  // After a device loss: the names died with the old context.
  void forget();
  void release();

 private:
  unsigned fbo_ = 0, texture_ = 0;
  int width_ = 0, height_ = 0;
  bool failed_ = false;
};

}  // namespace tavonel
