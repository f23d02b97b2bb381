#pragma once
// What the engine core calls in subsystem 4: the compositor thread, started once after "ready" (it makes
// the compositor, keeps it in the engine's shared slot and reports the "gpu" event), and the return of a
// lent monitor texture.
#include <cstdint>
#include <string_view>

namespace engine {
struct Engine;
}

namespace compositor {

void start_compositor(engine::Engine& e);

// "monitor_release": frees the lease of a monitor ring texture (index 0..11). "portrait" names the
// switcher's portrait ring, which is not kept here; other cases change nothing.
void monitor_release(engine::Engine& e, std::string_view which, uint64_t index);

}  // namespace compositor
