#pragma once
// The one place that says which engine module feeds which. Start-up wires the compositor, the source
// manager and the outputs; the first "switcher_start" wires the switcher's tick, in which the composer
// draws Program and Preview from the sources and the outputs take Program through the program feed.
// Every worker's stop is registered with the engine in start-up order.
#include <optional>
#include <string>

#include "core/command.h"
#include "main/engine.h"

namespace engine {

// The compositor thread, started once after "ready": it makes the compositor, puts it into the engine's
// slot, releases every thread that waits for it and reports the "gpu" event.
void start_compositor(Engine& e);

// The source manager thread and the command loop's end of its channel.
void start_sources(Engine& e);

// The audio out thread over the source registry and the capture registry, and the stop of every
// exclusive capture and output at shutdown.
void start_sound(Engine& e);
// The stop of every previews thread at shutdown.
void setup_previews(Engine& e);
// A new previews instance for the "previews" command: the running one is stopped, a new section made
// and labelled, and its thread started; the error text when the section cannot be made (there is then
// no instance).
std::optional<std::string> start_previews(Engine& e, const Previews& c);

// The program feed the outputs take Program from, and the stop of every running output at shutdown.
void setup_outputs(Engine& e);

// The switcher thread at the command's rate. Once it runs, later calls change nothing; when the system
// cannot make the thread, the engine says so and a later call may try again.
void start_switcher(Engine& e, const SwitcherStart& c);

}  // namespace engine
