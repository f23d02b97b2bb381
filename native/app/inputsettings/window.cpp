/*
 * Draws the settings window of one input: a section list on the left, a live preview, and below it
 * the chosen section with its sub-tabs. Each frame, drawInputSettings finds the input by id,
 * repairs its settings, serves a pending picture request, and hands the chosen section a SecCtx.
 * InputSettingsMemory carries the section, sub-tabs and picking state between frames. Edits go
 * straight into the input's settings and are announced through notifySetupChanged. The section ids
 * tie the lists, drawing functions and heights together, so they must match.
 */
#include "app/inputsettings/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include <imgui_internal.h>

#include "app/services/effects/effects.h"
#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/grade.h"
#include "app/inputsettings/preview.h"
#include "app/inputsettings/key.h"
#include "app/inputsettings/look.h"
#include "app/inputsettings/picture_analysis.h"
#include "app/services/layer_pictures/layer_pictures.h"
#include "app/inputsettings/sections.h"
#include "app/pages/registry.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/notice.h"
#include "app/shell/text.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/text.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {


using SectionFn = float (*)(SecCtx&);

// The sections drawn by a function of their own; "general" is drawn by the window.
SectionFn sectionFunction(const std::string& id) {
  // A new section needs its id both here and in sectionList; shownSections drops a listed id that
  // has no function here, apart from "general".
  constexpr std::pair<const char*, SectionFn> sections[] = {
      {"adjust", adjustSection},   {"key", keySection},           {"cc", ccSection},
      {"effects", effectsSection}, {"position", positionSection}, {"mix", mixSection},
      {"ptz", ptzSection},         {"slides", slidesSection},     {"iso", isoSection},
      {"replay", replaySection},   {"triggers", triggersSection}, {"track", trackSection}};
  for (const auto& [name, draw] : sections)
    if (id == name) return draw;
  return nullptr;
}

// TAVONEL_IS_TAB: "section" or "section:subtab", taken once per run at the first input shown.
void applyTabFromEnvironment(InputSettingsMemory& st) {
  const char* env = std::getenv("TAVONEL_IS_TAB");
  if (!env) return;
  // Only the first 47 characters are looked at.
  const std::string v(env, std::min<size_t>(std::strlen(env), 47));
  const size_t colon = v.find(':');
  st.currentSection = v.substr(0, colon);
  // "cc:bars" opens the correction section on its bars. Names that do not exist do no harm:
  // drawInputSettings falls back to "general" for the section and to the first sub-tab for the
  // rest.
  if (colon != std::string::npos) st.sectionTabs[st.currentSection] = v.substr(colon + 1);
}

// Gives the input's own picture, or the "@inspect" one when this is the input being inspected. An
// input open in the feed editor takes precedence over the one in this window for that. Without a
// source callback the view is empty.
SourceView settingsPicture(PageContext& ctx, const Input& in) {
  if (!ctx.sourceView) return {};
  const std::string name = in.activeSourceId.empty() ? in.sourceId : in.activeSourceId;
  SourceView own = ctx.sourceView(name);
  const std::string& inspected =
      ctx.app.pages.feedInputId.empty() ? ctx.app.pages.inputSettingsId : ctx.app.pages.feedInputId;
  if (in.id != inspected) return own;
  SourceView inspect = ctx.sourceView("@inspect");
  if (!inspect.texture) return own;
  // The inspect picture takes on the source's own size, because picking and cropping work in
  // source pixels and would otherwise be measured against the wrong frame.
  inspect.width = own.width;
  inspect.height = own.height;
  return inspect;
}

// Replaces the whole look and nothing else, so name, kind, triggers and fx stay. The value is
// assigned in place, which keeps the look reference held by drawInputSettings usable. An input
// without a look gives an empty one, which clears this input's.
void copyFrom(PageContext& ctx, InputSettingsMemory& st, Input& shown, const Input& other) {
  json& settings = shown.settings;
  const auto it = other.settings.is_object() ? other.settings.find("look") : other.settings.end();
  settings["look"] = it != other.settings.end() && it->is_object() ? *it : json::object();
  // The selected effect belonged to the look that has just been replaced.
  st.selectedEffectId.clear();
  notifySetupChanged(ctx);
  postNotice(ctx.app.notices, Notice{"", 1, "Settings copied from " + other.name + ".", "", 3.0f, -1, ""});
}

