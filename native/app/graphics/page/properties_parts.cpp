// The Parts section: each measured part of a template item moved, scaled, turned, faded and restyled
// on its own, in the item's "parts" overrides.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/properties.h"
#include "app/services/gfxui/gfxui.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

// The entry with the empty value stands for no override: choiceMember erases the member when it is
// picked.
const std::vector<graphics::Option> kPartFonts = {
    {"", "As the template"}, {"sans", "Sans"}, {"serif", "Serif"}, {"mono", "Mono"}, {"condensed", "Condensed"}};
const std::vector<graphics::Option> kPartWeights = {{"", "As the template"}, {"400", "Regular"}, {"500", "Medium"},
                                                    {"600", "Semibold"},     {"700", "Bold"},    {"800", "Extra bold"},
                                                    {"900", "Black"}};

// What the operator reads for a part: the renderer's label, else its kind and place in the template.
std::string partLabel(const std::vector<PartBox>& parts, const PartBox& p) {
  if (!p.label.empty()) return tr(p.label);
  const std::string kind = p.kind == "text"    ? "Text"
                           : p.kind == "clock" ? "Clock"
                           : p.kind == "crawl" ? "Crawl"
                           : p.kind == "rect"  ? "Shape"
                           : p.kind == "image" ? "Picture"
                                               : "Part";
  // The place comes from pointer arithmetic, so p must be an element of parts itself and not a
  // copy. The third part, at index 2, reads "Text 3" if it is a text.
  return tr(kind) + " " + std::to_string(&p - parts.data() + 1);
}

bool textLike(const std::string& kind) { return kind == "text" || kind == "clock" || kind == "crawl"; }

// Looks up with find, so asking adds nothing to the item. An empty object counts as unchanged,
// because selecting a part creates one before anything has been edited.
bool changedPart(const json& item, const std::string& partId) {
  const auto parts = item.find("parts");
  if (parts == item.end() || !parts->is_object()) return false;
  const auto it = parts->find(partId);
  return it != parts->end() && it->is_object() && !it->empty();
}

// A drop-down over a text member: "" erases it.
void choiceMember(graphics::GraphicsEditorState& ed, json& o, const char* id, const char* key,
                  const std::vector<graphics::Option>& options, std::string current, float width) {
  if (!valueCombo(id, options, &current, width)) return;
  if (current.empty())
    o.erase(key);
  else
    o[key] = current;
  markChanged(ed);
}

}  // namespace

