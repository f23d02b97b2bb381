/*
 * Draws the properties column for the selected clip and writes the user's edits into that clip's
 * JSON record. drawClipProperties looks up the playlist and the clip, fills the page's text
 * buffers from the record, then runs the sections from top to bottom. A section edits the record
 * in place and calls reportSetup after a change; the play buttons instead queue a command through
 * sendPlaylistCommand. The section that can remove the clip must run last, because the references
 * held by the others point into the array it shortens.
 */
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/playlists_page/clip_edits.h"
#include "app/playlists_page/controls.h"
#include "app/playlists_page/editors.h"
#include "app/playlists_page/page_texts.h"
#include "app/playlists_page/thumbnails.h"
#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"
#include "protocol/media_length.h"

namespace tavonel::ui::playlists {

namespace {

void space(float units) { ImGui::Dummy(ImVec2(1, u(units))); }

// A rule with its icon and heading, across the column.
void drawSectionRule(int icon, const std::string& heading, float w) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  drawIconHeading(icon, heading, 12);
  // The heading's height is not known beforehand, so the line takes its height from the cursor
  // after the heading and its left end from the cursor before it.
  const ImVec2 q = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, q.y + u(4)), ImVec2(p.x + w, q.y + u(4)), col(kit::tokens.line));
  space(10);
}

// A colour of 0 stands for the faint default, so plain black cannot be asked for.
void note(const std::string& text, float w, float factor, uint32_t rgb = 0) {
  ImFont* f = kit::units::font(kit::fonts().interRegular11);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = drawWrappedText(f, text, p, w, rgb ? rgb : kit::tokens.textFaint, factor, false);
  // The text is painted at a fixed position, so this empty item reserves its height for the
  // layout.
  ImGui::Dummy(ImVec2(w, h));
}

// The buffers are filled only when another clip is selected; filling them in every frame would
// wipe out what the user is typing. Code that changes one of these values for the same clip must
// therefore refresh its text too, as the sections below do.
void fillTexts(PlaylistsPage& page, const json& item, const std::string& clipId) {
  if (page.trimClipId != clipId) {
    page.trimClipId = clipId;
    page.trimInText = formatTrimTime(jsonNum(item, "trimIn", 0));
    page.trimOutText = formatTrimTime(jsonNum(item, "trimOut", 0));
  }
  if (page.atClipId != clipId) {
    page.atClipId = clipId;
    page.atText = jsonStr(item, "at");
  }
  if (page.untilClipId != clipId) {
    page.untilClipId = clipId;
    page.untilText = jsonStr(item, "until");
  }
  if (page.waitClipId != clipId) {
    page.waitClipId = clipId;
    // The cast drops a fraction, so 7.9 shows as 7. A clip without a pause shows 5, the same
    // number committedWait gives for an empty entry.
    page.waitText = std::to_string(static_cast<long long>(jsonNum(item, "wait", 5)));
  }
}

void placeholder(bool playlistSelected, float w, float h) {
  const std::string text = playlistSelected ? "Select a clip to set its trim, start time and what happens after it."
                                            : "Create or pick a playlist.";
  ImFont* f = kit::units::font(kit::fonts().interRegular12);
  const float th = wrappedTextHeight(f, text, w - u(20), 1.5f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Icon, gap and text are centred as one block; when the column is too short, the block starts at
  // the top instead of above it.
  const float top = p.y + std::max(0.0f, (h - u(28) - u(12) - th) / 2);
  kit::drawIcon(29, ImVec2(p.x + w / 2, top + u(14)), u(28), kit::tokens.textFaint, ImGui::GetStyle().Alpha);
  drawWrappedText(f, text, ImVec2(p.x + u(10), top + u(28) + u(12)), w - u(20), kit::tokens.textFaint, 1.5f, true);
}

}  // namespace

