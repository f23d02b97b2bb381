// The voice card at the bottom of the dock: the voice follow's switch, its recogniser's state with an
// input meter, its four settings, what was heard, and the countdown strip of a reference about to be shown.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/bible/dock.h"
#include "app/bible/show.h"
#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel {

namespace kit = ui::kit;
using kit::units::u;
using nlohmann::json;

namespace {

constexpr int kMicrophoneIcon = 40;

// A dropdown choice: value is what the settings store and compare, label is what gets translated
// and shown.
struct Option {
  std::string value, label;
};

}  // namespace

// Lists what the voice follow can listen to, as pairs of ID and name: the program mix, then inputs
// with audio, then mixer channels of their own. The program mix must stay first, because
// drawVoiceChoices falls back to index 0 when the saved source is not found.
std::vector<std::pair<std::string, std::string>> voiceSourceOptions(const AppState& app) {
  std::vector<std::pair<std::string, std::string>> out = {{"program", "Program mix"}};
  for (const Input& in : app.inputs)
    if (in.hasAudio) out.push_back({in.id, in.name.empty() ? "Audio" : in.name});
  for (const json& c : mixerChannels(app.setup)) {
    if (!c.is_object()) continue;
    // Channels that follow an input are left out, as are those without a text ID, since the ID is
    // what gets saved as the source. Testing the type first keeps get from throwing.
    if (channelKindOf(c).followsInput || !c.contains("id") || !c["id"].is_string()) continue;
    const std::string id = c["id"].get<std::string>();
    if (id.empty()) continue;
    out.push_back({id, c.contains("name") && c["name"].is_string() ? c["name"].get<std::string>() : "Audio"});
  }
  return out;
}

// Turns the recogniser's state number into the word and colour for the header. A number outside 0
// to 5 gives an empty word. The texts are returned untranslated, and the header passes them
// through tr.
VoiceStateWord voiceStateWord(const VoiceStatus& v) {
  switch (v.state) {
    case 0: return {"Off", kit::tokens.textFaint};
    case 1: return {"Speech model needed", kit::tokens.textFaint};
    case 2: {
      // A total of 0 means the size is not known yet, so no figures are shown.
      if (v.total == 0) return {"Downloading speech model\u2026", kit::tokens.warn};
      char buf[96];
      // Whole division rounds down: 157286400 of 314572800 bytes reads 150 / 300 MB.
      std::snprintf(buf, sizeof buf, "Downloading speech model %llu / %llu MB",
                    static_cast<unsigned long long>(v.downloaded / 1048576),
                    static_cast<unsigned long long>(v.total / 1048576));
      return {buf, kit::tokens.warn};
    }
    case 3: return {"Starting\u2026", kit::tokens.warn};
    case 4: return {"Listening", kit::tokens.live};
    case 5: return {"Error", kit::tokens.pgm};
    default: return {"", kit::tokens.textFaint};
  }
}

// Maps the input level to 0 to 1 over a range of 60 dB. A level of 0.1 is -20 dB and gives 40 /
// 60, about 0.67, while 1.0 gives a full bar and 0.001 or less an empty one. When not listening,
// or at level 0, it uses -100 dB, which avoids taking the logarithm of zero.
float voiceMeterFraction(const VoiceStatus& v) {
  const double db = v.state == 4 && v.level > 0 ? 20 * std::log10(v.level) : -100;
  return static_cast<float>(std::clamp((db + 60) / 60, 0.0, 1.0));
}

