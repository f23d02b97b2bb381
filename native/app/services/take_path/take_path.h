#pragma once
// The take path: TAKE, CUT, the T-bar and stinger takes become the engine's "take" and "tbar" commands,
// and Program and Preview move on our side. The transition bar, shortcuts, the web remote and MIDI only
// raise request flags in the application state; this is the one place that acts on them, once a frame
// after the page requests.
//
//   runTbarSteps    a drag starts or moves a T-bar move ("tbar", never 1 while dragging); a release at
//                   an end completes or abandons it
//   runTakeSteps    a graphic on Preview toggles instead of a take; a stinger clip is opened first and
//                   taken once it opened (1.5 s at most) with its cut point; an auto-playing Preview clip
//                   is started first and taken once it opened (1 s at most); a take during a T-bar move
//                   finishes the move; a plain take sends Preview to Program; every request is cleared
//
// Commands go out through EngineView::send only while the engine is ready, except the T-bar's release
// and a take during a move (a move only starts while the engine is ready). The swap on our side happens
// whether a command went out or not, so an input without a source still moves to Program.
//
// Switcher settings: keeps the engine's own idea of Program, Preview and the sources laid over them in
// step with the application state, for everything the takes do not carry themselves. Each is sent only
// when it differs from what the engine holds, so a quiet show sends nothing; the memory follows the
// engine's own move of the old Program onto Preview at the end of a timed take, so a Preview chosen
// during the move is sent again once it ended. A new engine process is told everything again.
//
//   syncSwitcher           every frame while the engine is ready: "switcher_set" program (the break's
//                          "brk" while one is on air) and preview, "source_overlays", "preview_overlay"
//   keepPreviewedGraphic   every frame: the graphic shown over Preview is let go when Preview changes
//                          or the graphic no longer exists
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {
namespace player {
struct PlayerIO;
}

struct AppState;
struct Input;

// What the take path and the switcher settings need of the engine in one frame.
struct EngineView {
  bool ready = false;
  std::function<void(const nlohmann::json& command)> send;
  std::function<double(const std::string& sourceId)> sourceDuration;  // seconds; 0 unknown
  std::vector<std::string> openedThisFrame;  // sources the engine reported opened in this frame
  std::string ffmpeg;                        // the ffmpeg program the engine starts for a source
  bool opened(const std::string& sourceId) const;
};

// The Program and Preview the engine was last told, shared by the takes and the switcher settings.
// A one-character text of code 1 means unknown: sent again on the next ready frame.
struct SwitcherMemory {
  static constexpr const char* kUnknown = "\x01";
  std::string programSourceId = kUnknown;
  std::string previewSourceId = kUnknown;
  std::vector<std::string> overlaySourceIds;
  bool overlaysKnown = false;
  std::string previewOverlayId = kUnknown;  // "" = null sent
  int32_t lastPreviewIndex = -1000;         // Preview index seen in the previous frame
  // A timed move puts the old Program on the engine's Preview by itself when it ends, over any Preview
  // sent meanwhile. At these interface times (once its end has surely passed, and once more for an
  // engine that read the take late) the memory takes that source, so such a Preview is sent again.
  std::vector<double> moveEnds;
  std::string previewAfterMove;
  // A new engine process knows nothing: everything is sent again.
  void forget();
};

// A timed move toward Program was sent while the engine had `sw.programSourceId` on Program.
void noteTimedMove(SwitcherMemory& sw, double now, double ms);

// The take path's own memory between frames.
struct TakeMemory {
  std::string stingerSourceId;     // the stinger clip's engine source; empty when none
  bool stingerPending = false;     // the clip was asked for and the take has not gone out yet
  double stingerOpenDeadline = 0;  // interface seconds
  double stingerCloseAt = 0;
  std::string pendingClipSource;   // a Preview clip started so that it plays when it reaches Program
  bool pendingClipWasCut = false;
  double pendingClipDeadline = 0;
  double lastTakeMs = 0;           // length of the last transition (the sound changeover reads it)
};


// The clip transport the auto-play step uses; an empty member means no input auto-plays.
struct ClipTransport {
  std::function<bool(const Input&)> autoPlays;
  std::function<void(Input&, double now)> play;
  std::function<void(Input&, double now)> pause;
};
// A media file with a source, not missing, "autoPlay" on (the default). Play and pause go through
// the clip player (`io`), which reopens and halts the engine source; without one they only move the
// clip's position marks.
ClipTransport mediaClipTransport(player::PlayerIO* io = nullptr);

// The engine source an input plays through: empty for an index out of range, an input without a
// source or one whose media is missing.
std::string inputSource(const AppState& app, int32_t index);

// The stinger clip's "source_open" arguments: read in real time, the file as ffmpeg's "file:" name,
// with the decoder that keeps its transparency (a VP9 or VP8 clip's alpha, which ffmpeg's own decoder
// drops) once the file's probe has answered; the take path starts that probe as soon as a stinger
// with a video is the chosen transition.
std::vector<std::string> stingerInputArgs(const std::string& file, const std::string& ffmpeg = {});

void runTbarSteps(AppState& app, TakeMemory& take, SwitcherMemory& sw, EngineView& engine);
void runTakeSteps(AppState& app, TakeMemory& take, SwitcherMemory& sw, EngineView& engine, const ClipTransport& clips,
                  double now);

// The switcher settings (above).
void syncSwitcher(const AppState& app, SwitcherMemory& sw, EngineView& engine, double now);
void keepPreviewedGraphic(AppState& app, SwitcherMemory& sw);

}  // namespace tavonel
