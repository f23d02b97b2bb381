/*
 * Reads the theme choice from the settings JSON, checking each field on its own so that a wrong
 * type in one leaves the other in force.
 */
#include "app/ui/kit/theme_settings.h"

#include <nlohmann/json.hpp>

#include "app/shell/helpers.h"

namespace tavonel {

ui::kit::ThemeSettings readThemeSettings(const nlohmann::json& settings) {
  ui::kit::ThemeSettings t;
  if (!settings.is_object()) {
    t.accent = accentFromHex("#13a58b");
    return t;
  }
  auto theme = settings.find("theme");
  t.light = theme != settings.end() && theme->is_string() && theme->get_ref<const std::string&>() == "light";
  auto accent = settings.find("accent");
  // Only the type is checked here; a string of any form goes to accentFromHex.
  t.accent = accentFromHex(accent != settings.end() && accent->is_string()
                               ? std::string_view(accent->get_ref<const std::string&>())
                               : std::string_view("#13a58b"));
  return t;
}

}  // namespace tavonel
