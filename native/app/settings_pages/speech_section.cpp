/*
 * Turns the described speech models, the settings and the speech status into cards, draws them and
 * carries the user's choices back. On each draw speechCards first settles every card's state, then
 * speechEngineSection lays the cards out and reacts to clicks. Choosing an engine, model or
 * language goes through patchSpeechSettings, which edits the "speech" object and announces it,
 * while downloads and removals are only left as requests in the application state. A row for the
 * spoken language follows when the Whisper model in use covers several languages.
 */
#include "app/settings_pages/speech_section.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "app/services/speech/speech_models.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

// Returns a reference, so the fallback is static to outlive the call. A reference into the
// settings holds only while their "speech" object stays in place.
const json& speechOf(const json* settings) {
  static const json empty = json::object();
  if (!settings || !settings->is_object()) return empty;
  const auto it = settings->find("speech");
  return it != settings->end() && it->is_object() ? *it : empty;
}

// As wide as it is drawn: at the font's own size (the size asked for, times the face's line height).
using kit::units::textWidth;

// An outlined label in the small font; returns its width.
float badgeAt(ImDrawList* dl, ImVec2 at, const std::string& text, uint32_t colour, uint32_t border) {
  const float s = kit::scale;
  ImFont* f = kit::fonts().interMedium11;
  // Room for 6 on each side and 3 above and below, matching the offset at which the text is drawn.
  const float w = textWidth(f, text) + 12 * s, h = kit::fontPx(f) + 6 * s;
  dl->AddRect(at, ImVec2(at.x + w, at.y + h), kit::colour(border), 4 * s);
  kit::textAt(f, ImVec2(at.x + 6 * s, at.y + 3 * s), colour, text);
  return w;
}

// The code is what the settings store, the entry is what the list shows.
struct SpeechLanguage {
  const char* code;
  const char* entry;
};
// The first entry is also the choice shown for an unrecognised code. The last string is split
// because the "a" after \xA7 would otherwise be read as another hex digit of the escape.
constexpr SpeechLanguage kSpeechLanguages[] = {
    {"auto", "Auto-detect"}, {"en", "English"}, {"pt", "Portugu\xC3\xAAs"}, {"es", "Espa\xC3\xB1ol"}, {"fr", "Fran\xC3\xA7" "ais"}};

}  // namespace

// Cards come out in the order of the description's items. Without an "items" array there are none,
// and elements that are not objects are skipped.
std::vector<SpeechCard> speechCards(const AppState& app, const json* settings, const json& description) {
  const json& sp = speechOf(settings);
  const std::string engine = jsonStringOr(sp, "engine", "vosk");
  // A saved model counts only under the whisper engine: with engine "vosk" and model "base.en",
  // the built-in card is the one in use.
  const std::string current = engine == "whisper" ? jsonStringOr(sp, "model", "base.en") : "vosk";
  const AppState::SpeechStatus& st = app.speechStatus;
  std::vector<SpeechCard> cards;
  const auto items = description.find("items");
  if (items == description.end() || !items->is_array()) return cards;
  for (const json& item : *items) {
    if (!item.is_object()) continue;
    SpeechCard c;
    c.id = jsonStr(item, "id");
    c.title = jsonStr(item, "title");
    c.sub = jsonStr(item, "sub");
    c.icon = jsonStr(item, "icon");
    // For the built-in recogniser a known byte count replaces this below, rounded to the nearest
    // megabyte and at least 1: 41,600,000 bytes read as 42.
    c.mb = jsonInt(item, "mb", 0);
    c.rec = item.value("rec", false);
    c.all = item.value("all", false);
    c.builtIn = c.id == "vosk";
    // The built-in recogniser's model size is the one this copy actually fetches.
    if (c.builtIn && st.voskBytes) c.mb = static_cast<int>(std::max<uint64_t>(1, (st.voskBytes + 500000) / 1000000));
    c.inUse = c.id == current;
    const auto inst = st.installedModels.find(c.id);
    // The built-in recogniser always counts as installed, so it offers "use" and never a download.
    // A model absent from the map counts as not installed.
    c.installed = c.builtIn || (inst != st.installedModels.end() && inst->second);
    c.engineMissing = !c.builtIn && !st.whisperPresent;
    c.downloading = !c.builtIn && c.id == app.modelDownloading;
    // The error text is shared by all models, so it is shown only on the card last asked for, and
    // it disappears while that card downloads again.
    c.failed = !c.builtIn && !c.downloading && !app.modelDownloadError.empty() && app.modelLastAsked == c.id;
    // A card in use, downloading or without its engine has nothing to offer, so its main button
    // text stays empty and no button is drawn.
    if (!(c.inUse || c.engineMissing || c.downloading)) {
      if (c.installed) {
        c.mainButton = jsonStr(description, "use");
      } else {
        c.mainButton = jsonStr(description, "downloadUse");
        // The 6 replaced below is the length of "{size}"; with 142 megabytes the placeholder
        // becomes "142 MB".
        const size_t at = c.mainButton.find("{size}");
        if (at != std::string::npos) c.mainButton.replace(at, 6, std::to_string(c.mb) + " MB");
      }
    }
    // A model in use cannot be removed from its card. A missing engine does not hide Remove, so
    // the model's disk space can still be freed.
    c.removeShown = !c.builtIn && c.installed && !c.inUse && !c.downloading;
    // Multiplies before dividing because the division is whole: 150 of 600 bytes gives 25. An
    // unknown total leaves the percentage at -1.
    if (c.downloading && st.bytesTotal > 0)
      c.percent = static_cast<int>(std::min<uint64_t>(100, st.bytesDone * 100 / st.bytesTotal));
    cards.push_back(std::move(c));
  }
  return cards;
}

