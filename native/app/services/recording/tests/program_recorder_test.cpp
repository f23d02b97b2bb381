// The recorder's own rules, driven by hand-made engine events (no engine): what it sends, the files it
// keeps or drops, its manifest and the results it queues.
#include "app/services/recording/program_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/services/recording/joining.h"
#include "media_fixture.h"
#include "protocol/events.h"

using namespace tavonel::recording;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Stands in for the program around one recorder. No engine runs: a test reads in `sent` what would
// have gone to it and plays the answers back through `event`. `recordings` is built from `dir`, so
// it has to stay declared after it. `send` captures this Rig's address, so a copied Rig would
// still write into the list of the one it came from.
struct Rig {
  fs::path dir = recording_test::uniqueFolder("recorder");
  fs::path recordings = dir / "rec";
  std::vector<json> sent;
  SendCommand send = [this](const json& c) { sent.push_back(c); };
  ProgramRecorder rec{"record"};

  // A join may still be reading and writing in the folder when a test returns, so it is waited for
  // before the folder goes.
  ~Rig() {
    rec.waitForJoins();
    fs::remove_all(dir);
  }
  // The profile and data folders are both the rig's own folder, which is where `manifest` looks.
  // The recordings go one level down, into a folder nobody makes here: the start has to create it.
  RecordingSpec spec() const {
    RecordingSpec s;
    s.ffmpeg = "ffmpeg";
    s.profileFolder = dir.string();
    s.settings = {{"record", {{"folder", recordings.string()}}}};
    s.dataFolder = dir.string();
    return s;
  }
  void event(json e) { rec.onEngineEvent(e); }
  // A recording that started and holds bytes, then lost its engine: it waits for the next one.
  void waitForEngine() {
    // An ASSERT in a helper returns from the helper only, so callers check HasFatalFailure()
    // before they go on.
    ASSERT_EQ(rec.start(spec(), send), "");
    event({{"event", "started"}, {"id", "record"}});
    write(rec.currentFile(), "data");
    rec.engineStopped();
    // Takes the notice that the recording waits out of the queue, so a caller's next results begin
    // with what the caller itself causes.
    results(1);
  }
  // Appends, because the recorder has already made the part's file and a test may add to it. The
  // temporary stream closes at the end of the statement, so the bytes are in the file before the
  // next event is played.
  void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::app) << bytes; }
  // Gives JSON null when there is no manifest. Text that does not parse gives a discarded value
  // instead of an exception, and that does not equal null, so a broken manifest cannot pass for a
  // removed one.
  json manifest() const {
    std::ifstream in(dir / "recording-record.json");
    if (!in) return nullptr;
    return json::parse(in, nullptr, false);
  }
  // Collects results until `atLeast` have come, since a join's outcome can arrive well after the
  // call that began it. It looks up to 300 times, 50 ms apart, so about 15 s, and then returns
  // what it has; tests therefore check the size before they index. The last batch can bring more
  // than was asked for.
  std::vector<RecorderResult> results(size_t atLeast) {
    std::vector<RecorderResult> all;
    for (int i = 0; i < 300 && all.size() < atLeast; ++i) {
      // Taking empties the recorder's queue, so what is not kept in `all` would be lost to the
      // next look.
      for (auto& r : rec.takeResults()) all.push_back(r);
      if (all.size() < atLeast) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return all;
  }
};

}  // namespace

