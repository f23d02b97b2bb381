// The face finder: its queue of one picture per key, forgetting, the 50 ms spacing, the sticky error of a
// back end that cannot run, and the three back ends (scripted boxes, null, OpenCV's cascade).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/faces/finder.h"
#include "app/shell/log.h"
#include "sys/process.h"

namespace {

using namespace tavonel::faces;
using namespace std::chrono_literals;

// Polls on the calling thread, so what `done` reads must be atomic or guarded by the object it
// asks. The condition is tested before the deadline, and the limit is used up only when the test
// is about to fail.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A back end the test holds: each detection waits until the test lets it go, and is counted.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  // Guarded by `m`. It stays true once set, so one release lets the held detection and all later
  // ones through.
  bool open = false;
  // `entered` rises before the wait and `detections` after it: entered 1 with detections 0 means
  // the worker is holding a picture. They are atomic because the test reads them without taking
  // the lock.
  std::atomic<int> detections{0}, entered{0};
  std::atomic<int> lastWidth{0};
  void release() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
};

class GatedDetector final : public FaceDetector {
 public:
  explicit GatedDetector(Gate& g) : g_(g) {}
  std::string start() override { return {}; }
  std::string readyText() const override { return "gated detector ready"; }
  std::vector<NormRect> detect(const uint8_t*, int width, int, std::string&) override {
    ++g_.entered;
    std::unique_lock<std::mutex> l(g_.m);
    // The predicate covers a release that came before the wait, as in the spacing test, which
    // opens the gate before the finder exists.
    g_.cv.wait(l, [this] { return g_.open; });
    ++g_.detections;
    g_.lastWidth = width;
    return {{0.1, 0.2, 0.3, 0.4}};
  }

 private:
  // The gate has to outlive the finder that owns this detector, so the tests declare the gate
  // first and it is destroyed last.
  Gate& g_;
};

// One byte a pixel without row padding, so the size is exactly w * h.
std::vector<uint8_t> grey(int w, int h, uint8_t v = 128) { return std::vector<uint8_t>(size_t(w) * h, v); }

TEST(FaceFinder, ANewerPictureReplacesTheWaitingOne) {
  Gate gate;
  FaceFinder finder(std::make_unique<GatedDetector>(gate));
  finder.submit("in1", grey(16, 16), 16, 16);
  ASSERT_TRUE(waitFor([&] { return gate.entered == 1; }));  // the worker holds the first picture
  // The widths tell the pictures apart: 16 is being detected, 20 waits, and 24 takes its place.
  // Two detections with a last width of 24 therefore prove that 20 was never looked at.
  finder.submit("in1", grey(20, 16), 20, 16);
  EXPECT_FALSE(finder.wants("in1")) << "a picture of the key is waiting";
  finder.submit("in1", grey(24, 16), 24, 16);
  gate.release();
  ASSERT_TRUE(waitFor([&] { return gate.detections == 2; }));
  // A third detection that must not come cannot be waited for, so it is given 50 ms to show up.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(gate.detections, 2) << "the second picture waited and was replaced, not queued";
  EXPECT_EQ(gate.lastWidth, 24);
  FaceResult a, b;
  ASSERT_TRUE(finder.latest("in1", a));
  ASSERT_TRUE(finder.latest("in1", b));
  EXPECT_EQ(a.time, b.time) << "a result stays until a newer one";
  ASSERT_EQ(a.boxes.size(), 1u);
  EXPECT_DOUBLE_EQ(a.boxes[0].w, 0.3);
}

TEST(FaceFinder, AKeyForgottenDuringItsDetectionGetsNoResult) {
  Gate gate;
  FaceFinder finder(std::make_unique<GatedDetector>(gate));
  finder.submit("in1", grey(16, 16), 16, 16);
  ASSERT_TRUE(waitFor([&] { return gate.entered == 1; }));
  // The key is dropped while the worker is inside detect, so the boxes that come back belong to a
  // key nobody holds any more.
  finder.forget("in1");
  gate.release();
  ASSERT_TRUE(waitFor([&] { return gate.detections == 1; }));
  // The count rises before detect returns. The pause gives the worker time to hand in its boxes,
  // so a result stored by mistake would be seen below.
  std::this_thread::sleep_for(20ms);
  FaceResult r;
  EXPECT_FALSE(finder.latest("in1", r));
  EXPECT_EQ(finder.keys(), 0u);
}

