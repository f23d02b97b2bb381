/*
 * Runs the system check's state machine once a frame: it takes the requests in `app.systemCheck`,
 * starts or finishes work, and rebuilds `app.sysCheckView`, the report and the status line.
 * `runSystemCheckFrame` drives the rest, and its order matters: upload results and fixes are taken
 * in before the results are described, and a profile is applied only after that. `Runtime` keeps
 * what must outlive a frame: the check, the upload thread with its result, and the lines added to
 * the report. The upload thread hands over its figure through `uploadResult`, where -2 means there
 * is nothing to collect.
 */
#include "app/syscheck/runtime.h"

#include <cmath>
#include <cstdio>

#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/syscheck/assessment.h"
#include "app/syscheck/upload.h"

namespace tavonel::syscheck {

using nlohmann::json;

namespace {

const char* const kDot = " \u00b7 ";

// `f` must take exactly one double. Text beyond 255 characters is cut off.
std::string fmt1(const char* f, double v) {
  char b[256];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// Falls back when `o` is no object, the key is missing or the value is not a number, so a figure
// stored as a string counts as missing.
double numberAt(const json& o, const char* key, double fallback) {
  if (!o.is_object()) return fallback;
  const auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : fallback;
}

// The pointer leads into `o` itself, so it must not be kept once `o` changes. Null covers both a
// missing key and a value of another type.
const json* objectAt(const json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  const auto it = o.find(key);
  return it != o.end() && it->is_object() ? &*it : nullptr;
}

// `key` has to match a key of `capabilityVerdicts`; "engine" is the exception, which
// `pageCapabilities` decides by itself.
struct CapRow {
  const char* key;
  const char* label;
};
constexpr CapRow kReportCaps[] = {{"p1080", "1080p Program"},
                                  {"fps60", "60 fps"},
                                  {"portrait", "Portrait 9:16 at the same time"},
                                  {"bgfx", "Background blur / touch-up"},
                                  {"whisper", "Live captions (Whisper)"},
                                  {"multi", "Several destinations at once"},
                                  {"record", "Recording while live"}};
constexpr CapRow kPageCaps[] = {{"p1080", "1080p Program"},     {"fps60", "60 frames a second"},
                                {"engine", "GPU engine"},        {"portrait", "Portrait 9:16 at the same time"},
                                {"bgfx", "Background blur"},     {"whisper", "Whisper captions"},
                                {"multi", "Two or more destinations"}, {"record", "Record while live"}};

// Capabilities that rest on an optional part of the build are left out of both lists when that
// part is absent, rather than shown as "no".
bool offered(const std::string& key, const BuildParts& parts) {
  if (key == "bgfx") return parts.segmenter;
  if (key == "whisper") return parts.whisperServer;
  return true;
}

// An unknown key still gives a readable line, its key and text, so a new finding shows up before
// it has wording of its own here.
std::string fixText(const SetupCheck& c) {
  if (c.key == "power")
    return "The power plan is \"" + c.text +
           "\". High performance keeps the processor and graphics card at full speed while live.";
  if (c.key == "battery") return "This PC is on battery. Plug it in before going live: on battery the system slows it down.";
  return c.key + ": " + c.text;
}

// Kilobits to megabits, rounded to one decimal: 6240 gives 62.4, then 62, then 6.2. Needs below 50
// kbps come out as 0.
double needMbps(int neededKbps) { return std::round(std::max(neededKbps, 1) / 100.0) / 10.0; }

void startUpload(Runtime& r) {
  // A finished thread stays joinable until it is joined, and assigning over a joinable
  // `std::thread` ends the program. The caller starts no upload while one is running, so this join
  // does not wait for a test.
  if (r.uploadThread.joinable()) r.uploadThread.join();
  // Both values are set before the thread exists; set afterwards, they could overwrite what a
  // quick test had already reported.
  r.uploadRunning = true;
  r.uploadResult = -2;
  try {
    // The address is copied in, but `r` is held by reference, so the `Runtime` must stay where it
    // is until the thread is joined.
    r.uploadThread = std::thread([&r, base = r.uploadAddress] {
      std::string error;
      const double mbps = measureUploadMbps(base, &error);
      {
        std::lock_guard<std::mutex> g(r.uploadLock);
        r.uploadError = error;
      }
      // The order is the hand-over: error text first, then the result, then the running flag. The
      // frame looks at the result only once the flag is down, so it finds both in place.
      r.uploadResult.exchange(mbps);
      r.uploadRunning = false;
    });
  } catch (const std::system_error& e) {
    {
      std::lock_guard<std::mutex> g(r.uploadLock);
      r.uploadError = e.what();
    }
    // The thread never started, so its end is played here: -1 makes the next collection report
    // `uploadError` as a failed test.
    r.uploadResult = -1;
    r.uploadRunning = false;
  }
}

}  // namespace

Runtime::Runtime() : uploadAddress(uploadBase()), setup(systemSetupSources()) {}
Runtime::Runtime(SystemCheck::Probes probes)
    : check(probes), uploadAddress(uploadBase()), setup(probes.setupGiven ? probes.setup : systemSetupSources()) {}
Runtime::~Runtime() {
  // Waits for a test still under way, since its thread writes to members of this object. Closing
  // can take as long as the rest of that test.
  if (uploadThread.joinable()) uploadThread.join();
}

// The limits belong to the upper band: 54 is "Not ready yet", 55 to 79 "Ready, with care", 80 and
// up "Ready to go live".
std::string scoreText(int score) {
  if (score < 55) return "Not ready yet";
  if (score < 80) return "Ready, with care";
  return "Ready to go live";
}

// A capability without a verdict is shown as "unknown". The engine needs half as much again as the
// target rate: at 30 fps a compositing rate of 45 gives "yes", while 44 stays "unknown" rather
// than "no".
json pageCapabilities(const SystemCheckResults& results, const BuildParts& parts) {
  const auto verdicts = capabilityVerdicts(results);
  json caps = json::array();
  for (const CapRow& c : kPageCaps) {
    if (!offered(c.key, parts)) continue;
    std::string state = "unknown";
    if (std::string(c.key) == "engine") {
      // Without a graphics card there is no GPU engine to offer, however fast the processor composes.
      if (results.adapters.empty()) state = "no";
      else if (compositingFpsAt(results, 1080) >= 1.5 * results.fps) state = "yes";
    } else if (const auto it = verdicts.find(c.key); it != verdicts.end()) {
      state = it->second;
    }
    caps.push_back({{"label", c.label}, {"state", state}});
  }
  return caps;
}

std::string reportCapabilities(const SystemCheckResults& results, const BuildParts& parts) {
  const auto verdicts = capabilityVerdicts(results);
  std::string out;
  for (const CapRow& c : kReportCaps) {
    if (!offered(c.key, parts)) continue;
    const auto it = verdicts.find(c.key);
    out += "  [" + (it == verdicts.end() ? std::string() : it->second) + "] " + c.label + "\n";
  }
  return out;
}

// A running test hides an earlier stored result. The stored figure needs a margin of one half:
// with a need of 6.0 Mbps, 8.9 is "warn" and 9.0 is "ok".
json uploadStep(const json& settings, int neededKbps, bool busy, const std::string& host) {
  json step = {{"id", "net"}, {"label", "Upload speed"}, {"state", ""}, {"button", "Test upload"}};
  step["detail"] = "Not tested. \"Test upload\" sends about 10 MB of random data to Cloudflare's speed test (" + host +
                   "); nothing else is sent.";
  const double need = needMbps(neededKbps);
  if (busy) {
    step["state"] = "run";
    step["detail"] = "Sending 10 MB of test data\u2026";
  } else if (const json* net = objectAt(settings, "netTest")) {
    const double mbps = numberAt(*net, "mbps", -1);
    step["state"] = 1.5 * need > mbps ? "warn" : "ok";
    char b[200];
    std::snprintf(b, sizeof b, "%.1f Mbps up \u00b7 going live with your destinations needs about %.1f Mbps", mbps, need);
    step["detail"] = b;
  }
  return step;
}

// Layers three sources: the current video settings, the profile's keys over them, then the page's
// pick. Keys the profile doesn't name survive.
json appliedVideo(const json& current, const json& profile, const json& picked) {
  json video = current.is_object() ? current : json::object();
  for (auto it = profile.begin(); it != profile.end(); ++it) video[it.key()] = it.value();
  if (picked.is_object() && picked.contains("height")) {
    const double wantH = numberAt(picked, "height", 1080), wantF = numberAt(picked, "fps", 30);
    // A pick equal to the suggestion keeps the profile's own bitrate. Any other size or rate gets
    // one from the table below: 1280x720 at 59.94 starts at 3000 and ends at 4500, and 1080p gives
    // 6000 at 30 but 9000 at 60.
    if (numberAt(profile, "height", 1080) != wantH || numberAt(profile, "fps", 30) != wantF) {
      video["width"] = static_cast<int64_t>(numberAt(picked, "width", 1920));
      video["height"] = static_cast<int64_t>(wantH);
      video["fps"] = wantF;
      int bitrate = 3000;
      if (wantH >= 2160) bitrate = 20000;
      else if (wantH >= 1440) bitrate = 12000;
      else if (wantH >= 1080) bitrate = wantF > 30 ? 9000 : 6000;
      else if (wantF > 30) bitrate = 4500;
      video["bitrate"] = bitrate;
    }
  }
  return video;
}

// Expects bare newlines, as the report has; a "\r\n" already in the text would gain a second "\r".
std::string withCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

namespace {

// A run the page asked for, with Program's measured compositing rate (-1 before the engine measured
// one) and the settings' video.
void startCheck(Runtime& r, CheckFrame& f, bool measured) {
  SystemCheck::RunArgs a;
  // Scales the measured rate by pixel count to what it would be at 1920x1080 (2073600 pixels). A
  // frame of 4 ms at 2560x1440 is 250 fps there and about 444 here. `measured` implies a render
  // time above 0.05, so the division holds.
  a.compositingFps = measured ? 1000.0 / f.renderMs * (static_cast<double>(f.width) * f.height) / 2073600.0 : -1;
  a.folder = f.recordFolder;
  const json* video = objectAt(f.settings, "video");
  a.bitrateKbps = static_cast<int32_t>(video ? numberAt(*video, "bitrate", 6000) : 6000);
  // Two decimals turn 60000/1001 into 59.94.
  a.fps = std::round(f.fps * 100) / 100;
  a.ffmpeg = f.ffmpeg;
  a.x264Preset = recording::x264Preset(f.settings);
  if (r.check.start(std::move(a))) {
    // Cleared only once the run has started, so a failed start keeps the earlier report lines.
    // `done` going false also lets the next result be logged once.
    r.done = false;
    r.extra.clear();
    logInfo("system check: running");
  } else {
    logWarn("system check: could not start");
  }
}

// The upload test's answer once it came: kept in the settings and told in the report, or why it failed.
void takeUploadResult(Runtime& r, CheckFrame& f, int need) {
  // Taking the value puts -2 back, so one test is reported once. Zero counts as a failure like -1
  // does, and a failure leaves the stored `netTest` as it was.
  const double mbps = r.uploadResult.exchange(-2);
  if (mbps > 0) {
    f.settings["netTest"] = {{"mbps", mbps}, {"at", f.now ? f.now() : std::string()}};
    if (f.save && !f.save()) logWarn("system check: the settings could not be saved");
    char b[400];
    std::snprintf(b, sizeof b, "Upload: %.1f Mbps (%s); going live needs about %.1f Mbps.", mbps,
                  uploadHost(r.uploadAddress).c_str(), need / 1000.0);
    r.extra += "\n" + std::string(b);
    logInfo("system check: " + std::string(b));
  } else {
    std::string error;
    {
      std::lock_guard<std::mutex> g(r.uploadLock);
      error = r.uploadError;
    }
    r.extra += "\nUpload test failed: " + (error.empty() ? std::string("no answer") : error);
  }
}

// A fix the page asked for (the power plan or the GPU's scheduling), told in the report.
void applyFix(Runtime& r, const AppState::SystemCheckRequests& req) {
  // With both flags set, only the power plan is handled; the caller clears both.
  const std::string name = req.fixPower ? "power" : "gpuSched";
  std::string error;
  const bool ok = applySystemFix(name, r.setup, &error);
  if (name == "power")
    r.extra += "\n" + std::string(ok ? "Power plan set to High performance."
                                     : "The power plan could not be changed: " + error);
  else
    r.extra += "\nHardware-accelerated GPU scheduling is " + error + ".";
  logInfo(ok ? "system check: fix " + name + " done" : "system check: fix " + name + " failed: " + error);
}

// What a finished check found: the suggested profile (`profile`), the setup's checks, the report's lines
// and the page's score, capabilities, fixes and recommendation.
void describeResults(Runtime& r, CheckFrame& f, int need, std::string& report, std::string& status, json& view,
                     SystemCheckResults& results, SystemAssessment& profile, std::vector<SetupCheck>& setup) {
  results = r.check.results();
  setup = r.check.setupChecks();
  // The upload figure comes from the settings, as the test runs apart from the check. It must be
  // in place before `assessSystem` and the readiness score use the results.
  if (const json* net = objectAt(f.settings, "netTest")) results.uploadMbps = numberAt(*net, "mbps", -1);
  profile = assessSystem(results);
  // This method runs again in each active frame while the check is done; the old value of `done`
  // marks the first of them, so the log gets one line per run.
  const bool finished = !r.done;
  r.done = true;
  const int score = shownReadiness(results, f.settings, need);
  const std::string fps = fmt1("%g", numberAt(profile.video, "fps", 30));
  const std::string bitrate = std::to_string(static_cast<long long>(numberAt(profile.video, "bitrate", 6000)));
  status = "Readiness " + std::to_string(score) + "/100" + kDot + "suggested: " + profile.size + fps + ", " +
           profile.encoder + ", " + bitrate + " kbps";
  if (finished) logInfo("system check: done · " + status);
  report += "\nSuggested profile: " + profile.size + " at " + fps + " fps, " + profile.encoder + ", " + bitrate + " kbps\n";
  for (const std::string& s : profile.reasons) report += "\u2022 " + s + "\n";
  for (const std::string& s : profile.warnings) report += "\u26a0 " + s + "\n";
  report += "\nWhat this PC can do:\n" + reportCapabilities(results, f.parts);
  report += "\nSystem set-up:\n";
  for (const SetupCheck& c : setup)
    report += "  [" + c.state + "] " +
              (c.key == "power" ? "Power plan: " : c.key == "battery" ? "Power: " : "Hardware GPU scheduling: ") +
              c.text + "\n";
  view["score"] = score;
  view["scoreText"] = scoreText(score);
  // Without a destination there is nobody's need to tell: one stream's is what going live would take.
  std::string note = fmt1(f.destinations > 0 ? "Your destinations need about %.1f Mbps of upload."
                                             : "A stream needs about %.1f Mbps of upload.",
                          needMbps(need));
  if (results.uploadMbps < 0) note += " Upload not tested yet: \"Test upload\" makes the score more accurate.";
  view["scoreNote"] = note;
  view["caps"] = pageCapabilities(results, f.parts);
  // "info" findings are listed beside "warn" ones. Only the power fix gets a button text; for the
  // others it stays empty.
  json fixes = json::array();
  for (const SetupCheck& c : setup)
    if (c.state != "ok")
      fixes.push_back({{"text", fixText(c)},
                       {"state", c.state},
                       {"fix", c.fix},
                       {"button", c.fix == "power" ? "Use High performance" : ""}});
  view["fixes"] = fixes;
  char text[512];
  std::snprintf(text, sizeof text, "%s \u00b7 %g fps \u00b7 %s \u00b7 %g Mbps", profile.size.c_str(),
                numberAt(profile.video, "fps", 30), profile.encoder.c_str(),
                numberAt(profile.video, "bitrate", 6000) / 1000);
  view["rec"] = {{"text", text},
                 {"tier", profile.tier + " tier"},
                 {"reasons", profile.reasons},
                 {"warnings", profile.warnings},
                 {"width", static_cast<int64_t>(numberAt(profile.video, "width", 1920))},
                 {"height", static_cast<int64_t>(numberAt(profile.video, "height", 1080))},
                 {"fps", numberAt(profile.video, "fps", 30)},
                 {"maxHeight", profile.maxHeight}};
}

// The suggested profile into the settings' video, as the page's payload adjusts it.
void applyProfile(CheckFrame& f, const AppState::SystemCheckRequests& req, const SystemAssessment& profile) {
  AppState& app = f.app;
  f.settings["video"] = appliedVideo(f.settings.value("video", json::object()), profile.video, req.applyPayload);
  // Records the suggestion itself, so `size` stays the profile's even when the page picked another
  // one.
  f.settings["systemCheck"] = {{"at", f.now ? f.now() : std::string()},
                               {"tier", profile.tier},
                               {"size", profile.size},
                               {"encoder", profile.encoder},
                               {"maxHeight", profile.maxHeight}};
  if (f.save && !f.save()) logWarn("system check: the settings could not be saved");
  postNotice(app.notices, "", 1, "Profile applied",
             "Bitrate and encoder are used from the next recording or stream; Program size and rate from the next "
             "start.",
             10);
  logInfo("system check: profile applied (" + profile.video.dump() + ")");
}

// The page's steps: each of the check's, and the upload test.
json checkSteps(Runtime& r, CheckFrame& f, int need) {
  json steps = json::array();
  const auto rows = r.check.steps();
  // The captions set the order and the number of rows. A step the check has not reported yet keeps
  // an empty state and a dash, so the list doesn't jump as rows arrive.
  for (const auto& [id, label] : stepCaptions()) {
    json s = {{"id", id}, {"label", label}, {"state", ""}, {"detail", "\u2014"}};
    for (const SystemCheck::Step& st : rows)
      if (st.id == id) {
        s["state"] = st.state;
        s["detail"] = st.detail;
      }
    steps.push_back(std::move(s));
  }
  steps.push_back(uploadStep(f.settings, need, r.uploadRunning, uploadHost(r.uploadAddress)));
  return steps;
}

}  // namespace

void runSystemCheckFrame(Runtime& r, CheckFrame& f) {
  AppState& app = f.app;
  auto& req = app.systemCheck;
  // True only in the frame where the page goes from closed to open, so staying on it doesn't start
  // another run.
  const bool opened = f.pageOpen && !r.wasOpen;
  r.wasOpen = f.pageOpen;
  if (opened) {
    r.openedAt = f.t;
    r.autoRun = true;
  }
  const bool measured = f.engineReady && f.renderMs > 0.05;
  // The automatic run waits for a measured render time, which `startCheck` passes on. It goes
  // ahead without one when no engine is expected or when `f.t` has moved more than 10 since
  // opening.
  if (r.autoRun && !r.check.running() && (measured || !f.engineExpected || f.t - r.openedAt > 10)) {
    r.autoRun = false;
    req.run = true;
  }
  // A running check or upload keeps the frames going with the page closed. An upload that ends
  // after that waits in `uploadResult` until the next active frame.
  const bool active = f.windowOpen || f.pageOpen || r.check.running() || r.uploadRunning;
  if (!active) {
    // Nothing else acts on these: a request of a closed page is dropped, as the page would.
    req = AppState::SystemCheckRequests{};
    return;
  }
  const int need = f.neededKbps > 0 ? f.neededKbps : 1;

  if (req.run && !r.check.running()) startCheck(r, f, measured);
  req.run = false;

  if (req.upload && !r.uploadRunning) startUpload(r);
  req.upload = false;

  // Stands before `describeResults`, so a new figure counts in this frame's score and note.
  if (!r.uploadRunning && r.uploadResult.load() != -2) takeUploadResult(r, f, need);

  if (req.fixPower || req.fixGpuScheduling) applyFix(r, req);
  req.fixPower = req.fixGpuScheduling = false;

  std::string report;
  for (const std::string& l : r.check.logLines()) report += l + "\n";
  std::string status = r.check.running() ? "Checking this PC\u2026 (about half a minute)" : "";
  json view = json::object();
  SystemCheckResults results;
  SystemAssessment profile;
  std::vector<SetupCheck> setup;
  // Until the check is done, `setup` stays empty and `profile` holds its defaults, so no fix is
  // offered and the view has no score, capabilities or recommendation.
  if (r.check.done()) describeResults(r, f, need, report, status, view, results, profile, setup);
  if (r.uploadRunning) report += "\nTesting the upload\u2026";
  report += r.extra;
  bool powerFix = false, gpuFix = false;
  for (const SetupCheck& c : setup) {
    powerFix = powerFix || c.fix == "power";
    gpuFix = gpuFix || c.fix == "gpuSched";
  }

  // `done` is set by `describeResults`, which also fills `profile`. An apply request that comes
  // earlier is dropped, not kept for later.
  if (req.apply && r.done) applyProfile(f, req, profile);
  req.apply = false;
  // A leftover pick would otherwise change the next apply that brings none.
  req.applyPayload = nullptr;

  // Comes after the report is complete, so the copy holds this frame's upload and fix lines too.
  if (req.copy) {
    const std::string text =
        "Tavonel system check" + std::string(kDot) + (f.now ? f.now() : std::string()) + "\n" + status + "\n\n" + report;
    if (f.copy) f.copy(withCrLf(text));
  }
  req.copy = false;

  if (f.window)
    f.window(status.empty() ? "Measures what this PC can keep smooth and suggests a video profile for it. It takes "
                              "about half a minute."
                            : status,
             report, r.check.running(), r.done, powerFix, gpuFix);

  view["running"] = r.check.running();
  view["done"] = r.done;
  view["uploadBusy"] = r.uploadRunning.load();
  json steps = checkSteps(r, f, need);
  view["steps"] = std::move(steps);
  view["extra"] = r.extra;
  // The view is replaced as a whole, so keys not set in this frame, such as "score" during a new
  // run, are gone for the page.
  app.sysCheckView = std::move(view);
}

}  // namespace tavonel::syscheck
