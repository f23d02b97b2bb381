/*
 * Runs live captions for one frame: settings go to the recogniser, model requests are served,
 * sound is fed in, and its text goes to the caption views and the caption log. CaptionsFrame keeps
 * what the next frame must compare with, such as the last posted settings and the recording state,
 * so that messages and files follow changes and not every frame. The settings are edited here as
 * well as read, and the settingsChanged or changed callback is told which section was touched.
 */
#include "app/services/speech/speech.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A value of the wrong type counts as missing, so 1 or "yes" gives the fallback.
bool flag(const json& o, const char* key, bool fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Returns a reference into settings, so writes through it change the stored section. Anything
// there that is not an object is replaced by an empty one.
json& sectionToFill(json& settings, const char* name) {
  if (!settings.is_object()) settings = json::object();
  json& s = settings[name];
  if (!s.is_object()) s = json::object();
  return s;
}

// The three lines the captions' test aid shows in turn.
constexpr const char* kTestLines[3] = {"Live captions are on: this is a sample line.",
                                       "Each line is spoken text, written as it is said.",
                                       "The captions follow the sound that is chosen for them."};

// A download spans many frames: the request is taken once, and fr.fetching then holds the model's
// name until the outcome is known.
void serveWhisperRequests(LiveCaptions& lc, CaptionsFrame& fr, const CaptionsLinks& links, AppState& app, json& settings) {
  if (!app.modelDownloadRequest.empty()) {
    fr.fetching = std::exchange(app.modelDownloadRequest, std::string());
    lc.downloadWhisper(fr.fetching);
  }
  // The download is over when the recogniser neither names a model nor reports the downloading
  // state; whether the model is ready then tells success from failure.
  if (!fr.fetching.empty() && lc.downloadingWhisperModel().empty() && lc.currentState() != CaptionState::Downloading) {
    if (lc.isWhisperModelReady(fr.fetching)) {
      json& sp = sectionToFill(settings, "speech");
      sp["engine"] = "whisper";
      sp["model"] = fr.fetching;
      // A language already chosen is kept; a missing, empty or non-text one gets the default.
      if (!sp.contains("language") || !sp["language"].is_string() || sp["language"].get<std::string>().empty())
        sp["language"] = speech::kDefaultSpokenLanguage;
      if (links.settingsChanged) links.settingsChanged("speech");
      postNotice(app.notices, "whisper-ready", 1, "Whisper is ready: live captions use it now.", "", 5);
    } else {
      app.speechStatus.captionError = lc.statusText();
    }
    // Cleared after success and failure alike, otherwise the outcome would be handled again in the
    // next frame.
    fr.fetching.clear();
  }
  if (!app.modelRemoveRequest.empty()) {
    const std::string name = std::exchange(app.modelRemoveRequest, std::string());
    // The file name comes from the catalogue entry and not from the request, so an unknown name
    // removes nothing.
    if (const auto entry = speech::whisperModelByName(lc.catalogue(), name)) {
      std::error_code ec;
      fs::remove(fs::path(links.dataFolder) / "speech" / "whisper" / entry->file, ec);
      logInfo("captions: Whisper model " + name + " removed");
      const json& sp = jsonObjectMember(settings, "speech");
      // The fallbacks must match those in speechSettingsFrom, or the model in use would be judged
      // differently here. Removing the model in use switches the engine back to vosk.
      if (jsonStringOr(sp, "engine", "vosk") == "whisper" && jsonStringOr(sp, "model", "base.en") == name) {
        sectionToFill(settings, "speech")["engine"] = "vosk";
        if (links.settingsChanged) links.settingsChanged("speech");
      }
    }
  }
}

// The same text is written beside each recording. One failed write does not stop the next, so the
// saved and the failed notice can both appear.
void writeCaptionFiles(CaptionsFrame& fr, std::vector<CaptionCue> cues, bool filter, const CaptionsLinks& links, AppState& app) {
  if (cues.empty() || fr.paths.empty()) return;
  std::string srt = buildSrt(std::move(cues), filter);
  std::vector<std::string> saved;
  std::string failed;
  for (const std::string& rec : fr.paths) {
    const std::string path = captionFilePath(rec);
    std::string why;
    if (writeCaptionFile(path, srt, &why)) {
      saved.push_back(path);
      if (links.savedFile) links.savedFile(rec, path);
    } else {
      logWarn("captions: " + path + " could not be written: " + why);
      failed = path;
    }
  }
  if (!saved.empty()) {
    std::string list;
    for (const std::string& p : saved) list += (list.empty() ? "" : ", ") + p;
    logInfo("captions: saved " + list);
    postNotice(app.notices, "captions-saved", 1, "Captions saved beside the recording: " + list, "", 8);
  }
  if (!failed.empty()) postNotice(app.notices, "captions-failed", 2, "Could not save the captions file: " + failed, "", 8);
}

}  // namespace

