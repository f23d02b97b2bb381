/*
 * Draws the outputs page afresh for each frame and writes the operator's choices straight into the
 * settings JSON. drawOutputs builds one Draw, holding the settings, picture sources and clock
 * reading for that frame, and passes it by reference to the navigation, the content and the
 * summary, in that order. The navigation may change the tab before the content reads it, and
 * drawContent sets the column width before it calls the chosen section. Sections read a record,
 * offer widgets for it, and on a change write the record and call notifySettingsChanged. Status
 * such as live outputs or card state is read from the app and platform helpers, so an edit here
 * changes settings and requests, not outputs.
 */
#include "app/outputs_page/page.h"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/outputs_page/widgets.h"
#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/pages/tours.h"
#include "app/platform/cards/output_choice.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::outputs_page {

namespace {

// The navigation column uses title, subtitle and icon; drawContent uses heading and lead for the
// same tab.
struct Section {
  const char* title;
  const char* subtitle;
  int icon;
  const char* heading;
  const char* lead;
};

// The position in this table is the tab number. The counts and dots in drawNavigation and the tab
// tests and switch in drawContent use the same 0 to 3, so reordering rows here means changing
// those too.
const Section kSections[4] = {
    {"Screens", "Monitors and TVs", 6, "Screens and projectors",
     "Send Program, Preview, a multiview or any input full screen to another monitor, projector or confidence display."},
    {"NDI", "Over the network", 46, "Network (NDI) outputs",
     "Send to vMix, OBS or another PC on your network. Pick 720p or lower if receivers stutter; Program's own size "
     "stays in Settings \xe2\x86\x92 Video."},
    {"External", "SDI / HDMI card", 17, "External output",
     "Program and its audio out of an SDI / HDMI video card, to an encoder, router or recorder. Works with Blackmagic "
     "DeckLink and UltraStudio cards."},
    {"Video camera", "Zoom, Teams, OBS", 25, "Tavonel Video camera",
     "Program as a webcam. Pick \"Tavonel Video\" as the camera in Zoom, Teams, Meet or OBS."},
};

// What one draw works with.
struct Draw {
  // Draw holds references to the page, context and settings, so it must not outlive the
  // drawOutputs call that made it.
  OutputsPage& page;
  ui::PageContext& ctx;
  json& settings;
  Sources sources;
  bool ndiReady = false;
  double now = 0;
  // Both stay 0 until drawContent sets them, so drawNavigation, which runs earlier, cannot use
  // them.
  float columnX = 0, columnW = 0;
  // Section bodies start u(60) inside the card and keep u(16) free on the right, which makes 76: a
  // column of 760 leaves 684 for the grid.
  float gridW() const { return columnW - u(76); }
};

// A row card: content on the upper channel, its panel drawn behind once its height is known.
struct RowCard {
  // The constructor splits the window's draw list and end() merges it. A draw list can't be split
  // twice at once, so a card has to be ended before the next one starts, and an early return
  // between the two would leave the list split.
  ImDrawList* dl;
  ImVec2 origin;
  float width;
  RowCard(ImVec2 o, float w) : dl(ImGui::GetWindowDrawList()), origin(o), width(w) { dl->ChannelsSplit(2), dl->ChannelsSetCurrent(1); }
  // bottom is a screen y, not a height. Channel 0 is merged beneath channel 1, which is why the
  // panel can be filled last and still lie behind the content.
  void end(float bottom) {
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(origin, ImVec2(origin.x + width, bottom), colour(tokens.panel));
    dl->ChannelsMerge();
    // The content was placed with absolute cursor positions, so the cursor goes back to the origin
    // and one Dummy claims the whole card. The second Dummy is the gap to the next card; it is
    // exactly u(8) because drawOutputs sets the vertical item spacing to 0.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, bottom - origin.y));
    ImGui::Dummy(ImVec2(width, u(8)));
  }
};

// Division rounded up: 4 cells in 3 columns give (4 + 2) / 3 = 2 rows, and 4 in 4 give 7 / 4 = 1.
// columns must be at least 1.
int gridRowsFor(int cells, int columns) { return (cells + columns - 1) / columns; }

// ---- Screens ----

void drawScreens(Draw& d) {
  // A reference into the settings, so the edits below land there directly.
  json& outputs = d.settings["outputs"];
  if (outputs.empty())
    emptyState("No outputs yet \xe2\x80\x94 add one to send a picture to another monitor or projector.", d.columnW);
  // Removal waits until the loop is done: erasing inside it would shift the later records and
  // leave the row's record reference pointing at something else while the row is still being
  // drawn.
  int remove = -1;
  for (size_t i = 0; i < outputs.size(); ++i) {
    json& record = outputs[i];
    if (!record.is_object()) record = json::object();  // written to below: a stray value becomes a record
    // The widgets in each row share ids such as "##shows"; the row index keeps them apart.
    ImGui::PushID(static_cast<int>(i));
    RowCard card(ImGui::GetCursorScreenPos(), d.columnW);
    const ImVec2 o = card.origin;
    // Taken before the row's widgets run, so the pill reflects this frame's edits on the next
    // draw.
    const platform::ScreenOutputStatus st = platform::screenOutputStatus(record, d.page.displays);
    bool removeClicked = false;
    outputRowHeader(d.ctx, d.page.nameEdit, record, jsonStringOr(record, "name", "Output"), false, "Remove this output", removeClicked,
                    ImVec2(o.x, o.y + u(8)), d.columnW, RowTexts::Screen, {st.state, st.text});
    if (removeClicked) remove = static_cast<int>(i);

    // The grid starts u(48) below the card's top to leave room for the header row. makeGrid
    // settles the number of columns, so later code reads grid.columns and doesn't assume four.
    const Grid grid = makeGrid(ImVec2(o.x + u(60), o.y + u(48)), d.gridW(), 4);
    const float cw = grid.cellWidth();
    ShowsChoice shows = screenShowsChoice(record, d.sources);
    // The combo writes to a copy, so pickScreenShows still receives the choice as it was along
    // with the new index.
    int showsIndex = shows.selected;
    if (captionedCombo("##shows", "Shows", shows.labels, showsIndex, grid.cell(0), cw)) {
      pickScreenShows(record, shows, d.sources, showsIndex);
      notifySettingsChanged(d.ctx);
    }
    ScreenChoice screen = screenChoice(record, d.page.choices);
    int screenIndex = screen.selected;
    if (captionedCombo("##screen", "Screen", screen.labels, screenIndex, grid.cell(1), cw)) {
      pickScreen(record, screen, d.page.choices, screenIndex);
      screen.selected = screenIndex;
      notifySettingsChanged(d.ctx);
    }
    // Anything but "window", including a missing mode, counts as full screen.
    int modeIndex = jsonStringOr(record, "mode", "fullscreen") == "window" ? 1 : 0;
    if (captionedCombo("##mode", "Mode", {"Full screen", "Window"}, modeIndex, grid.cell(2), cw)) {
      record["mode"] = modeIndex == 1 ? "window" : "fullscreen";
      notifySettingsChanged(d.ctx);
    }
    // Read again after the Shows combo, so picking the multiview affects the checkbox in the same
    // frame.
    const bool multiview = jsonStringOr(record, "source", "program") == "multiview";
    // A multiview shows the box ticked and not changeable whatever the record says. The stored
    // "labels" value is not overwritten by this, so it applies again once another source is
    // picked.
    bool labels = multiview || jsonBool(record, "labels", false);
    const ImVec2 c3 = grid.cell(3);
    // A checkbox has no caption above it, so it is moved down by a caption line plus u(6) to line
    // up with the combo boxes beside it.
    if (optionCheckbox("##labels", "Labels and tally", labels, !multiview,
                       ImVec2(c3.x, c3.y + ui::lineHeight(font(ui::kit::fonts().interSemiBold11), 1.4f) + u(6)))) {
      record["labels"] = labels;
      notifySettingsChanged(d.ctx);
    }
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", ui::tr("Name and tally border (red = Program, green = Preview)").c_str());
    // The rows depend on the columns that fitted: four cells take one row at 4 columns, two rows
    // at 3 or 2, and four rows at 1.
    float bottom = grid.origin.y + grid.rowHeight() * static_cast<float>(gridRowsFor(4, grid.columns));
    // The row's own choice, as picked this frame.
    screen = screenChoice(record, d.page.choices);
    // Checked with the record and choice as they stand after the combos, so the warning comes and
    // goes in the frame of the pick.
    if (coversSwitcher(record, screen, d.page.choices)) {
      const std::string text =
          "This is the screen the switcher is on: full screen will cover it. Press Esc on the output to close it.";
      // The text width leaves u(12) of padding on both sides (24) and the icon with its gap (13 +
      // 8 = 21). The text is measured first and drawn later, because the box must be filled before
      // the text to lie under it and its height depends on the wrapping.
      const float textW = grid.width - u(24) - u(21);
      const float th = wrappedText(bodyFont(), text, 0, textW, 1.45f, false);
      const ImVec2 a(grid.origin.x, bottom), b(grid.origin.x + grid.width, bottom + th + u(24));
      card.dl->AddRectFilled(a, b, colour(tokens.warn, 0.14f));
      ui::kit::drawIcon(34, ImVec2(a.x + u(12) + u(6.5f), a.y + u(12) + u(8)), u(13), tokens.warn);
      ImGui::SetCursorScreenPos(ImVec2(a.x + u(12) + u(21), a.y + u(12)));
      wrappedText(bodyFont(), text, tokens.warn, textW, 1.45f, true);
      bottom = b.y + u(12);
    }
    card.end(bottom);
    ImGui::PopID();
  }
  // At most one row goes per frame. The erase comes after the last use of any record reference.
  if (remove >= 0 && static_cast<size_t>(remove) < outputs.size()) {
    outputs.erase(outputs.begin() + remove);
    notifySettingsChanged(d.ctx);
  }
}

// ---- NDI ----

void drawNdiMissing(Draw& d) {
  // Same two-channel method as RowCard, written out here: content on channel 1, then the panel
  // behind it once the bottom is known.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ui::kit::drawIcon(46, ImVec2(o.x + u(16) + u(8), o.y + u(16) + u(10)), u(16), tokens.textDim);
  // Text column: u(16) padding, u(16) icon and u(12) gap, so 44 from the card's left edge.
  const float x = o.x + u(16) + u(16) + u(12);
  ImFont* hf = headingFont();
  ui::kit::textAt(hf, ImVec2(x, o.y + u(16)), tokens.text, ui::tr("NDI output isn't ready"));
  ImGui::SetCursorScreenPos(ImVec2(x, o.y + u(16) + ui::lineHeight(hf, 1.4f) + u(4)));
  const std::string text =
      "Install the NDI runtime for Linux (libndi.so.6, ndi.video) or set NDI_RUNTIME_DIR_V6 to its folder, then quit "
      "and start Tavonel again \xe2\x80\x94 it looks for the runtime only when it starts.";
  wrappedText(bodyFont(), text, tokens.textDim, d.columnW - (x - o.x) - u(16), 1.5f, true);
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y + u(10)));
  // The button is drawn even when the host gives no request function; the second test keeps an
  // empty std::function from being called, which would throw.
  if (ui::kit::button("Get the NDI runtime##ndi") && d.ctx.request) {
    std::string request = "url:";
    request += kNdiToolsAddress;
    d.ctx.request(request);
  }
  ui::tourTarget("getNdiTools", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // Measured from the button, so it must stay the last item submitted before this line.
  const float bottom = ImGui::GetItemRectMax().y + u(16);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(o, ImVec2(o.x + d.columnW, bottom), colour(tokens.panel));
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(d.columnW, bottom - o.y));
}

