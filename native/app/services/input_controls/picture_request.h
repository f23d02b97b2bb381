#pragma once
// An analysis of an input's current picture that waits for the frame to read that picture back: Auto
// levels and Auto white balance of the Colour Adjust section ("levels", "awb"), the correction
// toolbar's Auto ("cc") and a key colour picked on the preview ("pick", at x, y: fractions of the
// source picture). Each page that analyses pictures keeps a request of its own; posting replaces the
// page's pending one. The frame reads an asked-for input back after the frame (AppState::picturesWanted
// into AppState::lastPictures), so the request is served by a later frame of the page.
//
//   postPictureRequest (request, input id, kind, x, y)   the request, waiting for its first check
//   pictureReady (app, request, now)    asks for the input's picture; true once a picture two readings
//                                       newer than the one of the first check is there; after 3 s
//                                       without one it posts "There is no picture from this input yet."
//                                       and clears the request
//   noPictureYet (app)                  that notice
//
// The Input Settings window writes what it analyses into the look (inputsettings/picture_analysis.h).
// Interface thread only; `now` is the interface clock in seconds.
#include <string>

namespace tavonel {
struct AppState;
}

namespace tavonel::input_controls {

struct PictureRequest {
  std::string inputId;  // empty: none
  std::string kind;     // "levels", "awb", "cc" or "pick"
  double x = 0, y = 0;  // a pick's point; 0 for the other kinds
  int frameMark = -1;   // the input's picture serial at the first check; -1 until then
  double firstCheck = 0;
};

inline constexpr const char* kNoPictureYet = "There is no picture from this input yet.";

void postPictureRequest(PictureRequest& r, const std::string& inputId, const std::string& kind, double x = 0,
                        double y = 0);
bool pictureReady(AppState& app, PictureRequest& r, double now);
void noPictureYet(AppState& app);

}  // namespace tavonel::input_controls
