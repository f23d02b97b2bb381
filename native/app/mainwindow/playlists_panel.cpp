/*
 * Draws the session's playlists as a scrolling column of cards and turns clicks into requests on
 * the app state. playlistsPanel copies the playlists out of the session document; for each one,
 * card looks up the switcher input that plays it, works out its on-air and preview state, and
 * passes both to cardBody and clipList. That input index decides what a card offers: without one
 * there is only a button to add the playlist, and its clips cannot be clicked. Heights are worked
 * out before anything is painted, so the measures in card, cardBody and clipList must change
 * together.
 */
#include "app/mainwindow/playlists_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/mainwindow/stingers_page.h"
#include "app/mainwindow/switcher_view.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"
#include "protocol/media_length.h"

namespace tavonel::ui {

using nlohmann::json;
namespace {

using namespace kit::units;

using kit::tokens;

// Text vertically centred on a line whose middle is at y.
void textMid(ImFont* f, float x, float y, uint32_t rgb, const std::string& t, float alpha = 1.0f) {
  // Rounded down so that the text starts on a whole pixel row.
  kit::textAt(font(f), ImVec2(x, std::floor(y - fontSize(f) / 2)), rgb, t, alpha);
}
// Takes the top of the text, not its middle as textMid does; callers that want it centred on a row
// work out the top themselves.
void textRight(ImFont* f, float right, float top, uint32_t rgb, const std::string& t, float alpha = 1.0f) {
  kit::textAt(font(f), ImVec2(right - textWidth(f, t), top), rgb, t, alpha);
}

// The clips of a playlist: object items with a path. Anything else is left out of every count.
std::vector<const json*> clipsOf(const json& playlist) {
  // The pointers lead into the playlist passed in, so they hold only while that object lives and
  // stays unchanged. playlistsPanel's copy provides for this during the frame.
  std::vector<const json*> out;
  auto it = playlist.find("items");
  if (it == playlist.end() || !it->is_array()) return out;
  for (const json& item : *it)
    if (item.is_object() && !jsonStr(item, "path").empty()) out.push_back(&item);
  return out;
}

// Worked out afresh by card for each playlist in each frame. input is an index into st.inputs, or
// -1 when no input plays the playlist; onAir and onPreview are never both set.
struct CardState {
  int32_t input = -1;
  bool onAir = false, onPreview = false, unfolded = false;
};

// Every button made here opens the same page, whatever its label. The width must follow the same
// formula as headerButtonWidth, which the panel uses to place the buttons.
void headerButton(const char* id, const char* label, int icon, const char* tip, ImVec2 pos, AppState& st) {
  ImFont* f12 = kit::fonts().interRegular12;
  const float w = u(12) + textWidth(f12, label) + u(16);
  bool hovered = false;
  if (flatButton(id, pos, ImVec2(w, u(22)), tokens.panel2, -1, &hovered)) st.requests.open("playlists:playlists");
  if (hovered) ImGui::SetTooltip("%s", tr(tip).c_str());
  const uint32_t c = hovered ? tokens.text : tokens.textDim;
  const float mid = pos.y + u(11);
  kit::drawIcon(icon, ImVec2(pos.x + u(12), mid), u(11), c);
  textMid(f12, pos.x + u(22), mid, c, label);
}

float headerButtonWidth(const char* label) { return u(12) + textWidth(kit::fonts().interRegular12, label) + u(16); }

// Draws the five buttons from x0 to the right. With their gaps they take 26 + 36 + 26 + 26 + 26 +
// 4 * 4 = 156 units.
void transportRow(AppState& st, const Input& in, int32_t index, float x0, float y) {
  struct Button {
    const char* id;
    float w;
    int icon;
    const char* kind;
    const char* tip;
  };
  // The ids repeat on every card and are told apart by the playlist id that card has pushed. The
  // second button sends "toggle" in both states; only its icon and tip follow in.playing.
  const Button buttons[] = {
      {"##prev", 26, 76, "prev", "Previous clip (or back to the start of this one)"},
      {"##tog", 36, in.playing ? 11 : 10, "toggle", in.playing ? "Pause" : "Play"},
      {"##next", 26, 77, "next", "Next clip"},
      {"##stop", 26, 22, "stop", "Stop and go back to the first clip"},
      {"##restart", 26, 12, "restart", "Restart from the first clip"},
  };
  float x = x0;
  for (const Button& b : buttons) {
    // Compared as a string, because == on two char pointers would compare addresses.
    const bool tog = std::string(b.id) == "##tog";
    const uint32_t fill = tog && in.playing ? tokens.primaryTint : tokens.panel;
    bool hovered = false;
    const ImVec2 pos(x, y), size(u(b.w), u(26));
    // The click is only queued. in.playing is not touched here, so the button changes its look
    // once the input's state does.
    if (flatButton(b.id, pos, size, fill, -1, &hovered)) st.inputRequests.push_back({index, b.kind, -1});
    if (hovered) ImGui::SetTooltip("%s", tr(b.tip).c_str());
    const uint32_t c = tog && in.playing ? tokens.live : hovered ? tokens.text : tokens.textDim;
    kit::drawIcon(b.icon, ImVec2(x + size.x / 2, y + size.y / 2), u(11), c);
    x += size.x + u(4);
  }
}

// Fills the part below the u(44) head. Measured from y0, the lines sit at 0 (now), 20 (bar), 32
// (buttons, 26 high) and 64 (next), and must fit the u(96) that card reserves, or the u(44) for a
// playlist without an input.
void cardBody(AppState& st, const json& pl, const CardState& cs, ImVec2 p, float w) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f12 = kit::fonts().interRegular12;
  const float x0 = p.x + u(10), y0 = p.y + u(44), wb = w - u(20);
  if (cs.input < 0) {
    if (flatTextButton("+  Add to the switcher to play it", ImVec2(x0, y0), ImVec2(std::min(u(230), wb), u(28)),
                       tokens.panel, tokens.text, f12, tokens.line)) {
      // The new input travels as JSON text behind the action's name. Playlist "p1" named "Loop"
      // gives {"doc":{"kind":"playlist","playlistId":"p1","name":"Loop"},"position":0};
      // ordered_json keeps the keys in this order.
      const nlohmann::ordered_json doc = {{"doc", {{"kind", "playlist"},
                                                   {"playlistId", jsonStr(pl, "id")},
                                                   {"name", jsonStringOr(pl, "name", "Playlist")}}},
                                          {"position", 0}};
      st.requests.open("action:addInputDoc:" + doc.dump());
    }
    // Everything below indexes st.inputs with cs.input, so a card without an input has to stop
    // here.
    return;
  }
  const Input& in = st.inputs[static_cast<size_t>(cs.input)];
  const double position = in.playPosition, duration = in.playLength;
  // 1. Now line.
  ImFont* mono = kit::fonts().monoRegular11;
  std::string time;
  // Without a known length there is no time text, and the now line gets the full width.
  // formatPlayTime returns nothing for 0, hence the literal "0:00" at the start. Elapsed time
  // rounds down and remaining time up, so they add up: 64.2 of 200 seconds shows 1:04 / 3:20 and
  // -2:16.
  if (duration > 0) {
    time = (position >= 1 ? formatPlayTime(position) : std::string("0:00")) + " / " + formatPlayTime(duration) +
           "  \xc2\xb7  -" + formatPlayTime(std::ceil(std::max(duration - position, 0.0)));
    textRight(mono, x0 + wb, y0 + u(1), tokens.textDim, time);
  }
  const std::string now = in.statusText.empty() ? std::string("\xe2\x80\x94") : in.statusText;
  const float nowWidth = time.empty() ? wb - u(8) : wb - textWidth(mono, time) - u(8);
  kit::textAt(f12, ImVec2(x0, y0), tokens.text, elideMiddle(f12, now, nowWidth));
  // 2. Progress bar.
  const float by = y0 + u(20);
  dl->AddRectFilled(ImVec2(x0, by), ImVec2(x0 + wb, by + u(4)), kit::colour(0xffffff, 0.1f), u(2));
  if (duration > 0) {
    // Clamped, so a position past the end fills the bar and does not run beyond it.
    const float f = static_cast<float>(std::clamp(position / duration, 0.0, 1.0));
    if (f > 0)
      dl->AddRectFilled(ImVec2(x0, by), ImVec2(x0 + f * wb, by + u(4)), kit::colour(cs.onAir ? tokens.pgm : tokens.primary),
                        u(2));
  }
  // 3-5. Transport, Preview and CUT.
  const float ty = y0 + u(32);
  transportRow(st, in, cs.input, x0, ty);
  const ImVec2 cutPos(x0 + wb - u(44), ty), cutSize(u(44), u(26));
  bool cutHovered = false;
  const bool cutLeft = flatButton("##cut", cutPos, cutSize, tokens.panel, -1, &cutHovered);
  // The right button is read from the mouse itself, limited to this button by the hover test; it
  // only moves Preview.
  if (cutHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) st.previewIndex = cs.input;
  // Ignored when the input is already on Program. Preview is set before the cut is requested, so
  // whoever carries out the cut finds this input there.
  if (cutLeft && !cs.onAir) {
    st.previewIndex = cs.input;
    st.cutRequested = true;
  }
  if (cutHovered) {
    ImGui::SetTooltip("%s", tr("Left-click: Cut to Program \xc2\xb7 Right-click: Preview").c_str());
    // Painted over the button's own fill and before the label, so the order of these calls keeps
    // CUT readable.
    if (!cs.onAir) dl->AddRectFilled(cutPos, add(cutPos, cutSize), kit::colour(tokens.pgm), u(3));
  }
  drawTextCentred(kit::fonts().interSemiBold9, cutPos, add(cutPos, cutSize),
                  cs.onAir ? tokens.textFaint : cutHovered ? 0xffffff : tokens.textDim, "CUT");
  // Preview and CUT are placed from the right edge and take 26 + 4 + 44 = 74 units. With the 156
  // of the transport row they need 230, so a card narrower than 250 makes them overlap.
  const ImVec2 pvwPos(cutPos.x - u(4) - u(26), ty), pvwSize(u(26), u(26));
  bool pvwHovered = false;
  if (flatButton("##pvw", pvwPos, pvwSize, tokens.panel, -1, &pvwHovered)) {
    st.previewIndex = cs.input;
    // card shows an input as on Preview only while previewGfx is empty, so it is cleared along
    // with the new index.
    st.previewGfx.clear();
  }
  if (pvwHovered) ImGui::SetTooltip("%s", tr("Put on Preview").c_str());
  kit::drawIcon(13, ImVec2(pvwPos.x + pvwSize.x / 2, pvwPos.y + pvwSize.y / 2), u(13),
                pvwHovered ? tokens.primary : tokens.textDim);
  // 6. Next.
  if (!in.nextItemName.empty())
    kit::textAt(f12, ImVec2(x0, y0 + u(64)), tokens.textFaint, elideMiddle(f12, "Next: " + in.nextItemName, wb));
}

// Draws the rows of an unfolded card. The u(4) above them and the u(24) per row must match listH
// in card, which adds another u(4) below; an empty playlist uses one row for its hint.
void clipList(AppState& st, const std::vector<const json*>& clips, const CardState& cs, ImVec2 p, float w,
              float bodyHeight) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f12 = kit::fonts().interRegular12;
  ImFont* mono = kit::fonts().monoRegular11;
  const float y1 = p.y + u(44) + bodyHeight;
  dl->AddLine(ImVec2(p.x, y1), ImVec2(p.x + w, y1), kit::colour(tokens.line), 1.0f);
  const float top = y1 + u(4), rowH = u(24);
  if (clips.empty()) {
    textMid(f12, p.x + u(10), top + rowH / 2, tokens.textFaint, "No clips \xe2\x80\x94 open the editor to add videos.");
    return;
  }
  // Null when no input plays the playlist: the rows are still listed, but none reacts to clicks or
  // is marked as current or next.
  const Input* in = cs.input >= 0 ? &st.inputs[static_cast<size_t>(cs.input)] : nullptr;
  for (size_t i = 0; i < clips.size(); ++i) {
    const json& clip = *clips[i];
    const float ry = top + rowH * static_cast<float>(i), mid = ry + rowH / 2;
    const bool enabled = jsonBool(clip, "enabled", true);
    const bool clickable = in && enabled;
    const std::string id = jsonStr(clip, "id");
    // The row number serves as the ID, so clips with a missing or repeated id still get buttons of
    // their own.
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetCursorScreenPos(ImVec2(p.x, ry));
    const bool clicked = ImGui::InvisibleButton("##clip", ImVec2(std::max(w, 1.0f), rowH));
    if (clickable && ImGui::IsItemHovered()) {
      dl->AddRectFilled(ImVec2(p.x, ry), ImVec2(p.x + w, ry + rowH), kit::colour(0xffffff, 0.04f));
      ImGui::SetTooltip("%s", tr("Click to play this clip now").c_str());
    }
    // The clip is named by its id, because the row number can differ from its place in "items"
    // once entries without a path are left out.
    if (clicked && clickable) st.inputRequests.push_back({cs.input, "goto:" + id, -1});
    ImGui::PopID();
    // The test for an empty id keeps a clip without one from being marked while nothing is
    // current. A next clip equal to the current one is not marked as next, as when a single clip
    // repeats.
    const bool current = in && !in->currentItemId.empty() && id == in->currentItemId;
    const bool next = in && !in->nextItemId.empty() && in->nextItemId != in->currentItemId && id == in->nextItemId;
    if (current)
      dl->AddRectFilled(ImVec2(p.x, ry), ImVec2(p.x + u(3), ry + rowH),
                        kit::colour(cs.onAir ? tokens.pgm : tokens.primary));
    const float alpha = enabled ? 1.0f : 0.45f;
    textRight(mono, p.x + u(28), std::floor(mid - fontSize(mono) / 2), tokens.textFaint, std::to_string(i + 1), alpha);
    const std::string length = formatPlayTime(clipPlayLength(clip));
    std::string label = jsonStr(clip, "name");
    if (label.empty()) label = fileNameOf(jsonStr(clip, "path"));
    // The name starts at u(36); u(18) covers the u(10) right margin and a gap of u(8) before the
    // length.
    const float labelWidth = w - u(36) - textWidth(mono, length) - u(18);
    textMid(f12, p.x + u(36), mid, next && !current ? tokens.textDim : tokens.text, elideMiddle(f12, label, labelWidth),
            alpha);
    if (!length.empty())
      textRight(mono, p.x + w - u(10), std::floor(mid - fontSize(mono) / 2), tokens.textFaint, length, alpha);
  }
}

