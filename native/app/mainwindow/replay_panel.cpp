/*
 * Draws the replay tab from top to bottom: the source choice, the Mark In and Mark Out buttons
 * with a hint, then one card per saved clip. Marking is only a request number left in the
 * application state, while cueing goes out as per-input requests; speed, the angle of a clip that
 * is not cued, and removal are written straight into the replay input's settings. Along the way
 * the drawing code records rectangles, labels and enabled states in a ReplayPanelLayout, which the
 * caller may take. A removal waits until all cards are drawn, since the cards hold references into
 * the clip list.
 */
#include "app/mainwindow/replay_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/mainwindow/switcher_view.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace kit::units;

using nlohmann::json;
using kit::tokens;
namespace rec = tavonel::recording;

const char* const kDot = " \xC2\xB7 ";

namespace units = kit::units;

// Reads the item submitted last, so it must be called straight after the widget it is meant to
// record.
ReplayPanelLayout::Rect lastItem() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// A wrap position of 0 wraps at the right edge of the window's content, so long notes flow onto
// more lines.
void note(const std::string& text, uint32_t rgb) {
  ImGui::PushFont(units::font(kit::fonts().interRegular12));
  ImGui::PushStyleColor(ImGuiCol_Text, kit::colour(rgb));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Applies to the last item. The flag lets the shortcut show on Mark In and Mark Out even while
// they are disabled.
void tooltipAlways(const std::string& text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text.c_str());
}

// Row of the speed list for this clip. Exact comparison works because the quarters have exact
// binary values; a speed that is none of the three slower ones shows as the last row, 100%.
int speedIndex(const json& clip) {
  const json speed = clip.is_object() && clip.contains("speed") ? clip["speed"] : json();
  const double s = rec::replaySpeed(speed);
  if (s == 0.25) return 0;
  if (s == 0.5) return 1;
  if (s == 0.75) return 2;
  return 3;
}

// The loop does not stop at a match, so with several replay inputs the last one is used. Returns
// -1 when there is none.
int32_t replayInputIndex(const AppState& st) {
  int32_t found = -1;
  for (size_t i = 0; i < st.inputs.size(); ++i)
    if (kindOf(jsonStr(st.inputs[i].settings, "kind")).replay) found = static_cast<int32_t>(i);
  return found;
}

// A missing or non-integer angle counts as the first one, 0.
int angleOf(const json& clip) {
  auto a = clip.find("angle");
  return a != clip.end() && a->is_number_integer() ? a->get<int>() : 0;
}

// `keys` and `labels` are built in step, so a row number in the list is also the index of its key.
// The row for all cameras, keyed "*", exists only with two or more buffers.
void sourceChoice(AppState& st, float w, ReplayPanelLayout& l) {
  std::vector<std::string> keys, labels;
  if (st.replayBuffers.size() >= 2) {
    keys.push_back("*");
    labels.push_back("All cameras (" + std::to_string(st.replayBuffers.size()) + ")" + kDot + "multi-angle");
  }
  for (const auto& b : st.replayBuffers) {
    keys.push_back(b.inputId);
    labels.push_back(b.name + kDot + std::to_string(b.seconds) + "s");
  }
  l.sourceRows = labels;
  // A selected buffer may have gone since the last frame. The choice then falls back to the first
  // key: "*" with several buffers, the single buffer's id with one, empty with none. This must
  // come before the index lookup below, which relies on the key being found.
  if (std::find(keys.begin(), keys.end(), st.replaySource) == keys.end())
    st.replaySource = keys.empty() ? std::string() : keys.front();
  if (keys.empty()) return;
  int index = static_cast<int>(std::find(keys.begin(), keys.end(), st.replaySource) - keys.begin());
  if (kit::combo("##rsrc", labels, &index, w) && index >= 0 && static_cast<size_t>(index) < keys.size()) {
    st.replaySource = keys[static_cast<size_t>(index)];
    // A mark made for the earlier source is dropped, so Mark Out stays disabled until In is marked
    // again.
    st.replayMarkIn = -1;
  }
  l.source = lastItem();
  ImGui::Dummy(ImVec2(0, u(4)));
}

std::string bufferNote(const AppState& st) {
  if (st.replayBuffers.empty())
    return "Switch on Instant replay in an input's settings (Input Settings \xE2\x86\x92 Instant replay) to keep its "
           "last seconds.";
  const size_t n = st.replayBuffers.size();
  // One buffer that is not ready is enough for the starting note: three buffers with two ready
  // read as "3 buffers active" followed by that note.
  const size_t ready = static_cast<size_t>(std::count_if(st.replayBuffers.begin(), st.replayBuffers.end(),
                                                         [](const auto& b) { return b.ready; }));
  std::string s = std::to_string(n) + (n == 1 ? " buffer" : " buffers") + " active";
  if (ready < n) s += " (starting\xE2\x80\xA6)";
  return s + kDot + "picture only";
}

