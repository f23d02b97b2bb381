#pragma once
// Live captions as the rest of the program reaches them: the captions engine, the model catalogue and
// the frame's captions step, and what the Program buttons, the captions page and the action table ask
// of the captions feature.
//
// The service's other headers are its inside: they include this one, and no other folder does.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// The speech models the program fetches: the catalogue, where the files live and the unpacking of the
// recogniser's model archive.
//
//   defaultSpeechCatalogue ()        the built-in catalogue; the download host is TAVONEL_BASE_SPEECH
//                                    when set, and TAVONEL_SPEECH_CATALOGUE may name a JSON file whose
//                                    "vosk", "vad" and model-name members replace "location", "size"
//                                    and "sha256" of those entries (test aid: a local server's files)
//   whisperModels () / whisperModelByName (name)
//   findWhisperModelFile (modelFolder, legacyFolder, entry)   the first file of exactly its size (a
//                                    file that is not there has no size)
//   archiveUsable (path, entry)      a file of exactly the entry's size and SHA-256 (which it must
//                                    have): checked before every unpack
//   untarModel (archive, destination, error, timeoutMs)
//        /usr/bin/tar by its argument vector into a fresh folder inside `destination`; on success what
//        it unpacked is renamed into place (a folder of the same name replaced), on failure removed, so
//        no half model is ever left under its final name. tar still running at the time limit is killed.
namespace tavonel::speech {

struct SpeechModelEntry {
  std::string name;
  std::string file;
  std::string location;
  uint64_t size = 0;
  std::string sha256;
  bool multilingual = false;
};

struct SpeechCatalogue {
  SpeechModelEntry vosk;  // the recogniser's model archive
  SpeechModelEntry vad;   // the voice-activity file every Whisper start needs
  std::vector<SpeechModelEntry> whisper;
};

// The spoken language when the settings name none: the settings pages and the captions read the same one.
inline constexpr const char* kDefaultSpokenLanguage = "auto";

inline constexpr const char* kVoskModelFolder = "vosk-model-small-en-us-0.15";

const SpeechCatalogue& defaultSpeechCatalogue();
const std::vector<SpeechModelEntry>& whisperModels();
std::optional<SpeechModelEntry> whisperModelByName(const SpeechCatalogue& catalogue, const std::string& name);
std::string findWhisperModelFile(const std::string& modelFolder, const std::string& legacyFolder,
                                 const SpeechModelEntry& entry);
bool archiveUsable(const std::string& path, const SpeechModelEntry& entry);
// The largest model file a catalogue may name.
inline constexpr uint64_t kLargestModelBytes = 16ull << 30;

// A catalogue file's changes (the test aid's JSON text): "location", "size" and "sha256" of the entries
// it names; false, changing nothing, when the text is no JSON object. A size outside 1 byte to
// kLargestModelBytes, or a checksum that is not 64 hexadecimal digits, is not taken: the entry keeps
// its own, and `refused` (when given) gets a sentence naming it.
bool overrideCatalogue(SpeechCatalogue& catalogue, const std::string& jsonText, std::vector<std::string>* refused = nullptr);
bool untarModel(const std::string& archive, const std::string& destination, std::string* error,
                int timeoutMs = 120000);

// The size of a model as the interface writes it: whole megabytes, at least 1.
uint64_t megabytes(uint64_t bytes);

}  // namespace tavonel::speech

// Caption files beside recordings: the one collector of the main program times every recognised word
// as it is first heard, turns each finished utterance into a cue on the recording's time line (paused
// time taken out) and hands the cues over when the recording stops; `buildSrt` orders, trims, masks
// and formats them. Main thread only; times are milliseconds on the interface clock.
//
//   addCaptionSegment (log, text, final, now)    every caption update, recording or not
//   CaptionLog::start / pause / resume / stop    follow the Program recording
//   buildSrt (cues, filter)                      SRT text with "\n" line ends
//   writeCaptionFile (path, srt)                 the text with CR LF line ends, replaced whole (tmp + rename)
namespace tavonel {

struct CaptionWord {
  std::string text;
  double timeMs = 0;
};

struct CaptionCue {
  double startMs = 0, endMs = 0;
  std::string text;
};

class CaptionLog {
 public:
  double minWordGapMs = 90;
  bool open = false;
  std::vector<CaptionWord> words;
  bool recording = false;
  std::vector<CaptionCue> cues;
  double originMs = 0;
  double pausedAtMs = -1;

  void start(double nowMs);
  void pause(double nowMs);
  void resume(double nowMs);
  std::vector<CaptionCue> stop(double nowMs);
  bool isRecording() const { return recording; }
};

void addCaptionSegment(CaptionLog& log, const std::string& text, bool final, double nowMs);
std::string buildSrt(std::vector<CaptionCue> cues, bool filter);
std::string formatSrtTime(double ms);
std::vector<std::string> splitCaptionWords(const std::string& text);
std::string joinWords(const std::vector<std::string>& words);

// The caption file for a recording: its name with the extension replaced by ".srt".
std::string captionFilePath(const std::string& recordingPath);
// Writes `srt` ("\n" line ends) as CR LF text; false with `error` (the system's text) when it failed.
bool writeCaptionFile(const std::string& path, const std::string& srt, std::string* error);

}  // namespace tavonel