// One card at the cursor; returns its height.
float card(AppState& st, std::string& unfoldedId, const json& pl, float w, double t) {
  const std::string id = jsonStr(pl, "id");
  const std::vector<const json*> clips = clipsOf(pl);
  CardState cs;
  // The first step, as the rest of the state depends on this index. It is looked up in every frame
  // because it goes stale when inputs are added or removed.
  cs.input = findPlaylistInput(st, id);
  cs.onAir = cs.input >= 0 && cs.input == st.programIndex;
  cs.onPreview = cs.input >= 0 && !cs.onAir && cs.input == st.previewIndex && st.previewGfx.empty();
  cs.unfolded = id == unfoldedId;

  // The total height is needed first, since the background is painted before the contents. An
  // added playlist unfolded with 3 clips takes 44 + 96 + 8 + 3 * 24 = 220 units; with no clips it
  // still gets one row, so 172.
  const float bodyH = cs.input >= 0 ? u(96) : u(44);
  const float listH = cs.unfolded ? u(8) + u(24) * static_cast<float>(std::max<size_t>(clips.size(), 1)) : 0;
  const float h = u(44) + bodyH + listH;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Keeps "##head", "##cut" and the other repeated ids apart between cards; playlists therefore
  // need distinct ids.
  ImGui::PushID(id.c_str());

  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), kit::colour(tokens.panel2), u(6));
  if (cs.onAir || cs.onPreview)
    dl->AddRect(ImVec2(p.x - 1, p.y - 1), ImVec2(p.x + w + 1, p.y + h + 1),
                kit::colour(cs.onAir ? tokens.pgm : tokens.primary), u(6), 0, 2.0f);

  // Head.
  ImGui::SetCursorScreenPos(p);
  // One id is remembered for the whole panel, so unfolding a card folds the one that was open.
  // cs.unfolded keeps its old value until the next frame, so the list drawn below still matches
  // the height already painted.
  if (ImGui::InvisibleButton("##head", ImVec2(std::max(w, 1.0f), u(44))))
    unfoldedId = cs.unfolded ? std::string() : id;
  if (ImGui::IsItemHovered()) {
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + u(44)), kit::colour(0xffffff, 0.03f), u(6), ImDrawFlags_RoundCornersTop);
    ImGui::SetTooltip("%s", tr(cs.unfolded ? "Hide the clip list" : "Show the clip list").c_str());
  }
  const bool playing = cs.input >= 0 && st.inputs[static_cast<size_t>(cs.input)].playing;
  const uint32_t dot = playing ? (cs.onAir ? tokens.pgm : tokens.live) : tokens.line2;
  // Swings between 0.1 and 1.0, never fully out, about once every 1.4 seconds (2 pi / 4.5).
  const float dotAlpha = playing ? static_cast<float>(0.55 + 0.45 * std::sin(4.5 * t)) : 1.0f;
  dl->AddCircleFilled(ImVec2(p.x + u(14), p.y + u(22)), u(4), kit::colour(dot, dotAlpha), 16);

  ImFont* f9 = kit::fonts().interSemiBold9;
  // The first match wins. An input that is neither on air nor on Preview gets no badge, and the
  // title then takes over its width.
  const char* badge = cs.onAir ? "ON AIR" : cs.onPreview ? "PREVIEW" : cs.input < 0 ? "NOT ADDED" : nullptr;
  float badgeW = 0;
  if (badge) {
    badgeW = textWidth(f9, badge) + u(12);
    const ImVec2 bmax(p.x + w - u(10), p.y + u(22) + u(8));
    const ImVec2 bmin(bmax.x - badgeW, bmax.y - u(16));
    if (cs.input >= 0) dl->AddRectFilled(bmin, bmax, kit::colour(cs.onAir ? tokens.pgm : tokens.primary), u(3));
    drawTextCentred(f9, bmin, bmax, cs.input >= 0 ? 0xffffff : tokens.textFaint, badge);
  }
  const float titleW = w - u(27) - u(14) - badgeW;
  ImFont* title = kit::fonts().interSemiBold13;
  kit::textAt(title, ImVec2(p.x + u(27), p.y + u(7)), cs.input >= 0 ? tokens.text : tokens.textDim,
              elideMiddle(title, jsonStringOr(pl, "name", "Playlist"), titleW));
  // Disabled clips are in the clip count but not in the playing time: three clips of 60 seconds
  // with one disabled read "3 clips" and 2:00. Clips of unknown length add 0.
  double total = 0;
  for (const json* c : clips)
    if (jsonBool(*c, "enabled", true)) total += clipPlayLength(*c);
  std::string summary = std::to_string(clips.size()) + (clips.size() == 1 ? " clip" : " clips");
  if (total > 0) summary += " \xc2\xb7 " + formatPlayTime(total);
  if (jsonStr(pl, "order") == "shuffle") summary += " \xc2\xb7 shuffle";
  // A playlist without a repeat setting counts as "all" and is shown as looping.
  const std::string repeat = jsonStringOr(pl, "repeat", "all");
  if (repeat == "all") summary += " \xc2\xb7 loops";
  else if (repeat == "one") summary += " \xc2\xb7 repeat one";
  ImFont* f12 = kit::fonts().interRegular12;
  kit::textAt(f12, ImVec2(p.x + u(27), p.y + u(25)), tokens.textFaint, elideMiddle(f12, summary, titleW));

  cardBody(st, pl, cs, p, w);
  if (cs.unfolded) clipList(st, clips, cs, p, w, bodyH);
  ImGui::PopID();
  return h;
}

}  // namespace

