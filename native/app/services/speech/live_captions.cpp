/*
 * Turns 48 kHz stereo sound into caption text on a background engine thread, using either Vosk or
 * a Whisper server that it starts. feedAudio filters and thins the sound into 250 ms chunks and
 * queues them in Shared; the engine thread takes them out and appends results there until
 * takeResults collects them. Model downloads run on a second thread that touches Shared and its
 * own copies, so it can outlive the LiveCaptions object. The thread handles, enabled_ and
 * settings_ have no lock, so the controlling methods belong on one thread. That thread also has to
 * call resumeAfterDownload, which starts the engine once a model has arrived.
 */
#include "app/services/speech/speech.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <sstream>
#include <utility>

#include "app/net/verified_download.h"
#include "app/services/speech/caption_filters.h"
#include "app/services/speech/segmenter.h"
#include "app/services/speech/vosk_binding.h"
#include "app/services/speech/whisper_client.h"
#include "app/shell/log.h"

namespace tavonel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 4000;     // 250 ms at 16 kHz
constexpr size_t kMaxChunks = 8;    // 2 s: a slow recogniser never makes memory grow
constexpr double kRate = 48000.0;

// Second-order Butterworth section at f0 Hz: 1.414 is 2Q for Q = 0.707, and every coefficient is
// already divided by 1 + alpha. The high-pass numerator sums to zero, (1 + c) - (1 + c), so a
// constant offset in the sound is removed completely.
Biquad section(double f0, bool high) {
  const double w0 = 2 * M_PI * f0 / kRate;
  const double alpha = std::sin(w0) / 1.414;
  const double c = std::cos(w0);
  Biquad b;
  b.b0 = (high ? (1 + c) : (1 - c)) / 2 / (1 + alpha);
  b.b1 = (high ? -(1 + c) : (1 - c)) / (1 + alpha);
  b.b2 = b.b0;
  b.a1 = -2 * c / (1 + alpha);
  b.a2 = (1 - alpha) / (1 + alpha);
  return b;
}

// The error_code form does not throw; a path that cannot be examined counts as absent.
bool fileExists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The caller must hold sh.mutex. Keeps at most the last eight words: with ten words the loop
// starts at index 2. Text without words leaves the previous ones in place.
void keepLastWords(LiveCaptions::Shared& sh, const std::string& text) {
  const std::vector<std::string> w = wordsOf(text);
  if (w.empty()) return;
  std::string last;
  for (size_t i = w.size() > 8 ? w.size() - 8 : 0; i < w.size(); ++i) last += (last.empty() ? "" : " ") + w[i];
  sh.lastWords = last;
}