// Draws the list of NDI outputs, or the install card in its place when the page was told NDI can't
// send. The rows work as in drawScreens: edit in place, erase after the loop.
void drawNdi(Draw& d) {
  if (!d.ndiReady) {
    drawNdiMissing(d);
    return;
  }
  json& outputs = d.settings["ndiOutputs"];
  if (outputs.empty())
    emptyState("No NDI outputs yet \xe2\x80\x94 add one to broadcast Program, Preview or an input to vMix, OBS or "
               "another PC on your network.",
               d.columnW);
  int remove = -1;
  for (size_t i = 0; i < outputs.size(); ++i) {
    json& record = outputs[i];
    // A stray value that is not an object is replaced, since the string-key writes below would
    // throw on, say, a number.
    if (!record.is_object()) record = json::object();
    // Screens rows use ids from 0 in the same child window. The offset keeps ImGui from taking row
    // 0 here for row 0 there when the tab changes.
    ImGui::PushID(1000 + static_cast<int>(i));
    RowCard card(ImGui::GetCursorScreenPos(), d.columnW);
    const ImVec2 o = card.origin;
    // One text serves both the pill's state and its wording, so the two can't disagree.
    const std::string text = ndiStatusText(d.ctx.app, record);
    bool removeClicked = false;
    outputRowHeader(d.ctx, d.page.nameEdit, record, jsonStringOr(record, "name", "Tavonel"), true, "Remove this NDI output",
                    removeClicked, ImVec2(o.x, o.y + u(8)), d.columnW, RowTexts::Network,
                    {ndiPillState(record, text), text});
    if (removeClicked) remove = static_cast<int>(i);
    const Grid grid = makeGrid(ImVec2(o.x + u(60), o.y + u(48)), d.gridW(), 3);
    const float cw = grid.cellWidth();
    int shows = ndiShowsIndex(record, d.sources);
    // Labels and values are parallel lists: the combo works on labels and the record stores the
    // value at the same index. An index outside the values is ignored and leaves the record alone.
    if (captionedCombo("##shows", "Shows", d.sources.labels, shows, grid.cell(0), cw) && shows >= 0 &&
        static_cast<size_t>(shows) < d.sources.values.size()) {
      record["source"] = d.sources.values[static_cast<size_t>(shows)];
      notifySettingsChanged(d.ctx);
    }
    int size = ndiSizeIndex(record);
    if (captionedCombo("##size", "Size", ndiSizeLabels(), size, grid.cell(1), cw) && size >= 0 &&
        static_cast<size_t>(size) < ndiSizeValues().size()) {
      record["res"] = ndiSizeValues()[static_cast<size_t>(size)];
      notifySettingsChanged(d.ctx);
    }
    // A record without "audio" counts as having it on, and nothing is stored until the operator
    // clicks.
    bool audio = jsonBool(record, "audio", true);
    const ImVec2 c2 = grid.cell(2);
    if (optionCheckbox("##audio", "Audio", audio, true,
                       ImVec2(c2.x, c2.y + ui::lineHeight(font(ui::kit::fonts().interSemiBold11), 1.4f) + u(6)))) {
      record["audio"] = audio;
      notifySettingsChanged(d.ctx);
    }
    card.end(grid.origin.y + grid.rowHeight() * static_cast<float>(gridRowsFor(3, grid.columns)));
    ImGui::PopID();
  }
  if (remove >= 0 && static_cast<size_t>(remove) < outputs.size()) {
    outputs.erase(outputs.begin() + remove);
    notifySettingsChanged(d.ctx);
  }
}

