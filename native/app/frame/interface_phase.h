#pragma once
// The interface phase (phase 16): everything the frame prepares and draws between the engine work and
// the present, ending with the interface render.
//
//   runInterfacePhase     preview slots, display-scale rebuild, new interface frame, pictures, theme,
//                         main view, tour, pages, test-copy answers, the prompt, the test-copy banner
//   drawPromptDialog      the pending confirm prompt as a plain dialog
//   answerPromptForTest   test copies: a pending prompt gets TAVONEL_TEST_ANSWER after 1 s
#include <string>

#include "app/frame/frame.h"

namespace tavonel {

struct Prompt;

void runInterfacePhase(Frame& frame, bool modal);
void drawPromptDialog(Frame& frame);
// `since` keeps the time the prompt was first seen pending (-1: none).
void answerPromptForTest(Prompt& prompt, const std::string& answer, double now, double& since);

}  // namespace tavonel
