// The Content section: the item's name, then what its kind shows (field tables, Bible looks, template
// fields with the time format, picture-in-picture, logos and virtual-set boxes).
#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/properties.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using graphics::FieldSpec;

namespace {

using props::gap;

// Lists the switcher inputs for a combo. The first entry has an empty id and stands for no input.
// Labels are numbered from 1 by position, but the stored value is the input's id, so a choice does
// not depend on the order of the inputs.
Choices inputChoices(const AppState& app) {
  Choices c;
  c.add("", app.inputs.empty() ? "No inputs yet \xe2\x80\x94 add one in the switcher" : "\xe2\x80\x94 none \xe2\x80\x94");
  for (size_t i = 0; i < app.inputs.size(); ++i) c.add(app.inputs[i].id, std::to_string(i + 1) + ". " + app.inputs[i].name);
  return c;
}

// Draws the fields of a table that apply to the item. fieldOffered is asked just before each
// field, so an edit made earlier in the same pass can already show or hide the ones after it.
void walkTable(FieldEditContext& fc, const std::vector<FieldSpec>& table, const json& item) {
  for (const FieldSpec& f : table)
    if (graphics::fieldOffered(f, item)) editField(fc, f);
}

struct Candidate {
  std::string id, name;
};

// Tells whether a template can serve as a Bible look: its fields must include both the "verse" and
// the "reference" id, in any order. A definition without a field array does not qualify.
bool bibleTemplate(const json& def) {
  if (!def.is_object() || !def.contains("fields") || !def["fields"].is_array()) return false;
  bool verse = false, reference = false;
  for (const json& f : def["fields"]) {
    const std::string id = jsonStr(f, "id");
    verse |= id == "verse";
    reference |= id == "reference";
  }
  return verse && reference;
}

// The definition's own id comes first, and the library entry's id is the fallback. The entry must
// contain "def": reading a missing key from const json is undefined, so callers check for it
// beforehand.
std::string candidateId(const json& entry) {
  const json& def = entry["def"];
  const std::string id = jsonStr(def, "id");
  return id.empty() ? jsonStr(entry, "id") : id;
}

// Offers the two built-in looks and every suitable library template in one combo. Template choices
// carry a "tpl:" prefix, which keeps their ids apart from the plain "lower" and "full" values and
// tells the two cases apart when a choice comes back.
void bibleLook(graphics::GraphicsEditorState& ed, PageContext& ctx, json& item, float width) {
  const json& library = ctx.app.graphicsLibrary;
  // Until the library has arrived as an array, a load is requested and the list holds just the
  // built-in looks and the item's own template.
  if (!library.is_array() && ctx.request) ctx.request("action:gfxlib:load");
  std::vector<Candidate> candidates;
  if (library.is_array())
    for (const json& entry : library)
      if (entry.is_object() && entry.contains("def") && bibleTemplate(entry["def"])) {
        const std::string name = jsonStr(entry["def"], "name");
        candidates.push_back({candidateId(entry), name.empty() ? jsonStr(entry, "name") : name});
      }
  // A stable sort keeps templates with equal names in library order, so they do not trade places
  // between passes.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.name < b.name; });
  const bool hasTpl = item.contains("tpl") && item["tpl"].is_object();
  const std::string tplId = jsonStr(item, "tplId");
  // The item carries its own copy of its template. If the library does not list that one, it is
  // added last, so the combo can still show and keep the current choice.
  if (hasTpl && std::none_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.id == tplId; }))
    candidates.push_back({tplId, jsonStringOr(item["tpl"], "name", "Template")});
  Choices choices;
  choices.add("lower", "Built-in \xc2\xb7 Lower third");
  choices.add("full", "Built-in \xc2\xb7 Full page");
  for (const Candidate& c : candidates) choices.add("tpl:" + c.id, "Template \xc2\xb7 " + c.name);
  const std::string layout = jsonStr(item, "layout");
  // The template look needs both the layout value and an actual template on the item. Everything
  // else apart from "full", including a missing layout, shows as the lower third.
  std::string current = layout == "template" && hasTpl ? "tpl:" + tplId : layout == "full" ? "full" : "lower";
  fieldCaption("Look");
  if (valueCombo("##blook", choices.options, &current, width)) {
    // Going to a built-in look changes the layout alone. The template and its field values stay on
    // the item, so choosing the same template again brings them back.
    if (current.rfind("tpl:", 0) != 0) {
      item["layout"] = current;
    } else {
      const std::string id = current.substr(4);
      json def;
      if (library.is_array())
        for (const json& entry : library)
          if (entry.is_object() && entry.contains("def") && entry["def"].is_object() && candidateId(entry) == id)
            def = entry["def"];
      // Falls back to the item's own copy when the library does not hold the chosen template.
      if (def.is_null() && hasTpl && tplId == id) def = item["tpl"];
      if (def.is_object()) {
        if (!def.contains("id")) def["id"] = id;
        // Typed values belong to one template's fields, so they are cleared when a different
        // template is chosen and kept when the same one is picked again.
        if (tplId != id) item["fields"] = json::object();
        // Remembers the built-in look being left. Moving from one template to another skips this,
        // so the earlier built-in value is not overwritten with "template".
        if (layout != "template") item["builtLayout"] = layout.empty() ? std::string("lower") : layout;
        item["layout"] = "template";
        item["tpl"] = def;
        item["tplId"] = id;
      }
    }
    markChanged(ed);
  }
  gap(16);
}