// index is the shown input's place in app.inputs; it must be valid, since the copy at the end
// writes to that input.
void drawSectionList(PageContext& ctx, InputSettingsMemory& st, const std::vector<SectionEntry>& list, int32_t index,
                     ImVec2 o, float H) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float LW = u(210);
  dl->AddRectFilled(o, ImVec2(o.x + LW, o.y + H), kit::colour(kit::tokens.bg2));
  dl->AddLine(ImVec2(o.x + LW - 1, o.y), ImVec2(o.x + LW - 1, o.y + H), kit::colour(kit::tokens.line));
  ImFont* f = kit::fonts().interSemiBold13;
  float y = o.y + u(10);
  for (const SectionEntry& e : list) {
    ImGui::PushID(e.id.c_str());
    const ImVec2 r0(o.x + u(8), y), r1(o.x + LW - u(8), y + u(36));
    ImGui::SetCursorScreenPos(r0);
    if (ImGui::InvisibleButton("##sec", ImVec2(r1.x - r0.x, r1.y - r0.y))) st.currentSection = e.id;
    // Read after the click is handled, so the highlight moves in the same frame.
    const bool current = st.currentSection == e.id, hovered = ImGui::IsItemHovered();
    kit::rowBack(dl, r0, r1, current, hovered);
    const float mid = y + u(18);
    // The icon is placed by its centre, 12 units of margin plus half of its 15. The title follows
    // at 37: margin, icon and a gap of 10.
    kit::drawIcon(e.icon, ImVec2(r0.x + u(12 + 7.5f), mid), u(15),
                  current ? kit::tokens.primary : hovered ? kit::tokens.text : kit::tokens.textDim);
    kit::textAt(f, ImVec2(r0.x + u(12 + 15 + 10), mid - kit::units::fontSize(f) / 2),
                current || hovered ? kit::tokens.text : kit::tokens.textDim, e.title);
    ImGui::PopID();
    y += u(36 + 2);
  }

  // "Copy from…": another input's look over this one's.
  AppState& app = ctx.app;
  // Fixed to the bottom of the column, 32 units high with a margin of 10, whatever the length of
  // the list above.
  const ImVec2 b0(o.x + u(8), o.y + H - u(10 + 32)), size(LW - u(16), u(32));
  ImGui::SetCursorScreenPos(b0);
  const bool clicked = ImGui::InvisibleButton("##copy", size);
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 b1(b0.x + size.x, b0.y + size.y);
  dl->AddRectFilled(b0, b1, kit::colour(kit::tokens.panel2));
  if (hovered) {
    dl->AddRect(b0, b1, kit::colour(kit::tokens.textFaint));
    ImGui::SetTooltip("%s", "Another input's colour, key, correction, effects and position");
  }
  ImFont* bf = kit::fonts().interSemiBold12;
  const char* label = "Copy from\xe2\x80\xa6";
  // Icon, gap and text are measured as one group so that they can be centred together.
  const float gw = u(13 + 8) + kit::units::textWidth(bf, label);
  const float gx = (b0.x + b1.x - gw) / 2, my = (b0.y + b1.y) / 2;
  const uint32_t ink = hovered ? kit::tokens.text : kit::tokens.textDim;
  kit::drawIcon(0, ImVec2(gx + u(6.5f), my), u(13), ink);
  kit::textAt(bf, ImVec2(gx + u(13 + 8), my - kit::units::fontSize(bf) / 2), ink, label);

  std::vector<std::string> items;
  // Runs alongside items, because leaving out the shown input shifts the rows. With the second of
  // three inputs shown, targets is {0, 2}, and the second row means index 2.
  std::vector<int32_t> targets;
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    if (static_cast<int32_t>(i) == index) continue;
    items.push_back(std::to_string(i + 1) + "   " + app.inputs[i].name);
    targets.push_back(static_cast<int32_t>(i));
  }
  // One row for the heading, plus at least one for the "No other inputs" line: no others gives 2
  // rows, three others give 4.
  const int rows = std::max<int>(static_cast<int>(items.size()), 1) + 1;
  const float width = kit::dropdownWidth(items, std::max(u(220), size.x));
  if (clicked) {
    kit::placeDropdown(ImVec2(b0.x, b0.y - u(4)), b1, rows);
    ImGui::OpenPopup("##copyfrom");
  }
  if (kit::beginDropdown("##copyfrom", width, rows)) {
    kit::dropdownHeader("Copy settings from");
    if (items.empty()) kit::dropdownHeader("No other inputs");
    // The choice is kept until the dropdown has been closed off, and only then copied.
    int32_t chosen = -1;
    for (size_t i = 0; i < items.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (kit::dropdownItem(items[i].c_str(), false, true)) chosen = targets[i];
      ImGui::PopID();
    }
    kit::endDropdown();
    if (chosen >= 0) copyFrom(ctx, st, app.inputs[static_cast<size_t>(index)], app.inputs[static_cast<size_t>(chosen)]);
  }
}

