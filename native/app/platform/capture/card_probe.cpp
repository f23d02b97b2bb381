/*
 * Answers questions about a device by running the listing program on detached threads and handing
 * over the findings on a later call. cardModes and cardSignal look in a per-name cache under the
 * shared mutex; finding no usable entry, they store an unfinished one, spawn a thread and return
 * false. The thread probes unlocked, then locks to fill the entry and set done, after which a poll
 * copies the answer out. cardModes uses the program stored by setCardProbeProgram, while
 * cardSignal is given one by its caller.
 */
#include "app/platform/capture/card_probe.h"

#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

#include "app/platform/capture/child_output.h"
#include "app/platform/capture/device_listings.h"
#include "app/shell/log.h"
#include "sys/clock.h"

namespace tavonel::platform {

// Only `started` decides: a run killed at the limit or ending with an error still yields the text
// it printed, so the parsers may be handed a listing cut short.
std::string runListing(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit) {
  std::vector<std::string> argv{program, "-hide_banner"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ChildOutput r = runChildCollect(argv, limit);
  return r.started ? r.text : std::string();
}

namespace {

// A probe of `name` already in `cache`: whether it has finished, with what it found in `out` when it
// has; nothing when none was started.
template <class Cache>
std::optional<bool> probedModes(const Cache& cache, const std::string& name, std::vector<CaptureMode>& out) {
  const auto it = cache.find(name);
  if (it == cache.end()) return std::nullopt;
  if (!it->second->done) return false;
  out = it->second->modes;
  return true;
}

// Devices sharing one name are told apart by the number: 0 leaves the option out, 1 adds
// "-video_device_number 1". The device name stays inside one argument, so its spaces need no
// quoting.
std::vector<std::string> optionArgs(const std::string& device, int number) {
  std::vector<std::string> a{"-f", "v4l2", "-list_options", "true"};
  if (number != 0) a.insert(a.end(), {"-video_device_number", std::to_string(number)});
  a.insert(a.end(), {"-i", "video=" + device});
  return a;
}

}  // namespace

std::string cardModesLogLine(const std::string& displayName, size_t count) {
  return "camera \"" + displayName + "\": " + std::to_string(count) + " formats";
}

std::string cardSignalLogLine(const std::string& displayName, const CaptureMode& r) {
  std::string line = "camera \"" + displayName + "\": ";
  if (!r.ok) return line + "no signal format found (opened as it offers)";
  char rate[64];
  std::snprintf(rate, sizeof rate, "%f", r.rate);
  return line + "the card receives " + std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + rate +
         " fps";
}

std::vector<CaptureMode> probeCardModes(const std::string& program, const std::string& displayName) {
  const std::string text = runListing(program, optionArgs(baseDeviceName(displayName), deviceNumber(displayName)));
  std::vector<CaptureMode> modes = sortCaptureModes(parseModeListing(text));
  logInfo(cardModesLogLine(displayName, modes.size()));
  return modes;
}

// Takes two runs: the first lists the devices, to match the display name to a listed name and
// number, the second lists that device's modes. Another kind of device, a card not found or an
// empty listing leaves the result as constructed, and it is still logged.
CaptureMode probeCardSignal(const std::string& program, const std::string& displayName) {
  CaptureMode result;
  if (!program.empty() && isDeckLinkCaptureName(displayName)) {
    const std::vector<std::string> names =
        parseDeviceListing(runListing(program, {"-list_devices", "true", "-f", "v4l2", "-i", "dummy"}));
    const DeviceChoice card = findCardDevice(displayName, names);
    if (!card.name.empty()) {
      const std::vector<CaptureMode> modes = parseModeListing(runListing(program, optionArgs(card.name, card.number)));
      // Listing order matters here: the first mode stands for the signal, so sorting as
      // probeCardModes does would pick the largest one instead.
      if (!modes.empty()) result = modes.front();
    }
  }
  logInfo(cardSignalLogLine(displayName, result));
  return result;
}

CardProbes::CardProbes()
    : now([] { return sys::realClock().now(); }),
      spawn([](std::function<void()> body) { std::thread(std::move(body)).detach(); }) {}

void CardProbes::setProgram(const std::string& path) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->program = path;
}

// Called with the mutex held; the state is stored before the thread starts, so a second call finds it.
bool CardProbes::startModes(std::map<std::string, std::shared_ptr<Modes>>& cache, const std::string& name,
                            std::function<std::vector<CaptureMode>()> body) {
  auto state = std::make_shared<Modes>();
  cache[name] = state;
  std::shared_ptr<Shared> shared = shared_;
  try {
    // The body locks the mutex the caller still holds, so spawn must not run it inline or it would
    // deadlock. The captured pointers keep the state alive should the thread outlast the
    // CardProbes object.
    spawn([shared, state, body = std::move(body)] {
      std::vector<CaptureMode> found = body();
      std::lock_guard<std::mutex> lock(shared->mutex);
      state->modes = std::move(found);
      state->done = true;
    });
  } catch (const std::system_error& e) {
    // Left in place, the entry would read "running" for the rest of the run; a later call retries.
    cache.erase(name);
    logWarn("camera \"" + name + "\": the probe could not be started: " + e.what());
  }
  return false;
}

bool CardProbes::cardModes(const std::string& displayName, std::vector<CaptureMode>& out) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // A finished probe is final even when it found nothing: the call returns true with an empty list
  // and starts no other.
  if (const auto done = probedModes(shared_->modes, displayName, out)) return *done;
  // Checked before an entry is stored, so a poll made too early leaves nothing behind and a later
  // one can still start the probe.
  if (shared_->program.empty()) return false;
  return startModes(shared_->modes, displayName,
                    [probe = modesProbe, program = shared_->program, displayName] { return probe(program, displayName); });
}