// ---- Video camera ----

void drawVideoCamera(Draw& d) {
  json& vcam = d.settings["vcam"];
  RowCard card(ImGui::GetCursorScreenPos(), d.columnW);
  const ImVec2 o = card.origin;
  const float top = o.y + u(12);
  ImGui::SetCursorScreenPos(ImVec2(o.x + u(16), top + u(5)));
  // The camera is on by default when "enabled" is missing, unlike the card output, which starts
  // off.
  bool on = jsonBool(vcam, "enabled", true);
  if (ui::kit::toggle("##sw", &on)) {
    vcam["enabled"] = on;
    notifySettingsChanged(d.ctx);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui::tr("Show Program as the Tavonel Video camera").c_str());
  // GetItemRectMax refers to the last item, so the toggle's right edge has to be read before
  // anything else is submitted.
  const float x = ImGui::GetItemRectMax().x + u(12);
  ImFont* tf = titleFont();
  ui::kit::textAt(tf, ImVec2(x, top), tokens.text, ui::tr("Video camera"));
  ImGui::SetCursorScreenPos(ImVec2(x, top + ui::lineHeight(tf, 1.4f)));
  // Combines the switch as it stands after a click this frame with the camera state the app last
  // reported.
  wrappedText(smallFont(), vcamStatusText(on, d.ctx.app.vcamState), tokens.textFaint, d.columnW - (x - o.x) - u(16),
              1.4f, true);
  float bottom = ImGui::GetCursorScreenPos().y + u(12);
  // The note is added below the switch and the card grows with it: bottom is read again from where
  // the note leaves the cursor.
  if (!d.ctx.app.vcamRegistered) {
    ImGui::SetCursorScreenPos(ImVec2(o.x + u(60), bottom));
    noteBox("The Tavonel Video camera is not installed on this PC, so camera apps do not list it. A v4l2loopback "
            "video device (Debian's v4l2loopback-dkms) makes it show in every camera app.",
            true, d.gridW());
    bottom = ImGui::GetCursorScreenPos().y;
  }
  card.end(bottom);
}

