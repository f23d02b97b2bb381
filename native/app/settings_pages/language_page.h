#pragma once
// The first-run language page ("language"): English, Português, Español or Français, then Continue,
// which stores the settings' "language", saves and asks the frame loop to close the page
// ("action:languageChosen"). Its texts are never translated, so each reads the same in every language.
//
//   chosenLanguage ()        the choice of this run (seeded from the settings while empty)
//   continueLabel (code)     "Continuar", "Continuer" or "Continue"
//   confirmLanguage (ctx)    what Continue does; false when nothing is chosen or there are no settings
//   drawLanguage (ctx)       the page body; registerLanguagePage gives it to the registry
#include <string>

#include "app/pages/page_host.h"

namespace tavonel::ui {

std::string& chosenLanguage();
std::string continueLabel(const std::string& code);
bool confirmLanguage(PageContext& ctx);
void drawLanguage(PageContext& ctx);
void registerLanguagePage(PageHost& host);

}  // namespace tavonel::ui
