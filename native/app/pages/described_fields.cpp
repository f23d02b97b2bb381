// Described pages: field lists and field rows, and the fields bound to settings.json.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <imgui.h>

#include "app/pages/bible_form.h"
#include "app/pages/described.h"
#include "app/session/app_state.h"
#include "app/shell/notice.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"
#include "app/window/pickers.h"
#include "app/shell/json_read.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

// As wide as the kit draws it: translated, at the font's own size.
float shownWidth(ImFont* f, const std::string& t) { return ::tavonel::ui::kit::units::measureShown(f, t).x; }

// The leading decimal number of a text: optional white space, sign and digits; 0 when there is none.
long long leadingNumber(const std::string& t) { return std::strtoll(t.c_str(), nullptr, 10); }

// Tells the host that the settings JSON was changed in place. The writes to ctx.settings below are
// followed by this call, and the callback may be unset, hence the test.
void report(PageContext& ctx) {
  if (ctx.settingsChanged) ctx.settingsChanged("settings");
}

// Guards the writes by key and by pointer: ctx.settings may be null, and a JSON value of another
// kind, such as an array or a string, would throw when indexed by name.
bool haveSettings(const PageContext& ctx) { return ctx.settings && ctx.settings->is_object(); }

// Stores a finished edit in one of two places: a field with a settings entry goes to the settings
// JSON and is reported, and any other goes to the page's draft under its id. drawTextField decides
// when an edit counts as finished.
void commitFieldText(HtmlPage& page, PageContext& ctx, const std::string& id, const SettingsField* entry,
                     const std::string& text) {
  if (entry && haveSettings(ctx)) {
    json& at = (*ctx.settings)[json::json_pointer(entry->pointer)];
    // The fallback's type decides the stored type, not the field's kind. With the fallback 7788,
    // the text "8080" is stored as the integer 8080 and "abc" as 0, while a field with a text
    // fallback keeps the text as it is.
    if (entry->fallback.is_number()) {
      at = static_cast<int64_t>(leadingNumber(text));
    } else {
      at = text;
    }
    // The bitrate is written again within its limits, over the raw number stored just above: 0 or
    // less becomes 6000, 50 becomes 100, 90000 becomes 80000, and 4500 stays. This has to come
    // before report, so that the host sees the limited value.
    if (id == "bitrate") {
      long long v = leadingNumber(text);
      v = v <= 0 ? 6000 : v < 100 ? 100 : v > 80000 ? 80000 : v;
      (*ctx.settings)["video"]["bitrate"] = static_cast<int64_t>(v);
    }
    report(ctx);
    return;
  }
  page.form[id] = text;
}

// Extensions are asked first, so one of them can take over a button, even one with an id handled
// below. An id that nobody handles does nothing.
void buttonAction(HtmlPage& page, PageContext& ctx, const std::string& id) {
  if (askExtensions(page, [&](const PageExtension& e) { return e.action && e.action(page, ctx, id); })) return;
  if (id == "runSystemCheck") {
    if (ctx.request) ctx.request("syscheck");
  } else if (id == "chooseFolder") {
    // This just asks for a folder under the given tag; record.folder is not written here.
    platform::requestFolder("settings:recfolder", "Choose where recordings are saved");
  } else if (id == "resetFolder") {
    if (!haveSettings(ctx)) return;
    json& rec = (*ctx.settings)["record"];
    // Indexing by name creates a missing "record" as null, and a stored value of another type
    // could not take a key. Either is replaced by an object before the folder is set.
    if (!rec.is_object()) rec = json::object();
    rec["folder"] = "";
    report(ctx);
  } else if (id == "toursReset") {
    if (!haveSettings(ctx)) return;
    (*ctx.settings)["tours"] = json::object();
    report(ctx);
    postNotice(ctx.app.notices, "", 1, "Each window shows its tour again the next time it opens.", "", 5);
  }
}

