#pragma once
// Where a frame's picture changed since the last one drawn, so a frame in which only moving pictures
// changed (a monitor, the cards' thumbnails) or a text or meter changed by itself draws those parts again
// instead of the whole window: on a software rasteriser a whole window a frame is most of the program's
// work.
//
//   changedAreas         the window areas (display coordinates, as ImGui's clip rectangles) where draw
//                        commands name a changed texture, merged into a few rectangles; `whole` when
//                        drawing everything is simpler (a draw callback, too many or too large areas)
//   DrawDiff             the areas where this frame's draw data differs from the last drawn one's, vertex
//                        by vertex (a list of another shape: the fewest triangles dropped and added), so a
//                        text or meter that changes by itself is drawn again alone, and two lists drawn in
//                        the other order (a window brought to the front) only where they meet; `whole`
//                        when a callback may draw anywhere or the display changed
//   addArea              adds an area, merging it with those it touches
//   coversMostOfWindow   more than a dozen areas are merged pairwise where that adds least, and areas
//                        covering most of the window mean the whole window
//   drawsNothing         tells the callbacks that only set the drawing state for the commands after them
//                        (the pictures' blending): a partial redraw keeps every callback in its place, so
//                        such a callback needs no area of its own
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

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

}  // namespace tavonel
