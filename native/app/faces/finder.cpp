/*
 * Runs face detection on one worker thread and keeps the newest result of each key for callers to
 * read. A submitted picture waits in a queue; the worker takes it out under the mutex, detects
 * with the mutex released, then locks again to store boxes and finish time. The queue, submit
 * times, results, error text and stop flag are shared under that mutex. The worker starts with the
 * first accepted picture, and a detector that cannot start ends it for good: the error stays set
 * and later pictures are dropped.
 */
#include "app/faces/finder.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/shell/log.h"
#include "sys/clock.h"

namespace tavonel::faces {

namespace {

class NullDetector final : public FaceDetector {
 public:
  std::string start() override { return kNoFinderSentence; }
  std::string readyText() const override { return {}; }
  std::vector<NormRect> detect(const uint8_t*, int, int, std::string&) override { return {}; }
};

// Boxes from a file the tests write (and rewrite, to move them): one "x y w h" a line, fractions.
class ScriptedDetector final : public FaceDetector {
 public:
  explicit ScriptedDetector(std::string file) : file_(std::move(file)) {}
  // Opening the file here only proves it can be read; detect opens it anew for each picture.
  std::string start() override {
    std::ifstream f(file_);
    if (!f) return "the scripted face boxes could not be read from " + file_;
    return {};
  }
  std::string readyText() const override { return "scripted face boxes from " + file_ + " ready"; }
  std::vector<NormRect> detect(const uint8_t*, int, int, std::string& warning) override {
    std::vector<NormRect> boxes;
    std::ifstream f(file_);
    if (!f) {
      warning = "the scripted face boxes could not be read from " + file_;
      return boxes;
    }
    std::string line;
    while (std::getline(f, line)) {
      std::istringstream in(line);
      NormRect r;
      // A line with fewer than four numbers, or with a width or height of zero or less, is skipped
      // and the rest still count.
      if (in >> r.x >> r.y >> r.w >> r.h && r.w > 0 && r.h > 0) boxes.push_back(r);
    }
    return boxes;
  }

 private:
  std::string file_;
};

}  // namespace

std::unique_ptr<FaceDetector> makeNullDetector() { return std::make_unique<NullDetector>(); }
std::unique_ptr<FaceDetector> makeScriptedDetector(const std::string& file) {
  return std::make_unique<ScriptedDetector>(file);
}

std::unique_ptr<FaceDetector> chooseFaceDetector() {
  const char* boxes = std::getenv("TAVONEL_FACE_BOXES");
  // A variable set to the empty text counts as unset, here and for the cascade file below.
  if (boxes && *boxes) return makeScriptedDetector(boxes);
  const char* cascade = std::getenv("TAVONEL_FACE_CASCADE");
  auto d = makeCascadeDetector(cascade && *cascade ? cascade : kDefaultCascade);
  return d ? std::move(d) : makeNullDetector();
}

// No thread starts here. A null detector is swapped for the null back end, so the worker can use
// the pointer without a check.
FaceFinder::FaceFinder(std::unique_ptr<FaceDetector> detector, std::function<double()> now)
    : detector_(detector ? std::move(detector) : makeNullDetector()),
      now_(now ? std::move(now) : [] { return sys::realClock().nowMs(); }) {}

// The flag is set under the mutex so that the worker cannot miss it between testing its condition
// and going to sleep. The lock must be released before the join, because the worker needs it to
// leave its wait. A detection under way is finished first; pictures still queued are dropped.
FaceFinder::~FaceFinder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void FaceFinder::submit(const std::string& key, std::vector<uint8_t> grey, int32_t width, int32_t height) {
  // Widening before the multiplication keeps a large size from overflowing 32 bits. Negative sizes
  // already fail the first two tests.
  if (width < 16 || height < 16 || grey.size() < size_t(width) * size_t(height)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After a failed start no worker is left to empty the queue, so nothing may be added to it.
    if (!error_.empty() || stop_) return;
    // Besides pacing wants, this entry marks the key as live: work stores a result only while it
    // exists.
    lastSubmit_[key] = now_();
    bool replaced = false;
    for (Job& j : queue_)
      if (j.key == key) {
        // The newer picture takes over the waiting one's place, so a key that submits often does
        // not lose its turn.
        j.grey = std::move(grey);
        j.width = width, j.height = height;
        replaced = true;
        break;
      }
    if (!replaced) queue_.push_back({key, std::move(grey), width, height});
    if (!started_) {
      started_ = true;
      worker_ = std::thread([this] { work(); });
    }
  }
  wake_.notify_one();
}

bool FaceFinder::wants(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_.empty()) return false;
  for (const Job& j : queue_)
    if (j.key == key) return false;
  const auto it = lastSubmit_.find(key);
  // A picture submitted at 1000 ms makes the key welcome again from 1050 ms, provided the worker
  // has taken it by then.
  return it == lastSubmit_.end() || now_() - it->second >= 50;
}

bool FaceFinder::latest(const std::string& key, FaceResult& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = results_.find(key);
  if (it == results_.end()) return false;
  out = it->second;
  return true;
}

void FaceFinder::forget(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  results_.erase(key);
  lastSubmit_.erase(key);
  for (auto it = queue_.begin(); it != queue_.end(); ++it)
    if (it->key == key) {
      queue_.erase(it);
      // One removal is enough, since submit keeps at most one waiting picture per key; the erased
      // iterator could not be advanced anyway.
      break;
    }
}

std::string FaceFinder::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

bool FaceFinder::unavailable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !error_.empty();
}

size_t FaceFinder::keys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::string, int> all;
  for (const auto& [k, v] : lastSubmit_) all[k] = 1;
  for (const auto& [k, v] : results_) all[k] = 1;
  return all.size();
}

void FaceFinder::fail(const std::string& sentence) {
  error_ = sentence;
  queue_.clear();
  logWarn("face finder: " + sentence);
}

void FaceFinder::work() {
  std::string why;
  try {
    // Starting happens without the mutex, so callers can go on submitting and reading while the
    // detector loads.
    why = detector_->start();
  } catch (...) {
    why = "the face detector could not start";
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!why.empty()) {
      fail(why);
      return;
    }
  }
  logInfo("face finder: " + detector_->readyText());
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    std::string warning;
    std::vector<NormRect> boxes;
    try {
      boxes = detector_->detect(job.grey.data(), job.width, job.height, warning);
    } catch (...) {
      // A detector that throws counts as having found no faces; the empty result is still stored
      // and the worker lives on.
      boxes.clear();
    }
    if (!warning.empty()) logWarn("face finder: a picture could not be read (" + warning + ")");
    const double done = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    // A key forgotten during the detection has no submit time, so its boxes are thrown away
    // instead of bringing the key back.
    if (lastSubmit_.count(job.key)) results_[job.key] = {std::move(boxes), done};
  }
}

}  // namespace tavonel::faces
