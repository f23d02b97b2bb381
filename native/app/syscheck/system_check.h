#pragma once
// One system check run: nine steps on a worker thread of its own (processor and memory, graphics,
// video encoders, rendering, encoding speed, GPU engine, recording drive, cameras and microphones,
// set-up), a row per step and log lines the page copies every frame, and at the end the published
// results. A start while a run is under way is ignored and there is no cancel; destroying the object
// (the program ends) ends a running encoder test at once and waits for the worker, which publishes
// nothing then.
//
// Threads: start, the flags and the copies belong to the frame's thread; the worker only sets rows,
// appends lines and publishes, each under the lock, never measuring while it holds it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/syscheck/results.h"
#include "app/syscheck/setup_checks.h"

namespace tavonel::syscheck {

class SystemCheck {
 public:
  struct Step {
    std::string id;
    std::string state;  // "", "run", "ok" or "warn"
    std::string detail;
  };
  struct RunArgs {
    double fps = 30;
    double compositingFps = -1;  // 1080p frames/s; 0 or less: not measured
    std::string ffmpeg;
    std::string folder;
    int32_t bitrateKbps = 6000;
    std::string x264Preset = "veryfast";  // the preset recordings and streams encode with
  };
  // Where a run measures; the program's are the defaults, tests give their own.
  struct Probes {
    std::string hardwareRoot = "/";
    SetupSources setup;  // empty daemon path: systemSetupSources() at the run
    bool setupGiven = false;
    int encoderLimitMs = 30000;
    std::function<int()> cameras;      // unset: the video capture devices
    std::function<int()> microphones;  // unset: the audio capture inputs through ffmpeg
    // Tests: the worker cannot be started.
    bool failThreadStart = false;
  };

  SystemCheck() = default;
  explicit SystemCheck(Probes probes) : probes_(std::move(probes)) {}
  ~SystemCheck();
  SystemCheck(const SystemCheck&) = delete;
  SystemCheck& operator=(const SystemCheck&) = delete;

  // False (and the flags as before) when a run is under way or the worker could not be started.
  bool start(RunArgs args);
  bool running() const { return running_.load(std::memory_order_acquire); }
  bool done() const { return done_.load(std::memory_order_acquire); }
  std::vector<std::string> logLines() const;
  std::vector<Step> steps() const;
  SystemCheckResults results() const;
  std::vector<SetupCheck> setupChecks() const;
  // Waits for a run under way (tests, and the end of the program).
  void join();
  // The program ends: a run under way stops at once (its encoding test's child ended, the drive test
  // cut short) instead of taking the processor from the close.
  void stop() { closing_ = true; }

 private:
  void setStep(const std::string& id, const std::string& state, const std::string& detail);
  void appendLog(const std::string& line);
  void run(const RunArgs& args);

  Probes probes_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> closing_{false};  // the program ends: a run under way stops at its next measurement
  mutable std::mutex lock_;
  std::vector<std::string> log_;
  std::vector<Step> steps_;
  SystemCheckResults results_;
  std::vector<SetupCheck> setup_;
};

// "Processor and memory" ... the page's caption of a step id.
const std::vector<std::pair<std::string, std::string>>& stepCaptions();

// The texts of the steps that are worked out from numbers, for the run and its tests.
std::string renderStepText(double compositingFps);
// `graphicsCard`: an adapter was found; without one the engine composes on the processor and the step
// says so instead of offering a GPU engine.
std::string engineStepText(double compositingFps, double fps, const std::string& encoder, bool graphicsCard, bool* ok);
std::string driveStepText(double writeMBps, double freeGb, double hours, const std::string& folder, bool* ok);
std::string setupSummary(const std::vector<SetupCheck>& checks);

}  // namespace tavonel::syscheck
