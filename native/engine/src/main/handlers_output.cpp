// Output, program-feed and display commands.
// Commands whose subsystem is not built yet read, and are then dropped like an unusable value.
#include "main/handlers.h"

namespace engine {

void handle(Engine&, StartParams&) {}
void handle(Engine&, Stop&) {}
void handle(Engine&, TextureFrame&) {}
void handle(Engine& e, ProgramShot& c) {
  std::lock_guard lk(e.switcher->shot_mu);
  e.switcher->shot_path = c.path;
}
void handle(Engine&, NdiProgram&) {}
void handle(Engine&, CallReturn&) {}
void handle(Engine&, DecklinkProgram&) {}
void handle(Engine&, DisplayOpen&) {}
void handle(Engine&, DisplayClose&) {}
void handle(Engine&, GpuProbe&) {}

}  // namespace engine
