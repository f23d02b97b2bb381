#pragma once
// The interface phase (phase 16): everything the frame prepares and draws between the engine work and
// the present, ending with the interface render.
//
//   startInterface        once, before the first frame: the interface library, fonts, language, tours, theme
//   runInterfacePhase     preview slots, display-scale rebuild, new interface frame, pictures, language,
//                         theme, main view, tour, pages, test-copy answers, the prompt, the test-copy banner
//   drawPromptDialog      the pending confirm prompt as a plain dialog
//   answerPromptForTest   test copies: a pending prompt gets TAVONEL_TEST_ANSWER after 1 s
#include <string>

#include "app/frame/frame.h"
#include "app/ui/kit/theme_settings.h"

namespace tavonel {

struct Prompt;

// What the interface started with: the theme applied and the language loaded.
struct InterfaceStart {
  ui::kit::ThemeSettings theme;
  std::string language;
};

// Dear ImGui with no layout file and windows that move only by their title bars, the fonts at the
// window's scale, the interface language, the tours and the theme, then the window's interface
// backends; false when those cannot start (the caller then tears the context and window down).
bool startInterface(MainWindow& window, const nlohmann::json& settings, const std::string& exeFolder,
                    InterfaceStart& out);

void runInterfacePhase(Frame& frame, bool modal);
void drawPromptDialog(Frame& frame);
// `since` keeps the time the prompt was first seen pending (-1: none).
void answerPromptForTest(Prompt& prompt, const std::string& answer, double now, double& since);

}  // namespace tavonel