// The strip over the body: the section's title, then its sub-tabs when they say more than the title.
void drawTabStrip(const SectionEntry& section, const std::vector<SectionEntry>& tabs, std::string& chosen, ImVec2 p,
                  float width) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* tf = kit::fonts().interSemiBold11;
  // The title's right end sets where the dividing line and the tabs begin, so a longer title
  // pushes them along.
  const float end = spacedCaps(tf, ImVec2(p.x + u(14), p.y + (u(40) - kit::units::fontSize(tf)) / 2), section.title,
                               kit::tokens.textDim, 1.0f);
  const float lineX = end + u(14);
  dl->AddLine(ImVec2(lineX, p.y), ImVec2(lineX, p.y + u(40)), kit::colour(kit::tokens.line));
  // A lone sub-tab named like its section, as with Triggers, would only repeat the title, so it is
  // left out.
  if (tabs.size() <= 1 && (tabs.empty() || tabs[0].title == section.title)) return;
  ImFont* f = kit::fonts().interSemiBold12;
  float x = lineX + u(12);
  for (const SectionEntry& t : tabs) {
    ImGui::PushID(t.id.c_str());
    // The text starts 35 units in, after the icon, and 12 are left behind it.
    const float w = kit::units::textWidth(f, t.title) + u(47);
    const ImVec2 a(x, p.y), b(x + w, p.y + u(40));
    ImGui::SetCursorScreenPos(a);
    if (ImGui::InvisibleButton("##sub", ImVec2(w, u(40)))) chosen = t.id;
    const bool on = chosen == t.id, hovered = ImGui::IsItemHovered();
    if (on || hovered) dl->AddRectFilled(a, b, kit::colour(0xffffff, 0.045f));
    if (on) dl->AddRectFilled(ImVec2(a.x + u(6), b.y - u(2)), ImVec2(b.x - u(6), b.y), kit::colour(kit::tokens.primary));
    kit::drawIcon(t.icon, ImVec2(a.x + u(20), a.y + u(20)), u(14),
                  on ? kit::tokens.primary : hovered ? kit::tokens.text : kit::tokens.textFaint);
    kit::textAt(f, ImVec2(a.x + u(35), a.y + (u(40) - kit::units::fontSize(f)) / 2),
                on || hovered ? kit::tokens.text : kit::tokens.textFaint, t.title);
    ImGui::PopID();
    x += w + u(2);
    // Tabs that would begin beyond the right edge are not drawn; the last one drawn may still run
    // over it.
    if (x > p.x + width) break;
  }
}

