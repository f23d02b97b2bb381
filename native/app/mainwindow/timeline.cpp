/*
 * Draws one bus's clip strip and label row and turns mouse input on them into requests.
 * timelineClip first reduces an input to a single span in seconds, trimmed or not; drawTimeline
 * maps that span onto the bar's pixels and maps clicks back to seconds. No input is changed here:
 * results go out through st.inputRequests, while TimelineMemory carries a drag or a right-click
 * from one frame to the next. Both buses may share that memory, so a drag is matched to its bar by
 * name.
 */
#include "app/mainwindow/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "app/mainwindow/switcher_view.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/engine_inputs.h"
#include "app/session/kinds.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {
namespace {

using namespace kit::units;

using kit::tokens;


// "m:ss" of whole seconds; minutes run past 59 so a 90-minute file reads 90:00.
std::string minutesSeconds(double seconds) {
  // NaN, infinity and negative values read 0:00, and the cap keeps the cast inside long long. The
  // fraction is cut off, so 125.9 reads 2:05.
  const long long s = seconds > 0 && std::isfinite(seconds) ? static_cast<long long>(std::min(seconds, 9.0e15)) : 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

// Built once and returned by reference, so drawTimeline can bind its const Input& to something
// that outlives the frame when the index is out of range.
const Input& placeholderInput() {
  static const Input in = [] {
    Input i;
    i.name = "\xe2\x80\x94";
    i.hasSource = false;
    return i;
  }();
  return in;
}

// Lives for one drawTimeline call. Each button moves x on by 34 units, so the order of the calls
// is the order on screen.
struct TransportRow {
  float x, top;
  AppState& st;
  int32_t index;
  // A "seek" from here carries 0, which is how the replay button restarts the clip; the other
  // kinds carry -1.
  void button(const char* id, int icon, uint32_t rgb, const char* tip, const char* kind) {
    bool hovered = false;
    const ImVec2 pos(x, top), size(u(30), u(22));
    if (flatButton(id, pos, size, tokens.panel2, tokens.line, &hovered))
      st.inputRequests.push_back({index, kind, std::string(kind) == "seek" ? 0.0 : -1.0});
    kit::drawIcon(icon, ImVec2(x + u(15), top + u(11)), u(11), rgb);
    if (hovered) ImGui::SetTooltip("%s", tr(tip).c_str());
    x += u(30) + u(4);
  }
};

void drawTag(ImVec2 pos, float rowHeight, const char* text) {
  ImFont* f = kit::fonts().interSemiBold11;
  // The 12 units of padding are counted again in drawTimeline when it steps past the LIVE tag, so
  // the two must change together.
  const float w = textWidth(f, text) + u(12), h = fontSize(f) + u(4);
  const ImVec2 min(pos.x, std::floor(pos.y + (rowHeight - h) / 2)), max(min.x + w, min.y + h);
  ImGui::GetWindowDrawList()->AddRectFilled(min, max, kit::colour(tokens.pgmTint), u(2));
  drawTextCentred(f, min, max, tokens.pgm, text);
}

}  // namespace

// Example: a 100 s file marked 10 to 40 and showing 5 s gives duration 30, total 100, pos 15 and
// end 40. Without marks the same file gives total 100, pos 5 and end 100. An input that is neither
// an open file nor a playlist keeps total at 0, which the strip shows as LIVE.
TimelineClip timelineClip(const Input& in) {
  TimelineClip c;
  const bool playlist = kindOf(in).playlist;
  c.clip = isOpenFile(in) || playlist;
  c.trimIn = in.trimIn;
  if (playlist) {
    c.position = in.playPosition;
    c.duration = in.playLength;
    c.mediaDuration = in.duration;
  } else if (isOpenFile(in)) {
    // The frame step's position: worked out on the frame clock, which ImGui's own clock is not.
    c.position = in.shownPosition;
    c.mediaDuration = in.duration;
    double end = in.duration > 0 ? in.duration : 0;
    // Mark Out counts only when it lies after Mark In and before the media's end, or when the
    // media length is unknown. With 100 s of media, In 20 and Out 10, Out is ignored and the span
    // is 80 s.
    if (in.trimOut > in.trimIn && (end <= 0 || in.trimOut < end)) end = in.trimOut;
    c.duration = end > in.trimIn ? end - in.trimIn : 0;
  }
  const bool isTrimmed = in.trimIn > 0 || in.trimOut > 0;
  c.trimmed = c.clip && c.mediaDuration > 0 && isTrimmed;
  if (c.trimmed) {
    // From here pos and end are media seconds, while position and duration still count from Mark
    // In.
    c.total = c.mediaDuration;
    c.pos = c.trimIn + c.position;
    c.end = c.trimIn + c.duration;
  } else {
    c.total = c.duration;
    c.pos = c.position;
    c.end = c.total;
  }
  return c;
}

// Wider than TimelineClip::clip: a known length is enough for a strip, though without an open file
// or playlist the bar takes no mouse input.
bool hasClipTimeline(const Input& in) { return isOpenFile(in) || kindOf(in).playlist || in.duration > 0; }

void drawTimeline(AppState& st, TimelineMemory& s, int32_t index, float x, float y, float w, bool program) {
  const char* label = program ? "PROGRAM" : "PREVIEW";
  const uint32_t bus = program ? tokens.pgm : tokens.primary;
  const bool valid = index >= 0 && static_cast<size_t>(index) < st.inputs.size();
  const Input& in = valid ? st.inputs[static_cast<size_t>(index)] : placeholderInput();
  // Keeps ids such as "##bar" and "##marks" apart when both strips are drawn in one window. The
  // popup has to be opened, queried and begun inside this same scope.
  ImGui::PushID(program ? "pgmtl" : "pvwtl");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool strip = program || (valid && hasClipTimeline(in));
  const TimelineClip c = timelineClip(in);

  if (strip) {
    // Row A: name, position, time left.
    ImFont* f13 = kit::fonts().interRegular13;
    ImFont* mono = kit::fonts().monoRegular11;
    kit::textAt(f13, ImVec2(x, y), tokens.text, in.name);
    const bool clipPlaying = in.playing;
    double pos = c.pos;
    const std::string thisBar = program ? "pgm" : "pvw";
    // A negative fraction means no drag is under way.
    const bool dragging = s.pendingSeekBar == thisBar && s.pendingSeekFraction >= 0;
    if (dragging && c.clip && c.total > 0) pos = s.pendingSeekFraction * c.total;
    // Time left is rounded up while the position is cut off, so at 5.8 s of a 10 s clip they read
    // 0:05 and -0:05 and add up to the length.
    const std::string left =
        c.total > 0 ? "-" + minutesSeconds(std::ceil(std::max(c.end - pos, 0.0))) : std::string("LIVE");
    const float boxRight = x + w, boxLeft = boxRight - (textWidth(mono, left) + u(10));
    const bool red = c.total > 0 && c.end - pos < 10 && clipPlaying;
    dl->AddRectFilled(ImVec2(boxLeft, y - u(2)), ImVec2(boxRight, y - u(2) + fontSize(mono) + u(4)),
                      kit::colour(red ? tokens.pgmTint : tokens.bg2));
    kit::textAt(mono, ImVec2(boxLeft + u(5), y), red ? tokens.pgm : tokens.text, left);
    std::string position = minutesSeconds(std::max(pos, 0.0));
    if (c.total > 0) position += " / " + minutesSeconds(c.total);
    kit::textAt(mono, ImVec2(boxLeft - u(10) - textWidth(mono, position), y), tokens.textFaint, position);

    // Row B: bar and transport.
    const bool playlist = kindOf(in).playlist;
    // Must equal the number of row.button calls below, since it reserves their width: five take 5
    // * 34 + 6 = 176 units, two take 74.
    const int buttons = playlist ? 5 : isOpenFile(in) ? 2 : 0;
    const float block = buttons > 0 ? static_cast<float>(buttons) * (u(30) + u(4)) + u(6) : 0;
    // The minimum width keeps W above zero for the division by it below.
    const float cy = y + u(35), L = x + u(6), W = std::max(x + w - block - L, u(20));
    dl->AddRectFilled(ImVec2(L, cy - 1.5f), ImVec2(L + W, cy + 1.5f), kit::colour(tokens.line2));
    if (c.trimmed) {
      const float xIn = L + W * static_cast<float>(c.trimIn / c.total);
      const float xOut = L + W * static_cast<float>(c.end / c.total);
      dl->AddRectFilled(ImVec2(xIn, cy - 2.5f), ImVec2(xOut, cy + 2.5f), kit::colour(tokens.textFaint));
      dl->AddRectFilled(ImVec2(xIn - 1, cy - u(7)), ImVec2(xIn + 1, cy + u(7)), kit::colour(tokens.warn));
      dl->AddRectFilled(ImVec2(xOut - 1, cy - u(7)), ImVec2(xOut + 1, cy + u(7)), kit::colour(tokens.warn));
    }
    const bool interactive = c.clip && c.total > 0;
    bool nowDragging = dragging;
    if (interactive) {
      // The hit area is larger than the thin line; a press in its side margins clamps to the start
      // or the end.
      ImGui::SetCursorScreenPos(ImVec2(L - u(4), cy - u(8)));
      ImGui::InvisibleButton("##bar", ImVec2(W + u(8), u(16)),
                             ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
      const float t = std::clamp((ImGui::GetIO().MousePos.x - L) / W, 0.0f, 1.0f);
      // The right button activates the item too, so the left one is checked before a drag begins.
      if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        s.pendingSeekFraction = t;
        s.pendingSeekBar = thisBar;
        nowDragging = true;
      }
      // True for the single frame in which the button is let go, so a drag sends one seek. The
      // fraction test keeps a released right-click from seeking.
      if (ImGui::IsItemDeactivated() && s.pendingSeekBar == thisBar && s.pendingSeekFraction >= 0) {
        double value = s.pendingSeekFraction * c.total;
        // A seek counts from Mark In, but a trimmed bar spans the whole media: with marks 10 to 40
        // on 100 s, letting go at 0.25 is 25 s on the bar and sends 15. The clamp then holds the
        // value within 0 to 29.95; its inner max keeps the upper bound from going negative on very
        // short spans.
        if (c.trimmed) value -= c.trimIn;
        value = std::clamp(value, 0.0, std::max(c.duration - 0.05, 0.0));
        st.inputRequests.push_back({index, "seek", value});
        s.pendingSeekFraction = -1;
        nowDragging = false;
      }
      if (ImGui::IsItemHovered() && !nowDragging) {
        ImGui::SetTooltip("%s", tr("Click or drag to jump \xc2\xb7 right-click: Mark In / Out").c_str());
        dl->AddRectFilled(ImVec2(L + t * W - 0.5f, cy - u(6)), ImVec2(L + t * W + 0.5f, cy + u(6)),
                          kit::colour(tokens.text, 0.5f));
      }
      if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        ImGui::OpenPopup("##marks");
        // Stored at the click because the mouse moves on to the menu while the popup stays open.
        s.markTime = t * c.total;
      }
      // A drag that began in this frame was not yet known when pos was first set, so the fill
      // takes it up here.
      if (nowDragging) pos = s.pendingSeekFraction * c.total;
    }
    const float f = c.total > 0 ? static_cast<float>(std::clamp(pos / c.total, 0.0, 1.0)) : 0.15f;
    dl->AddRectFilled(ImVec2(L, cy - 1.5f), ImVec2(L + f * W, cy + 1.5f), kit::colour(bus));
    if (interactive) dl->AddCircleFilled(ImVec2(L + f * W, cy), nowDragging ? u(5) : u(3.5f), kit::colour(bus));
    if (ImGui::IsPopupOpen("##marks") && c.total > 0) {
      const float xm = L + W * static_cast<float>(std::clamp(s.markTime / c.total, 0.0, 1.0));
      dl->AddRectFilled(ImVec2(xm - 1, cy - u(8)), ImVec2(xm + 1, cy + u(8)), kit::colour(tokens.text));
    }
    if (ImGui::BeginPopup("##marks")) {
      // The playing span in the same seconds as markTime. With marks 10 to 40, In can be set below
      // 39.5 and Out above 10.5, which leaves over half a second to play.
      const double mIn = c.trimmed ? c.trimIn : 0, mOut = c.trimmed ? c.end : c.total;
      ImGui::TextDisabled("%s", ("At " + formatClock(s.markTime, false)).c_str());
      ImGui::Separator();
      if (ImGui::MenuItem(tr("Mark In here").c_str(), tr("the video starts here").c_str(), false, s.markTime < mOut - 0.5))
        st.inputRequests.push_back({index, "in", s.markTime});
      if (ImGui::MenuItem(tr("Mark Out here").c_str(), tr("the video ends here").c_str(), false, s.markTime > mIn + 0.5))
        st.inputRequests.push_back({index, "out", s.markTime});
      // Offered only inside the span; the marks go out in bar seconds, but the jump is counted
      // from Mark In.
      if (ImGui::MenuItem(tr("Jump here").c_str(), nullptr, false, mIn <= s.markTime && s.markTime <= mOut))
        st.inputRequests.push_back({index, "seek", s.markTime - mIn});
      ImGui::Separator();
      const std::string clear = c.trimmed ? "Clear Mark In and Out (" + formatClock(mIn, false) + " \xe2\x80\x93 " +
                                                formatClock(mOut, false) + ")"
                                          : std::string("Clear Mark In and Out");
      if (ImGui::MenuItem(tr(clear).c_str(), nullptr, false, c.trimmed)) st.inputRequests.push_back({index, "clear", -1});
      ImGui::EndPopup();
    }
    if (buttons > 0) {
      TransportRow row{x + w - block + u(6), y + u(24), st, index};
      if (playlist) row.button("##prev", 76, tokens.text, "Previous clip (or this one from its start)", "prev");
      row.button("##play", in.playing ? 11 : 10, in.playing ? tokens.live : tokens.text, in.playing ? "Pause" : "Play",
                 "toggle");
      if (playlist) row.button("##next", 77, tokens.text, "Next clip", "next");
      row.button("##stop", 22, tokens.text, playlist ? "Stop: back to the first clip" : "Stop: back to the start",
                 "stop");
      if (playlist) row.button("##replay", 37, tokens.text, "Replay this clip from its start", "seek");
    }
  }

  // Row C: the label row.
  const float top = strip ? y + u(54) : y, rowH = u(22);
  const float b = drawLabelBadge(ImVec2(x, top), label, bus, rowH);
  ImFont* m13 = kit::fonts().interMedium13;
  const float nameX = x + b + u(10);
  kit::textAt(m13, ImVec2(nameX, std::floor(top + (rowH - fontSize(m13)) / 2)), tokens.text, in.name);
  if (program) {
    float tx = nameX + textWidth(m13, in.name) + u(10);
    ImFont* f11 = kit::fonts().interSemiBold11;
    if (st.onAir) {
      drawTag(ImVec2(tx, top), rowH, "LIVE");
      // Moves REC past the LIVE tag and a gap of 6 units; when not on air, REC takes the first
      // place.
      tx += textWidth(f11, "LIVE") + u(12) + u(6);
    }
    if (st.recording) drawTag(ImVec2(tx, top), rowH, "REC");
  }
  ImGui::PopID();
}

}  // namespace tavonel::ui