namespace {

// The switch, title, state word and level meter along the panel's top.
void drawVoiceHeader(BibleShow& show, const VoiceSettings& vs, const VoiceStatus& st, bool expanded, ImDrawList* dl,
                     float x, float y, float w) {
  const bool listening = st.state == 4;
  const kit::Fonts& F = kit::fonts();
  const float c = y + u(28);
  ImGui::SetCursorScreenPos(ImVec2(x + u(12), y + u(12) + u(6)));
  // Shown as on while the recogniser is still listening, even if the setting is already off, so
  // the switch matches what is going on.
  bool on = vs.on || listening;
  if (kit::toggle("##bibleListen", &on, true)) {
    // The settings are replaced as a whole, so start from a copy to keep the other four values.
    VoiceSettings next = vs;
    next.on = on;
    show.setVoiceSettings(next);
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", ui::tr("Listen for spoken Bible references and show them automatically").c_str());
  kit::drawIcon(kMicrophoneIcon, ImVec2(x + u(64), c), u(14), listening ? kit::tokens.live : kit::tokens.textDim);
  ImFont* title = F.interSemiBold12;
  const std::string titleText = ui::tr("Voice detection");
  drawFontText(title, ImVec2(x + u(78), c - kit::fontPx(title) / 2), kit::tokens.text, titleText);
  const float statusX = x + u(78) + measureFontText(title, titleText) + u(8);
  const VoiceStateWord word = voiceStateWord(st);
  ImFont* small = F.interRegular11;
  // When the panel is expanded, the status gives up 30 units so that the meter has room. It keeps
  // at least 20 for itself, even in a narrow dock.
  const float room = std::max(u(20), x + w - u(12) - u(8) - (expanded ? u(30) : 0) - statusX);
  const std::string status = fitText(small, ui::tr(word.text), room);
  drawFontText(small, ImVec2(statusX, c - kit::fontPx(small) / 2), word.rgb, status);
  const float statusEnd = statusX + measureFontText(small, status);
  // The state word says only "Error", so the details go in a tooltip. Painted text is no ImGui
  // item, hence the test against its rectangle.
  if (st.state == 5 && !st.statusText.empty() &&
      ImGui::IsMouseHoveringRect(ImVec2(statusX, y + u(12)), ImVec2(statusEnd, y + u(44))))
    ImGui::SetTooltip("%s", st.statusText.c_str());
  if (expanded) {
    const float mx0 = statusEnd + u(8), mx1 = x + w - u(12);
    // If the minimum status width has used up the space, the meter is left out and not squeezed
    // in.
    if (mx1 - mx0 >= u(30)) {
      dl->AddRectFilled(ImVec2(mx0, c - u(3)), ImVec2(mx1, c + u(3)), kit::colour(kit::tokens.bg));
      const float f = voiceMeterFraction(st), mw = mx1 - mx0;
      // The lower 70 percent is in one colour, which on this scale reaches up to -18 dB.
      dl->AddRectFilled(ImVec2(mx0, c - u(3)), ImVec2(mx0 + std::min(0.7f, f) * mw, c + u(3)),
                        kit::colour(kit::tokens.live));
      // The part above 0.7 is a gradient that ends in the warning colour at the current level,
      // wherever that is. Corner colours go clockwise from the top left.
      if (f > 0.7f)
        dl->AddRectFilledMultiColor(ImVec2(mx0 + 0.7f * mw, c - u(3)), ImVec2(mx0 + f * mw, c + u(3)),
                                    kit::colour(kit::tokens.live), kit::colour(kit::tokens.warn),
                                    kit::colour(kit::tokens.warn), kit::colour(kit::tokens.live));
    }
  }
}

// The four choices (source, delay, what to do, vocabulary) and the line last heard; returns the bottom they reach.
float drawVoiceChoices(AppState& app, BibleShow& show, const VoiceSettings& vs, float x, float y, float w, float block) {
  const kit::Fonts& F = kit::fonts();
  ImFont* small = F.interRegular11;
  const float colW = (w - u(24) - u(6)) / 2;
  // Starts below the header row: 12 of padding, 32 for the row and 8 of gap.
  const float gridTop = y + u(12) + u(32) + u(8);
  const std::vector<std::pair<std::string, std::string>> sources = voiceSourceOptions(app);
  const std::vector<Option> delays = {{"0", "instantly"}, {"1", "1 s"}, {"2", "2 s"},
                                      {"3", "3 s"},       {"4", "4 s"}, {"5", "5 s"}};
  const std::vector<Option> modes = {{"air", "show on air"}, {"preview", "cue on Preview"}};
  const std::vector<Option> vocabs = {{"focus", "Bible words (accurate)"}, {"open", "every word"}};
  const char* labels[4] = {"Listen to", "After", "Then", "Recognise"};
  // The four choices fill a grid of two columns: k % 2 gives the column and k / 2 the row, so
  // "Then" (k = 2) stands below "Listen to" (k = 0).
  for (int k = 0; k < 4; ++k) {
    std::vector<Option> opts;
    std::string current;
    if (k == 0) {
      for (const auto& [v, l] : sources) opts.push_back({v, l});
      current = vs.source;
    } else if (k == 1) {
      opts = delays;
      current = std::to_string(vs.delay);
    } else if (k == 2) {
      opts = modes;
      current = vs.mode;
    } else {
      opts = vocabs;
      current = vs.vocab;
    }
    int selected = -1;
    for (size_t i = 0; i < opts.size(); ++i)
      if (opts[i].value == current) selected = static_cast<int>(i);
    // If the saved source is gone, the program mix is displayed. The setting itself is left as it
    // is until the user picks something.
    if (selected < 0 && k == 0) selected = 0;
    const float bx = x + u(12) + static_cast<float>(k % 2) * (colW + u(6));
    const float by = gridTop + static_cast<float>(k / 2) * (block + u(6));
    drawSpacedCaps(F.interSemiBold11, ImVec2(bx, by), kit::tokens.textFaint, ui::tr(labels[k]), true);
    std::vector<std::string> names;
    for (const Option& o : opts) names.push_back(ui::tr(o.label));
    const char* tip = k == 3 ? "Bible words only: the recogniser only listens for book names, numbers and a few "
                               "common words, which is far more accurate for references"
                             : nullptr;
    // Kept in a variable because the dropdown is given a pointer into this string.
    const std::string tipText = tip ? ui::tr(tip) : std::string();
    // The untranslated label serves as the dropdown's ID, so the ID does not change with the
    // language.
    const int picked = dockDropdown(labels[k], ImVec2(bx, by + kit::fontPx(F.interSemiBold11) + u(4)),
                                    ImVec2(colW, u(32)), selected >= 0 ? names[static_cast<size_t>(selected)] : "",
                                    names, selected, true, false, nullptr, tip ? tipText.c_str() : nullptr);
    if (picked >= 0 && picked < static_cast<int>(opts.size())) {
      VoiceSettings next = vs;
      const std::string& value = opts[static_cast<size_t>(picked)].value;
      if (k == 0) next.source = value;
      else if (k == 1) next.delay = std::atoi(value.c_str());
      else if (k == 2) next.mode = value;
      else next.vocab = value;
      // Picking the entry that is already set must not count as a change, so equal settings are
      // not sent.
      if (!(next == vs)) show.setVoiceSettings(next);
    }
  }
  // The positions here and the returned bottom must agree with the height that drawBibleVoicePanel
  // computes.
  const float lineY = gridTop + 2 * block + u(6) + u(8);
  const std::string line =
      show.heardText.empty()
          ? ui::tr("Say a reference like \u201cJohn three sixteen\u201d or \u201cRomans eight verse twenty-eight\u201d.")
          : show.heardText;
  // The hint and words that are still being recognised are fainter than a finished phrase.
  const uint32_t rgb = show.heardText.empty() || show.heardPartial ? kit::tokens.textFaint : kit::tokens.textDim;
  drawFontText(small, ImVec2(x + u(12), lineY), rgb, fitText(small, line, w - u(24)));
  return lineY + u(15);
}

// The reference heard and waiting out its delay, with its countdown and "Show now" / "Cancel".
void drawPendingReference(BibleShow& show, const VoiceSettings& vs, ImDrawList* dl, float x, float w, float bottom) {
  const kit::Fonts& F = kit::fonts();
  // The caller must have checked that a reference is pending. h points into show.heardPending, so
  // it must not be used after the calls at the end that act on it.
  const HeardReference& h = *show.heardPending;
  const float sx = x + u(12), sy = bottom + u(8), sw = w - u(24), sh = u(36);
  dl->AddRectFilled(ImVec2(sx, sy), ImVec2(sx + sw, sy + sh), kit::colour(kit::tokens.warn, 0.16f));
  const double remaining = std::max(0.0, h.dueAt - ImGui::GetTime());
  // The share of the delay that has passed: with a delay of 4 s and 1 s remaining it is 0.75. A
  // delay of 0 counts as complete, which avoids dividing by zero. Reaching 1 triggers nothing
  // here, as this function only draws the countdown.
  const float progress =
      static_cast<float>(std::clamp(h.delay > 0 ? 1.0 - remaining / h.delay : 1.0, 0.0, 1.0));
  dl->AddRectFilled(ImVec2(sx, sy + sh - u(2)), ImVec2(sx + progress * sw, sy + sh), kit::colour(kit::tokens.warn));

  ImFont* medium = F.interMedium11;
  const std::string cancel = ui::tr("Cancel"), now = ui::tr("Show now");
  // The buttons are sized by their translated texts and placed from the right edge, so "Show now"
  // moves left as "Cancel" grows.
  const float cancelW = measureFontText(medium, cancel) + u(16), nowW = measureFontText(medium, now) + u(16);
  const float cancelX = sx + sw - u(8) - cancelW, nowX = cancelX - u(6) - nowW;
  const float by = sy + (sh - u(24)) / 2;

  ImFont* regular = F.interRegular13;
  ImFont* strong = F.interSemiBold12;
  float tx = sx + u(8);
  const std::string heard = ui::tr("Heard ");
  drawFontText(regular, ImVec2(tx, sy + (sh - kit::fontPx(regular)) / 2), kit::tokens.textDim, heard);
  tx += measureFontText(regular, heard);
  drawFontText(strong, ImVec2(tx, sy + (sh - kit::fontPx(strong)) / 2), kit::tokens.warn, h.text);
  tx += measureFontText(strong, h.text);
  char tail[96];
  std::snprintf(tail, sizeof tail,
                vs.mode == "preview" ? " \u2014 cue on Preview in %.1f s" : " \u2014 on air in %.1f s", remaining);
  // The countdown text gets only the space between the reference and "Show now", and is dropped if
  // there is none.
  if (nowX - tx > 0)
    drawFontText(regular, ImVec2(tx, sy + (sh - kit::fontPx(regular)) / 2), kit::tokens.textDim,
                 fitText(regular, tail, nowX - tx));

  ImGui::SetCursorScreenPos(ImVec2(nowX, by));
  const bool nowPressed = ImGui::InvisibleButton("##pendNow", ImVec2(nowW, u(24)));
  const bool nowHover = ImGui::IsItemHovered();
  dl->AddRectFilled(ImVec2(nowX, by), ImVec2(nowX + nowW, by + u(24)),
                    kit::colour(nowHover ? kit::tokens.primaryHover : kit::tokens.primary));
  drawFontText(medium, ImVec2(nowX + u(8), by + (u(24) - kit::fontPx(medium)) / 2), 0xffffff, now);
  ImGui::SetCursorScreenPos(ImVec2(cancelX, by));
  const bool cancelPressed = ImGui::InvisibleButton("##pendCancel", ImVec2(cancelW, u(24)));
  const bool cancelHover = ImGui::IsItemHovered();
  dl->AddRect(ImVec2(cancelX, by), ImVec2(cancelX + cancelW, by + u(24)), kit::colour(kit::tokens.line2), 0, 0, u(1));
  drawFontText(medium, ImVec2(cancelX + u(8), by + (u(24) - kit::fontPx(medium)) / 2),
               cancelHover ? kit::tokens.text : kit::tokens.textDim, cancel);
  // Done last, after everything that reads the pending reference has been drawn.
  if (nowPressed) show.applyHeard();
  else if (cancelPressed) show.dismissHeard();
}

}  // namespace

// Measures or draws the voice card: with draw false it only returns the height, and without a show
// it returns 0. The settings are copied once at the top, so header, choices and countdown all work
// from the same values in a frame.
float drawBibleVoicePanel(BibleDockState& d, AppState& app, ImVec2 p, float w, bool draw) {
  if (!d.show) return 0;
  BibleShow& show = *d.show;
  const VoiceSettings vs = show.voiceSettings();
  const VoiceStatus& st = d.voice;
  const bool listening = st.state == 4;
  // The choices also stay open while the model downloads (2), while the recogniser starts (3) or
  // while it still listens, even if the setting is off.
  const bool expanded = vs.on || listening || st.state == 2 || st.state == 3;
  const bool pending = show.heardPending.has_value();
  const kit::Fonts& F = kit::fonts();
  // Height of one choice: its caption, a gap of 4 and a dropdown of 32.
  const float block = u(4) + kit::fontPx(F.interSemiBold11) + u(32);
  // The 24 is the padding of 12 above and below. Each optional part adds its own height and the
  // gap of 8 before it.
  float height = u(24) + u(32);
  if (expanded) height += u(8) + 2 * block + u(6) + u(8) + u(15);
  if (pending) height += u(8) + u(36);
  if (!draw) return height;

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x = p.x, y = p.y;
  dl->AddRectFilled(p, ImVec2(x + w, y + height), kit::colour(kit::tokens.panel));
  if (listening) dl->AddRect(p, ImVec2(x + w, y + height), kit::colour(kit::tokens.live, 0.55f), 0, 0, u(1));

  drawVoiceHeader(show, vs, st, expanded, dl, x, y, w);
  // Collapsed, the content ends with the header row, and a pending reference is placed directly
  // beneath it.
  float bottom = y + u(12) + u(32);

  if (expanded) bottom = drawVoiceChoices(app, show, vs, x, y, w, block);

  if (pending) drawPendingReference(show, vs, dl, x, w, bottom);
  return height;
}

}  // namespace tavonel
