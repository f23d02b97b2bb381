/*
 * Draws the captions tab and supplies the helpers that read, describe and preview the caption
 * settings. captionsTab draws a header and then a column of cards in a child window. Controls read
 * the caption object and write through setCaptionKey, which changes the settings document and that
 * working copy together and then reports the change. readCaptionSettings turns stored JSON into a
 * complete object with defaults and limits. The speech status in the app state decides the status
 * line and which model cards appear; a download is only requested from here.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/pages/jog_wheel.h"
#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/portrait/page/page.h"
#include "app/services/speech/speech.h"
#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

using kit::units::textWidth;


// A value outside the list reads as the fallback: a style of "neon" gives "bold". The fallback
// itself is not checked against the list.
std::string choiceOr(const json& m, const char* key, std::initializer_list<const char*> list, const std::string& fallback) {
  const std::string v = jsonStringOr(m, key, fallback);
  return isOneOf(v, list) ? v : fallback;
}

// A missing or non-numeric member gives the fallback, and the result is then pulled into range: a
// size of 20 within 3 to 14 becomes 14.
double numberIn(const json& m, const char* key, double fallback, double lo, double hi) {
  const auto it = m.is_object() ? m.find(key) : m.end();
  const double v = it != m.end() && it->is_number() ? it->get<double>() : fallback;
  return std::clamp(v, lo, hi);
}

// Accepts only the seven-character form and returns it in lower case: "#FACC15" becomes "#facc15",
// while "#fff" gives the fallback.
std::string hexColour(const json& m, const char* key, const std::string& fallback) {
  std::string v = jsonStringOr(m, key, fallback);
  if (v.size() != 7 || v[0] != '#') return fallback;
  for (size_t i = 1; i < 7; ++i) {
    // The cast matters because isxdigit is undefined for negative char values, which bytes above
    // 127 can be.
    if (!std::isxdigit(static_cast<unsigned char>(v[i]))) return fallback;
    v[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(v[i])));
  }
  return v;
}

// Rounds to the nearest decimal megabyte but never below 1: 41600000 bytes give 42, and 200000
// bytes give 1 rather than 0.
int megabytes(uint64_t bytes) { return static_cast<int>(std::max<uint64_t>(1, (bytes + 500000) / 1000000)); }

// A total of zero gives 0 percent and avoids the division. The cap holds the result at 100 if more
// bytes arrive than the total announced.
int downloadPercent(const AppState::SpeechStatus& st) {
  return st.bytesTotal ? static_cast<int>(std::min<uint64_t>(100, st.bytesDone * 100 / st.bytesTotal)) : 0;
}

// The kit's combo needs the same width for both halves of a row.
struct Half {
  float x0, h;
};

// An invisible button with a swatch of the colour; a click opens a picker.
bool colourField(const char* id, std::string& text, float width) {
  // The pushed id keeps the "##field" buttons of two colour fields apart. It must be popped on the
  // way out, so the function has a single return at its end.
  ImGui::PushID(id);
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##field", ImVec2(width, u(32)));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 b(a.x + width, a.y + u(32));
  dl->AddRectFilled(a, b, kit::colour(kit::tokens.bg2));
  dl->AddRect(a, b, kit::colour(hovered ? kit::tokens.line2 : kit::tokens.line));
  // Text that is not a readable colour shows as a white swatch; the text itself stays as it is
  // until the picker changes it.
  const uint32_t rgb = colourOf(json(text), 0xffffff);
  dl->AddRectFilled(ImVec2(a.x + u(5), a.y + u(5)), ImVec2(b.x - u(5), b.y - u(5)), IM_COL32(rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff, 255));
  // OpenPopup and BeginPopup must run under the same ID stack to mean the same popup, so both sit
  // between PushID and PopID.
  if (clicked) ImGui::OpenPopup(id);
  bool changed = false;
  if (ImGui::BeginPopup(id)) {
    // Splits the packed 0xrrggbb value into the 0 to 1 floats that ImGui's picker edits.
    float c[3] = {((rgb >> 16) & 0xff) / 255.f, ((rgb >> 8) & 0xff) / 255.f, (rgb & 0xff) / 255.f};
    if (ImGui::ColorPicker3("##cp", c, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSidePreview |
                                           ImGuiColorEditFlags_NoSmallPreview)) {
      // Exactly room for '#', six hex digits and the closing zero. Picker values of 1, 0.8 and
      // 0.08 become 255, 204 and 20, which is "#ffcc14".
      char buf[8];
      std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(std::lround(c[0] * 255)),
                    static_cast<int>(std::lround(c[1] * 255)), static_cast<int>(std::lround(c[2] * 255)));
      text = buf;
      // Set on each frame in which the picker moves the colour, so one drag can report many
      // changes to the caller.
      changed = true;
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return changed;
}

void drawPictogram(const std::string& key, ImVec2 o, float size, bool selected) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The drawing is laid out on a grid of 40 units and scaled to size. At size 34 a unit is 0.85,
  // so P(20, 14) lies 17 right of and 11.9 below the origin.
  const float k = size / 40.f;
  auto P = [&](float x, float y) { return ImVec2(o.x + x * k, o.y + y * k); };
  const ImU32 white = kit::colour(0xeef1f4), hl = kit::colour(selected ? 0xfde047 : kit::tokens.warn);
  // The upright screen and the figure are common to the pictograms; the key then adds its caption
  // bars. An unknown key leaves just the figure.
  dl->AddRectFilled(P(11, 2), P(29, 38), kit::colour(0x171d25));
  dl->AddRect(P(11, 2), P(29, 38), kit::colour(selected ? kit::tokens.primary : 0x4b5562));
  dl->AddCircleFilled(P(20, 14), 3.5f * k, kit::colour(0xc9d2dc));
  dl->AddRectFilled(P(14.5f, 19), P(25.5f, 23), kit::colour(0xc9d2dc), 2 * k);
  auto bar = [&](float x0, float y0, float x1, float y1, ImU32 c) { dl->AddRectFilled(P(x0, y0), P(x1, y1), c); };
  if (key == "cap-bold") {
    // These black bars go first and reach 0.6 past the text bars above and below (25.4 to 29.6
    // around 26 to 29), so they show as an edge.
    for (float y : {26.f, 31.f}) bar(13, y - 0.6f, 27, y + 3.6f, kit::colour(0x000000));
    bar(13.5f, 26, 19, 29, white), bar(20, 26, 26.5f, 29, hl), bar(14.5f, 31, 25.5f, 34, white);
  } else if (key == "cap-clean") {
    bar(14, 27, 19, 28.5f, white), bar(20, 27, 26, 28.5f, hl), bar(15, 31, 25, 32.5f, white);
  } else if (key == "cap-boxed") {
    bar(12.5f, 25, 27.5f, 30, kit::colour(0x05070a)), bar(12.5f, 30.5f, 27.5f, 35, kit::colour(0x05070a));
    bar(13.5f, 26.5f, 19, 28.5f, white), bar(19.5f, 26, 26.5f, 29, hl), bar(14.5f, 32, 25.5f, 34, white);
  } else if (key == "cap-outline") {
    dl->AddRect(P(13.5f, 26), P(19.5f, 29), white), dl->AddRect(P(14.5f, 31), P(25.5f, 34), white);
    bar(20.5f, 26, 26.5f, 29, hl);
  } else if (key == "cap-top") {
    bar(14, 6, 26, 8.5f, white);
  } else if (key == "cap-middle") {
    bar(14, 19, 26, 21.5f, white);
  } else if (key == "cap-lower") {
    // The faint block stands for the comments area, and the caption bar is drawn just above it.
    bar(11.5f, 31, 28.5f, 37.5f, kit::colour(kit::tokens.warn, 0.25f));
    bar(14, 27, 26, 29.5f, white);
  }
}

bool lookTile(const char* id, const std::string& pictureKey, const char* label, const char* tooltip, bool selected) {
  ImFont* f = kit::units::font(kit::fonts().interRegular11);
  const float L = std::round(kit::fontPx(f) * 1.15f);
  // The height adds up 6 above the picture well, the well's 38, 5 down to the label, the label
  // line L and 5 below it.
  const float w = u(66), h = u(6 + 38 + 5) + L + u(5);
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // The button is the tile's item, and callers read its rectangle after the call to place their
  // tour targets. An item added after it would change what they get.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 b(a.x + w, a.y + h);
  dl->AddRectFilled(a, b, kit::colour(kit::tokens.panel2));
  if (selected) {
    dl->AddRectFilled(a, b, kit::colour(kit::tokens.primary, 0.14f));
    dl->AddRect(a, b, kit::colour(kit::tokens.primary));
  } else if (hovered) {
    dl->AddRect(a, b, kit::colour(kit::tokens.line2));
  }
  // The 38-wide well is centred in the 66-wide tile, leaving 14 on each side. The picture inside
  // is 34, so it keeps a margin of 2.
  const ImVec2 well(a.x + (w - u(38)) / 2, a.y + u(6));
  dl->AddRectFilled(well, ImVec2(well.x + u(38), well.y + u(38)), kit::colour(kit::tokens.bg3));
  drawPictogram(pictureKey, ImVec2(well.x + u(2), well.y + u(2)), u(34), selected);
  const std::string shown = tr(label);
  // The translated label is measured, not the English one, so it stays centred in any language.
  kit::textAt(f, ImVec2(a.x + (w - textWidth(f, shown)) / 2, well.y + u(38) + u(5)),
              selected || hovered ? kit::tokens.text : kit::tokens.textDim, shown);
  if (hovered) ImGui::SetTooltip("%s", tr(tooltip).c_str());
  return clicked;
}

// These values are not stored as they stand: showOnValue builds one from the landscape and
// portrait flags, and showOnCard turns a pick back into the two flags.
const Choices kShowOn = {{"landscape", "Landscape Program (main feed)"}, {"portrait", "Portrait (9:16) only"}, {"both", "Both"}};
// "sans" is the bundled Inter, the face the caption views draw plain text with.
const Choices kFonts = {{"sans", "Inter"}, {"heavy", "Heavy"}, {"condensed", "Condensed"}, {"rounded", "Rounded"}, {"serif", "Serif"}};
// The keys are text for the combo, while the setting is a number; textCard converts both ways.
const Choices kLines = {{"2", "2 lines"}, {"1", "1 line"}};
// These keys must match the platform list in readCaptionSettings. A key added only here would read
// back as "tiktok".
const Choices kPlatforms = {{"tiktok", "TikTok LIVE"}, {"shorts", "YouTube Shorts / vertical"},
                            {"reels", "Facebook / Instagram Reels"}, {"none", "Nothing (full frame)"}};

}  // namespace

uint32_t colourOf(const json& text, uint32_t fallback) {
  if (!text.is_string()) return fallback;
  const std::string t = text.get<std::string>();
  if (t.size() != 7) return fallback;
  char* end = nullptr;
  // Parsing has to reach the seventh character: "#facc15" gives 0xfacc15, while "#12zz56" stops at
  // the first z and gives the fallback.
  const unsigned long v = std::strtoul(t.c_str() + 1, &end, 16);
  return end == t.c_str() + 7 ? static_cast<uint32_t>(v) : fallback;
}

// Builds a new object holding just the keys below, so other members of m do not carry over. A key
// that is missing or has an unusable value gets its default.
json readCaptionSettings(const json& m) {
  json c = json::object();
  c["enabled"] = jsonBool(m, "enabled", false);
  const std::string source = jsonStringOr(m, "source", "master");
  // An empty source means Master as well, just like a missing one.
  c["source"] = source.empty() ? "master" : source;
  // Read before font and caps because their defaults depend on it: with neither stored, "bold"
  // gives the heavy font in capitals and "clean" gives sans without them.
  const std::string style = choiceOr(m, "style", {"bold", "clean", "boxed", "outline"}, "bold");
  c["style"] = style;
  c["font"] = choiceOr(m, "font", {"sans", "heavy", "condensed", "rounded", "serif"}, style == "bold" ? "heavy" : "sans");
  c["size"] = numberIn(m, "size", 7, 3, 14);
  c["color"] = hexColour(m, "color", "#ffffff");
  c["highlight"] = hexColour(m, "highlight", "#facc15");
  c["position"] = choiceOr(m, "position", {"top", "middle", "lower"}, "lower");
  c["platform"] = choiceOr(m, "platform", {"tiktok", "shorts", "reels", "none"}, "tiktok");
  const auto lines = m.is_object() ? m.find("lines") : m.end();
  // Only the number 1 means one line. A missing value, the text "1" or a number such as 3 gives
  // two.
  c["lines"] = lines != m.end() && lines->is_number() && lines->get<double>() == 1.0 ? 1 : 2;
  c["caps"] = jsonBool(m, "caps", style == "bold");
  c["portrait"] = jsonBool(m, "portrait", true);
  c["landscape"] = jsonBool(m, "landscape", false);
  // Clamped first, then rounded to whole milliseconds: 120.6 is stored as 121 and 3200 as 3000.
  // The Delay jog uses the same limits.
  c["delayMs"] = static_cast<int64_t>(std::round(numberIn(m, "delayMs", 0, 0, 3000)));
  c["holdMs"] = static_cast<int64_t>(std::round(numberIn(m, "holdMs", 2500, 500, 8000)));
  c["srt"] = jsonBool(m, "srt", true);
  c["filter"] = jsonBool(m, "filter", true);
  return c;
}

void setCaptionKey(PageContext& ctx, json& settings, json& caption, const std::string& key, const json& value) {
  // Creates the member if it is missing, and a value that is not an object is replaced below.
  // settings itself must be an object or null, since the JSON library throws on other types here.
  json& member = settings["captions"];
  if (!member.is_object()) member = json::object();
  member[key] = value;
  // The working copy changes too, so controls drawn later in the same frame already see the new
  // value.
  caption[key] = value;
  // Reported once for each key: picking a look writes style, font and caps and so calls this three
  // times. The callback may be unset.
  if (ctx.settingsChanged) ctx.settingsChanged("captions");
}

std::string showOnValue(const json& c) {
  const bool landscape = jsonBool(c, "landscape", false), portrait = jsonBool(c, "portrait", true);
  if (landscape && portrait) return "both";
  // With both flags off this still gives "portrait", as the combo has no entry for nowhere.
  return landscape ? "landscape" : "portrait";
}

std::pair<std::string, bool> showOnNote(const json& caption, bool portraitOutputOn) {
  // Landscape is tested first because those captions reach every output, so a portrait output that
  // is off needs no warning. The second member of the result tells a warning from a plain note.
  if (jsonBool(caption, "landscape", false))
    return {"Captions are drawn on landscape Program, so every output and recording shows them.", false};
  if (jsonBool(caption, "portrait", true) && !portraitOutputOn)
    // Names the control that puts them on Program too: the choice above, not a tick box.
    return {"Portrait output is off, so the captions are not shown anywhere. Turn on Portrait (9:16) in the Portrait "
            "tab, or set \"Show on\" to \"Both\".",
            true};
  return {"", false};
}

// Compared with the start of the speech error text in two places. The wording must match that text
// exactly, or a failed download is treated as some other stop and its card offers no new download.
constexpr const char* kModelNotDownloaded = "the speech model could not be downloaded";

std::string capitalised(std::string text) {
  // Changes the first byte alone; the check keeps an empty text from being indexed.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::pair<std::string, uint32_t> captionStatusLine(const AppState& app, bool enabled) {
  const AppState::SpeechStatus& st = app.speechStatus;
  const kit::Tokens& t = kit::tokens;
  // Being off wins over any engine state, so an old error does not show while captions are
  // switched off.
  if (!enabled) return {"Off", t.textFaint};
  // State 1 means the model is missing, 2 that it is downloading, 4 listening and 5 stopped. Other
  // values read as starting.
  switch (st.state) {
    case 2: {
      char b[96];
      std::snprintf(b, sizeof b, "Downloading the speech model\xE2\x80\xA6 %d%%", downloadPercent(st));
      return {b, t.textFaint};
    }
    case 1: return {"The speech model is not downloaded yet", t.warn};
    case 5: {
      // The caption error is preferred and the general status stands in when it is empty. If both
      // are empty, the line ends in a question mark.
      const std::string why = !st.captionError.empty() ? st.captionError : st.status;
      // The reason of a failed download is shown whole in the card below.
      if (why.rfind(kModelNotDownloaded, 0) == 0) return {std::string("Stopped: ") + kModelNotDownloaded, t.pgm};
      return {"Stopped: " + (why.empty() ? std::string("?") : why), t.pgm};
    }
    case 4:
      if (!st.heard.empty()) return {"Listening \xC2\xB7 heard \xE2\x80\x9C" + st.heard + "\xE2\x80\x9D", t.primary};
      return {"Listening", t.primary};
    default: return {"Starting the speech engine\xE2\x80\xA6", t.textFaint};
  }
}

// The first half of each pair is what gets stored as the source: "master", "bus:A" to "bus:D", or
// the id of an input or channel. The second half is what the user sees.
Choices captionSoundList(const AppState& app) {
  Choices list = {{"master", "Master"}};
  for (const char* letter : {"A", "B", "C", "D"}) list.emplace_back(std::string("bus:") + letter, std::string("Bus ") + letter);
  for (const Input& in : app.inputs)
    if (!in.id.empty()) list.emplace_back(in.id, in.name.empty() ? in.id : in.name);
  for (const json& c : mixerChannels(app.setup)) {
    const ChannelKindRow& kind = channelKindOf(c);
    // Channels of a kind without a sound device are left out of the list.
    if (!kind.soundDevice) continue;
    const std::string name = jsonStr(c, "name");
    // The channel's own name comes first, then the fixed name of its kind, then "Microphone".
    const char* unnamed = kind.fixedName ? kind.fixedName : "Microphone";
    list.emplace_back(jsonStr(c, "id"), !name.empty() ? name : std::string(unnamed));
  }
  return list;
}

void drawCaptionSample(ImVec2 min, ImVec2 max, const json& c) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The sample's figure and lettering are sized from the rectangle's width and placed by shares of
  // its width and height, so it scales with the space it is given.
  const float w = max.x - min.x, h = max.y - min.y;
  dl->AddRectFilledMultiColor(min, max, kit::colour(0x2b3a4c), kit::colour(0x2b3a4c), kit::colour(0x161d27),
                              kit::colour(0x161d27));
  const ImU32 person = kit::colour(0x5d6d80);
  dl->AddCircleFilled(ImVec2(min.x + 0.5f * w, min.y + 0.36f * h), 0.17f * w, person, 48);
  {
    const ImVec2 c0(min.x + 0.5f * w, min.y + 0.8f * h);
    // The screen's y axis points down, so the arc from pi to twice pi is the upper half of the
    // circle and makes the shoulders.
    dl->PathArcTo(c0, 0.4f * w, 3.14159265f, 2 * 3.14159265f, 48);
    dl->PathFillConvex(person);
  }
  const std::string style = jsonStringOr(c, "style", "bold");
  const bool caps = jsonBool(c, "caps", style == "bold");
  std::vector<std::string> words = {"Welcome", "back", "to"};
  if (caps)
    for (std::string& word : words)
      for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ImFont* f = kit::units::font(style == "clean" ? kit::fonts().interSemiBold13 : kit::fonts().interSemiBold12);
  // Size is a percentage of the picture width, reduced by 0.55 for the sample and kept at 7 units
  // or more. A width of 200 and size 7 give 0.07 * 200 * 0.55 = 7.7.
  const float v = std::max(static_cast<float>(jsonNum(c, "size", 7)) / 100 * w * 0.55f, u(7));
  float rowW = 0;
  std::vector<float> widths;
  // The words are measured before any is drawn, because the row's full width is needed to centre
  // it. The widths are kept for stepping from word to word below.
  for (const std::string& word : words) {
    widths.push_back(f->CalcTextSizeA(v, FLT_MAX, 0, word.c_str()).x);
    rowW += widths.back();
  }
  // Three words have two gaps of 0.3 of the letter size: at a size of 10 that adds 6.
  rowW += 0.3f * v * static_cast<float>(words.size() - 1);
  const std::string pos = jsonStringOr(c, "position", "lower");
  // The share of the height at which the text's top edge lies: in a sample 300 high, "lower"
  // starts 201 below the top and "top" starts 48 below it.
  const float top = min.y + (pos == "top" ? 0.16f : pos == "middle" ? 0.5f : 0.67f) * h;
  const float left = min.x + (w - rowW) / 2;
  // value() throws when c is not an object, so callers must pass one. A missing colour gives
  // white.
  const uint32_t text = colourOf(c.value("color", json()), 0xffffff), hl = colourOf(c.value("highlight", json()), 0xffffff);
  // Drawn before the words so that it lies behind them.
  if (style == "boxed")
    dl->AddRectFilled(ImVec2(left - 0.4f * v, top - 0.2f * v), ImVec2(left + rowW + 0.4f * v, top + 1.2f * v),
                      kit::colour(0x000000, 0.72f), 0.2f * v);
  float x = left;
  for (size_t i = 0; i < words.size(); ++i) {
    const char* word = words[i].c_str();
    if (style == "bold" || style == "outline") {
      // Four black copies, each moved one pixel along a diagonal, leave a dark edge around the
      // coloured word drawn over them.
      for (const ImVec2 d : {ImVec2(-1, -1), ImVec2(-1, 1), ImVec2(1, -1), ImVec2(1, 1)})
        dl->AddText(f, v, ImVec2(x + d.x, top + d.y), kit::colour(0x000000), word);
    } else if (style == "clean") {
      dl->AddText(f, v, ImVec2(x + 1, top + 1), kit::colour(0x000000, 0.5f), word);
    }
    const bool last = i + 1 == words.size();
    // The last word stands for the newest and takes the highlight colour. In the outline style the
    // earlier words are filled black instead of using the text colour.
    const uint32_t col = last ? hl : style == "outline" ? 0x000000 : text;
    dl->AddText(f, v, ImVec2(x, top), kit::colour(col), word);
    x += widths[i] + 0.3f * v;
  }
}

namespace {

// The header: the on switch, the title, the shortcut, the level meter while listening and the status
// line; gives whether the captions are on.
bool captionsHeader(PageContext& ctx, json& settings, json& caption, float x, float y, float w, float headerH) {
  const AppState& app = ctx.app;
  const AppState::SpeechStatus& st = app.speechStatus;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddLine(ImVec2(x, y + headerH - 1), ImVec2(x + w, y + headerH - 1), kit::colour(kit::tokens.line));

  bool enabled = jsonBool(caption, "enabled", false);
  ImGui::SetCursorScreenPos(ImVec2(x + u(18), y + (headerH - u(22)) / 2));
  // The toggle changes the local flag in place, so the rest of the header, and the dimming in
  // captionsTab, follow a click in the same frame.
  if (kit::toggle("##capon", &enabled)) setCaptionKey(ctx, settings, caption, "enabled", enabled);
  tourTarget("capon", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Big word-by-word captions from what is said, made on this PC").c_str());

  ImFont* tf = kit::units::font(kit::fonts().interSemiBold13);
  ImFont* sf = kit::units::font(kit::fonts().interRegular12);
  ImFont* f11 = kit::units::font(kit::fonts().interRegular11);
  // The left margin of 18, the switch's 44 and a gap of 12 put the text 74 units in.
  const float textX = x + u(18) + u(44) + u(12);
  const float lineT = std::round(kit::fontPx(tf) * 1.4f), lineS = std::round(kit::fontPx(sf) * 1.4f);
  const float top = y + (headerH - lineT - u(2) - lineS) / 2;
  kit::textAt(tf, ImVec2(textX, top + (lineT - tf->FontSize) / 2), enabled ? kit::tokens.primary : kit::tokens.text,
              "Live captions");
  // The shortcut as the shortcuts table has it now.
  const std::string chord = hotkeyText(app.shortcutBindings, "captions");
  const std::string shortcut =
      chord.empty() ? tr("No shortcut turns them on or off") : chord + tr(" turns them on or off");
  const float shortW = textWidth(f11, shortcut);
  const float shortX = x + w - u(18) - shortW;
  kit::textAt(f11, ImVec2(shortX, y + (headerH - f11->FontSize) / 2), kit::tokens.textFaint, shortcut);
  // The right side is laid out from the edge inwards: the shortcut text, then the meter if it
  // shows. What is left over limits the status line.
  float rightEdge = shortX;
  if (enabled && st.state == 4) {
    const ImVec2 mp(shortX - u(12) - u(90), y + (headerH - u(6)) / 2);
    levelMeter(mp, st.level, true);
    tourTarget("capmeter", mp, ImVec2(mp.x + u(90), mp.y + u(6)));
    rightEdge = mp.x;
  }
  const auto [line, colour] = captionStatusLine(app, enabled);
  // In a narrow window the space can come out negative, so it is held at zero before the text is
  // shortened to fit.
  const std::string shown = fitWithEllipsis(tr(line), std::max(rightEdge - u(12) - textX, 0.f),
                                            [sf](const std::string& t) { return textWidth(sf, t); });
  kit::textAt(sf, ImVec2(textX, top + lineT + u(2) + (lineS - sf->FontSize) / 2), colour, shown);

  return enabled;
}

// Why the captions stopped, and the speech model's card while it is missing or downloading.
void speechModelCards(PageContext& ctx, const AppState::SpeechStatus& st, float cardW) {
  // A download that failed leaves the captions stopped: the card says why in full (the header line may
  // be too narrow for it) and offers the download again.
  const std::string stoppedWhy = st.state == 5 ? (!st.captionError.empty() ? st.captionError : st.status) : "";
  // rfind with position 0 succeeds only when the text starts with the phrase. An empty reason, as
  // in the states other than 5, never does.
  const bool downloadFailed = stoppedWhy.rfind(kModelNotDownloaded, 0) == 0;
  // A failed download is left out because the model card below gives its reason. A stop without
  // any reason gets no card.
  if (st.state == 5 && !downloadFailed && !stoppedWhy.empty()) {
    sectionCard(cardW, "Live captions stopped", [&](float W) { noteText(capitalised(stoppedWhy) + ".", kit::tokens.pgm, W); });
  }
  if (st.state == 1 || st.state == 2 || downloadFailed) {
    sectionCard(cardW, "Speech model", [&](float W) {
      // Left empty while the size is unknown, and both texts below then drop it.
      const std::string size = st.voskBytes ? std::to_string(megabytes(st.voskBytes)) + " MB" : std::string();
      if (st.state == 2) {
        char b[128];
        // The joined size text is a temporary that lives until the end of this full expression, so
        // its c_str() stays valid for the call.
        std::snprintf(b, sizeof b, "Downloading the speech model%s\xE2\x80\xA6 %d%%",
                      size.empty() ? "" : (" (" + size + ")").c_str(), downloadPercent(st));
        noteText(b, kit::tokens.textDim, W);
        gap(6);
        // The bar needs a share from 0 to 1 and stays at 0 while the total is unknown; the
        // division is done in double so that it keeps the fraction.
        kit::progressBar(st.bytesTotal ? static_cast<float>(static_cast<double>(st.bytesDone) / st.bytesTotal) : 0.f, W);
      } else {
        if (downloadFailed) {
          noteText(capitalised(stoppedWhy) + ".", kit::tokens.pgm, W);
          gap(6);
        }
        noteText("Live captions need the small English speech model (" + (size.empty() ? "" : size + ", ") +
                     "from the Vosk project). It is downloaded once and checked; recognition then runs on this PC "
                     "without the internet.",
                 kit::tokens.textDim, W);
        gap(8);
        // The button's width comes from the translated label plus 24 units, so a longer
        // translation still fits. The part after ## is only the ImGui id.
        const std::string label = tr("Download the speech model");
        if (kit::button("Download the speech model##capdl", kit::Primary, kit::DefaultSize, false,
                        textWidth(kit::units::font(kit::fonts().interMedium13), label) + u(24)))
          ctx.app.requests.post(SpeechModelDownload{});
        tourTarget("capdownload", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      }
    });
  }
}

// Where the captions show: landscape Program, the portrait picture or both.
void showOnCard(PageContext& ctx, json& settings, json& caption, float cardW) {
  sectionCard(cardW, "Show captions on", [&](float W) {
    // Two fields with a gap of 16 share the card's width: at a scale of 1, a W of 416 gives 200
    // each.
    const float H = (W - u(16)) / 2;
    controlLabel("Show on");
    std::string value = showOnValue(caption);
    const bool picked = choiceCombo("##showon", kShowOn, value, H);
    tourTarget("showon", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("Landscape Program puts them in every output and recording; the portrait picture is "
                                      "made from Program, so it shows them too").c_str());
    if (picked) {
      // "both" fails neither comparison, so both flags become true; "landscape" sets landscape and
      // clears portrait.
      setCaptionKey(ctx, settings, caption, "landscape", value != "portrait");
      setCaptionKey(ctx, settings, caption, "portrait", value != "landscape");
    }
    // contains is asked first because [] on a changeable object would add an empty "portrait"
    // member to the settings.
    const bool portraitOn = settings.contains("portrait") && jsonBool(settings["portrait"], "enabled", false);
    // Worked out after the pick has been written, so the note already fits the new choice.
    const auto [note, warn] = showOnNote(caption, portraitOn);
    if (!note.empty()) {
      gap(10);
      noteText(tr(note), warn ? kit::tokens.warn : kit::tokens.textFaint, W);
      if (warn) tourTarget("showonwarn", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
  });
}

// The captions' look and where in the picture they go.
void lookAndPlaceCard(PageContext& ctx, json& settings, json& caption, float cardW) {
  sectionCard(cardW, "Look and place", [&](float) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    controlLabel("Look");
    // Taken after the label, this gives the height of the tiles, and the Place tiles use it too so
    // that both rows line up.
    const ImVec2 tiles = ImGui::GetCursorScreenPos();
    struct Tile {
      const char* value;
      const char* label;
      const char* tip;
    };
    static const Tile looks[] = {
        {"bold", "Bold pop", "Heavy capitals with a black edge; the newest word in the highlight colour"},
        {"clean", "Clean", "Plain text with a soft shadow"},
        {"boxed", "Boxed", "Text on a dark box; the newest word on a highlight block"},
        {"outline", "Outline", "Hollow letters; the newest word filled in"}};
    const std::string style = jsonStringOr(caption, "style", "bold");
    for (int i = 0; i < 4; ++i) {
      // The tiles in a group share one button id, so the pushed number is what tells them apart.
      ImGui::PushID(i);
      ImGui::SetCursorScreenPos(ImVec2(tiles.x + u(74) * static_cast<float>(i), tiles.y));
      if (lookTile("##look", std::string("cap-") + looks[i].value, looks[i].label, looks[i].tip, style == looks[i].value)) {
        const std::string v = looks[i].value;
        setCaptionKey(ctx, settings, caption, "style", v);
        // A new look also resets font and capitals to its own defaults, replacing what the user
        // chose before. The pairing must stay the same as the defaults in readCaptionSettings.
        setCaptionKey(ctx, settings, caption, "font", v == "bold" ? "heavy" : "sans");
        setCaptionKey(ctx, settings, caption, "caps", v == "bold");
      }
      tourTarget(std::string("look:") + looks[i].value, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::PopID();
    }
    // Read while the last Look tile is still the latest item; the cursor goes back here once the
    // Place group is drawn beside it.
    const float bottom = ImGui::GetItemRectMax().y;
    static const Tile places[] = {{"top", "Top", "Under the app header at the top"},
                                  {"middle", "Middle", "In the middle of the picture"},
                                  {"lower", "Lower", "Just above the comments area"}};
    // Four Look tiles take 4 * 74 = 296 units, so starting at 306 leaves another 10 between the
    // groups.
    ImGui::SetCursorScreenPos(ImVec2(row.x + u(306), row.y));
    controlLabel("Place");
    const std::string position = jsonStringOr(caption, "position", "lower");
    for (int i = 0; i < 3; ++i) {
      ImGui::PushID(10 + i);
      ImGui::SetCursorScreenPos(ImVec2(row.x + u(306) + u(74) * static_cast<float>(i), tiles.y));
      if (lookTile("##place", std::string("cap-") + places[i].value, places[i].label, places[i].tip,
                   position == places[i].value))
        setCaptionKey(ctx, settings, caption, "position", std::string(places[i].value));
      tourTarget(std::string("place:") + places[i].value, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::PopID();
    }
    ImGui::SetCursorScreenPos(ImVec2(row.x, bottom));
    // Covers the full width of the tiles, which were placed by hand: the last one starts at 306 +
    // 2 * 74 = 454 and is 66 wide, ending at 520.
    ImGui::Dummy(ImVec2(u(520), 0));
  });
}

// Font, lines, colours, size and capitals.
void textCard(PageContext& ctx, json& settings, json& caption, float cardW) {
  sectionCard(cardW, "Text", [&](float W) {
    const float H = (W - u(16)) / 2;
    const ImVec2 row = ImGui::GetCursorScreenPos();
    controlLabel("Font");
    std::string font = jsonStringOr(caption, "font", "heavy");
    if (choiceCombo("##font", kFonts, font, H)) setCaptionKey(ctx, settings, caption, "font", font);
    tourTarget("font", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // The left field's lower edge must be saved before the cursor moves to the right column,
    // because the next row starts 10 units below it.
    const float below = ImGui::GetItemRectMax().y;
    ImGui::SetCursorScreenPos(ImVec2(row.x + H + u(16), row.y));
    controlLabel("Lines");
    // The combo works on text, so the number is converted here and turned back into an integer
    // when a choice is stored.
    std::string lines = std::to_string(jsonInt(caption, "lines", 2));
    if (choiceCombo("##lines", kLines, lines, H))
      setCaptionKey(ctx, settings, caption, "lines", static_cast<int>(kit::leadingInteger(lines)));
    tourTarget("lines", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());

    const ImVec2 row2(row.x, below + u(10));
    ImGui::SetCursorScreenPos(row2);
    controlLabel("Text colour");
    std::string color = jsonStringOr(caption, "color", "#ffffff");
    if (colourField("##ccol", color, H)) setCaptionKey(ctx, settings, caption, "color", color);
    tourTarget("ccol", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const float below2 = ImGui::GetItemRectMax().y;
    ImGui::SetCursorScreenPos(ImVec2(row.x + H + u(16), row2.y));
    controlLabel("Highlight colour");
    std::string highlight = jsonStringOr(caption, "highlight", "#facc15");
    if (colourField("##chl", highlight, H)) setCaptionKey(ctx, settings, caption, "highlight", highlight);
    tourTarget("chl", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());

    ImGui::SetCursorScreenPos(ImVec2(row.x, below2 + u(10)));
    float size = static_cast<float>(jsonNum(caption, "size", 7));
    char text[32];
    // Formatted before the jog runs, so a change made in this frame appears in the text on the
    // next one.
    std::snprintf(text, sizeof text, "%.1f%%", size);
    if (pageJog("##csize", "Size", size, 3, 14, 0.5f, 7, text, u(130), u(82), u(22)))
      setCaptionKey(ctx, settings, caption, "size", std::round(size * 2) / 2);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Text size, as a share of the picture width").c_str());
    gap(10);
    bool caps = jsonBool(caption, "caps", true);
    if (switchRow("##caps", "ALL CAPS", &caps)) setCaptionKey(ctx, settings, caption, "caps", caps);
    tourTarget("caps", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  });
}

// Which sound the captions are made from, their delay and how long they stay.
void soundAndTimingCard(PageContext& ctx, json& settings, json& caption, float cardW) {
  const AppState& app = ctx.app;
  sectionCard(cardW, "Sound and timing", [&](float W) {
    const float H = (W - u(16)) / 2;
    controlLabel("Listen to");
    std::string source = jsonStringOr(caption, "source", "master");
    // The list is built anew on every draw, so added, renamed or removed inputs and channels show
    // at once.
    if (choiceCombo("##csrc", captionSoundList(app), source, H)) setCaptionKey(ctx, settings, caption, "source", source);
    tourTarget("csrc", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("Which sound the captions are made from: Master, a bus or one mixer channel (a single "
                                      "microphone works best)").c_str());
    gap(10);
    float delay = static_cast<float>(jsonNum(caption, "delayMs", 0));
    char dt[32];
    std::snprintf(dt, sizeof dt, "%d ms", static_cast<int>(std::lround(delay)));
    // The range matches the clamp in readCaptionSettings. If only this one were widened, a larger
    // delay would be cut back to 3000 when the settings are read.
    if (pageJog("##cdelay", "Delay", delay, 0, 3000, 50, 0, dt, u(130), u(82), u(22)))
      setCaptionKey(ctx, settings, caption, "delayMs", static_cast<int64_t>(std::lround(delay)));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Hold the captions back so they line up with a delayed picture").c_str());
    gap(6);
    float hold = static_cast<float>(jsonNum(caption, "holdMs", 2500));
    char ht[32];
    // Shown in seconds but stored in milliseconds: 2500 reads as "2.5 s".
    std::snprintf(ht, sizeof ht, "%.1f s", hold / 1000);
    if (pageJog("##chold", "Stay on", hold, 500, 8000, 100, 2500, ht, u(130), u(82), u(22)))
      setCaptionKey(ctx, settings, caption, "holdMs", static_cast<int64_t>(std::lround(hold)));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("How long the last words stay on screen after speech stops").c_str());
  });
}

}  // namespace

void captionsTab(PageContext& ctx, json& settings, json& caption, float x, float y, float w, float h) {
  const AppState& app = ctx.app;
  const float headerH = u(64);
  // The header comes first because its result decides how strongly the cards below are drawn.
  const bool enabled = captionsHeader(ctx, settings, caption, x, y, w, headerH);
  const AppState::SpeechStatus& st = app.speechStatus;
  ImGui::SetCursorScreenPos(ImVec2(x, y + headerH));
  // The cards get the height left under the header, at least 20 units. EndChild has to follow
  // whatever BeginChild returns.
  ImGui::BeginChild("##capfields", ImVec2(w, std::max(h - headerH, u(20))), false, ImGuiWindowFlags_NoBackground);
  // While captions are off the cards are dimmed to 55 percent of the current alpha but not
  // disabled, so they can be set up beforehand. The matching pop comes before EndChild.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.f : 0.55f));
  const ImVec2 c0 = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(c0.x + u(18), c0.y + u(14)));
  // The 36 units are the margin of 18 on both sides; the lower limit keeps the cards usable in a
  // very narrow window.
  const float cardW = std::max(ImGui::GetWindowWidth() - u(36), u(120));

  // These depend on the speech state and not on the switch, so the model can be downloaded before
  // captions are turned on.
  speechModelCards(ctx, st, cardW);

  showOnCard(ctx, settings, caption, cardW);

  lookAndPlaceCard(ctx, settings, caption, cardW);

  textCard(ctx, settings, caption, cardW);

  soundAndTimingCard(ctx, settings, caption, cardW);

  sectionCard(cardW, "Portrait safe area", [&](float W) {
    controlLabel("Keep clear of");
    std::string platform = jsonStringOr(caption, "platform", "tiktok");
    if (choiceCombo("##cplat", kPlatforms, platform, (W - u(16)) / 2))
      setCaptionKey(ctx, settings, caption, "platform", platform);
    tourTarget("cplat", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("The app whose buttons and comments the captions must stay clear of").c_str());
  });

  sectionCard(cardW, "Extras", [&](float) {
    bool filter = jsonBool(caption, "filter", true);
    if (switchRow("##cfilter", "Hide swear words", &filter,
                  "Shows misheard or real swear words masked, like b*****, on screen and in the .srt"))
      setCaptionKey(ctx, settings, caption, "filter", filter);
    tourTarget("cfilter", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // Puts the second switch beside the first. It comes after the first one's rectangle has been
    // read for the tour.
    ImGui::SameLine(0, u(20));
    bool srt = jsonBool(caption, "srt", true);
    if (switchRow("##csrt", "Save .srt with recordings", &srt,
                  "Writes a subtitle file beside each recording made while captions are on"))
      setCaptionKey(ctx, settings, caption, "srt", srt);
    tourTarget("csrt", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  });
  gap(6);
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

}  // namespace tavonel::ui
