/*
 * Draws the strip from both ends: heading, destination chips and Manage run from the left with a
 * moving x, while the large buttons are placed back from the right edge. Labels, colours and
 * tooltips are worked out afresh from AppState on each call. Streaming, recording, folder and
 * settings clicks go out through AppState's requests, and only the Switcher button changes its
 * flag directly. The text helpers are kept apart from the drawing, so a tile's label and second
 * line come from the same state.
 */
#include "app/mainwindow/destinations_strip.h"

#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "app/mainwindow/bars_common.h"
#include "app/mainwindow/switcher_view.h"
#include "app/pages/tours.h"
#include "app/services/destinations/destinations.h"
#include "app/services/recording/recording.h"
#include "app/services/streaming/streaming.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace bars;

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Connecting is tested first and so hides the live clock if both flags are set. A negative
// onAirSince means no start time is known and shows zero. Off air, the count covers all enabled
// destinations, including those that are not ready or have no chip.
std::string goLiveSubLine(const AppState& st, double now) {
  if (st.streamConnecting) return tr("Connecting\xe2\x80\xa6");
  if (st.onAir) {
    const double live = st.onAirSince < 0 ? 0 : now - st.onAirSince;
    return "LIVE \xc2\xb7 " + formatClock(live, true);
  }
  int enabled = 0;
  for (const DestinationState& d : st.destinationStates) enabled += d.enabled ? 1 : 0;
  if (enabled == 0) return tr("No destinations");
  if (enabled == 1) return tr("1 destination");
  return std::to_string(enabled) + tr(" destinations");
}

std::string recordSubLine(const AppState& st) {
  if (st.recordingStarting) return tr("Starting\xe2\x80\xa6");
  // Paused must be tested before recording, since a paused recording may still have its recording
  // flag set and would otherwise read as REC.
  if (st.recordingPaused) return tr("Paused \xc2\xb7 ") + formatClock(st.recordingElapsed, true);
  if (st.recording) return "REC \xc2\xb7 " + formatClock(st.recordingElapsed, true);
  return tr("Ready \xc2\xb7 ") + st.recordFormatLabel;
}

// A destination's state in a running stream, as its chip shows it: the dot's colour, and the border
// that marks a destination that is down while the others go on.
struct StreamLook {
  // The dot is a plain colour, while the border has the wider signed type of tileButton's border
  // parameter, where -1 can be passed in place of a colour.
  uint32_t dot;
  int64_t border;
};
// An unknown or empty state gets the connecting look. For an empty state drawChips uses neither
// the border nor the dot.
StreamLook streamLook(const std::string& state) {
  if (state == "live") return {tokens.live, tokens.line};
  if (state == "reconnecting") return {tokens.warn, tokens.warn};
  if (state == "stopped") return {tokens.pgm, tokens.pgm};
  if (state == "paused") return {tokens.textFaint, tokens.line};
  return {tokens.textDim, tokens.line};  // connecting
}

// The detail text is added only when there is one, so no line ends in a bare colon. States not
// listed read as connecting, in step with streamLook.
std::string streamTooltip(const DestinationState& d) {
  const std::string& s = d.streamState;
  if (s == "live") return tr("Live: Go Live streams here");
  if (s == "reconnecting") {
    std::string t = tr("Reconnecting on its own (attempt ") + std::to_string(d.streamAttempt) + ")";
    return d.streamDetail.empty() ? t : t + ": " + d.streamDetail;
  }
  if (s == "stopped") return d.streamDetail.empty() ? tr("Stopped") : tr("Stopped: ") + d.streamDetail;
  if (s == "paused") return d.streamDetail.empty() ? tr("Paused") : tr("Paused: ") + d.streamDetail;
  return tr("Connecting\xe2\x80\xa6");
}

