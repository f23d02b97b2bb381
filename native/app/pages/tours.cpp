/*
 * Runs guided tours over the pages: a page reports the rectangles of its parts while it is drawn,
 * and the tour drawn after it dims the window, lights the part the current step names and puts a
 * card beside it. One shared state holds the loaded tours, the running tour and the reported
 * rectangles, so at most one tour runs at a time. In a frame a page calls beginTourTargets, then
 * tourTarget for its parts, then drawTour. Buttons and keys read at the end of drawTour change the
 * step that the next drawTour settles and shows.
 */
#include "app/pages/tours.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "app/pages/help.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/shell/json_read.h"

using nlohmann::json;

namespace tavonel::ui {

namespace {

// The running tour. Assigning a fresh TourState resets it as a whole, which is how startTour
// begins and how a closed window drops its tour without a record.
struct TourState {
  bool active = false;
  std::string window;
  // A copy taken at the start, so loading the tours again leaves a running tour as it was.
  json steps;
  // Counts through all the steps, hidden ones included; the card's "Step 2 of 3" leaves the hidden
  // ones out.
  int index = 0;
  // The way of the last move, 1 or -1: settleTourStep goes on this way past steps that cannot be
  // shown.
  int direction = 1;
  double started = 0;
  // A request to end: the tour stays active until settleTourStep sees this, clears `active` and
  // notes the tour in the settings.
  bool ended = false;
};

struct Tours {
  json document = json::object();
  TourState state;
  // While this is null, steps that ask for the logo are laid out without it.
  ImTextureID logo = nullptr;
  // By window, then by target name, in screen coordinates. std::less<> lets both levels be
  // searched with a string_view.
  std::map<std::string, std::map<std::string, TourRect, std::less<>>, std::less<>> targets;
  // The window now reporting; empty from drawTour to the next beginTourTargets, when tourTarget
  // drops what it is given.
  std::string recording;
  // When a window first began reporting; its starting delay runs from here, and closing the window
  // does not restart it.
  std::map<std::string, double, std::less<>> firstSeen;
};

Tours& tours() {
  static Tours t;
  return t;
}

// ImGui::GetTime needs a current context; a tour started without one counts from 0.
double now() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }

// Looks only among what the tour's own window reported, so the same name in another window is not
// mistaken for it.
std::optional<TourRect> stepTargetRect(const json& step) {
  if (!step.is_object()) return std::nullopt;
  const auto t = step.find("target");
  if (t == step.end() || !t->is_string()) return std::nullopt;
  Tours& T = tours();
  const auto map = T.targets.find(T.state.window);
  if (map == T.targets.end()) return std::nullopt;
  const auto r = map->second.find(t->get_ref<const std::string&>());
  if (r == map->second.end()) return std::nullopt;
  // A part under 2 pixels either way counts as not on screen: from x 300 to 301 it is 1 wide, and
  // its step is skipped.
  if (r->second.x1 - r->second.x0 < 2 || r->second.y1 - r->second.y0 < 2) return std::nullopt;
  return r->second;
}

// A step without a target, or with a null one, is a centred card and can be shown at any time. A
// target of another kind, such as 5, finds no rectangle, so that step never shows.
bool stepShowable(const json& step) {
  if (!step.is_object()) return true;  // a step that is not an object points at nothing: a centred card
  const auto t = step.find("target");
  if (t == step.end() || t->is_null()) return true;
  return stepTargetRect(step).has_value();
}

int stepCount() { return static_cast<int>(tours().state.steps.size()); }

// `i` must be within 0 to stepCount() - 1: json's operator[] on this non-const array would extend
// it with nulls past the end. Callers test the bound first.
bool showable(int i) { return stepShowable(tours().state.steps[static_cast<size_t>(i)]); }

// Moves by one step only and leaves passing over hidden steps to settleTourStep, which has the
// rectangles of the next frame to judge by.
void advanceTour(int delta) {
  TourState& s = tours().state;
  s.direction = delta;
  if (delta > 0) {
    bool later = false;
    // Looks ahead so that the tour ends when nothing later can be shown. With step 2 hidden and
    // step 3 showable, going on from 1 gives 2 here and 3 once settled; going on from 3 as the
    // last step sets `ended`.
    for (int i = s.index + 1; i < stepCount() && !later; ++i) later = showable(i);
    if (later) s.index += delta;
    else s.ended = true;
  } else {
    s.index += delta;
  }
}

// No key repeat: holding Enter down moves one step, not through the whole tour.
bool keyPressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// The kicker's letters, upper-cased, one character at a time with a little extra space after each.
void spacedCaps(ImDrawList* dl, ImFont* font, ImVec2 at, ImU32 col, const std::string& text) {
  std::string up = text;
  // Only a to z change; the bytes of other UTF-8 letters are left as they are.
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const float fs = font ? font->FontSize : 11;
  size_t i = 0;
  while (i < up.size()) {
    const unsigned char c = static_cast<unsigned char>(up[i]);
    // The lead byte gives the length of the UTF-8 character, so its bytes are drawn together: 0xC3
    // starts one of 2 bytes. The end is held to the string's size in case the last character is
    // cut short.
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const char* b = up.data() + i;
    const char* e = up.data() + std::min(up.size(), i + n);
    if (font) {
      dl->AddText(font, fs, at, col, b, e);
      at.x += font->CalcTextSizeA(fs, FLT_MAX, 0, b, e).x;
    }
    // The extra space is 0.08 of the font size, 0.88 pixels at size 11; drawTourContent allows for
    // the same when it centres the kicker.
    at.x += 0.08f * fs;
    i += n;
  }
}

// No font measures nothing, where the kit would measure in the current font.
float widthOrNone(ImFont* f, const std::string& t) { return f ? kit::units::textWidth(f, t) : 0.f; }

}  // namespace