// Body of the engine thread for Vosk. Each early return leaves a status that says what is lacking,
// and the engine does not retry by itself: it takes a new start to look again.
void runVosk(LiveCaptions::Shared& sh, const std::string& voskFolder, const std::string& modelFolder,
             const std::string& legacyFolder, const std::string& name, const speech::SpeechCatalogue& catalogue) {
  if (!speech::hasVoskLibrary(voskFolder)) {
    sh.setStatus(CaptionState::Error, "the speech engine is not installed with this copy of Tavonel (scripts/run.sh "
                                      "builds it into the speech folder beside the program)");
    return;
  }
  const fs::path model = fs::path(modelFolder) / speech::kVoskModelFolder;
  // conf/model.conf marks an unpacked model. It is tested again after unpacking, so an archive
  // that unpacks without error but lacks the expected folder still ends in Error.
  if (!fileExists(model / "conf" / "model.conf")) {
    // Only an archive of exactly the catalogued size and digest is unpacked, wherever it was found: one
    // downloaded into the data folder, one of an older copy, or the one installed beside the recogniser.
    std::string archive;
    for (const std::string& folder : {modelFolder, legacyFolder, voskFolder}) {
      if (folder.empty()) continue;
      const std::string p = (fs::path(folder) / catalogue.vosk.file).string();
      if (speech::archiveUsable(p, catalogue.vosk)) {
        archive = p;
        break;
      }
    }
    if (archive.empty()) {
      sh.setStatus(CaptionState::ModelNeeded, "the speech model is not downloaded yet");
      return;
    }
    sh.setStatus(CaptionState::Starting, "");
    std::error_code ec;
    fs::create_directories(modelFolder, ec);
    std::string error;
    if (speech::untarModel(archive, modelFolder, &error) && fileExists(model / "conf" / "model.conf")) {
      logInfo(name + ": speech model unpacked from " + archive);
    } else {
      sh.setStatus(CaptionState::Error, error.empty() ? "the speech model could not be unpacked" : error);
      return;
    }
  }
  sh.setStatus(CaptionState::Starting, "");
  speech::VoskBinding b;
  std::string error;
  if (!speech::loadVosk(b, voskFolder, model.string(), &error)) {
    sh.setStatus(CaptionState::Error, error);
    speech::unloadVosk(b);
    return;
  }
  // Loading may take long enough for a stop to arrive meanwhile; leaving here avoids announcing
  // Listening for an engine that is about to end.
  if (sh.stop.load()) {
    speech::unloadVosk(b);
    return;
  }
  sh.setStatus(CaptionState::Listening, "");
  logInfo(name + ": listening (Vosk)");
  // The generation of the word list this recogniser has. A list set before the engine started has
  // a generation other than 0, so the first pass of the loop applies it.
  uint32_t applied = 0;
  std::string lastPartial;
  while (!sh.stop.load()) {
    std::vector<std::string> list;
    bool listChanged = false;
    {
      std::unique_lock lk(sh.mutex);
      // The timeout matters: stopEngine sets the flag without holding the mutex, so its notify can
      // fall between the test and the wait. The loop then notices the stop after at most 200 ms.
      sh.wake.wait_for(lk, std::chrono::milliseconds(200), [&] {
        return sh.stop.load() || !sh.chunks.empty() || sh.wordListGeneration != applied;
      });
      if (sh.stop.load()) break;
      if (sh.wordListGeneration != applied) {
        // Copied under the lock and applied after it is released, so feedAudio is not held up
        // while the recogniser takes the new list.
        list = sh.wordList;
        applied = sh.wordListGeneration;
        listChanged = true;
      }
    }
    if (listChanged) {
      const bool ok = speech::setVoskPhrases(b, list);
      // Forgetting the last partial lets the first one under the new list through even if its text
      // is the same.
      lastPartial.clear();
      if (!ok) logInfo(name + ": the word list could not be applied");
      else if (list.empty()) logInfo(name + ": recognising every word");
      else logInfo(name + ": recognising " + std::to_string(list.size()) + " words");
    }
    std::vector<int16_t> chunk;
    {
      std::lock_guard lk(sh.mutex);
      // Nothing to recognise: the wait ended by timeout or for a word list alone.
      if (sh.chunks.empty()) continue;
      chunk = std::move(sh.chunks.front());
      sh.chunks.pop_front();
    }
    std::string text;
    const bool final = speech::feedVosk(b, chunk.data(), static_cast<int>(chunk.size()), &text);
    if (final) {
      lastPartial.clear();
    } else {
      // Vosk repeats its partial text while nothing new is heard. The partials "good", "good",
      // "good morning" give two results, not three. A final text is reported even when it equals
      // the last partial.
      if (text == lastPartial) continue;
      lastPartial = text;
    }
    if (text.empty()) continue;
    std::lock_guard lk(sh.mutex);
    sh.results.push_back({text, final});
    keepLastWords(sh, text);
  }
  speech::unloadVosk(b);
}

// What the Whisper worker shares with the engine thread; its mutex guards the queue alone, so neither
// thread ever holds it together with the `Shared` one, and neither holds it during a request.
struct WhisperWork {
  std::mutex mutex;
  std::condition_variable wake;
  speech::SegmentQueue queue;
  // Set by the worker once the server is gone and read by the engine loop without the mutex, hence
  // atomic.
  std::atomic<bool> failed{false};
};