// Gives the natural width of a field, or -1 for one that shares the space left over, which
// drawField then works out. The sizes have to agree with what drawOne draws, since drawField
// places the next field from them.
float fieldWidth(const json& f) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const std::string kind = jsonStr(f, "kind"), id = jsonStr(f, "id");
  if (kind == "button") {
    // 24 units of padding around the translated text, and 22 more when the description names an
    // icon.
    return 24 * s + shownWidth(F.interMedium13, jsonStr(f, "text")) + (f.contains("icon") && f["icon"].is_string() ? 22 * s : 0);
  }
  if (kind == "switch") return 44 * s;
  // Port numbers get a narrow fixed box. The id must have at least one character before "Port", so
  // "wrPort" matches and "Port" alone does not.
  if (kind == "number" && id.size() >= 5 && id.compare(id.size() - 4, 4, "Port") == 0) return 86 * s;
  if (kind == "value") return id == "bibleThemes" ? 263 * s : shownWidth(F.interRegular13, jsonStr(f, "text"));
  if (kind == "seg") {
    // 4 units for the frame, then 24 of padding, the text and 2 of spacing for each option. Two
    // options with texts 30 and 50 wide give 4 + 56 + 76 = 136 at scale 1.
    float w = 4 * s;
    for (const json* o : listOf(member(f, "options"))) {
      w += 24 * s + shownWidth(F.interMedium13, o->get<std::string>()) + 2 * s;
    }
    return w;
  }
  // The same 32 unit step as in drawSwatches, so three colours take 96 units at scale 1.
  if (kind == "swatches") return 32 * s * static_cast<float>(f.contains("colors") ? listOf(f["colors"]).size() : 0);
  if (kind == "colour") return 40 * s;
  return -1;
}

// The option texts in order, where the position of a text is the index that select and seg fields
// keep in the draft. Each option must be a string, as get throws on another type.
std::vector<std::string> options(const json& f) {
  std::vector<std::string> out;
  for (const json* o : listOf(member(f, "options"))) out.push_back(o->get<std::string>());
  return out;
}

// A switch shows the stored setting it stands for, or the page's draft when it stands for none.
void drawSwitch(HtmlPage& page, PageContext& ctx, const json& f, const std::string& id, float x, float Y0) {
  const float s = kit::scale;
  const bool formHas = page.form.is_object() && page.form.contains(id);
  const SettingsField* entry = settingsFieldFor(id);
  bool on = false;
  if (entry) {
    // Read afresh on each draw, so a change made elsewhere in the settings shows at once. A stored
    // value that is not a boolean shows as off.
    const json v = readSetting(ctx.settings, *entry);
    on = v.is_boolean() && v.get<bool>();
  } else {
    on = formHas ? page.form[id].get<bool>() : f.value("on", false);
  }
  ImGui::SetCursorScreenPos(ImVec2(x, Y0 + 5 * s));
  if (kit::toggle("##sw", &on)) {
    if (entry && haveSettings(ctx)) {
      (*ctx.settings)[json::json_pointer(entry->pointer)] = on;
      report(ctx);
    } else {
      page.form[id] = on;
    }
  }
}

