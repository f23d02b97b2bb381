// The instant replay input: it plays its current clip as a media file ("file"), and stays a "replay"
// with no picture of its own while it has none.
#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds/families.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

// Goes from the stored settings to the current clip and from there to its path. A builder that is
// not set, a null clip or an empty path leaves the input a "replay" without a media path.
void readReplay(Input& in, const json& s, const InputBuilders& b) {
  const json clip = b.currentReplayClip ? b.currentReplayClip(s) : json();
  const std::string p = (!clip.is_null() && b.replayClipPath) ? b.replayClipPath(clip) : std::string();
  if (!p.empty()) {
    // From here kindOf(in) finds the "file" row, so route, probe and the end of play follow a
    // media clip.
    in.kind = "file";
    in.mediaPath = p;
    in.loop = false;
    const json speed = clip.is_object() && clip.contains("speed") ? clip["speed"] : json();
    // Speed, like the path and loop above, must be set before fileInputArgs, which is handed the
    // whole input.
    in.speed = b.replaySpeed ? b.replaySpeed(speed) : 1.0;
    if (b.fileInputArgs) in.ffmpegArgs = b.fileInputArgs(in, 0);
    in.hasAudio = false;
  }
  in.hasSource = true;
  in.playing = false;
}

// Calls add once for each entry of "clips", with null for an entry that has no "path".
void replayRendererFiles(const json& s, const std::function<void(const json&)>& add) {
  const auto clips = s.is_object() ? s.find("clips") : s.end();
  if (!s.is_object() || clips == s.end() || !clips->is_array()) return;
  for (const json& c : *clips) {
    const auto path = c.is_object() ? c.find("path") : c.end();
    add(c.is_object() && path != c.end() ? *path : json());
  }
}

}  // namespace

void addReplay(std::vector<KindRow>& rows) {
  rows.push_back({.kinds = {"replay"}, .addTabs = {"replay"},
                  .read = readReplay,
                  .ownSource = false,
                  .replay = true,
                  .replayBuffer = false,
                  .rendererFiles = replayRendererFiles,
                  .card = {.placeholderTitle = "Instant Replay", .placeholderSubtitle = "Mark In and Out in the Replay tab"}});
}

}  // namespace tavonel::kinds