// x comes in as the left edge of the first chip and goes out one gap past the last, which is where
// the caller carries on. With no destinations it is unchanged.
void drawChips(AppState& st, ImVec2 P, float H, float& x) {
  ImFont* f = kit::fonts().interMedium13;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float m = P.y + H / 2;
  // Only the first four destinations get a chip, which bounds the number of chips but not their
  // width, as labels are not shortened.
  const size_t shown = std::min<size_t>(st.destinationStates.size(), 4);
  for (size_t i = 0; i < shown; ++i) {
    const DestinationState& d = st.destinationStates[i];
    const bool streaming = !d.streamState.empty();
    const float labelW = textWidth(f, d.label);
    // 30 units hold the logo and its margins, and 12 follow the label. A streaming chip gets 14
    // more, because its dot, centred 10 past the label with radius 3.5, would otherwise cross the
    // right edge.
    const float w = u(30) + labelW + u(12) + (streaming ? u(14) : 0);
    const StreamLook look = streamLook(d.streamState);
    // The index keeps the chips' shared "##dest" name unique, even for two destinations with the
    // same label.
    ImGui::PushID(static_cast<int>(i));
    bool hovered = false;
    if (flatButton("##dest", ImVec2(x, P.y + u(10)), ImVec2(w, H - u(20)), tokens.panel,
                   streaming ? look.border : tokens.line, &hovered))
      st.requests.open("settings:destinations");
    ImGui::PopID();
    const uint32_t c = destinationColour(d.colour);
    // A destination that sits out the running stream fades like one that is off.
    const bool usable = d.enabled && d.ready && d.streamState != "stopped" && d.streamState != "paused";
    const float a = usable ? 1.0f : 0.35f;
    // A null texture means there is no logo to draw, so a tinted square with an icon in the
    // destination's own colour takes its place.
    if (ImTextureID logo = destinations::platformLogo(d.logoKey)) {
      dl->AddImage(logo, ImVec2(x + u(6), m - u(8)), ImVec2(x + u(22), m + u(8)), ImVec2(0, 0), ImVec2(1, 1),
                   kit::colour(0xffffff, a));
    } else {
      dl->AddRectFilled(ImVec2(x + u(6), P.y + u(16)), ImVec2(x + u(22), P.y + H - u(16)), kit::colour(c, a * 0.25f));
      kit::drawIcon(17, ImVec2(x + u(14), m), u(10), c, a);
    }
    bars::rawText(dl, f, ImVec2(x + u(30), P.y + (H - fontSize(f)) / 2), usable ? tokens.text : tokens.textFaint,
                  d.label);
    if (streaming) dl->AddCircleFilled(ImVec2(x + u(30) + labelW + u(10), m), u(3.5f), kit::colour(look.dot), 12);
    if (hovered) {
      // The stream state comes first, then off, then ready, so a destination that is both off and
      // incomplete is reported as off and its reason stays hidden.
      if (streaming) ImGui::SetTooltip("%s", streamTooltip(d).c_str());
      else if (!d.enabled) ImGui::SetTooltip("%s", tr("Off: Go Live leaves it out").c_str());
      else if (d.ready) ImGui::SetTooltip("%s", tr("Go Live streams here").c_str());
      else ImGui::SetTooltip("%s%s", tr("Not ready: ").c_str(), d.reason.c_str());
    }
    x += w + u(8);
  }
}

}  // namespace

// The label already says End stream while connecting, so an attempt can be ended before it is
// live.
TileText goLiveText(const AppState& st, double now) {
  return {tr(st.onAir || st.streamConnecting ? "End stream" : "Go Live"), goLiveSubLine(st, now)};
}

TileText recordText(const AppState& st) {
  return {tr(st.recording || st.recordingStarting ? "Stop" : "Record"), recordSubLine(st)};
}

// Takes exactly seven characters, the last six of them hex digits: "#ff8000" gives 0xff8000. Short
// forms such as "#fff", names and empty text get the fallback colour. Checking the digits first
// matters because strtoul would stop quietly at the first bad one.
uint32_t destinationColour(const std::string& text) {
  if (text.size() == 7) {
    bool hex = true;
    for (size_t i = 1; i < 7; ++i) hex = hex && isHexDigit(text[i]);
    if (hex) return static_cast<uint32_t>(std::strtoul(text.c_str() + 1, nullptr, 16));
  }
  return 0x2dd4bf;
}