TEST(ProgramRecorder, StartSendsTheEngineItsRecording) {
  Rig r;
  RecordingSpec s = r.spec();
  s.width = 1080;
  s.height = 1920;
  s.source = "@portrait";
  ASSERT_EQ(r.rec.start(s, r.send), "");
  ASSERT_EQ(r.sent.size(), 1u);
  const json& c = r.sent[0];
  EXPECT_EQ(c["cmd"], "start");
  EXPECT_EQ(c["id"], "record");
  EXPECT_EQ(c["file"], "sink");
  EXPECT_EQ(c["source"], "@portrait");
  EXPECT_EQ(c["out_pix_fmt"], "nv12");
  EXPECT_EQ(c["gpu"], true);
  EXPECT_EQ(c["video_delay_ms"], 0);
  EXPECT_EQ(c["width"], 1080);
  EXPECT_FALSE(c.contains("d3d11_encode"));
  // ffmpeg's name for its standard output: the encoder writes to a pipe, not to the part's file by
  // name.
  EXPECT_EQ(c["output"].back(), "pipe:1");
  // Sending the command is not yet recording; that begins with the engine's "started" event.
  EXPECT_TRUE(r.rec.isStarting());
  EXPECT_TRUE(fs::exists(r.rec.currentFile()));
  // The manifest is on disk before the engine has answered anything. The inner braces around one
  // string make a JSON array of one, so `parts` is a list from the first part on.
  EXPECT_EQ(r.manifest(), json({{"finalPath", r.rec.currentFile()}, {"parts", {r.rec.currentFile()}}}));
  EXPECT_EQ(r.rec.start(s, r.send), "A recording is already running.");
  // The refused second start sent nothing, so the running recording is not disturbed.
  EXPECT_EQ(r.sent.size(), 1u);
}

TEST(ProgramRecorder, StartsRefusedForTheFolder) {
  Rig r;
  RecordingSpec s = r.spec();
  // A plain file where a parent folder would have to be makes creating the folder fail for every
  // user, also for root, whom missing permissions would not stop.
  std::ofstream(r.dir / "plain-file") << "x";
  s.settings["record"]["folder"] = (r.dir / "plain-file" / "shows").string();
  const std::string why = r.rec.start(s, r.send);
  // Only the start of the sentence is compared here, up to the system's reason; the advice that
  // closes it is looked for separately.
  EXPECT_EQ(why.rfind("Tavonel cannot write in " + (r.dir / "plain-file" / "shows").string() + " (Not a directory", 0), 0u)
      << why;
  EXPECT_NE(why.find("). Choose another folder in Settings \xE2\x86\x92 Recording."), std::string::npos);
  s.settings["record"]["folder"] = "../../etc";
  EXPECT_EQ(r.rec.start(s, r.send),
            "The recordings folder \"../../etc\" is not a full path. Choose another folder in Settings \xE2\x86\x92 Recording.");
  // Both refusals leave nothing behind: no active recording, no command and no manifest. The
  // second start was judged by its own folder, so the first refusal did not count as a running
  // recording.
  EXPECT_FALSE(r.rec.isActive());
  EXPECT_TRUE(r.sent.empty());
  EXPECT_EQ(r.manifest(), nullptr);
}