namespace {

// 1. The clip's picture and its title.
void clipPictureAndTitle(PlaylistsPage& page, PageContext& ctx, json& clip, float W) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The picture is 16:9 at full column width, so a width of 320 gives a height of 180.
  drawClipThumbnail(page, ctx, clip, p, ImVec2(p.x + W, p.y + W * 9 / 16), u(28));
  ImGui::Dummy(ImVec2(W, W * 9 / 16));
  space(12);
  fieldLabel("Title");
  std::string name = jsonStr(clip, "name");
  // The field edits a copy, and the record changes only when the field reports a finished entry.
  if (pageTextField(page.fields, "##title", name, W, nullptr, nullptr, true)) {
    clip["name"] = name;
    reportSetup(ctx);
  }
  space(10);
}

// 2. Where the clip comes from and how long it is.
void clipSource(json& clip, float W) {
  note(jsonStr(clip, "path"), W, 1.4f);
  space(3);
  const double d = mediaLength(jsonNum(clip, "duration", 0));
  // A known duration comes first; the kind of source is named only when there is none.
  std::string length = d > 0 ? "Length " + playout::formatDuration(d)
                       : jsonStr(clip, "kind") == "youtube" ? "YouTube video"
                       : playout::isLiveLink(clip)          ? "Live stream"
                                                            : "Length unknown";
  note(length, W, 1.4f, kit::tokens.textDim);
  space(12);
}

// 3. Play now and play next.
void clipPlayButtons(AppState& app, const std::string& playlistId, const std::string& clipId, float W) {
  const float bw = (W - u(8)) / 2;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The result can be ignored, since a failed send has already posted its notice.
  if (pageButton("##playnow", 10, "Play now", 0, bw)) sendPlaylistCommand(app, playlistId, "goto:" + clipId);
  ImGui::SetCursorScreenPos(ImVec2(p.x + bw + u(8), p.y));
  if (pageButton("##playnext", 77, "Play next", 0, bw)) sendPlaylistCommand(app, playlistId, "cue:" + clipId);
  // The second button was placed by hand, so the cursor returns to the left edge below both.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(32)));
  space(16);
}

// 4. The clip's in and out points.
void clipTrim(PlaylistsPage& page, PageContext& ctx, AppState& app, json& clip, float W) {
  drawSectionRule(79, "Trim", W);
  const float cw = (W - u(12)) / 2;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  fieldLabel("In");
  bool commit = pageTextField(page.fields, "##tin", page.trimInText, cw, "0:00");
  // Remembers where the layout stands under the In field, so that the Out field can be set level
  // with it and the section can go on below both.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(p.x + cw + u(12), p.y));
  fieldLabel("Out");
  ImGui::SetCursorScreenPos(ImVec2(p.x + cw + u(12), after.y - u(32)));
  // The field call must stay on the left of the ||. On the right it would be skipped whenever In
  // had just been committed, and Out would vanish for that frame.
  commit = pageTextField(page.fields, "##tout", page.trimOutText, cw, "end") || commit;
  ImGui::SetCursorScreenPos(ImVec2(p.x, after.y));
  if (commit) {
    if (commitTrim(clip, page.trimInText, page.trimOutText)) reportSetup(ctx);
    else
      postNotice(app.notices, "", 2, "Trim times look wrong — use m:ss, and the out point must be after the in point.",
                 "", 5);
    // Both texts are read back from the record. After a refusal the old times return, and after a
    // success the stored form appears, such as 0 for an out point past the end.
    page.trimInText = formatTrimTime(jsonNum(clip, "trimIn", 0));
    page.trimOutText = formatTrimTime(jsonNum(clip, "trimOut", 0));
  }
  space(16);
}

// 5. The time of day the clip starts at, and what happens when it is due.
void clipStartTime(PlaylistsPage& page, PageContext& ctx, json& clip, float W) {
  drawSectionRule(47, "Start time", W);
  note("Optional. While the playlist is running, this clip starts at this time of day.", W, 1.5f);
  space(6);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (timePicker(page.fields, "##at", page.atText, W - u(28) - u(8), "--:--:--", true, nullptr)) {
    // Text that is not a time of day gives "", so such an entry removes the start time, just as
    // the clear button does.
    clip["at"] = committedTimeOfDay(page.atText);
    page.atText = jsonStr(clip, "at");
    reportSetup(ctx);
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x + W - u(28), p.y + u(2)));
  if (pageIconButton("##clrat", 20, "Clear the start time", false, u(28), u(16))) {
    clip["at"] = "";
    page.atText.clear();
    reportSetup(ctx);
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(32)));
  space(8);
  fieldLabel("When it is due");
  // Anything but "next" is shown as cutting in on time, including a record that has no mode yet.
  int mode = jsonStr(clip, "atMode") == "next" ? 1 : 0;
  // Read after the picker and the clear button, so the choice below is enabled or greyed in the
  // same frame. The value is held in a constant so that the begin and end calls stay paired.
  const bool noTime = jsonStr(clip, "at").empty();
  if (noTime) ImGui::BeginDisabled();
  if (kit::combo("##atmode", {tr("Cut to it at that time"), tr("Play it next after that time")}, &mode, W)) {
    clip["atMode"] = mode == 1 ? "next" : "now";
    reportSetup(ctx);
  }
  if (noTime) ImGui::EndDisabled();
  space(16);
}