SpeechSettings speechSettingsFrom(const json& settings) {
  const json& sp = jsonObjectMember(settings, "speech");
  SpeechSettings s;
  // Any engine name other than "whisper" means vosk.
  s.engine = jsonStringOr(sp, "engine", "vosk") == "whisper" ? "whisper" : "vosk";
  s.model = jsonStringOr(sp, "model", "base.en");
  s.language = jsonStringOr(sp, "language", speech::kDefaultSpokenLanguage);
  return s;
}

// Resolves the stored choice in order: Program's sound, a bus, an input, a mixer channel. An input
// gives its current source id, which can change when it is reopened, so the answer must not be
// kept. A channel with id "mic" gives "ch:mic", and a choice that matches nothing falls back to
// "master".
std::string captionSoundSource(const json& settings, const AppState& app) {
  const std::string source = jsonStringOr(jsonObjectMember(settings, "captions"), "source", "master");
  if (source.empty() || source == "master" || source == "program") return "master";
  if (source.rfind("bus:", 0) == 0) return source;
  for (const Input& in : app.inputs)
    if (in.id == source && in.hasSource && !in.sourceId.empty()) return in.sourceId;
  if (app.setup.is_object()) {
    const json& mixer = jsonObjectMember(app.setup, "mixer");
    if (const auto ch = mixer.find("channels"); ch != mixer.end() && ch->is_array())
      for (const json& c : *ch)
        if (c.is_object() && jsonStringOr(c, "id", "") == source) return "ch:" + source;
  }
  return "master";
}

void toggleCaptions(AppState& app, json& settings, const std::function<void(const std::string&)>& changed) {
  json& c = sectionToFill(settings, "captions");
  const bool on = !flag(c, "enabled", false);
  c["enabled"] = on;
  // Switched on with neither caption view showing: Program gets them, so they appear somewhere.
  if (on && !flag(c, "landscape", false) && !flag(jsonObjectMember(settings, "portrait"), "enabled", false)) c["landscape"] = true;
  postNotice(app.notices, "captions-toggle", 0, on ? "Live captions on." : "Live captions off.", "", 3);
  if (changed) changed("captions");
}