TEST(ProgramRecorder, PauseResumeMakesPartsAndCountsOnlyRecordedTime) {
  Rig r;
  ASSERT_EQ(r.rec.start(r.spec(), r.send), "");
  const std::string finalPath = r.rec.currentFile();
  // Each part starts at 100 times its number, is asked to pause 10 s later and ends 2 s after
  // that, so a finished part counts 12 s.
  for (int part = 1; part <= 3; ++part) {
    r.rec.setClock(part * 100.0);
    r.event({{"event", "started"}, {"id", "record"}});
    EXPECT_TRUE(r.rec.isRecording());
    r.write(r.rec.parts().back(), "some bytes");
    r.rec.setClock(part * 100.0 + 10);
    // The third part is left recording, so that the stop after the loop ends it.
    if (part == 3) break;
    r.rec.pause(r.send);
    r.rec.pause(r.send);  // one stop only
    r.rec.stop(r.send);   // a stop after the pause, before the part ended, sends nothing
    // One start and one stop for each part: 2 commands after the first pause; the resume adds a
    // third and the second pause a fourth.
    EXPECT_EQ(r.sent.size(), static_cast<size_t>(2 * part));
    // The engine takes a moment to end the part and writes on meanwhile: the part's time runs to its end.
    EXPECT_DOUBLE_EQ(r.rec.elapsed(part * 100.0 + 12), (part - 1) * 12.0 + 12);
    r.rec.setClock(part * 100.0 + 12);
    r.event({{"event", "ended"}, {"id", "record"}, {"code", 0}});
    // The stop called in between did not turn the pause into an end: the recording is paused, not
    // finished.
    EXPECT_TRUE(r.rec.isPaused());
    // Paused time does not count: asked at 150, the first part still gives 12 s, and asked at 250
    // the two give 24 s.
    EXPECT_DOUBLE_EQ(r.rec.elapsed(part * 100.0 + 50), part * 12.0);
    ASSERT_EQ(r.rec.resume(r.spec(), r.send), "");
  }
  const std::vector<std::string> parts{finalPath, partPath(finalPath, 2), partPath(finalPath, 3)};
  EXPECT_EQ(r.rec.parts(), parts);
  EXPECT_EQ(parts[1].substr(parts[1].size() - 10), "-part2.mkv");
  EXPECT_EQ(r.manifest()["parts"], json(parts));
  // Two finished parts of 12 s and 10 s of the running one, from 300 to 310.
  EXPECT_DOUBLE_EQ(r.rec.elapsed(310), 34.0);
  r.rec.stop(r.send);
  r.event({{"event", "ended"}, {"id", "record"}, {"code", 1}});  // after a stop, a non-zero end is fine
  EXPECT_FALSE(r.rec.isActive());
  // Several parts give two results: the notice that joining began, and then its outcome.
  auto results = r.results(2);
  ASSERT_GE(results.size(), 2u);
  EXPECT_EQ(results[0].title, "Joining the recording");
  EXPECT_EQ(results[0].body, "3 parts \xE2\x86\x92 " + shortName(finalPath));
  // The bytes are no media, so ffmpeg cannot join them: the parts stay side by side.
  EXPECT_EQ(results[1].title, "The parts could not be joined");
  for (const auto& p : parts) EXPECT_TRUE(fs::exists(p)) << p;
  // The manifest goes after a failed join too; the parts then stand as files of their own.
  EXPECT_EQ(r.manifest(), nullptr);
}

TEST(ProgramRecorder, StopWhilePausedFinishesWithoutTheEngine) {
  Rig r;
  ASSERT_EQ(r.rec.start(r.spec(), r.send), "");
  r.event({{"event", "started"}, {"id", "record"}});
  r.write(r.rec.currentFile(), "bytes");
  r.rec.pause(r.send);
  r.event({{"event", "ended"}, {"id", "record"}, {"code", 0}});
  ASSERT_TRUE(r.rec.isPaused());
  EXPECT_EQ(r.rec.start(r.spec(), r.send), "A recording is already running.");
  const size_t sent = r.sent.size();
  // The paused part has already ended, so no engine event would come to finish the recording; the
  // stop has to do it itself.
  r.rec.stop(r.send);
  EXPECT_EQ(r.sent.size(), sent);
  EXPECT_FALSE(r.rec.isActive());
  auto results = r.results(1);
  ASSERT_EQ(results.size(), 1u);
  // One MKV part goes through ffmpeg; bytes it cannot read are kept as written.
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].title, "Recording saved");
}

// The engine's own encode that cannot keep up gives way in quality and keeps the whole show: the notice
// says so, not that moments are lost.
TEST(ProgramRecorder, ASharedEncodeThatGivesWayIsToldWhatItKeeps) {
  Rig r;
  ASSERT_EQ(r.rec.start(r.spec(), r.send), "");
  r.event({{"event", "started"}, {"id", "record"}});
  // The line opens with the same marker as the one for an encoder that falls behind; what follows
  // the marker decides which notice is given.
  r.event({{"event", "log"},
           {"id", "record"},
           {"line", std::string(protocol::event::kOutputBehind) +
                        ": its encoder cannot keep up with the show, so it gives way in quality (a faster preset, "
                        "pictures repeated); the file keeps the whole show, its picture and sound together"}});
  // Taken without waiting: the notice is queued while the event is handled, not by a join.
  const auto results = r.rec.takeResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].title, "The recording gives way in quality");
  EXPECT_EQ(results[0].body, "This computer cannot encode the recording as fast as the show runs, so it is encoded at "
                             "a lower quality, with some pictures repeated. The file keeps the whole show, its picture "
                             "and sound together.");
  // A part without bytes would count as a failed recording.
  r.write(r.rec.currentFile(), "bytes");
  r.rec.stop(r.send);
  r.event({{"event", "ended"}, {"id", "record"}, {"code", 0}});
  r.rec.waitForJoins();
}