// Runs beside the engine loop so that a slow request does not stop chunks from being taken and
// segmented. It borrows sh, work and client, so runWhisper has to join it before they go.
void whisperWorker(LiveCaptions::Shared& sh, WhisperWork& work, speech::SpeechServerClient& client,
                   const std::string& name, const std::string& model) {
  bool warned = false;
  while (!sh.stop.load()) {
    speech::SpeechSegment seg;
    {
      std::unique_lock lk(work.mutex);
      work.wake.wait_for(lk, std::chrono::milliseconds(200), [&] { return sh.stop.load() || work.queue.hasWork(); });
      if (sh.stop.load()) return;
      if (!work.queue.pop(seg)) continue;
    }
    std::string text, error;
    double requestMs = 0;
    bool timedOut = false;
    // Sent with no lock held; the request can last seconds, and both the engine loop and feedAudio
    // need their mutexes meanwhile.
    const bool ok = client.transcribe(seg.samples, &text, &requestMs, &timedOut, &error);
    const double audioMs = speech::chunkMillis(seg.samples.size());
    {
      std::lock_guard lk(work.mutex);
      // The queue learns how long requests take relative to the sound they cover. A failed request
      // has no useful timing, so it reports zeros and whether it timed out.
      if (ok) work.queue.reportTiming(requestMs, audioMs, false);
      else work.queue.reportTiming(0, 0, timedOut);
    }
    if (!ok) {
      // A failure is fatal when the server itself has ended. The status is set before the flag, so
      // the reason is in place by the time the engine loop leaves. A failure during a stop is not
      // reported as an error.
      if (!client.running() && !sh.stop.load()) {
        sh.setStatus(CaptionState::Error, error.empty() ? "the speech engine stopped" : error);
        work.failed.store(true);
        return;
      }
      continue;  // one lost stretch; the server is still there
    }
    text = speech::filterCaptionNoise(text);
    // Judged on final segments longer than 3 s, and logged once per engine start. For 4000 ms of
    // sound the limit is 3600 ms, so a request of 3700 ms warns.
    if (seg.final && audioMs > 3000 && requestMs > 0.9 * audioMs && !warned) {
      warned = true;
      logWarn(name + ": Whisper " + model + " is slower than real time here (" +
              std::to_string(static_cast<long long>(requestMs)) + " ms for " +
              std::to_string(static_cast<long long>(audioMs)) + " ms); a smaller model would keep up");
    }
    if (text.empty()) continue;
    std::lock_guard lk(sh.mutex);
    sh.results.push_back({text, seg.final});
    keepLastWords(sh, text);
  }
}

