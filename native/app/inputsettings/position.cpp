// The Position section: zoom, pan and rotation of the picture (Transform) and the crop of the source
// (Crop), all in the look's "pos" group, which the effect chain sends to the engine.
#include <cmath>
#include <string>
#include <tuple>

#include <imgui_internal.h>

#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/look.h"
#include "app/inputsettings/sections.h"
#include "app/inputsettings/window.h"
#include "app/pages/jog_wheel.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

void zoomCard(SecCtx& s, json& pos) {
  wheelStack(s, pos, {{"##zoom", "Zoom", "zoom", 0.1f, 5, 0.01f, 1, "lum"},
                      {"##zx", "Zoom X", "zx", 0.1f, 5, 0.01f, 1, "r"},
                      {"##zy", "Zoom Y", "zy", 0.1f, 5, 0.01f, 1, "g"}});
}

// Rotation shares its row with the quarter-turn button, so the wheel gets the card's width less
// the button and an 8 unit gap.
void panRotateCard(SecCtx& s, json& pos, float cardWidth) {
  wheelStack(s, pos, {{"##px", "Pan X", "px", -2, 2, 0.01f, 0, "r"},
                      {"##py", "Pan Y", "py", -2, 2, 0.01f, 0, "g"}});
  vspace(8);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const char* quarter = "90\xc2\xb0";
  const float B = chipButtonWidth(quarter, true);
  ImGui::PushItemWidth(cardWidth - B - u(8));
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const float edge = w->ContentRegionRect.Max.x;
  // The content edge is pulled in for the wheel alone and must be put back, or what is drawn later
  // in this window would be laid out too narrow.
  w->ContentRegionRect.Max.x = row.x + cardWidth - B - u(8);
  const bool turned = jsonWheel("##rot", "Rotation", pos, "rot", -180, 180, 1, 0, "pivot");
  w->ContentRegionRect.Max.x = edge;
  ImGui::PopItemWidth();
  if (turned) s.changed();
  // Back up to the wheel's row, to its right; the cursor had moved below it.
  ImGui::SetCursorScreenPos(ImVec2(row.x + cardWidth - B, row.y - u(1)));
  if (chipButton("##r90", 37, quarter, false, false, 28, true)) {
    // A missing or non-numeric rotation counts as 0, so the first press gives 90.
    pos["rot"] = nextQuarterTurn(pos["rot"].is_number() ? pos["rot"].get<double>() : 0.0);
    s.changed();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(28)));
  // Moving the cursor does not extend the layout in ImGui; this item of no height makes the row
  // count towards the card.
  ImGui::Dummy(ImVec2(cardWidth, 0));
}

// Four wheels in two columns, each showing how many source pixels are cut from one side. Without a
// picture size they stand at 0 and moving them stores nothing, since an inset cannot be turned
// into a crop without it.
void cropCard(SecCtx& s, json& pos, float cardWidth) {
  static const char* kLabels[4] = {"Crop left", "Crop top", "Crop right", "Crop bottom"};
  // Sides are numbered left, top, right, bottom; this order puts left beside right and top beside
  // bottom. Even sides measure against the width, odd ones against the height.
  static const int kOrder[4] = {0, 2, 1, 3};
  const double w = s.picture.width, h = s.picture.height;
  const ImVec2 grid = ImGui::GetCursorScreenPos();
  const float column = (cardWidth - u(28)) / 2;
  ImGuiWindow* win = ImGui::GetCurrentWindow();
  const float edge = win->ContentRegionRect.Max.x;
  for (int i = 0; i < 4; ++i) {
    const int side = kOrder[i];
    const float x = grid.x + static_cast<float>(i % 2) * (column + u(28));
    ImGui::SetCursorScreenPos(ImVec2(x, grid.y + static_cast<float>(i / 2) * u(34)));
    win->ContentRegionRect.Max.x = x + column;
    float value = w > 0 ? cropInset(pos["crop"], w, h, side) : 0.0f;
    const double dim = side % 2 == 0 ? w : h;
    // One side can take all but 16 pixels: 1904 of a 1920 wide source. An unknown size uses 1920 x
    // 1080 for the range.
    const float maximum = static_cast<float>((dim > 0 ? dim : (side % 2 == 0 ? 1920 : 1080)) - 16);
    ImGui::PushID(side);
    const bool moved = kit::jogWheel("##crop", kLabels[side], value, 0, maximum, 1, 0,
                                     std::to_string(static_cast<int>(value)), 116, 62, 22, "shad");
    ImGui::PopID();
    if (moved && w > 0) {
      setCropInset(pos["crop"], w, h, side, value);
      s.changed();
    }
  }
  win->ContentRegionRect.Max.x = edge;
  ImGui::SetCursorScreenPos(ImVec2(grid.x, grid.y + u(68)));
  const std::string text = w > 0 ? "Source pixels (" + std::to_string(static_cast<int>(w)) + " \xc3\x97 " +
                                        std::to_string(static_cast<int>(h)) +
                                        "). You can also drag the amber handles on the preview."
                                  : "Crop needs a picture from the source.";
  wrappedText(text, cardWidth, false);
}