// Forgets the logo and the first-seen times as well as the tours, so the logo has to be set again
// afterwards.
void resetTours() { tours() = Tours{}; }

void loadToursText(std::string_view text) {
  // Parses without exceptions and without allowing comments: malformed text, a comment or a top
  // level that is not an object all leave no tours, and the earlier ones are gone too.
  json doc = json::parse(text.begin(), text.end(), nullptr, false, false);
  tours().document = doc.is_object() ? std::move(doc) : json::object();
}

void loadTours(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty text, which does not parse and so leaves no tours.
  const std::string text = in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
  loadToursText(text);
}

bool tourExists(std::string_view id) {
  const json& d = tours().document;
  const auto it = d.find(std::string(id));
  return it != d.end() && it->is_array() && !it->empty();
}

// Takes the place of a tour already running, which is then not noted as seen. Neither the settings
// nor the delay is asked here, so a tour already seen can be started again.
void startTour(std::string_view id) {
  // This test must come before the lookup below, since operator[] would add a null entry for an
  // unknown id.
  if (!tourExists(id)) return;
  Tours& T = tours();
  T.state = TourState{};
  T.state.window = std::string(id);
  T.state.steps = T.document[std::string(id)];
  T.state.started = now();
  T.state.active = true;
}

// Still true after the last step is confirmed or the tour is skipped, until the next drawTour of
// its window settles it.
bool tourActive() { return tours().state.active; }

std::string tourWindow() { return tours().state.active ? tours().state.window : std::string(); }

// The index among all the steps, or -1 with no tour. Just after a key or click it may name a
// hidden step that the next drawTour passes over.
int tourStepIndex() { return tours().state.active ? tours().state.index : -1; }

// Ends the tour without noting it as seen, so it may start by itself again later.
void tourWindowClosed(std::string_view id) {
  Tours& T = tours();
  if (T.state.active && T.state.window == id) T.state = TourState{};
}

void setTourLogo(ImTextureID logo) { tours().logo = logo; }

void beginTourTargets(std::string_view windowId) {
  Tours& T = tours();
  T.recording = std::string(windowId);
  // Last frame's rectangles go first, so that a part no longer drawn disappears from here and its
  // step is skipped.
  T.targets[T.recording].clear();
  if (T.firstSeen.find(windowId) == T.firstSeen.end()) T.firstSeen[T.recording] = now();
}

void tourTarget(std::string_view name, ImVec2 min, ImVec2 max) {
  Tours& T = tours();
  if (T.recording.empty()) return;
  T.targets[T.recording][std::string(name)] = TourRect{min.x, min.y, max.x, max.y};
}