// Draws one editor per template field, chosen by the field's type; an unknown type, or a select
// without an option array, gets a one-line text box. Values are handled as strings throughout,
// numbers included, and are written under the field's id in item["fields"].
void templateFields(graphics::GraphicsEditorState& ed, FieldEditContext& fc, json& item, bool bible, float width) {
  const std::map<std::string, std::string> values = graphics::templateFieldValues(item);
  // A copy, so that writing to the item inside the loop cannot disturb the array being walked.
  const json fields = item["tpl"]["fields"];
  for (const json& field : fields) {
    const std::string id = jsonStr(field, "id");
    const std::string type = jsonStringOr(field, "type", "text");
    // For a Bible item these three fields are left out of the form, while the template's remaining
    // fields can still be edited.
    if (bible && (id == "verse" || id == "reference" || id == "translation")) continue;
    ImGui::PushID(id.c_str());
    fieldCaption(jsonStringOr(field, "label", id));
    const auto found = values.find(id);
    std::string value = found == values.end() ? std::string() : found->second;
    bool changed = false;
    if (type == "color") {
      changed = colourField("##c", &value);
    } else if (type == "number") {
      changed = propTextField("##n", &value, width, false);
    } else if (type == "select" && field.contains("options") && field["options"].is_array()) {
      Choices choices;
      for (const json& o : field["options"]) {
        // An option is an array of value and label. A value that is not a string is turned into
        // text, so [2, "Two"] stores "2", and a missing label shows the value itself. Anything
        // else is skipped.
        if (!o.is_array() || o.empty()) continue;
        const std::string v = o[0].is_string() ? o[0].get<std::string>() : o[0].dump();
        choices.add(v, o.size() > 1 && o[1].is_string() ? o[1].get<std::string>() : v);
      }
      changed = valueCombo("##s", choices.options, &value, width);
    } else if (type == "multiline" || type == "textarea") {
      changed = textBox(fc.textFocus, "##t", &value, width, true, 3, 8);
    } else {
      changed = textBox(fc.textFocus, "##t", &value, width, false, 1, 8);
    }
    if (changed) {
      // The values may be missing or of another type on an item not edited before, and they must
      // be an object before a key can be set.
      if (!item["fields"].is_object()) item["fields"] = json::object();
      item["fields"][id] = value;
      markChanged(ed);
    }
    gap(16);
    ImGui::PopID();
  }
  // A Bible item with a template still gets the last field of the built-in Bible table. This
  // depends on that table's order: adding an entry at its end changes what appears here.
  if (bible)
    if (const auto* table = graphics::builtinFields("bible"); table && !table->empty()) editField(fc, table->back());
  // The time format is a setting of the item, not a field of the template, so its specification is
  // built here and passed through the same editor.
  if (templateShowsTimeOfDay(item["tpl"])) {
    FieldSpec hours;
    hours.key = "hours";
    hours.label = "Time format";
    hours.kind = "select";
    hours.options = graphics::clockFormatOptions;
    hours.min = 0;
    hours.max = 0;
    hours.step = 1;
    editField(fc, hours);
  }
}

