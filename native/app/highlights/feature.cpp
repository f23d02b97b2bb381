/*
 * Connects the highlights service to the host. A step in each frame passes the state of the
 * recorders and the stream to the highlight runtime, then collects finished clips and thumbnails.
 * Requests arrive as text behind the prefixes "save:", "thumb:" and "cancel:" and are handed to
 * the clip exporter, whose results the frame step turns into notices, log lines and page state.
 * The store of marks is read anew for each save, thumbnail and finished clip, and is written here
 * only to enter a clip's path.
 */
#include "app/highlights/feature.h"
#include "app/highlights/actions.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/highlights/highlights.h"
#include "app/host/host.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/services/streaming/streaming.h"
#include "app/shell/helpers.h"

namespace tavonel::highlights {

namespace {

using json = nlohmann::json;

struct Highlights {
  HighlightRuntime runtime;
  ClipExport clips;
};

double unixNowMs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// Always returns at least one field: an empty text gives one empty field, and "a::b" gives "a", an
// empty field and "b". Callers check the count before they use a second field.
std::vector<std::string> splitFields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t c = text.find(':', start);
    out.push_back(text.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) return out;
    start = c + 1;
  }
}

// The values reach RecorderView by position, so their order must match it; several are plain
// flags, and the compiler would not notice two of them swapped.
RecorderView viewOf(const recording::RecorderStatus& r) {
  // The time an engine restart keeps out of the file counts as a pause of the recording.
  return {r.isRecording(), r.isPaused() || r.isResumingAfterEngine(), r.isActive(), r.isStarting(), r.currentFile(),
          r.currentSource() == "@clean"};
}


// The recording settings' encoder, or x264 where this machine cannot use it; x264 is tried again when
// a hardware encoder refuses the clip.
ClipEncode clipEncode(const json& settings, host::FrameView& f) {
  const recording::EncodeArgs args =
      recording::buildEncodeArgs(settings, f.format().fpsNum, f.format().fpsDen, f.engine.adapter());
  ClipEncode e;
  e.args = args.encode;
  e.encoderName = recording::encoderLabel(args.encoder);
  if (!args.unavailable.empty())
    e.note = recording::encoderLabel(args.unavailable) + " is not available here, so x264 (processor) encoded the clip.";
  if (args.encoder != recording::kSoftwareEncoder) {
    // The fallback arguments come from a copy of the settings with only the encoder replaced, so
    // the other video choices carry over. Anything that is not an object is replaced first,
    // because indexing it by a member name would throw.
    json software = settings.is_object() ? settings : json::object();
    if (!software["video"].is_object()) software["video"] = json::object();
    software["video"]["encoder"] = recording::kSoftwareEncoder;
    e.fallback = recording::buildEncodeArgs(software, f.format().fpsNum, f.format().fpsDen, f.engine.adapter()).encode;
  }
  return e;
}

// The fields are the session id, the mark id and an optional shape, which is landscape when left
// out. Too few fields or an unknown session or mark end the request silently; a clip that cannot
// be built is reported.
void serveSave(Highlights& h, const std::string& rest, host::FrameView& f) {
  const std::vector<std::string> p = splitFields(rest);
  if (p.size() < 2) return;
  const json store = readHighlightStore(h.runtime);
  // The lookup works on a copy because it hands out a pointer that allows changes, while the store
  // itself stays constant for exportHighlight.
  json doc = store;
  json* session = findHighlightSession(doc, p[0]);
  if (!session || !findHighlightMark(*session, p[1])) return;
  const std::string shape = p.size() >= 3 ? p[2] : "landscape";
  const json& settings = f.settings.document;
  const json highlightsSection = settings.is_object() && settings.contains("highlights") ? settings["highlights"] : json();
  std::string captionText;
  const std::string srt = jsonStr(*session, "srt");
  // Captions are burnt in unless the setting turns them off. Without a usable subtitle file the
  // text stays empty and the clip is still made.
  if (jsonBool(highlightsSection, "burn", true) && usableFile(srt)) captionText = readWholeFile(srt);
  const json captions = settings.is_object() && settings.contains("captions") ? settings["captions"] : json();
  const ClipRequest clip = exportHighlight(store, p[0], p[1], shape, h.runtime.recordingSessionId, unixNowMs(),
                                           usableFile, captionText, captions);
  if (!clip.ok) {
    postNotice(f.app.notices, "", 2, "The clip was not saved", clip.error, 6);
    return;
  }
  const ClipEncode encode = clipEncode(settings, f);
  // A false result means another clip is in progress. The request is not kept, so the user has to
  // ask again.
  if (h.clips.save(p[0], p[1], f.ffmpeg(), clip, encode, resolveRecordingsFolder(&settings))) {
    logInfo("highlight clip: " + clip.fileName + " (" + shape + ", " +
            std::to_string(static_cast<long long>(clip.duration)) + " s)");
  } else {
    postNotice(f.app.notices, "", 0, "Another clip is being saved", "Save this one when it is done.", 4);
  }
}

