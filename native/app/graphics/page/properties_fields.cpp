/*
 * Draws the control for one field of an item and writes the edited value back into the item's JSON
 * under the field's key. editField picks the control by the field's kind and hands pictures to
 * imageField. Looking a member up by subscript creates it as null, so a guard removes such
 * leftovers when editField returns. Edits are reported through markChanged, which other sections
 * of the properties panel call as well.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/properties.h"
#include "app/services/gfxui/gfxui.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

std::string memberText(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// A select shows a number member by its compact JSON text, so a stored 2 finds the option "2".
std::string selectText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return {};
}

// A field only looked at must leave nothing behind: subscripting made the member null.
struct DropNullMember {
  json& item;
  const std::string& key;
  // Runs on each way out of editField, the early return for a check included. It holds references,
  // so it has to be declared after key there, to be destroyed before it.
  ~DropNullMember() {
    const auto it = item.find(key);
    if (it != item.end() && it->is_null()) item.erase(it);
  }
};

void imageField(FieldEditContext& c, const graphics::FieldSpec& field, json& item, const std::string& key) {
  const std::string current = memberText(item[key]);
  ImDrawList* dl = c.list ? c.list : ImGui::GetWindowDrawList();
  const ImVec2 P = ImGui::GetCursorScreenPos();
  const float W = c.width;
  dl->AddRectFilled(P, ImVec2(P.x + u(64), P.y + u(40)), kit::colour(tokens.bg3));
  if (!current.empty()) {
    // Item id and member key together, so two picture fields of one item get separate cache
    // entries.
    const std::string cacheKey = jsonStringOr(item, "id", "") + ":" + key;
    const ImagePicture* pic = imagePicture(c.pictures, cacheKey, current);
    if (pic && pic->texture && pic->width > 0 && pic->height > 0) {
      // The smaller of the two ratios fits the whole picture into the 64 by 40 box. For 1920 by
      // 1080 they are 0.037 and 0.033, so it is drawn 64 by 36 with 2 units free above and below.
      // Small pictures are enlarged by the same rule.
      const float s = std::min(u(40) / static_cast<float>(pic->height), u(64) / static_cast<float>(pic->width));
      const float w = static_cast<float>(pic->width) * s, h = static_cast<float>(pic->height) * s;
      const ImVec2 a(P.x + (u(64) - w) / 2, P.y + (u(40) - h) / 2);
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(pic->texture)), a, ImVec2(a.x + w, a.y + h));
    }
  }
  const std::string fallback = current.empty() ? "No image" : "image";
  const std::string name = field.nameKey ? jsonStringOr(item, field.nameKey, fallback) : fallback;
  // Measured on "Replace…" even while the button says "Choose…", so the layout stays put when a
  // picture is set.
  const float B = textWidth(kit::fonts().interMedium13, tr("Replace\xe2\x80\xa6")) + 2 * u(12);
  ImFont* f = kit::fonts().interRegular13 ? kit::fonts().interRegular13 : ImGui::GetFont();
  const std::string shown = ellipsize(f, tr(name), W - u(64) - u(16) - B);
  kit::textAt(f, ImVec2(P.x + u(64) + u(8), P.y + (u(40) - f->FontSize) / 2), tokens.textDim, shown);
  ImGui::SetCursorScreenPos(ImVec2(P.x + W - B, P.y + u(4)));
  const bool pressed =
      iconTextButton("##pick", 21, current.empty() ? "Choose\xe2\x80\xa6" : "Replace\xe2\x80\xa6", 0, false, B, true, false);
  // Called in each frame that draws the field, with the press passed as a flag. Moving it behind a
  // test of pressed would end the calls for the frames after the click.
  if (c.app && pickImageInto(*c.app, item, key, field.nameKey, pressed, false) && c.editor) markChanged(*c.editor);
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + u(40)));
  ImGui::Dummy(ImVec2(W, 0));
}

}  // namespace

// Does not compare values, so callers use it once they have made a change. The raised revision
// tells that the working copy differs from the one seen before.
void markChanged(graphics::GraphicsEditorState& editor) {
  editor.dirty = true;
  ++editor.revision;
}

void editField(FieldEditContext& c, const graphics::FieldSpec& field) {
  if (!c.item || !c.item->is_object()) return;
  json& item = *c.item;
  const std::string key = field.key;
  const std::string kind = field.kind ? field.kind : "";
  DropNullMember drop{item, key};
  ImGui::PushID(field.key);
  json& member = item[key];
  const auto changed = [&] {
    if (c.editor) markChanged(*c.editor);
  };
  if (kind == "check") {
    ImGui::Dummy(ImVec2(1, u(8)));
    bool v = member.is_boolean() && member.get<bool>();
    if (toggleRow("##ck", field.label, &v)) {
      item[key] = v;
      changed();
    }
    ImGui::Dummy(ImVec2(1, u(16)));
    // A check draws its own label and leaves early, so it has to pop the ID itself.
    ImGui::PopID();
    return;
  }
  fieldCaption(field.label);
  if (kind == "select") {
    std::string current = selectText(member);
    if (valueCombo("##sl", field.options, &current, c.width)) {
      item[key] = current;
      changed();
    }
  } else if (kind == "color") {
    std::string current = member.is_string() ? member.get<std::string>() : std::string("#14b8a6");
    if (colourField("##co", &current)) {
      item[key] = current;
      changed();
    }
  } else if (kind == "range") {
    float v = member.is_number() ? member.get<float>() : field.min;
    if (sliderWithValue("##rg", &v, field.min, field.max, field.step, field.unit, c.width)) {
      // Whole steps are stored as integers. Others are rounded to thousandths in double, which
      // clears float noise: 0.35f widens to 0.34999999…, becomes 350 after scaling and rounding,
      // and is stored as 0.35.
      if (field.step >= 1 && v == std::floor(v))
        item[key] = static_cast<int32_t>(v);
      else
        item[key] = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
      changed();
    }
  } else if (kind == "number") {
    std::string text;
    if (member.is_number()) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", member.get<double>());
      text = buf;
    }
    if (propTextField("##nm", &text, c.width, false)) {
      if (text.empty()) {
        // The guard erases this null on return, so emptying the box removes the member from the
        // item.
        item[key] = nullptr;
      } else {
        // Text that does not start with a number reads as 0 and is then held to the field's range
        // like other input: with a range of 5 to 20 it stores 5, and "250" stores 20.
        const double v = std::atof(text.c_str());
        item[key] = v > field.max ? static_cast<double>(field.max) : v < field.min ? static_cast<double>(field.min) : v;
      }
      changed();
    }
  } else if (kind == "image") {
    imageField(c, field, item, key);
  } else {
    // Also takes a missing or unknown kind, as a single-line text box.
    std::string text = memberText(member);
    const bool area = kind == "textarea";
    if (textBox(c.textFocus, "##tx", &text, c.width, area, area ? 3 : 1, 8)) {
      item[key] = text;
      changed();
    }
  }
  ImGui::Dummy(ImVec2(1, u(16)));
  ImGui::PopID();
}

}  // namespace tavonel::ui
