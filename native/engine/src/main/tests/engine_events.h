#pragma once
// The real engine read event by event: tests wait for an event of a kind and keep every event read on the
// way, to print when a check fails.
#include <nlohmann/json.hpp>

#include "engine_test_kit.h"
#include "sys/lines.h"

namespace enginetest {

class EventEngine : public EngineProc {
 public:
  using EngineProc::EngineProc;
  virtual ~EventEngine() = default;
  // The next event of that kind (every event read on the way is kept in `seen`), or nullopt at the end
  // of output or after the time-out.
  std::optional<nlohmann::json> next(const std::string& kind, milliseconds timeout = seconds(30)) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
      auto l = line(std::max(duration_cast<milliseconds>(deadline - steady_clock::now()), milliseconds(0)));
      if (!l) return std::nullopt;
      nlohmann::json e = nlohmann::json::parse(*l);
      seen.push_back(e);
      onEvent(e);
      if (e["event"] == kind) return e;
    }
  }
  std::string allText() const {
    std::string s;
    for (const auto& e : seen) s += e.dump() + "\n";
    return s;
  }
  std::vector<nlohmann::json> seen;

 protected:
  virtual void onEvent(const nlohmann::json&) {}
};

// An engine that lasts as long as a test's rig: a write after the engine has gone fails instead of
// killing the test, and the engine is asked to quit when the rig goes.
class RigEngine : public EventEngine {
 public:
  explicit RigEngine(const std::vector<std::string>& extra) : EventEngine(extra) { sys::ignoreSigpipe(); }
  ~RigEngine() override {
    send(R"({"cmd":"quit"})");
    child->waitFor(seconds(10));
  }
};

}  // namespace enginetest