// Shows one of two views: the list of parts while none is selected, or the controls of the
// selected one. The selection is the canvas's own string, held by reference, so a pick here and a
// pick on the canvas are the same state.
void drawPartsSection(GraphicsPage& page, json& item, float width) {
  if (!propsSection(page.props.sections, "parts", "Parts")) return;
  graphics::GraphicsEditorState& ed = page.editor;
  std::string& partId = page.canvas.selectedPartId;
  // The boxes arrive through the bridge under the selected item's id. Until there are some,
  // neither a list nor a part can be shown.
  const auto measured = page.bridge.partBoxes.find(ed.selectedItemId);
  if (measured == page.bridge.partBoxes.end() || measured->second.empty()) {
    fieldCaption("Measuring the template\xe2\x80\xa6");
    ImGui::Dummy(ImVec2(1, u(12)));
    return;
  }
  const std::vector<PartBox>& parts = measured->second;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (partId.empty()) {
    props::wrapped("Pick a part to move, scale, turn or restyle it on its own (or double-click it on the canvas).",
                   tokens.textFaint, width, kit::fonts().interRegular11);
    ImGui::Dummy(ImVec2(1, u(6)));
    ImFont* rf = kit::units::font(kit::fonts().interRegular13);
    // Walks from the last part to the first. The test comes before the decrement, so the unsigned
    // index ends at 0 without wrapping: 3 parts give 2, 1, 0.
    for (size_t i = parts.size(); i-- > 0;) {
      const PartBox& p = parts[i];
      ImGui::PushID(p.id.c_str());
      const ImVec2 P = ImGui::GetCursorScreenPos();
      // The loop carries on after a click, so the list is drawn to its end and the part's controls
      // appear in the next frame.
      if (ImGui::InvisibleButton("##part", ImVec2(width, u(26)))) partId = p.id;
      if (ImGui::IsItemHovered()) dl->AddRectFilled(P, ImVec2(P.x + width, P.y + u(26)), kit::colour(tokens.raise));
      ImGui::PopID();
      const int icon = textLike(p.kind) ? 3 : p.kind == "image" ? 21 : 83;
      kit::drawIcon(icon, ImVec2(P.x + u(10), P.y + u(13)), u(12), tokens.textDim);
      const bool changed = changedPart(item, p.id);
      const std::string label = partLabel(parts, p) + (changed ? "  \xe2\x80\xa2 changed" : "");
      kit::textAt(rf, ImVec2(P.x + u(24), P.y + (u(26) - rf->FontSize) / 2), changed ? tokens.text : tokens.textDim,
                  ellipsize(rf, label, width - u(30)));
    }
    ImGui::Dummy(ImVec2(1, u(12)));
    return;
  }
  const auto part = std::find_if(parts.begin(), parts.end(), [&](const PartBox& p) { return p.id == partId; });
  // Has to come before the overrides are created, or an id that this template does not have would
  // leave an empty entry in the item.
  if (part == parts.end()) return;
  // The sliders and choices below need an object to write into. Creating it is not reported as a
  // change, since selecting a part is not an edit.
  if (!item["parts"].is_object()) item["parts"] = json::object();
  if (!item["parts"][partId].is_object()) item["parts"][partId] = json::object();
  const bool isText = textLike(part->kind);
  const ImVec2 P = ImGui::GetCursorScreenPos();
  ImFont* hf = kit::units::font(kit::fonts().interSemiBold13);
  kit::textAt(hf, P, tokens.text, ellipsize(hf, partLabel(parts, *part), width - u(150)));
  ImGui::SetCursorScreenPos(ImVec2(P.x + width - u(140), P.y - u(4)));
  // Both buttons are drawn and the cursor is put back first; their results are acted on
  // afterwards, when the header's layout is complete.
  const bool done = iconTextButton("##pdone", 28, "Done", 0, true, u(66), true, true);
  ImGui::SetCursorScreenPos(ImVec2(P.x + width - u(70), P.y - u(4)));
  const bool reset = iconTextButton("##preset", 81, "Reset", 0, true, u(70), true, true);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Put this part back as the template has it").c_str());
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + u(26) + u(4)));
  ImGui::Dummy(ImVec2(width, 0));
  if (reset) {
    item["parts"].erase(partId);
    markChanged(ed);
  }
  // partId refers to the canvas's selection, which Done clears on the next line. The copy lets the
  // remaining controls finish this frame with the right part.
  const std::string id = partId;
  if (done) partId.clear();
  // True after a reset. Going on would let the subscript below put the erased entry back as a
  // null, so the controls wait for the next frame, which makes a fresh object.
  if (!item["parts"].contains(id)) {
    ImGui::Dummy(ImVec2(1, u(12)));
    return;
  }
  json& o = item["parts"][id];
  // Keeps a pointer to the override, so it is taken after the reset step and the entry must not be
  // erased while the rows are drawn.
  SliderRowContext rows{&o, width, dl, &ed};
  sliderRow(rows, "Move across", "dx", 0, -1920, 1920, 1, " px");
  sliderRow(rows, "Move up / down", "dy", 0, -1080, 1080, 1, " px");
  sliderRow(rows, "Scale", "scale", 1, 0.1f, 4, 0.01f, "\xc3\x97");
  sliderRow(rows, "Rotation", "rot", 0, -180, 180, 1, "\xc2\xb0");
  sliderRow(rows, "Opacity", "opacity", 1, 0, 1, 0.01f, "");
  fieldCaption(isText ? "Text colour" : part->kind == "rect" ? "Fill colour" : "Colour");
  // An empty string stands for a part without a colour of its own; the member is written when the
  // field reports a change.
  std::string colour = o.contains("color") && o["color"].is_string() ? o["color"].get<std::string>() : std::string();
  if (colourField("##pcol", &colour)) {
    o["color"] = colour;
    markChanged(ed);
  }
  ImGui::Dummy(ImVec2(1, u(12)));
  // Size, font, weight and spacing are offered for the kinds that textLike accepts: text, clock
  // and crawl.
  if (isText) {
    sliderRow(rows, "Text size", "size", 40, 8, 300, 1, " px");
    fieldCaption("Font");
    choiceMember(ed, o, "##pfont", "font", kPartFonts,
                 o.contains("font") && o["font"].is_string() ? o["font"].get<std::string>() : std::string(), width);
    ImGui::Dummy(ImVec2(1, u(12)));
    fieldCaption("Weight");
    choiceMember(ed, o, "##pwt", "weight", kPartWeights, weightText(o), width);
    ImGui::Dummy(ImVec2(1, u(12)));
    sliderRow(rows, "Letter spacing", "letterSpacing", 0, -10, 40, 0.5f, " px");
  }
  ImGui::Dummy(ImVec2(1, u(12)));
}

}  // namespace tavonel::ui
