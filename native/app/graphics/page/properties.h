#pragma once
// The properties column of the graphics editor, right of the stage: the workspace header and its
// LAYERS list, then the PROPERTIES of the selected item (placement, the tab bar, Content, Parts, Data,
// Animation) or, with no item selected, the workspace's own settings.
//
//   drawPropertiesColumn (page, ctx, min, max)   the whole column, child region "##props"
//   editField (context, field)           one field of a kind's table; writes the item, marks the change
//   drawPropsTabs (sections, width)      the tab bar over the registrations of the last frame
//   statusPillText (onAir, isNew, dirty) "ON AIR", "NOT SAVED", "UNSAVED CHANGES" or ""
//   swapLayers / removeLayer             the list's one swap and one removal of a frame
//   placementFromText (item, which, text)   X (0), Y (1) or Scale % (2) typed; false when locked
//   weightText (part)                    a part's "weight" as text (a number read as its JSON text)
//   jsonStrIs / templateShowsTimeOfDay   the Content section's tests of an item and a template
//   finishPeek / dataValuesFor / stepDataRow / rowLabel / statusText   the Data tab's bookkeeping
//   duplicateItem / duplicateWorkspace / durationFromText / slotOwner   the Animation and Workspace tabs
//
// Interface thread only, except the peek threads, which touch only their own DataPeek::Pending.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/editor_page.h"
#include "app/graphics/page/properties_state.h"
#include "app/models/graphics/item_kinds.h"
#include "app/services/gfxdata/gfxdata.h"
#include "app/services/gfxui/gfxui.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

// A dropdown's choices built at drawing time; the texts live as long as the list (the options point
// into them, and a deque never moves what it holds).
struct Choices {
  std::deque<std::string> texts;
  std::vector<graphics::Option> options;
  void add(std::string value, std::string label) {
    texts.push_back(std::move(value));
    const std::string& v = texts.back();
    texts.push_back(std::move(label));
    options.push_back({v, texts.back()});
  }
};

struct FieldEditContext {
  nlohmann::json* item = nullptr;  // a member of the working copy's "layers", changed in place
  float width = 0;
  ImDrawList* list = nullptr;
  PictureContext pictures;
  AppState* app = nullptr;
  graphics::GraphicsEditorState* editor = nullptr;
  TextBoxFocus& textFocus;  // the column's text box being edited
};
void editField(FieldEditContext& context, const graphics::FieldSpec& field);
// Every change of the working copy: dirty, then the revision the renderer's editor view follows.
void markChanged(graphics::GraphicsEditorState& editor);

void drawPropertiesColumn(GraphicsPage& page, PageContext& ctx, ImVec2 min, ImVec2 max);
void drawPropsTabs(PropsSections& sections, float width);

std::string statusPillText(bool onAir, bool isNew, bool dirty);
// Swaps elements a and b of "layers"; the selection stays (it is by id).
void swapLayers(graphics::GraphicsEditorState& editor, size_t a, size_t b);
// Removes element `index` of "layers" with its notice and moves the selection to what slid into its
// place (or the new last element, or nothing).
void removeLayer(graphics::GraphicsEditorState& editor, AppState& app, size_t index);
bool placementFromText(nlohmann::json& item, int which, const std::string& text);
std::string weightText(const nlohmann::json& part);

bool jsonStrIs(const nlohmann::json& item, const char* key, std::string_view text);
bool templateShowsTimeOfDay(const nlohmann::json& definition);

// Takes a finished peek's result into the state; false while none is finished.
bool finishPeek(PeekState& state);
// Starts a peek (or posts the notice that there is nothing to read).
void startPeek(const gfxdata::Config& config, AppState& app, PeekState& state);
// The values the editor view shows for an item bound to its source: null unless enabled and read
// without error.
nlohmann::json dataValuesFor(const nlohmann::json& fields, const gfxdata::Config& config, const PeekState& state);
void stepDataRow(gfxdata::Config& config, const PeekState& state, int step);
std::string rowLabel(const gfxdata::Config& config, const PeekState& state);
std::string statusText(const PeekState& state, bool* isError);

// The item a duplicate makes (new id, " copy"), inserted after the original and selected.
void duplicateItem(graphics::GraphicsEditorState& editor, size_t index);
// The working copy as a new unsaved workspace: new ids, a unique name + " copy", no slot.
void duplicateWorkspace(graphics::GraphicsEditorState& editor, AppState& app);
int durationFromText(const std::string& text);
// Whether the workspace's Delete was pressed once less than 3 seconds ago (it then reads "Sure?").
bool deleteArmed(const GraphicsPage& page, const std::string& workspaceId, double now);
// The name of the other saved workspace holding the slot, or none.
std::optional<std::string> slotOwner(AppState& app, const std::string& workspaceId, int slot);

}  // namespace tavonel::ui

namespace tavonel::ui {

// The names the column's files draw with.
using graphics::GraphicsEditorState;
using graphics::Option;
using kit::tokens;
using kit::units::u;
using nlohmann::json;

namespace props {
// An empty line of `units` under the last control.
void gap(float units);
// A translated paragraph in `rgb`, wrapped at `width`, in `font` (null: Inter Regular 12).
void wrapped(const std::string& text, uint32_t rgb, float width, ImFont* font = nullptr);
// A captioned choice of the item's text `key`, showing `current`: a pick writes it and marks the change.
// A gap of 16 follows.
void choiceField(GraphicsEditorState& ed, json& item, const std::string& caption, const char* id, const char* key,
                 const std::vector<Option>& options, std::string current, float width);
}  // namespace props

// The sections below the tab bar, each in its own file; `item` is the selected item of the working
// copy and `width` the column's content width.
void drawContentSection(GraphicsPage& page, PageContext& ctx, nlohmann::json& item, float width);
void drawPartsSection(GraphicsPage& page, nlohmann::json& item, float width);
void drawDataSection(GraphicsPage& page, PageContext& ctx, nlohmann::json& item, float width);
void drawAnimationSection(GraphicsPage& page, nlohmann::json& item, float width);
void drawItemActions(GraphicsPage& page, PageContext& ctx, float width);
void drawWorkspaceSettings(GraphicsPage& page, PageContext& ctx, float width);
void drawNoWorkspace(GraphicsPage& page, PageContext& ctx, float width);
// A hint line under a control: small, faint, wrapped, 4 units below it.
void drawHint(const std::string& text);

}  // namespace tavonel::ui