TEST(ProgramRecorder, AnEncoderThatFallsBehindIsToldOncePerRecording) {
  Rig r;
  const json behind = {{"event", "log"}, {"id", "record"},
                       {"line", std::string(protocol::event::kOutputBehind) + " (1.2 s): FFmpeg takes its picture "
                                                                             "slower than real time"}};
  // Counts the notices since the last call, because taking them empties the queue. Results with
  // other titles are passed over, but they are gone from the queue as well.
  auto told = [&] {
    int n = 0;
    for (const auto& res : r.rec.takeResults()) {
      if (res.title != "The recording is falling behind") continue;
      ++n;
      EXPECT_FALSE(res.ok);
      EXPECT_EQ(res.body, "This computer cannot encode the recording as fast as the show runs, so moments are "
                          "left out of the file.");
    }
    return n;
  };
  ASSERT_EQ(r.rec.start(r.spec(), r.send), "");
  r.event({{"event", "started"}, {"id", "record"}});
  // An ordinary progress line of ffmpeg gives no notice.
  r.event({{"event", "log"}, {"id", "record"}, {"line", "frame=  30 fps= 30 q=-1.0 size=       1kB"}});
  EXPECT_EQ(told(), 0);
  r.event(behind);
  r.event(behind);
  json other = behind;
  // The same line under another recorder's id must not count here: three lines were played, two of
  // them this recorder's, and one notice comes.
  other["id"] = "precord";
  r.event(other);
  EXPECT_EQ(told(), 1);
  // The next part of the same recording says it again; the recording has been told.
  r.write(r.rec.currentFile(), "bytes");
  r.rec.pause(r.send);
  r.event({{"event", "ended"}, {"id", "record"}, {"code", 0}});
  ASSERT_EQ(r.rec.resume(r.spec(), r.send), "");
  r.event({{"event", "started"}, {"id", "record"}});
  r.event(behind);
  EXPECT_EQ(told(), 0);
  r.write(r.rec.parts().back(), "bytes");
  r.rec.stop(r.send);
  r.event({{"event", "ended"}, {"id", "record"}, {"code", 0}});
  r.rec.waitForJoins();
  // Drops what the finished recording still had to say, so the next count holds only the new
  // recording's notices.
  r.rec.takeResults();
  // A new recording is told again.
  ASSERT_EQ(r.rec.start(r.spec(), r.send), "");
  r.event({{"event", "started"}, {"id", "record"}});
  r.event(behind);
  EXPECT_EQ(told(), 1);
}

