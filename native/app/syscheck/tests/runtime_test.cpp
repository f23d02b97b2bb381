/*
 * Checks the layer that joins the check, the page's document, the settings and the upload test.
 * The text, profile and capability functions are called directly with small inputs. The last test
 * drives runSystemCheckFrame step by step: it sets request flags on app.systemCheck, runs a frame,
 * and reads the answer from app.sysCheckView, the settings or the recorded callbacks. The check
 * and the upload go on between frames, so the test has to wait for each to end and then run a
 * frame before it reads the result.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/session/app_state.h"
#include "app/syscheck/runtime.h"
#include "app/syscheck/tests/fixture.h"

namespace tavonel::syscheck {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(CheckRuntime, ScoreTextsUploadStepAndTheAppliedProfile) {
  EXPECT_EQ(scoreText(54), "Not ready yet");
  EXPECT_EQ(scoreText(55), "Ready, with care");
  EXPECT_EQ(scoreText(80), "Ready to go live");

  json settings = {{"netTest", {{"mbps", 9.0}, {"at", "2026-01-01T00:00:00Z"}}}};
  json step = uploadStep(settings, 6000, false, "sink");
  EXPECT_EQ(step["state"], "ok");
  EXPECT_EQ(step["detail"], "9.0 Mbps up \u00b7 going live with your destinations needs about 6.0 Mbps");
  // The upload must reach one and a half times the need: 6.0 Mbps asks for 9.0, so 9.0 itself is
  // ok and 8.9 is a warning.
  settings["netTest"]["mbps"] = 8.9;
  EXPECT_EQ(uploadStep(settings, 6000, false, "sink")["state"], "warn");
  // A running test takes precedence over the stored 8.9, which is still in the settings.
  EXPECT_EQ(uploadStep(settings, 6000, true, "sink")["detail"], "Sending 10 MB of test data\u2026");
  EXPECT_EQ(uploadStep(json::object(), 6000, false, "sink")["detail"],
            "Not tested. \"Test upload\" sends about 10 MB of random data to Cloudflare's speed test (sink); nothing "
            "else is sent.");

  const json profile = {{"width", 1920}, {"height", 1080}, {"fps", 30.0}, {"bitrate", 6000},
                        {"encoder", "libx264"}, {"encoderAuto", true}};
  // Three sources are merged: the pick sets size and rate, the profile gives the encoder, and
  // unrelated keys such as "keep" survive from the current settings. The bitrate is worked out
  // anew for 1440p60, so it is 12000 and not the profile's 6000.
  json v = appliedVideo({{"keep", 1}}, profile, {{"fps", 60.0}, {"height", 1440}, {"width", 2560}});
  EXPECT_EQ(v["width"], 2560);
  EXPECT_EQ(v["height"], 1440);
  EXPECT_EQ(v["fps"], 60.0);
  EXPECT_EQ(v["bitrate"], 12000);
  EXPECT_EQ(v["encoder"], "libx264");
  EXPECT_EQ(v["keep"], 1);
  // At equal height the 60 fps rows are one and a half times the slower ones: 9000 against 6000,
  // and 4500 against 3000. The calls pass a width of 1, so the bitrate must follow from height and
  // rate alone.
  struct Row {
    int height;
    double fps;
    int bitrate;
  } rows[] = {{2160, 30, 20000}, {1080, 60, 9000}, {1080, 29.97, 6000}, {720, 60, 4500}, {720, 25, 3000}};
  for (const Row& r : rows)
    EXPECT_EQ(appliedVideo(json::object(), profile, {{"fps", r.fps}, {"height", r.height}, {"width", 1}})["bitrate"],
              r.height == 1080 && r.fps == 29.97 ? 6000 : r.bitrate);
  // A pick equal to the profile must give back the whole profile, bitrate and encoderAuto
  // included.
  EXPECT_EQ(appliedVideo(json::object(), profile, {{"fps", 30.0}, {"height", 1080}, {"width", 1920}}), profile);
  EXPECT_EQ(withCrLf("a\nb\n"), "a\r\nb\r\n");
}

// Background blur and Whisper captions are offered only by a build that has their parts, so a PC with
// cores to spare gets no tick for either while the segmenter never started or no server is installed.
TEST(CheckRuntime, OnlyWhatThisBuildHasIsOffered) {
  // Only threads, cores and memory are filled in. No speed has been measured, which is why the
  // report says no to 1080p Program.
  SystemCheckResults r;
  r.threads = 16;
  r.cores = 8;
  r.memoryGb = 16;
  auto labels = [](const json& caps) {
    std::vector<std::string> out;
    for (const json& c : caps) out.push_back(c["label"]);
    return out;
  };
  const json none = pageCapabilities(r, BuildParts{});
  EXPECT_EQ(labels(none), (std::vector<std::string>{"1080p Program", "60 frames a second", "GPU engine",
                                                    "Portrait 9:16 at the same time", "Two or more destinations",
                                                    "Record while live"}));
  const std::string report = reportCapabilities(r, BuildParts{});
  EXPECT_EQ(report.find("Background blur"), std::string::npos) << report;
  EXPECT_EQ(report.find("Whisper"), std::string::npos) << report;
  EXPECT_NE(report.find("  [no] 1080p Program\n"), std::string::npos) << report;

  // The first flag stands for blur and the second for Whisper. Their rows go in at 4 and 5 and
  // push the later ones down, so a fixed index is reliable only before 4, as with the GPU engine
  // at 2.
  const json all = pageCapabilities(r, BuildParts{true, true});
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[4], (json{{"label", "Background blur"}, {"state", "yes"}}));
  EXPECT_EQ(all[5], (json{{"label", "Whisper captions"}, {"state", "yes"}}));
  EXPECT_NE(reportCapabilities(r, BuildParts{false, true}).find("  [yes] Live captions (Whisper)\n"), std::string::npos);
  EXPECT_EQ(labels(pageCapabilities(r, BuildParts{true, false})).size(), 7u);

  // The GPU engine row at 1.5 times the check's rate, on both sides of it, on a machine with a
  // graphics card; without one it is never offered.
  r.adapters = {{"card", "Intel", 128, true}};
  // 1.5 x 30 is 45 and 1.5 x 59.94 is 89.91. The exact value already counts as yes, and a hair
  // below gives "unknown" and not "no", since a card is present.
  struct Engine {
    double compositing, fps;
    const char* state;
  } engines[] = {{44.9, 30, "unknown"}, {45, 30, "yes"}, {89.9, 59.94, "unknown"}, {89.91, 59.94, "yes"}};
  for (const Engine& e : engines) {
    r.fps = e.fps;
    r.compositingFps[1080] = e.compositing;
    EXPECT_EQ(pageCapabilities(r, BuildParts{})[2], (json{{"label", "GPU engine"}, {"state", e.state}}))
        << e.compositing << " at " << e.fps;
  }
  // The 89.91 from the last case is still stored, so it is the missing card alone that turns the
  // row to "no".
  r.adapters.clear();
  EXPECT_EQ(pageCapabilities(r, BuildParts{})[2], (json{{"label", "GPU engine"}, {"state", "no"}}));
}

// Owns all that a frame works on. Every step builds a new CheckFrame over the same app and
// settings, so changes made by one frame are there for the next and for the test. The callbacks
// hold this object's address, so it must outlive the frames.
struct Harness {
  fs::path dir = test::scratch("runtime");
  AppState app;
  json settings = json::object();
  std::string copied;
  int saves = 0;
  int destinations = 0;
  double t = 0;

  // The script written here lists libx264 as the sole encoder, reports 8.53x for it and fails any
  // other call.
  CheckFrame frame(bool open) {
    CheckFrame f{app, settings};
    f.t = t;
    f.pageOpen = open;
    f.engineExpected = false;
    f.ffmpeg = test::script(dir / "ffmpeg",
                            "case \"$*\" in *-encoders*) printf ' ------\\n V....D libx264 x264\\n';;"
                            " *libx264*) echo 'speed=8.53x' >&2;; *) exit 1;; esac");
    f.recordFolder = (dir / "rec").string();
    f.neededKbps = 6160;
    f.destinations = destinations;
    // Counts the call and reports success, since the count is above zero from the first save on.
    f.save = [this] { return ++saves > 0; };
    f.copy = [this](const std::string& text) { copied = text; };
    // A fixed time makes the first line of the copied report predictable.
    f.now = [] { return std::string("2026-12-19T08:00:00Z"); };
    return f;
  }
  // Time moves on by 0.1 per frame whatever the real clock says.
  void step(Runtime& r, bool open) {
    CheckFrame f = frame(open);
    runSystemCheckFrame(r, f);
    t += 0.1;
  }
};

// Keeps the machine's own power settings and devices out of the run: the setup root is a folder
// nobody creates, the tool path is empty, and the device counts are fixed. The graphics adapters
// are still the machine's own, so the test has to allow for both cases.
SystemCheck::Probes quietProbes(const fs::path& dir) {
  SystemCheck::Probes p;
  p.setupGiven = true;
  p.setup = {(dir / "root").string(), ""};
  p.cameras = [] { return 1; };
  p.microphones = [] { return 0; };
  return p;
}

TEST(CheckRuntime, OpeningRunsTheCheckThenApplyAndCopy) {
  Harness h;
  ::setenv("TAVONEL_BASE_UPLOAD", ("https://127.0.0.1:" + std::to_string(1)).c_str(), 1);
  // The address is in the environment only while the Runtime is built, yet the upload at the end
  // still goes there. It must therefore be taken up during construction. Nothing is expected to
  // listen on port 1.
  Runtime r(quietProbes(h.dir));
  ::unsetenv("TAVONEL_BASE_UPLOAD");
  h.step(r, false);
  EXPECT_TRUE(h.app.sysCheckView.is_null());  // nothing while the page is shut
  h.step(r, true);                            // no engine to wait for: the run starts at once
  // Both are accepted because a fast run may have ended by the time the frame returns.
  EXPECT_TRUE(r.check.running() || r.check.done());
  EXPECT_EQ(h.app.sysCheckView["steps"].size(), 10u);
  EXPECT_EQ(h.app.sysCheckView["steps"][9]["id"], "net");
  // Waits for at most 1200 x 50 ms, a minute of sleep. The frame inside the loop is needed because
  // it brings the document up to date.
  for (int i = 0; i < 1200 && !h.app.sysCheckView.value("done", false); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h.step(r, true);
  }
  const json& v = h.app.sysCheckView;
  ASSERT_TRUE(v.value("done", false));
  EXPECT_FALSE(v["running"].get<bool>());
  EXPECT_EQ(v["caps"].size(), 6u);  // no segmenter, no Whisper server
  // Not measured (no engine), and without a graphics card never offered.
  EXPECT_EQ(v["caps"][2], (json{{"label", "GPU engine"}, {"state", r.check.results().adapters.empty() ? "no" : "unknown"}}));
  EXPECT_EQ(v["rec"]["height"], 720);  // the engine did not run: nothing composes 1080p
  EXPECT_EQ(v["rec"]["tier"], "low tier");
  EXPECT_EQ(v["scoreText"], scoreText(v["score"].get<int>()));
  EXPECT_NE(v["scoreNote"].get<std::string>().find("Upload not tested yet"), std::string::npos);
  // No destination is set up: the need is one stream's, and nobody's destinations are named.
  EXPECT_EQ(v["scoreNote"].get<std::string>().rfind("A stream needs about 6.2 Mbps of upload.", 0), 0u) << v["scoreNote"];
  // The number of destinations changes the wording alone; the need is given by the frame and stays
  // at 6.2.
  h.destinations = 2;
  h.step(r, true);
  EXPECT_EQ(h.app.sysCheckView["scoreNote"].get<std::string>().rfind("Your destinations need about 6.2 Mbps", 0), 0u);

  // Apply with the page's pick, then Copy.
  h.app.systemCheck.apply = true;
  // The pick wins over the recommended 720p: 1080p is stored with its own bitrate of 6000, while
  // the tier still records the check's "low".
  h.app.systemCheck.applyPayload = {{"fps", 29.97}, {"height", 1080}, {"width", 1920}};
  h.step(r, true);
  EXPECT_EQ(h.settings["video"]["width"], 1920);
  EXPECT_EQ(h.settings["video"]["height"], 1080);
  EXPECT_EQ(h.settings["video"]["fps"], 29.97);
  EXPECT_EQ(h.settings["video"]["bitrate"], 6000);
  EXPECT_EQ(h.settings["video"]["encoder"], "libx264");
  EXPECT_EQ(h.settings["systemCheck"]["tier"], "low");
  // The video profile and the systemCheck entry go out in a single save.
  EXPECT_EQ(h.saves, 1);
  ASSERT_FALSE(h.app.notices.empty());
  EXPECT_EQ(h.app.notices.back().title, "Profile applied");
  h.app.systemCheck.copy = true;
  h.step(r, true);
  EXPECT_EQ(h.copied.rfind("Tavonel system check \u00b7 2026-12-19T08:00:00Z\r\nReadiness ", 0), 0u) << h.copied;
  EXPECT_NE(h.copied.find("\r\nWhat this PC can do:\r\n"), std::string::npos);
  // Converting line ends twice would turn \r\n into \r\r\n, so this shows that it happens once.
  EXPECT_EQ(h.copied.find("\r\r"), std::string::npos);

  // The GPU scheduling fix is answered: it does not apply here, and why.
  h.app.systemCheck.fixGpuScheduling = true;
  h.step(r, true);
  EXPECT_NE(h.app.sysCheckView["extra"].get<std::string>().find(
                "\nHardware-accelerated GPU scheduling is not applicable on this system: its graphics drivers schedule "
                "the GPU themselves, so there is no setting to switch on."),
            std::string::npos)
      << h.app.sysCheckView["extra"];
  // The frame that answers a request clears its flag; otherwise the next frame would carry it out
  // again.
  EXPECT_FALSE(h.app.systemCheck.fixGpuScheduling);

  // The upload test against nothing: the failure is told in the note.
  h.app.systemCheck.upload = true;
  h.step(r, true);
  // The upload ends by itself without frames, within 30 seconds at most. The frame after the loop
  // is what puts its failure into the document.
  for (int i = 0; i < 600 && r.uploadRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  h.step(r, true);
  EXPECT_NE(h.app.sysCheckView["extra"].get<std::string>().find(
                "\nUpload test failed: the upload test could not reach 127.0.0.1: nothing answered at the server's address; "
                "this computer may be offline or the server down"),
            std::string::npos)
      << h.app.sysCheckView["extra"];
  fs::remove_all(h.dir);
}

}  // namespace
}  // namespace tavonel::syscheck
