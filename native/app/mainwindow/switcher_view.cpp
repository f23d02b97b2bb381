/*
 * Builds one frame of the main window and turns clicks and keys into changes of AppState or into
 * requests posted on it. drawSwitcher leads: it draws the header, lets the docked panels take
 * their width, has switcherLayout work out the rectangles from what is left, and hands that one
 * layout to the band helpers so they agree on every edge. Values that must outlive a frame, such
 * as half-typed numbers, the splitter's starting point and the count of inputs that did not fit,
 * live in SwitcherMemory. The keyboard is polled last, so a Preview choice made by key is first
 * drawn in the next frame. The badge, meter, monitor box and clock helpers hold no state of their
 * own.
 */
#include "app/mainwindow/switcher_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/mainwindow/control_view.h"
#include "app/mainwindow/gfx_slots.h"
#include "app/mainwindow/input_tabs.h"
#include "app/mainwindow/inputs_panel.h"
#include "app/mainwindow/playlists_panel.h"
#include "app/mainwindow/replay_panel.h"
#include "app/mainwindow/view_draw.h"
#include "app/services/playout/playout.h"
#include "app/services/scopes/scopes.h"
#include "app/mainwindow/program_buttons.h"
#include "app/mainwindow/shortcuts.h"
#include "app/mainwindow/timeline.h"
#include "app/mainwindow/transition_bar.h"
#include "app/pages/tours.h"
#include "app/services/docks/docks.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/kinds.h"
#include "app/shell/fonts.h"
#include "app/shell/log.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/text.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

// The window's edges.
#include "app/mainwindow/destinations_strip.h"
#include "app/mainwindow/header.h"
#include "app/mainwindow/status_bar.h"

