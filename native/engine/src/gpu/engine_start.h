#pragma once
// The engine's start-up step for subsystem 4: the compositor thread, started once after "ready". It
// makes the compositor, keeps it in the engine's shared slot and reports the "gpu" event.
namespace engine {
struct Engine;
}

namespace gpu {

void start_compositor(engine::Engine& e);

}  // namespace gpu
