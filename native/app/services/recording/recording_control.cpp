/*
 * Turns the toggles, pauses and screenshots asked into calls on the recorders and the engine, and
 * their answers into notices and application flags. Requests wait as flags on RecordingRuntime
 * until a step takes them. runRecordingControl acts on them first; later in the frame the engine's
 * events are routed to the recorders, and takeRecordingResults publishes what came of them. A
 * screenshot goes from the engine's raw file through the file worker to a PNG, and a done flag
 * hands the result back to the frame.
 */
#include "app/services/recording/recording_control.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <nlohmann/json.hpp>

#include "app/services/recording/requests.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/settings.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/text.h"
#include "app/window/image.h"

namespace tavonel::recording {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The adapter is passed as a function, so it is asked when a request needs it and not here. The
// function holds the engine, not the step, which lasts one frame.
recording::RecordingRequests requests(const RecordingRuntime& r, const RecordingStep& f) {
  EngineClient* engine = &f.engine;
  return {f.settings.document, f.ffmpeg, [engine] { return engine->adapter(); }, r.dataFolder, f.fpsNum, f.fpsDen};
}

// The function returned keeps a bare pointer and must not outlive the engine.
recording::SendCommand sender(EngineClient& e) {
  EngineClient* engine = &e;
  return [engine](const json& c) { engine->send(c); };
}

// "5,20" gives {5, 20}, and "5" or "5,x" gives {5}. Null, or text that does not begin with a
// number, gives an empty list. Anything after the second number is ignored.
std::vector<double> parseTimes(const char* text) {
  std::vector<double> t;
  if (!text) return t;
  double a = -1, b = -1;
  const int n = std::sscanf(text, "%lf,%lf", &a, &b);
  if (n >= 1) t.push_back(a);
  if (n >= 2) t.push_back(b);
  return t;
}

// Has three outcomes while a recorder waits: keep waiting for a restart, finish with the parts
// held, or start the next part.
void resumeAfterEngine(RecordingRuntime& r, const RecordingStep& f) {
  if (!r.program->isAwaitingEngine() && !r.portrait->isAwaitingEngine()) return;
  if (!f.engine.isReady()) {
    // With a restart on its way the recordings stay open, and this is asked again next frame.
    // Without one, waiting would never end.
    if (!f.engineRestartPending) {
      r.program->engineGaveUp();
      r.portrait->engineGaveUp();
    }
    return;
  }
  // Only an engine that has its switcher started records Program.
  if (!f.engineHandshakeDone) return;
  const auto send = sender(f.engine);
  const recording::RecordingRequests q = requests(r, f);
  // Each recorder is checked alone, since only one may be waiting. The specs are built now, so the
  // new part uses the present settings.
  if (r.program->isAwaitingEngine()) r.program->resumeAfterEngine(q.programRecordingSpec(), send);
  if (r.portrait->isAwaitingEngine()) r.portrait->resumeAfterEngine(q.portraitRecordingSpec(), send);
}

}  // namespace

