#pragma once
// The icon set: 86 vector icons (0..85) drawn from a handful of draw-list primitives, so they stay
// sharp at every interface scale and take any colour. Any other number draws nothing.
//
//   drawIcon (icon, centre, size, rgb, alpha)  into the current window's draw list; size in pixels
//   iconFromName (name)                         page descriptions' icon names; unknown names give 19
#include <cstdint>
#include <string_view>

#include <imgui.h>

namespace tavonel::ui::kit {

constexpr int kIconCount = 86;

void drawIcon(int icon, ImVec2 centre, float size, uint32_t rgb, float alpha = 1.0f);
int iconFromName(std::string_view name);

}  // namespace tavonel::ui::kit