TEST(FaceFinder, PicturesAreSpacedAndSmallOnesDropped) {
  // The test moves this clock by hand, so the spacing is checked to the millisecond; it is atomic
  // because the finder has a worker thread.
  std::atomic<double> clock{1000};
  Gate gate;
  gate.release();
  FaceFinder finder(std::make_unique<GatedDetector>(gate), [&] { return clock.load(); });
  // A width of 15 is refused although the height is ample, while 16 x 16 is taken further down.
  finder.submit("in1", grey(15, 40), 15, 40);
  // 1600 bytes are handed over for a claimed 40 x 41, which needs 1640; accepting it would let a
  // detector read past the end.
  finder.submit("in1", grey(40, 40), 40, 40 + 1);  // fewer bytes than the size says
  EXPECT_EQ(finder.keys(), 0u);
  EXPECT_TRUE(finder.wants("in1"));
  finder.submit("in1", grey(16, 16), 16, 16);
  ASSERT_TRUE(waitFor([&] { return gate.detections == 1; }));
  // The picture was submitted at 1000, so at 1049 the key still has to wait and at 1050 the 50 ms
  // are over. A key that has submitted nothing is wanted at once.
  clock = 1049;
  EXPECT_FALSE(finder.wants("in1"));
  clock = 1050;
  EXPECT_TRUE(finder.wants("in1"));
  EXPECT_TRUE(finder.wants("in2"));
}

