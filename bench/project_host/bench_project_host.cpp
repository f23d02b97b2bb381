// Times what the frame loop pays for the project host on a large show: one update that finds a
// change (project text, change text, store key and the settings written), one update that finds
// none, and one undo step. The settings go to a private temporary folder.
//
//   bench_project_host [inputs=200] [rounds=50]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/project_host/project_host.h"
#include "app/session/session_defaults.h"
#include "sys/clock.h"

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  using nlohmann::json;
  const int inputs = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tv-bench-host-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  json setup = tavonel::defaultSessionJson();
  for (int i = 0; i < inputs; ++i)
    setup["inputs"].push_back({{"id", "in" + std::to_string(i)}, {"kind", "test"}, {"name", "Input " + std::to_string(i)}});
  for (int i = 0; i < 50; ++i)
    setup["graphics"].push_back({{"id", "g" + std::to_string(i)}, {"name", "Graphic"}, {"slot", i % 21 + 1}});

  tavonel::AppState app;
  tavonel::AppStateHostStatus status(app);
  tavonel::Settings settings;
  settings.path = dir / "settings.json";
  sys::FakeClock clock;
  tavonel::ProjectHost host(app, status, settings, {}, clock);
  host.applyProject(setup, "", false);
  host.update();

  double changed = 0, unchanged = 0, undo = 0;
  for (int r = 0; r < rounds; ++r) {
    app.inputs[static_cast<size_t>(r % inputs)].settings["name"] = "Renamed " + std::to_string(r);
    clock.advance(std::chrono::milliseconds(600));
    auto t0 = std::chrono::steady_clock::now();
    host.update();
    changed += msSince(t0);

    clock.advance(std::chrono::milliseconds(600));
    t0 = std::chrono::steady_clock::now();
    host.update();
    unchanged += msSince(t0);
  }
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    host.undoRedo(true);
    undo += msSince(t0);
  }
  std::printf("inputs %d, rounds %d\n", inputs, rounds);
  std::printf("update with a change (settings written): %.3f ms\n", changed / rounds);
  std::printf("update without a change:                 %.3f ms\n", unchanged / rounds);
  std::printf("undo step:                               %.3f ms\n", undo / rounds);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
