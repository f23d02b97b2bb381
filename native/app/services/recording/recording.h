#pragma once
// Recording as the rest of the program reaches it: encode settings and file names, the H.264 encoders
// this ffmpeg opens, the portrait recording's settings, the inputs named by number or mixer channel,
// instant replay's clip records, what Record and the screenshot button ask, and the recordings' runtime
// with what its recorders tell. The recorders, their pipe readers, the joining of parts, the replay
// buffers and saves and the isolated recordings stay behind it.
//
// The one header of this service that other folders include; the others are its inside.
//
//   buildEncodeArgs        codec arguments, container arguments (ending "pipe:1"), encoder, pixel format
//   recordingContainerTag  "MP4", "MOV", "TS" or "MKV" for the status bar
//   recordingFilePath      a new recording's path: folder, "Tavonel-<local stamp><suffix>", extension,
//                          " (n)" before the extension while the name is taken
//   recordingFolderProblem why a "record.folder" text cannot be used (empty when it can)
//   listedEncoders (text)   the encoder names in the output of `ffmpeg -encoders`
//   startEncoderProbe       finds the usable encoders once, on a thread of its own; later calls do nothing
//   usableEncoders ()       what the probe found; {"libx264"} until it has ended
//   encoderLabel (id)       the name a person reads ("NVIDIA NVENC", "x264 (processor)")
//   portraitConfigFromSettings  enabled, record, bit rate (1000..20000) and size
//   withPortraitVideo       the settings with the portrait size and bit rate in "video"
//   userProfileFolder       $HOME (the default recordings folder is inside it)
//   findInputIndex / inputForMixerChannel  inputs named by number, by mixer channel or by id
//
// Recording in the frame, after the present, on the one RecordingRuntime the recording feature keeps
// and offers through the host (find<recording::RecordingRuntime>()):
//   openRecordings       (at install) recordings a crash cut off are repaired
//   feedIsoRecordings    (sound) the isolated recordings' sound from the mixer's taps
//   runRecordingControl  (phase 21) the record and pause toggles asked (with the
//                        "Record with the graphics?" prompt when asked for) become starts, stops, pauses
//                        and resumes of the Program and portrait recorders; TAVONEL_RECORD_TEST raises the
//                        toggle at the times it lists ("5,20": start at 5 s, stop at 20 s), counted from
//                        `recordTestFrom` (the program sets it when the show is up); a
//                        recording that an engine restart interrupted goes on in a new part on the engine
//                        that is back (and ends with what it holds when none is coming)
//   serveRecordingEvents (phase 24) the engine's output events to the replay buffers, the recorders and
//                        the isolated recordings; their results as notices and the application state's
//                        recording flags; then the screenshots asked
//   recordingsEngineStopped / closeRecordings  the engine went away; the program ends
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

namespace tavonel {
struct AppState;
struct Input;
struct InputBuilders;
struct Notice;
struct Settings;
class EngineClient;
class FileWorker;
class RequestQueue;
}  // namespace tavonel

namespace tavonel::recording {

class ProgramRecorder;
class IsoRecorder;
struct IsoFrameState;
struct ReplayRuntime;
struct ShotSave;

struct EncodeArgs {
  std::vector<std::string> encode;  // codec arguments
  std::vector<std::string> output;  // container arguments, last "pipe:1"
  std::string encoder;
  std::string pixelFormat = "nv12";
  // The settings' encoder when this machine cannot use it and libx264 encodes instead; else empty.
  std::string unavailable;
};

// A requested encoder is used when it is usable here (`usable`: the encoder probe's list); every other
// request, an encoder this build lacks or that does not open, and an adapter of no known maker get the
// software encoder. Without `usable` the probe's list of this run is asked.
inline constexpr const char* kSoftwareEncoder = "libx264";

EncodeArgs buildEncodeArgs(const nlohmann::json& settings, int32_t fpsNum, int32_t fpsDen, const std::string& adapterName);
// The x264 preset of "video"."x264Preset": one of the settings page's presets, else "veryfast".
std::string x264Preset(const nlohmann::json& settings);
std::string recordingContainerTag(const nlohmann::json& settings);

using ExistsTest = std::function<bool(const std::string&)>;
std::string recordingFilePath(const nlohmann::json& settings, const std::string& profileFolder, std::time_t time,
                              const ExistsTest& exists, const std::string& suffix);

// A recordings folder must be a full path without "." or ".." steps, so nothing written into the
// settings can steer a recording outside the folder it names.
std::string recordingFolderProblem(const std::string& folder);

std::vector<std::string> listedEncoders(const std::string& encodersText);
void startEncoderProbe(const std::string& ffmpeg);
bool encoderProbeDone();
std::vector<std::string> usableEncoders();
std::string encoderLabel(const std::string& encoder);

struct PortraitConfig {
  bool enabled = false;
  bool record = false;
  int32_t bitrate = 6000;
  std::string size = "1080";
};
PortraitConfig portraitConfigFromSettings(const nlohmann::json& settings);
// 720 x 1280 for "720", 1080 x 1920 for anything else.
std::pair<int32_t, int32_t> portraitSize(const std::string& size);
nlohmann::json withPortraitVideo(const nlohmann::json& settings, const PortraitConfig& config);
std::string userProfileFolder();

int32_t findInputIndex(const std::vector<Input>& inputs, const std::string& text);
const Input* inputForMixerChannel(const AppState& app, const std::string& text);

std::string replayClipLabel(const nlohmann::json& clip);
std::string replayClipPath(const nlohmann::json& clip);
// The cued clip of a replay input's settings, pointing into them; null when there is none.
const nlohmann::json* currentReplayClip(const nlohmann::json& replaySettings);
double replaySpeed(const nlohmann::json& value);  // 0.25, 0.5, 0.75 or 1

// One per-input request: a "replayCue" or "replayAngle" is served and true comes back; other kinds are
// left to the per-input request step (false).
bool serveReplayRequest(AppState& app, int32_t index, const std::string& kind, double value, double now);
// The input reader's replay helpers: a replay input plays its cued clip's file at the clip's speed.
void setReplayBuilders(InputBuilders& builders);

// What the rest of the program reads of one recorder.
class RecorderStatus {
 public:
  virtual ~RecorderStatus() = default;
  virtual bool isActive() const = 0;
  virtual bool isStarting() const = 0;
  virtual bool isRecording() const = 0;
  virtual bool isPaused() const = 0;
  // From the engine's going until the next part's first picture: the recording is on, and the time is
  // not in its file (as a pause's is not).
  virtual bool isResumingAfterEngine() const = 0;
  virtual std::string currentFile() const = 0;
  // The picture the recording shows ("@clean": Program without its graphics and captions); empty when idle.
  virtual std::string currentSource() const = 0;
};

// What the recording steps work on in one frame.
struct RecordingStep {
  AppState& app;
  Settings& settings;
  EngineClient& engine;
  const std::string& ffmpeg;
  int32_t fpsNum = 30, fpsDen = 1;
  double now = 0;  // the interface clock
  // The engine's supervision: the start handshake went to the engine that runs now; a restart is on its way.
  bool engineHandshakeDone = true;
  bool engineRestartPending = false;
};

struct RecordingRuntime {
  RecordingRuntime();
  ~RecordingRuntime();
  RecordingRuntime(const RecordingRuntime&) = delete;
  RecordingRuntime& operator=(const RecordingRuntime&) = delete;