TEST(ProgramRecorder, PartsThatFail) {
  struct Case {
    std::string name;
    std::string bytes;
    bool stopFirst;
    json end;
    std::string title, body;
  };
  // An exit code of 1 that no stop asked for is a failure, though its bytes are kept. A clean end
  // after a stop is still a failure when the file is empty. The engine's refusal carries no id:
  // its message names the recorder in "start record: ", and that opening is left out of the
  // operator's text.
  const Case cases[] = {
      {"encoder exit", "data", false, {{"event", "ended"}, {"id", "record"}, {"code", 1}}, "The recording stopped",
       "the encoder stopped (code 1)"},
      {"nothing arrived", "", true, {{"event", "ended"}, {"id", "record"}, {"code", 0}}, "Recording failed",
       "nothing was recorded (the encoder did not start)"},
      {"engine refused", "", false,
       {{"event", "error"}, {"message", "start record: a clean recording needs the Direct3D 11 compositor"}},
       "Recording failed", "a clean recording needs the Direct3D 11 compositor"},
  };
  for (const Case& k : cases) {
    Rig r;
    ProgramRecorder other("precord");
    ASSERT_EQ(r.rec.start(r.spec(), r.send), "");
    const std::string file = r.rec.currentFile();
    r.event({{"event", "started"}, {"id", "record"}});
    // Plain log lines must neither raise a notice nor find their way into the reason given for the
    // failure.
    for (int i = 0; i < 15; ++i) r.event({{"event", "log"}, {"id", "record"}, {"line", "line " + std::to_string(i)}});
    if (!k.bytes.empty()) r.write(file, k.bytes);
    if (k.stopFirst) r.rec.stop(r.send);
    other.onEngineEvent(k.end);  // never the other recorder's
    r.event(k.end);
    EXPECT_FALSE(r.rec.isActive()) << k.name;
    // A part with bytes gives two results, the failure and then the saved file; an empty one gives
    // the failure alone.
    auto results = r.results(k.bytes.empty() ? 1 : 2);
    ASSERT_FALSE(results.empty()) << k.name;
    EXPECT_FALSE(results[0].ok) << k.name;
    EXPECT_EQ(results[0].title, k.title) << k.name;
    EXPECT_EQ(results[0].body, k.body) << k.name;
    // What holds bytes stays on disk, and the empty file made at the start is removed.
    EXPECT_EQ(fs::exists(file), !k.bytes.empty()) << k.name;
    if (!k.bytes.empty()) {
      ASSERT_EQ(results.size(), 2u);
      EXPECT_EQ(results[1].title, "Recording saved");  // what was written is kept
    }
    r.rec.waitForJoins();
    EXPECT_EQ(r.manifest(), nullptr) << k.name;
    EXPECT_TRUE(other.takeResults().empty());
  }
}

TEST(ProgramRecorder, TransportStreamPartsAreMovedWithoutFfmpeg) {
  Rig r;
  RecordingSpec s = r.spec();
  // A start does not need this ffmpeg to exist: the command is only handed to `send`.
  s.ffmpeg = "/nonexistent/ffmpeg";
  s.settings["record"]["format"] = "ts";
  ASSERT_EQ(r.rec.start(s, r.send), "");
  const std::string finalPath = r.rec.currentFile();
  r.event({{"event", "started"}, {"id", "record"}});
  r.rec.pause(r.send);
  r.event({{"event", "ended"}, {"id", "record"}, {"code", 0}});  // the first part stayed empty
  // The pause was asked for, but its only part ended empty. There is nothing to resume from, so
  // the recording fails instead of staying paused, and its file is removed.
  ASSERT_FALSE(r.rec.isActive());
  EXPECT_FALSE(fs::exists(finalPath));
  auto results = r.results(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].title, "Recording failed");
}

