#pragma once
// The timeline strips under the two monitors: for a clip (an open media file or a playlist) its name,
// position, length and time left, a seek bar with its Mark In and Mark Out, and the transport; for a
// live source on Program its name and LIVE; below, the label row naming the bus and its input, with
// LIVE and REC on Program. Every action is a per-input request the frame loop serves after the frame;
// a seek goes out once, when the bar is let go.
//
//   drawTimeline (state, memory, index, x, y, width, program)   one bus's strip and label row
//   hasClipTimeline (input)                             whether Preview shows a strip for the input
//   timelineClip (input)                                the clip values the strip draws
// Sizes are units times the kit's scale. Main thread only.
#include <cstdint>
#include <string>

namespace tavonel {
struct AppState;
struct Input;
namespace ui {

struct TimelineClip {
  bool clip = false;           // an open media file or a playlist
  bool trimmed = false;        // a clip with a known media length and a Mark In or Out
  double position = 0;         // seconds played inside the playing span
  double duration = 0;         // length of the playing span, 0 when unknown
  double mediaDuration = 0;    // length of the whole media
  double trimIn = 0;           // Mark In in media seconds
  // What the bar spans: the whole media when trimmed, else the playing span.
  double total = 0, pos = 0, end = 0;
};

// Shared by both timelines between frames: the seek being dragged, the bar it belongs to, and the last
// right-click.
struct TimelineMemory {
  float pendingSeekFraction = -1;
  std::string pendingSeekBar;
  double markTime = 0;
};

TimelineClip timelineClip(const Input& input);
bool hasClipTimeline(const Input& input);
void drawTimeline(AppState& state, TimelineMemory& memory, int32_t index, float x, float y, float width, bool program);

}  // namespace ui
}  // namespace tavonel