// 6. What happens after the clip, with what that asks for.
void clipAfter(PlaylistsPage& page, PageContext& ctx, json& items, json& clip, const std::string& clipId, float W) {
  drawSectionRule(80, "After this clip", W);
  fieldLabel("Then");
  // The position links these stored values to the labels below, so both lists must keep the same
  // order and length, and the loop's count of 6 must follow them.
  static const char* kValues[] = {"next", "stop", "wait", "until", "goto", "break"};
  const std::vector<std::string> labels = {tr("Play the next clip"), tr("Stop (hold the last frame)"),
                                           tr("Pause, then play the next"), tr("Wait until a time of day"),
                                           tr("Jump to another clip"), tr("Play an advert or ident, then the next clip")};
  const std::string after = jsonStringOr(clip, "after", "next");
  // An unknown value is shown as "next" but stays in the record until the user picks something.
  int current = 0;
  for (int i = 0; i < 6; ++i)
    if (after == kValues[i]) current = i;
  if (kit::combo("##after", labels, &current, W)) {
    // Only the rule itself changes. The pause, time, target or break entered for another choice
    // stays in the record and is there again when the user switches back.
    clip["after"] = kValues[current];
    reportSetup(ctx);
  }
  space(12);
  // Taken from the choice just made, not from the value read earlier, so the matching field
  // appears at once.
  const std::string now = kValues[current];
  if (now == "wait") {
    fieldLabel("Pause for (seconds) — the last frame holds");
    if (pageTextField(page.fields, "##wait", page.waitText, W)) {
      clip["wait"] = committedWait(page.waitText);
      // Shows what was really stored: typing 0 turns into 5, and 100000 into 86400.
      page.waitText = std::to_string(committedWait(page.waitText));
      reportSetup(ctx);
    }
    space(12);
  } else if (now == "until") {
    fieldLabel("Continue at (time of day)");
    if (timePicker(page.fields, "##until", page.untilText, W, "--:--:--", true, nullptr)) {
      clip["until"] = committedTimeOfDay(page.untilText);
      page.untilText = jsonStr(clip, "until");
      reportSetup(ctx);
    }
    space(12);
  } else if (now == "goto") {
    fieldLabel("Then play");
    // Labels and ids are filled side by side, so one index serves both. Entry 0 is the empty
    // choice, and picking it clears the target.
    std::vector<std::string> gl{tr("Choose a clip…")}, gv{""};
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i].is_object() || jsonStr(items[i], "id") == clipId) continue;
      // The number is the clip's place in the whole playlist. For the third of four clips the list
      // reads 1, 2, 4, because a clip is not offered as its own target.
      gl.push_back(std::to_string(i + 1) + ". " + jsonStr(items[i], "name"));
      gv.push_back(jsonStr(items[i], "id"));
    }
    // A target that is no longer in the playlist matches nothing and shows as the empty choice.
    int gi = 0;
    const std::string target = jsonStr(clip, "goto");
    for (size_t i = 0; i < gv.size(); ++i)
      if (gv[i] == target) gi = static_cast<int>(i);
    if (kit::combo("##goto", gl, &gi, W)) {
      clip["goto"] = gv[static_cast<size_t>(gi)];
      reportSetup(ctx);
    }
    space(12);
  } else if (now == "break") {
    fieldLabel("Advert or ident to play");
    std::string b = jsonStr(clip, "breakId");
    // An empty array takes the place of an absent list, so the picker and the note below need no
    // null test.
    const json none = json::array();
    const json& list = page.breakList ? *page.breakList : none;
    if (breakPicker("##cbrk", b, W, "Choose one…", list, nullptr, "")) {
      clip["breakId"] = b;
      reportSetup(ctx);
    }
    space(2);
    note(list.empty() ? "Make one first on the Adverts & Idents tab."
                      : "When this clip ends the advert or ident plays, then the playlist goes on.",
         W, 1.4f);
    space(12);
  }
}