// Picture-in-picture settings. Defaults are shown for missing keys, and each key is written only
// when its own control reports a change.
void pip(graphics::GraphicsEditorState& ed, AppState& app, json& item, float width) {
  Choices inputs = inputChoices(app);
  props::choiceField(ed, item, "Input", "##pin", "inputId", inputs.options, jsonStr(item, "inputId"), width);
  props::choiceField(ed, item, "Corner", "##pc", "corner", graphics::cornerOptions, jsonStringOr(item, "corner", "br"),
                     width);
  fieldCaption("Width (100% = full-frame overlay)");
  float size = static_cast<float>(graphics::gfxNum(item, "size", 30));
  if (sliderWithValue("##ps", &size, 10, 100, 1, "%", width)) {
    item["size"] = static_cast<int32_t>(size);
    markChanged(ed);
  }
  gap(8);
  bool border = graphics::gfxBool(item, "border", true);
  if (toggleRow("##pb", "Border", &border)) {
    item["border"] = border;
    markChanged(ed);
  }
  gap(16);
  // Uses the local value, so the colour field appears or goes in the same pass as the toggle.
  // Switching the border off leaves the stored colour in place.
  if (border) {
    fieldCaption("Border colour");
    std::string accent = jsonStringOr(item, "accent", "#ffffff");
    if (colourField("##pa", &accent)) {
      item["accent"] = accent;
      markChanged(ed);
    }
    gap(16);
  }
}

// Recognises names that look automatic: "Logo" alone, or "Logo " followed by digits only. "Logo
// 12" matches; "Logo A" and "Logo " with nothing after it do not.
bool defaultLogoName(const std::string& name) {
  if (name == "Logo") return true;
  if (name.size() <= 5 || name.compare(0, 5, "Logo ") != 0) return false;
  return std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Shows a thumbnail, the file name and a pick button on one row, followed by corner, width and
// opacity. Picking an image can also rename the item.
void logo(graphics::GraphicsEditorState& ed, PageContext& ctx, PictureCache& pictures, json& item, float width) {
  fieldCaption("Image or animated logo (PNG with transparency, or a Crestwork .tavo)");
  const ImVec2 P = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(P, ImVec2(P.x + u(64), P.y + u(40)), kit::colour(tokens.bg3));
  if (const ImagePicture* pic = itemPicture(pictureContext(ctx, &pictures), item); pic && pic->texture && pic->width > 0 && pic->height > 0) {
    // Scales the picture to fit the 64 by 40 box without distortion, using the smaller ratio. At
    // one pixel per unit, 1920 x 1080 gives 64 / 1920, so it is drawn 64 x 36 with 2 pixels free
    // above and below.
    const float s = std::min(u(64) / static_cast<float>(pic->width), u(40) / static_cast<float>(pic->height));
    const float w = static_cast<float>(pic->width) * s, h = static_cast<float>(pic->height) * s;
    const ImVec2 a(P.x + (u(64) - w) / 2, P.y + (u(40) - h) / 2);
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(pic->texture)), a, ImVec2(a.x + w, a.y + h));
  }
  const std::string image = jsonStr(item, "image");
  const std::string name = jsonStringOr(item, "imageName", image.empty() ? std::string("No image") : image);
  // The width is taken from the "Replace" caption even while the button says "Choose", so the row
  // does not shift once an image is set.
  const float B = textWidth(kit::fonts().interMedium13, tr("Replace\xe2\x80\xa6")) + 2 * u(12);
  ImFont* f = kit::units::font(kit::fonts().interRegular13);
  kit::textAt(f, ImVec2(P.x + u(72), P.y + (u(40) - f->FontSize) / 2), tokens.textDim,
              ellipsize(f, tr(name), width - u(72) - u(8) - B));
  ImGui::SetCursorScreenPos(ImVec2(P.x + width - B, P.y + u(4)));
  const bool pressed = iconTextButton("##pick", 21, image.empty() ? "Choose\xe2\x80\xa6" : "Replace\xe2\x80\xa6", 0, false, B, true, true);
  // Called on every pass with the press as an argument, not only after a press. The rename and the
  // change mark follow only when it returns true.
  if (pickImageInto(ctx.app, item, "image", "imageName", pressed, true)) {
    // Only a name that still looks automatic is replaced by the file's name; one the user typed is
    // kept.
    if (defaultLogoName(jsonStr(item, "name"))) {
      std::string base = jsonStr(item, "imageName");
      const size_t dot = base.rfind('.');
      // Drops the last extension only, so "brand.v2.png" becomes "brand.v2". A name whose only dot
      // comes first, such as ".png", stays whole instead of becoming empty.
      if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
      item["name"] = "";  // its own old name must not count as taken
      item["name"] = graphics::uniqueItemName(ed, base);
    }
    markChanged(ed);
  }
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + u(40)));
  ImGui::Dummy(ImVec2(width, 0));
  gap(16);
  props::choiceField(ed, item, "Corner", "##lc", "corner", graphics::cornerOptions, jsonStringOr(item, "corner", "tr"),
                     width);
  // Each row gives the value shown when the key is missing, then the slider's limits: width starts
  // at 10 within 2 to 40, opacity at 90 within 5 to 100.
  const struct {
    const char *caption, *id, *key;
    float fallback, lo, hi;
  } sliders[] = {{"Width", "##ls", "size", 10, 2, 40}, {"Opacity", "##lo", "opacity", 90, 5, 100}};
  for (const auto& s : sliders) {
    fieldCaption(s.caption);
    float v = static_cast<float>(graphics::gfxNum(item, s.key, s.fallback));
    if (sliderWithValue(s.id, &v, s.lo, s.hi, 1, "%", width)) {
      item[s.key] = static_cast<int32_t>(v);
      markChanged(ed);
    }
    gap(16);
  }
}