TEST(FaceFinder, ABackEndThatCannotRunIsLoggedOnceAndStopsThePictures) {
  // The process id keeps test runs that share the temporary folder out of each other's log.
  const auto dir = std::filesystem::temp_directory_path() / ("faces-log-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(tavonel::openLog(dir / "tavonel.log"));
  {
    // A cascade file that is not there (the null back end where OpenCV is not built in).
    auto detector = makeCascadeDetector((dir / "missing.xml").string());
    // makeCascadeDetector gives null in a build without the classifier. The null back end cannot
    // run either, so the expectations hold in both builds.
    FaceFinder finder(detector ? std::move(detector) : makeNullDetector());
    EXPECT_FALSE(finder.unavailable()) << "nothing is known before the first picture";
    finder.submit("in1", grey(32, 32), 32, 32);
    ASSERT_TRUE(waitFor([&] { return finder.unavailable(); }));
    EXPECT_FALSE(finder.error().empty());
    EXPECT_FALSE(finder.wants("in1"));
    // The error is sticky: more pictures, also under another key, must bring neither a result nor
    // a second log line.
    finder.submit("in1", grey(32, 32), 32, 32);
    finder.submit("in2", grey(32, 32), 32, 32);
    FaceResult r;
    EXPECT_FALSE(finder.latest("in1", r));
  }
  // The finder has gone out of scope by now, so the log is closed and read after its last use.
  tavonel::closeLog();
  std::ifstream f(dir / "tavonel.log");
  std::stringstream text;
  text << f.rdbuf();
  const std::string log = text.str();
  const size_t first = log.find("face finder: ");
  ASSERT_NE(first, std::string::npos) << log;
  // The search starts one character past the first match, so any hit is a second line.
  EXPECT_EQ(log.find("face finder: ", first + 1), std::string::npos) << "logged once: " << log;
  std::filesystem::remove_all(dir);
}

TEST(FaceFinder, TheNullBackEndSaysTheFinderIsNotAvailable) {
  FaceFinder finder(makeNullDetector());
  finder.submit("in1", grey(32, 32), 32, 32);
  ASSERT_TRUE(waitFor([&] { return finder.unavailable(); }));
  EXPECT_EQ(finder.error(), kNoFinderSentence);
}

TEST(FaceFinder, TheScriptedBackEndReadsItsFileForEveryPicture) {
  const auto file = std::filesystem::temp_directory_path() / ("faces-boxes-" + std::to_string(::getpid()));
  std::ofstream(file) << "0.1 0.2 0.3 0.4\n0.5 0.5 0.1 0.1\nnot a box\n";
  FaceFinder finder(makeScriptedDetector(file.string()));
  finder.submit("in1", grey(16, 16), 16, 16);
  FaceResult r;
  ASSERT_TRUE(waitFor([&] { return finder.latest("in1", r); }));
  // Three lines give two boxes: the line that does not parse adds none.
  ASSERT_EQ(r.boxes.size(), 2u);
  EXPECT_DOUBLE_EQ(r.boxes[1].x, 0.5);
  std::ofstream(file) << "";  // nobody in shot now
  const double before = r.time;
  // A picture is offered again on each poll because the finder refuses those that come too soon.
  // Comparing the times tells the new result from the old one, which stays readable until it is
  // replaced.
  ASSERT_TRUE(waitFor([&] {
    if (finder.wants("in1")) finder.submit("in1", grey(16, 16), 16, 16);
    return finder.latest("in1", r) && r.time != before;
  }));
  EXPECT_TRUE(r.boxes.empty()) << "a detection without faces stores an empty list with a new time";
  std::filesystem::remove(file);
}

// OpenCV's cascade on a grey or black picture finds nobody.
TEST(CascadeBackEnd, FindsNobodyInAGreyPicture) {
  // This detector is thrown away; it only asks whether the build has the classifier. The second
  // check asks whether the cascade file is installed.
  if (!makeCascadeDetector(kDefaultCascade)) GTEST_SKIP() << "built without OpenCV's cascade classifier";
  if (!std::filesystem::exists(kDefaultCascade)) GTEST_SKIP() << kDefaultCascade << " is not installed (opencv-data)";
  auto detector = makeCascadeDetector(kDefaultCascade);
  ASSERT_EQ(detector->start(), "");
  std::string warning;
  EXPECT_TRUE(detector->detect(grey(480, 270).data(), 480, 270, warning).empty());
  EXPECT_EQ(warning, "");
  EXPECT_TRUE(detector->detect(grey(480, 270, 0).data(), 480, 270, warning).empty());
}

TEST(CascadeBackEnd, AMissingCascadeFileIsSaid) {
  auto detector = makeCascadeDetector("/nonexistent/cascade.xml");
  if (!detector) GTEST_SKIP() << "built without OpenCV's cascade classifier";
  // start is called directly, without a finder, and its sentence has to name the path so that a
  // user can tell which file is absent.
  const std::string why = detector->start();
  EXPECT_NE(why.find("/nonexistent/cascade.xml"), std::string::npos) << why;
}

// A public-domain photograph of one person that a Debian package installs, read as grey through ffmpeg.
TEST(CascadeBackEnd, FindsTheFaceInAnInstalledPhotograph) {
  if (!makeCascadeDetector(kDefaultCascade) || !std::filesystem::exists(kDefaultCascade))
    GTEST_SKIP() << "OpenCV's cascade classifier or its cascade file is not installed";
  // The build takes the photograph out of the package file (deps/photos); an installed package has it too.
  const std::string candidates[] = {sys::exeFolder() + "/../deps/photos/astronaut.png",
                                    "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
                                    "/usr/share/doc/python-skimage-doc/html/_static/astronaut.png"};
  std::string photo;
  // The first path that exists wins; with none the test is skipped, since the photograph is
  // optional.
  for (const std::string& c : candidates)
    if (photo.empty() && std::filesystem::exists(c)) photo = c;
  if (photo.empty()) GTEST_SKIP() << "no public-domain photograph of a person is at hand (python3-skimage's astronaut.png)";
  const std::string ffmpeg = sys::findProgram("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto raw = std::filesystem::temp_directory_path() / ("faces-photo-" + std::to_string(::getpid()) + ".grey");
  const std::string cmd = ffmpeg + " -v error -y -i '" + photo + "' -vf scale=256:256 -f rawvideo -pix_fmt gray '" +
                          raw.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(raw, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  // Removed before the size is checked, so a failing assertion leaves no file behind.
  std::filesystem::remove(raw);
  // detect gets a bare pointer, so the buffer must hold all 65536 bytes of a 256 x 256 grey
  // picture before it is passed on.
  ASSERT_EQ(bytes.size(), 256u * 256);
  auto detector = makeCascadeDetector(kDefaultCascade);
  ASSERT_EQ(detector->start(), "");
  std::string warning;
  EXPECT_FALSE(detector->detect(bytes.data(), 256, 256, warning).empty());
}

}  // namespace
