#pragma once
// What the engine client tests share: unique names, temp folders, fake engine scripts, polling a
// client until something holds, a moving test picture on Program of a real engine, and the centre of
// a Program shot it wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "sys/tests/temp_folder.h"
#include "sys/process.h"

namespace tvtest {

inline std::string uniqueName(const char* tag) {
  static int counter = 0;
  return std::string("tvc-") + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}

// Writes an executable shell script that stands in for the engine.
inline std::string writeScript(const systest::TempFolder& t, const std::string& name, const std::string& body) {
  auto p = t / name;
  std::ofstream(p, std::ios::binary) << "#!/bin/sh\n" << body;
  ::chmod(p.c_str(), 0755);
  return p.string();
}

inline std::string enginePath() { return sys::exeFolder() + "/tavonel-engine"; }

// Polls the client (as the frame loop would, every few milliseconds) until `done` holds or the time is up.
inline bool pollUntil(tavonel::EngineClient& c, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    c.poll();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Starts the real engine at w x h and polls it until it says it is ready; false when it does not
// start or is not ready within `limit` (a loaded machine takes a while to bring one up).
inline bool startReadyEngine(tavonel::EngineClient& c, int w, int h,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  if (!c.start(enginePath(), w, h)) return false;
  return pollUntil(c, [&] { return c.isReady(); }, limit);
}

// Runs `step` (one frame's worth of a rig's work) every `every` until `done` holds after a step or
// `seconds` have passed.
template <class Step, class Done>
bool stepUntil(Step&& step, Done&& done, double seconds,
               std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    step();
    if (done()) return true;
    std::this_thread::sleep_for(every);
  }
  return false;
}

// A ready engine's switcher started at 30 fps with a moving w x h picture on Program ("pic"), so an
// encoder has something to write.
inline void showMovingPicture(tavonel::EngineClient& engine, int w, int h) {
  engine.send(tavonel::cmdSwitcherStart(30, 1));
  tavonel::SourceOpen src;
  src.id = "pic";
  src.ffmpeg = "ffmpeg";
  src.input = {"-re", "-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=30"};
  src.maxWidth = w;
  src.maxHeight = h;
  engine.send(tavonel::cmdSourceOpen(src));
  engine.send(tavonel::cmdSwitcherProgram("pic"));
}

// The centre pixel (R, G, B) of the first of `shots` that the engine wrote to `path` without an error
// as a whole w x h RGBA picture; nothing while none did.
inline std::optional<std::array<int, 3>> shotCentre(const std::vector<tavonel::ProgramShot>& shots,
                                                    const std::string& path, int w, int h) {
  for (const tavonel::ProgramShot& s : shots) {
    if (s.path != path || !s.error.empty() || s.width != w || s.height != h) continue;
    const std::string data = systest::readFile(path);
    if (data.size() != static_cast<size_t>(w) * h * 4) continue;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + ((h / 2) * w + w / 2) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  }
  return std::nullopt;
}

// A pixel's red, green and blue; -1 each while none was read.
struct Rgb {
  int r = -1, g = -1, b = -1;
};

// The centre of Program in a shot the engine is asked to write to `path`, waited for with `until`
// (the test's own wait, which runs its frames meanwhile) for 10 s at the most.
template <class Until>
Rgb programCentre(tavonel::EngineClient& engine, const std::string& path, int w, int h, Until&& until) {
  engine.send(tavonel::cmdProgramShot(path));
  Rgb px;
  until([&] {
    const auto c = shotCentre(engine.takeProgramShots(), path, w, h);
    if (c) px = {(*c)[0], (*c)[1], (*c)[2]};
    return c.has_value();
  }, 10);
  return px;
}

}  // namespace tvtest
