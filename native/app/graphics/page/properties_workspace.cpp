// The Animation tab and the item's duplicate and remove buttons; with no item selected, the
// workspace's own settings (auto-hide, shortcut slot, duplicate, delete); with no workspace open, the
// column's introduction.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/properties.h"
#include "app/graphics/page/saving.h"
#include "app/graphics/page/workspaces_list.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using props::gap;
using props::wrapped;

// The line is only painted; it is the Dummy below that moves the layout down, by 12 units.
void separator(float width) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + width, p.y), kit::colour(tokens.line), 1.0f);
  ImGui::Dummy(ImVec2(width, u(12)));
}

// Position of the selected item within "layers", or -1 when nothing is selected or no item has
// that id. The working copy must be an open workspace. The lookup is not const, so a missing
// "layers" is added as null, which has size 0 and also ends in -1.
int selectedIndex(GraphicsEditorState& ed) {
  const json& layers = ed.workingCopy["layers"];
  for (size_t i = 0; i < layers.size(); ++i)
    if (!ed.selectedItemId.empty() && jsonStr(layers[i], "id") == ed.selectedItemId) return static_cast<int>(i);
  return -1;
}

// Lays the slots out as rows of seven buttons and writes a click into the working copy's "slot"
// alone. The graphic that holds the slot now is left as it is here; the exchange happens in
// saveWorkspaceToSwitcher.
void slotGrid(GraphicsPage& page, AppState& app, float width) {
  GraphicsEditorState& ed = page.editor;
  json& ws = ed.workingCopy;
  const int mine = workspaceSlot(ws);
  // Seven cells share what the six gaps of 2 units between them leave, hence the 12.
  const float cw = (width - u(12)) / 7, ch = u(30);
  const ImVec2 P = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f = kit::units::font(kit::fonts().interMedium12);
  for (int n = 1; n <= kGfxSlots; ++n) {
    // Slot 9 gives row 8 / 7 = 1 and column 8 % 7 = 1: the second cell of the second row.
    const int r = (n - 1) / 7, col = (n - 1) % 7;
    const ImVec2 a(P.x + static_cast<float>(col) * (cw + u(2)), P.y + static_cast<float>(r) * (ch + u(2)));
    // All the buttons carry the same "##slot" label, so the number on the ID stack is what tells
    // them apart.
    ImGui::PushID(n);
    ImGui::SetCursorScreenPos(a);
    const bool clicked = ImGui::InvisibleButton("##slot", ImVec2(cw, ch));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    // The workspace's own slot is not looked up, so a cell is either its own, another graphic's or
    // free.
    const std::optional<std::string> owner = n == mine ? std::nullopt : slotOwner(app, ed.editedWorkspaceId, n);
    const std::string label = std::to_string(n);
    uint32_t fill = tokens.bg2, ink = tokens.textDim;
    if (n == mine) {
      fill = tokens.primary;
      ink = 0xffffff;
    } else {
      fill = hovered ? tokens.panel2 : owner ? tokens.raise : tokens.bg2;
      ink = hovered || owner ? tokens.text : tokens.textDim;
    }
    dl->AddRectFilled(a, ImVec2(a.x + cw, a.y + ch), kit::colour(fill), u(3));
    kit::textAt(f, ImVec2(a.x + (cw - textWidth(f, label)) / 2, a.y + (ch - f->FontSize) / 2), ink, label);
    if (hovered) {
      const std::string tip = n == mine ? "Slot " + label + " \xe2\x80\x94 this workspace"
                              : owner   ? "Slot " + label + ": \"" + *owner + "\" \xe2\x80\x94 click to swap when saved"
                                        : "Slot " + label + ": free";
      ImGui::SetTooltip("%s", tip.c_str());
    }
    // A click on the slot already held changes nothing, so it does not mark the workspace as
    // changed.
    if (clicked && n != mine) {
      if (owner)
        postNotice(app.notices, Notice{"", 0, "Slot " + label + " belongs to \"" + *owner + "\" \xe2\x80\x94 they swap when you save",
                                       "", 4.0f, -1, ""});
      ws["slot"] = n;
      markChanged(ed);
    }
  }
  // The cells were placed at absolute positions, so the cursor is put below the grid by hand:
  // three rows, the two gaps between them and 8 units. The empty Dummy then makes the window count
  // that space.
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + 3 * ch + 2 * u(2) + u(8)));
  ImGui::Dummy(ImVec2(width, 0));
  // Read again, because a click in the loop above may have changed the slot in this very frame.
  const int now = workspaceSlot(ws);
  if (now > 0) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float bw = u(80);
    wrapped("Press slot " + std::to_string(now) + " in the switcher to show / hide.", tokens.textFaint, width - bw - u(8),
            kit::fonts().interRegular11);
    // The hint wraps to an unknown height and the button stands beside it. The end of the text is
    // kept so that the layout can go on below whichever of the two reaches further down.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + width - bw, at.y - u(6)));
    if (iconTextButton("##clrslot", 20, "Clear", 2, true, bw, true, true)) {
      // 0 reads as no slot. On saving it becomes null for a workspace that was saved before, while
      // a new one is given the first free slot, as the hint below says.
      ws["slot"] = 0;
      markChanged(ed);
    }
    ImGui::SetCursorScreenPos(ImVec2(at.x, std::max(after.y, at.y + u(22))));
    ImGui::Dummy(ImVec2(width, 0));
  } else {
    wrapped(ed.isNew ? "Gets the first free slot when saved." : "No slot \xe2\x80\x94 toggle it from its card in the switcher.",
            tokens.textFaint, width, kit::fonts().interRegular11);
  }
  gap(16);
}

}  // namespace