// Reads one string from an array on the item. A missing key, another type, a short array or a
// non-string element all give an empty string, so callers need no checks of their own.
std::string elementText(const json& item, const char* key, size_t i) {
  const auto it = item.find(key);
  if (it == item.end() || !it->is_array() || i >= it->size() || !(*it)[i].is_string()) return {};
  return (*it)[i].get<std::string>();
}

// Writes one element, creating the array if needed and filling the places before it with empty
// strings. Setting index 2 on an item without the key gives two empty strings and then the value,
// which keeps each position tied to its box.
void setElement(json& item, const char* key, size_t i, const std::string& value) {
  json& a = item[key];
  if (!a.is_array()) a = json::array();
  while (a.size() <= i) a.push_back("");
  a[i] = value;
}

// One feed choice per box of the virtual set, plus a name tag when labels are on. Changing to a
// layout with fewer boxes hides the later entries but does not remove them from the arrays.
void virtualSetBoxes(graphics::GraphicsEditorState& ed, AppState& app, json& item, float width) {
  const std::string layout = jsonStringOr(item, "layout", "single");
  // An unknown layout counts as a single box. The largest count is six, so the camera letters
  // below run from A to F, and box 3 reads camera C.
  const size_t boxes = layout == "double" ? 2 : layout == "triple" ? 3 : layout == "quad" ? 4 : layout == "six" ? 6 : 1;
  Choices inputs = inputChoices(app);
  const bool labels = graphics::gfxBool(item, "labels", false);
  for (size_t i = 0; i < boxes; ++i) {
    // Every box uses the same widget names, so the index is pushed to keep their ids apart.
    ImGui::PushID(static_cast<int>(i));
    const std::string n = std::to_string(i + 1);
    fieldCaption("Box " + n + " \xe2\x80\x94 feed (camera " + std::string(1, static_cast<char>('A' + i)) + ")");
    std::string source = elementText(item, "sources", i);
    if (valueCombo("##vin", inputs.options, &source, width)) {
      setElement(item, "sources", i, source);
      markChanged(ed);
    }
    gap(16);
    if (labels) {
      fieldCaption("Box " + n + " \xe2\x80\x94 name tag (blank = input name)");
      std::string tag = elementText(item, "names", i);
      if (propTextField("##vnm", &tag, width, false)) {
        setElement(item, "names", i, tag);
        markChanged(ed);
      }
      gap(16);
    }
    ImGui::PopID();
  }
}

}  // namespace

