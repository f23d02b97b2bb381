#pragma once
// Isolated recordings: while Program is recorded, every input whose settings ask for it is recorded
// to a file of its own by an extra engine output fed from the input's source. The encoded stream comes
// back through the engine's recording pipe (RecordingPipeReader); the input's sound, tapped before its
// fader, is summed here and written into a sound pipe the engine's encoder reads. A finished file is
// remuxed on a thread of its own; one sync sheet per session tells where each file starts.
//
//   IsoSoundPipe           a named pipe of raw float stereo at 48 kHz, written by its own thread
//   IsoRecorder::start     one session for the given inputs; the notice text, or empty
//   onEngineEvent          the outputs' "log", "sink", "started", "ended" and "error" events
//   stop / stopAll         stop one input's recording, or all
//   soundKeys / feedSound  which mixer keys to tap, and the tapped sound of one frame
//   writeSyncSheet         the session's sync sheet, once every file started (or after 10 s)
//   onEngineGone / shutdown
// Main thread only, apart from the pipe writers, the readers' copy threads and the finishing threads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/services/recording/iso_files.h"
#include "app/services/recording/pipe_reader.h"

namespace tavonel {
struct AppState;
struct Notice;
}

namespace tavonel::recording {

class IsoSoundPipe {
 public:
  ~IsoSoundPipe() { close(); }
  bool make(const std::string& id, std::string* error = nullptr);
  void push(const float* samples, size_t frames);
  void close();
  const std::string& name() const { return name_; }
  bool connected() const { return connected_.load(); }
  size_t queued();  // floats waiting

  static constexpr size_t kMaxQueued = 192000;  // two seconds of stereo at 48 kHz

 private:
  void writeLoop();
  std::string name_;
  std::thread writer_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<float> queue_;
  std::atomic<bool> connected_{false}, stopRequested_{false};
};

struct IsoRequest {
  std::string key, name, source;
  int32_t inputNumber = 0;
  bool audio = false;
  std::vector<std::string> audioKeys;
  nlohmann::json settings;
};

struct IsoSessionSpec {
  std::string ffmpegPath, profileFolder, adapterName;
  nlohmann::json settings;
  int32_t fpsNum = 30, fpsDen = 1;
  double programStart = -1;
};

class IsoRecorder {
 public:
  using Send = std::function<void(const nlohmann::json&)>;
  using Notify = std::function<void(bool ok, const std::string& title, const std::string& body)>;
  ~IsoRecorder();

  Notify notify;
  std::string start(const std::vector<IsoRequest>& requests, const IsoSessionSpec& spec, double now, const Send& send);
  void onEngineEvent(const nlohmann::json& event, double now);
  void stop(const std::string& key, const Send& send);
  void stopAll(const Send& send);
  std::vector<std::string> recordingKeys() const;
  bool isRecording() const { return !recordings_.empty(); }
  // The engine went away: every recording ends. With goesOn (the Program recording waits for the next
  // engine) each file with pictures is kept as saved and one notice says that new files follow; else each
  // counts as failed, with its notice.
  void onEngineGone(bool goesOn = false);
  void shutdown(const Send& send, const std::function<void()>& pump, double seconds);
  std::vector<std::string> soundKeys() const;
  void feedSound(const std::map<std::string, std::vector<float>>& tapped);
  void writeSyncSheet(double now);
  // Waits for the files being finished (tests and shutdown).
  void waitForFinishing();

 private:
  struct Recording {
    std::string key, name, source;
    int32_t inputNumber = 0;
    bool audio = false;
    std::vector<std::string> audioKeys;
    nlohmann::json settings;
    std::string sinkId, path;
    std::unique_ptr<RecordingPipeReader> reader;
    std::unique_ptr<IsoSoundPipe> soundPipe;
    bool started = false, stopping = false;
    std::string error;
    std::vector<std::string> logTail;
  };
  void finish(const std::string& sinkId, int code, bool tell = true);
  void saveFile(const std::string& path, const std::string& name);

  std::map<std::string, std::unique_ptr<Recording>> recordings_;
  std::string ffmpegPath_, sessionStamp_, sessionStartedAt_, programStartedAt_;
  double sessionStart_ = -1, programStart_ = -1, fps_ = 30;
  bool syncDone_ = true;
  std::vector<IsoSyncEntry> syncEntries_;
  std::mutex finishLock_;
  std::vector<std::thread> finishThreads_;
};

// The frame loop's side: a session per Program recording, stops for inputs that went away.
struct IsoFrame {
  AppState& app;
  const nlohmann::json& settings;
  std::string ffmpeg, adapter;
  int32_t fpsNum = 30, fpsDen = 1;
  double now = 0;
  bool programActive = false;     // a Program recording exists (running, starting or paused)
  bool programConfirmed = false;  // ... and the engine reported it started
  double programStart = -1;       // interface clock of its current part, or -1
  std::function<bool(const std::string& sourceId)> sourceOpen;
  IsoRecorder::Send send;
};
struct IsoFrameState {
  bool sessionForThisRecording = false;
  // The inputs an engine restart took the recordings of, while the Program recording goes on: the new
  // session waits (until resumeBy, interface seconds) for their sources to be open again on the new engine.
  std::vector<std::string> resumeKeys;
  double resumeBy = -1;
  std::vector<std::string> tapKeys;  // what the mixer was last told to tap
};
void runIsoStep(IsoRecorder& iso, IsoFrameState& state, const IsoFrame& f);
// The engine went away. When the Program recording goes on (programGoesOn) the session's files are kept
// and the next part of the Program recording starts a new session for the same inputs.
void isoEngineGone(IsoRecorder& iso, IsoFrameState& state, bool programGoesOn);
// One frame of sound: the tap keys handed to the mixer when they change, the tapped sound fed, the
// sync sheet written when due.
void feedIsoSound(IsoRecorder& iso, IsoFrameState& state, double now,
                  const std::function<void(std::vector<std::string>)>& setTapKeys,
                  const std::function<void(std::map<std::string, std::vector<float>>&)>& takeTaps);
// What the recorder has to tell, as notices of their own: two inputs failing at once make two notices,
// neither replacing the other (nor the session's summary); a success stays 6 s, a failure 10 s.
IsoRecorder::Notify isoNoticePoster(std::vector<Notice>& notices);

}  // namespace tavonel::recording
