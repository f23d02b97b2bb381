// Source commands.
// Commands whose subsystem is not built yet read, and are then dropped like an unusable value.
#include "main/handlers.h"

namespace engine {

void handle(Engine&, SourceParams&) {}
void handle(Engine&, SourceClose&) {}
void handle(Engine&, SourceHalt&) {}
void handle(Engine&, SourceAlias&) {}
void handle(Engine&, SourceFx&) {}
void handle(Engine&, SourceBg&) {}
void handle(Engine&, SourceBgMask&) {}
void handle(Engine&, Inspect&) {}
void handle(Engine&, SourceOverlays&) {}
void handle(Engine&, FitMode&) {}

}  // namespace engine
