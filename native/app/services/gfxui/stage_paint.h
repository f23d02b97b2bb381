#pragma once
// The small conversions both stage painters (items and template parts) draw with, so the two paint a
// stage point, a colour and a picture the same way.

#include <algorithm>
#include <cstdint>

#include <imgui.h>

#include "app/models/graphics/document.h"

namespace tavonel::ui::stage_paint {

inline ImVec2 toScreen(const graphics::StageView& v, float x, float y) {
  const graphics::ScreenPoint p = graphics::stageToScreen(v, x, y);
  return ImVec2(p.x, p.y);
}

inline ImU32 rgba(const float c[4], float alphaScale = 1.0f) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], std::clamp(c[3] * alphaScale, 0.0f, 1.0f)));
}

inline ImTextureID textureId(uint64_t t) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t)); }

}  // namespace tavonel::ui::stage_paint