void runRecordingControl(RecordingRuntime& r, const RecordingStep& f) {
  AppState& app = f.app;
  const double now = f.now;
  // 1. clocks
  r.program->setClock(now);
  // Both clocks are set before anything below can start, pause or resume a part.
  r.portrait->setClock(now);
  // 2. test aid
  if (!r.testAidsRead) {
    r.testAidsRead = true;
    r.recordTestTimes = parseTimes(std::getenv("TAVONEL_RECORD_TEST"));
  }
  // Taking the flag clears it, so a request counts for one frame. One made while the engine is
  // down gets a notice and does not start a recording later.
  bool toggle = std::exchange(r.toggleAsked, false);
  const bool askGraphics = std::exchange(r.askGraphics, false);
  for (double& t : r.recordTestTimes) {
    // With recordTestFrom at 100, the time 5 fires in the first frame at or after 105, and -1 then
    // keeps it from firing again. Two times due in the same frame make one toggle.
    if (t >= 0 && r.recordTestFrom >= 0 && t <= now - r.recordTestFrom) {
      toggle = true;
      t = -1;
    }
  }
  // Read once, before anything can start: with a recording active a toggle means stop, so neither
  // the question nor the plain start applies.
  const bool anyActive = r.program->isActive() || r.portrait->isActive();
  bool startAsked = false;
  // 3. the graphics question
  if (toggle && askGraphics && !anyActive) {
    // Cleared even when another prompt is open; the request is then dropped, not kept for later.
    toggle = false;
    if (app.prompts.buttons.empty()) {
      app.prompts = Prompt{};
      app.prompts.title = "Record with the graphics?";
      app.prompts.text =
          "Record Program as it is on air, with the logo, crawler, lower thirds and other graphics, or a clean feed "
          "without them?";
      app.prompts.detail =
          "A clean recording leaves out the graphics and the inputs shown on GFX slots. What goes to the stream is "
          "not changed.";
      app.prompts.buttons = {"With graphics", "Clean (no graphics)", "Cancel"};
      app.prompts.id = "recordGfx";
    }
  }
  // 4. its answer
  if (auto it = app.promptAnswers.find("recordGfx"); it != app.promptAnswers.end()) {
    // The answer is the button's index: 0 with graphics, 1 clean, 2 cancel. It is erased whatever
    // it was, so the next frame does not act on it again.
    const int answer = it->second;
    app.promptAnswers.erase(it);
    if (answer == 0 || answer == 1) {
      r.recordClean = answer == 1;
      json& doc = f.settings.document;
      // Indexing an array or a plain value by name throws in nlohmann::json, so both levels are
      // made objects first.
      if (!doc.is_object()) doc = json::object();
      if (!doc.contains("recording") || !doc["recording"].is_object()) doc["recording"] = json::object();
      doc["recording"]["clean"] = r.recordClean;
      // A failed save does not stop the recording: the choice already stands in the document in
      // memory.
      if (!f.settings.save()) logWarn("recording: the choice of a clean feed could not be saved");
      startAsked = true;
    }
  }
  // 5. the plain toggle
  if (toggle && !anyActive) {
    // Without the question, the choice kept in the settings decides.
    r.recordClean = requests(r, f).recordClean();
    startAsked = true;
    toggle = false;
  }
  // 6. start or stop
  if (toggle || startAsked) {
    const auto send = sender(f.engine);
    // One toggle stops both recorders, also when only one of them is still active.
    if (r.program->isActive() || r.portrait->isActive()) {
      r.program->stop(send);
      r.portrait->stop(send);
    } else if (f.engine.isReady()) {
      const recording::RecordingRequests q = requests(r, f);
      // An empty text means started. The portrait recording is tried only after Program has
      // started, and its failure gets a notice of its own and leaves Program recording.
      const std::string error = r.program->start(q.programRecordingSpec(), send);
      if (error.empty()) {
        logInfo(q.recordClean() ? "recording: clean feed (no graphics)" : "recording: Program with its graphics");
        const recording::PortraitConfig pc = recording::portraitConfigFromSettings(f.settings.document);
        if (pc.enabled && pc.record) {
          if (const std::string e = r.portrait->start(q.portraitRecordingSpec(), send); !e.empty()) {
            logError("portrait recording: " + e);
            postNotice(app.notices, "prec", 3, "Portrait recording could not start", e, 10);
          }
        }
      } else {
        logError("recording: " + error);
        postNotice(app.notices, "rec", 3, "Recording could not start", error, 10);
      }
    } else {
      postNotice(app.notices, "rec", 3, "Recording could not start", "The video engine is not running.", 8);
    }
  }
  // 6b. recordings that an engine restart interrupted: the next part on the engine that is back
  resumeAfterEngine(r, f);
  // 7. pause toggle
  if (std::exchange(r.pauseAsked, false)) {
    const auto send = sender(f.engine);
    // Program's state decides and the portrait follows. While a part is still starting, or the
    // recording waits for an engine, Program is neither paused nor recording and the request is
    // dropped.
    if (r.program->isPaused()) {
      const recording::RecordingRequests q = requests(r, f);
      if (const std::string e = r.program->resume(q.programRecordingSpec(), send); !e.empty())
        postNotice(app.notices, "rec", 3, "Recording could not resume", e, 10);
      if (r.portrait->isPaused()) {
        if (const std::string e = r.portrait->resume(q.portraitRecordingSpec(), send); !e.empty())
          postNotice(app.notices, "prec", 3, "Portrait recording could not resume", e, 10);
      }
    } else if (r.program->isRecording()) {
      r.program->pause(send);
      if (r.portrait->isRecording()) r.portrait->pause(send);
    }
  }
}

