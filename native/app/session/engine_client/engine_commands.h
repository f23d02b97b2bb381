#pragma once
// The command objects the main program sends to the engine, one builder per command.
//
// Each builder gives the JSON object that EngineClient::send writes as one compact line with its keys
// in ascending byte order. Tags and member names are the protocol's (protocol/command_wire.h), the
// ones the engine's reader reads by. Builders take plain values (ids, sizes, handles), so callers need
// no state of their own to use them:
//   outputs       cmdStart (OutputStart), cmdStop
//   sources       cmdSourceOpen (SourceOpen), cmdSourceClose, cmdSourceHalt, cmdSourceAlias
//   switcher      cmdSwitcherStart, cmdSwitcherProgram/Preview/Overlay, cmdTake, cmdStingerTake, cmdTbar,
//                 cmdSourceOverlays, cmdPreviewOverlay, cmdFitMode, cmdCompositeSet, cmdCompositeClear,
//                 cmdSqueeze, cmdSqueezeEnd, cmdProgramShot
//   effects       cmdSourceFx, cmdSourceBg, cmdSourceBgMask
//   pictures      cmdPreviews, cmdMonitorTextures, cmdThumbTextures, cmdMonitorRelease, cmdMonitorSize, cmdThumbRelease,
//                 cmdInspect, cmdOverlayTexture, cmdFeedTexture, cmdFeedLane
//   portrait      cmdPortraitMonitor, cmdPortraitSet, cmdPortraitCaption, cmdPortraitCaptionClear
//   feeds         cmdNdiProgram, cmdDecklinkProgram, cmdCallReturn, cmdDisplayOpen, cmdDisplayClose
//   sound         cmdAudioDevices, cmdSoundOutput, cmdCaptureOpen, cmdCaptureClose
//   plug-ins      cmdPluginScan, cmdPluginOpen, cmdPluginClose, cmdPluginEditor, cmdPluginSaveState
//   process       cmdQuit
// and the small rules the senders share: monitorFps, tbarPosition, stingerLengthMs, commandLine.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavonel {

using Json = nlohmann::json;

// The compact line of one command object, without its line feed. Texts that are not valid UTF-8
// are written with U+FFFD in place of the bad bytes rather than failing.
std::string commandLine(const Json& command);

// ---- Outputs ----

// What a sender gives for "start" (protocol::StartParams on the engine's side): the members it needs,
// unset optionals left out of the line, so the engine fills in its defaults.
struct OutputStart {
  std::string id, ffmpeg;
  int32_t fpsNum = 0, fpsDen = 0;
  std::vector<std::string> encode, output;
  std::optional<std::string> file;        // "sink"
  std::optional<std::string> source;      // "@program", "@clean", "@portrait" or an engine source id
  std::optional<int32_t> width, height;
  std::optional<bool> d3d11Encode;
  std::optional<std::string> outPixFmt;
  std::optional<bool> gpu;
  std::optional<int32_t> videoDelayMs;
  std::optional<bool> noAudio;
  std::optional<std::string> audioInput;
};
Json cmdStart(const OutputStart& o);
Json cmdStop(const std::string& outputId);

// ---- Sources ----

// What a sender gives for "source_open" (protocol::SourceParams on the engine's side).
struct SourceOpen {
  std::string id, ffmpeg;
  std::vector<std::string> input;
  int32_t maxWidth = 0, maxHeight = 0;
  bool audio = false, alpha = false;
  std::optional<bool> audioOnly;  // stinger clips leave it out
};
Json cmdSourceOpen(const SourceOpen& s);
Json cmdSourceClose(const std::string& id);
Json cmdSourceHalt(const std::string& id);
Json cmdSourceAlias(const std::string& alias, const std::string& to);

// ---- Switcher ----

// The monitors' rate: the frame rate rounded to the nearest integer (30 when den is not positive),
// held between 1 and 30.
int32_t monitorFps(int32_t fpsNum, int32_t fpsDen);
Json cmdSwitcherStart(int32_t fpsNum, int32_t fpsDen);
Json cmdSwitcherProgram(const std::string& sourceId);
Json cmdSwitcherPreview(const std::string& sourceId);
Json cmdSwitcherOverlay(bool on);
// A cut is kind "cut" with ms 0.
Json cmdTake(const std::string& to, const std::string& kind, int64_t ms);
// A stinger's length in milliseconds: 2000 when the clip's length is 0.1 s or less (or unknown).
int64_t stingerLengthMs(double clipSeconds);
Json cmdStingerTake(const std::string& to, const std::string& stingerSourceId, double clipSeconds, int64_t cutMs);
// The "p" a T-bar sends: at most 0.999 while it moves; once let go, 1 from 0.97 up and 0 from 0.03 down.
double tbarPosition(double position, bool released);
Json cmdTbar(const std::string& to, const std::string& kind, double p);
Json cmdSourceOverlays(const std::vector<std::string>& sourceIds);
Json cmdPreviewOverlay(const std::optional<std::string>& sourceId);
// An unset (empty) mode is sent as "fill".
Json cmdFitMode(const std::string& mode);

