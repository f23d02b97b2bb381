#pragma once
// The first-run language page ("language"): English, Português, Español or Français, then Continue,
// which stores the settings' "language", saves and asks the frame loop to close the page
// ("action:languageChosen"). Its texts are never translated, so each reads the same in every language.
//
//   LanguageChoice           the choice of this run (seeded from the settings while empty), kept by the
//                            settings feature
//   continueLabel (code)     "Continuar", "Continuer" or "Continue"
//   confirmLanguage (choice, ctx)  what Continue does; false when nothing is chosen or there are no settings
//   drawLanguage (choice, ctx)     the page body; registerLanguagePage gives it to the page host
#include <string>

#include "app/pages/page_host.h"

namespace tavonel::ui {

struct LanguageChoice {
  std::string chosen;  // a language code; empty: none yet
};

std::string continueLabel(const std::string& code);
bool confirmLanguage(const LanguageChoice& choice, PageContext& ctx);
void drawLanguage(LanguageChoice& choice, PageContext& ctx);
void registerLanguagePage(PageHost& host, LanguageChoice& choice);

}  // namespace tavonel::ui