// The first case that applies wins: a save in progress, then a pending In mark, then the last
// status, then the instructions. A pending mark therefore hides an older status message.
std::string hintText(const AppState& st) {
  if (st.replaySaving) return st.replayStatus;
  if (st.replayMarkIn >= 0) {
    // The mark is compared with ImGui's clock; the age is cut to whole seconds, so 4.9 shows as 4,
    // and never goes below 0.
    const long ago = static_cast<long>(std::max(0.0, ImGui::GetTime() - st.replayMarkIn));
    return "In marked " + std::to_string(ago) + " s ago" + (st.replaySource == "*" ? " on every camera" : "") +
           ". Mark Out to save.";
  }
  if (!st.replayStatus.empty()) return st.replayStatus;
  return st.replaySource == "*" ? "Mark In, then Mark Out to save one replay with every camera angle."
                                : "Mark In, then Mark Out to save the selected camera's replay clip.";
}

// Draws clip `c` at the cursor and leaves the cursor below the card. The list must keep its size
// in here, because `clip` refers into it; a press on remove is only reported through `removeAt`.
void clipCard(AppState& st, int32_t inputIndex, json& clips, size_t c, bool cued, float w, int& removeAt,
              ReplayPanelLayout& l) {
  json& clip = clips[c];
  // Writing a key into a JSON value of another type, such as a number or a string, would throw, so
  // a malformed entry becomes an empty object first.
  if (!clip.is_object()) clip = json::object();
  const Input& input = st.inputs[static_cast<size_t>(inputIndex)];
  ImFont* title = units::font(kit::fonts().interSemiBold13);
  ImFont* body = units::font(kit::fonts().interRegular12);
  const float T = title->FontSize, B = body->FontSize;
  // Title line, summary line and a control row 24 units high, with the gaps between them. With a
  // scale of 1 and font sizes of 13 and 12 this is 6 + 13 + 4 + 12 + 8 + 24 + 8 = 75.
  const float H = u(6) + T + u(4) + B + u(8) + u(24) + u(8);
  const ImVec2 P = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(P, ImVec2(P.x + w, P.y + H),
                    kit::colour(cued ? kit::mixColour(tokens.panel2, tokens.primary, 0.14f) : tokens.bg2));
  if (cued) dl->AddRectFilled(P, ImVec2(P.x + u(2), P.y + H), kit::colour(tokens.primary));
  ReplayPanelLayout::Card card;
  card.clipIndex = static_cast<int>(c);
  card.cued = cued;
  const std::string name = clip.contains("name") && clip["name"].is_string() ? clip["name"].get<std::string>() : "Replay";
  card.title = elideMiddle(title, name, w - u(16));
  card.summary = elideMiddle(body, rec::replayClipLabel(clip), w - u(16));
  kit::textAt(title, ImVec2(P.x + u(8), P.y + u(6)), tokens.text, card.title);
  kit::textAt(body, ImVec2(P.x + u(8), P.y + u(8) + T), tokens.textFaint, card.summary);
  // The texts are painted, not submitted as items, so the hover test uses the rectangle of the
  // card's upper part.
  if (ImGui::IsMouseHoveringRect(P, ImVec2(P.x + w, P.y + 2 * T + u(8))))
    ImGui::SetTooltip("%s", rec::replayClipPath(clip).c_str());

  // 32 units up from the bottom: the 24 of the control row and the margin of 8 below it.
  const float y = P.y + H - u(32);
  float x = P.x + u(8);
  auto angles = clip.find("angles");
  if (angles != clip.end() && angles->is_array() && angles->size() > 1) {
    const int chosen = angleOf(clip);
    for (size_t j = 0; j < angles->size(); ++j) {
      ImGui::PushID(static_cast<int>(j) + 100);
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      const std::string label = std::to_string(j + 1);
      const bool pressed = kit::button(label.c_str(), kit::Secondary, kit::Small, static_cast<int>(j) == chosen, u(24));
      card.angles.push_back(lastItem());
      if (ImGui::IsItemHovered()) {
        char tip[512];
        // snprintf cuts a long source name to fit the buffer and always ends the text with a zero.
        std::snprintf(tip, sizeof tip, "Angle %d: %s", static_cast<int>(j) + 1,
                      jsonStr((*angles)[j], "sourceName").c_str());
        ImGui::SetTooltip("%s", tip);
      }
      if (pressed) {
        // For the cued clip only a request is sent and the settings stay as they are here. For
        // another clip the angle, path and source name are written together, so they describe the
        // same recording, and then the clip is cued and its input put on Preview.
        if (cued) {
          st.inputRequests.push_back({inputIndex, "replayAngle", static_cast<double>(j)});
        } else {
          const json& a = (*angles)[j];
          clip["angle"] = static_cast<int>(j);
          clip["path"] = jsonStr(a, "path");
          clip["sourceName"] = jsonStr(a, "sourceName");
          st.inputRequests.push_back({inputIndex, "replayCue", static_cast<double>(c)});
          st.previewIndex = inputIndex;
        }
      }
      ImGui::PopID();
      x += u(24) + u(3);
    }
  }
  static const std::vector<std::string> kSpeeds = {"25%", "50%", "75%", "100%"};
  static const double kSpeedValues[] = {0.25, 0.5, 0.75, 1.0};
  ImGui::SetCursorScreenPos(ImVec2(x, y - u(4)));
  int speed = speedIndex(clip);
  if (kit::combo("##speed", kSpeeds, &speed, u(78)) && speed >= 0 && speed < 4) {
    clip["speed"] = kSpeedValues[speed];
    // The cued clip is cued again after a speed change; for other clips the stored speed is enough
    // until they are cued.
    if (cued) st.inputRequests.push_back({inputIndex, "replayCue", static_cast<double>(c)});
  }
  card.speed = lastItem();
  // Read back from the clip, so the recorded label shows the speed as it is after a change in this
  // frame.
  card.speedLabel = kSpeeds[static_cast<size_t>(speedIndex(clip))];
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Playback speed (slow motion)").c_str());

  // Placed from the right edge: 8 margin, 24 for remove, 4 gap and 58 for this button, so it
  // starts 94 units in.
  ImGui::SetCursorScreenPos(ImVec2(P.x + w - u(8) - u(24) - u(4) - u(58), y));
  if (kit::button(cued ? "Cued" : "Cue", kit::Secondary, kit::Small, cued, u(58))) {
    // A clip that is already cued is not cued again; the press then only selects its input for
    // Preview.
    if (!cued) st.inputRequests.push_back({inputIndex, "replayCue", static_cast<double>(c)});
    st.previewIndex = inputIndex;
  }
  card.cue = lastItem();
  if (ImGui::IsItemHovered()) {
    char tip[512];
    std::snprintf(tip, sizeof tip, "Load this clip on %s and put it on Preview", input.name.c_str());
    ImGui::SetTooltip("%s", tip);
  }
  ImGui::SetCursorScreenPos(ImVec2(P.x + w - u(8) - u(24), y));
  if (kit::iconButton("##del", 20, false, "Remove from the list (the file stays in Tavonel Replays)"))
    removeAt = static_cast<int>(c);
  card.remove = lastItem();
  l.cards.push_back(std::move(card));

  // The empty item makes ImGui count the space down to here as content, so the child window can
  // scroll to the last card.
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + H + u(4)));
  ImGui::Dummy(ImVec2(w, 0));
}

