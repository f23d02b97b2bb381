#pragma once
// The real engine with the real ffmpeg behind one Program recorder: the test's own copy of what the
// frame loop does for recordings (clock, events to the recorder, results).
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/services/recording/program_recorder.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "sys/process.h"

namespace recording_test {

struct EngineRig {
  // The recorder goes after the engine: a recorder still copying a part waits for the engine's end of
  // the pipe, which closes only with the engine.
  tavonel::recording::ProgramRecorder rec{"record"};
  tavonel::EngineClient engine;
  std::vector<tavonel::recording::RecorderResult> results;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  double lastElapsed = 0;

  tavonel::recording::SendCommand send() {
    return [this](const nlohmann::json& c) { engine.send(c); };
  }
  double now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }

  bool start(int w = 320, int h = 180) {
    if (!tvtest::startReadyEngine(engine, w, h, std::chrono::seconds(60))) return false;
    tvtest::showMovingPicture(engine, w, h);
    return true;
  }
  void pump() {
    engine.poll();
    rec.setClock(now());
    for (const auto& e : engine.takeOutputEvents()) rec.onEngineEvent(e);
    if (rec.isActive()) lastElapsed = rec.elapsed(now());
    for (auto& r : rec.takeResults()) results.push_back(r);
  }
  template <class F>
  bool pumpUntil(F done, double seconds) {
    return tvtest::stepUntil([this] { pump(); }, done, seconds, std::chrono::milliseconds(2));
  }
  void pumpFor(double seconds) {
    pumpUntil([] { return false; }, seconds);
  }
  bool hasResult(const std::string& title) const {
    for (const auto& r : results)
      if (r.title == title) return true;
    return false;
  }
  const tavonel::recording::RecorderResult* result(const std::string& title) const {
    for (const auto& r : results)
      if (r.title == title) return &r;
    return nullptr;
  }
};

// Limits the size of the files this process (and the children it starts) may write, for a scope: a
// full disk as the recorders meet it, without filling one.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    lim.rlim_cur = bytes;
    set = setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  rlimit old{};
  bool set = false;
};

}  // namespace recording_test