namespace tavonel::ui {

namespace {

using namespace kit::units;

using kit::tokens;

// The GFX slot item of the graphic on Preview (the last match), or null.
const GfxSlotItem* previewGraphic(const AppState& st) {
  // With nothing chosen the search is skipped, so a slot whose graphicId is empty cannot match an
  // empty previewGfx. The pointer returned points into st.gfxSlots and holds only while that
  // vector is unchanged.
  if (st.previewGfx.empty()) return nullptr;
  const GfxSlotItem* found = nullptr;
  for (const GfxSlotItem& g : st.gfxSlots)
    if (g.graphicId == st.previewGfx) found = &g;
  return found;
}

// *3. Monitors*.
void drawMonitors(AppState& st, const SwitcherFrame& fr, const SwitcherLayout& L) {
  // Without an engine both pictures are null, which makes drawMonitorBox write the placeholder
  // word instead of a picture.
  const ImTextureID pvw = fr.engine ? fr.pictures.preview : nullptr;
  const ImTextureID pgm = fr.engine ? fr.pictures.program : nullptr;
  const ImVec2 size(L.monitorWidth, L.monitorHeight);
  if (const GfxSlotItem* g = previewGraphic(st)) {
    // An input's overlay waiting to go on air shows over that input on Preview; any other graphic is
    // shown over Program as it would look once taken.
    const ImDrawCallback blend = fr.pictures.premultipliedBlend;
    // An overlay not yet on air leaves the input's own Preview picture alone. The other branch
    // uses Program's picture as the base and adds the graphic only while it is off air; on air,
    // null is passed and the base is shown by itself.
    if (!g->overlayOf.empty() && !g->onAir) drawMonitorBox(L.preview, size, "PREVIEW", pvw, nullptr, nullptr);
    else drawMonitorBox(L.preview, size, "PREVIEW", pgm, g->onAir ? nullptr : fr.pictures.graphic, blend);
  } else {
    drawMonitorBox(L.preview, size, "PREVIEW", pvw, nullptr, nullptr);
  }
  drawMonitorBox(L.program, ImVec2(L.programBoxWidth, L.monitorHeight), "PROGRAM", pgm, nullptr, nullptr);
  tourTarget("pvwMonitor", L.preview, add(L.preview, size));
  tourTarget("pgmMonitor", L.program, add(L.program, ImVec2(L.programBoxWidth, L.monitorHeight)));
  // The portrait monitor starts 8 units right of the Program box. switcherLayout takes the same 8
  // units off programBoxWidth, so the two together end exactly where a full-width Program box
  // would.
  if (st.portraitShown && L.portraitWidth > 0) {
    drawPortraitMonitor(st, fr.tags, ImVec2(L.program.x + L.programBoxWidth + u(8), L.program.y),
                        ImVec2(L.portraitWidth, L.monitorHeight), fr.engine ? fr.pictures.portrait : nullptr);
  } else {
    // The buttons are placed on the fitted 16:9 picture, not on the box, which can be wider or
    // taller than the picture.
    const Fit16x9 r = fit16x9(L.program, ImVec2(L.programBoxWidth, L.monitorHeight));
    drawProgramMonitorButtons(st, fr.tags, r.min, r.max, false);
  }
  scopes::drawMonitorOverlays(st, "pvw", L.preview, size, false, fr.scopes);
  drawLevelMeter(L.previewMeter, ImVec2(u(23), L.monitorHeight), st.previewLevelL, st.previewLevelR,
                 "Preview audio level");
  drawLevelMeter(L.programMeter, ImVec2(u(23), L.monitorHeight), st.programLevelL, st.programLevelR,
                 "Program (live) audio level");
}

// *4. Row under the monitors*: the Preview timeline, or the graphic on Preview with its state; the
// Program timeline always.
void drawRowUnderMonitors(AppState& st, TimelineMemory& timeline, const SwitcherLayout& L) {
  const float y2 = L.rowTop;
  if (const GfxSlotItem* g = previewGraphic(st)) {
    // The badge's width comes back from the call because it depends on the text; the name, and
    // then the second badge, are placed one after the other from measured widths.
    const float w1 = drawLabelBadge(ImVec2(L.preview.x, y2), "PREVIEW", tokens.primary, u(20));
    ImFont* f = kit::fonts().interRegular13;
    const float nameX = L.preview.x + w1 + u(8);
    kit::textAt(f, ImVec2(nameX, y2 + (u(20) - fontSize(f)) / 2), tokens.text, g->name);
    const float bx = nameX + measureShown(f, g->name).x + u(8);
    if (g->onAir) drawLabelBadge(ImVec2(bx, y2 + u(2)), "GRAPHIC \xc2\xb7 ON AIR", tokens.pgm, u(16));
    else drawLabelBadge(ImVec2(bx, y2 + u(2)), "GRAPHIC", tokens.raise, u(16));
  } else {
    // previewIndex can be negative or past the end of the inputs, so both bounds are tested before
    // the vector is indexed. Only an input with a clip timeline moves the row down by 2 units.
    const bool clip = st.previewIndex >= 0 && static_cast<size_t>(st.previewIndex) < st.inputs.size() &&
                      hasClipTimeline(st.inputs[static_cast<size_t>(st.previewIndex)]);
    drawTimeline(st, timeline, st.previewIndex, L.preview.x, y2 + (clip ? u(2) : 0), L.monitorWidth, false);
  }
  // The width is the full monitorWidth even while the portrait monitor narrows the Program box
  // above.
  drawTimeline(st, timeline, st.programIndex, L.program.x, y2 + u(2), L.monitorWidth, true);
}

// *6. Middle band*: the INPUTS row with the side panel's fold, tabs and the breaks button, the inputs
// area and the splitter.

// Returns whether the "more" button was clicked.
bool drawInputsRow(AppState& st, SwitcherMemory& vs, const SwitcherLayout& L, ImVec2 origin) {
  // Draws from both ends of the row: the title, hint and "more" button run from the left, while
  // the fold button, the tabs and the breaks button are placed from the right edge inwards. The
  // click on "more" is only reported, since scrolling belongs to inputsPanel.
  bool moreClicked = false;
  ImDrawList* dl = view_draw::dl();
  const float y4 = L.tabRowTop, wm = L.mainWidth;
  dl->AddLine(ImVec2(origin.x, y4 - u(5)), ImVec2(origin.x + wm, y4 - u(5)), kit::colour(tokens.line));
  ImFont* f11 = kit::fonts().interSemiBold11;
  ImFont* f12 = kit::fonts().interRegular12;
  kit::textAt(f11, ImVec2(origin.x + u(12), y4 + (u(26) - fontSize(f11)) / 2), tokens.textDim, "INPUTS");
  const float hintX = origin.x + u(12) + measureShown(f11, "INPUTS").x + u(12);
  const std::string hint = "Click = Preview \xc2\xb7 Space = Quick Play \xc2\xb7 Enter = Cut \xc2\xb7 Right-click a title = fold";
  kit::textAt(f12, ImVec2(hintX, y4 + (u(26) - fontSize(f12)) / 2), tokens.textFaint, hint);
  // This count is from the previous frame, because inputsPanel, which works it out, runs after
  // this row is drawn.
  if (vs.moreInputsCount > 0) {
    char more[32];
    std::snprintf(more, sizeof more, "%d more \xe2\x86\x93", vs.moreInputsCount);
    const float x = hintX + measureShown(f12, hint).x + u(14);
    moreClicked = flatTextButton(more, ImVec2(x, y4 + u(2)), ImVec2(measureShown(f12, more).x + u(16), u(22)), -1, tokens.text, f12,
                   tokens.line);
  }

  // Fold button.
  const bool folded = st.baySideHidden;
  // The state is read before the click is handled, so the arrow, tooltip and tab highlight of this
  // frame still show the old one. The rectangles in L were also computed before the click and
  // follow in the next frame.
  const ImVec2 foldPos(origin.x + wm - u(8) - u(26), y4);
  ImGui::SetCursorScreenPos(foldPos);
  const bool foldClicked = ImGui::InvisibleButton("##sidefold", ImVec2(u(26), u(26)));
  const bool foldHovered = ImGui::IsItemHovered();
  if (foldHovered) {
    dl->AddRectFilled(foldPos, add(foldPos, ImVec2(u(26), u(26))), kit::colour(0xffffff, 0.05f));
    ImGui::SetTooltip("%s", tr(folded ? "Show the side panel"
                                      : "Hide the side panel (Audio, Playlists, Replay): more room for the inputs")
                                .c_str());
  }
  {
    const float cx = foldPos.x + u(13), cy = foldPos.y + u(13);
    // The sign of d turns the arrow: positive puts the tip right of the centre, pointing at the
    // panel to be hidden, and negative puts it left, pointing to where the panel will open.
    const float d = folded ? -u(2.25f) : u(2.25f);
    const ImU32 c = kit::colour(foldHovered ? tokens.text : tokens.textDim);
    dl->AddLine(ImVec2(cx - d, cy - u(4.5f)), ImVec2(cx + d, cy), c, u(1.6f));
    dl->AddLine(ImVec2(cx + d, cy), ImVec2(cx - d, cy + u(4.5f)), c, u(1.6f));
  }
  if (foldClicked) {
    st.baySideHidden = !st.baySideHidden;
    st.viewSettingsDirty = true;
  }

  // Side tabs, right to left.
  static const char* const kTabs[] = {"AUDIO", "PLAYLISTS", "REPLAY"};
  // The tabs have different widths, so each needs the left edge of the one to its right; that is
  // why the loop counts down. AUDIO comes last, and its left edge is where the breaks button is
  // anchored.
  float right = foldPos.x - u(4);
  float audioLeft = right;
  for (int t = 2; t >= 0; --t) {
    const float w = measureShown(f11, kTabs[t]).x + u(20);
    const ImVec2 p(right - w, y4);
    // While the panel is folded no tab counts as current, though vs.sideTab still remembers which
    // one was open.
    const bool current = vs.sideTab == t && !folded;
    const std::string id = std::string("##sidetab") + kTabs[t];
    if (flatButton(id.c_str(), p, ImVec2(w, u(26)), current ? static_cast<int64_t>(tokens.panel2) : -1, -1)) {
      // Choosing a tab also unfolds the panel. The settings are marked for saving only if the fold
      // changed, as the tab itself is not a saved value.
      vs.sideTab = t;
      if (st.baySideHidden) {
        st.baySideHidden = false;
        st.viewSettingsDirty = true;
      }
    }
    drawTextCentred(f11, p, add(p, ImVec2(w, u(26))), current ? tokens.text : tokens.textDim, kTabs[t]);
    if (t == 1) {
      bool playlistPlaying = false;
      for (const Input& in : st.inputs) playlistPlaying = playlistPlaying || (kindOf(in).playlist && in.playing);
      // The opacity swings between 0.10 and 1.00 (0.55 plus or minus 0.45), and at 4.5 radians a
      // second one pulse lasts about 1.4 seconds.
      if (playlistPlaying)
        dl->AddCircleFilled(ImVec2(p.x + w - u(5), p.y + u(7)), u(3),
                            kit::colour(tokens.live, 0.55f + 0.45f * std::sin(4.5f * static_cast<float>(ImGui::GetTime()))),
                            12);
    }
    if (t == 0) audioLeft = p.x;
    right = p.x - u(2);
  }

  // Breaks button.
  const bool running = st.breakOnAir, pending = st.breakPending;
  // The body is 26 units for the icon, the status text, and 10 units of margin. A running or
  // pending break adds 20 units for the end button, and since the right edge is fixed, the whole
  // control grows to the left.
  const float bodyW = u(26) + measureShown(f12, st.breakStatus).x + u(10);
  const float fullW = bodyW + (running || pending ? u(20) : 0);
  const float bx = audioLeft - u(14) - fullW;
  if (flatButton("##breaks", ImVec2(bx, y4 + u(2)), ImVec2(bodyW, u(22)), tokens.panel, -1))
    st.requests.open("playlists:breaks");
  // The tint covers the body and the end button together. It is drawn after the button's
  // background but before the icons and text, which therefore keep their full colour.
  if (running || pending)
    dl->AddRectFilled(ImVec2(bx, y4 + u(2)), ImVec2(bx + fullW, y4 + u(24)),
                      kit::colour(running ? tokens.pgm : tokens.warn, 0.22f));
  const uint32_t iconColour = running ? tokens.pgm : pending ? tokens.warn : st.breaksArmed ? tokens.text : tokens.textFaint;
  kit::drawIcon(19, ImVec2(bx + u(13), y4 + u(13)), u(10), iconColour);
  kit::textAt(f12, ImVec2(bx + u(24), y4 + (u(26) - fontSize(f12)) / 2),
              running || pending || st.breaksArmed ? tokens.text : tokens.textFaint, st.breakStatus);
  if (running || pending) {
    const ImVec2 ep(bx + fullW - u(20), y4 + u(2));
    ImGui::SetCursorScreenPos(ep);
    // One request serves both cases; only the tooltip tells a pending break from a running one. If
    // both flags are set, running decides the colour and the wording.
    if (ImGui::InvisibleButton("##breakend", ImVec2(u(20), u(22)))) st.requests.post(EndBreak{});
    if (ImGui::IsItemHovered()) {
      dl->AddRectFilled(ep, add(ep, ImVec2(u(20), u(22))), kit::colour(0xffffff, 0.05f));
      ImGui::SetTooltip("%s", tr(pending && !running ? "Cancel the break" : "End the break now").c_str());
    }
    kit::drawIcon(20, add(ep, ImVec2(u(10), u(11))), u(9), tokens.text);
  }
  return moreClicked;
}

// Order matters here: the INPUTS row reports the click on "more", inputsPanel uses it in the same
// frame, and the count it returns is kept for the row of the next frame.
void drawMiddleBand(AppState& st, const SwitcherFrame& fr, SwitcherMemory& vs, const SwitcherLayout& L, ImVec2 origin) {
  const bool scrollOneRow = drawInputsRow(st, vs, L, origin);
  CardSources sources;
  sources.engine = fr.engine;
  // With no engine the picture source stays unset, so the cards are given no function to ask for
  // live pictures.
  if (fr.engine) sources.picture = fr.sourcePicture;
  sources.layerPictures = fr.layerPictures;
  sources.clock = fr.clock;
  sources.textures = {fr.makeTexture, fr.releaseTexture, &vs.cardPictures};
  sources.thumbnails = fr.thumbnails;
  sources.onAir = fr.onAir;
  vs.moreInputsCount = inputsPanel(st, L.inputsPanel, L.inputsPanelSize, sources, scrollOneRow);
  tourTarget("inputs", L.inputsPanel, add(L.inputsPanel, L.inputsPanelSize));

  if (st.baySideHidden) return;
  // Splitter.
  const float wm = L.mainWidth;
  // The upper limit is raised to at least the lower one, because std::clamp is undefined when its
  // bounds are reversed. On a main area 300 units wide, 0.6 of it is 180, so both limits become
  // 240.
  const float minW = u(240), maxW = std::max(0.6f * wm, u(240));
  const ImVec2 sp(L.inputsRight - u(13), L.inputsPanel.y);
  const float hp = L.inputsPanelSize.y;
  ImGui::SetCursorScreenPos(sp);
  ImGui::InvisibleButton("##baysplit", ImVec2(u(10), hp));
  const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // The drag is measured from the mouse position and width at the press, not from frame to frame,
  // so rounding and clamping do not add up while dragging.
  if (ImGui::IsItemActivated()) {
    vs.splitMouseX = mouse.x;
    vs.splitWidth = L.sideWidth;
  }
  if (held) {
    // The panel lies right of the splitter, so moving left widens it: a press at x 900 with width
    // 450, moved to x 860, gives 490 pixels.
    const float w = std::clamp(vs.splitWidth - (mouse.x - vs.splitMouseX), minW, maxW);
    // The width is stored without the interface scale, so it suits another scale too: 450 pixels
    // at scale 1.5 is kept as 300, and switcherLayout multiplies it back. The lower bound of 0.01
    // guards the division.
    st.baySideWidth = static_cast<int32_t>(std::lround(w / std::max(kit::scale, 0.01f)));
  }
  // Marking the settings on release, not during the drag, asks for one save per drag.
  if (ImGui::IsItemDeactivated()) st.viewSettingsDirty = true;
  if (hovered && ImGui::IsMouseDoubleClicked(0)) {
    st.baySideWidth = 0;
    st.viewSettingsDirty = true;
  }
  if (hovered || held) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    ImGui::SetTooltip("%s", tr("Drag to resize \xc2\xb7 double-click: default width").c_str());
  }
  const float lx = L.inputsRight - u(8);
  ImDrawList* dl = view_draw::dl();
  if (held) dl->AddLine(ImVec2(lx, sp.y), ImVec2(lx, sp.y + hp), kit::colour(tokens.primary), u(2));
  else if (hovered) dl->AddLine(ImVec2(lx, sp.y), ImVec2(lx, sp.y + hp), kit::colour(tokens.line2), u(2));
  else dl->AddLine(ImVec2(lx, sp.y), ImVec2(lx, sp.y + u(20)), kit::colour(tokens.line2), u(2));
  // The side panel at (E, Y5, S, Hp); the audio strips and the replay panel join the playlists here.
  const ImVec2 side(L.inputsRight, L.inputsPanel.y), sideSize(L.sideWidth, L.inputsPanelSize.y);
  if (vs.sideTab == 0) {
    // Both the mixer and its audioColumn function may be absent; the tab is then left empty, yet
    // its area is still registered for the tour.
    if (fr.mixer && fr.mixer->audioColumn) fr.mixer->audioColumn(st, side, sideSize);
    tourTarget("mixer", side, add(side, sideSize));
  }
  if (vs.sideTab == 1) playlistsPanel(st, vs.unfoldedPlaylistId, side, sideSize);
  if (vs.sideTab == 2) replayPanel(st, side, sideSize);
}

// *8. Keyboard*.
bool keyPressed(int key, bool repeat = false) { return ImGui::IsKeyPressed(key, repeat); }

// Works from the widest claim on the keys to the narrowest: first whoever holds the keyboard, then
// shortcuts, then slot keys, digits and the Ctrl project keys. A shortcut that ran ends the poll,
// so one press cannot also type a digit or save the project.
void pollKeyboard(AppState& st, const SwitcherFrame& fr, SwitcherMemory& vs) {
  const ImGuiIO& io = ImGui::GetIO();
  switch (tavonel::keyboardHolder(st)) {
    case tavonel::KeyboardHolder::Other:
      return;
    case tavonel::KeyboardHolder::Popup:
      // An open dropdown or menu has the keys: a digit or Space typed at it is not the switcher's,
      // and Escape closes it.
      if (keyPressed(keys::kEscape)) kit::closeTopPopup();
      return;
    case tavonel::KeyboardHolder::Switcher:
      break;
  }
  const double now = ImGui::GetTime();
  const bool ranShortcut = !tavonel::pollShortcuts(st, fr.runAction).empty();
  // Runs before the early return, so a waiting number is still committed in a frame where a
  // shortcut ran. It also runs before new digits are read, so a digit typed too late starts a new
  // number instead of extending the old one.
  expireTypedNumber(st, vs.typed, now);
  if (ranShortcut) return;

  // F1 to F12 take the graphic of GFX slots 1 to 12 on or off air, as the slot messages tell the
  // operator ("(F3)"). They are never a shortcut's chord (the shortcut settings keep them free), and a
  // tour's card has the keys as it has the shortcuts'.
  if (!io.KeyCtrl && !io.KeyAlt && !io.KeyShift && !tourActive()) {
    // The F keys have consecutive key numbers, so slot 3 is kF1 + 2. The loop stops at the first
    // pressed key: at most one slot is toggled in a frame.
    for (int n = 1; n <= 12; ++n) {
      if (!keyPressed(keys::kF1 + n - 1)) continue;
      logInfo("GFX slot key: F" + std::to_string(n));
      if (fr.runAction) fr.runAction("toggleKey", {std::to_string(n), 1, host::kFromKeyboard});
      break;
    }
  }

  if (!io.KeyCtrl && !io.KeyAlt && !io.KeySuper) {
    for (int d = 0; d <= 9; ++d) {
      // Key numbers run from 1 to 9 and then 0, so zero needs its own constant. Digit 3 is 30 + 3
      // - 1 = 32 on the top row and 89 + 3 - 1 = 91 on the keypad.
      const int top = d == 0 ? keys::kDigit0 : keys::kDigit1 + d - 1;
      const int pad = d == 0 ? keys::kKeypad0 : keys::kKeypad1 + d - 1;
      if (keyPressed(top) || keyPressed(pad)) {
        typeDigit(st, vs.typed, d, now);
        break;
      }
    }
  }
  // Alt is ruled out, which also keeps out AltGr on systems that report it as Ctrl+Alt. The
  // requests are only posted here, and keys other than Z and Y act once per press however long
  // they are held.
  if (io.KeyCtrl && !io.KeyAlt) {
    using Ask = ProjectRequest::Ask;
    const auto ask = [&st](Ask a) { st.requests.post(ProjectRequest{a}); };
    if (keyPressed(keys::kS)) ask(io.KeyShift ? Ask::SaveAs : Ask::Save);
    if (!io.KeyShift && keyPressed(keys::kO)) ask(Ask::Open);
    if (!io.KeyShift && keyPressed(keys::kN)) ask(Ask::New);
    // The desktop's Quit, as the File menu's: the same close as the window's close button.
    if (!io.KeyShift && keyPressed(keys::kQ)) st.quitRequested = true;
    // Ctrl+Shift+Z and Ctrl+Y are both Redo; held, a key asks again with the keyboard's repeat.
    if (keyPressed(keys::kZ, true)) ask(io.KeyShift ? Ask::Redo : Ask::Undo);
    else if (!io.KeyShift && keyPressed(keys::kY, true)) ask(Ask::Redo);
  }
}

}  // namespace