// A click on the preview asks for the average colour around that point of the input's own picture (the
// preview may already show it keyed out) as the key colour; a click on the picture ends the picking.
void pickFromPreview(PageContext& ctx, InputSettingsMemory& st, const Input& in, const SourceView& pic, json& look, const PreviewBox& b) {
  // An empty box would give the button no size and the sums below a division by zero.
  if (b.w <= 0 || b.h <= 0) return;
  ImGui::SetCursorScreenPos(ImVec2(b.x, b.y));
  const bool clicked = ImGui::InvisibleButton("##pickpv", ImVec2(b.w, b.h));
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImFont* f = kit::fonts().interSemiBold12;
  const char* banner = "Click the key colour in the picture \xc2\xb7 Esc to stop";
  const float tw = kit::units::textWidth(f, banner), tx = b.x + (b.w - tw) / 2, ty = b.y + u(10);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(tx - u(10), ty - u(5)), ImVec2(tx + tw + u(10), ty + kit::units::fontSize(f) + u(5)),
                    IM_COL32(0, 0, 0, 178), u(4));
  kit::textAt(f, ImVec2(tx, ty), kit::tokens.text, banner);
  // The button and banner are needed on every frame while picking; the rest runs only on a click.
  if (!clicked) return;
  const double SW = pic.width, SH = pic.height;
  // No picture has arrived yet, so there is nothing to measure the click against. Picking stays on
  // for another try.
  if (SW <= 0 || SH <= 0) return;
  const ImVec2 m = ImGui::GetIO().MousePos;
  double x = 0, y = 0;
  if (effects::hasCustomFraming(look)) {
    // The box is the whole output frame.
    const auto p = effects::previewToSource(look, SW, SH, (m.x - b.x) / b.w, (m.y - b.y) / b.h, ctx.app.programWidth,
                                            ctx.app.programHeight);
    // No source point answers to this spot, so the click is ignored and picking goes on.
    if (!p) return;
    x = p->x, y = p->y;
  } else {
    const effects::CropRect c = effects::cropRect(look, SW, SH);
    // The cropped picture is fitted whole into the box and centred, and the click is then taken as
    // a fraction of it. A 1000 by 1000 crop in an 800 by 400 box gets k = 0.4 and is drawn 400 by
    // 400, starting 200 from the left; a click 300 from the box's left edge lands at (300 - 200) /
    // 400 = 0.25 across.
    const double k = std::min(b.h / c.h, b.w / c.w);
    const double tw2 = c.w * k, th2 = c.h * k, left = b.x + (b.w - tw2) / 2, top = b.y + (b.h - th2) / 2;
    if (!pickPointInSource(look, SW, SH, (m.x - left) / tw2, (m.y - top) / th2, x, y)) return;
  }
  // Served by a later frame from the input's own picture, as it comes without its look.
  postPictureRequest(st.pictureRequest, in.id, "pick", x, y);
  // Reached only once a point has been found and requested, so a missed click does not end the
  // picking.
  st.pickingFromPreview = false;
}

}  // namespace

// Builds the list in display order from what the kind of input supports. The ids are also the keys
// used by sectionFunction, subTabList and sectionBodyHeight.
std::vector<SectionEntry> sectionList(const std::string& kind, bool hasReplayClip) {
  const KindSections& has = kindOf(kind).sections;
  std::vector<SectionEntry> l{{"general", "General", 34}};
  if (has.slides) l.push_back({"slides", "Slides", 21});
  if (has.mix) l.push_back({"mix", "Mix", 48});
  l.insert(l.end(), {{"adjust", "Colour Adjust", 32},
                     {"key", "Colour Key", 50},
                     {"cc", "Colour Correction", 51},
                     {"effects", "Effects", 52},
                     {"track", "Face & object tracking", 53},
                     {"position", "Position", 54}});
  if (has.ptz) l.push_back({"ptz", "PTZ", 25});
  if (has.iso) l.push_back({"iso", "ISO recording", 56});
  // An input that has a replay clip does not get the section, even if its kind supports it.
  if (!hasReplayClip && has.replay) l.push_back({"replay", "Instant replay", 12});
  l.push_back({"triggers", "Triggers", 55});
  return l;
}

// "general" is let through by name because it has no entry in sectionFunction. It is therefore in
// every result, which drawInputSettings needs for its fallback.
std::vector<SectionEntry> shownSections(const std::string& kind, bool hasReplayClip) {
  std::vector<SectionEntry> out;
  for (SectionEntry& e : sectionList(kind, hasReplayClip))
    if (e.id == "general" || sectionFunction(e.id)) out.push_back(std::move(e));
  return out;
}

// The first entry is the one opened when nothing valid has been chosen. Sections without an entry
// here get no tabs, and their stored choice is left untouched.
std::vector<SectionEntry> subTabList(const std::string& section) {
  if (section == "general") return {{"source", "Source", 6}, {"behaviour", "Behaviour", 57}};
  if (section == "adjust") return {{"balance", "Balance", 51}, {"tone", "Tone", 43}, {"alpha", "Alpha", 65}};
  if (section == "effects") return {{"stack", "Effects", 2}, {"background", "Background", 84}};
  if (section == "cc") return {{"wheels", "Wheels", 51}, {"bars", "Bars", 30}, {"presets", "Presets", 35}};
  if (section == "key") return {{"chroma", "Chroma key", 50}, {"luma", "Luma key", 56}};
  if (section == "ptz") return {{"move", "Move", 25}, {"presets", "Presets", 35}};
  if (section == "triggers") return {{"triggers", "Triggers", 55}};
  if (section == "track") return {{"shapes", "Face & object tracking", 53}};
  if (section == "position") return {{"transform", "Transform", 54}, {"crop", "Crop", 79}, {"portrait", "Portrait", 42}};
  return {};
}

