// Monitor, portrait, audio and plug-in commands.
// Commands whose subsystem is not built yet read, and are then dropped like an unusable value.
#include "compositor/compositor_start.h"
#include "main/handlers.h"

namespace engine {

void handle(Engine&, MonitorTextures&) {}
void handle(Engine&, ThumbTextures&) {}
void handle(Engine&, ThumbRelease&) {}
void handle(Engine& e, MonitorRelease& c) { compositor::monitor_release(e, c.which, c.index); }
void handle(Engine&, PortraitSet&) {}
void handle(Engine&, PortraitMonitor&) {}
void handle(Engine&, PortraitCaption&) {}
void handle(Engine&, AudioDevices&) {}
void handle(Engine&, WasapiOutput&) {}
void handle(Engine&, CaptureOpen&) {}
void handle(Engine&, CaptureClose&) {}
void handle(Engine&, PluginScan&) {}
void handle(Engine&, PluginOpen&) {}
void handle(Engine&, PluginClose&) {}
void handle(Engine&, PluginEditor&) {}
void handle(Engine&, PluginSaveState&) {}

}  // namespace engine