// ---- Shared widgets -------------------------------------------------------------------------------

float drawLabelBadge(ImVec2 pos, const std::string& text, uint32_t rgb, float height) {
  ImFont* f = kit::fonts().interSemiBold11;
  // The 14 extra units leave 7 on each side of the centred text. The width is returned so the
  // caller can place what follows.
  const float w = measureShown(f, text).x + u(14);
  view_draw::dl()->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + height), kit::colour(rgb));
  drawTextCentred(f, pos, ImVec2(pos.x + w, pos.y + height), 0xffffff, text);
  return w;
}

void drawSpacedCaps(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text, float tracking) {
  // The font is swapped for the one the units helper returns before its FontSize is read, since
  // both the text size and the spacing are taken from it.
  font = kit::units::font(font);
  std::string caps = kit::shown(text);
  // Only ASCII letters are raised. Bytes of multi-byte UTF-8 characters lie outside a to z, so
  // accented letters pass through unbroken.
  for (char& c : caps)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // tracking is a fraction of the font size: 0.1 at 12 pixels gives a spacing of 1.2 pixels.
  kit::spacedText(view_draw::dl(), font, font->FontSize, pos, kit::colour(rgb), caps, tracking * font->FontSize);
}

CardMetrics cardMetricsFor(float viewportWidth, float scale) {
  // The size steps are chosen by width without the interface scale, so a larger scale can select
  // smaller cards. 1920 pixels at scale 1.5 is 1280, which picks 188 and 32: the card is (188 + 4
  // + 32) * 1.5 = 336 pixels wide and (22 + 105.75 + 3 + 28) * 1.5, about 238, high.
  const float v = viewportWidth / std::max(scale, 0.01f);
  const float p = v <= 1100 ? 168 : v <= 1500 ? 188 : 212;
  const float s = v <= 1100 ? 30 : v <= 1500 ? 32 : 36;
  CardMetrics m;
  m.pictureWidth = p * scale;
  m.stripWidth = s * scale;
  m.outerWidth = (p + 4 + s) * scale;
  m.nameRow = 22 * scale;
  m.pictureHeight = p * 9 / 16 * scale;
  m.footer = 28 * scale;
  m.height = (22 + p * 9 / 16 + 3 + 28) * scale;
  return m;
}