// Heights are in unscaled units and include the 40 of the tab strip. Sections not named here, such
// as slides and mix, get 300.
float sectionBodyHeight(const std::string& section) {
  if (section == "general") return 312;
  if (isOneOf(section, {"adjust", "effects", "track", "ptz", "triggers"})) return 292;
  if (section == "key") return 262;
  if (section == "cc") return 382;
  if (section == "position" || section == "iso") return 232;
  if (section == "replay") return 200;
  return 300;
}

// Returns how much is cut off a side. Sides 0 and 1 store that amount directly, while 2 and 3
// store the position of the edge, measured against width and height. At a width of 1920, a stored
// 1820 on side 2 is an inset of 100. Anything malformed reads as 0.
float cropInset(const json& crop, double width, double height, int side) {
  if (!crop.is_array() || crop.size() != 4 || side < 0 || side > 3 || !crop[static_cast<size_t>(side)].is_number())
    return 0;
  const double v = crop[static_cast<size_t>(side)].get<double>();
  if (side < 2) return static_cast<float>(v);
  const double d = side == 2 ? width : height;
  // A stored 0 means the side is not cropped, and an edge at or beyond the picture's size cuts
  // nothing either.
  return v > 0 && d - v > 0 ? static_cast<float>(d - v) : 0.0f;
}

// The reverse of cropInset: takes an inset for any side and stores it in that side's own form. A
// malformed crop is first reset to no crop at all.
void setCropInset(json& crop, double width, double height, int side, double inset) {
  if (side < 0 || side > 3) return;
  if (!crop.is_array() || crop.size() != 4) crop = json::array({0, 0, 0, 0});
  const double d = side % 2 == 0 ? width : height;
  const double opposite = cropInset(crop, width, height, (side + 2) % 4);
  // Leaves 16 pixels between opposite edges. With a width of 1920 and 100 cut from the other side,
  // the limit is 1804, so asking for 1900 gives 1804. On a picture too small for that the limit is
  // 0.
  const double hi = std::max(d - opposite - 16, 0.0);
  double a = inset > hi ? hi : inset;
  if (a < 0) a = 0;
  a = std::round(a);
  // On sides 2 and 3 an inset of 100 at 1920 is stored as 1820, but 0 is stored as 0, the mark for
  // an uncropped side, so it holds whatever the source's size.
  crop[static_cast<size_t>(side)] = side < 2 ? a : (a == 0 ? 0.0 : d - a);
}

// The gap goes between wheels only, so the stack has no extra space above or below it.
void wheelStack(SecCtx& s, json& object, std::initializer_list<WheelSpec> wheels) {
  bool first = true;
  for (const WheelSpec& w : wheels) {
    if (!first) vspace(8);
    first = false;
    if (jsonWheel(w.id, w.label, object, w.key, w.minimum, w.maximum, w.step, w.fallback, w.strip)) s.changed();
  }
}

// Returns true on any click, also on the choice already selected, so a caller that cares must
// compare index itself. An index outside the list highlights nothing.
bool segmentedChoice(const char* id, const std::vector<std::string>& texts, int& index) {
  ImGui::PushID(id);
  ImFont* f = kit::fonts().interSemiBold12;
  float total = u(4);
  // Adds 2 units of padding at each end, 20 around each text and 2 between segments; the gap after
  // the last one is taken off again. Texts of 30 and 50 units give 4 + 52 + 72 - 2 = 126.
  for (const std::string& t : texts) total += kit::units::textWidth(f, t) + u(20 + 2);
  total -= u(2);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + total, p.y + u(28)), kit::colour(kit::tokens.bg2));
  bool clicked = false;
  float x = p.x + u(2);
  for (size_t i = 0; i < texts.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const float w = kit::units::textWidth(f, texts[i]) + u(20);
    ImGui::SetCursorScreenPos(ImVec2(x, p.y + u(2)));
    if (ImGui::InvisibleButton("##s", ImVec2(w, u(24)))) {
      index = static_cast<int>(i);
      clicked = true;
    }
    const bool hovered = ImGui::IsItemHovered(), on = index == static_cast<int>(i);
    if (on) dl->AddRectFilled(ImVec2(x, p.y + u(2)), ImVec2(x + w, p.y + u(26)), kit::colour(kit::tokens.raise));
    kit::textAt(f, ImVec2(x + u(10), p.y + u(2) + (u(24) - kit::units::fontSize(f)) / 2),
                on || hovered ? kit::tokens.text : kit::tokens.textDim, texts[i]);
    ImGui::PopID();
    x += w + u(2);
  }
  // The segments were placed by hand, so one item of the full size is laid over them to let the
  // layout continue as after a single control.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(total, u(28)));
  ImGui::PopID();
  return clicked;
}

