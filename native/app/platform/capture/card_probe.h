#pragma once
// Capture cards and cameras do not say what they deliver until asked; these probes ask in the
// background and keep the answers per device, so the interface thread polls and never waits.
//
//   cardModes (name, out)            the modes a device offers, for the "Capture format" choice; the
//                                    first call starts the probe; false until it is done (and always
//                                    while no listing program is set); probed once per run
//   cardSignal (program, name, out)  the signal a card receives now (out.ok false: none found, open it
//                                    as it offers); an answer is served for 3 s, then probed afresh
//   runListing (program, args)       what the listing program prints in at most 8 s; empty when it
//                                    does not start; a program that hangs is killed
//
// The listing program is `tavonel-devices` beside the program (it reads the V4L2 devices and prints
// device and mode listings); tests point the probes at a program of their own.
//
// Any thread may call these; one mutex guards the caches and is never held while a probe runs. Probe
// threads are detached and hold their own share of the state, so nothing waits for them at exit.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/capture/camera_args.h"

namespace tavonel::platform {

struct Modes {
  bool done = false;
  std::vector<CaptureMode> modes;
};

struct Probe {
  bool done = false;
  CaptureMode result;
  std::chrono::steady_clock::time_point finished;
};

std::string runListing(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(8000));

// The probes' own work, run on their threads.
std::vector<CaptureMode> probeCardModes(const std::string& program, const std::string& displayName);
CaptureMode probeCardSignal(const std::string& program, const std::string& displayName);

std::string cardModesLogLine(const std::string& displayName, size_t count);
std::string cardSignalLogLine(const std::string& displayName, const CaptureMode& result);

class CardProbes {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Starts a detached thread with the body; throws std::system_error when it cannot.
  using Spawn = std::function<void(std::function<void()>)>;

  CardProbes();
  void setProgram(const std::string& path);
  bool cardModes(const std::string& displayName, std::vector<CaptureMode>& out);
  bool cardSignal(const std::string& program, const std::string& displayName, CaptureMode& out);

  // Seams for tests: the clock, how threads start, and the probe bodies.
  Clock now;
  Spawn spawn;
  std::function<std::vector<CaptureMode>(const std::string&, const std::string&)> modesProbe = probeCardModes;
  std::function<CaptureMode(const std::string&, const std::string&)> signalProbe = probeCardSignal;

 private:
  struct Shared {
    std::mutex mutex;
    std::string program;
    std::map<std::string, std::shared_ptr<Modes>> modes;
    std::map<std::string, std::shared_ptr<Probe>> signals;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  bool startModes(std::map<std::string, std::shared_ptr<Modes>>& cache, const std::string& name,
                  std::function<std::vector<CaptureMode>()> body);
};

// The program-wide probes.
CardProbes& cardProbes();
// setCardProbeFfmpeg: the listing program; set once at start-up.
void setCardProbeProgram(const std::string& path);
bool cardModes(const std::string& displayName, std::vector<CaptureMode>& out);
bool cardSignal(const std::string& program, const std::string& displayName, CaptureMode& out);
// The listing program set at start-up (empty before).
std::string cardProbeProgram();

}  // namespace tavonel::platform