// A text, number or password field, written at once or, for a field applied on leaving, when it is left.
void drawTextField(HtmlPage& page, PageContext& ctx, const json& f, const std::string& id, const std::string& kind,
                   float x, float Y0, float w) {
  const float s = kit::scale;
  const bool formHas = page.form.is_object() && page.form.contains(id);
  const SettingsField* entry = settingsFieldFor(id);
  // The text is chosen in rising order of priority: the description's value, the page's draft, the
  // stored setting, and last the text being typed in a field applied on leaving.
  std::string text = formHas ? page.form[id].get<std::string>() : jsonStr(f, "value");
  if (entry) {
    const json v = readSetting(ctx.settings, *entry);
    if (v.is_string()) {
      text = v.get<std::string>();
    } else if (v.is_number()) {
      char buf[32];
      // A stored number becomes text without its fraction, so 7788.9 shows as "7788".
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.get<double>()));
      text = buf;
    }
  }
  const std::string unit = jsonStr(f, "unit");
  const std::string ph = jsonStr(f, "placeholder");
  // A field applied on leaving keeps what is typed as the page's draft until then.
  const bool onLeave = entry && entry->applyOnLeave;
  // Kept before the typed text replaces it, so that leaving the field can tell a real change from
  // none.
  const std::string stored = text;
  if (onLeave && page.editingField == id) text = page.editingText;
  bool edited = false;
  std::string typed = text;
  const bool eye = kind == "password" && entry && entry->revealable;
  // The reveal button takes 36 units from the right, 8 of them as a gap: a width of 252 leaves 216
  // for the text at scale 1. The text box never gets narrower than 40 units.
  const float fw = eye ? std::max(w - 36 * s, 40 * s) : w;
  if (kind == "number" && unit.empty()) {
    std::string copy = text;
    // Kept as typed: a bound field stores the integer the text starts with ("12a3" is 12).
    if (kit::textField("##txt", &copy, fw, ph.empty() ? nullptr : ph.c_str(), false)) {
      edited = true;
      typed = copy;
    }
  } else if (kind == "number") {
    // Limited before the cast, because a long run of digits does not fit an int: "9999999999"
    // becomes 2147483647 instead of an unrelated number.
    int value = static_cast<int>(std::clamp<long long>(leadingNumber(text), INT32_MIN, INT32_MAX));
    if (kit::numberField("##num", &value, 0, 1000000, unit.c_str(), fw)) {
      edited = true;
      typed = std::to_string(value);
    }
  } else {
    // Without a reveal button a password stays masked, whatever showSecrets says. The flag belongs
    // to the page, so it applies to each revealable field on it.
    const bool masked = kind == "password" && !(eye && page.showSecrets);
    edited = kit::textField("##txt", &typed, fw, ph.empty() ? nullptr : ph.c_str(), masked);
  }
  // Both questions are about the last item submitted, so they must be asked before the reveal
  // button adds an item of its own.
  const bool left = ImGui::IsItemDeactivatedAfterEdit(), active = ImGui::IsItemActive();
  if (eye) {
    ImGui::SetCursorScreenPos(ImVec2(x + fw + 8 * s, Y0 + 2 * s));
    if (kit::iconButton("##eye", 13, page.showSecrets, "Show / hide")) page.showSecrets = !page.showSecrets;
  }
  if (!onLeave) {
    if (edited) commitFieldText(page, ctx, id, entry, typed);
  } else {
    // The newest edit is taken into the draft before the test for leaving, so a change that
    // arrives in the same frame as the loss of focus is still stored. The page holds one such
    // draft at a time, marked by editingField.
    if (edited) {
      page.editingField = id;
      page.editingText = typed;
    }
    // Typing 8080 over 7788 changes just the draft while the field is active. On leaving, 8080
    // differs from the stored text and is committed once. The draft is dropped even when nothing
    // is written, or it would go on hiding the stored value.
    if (page.editingField == id && (left || !active)) {
      // Escape puts the stored text back, which then writes nothing.
      if (left && page.editingText != stored) commitFieldText(page, ctx, id, entry, page.editingText);
      page.editingField.clear();
    }
  }
}

