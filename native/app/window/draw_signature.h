#pragma once
// What a window's interface draws, as one number: two frames with the same signature put the same
// pixels on the screen (as long as the textures they name hold the same pixels), so the second need
// not be drawn or swapped. The main window and every window beside it ask it.
#include <cstdint>
#include <vector>

#include <imgui.h>

namespace tavonel {

// A hash of everything the renderer would read from the draw data; `onlyStill` tells whether every
// texture it names is one of `still`.
uint64_t pictureSignature(const ImDrawData* data, const std::vector<ImTextureID>& still, bool& onlyStill);

}  // namespace tavonel
