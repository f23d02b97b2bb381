#pragma once
// The input reader's helpers as the capture inputs provide them: media files and web media, network
// streams, generated pictures, windows, and screens of the screen list the operator picked from. The
// program entry sets the result on the application state (`AppState::builders`) before a session is
// read. Helpers the capture inputs do not offer yet stay empty, and the reader treats them as such.
#include <string>
#include <vector>

#include "app/platform/capture/input_args.h"
#include "app/session/input.h"

namespace tavonel {

struct CaptureContext {
  std::string display;                          // the X display screens and windows are grabbed on
  std::vector<platform::ScreenArea> screens;    // "screen:k" captures entry k
  platform::FontFiles fonts;                    // fonts of generated pictures
};

InputBuilders captureInputBuilders(const CaptureContext& context);

}  // namespace tavonel
