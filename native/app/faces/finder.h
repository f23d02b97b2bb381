#pragma once
// The face finder: finds faces in small grey pictures of inputs on one worker thread of its own, so
// the frame never waits for a detection. Pictures go in under a key (the input id), at most one waiting
// per key (a newer one replaces it, so a slow detector skips pictures instead of piling them up); the
// newest boxes of a key are read whenever the caller likes and stay until a newer detection.
//
//   submit (key, grey, w, h)  hands over a picture (below 16 x 16, or too few bytes: dropped)
//   wants (key)               a new picture is welcome: none waiting and 50 ms since the last one
//   latest (key, out)         the newest result (boxes and the time the detection finished)
//   forget (key)              result, submit time and waiting picture gone; a running detection of the
//                             key stores nothing
//   unavailable / error       the detector cannot run: the sentence (logged once as "face finder: ...")
//
// What finds the faces is a FaceDetector back end, started on the worker when the first picture is
// accepted:
//   OpenCV's cascade classifier on a cascade file of Debian's opencv-data (makeCascadeDetector; a
//   missing or unreadable file means the finder is unavailable), the null back end ("The face finder
//   is not available on this PC."), and a scripted one that reads its boxes from a text file, one box
//   "x y w h" (picture fractions) a line, read again for every picture.
// chooseFaceDetector picks one from the environment:
//   TAVONEL_FACE_BOXES    (test aid) the scripted back end's file
//   TAVONEL_FACE_CASCADE  the cascade file (default: Debian's frontal face cascade)
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/faces/regions.h"
#include "app/services/faces/faces.h"

namespace tavonel::faces {

class FaceDetector {
 public:
  virtual ~FaceDetector() = default;
  // On the worker, once: the empty text when ready, else the sentence why it cannot run.
  virtual std::string start() = 0;
  // The line logged once it started ("face finder: " + it).
  virtual std::string readyText() const = 0;
  // Boxes in picture fractions. A picture that cannot be read sets `warning` and gives what was found.
  virtual std::vector<NormRect> detect(const uint8_t* grey, int width, int height, std::string& warning) = 0;
};

std::unique_ptr<FaceDetector> makeNullDetector();
std::unique_ptr<FaceDetector> makeScriptedDetector(const std::string& file);
// Null when this program was built without OpenCV.
std::unique_ptr<FaceDetector> makeCascadeDetector(const std::string& cascadeFile);
inline constexpr const char* kDefaultCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
std::unique_ptr<FaceDetector> chooseFaceDetector();

inline constexpr const char* kNoFinderSentence = "The face finder is not available on this PC.";

struct FaceResult {
  std::vector<NormRect> boxes;
  double time = 0;  // the monotonic clock (sys::realClock().nowMs()) when the detection finished
};

class FaceFinder final : public FinderStatus {
 public:
  // `now` is the clock of submit times (tests); unset: the monotonic clock in milliseconds, with
  // fractions, as every time of the face pass reads it (sys::realClock().nowMs()).
  explicit FaceFinder(std::unique_ptr<FaceDetector> detector, std::function<double()> now = {});
  ~FaceFinder() override;
  FaceFinder(const FaceFinder&) = delete;
  FaceFinder& operator=(const FaceFinder&) = delete;

  void submit(const std::string& key, std::vector<uint8_t> grey, int32_t width, int32_t height);
  bool wants(const std::string& key) const;
  bool latest(const std::string& key, FaceResult& out) const;
  void forget(const std::string& key);
  std::string error() const;
  bool unavailable() const override;
  // Keys with a submit time or a result (tests).
  size_t keys() const;

 private:
  struct Job {
    std::string key;
    std::vector<uint8_t> grey;
    int32_t width = 0, height = 0;
  };
  void work();
  void fail(const std::string& sentence);  // with the mutex held

  std::unique_ptr<FaceDetector> detector_;
  std::function<double()> now_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread worker_;
  bool started_ = false, stop_ = false;
  std::string error_;
  std::deque<Job> queue_;
  std::map<std::string, double> lastSubmit_;
  std::map<std::string, FaceResult> results_;
};

}  // namespace tavonel::faces