// ---- External output ----

void lipSyncStep(Draw& d, const char* id, const char* text, int stepMs, const char* hint) {
  // ImGui shows the part before "##" and uses the whole string as the id. The width is measured
  // from the text alone so the hidden part doesn't widen the button.
  const std::string label = std::string(text) + id;
  if (ui::kit::button(label.c_str(), ui::kit::Secondary, ui::kit::DefaultSize, false,
                      textWidth(font(ui::kit::fonts().interMedium13), text) + u(24)))
    d.page.lipSync.step(stepMs, d.now);
  // The sign of the step picks the tour name: -10 registers lipSyncEarlier, 10 registers
  // lipSyncLater.
  ui::tourTarget(stepMs < 0 ? "lipSyncEarlier" : "lipSyncLater", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui::tr(hint).c_str());
  // Leaves the cursor to the right of the button; drawLipSync relies on this to place the reading
  // and the Reset button on the same line.
  ImGui::SameLine(0, u(8));
}

// The order matters: follow takes in the record first, the buttons then act on the page's LipSync,
// and save comes last with the record to write to. Steps, reset and save get the same d.now, so
// they share one clock reading within a draw.
void drawLipSync(Draw& d, json& decklink, ImVec2 p) {
  LipSync& ls = d.page.lipSync;
  ls.follow(decklink);
  captionText(p, "Lip sync");
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + ui::lineHeight(font(ui::kit::fonts().interSemiBold11), 1.4f) + u(6)));
  lipSyncStep(d, "##minus", "\xe2\x88\x92", -10, "Picture later / sound earlier (10 ms)");
  // Read after the minus button and before the plus button has run.
  const std::string shown = platform::avSyncText(ls.shown);
  ImFont* f = bodyFont();
  // The minimum width keeps the plus button from moving as the number gets longer or shorter; a
  // text wider than u(126) still widens the box.
  const float boxW = std::max(textWidth(f, shown) + u(24), u(150));
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ui::kit::textCentred(f, a, ImVec2(a.x + boxW, a.y + u(32)), tokens.text, shown);
  ImGui::Dummy(ImVec2(boxW, u(32)));
  ImGui::SameLine(0, u(8));
  lipSyncStep(d, "##plus", "+", 10, "Sound later (10 ms)");
  ImGui::BeginDisabled(ls.shown == 0);
  if (ui::kit::button("Reset##lipsync", ui::kit::Ghost, ui::kit::DefaultSize, false,
                      textWidth(font(ui::kit::fonts().interMedium13), ui::tr("Reset")) + u(24)))
    ls.reset(d.now);
  ImGui::EndDisabled();
  ui::tourTarget("lipSyncReset", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // ImGui reports a disabled item as not hovered unless this flag is given, and Reset is disabled
  // at 0.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", ui::tr("Back to in sync").c_str());
  if (ls.save(decklink, d.now)) notifySettingsChanged(d.ctx);
}

