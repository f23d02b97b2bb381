#pragma once
// Putting the frame on the screen and keeping its rhythm, and a lost graphics device.
//
//   drawAndPresent        phase 17: draw into the back buffer, readback renders, present with vertical
//                         sync, pacing wait, frame periods and their 10 s summary in the log
//   recoverLostDevice     phase 19: everything made on the device is made again on a new one and the
//                         engine restarts quietly; 1 when no device could be made (the program ends)
//   takeNoticeActions     phase 20: "Turn off safe mode"
//
// A frame whose interface draws the same picture as the last drawn one, from still pictures only (the
// font atlas and the branding), is not drawn or swapped again; the window keeps showing it. A phase
// that changed the pixels of a still picture raises FrameState::redraw.
//
// Pacing aims at 16,600 microseconds from the end of one frame's pacing to the end of the next: a
// frame waits only when more than 500 microseconds are left, and never longer than 50 ms.
#include <chrono>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/frame/frame.h"

namespace tavonel {

void drawAndPresent(Frame& frame);
int recoverLostDevice(Frame& frame);
void takeNoticeActions(Frame& frame);

// How long the pacing step waits at `now` after a frame that ended its pacing at `lastEnd` (zero: no wait).
std::chrono::nanoseconds pacingWait(sys::Instant lastEnd, sys::Instant now);
// The 10 s timing line from the periods (ms, any order) and the parts of the worst frame.
std::string timingSummary(std::vector<double> periods, const double worstParts[5]);
// A hash of everything the renderer would read from the draw data; `onlyStill` tells whether every
// texture it names is one of `still`.
uint64_t pictureSignature(const ImDrawData* data, const std::vector<ImTextureID>& still, bool& onlyStill);
// Adds one frame's period from its marks; false for the first frame (no earlier mark yet).
bool recordFramePeriod(FrameTiming& timing);

}  // namespace tavonel