  const RecorderStatus& programStatus() const;
  const RecorderStatus& portraitStatus() const;

  std::unique_ptr<ProgramRecorder> program;   // "record"
  std::unique_ptr<ProgramRecorder> portrait;  // "precord"
  std::string dataFolder;
  bool testAidsRead = false;
  std::vector<double> recordTestTimes;  // seconds from recordTestFrom; -1 once used
  double recordTestFrom = 0;            // interface seconds; negative: not yet
  bool recordClean = false;
  // What was asked of the recordings since their steps last ran (the recording feature hands its
  // requests over): a record toggle (askGraphics: "Record with the graphics?" first), a pause, a screenshot.
  bool toggleAsked = false;
  bool askGraphics = false;
  bool pauseAsked = false;
  bool screenshotAsked = false;
  std::string lastRecordingPath;  // the "Show in folder" of "rec-saved"
  // Screenshots: the raw file asked of the engine (empty: none pending) and when.
  std::string pendingShot;
  double shotAskedAt = 0;
  std::vector<std::shared_ptr<ShotSave>> savingShots;
  std::shared_ptr<FileWorker> files;
  // Instant replay: the rolling buffers live in the data folder's "replay".
  std::unique_ptr<ReplayRuntime> replays;
  // Isolated recordings of single inputs, alongside each Program recording.
  std::unique_ptr<IsoRecorder> iso;
  std::unique_ptr<IsoFrameState> isoState;
};

// Recordings that a crash cut off are repaired; the isolated recordings tell through `notices`.
void openRecordings(RecordingRuntime& r, const std::string& dataFolder, const std::string& ffmpeg,
                    std::vector<Notice>& notices);
void feedIsoRecordings(RecordingRuntime& r, double now, const std::function<void(std::vector<std::string>)>& setTapKeys,
                       const std::function<void(std::map<std::string, std::vector<float>>&)>& takeTaps);
void runRecordingControl(RecordingRuntime& r, const RecordingStep& f);
// The recordings' share of the engine's output events, after Go Live took its streams'.
void serveRecordingEvents(RecordingRuntime& r, const RecordingStep& f, const std::vector<nlohmann::json>& outputEvents);
// The engine stopped: the recorders end their running parts, keep them and wait for the next engine; the
// replay buffers go with it; a Program recording that goes on takes its isolated recordings with it.
void recordingsEngineStopped(RecordingRuntime& r, AppState& app);
// At exit: running recordings, the isolated ones too, are stopped, waiting for the engine to end them, and
// finished; `now` is the interface clock.
void closeRecordings(RecordingRuntime& r, EngineClient& engine, double now);
// "rec-saved" asks for the last saved recording's folder (RevealFile), which the frame opens or says why not.
bool takeRecordingNoticeAction(RecordingRuntime& r, const std::string& action, RequestQueue& requests);

}  // namespace tavonel::recording

// What Record and the screenshot button ask of the recordings (posted to AppState::requests).
namespace tavonel {

// Start or stop recording; askGraphics: first ask "Record with the graphics?" (when none runs).
struct RecordToggle {
  bool askGraphics = false;
};
// Pause a running recording, or resume a paused one.
struct RecordPause {};
// Program as a picture in the Pictures folder.
struct ProgramScreenshot {};

}  // namespace tavonel