// The accent swatches, the current accent ringed.
void drawSwatches(PageContext& ctx, const json& f, float x, float Y0, float w) {
  const float s = kit::scale;
  uint32_t accent = kit::kDefaultAccent;
  if (haveSettings(ctx)) {
    const std::string a = jsonStr(*ctx.settings, "accent");
    // Accepts the form "#RRGGBB" and reads the digits after the sign as hexadecimal: "#ff8000"
    // gives 0xff8000. A missing or differently shaped accent leaves the default one, which is then
    // the one ringed.
    if (a.size() == 7 && a[0] == '#') accent = static_cast<uint32_t>(std::strtoul(a.c_str() + 1, nullptr, 16));
  }
  std::vector<const json*> colors = listOf(member(f, "colors"));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t j = 0; j < colors.size(); ++j) {
    const std::string t = colors[j]->get<std::string>();
    const uint32_t c = t.size() > 6 && t[0] == '#' ? static_cast<uint32_t>(std::strtoul(t.c_str() + 1, nullptr, 16))
                                                   : kit::kDefaultAccent;
    const ImVec2 corner(x + 32 * s * j, Y0 + 3 * s);
    // The buttons share one label, so the position is pushed to give each its own ImGui id.
    ImGui::PushID(static_cast<int>(j));
    ImGui::SetCursorScreenPos(corner);
    if (ImGui::InvisibleButton("##sw", ImVec2(26 * s, 26 * s)) && haveSettings(ctx)) {
      (*ctx.settings)["accent"] = t;
      report(ctx);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", t.c_str());
    ImGui::PopID();
    const ImVec2 far(corner.x + 26 * s, corner.y + 26 * s);
    dl->AddRectFilled(corner, far, kit::colour(c));
    if (c == accent) {
      // The outer ring lies 4 units outside the 26 unit square on every side, hence 30 from its
      // corner. It takes the swatch's own colour, and the inner one takes the text colour.
      dl->AddRect(ImVec2(corner.x - 4 * s, corner.y - 4 * s), ImVec2(corner.x + 30 * s, corner.y + 30 * s),
                  kit::colour(c), 0, 0, 2 * s);
      dl->AddRect(corner, far, kit::colour(kit::tokens.text), 0, 0, 2 * s);
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(x, Y0));
  // Ends with an item covering the whole field, because drawField reads the height from the last
  // item. Without it, the last swatch alone would count.
  ImGui::Dummy(ImVec2(w, 32 * s));
}

// A colour well that opens a picker and keeps the picked colour as the page's draft.
void drawColour(HtmlPage& page, const json& f, const std::string& id, float x, float Y0, float w) {
  const float s = kit::scale;
  const bool formHas = page.form.is_object() && page.form.contains(id);
  std::string t = formHas && page.form[id].is_string() ? page.form[id].get<std::string>() : jsonStr(f, "value");
  // Text that is not seven characters starting with "#" shows as black. The check also ensures
  // that there are characters after the sign to parse.
  if (t.size() != 7 || t[0] != '#') t = "#000000";
  const uint32_t c = static_cast<uint32_t>(std::strtoul(t.c_str() + 1, nullptr, 16));
  ImGui::SetCursorScreenPos(ImVec2(x, Y0 + 2 * s));
  std::string picked;
  if (kit::colourWell("##colourpop", c, t, picked)) page.form[id] = picked;
  ImGui::SetCursorScreenPos(ImVec2(x, Y0));
  ImGui::Dummy(ImVec2(w, 32 * s));
}

// x and w belong to this field, while X0 and lineW describe the whole row and serve to wrap long
// values. When an extension's field handler takes the field, nothing built in is drawn.
void drawOne(HtmlPage& page, PageContext& ctx, const json& f, const std::string& id, float x, float Y0, float w,
             float lineW, float X0) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const std::string kind = jsonStr(f, "kind");
  const bool formHas = page.form.is_object() && page.form.contains(id);
  ImGui::SetCursorScreenPos(ImVec2(x, Y0));
  if (askExtensions(page, [&](const PageExtension& e) { return e.field && e.field(page, ctx, f, w); })) return;
  // On the settings page an extension may bind these kinds to real settings. If none does, the
  // field falls through to the branches below and keeps its choice in the page's draft.
  if ((kind == "select" || kind == "seg" || kind == "colour") && page.id == "settings" && haveSettings(ctx) &&
      askExtensions(page, [&](const PageExtension& e) {
        return e.settingField && e.settingField(page, ctx, id, f, w);
      })) {
    // drawn by the program side
  } else if (kind == "select") {
    int index = formHas ? page.form[id].get<int>() : f.value("value", 0);
    if (kit::combo("##sel", options(f), &index, w)) page.form[id] = index;
  } else if (kind == "switch") {
    drawSwitch(page, ctx, f, id, x, Y0);
  } else if (kind == "number" || kind == "text" || kind == "password") {
    drawTextField(page, ctx, f, id, kind, x, Y0, w);
  } else if (kind == "button") {
    const std::string st = jsonStr(f, "style");
    const kit::ButtonStyle style = st == "primary"        ? kit::Primary
                                   : st == "ghost"        ? kit::Ghost
                                   : st == "danger"       ? kit::Danger
                                   : st == "danger-solid" ? kit::DangerSolid
                                                          : kit::Secondary;
    if (kit::button((jsonStr(f, "text") + "##btn").c_str(), style, kit::DefaultSize, false, w)) {
      buttonAction(page, ctx, id);
    }
  } else if (kind == "value" && id == "bibleThemes") {
    drawBibleThemeSwatches(page, w);
  } else if (kind == "value") {
    const float p = kit::fontPx(F.interRegular13);
    // Centres the text in the 32 unit row, so that it lines up with controls beside it.
    ImGui::SetCursorScreenPos(ImVec2(x, Y0 + (32 * s - p) / 2));
    ImGui::PushFont(F.interRegular13);
    ImGui::PushStyleColor(ImGuiCol_Text, kit::colourVec(kit::tokens.textDim));
    const bool wrap = w > lineW;
    // ImGui takes the wrap position relative to the window, so the window's screen position is
    // subtracted from the row's right edge.
    if (wrap) ImGui::PushTextWrapPos(X0 + lineW - ImGui::GetWindowPos().x);
    ImGui::TextUnformatted(tr(jsonStr(f, "text")).c_str());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
  } else if (kind == "seg") {
    int index = formHas ? page.form[id].get<int>() : f.value("on", 0);
    if (kit::segmented("##seg", options(f), &index)) page.form[id] = index;
  } else if (kind == "swatches") {
    drawSwatches(ctx, f, x, Y0, w);
  } else if (kind == "colour") {
    drawColour(page, f, id, x, Y0, w);
  }
}

}  // namespace

