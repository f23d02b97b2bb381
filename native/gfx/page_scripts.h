#pragma once
// Script put into every web view before its page's own scripts run: it taps the page's sound (Web Audio
// graphs and media elements) and hands it to the renderer as base64 of interleaved stereo 16-bit
// little-endian samples at 48 kHz, through the binding named kAudioBinding (a page that calls it itself can
// only put sound into its own view).
namespace gfx {

inline constexpr const char* kAudioBinding = "tavonelAudio";

const char* audioTapScript();

}  // namespace gfx