CardMetrics cardMetrics() { return cardMetricsFor(ImGui::GetMainViewport()->WorkSize.x, kit::scale); }

TransitionBarSizes transitionBarSizes() {
  // The heights build on each other, so compact < tall < withClock holds. Font sizes are added as
  // measured, which lets the bar grow with its text.
  const float a = fontSize(kit::fonts().interSemiBold11);
  TransitionBarSizes s;
  s.compact = u(248) + 2 * a;
  s.tall = s.compact + u(28);
  s.withClock = s.tall + u(34) + u(12) + fontSize(kit::fonts().monoSemiBold20) + fontSize(kit::fonts().monoRegular11);
  return s;
}

std::string formatClock(double seconds, bool withHours) {
  // Negative, infinite and NaN times become 0 before the cast, which would be undefined for the
  // last two. Fractions are cut off: 3725.9 gives 01:02:05 with hours and 62:05 without, where
  // minutes run past 59.
  const long long s = seconds < 0 || !std::isfinite(seconds) ? 0 : static_cast<long long>(seconds);
  char buf[48];
  if (withHours) std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

void pushMenuStyle() {
  // Leaves four style variables and two colours on ImGui's stacks; the caller must pop exactly
  // that many once the menu is done.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(4), u(4)));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, kit::colourVec(tokens.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, kit::colourVec(tokens.line));
}

void drawLevelMeter(ImVec2 pos, ImVec2 size, float left, float right, const char* tooltip) {
  ImDrawList* dl = view_draw::dl();
  const ImVec2 max = add(pos, size);
  dl->AddRectFilled(pos, max, kit::colour(tokens.bg2), u(3));
  // Two bars of 6 units, a gap of 3 and a margin of 4 on either side add up to the 23 units
  // drawMonitors passes as the width.
  const float p = u(4), bw = u(6), h = size.y - 2 * p, b = pos.y + p + h;
  const float levels[2] = {left, right};
  for (int i = 0; i < 2; ++i) {
    const float x = pos.x + p + static_cast<float>(i) * (u(3) + u(6));
    dl->AddRectFilled(ImVec2(x, pos.y + p), ImVec2(x + bw, b), kit::colour(tokens.bg3));
    const float level = levels[i];
    // Written as a negated comparison so that NaN is skipped too. It also keeps zero and negative
    // levels away from the logarithm.
    if (!(level > 0.0001f)) continue;
    // The linear level is mapped from -60 dB at the bottom to 0 dB at the top. A level of 0.1 is
    // -20 dB and fills two thirds; 0.5 is about -6 dB and fills 0.90.
    const float f = std::clamp((20 * std::log10(level) + 60) / 60, 0.0f, 1.0f);
    const float t = b - h * f;
    struct Seg {
      float from, to;
      uint32_t rgb;
    };
    // Green ends at 65% (-21 dB) and amber at 85% (-9 dB). Screen y grows downwards, so a part
    // above the level gets an end at or below its start and is not drawn: at 50% only green
    // remains, and at 90% red covers the last 5%.
    const Seg segs[] = {{b, std::max(t, b - 0.65f * h), 0x30a46c},
                        {b - 0.65f * h, std::max(t, b - 0.85f * h), 0xe5b53a},
                        {b - 0.85f * h, std::max(t, b - h), 0xe5484d}};
    for (const Seg& s : segs)
      if (s.to < s.from) dl->AddRectFilled(ImVec2(x, s.to), ImVec2(x + bw, s.from), kit::colour(s.rgb));
  }
  // The rectangle test looks at the mouse position alone; the window test keeps the tooltip away
  // while another window or popup covers the meter.
  if (tooltip && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(pos, max)) ImGui::SetTooltip("%s", tr(tooltip).c_str());
}

void drawMonitorBox(ImVec2 pos, ImVec2 size, const char* placeholder, ImTextureID picture, ImTextureID graphic,
                    ImDrawCallback premultipliedBlend) {
  ImDrawList* dl = view_draw::dl();
  dl->AddRectFilled(pos, add(pos, size), IM_COL32(0, 0, 0, 255));
  // The black fill behind shows as bars wherever the box is not 16:9.
  const Fit16x9 r = fit16x9(pos, size);
  if (picture) dl->AddImage(picture, r.min, r.max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  else drawTextCentred(kit::fonts().interSemiBold16, pos, add(pos, size), tokens.textFaint, placeholder);
  // The graphic's picture is premultiplied: drawn with the ordinary blend its edges would go dark.
  if (graphic && premultipliedBlend) {
    // The callback is queued and runs when the draw list is rendered, just before the graphic's
    // image. The reset queued after it is essential, or everything drawn later would keep the
    // premultiplied blend.
    dl->AddCallback(premultipliedBlend, nullptr);
    dl->AddImage(graphic, r.min, r.max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
    dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  }
}

// ---- Layout ---------------------------------------------------------------------------------------

SwitcherLayout switcherLayout(ImVec2 origin, ImVec2 size, const AppState& st, float bibleWidth) {
  SwitcherLayout L;
  const float X0 = origin.x, Y0 = origin.y, W = size.x, H = size.y;
  const float wm = W - bibleWidth;
  L.mainWidth = wm;
  // Card sizes follow the full work area width W, not the width left beside docked panels, so
  // opening a panel does not change the cards.
  L.cards = cardMetricsFor(W, kit::scale);
  const float C = L.cards.height;
  // The row is monitor, meter (31 with its gap), gap 16, bar 150, gap 16, meter 31, monitor. At
  // scale 1 with wm 1600, M is 670 and the row takes 1584, leaving 8 on each side. Below the
  // minimum of 160 the row no longer shrinks.
  const float M = std::max((wm - u(16) - u(150) - u(32)) / 2 - u(31), u(160));
  // The smallest limit wins: the 16:9 height, 42% of the window, or what the other bands leave.
  // The last one keeps the inputs panel at least one card plus 6 units high, except where its
  // floor of 140 units applies. Changing a band's height means changing the 296 with it.
  const float F = std::min({M * 9 / 16, 0.42f * H, std::max(H - u(36) - u(8) - u(296) - C, u(140))});
  L.monitorWidth = M;
  L.monitorHeight = F;
  const float G = X0 + std::max((wm - (2 * (M + u(31) + u(16)) + u(150))) / 2, u(8));
  const float T = G + M + u(31) + u(16);
  const float R = T + u(150) + u(16) + u(31);
  const float Y1 = Y0 + u(36) + u(8);
  L.preview = ImVec2(G, Y1);
  L.program = ImVec2(R, Y1);
  L.bar = ImVec2(T, Y1);
  if (st.portraitShown) {
    // Splits the width so a 9:16 and a 16:9 picture stand equally high: at height 144 they are 81
    // and 256 wide, together 337. With M 670 at scale 1 the portrait gets 159 and Program 503,
    // both about 283 high.
    L.portraitWidth = std::floor(std::min((M - u(8)) * 144 / 337, F) * 9 / 16);
    L.programBoxWidth = M - L.portraitWidth - u(8);
  } else {
    L.programBoxWidth = M;
  }
  L.previewMeter = ImVec2(G + M + u(8), Y1);
  L.programMeter = ImVec2(R - u(31), Y1);
  const TransitionBarSizes bs = transitionBarSizes();
  const float N = F + u(8);
  // If the tallest form fits beside the monitors, the bar ends 8 units below them. Otherwise it
  // may reach down to F + 88, which stops 8 units short of the slots row at F + 96.
  L.barHeight = bs.withClock <= N ? N : std::min(F + u(88), std::max(bs.tall, N));
  L.rowTop = Y1 + F + u(10);
  const float Y3 = Y1 + F + u(96);
  L.slots = ImVec2(X0 + u(8), Y3);
  L.slotsWidth = wm - u(16);
  const float Y4 = Y3 + u(36) + u(10);
  L.tabRowTop = Y4;
  const float maxSide = std::max(0.6f * wm, u(240));
  // Zero or less means the default, 30% of the main width up to 350 units. A stored width is
  // clamped again here with the same limits as the drag, because the window may have become
  // narrower since.
  L.sideWidth = st.baySideWidth > 0 ? std::clamp(static_cast<float>(st.baySideWidth) * kit::scale, u(240), maxSide)
                                    : std::min(0.3f * wm, u(350));
  // When folded, the edge is set 12 units past the margin, which cancels the 12-unit gap taken off
  // in inputsPanelSize; the inputs then fill wm less 16 units.
  L.inputsRight = st.baySideHidden ? X0 + wm - u(8) + u(12) : X0 + wm - u(8) - L.sideWidth;
  const float Y5 = Y4 + u(26) + u(6);
  // Takes the height between the INPUTS row and the input tabs; the 26, 52 and 32 are the status
  // bar, destinations strip and tabs, and must match the heights drawSwitcher passes. The floor of
  // 60 units keeps the height positive in a very low window.
  const float hp = std::max(Y0 + H - u(26) - u(52) - u(32) - Y5 - u(6), u(60));
  L.inputsPanel = ImVec2(X0 + u(8), Y5);
  L.inputsPanelSize = ImVec2(L.inputsRight - X0 - u(8) - u(12), hp);
  L.inputTabs = ImVec2(X0, Y0 + H - u(26) - u(52) - u(32));
  L.destinations = ImVec2(X0, Y0 + H - u(26) - u(52));
  L.statusBar = ImVec2(X0, Y0 + H - u(26));
  return L;
}

// ---- Shortcut actions and typed numbers -----------------------------------------------------------

void commitTypedNumber(AppState& st, TypedNumber& typed) {
  // An empty buffer reads as 0, so digits must be present; typeDigit and expireTypedNumber both
  // check that before calling.
  const int value = typed.digits.empty() ? 0 : std::atoi(typed.digits.c_str());
  // The digits are used up even if no input matches, so a wrong number does not run into the next
  // one. If two inputs share a number, the later one is chosen.
  typed.digits.clear();
  int32_t found = -1;
  bool anyNumbered = false;
  for (size_t i = 0; i < st.inputs.size(); ++i) {
    if (st.inputs[i].num == value) found = static_cast<int32_t>(i);
    anyNumbered = anyNumbered || st.inputs[i].num > 0;
  }
  // Position in the list counts only while no input has a number: typing 3 then picks the third
  // input, index 2. One numbered input is enough to turn this off.
  if (found < 0 && value >= 1 && static_cast<size_t>(value) <= st.inputs.size() && !anyNumbered) found = value - 1;
  if (found < 0) return;
  st.previewIndex = found;
  // Without this the chosen input would stay hidden, as drawMonitors lets a graphic on Preview
  // take precedence.
  st.previewGfx.clear();
}

void typeDigit(AppState& st, TypedNumber& typed, int digit, double now) {
  typed.digits.push_back(static_cast<char>('0' + digit));
  while (!typed.digits.empty() && typed.digits.front() == '0') typed.digits.erase(0, 1);
  if (typed.digits.size() > 2) typed.digits.erase(0, typed.digits.size() - 2);
  // A lone 0 is stripped to nothing, so it neither starts the wait nor changes Preview.
  if (typed.digits.empty()) return;
  typed.lastDigitTime = now;
  // With inputs 1, 2 and 12, typing 2 commits at once, but typing 1 waits because 12 begins with
  // it. A following 2 makes 12 and commits; without it, expireTypedNumber picks input 1.
  bool longerMatch = false;
  for (const Input& in : st.inputs) {
    if (in.num <= 0) continue;
    const std::string n = std::to_string(in.num);
    longerMatch = longerMatch || (n.size() > typed.digits.size() && n.compare(0, typed.digits.size(), typed.digits) == 0);
  }
  if (!longerMatch || typed.digits.size() == 2) commitTypedNumber(st, typed);
}

void expireTypedNumber(AppState& st, TypedNumber& typed, double now) {
  // Relies on being called every frame with the same clock that typeDigit was given.
  if (!typed.digits.empty() && now - typed.lastDigitTime > 0.45) commitTypedNumber(st, typed);
}

// ---- The frame ------------------------------------------------------------------------------------

void drawSwitcher(AppState& st, const SwitcherFrame& fr, SwitcherMemory& vs) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  // Begin reads the padding and border, so they are pushed before it and popped straight after,
  // which keeps them from leaking into tooltips and popups opened later.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("Switcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar(2);
  const ImVec2 origin = vp->WorkPos, size = vp->WorkSize;
  // The main window's parts, where its tour ("index") points this frame.
  beginTourTargets("index");

  HeaderLogo logo;
  // A texture without a known size is left out, and the header gets an empty logo.
  if (fr.logo && fr.logoWidth > 0 && fr.logoHeight > 0) {
    logo.texture = fr.logo;
    logo.width = static_cast<unsigned>(fr.logoWidth);
    logo.height = static_cast<unsigned>(fr.logoHeight);
  }
  drawHeader(st, vs.recentOpen, origin, size.x, logo, fr.docks);
  if (st.simpleViewOn) {
    // The simple Switcher view keeps the strip, so the operator can always switch back.
    simpleView(st, fr, vs.control, ImVec2(origin.x, origin.y + u(36)), size.x, size.y - u(36) - u(52) - u(26));
    drawDestinationsStrip(st, ImVec2(origin.x, origin.y + size.y - u(26) - u(52)), size.x, u(52));
  } else {
    // The panels beside the switcher take the right edge between the header and the status bar.
    float docked = 0;
    // Panels stack from the right edge inwards. With widths 300 and 200 on a 1920-pixel window the
    // first starts at 1620 and the second at 1420, and the switcher is laid out in the 1420 pixels
    // left. A width of zero or less takes no room.
    for (size_t i = 0; fr.docks && i < fr.docks->size(); ++i) {
      const docks::SideDock& d = (*fr.docks)[i];
      const float w = d.width ? d.width(size.x) : 0;
      if (w > 0 && d.draw) d.draw(st, ImVec2(origin.x + size.x - docked - w, origin.y + u(36)), ImVec2(w, size.y - u(36) - u(26)));
      docked += std::max(w, 0.0f);
    }
    const SwitcherLayout L = switcherLayout(origin, size, st, docked);
    // The bands never overlap, so they may be drawn in any order: the strip first, and the inputs
    // before the monitors, so a card pressed for Preview is named under the monitors in the frame that
    // took the press rather than one frame later.
    drawDestinationsStrip(st, L.destinations, L.mainWidth, u(52));
    drawMiddleBand(st, fr, vs, L, origin);
    drawInputTabs(st, vs.tabMenu, L.inputTabs, L.mainWidth, u(32));
    drawMonitors(st, fr, L);
    drawRowUnderMonitors(st, vs.timeline, L);
    transitionBar(st, L.bar, u(150), L.barHeight);
    tourTarget("transition", L.bar, add(L.bar, ImVec2(u(150), L.barHeight)));
    drawGfxSlots(st, L.slots, L.slotsWidth, u(36));
    tourTarget("slots", L.slots, add(L.slots, ImVec2(L.slotsWidth, u(36))));
  }
  // A copy, because the frame is const and the engine text may have to be filled in. A text the
  // caller has already set is kept.
  StatusSources status = fr.status;
  // A running engine's state is said only when something is wrong with it (the frame fills that in).
  if (status.engineStatus.empty() && !(status.engine && status.engine->isReady())) status.engineStatus = fr.engineStatus;
  drawStatusBar(st, status, ImVec2(origin.x, origin.y + size.y - u(26)), size.x, u(26));
  pollKeyboard(st, fr, vs);
  // Keeps the window's content size at the work area, so nothing ever scrolls.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::End();
}

}  // namespace tavonel::ui
