/*
 * Runs the check as one pass on a worker thread and turns its figures into row texts, log lines
 * and a result set. start resets the shared rows and log, then hands run its own copy of the
 * arguments; run gathers figures in a local result and reports progress through setStep and
 * appendLog. The results become visible together at the end, under the lock that the copying
 * getters take. The running and done flags are set around that publication, so their order
 * matters.
 */
#include "app/syscheck/system_check.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/platform/capture/capture_sources.h"
#include "app/syscheck/assessment.h"
#include "app/syscheck/encoders.h"
#include "app/syscheck/hardware.h"

namespace tavonel::syscheck {

namespace {

const char* const kDot = " \u00b7 ";

// Cuts towards zero where rounded goes to the nearest: 59.9 gives 59 here and 60 there. Drive
// figures use the cut so that space and hours are not overstated.
std::string whole(double v) { return std::to_string(static_cast<long long>(std::trunc(v))); }
std::string rounded(double v) { return std::to_string(std::llround(v)); }

}  // namespace

// The order here is the order of the rows, since start builds them from this list. An id missing
// from it has no row, and setStep then changes nothing.
const std::vector<std::pair<std::string, std::string>>& stepCaptions() {
  static const std::vector<std::pair<std::string, std::string>> rows = {
      {"hw", "Processor and memory"}, {"gpu", "Graphics"},        {"enc", "Video encoders"},
      {"render", "Rendering test"},   {"speed", "Encoding test"}, {"engine", "GPU engine"},
      {"drive", "Recording drive"},   {"devices", "Cameras and microphones"}, {"win", "System set-up"}};
  return rows;
}

// The 720p figure is worked out, not measured: 1920x1080 has 2.25 times the pixels of 1280x720, so
// 120 frames/s becomes 270.
std::string renderStepText(double c) {
  return "1080p: " + rounded(c) + " frames/s" + kDot + "720p: " + rounded(c * 2.25) + " frames/s";
}

// The engine must compose at 1.5 times the Program rate: at 30 fps, 45 passes and 44 reads "Off
// (too slow)". A figure of 0 or less means the engine gave none.
std::string engineStepText(double c, double fps, const std::string& encoder, bool graphicsCard, bool* ok) {
  if (c <= 0) {
    *ok = false;
    return "Off: the video engine is not running";
  }
  *ok = c >= 1.5 * fps;
  if (!graphicsCard) return "Off: no graphics card here; the processor composes Program at " + rounded(c) + " frames/s at 1080p";
  return std::string(*ok ? "On" : "Off (too slow)") + kDot +
         (encoder.empty() ? std::string("no encoder works") : encoderDisplayName(encoder)) + kDot + rounded(c) +
         " frames/s at 1080p";
}

// A negative freeGb means the space is unknown and does not count against the drive. The singular
// is chosen on the printed number, so 1.7 hours reads "about 1 hour of recording".
std::string driveStepText(double writeMBps, double freeGb, double hours, const std::string& folder, bool* ok) {
  *ok = writeMBps >= 50 && (freeGb < 0 || freeGb >= 20);
  return "Writes " + whole(writeMBps) + " MB/s" + kDot + whole(freeGb) + " GB free (about " + whole(hours) +
         (whole(hours) == "1" ? " hour of recording)" : " hours of recording)") + kDot + folder;
}

// Joins the parts in the order of the checks, for example "Power plan: balanced · On mains power".
// No checks give an empty string, which run replaces with a text of its own.
std::string setupSummary(const std::vector<SetupCheck>& checks) {
  std::string s;
  for (const SetupCheck& c : checks) {
    std::string part;
    if (c.key == "power") part = "Power plan: " + c.text + (c.state == "warn" ? " (slows the PC)" : "");
    else if (c.key == "battery") part = c.state == "warn" ? "On battery" : "On mains power";
    else if (c.key == "gpuSched") part = c.state == "ok" ? "GPU scheduling on" : "GPU scheduling off";
    else part = c.key + ": " + c.text;
    if (!s.empty()) s += kDot;
    s += part;
  }
  return s;
}

// The worker uses this object's members, so it must have ended before they go. Stopping first
// keeps the join from waiting out the whole run.
SystemCheck::~SystemCheck() {
  stop();
  join();
}

void SystemCheck::join() {
  if (worker_.joinable()) worker_.join();
}

bool SystemCheck::start(RunArgs args) {
  if (running()) return false;
  // The last run's thread has finished but is still joinable, and assigning a new thread over a
  // joinable one would terminate the program.
  join();
  // Set before the thread exists: set afterwards, it could overwrite the false of a worker that
  // had already finished, and no later run could start.
  running_.store(true, std::memory_order_release);
  done_.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> g(lock_);
    log_.clear();
    results_ = SystemCheckResults{};
    steps_.clear();
    for (const auto& [id, caption] : stepCaptions()) steps_.push_back({id, "", "\u2014"});
  }
  try {
    if (probes_.failThreadStart) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    worker_ = std::thread([this, a = std::move(args)] { run(a); });
  } catch (const std::system_error& e) {
    // A run that never began must not keep every later run out.
    appendLog(std::string("The system check could not start: ") + e.what());
    running_.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

std::vector<std::string> SystemCheck::logLines() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_;
}
std::vector<SystemCheck::Step> SystemCheck::steps() const {
  std::lock_guard<std::mutex> g(lock_);
  return steps_;
}
SystemCheckResults SystemCheck::results() const {
  std::lock_guard<std::mutex> g(lock_);
  return results_;
}
std::vector<SetupCheck> SystemCheck::setupChecks() const {
  std::lock_guard<std::mutex> g(lock_);
  return setup_;
}

void SystemCheck::setStep(const std::string& id, const std::string& state, const std::string& detail) {
  std::lock_guard<std::mutex> g(lock_);
  for (Step& s : steps_)
    if (s.id == id) {
      s.state = state;
      s.detail = detail;
    }
}

void SystemCheck::appendLog(const std::string& line) {
  std::lock_guard<std::mutex> g(lock_);
  log_.push_back(line);
}

void SystemCheck::run(const RunArgs& args) {
  SystemCheckResults r;
  r.fps = args.fps;
  appendLog("Looking at the hardware\u2026");
  setStep("hw", "run", "Reading\u2026");
  setStep("gpu", "run", "Reading\u2026");
  // Fills just the hardware part of the results; the frame rate set above stays.
  static_cast<HardwareInfo&>(r) = readHardwareInfo(probes_.hardwareRoot);
  setStep("hw", "ok", r.processor + kDot + std::to_string(r.threads) + " threads" + kDot + std::to_string(r.memoryGb) +
                          " GB memory");
  if (r.adapters.empty()) {
    setStep("gpu", "warn", "No graphics adapter found");
  } else {
    const GraphicsAdapter& a = r.adapters.front();
    std::string d = a.name;
    if (a.videoMemoryMb != 0) {
      char b[64];
      std::snprintf(b, sizeof b, " \u00b7 %.1f GB video memory", a.videoMemoryMb / 1024.0);
      d += b;
    }
    setStep("gpu", "ok", d);
  }
  appendLog("Processor: " + r.processor + kDot + std::to_string(physicalCores(r)) + " cores / " +
            std::to_string(r.threads) + " threads" + kDot + std::to_string(r.memoryGb) + " GB memory");
  std::string graphics;
  for (const GraphicsAdapter& a : r.adapters) {
    if (!graphics.empty()) graphics += ", ";
    graphics += a.name;
    if (a.videoMemoryMb != 0) graphics += " (" + std::to_string(a.videoMemoryMb / 1024) + " GB)";
  }
  appendLog("Graphics: " + (graphics.empty() ? std::string("none found") : graphics));

  // The compositing figure comes in with the arguments, so the render step draws nothing itself.
  // Without a figure compositingFps gets no entries, and the engine step below reads "Off".
  const double c = args.compositingFps;
  setStep("render", "run", "Drawing Program frames at 1080p\u2026");
  if (c > 0) {
    r.compositingFps[1080] = c;
    r.compositingFps[720] = c * 2.25;
    setStep("render", "ok", renderStepText(c));
    appendLog("Compositing (the engine, on the graphics card): " + rounded(c) + " frames/s at 1080p");
  } else {
    appendLog("Compositing: not measured (the video engine is not running)");
    setStep("render", "warn", "Not measured: the video engine is not running");
  }

  const StageOutput out{[this](const std::string& l) { appendLog(l); },
                        [this](const std::string& id, const std::string& st, const std::string& d) { setStep(id, st, d); }};
  EncoderStage enc =
      runEncoderStage(args.ffmpeg, r.adapters, args.fps, out, probes_.encoderLimitMs, &closing_, args.x264Preset);
  // Leaves without publishing: done stays false and the results stay as start cleared them, so a
  // half-finished run is not taken for a complete one.
  if (closing_) {
    running_.store(false, std::memory_order_release);
    return;
  }
  r.encoder = enc.encoder;
  r.encoderSpeeds = std::move(enc.encoderSpeeds);
  bool engineOk = false;
  // Has to follow the encoder stage, because the text names the encoder picked there.
  const std::string engine = engineStepText(c, args.fps, r.encoder, !r.adapters.empty(), &engineOk);
  setStep("engine", engineOk ? "ok" : "warn", engine);

  appendLog("Recording drive\u2026");
  setStep("drive", "run", "Writing a 128 MB test file\u2026");
  const DriveTestResult drive = testRecordingDrive(args.folder, args.bitrateKbps, &closing_);
  if (drive.ok) {
    bool ok = false;
    const std::string d = driveStepText(drive.writeMBps, drive.freeGb, drive.recordingHours, drive.folder, &ok);
    setStep("drive", ok ? "ok" : "warn", d);
  } else {
    setStep("drive", "warn", "Could not test the recording folder: " + drive.error);
  }

  // The drive test also watches closing_ and may have been cut short, so its figures must not go
  // on to the results.
  if (closing_) {
    running_.store(false, std::memory_order_release);
    return;
  }
  setStep("devices", "run", "Reading\u2026");
  const int cameras = probes_.cameras ? probes_.cameras() : static_cast<int>(platform::listVideoDevices().size());
  const int microphones =
      probes_.microphones ? probes_.microphones() : static_cast<int>(platform::listAudioInputs(args.ffmpeg).size());
  // One kind of device is enough: no camera and one microphone is ok, none of either is a warning.
  setStep("devices", cameras > 0 || microphones > 0 ? "ok" : "warn",
          std::to_string(cameras) + " camera(s)" + kDot + std::to_string(microphones) + " microphone(s)");
  // After a failed drive test the two drive fields keep their defaults, and the log carries the
  // error instead of figures.
  if (drive.ok) {
    r.driveWriteMBps = drive.writeMBps;
    r.driveFreeGb = drive.freeGb;
    appendLog("  " + whole(drive.writeMBps) + " MB/s write, " + whole(drive.freeGb) + " GB free (" +
              whole(drive.recordingHours) + " hours of recording)");
  } else {
    appendLog("  " + drive.error);
  }

  appendLog("System set-up\u2026");
  setStep("win", "run", "Reading\u2026");
  // setupGiven decides, not an empty path, so a test can ask for a machine without the control
  // program.
  const std::vector<SetupCheck> checks = readSetupChecks(probes_.setupGiven ? probes_.setup : systemSetupSources());
  r.windowsWarnings = 0;
  // Info rows do not count: a power-saver profile on battery makes 2, a balanced one on mains 0.
  for (const SetupCheck& k : checks)
    if (k.state == "warn") ++r.windowsWarnings;
  const std::string summary = setupSummary(checks);
  setStep("win", r.windowsWarnings > 0 ? "warn" : "ok", summary.empty() ? "Nothing to check here" : summary);

  {
    std::lock_guard<std::mutex> g(lock_);
    results_ = std::move(r);
    setup_ = checks;
  }
  // Comes after the results are stored and before running_ falls, so a reader that sees done finds
  // the results in place, and one that sees this run no longer running finds done already set.
  done_.store(true, std::memory_order_release);
  running_.store(false, std::memory_order_release);
}

}  // namespace tavonel::syscheck
