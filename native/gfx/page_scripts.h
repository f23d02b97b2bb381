#pragma once
// Script put into every web view before its page's own scripts run: it taps the page's sound (Web Audio
// graphs and media elements) and hands it to the renderer as base64 of interleaved stereo 16-bit
// little-endian samples at 48 kHz, through the binding named kAudioBinding (a page that calls it itself can
// only put sound into its own view).
#include <string>

namespace gfx {

inline constexpr const char* kAudioBinding = "tavonelAudio";

const char* audioTapScript();

// Script put into each of the program's own pages that draw pictures, before the page's own scripts: the
// page draws at the view rate, not at the browser's sixty a second. The browser copies out a picture
// each time the page draws, whole, whatever changed, and that copy is most of what a moving graphic
// costs it; the view takes `fps` a second. Animation frames come at most `fps` a second, and an endless
// animation (a crawl, a ticker, a looping lower third) moves on once a view period, so the page has
// nothing new to draw in between; the easing between its keyframes keeps its shape. An animation eased as
// a whole, and those that end, are left as they are.
std::string viewRateScript(int fps);

}  // namespace gfx