// 7. Whether the clip is played, and taking it out of the playlist.
void clipIncludeAndRemove(PlaylistsPage& page, PageContext& ctx, json& items, json& clip, const std::string& clipId,
                          float W) {
  space(6);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  bool enabled = jsonBool(clip, "enabled", true);
  if (toggleWithHint("##inc", "Included", enabled, "", u(160))) {
    clip["enabled"] = enabled;
    reportSetup(ctx);
  }
  // The key contains the clip's id, so a first press on one clip does not confirm the removal of
  // another.
  const std::string key = "clip:" + clipId;
  const double t = ImGui::GetTime();
  // Read once before the button is drawn, so the label and the action agree, and the press that
  // arms the button cannot also remove the clip.
  const bool armed = deleteConfirmArmed(key, t);
  // Measured with "Remove" in both states, so the button keeps its size and place when it asks
  // "Sure?".
  const float rw = pageButtonWidth("Remove", true);
  ImGui::SetCursorScreenPos(ImVec2(p.x + W - rw, p.y + (u(24) - u(32)) / 2));
  const bool pressed = pageButton("##rmclip", 9, armed ? "Sure?" : "Remove", 3, rw);
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(tr("Take it out of the playlist (the file on disk is not touched)").c_str());
    ImGui::EndTooltip();
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(24)));
  space(16);
  if (pressed) {
    if (armed) {
      // From here on clip no longer refers to this record, since the erase shifts the array, so
      // nothing below may use it. The neighbour that removeClip returns becomes the selection.
      page.selectedClipId = removeClip(items, clipId);
      armDeleteConfirm("", t);
      reportSetup(ctx);
    } else {
      armDeleteConfirm(key, t);
    }
  }
}

}  // namespace

void drawClipProperties(PlaylistsPage& page, PageContext& ctx, float x, float y, float w, float h) {
  AppState& app = ctx.app;
  json& playlists = playout::setupPlaylists(app);
  json* pl = playout::findById(playlists, page.selectedPlaylistId);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(16), u(16)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(9));
  ImGui::BeginChild("##props", ImVec2(w, h), false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
  const float W = ImGui::GetContentRegionAvail().x;
  json* item = nullptr;
  // The object test has to come before the brackets, which throw when used with a name on an
  // array, a string or a number.
  if (pl && pl->is_object() && (*pl)["items"].is_array()) item = playout::findById((*pl)["items"], page.selectedClipId);
  if (!item || !item->is_object() || page.selectedClipId.empty()) {
    placeholder(pl && pl->is_object(), W, h - u(32));
    ImGui::EndChild();
    // Leaving early has to undo the child window and both style values, exactly as the normal end
    // does.
    ImGui::PopStyleVar(2);
    return;
  }
  json& items = (*pl)["items"];
  json& clip = *item;
  const std::string playlistId = jsonStr(*pl, "id");
  // A copy, not a reference into the record, because removeClip still compares against it after
  // the record has been erased.
  const std::string clipId = jsonStr(clip, "id");
  // Must run before the sections, which draw their fields from these texts and would otherwise
  // show, and could store, the previous clip's times.
  fillTexts(page, clip, clipId);

  clipPictureAndTitle(page, ctx, clip, W);
  clipSource(clip, W);
  clipPlayButtons(app, playlistId, clipId, W);
  clipTrim(page, ctx, app, clip, W);
  clipStartTime(page, ctx, clip, W);
  clipAfter(page, ctx, items, clip, clipId, W);
  clipIncludeAndRemove(page, ctx, items, clip, clipId, W);
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

}  // namespace tavonel::ui::playlists
