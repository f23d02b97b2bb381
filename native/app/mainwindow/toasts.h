#pragma once
// Toasts: the notices of the application state drawn as small dark cards stacked upwards from the
// bottom-right corner of the main viewport's work area, the newest lowest. A card slides in from the
// right over 0.32 s as it is first drawn; a timed notice goes once its seconds have passed since
// then; the others stay until their close button (shown while the mouse is over the card) is
// clicked. A notice's action button writes its id into AppState::noticeAction; the notice stays.
//
//   drawToasts (app)       once a frame, after the main view's window; every card is a window of its own
//   toastEase (seconds)    the slide's eased fraction after so many seconds (ease-out cubic, 0..1)
//   toastCardHeight        the height of a notice's card at the current interface scale
//   kToastWidth ...        the card's sizes in units
#include <string>

namespace tavonel {

struct AppState;
struct Notice;

inline constexpr float kToastWidth = 364.0f;     // card width
inline constexpr float kToastRight = 16.0f;      // from the work area's right edge
inline constexpr float kToastBottom = 92.0f;     // from the work area's bottom to the lowest card
inline constexpr float kToastGap = 10.0f;        // between cards
inline constexpr float kToastSlide = 0.32f;      // seconds of the slide-in

void drawToasts(AppState& app);
float toastEase(double seconds);
float toastCardHeight(const Notice& notice);

}  // namespace tavonel