// Erases clip `c` and keeps "current" pointing at the same clip as before. An index outside the
// list changes nothing.
void removeClip(AppState& st, int32_t inputIndex, int c) {
  json& settings = st.inputs[static_cast<size_t>(inputIndex)].settings;
  json& clips = settings["clips"];
  const int n = static_cast<int>(clips.size());
  if (c < 0 || c >= n) return;
  auto cur = settings.find("current");
  // Without a stored integer, the last clip counts as the current one.
  const int current = cur != settings.end() && cur->is_number_integer() ? cur->get<int>() : n - 1;
  const json* cuedClip = rec::currentReplayClip(settings);
  // Compared by address, so this has to happen before the erase, which shifts the later clips and
  // leaves the pointer stale.
  const bool wasCued = cuedClip == &clips[static_cast<size_t>(c)];
  clips.erase(clips.begin() + c);
  if (wasCued) {
    // The new last clip is cued in its place. The size becomes a double before the subtraction, so
    // removing the only clip sends -1 and does not wrap around.
    st.inputRequests.push_back({inputIndex, "replayCue", static_cast<double>(clips.size()) - 1});
  } else {
    // Clips after the removed one move down by one: with current 3, removing 1 gives 2, while
    // removing 5 leaves 3.
    settings["current"] = current > c ? current - 1 : current;
  }
}

}  // namespace