// Draws the card output as one row: switch and status on top, then a body that depends on how far
// the card scan has come. Everything is worked out from the app's card list and the "decklink"
// record on each draw.
void drawExternal(Draw& d) {
  const AppState& app = d.ctx.app;
  json& decklink = d.settings["decklink"];
  // Asks for a scan by itself once per program run, when no list exists and none is being made.
  // The flag stays set, so a scan that brings no list is not repeated each frame; Find cards is
  // the way to ask again.
  if (!app.outputCards.is_object() && !app.cardScanRunning && !d.page.cardScanAsked && app.externalOutputAvailable) {
    d.page.cardScanAsked = true;
    if (d.ctx.request) d.ctx.request("action:extList");
  }
  const ProgramFormat format = programFormat(d.settings);
  // card is not an object when no card could be selected, and best then stays null. The code below
  // tests is_object before relying on either.
  const json card = platform::selectDeckLinkCard(app.outputCards, decklink);
  const json best = card.is_object()
                        ? platform::bestDeckLinkMode(card, format.width, format.height, format.fpsNum, format.fpsDen)
                        : json();

  RowCard row(ImGui::GetCursorScreenPos(), d.columnW);
  const ImVec2 o = row.origin;
  const float top = o.y + u(8);
  ImGui::SetCursorScreenPos(ImVec2(o.x + u(16), top + u(5)));
  bool on = jsonBool(decklink, "enabled", false);
  ImGui::BeginDisabled(!app.externalOutputAvailable);
  if (ui::kit::toggle("##sw", &on)) {
    // Switching hands over the selected card and best mode too, and either may be null here, for
    // instance before a scan.
    switchCardOutput(decklink, on, card, best);
    notifySettingsChanged(d.ctx);
  }
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", ui::tr(on ? "On air \xe2\x80\x94 click to stop the card"
                                      : "Off \xe2\x80\x94 click to play Program out of the card")
                                .c_str());
  const float x = ImGui::GetItemRectMax().x + u(12);
  ImFont* tf = titleFont();
  ui::kit::textAt(tf, ImVec2(x, top), tokens.text, ui::tr("SDI / HDMI out"));
  // Worked out after the switch, so a click shows in the status text of the same frame.
  const platform::DeckLinkStatus status = platform::decklinkOutputStatus(decklink, app.decklinkState);
  ImGui::SetCursorScreenPos(ImVec2(x, top + ui::lineHeight(tf, 1.4f)));
  wrappedText(smallFont(), status.text,
              status.state == "playing" ? tokens.live : status.state == "error" ? tokens.pgm : tokens.textFaint,
              d.columnW - (x - o.x) - u(16), 1.4f, true);
  const float bodyTop = ImGui::GetCursorScreenPos().y + u(12);
  const ImVec2 body(o.x + u(60), bodyTop);
  ImGui::SetCursorScreenPos(body);
  const float gw = d.gridW();
  // The tests go from general to particular: no support in this build, no card list yet, a good
  // list with a selected card, and last a list that gives no usable card. Controls appear in the
  // third case; the others show a note.
  if (!app.externalOutputAvailable) {
    noteBox("External output (SDI / HDMI cards) is not part of this build.", true, gw);
  } else if (!app.outputCards.is_object()) {
    noteBox(app.cardScanRunning ? "Looking for output cards\xe2\x80\xa6"
                                : "Click Find cards to look for SDI / HDMI output cards.",
            false, gw);
  } else if (jsonBool(app.outputCards, "ok", false) && card.is_object()) {
    const Grid grid = makeGrid(body, gw, 2);
    const float cw = grid.cellWidth();
    // This operator[] is the const one, which cannot add a missing key, so it is used just in the
    // branch where the list has already yielded a card.
    const json& devices = app.outputCards["devices"];
    CardChoice cards = cardChoice(app.outputCards, card);
    int cardIndex = cards.selected;
    // The combo's index is applied directly to devices, so the labels must stay in the devices'
    // order.
    if (captionedCombo("##card", "Card", cards.labels, cardIndex, grid.cell(0), cw) && cardIndex >= 0 &&
        static_cast<size_t>(cardIndex) < devices.size()) {
      // card and best were fetched before this pick, so the rest of this frame still describes the
      // former card and the next draw takes the new one.
      pickCard(decklink, devices[static_cast<size_t>(cardIndex)], format);
      notifySettingsChanged(d.ctx);
    }
    // k counts the grid cells used above the audio row: 1 for the card, 2 once the format combo is
    // drawn.
    int k = 1;
    // Missing or malformed modes become an empty array, which leaves out the format combo. Mixing
    // a stored value with a temporary makes the conditional yield a copy, and the const reference
    // keeps that copy alive for the block.
    const json& modes = card.contains("modes") && card["modes"].is_array() ? card["modes"] : json::array();
    if (!modes.empty()) {
      std::vector<std::string> labels;
      for (const json& m : modes)
        labels.push_back(platform::deckLinkModeLabel(m, best.is_object() && platform::jsonIntOr(m, "id", 0) ==
                                                                                 platform::jsonIntOr(best, "id", 0)));
      int formatAt = formatIndex(card, decklink, best);
      if (captionedCombo("##format", "Format", labels, formatAt, grid.cell(1), cw) && formatAt >= 0 &&
          static_cast<size_t>(formatAt) < modes.size()) {
        // The record gets the mode's id, not its row. With modes 10 and 11 listed, picking the
        // second row passes 11, which stays meaningful if the list order changes.
        pickFormat(decklink, card, platform::jsonIntOr(modes[static_cast<size_t>(formatAt)], "id", 0));
        notifySettingsChanged(d.ctx);
      }
      k = 2;
    }
    // Audio starts the next grid row.
    const int audioCell = (k + grid.columns - 1) / grid.columns * grid.columns;
    // audioCell is k rounded up to a multiple of the columns. With 2 columns, k = 1 and k = 2 both
    // give cell 2, the start of the second row; with 1 column, k = 2 gives cell 2, the third row.
    const ImVec2 ac = grid.cell(audioCell);
    const float captionH = ui::lineHeight(font(ui::kit::fonts().interSemiBold11), 1.4f) + u(6);
    bool audio = jsonBool(decklink, "audio", true);
    if (optionCheckbox("##sdiaudio", "Audio", audio, true, ImVec2(ac.x, ac.y + captionH))) {
      decklink["audio"] = audio;
      notifySettingsChanged(d.ctx);
    }
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", ui::tr("Embed the program audio mix in the SDI / HDMI signal").c_str());
    float y = ac.y + grid.rowHeight();
    // Tests the value after the checkbox, so the channel and lip sync controls appear or go in the
    // frame of the click.
    if (audio) {
      // Stored counts of 3 or more show as the 16-channel choice, so an 8 in the record reads as
      // 16. The record itself changes on a pick, and then to exactly 2 or 16.
      int chans = platform::jsonIntOr(decklink, "audioChannels", 2) >= 3 ? 1 : 0;
      const float chansX = grid.columns >= 2 ? grid.cell(audioCell + 1).x : ac.x + textWidth(bodyFont(), ui::tr("Audio")) + u(24) + u(12);
      if (captionedCombo("##chans", "Audio channels",
                         {"2 channels: the mix", "16 channels: the mix + Buses A\xe2\x80\x93" "D"}, chans,
                         ImVec2(chansX, ac.y), cw)) {
        decklink["audioChannels"] = chans == 1 ? 16 : 2;
        notifySettingsChanged(d.ctx);
      }
      if (grid.columns < 2) y += grid.rowHeight();
      drawLipSync(d, decklink, ImVec2(body.x, y));
      y += grid.rowHeight();
    }
    // The controls above were placed absolutely; this puts the cursor under them so the notes
    // stack from there and the card's bottom can be read from it at the end.
    ImGui::SetCursorScreenPos(ImVec2(body.x, y));
    // Program at 30 fps with a 25 fps format brings the warning; choosing the 30 fps format
    // removes it.
    if (rateMismatch(card, decklink, format))
      noteBox("Program runs at " + platform::fpsText(format.fpsNum, format.fpsDen) +
                  " fps: frames will be repeated or skipped. Set Settings \xe2\x86\x92 Video to the same rate for smooth "
                  "motion.",
              true, gw);
    noteBox("The GPU engine draws Program for the card at the card's full size.", false, gw);
    if (!jsonBool(decklink, "enabled", false))
      noteBox("Set the card, format and audio first: they are used as soon as you switch the output on.", false, gw);
  } else {
    noteBox(cardListWarning(app.outputCards), true, gw);
  }
  // The bottom is wherever the branch above left the cursor, so a new branch has to end with the
  // cursor below its content.
  row.end(ImGui::GetCursorScreenPos().y);
}

