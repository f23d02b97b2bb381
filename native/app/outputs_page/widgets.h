#pragma once
// The widgets every section of the Outputs page draws with: a row's header line (switch, name, status
// pill, remove button), the status pill, a tick box, a captioned combo, the section's action button,
// the empty state, the note box, the options grid and wrapped text measured before it is drawn.
// Sizes are kit units times the kit scale; positions are screen pixels. Interface thread only.
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::outputs_page {

// The kit's names the page's files draw with.
using nlohmann::json;
using ui::kit::colour;
using ui::kit::tokens;
using ui::kit::units::font;
using ui::kit::units::textWidth;
using ui::kit::units::u;

// The page's fonts: the kit's, or the current one before the kit's are loaded.
ImFont* titleFont();
ImFont* headingFont();
ImFont* bodyFont();
ImFont* smallFont();
ImFont* captionFont();

// Calls the page's settings-changed callback with "settings".
void notifySettingsChanged(ui::PageContext& ctx);

// The texts of a row's switch: a screen's or a network output's.
enum class RowTexts { Screen, Network };
struct RowStatus {
  std::string state, text;
};
// The name field being typed in: its text survives the frames until Enter or leaving the field, while
// the row's name is read afresh from the record every frame.
struct NameEdit {
  std::string text;
  ImGuiID id = 0;
};
// The 32-unit header of a screen or NDI row at `origin`, `width` wide. Writes "enabled" and, for an
// editable name, "name" (empty: "Tavonel"), typed through `edit`; `removeClicked` is set by the remove
// button.
void outputRowHeader(ui::PageContext& ctx, NameEdit& edit, nlohmann::json& record, const std::string& name, bool editableName,
                     const char* removeHint, bool& removeClicked, ImVec2 origin, float width, RowTexts texts,
                     const RowStatus& status);

// Its width; drawn when `draw`.
float statusPill(ImVec2 position, const std::string& text, const std::string& state, bool draw = true);
bool optionCheckbox(const char* id, const char* label, bool& value, bool enabled, ImVec2 position);
bool captionedCombo(const char* id, const char* caption, const std::vector<std::string>& labels, int& index,
                    ImVec2 position, float width);
void captionText(ImVec2 position, const std::string& caption);
float actionButtonWidth(int icon, const std::string& text);
bool actionButton(const char* id, int icon, const std::string& text, ImVec2 position, bool primary);
// At the cursor, across `width`; advances the cursor.
void emptyState(const std::string& text, float width);
// At the cursor, `width` wide; advances the cursor past the box and 12 units.
void noteBox(const std::string& text, bool warning, float width);

int gridColumns(float width, int maximum);
struct Grid {
  ImVec2 origin;
  float width = 0;
  int columns = 1;
  float cellWidth() const;
  float rowHeight() const;
  ImVec2 cell(int k) const;
};
Grid makeGrid(ImVec2 origin, float width, int maximum);

// Wrapped at `width` with lines round(font size × lineFactor) apart; drawn at the cursor (which moves
// down) when `draw`. The height either way.
float wrappedText(ImFont* font, const std::string& text, uint32_t rgb, float width, float lineFactor, bool draw);

}  // namespace tavonel::outputs_page
