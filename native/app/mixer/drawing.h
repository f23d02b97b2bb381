#pragma once
// The names the mixer's drawing files use and the window's draw list they paint into. Only the
// mixer's own sources include it, each in its file's anonymous namespace.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui::mixer_drawing {

using json = nlohmann::json;
using kit::tokens;
namespace units = kit::units;
using kit::units::fontSize;
using kit::units::u;

inline ImDrawList* dl() { return ImGui::GetWindowDrawList(); }

}  // namespace tavonel::ui::mixer_drawing