// ---- Frame ----

void drawNavigation(Draw& d, int& tab, ImVec2 o, float height) {
  // tab is the caller's variable. A click in the loop below changes it before drawContent runs, so
  // the new section shows in the same frame.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float w = u(220);
  dl->AddRectFilled(o, ImVec2(o.x + w, o.y + height), colour(tokens.bg));
  dl->AddLine(ImVec2(o.x + w - 1, o.y), ImVec2(o.x + w - 1, o.y + height), colour(tokens.line));
  const AppState& app = d.ctx.app;
  const json& outputs = d.settings["outputs"];
  const json& ndi = d.settings["ndiOutputs"];
  // Screens and NDI have lists to count. The other two stay 0, which draws no badge.
  const int counts[4] = {static_cast<int>(outputs.size()), static_cast<int>(ndi.size()), 0, 0};
  // -1 means no dot. The type is wider than the 32-bit colours so that no colour can collide with
  // it.
  int64_t dots[4] = {-1, -1, -1, -1};
  // One live screen is enough for the live colour, even if others are not; the warning colour
  // needs none live and at least one that should be.
  if (platform::countLiveScreenOutputs(outputs, d.page.displays) >= 1) dots[0] = tokens.live;
  else if (platform::anyScreenOutputNotLive(outputs, d.page.displays)) dots[0] = tokens.warn;
  if (countNdiOutputsOnAir(app, ndi) >= 1) dots[1] = tokens.live;
  if (app.vcamState >= 1) dots[3] = tokens.live;
  ImFont* tf = font(ui::kit::fonts().interSemiBold13);
  ImFont* sf = font(ui::kit::fonts().interRegular11);
  // Rows are at least u(48) high but grow with the two text lines, so larger fonts don't overlap.
  const float rowH = std::max(u(48), ui::lineHeight(tf, 1.4f) + ui::lineHeight(sf, 1.4f) + u(13));
  float y = o.y + u(12);
  for (int i = 0; i < 4; ++i) {
    const Section& s = kSections[i];
    // One pixel is left free on the right so the row's background doesn't cover the dividing line.
    const ImVec2 a(o.x, y), b(o.x + w - 1, y + rowH);
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(i);
    if (ImGui::InvisibleButton("##nav", ImVec2(b.x - a.x, rowH))) tab = i;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    // Read after the button, so the clicked row is already highlighted in this frame.
    const bool selected = tab == i;
    uint32_t iconInk = tokens.textDim, titleInk = tokens.textDim;
    float iconAlpha = 0.7f;
    ui::kit::rowBack(dl, a, b, selected, hovered);
    if (selected) {
      iconInk = tokens.primary, titleInk = tokens.text, iconAlpha = 1;
    } else if (hovered) {
      iconInk = tokens.text, titleInk = tokens.text, iconAlpha = 1;
    }
    ui::kit::drawIcon(s.icon, ImVec2(a.x + u(12) + u(8), a.y + rowH / 2), u(16), iconInk, iconAlpha);
    const float tx = a.x + u(12) + u(16) + u(10);
    const float textTop = a.y + (rowH - ui::lineHeight(tf, 1.4f) - ui::lineHeight(sf, 1.4f)) / 2;
    ui::kit::textAt(tf, ImVec2(tx, textTop + (ui::lineHeight(tf, 1.4f) - tf->FontSize) / 2), titleInk, ui::tr(s.title));
    ui::kit::textAt(sf, ImVec2(tx, textTop + ui::lineHeight(tf, 1.4f) + (ui::lineHeight(sf, 1.4f) - sf->FontSize) / 2),
                    tokens.textFaint, ui::tr(s.subtitle));
    // The dot sits near the right edge, or to the left of the count badge when there is one.
    float dotX = b.x - u(16);
    if (counts[i] >= 1) {
      const std::string n = std::to_string(counts[i]);
      // The badge is u(18) high with a corner radius of u(9), so the minimum width gives a circle
      // for one digit and longer numbers stretch it to a pill.
      const float pw = std::max(u(18), textWidth(tf, n) + u(10));
      const ImVec2 pa(b.x - u(12) - pw, a.y + rowH / 2 - u(9));
      dl->AddRectFilled(pa, ImVec2(pa.x + pw, pa.y + u(18)), colour(tokens.raise), u(9));
      ui::kit::textCentred(tf, pa, ImVec2(pa.x + pw, pa.y + u(18)), tokens.text, n);
      dotX = pa.x - u(12);
    }
    if (dots[i] >= 0) dl->AddCircleFilled(ImVec2(dotX, a.y + rowH / 2), u(4), colour(static_cast<uint32_t>(dots[i])));
    y += rowH + u(2);
  }
  ui::tourTarget("outNav", o, ImVec2(o.x + w, o.y + height));
  // The link to the portrait page at the bottom.
  const ImVec2 la(o.x, o.y + height - u(32));
  ImGui::SetCursorScreenPos(la);
  // The button stands first in the condition so that it is submitted, and can be hovered, even
  // with no request function.
  if (ImGui::InvisibleButton("##portrait", ImVec2(w - 1, u(32))) && d.ctx.request) d.ctx.request("portrait");
  if (ImGui::IsItemHovered()) dl->AddRectFilled(la, ImVec2(la.x + w - 1, la.y + u(32)), colour(0xffffff, 0.045f));
  ui::kit::drawIcon(33, ImVec2(la.x + u(12) + u(7), la.y + u(16)), u(14), tokens.textDim);
  ImFont* lf = bodyFont();
  ui::kit::textAt(lf, ImVec2(la.x + u(12) + u(14) + u(10), la.y + (u(32) - lf->FontSize) / 2), tokens.textDim,
                  ui::tr("Portrait & captions"));
}