// The seconds a clip plays after trimming, or 0 when its length is unknown. The test is written as
// !(d > 0) so that NaN also ends here.
double clipPlayLength(const json& clip) {
  const double d = mediaLength(jsonNum(clip, "duration", 0));
  if (!(d > 0)) return 0;
  const double start = mediaLength(jsonNum(clip, "trimIn", 0)), out = mediaLength(jsonNum(clip, "trimOut", 0));
  // An out point counts only when it lies after the in point, and never beyond the clip's end. For
  // a length of 100 and an in point of 10, out 40 gives 30 seconds, while out 0, 5 or 150 all give
  // 90.
  const double end = out > start ? std::min(out, d) : d;
  return std::max(end - start, 0.0);
}

// Gives m:ss below an hour and h:mm:ss from there on, with fractions dropped: 75.9 becomes 1:15
// and 3725 becomes 1:02:05. Zero, negative values and NaN give an empty string, which clipList
// takes as no length to draw.
std::string formatPlayTime(double seconds) {
  if (!(seconds > 0)) return {};
  // Capped before the cast, because converting a double too large for long long, infinity
  // included, is undefined behaviour.
  const long long n = static_cast<long long>(std::floor(std::min(seconds, 9.0e15)));
  char buf[64];
  if (n < 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld", n / 60, n % 60);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", n / 3600, n / 60 % 60, n % 60);
  return buf;
}

