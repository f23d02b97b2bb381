#pragma once
// The pages in the frame: the feature host's page host wired to the program (requests, settings,
// pictures as GL textures), the interface language kept to the settings, the main window's own tour,
// and the open pages drawn once a frame in the interface phase.
//   preparePages (frame)     once, on the first frame
//   drawMainWindowTour (f)   phase 16, after the toasts
//   keepLanguage (f)         phase 16, before the main view: the language follows the settings from the
//                            frame in which it changes; TAVONEL_OPEN_WINDOW "all" opens every page
//   drawPages (f, modal)     phase 16: each open page in its own window (no input reaches them in a
//                            modal frame)
namespace tavonel {

struct Frame;

void preparePages(Frame& f);
void drawMainWindowTour(Frame& f);
void keepLanguage(Frame& f);
void drawPages(Frame& f, bool modal);

}  // namespace tavonel