// Called for tabs 0 and 1, so the else branch means NDI. It runs before the section is drawn: the
// new row appears in the same frame, and no row holds a reference into the list while push_back
// may move its elements.
void addRecord(Draw& d, int tab) {
  if (tab == 0) {
    json& list = d.settings["outputs"];
    list.push_back(newScreenOutput(list, d.page.choices, newOutputId(d.page.ids, d.settings)));
  } else {
    json& list = d.settings["ndiOutputs"];
    list.push_back(newNdiOutput(list, newOutputId(d.page.ids, d.settings)));
  }
  notifySettingsChanged(d.ctx);
}

// Draws the scrolling right-hand side: heading, lead text and action button, then the section for
// the tab. The widths are settled top down, as the lead must wrap clear of the button and the
// section must start below both.
void drawContent(Draw& d, int tab, ImVec2 o, float width, float height) {
  ImGui::SetCursorScreenPos(o);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(24), u(24)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(9));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(0, 0));
  // A child window without a border ignores the window padding unless this flag is set. The style
  // values are popped right after BeginChild, which has taken them by then, so they don't reach
  // widgets inside.
  const bool shown = ImGui::BeginChild("##outcontent", ImVec2(width, height), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  // EndChild has to be called even when BeginChild returns false, unlike the popup and menu calls
  // of ImGui.
  if (!shown) {
    ImGui::EndChild();
    return;
  }
  const Section& s = kSections[tab];
  const ImVec2 top = ImGui::GetCursorScreenPos();
  d.columnX = top.x;
  // The column stops growing at u(760), so a wide window leaves the space to its right empty.
  d.columnW = std::min(u(760), ImGui::GetContentRegionAvail().x);
  const AppState& app = d.ctx.app;
  // The action button, top right.
  const bool hasButton = tab == 0 || (tab == 1 && d.ndiReady) || tab == 2;
  float buttonW = 0;
  if (tab == 0 || tab == 1) buttonW = actionButtonWidth(1, tab == 0 ? "Add screen" : "Add NDI output");
  const std::string findLabel = app.cardScanRunning ? "Looking\xe2\x80\xa6##find" : "Find cards##find";
  // Measured from the visible text without the "##find" part.
  if (tab == 2) buttonW = textWidth(font(ui::kit::fonts().interMedium13), ui::tr(app.cardScanRunning ? "Looking\xe2\x80\xa6" : "Find cards")) + u(32);
  const ImVec2 buttonAt(top.x + d.columnW - buttonW, top.y);
  ImFont* tf = titleFont();
  ImGui::SetCursorScreenPos(top);
  ui::kit::textAt(tf, ImVec2(top.x, top.y + (ui::lineHeight(tf, 1.4f) - tf->FontSize) / 2), tokens.text, ui::tr(s.heading));
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + ui::lineHeight(tf, 1.4f)));
  // With a column of 760 and a button of 120 the lead could take 624 and is held to 560; in a
  // column of 500 it gets 364, so it never runs under the button.
  const float leadW = std::min(u(560), hasButton ? d.columnW - buttonW - u(16) : d.columnW);
  wrappedText(bodyFont(), s.lead, tokens.textDim, leadW, 1.5f, true);
  if (tab == 0) {
    ImGui::Dummy(ImVec2(1, u(8)));
    // Counts the displays from the last refresh, which may be about 2 s old.
    const size_t n = d.page.choices.size();
    wrappedText(bodyFont(),
                n >= 2 ? std::to_string(n) + " displays connected."
                       : "Only one display is connected \xe2\x80\x94 connect a monitor, TV or projector (extend the desktop, "
                         "don't duplicate it), or use Window mode.",
                tokens.textFaint, d.columnW, 1.4f, true);
  }
  // Starts below whichever reaches lower, the text or the u(32) button, plus u(20).
  const float bodyTop = std::max(ImGui::GetCursorScreenPos().y, buttonAt.y + u(32)) + u(20);
  if (hasButton) {
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    if (tab == 2) {
      ImGui::SetCursorScreenPos(buttonAt);
      // Blocks a second scan while one is running, and any scan when the build has no card
      // support.
      ImGui::BeginDisabled(app.cardScanRunning || !app.externalOutputAvailable);
      if (ui::kit::button(findLabel.c_str(), ui::kit::Secondary, ui::kit::DefaultSize, false, buttonW) && d.ctx.request)
        d.ctx.request("action:extList");
      ImGui::EndDisabled();
    } else if (actionButton("##add", 1, tab == 0 ? "Add screen" : "Add NDI output", buttonAt, false)) {
      addRecord(d, tab);
    }
    ui::tourTarget("addOutput", buttonAt, ImVec2(buttonAt.x + buttonW, buttonAt.y + u(32)));
    ImGui::SetCursorScreenPos(keep);
  }
  ImGui::SetCursorScreenPos(ImVec2(top.x, bodyTop));
  // tab was clamped to 0..3 by drawOutputs, so default means 3, the video camera.
  switch (tab) {
    case 0: drawScreens(d); break;
    case 1: drawNdi(d); break;
    case 2: drawExternal(d); break;
    default: drawVideoCamera(d); break;
  }
  ImGui::Dummy(ImVec2(1, u(24)));
  ImGui::EndChild();
}

