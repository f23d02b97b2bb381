#include "app/services/highlights/highlights.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/session/app_state.h"

namespace tavonel::highlights {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

struct Marking : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("hl-marking-" + std::to_string(::getpid()));
  HighlightRuntime h;
  AppState app;
  json settings = json::object();
  RecorderView program, portrait;
  bool streaming = false;
  // The system clock: the buffer's segments are dated by the file system.
  double nowMs = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  double t = 1;

  void SetUp() override {
    fs::remove_all(dir);
    h = makeHighlightRuntime(dir.string());
    h.testTimesRead = true;  // the test times come from each test
    Input in;
    in.name = "Camera 1";
    app.inputs.push_back(in);
    app.programIndex = 0;
  }
  void TearDown() override { fs::remove_all(dir); }
  void frame(double advanceMs = 16) {
    nowMs += advanceMs;
    t += advanceMs / 1000;
    runHighlightStep(h, {app, settings, program, portrait, streaming, nowMs, t});
  }
  // The file once the store's writes have reached it.
  json store() const {
    EXPECT_TRUE(finishFileWork(const_cast<HighlightRuntime&>(h), 10000));
    return readHighlightSessions(h.storePath);
  }
  void record() {
    program.recording = program.active = true;
    program.file = (dir / "rec.mp4").string();
  }
};

TEST_F(Marking, NoRecordingNoStreamGivesTheWarningAndNoFile) {
  h.markAsked = true;
  frame();
  EXPECT_FALSE(h.markAsked);
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].level, 2);
  EXPECT_EQ(app.notices[0].title, "Record or go live to mark highlights.");
  EXPECT_EQ(app.notices[0].body, "A highlight marks a moment in the recording; save it as a clip afterwards.");
  EXPECT_FALSE(fs::exists(h.storePath));
  EXPECT_FALSE(app.highlightsAvailable);
}

// A mark carries the last caption line heard when it came less than 6 s before; an empty line never
// replaces it.
TEST_F(Marking, AMarkCarriesTheLastCaptionHeardWithinSixSeconds) {
  record();
  frame();
  const struct {
    double afterMs;
    const char* caption;
  } cases[] = {{5900, "for God so loved the world"}, {6100, ""}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    noteCaptionHeard(h, "for God so loved the world", t);
    noteCaptionHeard(h, "", t);
    frame(cases[i].afterMs);
    h.markAsked = true;
    frame(0);
    const json marks = store()["sessions"][0]["marks"];
    ASSERT_EQ(marks.size(), i + 1);
    EXPECT_EQ(marks[i].value("caption", ""), cases[i].caption) << cases[i].afterMs;
  }
}

TEST_F(Marking, RecordingSessionTakesMarksPausesAndTheCount) {
  record();
  frame();
  ASSERT_EQ(store()["sessions"].size(), 1u);
  EXPECT_TRUE(app.highlightsAvailable);
  frame(65000 - 16);
  h.markAsked = true;
  frame(0);
  ASSERT_FALSE(app.notices.empty());
  EXPECT_EQ(app.notices.back().title, "Highlight 1 marked at 1:05");
  EXPECT_EQ(app.notices.back().body, "Save it as a clip in File > Highlights.");
  const json mark = store()["sessions"][0]["marks"][0];
  EXPECT_EQ(mark["input"], "Camera 1");
  EXPECT_EQ(mark["framing"]["layout"], "crop");
  frame(2000);
  EXPECT_EQ(app.highlightCount, 1);
  program.paused = true;
  program.recording = false;
  frame(1000);
  EXPECT_GT(store()["sessions"][0]["pausedAt"].get<double>(), 0);
  // The resume starts the recording's next part: it starts for a few frames before it records.
  program.paused = false;
  program.starting = true;
  frame(3000);
  frame(500);
  program.starting = false;
  program.recording = true;
  frame(500);
  ASSERT_EQ(store()["sessions"].size(), 1u) << "the session goes on through the next part's start";
  EXPECT_EQ(store()["sessions"][0]["pausedMs"], 3000);
  program = {};
  frame();
  EXPECT_GT(store()["sessions"][0]["endedAt"].get<double>(), 0);
  EXPECT_EQ(app.highlightCount, 0);
}

// Captions drawn on Program are in a recording of Program but not in one of its clean feed: only the
// clean one's clips get them burned in.
TEST_F(Marking, ACleanRecordingsClipsBurnInTheCaptionsProgramShows) {
  settings = {{"captions", {{"enabled", true}, {"landscape", true}}}};
  const std::string srt = "1\n00:00:01,000 --> 00:00:04,000\nhello\n";
  const auto usable = [](const std::string& p) { return fs::exists(p) && fs::file_size(p) > 0; };
  for (const bool clean : {false, true}) {
    record();
    program.clean = clean;
    program.file = (dir / (clean ? "rec-clean.mp4" : "rec.mp4")).string();
    fs::create_directories(dir);
    std::ofstream(program.file) << "recorded";
    frame();
    frame(15000);
    h.markAsked = true;
    frame(0);
    program = {};
    frame();
    const json doc = store();
    json session;
    for (const json& s : doc["sessions"])
      if (s["landscape"] == (dir / (clean ? "rec-clean.mp4" : "rec.mp4")).string()) session = s;
    ASSERT_TRUE(session.is_object());
    EXPECT_EQ(session["captionsOnLandscape"], !clean);
    const ClipRequest clip = exportHighlight(doc, session["id"], session["marks"][0]["id"], "landscape", "", nowMs,
                                             usable, srt, settings["captions"]);
    ASSERT_TRUE(clip.ok) << clip.error;
    EXPECT_EQ(clip.ass.empty(), !clean) << "clean " << clean;
    EXPECT_EQ(clip.filter.find("subtitles=captions.ass") != std::string::npos, clean) << clip.filter;
  }
}