// Puts a copy with a new id directly after the original and selects it, so index 2 yields a copy
// at index 3. An index past the end, or "layers" that is no array, changes nothing.
void duplicateItem(GraphicsEditorState& ed, size_t index) {
  json& layers = ed.workingCopy["layers"];
  if (!layers.is_array() || index >= layers.size()) return;
  json copy = layers[index];
  copy["id"] = graphics::newGraphicId(ed);
  copy["name"] = jsonStr(layers[index], "name") + " copy";
  // The id is taken out before the copy is moved into the array, since the copy no longer holds it
  // afterwards.
  const std::string id = copy["id"].get<std::string>();
  layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(copy));
  ed.selectedItemId = id;
  markChanged(ed);
}

// Opens a copy of the working copy, unsaved edits included, in the editor. The session's list is
// not touched until the copy is saved.
void duplicateWorkspace(GraphicsEditorState& ed, AppState& app) {
  if (!ed.workingCopy.is_object()) return;
  json copy = ed.workingCopy;
  copy["id"] = graphics::newGraphicId(ed);
  copy["name"] = graphics::uniqueWorkspaceName(app.setup, jsonStr(ed.workingCopy, "name") + " copy");
  // Without this the copy would claim the original's slot when saved and push the original out of
  // it.
  copy["slot"] = 0;
  if (copy["layers"].is_array())
    for (json& item : copy["layers"])
      if (item.is_object()) item["id"] = graphics::newGraphicId(ed);
  const std::string name = copy["name"].get<std::string>();
  graphics::selectWorkspace(ed, copy, true);
  postNotice(app.notices, Notice{"", 0, "\"" + name + "\" is a new copy \xe2\x80\x94 press Save to add it to the switcher", "",
                                 5.0f, -1, ""});
}

// Takes the leading whole number and holds it to 0..3600: "12s" gives 12, "2.5" gives 2, "-5",
// "abc" and an empty text give 0, and "99999" gives 3600. A number too long for the type saturates
// first and is then clamped too.
int durationFromText(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, 0, 3600));
}

// A first press counts for under three seconds and for the workspace it was made on: armed at
// 10.0, a press at 12.9 deletes, one at 13.0 only arms again. An empty id is not armed.
bool deleteArmed(const GraphicsPage& page, const std::string& id, double now) {
  return !id.empty() && page.armedDeleteId == id && now - page.armedDeleteAt < 3.0;
}

// Name of another graphic in that slot, or nothing when it is free. The loop runs to the end, so
// with two holders the later one is named. Pass 1 to 21: 0 would match the graphics without a
// slot.
std::optional<std::string> slotOwner(AppState& app, const std::string& workspaceId, int slot) {
  std::optional<std::string> owner;
  for (const json& g : graphics::sessionGraphics(app.setup))
    if (g.is_object() && jsonStr(g, "id") != workspaceId && workspaceSlot(g) == slot) owner = jsonStr(g, "name");
  return owner;
}

void drawAnimationSection(GraphicsPage& page, json& item, float width) {
  if (!propsSection(page.props.sections, "anim", "Animation")) return;
  GraphicsEditorState& ed = page.editor;
  props::choiceField(ed, item, "In / out animation", "##anim", "anim", graphics::graphicAnimationOptions,
                     item.contains("anim") && item["anim"].is_string() ? item["anim"].get<std::string>() : "fade",
                     width);
  fieldCaption("Speed");
  float ms = static_cast<float>(graphics::gfxNum(item, "animMs", 450));
  if (sliderWithValue("##ams", &ms, 100, 2000, 50, " ms", width)) {
    // Written only when the slider moves, so an item without "animMs" shows the fallback and stays
    // unchanged. The clamp keeps the stored whole number within 100..2000.
    item["animMs"] = static_cast<int32_t>(std::clamp(ms, 100.0f, 2000.0f));
    markChanged(ed);
  }
  gap(16);
}

