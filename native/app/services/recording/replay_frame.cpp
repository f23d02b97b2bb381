/*
 * Keeps a rolling buffer output in the engine for each input that wants one, and turns Mark In and
 * Mark Out into saved clips on a replay input. runReplayStep drives this work, while
 * replayEngineEvents feeds it the engine's answers: "started" sets the time that marks are
 * measured from, and "ended" or "error" removes a buffer. Both sides know a buffer by the output
 * id "replay-" plus the input's id. ReplayRuntime holds the buffers, pending stops and the running
 * save; AppState carries the operator's requests and what is shown back. serveReplayRequest cues a
 * clip or switches its angle, reading the input again from its changed settings.
 */
#include "app/services/recording/replay_frame.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/services/recording/encode_settings.h"
#include "app/services/recording/replay_clips.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/shell/text.h"

namespace tavonel::recording {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* const kEllipsis = "\xE2\x80\xA6";
// Longer than the ten seconds the engine allows a stopping output, so its own "ended" normally
// comes first.
constexpr double kStopWait = 12;  // s
// Clips kept on a replay input; saving one more drops the oldest.
constexpr size_t kMaxClips = 200;

// The result must fit in 63 characters; the longest format used here gives 19.
std::string localStamp(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// fmt must hold exactly one conversion, and that for a double.
std::string formatG(double v, const char* fmt) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// The instant replay input is known by its stored kind: with a clip it reads as a media file.
const KindRow& storedKind(const Input& in) { return kindOf(jsonStr(in.settings, "kind")); }

// The input has Instant replay switched on (whether or not its buffer can run now).
bool replayOn(const Input& in) {
  // Only a stored boolean true counts as on, and the stored kind must be one that allows a buffer.
  if (!in.settings.is_object()) return false;
  auto rb = in.settings.find("replayBuffer");
  if (rb == in.settings.end() || !rb->is_object()) return false;
  auto en = rb->find("enabled");
  if (en == rb->end() || !en->is_boolean() || !en->get<bool>()) return false;
  return storedKind(in).replayBuffer;
}

// The input shows a picture its buffer can keep: its source runs, or it is a media file whose source was
// open. A file's reader is halted while it is paused (the engine holds its picture under the same
// source) and opened again under that source when it plays or seeks, so its picture goes on for the
// buffer all the while; a file that could not be opened says so in its status.
bool showsPicture(const Input& in, const ReplayRuntime& r, const ReplayFrame& f) {
  if (!in.hasSource || in.sourceId.empty()) return false;
  if (f.sourceOpen && f.sourceOpen(in.sourceId)) return true;
  return kindOf(in).clip && !in.mediaMissing && in.statusText.empty() && r.shownSources.count(in.sourceId) > 0;
}

bool wantsBuffer(const Input& in, const ReplayRuntime& r, const ReplayFrame& f) {
  return replayOn(in) && showsPicture(in, r, f);
}

// Builds the set anew: an id stays for as long as some input names it, which carries a paused file
// over the time its source is closed. Ids no input uses fall out, so the set cannot grow without
// end.
void noteShownSources(ReplayRuntime& r, const ReplayFrame& f) {
  std::set<std::string> kept;
  for (const Input& in : f.app.inputs) {
    if (in.sourceId.empty()) continue;
    if (r.shownSources.count(in.sourceId) || (f.sourceOpen && f.sourceOpen(in.sourceId))) kept.insert(in.sourceId);
  }
  r.shownSources = std::move(kept);
}

// Saved clips go to the last replay input in the list; on -1 takeSaveResults adds one.
int32_t lastReplayInput(const AppState& app) {
  int32_t found = -1;
  for (size_t i = 0; i < app.inputs.size(); ++i)
    if (storedKind(app.inputs[i]).replay) found = static_cast<int32_t>(i);
  return found;
}

// The pointers lead into app.replayBuffers and hold until keepBuffers fills that list again.
std::vector<const AppState::ReplayBufferInfo*> selectedBuffers(const AppState& app) {
  // A choice that names no buffer of now (made before this one started, or while there was none) is
  // the Replay tab's first entry: every buffer.
  const bool named = std::any_of(app.replayBuffers.begin(), app.replayBuffers.end(),
                                 [&](const AppState::ReplayBufferInfo& b) { return b.inputId == app.replaySource; });
  // A named buffer that is still starting gives an empty result; the other buffers do not stand in
  // for it.
  std::vector<const AppState::ReplayBufferInfo*> out;
  for (const AppState::ReplayBufferInfo& b : app.replayBuffers)
    if (b.ready && (!named || b.inputId == app.replaySource)) out.push_back(&b);
  return out;
}

// Why Mark In finds no buffer to mark, in the operator's words.
std::string noBufferReason(const ReplayRuntime& r, const ReplayFrame& f) {
  // The first input with Instant replay on and no usable buffer gives the reason. A startTime
  // below zero means the start was sent but the engine has not confirmed it.
  for (const Input& in : f.app.inputs) {
    if (!replayOn(in)) continue;
    const auto st = r.states.find(in.id);
    if (st != r.states.end() && st->second.startTime < 0)
      return in.name + "'s replay buffer is starting: Mark In again in a moment.";
    if (st == r.states.end()) {
      const char* until = !f.engineReady ? "once the video engine runs" : "once it shows its picture";
      return in.name + " has Instant replay on; its buffer starts " + until + ".";
    }
  }
  return "Switch on Instant replay in an input's settings (Input Settings \xE2\x86\x92 Instant replay), then pick it "
         "in the Replay tab.";
}

// Works in three passes: states that no longer fit are dropped, missing buffers are started, and
// the list for the interface is filled from what is left. A changed source or length therefore
// means a stop followed by a new start, not an edit of the running output.
void keepBuffers(ReplayRuntime& r, const ReplayFrame& f) {
  AppState& app = f.app;
  // States that no longer fit their input stop.
  for (auto it = r.states.begin(); it != r.states.end();) {
    const Input* in = app.inputById(it->first);
    // The order of the tests matters: the later ones dereference in, and at("replayBuffer") throws
    // without that key, which replayOn has already proved to be there. The first test that fails
    // names the reason in the log.
    const char* why = !in                                   ? "its input is gone"
                      : !replayOn(*in)                      ? "switched off"
                      : !showsPicture(*in, r, f)            ? "its picture is gone"
                      : in->sourceId != it->second.sourceId ? "its source changed"
                      : replayBufferSeconds(in->settings.at("replayBuffer")) != it->second.seconds ? "its length changed"
                      : !f.engineReady                      ? "the engine is not ready"
                                                            : nullptr;
    if (!why) {
      ++it;
      continue;
    }
    logInfo("replay buffer off: " + it->second.name + " (" + why + ")");
    // A stop is noted as pending only when the command was sent; with the engine not ready there
    // is no end to wait for.
    if (it->second.running && f.engineReady && f.send) {
      f.send(cmdStop("replay-" + it->first));
      r.stopping[it->first] = f.now;
    }
    // In was taken against this buffer, and the next start for the input empties its folder.
    if (app.replaySource == it->first) app.replayMarkIn = -1;
    it = r.states.erase(it);
  }
  // Wanted inputs without a buffer start one.
  if (f.engineReady) {
    for (const Input& in : app.inputs) {
      if (r.states.count(in.id) || !wantsBuffer(in, r, f)) continue;
      // A buffer that ended by itself waits ten seconds, so one that keeps failing is not started
      // again on each step.
      auto retry = r.retryAt.find(in.id);
      if (retry != r.retryAt.end() && f.now < retry->second) continue;
      // The engine gives a stopping output ten seconds to finish; one that never says so is given up.
      auto stop = r.stopping.find(in.id);
      // The old output has the same id and writes to the same folder, so a start before its end
      // would clash with it and delete files still in use.
      if (stop != r.stopping.end() && f.now - stop->second < kStopWait) continue;
      if (stop != r.stopping.end()) r.stopping.erase(stop);
      const std::string folder = replayBufferFolder(r.dataFolder, in.id);
      if (folder.empty()) continue;
      std::error_code ec;
      // The new buffer's timeline and file numbers begin again, so segments or a list left from an
      // earlier run would be taken for its own. Errors go to ec and do not throw.
      fs::remove_all(folder, ec);
      fs::create_directories(folder, ec);
      // An absolute path holds whatever working directory the process that writes the segments
      // has.
      const std::string absolute = fs::absolute(folder, ec).string();
      const int seconds = replayBufferSeconds(in.settings.at("replayBuffer"));
      const EncodeArgs args = buildEncodeArgs(f.settings, f.fpsNum, f.fpsDen, f.adapter);
      OutputStart o;
      o.id = "replay-" + in.id;
      o.ffmpeg = f.ffmpeg;
      o.fpsNum = f.fpsNum;
      o.fpsDen = f.fpsDen;
      o.encode = stripAudioArgs(args.encode);
      o.output = replayBufferArgs(absolute, seconds, f.fpsNum, f.fpsDen);
      o.source = in.sourceId;
      o.outPixFmt = args.pixelFormat;
      o.gpu = true;
      o.noAudio = true;
      // Replays show the input's picture as late as Program did.
      o.videoDelayMs = static_cast<int32_t>(pictureDelayMs(in.settings));
      if (f.send) f.send(cmdStart(o));
      // startTime is not set here: replayEngineEvents does that on "started", and until then the
      // buffer is listed as not ready.
      ReplayBufferState st;
      st.sourceId = in.sourceId;
      st.folder = absolute;
      st.name = in.name;
      st.seconds = seconds;
      st.running = true;
      r.states[in.id] = st;
      logInfo("replay buffer: " + in.name + " (" + std::to_string(seconds) + " s, " + args.encoder + ")");
    }
  }
  // Filled again on each step, so a renamed input shows its new name and readiness follows the
  // engine's events.
  app.replayBuffers.clear();
  for (auto& [id, st] : r.states) {
    const Input* in = app.inputById(id);
    if (!in) continue;
    st.name = in->name;
    app.replayBuffers.push_back({id, in->name, st.seconds, st.startTime >= 0});
  }
}

// Request 1 is Mark In and 2 is Mark Out. The request is cleared before it is served, so a refused
// one gives one notice and does not repeat on the next step.
void serveMarks(ReplayRuntime& r, const ReplayFrame& f) {
  AppState& app = f.app;
  const int32_t request = app.replayMarkRequest;
  app.replayMarkRequest = 0;
  if (request == 1) {
    if (selectedBuffers(app).empty()) {
      postNotice(app.notices, "replay-mark", 2, "No replay buffer to mark", noBufferReason(r, f), 6);
      return;
    }
    // In is kept as a clock time, not a place in a buffer, so a single mark can serve several
    // buffers that started at different times.
    app.replayMarkIn = f.now;
    app.replayStatus.clear();
  } else if (request == 2) {
    // Refused before In is touched, so the same moment can still be saved with a later Mark Out.
    if (r.save.running()) {
      postNotice(app.notices, "replay-mark", 2, "A replay is still being saved", "Mark Out again once it is saved.", 5);
      return;
    }
    if (app.replayMarkIn < 0) {
      postNotice(app.notices, "replay-mark", 2, "Nothing marked to save",
                 "Mark In first (Ctrl+Shift+I), then Mark Out \xC2\xB7 Save (Ctrl+Shift+O).", 6);
      return;
    }
    const auto chosen = selectedBuffers(app);
    if (chosen.empty()) {
      // The buffer stopped between the marks (its input went, or the engine restarted): nothing holds In.
      app.replayMarkIn = -1;
      app.replayStatus = "The replay buffer stopped before Mark Out; mark the moment again.";
      postNotice(app.notices, "replay-mark", 3, "Replay not saved", app.replayStatus, 8);
      return;
    }
    std::vector<ReplayMark> marks;
    for (const AppState::ReplayBufferInfo* b : chosen) {
      // The entry exists, because keepBuffers filled the list from r.states earlier in the same
      // step.
      const ReplayBufferState& st = r.states[b->inputId];
      const Input* in = app.inputById(b->inputId);
      // Clock times become seconds on each buffer's own timeline: with a start at 100, In at 112.5
      // and Out at 116.7 give 12.5 and 16.7. A buffer started at 115 would get an In of -2.5.
      marks.push_back({b->inputId, in ? in->name : std::string("Input"), st.folder, app.replayMarkIn - st.startTime,
                       f.now - st.startTime});
    }
    const EncodeArgs args = buildEncodeArgs(f.settings, f.fpsNum, f.fpsDen, f.adapter);
    // When the save does not start, In is left as it was and Mark Out can be tried again.
    if (!r.save.start(f.ffmpeg, args.encode, marks, localStamp("%Y-%m-%d_%H-%M-%S"))) {
      postNotice(app.notices, "replay-mark", 3, "Replay not saved", "The replay could not be saved now.", 8);
      return;
    }
    app.replaySaving = true;
    app.replayStatus = marks.size() == 1 ? std::string("Saving replay") + kEllipsis
                                         : "Saving " + std::to_string(marks.size()) + " angles" + kEllipsis;
    // Has to be taken before In is reset below; takeSaveResults uses it later for the clip's
    // durationSec.
    r.lastReplayLength = f.now - app.replayMarkIn;
    app.replayMarkIn = -1;
  }
}

// Each result is one angle, with either a path or an error. One good angle is enough for a clip:
// if the second of three fails, the clip is saved with two and a separate notice tells the first
// error.
void takeSaveResults(ReplayRuntime& r, const ReplayFrame& f) {
  AppState& app = f.app;
  std::vector<ReplayResult> results;
  if (!r.save.takeResults(&results)) return;
  app.replaySaving = false;
  json angles = json::array();
  std::string error;
  for (const ReplayResult& res : results) {
    if (!res.path.empty()) {
      angles.push_back({{"path", res.path}, {"sourceName", res.name}});
    } else if (error.empty()) {
      // The input's name is put in front only when several angles were saved and the error alone
      // would not tell which one failed.
      error = results.size() >= 2 ? res.name + ": " + res.error : res.error;
    }
  }
  if (angles.empty()) {
    app.replayStatus = error;
    postNotice(app.notices, "", 3, "Replay not saved", error, 8);
    return;
  }
  const size_t n = angles.size();
  const std::string clock = localStamp("%H:%M:%S");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  // The clip's own path and sourceName repeat the first angle, so a clip with one angle needs no
  // list and replayClipPath has something to fall back on.
  json clip = {{"id", "c" + std::to_string(ms)},
               {"path", angles[0]["path"]},
               {"sourceName", angles[0]["sourceName"]},
               {"name", n > 1 ? "Replay " + clock + kReplayNameDot + std::to_string(n) + " angles"
                              : angles[0]["sourceName"].get<std::string>() + " " + clock},
               {"createdAt", localStamp("%Y-%m-%dT%H:%M:%S")},
               {"speed", 1},
               {"exact", true},
               {"audio", false}};
  // Rounded to a tenth: 4.237 is stored as 4.2.
  if (r.lastReplayLength > 0) clip["durationSec"] = std::round(r.lastReplayLength * 10) / 10;
  // The list is stored only for two or more angles, the same limit replayClipPath uses before it
  // looks at one.
  if (n > 1) {
    clip["angles"] = angles;
    clip["angle"] = 0;
  }
  std::string inputName;
  const int32_t index = lastReplayInput(app);
  if (index < 0) {
    // A new replay input is created with the clip already current, so it needs no cue request.
    Input* added = app.addInput({{"kind", "replay"}, {"name", "Instant Replay"}, {"clips", json::array({clip})},
                                 {"current", 0}});
    inputName = added ? added->name : std::string("Instant Replay");
  } else {
    Input& in = app.inputs[static_cast<size_t>(index)];
    // operator[] adds the key when it is missing, and anything that is not an array is replaced by
    // an empty one.
    json& clips = in.settings["clips"];
    if (!clips.is_array()) clips = json::array();
    clips.push_back(clip);
    while (clips.size() > kMaxClips) clips.erase(clips.begin());
    // The index is taken after the trim: with the list full at 200, the new clip is at 199. The
    // trim also moves the older clips, and the cue sets current again to match.
    app.inputRequests.push_back({index, "replayCue", static_cast<double>(clips.size() - 1)});
    inputName = in.name;
  }
  app.projectDirty = true;
  app.replayStatus = "Saved and cued on " + inputName + ".";
  std::string what;
  // The length as the clip keeps it, to a tenth of a second: the frame clock's own digits say nothing.
  if (r.lastReplayLength > 0) what = formatG(std::round(r.lastReplayLength * 10) / 10, "%g s");
  if (n > 1) what += (what.empty() ? "" : ", ") + std::to_string(n) + " angles";
  postNotice(app.notices, "", 1, "Replay saved (" + what + ") and cued on " + inputName, "", 5);
  logInfo("replay saved: " + angles[0]["path"].get<std::string>() +
          (n > 1 ? " (+" + std::to_string(n - 1) + " angles)" : std::string()));
  if (!error.empty()) postNotice(app.notices, "", 2, "An angle was not saved", error, 8);
}

// The replay input read again from its settings, keeping its place in the list.
void rebuild(AppState& app, size_t index, double position, bool playing, double now) {
  // readInput builds a new Input from the settings alone, so what lives outside them, the number
  // and the playback state, is carried over by hand.
  Input fresh = readInput(app.inputs[index].settings, static_cast<int>(index), app.builders);
  fresh.num = app.inputs[index].num;
  // The new input is asked, not the old one, because the chosen clip can change whether it reads
  // as a media file.
  if (kindOf(fresh).clip) {
    // Position and clock are set as a pair: the place in the clip and the time at which it was
    // there.
    fresh.playFrom = position;
    fresh.playClock = now;
    fresh.playing = playing;
    if (app.builders.fileInputArgs) fresh.ffmpegArgs = app.builders.fileInputArgs(fresh, position);
  }
  // Ends all references into the old input's settings, such as the clips held by
  // serveReplayRequest, so they must not be used after this call.
  app.inputs[index] = std::move(fresh);
}

}  // namespace

// An empty result means the id cannot have a folder, and keepBuffers then starts no buffer for it.
// "cam_1" gives replay/cam_1 under the data folder, "../x" gives nothing.
std::string replayBufferFolder(const std::string& dataFolder, const std::string& inputId) {
  // The folder is emptied before each start: an id that is not a plain name must not steer that
  // deletion anywhere else.
  if (inputId.empty() || inputId.size() > 64) return {};
  for (unsigned char c : inputId)
    if (!std::isalnum(c) && c != '_' && c != '-') return {};
  return (fs::path(dataFolder) / "replay" / inputId).string();
}

void replayEngineEvents(ReplayRuntime& r, const std::vector<json>& events, double now) {
  for (const json& e : events) {
    const std::string event = jsonStr(e, "event");
    std::string id = jsonStr(e, "id");
    std::string message = event == "error" ? jsonStr(e, "message") : std::string();
    // A failed start can name the output in its message only: "start replay-cam1: no encoder"
    // gives the id "replay-cam1" and the message "no encoder". Without a colon the rest is the id
    // and the message is empty.
    if (!startsWith(id, "replay-") && startsWith(message, "start replay-")) {
      const size_t colon = message.find(": ");
      id = message.substr(6, colon == std::string::npos ? std::string::npos : colon - 6);
      message = colon == std::string::npos ? std::string() : message.substr(colon + 2);
    }
    if (!startsWith(id, "replay-")) continue;
    // The end of a buffer told to stop: the next one of its input may start.
    if (event == "ended" && r.stopping.erase(id.substr(7)) > 0) continue;
    // The seven characters of "replay-" are cut off to get the input's id. An output that
    // keepBuffers has already dropped has no state, and its event is passed over.
    auto it = r.states.find(id.substr(7));
    if (it == r.states.end()) continue;
    if (event == "started") {
      // The moment the event is handled becomes zero on the buffer's timeline, and the buffer can
      // be marked from here on.
      it->second.startTime = now;
    } else if ((event == "ended" || event == "error") && it->second.running) {
      logWarn("replay buffer stopped: " + it->second.name + (message.empty() ? "" : " (" + message + ")"));
      // Set before the erase, since it->first belongs to the entry being removed.
      r.retryAt[it->first] = now + 10;
      r.states.erase(it);
    }
  }
}

// The order matters: the shown sources decide which buffers stay, keepBuffers fills the list that
// marks choose from, and a mark served before it could name a buffer whose state is gone.
void runReplayStep(ReplayRuntime& r, const ReplayFrame& f) {
  noteShownSources(r, f);
  keepBuffers(r, f);
  serveMarks(r, f);
  takeSaveResults(r, f);
}

// The result tells whether the kind belongs to replay, not whether anything changed: a bad index
// or an input of another kind still gives true.
bool serveReplayRequest(AppState& app, int32_t at, const std::string& kind, double value, double now) {
  if (kind != "replayCue" && kind != "replayAngle") return false;
  if (at < 0 || static_cast<size_t>(at) >= app.inputs.size()) return true;
  const size_t index = static_cast<size_t>(at);
  Input& in = app.inputs[index];
  if (!storedKind(in).replay) return true;
  json& clips = in.settings["clips"];
  if (!clips.is_array()) clips = json::array();
  const long count = static_cast<long>(clips.size());
  // lround has no defined result for NaN or infinity, so those count as 0.
  const long v = std::isfinite(value) ? std::lround(value) : 0;
  if (kind == "replayCue") {
    // With three clips a value of 7 cues index 2 and -4 cues 0; an empty list stores -1. A newly
    // cued clip stands at its start, not playing.
    in.settings["current"] = count == 0 ? -1 : std::clamp(v, 0L, count - 1);
    rebuild(app, index, 0, false, now);
    return true;
  }
  if (!currentReplayClip(in.settings)) return true;
  // Read before the rebuild, which replaces the input, so the new angle goes on from the same
  // moment and keeps playing if it was.
  const bool playing = in.playing;
  const double position = kindOf(in).clip ? clipPosition(in, now) : 0.0;
  const json* cur = currentReplayClip(in.settings);
  // currentReplayClip gives a const pointer into this same array; its distance from the first
  // element is the index needed to change the clip.
  const size_t ci = static_cast<size_t>(cur - &clips[0]);
  json& clip = clips[std::min(ci, clips.size() - 1)];
  auto angles = clip.find("angles");
  if (clip.is_object() && angles != clip.end() && angles->is_array() && v >= 0 &&
      static_cast<size_t>(v) < angles->size()) {
    const json& a = (*angles)[static_cast<size_t>(v)];
    // Path and source name are copied up to the clip so that its own fields agree with the chosen
    // angle. An angle out of range leaves the clip as it was, though the input is still read
    // again.
    clip["angle"] = v;
    clip["path"] = jsonStr(a, "path");
    clip["sourceName"] = jsonStr(a, "sourceName");
  }
  rebuild(app, index, position, playing, now);
  return true;
}

// The functions capture nothing, so they depend on no object's lifetime. The clip is returned as a
// copy, or as a null value when there is none, so the caller holds no pointer into the settings.
void setReplayBuilders(InputBuilders& b) {
  b.currentReplayClip = [](const json& settings) {
    const json* clip = currentReplayClip(settings);
    return clip ? *clip : json();
  };
  b.replayClipPath = [](const json& clip) { return replayClipPath(clip); };
  b.replaySpeed = [](const json& speed) { return replaySpeed(speed); };
}

// Drops what was tied to the engine that stopped, pending stops included, since their "ended" will
// not come. retryAt is kept, so a buffer that had just failed still waits out its time, and a
// running save is not touched.
void replayEngineStopped(ReplayRuntime& r, AppState& app) {
  // Has to run before the states are cleared, as it looks for the marked buffer among them.
  for (const auto& [id, st] : r.states)
    if (app.replaySource == id) app.replayMarkIn = -1;
  r.states.clear();
  r.stopping.clear();
  r.shownSources.clear();
  app.replayBuffers.clear();
}

}  // namespace tavonel::recording
