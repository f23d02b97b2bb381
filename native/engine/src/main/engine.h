#pragma once
// What the command loop and the engine's workers share for the whole run.
//
// The shared records the modules are given are made here (main/wiring.h hands them out), and each
// worker registers how it stops, so that shutdown is one ordered, bounded sequence: every worker is told
// to stop first, then each is waited for against one deadline, and only then does the event writer drain
// and end.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/events.h"
#include "core/sections.h"
#include "main/plugin_seam.h"
#include "sources/manager.h"
#include "sources/previews.h"
#include "sources/source_settings.h"
#include "switcher/shared.h"
#include "sys/clock.h"

namespace compositor {
struct CompositorSlot;
}

namespace engine {

namespace output {
class Output;
struct ProgramFeed;
class Stopping;
}  // namespace output

namespace audio {
struct SoundSide;
}
namespace display {
struct Displays;
}
// Threads that end on their own once told to stop, counted so shutdown can wait for all of them.
struct WorkerEnds {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
};

struct StopStep {
  std::string name;
  std::function<void()> signal;                    // ask the worker to stop (must not block)
  std::function<bool(sys::Instant deadline)> join;  // wait until it has ended or the deadline; true when ended
};

struct Engine {
  EngineParams params;
  StartSections sections;
  EventSender events;
  std::string previews_base;  // base name and "-pv"
  uint32_t previews_generation = 0;
  std::shared_ptr<PreviewsHolder> previews = std::make_shared<PreviewsHolder>();
  // The running previews instance's stop flag (none before the first "previews"), the grid request and
  // the inspection choice its thread takes up, and every previews thread started, each with its end.
  std::shared_ptr<std::atomic<bool>> previews_stop;
  std::shared_ptr<PreviewsShared> previews_shared = std::make_shared<PreviewsShared>();
  std::shared_ptr<WorkerEnds> previews_threads = std::make_shared<WorkerEnds>();

  // Audio plug-ins: the host the command loop keeps once a plug-in command asks for it.
  std::unique_ptr<PluginHost> plugins;

  // Sources: the table the source manager keeps, and the command loop's end of its channel.
  std::shared_ptr<SourceTable> sources = std::make_shared<SourceTable>();
  sys::Sender<SourceRequest> source_requests;
  // How the switcher uses each source's picture (aliases, overlays, fit).
  std::shared_ptr<sources::SourceSettings> source_settings = std::make_shared<sources::SourceSettings>();

  // Running outputs by id (command thread only) and the feed they take Program from. Made by setup_outputs.
  std::unordered_map<std::string, std::shared_ptr<output::Output>> outputs;
  std::shared_ptr<output::ProgramFeed> program_feed;
  // Stopped outputs whose children are still finishing their files, off the command loop.
  std::shared_ptr<output::Stopping> stopping;

  // The switcher's shared record; its thread is started by the first "switcher_start".
  std::shared_ptr<SwitcherShared> switcher = std::make_shared<SwitcherShared>();
  bool switcher_started = false;

  // Display windows by id, opened by "display_open" and drawn by the switcher.
  std::shared_ptr<display::Displays> displays;

  // The sound side: the audio out thread, exclusive captures and output. Made by start_sound.
  std::shared_ptr<audio::SoundSide> sound;

  // Registered in start-up order; shutdown signals them all, then joins them in reverse order.
  std::vector<StopStep> stop_steps;

  // The one compositor, made by the compositor thread after "ready"; every composing thread shares it.
  std::shared_ptr<compositor::CompositorSlot> compositor;

  void on_stop(StopStep step) { stop_steps.push_back(std::move(step)); }
};

}  // namespace engine