// Looks without inserting, so it works on const memory. A section never opened gives an empty
// string, which callers must take as its first sub-tab.
std::string chosenSubTab(const InputSettingsMemory& st, const std::string& section) {
  const auto it = st.sectionTabs.find(section);
  return it == st.sectionTabs.end() ? std::string() : it->second;
}

// Order matters here: the settings are repaired before references into them are taken, the section
// is settled before its list and heights are used, and the preview is drawn before the picking
// button that lies over it.
void drawInputSettings(PageContext& ctx, InputSettingsMemory& st) {
  AppState& app = ctx.app;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float W = ctx.width > 0 ? ctx.width : ImGui::GetContentRegionAvail().x;
  const float H = ctx.height > 0 ? ctx.height : ImGui::GetContentRegionAvail().y;
  // Looked up by id on every frame, because inputs can be removed or change places while the
  // window is open.
  const int32_t index = app.findInput(app.pages.inputSettingsId);
  if (index < 0) {
    ImGui::SetCursorScreenPos(ImVec2(o.x + u(24), o.y + u(24)));
    wrappedText("The input is no longer in the project.", std::max(W - u(48), u(100)), false);
    // Leaving early must still undo the style pushed at the top.
    ImGui::PopStyleVar();
    return;
  }
  Input& in = app.inputs[static_cast<size_t>(index)];
  if (!in.settings.is_object()) in.settings = json::object();
  json& settings = in.settings;
  if (!settings.contains("look") || !settings["look"].is_object()) settings["look"] = json::object();
  // This reference is used until the end of the frame, so anything called below may change the
  // look in place but must not remove it or replace the settings around it.
  json& look = settings["look"];
  // Another input has come into the window: whatever belonged to the last one is dropped,
  // including a request not yet served. The section and sub-tabs are kept, so the same page stays
  // open across inputs.
  if (in.id != st.shownInputId) {
    st.pickingFromPreview = false;
    st.testBarsOn = false;
    st.shownInputId = in.id;
    st.nameBuffer = in.name;
    st.pictureRequest = PictureRequest{};
  }
  // A request for another input is left alone: the window serves only the one it shows.
  if (PictureRequest& r = st.pictureRequest; r.inputId == in.id && pictureReady(app, r, ImGui::GetTime()))
    applyPictureRequest(app, r, look, [&ctx] { notifySetupChanged(ctx); });
  if (st.pickingFromPreview && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))
    st.pickingFromPreview = false;
  if (!st.tabFromEnvironment) {
    // Set before the variable is read, so it is used once even when it is absent.
    st.tabFromEnvironment = true;
    applyTabFromEnvironment(st);
  }
  ctx.title = "Input settings \xc2\xb7 " + std::to_string(index + 1) + " " + in.name;

  const std::string kind = settings.contains("kind") && settings["kind"].is_string() ? settings["kind"].get<std::string>()
                                                                                      : std::string();
  const std::vector<SectionEntry> list = shownSections(kind, settings.contains("replayClip"));
  // The remembered section may not exist for this kind of input. Falling back to "general"
  // guarantees that the second search finds an entry, which it relies on as it does not check for
  // the end.
  const auto current = std::find_if(list.begin(), list.end(), [&](const SectionEntry& e) { return e.id == st.currentSection; });
  if (current == list.end()) st.currentSection = "general";
  const SectionEntry& section =
      *std::find_if(list.begin(), list.end(), [&](const SectionEntry& e) { return e.id == st.currentSection; });

  drawSectionList(ctx, st, list, index, o, H);

  const float PX = o.x + u(210), PW = W - u(210);
  // The body gets the height its section asks for, up to 62% of the window, so the preview keeps
  // the rest. At scale 1 in a window 600 high the limit is 372, and the 382 of "cc" is cut to
  // that.
  const float B = std::min(0.62f * H, u(sectionBodyHeight(st.currentSection)));
  const float BY = o.y + H - B;
  SourceView picture = settingsPicture(ctx, in);
  {
    const std::string& sub = st.sectionTabs[st.currentSection];
    // The framing handles are off while a colour is being picked, so that a click means only one
    // thing.
    const bool position = st.currentSection == "position" && !st.pickingFromPreview;
    // An empty sub-tab counts as "transform" because the default is only filled in further down,
    // after the preview.
    PreviewFrame pf{st.preview, picture, look, app.programWidth, app.programHeight, position && (sub.empty() || sub == "transform"),
                    position && sub == "crop", [&ctx] { notifySetupChanged(ctx); }};
    if (isComposite(in) && ctx.sourceView)
      pf.composite = [&ctx, &in](ImDrawList* dl, ImVec2 p0, ImVec2 p1) {
        drawLayerPictures(dl, ctx.app, ctx.layerPictures, asLayers(in), p0, p1, sourceViewLookup(ctx.sourceView), 0);
      };
    drawInputPreview(pf, ImVec2(PX, o.y), PW, H - B);
    // Must be given the same rectangle as drawInputPreview above, or clicks would be mapped to the
    // wrong place in the picture.
    if (st.pickingFromPreview) pickFromPreview(ctx, st, in, picture, look, previewBox(ImVec2(PX, o.y), PW, H - B, app.programWidth, app.programHeight));
  }

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(PX, BY), ImVec2(PX + PW, o.y + H), kit::colour(kit::tokens.panel));
  dl->AddLine(ImVec2(PX, BY), ImVec2(PX + PW, BY), kit::colour(kit::tokens.line2));
  dl->AddLine(ImVec2(PX, BY + u(40)), ImVec2(PX + PW, BY + u(40)), kit::colour(kit::tokens.line));
  const std::vector<SectionEntry> tabs = subTabList(st.currentSection);
  std::string& chosen = st.sectionTabs[st.currentSection];
  // Replaces a choice that is empty or unknown, for instance one from the environment, with the
  // first sub-tab.
  if (!tabs.empty() &&
      std::none_of(tabs.begin(), tabs.end(), [&](const SectionEntry& t) { return t.id == chosen; }))
    chosen = tabs.front().id;
  drawTabStrip(section, tabs, chosen, ImVec2(PX, BY), PW);
  // The toolbar only asks for the picture; the answer is applied by the request handling at the
  // top on a later frame.
  if (correctionToolbar(st, st.currentSection, chosen, look, PX + PW - u(14), BY, [&ctx] { notifySetupChanged(ctx); }))
    postPictureRequest(st.pictureRequest, in.id, "cc");
  // The frame loop clears the request after every frame, so the bars go once the window stops drawing.
  app.barsPreview = st.testBarsOn;

  ImGui::SetCursorScreenPos(ImVec2(PX, BY + u(40)));
  // Both of these styles apply to the body alone and are popped together after EndChild.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(14), u(12)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(9));
  ImGui::BeginChild("##isbody", ImVec2(PW, B - u(40)), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  // Measured inside the child, after its padding and scroll bar, so sections lay out to the width
  // they really have. The origin moves with scrolling.
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Made afresh on each frame from this frame's references, so a section must not keep it.
  SecCtx s{ctx, in, settings, look, [&ctx] { notifySetupChanged(ctx); }, chosen, picture, st, width, origin};
  float bottom = origin.y;
  // "general" is called apart because it also needs the sub-tab and the name buffer, which do not
  // fit the common signature.
  if (st.currentSection == "general") bottom = generalSection(s, chosen, st.nameBuffer);
  else if (SectionFn fn = sectionFunction(st.currentSection)) bottom = fn(s);
  // Sections place their controls by absolute position, so this item at the returned bottom edge
  // tells the child how tall its content is and lets it scroll.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom));
  ImGui::Dummy(ImVec2(width, u(2)));
  ImGui::EndChild();
  ImGui::PopStyleVar(2);

  // Ends the page at its full height, whatever position the pieces above left the cursor in.
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + H));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

// The page keeps a reference to memory, so memory must outlive the host's use of it.
void registerInputSettingsPage(PageHost& host, InputSettingsMemory& memory) {
  host.body("input-settings", [&memory](PageContext& ctx) { drawInputSettings(ctx, memory); });
}

}  // namespace tavonel::ui
