#pragma once
// ProgramRecorder: records one picture of the engine (Program, the clean feed or the portrait output)
// into one file. The engine encodes and writes into a pipe it announces; the recorder's pipe reader
// copies it into the part file. A pause ends the engine's encoder; a resume starts the next part
// ("-part2", "-part3", ...). When the recording ends its parts become one file on a join thread. While a
// part is written, "recording-<id>.json" in the data folder names the parts and the final file, so a
// recording cut off by a crash is repaired at the next start (repairRecording).
//
// Main thread only, apart from the pipe reader's copy thread and the join threads, which reach the
// recorder only through queueResult.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/services/recording/joining.h"
#include "app/services/recording/pipe_reader.h"
#include "app/services/recording/recording.h"

namespace tavonel::recording {

// What a start or resume needs; built fresh for each part so it uses the settings of that moment.
struct RecordingSpec {
  std::string ffmpeg;
  std::string profileFolder;  // the user's home folder: the default recordings folder is inside it
  std::string adapterName;
  nlohmann::json settings;
  int32_t fpsNum = 30, fpsDen = 1;
  std::string source = "@program";  // "@program", "@clean" or "@portrait"
  std::string fileSuffix;           // "", "-clean" or "-portrait"
  std::string dataFolder;           // where the manifest goes
  int32_t width = 0, height = 0;    // 0: the engine's own size
  bool d3d11Encode = false;         // ask the engine to encode straight from its compositor
};

struct ActiveRecording {
  std::string finalPath;
  std::string source;  // the picture the recording started with: "@program", "@clean" or "@portrait"
  std::vector<std::string> parts;
  double recordedSeconds = 0;
  double partStart = -1;
  bool running = false, started = false, stopRequested = false, pauseRequested = false, paused = false;
  std::string error;
  std::deque<std::string> engineLog;
  bool toldBehind = false;  // the operator heard once that the engine's encoder fell behind
  // The engine that fed the last part went away: no part runs, and the next one starts as soon as an
  // engine is back. The show between is all the recording misses.
  bool awaitingEngine = false;
  double engineLostAt = -1;  // the clock when it went; -1 once the next part has started
};

using SendCommand = std::function<void(const nlohmann::json&)>;

class ProgramRecorder final : public RecorderStatus {
 public:
  explicit ProgramRecorder(std::string id) : id_(std::move(id)) {}
  ~ProgramRecorder();
  ProgramRecorder(const ProgramRecorder&) = delete;
  ProgramRecorder& operator=(const ProgramRecorder&) = delete;

  const std::string& id() const { return id_; }

  std::string start(const RecordingSpec& spec, const SendCommand& send);
  void pause(const SendCommand& send);
  std::string resume(const RecordingSpec& spec, const SendCommand& send);
  void stop(const SendCommand& send);
  void onEngineEvent(const nlohmann::json& event);
  // The engine went away. A part that ran ends and keeps what it wrote, and the recording waits for the
  // next engine (resumeAfterEngine); one that was being stopped is finished, one being paused rests paused.
  void engineStopped();
  // The next part of a recording that waits for the engine, on the engine that is back; the reason when
  // it cannot start, and then the recording is finished with the parts it has.
  std::string resumeAfterEngine(const RecordingSpec& spec, const SendCommand& send);
  // No engine is coming back: a recording that waits for one is finished with the parts it has.
  void engineGaveUp();
  void setClock(double seconds) { clock_ = seconds; }
  void queueResult(bool ok, std::string title, std::string body, std::string path);
  std::vector<RecorderResult> takeResults();
  // At exit: stops a running part and waits up to `seconds` for the engine to end it, pumping events.
  void shutdown(const SendCommand& send, const std::function<void()>& pump, double seconds);
  // Picks up a recording that a crash cut off (its manifest is still in `dataFolder`).
  void repair(const std::string& dataFolder, const std::string& ffmpeg);
  // Waits for every join thread (also done by the destructor).
  void waitForJoins();

  bool isActive() const override { return active_.has_value(); }
  bool isStarting() const override { return active_ && active_->running && !active_->started; }
  bool isRecording() const override { return active_ && active_->running && active_->started; }
  bool isPaused() const override { return active_ && active_->paused; }
  bool isAwaitingEngine() const { return active_ && active_->awaitingEngine; }
  bool isResumingAfterEngine() const override { return active_ && active_->engineLostAt >= 0; }
  std::string currentFile() const override { return active_ ? active_->finalPath : std::string(); }
  std::string currentSource() const override { return active_ ? active_->source : std::string(); }
  double partStartTime() const { return active_ && active_->started ? active_->partStart : -1; }
  double elapsed(double now) const;
  // Counts every part started since the program began; a new recording gives a new key.
  uint64_t sessionKey() const { return session_; }
  std::vector<std::string> parts() const { return active_ ? active_->parts : std::vector<std::string>{}; }
  std::string manifestPath() const;

 private:
  std::string startPart(const std::string& path, const RecordingSpec& spec, const SendCommand& send);
  void endPart(int code, bool engineGone = false);
  void finishRecording();
  void joinInBackground(std::vector<std::string> parts, std::string finalPath, std::string title, bool cutOff);
  void writeManifest() const;

  std::string id_;
  std::optional<ActiveRecording> active_;
  RecordingPipeReader reader_;
  std::string ffmpeg_;
  std::string manifestFolder_;
  double clock_ = 0;
  uint64_t session_ = 0;
  std::mutex mu_;
  std::vector<RecorderResult> results_;
  std::vector<std::thread> joins_;
};

}  // namespace tavonel::recording