// The portrait output's own framing, read from the application settings; the defaults when it has none.
struct OutputPortrait {
  bool enabled = false;
  std::string layout = "crop";
  json x = 0, zoom = 1;  // copied as stored, so an integer stays an integer
};

// Reads each value by itself, so one that is missing or of the wrong type keeps its default
// without losing the others.
OutputPortrait outputPortrait(const SecCtx& s) {
  OutputPortrait o;
  if (!s.ctx.settings || !s.ctx.settings->is_object()) return o;
  const auto it = s.ctx.settings->find("portrait");
  if (it == s.ctx.settings->end() || !it->is_object()) return o;
  if (const auto e = it->find("enabled"); e != it->end() && e->is_boolean()) o.enabled = e->get<bool>();
  if (const auto l = it->find("layout"); l != it->end() && l->is_string()) o.layout = l->get<std::string>();
  if (const auto x = it->find("x"); x != it->end() && x->is_number()) o.x = *x;
  if (const auto z = it->find("zoom"); z != it->end() && z->is_number()) o.zoom = *z;
  return o;
}

// Starts from the output's position and zoom, and "auto" follows its layout, so switching own
// framing on keeps those as they were.
json defaultOwnFraming(const OutputPortrait& o) { return {{"layout", "auto"}, {"x", o.x}, {"y", 0}, {"zoom", o.zoom}}; }

// The x and zoom here are also the fallbacks of the split wheels in framingLayoutCard; change them
// together.
json defaultSplit() {
  return {{"a", {{"x", -1}, {"y", 0}, {"zoom", 1.27}}}, {"b", {{"x", 1}, {"y", 0}, {"zoom", 1.27}}}, {"divider", true}};
}

bool hasOwnFraming(const json& settings) {
  const auto it = settings.find("portrait");
  return it != settings.end() && it->is_object();
}

// Called when the user edits something, so merely showing the cards does not give an input its own
// framing. An existing object is kept as it is; anything else is replaced. The reference points
// into the settings and ends when "portrait" is erased.
json& ensureOwnFraming(SecCtx& s, const OutputPortrait& o) {
  json& p = s.settings["portrait"];
  if (!p.is_object()) p = defaultOwnFraming(o);
  return p;
}

