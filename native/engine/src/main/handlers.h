#pragma once
// One handler per command, run on the command loop's thread. Each family of commands lives in its own
// handlers_<family>.cpp: outputs and displays; sources; the switcher. A handler only takes short locks,
// hands work to a worker, or starts one.
#include <type_traits>

#include "core/command.h"
#include "main/engine.h"

namespace engine {

// Commands the reader accepts that steer nothing in this engine (none at present). Each would be read
// and checked like any other command, then let go as an unusable value would be: no event answers it.
template <class C>
inline constexpr bool kUnserved = false;

// Outputs, the Program shot, displays and monitor textures.
void handle(Engine&, StartParams&);
void handle(Engine&, Stop&);
void handle(Engine&, TextureFrame&);
void handle(Engine&, ProgramShot&);
void handle(Engine&, GpuProbe&);
void handle(Engine&, MonitorRelease&);

// The copies of Program the feeds keep, and display windows (handlers_feeds.cpp).
void handle(Engine&, NdiProgram&);
void handle(Engine&, CallReturn&);
void handle(Engine&, DecklinkProgram&);
void handle(Engine&, DisplayOpen&);
void handle(Engine&, DisplayClose&);

// Sources.
void handle(Engine&, SourceParams&);
void handle(Engine&, SourceClose&);
void handle(Engine&, SourceHalt&);
void handle(Engine&, SourceAlias&);
void handle(Engine&, SourceOverlays&);
void handle(Engine&, FitMode&);
void handle(Engine&, SourceFx&);
void handle(Engine&, SourceBg&);
void handle(Engine&, SourceBgMask&);

// Pictures: previews, monitor and thumbnail textures, inspection, the portrait layout and captions.
void handle(Engine&, Previews&);
void handle(Engine&, MonitorTextures&);
void handle(Engine&, ThumbTextures&);
void handle(Engine&, ThumbRelease&);
void handle(Engine&, Inspect&);
void handle(Engine&, PortraitSet&);
void handle(Engine&, PortraitMonitor&);
void handle(Engine&, MonitorSize&);
void handle(Engine&, PortraitCaption&);

// Sound devices and capture, and plug-ins (through the plug-in seam).
void handle(Engine&, AudioDevices&);
void handle(Engine&, SoundOutput&);
void handle(Engine&, CaptureOpen&);
void handle(Engine&, CaptureClose&);
void handle(Engine&, PluginScan&);
void handle(Engine&, PluginOpen&);
void handle(Engine&, PluginClose&);
void handle(Engine&, PluginEditor&);
void handle(Engine&, PluginSaveState&);

// The switcher.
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

}  // namespace engine