// The engine going away mid-part does not end the recording: the part keeps what it wrote, the next
// engine records the next part, and the parts become one file at the stop.
TEST(ProgramRecorder, AnEngineRestartGoesOnInTheNextPart) {
  Rig r;
  ASSERT_EQ(r.rec.start(r.spec(), r.send), "");
  const std::string finalPath = r.rec.currentFile();
  r.rec.setClock(10);
  r.event({{"event", "started"}, {"id", "record"}});
  // A real clip takes the place of the empty file made at the start, since the join at the end
  // needs media. The temporary name ends in .mkv because ffmpeg picks the container by the
  // extension.
  ASSERT_TRUE(recording_test::makeClip(finalPath + ".tmp.mkv", 1.0));
  fs::rename(finalPath + ".tmp.mkv", finalPath);
  r.rec.setClock(20);
  r.rec.engineStopped();
  EXPECT_TRUE(r.rec.isActive());
  EXPECT_TRUE(r.rec.isAwaitingEngine());
  EXPECT_TRUE(r.rec.isResumingAfterEngine());
  EXPECT_FALSE(r.rec.isRecording());
  // The part ran from 10 to 20; the time spent waiting for the engine does not count.
  EXPECT_DOUBLE_EQ(r.rec.elapsed(25), 10.0);
  auto results = r.results(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].title, "The recording waits for the video engine");
  EXPECT_EQ(r.manifest()["parts"], json::array({finalPath}));
  // Events the old engine still sent change nothing.
  r.event({{"event", "ended"}, {"id", "record"}, {"code", 255}});
  EXPECT_TRUE(r.rec.isAwaitingEngine());

  const size_t sent = r.sent.size();
  ASSERT_EQ(r.rec.resumeAfterEngine(r.spec(), r.send), "");
  ASSERT_EQ(r.sent.size(), sent + 1);
  EXPECT_EQ(r.sent.back()["cmd"], "start");
  EXPECT_FALSE(r.rec.isAwaitingEngine());
  EXPECT_TRUE(r.rec.isResumingAfterEngine()) << "until the new part's first picture";
  const std::vector<std::string> parts{finalPath, partPath(finalPath, 2)};
  EXPECT_EQ(r.rec.parts(), parts);
  EXPECT_EQ(r.manifest()["parts"], json(parts));
  // The engine went at 20 and pictures come again at 23.4, so 3.4 s are missing, told below as
  // "About 3 s".
  r.rec.setClock(23.4);
  r.event({{"event", "started"}, {"id", "record"}});
  EXPECT_FALSE(r.rec.isResumingAfterEngine());
  results = r.results(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].title, "Recording again");
  EXPECT_EQ(results[0].body, "The video engine is back. About 3 s of the show are not in the recording; its parts "
                             "become one file when you stop.");
  ASSERT_TRUE(recording_test::makeClip(parts[1] + ".tmp.mkv", 1.0));
  fs::remove(parts[1]);
  fs::rename(parts[1] + ".tmp.mkv", parts[1]);
  r.rec.setClock(30);
  // 10 s of the first part and 6.6 s of the second, from 23.4 to 30.
  EXPECT_DOUBLE_EQ(r.rec.elapsed(30), 16.6);
  r.rec.stop(r.send);
  r.event({{"event", "ended"}, {"id", "record"}, {"code", 0}});
  EXPECT_FALSE(r.rec.isActive());
  results = r.results(2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].title, "Recording saved");
  EXPECT_EQ(results[1].body, shortName(finalPath) + " (2 parts joined)");
  EXPECT_FALSE(fs::exists(parts[1]));
  // Two clips of 1 s each; the tolerance leaves room for the sound's frames, which do not end
  // exactly with the picture.
  EXPECT_NEAR(recording_test::probeDuration(finalPath), 2.0, 0.2);
}