// tavonel::LiveCaptions: sound in, recognised text out. The main program keeps one for the live
// captions ("captions"); the frame drives it from the main thread once a frame, and its engine thread
// and download thread meet the frame only through `Shared`.
//
//   applySettings (settings)        engine, model, language; a change restarts a running engine
//   setEnabled (on)                 starts the engine thread, or stops and joins it
//   resumeAfterDownload ()          starts the engine after a successful download (every frame)
//   feedAudio (samples, n)          48 kHz stereo float, interleaved: filtered, 3:1, 250 ms chunks
//   takeResults ()                  what the engine recognised since the last call, in order
//   downloadModel () / downloadWhisper (name)   a download on the download thread
//   currentState, statusText, heardWords, downloadProgress, inputLevel, downloadingWhisperModel
//
// A download's "running" is its own flag, not a value of the state the engine thread writes: while it is
// set the state reads Downloading whatever the engine says, a second download is refused, and the frame
// never joins a download thread that is still running (it is joined only once it has said it is done).
namespace tavonel {

enum class CaptionState : int32_t { Off = 0, ModelNeeded = 1, Downloading = 2, Starting = 3, Listening = 4, Error = 5 };

struct CaptionResult {
  std::string text;
  bool final = false;
};

struct SpeechSettings {
  std::string engine = "vosk";
  std::string model = "base.en";
  std::string language = speech::kDefaultSpokenLanguage;
  bool operator==(const SpeechSettings&) const = default;
};

// One biquad section in transposed direct form II.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;
  double run(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};
Biquad captionHighPass();  // 90 Hz at 48 kHz
Biquad captionLowPass();   // 7 kHz at 48 kHz

// 48 kHz stereo float to 16 kHz mono 16-bit in chunks of 4000 samples (250 ms): the two sides averaged,
// a 90 Hz high-pass and three 7 kHz low-pass sections (the anti-alias filter), every third sample kept.
// `level` is the RMS of the filtered sound over the last finished chunk.
struct CaptionIntake {
  CaptionIntake();
  void push(const float* samples, size_t count, std::vector<std::vector<int16_t>>& finished);
  Biquad highPass;
  Biquad lowPass[3];
  int phase = 0;
  std::vector<int16_t> pending;
  double sumSquares = 0;
  uint64_t sampleCount = 0;
  float level = 0;
};

class LiveCaptions {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    CaptionState state = CaptionState::Off;
    std::string status;
    std::string lastWords;
    uint64_t downloaded = 0, total = 0;
    std::deque<std::vector<int16_t>> chunks;
    std::vector<CaptionResult> results;
    std::atomic<bool> stop{false};
    std::atomic<bool> modelReady{false};
    std::atomic<bool> downloadRunning{false};
    std::vector<std::string> wordList;
    uint32_t wordListGeneration = 0;
    std::string downloadingModel;
    void setStatus(CaptionState s, std::string text);
    CaptionState shownState() const;  // under the mutex
  };

  LiveCaptions(std::string voskFolder, std::string modelFolder, std::string legacyFolder, std::string name,
               speech::SpeechCatalogue catalogue = speech::defaultSpeechCatalogue());
  ~LiveCaptions();
  LiveCaptions(const LiveCaptions&) = delete;
  LiveCaptions& operator=(const LiveCaptions&) = delete;

  void setWhisperFolder(std::string path) { whisperFolder_ = std::move(path); }
  void applySettings(const SpeechSettings& s);
  void setEnabled(bool on);
  void resumeAfterDownload();
  void setWordList(const std::vector<std::string>& words);
  void feedAudio(const float* samples, size_t count);
  std::vector<CaptionResult> takeResults();
  CaptionState currentState() const;
  std::string statusText() const;
  std::string heardWords() const;
  void downloadProgress(uint64_t* downloaded, uint64_t* total) const;
  float inputLevel() const { return level_.load(); }
  // Sound chunks waiting for the recogniser (it keeps a few; more are dropped, as live sound must be).
  size_t queuedChunks() const;
  std::string downloadingWhisperModel() const;
  void downloadModel();
  void downloadWhisper(const std::string& name);
  bool isWhisperModelReady(const std::string& name) const;

  bool enabled() const { return enabled_; }
  const SpeechSettings& settings() const { return settings_; }
  const speech::SpeechCatalogue& catalogue() const { return catalogue_; }
  const std::string& modelFolder() const { return modelFolder_; }
  // How many engine threads were started (tests).
  int engineStarts() const { return engineStarts_; }
  uint32_t wordListGeneration() const;

 private:
  void startEngine();
  void stopEngine();
  void joinFinishedDownload();

  std::string voskFolder_, modelFolder_, legacyFolder_, whisperFolder_;
  SpeechSettings settings_;
  std::string name_;
  speech::SpeechCatalogue catalogue_;
  std::shared_ptr<Shared> shared_;
  std::thread engineThread_;
  std::thread downloadThread_;
  bool enabled_ = false;
  std::atomic<float> level_{0};
  int engineStarts_ = 0;

  CaptionIntake intake_;  // main thread only
};

// The engine thread's body: the recogniser path until `stop` is set, or until the engine cannot run.
void runSpeechEngine(std::shared_ptr<LiveCaptions::Shared> shared, std::string voskFolder, std::string whisperFolder,
                     std::string modelFolder, std::string legacyFolder, std::string name, SpeechSettings settings,
                     speech::SpeechCatalogue catalogue);

}  // namespace tavonel

// The live captions' share of the frame, while the renderer is ready: configures and switches the
// recogniser from the settings, serves the pages' model requests, feeds it the chosen sound, copies its
// status for the pages, tells the renderer's Program page what to draw ("caption-cfg", "caption-feed",
// "caption-portrait"), and writes a caption file beside each recording.
//
//   toggleCaptions (app, settings, changed)     the CC button and the "captions" shortcut
//   runCaptionsStep (captions, log, frame, links, app, settings, nowSeconds)
//   captionSoundSource (settings, app)          the tap target for the captions' "source"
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

namespace tavonel {

// Landscape captions on or off.
struct CaptionsToggle {};
// The speech model that live captions need, downloaded.
struct SpeechModelDownload {};

}  // namespace tavonel