void runCaptionsStep(LiveCaptions& lc, CaptionLog& log, CaptionsFrame& fr, const CaptionsLinks& links, AppState& app,
                     json& settings, double nowSeconds) {
  // This may refer into settings, to which serveWhisperRequests can add a "speech" section.
  // Inserting a member leaves references to the others valid, because nlohmann::json keeps objects
  // in a std::map.
  const json& cap = jsonObjectMember(settings, "captions");
  const bool enabled = flag(cap, "enabled", false);

  // Settings go in before the switch, so the recogniser has its engine and model by the time it is
  // enabled.
  lc.applySettings(speechSettingsFrom(settings));
  lc.setEnabled(enabled);
  lc.resumeAfterDownload();

  serveWhisperRequests(lc, fr, links, app, settings);

  // These checks touch the disk, so they run about once a second and not in every frame.
  if (nowSeconds - fr.lastCheck > 1.0) {
    fr.lastCheck = nowSeconds;
    std::error_code ec;
    app.speechStatus.whisperPresent = fs::exists(fs::path(links.exeFolder) / "whisper" / "whisper-server", ec);
    for (const speech::SpeechModelEntry& e : lc.catalogue().whisper)
      app.speechStatus.installedModels[e.name] = lc.isWhisperModelReady(e.name);
  }

  const std::string downloading = lc.downloadingWhisperModel();
  // A running download clears the previous error, and this has to come before the error is copied
  // below.
  if (!downloading.empty()) app.speechStatus.captionError.clear();
  app.modelDownloading = downloading;
  app.modelDownloadError = app.speechStatus.captionError;
  if (std::exchange(fr.modelAsked, false)) lc.downloadModel();
  // Read once, so the views, the status and the notices of this frame all work from the same
  // state.
  const CaptionState state = lc.currentState();
  {
    AppState::SpeechStatus& s = app.speechStatus;
    s.state = static_cast<int32_t>(state);
    s.status = lc.statusText();
    s.heard = lc.heardWords();
    s.level = lc.inputLevel();
    lc.downloadProgress(&s.bytesDone, &s.bytesTotal);
    s.voskBytes = lc.catalogue().vosk.size;
  }

  // The sound: only while captions are on.
  const std::string source = enabled ? captionSoundSource(settings, app) : std::string();
  // The tap is set only on a change. Switching captions off makes the source empty, which is
  // passed on once.
  if (source != fr.tapSource) {
    fr.tapSource = source;
    if (links.setTap) links.setTap(source);
  }
  if (links.takeTap) {
    // Samples are taken even while captions are off, but then they are not fed to the recogniser.
    links.takeTap(fr.samples);
    if (!fr.samples.empty() && enabled) lc.feedAudio(fr.samples.data(), fr.samples.size());
  }

  // The test aid makes the views active without a listening recogniser.
  const bool active = state == CaptionState::Listening || (links.testAid && enabled);
  const bool landscapeOn = enabled && flag(cap, "landscape", false) && active;
  // Portrait captions are on unless switched off, but give way whenever the landscape setting is
  // on.
  const bool portraitOn = enabled && flag(cap, "portrait", true) && !flag(cap, "landscape", false) && active &&
                          links.portraitWanted;
  // The section's text serves as the change key, so an edit to any caption setting posts the
  // configuration again. An empty key stands for a view that is off, for which a null cfg is
  // posted.
  const std::string dump = cap.dump();
  const std::string portraitKey = portraitOn ? dump + "|" + std::to_string(links.portraitWidth) : std::string();
  if (links.post && (portraitKey != fr.portraitKey || fr.resend)) {
    fr.portraitKey = portraitKey;
    links.post({{"type", "caption-portrait"}, {"cfg", portraitOn ? cap : json(nullptr)},
                {"width", links.portraitWidth}, {"height", links.portraitHeight}});
  }
  const std::string landscapeKey = landscapeOn ? dump : std::string();
  if (links.post && (landscapeKey != fr.landscapeKey || fr.resend)) {
    fr.landscapeKey = landscapeKey;
    links.post({{"type", "caption-cfg"}, {"cfg", landscapeOn ? cap : json(nullptr)}});
    // Cleared in this second block, after the portrait block above has seen it; clearing it there
    // would keep the landscape view from being sent again.
    fr.resend = false;
  }
  if (links.testAid && enabled && (landscapeOn || portraitOn) && nowSeconds >= fr.nextTestFeed && links.post) {
    fr.nextTestFeed = nowSeconds + 2;
    links.post({{"type", "caption-feed"}, {"text", kTestLines[fr.testLine]}, {"final", true}});
    fr.testLine = (fr.testLine + 1) % 3;
  }

  const double nowMs = nowSeconds * 1000.0;
  // Results reach the log before the recording changes are handled below, so words arriving in the
  // frame in which the recording ends still get into the file.
  for (const CaptionResult& r : lc.takeResults()) {
    // Empty texts are passed on as well, since an empty final result must close the open
    // utterance.
    addCaptionSegment(log, r.text, r.final, nowMs);
    if (!r.text.empty()) {
      fr.lastText = r.text;
      fr.lastTextAt = nowSeconds;
    }
    if ((landscapeOn || portraitOn) && links.post)
      links.post({{"type", "caption-feed"}, {"text", r.text}, {"final", r.final}});
  }

  // Caption files follow the Program recording.
  if (links.recording && !fr.wasRecording && enabled && flag(cap, "srt", true)) {
    // Starts only in the frame in which the recording begins; captions switched on later in a
    // recording do not start a file for it. The paths are copied because the stop branch writes to
    // these and not to those of its own frame.
    log.start(nowMs);
    fr.paths.clear();
    if (!links.programPath.empty()) fr.paths.push_back(links.programPath);
    if (!links.portraitPath.empty()) fr.paths.push_back(links.portraitPath);
  }
  if (log.isRecording()) {
    if (links.paused && !fr.wasPaused) log.pause(nowMs);
    else if (!links.paused && fr.wasPaused) log.resume(nowMs);
  }
  // Asks whether the log is recording, not whether captions are enabled, so cues collected before
  // captions were switched off are still written.
  if (!links.recording && fr.wasRecording && log.isRecording()) {
    writeCaptionFiles(fr, log.stop(nowMs), flag(cap, "filter", true), links, app);
    fr.paths.clear();
  }
  // Updated after all the comparisons above, which need the values of the previous frame.
  fr.wasRecording = links.recording;
  fr.wasPaused = links.paused;

  const int st = static_cast<int>(state);
  // Notices are raised on a change of state, so a lasting error is reported once and not in every
  // frame.
  if (st != fr.previousState) {
    if (state == CaptionState::Error) {
      const std::string why = lc.statusText();
      logWarn("captions: " + why);
      postNotice(app.notices, "captions-error", 3, "Live captions stopped: " + why, "", 8);
    } else if (state == CaptionState::ModelNeeded && enabled) {
      postNotice(app.notices, "captions-model", 2,
                 "Live captions need the speech model (" + std::to_string(speech::megabytes(lc.catalogue().vosk.size)) +
                     " MB): download it in Portrait & captions.",
                 "", 8, "Download");
    }
    fr.previousState = st;
  }
}

}  // namespace tavonel
