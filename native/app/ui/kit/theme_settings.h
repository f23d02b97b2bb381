#pragma once
// The theme as the settings document chooses it: "theme" is "light" for the light theme (anything
// else is dark) and "accent" a colour text (missing or not a string: the default accent).
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui::kit {
struct ThemeSettings {
  bool light = false;
  uint32_t accent = 0x13a58b;
  bool operator==(const ThemeSettings&) const = default;
};
}  // namespace tavonel::ui::kit

namespace tavonel {
ui::kit::ThemeSettings readThemeSettings(const nlohmann::json& settings);
}  // namespace tavonel
