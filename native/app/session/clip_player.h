#pragma once
// The clip transport's hold on the engine: how a media-file input's source is opened, halted and
// asked for a picture (PlayerIO, and EnginePlayerIO, which turns each call into an engine command),
// and the clip player's per-frame step and its reactions to what the engine reports of the source.
//
//   tickClip          halts a clip opened paused once the engine shows it (or 30 s after `haltAt`
//                     at the latest); a clip that is not looping pauses at the end of its marked span
//   setSourceLength   the length the engine found, kept when the record has none yet
//   onSourceEvent     the source ended: a clip at the end of its media stops there; a failure is
//                     kept on the input (`statusText`) for the card to show
// Interface thread only.
#include <functional>
#include <string>
#include <vector>

#include "app/session/input.h"

namespace tavonel {

class EngineClient;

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

bool isOpenFile(const Input& input);
void tickClip(Input& input, double now, player::PlayerIO& io);
void setSourceLength(Input& input, double seconds);
void onSourceEvent(Input& input, const std::string& reason, double now);

// What a live input shows once its source stopped by itself.
inline constexpr const char* kSourceStopped = "The source stopped";

// Whether an engine end reason is a failure (not the end of the media, not a close we asked for).
bool isSourceFailure(const std::string& reason);

}  // namespace tavonel