// The fill, border and click come from flatButton; the icon and both text lines are painted over
// it. A negative tileFill leaves out the square behind the icon. Callers ask ImGui about hover
// right after this call, so no other item may be submitted after the button in here.
bool tileButton(const char* id, int icon, const std::string& label, const std::string& subLine, ImVec2 pos,
                ImVec2 size, int64_t fill, int64_t tileFill, uint32_t iconColour, int64_t border) {
  const bool clicked = flatButton(id, pos, size, fill, border);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The icon square is as high as the button less 7 units above and below, so the text start moves
  // right as the button grows taller.
  const float e = size.y - u(14);
  const ImVec2 t(pos.x + u(7), pos.y + u(7));
  if (tileFill >= 0) dl->AddRectFilled(t, ImVec2(t.x + e, t.y + e), kit::colour(static_cast<uint32_t>(tileFill)));
  kit::drawIcon(icon, ImVec2(t.x + e / 2, t.y + e / 2), u(14), iconColour);
  // The text colour is chosen by comparing fill with the known panel colours; a fill outside this
  // list gets white text. A new neutral fill has to be added here to get the theme's text colour.
  const bool darkText = fill == tokens.panel2 || fill == tokens.panel || fill == tokens.raise || fill == tokens.pgmTint;
  const uint32_t text = darkText ? tokens.text : 0xffffff;
  ImFont* lf = kit::fonts().interMedium13;
  // Long labels are cut 4 units before the right edge. The clip is intersected with the current
  // one, and each push needs the pop below.
  dl->PushClipRect(pos, ImVec2(pos.x + size.x - u(4), pos.y + size.y), true);
  kit::textAt(lf, ImVec2(pos.x + u(7) + e + u(10), pos.y + u(6)), text, label);
  kit::textAt(kit::fonts().interRegular12, ImVec2(pos.x + u(7) + e + u(10), pos.y + u(8) + fontSize(lf)), text, subLine,
              0.6f);
  dl->PopClipRect();
  return clicked;
}

