#pragma once
// The control deck: the lower part of the multiview board, drawn like the panel of a hardware vision
// mixer: a PROGRAM and a PREVIEW bus of ten keys, a T-bar, ON and OVL keys of graphics slots 1 to 4,
// transition type and rate keys, the Program meter, the master fader and three knobs. Every control
// writes only the application state (Preview, the cut and T-bar requests, the transition, faders).
//
//   BoardFrame                    the multiview board's origin and scale (design units of 1712 x 1072)
//   controlDeck (app, board)      draws the deck (design y 740 to 1072) and handles its controls
//   consoleKey (...)              one raised key; true in the frame it is pressed
//   deck mappings                 tbarFromPointer, tbarHandleTop, faderOffset, faderValue, knobValue,
//                                 knobAngle: the pure sums behind the T-bar, fader and knobs
// Main thread only, inside the interface frame.
#include <string>

#include <imgui.h>

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct BoardFrame {
  float k = 1;             // screen pixels per design unit
  float ox = 0, oy = 0;    // screen position of the design origin
  ImVec2 at(float X, float Y) const { return ImVec2(ox + X * k, oy + Y * k); }
  ImVec2 size(float W, float H) const { return ImVec2(W * k, H * k); }
};

// Where the held T-bar, fader and knob drags started, between frames.
struct DeckMemory {
  float tbarGrab = 0, faderGrab = 0, knobGrab = 0;
};

void controlDeck(AppState& app, const BoardFrame& board, DeckMemory& memory);

// kind: 0 white, 1 red, 2 green, 3 amber (held in 0..3).
bool consoleKey(const char* id, const BoardFrame& board, ImVec2 designPos, ImVec2 designSize, const std::string& text,
                int kind, bool enabled, ImFont* font, float fontSize, const char* tooltip);

// The T-bar: the stored position for a pointer at design y `pointerY` grabbed `grab` units below the
// handle's top (held in 0..1), and the handle's design top for a position.
double tbarFromPointer(float pointerY, float grab);
float tbarHandleTop(double position);
// The master fader: the handle's offset t (10..218) for a value and the value for an offset.
float faderOffset(float value);
float faderValue(float offset);
// A knob: the value after a drag of `drag` design units (down positive) that began at `grab` = 1 - value.
float knobValue(float grab, float drag);
float knobAngle(float value);

}  // namespace tavonel::ui