bool CardProbes::cardSignal(const std::string& program, const std::string& displayName, CaptureMode& out) {
  const auto t = now();
  std::lock_guard<std::mutex> lock(shared_->mutex);
  auto it = shared_->signals.find(displayName);
  // Only finished entries expire; a running one stays however long it takes, so no second probe
  // starts beside it. An answer finished at 10.0 s is still served at 13.0 s; at 13.1 s it is
  // dropped and the call returns false.
  if (it != shared_->signals.end() && it->second->done && t - it->second->finished > std::chrono::seconds(3))
    shared_->signals.erase(it), it = shared_->signals.end();
  if (it != shared_->signals.end()) {
    if (!it->second->done) return false;
    out = it->second->result;
    return true;
  }
  auto state = std::make_shared<Probe>();
  shared_->signals[displayName] = state;
  std::shared_ptr<Shared> shared = shared_;
  try {
    spawn([shared, state, probe = signalProbe, clock = now, program, displayName] {
      const CaptureMode found = probe(program, displayName);
      // Read after the probe, so the answer's age excludes the time the listing took.
      const auto finished = clock();
      std::lock_guard<std::mutex> lock(shared->mutex);
      state->result = found;
      state->finished = finished;
      state->done = true;
    });
  } catch (const std::system_error& e) {
    shared_->signals.erase(displayName);
    logWarn("camera \"" + displayName + "\": the probe could not be started: " + e.what());
  }
  return false;
}

CardProbes& cardProbes() {
  static CardProbes probes;
  return probes;
}

namespace {
std::mutex gProgramMutex;
std::string gProgram;
}  // namespace

void setCardProbeProgram(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(gProgramMutex);
    gProgram = path;
  }
  cardProbes().setProgram(path);
}

std::string cardProbeProgram() {
  std::lock_guard<std::mutex> lock(gProgramMutex);
  return gProgram;
}

bool cardModes(const std::string& displayName, std::vector<CaptureMode>& out) {
  return cardProbes().cardModes(displayName, out);
}

bool cardSignal(const std::string& program, const std::string& displayName, CaptureMode& out) {
  return cardProbes().cardSignal(program, displayName, out);
}

}  // namespace tavonel::platform