// What the engine's going does to a recording, by what the recording was doing, and how one that waits
// for the engine ends.
TEST(ProgramRecorder, TheEnginesGoingByWhatTheRecordingDid) {
  // The first three flags set the scene before the engine goes; the next three are the state
  // expected right after it.
  struct Case {
    const char* name;
    bool stopSent, pauseSent, firstPartEmpty;
    bool awaiting, paused, active;
    const char* firstResult;
  };
  // With a stop or a pause already sent, the engine's going counts as the end that was being
  // waited for: the recording is saved or paused as asked. Without either, it waits for the next
  // engine.
  const Case cases[] = {
      {"recording", false, false, false, true, false, true, "The recording waits for the video engine"},
      {"stop sent", true, false, false, false, false, false, "Recording saved"},
      {"pause sent", false, true, false, false, true, true, nullptr},
      // Nothing was written yet: nothing is lost, and the next part is the recording's first.
      {"before any picture", false, false, true, true, false, true, "The recording waits for the video engine"},
  };
  for (const Case& k : cases) {
    Rig r;
    ASSERT_EQ(r.rec.start(r.spec(), r.send), "");
    const std::string finalPath = r.rec.currentFile();
    r.event({{"event", "started"}, {"id", "record"}});
    if (!k.firstPartEmpty) r.write(finalPath, "data");
    if (k.stopSent) r.rec.stop(r.send);
    if (k.pauseSent) r.rec.pause(r.send);
    r.rec.engineStopped();
    EXPECT_EQ(r.rec.isAwaitingEngine(), k.awaiting) << k.name;
    EXPECT_EQ(r.rec.isPaused(), k.paused) << k.name;
    EXPECT_EQ(r.rec.isActive(), k.active) << k.name;
    const auto results = r.results(k.firstResult ? 1 : 0);
    if (k.firstResult) {
      ASSERT_FALSE(results.empty()) << k.name;
      EXPECT_EQ(results[0].title, k.firstResult) << k.name;
    } else {
      EXPECT_TRUE(results.empty()) << k.name;
    }
    if (k.firstPartEmpty) {
      EXPECT_FALSE(fs::exists(finalPath));
      ASSERT_EQ(r.rec.resumeAfterEngine(r.spec(), r.send), "");
      // The empty first part was dropped, so the new part takes the plain name again and not
      // "-part2".
      EXPECT_EQ(r.rec.parts(), std::vector<std::string>{finalPath});
    }
  }

  // One that waits ends by the operator's stop (nothing to send) or when no engine is coming.
  for (const bool gaveUp : {false, true}) {
    Rig r;
    r.waitForEngine();
    if (HasFatalFailure()) return;
    const size_t sent = r.sent.size();
    if (gaveUp) r.rec.engineGaveUp();
    else r.rec.stop(r.send);
    EXPECT_EQ(r.sent.size(), sent);
    EXPECT_FALSE(r.rec.isActive());
    // Giving up is told first, with its reason, before the saved file. The operator's own stop
    // needs no such notice.
    const auto results = r.results(gaveUp ? 2 : 1);
    ASSERT_EQ(results.size(), gaveUp ? 2u : 1u);
    if (gaveUp) {
      EXPECT_EQ(results[0].title, "The recording stopped");
      EXPECT_EQ(results[0].body, "the video engine could not be restarted");
    }
    EXPECT_EQ(results.back().title, "Recording saved");
  }

  // A next part that cannot start ends the recording with what it holds.
  Rig r;
  r.waitForEngine();
  if (HasFatalFailure()) return;
  // A file already stands under the next part's name, and it is not overwritten, so the resume
  // fails.
  r.write(partPath(r.rec.currentFile(), 2), "in the way");
  EXPECT_NE(r.rec.resumeAfterEngine(r.spec(), r.send), "");
  EXPECT_FALSE(r.rec.isActive());
  const auto results = r.results(2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].title, "The recording stopped");
  EXPECT_EQ(results[0].body.rfind("Tavonel cannot write in ", 0), 0u) << results[0].body;
  EXPECT_EQ(results[1].title, "Recording saved");
}

TEST(ProgramRecorder, ShutdownWithAnEngineThatNeverAnswersIsBounded) {
  Rig r;
  ASSERT_EQ(r.rec.start(r.spec(), r.send), "");
  r.event({{"event", "started"}, {"id", "record"}});
  r.write(r.rec.currentFile(), "data");
  int pumps = 0;
  const auto t0 = std::chrono::steady_clock::now();
  // No "ended" event is ever played, so the wait can only run out. The callback is called once for
  // each tenth of a second of the limit: 0.5 s gives the 5 calls expected below.
  r.rec.shutdown(r.send, [&] { ++pumps; }, 0.5);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  EXPECT_EQ(pumps, 5);
  EXPECT_FALSE(r.rec.isActive());
}

TEST(ProgramRecorder, RepairOfManifestsThatCannotBeUsed) {
  // Text that is no JSON, a valid manifest whose part does not exist, and a final path of the
  // wrong type.
  for (const std::string& text : {std::string("not json"), std::string(R"({"finalPath":"/x.mkv","parts":["/nope.mkv"]})"),
                                 std::string(R"({"finalPath":3,"parts":[]})")}) {
    Rig r;
    std::ofstream(r.dir / "recording-record.json") << text;
    r.rec.repair(r.dir.string(), "ffmpeg");
    r.rec.waitForJoins();
    // A manifest that cannot be used is removed, so a later repair does not meet it again, and the
    // operator is told nothing.
    EXPECT_FALSE(fs::exists(r.dir / "recording-record.json")) << text;
    EXPECT_TRUE(r.rec.takeResults().empty()) << text;
  }
}