// Gives the rectangle as reported, even one too thin for a step to point at, and whether or not a
// tour is running.
std::optional<TourRect> reportedTourTarget(std::string_view windowId, std::string_view name) {
  Tours& T = tours();
  const auto map = T.targets.find(windowId);
  if (map == T.targets.end()) return std::nullopt;
  const auto r = map->second.find(name);
  if (r == map->second.end()) return std::nullopt;
  return r->second;
}

// Works in coordinates relative to the window's corner; the drawing adds the window's position
// back. For a 340 x 200 card in a 1000 x 700 window, a target at 100, 400 to 200, 690 with padding
// 6 has no room below, so the card goes right of it at x 222 (206 + 16) and y 443 (543 - 100).
TourCardPlacement placeTourCard(const std::optional<TourRect>& target, float cardW, float cardH, float winW, float winH,
                                std::string_view preferred, float padding) {
  TourCardPlacement p;
  p.cardW = cardW;
  p.cardH = cardH;
  // With nothing to point at, the lit area's corner is put at the middle and its width and height
  // are left at their defaults.
  if (!target) {
    p.hx = winW / 2;
    p.hy = winH / 2;
    p.cardX = (winW - cardW) / 2;
    p.cardY = std::max((winH - cardH) / 2, 16.f);
    p.side = 'c';
    return p;
  }
  // The lit area is the target with its padding, held just inside the window so that its ring can
  // be seen.
  const float left = std::max(target->x0 - padding, 4.f), top = std::max(target->y0 - padding, 4.f);
  const float right = std::min(target->x1 + padding, winW - 8), bottom = std::min(target->y1 + padding, winH - 8);
  p.hx = left;
  p.hy = top;
  p.hw = right - left;
  p.hh = bottom - top;
  // A side has room when the card and the 16 pixel gap fit with 8 pixels to spare at the window's
  // edge.
  const bool below = winH - 8 > bottom + 16 + cardH, rightFits = winW - 8 > right + 16 + cardW;
  const bool above = top - 16 - cardH > 8, leftFits = left - 16 - cardW > 8;
  char side = 0;
  if (preferred == "bottom" && below) side = 'b';
  else if (preferred == "top" && above) side = 't';
  else if (preferred == "right" && rightFits) side = 'r';
  else if (preferred == "left" && leftFits) side = 'l';
  // A preferred side without room, or an unknown name, falls back to the first that fits: below,
  // right, left, above. 'o' lays the card over the target, without an arrow.
  if (!side) side = below ? 'b' : rightFits ? 'r' : leftFits ? 'l' : above ? 't' : 'o';
  const float cx = (left + right) / 2, cy = (top + bottom) / 2;
  // The lower bound is applied last, so in a window too narrow for the card its left edge stays 12
  // pixels in and the right edge runs over.
  const float centredX = std::max(std::min(cx - cardW / 2, winW - cardW - 12), 12.f);
  const float centredY = std::max(std::min(cy - cardH / 2, winH - cardH - 12), 12.f);
  switch (side) {
    case 'b': p.cardX = centredX, p.cardY = bottom + 16; break;
    case 't': p.cardX = centredX, p.cardY = top - 16 - cardH; break;
    case 'r': p.cardX = right + 16, p.cardY = centredY; break;
    case 'l': p.cardX = left - 16 - cardW, p.cardY = centredY; break;
    default: p.cardX = centredX, p.cardY = centredY; break;
  }
  p.side = side;
  if (side == 'b' || side == 't') {
    // The arrow aims at the target's middle but stays clear of the card's corners. For a target
    // from x 0 to 10 the middle is 10 after padding, which would put the arrow at 3; with the card
    // at x 12 it is held at 30.
    p.arrowX = std::max(std::min(p.cardX + cardW - 32, cx - 7), p.cardX + 18);
    p.arrowY = side == 'b' ? p.cardY - 7 : p.cardY + cardH - 7;
  } else if (side == 'r' || side == 'l') {
    p.arrowX = side == 'r' ? p.cardX - 7 : p.cardX + cardW - 7;
    p.arrowY = std::max(std::min(p.cardY + cardH - 32, cy - 7), p.cardY + 18);
  }
  return p;
}