// Drawn last and counted anew, so an output added or removed in this frame is already reflected in
// the sentence.
void drawSummary(Draw& d, ImVec2 o, float width) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float h = u(56);
  dl->AddLine(o, ImVec2(o.x + width, o.y), colour(tokens.line));
  const int screens = platform::countLiveScreenOutputs(d.settings["outputs"], d.page.displays);
  const int ndi = countNdiOutputsOnAir(d.ctx.app, d.settings["ndiOutputs"]);
  const std::string sending = sendingText(screens, ndi, d.ctx.app.vcamState);
  ImFont* f = bodyFont();
  const float ty = o.y + (h - f->FontSize) / 2;
  // An empty text from sendingText stands for nothing being sent.
  if (sending.empty()) {
    ui::kit::textAt(f, ImVec2(o.x + u(16), ty), tokens.textFaint, ui::tr("Nothing is being sent to other outputs."));
  } else {
    const std::string head = ui::tr("Sending: ");
    ui::kit::textAt(f, ImVec2(o.x + u(16), ty), tokens.live, head);
    ui::kit::textAt(f, ImVec2(o.x + u(16) + textWidth(f, head), ty), tokens.textFaint, sending);
  }
  // The tour frame covers the left 60 % so that it marks the sentence and not the Done button.
  ui::tourTarget("outSummary", o, ImVec2(o.x + width * 0.6f, o.y + h));
  const std::string done = ui::tr("Done");
  const float doneW = textWidth(font(ui::kit::fonts().interMedium13), done) + u(32);
  ImGui::SetCursorScreenPos(ImVec2(o.x + width - u(16) - doneW, o.y + u(12)));
  // Sets a flag for the host; the page itself goes on to finish this frame.
  if (ui::kit::button("Done##outputsdone", ui::kit::Primary, ui::kit::DefaultSize, false, doneW)) d.ctx.close = true;
}

}  // namespace

// Entry point, called once per frame inside an ImGui window that is already open. ctx.width and
// ctx.height give the area to fill, starting at the current cursor.
void drawOutputs(OutputsPage& page, ui::PageContext& ctx) {
  // Vertical spacing of 0 makes the Dummy gaps exact. It stays pushed for the whole page and is
  // popped at the end, so an early return in between would leave the style stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(u(8), 0));
  json& settings = ctx.settings ? *ctx.settings : page.privateSettings;
  // Must come before the drawing below, which indexes these records by name and keeps references
  // into them.
  ensureOutputRecords(settings);
  const double now = page.now ? page.now() : ImGui::GetTime();
  // refreshedAt starts at -10, so a first draw at time 0 gives 10 > 2 and asks at once. The time
  // is noted even without a listDisplays function.
  if (now - page.refreshedAt > 2) {
    if (page.listDisplays) page.listDisplays(page.choices, page.displays);
    page.refreshedAt = now;
  }
  // The sources are gathered once here, so the rows of one frame all offer the same list.
  Draw d{page, ctx, settings, pictureSources(ctx.app), page.ndiReady ? page.ndiReady() : false, now};
  // A fallback that lives for this call. Without ctx.tab, each draw starts on tab 0 again and a
  // click lasts one frame.
  int tabStore = 0;
  int& tab = ctx.tab ? *ctx.tab : tabStore;
  // The value comes from the caller and indexes kSections and the navigation arrays, so it is
  // brought into range first, also in the caller's variable.
  tab = std::clamp(tab, 0, 3);

  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float W = ctx.width, H = ctx.height;
  // The summary takes u(56) at the bottom: a height of 760 at scale 1 leaves 704. The minimum of
  // u(100) keeps the size positive in a tiny window.
  const float navH = std::max(H - u(56), u(100));
  drawNavigation(d, tab, o, navH);
  drawContent(d, tab, ImVec2(o.x + u(220), o.y), std::max(W - u(220), u(100)), navH);
  drawSummary(d, ImVec2(o.x, o.y + navH), W);
  // The parts were placed absolutely, so the cursor returns to the start and the full area is
  // claimed as one item for the host's layout.
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(W, H));
  ImGui::PopStyleVar();
}

}  // namespace tavonel::outputs_page
