#pragma once
// The clip transport's hold on the engine: how a media-file input's source is opened, halted and
// asked for a picture (PlayerIO, and EnginePlayerIO, which turns each call into an engine command),
// and the clip player's per-frame step and its reactions to what the engine reports of the source.
//
//   tickClip          halts a clip opened paused once the engine shows it (or 30 s after `haltAt`
//                     at the latest); a trimmed clip at Mark Out starts over (loop) or pauses there
//   setSourceLength   the length the engine found with each opening; a known one replaces the last
//   onSourceEvent     the source ended: a clip at the end of its media stops there; a failure is
//                     kept on the input (`statusText`) for the card to show
// Interface thread only.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/session/input.h"

namespace tavonel {

class EngineClient;
struct AppState;

namespace player {

struct PlayerIO {
  virtual ~PlayerIO() = default;
  virtual void open(const Input& input, const std::vector<std::string>& args) = 0;
  virtual void halt(const Input& input) = 0;
  virtual bool hasPicture(const Input& input) = 0;
};

}  // namespace player

// The engine side of the clip transport. The sound playback hears of every change of a source
// (`noteSourceChange`, may be empty) so it drops what it buffered of the old one.
class EnginePlayerIO final : public player::PlayerIO {
 public:
  EnginePlayerIO(EngineClient& engine, const std::string& ffmpegPath, int32_t maxWidth, int32_t maxHeight,
                 std::function<void(const std::string& sourceId)> noteSourceChange = {})
      : engine_(engine), ffmpeg_(ffmpegPath), maxWidth_(maxWidth), maxHeight_(maxHeight),
        noteSourceChange_(std::move(noteSourceChange)) {}
  void open(const Input& input, const std::vector<std::string>& args) override;
  void halt(const Input& input) override;
  bool hasPicture(const Input& input) override;

 private:
  EngineClient& engine_;
  std::string ffmpeg_;
  int32_t maxWidth_, maxHeight_;
  std::function<void(const std::string&)> noteSourceChange_;
};

// How long a clip opened paused may run without a picture before it is halted anyway.
inline constexpr double kHaltWaitLimit = 30.0;

// The file's end: the smaller of the length and Mark Out where both are known; 0 while unknown.
double clipEnd(const Input& input);
// Seconds between Mark In and the end, 0 while unknown.
double spanLength(const Input& input);
bool isTrimmed(const Input& input);
bool isOpenFile(const Input& input);
// The play position at interface time `now`, seconds inside the marked span: worked out from the
// clock at the clip's speed, wrapped for an untrimmed loop, else held inside the span.
double clipPosition(const Input& input, double now);

// The transport. Each acts on an open media file only (pauseClip on any playing record) and turns
// the step into an engine open at a position or a halt.
void playClip(Input& input, double now, player::PlayerIO& io);
void pauseClip(Input& input, double now, player::PlayerIO& io);
void togglePlay(Input& input, double now, player::PlayerIO& io);
void seekClip(Input& input, double position, double now, player::PlayerIO& io);
void skipClip(Input& input, double seconds, double now, player::PlayerIO& io);
void rewindClip(Input& input, double now, player::PlayerIO& io);
// Loop on or off; a playing clip is opened again where it is so the new looping takes effect.
void toggleLoop(Input& input, double now, player::PlayerIO& io);
// "in", "out" or anything else (clear) at `position` seconds of the file (negative: where it plays
// now). Returns "" or the message for the operator; a refused mark changes nothing.
std::string setClipMark(Input& input, const std::string& command, double position, double now,
                        player::PlayerIO& io);
// An open file with "autoPlay" on: it starts when a take brings it to Program.
bool autoPlayOnTake(const Input& input);

void tickClip(Input& input, double now, player::PlayerIO& io);
void setSourceLength(Input& input, double seconds);
void onSourceEvent(Input& input, const std::string& reason, double now);

// What the automatic play / pause rules remember between frames.
struct ClipAutoState {
  std::set<std::string> onAir, direct, indirect;
  std::map<std::string, double> pauseAt;  // engine source id -> clock time of its pause
  bool firstRun = true;
};

// Clips start as they come on air and pause `delay` seconds (0.7 s when only a graphic showed them)
// after they leave it. `direct`: sources on Program (and the input a moving transition goes to);
// `indirect`: sources shown through graphics on air.
void autoPlayPause(ClipAutoState& state, std::vector<Input>& inputs, const std::set<std::string>& direct,
                   const std::set<std::string>& indirect, double now, double delay, player::PlayerIO& io);

// The engine sources on air directly: Program's, the input a moving transition goes to, and the
// inputs Layers inputs among them show.
std::set<std::string> directSourcesOnAir(const AppState& app);

// The engine sources that graphics on air show: the inputs of input overlays, of picture-in-picture
// items and of virtual-set boxes, and the inputs Layers inputs among them show.
std::set<std::string> graphicInputSources(const AppState& app);

// What a live input shows once its source stopped by itself.
inline constexpr const char* kSourceStopped = "The source stopped";

// Whether an engine end reason is a failure (not the end of the media, not a close we asked for).
bool isSourceFailure(const std::string& reason);

}  // namespace tavonel
