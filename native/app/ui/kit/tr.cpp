/*
 * Wraps translateDrawnText so that callers get the text itself back when it has no translation.
 */
#include "app/ui/kit/tr.h"

#include "app/ui/kit/translation.h"

namespace tavonel::ui {

std::string tr(std::string_view text) {
  std::string out;
  return translateDrawnText(text, &out) ? out : std::string(text);
}

}  // namespace tavonel::ui

namespace tavonel::ui::kit {

// "Save##2" gives "Save"; the view points into the label's own storage.
std::string_view visiblePart(std::string_view label) {
  size_t cut = label.find("##");
  return cut == std::string_view::npos ? label : label.substr(0, cut);
}

std::string shown(std::string_view label) { return tr(visiblePart(label)); }

}  // namespace tavonel::ui::kit