// Body of the engine thread for Whisper: it checks the files, starts the server, then cuts chunks
// into segments here while whisperWorker sends them. It does not read the word list, which affects
// Vosk alone.
void runWhisper(LiveCaptions::Shared& sh, const std::string& whisperFolder, const std::string& modelFolder,
                const std::string& legacyFolder, const std::string& name, const SpeechSettings& settings,
                const speech::SpeechCatalogue& catalogue) {
  const std::optional<speech::SpeechModelEntry> entry = speech::whisperModelByName(catalogue, settings.model);
  if (!entry) {
    sh.setStatus(CaptionState::Error, "unknown speech model \"" + settings.model + "\"");
    return;
  }
  if (!speech::hasWhisperServer(whisperFolder)) {
    sh.setStatus(CaptionState::Error,
                 "the Whisper engine is not installed with this copy of Tavonel (put whisper-server in the whisper "
                 "folder beside the program)");
    return;
  }
  const std::string modelFile = speech::findWhisperModelFile(modelFolder, legacyFolder, *entry);
  const std::string vadFile = speech::findWhisperModelFile(modelFolder, legacyFolder, catalogue.vad);
  // The voice detection model is as necessary as the chosen one, because the server is started
  // with both. isWhisperModelReady applies the same test.
  if (modelFile.empty() || vadFile.empty()) {
    sh.setStatus(CaptionState::ModelNeeded, "the Whisper model is not downloaded yet");
    return;
  }
  sh.setStatus(CaptionState::Starting, "");
  const int threads = speech::whisperThreadCount(static_cast<int>(std::thread::hardware_concurrency()),
                                                 speech::physicalCoreCount(), 0);
  const std::string language = speech::whisperLanguage(entry->multilingual, settings.language);
  std::error_code ec;
  fs::create_directories(modelFolder, ec);
  const std::string logPath = (fs::path(modelFolder) / "whisper.log").string();
  speech::SpeechServerClient client;
  std::string error;
  if (!client.start(whisperFolder, modelFile, vadFile, language, threads, logPath, &error)) {
    sh.setStatus(CaptionState::Error, error);
    client.stop();
    return;
  }
  if (sh.stop.load()) {
    client.stop();
    return;
  }
  sh.setStatus(CaptionState::Listening, "");
  logInfo(name + ": listening (Whisper " + settings.model + ", " + language + ", " + std::to_string(threads) +
          " threads)");
  speech::UtteranceSegmenter segmenter;
  WhisperWork work;
  std::thread worker(whisperWorker, std::ref(sh), std::ref(work), std::ref(client), name, settings.model);
  while (!sh.stop.load()) {
    std::vector<int16_t> chunk;
    {
      std::unique_lock lk(sh.mutex);
      sh.wake.wait_for(lk, std::chrono::milliseconds(200), [&] { return sh.stop.load() || !sh.chunks.empty(); });
      if (sh.stop.load()) break;
      if (sh.chunks.empty()) continue;
      chunk = std::move(sh.chunks.front());
      sh.chunks.pop_front();
    }
    double sum = 0;
    for (int16_t s : chunk) sum += static_cast<double>(s) * s;
    // Root mean square as a fraction of full scale: a chunk of constant 16384 gives 0.5. The lower
    // bound of 1 avoids dividing by zero for an empty chunk.
    const double level = std::sqrt(sum / static_cast<double>(std::max<size_t>(chunk.size(), 1))) / 32768.0;
    std::vector<speech::SpeechSegment> out;
    segmenter.push(std::move(chunk), level, out);
    // One chunk may complete no segment or several. They are queued after sh.mutex has been
    // released, which keeps the two mutexes from being held together.
    if (!out.empty()) {
      {
        std::lock_guard lk(work.mutex);
        for (auto& s : out) work.queue.push(std::move(s));
      }
      work.wake.notify_one();
    }
    if (work.failed.load()) break;
  }
  // The worker loops on this flag, so it is set here too for the case where the loop ended because
  // of work.failed. The order is fixed: the worker uses the client until it is joined, and the
  // join waits for a request under way.
  sh.stop.store(true);
  work.wake.notify_all();
  worker.join();
  client.stop();
}

}  // namespace

Biquad captionHighPass() { return section(90, true); }
// 7 kHz lies below 8 kHz, half the 16 kHz output rate, so CaptionIntake::push can keep every third
// sample with little folding of higher frequencies into speech.
Biquad captionLowPass() { return section(7000, false); }

// Takes the mutex itself, so it must not be called by code that already holds it.
void LiveCaptions::Shared::setStatus(CaptionState s, std::string text) {
  std::lock_guard lk(mutex);
  state = s;
  status = std::move(text);
}

// The caller holds the mutex, which guards state. A running download hides the engine's own state,
// and through this feedAudio also drops sound for as long as it lasts.
CaptionState LiveCaptions::Shared::shownState() const {
  return downloadRunning.load() ? CaptionState::Downloading : state;
}

