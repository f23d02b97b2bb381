// The face finder's back end on OpenCV's cascade classifier. OpenCV's headers stay in this file.
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "app/faces/finder.h"

namespace tavonel::faces {

namespace {

// The finder's worker is the one thread that calls start and detect, so the classifier and its
// buffer need no lock of their own.
class CascadeDetector final : public FaceDetector {
 public:
  explicit CascadeDetector(std::string file) : file_(std::move(file)) {}

  std::string start() override {
    std::error_code ec;
    // The error code overload keeps a path that cannot be examined from throwing; it counts as
    // missing, like a directory.
    if (!std::filesystem::is_regular_file(file_, ec)) return "the face cascade file " + file_ + " is missing";
    try {
      if (!cascade_.load(file_)) return "OpenCV's face detector could not start (" + file_ + " is not a cascade)";
    } catch (const cv::Exception& e) {
      return std::string("OpenCV's face detector could not start (") + e.what() + ")";
    }
    return {};
  }
  std::string readyText() const override { return "OpenCV face detector ready"; }

  std::vector<NormRect> detect(const uint8_t* grey, int width, int height, std::string& warning) override {
    std::vector<NormRect> boxes;
    try {
      // The matrix wraps the caller's bytes without copying them, so they must outlive this call.
      // The cast only suits the constructor: the equalised picture goes to a separate matrix and
      // the input is never written.
      const cv::Mat picture(height, width, CV_8UC1, const_cast<uint8_t*>(grey));
      cv::equalizeHist(picture, equalised_);
      std::vector<cv::Rect> found;
      // The smallest face the finder looks for is 12 by 12 pixels of the thumbnail.
      cascade_.detectMultiScale(equalised_, found, 1.1, 4, 0, cv::Size(12, 12));
      // Dividing by the picture's size makes the boxes independent of it: in a 240 by 120 picture,
      // a box at 60, 30 of 24 by 24 becomes 0.25, 0.25, 0.1, 0.2.
      for (const cv::Rect& r : found)
        boxes.push_back({double(r.x) / width, double(r.y) / height, double(r.width) / width, double(r.height) / height});
    } catch (const cv::Exception& e) {
      warning = e.what();
    }
    return boxes;
  }

 private:
  std::string file_;
  cv::CascadeClassifier cascade_;
  cv::Mat equalised_;
};

}  // namespace

std::unique_ptr<FaceDetector> makeCascadeDetector(const std::string& cascadeFile) {
  return std::make_unique<CascadeDetector>(cascadeFile);
}

}  // namespace tavonel::faces
