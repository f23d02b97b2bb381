#include "app/session/clip_player.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/platform/capture/media_probe.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_inputs.h"

namespace tavonel {

void EnginePlayerIO::open(const Input& in, const std::vector<std::string>& args) {
  if (!engine_.isReady()) return;
  if (noteSourceChange_) noteSourceChange_(in.sourceId);
  platform::ProbeResult decoder;
  if (in.hasAlpha) decoder.decoder = in.videoDecoder;
  SourceOpen s;
  s.id = in.sourceId;
  s.ffmpeg = ffmpeg_;
  s.input = platform::insertVideoDecoder(args, decoder);
  s.maxWidth = maxWidth_;
  s.maxHeight = maxHeight_;
  s.audio = in.hasAudio;
  s.alpha = in.hasAlpha;
  s.audioOnly = in.audioOnly;
  engine_.send(cmdSourceOpen(s));
}

void EnginePlayerIO::halt(const Input& in) {
  if (noteSourceChange_) noteSourceChange_(in.sourceId);
  if (engine_.isReady()) engine_.send(cmdSourceHalt(in.sourceId));
}

bool EnginePlayerIO::hasPicture(const Input& in) {
  const std::string& key = in.activeSourceId.empty() ? in.sourceId : in.activeSourceId;
  // A sound-only clip never gets a picture; its source being open is as far as it gets.
  return !engine_.thumbnail(key).empty() || engine_.isSourceOpen(key);
}

bool isOpenFile(const Input& in) { return in.kind == "file" && in.hasSource && !in.mediaMissing; }

namespace {

// Length of the marked span: Mark Out (or the media's length) less Mark In; 0 when unknown.
double spanOf(const Input& in) {
  double end = in.duration > 0 ? in.duration : 0;
  if (in.trimOut > in.trimIn && (end <= 0 || in.trimOut < end)) end = in.trimOut;
  return end > in.trimIn ? end - in.trimIn : 0;
}

void stopAtEnd(Input& in) {
  in.clipStart = spanOf(in);
  in.playing = false;
  in.clipStartedAt = 0;
  in.clipEnded = true;
}

}  // namespace

void tickClip(Input& in, double now, player::PlayerIO& io) {
  if (!isOpenFile(in)) return;
  if (in.haltAt >= 0 && now >= in.haltAt && (io.hasPicture(in) || now >= in.haltAt + kHaltWaitLimit)) {
    in.haltAt = -1;
    io.halt(in);
  }
  if (in.playing && !in.loop) {
    const double span = spanOf(in);
    if (span > 0 && clipPosition(in, now) >= span) {
      stopAtEnd(in);
      io.halt(in);
    }
  }
}

void setSourceLength(Input& in, double seconds) {
  if (seconds > 0 && in.duration <= 0) in.duration = seconds;
}

bool isSourceFailure(const std::string& reason) {
  return !reason.empty() && reason != "opened" && reason != "closed" && reason != "source ended";
}

void onSourceEvent(Input& in, const std::string& reason, double now) {
  (void)now;
  if (reason == "source ended") {
    if (isOpenFile(in) && !in.loop) stopAtEnd(in);
    // A live source (a camera unplugged, a stream that stopped) has no end of its own to reach.
    else if (in.kind != "file" && in.kind != "image") in.statusText = kSourceStopped;
    return;
  }
  if (isSourceFailure(reason)) {
    in.haltAt = -1;
    in.statusText = "Could not open: " + reason;
  }
}

}  // namespace tavonel