// Entry point of the engine thread. It works on copies and on Shared, not on the LiveCaptions
// object. Any engine name other than "whisper" runs Vosk.
void runSpeechEngine(std::shared_ptr<LiveCaptions::Shared> shared, std::string voskFolder, std::string whisperFolder,
                     std::string modelFolder, std::string legacyFolder, std::string name, SpeechSettings settings,
                     speech::SpeechCatalogue catalogue) {
  try {
    if (settings.engine == "whisper") {
      runWhisper(*shared, whisperFolder, modelFolder, legacyFolder, name, settings, catalogue);
      return;
    }
    runVosk(*shared, voskFolder, modelFolder, legacyFolder, name, catalogue);
  } catch (const std::exception& e) {
    // A folder that cannot be examined must not end the program.
    shared->setStatus(CaptionState::Error, e.what());
  }
}

LiveCaptions::LiveCaptions(std::string voskFolder, std::string modelFolder, std::string legacyFolder, std::string name,
                           speech::SpeechCatalogue catalogue)
    : voskFolder_(std::move(voskFolder)),
      modelFolder_(std::move(modelFolder)),
      legacyFolder_(std::move(legacyFolder)),
      name_(std::move(name)),
      catalogue_(std::move(catalogue)),
      shared_(std::make_shared<Shared>()) {}

LiveCaptions::~LiveCaptions() {
  stopEngine();
  // A download still running finishes on its own thread, which keeps `Shared` alive.
  if (downloadThread_.joinable()) {
    if (shared_->downloadRunning.load()) downloadThread_.detach();
    else downloadThread_.join();
  }
}

// Does nothing harmful when no engine runs. Otherwise it blocks until the engine thread has ended,
// and it leaves the stop flag set; startEngine clears it.
void LiveCaptions::stopEngine() {
  shared_->stop.store(true);
  shared_->wake.notify_all();
  if (engineThread_.joinable()) engineThread_.join();
}

// The engine thread has its own copy of the settings, so a change takes effect by a full restart.
// While captions are off the settings are merely stored for the next start.
void LiveCaptions::applySettings(const SpeechSettings& s) {
  if (s == settings_) return;
  settings_ = s;
  if (enabled_) {
    setEnabled(false);
    enabled_ = true;
    startEngine();
  }
}

void LiveCaptions::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (on) {
    startEngine();
    return;
  }
  // Joined before the fields are reset, or the ending engine could still write its own status over
  // Off.
  stopEngine();
  std::lock_guard lk(shared_->mutex);
  shared_->state = CaptionState::Off;
  shared_->status.clear();
  shared_->chunks.clear();
  shared_->lastWords.clear();
}

void LiveCaptions::startEngine() {
  // The old thread must be joined first: assigning to a std::thread that is still joinable ends
  // the program.
  stopEngine();
  {
    std::lock_guard lk(shared_->mutex);
    // Returns with the stop flag still set and no engine thread; resumeAfterDownload makes the
    // start good once modelReady is set.
    if (shared_->downloadRunning.load()) return;  // the engine starts after the download
    shared_->stop.store(false);
  }
  ++engineStarts_;
  engineThread_ = std::thread(runSpeechEngine, shared_, voskFolder_, whisperFolder_, modelFolder_, legacyFolder_, name_,
                              settings_, catalogue_);
}

void LiveCaptions::resumeAfterDownload() {
  // The exchange consumes the flag, so one finished download causes one start. The download thread
  // does not start the engine itself, which leaves engineThread_ to the controlling thread.
  if (enabled_ && shared_->modelReady.exchange(false)) startEngine();
  joinFinishedDownload();
}

void LiveCaptions::joinFinishedDownload() {
  // With the flag clear, the download thread has at most its last statement left, so this join is
  // brief.
  if (downloadThread_.joinable() && !shared_->downloadRunning.load()) downloadThread_.join();
}

void LiveCaptions::setWordList(const std::vector<std::string>& words) {
  std::lock_guard lk(shared_->mutex);
  // An unchanged list keeps its generation, which spares the recogniser a needless reconfiguration
  // when the same list is set repeatedly.
  if (words == shared_->wordList) return;
  shared_->wordList = words;
  ++shared_->wordListGeneration;
  shared_->wake.notify_all();
}

uint32_t LiveCaptions::wordListGeneration() const {
  std::lock_guard lk(shared_->mutex);
  return shared_->wordListGeneration;
}

