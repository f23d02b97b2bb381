#pragma once
// The window's picture kept between frames in a picture of its own, where the back buffer does not keep
// it, so a frame may draw only what changed (draw_diff.h tells where, area_clip.h narrows the drawing).
//
//   Canvas   the offscreen picture: begin() binds it (made or resized as needed), finish() copies it (or
//            only the given areas of it) to the window's back buffer; without framebuffer objects begin()
//            fails and the frame draws the whole window straight into the back buffer as before
#include <vector>

#include "app/window/area_present.h"

namespace tavonel {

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