// Links a field id to its place in settings.json and to the value used when nothing is stored. The
// table is built once and lives as long as the program, so the returned pointer stays valid. Null
// means that the field is not bound and lives in the page's draft.
const SettingsField* settingsFieldFor(const std::string& fieldId) {
  static const std::vector<SettingsField> table = {
      {"rememberKeys", "/rememberKeys", false},     {"midiEnabled", "/midi/enabled", true},
      {"wrEnabled", "/webRemote/enabled", false},   {"wrPin", "/webRemote/pin", "", true, true},
      {"wrPort", "/webRemote/port", 7788, true},    {"tslEnabled", "/tsl/enabled", false},
      {"checkUpdates", "/license/checkUpdates", true}, {"twitchChannel", "/twitch/channel", ""},
      {"bitrate", "/video/bitrate", 6000},          {"recordFolder", "/record/folder", ""},
  };
  for (const SettingsField& e : table) {
    if (fieldId == e.id) return &e;
  }
  return nullptr;
}

// Returns a copy of the stored value, or the fallback when the settings are absent, the path is
// missing or the value is null. Testing contains first matters, as at throws on a missing path.
json readSetting(const json* settings, const SettingsField& entry) {
  if (settings) {
    const json::json_pointer ptr(entry.pointer);
    if (settings->contains(ptr) && !settings->at(ptr).is_null()) return settings->at(ptr);
  }
  return entry.fallback;
}