CaptionIntake::CaptionIntake() : highPass(captionHighPass()) {
  for (Biquad& b : lowPass) b = captionLowPass();
  pending.reserve(kChunk);
}

// count is the number of floats, not frames; an unpaired last one is ignored. Left and right are
// averaged, filtered, and every third value kept. One chunk takes 24000 floats: 12000 frames, 4000
// samples, 250 ms. The filters, phase and pending samples carry over between calls, so the size of
// each call does not matter to the result.
void CaptionIntake::push(const float* samples, size_t count, std::vector<std::vector<int16_t>>& finished) {
  for (size_t i = 0; i + 1 < count; i += 2) {
    double y = highPass.run((static_cast<double>(samples[i]) + samples[i + 1]) * 0.5);
    for (Biquad& b : lowPass) y = b.run(y);
    sumSquares += y * y;
    ++sampleCount;
    if (++phase == 3) {
      phase = 0;
      // Clamping comes first because filters can overshoot, and a value beyond full scale would
      // not fit in 16 bits.
      pending.push_back(static_cast<int16_t>(std::lround(std::clamp(y, -1.0, 1.0) * 32767.0)));
    }
    if (pending.size() == kChunk) {
      // The level covers all 12000 filtered frames of the chunk, not just the 4000 kept.
      level = static_cast<float>(std::sqrt(sumSquares / static_cast<double>(std::max<uint64_t>(sampleCount, 1))));
      sumSquares = 0;
      sampleCount = 0;
      finished.push_back(std::move(pending));
      pending = {};
      pending.reserve(kChunk);
    }
  }
}

// Filtering and the level go on in every state, so the meter moves before the engine listens. The
// chunks themselves are kept in the Listening state alone. With eight waiting, new chunks are
// dropped and the older ones stay.
void LiveCaptions::feedAudio(const float* samples, size_t count) {
  std::vector<std::vector<int16_t>> finished;
  intake_.push(samples, count, finished);
  level_.store(intake_.level);
  if (finished.empty()) return;
  std::lock_guard lk(shared_->mutex);
  if (shared_->shownState() != CaptionState::Listening) return;
  for (auto& c : finished)
    if (shared_->chunks.size() < kMaxChunks) shared_->chunks.push_back(std::move(c));
  shared_->wake.notify_one();
}

size_t LiveCaptions::queuedChunks() const {
  std::lock_guard lk(shared_->mutex);
  return shared_->chunks.size();
}

std::vector<CaptionResult> LiveCaptions::takeResults() {
  std::lock_guard lk(shared_->mutex);
  // Moves the list out and leaves an empty one, so each result is handed over once.
  return std::exchange(shared_->results, {});
}

CaptionState LiveCaptions::currentState() const {
  std::lock_guard lk(shared_->mutex);
  return shared_->shownState();
}

std::string LiveCaptions::statusText() const {
  std::lock_guard lk(shared_->mutex);
  return shared_->status;
}

std::string LiveCaptions::heardWords() const {
  std::lock_guard lk(shared_->mutex);
  return shared_->lastWords;
}

void LiveCaptions::downloadProgress(uint64_t* downloaded, uint64_t* total) const {
  std::lock_guard lk(shared_->mutex);
  if (downloaded) *downloaded = shared_->downloaded;
  if (total) *total = shared_->total;
}

std::string LiveCaptions::downloadingWhisperModel() const {
  std::lock_guard lk(shared_->mutex);
  // Empty during a Vosk download, which sets no Whisper name.
  return shared_->shownState() == CaptionState::Downloading ? shared_->downloadingModel : std::string();
}