struct CompositePart {
  std::string src;                          // engine source id or "gfxlay:" + graphic id
  std::vector<double> rect{0, 0, 1, 1};     // x, y, w, h in fractions of the composite
  std::optional<bool> fit;
  std::optional<bool> stretch;
  std::optional<std::vector<double>> clip;  // x, y, w, h in fractions of the part
  std::optional<double> opacity;
};
Json cmdCompositeSet(const std::string& id, const std::vector<CompositePart>& parts, bool blackBackground);
Json cmdCompositeClear(const std::string& id);
// A running squeezeback: target is a copy of its "rect" value; ms is its "anim_ms" (700 when unset, at least 1).
Json cmdSqueeze(const Json& target, double start, double out, std::optional<double> animMs);
Json cmdSqueezeEnd();
Json cmdProgramShot(const std::string& path);

// ---- Input effects ----

// `delayMs` above 0 shows the source's picture that many milliseconds late (the input's picture delay).
Json cmdSourceFx(const std::string& id, const Json& fx, const Json& regions, const Json& look, uint32_t delayMs = 0);
// Any blur other than "light" or "strong" is sent as "off".
Json cmdSourceBg(const std::string& id, const std::string& blur, int32_t touch);
Json cmdSourceBgMask(const std::string& id, int32_t w, int32_t h, const std::string& data);

// ---- Monitors, previews, thumbnails and texture lanes ----

Json cmdPreviews();  // cells of 480 x 270 at 15 frames a second
Json cmdMonitorTextures();
Json cmdThumbTextures();
Json cmdMonitorRelease(const std::string& which, int32_t index);
// The size the window shows monitor `which` ("program", "preview") at; 0 x 0: the ring's own size.
Json cmdMonitorSize(const std::string& which, int32_t width, int32_t height);
Json cmdThumbRelease(int32_t index);
Json cmdInspect(const std::string& sourceId, bool bars, bool feed);
// Texture handles are valid inside the engine process and always travel as decimal texts.
Json cmdOverlayTexture(uint64_t handle);
Json cmdFeedTexture(int32_t lane, uint64_t handle);
Json cmdFeedLane(const std::string& id, std::optional<int32_t> lane);

// ---- Portrait ----

Json cmdPortraitMonitor();  // 360 x 640
Json cmdPortraitSet(const Json& spec);
// slot 1 for the portrait graphics page, none for the caption page; dst [0,0,0,0] when not given.
Json cmdPortraitCaption(std::optional<int32_t> slot, const std::string& data, int32_t w, int32_t h,
                        const std::vector<int32_t>& dst);
Json cmdPortraitCaptionClear(std::optional<int32_t> slot);

// ---- Feeds of Program and display outputs ----

Json cmdNdiProgram(int32_t width, int32_t height);       // 0 x 0 stops
Json cmdDecklinkProgram(int32_t width, int32_t height);  // 0 x 0 stops
// 1280 x 720 while a call input is live, 0 x 0 when none is.
Json cmdCallReturn(bool callLive);
Json cmdDisplayOpen(const std::string& id, int32_t x, int32_t y, int32_t width, int32_t height, bool preview);
Json cmdDisplayClose(const std::string& id);

// ---- Sound devices and plug-ins ----

Json cmdAudioDevices();
Json cmdSoundOutput(const std::optional<std::string>& device);
Json cmdCaptureOpen(const std::string& id, const std::string& device, int32_t pair);
Json cmdCaptureClose(const std::string& id);
Json cmdPluginScan();
Json cmdPluginOpen(const std::string& slot, const std::string& path, const std::string& pluginId,
                   const std::optional<std::string>& state);
Json cmdPluginClose(const std::string& slot);
Json cmdPluginEditor(const std::string& slot);
Json cmdPluginSaveState(const std::string& slot);

Json cmdQuit();

}  // namespace tavonel
