#pragma once
// The interface phase (phase 16): everything the frame prepares and draws between the engine work and
// the present, ending with the interface render.
//
//   runInterfacePhase     preview slots, display-scale rebuild, new interface frame, pictures, theme,
//                         main view, tour, pages, test-copy answers, the prompt, the test-copy banner
//   drawMainWindow        the switcher view, handed the engine client while its process runs, the
//                         monitor pictures, the wordmark and the engine's status
//   drawPromptDialog      the pending confirm prompt as a plain dialog
//   answerPromptForTest   test copies: a pending prompt gets TAVONEL_TEST_ANSWER after 1 s
//   engineStatusText      what the view says about the engine
//   framePicture          the GL picture of an engine picture key ("@program", "@preview", a source id)
//                         as the interface draws it; empty when the frame has none
#include <string>

#include "app/frame/frame.h"

namespace tavonel {

struct Prompt;
namespace ui {
struct SourcePicture;
}

void runInterfacePhase(Frame& frame, bool modal);
void drawMainWindow(Frame& frame);
void drawPromptDialog(Frame& frame);
// `since` keeps the time the prompt was first seen pending (-1: none).
void answerPromptForTest(Prompt& prompt, const std::string& answer, double now, double& since);
std::string engineStatusText(Frame& frame);
ui::SourcePicture framePicture(EnginePictures& pictures, const std::string& key);

}  // namespace tavonel