// Only the keys in the patch change: {"engine": "vosk"} leaves the saved model and language as
// they were.
void patchSpeechSettings(PageContext& ctx, const json& patch) {
  // Takes the edit when there is no settings object, so the code below needs no separate path; the
  // edit is then dropped, but the change is still announced.
  json scratch = json::object();
  json& settings = ctx.settings && ctx.settings->is_object() ? *ctx.settings : scratch;
  json& sp = settings["speech"];
  if (!sp.is_object()) sp = json::object();
  for (auto it = patch.begin(); it != patch.end(); ++it) sp[it.key()] = it.value();
  if (ctx.settingsChanged) ctx.settingsChanged("speech");
}

void speechEngineSection(HtmlPage&, PageContext& ctx, const json& description, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const kit::Tokens& T = kit::tokens;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The cards are copies made before any click is handled, so a click on one card does not alter
  // how the later ones are drawn in this frame.
  const std::vector<SpeechCard> cards = speechCards(ctx.app, ctx.settings, description);
  for (size_t i = 0; i < cards.size(); ++i) {
    const SpeechCard& c = cards[i];
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 O = ImGui::GetCursorScreenPos();
    ImFont* title = F.interSemiBold13;
    ImFont* small = F.interRegular12;
    // The buttons first: the text column wraps to what they leave.
    const float pad = 12 * s;
    // Used both to reserve space and as the width given to the button, so the text column and the
    // buttons cannot overlap through differing sizes.
    const auto buttonWidth = [&](const std::string& t) { return textWidth(F.interMedium12, t) + 2 * 12 * s + 2; };
    const std::string removeText = tr("Remove");
    const std::string mainText = c.mainButton.empty() ? std::string() : tr(c.mainButton);
    float buttons = 0;
    if (c.removeShown) buttons += buttonWidth(removeText) + 8 * s;
    if (!mainText.empty()) buttons += buttonWidth(mainText) + 8 * s;
    const float textX = O.x + 60 * s;
    // At scale 1, a card 600 wide with 100 taken by buttons leaves 600 - 12 - 100 - 60 = 428 for
    // text, and 380 while downloading, when the percentage needs 48. The floor of 40 keeps the
    // wrap width positive on a narrow card.
    const float textW = std::max(40 * s, O.x + width - pad - buttons - textX - (c.downloading ? 48 * s : 0));
    const std::string line = tr(c.sub) + " \xC2\xB7 " + std::to_string(c.mb) + " MB";
    const float lineH = small->CalcTextSizeA(kit::fontPx(small), FLT_MAX, textW, line.c_str()).y * 1.45f / 1.0f;
    // Never lower than the 34 high icon tile.
    const float contentH = std::max(34 * s, kit::fontPx(title) + 3 * s + lineH);
    float h = contentH + 2 * 12 * s;
    if (c.downloading) h += 12 * s;
    // The failure says why in the server's or the system's words, which can be long: it wraps under the text.
    const std::string failure = c.failed ? tr("Download failed: ") + ctx.app.modelDownloadError +
                                               tr(". Check the internet connection and try again.")
                                         : std::string();
    // The failure stands below the buttons, so it may run under them and only the padding is taken
    // off.
    const float failureW = std::max(40 * s, O.x + width - pad - textX);
    if (c.failed)
      h += small->CalcTextSizeA(small->FontSize, FLT_MAX, failureW, failure.c_str()).y + 6 * s;
    // The background goes first because the draw list paints in order, which is why every part of
    // the height had to be known before this point.
    dl->AddRectFilled(O, ImVec2(O.x + width, O.y + h), kit::colour(T.panel2), 6 * s);
    dl->AddRect(O, ImVec2(O.x + width, O.y + h), kit::colour(c.inUse ? T.primary : T.line), 6 * s);
    if (c.inUse) dl->AddRectFilled(O, ImVec2(O.x + 3 * s, O.y + h), kit::colour(T.primary));
    const float top = O.y + 12 * s;
    const ImVec2 tile(O.x + 14 * s, top + (contentH - 34 * s) / 2);
    dl->AddRectFilled(tile, ImVec2(tile.x + 34 * s, tile.y + 34 * s), kit::colour(T.primary, 0.16f), 6 * s);
    const float iw = textWidth(title, c.icon);
    kit::textAt(title, ImVec2(tile.x + (34 * s - iw) / 2, tile.y + (34 * s - kit::fontPx(title)) / 2), T.primary, c.icon);
    const float textTop = top + (contentH - (kit::fontPx(title) + 3 * s + lineH)) / 2;
    const std::string t = tr(c.title);
    kit::textAt(title, ImVec2(textX, textTop), T.text, t);
    // Runs to the right past the title; each badge adds its own width and a gap, so absent badges
    // leave no hole.
    float bx = textX + textWidth(title, t) + 8 * s;
    const float by = textTop + (kit::fontPx(title) - kit::fontPx(F.interMedium11) - 6 * s) / 2;
    // "In use" takes the place of "ready", and "ready" is withheld when the model is present but
    // its engine is not.
    if (c.inUse) bx += badgeAt(dl, ImVec2(bx, by), tr(jsonStr(description, "inUse")), T.primary, T.primary) + 6 * s;
    else if (c.installed && !c.engineMissing)
      bx += badgeAt(dl, ImVec2(bx, by), tr(jsonStr(description, "ready")), T.textDim, T.line2) + 6 * s;
    if (c.rec) bx += badgeAt(dl, ImVec2(bx, by), tr(jsonStr(description, "recommended")), T.warn, T.warn) + 6 * s;
    if (c.all) bx += badgeAt(dl, ImVec2(bx, by), tr(jsonStr(description, "allLangs")), T.textDim, T.line2) + 6 * s;
    if (c.engineMissing) badgeAt(dl, ImVec2(bx, by), tr("Not installed"), T.pgm, T.pgm);
    ImGui::SetCursorScreenPos(ImVec2(textX, textTop + kit::fontPx(title) + 3 * s));
    kit::wrappedText(small, T.textFaint, line.c_str(), textW);

    // Buttons are placed from the right edge inwards: Remove outermost, the main button to its
    // left.
    float rx = O.x + width - pad;
    const float btnH = kit::controlHeight(kit::Small);
    const float btnY = top + (contentH - btnH) / 2;
    if (c.removeShown) {
      const float w = buttonWidth(removeText);
      rx -= w;
      ImGui::SetCursorScreenPos(ImVec2(rx, btnY));
      if (kit::button("Remove##rm", kit::Ghost, kit::Small, false, w)) ctx.app.modelRemoveRequest = c.id;
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Delete this model from the PC to free disk space").c_str());
      rx -= 8 * s;
    }
    if (!mainText.empty()) {
      const float w = buttonWidth(mainText);
      rx -= w;
      ImGui::SetCursorScreenPos(ImVec2(rx, btnY));
      // The built-in card writes only the engine, an installed model writes engine and model
      // together, and any other asks for a download. That last case also records the id in
      // modelLastAsked, which lets speechCards put a later failure on this card.
      if (kit::button((c.mainButton + "##main").c_str(), c.installed ? kit::Primary : kit::Secondary, kit::Small, false, w)) {
        if (c.builtIn) patchSpeechSettings(ctx, {{"engine", "vosk"}});
        else if (c.installed) patchSpeechSettings(ctx, {{"engine", "whisper"}, {"model", c.id}});
        else ctx.app.modelDownloadRequest = ctx.app.modelLastAsked = c.id;
      }
    }
    if (c.downloading) {
      char pct[16];
      if (c.percent >= 0) std::snprintf(pct, sizeof pct, "%d%%", c.percent);
      else std::snprintf(pct, sizeof pct, "...");
      kit::textAt(F.interMedium12, ImVec2(O.x + width - 48 * s, top + (contentH - kit::fontPx(F.interMedium12)) / 2),
                  T.primary, pct);
      const float barY = top + contentH + 4 * s, barR = O.x + width - pad;
      dl->AddRectFilled(ImVec2(textX, barY), ImVec2(barR, barY + 4 * s), kit::colour(T.bg2), 2 * s);
      // At 0 or an unknown percentage the filled part has no width and only the track shows.
      const float frac = c.percent > 0 ? c.percent / 100.0f : 0.0f;
      dl->AddRectFilled(ImVec2(textX, barY), ImVec2(textX + (barR - textX) * frac, barY + 4 * s), kit::colour(T.primary), 2 * s);
    }
    if (c.failed) {
      ImGui::SetCursorScreenPos(ImVec2(textX, top + contentH + 6 * s));
      kit::wrappedText(small, T.pgm, failure.c_str(), failureW);
    }
    // Text and buttons moved the cursor, so it returns to the card's corner and one item covers
    // the full height, plus a gap of 8 except after the last card.
    ImGui::SetCursorScreenPos(O);
    ImGui::Dummy(ImVec2(width, h + (i + 1 < cards.size() ? 8 * s : 0)));
    ImGui::PopID();
  }

  // The spoken language, for a multilingual Whisper model in use.
  const json& sp = speechOf(ctx.settings);
  // Read after the clicks were handled, so picking a multilingual model brings up the language row
  // in the same frame.
  if (jsonStringOr(sp, "engine", "vosk") != "whisper") return;
  const std::string current = jsonStringOr(sp, "model", "base.en");
  const auto card = std::find_if(cards.begin(), cards.end(), [&](const SpeechCard& c) { return c.id == current; });
  if (card == cards.end() || !card->all) return;
  ImGui::Dummy(ImVec2(width, 16 * s));
  const ImVec2 L = ImGui::GetCursorScreenPos();
  kit::textAt(F.interMedium12, L, T.text, tr("Spoken language"));
  ImGui::SetCursorScreenPos(ImVec2(L.x, L.y + kit::fontPx(F.interMedium12) + 4 * s));
  kit::wrappedText(F.interRegular12, T.textFaint,
                   tr("What the speakers say. Auto-detect works, but naming the language is faster and steadier.").c_str(),
                   width * 0.6f);
  const ImVec2 after = ImGui::GetCursorScreenPos();
  std::vector<std::string> entries;
  int chosen = 0;
  // A code missing from the table leaves the choice at 0, Auto-detect, without rewriting the
  // setting.
  const std::string language = jsonStringOr(sp, "language", speech::kDefaultSpokenLanguage);
  for (size_t i = 0; i < std::size(kSpeechLanguages); ++i) {
    entries.push_back(kSpeechLanguages[i].entry);
    if (language == kSpeechLanguages[i].code) chosen = static_cast<int>(i);
  }
  ImGui::SetCursorScreenPos(ImVec2(L.x + width - 220 * s, L.y));
  int picked = chosen;
  if (kit::combo("##spLang", entries, &picked, 220 * s) && picked != chosen && picked >= 0)
    patchSpeechSettings(ctx, {{"language", kSpeechLanguages[picked].code}});
  // Continues below whichever is taller, the wrapped help text on the left or the list on the
  // right.
  ImGui::SetCursorScreenPos(ImVec2(L.x, std::max(after.y, L.y + kit::controlHeight(kit::DefaultSize)) + 4 * s));
  ImGui::Dummy(ImVec2(width, 0));
}

}  // namespace tavonel::ui
