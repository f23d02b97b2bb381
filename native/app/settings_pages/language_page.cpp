// The first-run language page: four languages, each named in its own words, and Continue.
#include "app/settings_pages/language_page.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "app/pages/described.h"
#include "app/pages/registry.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/translation.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

struct InterfaceLanguage {
  const char* code;
  const char* name;
  const char* english;
};
const InterfaceLanguage kInterfaceLanguages[] = {
    {"en", "English", "English"}, {"pt", "Português", "Portuguese"}, {"es", "Español", "Spanish"}, {"fr", "Français", "French"}};

// Measured as the kit draws it: at the font's own size.
using ::tavonel::ui::kit::units::textWidth;

}  // namespace

std::string continueLabel(const std::string& code) {
  if (code == "pt" || code == "es") return "Continuar";
  if (code == "fr") return "Continuer";
  return "Continue";
}

bool confirmLanguage(const LanguageChoice& choice, PageContext& ctx) {
  const std::string& chosen = choice.chosen;
  if (chosen.empty() || !ctx.settings || !ctx.settings->is_object()) return false;
  (*ctx.settings)["language"] = chosen;
  if (ctx.settingsChanged) ctx.settingsChanged("settings");
  if (ctx.request) ctx.request("action:languageChosen");
  return true;
}

void drawLanguage(LanguageChoice& choice, PageContext& ctx) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  std::string& chosen = choice.chosen;
  if (chosen.empty() && ctx.settings && ctx.settings->is_object()) {
    auto it = ctx.settings->find("language");
    if (it != ctx.settings->end() && it->is_string()) chosen = it->get<std::string>();
  }
  const ImVec2 O = ImGui::GetCursorScreenPos();
  const float W = ctx.width > 0 ? ctx.width : ImGui::GetContentRegionAvail().x;
  const float H = ctx.height > 0 ? ctx.height : ImGui::GetContentRegionAvail().y;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(O, ImVec2(O.x + W, O.y + H), kit::colour(kit::tokens.bg));
  if (ctx.wordmark && ctx.wordmarkWidth > 0 && ctx.wordmarkHeight > 0) {
    const float lh = 32 * s, lw = lh * ctx.wordmarkWidth / ctx.wordmarkHeight;
    const ImVec2 l0(O.x + (W - lw) / 2, O.y + (92 * s - lh) / 2);
    dl->AddImage(ctx.wordmark, l0, ImVec2(l0.x + lw, l0.y + lh));
  }
  // Every text of this page reads the same in every interface language: translation stays off.
  trHold("");
  struct Release {
    ~Release() { trDone(); }
  } release;
  kit::textAt(F.interSemiBold20, ImVec2(O.x + 36 * s, O.y + 100 * s), kit::tokens.text, "Choose your language");
  const float titleH = std::round(kit::fontPx(F.interSemiBold20) * 1.3f) + 6 * s;
  ImGui::SetCursorScreenPos(ImVec2(O.x + 36 * s, O.y + 100 * s + titleH));
  const float para = drawRuns(json::array({{{"t", "Choose a language to continue. You can change it later in Settings → "
                                                  "General. This choice is saved on this computer."}}}),
                              F.interRegular13, F.interRegular13, kit::tokens.textDim, W - 72 * s, true, 1.5f);
  const float boxTop = O.y + 100 * s + titleH + para + 16 * s;
  const ImVec2 b0(O.x + 36 * s, boxTop), b1(O.x + W - 36 * s, boxTop + 2 * 4 * s + 4 * 48 * s + 3 * 2 * s);
  dl->AddRectFilled(b0, b1, kit::colour(kit::tokens.panel));
  for (int i = 0; i < 4; ++i) {
    const InterfaceLanguage& L = kInterfaceLanguages[i];
    const ImVec2 r0(b0.x + 4 * s, b0.y + 4 * s + i * 50 * s), r1(b1.x - 4 * s, r0.y + 48 * s);
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(r0);
    if (ImGui::InvisibleButton("##lang", ImVec2(std::max(r1.x - r0.x, 1.0f), 48 * s))) chosen = L.code;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const bool on = chosen == L.code;
    kit::rowBack(dl, r0, r1, on, hovered);
    const float mid = (r0.y + r1.y) / 2;
    kit::textAt(F.interMedium13, ImVec2(r0.x + 16 * s, mid - kit::fontPx(F.interMedium13) / 2), kit::tokens.text, L.name);
    kit::textAt(F.interRegular11,
                ImVec2(r1.x - 16 * s - textWidth(F.interRegular11, L.english), mid - kit::fontPx(F.interRegular11) / 2),
                on ? kit::tokens.primary : kit::tokens.textFaint, L.english);
  }
  const std::string label = continueLabel(chosen);
  const float bw = std::max(textWidth(F.interMedium13, label) + 32 * s, 160 * s);
  const ImVec2 g0(O.x + W - 36 * s - bw, O.y + H - 24 * s - 36 * s), g1(g0.x + bw, g0.y + 36 * s);
  ImGui::SetCursorScreenPos(g0);
  const bool pressed = ImGui::InvisibleButton("##go", ImVec2(bw, 36 * s));
  const bool hovered = ImGui::IsItemHovered();
  const bool enabled = !chosen.empty();
  dl->AddRectFilled(g0, g1,
                    kit::colour(enabled ? (hovered ? kit::tokens.primaryHover : kit::tokens.primary) : kit::tokens.panel2));
  dl->AddRect(g0, g1, kit::colour(enabled ? kit::tokens.primary : kit::tokens.line));
  kit::textCentred(F.interMedium13, g0, g1, enabled ? 0xffffff : kit::tokens.textFaint, label);
  if (pressed && enabled) confirmLanguage(choice, ctx);
}

void registerLanguagePage(PageHost& host, LanguageChoice& choice) {
  host.body("language", [&choice](PageContext& ctx) { drawLanguage(choice, ctx); });
}

}  // namespace tavonel::ui
