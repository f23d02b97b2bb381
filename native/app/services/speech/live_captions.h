#pragma once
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
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services/speech/speech_models.h"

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
