#pragma once
// The live captions' share of the frame, while the renderer is ready: configures and switches the
// recogniser from the settings, serves the pages' model requests, feeds it the chosen sound, copies its
// status for the pages, tells the renderer's Program page what to draw ("caption-cfg", "caption-feed",
// "caption-portrait"), and writes a caption file beside each recording.
//
//   toggleCaptions (app, settings, changed)     the CC button and the "captions" shortcut
//   runCaptionsStep (captions, log, frame, links, app, settings, nowSeconds)
//   captionSoundSource (settings, app)          the tap target for the captions' "source"
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/speech/caption_log.h"
#include "app/services/speech/live_captions.h"

namespace tavonel {

struct AppState;

// What the step reaches beyond the recogniser and the application state.
struct CaptionsLinks {
  std::function<void(const nlohmann::json&)> post;            // to the renderer's Program page
  std::function<void(const std::string&)> setTap;              // the captions' sound tap
  std::function<void(std::vector<float>&)> takeTap;            // 48 kHz stereo since the last take
  std::function<void(const std::string&)> settingsChanged;     // a settings section changed
  bool recording = false, paused = false;                      // the Program recorder
  std::string programPath, portraitPath;                       // the running recordings' files
  bool portraitWanted = false;
  int portraitWidth = 1080, portraitHeight = 1920;
  std::string dataFolder, exeFolder;
  bool testAid = false;                                        // TAVONEL_CAPTION_TEST
  std::function<void(const std::string& recording, const std::string& srt)> savedFile;  // the highlight log
};

struct CaptionsFrame {
  std::string fetching;          // the Whisper model being fetched
  std::string tapSource;         // the source last handed to the sound service
  int previousState = 0;
  std::string lastText;
  double lastTextAt = 0;
  bool wasRecording = false, wasPaused = false;
  std::vector<std::string> paths;  // the caption file run's recordings
  std::string portraitKey, landscapeKey;
  bool resend = true;            // the caption views are told again (a new renderer)
  double lastCheck = -1e9;
  double nextTestFeed = 0;
  int testLine = 0;
  std::vector<float> samples;
  bool modelAsked = false;  // the speech model's download, asked since the step last ran
};

SpeechSettings speechSettingsFrom(const nlohmann::json& settings);
std::string captionSoundSource(const nlohmann::json& settings, const AppState& app);
void toggleCaptions(AppState& app, nlohmann::json& settings, const std::function<void(const std::string&)>& changed);
void runCaptionsStep(LiveCaptions& captions, CaptionLog& log, CaptionsFrame& frame, const CaptionsLinks& links,
                     AppState& app, nlohmann::json& settings, double nowSeconds);

}  // namespace tavonel
