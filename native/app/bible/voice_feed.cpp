/*
 * Runs one frame of the voice follow: settings go to the recogniser, tapped sound follows, and
 * recognised texts come back to the show. VoiceFeed remembers the last tap key, the last state and
 * the model request, so that the tap call, the notice and the download happen on a change and not
 * once a frame. The caller must therefore keep the same VoiceFeed from frame to frame.
 */
#include "app/bible/voice_feed.h"

#include <nlohmann/json.hpp>

#include "app/bible/show.h"
#include "app/bible/spoken_words.h"
#include "app/services/speech/live_captions.h"
#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel {

using nlohmann::json;

// Inputs are tried before mixer channels. A source that no longer exists, or an input without a
// source id that is no channel either, falls back to the master sound.
std::string voiceTapKey(const std::string& source, const AppState& app) {
  if (source.empty() || source == "program" || source == "master") return "master";
  for (const Input& in : app.inputs)
    if (in.id == source && in.hasSource && !in.sourceId.empty()) return in.sourceId;
  for (const json& c : mixerChannels(app.setup))
    if (c.is_object() && c.contains("id") && c["id"].is_string() && c["id"].get<std::string>() == source)
      return "ch:" + source;
  return "master";
}

VoiceStatus runBibleVoiceStep(BibleShow& show, LiveCaptions& lc, VoiceFeed& feed, const VoiceLinks& links,
                              AppState& app, double now) {
  const VoiceSettings v = show.voiceSettings();
  const bool active = v.on && show.isStarted;
  lc.setEnabled(active);
  lc.resumeAfterDownload();
  static const std::vector<std::string> none;
  lc.setWordList(v.vocab == "open" ? none : bible::bibleVocabulary());
  // The flag is not reset here, so a failed download is not asked for again on the next frame.
  if (active && lc.currentState() == CaptionState::ModelNeeded && !feed.modelFetchStarted) {
    feed.modelFetchStarted = true;
    lc.downloadModel();
  }
  // While inactive the key is empty, so switching off also reaches setTap as a change.
  const std::string key = active ? voiceTapKey(v.source, app) : std::string();
  if (key != feed.lastVoiceKey) {
    if (links.setTap) links.setTap(key);
    feed.lastVoiceKey = key;
  }
  // The tap is read even while inactive and its sound thrown away, so only sound taken while
  // active is fed.
  if (links.takeTap) {
    std::vector<float> sound;
    links.takeTap(sound);
    if (!sound.empty() && active) lc.feedAudio(sound.data(), sound.size());
  }
  for (const CaptionResult& r : lc.takeResults()) show.onHeard(r.text, r.final, now);

  VoiceStatus status;
  status.state = static_cast<int>(lc.currentState());
  status.statusText = lc.statusText();
  status.level = lc.inputLevel();
  lc.downloadProgress(&status.downloaded, &status.total);
  // Only entering the error state warns; staying in it adds no further notices.
  if (status.state != feed.lastVoiceState) {
    feed.lastVoiceState = status.state;
    if (status.state == static_cast<int>(CaptionState::Error)) {
      logWarn("bible voice: " + status.statusText);
      postNotice(app.notices, "", 3, "Voice detection stopped: " + status.statusText, "", 8);
    }
  }
  return status;
}

}  // namespace tavonel
