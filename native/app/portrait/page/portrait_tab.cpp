/*
 * Draws the portrait settings tab and writes its edits into the "portrait" member of the settings
 * JSON. On each frame portraitTab reads that member once into a typed snapshot, draws from the
 * snapshot, and stores a changed value as JSON, followed by settingsChanged("portrait"). Most
 * controls therefore show an edit on the next frame, when the snapshot is read again. Flat or
 * whole-object edits go through applyPortraitPatch, while the framing wheels go through
 * portraitWheelWrite, which can reach one nested number. The on-air flags can lock the main
 * switch, the size and the bitrate.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/services/input_controls/controls.h"
#include "app/pages/jog_wheel.h"
#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/portrait/page/page.h"
#include "app/models/portrait/picture.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using portrait::PortraitSettings;

namespace {

// Replaces a missing or non-object member with an empty object, so callers can index the result by
// key. The reference points into settings, so writes through it change the settings directly.
json& portraitMember(json& settings) {
  json& p = settings["portrait"];
  if (!p.is_object()) p = json::object();
  return p;
}

// Merges one level deep: a key in the patch replaces the stored value whole. A patch of {"split":
// {"divider": true}} would drop the stored halves, which is why callers pass a complete split or
// pip object. The callback runs once per patch, after all its keys are in.
void applyPortraitPatch(PageContext& ctx, json& settings, const json& patch) {
  json& p = portraitMember(settings);
  for (auto it = patch.begin(); it != patch.end(); ++it) p[it.key()] = it.value();
  if (ctx.settingsChanged) ctx.settingsChanged("portrait");
}

// Two decimals and a UTF-8 multiplication sign, so 1.27 reads "1.27×".
std::string zoomText(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f\xC3\x97", v);
  return b;
}

struct WheelRow {
  const char* id;
  const char* label;
  // Keys from the portrait object down to the number, such as {"split", "a", "x"}. valueAt reads
  // along it and portraitWheelWrite writes along it, so a new path has to work in both.
  std::vector<std::string> path;
  float min, max, reset;
  int kind;  // 0 position left/right, 1 position up/down, 2 zoom, 3 percent
  const char* tip;
};

const char* kMoveTip = "Left or right. Double-click to go back to the default.";
const char* kZoomTip = "Closer in. Double-click to go back to the default.";

// Maps a path to its field in the snapshot. A first key other than "x", "zoom" or "split" is taken
// as the inset, and its second key falls through to the size, so {"pip", "size"} gives
// s.inset.size. The keys are indexed directly: split paths need three and inset paths two.
double valueAt(const PortraitSettings& s, const std::vector<std::string>& path) {
  if (path[0] == "x") return s.x;
  if (path[0] == "zoom") return s.zoom;
  if (path[0] == "split") {
    const portrait::SplitHalf& h = path[1] == "a" ? s.a : s.b;
    return path[2] == "x" ? h.x : h.zoom;
  }
  if (path[1] == "x") return s.inset.x;
  if (path[1] == "y") return s.inset.y;
  if (path[1] == "zoom") return s.inset.zoom;
  return s.inset.size;
}

void wheelRow(PageContext& ctx, json& settings, const PortraitSettings& s, const WheelRow& r) {
  float v = static_cast<float>(valueAt(s, r.path));
  // Built before the jog runs, so during a turn it shows the value the frame started with. The
  // percentage is rounded rather than truncated, so a float a hair under 38 still reads 38%.
  std::string text;
  if (r.kind == 0) text = positionText(v, "left", "right");
  else if (r.kind == 1) text = positionText(v, "up", "down");
  else if (r.kind == 2) text = zoomText(v);
  else text = std::to_string(static_cast<int>(std::lround(v * 100))) + "%";
  const bool changed = pageJog(r.id, r.label, v, r.min, r.max, 0.01f, r.reset, text, u(140), u(86), u(22));
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(r.tip).c_str());
  // v now holds the turned value. The callback is made here because portraitWheelWrite only stores
  // the number.
  if (changed) {
    portraitWheelWrite(settings, r.path, v);
    if (ctx.settingsChanged) ctx.settingsChanged("portrait");
  }
}

}  // namespace

std::string positionText(double value, const char* negative, const char* positive) {
  // Below 0.005 the percentage would round to 0, so the text says "centre" instead of "left 0%".
  // Otherwise the sign picks the word: -0.25 with "left" gives "left 25%".
  if (std::fabs(value) < 0.005) return "centre";
  char b[48];
  std::snprintf(b, sizeof b, "%s %d%%", value < 0 ? negative : positive, static_cast<int>(std::lround(std::fabs(value) * 100)));
  return b;
}

std::string portraitStatusLine(bool enabled, const std::string& size, bool streamOnAir, bool recording) {
  if (!enabled)
    return "Off. A second, upright Program for TikTok LIVE, YouTube vertical live and Facebook / Instagram Reels.";
  const auto [w, h] = portrait::portraitSize(size);
  const std::string S = std::to_string(w) + "\xC3\x97" + std::to_string(h);
  // The combined case has to come first, since either single test below would also match it.
  if (streamOnAir && recording) return "On: " + S + " \xC2\xB7 streaming and recording in portrait";
  if (streamOnAir) return "On: " + S + " \xC2\xB7 streaming in portrait";
  if (recording) return "On: " + S + " \xC2\xB7 recording in portrait";
  return "On: " + S + " beside Program";
}

// Stores one number, rounded to two decimals, creating objects along the path where they are
// missing or of another type. For {"split", "a", "x"} and 0.333 the loop steps into "split" and
// then "a", and the last key receives 0.33. The path needs at least one key.
void portraitWheelWrite(json& settings, const std::vector<std::string>& path, double value) {
  const PortraitSettings current = portrait::readPortraitSettings(portrait::memberOrNull(settings, "portrait"));
  const json whole = portrait::portraitSettingsToJson(current);
  json* at = &portraitMember(settings);
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const std::string& key = path[i];
    auto it = at->find(key);
    if (it == at->end() || !it->is_object()) {
      // A missing split or pip is seeded from the full settings, so its other values are stored
      // along with the turned one. A bare object would hold that one number alone.
      if (i == 0 && (key == "split" || key == "pip")) (*at)[key] = whole[key];
      else (*at)[key] = json::object();
    }
    at = &(*at)[key];
  }
  (*at)[path.back()] = std::round(value * 100) / 100;
}

// Rounds to the nearest 500, with halves going up: 6240 gives 6000 and 6250 gives 6500.
int32_t bitrateStep(double value) { return static_cast<int32_t>(std::lround(value / 500) * 500); }

void portraitTab(const PortraitPageLive& live, PageContext& ctx, json& settings, float x, float y, float w, float h) {
  portraitMember(settings);
  // This copy stays fixed for the whole frame, even after a write below, so the comparisons
  // against s are against the value the frame began with.
  const PortraitSettings s = portrait::readPortraitSettings(settings["portrait"]);
  const bool onAir = live.streamOnAir || live.recording;
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // Header.
  const float headerH = u(64);
  dl->AddLine(ImVec2(x, y + headerH - 1), ImVec2(x + w, y + headerH - 1), kit::colour(kit::tokens.line));
  const float toggleH = u(22);
  ImGui::SetCursorScreenPos(ImVec2(x + u(18), y + (headerH - toggleH) / 2));
  bool on = s.enabled;
  // Only switching off is blocked on air. While portrait is off the switch stays usable, whatever
  // the live flags say.
  const bool locked = s.enabled && onAir;
  ImGui::BeginDisabled(locked);
  const bool flipped = kit::toggle("##poron", &on);
  ImGui::EndDisabled();
  // The item rectangle belongs to the last item submitted, so this has to follow the toggle before
  // anything else is drawn.
  tourTarget("poron", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // A disabled item does not normally count as hovered. The flag lets the tooltip explain why the
  // switch is locked.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr(locked ? "On air in portrait: stop streaming and recording first"
                                           : "A second, upright Program for TikTok, YouTube and Facebook vertical live")
                                .c_str());
  if (flipped && !locked) applyPortraitPatch(ctx, settings, {{"enabled", on}});

  const HeaderStatus status = headerTitle(x, y, headerH, s.enabled, "Portrait (9:16)");
  ImFont* sf = status.font;
  const ImVec2 sp = status.at;
  const std::string line = tr(portraitStatusLine(s.enabled, s.size, live.streamOnAir, live.recording));
  const float room = std::max(x + w - u(18) - sp.x, u(10));
  // Measures with the font the line is drawn in, so the shortened text fits the room it was cut
  // for.
  auto width = [sf](const std::string& t) { return sf->CalcTextSizeA(sf->FontSize, FLT_MAX, 0, t.c_str()).x; };
  const std::string fitted = fitWithEllipsis(line, room, width);
  kit::textAt(sf, sp, onAir ? kit::tokens.primary : kit::tokens.textFaint, fitted);
  // The full line is offered only when it was shortened, and the hover area is rebuilt from the
  // width of the drawn text.
  if (fitted != line && ImGui::IsMouseHoveringRect(sp, ImVec2(sp.x + width(fitted), sp.y + sf->FontSize)))
    ImGui::SetTooltip("%s", line.c_str());

  // Fields.
  ImGui::SetCursorScreenPos(ImVec2(x, y + headerH));
  // The floor keeps the height positive. ImGui reads a zero or negative child size as "fill what
  // is left".
  ImGui::BeginChild("##porfields", ImVec2(w, std::max(h - headerH, u(20))), false);
  // Switched off, the fields are dimmed but still work, so a layout can be prepared before
  // portrait is turned on.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (s.enabled ? 1.f : 0.55f));
  const ImVec2 c0 = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(c0.x + u(18), c0.y + u(14)));
  // The cursor already stands past the left margin, so only the right one is taken off here.
  const float cardW = std::max(ImGui::GetContentRegionAvail().x - u(18), u(100));

  sectionCard(cardW, "Layout", [&](float) {
    static const input_controls::Options layouts = {{"crop", "Crop"}, {"blur", "Fit + blur"}, {"split", "Split"}, {"pip", "Cam + PiP"}};
    std::string layout = s.layout;
    if (input_controls::tilePicker("##porlayout", layouts, layout, input_controls::drawTilePreview) && layout != s.layout)
      applyPortraitPatch(ctx, settings, {{"layout", layout}});
  });

  sectionCard(cardW, "Framing", [&](float inner) {
    if (s.layout == "split") {
      // The halves reset to opposite ends, A to -1 and B to 1, so by default they show different
      // sides of the picture.
      for (const WheelRow& r : {WheelRow{"##ax", "Top (A) position", {"split", "a", "x"}, -1, 1, -1, 0, kMoveTip},
                                WheelRow{"##az", "Top (A) zoom", {"split", "a", "zoom"}, 1, 4, 1.27f, 2, kZoomTip},
                                WheelRow{"##bx", "Bottom (B) position", {"split", "b", "x"}, -1, 1, 1, 0, kMoveTip},
                                WheelRow{"##bz", "Bottom (B) zoom", {"split", "b", "zoom"}, 1, 4, 1.27f, 2, kZoomTip}})
        wheelRow(ctx, settings, s, r);
      gap(6);
      bool divider = s.divider;
      if (switchRow("##divider", "Divider line", &divider, "A thin line between the two halves")) {
        // The whole split object is rebuilt from the snapshot with one key changed, because the
        // patch replaces "split" entirely.
        json split = portrait::portraitSettingsToJson(s)["split"];
        split["divider"] = divider;
        applyPortraitPatch(ctx, settings, {{"split", split}});
      }
      gap(8);
      noteText(tr("Graphics drawn on landscape Program are cut by the split like the picture. To follow two people "
                       "automatically, use Input Settings \xE2\x86\x92 Position \xE2\x86\x92 Portrait \xE2\x86\x92 Track people."),
               kit::tokens.textFaint, inner);
    } else if (s.layout == "pip") {
      static const input_controls::Options corners = {{"tl", "Top left"}, {"tr", "Top right"}, {"bl", "Bottom left"}, {"br", "Bottom right"}};
      std::string corner = s.inset.corner;
      if (input_controls::tilePicker("##corner", corners, corner, input_controls::drawTilePreview) && corner != s.inset.corner) {
        // Like the divider, the corner is sent inside a complete object so the inset's position,
        // zoom and size stay stored.
        json pip = portrait::portraitSettingsToJson(s)["pip"];
        pip["corner"] = corner;
        applyPortraitPatch(ctx, settings, {{"pip", pip}});
      }
      gap(8);
      for (const WheelRow& r :
           {WheelRow{"##x", "Position", {"x"}, -1, 1, 0, 0, kMoveTip}, WheelRow{"##zoom", "Zoom", {"zoom"}, 1, 4, 1, 2, kZoomTip},
            WheelRow{"##pipx", "Inset \xC2\xB7 left / right", {"pip", "x"}, -1, 1, 0.7f, 0,
                     "Which part of Program the small window shows, from left to right"},
            WheelRow{"##pipy", "Inset \xC2\xB7 up / down", {"pip", "y"}, -1, 1, -0.3f, 1,
                     "Which part of Program the small window shows, from top to bottom"},
            WheelRow{"##pipz", "Inset \xC2\xB7 zoom", {"pip", "zoom"}, 1, 6, 2.2f, 2, "How close the small window is"},
            WheelRow{"##pips", "Inset \xC2\xB7 width", {"pip", "size"}, 0.2f, 0.6f, 0.38f, 3,
                     "How wide the small window is, as a share of the portrait picture"}})
        wheelRow(ctx, settings, s, r);
      gap(6);
      noteText(tr("The small window shows another part of the same Program picture, with a white edge."),
               kit::tokens.textFaint, inner);
    } else {
      // Crop and blur share these two rows. They reuse the ids "##x" and "##zoom" from the pip
      // branch, which cannot clash because one branch runs per frame.
      wheelRow(ctx, settings, s, {"##x", "Position", {"x"}, -1, 1, 0, 0, kMoveTip});
      wheelRow(ctx, settings, s, {"##zoom", "Zoom", {"zoom"}, 1, 4, 1, 2, kZoomTip});
    }
    if (!live.ownFramingInput.empty()) {
      gap(4);
      // The input's name is joined on outside tr, so the translated text is the same for every
      // input.
      noteText("\"" + live.ownFramingInput + "\"" +
                   tr(" on Program has its own framing (Input Settings \xE2\x86\x92 Position \xE2\x86\x92 Portrait), so "
                           "these settings apply to the other inputs."),
               kit::tokens.textFaint, inner);
    }
  });

  sectionCard(cardW, "Output", [&](float inner) {
    controlLabel("Size");
    ImGui::BeginDisabled(onAir);
    static const std::vector<std::string> sizes = {"1080 \xC3\x97 1920", "720 \xC3\x97 1280"};
    // A stored size other than "720" is shown as the 1080 choice.
    int index = s.size == "720" ? 1 : 0;
    const int before = index;
    // Saved before the control is drawn, so the tour rectangle starts at the control's left edge
    // and ends at the last item's far corner.
    const ImVec2 sizeAt = ImGui::GetCursorScreenPos();
    const bool picked = kit::segmented("##porsize", sizes, &index, std::min(inner, u(260)));
    ImGui::EndDisabled();
    tourTarget("porsize", sizeAt, ImGui::GetItemRectMax());
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr("Portrait picture size").c_str());
    if (picked && !onAir && index != before) applyPortraitPatch(ctx, settings, {{"size", index == 1 ? "720" : "1080"}});
    gap(10);
    ImGui::BeginDisabled(onAir);
    float rate = static_cast<float>(s.bitrate);
    const bool moved = pageJog("##porrate", "Bitrate", rate, 1000, 20000, 500, 6000,
                                     std::to_string(static_cast<int>(std::lround(rate))) + " kbps", u(140), u(86), u(22));
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", tr("Portrait encode bitrate. TikTok and Shorts suggest about 6000 kbps for 1080\xC3\x97"
                                      "1920 at 30 fps.").c_str());
    // The jog's float is snapped to a 500 step before it is stored. The on-air test backs up the
    // disabled state.
    if (moved && !onAir) applyPortraitPatch(ctx, settings, {{"bitrate", bitrateStep(rate)}});
    gap(8);
    // This switch sits outside the disabled blocks, so it can be changed on air.
    bool rec = s.record;
    if (switchRow("##porrec", "Also record portrait", &rec, "Write a portrait file beside every Program recording"))
      applyPortraitPatch(ctx, settings, {{"record", rec}});
    tourTarget("porrec", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    gap(10);
    std::string note;
    if (!live.destinations.empty()) {
      note = tr("Portrait destinations: ");
      // The separator goes before each name but the first, so two names read "A, B" before the
      // closing full stop.
      for (size_t i = 0; i < live.destinations.size(); ++i) note += (i ? ", " : "") + live.destinations[i];
      note += ".";
    } else {
      note = tr("No destination uses the portrait picture yet: in Settings \xE2\x86\x92 Destinations set Picture to "
                     "Portrait (TikTok LIVE does by default).");
    }
    noteText(note, kit::tokens.textFaint, inner);
  });
  // Popped inside the child where it was pushed. An early return between the push and this point
  // would leave ImGui's stacks unbalanced.
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

}  // namespace tavonel::ui