void drawItemActions(GraphicsPage& page, PageContext& ctx, float width) {
  GraphicsEditorState& ed = page.editor;
  const int index = selectedIndex(ed);
  if (index < 0) return;
  separator(width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool dup = iconTextButton("##dup", 66, "Duplicate item", 0, true, 0, true, true);
  // The width is worked out from the translated label plus padding and icon, so that the button
  // can be set flush with the right edge.
  const float rw = textWidth(kit::fonts().interMedium12, tr("Remove item")) + 2 * u(10) + u(22);
  ImGui::SetCursorScreenPos(ImVec2(at.x + width - rw, at.y));
  const bool remove = iconTextButton("##rmitem", 9, "Remove item", 3, true, rw, true, true);
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + u(28) + u(12)));
  ImGui::Dummy(ImVec2(width, 0));
  // The edits wait until both buttons are laid out, and at most one runs per frame, so the index
  // found above still fits the list.
  if (dup)
    duplicateItem(ed, static_cast<size_t>(index));
  else if (remove)
    removeLayer(ed, ctx.app, static_cast<size_t>(index));
}

void drawWorkspaceSettings(GraphicsPage& page, PageContext& ctx, float width) {
  GraphicsEditorState& ed = page.editor;
  json& ws = ed.workingCopy;
  AppState& app = ctx.app;
  if (ws["layers"].is_array() && ws["layers"].empty()) {
    wrapped("This workspace is empty. Click items in the Library to add them \xe2\x80\x94 add as many as you like. They go "
            "on air together when you play the workspace.",
            tokens.textDim, width);
    gap(16);
  }
  fieldCaption("Auto-hide after (seconds, 0 = stay on)");
  // The cast drops a fraction for display: 7.5 shows as "7". The stored value stays until the
  // field is edited.
  std::string duration = std::to_string(static_cast<long long>(graphics::gfxNum(ws, "duration", 0)));
  if (propTextField("##dur", &duration, width, false)) {
    ws["duration"] = durationFromText(duration);
    markChanged(ed);
  }
  gap(16);
  fieldCaption("Shortcut slot");
  slotGrid(page, app, width);
  separator(width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (iconTextButton("##wsdup", 66, "Duplicate", 0, true, 0, true, true)) duplicateWorkspace(ed, app);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Duplicate this workspace").c_str());
  // A new workspace is not in the session yet, so there is nothing to delete.
  if (!ed.isNew) {
    const double now = ImGui::GetTime();
    const bool armed = deleteArmed(page, ed.editedWorkspaceId, now);
    const std::string label = armed ? "Sure?" : "Delete";
    // The wider of the two labels sets the width, so the button does not move or resize under the
    // pointer between the first press and the confirming one.
    const float rw = std::max(textWidth(kit::fonts().interMedium12, tr("Delete")), textWidth(kit::fonts().interMedium12, tr("Sure?"))) +
                     2 * u(10) + u(22);
    ImGui::SetCursorScreenPos(ImVec2(at.x + width - rw, at.y));
    const bool pressed = iconTextButton("##wsdel", 9, label, 3, true, rw, true, true);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr(armed ? "Click again to delete this workspace" : "Delete this workspace").c_str());
    if (pressed) {
      if (armed) {
        // Reached only by a press while armed; any other press records the workspace and the time
        // below.
        deleteSavedWorkspace(page, ctx, ed.editedWorkspaceId);
      } else {
        page.armedDeleteId = ed.editedWorkspaceId;
        page.armedDeleteAt = now;
      }
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + u(28) + u(12)));
  ImGui::Dummy(ImVec2(width, 0));
}

void drawNoWorkspace(GraphicsPage& page, PageContext& ctx, float width) {
  wrapped("Graphics are built in workspaces", tokens.text, width, kit::fonts().interSemiBold16);
  gap(8);
  wrapped("A workspace holds as many items as you like (shapes, time, scrolling text, lower thirds, logos...) and they "
          "all go on air together.",
          tokens.textDim, width);
  gap(16);
  if (iconTextButton("##start", 1, "New workspace", 1, false, 0, true, true)) {
    graphics::newWorkspace(ctx.app.setup, page.editor);
    page.sideTab = 1;
  }
}

}  // namespace tavonel::ui
