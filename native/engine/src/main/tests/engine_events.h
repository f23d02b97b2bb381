#pragma once
// The real engine read event by event: tests wait for an event of a kind and keep every event read on the
// way, to print when a check fails.
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine_test_kit.h"
#include "protocol/sections.h"
#include "sys/lines.h"
#include "sys/section.h"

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

// The sound lanes section an engine's "ready" event names; throws when it cannot be opened.
inline std::shared_ptr<sys::Section> openSoundLanes(const nlohmann::json& ready) {
  auto s = sys::openSection(ready["audio_os_name"].get<std::string>(), protocol::kAudioOutBytes, false);
  if (!s) throw std::runtime_error(s.error);
  return *s;
}

// The lane that carries `key`, or -1.
inline int laneCarrying(const sys::Section& lanes, const std::string& key) {
  for (uint32_t i = 0; i < protocol::kAudioOutLanes; ++i) {
    const uint64_t at = protocol::audio_lane_offset(i);
    const uint32_t n = lanes.load32(at + 4);
    if (n == key.size() && std::memcmp(lanes.data() + at + 8, key.data(), n) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace enginetest