// The order matters on the left, where each part starts at the x the previous one left. The
// right-hand group is placed without regard to that x, so nothing here keeps the two from meeting
// in a narrow window.
void drawDestinationsStrip(AppState& st, ImVec2 P, float W, float H) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(P, ImVec2(P.x + W, P.y + H), kit::colour(tokens.bg));
  dl->AddLine(P, ImVec2(P.x + W, P.y), kit::colour(tokens.line));
  ImFont* hf = kit::fonts().interSemiBold11;
  kit::textAt(hf, ImVec2(P.x + u(12), P.y + (H - fontSize(hf)) / 2), tokens.textDim, "DESTINATIONS");
  float x = P.x + u(12) + measureShown(hf, "DESTINATIONS").x + u(14);

  drawChips(st, P, H, x);
  ImFont* f13 = kit::fonts().interRegular13;
  if (st.destinationStates.empty()) {
    kit::textAt(f13, ImVec2(x, P.y + (H - fontSize(f13)) / 2), tokens.textFaint, "No destinations");
    x += measureShown(f13, "No destinations").x + u(8);
  }
  const float mx = x + u(6);
  if (flatButton("##manage", ImVec2(mx, P.y + u(10)), ImVec2(u(80), H - u(20)), -1, -1))
    st.requests.open("settings:destinations");
  kit::drawIcon(7, ImVec2(mx + u(10), P.y + H / 2), u(11), tokens.textDim);
  kit::textAt(f13, ImVec2(mx + u(22), P.y + (H - fontSize(f13)) / 2), tokens.textDim, "Manage");

  // The big buttons, from the right edge.
  const float top = P.y + u(5), bh = H - u(10);
  // Positions run leftwards, each from its right neighbour. With P.x 0, W 1200 and a scale of 1,
  // Go Live starts at 1014, the folder at 966 and pause at 922.
  const float gx = P.x + W - u(10) - u(176);
  const float folderX = gx - u(8) - u(40);
  // A recording that is still starting has no pause button yet.
  const bool pauseShown = st.recording || st.recordingPaused;
  const float pauseX = folderX - u(4) - u(40);
  // Record moves left to make room for pause: in the same example it starts at 768 with pause
  // shown and at 812 without, and Switcher moves along with it.
  const float recordX = (pauseShown ? pauseX : folderX) - u(4) - u(150);
  const float switchX = recordX - u(8) - u(150);

  const bool live = st.onAir || st.streamConnecting;
  const TileText goLive = goLiveText(st, ImGui::GetTime());
  if (tileButton("##golive", 17, goLive.label, goLive.subLine, ImVec2(gx, top),
                 ImVec2(u(176), bh), live ? tokens.pgm : kit::mixColour(tokens.live, 0x000000, 0.25f),
                 kit::mixColour(tokens.live, 0xffffff, 0.15f), 0xffffff, -1))
    st.requests.post(StreamToggle{});

  {
    bool hovered = false;
    if (flatButton("##recfolder", ImVec2(folderX, top), ImVec2(u(40), bh), tokens.panel2, tokens.line, &hovered))
      st.requests.post(OpenRecordingsFolder{});
    kit::drawIcon(8, ImVec2(folderX + u(20), top + bh / 2), u(13), hovered ? 0xffffff : tokens.text);
    if (hovered) ImGui::SetTooltip("%s", tr("Open the recordings folder").c_str());
  }
  if (pauseShown) {
    const bool paused = st.recordingPaused;
    bool hovered = false;
    if (flatButton("##recpause", ImVec2(pauseX, top), ImVec2(u(40), bh), paused ? tokens.pgmTint : tokens.panel2,
                   paused ? tokens.pgm : tokens.line, &hovered))
      st.requests.post(RecordPause{});
    kit::drawIcon(paused ? 10 : 11, ImVec2(pauseX + u(20), top + bh / 2), u(13),
                  paused ? tokens.pgm : hovered ? 0xffffff : tokens.text);
    if (hovered)
      ImGui::SetTooltip("%s", tr(paused ? "Resume recording"
                                        : "Pause recording (Resume carries on in the same recording)")
                                  .c_str());
  }
  {
    // Starting counts as stoppable, matching the Stop label from recordText. The tile's tint waits
    // until recording is really set.
    const bool stopping = st.recording || st.recordingStarting;
    const TileText rec = recordText(st);
    if (tileButton("##record", 22, rec.label, rec.subLine, ImVec2(recordX, top),
                   ImVec2(u(150), bh), st.recording ? tokens.pgmTint : tokens.panel2, -1, 0xffffff, tokens.line))
      st.requests.post(RecordToggle{true});
    // Refers to the last submitted item, so it has to be read before another button is added.
    const bool hovered = ImGui::IsItemHovered();
    const float L = bh - u(14);
    // Repeats tileButton's sums for the centre of its icon square, so the ring and disc land on
    // the icon. A change to the margins there must be made here too.
    const ImVec2 c(recordX + u(7) + L / 2, P.y + u(5) + u(7) + L / 2);
    dl->AddCircle(c, 0.42f * L, kit::colour(0xffffff, 0.9f), 24, 1.5f);
    float discAlpha = 1;
    if (st.recording && !st.recordingPaused) {
      const double t = ImGui::GetTime();
      // The fraction of the current second drives the blink: bright for 0.6 s, then dim for 0.4 s,
      // so 12.7 gives 0.7 and the dim disc. Paused or idle, the disc stays bright.
      discAlpha = t - std::floor(t) < 0.6 ? 1.0f : 0.35f;
    }
    dl->AddCircleFilled(c, 0.28f * L, kit::colour(tokens.pgm, discAlpha), 24);
    if (hovered)
      ImGui::SetTooltip("%s", tr(st.recordingPaused ? "Stop: end the recording and save it as one file"
                                 : stopping         ? "Stop recording"
                                                    : "Start recording Program to disk")
                                  .c_str());
  }
  {
    // Copied before the button, so label, colours and tooltip agree in the frame in which the
    // click flips the flag.
    const bool on = st.simpleViewOn;
    if (tileButton("##switcher", 19, tr(on ? "Edit mode" : "Switcher"), tr("Simple view"), ImVec2(switchX, top),
                   ImVec2(u(150), bh), tokens.panel2, -1, on ? tokens.primary : tokens.textDim,
                   on ? tokens.primary : tokens.line))
      st.simpleViewOn = !st.simpleViewOn;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr(on ? "Back to edit mode" : "Switch to the simple Switcher view").c_str());
  }
  // The two tour areas follow this frame's layout: the first ends 8 units left of Switcher, the
  // second spans Record to Go Live with pause and folder between. Switcher is in neither.
  tourTarget("destinations", P, ImVec2(switchX - u(8), P.y + H));
  tourTarget("live", ImVec2(recordX, top), ImVec2(gx + u(176), top + bh));
}

}  // namespace tavonel::ui