// Returns the first match, so if two inputs play the same playlist its card follows and controls
// the earlier one. The index is good only until st.inputs changes.
int32_t findPlaylistInput(const AppState& st, const std::string& playlistId) {
  for (size_t i = 0; i < st.inputs.size(); ++i)
    if (kindOf(st.inputs[i]).playlist && jsonStr(st.inputs[i].settings, "playlistId") == playlistId)
      return static_cast<int32_t>(i);
  return -1;
}

// Draws the whole panel into the rectangle at o with size s. unfoldedId belongs to the caller and
// has to outlive the frame, as it is the only record of which card is open.
void playlistsPanel(AppState& st, std::string& unfoldedId, ImVec2 o, ImVec2 s) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(o, add(o, s), kit::colour(tokens.panel));
  dl->AddRect(o, add(o, s), kit::colour(tokens.line));
  static const json kEmpty = json::array();
  const json* list = &kEmpty;
  // Looked up with find so that a session without playlists is neither changed nor an error; it
  // falls back to the empty array.
  if (st.setup.is_object())
    if (auto it = st.setup.find("playlists"); it != st.setup.end() && it->is_array()) list = &*it;
  const json playlists = *list;  // the runner or a page may change the session while we draw

  // Header.
  const ImVec2 hp = add(o, ImVec2(u(8), u(8)));
  const float hmid = hp.y + u(13);
  ImFont* f12 = kit::fonts().interRegular12;
  if (!playlists.empty())
    textMid(f12, hp.x + u(2), hmid, tokens.textFaint,
            std::to_string(playlists.size()) + (playlists.size() == 1 ? " playlist" : " playlists"));
  // The header buttons are placed from the right edge inwards, so their widths must be known
  // before they are drawn.
  const float editX = o.x + s.x - u(8) - headerButtonWidth("Edit");
  headerButton("##plpedit", "Edit", 15, "Open the playlist editor", ImVec2(editX, hp.y + u(2)), st);
  headerButton("##plpnew", "New", 1, "Create a new playlist (in the playlist editor)",
               ImVec2(editX - u(6) - headerButtonWidth("New"), hp.y + u(2)), st);

  // Body.
  const ImVec2 bp = add(o, ImVec2(u(8), u(40))), bs(s.x - u(16), s.y - u(48));
  // ImGui reads a child size of zero or less as "use the remaining space", so a panel that is too
  // small stops here.
  if (bs.x <= 1 || bs.y <= 1) return;
  if (playlists.empty()) {
    ImFont* f13 = kit::fonts().interRegular13;
    ImGui::SetCursorScreenPos(add(bp, ImVec2(u(12), u(24))));
    ImGui::PushFont(font(f13));
    ImGui::PushStyleColor(ImGuiCol_Text, kit::colour(tokens.textDim));
    ImGui::PushTextWrapPos(bp.x + bs.x - u(12));
    ImGui::TextUnformatted(tr("No playlists yet. A playlist plays videos one after another \xe2\x80\x94 music videos, "
                              "sermons, filler \xe2\x80\x94 and can loop all day.")
                               .c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // The button goes below the text's actual bottom edge, since the number of wrapped lines
    // depends on the panel's width and the language.
    const float y = ImGui::GetItemRectMax().y + u(10);
    if (flatTextButton("+  Create a playlist", ImVec2(bp.x + u(12), y), ImVec2(u(170), u(30)), tokens.primary, 0xffffff,
                       kit::fonts().interMedium13, -1))
      st.requests.open("playlists:playlists");
    return;
  }
  ImGui::SetCursorScreenPos(bp);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##plpanel", bs, false, ImGuiWindowFlags_NoBackground);
  // Measured inside the child, so a scrollbar is already taken off. The 2 pixels leave room for
  // the outline that card draws just outside its right edge.
  const float w = ImGui::GetContentRegionAvail().x - 2;
  // Read once for all cards, so their dots pulse in step.
  const double t = ImGui::GetTime();
  for (const json& pl : playlists) {
    if (!pl.is_object()) continue;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = card(st, unfoldedId, pl, w, t);
    // card leaves the cursor wherever its last button put it. Going back and reserving the full
    // height plus a u(6) gap places the next card and gives the child its scroll length.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(std::max(w, 1.0f), h + u(6)));
  }
  // ImGui requires EndChild after every BeginChild, whatever that returned, so nothing in the loop
  // may return early.
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace tavonel::ui
