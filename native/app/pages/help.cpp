/*
 * Turns help text with a few HTML-like tags into styled runs, and lays such runs out with word
 * wrapping on an ImGui draw list. The layout can also run without drawing, which gives the height
 * that the same text will take at the same width. Two lookups lead from a page id to a topic and
 * from a topic to an anchor in the guide, so the result of the first can be passed to the second.
 * The functions keep no state between calls.
 */
#include "app/pages/help.h"

#include <imgui.h>

#include <cmath>
#include <map>

#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"

namespace tavonel::ui {

std::vector<HelpRun> parseHelpMarkup(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", ' '}};
  std::vector<HelpRun> runs;
  std::string pending;
  // Plain flags, not a nesting count: the first closing tag ends bold, however many were opened.
  bool bold = false, kbd = false;
  auto flush = [&] {
    if (!pending.empty()) runs.push_back({std::move(pending), bold, kbd});
    // A moved-from string has no specified content, so it is cleared before more text is added.
    pending.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == '<') {
      const size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos) break;  // an unterminated tag ends the text
      std::string tag(text.substr(i + 1, close - i - 1));
      for (char& t : tag)
        if (t >= 'A' && t <= 'Z') t = static_cast<char>(t - 'A' + 'a');
      // The text so far is closed off before the flags change, or it would take the style of the
      // tag after it. Unknown tags vanish but still split the run, so "a<br>b" gives "a" and "b"
      // with no line break.
      flush();
      if (tag == "b" || tag == "strong") bold = true;
      else if (tag == "/b" || tag == "/strong") bold = false;
      else if (tag == "kbd") kbd = true;
      else if (tag == "/kbd") kbd = false;
      i = close + 1;
      continue;
    }
    if (ch == '&') {
      bool matched = false;
      // Each entity is decoded once, since the index moves past it: "&amp;lt;" gives the text
      // "&lt;", not "<". An ampersand that starts none of these names stays as it is, as in "R&D".
      for (const auto& [name, decoded] : kEntities) {
        if (text.substr(i, name.size()) == name) {
          pending += decoded;
          i += name.size();
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    pending += ch;
    ++i;
  }
  flush();
  return runs;
}

float drawHelpRuns(ImDrawList* dl, const std::vector<HelpRun>& runs, const ImVec2& origin, float wrapWidth,
                   bool draw) {
  using namespace kit;
  const float s = scale;
  // At scale 1 this is 19.5 rounded to 20, so lines fall on whole pixels there.
  const float lineH = std::round(13.f * s * 1.5f);
  ImFont* regular = fonts().interRegular13;
  ImFont* semibold = fonts().interSemiBold13;
  ImFont* mono = fonts().monoRegular11;
  auto width = [](ImFont* f, std::string_view t) {
    if (!f || t.empty()) return 0.f;
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
  };
  float x = 0, y = 0;
  // A null draw list turns the call into a measurement.
  draw = draw && dl;
  for (const HelpRun& run : runs) {
    if (run.kbd) {
      const float w = width(mono, run.text) + 10 * s, h = 18 * s;
      // A key cap is never split. The test for x > 0 keeps one wider than the line from leaving an
      // empty line before it.
      if (x + w > wrapWidth && x > 0) x = 0, y += lineH;
      if (draw) {
        const ImVec2 a(origin.x + x, origin.y + y + (lineH - h) / 2), b(a.x + w, a.y + h);
        dl->AddRectFilled(a, b, colour(tokens.bg), 4 * s);
        dl->AddRect(a, b, colour(tokens.line), 4 * s, 0, 1);
        if (mono) {
          const float fs = mono->FontSize;
          dl->AddText(mono, fs, ImVec2(a.x + 5 * s, a.y + (h - fs) / 2), colour(tokens.text), run.text.data(),
                      run.text.data() + run.text.size());
        }
      }
      x += w;
      continue;
    }
    ImFont* font = run.bold ? semibold : regular;
    const uint32_t rgb = run.bold ? tokens.text : tokens.textDim;
    const std::string& t = run.text;
    size_t i = 0;
    while (i < t.size()) {
      size_t end = i;
      while (end < t.size() && t[end] != ' ' && t[end] != '\n') ++end;
      size_t withSpaces = end;
      while (withSpaces < t.size() && t[withSpaces] == ' ') ++withSpaces;
      // The word alone decides the wrap, but its trailing spaces count for the position. With a
      // limit of 100, a word of 40 at x = 60 still fits, and its space of 4 moves x to 104, so the
      // next word wraps.
      const std::string_view word(t.data() + i, end - i), spaced(t.data() + i, withSpaces - i);
      const float ww = width(font, word);
      if (x + ww > wrapWidth && x > 0) x = 0, y += lineH;
      if (draw && font && !spaced.empty()) {
        const float fs = font->FontSize;
        dl->AddText(font, fs, ImVec2(origin.x + x, origin.y + y + (lineH - fs) / 2), colour(rgb), spaced.data(),
                    spaced.data() + spaced.size());
      }
      x += width(font, spaced);
      i = withSpaces;
      if (i < t.size() && t[i] == '\n') {
        ++i;
        x = 0;
        y += lineH;
      }
    }
  }
  // The top of the last line plus its height, so even an empty list of runs counts as one line.
  return y + lineH;
}

// Three page ids differ from their topic names; others pass through unchanged.
std::string manualTopic(std::string_view pageId) {
  if (pageId == "mixer") return "mixer-window";
  if (pageId == "outputs") return "outputs-window";
  if (pageId == "buses") return "audio-buses";
  return std::string(pageId);
}

// std::less<> lets find take the string_view without building a string. Topics may share an
// anchor, and an unknown topic gives an empty string, without even the "#".
std::string guideAnchor(std::string_view topic) {
  static const std::map<std::string, std::string, std::less<>> anchors = {
      {"index", "ch3"},        {"add-input", "ch4"},      {"graphics", "ch5"},          {"graphics-library", "s5-1"},
      {"mixer-window", "s6-2"}, {"audio-buses", "s6-3"},  {"audio-fx", "s6-2"},         {"highlights", "s7-4"},
      {"outputs-window", "ch8"}, {"output", "ch8"},        {"playlists", "s9-1"},       {"squeeze-designer", "s9-3"},
      {"scheduler", "s9-4"},   {"settings", "ch10"},      {"syscheck", "s2-4"}};
  const auto it = anchors.find(topic);
  return it == anchors.end() ? std::string() : "#" + it->second;
}

}  // namespace tavonel::ui