void routeRecordingEvents(RecordingRuntime& r, const std::vector<json>& events) {
  for (const json& e : events) {
    const std::string event = jsonStr(e, "event");
    const std::string id = jsonStr(e, "id");
    // Only errors fill this in, so the text of another kind of event is never matched against the
    // prefixes below.
    const std::string message = event == "error" ? jsonStr(e, "message") : std::string();
    // The streams' own events belong to the stream supervision.
    if (id == "stream" || id == "pstream" || startsWith(message, "start stream: ") ||
        startsWith(message, "start pstream: "))
      continue;
    // An error can be recognised by its text alone, so both the id and the message are tested. The
    // replay buffers get these events from the same list in serveRecordingEvents.
    if (startsWith(id, "replay-") || startsWith(message, "start replay-")) {
      if (event == "log" && std::getenv("TAVONEL_REPLAY_LOG") != nullptr)
        logInfo(id + ": " + jsonStr(e, "line"));
      continue;
    }
    r.portrait->onEngineEvent(e);
    r.program->onEngineEvent(e);
  }
}

void takeRecordingResults(RecordingRuntime& r, const RecordingStep& f) {
  AppState& app = f.app;
  auto show = [&](recording::ProgramRecorder& rec, bool portrait) {
    for (const recording::RecorderResult& res : rec.takeResults()) {
      // Saved files of both recorders share the "rec-saved" action, which opens lastRecordingPath.
      // Portrait results are shown second, so when both are saved in one frame the button leads to
      // the portrait file.
      const bool withPath = res.ok && !res.path.empty();
      if (withPath) r.lastRecordingPath = res.path;
      postNotice(app.notices, withPath ? "rec-saved" : (portrait ? "prec" : "rec"), res.ok ? 1 : 3,
             portrait ? "Portrait: " + res.title : res.title, res.body, res.ok ? 10.f : 0.f,
             withPath ? "Show in folder" : "");
    }
  };
  show(*r.program, false);
  show(*r.portrait, true);
  // A recording that waits for the engine is still on: it goes on by itself.
  app.recording = r.program->isActive() || r.portrait->isRecording() || r.portrait->isStarting() ||
                  r.portrait->isAwaitingEngine();
  // A wait for the engine shows as starting, since no part is being written then.
  app.recordingStarting = r.program->isStarting() || r.program->isAwaitingEngine();
  app.recordingPaused = r.program->isPaused();
  app.recordingElapsed = r.program->elapsed(f.now);
}

namespace {

// The engine's raw pixels of Program into a PNG in the Pictures folder; the raw file is removed.
void saveProgramShot(ShotSave& shot) {
  // Runs on the file worker, so it touches only the ShotSave; the notice is left to the frame.
  std::string error;
  std::vector<uint8_t> pixels;
  // Four bytes a pixel: 1920 x 1080 gives 8,294,400. Negative sizes count as 0 and are refused
  // below, and the 64-bit product does not overflow for int-sized sides.
  const uint64_t want = static_cast<uint64_t>(std::max(shot.width, 0)) * static_cast<uint64_t>(std::max(shot.height, 0)) * 4;
  std::error_code ec;
  const auto size = fs::file_size(shot.raw, ec);
  // The exact size is required before any memory is taken, so a file cut short is not encoded as a
  // picture.
  if (ec || size != want || want == 0) {
    error = "the picture did not arrive";
  } else {
    std::ifstream in(shot.raw, std::ios::binary);
    pixels.resize(want);
    if (!in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(want)))
      error = "the picture could not be read";
  }
  if (error.empty()) {
    const fs::path dest = nextScreenshotPath();
    shot.destination = dest.string();
    if (!dest.has_parent_path() || dest.parent_path().empty()) {
      error = "the Pictures folder was not found";
    } else {
      error = savePng(shot.destination, pixels.data(), shot.width, shot.height);
      if (!error.empty() && (error.find("Permission denied") != std::string::npos ||
                             error.find("0x80070005") != std::string::npos))
        error = "The system did not allow writing to " + dest.parent_path().string() + ".";
    }
  }
  // Done on success and failure alike. The error code keeps a failed removal from throwing or
  // replacing the reason already found.
  fs::remove(shot.raw, ec);
  shot.error = std::move(error);
}

}  // namespace

