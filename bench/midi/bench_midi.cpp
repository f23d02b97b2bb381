// The MIDI step of one frame while a controller floods it: 10,000 messages arrive between two frames
// (notes on buttons mapped to Preview and cuts, knobs on the master and channel faders, the lever on
// the T-bar), of which the queue keeps 4,096. Printed as the step's time per frame, mean and worst,
// beside the same step in quiet frames and the 16.6 ms a frame may take. The controls run the
// switcher's and the mixer's real rows of the action table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/control/midi_control.h"
#include "app/host/tests/view_rig.h"
#include "app/mainwindow/switcher_actions.h"
#include "app/mixer/actions.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Times {
  double mean = 0, worst = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tavonel;
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  auto backend = std::make_unique<platform::FakeMidiBackend>();
  platform::FakeMidiBackend* fake = backend.get();
  fake->inputs = {"Pad"};
  fake->outputList = {{"Pad", false}};
  control::MidiControl midi(std::move(backend));
  midi.testText = "";
  AppState app;
  for (int i = 1; i <= 8; ++i) {
    Input in;
    in.id = "in" + std::to_string(i);
    in.num = i;
    app.inputs.push_back(in);
  }
  app.programIndex = 0;
  app.previewIndex = 1;
  Settings settings;
  settings.document = json::object();
  json mappings = json::array();
  for (int i = 1; i <= 8; ++i) {
    mappings.push_back({{"id", "p" + std::to_string(i)}, {"device", "Pad"}, {"kind", "note"}, {"channel", 1},
                        {"number", 35 + i}, {"action", "preview"}, {"value", std::to_string(i)}});
    mappings.push_back({{"id", "c" + std::to_string(i)}, {"device", "Pad"}, {"kind", "note"}, {"channel", 2},
                        {"number", 35 + i}, {"action", "cutDirect"}, {"value", std::to_string(i)}});
    mappings.push_back({{"id", "f" + std::to_string(i)}, {"kind", "cc"}, {"channel", 1}, {"number", i},
                        {"action", "channelFader"}, {"value", "in" + std::to_string(i)}});
  }
  mappings.push_back({{"id", "master"}, {"kind", "cc"}, {"channel", 1}, {"number", 20}, {"action", "masterFader"}});
  mappings.push_back({{"id", "lever"}, {"kind", "pitch"}, {"channel", 1}, {"action", "tbar"}});
  settings.document["midi"] = {{"mappings", mappings}};
  tvtest::ViewRig rig(app, settings);
  mainwindow::addSwitcherActions(rig.host.actions());
  mixer::addActions(rig.host.actions());
  host::FrameView view = rig.view();
  const host::ActionRunner runAction = [&](const std::string& id, const host::ActionCall& call) {
    return rig.host.actions().run(id, call, view);
  };

  const auto run = [&](bool flood) {
    Times t;
    double sum = 0;
    for (int f = 0; f < frames; ++f) {
      if (flood)
        for (int m = 0; m < 10000; ++m) {
          const uint8_t v = static_cast<uint8_t>((m * 7 + f) & 0x7F);
          switch (m % 4) {
            case 0: fake->emit("Pad", 0x90 | (m & 1), static_cast<uint8_t>(36 + m % 8), v); break;
            case 1: fake->emit("Pad", 0xB0, static_cast<uint8_t>(1 + m % 8), v); break;
            case 2: fake->emit("Pad", 0xB0, 20, v); break;
            default: fake->emit("Pad", 0xE0, 0, v); break;
          }
        }
      const auto from = Clock::now();
      control::runMidiStep(midi, app, settings, 10.0 + f / 60.0, false, runAction);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
      sum += ms;
      t.worst = std::max(t.worst, ms);
      app.requests.takeTyped([](std::type_index) { return true; });  // what waits for the next frame
    }
    t.mean = sum / frames;
    return t;
  };
  run(false);  // opens the devices and sends the first lamps
  const Times quiet = run(false);
  const Times flood = run(true);
  std::printf("MIDI step, %d frames each (a frame may take 16.6 ms)\n", frames);
  std::printf("  quiet frames:                      mean %.3f ms, worst %.3f ms\n", quiet.mean, quiet.worst);
  std::printf("  10,000 messages before each frame: mean %.3f ms, worst %.3f ms (%.1f %% of the frame)\n",
              flood.mean, flood.worst, 100.0 * flood.mean / 16.6);
  std::printf("  lamp messages sent: %zu\n", fake->sent.size());
  return 0;
}
