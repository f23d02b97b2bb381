/*
 * Draws the punch-in tab and stores its edits in the "punch" member of the settings, one key at a
 * time through writePunch, which then reports the change. The tab reads a typed snapshot at the
 * start of the frame and draws its controls from it. The zoom itself is not run here: the "Try it"
 * button posts a PunchIn request to the app, and the app state supplies the watched sound level
 * and whether a punch-in is under way. The text helpers above the tab turn the same settings and
 * the shortcut bindings into the sentences it shows.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/services/portrait/portrait.h"
#include "app/services/shortcuts/shortcuts.h"
#include "app/pages/jog_wheel.h"
#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/portrait/page/page.h"
#include "app/models/portrait/punch.h"
#include "app/session/app_state.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

using kit::units::textWidth;

// Sets one key and leaves the others as they are. A member that is not an object is first replaced
// by an empty one, since it could not be indexed by name.
void writePunch(PageContext& ctx, json& settings, const char* key, const json& value) {
  json& p = settings["punch"];
  if (!p.is_object()) p = json::object();
  p[key] = value;
  if (ctx.settingsChanged) ctx.settingsChanged("punch");
}

struct PunchWheel {
  const char* id;
  const char* label;
  const char* key;
  // Bounds, step and reset are in the stored unit, so the time wheels work in milliseconds even
  // though their text shows seconds.
  float min, max, step, reset;
  int text;  // 0 integer, 1 seconds, 2 percent
  const char* tip;
};

// Takes the snapshot's integer, lets the jog edit a float copy and stores a whole number again.
// With r.text set to 1, a value of 8000 reads "8.0 s"; with 2, a value of 12 reads "12%".
void punchWheel(PageContext& ctx, json& settings, const PunchWheel& r, int32_t current) {
  float v = static_cast<float>(current);
  char text[32];
  if (r.text == 1) std::snprintf(text, sizeof text, "%.1f s", v / 1000);
  else std::snprintf(text, sizeof text, r.text == 2 ? "%d%%" : "%d", static_cast<int>(std::lround(v)));
  const bool changed = pageJog(r.id, r.label, v, r.min, r.max, r.step, r.reset, text, u(140), u(86), u(22));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(r.tip).c_str());
  // Snaps to the nearest step before storing: with a step of 500, 8240 is 16.48 steps, which
  // rounds to 16 and stores 8000.
  if (changed) writePunch(ctx, settings, r.key, static_cast<int64_t>(std::lround(std::round(v / r.step) * r.step)));
}

}  // namespace

// An empty result means the action has no key bound; punchHotkeyNote relies on that to choose its
// wording.
std::string hotkeyText(const json& bindings, const char* actionId) {
  const shortcuts::Hotkey chord = shortcuts::shortcutFor(bindings, actionId);
  return chord.code.empty() ? std::string() : shortcuts::hotkeyLabel(chord);
}

std::string punchHotkeyNote(const json& bindings) {
  const std::string chord = hotkeyText(bindings, "punchIn");
  if (chord.empty()) return "No hotkey is set for it: set one in Settings \xE2\x86\x92 Shortcuts.";
  return "Also from the hotkey " + chord + ".";
}

// The checks run in order of precedence. Off wins even while a zoom is under way, and a running
// zoom wins over the description of how it is triggered.
std::string punchStatusLine(const json& punch, bool underWay, const Choices& sources) {
  const portrait::PunchInSettings s = portrait::readPunchInSettings(punch);
  if (!s.enabled) return "Off. A short zoom into the picture on big moments: a laugh, a shout, applause.";
  if (underWay) return "Zooming in now";
  if (!s.autoPunch) return "On: only from the hotkey";
  // Starts as the stored id, so a source that is not in the list is still named by its id. With
  // "master" listed as "Master", the line ends in "on Master".
  std::string label = s.source;
  for (const auto& [id, name] : sources)
    if (id == s.source) {
      label = name;
      break;
    }
  return "On: zooms in when it gets loud on " + label;
}

void punchTab(const PortraitPageLive& live, PageContext& ctx, json& settings, float x, float y, float w, float h) {
  // The member is made an object before it is read, so the snapshot and the later status line work
  // on the same stored value.
  json& member = settings["punch"];
  if (!member.is_object()) member = json::object();
  const portrait::PunchInSettings s = portrait::readPunchInSettings(member);
  Choices sources = live.soundSources;
  // The combo and the status line both get at least the master entry, even when no sources are
  // reported.
  if (sources.empty()) sources = {{"master", "Master"}};
  AppState& app = ctx.app;
  ImDrawList* dl = ImGui::GetWindowDrawList();

  const float headerH = u(64);
  dl->AddLine(ImVec2(x, y + headerH - 1), ImVec2(x + w, y + headerH - 1), kit::colour(kit::tokens.line));
  bool on = s.enabled;
  ImGui::SetCursorScreenPos(ImVec2(x + u(18), y + (headerH - u(22)) / 2));
  if (kit::toggle("##pion", &on)) writePunch(ctx, settings, "enabled", on);
  tourTarget("pion", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("A short zoom into the picture on big moments").c_str());

  // "Try it" at the right, the meter left of it.
  const std::string tryLabel = tr("Try it");
  // The button is right-aligned, so its width has to be known before it is drawn. It comes from
  // the translated label, since that length varies by language.
  const float tryW = textWidth(kit::units::font(kit::fonts().interMedium13), tryLabel) + u(24);
  const float tryX = x + w - u(18) - tryW;
  ImGui::SetCursorScreenPos(ImVec2(tryX, y + (headerH - u(28)) / 2));
  // Posted without looking at the enabled switch, so the zoom can be tried while punch-in is off.
  if (kit::button("Try it##pitry", kit::Secondary, kit::Small, false, tryW)) app.requests.post(PunchIn{true});
  tourTarget("pitry", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Shows a punch-in now, with the switch on or off").c_str());
  // Tracks the left edge of whatever stands furthest right in the header. It moves from the button
  // to the meter when the meter is drawn, and the status text is cut to end before it.
  float statusRight = tryX;
  // The level matters only to the automatic trigger, so the meter is left out when just the hotkey
  // is in use.
  if (s.enabled && s.autoPunch) {
    const ImVec2 mp(tryX - u(12) - u(90), y + (headerH - u(6)) / 2);
    levelMeter(mp, app.punchWatchedLevel, false);
    tourTarget("pimeter", mp, ImVec2(mp.x + u(90), mp.y + u(6)));
    statusRight = mp.x;
  }

  const HeaderStatus status = headerTitle(x, y, headerH, s.enabled, "Punch-in");
  ImFont* sf = status.font;
  // Reads the member again rather than the snapshot, so switching the toggle changes this sentence
  // in the same frame. The colour below still follows the snapshot.
  const std::string line = tr(punchStatusLine(member, app.punchInUnderWay, sources));
  kit::textAt(sf, status.at, s.enabled ? kit::tokens.primary : kit::tokens.textFaint,
              fitWithEllipsis(line, std::max(statusRight - u(12) - status.at.x, 0.f),
                              [sf](const std::string& t) { return textWidth(sf, t); }));

  ImGui::SetCursorScreenPos(ImVec2(x, y + headerH));
  ImGui::BeginChild("##pifields", ImVec2(w, std::max(h - headerH, u(20))), false);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (s.enabled ? 1.f : 0.55f));
  const ImVec2 c0 = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(c0.x + u(18), c0.y + u(14)));
  // Takes off both 18-unit margins, with a floor so a very narrow window still gives the cards a
  // usable width.
  const float cardW = std::max(ImGui::GetWindowWidth() - u(36), u(120));

  sectionCard(cardW, "When", [&](float W) {
    bool autoPunch = s.autoPunch;
    if (switchRow("##piauto", "Zoom in when it gets loud", &autoPunch,
                  "Laughs, shouts and applause: the sound jumps well above its usual level for a moment"))
      writePunch(ctx, settings, "auto", autoPunch);
    tourTarget("piauto", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // These rows affect only the automatic trigger. The test uses the snapshot, so they appear or
    // vanish one frame after the switch is flipped.
    if (s.autoPunch) {
      gap(10);
      controlLabel("Listen to");
      std::string source = s.source;
      // Written only when the choice differs, so picking the current source again does not report
      // a change.
      if (choiceCombo("##pisrc", sources, source, std::min(W, u(300))) && source != s.source)
        writePunch(ctx, settings, "source", source);
      tourTarget("pisrc", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Which sound to watch: Master, a bus or one mixer channel (the presenter's "
                                        "microphone works best)").c_str());
      gap(10);
      punchWheel(ctx, settings, {"##pisens", "Sensitivity", "sensitivity", 1, 10, 1, 5, 0,
                                 "Higher zooms in on smaller jumps in loudness"}, s.sensitivity);
      // 2 to 60 seconds in half-second steps, going back to 8 seconds on reset.
      punchWheel(ctx, settings, {"##picool", "Wait between", "cooldownMs", 2000, 60000, 500, 8000, 1,
                                 "At least this long between two automatic punch-ins"}, s.cooldownMs);
    }
    gap(8);
    noteText(tr(punchHotkeyNote(app.shortcutBindings)), kit::tokens.textFaint, W);
    tourTarget("pihotkey", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  });

  sectionCard(cardW, "The zoom", [&](float) {
    // The amount is a whole percentage from 4 to 35, while the two rows below are times in
    // milliseconds shown as seconds.
    punchWheel(ctx, settings, {"##piamount", "Closer by", "amount", 4, 35, 1, 12, 2, "How far it zooms in"}, s.amount);
    punchWheel(ctx, settings, {"##pihold", "Hold", "holdMs", 300, 6000, 100, 1500, 1, "How long it stays zoomed in"}, s.holdMs);
    punchWheel(ctx, settings, {"##piease", "Ease", "easeMs", 100, 1500, 50, 300, 1,
                               "How long the zoom takes to go in and to come back out"}, s.easeMs);
  });

  sectionCard(cardW, "Where", [&](float W) {
    noteText(tr("The portrait picture zooms; landscape Program stays as it is (the engine mixes Program on the GPU)."),
             kit::tokens.textFaint, W);
    gap(6);
    noteText(tr("It zooms around the middle of the current framing, so with Lock to person it zooms in on that face."),
             kit::tokens.textFaint, W);
  });
  // Undoes the dimming pushed after BeginChild, before the child that contains it is closed.
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

}  // namespace tavonel::ui