// Only a real boolean counts: a stored 1, a missing key or a parent that is no object gives the
// fallback.
bool flagOf(const json& o, const char* key, bool fallback) {
  const auto it = o.is_object() ? o.find(key) : o.end();
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

void ownFramingCard(SecCtx& s, const OutputPortrait& o, float width) {
  bool own = hasOwnFraming(s.settings);
  if (toggleRow("##own", "Own portrait framing for this input", &own, width, true)) {
    // Switching off erases the whole entry, so switching on again starts from the output's values,
    // not from the earlier own ones.
    if (own) ensureOwnFraming(s, o);
    else s.settings.erase("portrait");
    s.changed();
  }
  vspace(8);
  wrappedText(o.enabled ? "Used while this input is on Program. Without it, the framing set in Portrait & captions "
                          "\xe2\x86\x92 Portrait (9:16) applies."
                        : "Portrait output is off. Turn it on in Portrait & captions \xe2\x86\x92 Portrait (9:16).",
              width, false);
}

// Takes two layouts: stored is what the tiles mark, resolved decides which wheels appear. With
// "auto" stored and "split" set for the output, the "As Outputs" tile is marked and the split
// wheels are shown.
void framingLayoutCard(SecCtx& s, const OutputPortrait& o, const std::string& stored, const std::string& resolved,
                       float width) {
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float x = rowLabelFit("Layout", width);
  ImGui::SetCursorScreenPos(ImVec2(x, row.y));
  std::string picked = stored;
  static const Options kLayouts{
      {"auto", "As Outputs"}, {"crop", "Crop"}, {"blur", "Fit + blur"}, {"split", "Split"}, {"pip", "Cam + PiP"}};
  if (tilePicker("##layout", kLayouts, picked, drawTilePreview)) {
    ensureOwnFraming(s, o)["layout"] = picked;
    s.changed();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, ImGui::GetItemRectMax().y));
  vspace(8);

  // Without own framing the wheels work on this scratch copy, so drawing them adds no "portrait"
  // entry to the settings. It is looked up after the tile picker, which may just have created the
  // entry.
  json working = defaultOwnFraming(o);
  json& T = hasOwnFraming(s.settings) ? s.settings["portrait"] : working;
  if (resolved != "split") {
    wheelStack(s, T, {{"##x", "Position", "x", -1, 1, 0.01f, 0, "r"},
                      {"##y", "Height", "y", -1, 1, 0.01f, 0, "g"},
                      {"##zoom", "Zoom", "zoom", 1, 4, 0.01f, 1, "lum"}});
    vspace(8);
    if (chipButton("##centre", 54, "Centre", true, false, 28, true)) {
      // Resets position and height; the zoom stays.
      json& own = ensureOwnFraming(s, o);
      own["x"] = 0;
      own["y"] = 0;
      s.changed();
    }
    return;
  }
  json& S = T["split"];
  // The wheels below need both halves to be there, so a missing split is filled in first.
  if (!S.is_object()) S = defaultSplit();
  for (const auto& [letter, name, fallbackX] :
       {std::tuple<const char*, const char*, float>{"a", "Top (A)", -1.0f}, {"b", "Bottom (B)", 1.0f}}) {
    // Both halves use the same wheel ids; the letter keeps them apart for ImGui.
    ImGui::PushID(letter);
    json& side = S[letter];
    const std::string dot = std::string(name) + " \xc2\xb7 ";
    if (jsonWheel("##x", (dot + "Position").c_str(), side, "x", -1, 1, 0.01f, fallbackX, "r")) s.changed();
    vspace(8);
    if (jsonWheel("##y", (dot + "Height").c_str(), side, "y", -1, 1, 0.01f, 0, "g")) s.changed();
    vspace(8);
    if (jsonWheel("##z", (dot + "Zoom").c_str(), side, "zoom", 1, 4, 0.01f, 1.27f, "lum")) s.changed();
    vspace(8);
    ImGui::PopID();
  }
  // Drawn as on when nothing is stored, as in defaultSplit.
  bool divider = flagOf(S, "divider", true);
  if (toggleRow("##div", "Divider line", &divider, width, true)) {
    S["divider"] = divider;
    s.changed();
  }
}

