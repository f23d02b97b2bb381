// Switcher commands.
// Commands whose subsystem is not built yet read, and are then dropped like an unusable value.
#include "main/handlers.h"

namespace engine {

void handle(Engine&, Previews&) {}
void handle(Engine&, SwitcherStart&) {}
void handle(Engine&, SwitcherSet&) {}
void handle(Engine&, Take&) {}
void handle(Engine&, Tbar&) {}
void handle(Engine&, PreviewOverlay&) {}
void handle(Engine&, CompositeSet&) {}
void handle(Engine&, Squeeze&) {}
void handle(Engine&, OverlayTexture&) {}
void handle(Engine&, FeedTexture&) {}
void handle(Engine&, FeedLane&) {}

}  // namespace engine