// Fetches the Vosk archive; runVosk unpacks it on the next engine start. The flag is tested and
// set under one lock and shared with downloadWhisper, so one download runs at a time.
void LiveCaptions::downloadModel() {
  {
    std::lock_guard lk(shared_->mutex);
    if (shared_->downloadRunning.load()) return;
    shared_->downloadRunning.store(true);
    shared_->downloaded = 0;
    shared_->total = catalogue_.vosk.size;
    shared_->status.clear();
  }
  if (downloadThread_.joinable()) downloadThread_.join();  // it has ended: the flag was clear
  downloadThread_ = std::thread([sh = shared_, folder = modelFolder_, entry = catalogue_.vosk] {
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string error;
    const bool ok = net::downloadVerified(
        entry.location, (fs::path(folder) / entry.file).string(), entry.size, entry.sha256,
        [&sh](uint64_t got, uint64_t expected) {
          std::lock_guard lk(sh->mutex);
          sh->downloaded = got;
          sh->total = expected;
        },
        &error);
    logInfo(ok ? "captions: speech model downloaded" : "captions: speech model download failed: " + error);
    {
      std::lock_guard lk(sh->mutex);
      // State, status and flag change under one lock, so a reader never sees the download over
      // while the old state still shows.
      sh->state = ok ? CaptionState::Off : CaptionState::Error;
      sh->status = ok ? std::string() : "the speech model could not be downloaded: " + error;
      sh->downloadRunning.store(false);
    }
    // Must follow the clearing of downloadRunning. The other way round, resumeAfterDownload could
    // consume modelReady while startEngine still refuses because of the download, and captions
    // would not start.
    if (ok) sh->modelReady.store(true);
  });
}

// An unknown name is ignored without a status. Fetches whichever of the chosen model and the voice
// detection model is not found yet; with both present it goes straight to success and the engine
// is started again.
void LiveCaptions::downloadWhisper(const std::string& name) {
  const std::optional<speech::SpeechModelEntry> entry = speech::whisperModelByName(catalogue_, name);
  if (!entry) return;
  {
    std::lock_guard lk(shared_->mutex);
    if (shared_->downloadRunning.load()) return;
    shared_->downloadRunning.store(true);
    shared_->downloaded = 0;
    shared_->status.clear();
    shared_->downloadingModel = name;
  }
  if (downloadThread_.joinable()) downloadThread_.join();
  downloadThread_ = std::thread([sh = shared_, folder = modelFolder_, legacy = legacyFolder_, who = name_,
                                 vad = catalogue_.vad, chosen = *entry] {
    std::error_code ec;
    fs::create_directories(fs::path(folder) / "whisper", ec);
    std::vector<speech::SpeechModelEntry> missing;
    for (const auto& e : {vad, chosen})
      if (speech::findWhisperModelFile(folder, legacy, e).empty()) missing.push_back(e);
    uint64_t total = 0;
    for (const auto& e : missing) total += e.size;
    {
      std::lock_guard lk(sh->mutex);
      sh->total = total;
    }
    std::string error;
    uint64_t done = 0;
    bool ok = true;
    for (const auto& e : missing) {
      ok = net::downloadVerified(
          e.location, (fs::path(folder) / "whisper" / e.file).string(), e.size, e.sha256,
          [&sh, done](uint64_t got, uint64_t) {
            std::lock_guard lk(sh->mutex);
            sh->downloaded = done + got;
          },
          &error);
      if (!ok) break;
      done += e.size;
    }
    logInfo(ok ? who + ": Whisper model " + chosen.name + " downloaded" : who + ": Whisper download failed: " + error);
    {
      std::lock_guard lk(sh->mutex);
      sh->downloadingModel.clear();
      sh->state = ok ? CaptionState::Off : CaptionState::Error;
      sh->status = ok ? std::string() : "the speech model could not be downloaded: " + error;
      sh->downloadRunning.store(false);
    }
    if (ok) sh->modelReady.store(true);
  });
}

bool LiveCaptions::isWhisperModelReady(const std::string& name) const {
  const std::optional<speech::SpeechModelEntry> entry = speech::whisperModelByName(catalogue_, name);
  return entry && !speech::findWhisperModelFile(modelFolder_, legacyFolder_, *entry).empty() &&
         !speech::findWhisperModelFile(modelFolder_, legacyFolder_, catalogue_.vad).empty();
}

}  // namespace tavonel
