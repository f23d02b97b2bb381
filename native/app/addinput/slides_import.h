#pragma once
// Turning a presentation or a folder of pictures into the image files of a slides input, on a worker
// thread: exporting a deck runs LibreOffice without a window and then splits its PDF into pictures
// of the Program size, which can take minutes, so the page only starts a job and polls for its end.
//
//   SlidesImport::start (path, w, h)   false while a job runs; else starts one
//   SlidesImport::poll (result)        true once, when the job has finished, with its result
//   slideImagesOf (folder)             the folder's pictures in natural order ("2" before "10")
//
// The converters are looked up on PATH as "soffice" and "pdftoppm"; a missing one is the import's error.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tavonel::addinput {

struct SlidesResult {
  bool ok = false;
  std::string error;
  std::string name;
  std::string source;
  std::vector<std::string> files;
};

std::vector<std::string> slideImagesOf(const std::string& folder);
// What a finished deck export or folder read gives (run on the worker; callable directly). A deck is
// exported into `exportRoot`/<deck key> (its path, size, last change and the size asked for), and an
// import that finds pictures there uses them without exporting again; the converters together get at
// most `limit`.
SlidesResult importSlides(const std::string& path, int width, int height, const std::string& exportRoot,
                          std::chrono::milliseconds limit = std::chrono::minutes(3));

class SlidesImport {
 public:
  bool start(const std::string& path, int width, int height);
  bool poll(SlidesResult& out);

 private:
  struct Job {
    std::atomic<bool> done{false};
    SlidesResult result;
  };
  std::shared_ptr<Job> job_;  // shared with its worker, which is left to finish on its own
};

}  // namespace tavonel::addinput