// One switch with two homes: split layouts keep it in "split" as "track", crop keeps it in "lock"
// as "on". The state is read through const references, which cannot add keys; the settings are
// written when the switch is flipped.
void personTrackingCard(SecCtx& s, const OutputPortrait& o, bool split, float width) {
  const bool own = hasOwnFraming(s.settings);
  const json none = json::object();
  const json& R = own ? s.settings["portrait"] : none;
  const json& parent = split ? (R.contains("split") ? R["split"] : none) : (R.contains("lock") ? R["lock"] : none);
  bool on = flagOf(parent, split ? "track" : "on", false);
  if (toggleRow("##lock", split ? "Track people" : "Lock to person", &on, width, true)) {
    json& F = ensureOwnFraming(s, o);
    if (split) {
      // Tracking can be switched on before any split was stored, so the halves get their defaults
      // along with the flag.
      if (!F["split"].is_object()) F["split"] = defaultSplit();
      F["split"]["track"] = on;
    } else {
      if (!F["lock"].is_object()) F["lock"] = json::object();
      F["lock"]["on"] = on;
      // Dropped on switching either way, so no box from an earlier lock stays in the settings.
      F["lock"].erase("box");
    }
    s.changed();
  }
  vspace(8);
  wrappedText(split ? "Keeps the left-most person on top and the other below. With one person in view, the frame "
                      "shows just them."
                    : "Follows the most prominent face in the picture. The 9:16 window then follows them smoothly.",
              width, false);
  // Asked afresh, because the switch above may have just created the framing. Speed and dead zone
  // are kept in "lock" for both layouts, even though the split's own flag is in "split".
  if (!on || !hasOwnFraming(s.settings)) return;
  json& G = s.settings["portrait"]["lock"];
  if (!G.is_object()) G = json::object();
  vspace(8);
  if (jsonCombo("##speed", G, "speed", {{"slow", "Slow"}, {"normal", "Normal"}, {"fast", "Fast"}}, "normal", width))
    s.changed();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Follow speed");
  vspace(8);
  if (jsonWheel("##dead", "Dead zone", G, "dead", 0, 0.2f, 0.01f, 0.05f, "shad")) s.changed();
}

}  // namespace

// Snaps to the nearest quarter, then adds one: 100 snaps to 90 and gives 180, 45 also rounds up to
// 90 and gives 180, and 180 gives 270, which wraps to -90. A single wrap is enough for the wheel's
// range of -180 to 180, where results run from -90 to 180.
int nextQuarterTurn(double rotation) {
  const double n = std::round(rotation / 90.0);  // halves away from zero
  int v = static_cast<int>(90 * n + 90);
  if (v > 180) v -= 360;
  return v;
}

// Builds the cards of the open tab and returns what layoutCards makes of them. The card functions
// hold s and pos by reference, which is sound because they are laid out before this returns.
float positionSection(SecCtx& s) {
  json& pos = lookGroup(s.look, "pos");
  std::vector<SectionCard> cards;
  if (s.tab == "portrait") {
    // These values end with this block, before layoutCards runs, so the cards below must capture
    // them by copy; a plain reference would dangle.
    const OutputPortrait o = outputPortrait(s);
    const bool own = hasOwnFraming(s.settings);
    // A copy, so looking up the layout changes nothing in the settings.
    const json working = own ? s.settings["portrait"] : defaultOwnFraming(o);
    const std::string stored = jsonStringOr(working, "layout", "auto");
    const std::string resolved = stored == "auto" ? o.layout : stored;
    cards.push_back({nullptr, 280, 1, [&, o](float w) { ownFramingCard(s, o, w); }, false});
    cards.push_back({"Portrait 9:16", 280, 1, [&, o, stored, resolved](float w) { framingLayoutCard(s, o, stored, resolved, w); },
                     !own});
    // Blur and picture-in-picture layouts get no tracking card.
    if (resolved == "crop" || resolved == "split")
      cards.push_back({nullptr, 280, 1, [&, o, resolved](float w) { personTrackingCard(s, o, resolved == "split", w); },
                       !own});
  } else if (s.tab == "crop") {
    // Divided by the scale to match the unscaled 280 of the other cards, so the crop card spans
    // the full section.
    cards.push_back({"Crop", s.width / kit::scale, 1, [&](float w) { cropCard(s, pos, w); }, s.picture.width == 0});
  } else {
    cards.push_back({"Zoom", 280, 1, [&](float) { zoomCard(s, pos); }, false});
    cards.push_back({"Pan & rotate", 280, 1, [&](float w) { panRotateCard(s, pos, w); }, false});
  }
  return layoutCards(s.origin, s.width, cards);
}

}  // namespace tavonel::ui