namespace {

// Starts the window's tour when it is due (its first showing, once its delay has passed, unless the
// settings say it was seen or tours are off); whether a tour of this window runs.
bool tourRunsIn(const std::string& id, json* settings, bool mayStart) {
  Tours& T = tours();
  // This reference stays valid through startTour, which assigns a new value to the same object, so
  // `s.active` read below shows whether the tour began.
  TourState& s = T.state;
  if (!s.active) {
    if (!mayStart) return false;
    // Without settings a tour does not start by itself, since there would be nowhere to see that
    // it was already done.
    if (tourExists(id) && settings) {
      const json* toursDone = nullptr;
      if (settings->is_object()) {
        const auto it = settings->find("tours");
        if (it != settings->end() && it->is_object()) toursDone = &*it;
      }
      auto isTrue = [&](const std::string& key) {
        if (!toursDone) return false;
        const auto it = toursDone->find(key);
        // Only a real true counts: "yes" under the tour's name does not stop it from starting.
        return it != toursDone->end() && it->is_boolean() && it->get<bool>();
      };
      if (!isTrue(id) && !isTrue("off")) {
        const auto seen = T.firstSeen.find(id);
        const double first = seen == T.firstSeen.end() ? 0.0 : seen->second;
        // Counted from the window's first report: for "mixer" at 0.5 s nothing starts yet, and
        // past 0.7 s it does.
        const double delay = id == "index" ? 1.5 : (id == "squeeze-designer" || id == "graphics") ? 1.0 : 0.7;
        if (now() - first >= delay) startTour(id);
      }
    }
    if (!s.active) return false;
  }
  // False while another window's tour runs, so this window's own waits until that one is over.
  return s.window == id;
}

// Moves the tour to a step that can be shown, in the direction it went; false once it has ended, when
// the settings note it as seen.
bool settleTourStep(const std::string& id, json* settings, const std::function<void()>& settingsChanged) {
  TourState& s = tours().state;
  const int n = stepCount();
  if (s.index < 0) {
    s.index = 0;
    s.direction = 1;
  } else {
    // Goes on the way the tour was moving. If going back finds nothing down to the start, it turns
    // round at 0 and looks forward, so this ends at a showable step or at n.
    while (s.index < n && !showable(s.index)) {
      s.index += s.direction;
      if (s.index < 0) {
        s.index = 0;
        s.direction = 1;
      }
    }
    while (s.index < n && !showable(s.index)) ++s.index;
  }
  if (s.index >= n) s.ended = true;
  if (s.ended) {
    // Cleared before the record is made, so finishing, skipping and Escape each note the tour
    // once. "tours" is shared with the "off" switch, so an existing object is added to, not
    // replaced.
    s.active = false;
    if (settings) {
      if (!settings->is_object()) *settings = json::object();
      json& done = (*settings)["tours"];
      if (!done.is_object()) done = json::object();
      done[id] = true;
      if (settingsChanged) settingsChanged();
    }
    return false;
  }
  return true;
}

// The card of the current step: its texts, its size and its place beside what it points at.
struct TourCard {
  // `position` and `count` take in only the steps showable now: with steps 0, 1 and 3 of four
  // showable, step 3 has position 2 of count 3, and `last` is 2.
  int position = 0, count = 0, last = 0;
  std::string kicker, title, skipLabel, backLabel, forwardLabel;
  std::vector<HelpRun> runs;
  bool hasTarget = false, logo = false, dots = false;
  ImFont *titleFont = nullptr, *kickerFont = nullptr, *buttonFont = nullptr;
  float titleFs = 0, kickerFs = 0, cardW = 0, sidePad = 0, topPad = 0, titleLine = 0, textW = 0, textH = 0, cardH = 0;
  TourCardPlacement p;
};

// Needs settleTourStep to have returned true in this frame: the current step then exists and is in
// the list of showable ones. Heights added up here must match how drawTourContent moves down the
// card.
TourCard tourCard(ImVec2 pos, ImVec2 size) {
  using namespace kit;
  Tours& T = tours();
  TourState& s = T.state;
  const int n = stepCount();
  const float sc = kit::scale;
  TourCard c;
  std::vector<int> list;
  for (int i = 0; i < n; ++i)
    if (showable(i)) list.push_back(i);
  const int position = static_cast<int>(std::find(list.begin(), list.end(), s.index) - list.begin());
  const int count = static_cast<int>(list.size()), last = count - 1;
  const json& step = s.steps[static_cast<size_t>(s.index)];
  std::string kicker = jsonStr(step, "kicker");
  // The whole phrase goes to tr with its numbers in it, not word by word.
  if (kicker.empty())
    kicker = count == 1 ? tr("Tip") : tr("Step " + std::to_string(position + 1) + " of " + std::to_string(count));
  else kicker = tr(kicker);
  const std::string title = tr(jsonStr(step, "title"));
  const std::vector<HelpRun> runs = parseHelpMarkup(tr(jsonStr(step, "html")));
  const std::string skipLabel = tr(jsonStr(step, "skipLabel").empty() ? "Skip tour" : jsonStr(step, "skipLabel"));
  const std::string backLabel = tr("Back");
  std::string forwardLabel = position == last ? jsonStr(step, "doneLabel") : jsonStr(step, "nextLabel");
  if (forwardLabel.empty()) forwardLabel = position == last ? "Got it" : "Next";
  forwardLabel = tr(forwardLabel);

  const std::optional<TourRect> target = stepTargetRect(step);
  const bool hasTarget = target.has_value();
  Fonts& F = fonts();
  ImFont* titleFont = hasTarget ? F.interSemiBold16 : F.interSemiBold20;
  ImFont* kickerFont = F.interSemiBold11;
  ImFont* buttonFont = F.interSemiBold13;
  const float titleFs = titleFont ? titleFont->FontSize : 16 * sc;
  const float kickerFs = kickerFont ? kickerFont->FontSize : 11 * sc;
  // Narrow windows shrink the card to leave 16 scaled pixels at either side.
  const float cardW = std::min(size.x - 32 * sc, (hasTarget ? 340 : 420) * sc);
  const float sidePad = (hasTarget ? 18 : 26) * sc, topPad = (hasTarget ? 18 : 26) * sc;
  const float bottomPad = (hasTarget ? 14 : 18) * sc;
  // Only a centred card shows the logo, when its step has "logo" as a real true and an image has
  // been set.
  const bool logo = !hasTarget && step.is_object() && step.contains("logo") && step["logo"].is_boolean() &&
                    step["logo"].get<bool>() && T.logo;
  const float logoBlock = logo ? 66 * sc : 0;
  const bool dots = count >= 2 && count <= 8;
  // Centred cards give the dots a row of their own; a card beside a target puts them on the button
  // row, so they add no height.
  const float dotsRow = !hasTarget && dots ? 10 * sc : 0;
  const float titleLine = std::round(titleFs * 1.3f / 1.21f) + 6 * sc;
  const float textW = cardW - 2 * sidePad;
  // Without a draw list this pass is for the height; the drawing pass must use the same runs and
  // width or the text will not fit the room kept for it.
  const float textH = drawHelpRuns(nullptr, runs, ImVec2(0, 0), textW, false);
  // At scale 1, with an 11 pixel kicker and a 16 pixel title, a card beside a target is 118 pixels
  // plus its text: 18 + 11 + 6 + 23 + text + 16 + 30 + 14.
  const float cardH = logoBlock + topPad + kickerFs + 6 * sc + titleLine + textH + 16 * sc + 30 * sc + dotsRow + bottomPad;
  std::optional<TourRect> relative;
  // Targets are reported in screen coordinates, while placeTourCard wants them from the window's
  // corner.
  if (target) relative = TourRect{target->x0 - pos.x, target->y0 - pos.y, target->x1 - pos.x, target->y1 - pos.y};
  const TourCardPlacement p = placeTourCard(relative, cardW, cardH, size.x, size.y, jsonStr(step, "placement"), 6 * sc);
  c.position = position, c.count = count, c.last = last;
  c.kicker = kicker, c.title = title, c.skipLabel = skipLabel, c.backLabel = backLabel, c.forwardLabel = forwardLabel;
  c.runs = runs;
  c.hasTarget = hasTarget, c.logo = logo, c.dots = dots;
  c.titleFont = titleFont, c.kickerFont = kickerFont, c.buttonFont = buttonFont;
  c.titleFs = titleFs, c.kickerFs = kickerFs, c.cardW = cardW, c.sidePad = sidePad, c.topPad = topPad;
  c.titleLine = titleLine, c.textW = textW, c.textH = textH, c.cardH = cardH;
  c.p = p;
  return c;
}

// The dimming round the lit area, and the lit area's ring (pulsing) when the step points at something.
void drawTourDimming(ImDrawList* dl, const TourCard& c, ImVec2 pos, ImVec2 size, double t) {
  using namespace kit;
  const TourState& s = tours().state;
  const float sc = kit::scale;
  const TourCardPlacement& p = c.p;
  const bool hasTarget = c.hasTarget;
  // Dimming round the lit area.
  const float alpha = static_cast<float>(std::min((t - s.started) * 4, 1.0)) * (hasTarget ? 0.72f : 0.78f);
  const ImU32 dim = colour(0x05080c, alpha);
  const float hx0 = pos.x + p.hx, hy0 = pos.y + p.hy, hx1 = hx0 + p.hw, hy1 = hy0 + p.hh;
  const float wx1 = pos.x + size.x, wy1 = pos.y + size.y;
  // Four strips that meet without overlapping, since an overlap would be dimmed twice: full width
  // above and below, and only the lit area's height at its sides.
  dl->AddRectFilled(pos, ImVec2(wx1, hy0), dim);
  dl->AddRectFilled(ImVec2(pos.x, hy1), ImVec2(wx1, wy1), dim);
  dl->AddRectFilled(ImVec2(pos.x, hy0), ImVec2(hx0, hy1), dim);
  dl->AddRectFilled(ImVec2(hx1, hy0), ImVec2(wx1, hy1), dim);
  if (hasTarget) {
    dl->AddRect(ImVec2(hx0 - 3 * sc, hy0 - 3 * sc), ImVec2(hx1 + 3 * sc, hy1 + 3 * sc), colour(tokens.primary), 0, 0,
                2 * sc);
    // The outer ring grows a little and fades out every 1.8 s; halfway its opacity is 0.275.
    const float phase = static_cast<float>(std::fmod(t, 1.8) / 1.8);
    const float d = 8 * sc + 0.64f * sc * phase;
    dl->AddRect(ImVec2(hx0 - d, hy0 - d), ImVec2(hx1 + d, hy1 + d), colour(tokens.primary, (1 - phase) * 0.55f), 0, 0,
                2 * sc);
  }
}

// The card's shadow, face and arrow; gives the card's corners.
ImVec4 drawTourFrame(ImDrawList* dl, const TourCard& c, ImVec2 pos) {
  using namespace kit;
  const float sc = kit::scale;
  const TourCardPlacement& p = c.p;
  const float cardW = c.cardW, cardH = c.cardH;
  const float cx0 = pos.x + p.cardX, cy0 = pos.y + p.cardY, cx1 = cx0 + cardW, cy1 = cy0 + cardH;
  dl->AddRectFilled(ImVec2(cx0, cy0 + 6 * sc), ImVec2(cx1, cy1 + 12 * sc), colour(0x000000, 0.35f));
  dl->AddRectFilled(ImVec2(cx0, cy0), ImVec2(cx1, cy1), colour(tokens.panel));
  dl->AddRect(ImVec2(cx0, cy0), ImVec2(cx1, cy1), colour(tokens.line), 0, 0, 1);
  if (p.side == 'b' || p.side == 't' || p.side == 'r' || p.side == 'l') {
    const float ax = pos.x + p.arrowX + 7 * sc, ay = pos.y + p.arrowY + 7 * sc, hw = 7 * sc;
    const ImU32 pc = colour(tokens.panel);
    // The arrow's base reaches 1 pixel into the card to cover the border line there, so that arrow
    // and card look like one piece.
    if (p.side == 'b') dl->AddTriangleFilled(ImVec2(ax, cy0 - 7 * sc), ImVec2(ax - hw, cy0 + 1), ImVec2(ax + hw, cy0 + 1), pc);
    if (p.side == 't') dl->AddTriangleFilled(ImVec2(ax, cy1 + 7 * sc), ImVec2(ax + hw, cy1 - 1), ImVec2(ax - hw, cy1 - 1), pc);
    if (p.side == 'r') dl->AddTriangleFilled(ImVec2(cx0 - 7 * sc, ay), ImVec2(cx0 + 1, ay + hw), ImVec2(cx0 + 1, ay - hw), pc);
    if (p.side == 'l') dl->AddTriangleFilled(ImVec2(cx1 + 7 * sc, ay), ImVec2(cx1 - 1, ay - hw), ImVec2(cx1 - 1, ay + hw), pc);
  }
  return ImVec4(cx0, cy0, cx1, cy1);
}

// The logo, kicker, title, text and step dots from the card's top; gives where the buttons go.
float drawTourContent(ImDrawList* dl, const TourCard& c, float cx0, float cy0) {
  using namespace kit;
  const float sc = kit::scale;
  const bool hasTarget = c.hasTarget, dots = c.dots;
  const float cardW = c.cardW, sidePad = c.sidePad, kickerFs = c.kickerFs, titleFs = c.titleFs;
  const int count = c.count, position = c.position;
  const float topPad = c.topPad, titleLine = c.titleLine, textW = c.textW, textH = c.textH;
  const bool logo = c.logo;
  ImFont *kickerFont = c.kickerFont, *titleFont = c.titleFont;
  const std::string &kicker = c.kicker, &title = c.title;
  const std::vector<HelpRun>& runs = c.runs;
  Tours& T = tours();
  // Content.
  float y = cy0 + topPad;
  if (logo) {
    const float lx = cx0 + (cardW - 54 * sc) / 2;
    dl->AddImage(T.logo, ImVec2(lx, y), ImVec2(lx + 54 * sc, y + 54 * sc));
    y += 66 * sc;
  }
  auto alignedX = [&](float w) { return hasTarget ? cx0 + sidePad : cx0 + (cardW - w) / 2; };
  {
    std::string up = kicker;
    float kw = 0;
    for (char& c : up)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Measured in upper case because spacedCaps draws it so.
    kw = widthOrNone(kickerFont, up) + 0.08f * kickerFs * static_cast<float>(up.size());
    spacedCaps(dl, kickerFont, ImVec2(alignedX(kw), y), colour(tokens.primary), kicker);
  }
  y += 6 * sc + kickerFs;
  if (titleFont)
    dl->AddText(titleFont, titleFs, ImVec2(alignedX(widthOrNone(titleFont, title)), y), colour(tokens.text), title.c_str());
  y += titleLine;
  drawHelpRuns(dl, runs, ImVec2(cx0 + sidePad, y), textW, true);
  y += textH + 16 * sc;
  if (!hasTarget && dots) {
    float total = 0;
    // The current step's dot is 18 wide, the others 6, with gaps of 5: three steps take 18 + 6 + 6
    // + 10 = 40 at scale 1.
    for (int i = 0; i < count; ++i) total += (i == position ? 18 : 6) * sc + (i ? 5 * sc : 0);
    float dx = cx0 + (cardW - total) / 2;
    for (int i = 0; i < count; ++i) {
      const float w = (i == position ? 18 : 6) * sc;
      dl->AddRectFilled(ImVec2(dx, y), ImVec2(dx + w, y + 6 * sc), colour(i == position ? tokens.primary : tokens.line));
      dx += w + 5 * sc;
    }
    y += 10 * sc;
  } else if (dots) {
    float dx = cx0 + sidePad;
    for (int i = 0; i < count; ++i) {
      const float w = (i == position ? 18 : 6) * sc;
      // Centred on the 30 pixel button row; `y` does not move, as the buttons share this row.
      const float dy = y + (30 * sc - 6 * sc) / 2;
      dl->AddRectFilled(ImVec2(dx, dy), ImVec2(dx + w, dy + 6 * sc), colour(i == position ? tokens.primary : tokens.line));
      dx += w + 5 * sc;
    }
  }
  return y;
}

// Skip, back and forward on row y; the one pressed (0 skip, -1 back, 1 forward).
std::optional<int> tourButtons(ImDrawList* dl, const TourCard& c, float cx0, float cx1, float y) {
  using namespace kit;
  const float sc = kit::scale;
  const bool hasTarget = c.hasTarget;
  const float cardW = c.cardW, sidePad = c.sidePad;
  ImFont* buttonFont = c.buttonFont;
  const int position = c.position, last = c.last;
  const std::string &skipLabel = c.skipLabel, &backLabel = c.backLabel, &forwardLabel = c.forwardLabel;
  struct Btn {
    int result;
    std::string label;
    float w;
  };
  std::vector<Btn> buttons;
  // The last step has no skip and the first no back; forward is there on all of them, so there is
  // at least one button.
  if (position != last) buttons.push_back({0, skipLabel, widthOrNone(buttonFont, skipLabel) + 16 * sc});
  if (position > 0) buttons.push_back({-1, backLabel, widthOrNone(buttonFont, backLabel) + 28 * sc});
  buttons.push_back({1, forwardLabel, widthOrNone(buttonFont, forwardLabel) + 28 * sc});
  float rowW = 0;
  for (size_t i = 0; i < buttons.size(); ++i) rowW += buttons[i].w + (i ? 8 * sc : 0);
  float bx = hasTarget ? cx1 - sidePad - rowW : cx0 + (cardW - rowW) / 2;
  std::optional<int> result;
  for (const Btn& b : buttons) {
    ImGui::SetCursorScreenPos(ImVec2(bx, y));
    // The buttons share one label, so the result is what gives them separate ImGui ids.
    ImGui::PushID(b.result);
    if (ImGui::InvisibleButton("##tourbtn", ImVec2(b.w, 30 * sc))) result = b.result;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const ImVec2 a(bx, y), z(bx + b.w, y + 30 * sc);
    uint32_t text = tokens.text;
    if (b.result == 1) {
      dl->AddRectFilled(a, z, colour(tokens.primary, hovered ? 1.f : 0.94f), 8 * sc);
      text = 0xffffff;
    } else if (b.result == -1) {
      if (hovered) dl->AddRectFilled(a, z, colour(0xffffff, 0.05f), 8 * sc);
      dl->AddRect(a, z, colour(tokens.line), 8 * sc, 0, 1);
    } else {
      text = hovered ? tokens.text : tokens.textFaint;
    }
    if (buttonFont) {
      const float w = widthOrNone(buttonFont, b.label);
      dl->AddText(buttonFont, buttonFont->FontSize,
                  ImVec2(bx + (b.w - w) / 2, y + (30 * sc - buttonFont->FontSize) / 2), colour(text), b.label.c_str());
    }
    bx += b.w + 8 * sc;
  }
  return result;
}

}  // namespace