// Lays a list of fields on one line in two passes, first measuring all of them and then drawing.
// Groups are opened into the same line, and a hidden group drops its items with it.
void drawField(HtmlPage& page, PageContext& ctx, const json& fields, float width, bool alignRight) {
  const float s = kit::scale;
  std::vector<const json*> flat;
  for (const json* f : listOf(fields)) {
    if (f->is_object() && f->value("hidden", false)) continue;
    if (jsonStr(*f, "kind") == "group") {
      for (const json* g : listOf(member((*f), "items"))) flat.push_back(g);
    } else {
      flat.push_back(f);
    }
  }
  std::vector<float> widths;
  int k = 0;
  float S = 0;
  for (const json* f : flat) {
    const float w = fieldWidth(*f);
    widths.push_back(w);
    if (w < 0) ++k; else S += w;
  }
  const float gap = 8 * s;
  // What remains after the gaps and the fixed widths. With a width of 300, a button of 80 and one
  // flexible field, it is 300 - 8 - 80 = 212. An empty list counts as no gaps.
  const float free = width - gap * static_cast<float>(std::max<int>(static_cast<int>(flat.size()), 1) - 1) - S;
  for (float& w : widths) {
    // Flexible fields share the rest equally but get at least 80 units, so a crowded line can run
    // past the given width. A negative width implies that k is at least 1, so the division is
    // sound.
    if (w < 0) w = std::max(free / static_cast<float>(k), 80 * s);
  }
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Aligning to the right matters just when no field is flexible, since a flexible one already
  // uses up the space. Fixed widths of 80 and 60 in 300 start 152 units in.
  float x = start.x + (alignRight && k == 0 ? std::max(free, 0.0f) : 0);
  float B = start.y;
  for (size_t i = 0; i < flat.size(); ++i) {
    std::string id = jsonStr(*flat[i], "id");
    // A field without an id gets one from its position in the opened list, so the third is "c2".
    // This is also the key of its draft.
    if (id.empty()) id = "c" + std::to_string(i);
    // The widgets use constant labels such as "##txt", and the pushed position keeps two fields of
    // one kind apart.
    ImGui::PushID(static_cast<int>(i));
    drawOne(page, ctx, *flat[i], id, x, start.y, widths[i], width, start.x);
    B = std::max(B, ImGui::GetItemRectMax().y);
    x += widths[i] + gap;
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(ImVec2(start.x, B));
  // An item without height at the lowest bottom reached, so that the caller can read the line's
  // end from GetItemRectMax, as drawFieldRow does.
  ImGui::Dummy(ImVec2(width, 0));
}

// Draws a label with its help and then its controls, either side by side or, for a wide row, below
// each other. A line separates it from the row above; the caller's firstRow flag suppresses that
// line once and is cleared here. With a null flag the line is drawn.
void drawFieldRow(HtmlPage& page, PageContext& ctx, const json& row, bool* firstRow) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const float m = ImGui::GetContentRegionAvail().x;
  const ImVec2 p1 = ImGui::GetCursorScreenPos();
  if (!(firstRow && *firstRow)) {
    ImGui::GetWindowDrawList()->AddLine(p1, ImVec2(p1.x + m, p1.y), kit::colour(kit::tokens.line));
  }
  if (firstRow) *firstRow = false;
  const bool wide = row.value("wide", false);
  // The controls take 42% of the width, kept between 220 and 300 units, and the label gets the
  // rest less a gap of 24. At 600 that is 252 and 324; at 1000 the controls stop at 300 and the
  // label has 676.
  const float CW = wide ? m : std::clamp(0.42f * m, 220 * s, 300 * s);
  const float LW = wide ? m : m - CW - 24 * s;
  ImGui::Dummy(ImVec2(0, 12 * s));
  const ImVec2 p2 = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  std::string label = jsonStr(row, "label");
  if (jsonStr(row, "labelId") == "srtHostLabel") {
    // A page without a draft for srtMode counts as a listener, like choice 0. Testing contains
    // first also avoids adding an empty entry by the lookup.
    const bool listener = !page.form.contains("srtMode") || page.form["srtMode"] == 0;
    label = listener ? "Bind address and port" : "Remote host and port";
  }
  // Label lines wrapped to the label column.
  {
    const std::string t = tr(label);
    ImGui::PushFont(F.interMedium13);
    ImGui::PushStyleColor(ImGuiCol_Text, kit::colourVec(kit::tokens.text));
    ImGui::PushTextWrapPos(p2.x - ImGui::GetWindowPos().x + LW);
    ImGui::TextUnformatted(t.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  if (row.contains("help") && !row["help"].is_null() && !row["help"].empty()) {
    ImGui::Dummy(ImVec2(0, 3 * s));
    // A copy, because the status is added to it on each draw and must not pile up in the page's
    // description.
    json help = row["help"];
    // The exclusive output's row says why it is silent while it could not start.
    const json& controls = member(row, "controls");
    if (help.is_array() && controls.is_array() && !controls.empty() && jsonStr(controls[0], "id") == "exclusiveOut" &&
        !ctx.app.exclusiveOutStatus.empty())
      help.push_back({{"t", " Not playing: " + ctx.app.exclusiveOutStatus}, {"b", true}});
    drawRuns(help, F.interRegular12, F.interSemiBold12, kit::tokens.textFaint, LW, true, 1.45f);
  }
  // Help that the program writes while the page is open: the MIDI controllers' status, the update's,
  // and the texts that follow a form's choices.
  const std::string live = fieldHelpText(page, jsonStr(row, "helpId"));
  if (!live.empty()) {
    ImGui::Dummy(ImVec2(0, 3 * s));
    drawRuns(json::array({{{"t", live}}}), F.interRegular12, F.interSemiBold12, kit::tokens.textFaint, LW, true, 1.45f);
  }
  // Closing the group makes label and help one item, whose bottom edge is the height of the left
  // column.
  ImGui::EndGroup();
  const float B = ImGui::GetItemRectMax().y;
  float bottom = B;
  if (row.contains("controls") && !row["controls"].is_null() && !row["controls"].empty()) {
    if (!wide) {
      // Centres a 32 unit control against the left column: a column 60 high moves it down by 14. A
      // column lower than the control leaves it at the top instead of lifting it over the line.
      ImGui::SetCursorScreenPos(ImVec2(p2.x + LW + 24 * s, p2.y + std::max((B - p2.y - 32 * s) / 2, 0.0f)));
      drawField(page, ctx, row["controls"], CW, true);
    } else {
      ImGui::SetCursorScreenPos(ImVec2(p2.x, B + 8 * s));
      drawField(page, ctx, row["controls"], m, false);
    }
    // The taller column sets the row's end, so that the next row overlaps neither.
    bottom = std::max(B, ImGui::GetItemRectMax().y);
  }
  ImGui::SetCursorScreenPos(ImVec2(p2.x, bottom));
  ImGui::Dummy(ImVec2(m, 12 * s));
}

}  // namespace tavonel::ui