// The store's writes wait on a disk that does not answer (its temporary file a pipe nobody reads yet):
// the frames go on meanwhile, the mark is told at once, and once the disk answers the file holds it.
TEST_F(Marking, FramesGoOnWhileTheStoreWaitsOnTheDisk) {
  record();
  fs::create_directories(dir);
  const std::string pipe = h.storePath + ".tmp";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto frames = std::async(std::launch::async, [&] {
    frame();
    h.markAsked = true;
    frame();
    for (int i = 0; i < 10; ++i) frame(100);
  });
  const bool wentOn = frames.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The disk answers: the pipe is read dry, so the write waiting on it goes on (and fails: a pipe
  // cannot be synced), and the next write lands in a file.
  std::thread reader([&] {
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    while (fd >= 0 && ::read(fd, buf, sizeof buf) > 0) {
    }
    if (fd >= 0) ::close(fd);
  });
  reader.join();
  frames.wait();
  EXPECT_TRUE(wentOn) << "the frames waited for the disk";
  ASSERT_FALSE(app.notices.empty());
  EXPECT_EQ(app.notices.back().title, "Highlight 1 marked at 0:00");
  EXPECT_EQ(app.highlightCount, 1) << "the frame reads what it asked to write";
  program = {};
  frame();
  const json s = store()["sessions"];
  ASSERT_EQ(s.size(), 1u) << s.dump();
  EXPECT_EQ(s[0]["marks"].size(), 1u);
  EXPECT_GT(s[0]["endedAt"].get<double>(), 0);
}

TEST_F(Marking, TestTimesFireOnceEach) {
  h.testTimes = parseMarkTestTimes("5,12.5");
  EXPECT_EQ(h.testTimes, (std::vector<double>{5, 12.5}));
  EXPECT_EQ(parseMarkTestTimes("x"), std::vector<double>{0});
  EXPECT_TRUE(parseMarkTestTimes("").empty());
  record();
  for (int i = 0; i < 20 * 10; ++i) frame(100);
  const json marks = store()["sessions"][0]["marks"];
  ASSERT_EQ(marks.size(), 2u);
}

TEST_F(Marking, AnEmptyRecordingLeavesNoSession) {
  record();
  frame();
  program = {};
  frame();
  EXPECT_TRUE(store()["sessions"].empty());
}

TEST_F(Marking, BufferMarksAreCutWhenTheStreamStops) {
  streaming = true;
  const std::string entry = startLiveBuffer(h, nowMs);
  EXPECT_NE(entry.find("highlight-buffer/buf%03d.ts"), std::string::npos);
  // Two segments written around the mark.
  for (const char* name : {"buf000.ts", "buf001.ts"}) std::ofstream(fs::path(h.bufferFolder) / name) << name;
  h.markAsked = true;
  frame();
  EXPECT_EQ(app.notices.back().body, "Kept from the live stream about 30 s from now; then save it as a clip in File > Highlights.");
  ASSERT_EQ(h.pending.size(), 1u);
  EXPECT_EQ(h.pending[0].dueMs, nowMs + 33000);
  const std::string markId = h.pending[0].markId;
  streaming = false;
  frame(5000);
  EXPECT_TRUE(h.pending.empty());
  EXPECT_EQ(h.bufferStartMs, 0);
  finishExcerpts(h, 30000);  // the copy runs off the frame's thread
  EXPECT_TRUE(h.copying.empty());
  const json s = store()["sessions"][0];
  EXPECT_EQ(s["buffer"], true);
  EXPECT_GT(s["endedAt"].get<double>(), 0);
  const json& m = s["marks"][0];
  EXPECT_EQ(m["capturing"], false);
  ASSERT_TRUE(m["file"].is_string()) << m.dump();
  EXPECT_EQ(fs::path(m["file"].get<std::string>()).filename(), markId + ".ts");
  EXPECT_EQ(fs::file_size(m["file"].get<std::string>()), 18u) << "both segments, end to end";
}

TEST_F(Marking, AMarkIdThatCouldLeaveTheFolderNeverNamesAFile) {
  streaming = true;
  startLiveBuffer(h, nowMs);
  std::ofstream(fs::path(h.bufferFolder) / "buf000.ts") << "x";
  h.markAsked = true;
  frame();
  ASSERT_EQ(h.pending.size(), 1u);
  // A damaged store whose mark id points out of the excerpts folder.
  json d = store();
  d["sessions"][0]["marks"][0]["id"] = "../x";
  writeJsonFileAtomic(h.storePath, d);
  h.pending[0].markId = "../x";
  streaming = false;
  frame();
  EXPECT_FALSE(fs::exists(dir / "x.ts"));
  EXPECT_EQ(store()["sessions"][0]["marks"][0]["captureError"], "The live buffer's excerpt could not be written.");
}

TEST_F(Marking, WhileRecordingAndStreamingMarksGoToTheRecording) {
  record();
  streaming = true;
  startLiveBuffer(h, nowMs);
  frame();
  h.markAsked = true;
  frame();
  EXPECT_TRUE(h.pending.empty());
  EXPECT_FALSE(store()["sessions"][0].contains("buffer"));
}

TEST_F(Marking, StartUpClosesOpenSessions) {
  json d;
  openRecordingSession(d, {"/r.mp4", 0, 0, false, false}, 5000);
  writeJsonFileAtomic(h.storePath, d);
  startHighlights(h, nowMs);
  EXPECT_EQ(store()["sessions"][0]["endedAt"], 5000);
}

}  // namespace
}  // namespace tavonel::highlights
