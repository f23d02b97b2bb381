#pragma once
// What can be captured on this computer: the X screens (one per Xinerama head) and the top-level
// windows, each with a small picture for the add-input tiles, and the names of the cameras and of
// the sound inputs. Each call enumerates afresh and may take a while (every window is read once at
// full size), so callers run them on a background thread.
//
//   listScreens (box)       "screen:k" / "Screen k+1", the first head first, then by left edge
//   listWindows (box)       "window:<XID>" / title, in stacking order, with a 32x32 icon where the
//                           window offers one; windows that close during the scan drop out
//   listVideoDevices ()     V4L2 capture nodes by name
//   listAudioInputs (ff)    PulseAudio sources by description, as the sound layer names them
//                           (monitors of outputs left out), else the sound cards' ALSA capture
//                           devices (never ALSA's plug-ins)
//   scaleToThumbnail        a B,G,R,x picture shrunk into a box by sparse box sampling
//
// TAVONEL_FAKE_DEVICES names a JSON file standing in for the machine's devices:
//   {"video": ["Cam A", {"name": "Cam B", "formats": [...]}], "audio": ["Mic"]}
// No display, no devices, no sound server: empty lists, never an error.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::platform {

struct RgbaImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top first, R G B A, no padding
};

struct CaptureSource {
  std::string id;
  std::string name;
  int32_t thumbWidth = 0, thumbHeight = 0;
  std::vector<uint8_t> thumb;
  int32_t iconWidth = 0, iconHeight = 0;
  std::vector<uint8_t> icon;
};

// `display` empty: $DISPLAY.
std::vector<CaptureSource> listScreens(int32_t maxWidth, int32_t maxHeight, const std::string& display = {});
std::vector<CaptureSource> listWindows(int32_t maxWidth, int32_t maxHeight, const std::string& display = {});
std::vector<std::string> listVideoDevices();
std::vector<std::string> listAudioInputs(const std::string& ffmpeg = "ffmpeg");

// The fake device file's camera entries as objects ({"name", "formats"}); empty without the variable.
nlohmann::json fakeVideoDevices();

// The order of the screen list from the heads' left edges in the server's order: the first head (the
// main screen) first, the others from left to right, heads with one left edge as the server lists them.
std::vector<size_t> screenOrder(const std::vector<int32_t>& leftEdges);

RgbaImage scaleToThumbnail(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t maxWidth,
                           int32_t maxHeight);
// A picture stretched (up or down) to fit the box, as screen and window thumbnails are made.
RgbaImage fitToBox(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t maxWidth,
                   int32_t maxHeight);

// A window title as the lists carry it: valid UTF-8 (bad bytes become U+FFFD), control characters
// (line breaks, tabs) as spaces.
std::string cleanTitle(const std::string& raw);

// The "ffmpeg -sources" listing: the names after " * " (the "[description]" left off), or with
// `descriptions` each entry's description where it has one; monitor sources ("*.monitor") are outputs,
// not inputs, and ALSA's "null" captures nothing.
std::vector<std::string> parseSourceListing(const std::string& text, bool descriptions = false);

// ALSA lists its plug-ins (rate converters, mixers, other sound systems) beside the devices; only the
// names that stand for a sound card's device ("hw:...", "plughw:...", or naming "CARD=") capture a
// microphone or a line input.
std::vector<std::string> alsaCaptureDevices(const std::vector<std::string>& names);

}  // namespace tavonel::platform
