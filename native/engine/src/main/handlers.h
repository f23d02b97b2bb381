#pragma once
// One handler per command, run on the command loop's thread. Each family of commands lives in its own
// handlers_<family>.cpp: outputs, program feeds and displays; sources; the switcher; monitors, portrait,
// audio and plug-ins. A handler only takes short locks, hands work to a worker, or starts one.
#include "main/command.h"
#include "main/engine.h"

namespace engine {

// Outputs, program feeds and displays.
void handle(Engine&, StartParams&);
void handle(Engine&, Stop&);
void handle(Engine&, TextureFrame&);
void handle(Engine&, ProgramShot&);
void handle(Engine&, NdiProgram&);
void handle(Engine&, CallReturn&);
void handle(Engine&, DecklinkProgram&);
void handle(Engine&, DisplayOpen&);
void handle(Engine&, DisplayClose&);
void handle(Engine&, GpuProbe&);

// Sources.
void handle(Engine&, SourceParams&);
void handle(Engine&, SourceClose&);
void handle(Engine&, SourceHalt&);
void handle(Engine&, SourceAlias&);
void handle(Engine&, SourceFx&);
void handle(Engine&, SourceBg&);
void handle(Engine&, SourceBgMask&);
void handle(Engine&, Inspect&);
void handle(Engine&, SourceOverlays&);
void handle(Engine&, FitMode&);

// The switcher.
void handle(Engine&, Previews&);
void handle(Engine&, SwitcherStart&);
void handle(Engine&, SwitcherSet&);
void handle(Engine&, Take&);
void handle(Engine&, Tbar&);
void handle(Engine&, PreviewOverlay&);
void handle(Engine&, CompositeSet&);
void handle(Engine&, Squeeze&);
void handle(Engine&, OverlayTexture&);
void handle(Engine&, FeedTexture&);
void handle(Engine&, FeedLane&);

// Monitors, portrait, audio and plug-ins.
void handle(Engine&, MonitorTextures&);
void handle(Engine&, ThumbTextures&);
void handle(Engine&, ThumbRelease&);
void handle(Engine&, MonitorRelease&);
void handle(Engine&, PortraitSet&);
void handle(Engine&, PortraitMonitor&);
void handle(Engine&, PortraitCaption&);
void handle(Engine&, AudioDevices&);
void handle(Engine&, WasapiOutput&);
void handle(Engine&, CaptureOpen&);
void handle(Engine&, CaptureClose&);
void handle(Engine&, PluginScan&);
void handle(Engine&, PluginOpen&);
void handle(Engine&, PluginClose&);
void handle(Engine&, PluginEditor&);
void handle(Engine&, PluginSaveState&);

}  // namespace engine
