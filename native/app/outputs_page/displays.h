#pragma once
// The desktop's displays as the Outputs page lists them, from SDL's video displays in their order:
// geometry (which one holds the given window) and the labelled choices. With a null window no display
// holds it. SDL lists the primary display first.
#include <vector>

#include "app/outputs_page/model.h"
#include "app/platform/outputs/screen_plans.h"

struct SDL_Window;

namespace tavonel::outputs_page {

std::vector<platform::DisplayInfo> listDisplays(SDL_Window* window);
std::vector<DisplayChoice> describeDisplays(SDL_Window* window);

}  // namespace tavonel::outputs_page
