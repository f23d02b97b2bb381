#pragma once
// The frame's Bible voice follow: right after the show's tick, the "bible voice" recogniser is switched
// with the voice settings, told its word list, given the chosen sound through the mixer's voice tap, and
// its heard texts go to the show; its state goes to the dock, and its failure becomes one notice.
//
//   runBibleVoiceStep (show, recogniser, feed, links, app, now)   once a frame; returns the dock's status
//   voiceTapKey (source, app)                                      the sound key a voice source names
#include <functional>
#include <string>
#include <vector>

#include "app/bible/dock.h"

namespace tavonel {

class BibleShow;
class LiveCaptions;
struct AppState;

// The mixer's listener tap the voice follow hears (the captions have tap 0).
inline constexpr int kVoiceTap = 1;

struct VoiceFeed {
  std::string lastVoiceKey;
  int lastVoiceState = 0;
  bool modelFetchStarted = false;
};

struct VoiceLinks {
  std::function<void(const std::string&)> setTap;
  std::function<void(std::vector<float>&)> takeTap;
};

std::string voiceTapKey(const std::string& source, const AppState& app);
VoiceStatus runBibleVoiceStep(BibleShow& show, LiveCaptions& recogniser, VoiceFeed& feed, const VoiceLinks& links,
                              AppState& app, double now);

}  // namespace tavonel