bool jsonStrIs(const json& item, const char* key, std::string_view text) { return jsonStr(item, key) == text; }

// Decides whether the time format choice makes sense for a template: one layer that shows the time
// of day is enough. A definition or layer of the wrong shape is passed over and does not count.
bool templateShowsTimeOfDay(const json& def) {
  if (!def.is_object() || !def.contains("layers") || !def["layers"].is_array()) return false;
  for (const json& layer : def["layers"]) {
    if (!layer.is_object()) continue;
    const json a = layer.contains("a") && layer["a"].is_object() ? layer["a"] : json::object();
    const std::string kind = jsonStr(layer, "kind");
    if (kind == "clock") {
      const std::string mode = jsonStringOr(a, "mode", "time");
      // A clock layer counts when it has no mode or when its mode begins with "time"; other modes
      // do not.
      if (!a.contains("mode") || mode.rfind("time", 0) == 0) return true;
    } else if (kind == "text" && jsonStr(a, "live") == "clock") {
      const std::string part = jsonStr(a, "part");
      // Live clock text counts when it shows the whole time (no part given), "h" or "ampm". Any
      // other part is ignored.
      if (part.empty() || part == "h" || part == "ampm") return true;
    }
  }
  return false;
}

// Draws the item's name, then hands over to the editor for its type. propsSection is called first
// because it registers the tab even when another one is shown; in that case nothing more is drawn.
void drawContentSection(GraphicsPage& page, PageContext& ctx, json& item, float width) {
  if (!propsSection(page.props.sections, "content", "Content")) return;
  graphics::GraphicsEditorState& ed = page.editor;
  fieldCaption("Item name");
  std::string name = jsonStr(item, "name");
  if (propTextField("##iname", &name, width, false)) {
    item["name"] = name;
    markChanged(ed);
  }
  gap(16);
  // The context points at this item and editor, so it must not be kept beyond this call.
  FieldEditContext fc{&item, width, ImGui::GetWindowDrawList(), pictureContext(ctx, &page.pictures), &ctx.app, &ed,
                      page.props.textFocus};
  const std::string type = jsonStr(item, "type");
  const bool hasTplFields = item.contains("tpl") && item["tpl"].is_object() && item["tpl"].contains("fields") &&
                            item["tpl"]["fields"].is_array();
  const bool bibleWithTemplate = type == "bible" && jsonStrIs(item, "layout", "template") && item.contains("tpl") &&
                                 item["tpl"].is_object();
  // The template flags were worked out before this call, so a look changed here decides which
  // fields appear only on the next pass. Built-in looks leave the template on the item, so the
  // field editor below still finds it in the meantime.
  if (type == "bible") bibleLook(ed, ctx, item, width);
  // Only an item with a usable field array goes this way. A Bible item without one falls through
  // to the built-in Bible table.
  if ((type == "template" || bibleWithTemplate) && hasTplFields) {
    templateFields(ed, fc, item, type == "bible", width);
    return;
  }
  if (type == "bible") {
    if (const auto* table = graphics::builtinFields("bible")) walkTable(fc, *table, item);
    return;
  }
  if (type == "pip") return pip(ed, ctx.app, item, width);
  if (type == "logo") return logo(ed, ctx, page.pictures, item, width);
  // Types without a special case are drawn from their built-in table. A type that has none gives
  // null and ends at the notice below.
  if (const auto* table = graphics::builtinFields(type)) {
    walkTable(fc, *table, item);
    if (type == "vset") virtualSetBoxes(ed, ctx.app, item, width);
    return;
  }
  props::wrapped("This item's own settings come with the graphics work (phase 5).", tokens.textFaint, width);
  gap(16);
}

}  // namespace tavonel::ui
