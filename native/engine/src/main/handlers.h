#pragma once
// One handler per command, run on the command loop's thread. Each family of commands lives in its own
// handlers_<family>.cpp: outputs and displays; sources; the switcher. A handler only takes short locks,
// hands work to a worker, or starts one.
#include <type_traits>

#include "core/command.h"
#include "main/engine.h"

namespace engine {

// Commands the reader accepts that steer nothing in this engine: monitor and thumbnail textures, the
// portrait output, sound devices and capture, plug-ins, the closing of display windows (none opens),
// the NDI, call-return and DeckLink copies of Program, and a source's effects, background blur and
// inspection. Each is read and checked like any other command, then let go as an unusable value would
// be: no event answers it.
template <class C>
inline constexpr bool kUnserved =
    std::disjunction_v<std::is_same<C, MonitorTextures>, std::is_same<C, ThumbTextures>, std::is_same<C, ThumbRelease>,
                       std::is_same<C, PortraitSet>, std::is_same<C, PortraitMonitor>,
                       std::is_same<C, PortraitCaption>, std::is_same<C, PluginScan>,
                       std::is_same<C, PluginOpen>, std::is_same<C, PluginClose>, std::is_same<C, PluginEditor>,
                       std::is_same<C, PluginSaveState>, std::is_same<C, DisplayClose>, std::is_same<C, NdiProgram>,
                       std::is_same<C, CallReturn>, std::is_same<C, DecklinkProgram>, std::is_same<C, SourceFx>,
                       std::is_same<C, SourceBg>, std::is_same<C, SourceBgMask>, std::is_same<C, Inspect>>;

// Outputs, the Program shot, displays and monitor textures.
void handle(Engine&, StartParams&);
void handle(Engine&, Stop&);
void handle(Engine&, TextureFrame&);
void handle(Engine&, ProgramShot&);
void handle(Engine&, DisplayOpen&);
void handle(Engine&, GpuProbe&);
void handle(Engine&, MonitorRelease&);

// Sources.
void handle(Engine&, SourceParams&);
void handle(Engine&, SourceClose&);
void handle(Engine&, SourceHalt&);
void handle(Engine&, SourceAlias&);
void handle(Engine&, SourceOverlays&);
void handle(Engine&, FitMode&);

// Sound devices: lists, exclusive captures and the exclusive output.
void handle(Engine&, AudioDevices&);
void handle(Engine&, CaptureOpen&);
void handle(Engine&, CaptureClose&);
void handle(Engine&, WasapiOutput&);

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

}  // namespace engine