void drawTour(std::string_view windowId, ImGuiViewport* viewport, ImVec2 pos, ImVec2 size, json* settings,
              const std::function<void()>& settingsChanged, bool mayStart) {
  (void)viewport;  // pages live in the main window here: one viewport
  Tours& T = tours();
  TourState& s = T.state;
  // Closes the reporting even when no tour runs, so parts drawn after this are not booked to this
  // window.
  T.recording.clear();
  const std::string id(windowId);
  // The order matters: the first call may start the tour, and the second needs it running to
  // settle its step or to record its end, after which nothing is drawn.
  if (!tourRunsIn(id, settings, mayStart) || !settleTourStep(id, settings, settingsChanged)) return;

  const TourCard card = tourCard(pos, size);
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav;
  ImGui::Begin(("##tour-" + id).c_str(), nullptr, flags);
  ImGui::PopStyleVar(2);
  // Raised in every frame, so that a page window brought forward since cannot cover the tour.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const double t = now();

  drawTourDimming(dl, card, pos, size, t);
  const ImVec4 corners = drawTourFrame(dl, card, pos);
  const float y = drawTourContent(dl, card, corners.x, corners.y);
  std::optional<int> result = tourButtons(dl, card, corners.x, corners.z, y);
  // Clicks beside the card reach nothing underneath.
  ImGui::SetCursorScreenPos(pos);
  // Must come after the tour's buttons: ImGui gives the pointer to the item submitted first, so
  // this takes only what they leave. The size is at least 1 because InvisibleButton does not
  // accept 0.
  ImGui::InvisibleButton("##tour-catch", ImVec2(std::max(size.x, 1.f), std::max(size.y, 1.f)));
  ImGui::End();

  // Keys override a button clicked in the same frame, and Enter or Right, read after Escape, wins
  // over it.
  if (keyPressed(ImGuiKey_Escape)) result = 0;
  if (keyPressed(ImGuiKey_Enter) || keyPressed(ImGuiKey_KeyPadEnter) || keyPressed(ImGuiKey_RightArrow)) result = 1;
  // Left wins over all of these when an earlier step is showable; on the first one it does
  // nothing.
  if (keyPressed(ImGuiKey_LeftArrow) && card.position > 0) advanceTour(-1);
  else if (result) {
    // Skipping only sets the request; the next drawTour notes the tour as seen and stops drawing
    // it.
    if (*result == 0) s.ended = true;
    else advanceTour(*result);
  }
}

}  // namespace tavonel::ui
