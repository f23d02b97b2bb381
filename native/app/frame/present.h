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
// font atlas and the branding), is not drawn or swapped again; the window keeps showing it. The same
// holds for each page's window, drawn whole when it is drawn. A phase
// that changed the pixels of a still picture raises FrameState::redraw.
//
// Pacing aims at a frame period from the end of one frame's pacing to the end of the next, waiting only
// when more than 500 microseconds are left: 16,600 microseconds for a moment (250 ms) after the
// operator acted, else no faster than the engine's pictures come (one engine frame, 16.6 to 50 ms), and
// while Program's ticks run late the window gives way with 100 ms, or with twice what its last frame
// took when that is longer (the wait itself at most 200 ms). Only an event of the operator's ends
// those waits early (the frame after it is drawn at once, at the shortest spacing); the engine's news
// waits for the next frame.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/frame/frame.h"
#include "app/frame/pacing.h"
#include "app/window/draw_signature.h"
#include "app/window/page_windows.h"

namespace tavonel {

void drawAndPresent(Frame& frame, bool modal = false);
int recoverLostDevice(Frame& frame);
void takeNoticeActions(Frame& frame);

// How long the pacing step waits at `now` after a frame that ended its pacing at `lastEnd` (zero: no
// wait), aiming at `period` after it (the 16.6 ms frame period unless given).
std::chrono::nanoseconds pacingWait(sys::Instant lastEnd, sys::Instant now,
                                    std::chrono::nanoseconds period = std::chrono::nanoseconds(0));
// Waits on `clock` until `period` after `lastEnd` is over, in waits of `waitForInput(ms)`, which ends
// early on the operator's event (true): then this returns true at once, the rest of the period
// left unwaited.
bool waitForFramePeriod(sys::Clock& clock, sys::Instant lastEnd, sys::Nanos period,
                        const std::function<bool(int)>& waitForInput);
// Whether the next frame waits for news (an event, the engine's): not while the picture moves by
// itself (it changed with no news behind it), not after a lost picture, not just after an event.
bool waitsForNews(bool pictureMoved, bool newsCame, bool drewLost, sys::Nanos sinceInput);
// The 10 s timing line from the periods (ms, any order) and the parts of the worst frame, ending with
// how many of those frames were drawn (left out when negative).
std::string timingSummary(std::vector<double> periods, const double worstParts[5], int drawn = -1);
// Adds one frame's period from its marks; false for the first frame (no earlier mark yet).
bool recordFramePeriod(FrameTiming& timing);
// Whether a page window showing `shown` must be drawn again for `data`: its picture is lost or
// changed, or a texture it draws (other than `still` ones) took new pixels since. Updates `shown`;
// `moved` tells whether the picture itself changed.
bool pageNeedsDrawing(const ImDrawData* data, const std::vector<ImTextureID>& still, PageWindowShown& shown,
                      bool& moved);

}  // namespace tavonel