void serveThumb(Highlights& h, const std::string& rest, host::FrameView& f) {
  const std::vector<std::string> p = splitFields(rest);
  if (p.size() < 2) return;
  json store = readHighlightStore(h.runtime);
  json* session = findHighlightSession(store, p[0]);
  const json* mark = session ? findHighlightMark(*session, p[1]) : nullptr;
  if (!mark) return;
  const bool landscape = p.size() >= 3 && p[2] == "landscape";
  // The shape is part of the key, so mark "m1" can hold two pictures, under "m1" and
  // "m1|landscape".
  const std::string key = p[1] + (landscape ? "|landscape" : "");
  const std::vector<std::string> args = highlightThumbnailArgs(*session, *mark, usableFile, landscape);
  // With no arguments there is nothing to run, so an empty picture is stored under the key at
  // once.
  if (args.empty()) f.app.highlightThumbnails[key].clear();
  else h.clips.queueThumbnail(key, f.ffmpeg(), args);
}

// The save's progress for the interface and the finished saves and thumbnails.
void takeClipResults(Highlights& h, host::FrameView& f) {
  // Rebuilt in each frame, so a save that has ended drops out by itself. A negative progress is
  // shown as 0.
  f.app.highlightSaveProgress.clear();
  if (h.clips.saving()) {
    const std::string id = h.clips.savingId();
    if (!id.empty()) f.app.highlightSaveProgress[id] = std::max(h.clips.progress(id), 0);
  }
  for (ClipResult& r : h.clips.takeResults()) {
    if (r.isThumbnail) {
      f.app.highlightThumbnails[r.key] = std::move(r.data);
    } else if (!r.path.empty()) {
      // The store is read again because it may have changed while the clip was being encoded. If
      // the mark is gone nothing is written, but the clip is still reported as saved. The pointer
      // leads into this copy, so the path is set before the copy is moved away.
      json store = readHighlightStore(h.runtime);
      json* session = findHighlightSession(store, r.sessionId);
      if (json* mark = session ? findHighlightMark(*session, r.key) : nullptr) {
        (*mark)["clip"] = r.path;
        writeHighlightStore(h.runtime, std::move(store));
      }
      logInfo("highlight clip saved: " + r.path + (r.note.empty() ? "" : " (" + r.note + ")"));
      postNotice(f.app.notices, "", 1, "Clip saved", r.note.empty() ? r.path : r.path + "\n" + r.note, 8);
    } else if (r.error != "Cancelled.") {
      logWarn("highlight clip: " + r.error);
      postNotice(f.app.notices, "", 2, "The clip was not saved", r.error, 8);
    }
  }
}

// Either service may be absent from the host; the recorder views then keep their defaults and the
// stream counts as not running.
void runStep(Highlights& h, host::FrameView& f) {
  const recording::RecordingRuntime* recordings = f.host.find<recording::RecordingRuntime>();
  const streaming::GoLive* goLive = f.host.find<streaming::GoLive>();
  HighlightFrame frame{f.app, f.settings.document};
  if (recordings) {
    frame.program = viewOf(recordings->programStatus());
    frame.portrait = viewOf(recordings->portraitStatus());
  }
  frame.landscapeStreamRunning = goLive && goLive->landscapeRunning();
  frame.nowMs = unixNowMs();
  frame.t = f.t;
  runHighlightStep(h.runtime, frame);
  takeClipResults(h, f);
}

}  // namespace

void install(host::FeatureHost& host) {
  // The host keeps this object, and the callbacks below capture it by reference, so it has to
  // outlive them.
  Highlights& h = host.keep<Highlights>();
  addActions(host.actions());
  h.runtime = makeHighlightRuntime(host.start().dataFolder);
  host.provide(h.runtime);  // the live captions tell it the last line heard
  // Sessions an earlier run left open are ended, and old excerpts nothing refers to are removed.
  startHighlights(h.runtime, unixNowMs());
  host.extend<streaming::StreamTeeOutput>({[&h] { return startLiveBuffer(h.runtime, unixNowMs()); }});
  // After the recordings' events and Go Live of this frame, so a recording that just got its file and a
  // stream that just ended are seen at once.
  auto& marks = host.held<HighlightMark>(host::Phase::LiveServices);
  host.step(host::Phase::LiveServices, [&h, &marks](host::FrameView& f) {
    // Marks posted within one frame collapse into a single flag, which has to be set before
    // runStep so that this frame's highlight step sees it.
    if (marks.takeAny(f.app.requests)) h.runtime.markAsked = true;
    runStep(h, f);
  });
  // Excerpts still being copied when the program closes are given a few seconds to end in their marks.
  host.on(host::Lifecycle::Closing, [&h](host::FrameView&) {
    finishExcerpts(h.runtime, 5000);
    finishFileWork(h.runtime, 5000);
  });
  host.request("save:", [&h](const std::string& rest, host::FrameView& f) { serveSave(h, rest, f); });
  host.request("thumb:", [&h](const std::string& rest, host::FrameView& f) { serveThumb(h, rest, f); });
  // Taking the first field needs no check, since splitFields never returns an empty list.
  host.request("cancel:", [&h](const std::string& rest, host::FrameView&) { h.clips.cancel(splitFields(rest).front()); });
}

}  // namespace tavonel::highlights