void runProgramScreenshots(RecordingRuntime& r, const RecordingStep& f) {
  AppState& app = f.app;
  EngineClient& engine = f.engine;
  const double now = f.now;
  // 1. request
  // A request while a save runs waits for it: the engine's raw file is the save's until it is read.
  if (r.screenshotAsked && r.savingShots.empty()) {
    // Cleared only once no save is running; until then the request stays set and is looked at
    // again each frame. A request made while the engine still owes a picture is answered by that
    // picture.
    r.screenshotAsked = false;
    if (!engine.isReady()) {
      postNotice(app.notices, "", 3, "Screenshot failed", "The video engine is not running.", 6);
    } else if (r.pendingShot.empty()) {
      r.pendingShot = (fs::path(r.dataFolder) / "program-shot.rgba").string();
      r.shotAskedAt = now;
      engine.send(cmdProgramShot(r.pendingShot));
    }
  }
  // 2. answers: saved on the file worker (8 MB read and a PNG encode and sync for 1080p)
  for (const ProgramShot& shot : engine.takeProgramShots()) {
    r.pendingShot.clear();
    // Shared by the list and the worker's task, so neither can free it while the other still uses
    // it.
    auto save = std::make_shared<ShotSave>();
    save->raw = shot.path;
    save->width = shot.width;
    save->height = shot.height;
    save->error = shot.error;
    r.savingShots.push_back(save);
    // The engine's own failure needs no worker, but it joins the same list so that it is told in
    // its turn.
    if (!save->error.empty()) {
      save->done.store(true);
      continue;
    }
    // The flag is set last: once the frame sees it, the path and the error are complete.
    r.files->post([save] {
      saveProgramShot(*save);
      save->done.store(true);
    });
  }
  for (auto it = r.savingShots.begin(); it != r.savingShots.end();) {
    const ShotSave& save = **it;
    // If the second save ends before the first, it waits here until the first has been told.
    if (!save.done.load()) break;  // told in the order they were asked
    if (save.error.empty()) {
      logInfo("[screenshot] " + save.destination + " (" + std::to_string(save.width) + "x" +
              std::to_string(save.height) + ")");
      postNotice(app.notices, "shot:" + save.destination, 1, "Screenshot saved",
                 fs::path(save.destination).filename().string(), 8, "Open");
    } else {
      logWarn("[screenshot] " + save.error);
      postNotice(app.notices, "", 3, "Screenshot failed", save.error, 8);
    }
    it = r.savingShots.erase(it);
  }
  // 3. time-out
  if (!r.pendingShot.empty() && now - r.shotAskedAt > 5) {
    // Checked after the answers, so a picture that arrives in this very frame still counts. Asked
    // at 100, it is given up in the first frame past 105.
    r.pendingShot.clear();
    postNotice(app.notices, "", 3, "Screenshot failed", "The video engine did not send the picture.", 8);
  }
}

void recordingEngineStopped(RecordingRuntime& r) {
  r.program->engineStopped();
  r.portrait->engineStopped();
}

// No frames run during exit, so the pump does their work: without it the recorders would not hear
// that the engine ended their parts. Each pump feeds both recorders, so Program's events are not
// lost while the portrait is waited for. The two waits add up to at most about 15 seconds.
void shutDownRecording(RecordingRuntime& r, EngineClient& e) {
  const auto send = sender(e);
  EngineClient* engine = &e;
  auto pump = [&r, engine] {
    engine->poll();
    routeRecordingEvents(r, engine->takeOutputEvents());
  };
  r.portrait->shutdown(send, pump, 5);
  r.program->shutdown(send, pump, 10);
}

bool takeRecordingNoticeAction(RecordingRuntime& r, const std::string& action, RequestQueue& requests) {
  // True means the action was recognised, even when no path is known and nothing is posted.
  if (action == "rec-saved") {
    if (!r.lastRecordingPath.empty()) requests.post(RevealFile{r.lastRecordingPath});
    return true;
  }
  return false;
}

}  // namespace tavonel::recording