namespace {

void drawReplayPanel(AppState& st, ImVec2 origin, ImVec2 size, ReplayPanelLayout& l) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), kit::colour(tokens.panel));
  dl->AddRect(origin, ImVec2(origin.x + size.x, origin.y + size.y), kit::colour(tokens.line));
  ImGui::SetCursorScreenPos(ImVec2(origin.x + u(10), origin.y + u(10)));
  const ImVec2 inner(std::max(size.x - u(20), 1.0f), std::max(size.y - u(20), 1.0f));
  // ImGui requires EndChild even when BeginChild returns false, hence the call before the early
  // return.
  if (!ImGui::BeginChild("##replay", inner, false, ImGuiWindowFlags_NoBackground)) {
    ImGui::EndChild();
    return;
  }
  const float w = inner.x;
  sourceChoice(st, w, l);
  l.bufferNote = bufferNote(st);
  note(l.bufferNote, tokens.textDim);
  ImGui::Dummy(ImVec2(0, u(6)));

  // Read after sourceChoice, which may have cleared the mark in this same frame.
  const bool marked = st.replayMarkIn >= 0;
  const bool none = st.replayBuffers.empty();
  const float bw = (w - u(6)) / 2;
  l.markInLabel = marked ? "Mark In again" : "Mark In";
  l.markInEnabled = !none && !st.replaySaving;
  ImGui::BeginDisabled(!l.markInEnabled);
  // ImGui builds the id only from the part after "###", so the button stays the same item when its
  // label changes.
  if (kit::button((l.markInLabel + "###markin").c_str(), kit::Secondary, kit::DefaultSize, marked, bw))
    st.replayMarkRequest = 1;
  ImGui::EndDisabled();
  // EndDisabled submits no item, so the last item is still the button.
  l.markIn = lastItem();
  tooltipAlways("Ctrl+Shift+I");
  ImGui::SameLine(0, u(6));
  l.markOutEnabled = !none && !st.replaySaving && marked;
  ImGui::BeginDisabled(!l.markOutEnabled);
  if (kit::button("Mark Out \xC2\xB7 Save", kit::Primary, kit::DefaultSize, false, bw)) st.replayMarkRequest = 2;
  ImGui::EndDisabled();
  l.markOut = lastItem();
  tooltipAlways("Ctrl+Shift+O");
  ImGui::Dummy(ImVec2(0, u(4)));
  l.hint = hintText(st);
  note(l.hint, marked ? tokens.warn : tokens.textFaint);

  ImGui::Dummy(ImVec2(0, u(8)));
  const ImVec2 c = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(c, ImVec2(c.x + w, c.y), kit::colour(tokens.line), 1.0f);
  ImGui::Dummy(ImVec2(0, u(8)));

  const int32_t index = replayInputIndex(st);
  if (index < 0) {
    l.listNote = "No replay clips yet. Mark In and Mark Out on a buffered input to save the first one: it goes on a "
                 "new Instant Replay input.";
    note(l.listNote, tokens.textFaint);
  } else {
    Input& in = st.inputs[static_cast<size_t>(index)];
    if (!in.settings.is_object()) in.settings = json::object();
    // Creates a null entry when the key is missing; the test below treats that like an empty list.
    json& clips = in.settings["clips"];
    if (!clips.is_array() || clips.empty()) {
      l.listNote = "No clips on " + in.name + " yet. Mark In and Mark Out on a buffered input to save the first one.";
      note(l.listNote, tokens.textFaint);
    } else {
      // The address stays valid through the loop, because the cards change clips in place and
      // never add or erase one.
      const json* cuedClip = rec::currentReplayClip(in.settings);
      int removeAt = -1;
      // Counts down without an unsigned wrap: three clips are drawn as 2, 1, 0, the newest first.
      for (size_t k = clips.size(); k-- > 0;) {
        ImGui::PushID(static_cast<int>(k));
        clipCard(st, index, clips, k, cuedClip == &clips[k], w, removeAt, l);
        ImGui::PopID();
      }
      if (removeAt >= 0) removeClip(st, index, removeAt);
    }
  }
  ImGui::EndChild();
}

}  // namespace

// Starts from a fresh layout on each call, so nothing recorded in an earlier frame survives, even
// when drawing stops early.
void replayPanel(AppState& st, ImVec2 origin, ImVec2 size, ReplayPanelLayout* drawn) {
  ReplayPanelLayout l;
  drawReplayPanel(st, origin, size, l);
  if (drawn) *drawn = std::move(l);
}

}  // namespace tavonel::ui
