#pragma once
// The command records: what one line from the main program to the engine carries.
//
// Offers the 48 command records (their `Command` index is the dispatch number) and the payload
// records they carry, with the transition kinds of transition_kinds.h. Each record is read with every
// default filled in; how the members are named and typed on the wire is in command_wire.h, the
// strict reader in command_reader.h. Records compare equal member by member, so both sides can check
// a line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/transition_kinds.h"

namespace protocol {

#define TV_EQUAL(S) bool operator==(const S&) const = default;

// ---- Payload records ----

struct StartParams {
  std::string id;
  std::string ffmpeg;
  uint32_t fps_num = 0;
  uint32_t fps_den = 0;
  std::vector<std::string> encode;
  std::vector<std::string> output;
  std::optional<std::string> file;
  std::optional<std::string> out_pix_fmt;
  bool gpu = true;
  std::optional<std::string> source;
  uint32_t video_delay_ms = 0;
  bool d3d11_encode = false;
  bool no_audio = false;
  std::optional<std::string> audio_input;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  TV_EQUAL(StartParams)
};

struct SourceParams {
  std::string id;
  std::string ffmpeg;
  std::vector<std::string> input;
  uint32_t max_width = 0;
  uint32_t max_height = 0;
  bool alpha = false;
  bool audio = false;
  bool audio_only = false;
  TV_EQUAL(SourceParams)
};

struct CompPart {
  std::string src;
  std::array<float, 4> rect{};
  float opacity = 1.0f;
  bool fit = true;
  bool stretch = false;
  std::array<float, 4> clip{0.0f, 0.0f, 1.0f, 1.0f};
  TV_EQUAL(CompPart)
};

struct Fx {
  bool key_on = false;
  std::array<float, 3> key{};
  float similarity = 0.0f;
  float smoothness = 0.0f;
  float spill = 0.0f;
  std::array<float, 3> lift{};
  std::array<float, 3> gamma{};
  std::array<float, 3> gain{};
  float contrast = 0.0f;
  float pivot = 0.0f;
  float saturation = 0.0f;
  float temp = 0.0f;
  float tint = 0.0f;
  TV_EQUAL(Fx)
};

struct Region {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  std::string shape;
  std::string type;
  std::optional<float> strength;
  std::optional<float> opacity;
  std::array<float, 3> rgb{};
  TV_EQUAL(Region)
};

struct Effect {
  std::string type;
  std::array<float, 4> p{};
  std::string key;
  std::array<uint32_t, 2> size{};
  std::string data;
  TV_EQUAL(Effect)
};

struct Look {
  std::vector<float> consts;
  std::array<float, 4> crop{};
  std::string aspect;
  bool pos = false;
  std::array<float, 2> zoom{};
  std::array<float, 2> pan{};
  float rot = 0.0f;
  std::vector<Effect> effects;
  TV_EQUAL(Look)
};

struct PortraitPart {
  std::array<float, 4> src{};
  std::array<float, 4> dst{};
  TV_EQUAL(PortraitPart)
};

struct PortraitSpec {
  std::vector<PortraitPart> parts;
  std::optional<std::array<float, 4>> blur;
  std::vector<std::array<float, 4>> bars;
  TV_EQUAL(PortraitSpec)
};

// ---- Commands (fields in the order the positional form uses) ----

struct Stop { std::string id; TV_EQUAL(Stop) };
struct TextureFrame { std::string id; std::string handle; TV_EQUAL(TextureFrame) };
struct SourceClose { std::string id; TV_EQUAL(SourceClose) };
struct SourceHalt { std::string id; TV_EQUAL(SourceHalt) };
struct Previews { uint32_t width = 0; uint32_t height = 0; uint32_t fps = 0; TV_EQUAL(Previews) };
struct SwitcherStart { uint32_t fps_num = 0; uint32_t fps_den = 0; uint32_t monitor_fps = 15; TV_EQUAL(SwitcherStart) };
struct SwitcherSet {
  std::optional<std::string> program;
  std::optional<std::string> preview;
  std::optional<bool> overlay;
  TV_EQUAL(SwitcherSet)
};
struct Take {
  std::string to;
  TransitionKind kind = TransitionKind::cut;
  uint64_t ms = 0;
  std::optional<std::string> stinger;
  uint64_t cut_ms = 0;
  TV_EQUAL(Take)
};
struct Tbar { std::string to; TransitionKind kind = TransitionKind::cut; float p = 0.0f; TV_EQUAL(Tbar) };
struct SourceOverlays { std::vector<std::string> ids; TV_EQUAL(SourceOverlays) };
struct FitMode { std::string mode; TV_EQUAL(FitMode) };
struct PreviewOverlay { std::optional<std::string> id; TV_EQUAL(PreviewOverlay) };
struct CompositeSet {
  std::string id;
  std::optional<std::vector<CompPart>> parts;
  std::optional<std::array<float, 4>> bg;
  TV_EQUAL(CompositeSet)
};
struct ProgramShot { std::string path; TV_EQUAL(ProgramShot) };
struct OverlayTexture { std::string handle; TV_EQUAL(OverlayTexture) };
struct FeedTexture { size_t lane = 0; std::string handle; TV_EQUAL(FeedTexture) };
// heard: the lane's pictures come with sound the main program's mixer hears later (a web page's): the
// engine shows each on the tick nearest the moment its sound is heard.
struct FeedLane { std::string id; std::optional<size_t> lane; bool heard = false; TV_EQUAL(FeedLane) };
struct NdiProgram { uint32_t width = 0; uint32_t height = 0; TV_EQUAL(NdiProgram) };
struct CallReturn { uint32_t width = 0; uint32_t height = 0; TV_EQUAL(CallReturn) };
struct Squeeze {
  std::optional<std::array<float, 4>> rect;
  std::optional<std::array<float, 4>> target;
  double start = 0.0;
  double out = 0.0;
  double ms = 0.0;
  TV_EQUAL(Squeeze)
};
struct DecklinkProgram { uint32_t width = 0; uint32_t height = 0; TV_EQUAL(DecklinkProgram) };
struct DisplayOpen {
  std::string id;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool preview = false;
  TV_EQUAL(DisplayOpen)
};
struct DisplayClose { std::string id; TV_EQUAL(DisplayClose) };
struct SourceAlias { std::string id; std::optional<std::string> to; TV_EQUAL(SourceAlias) };
struct Inspect { std::string id; bool bars = false; bool feed = false; TV_EQUAL(Inspect) };
struct MonitorTextures { TV_EQUAL(MonitorTextures) };
struct ThumbTextures { TV_EQUAL(ThumbTextures) };
struct ThumbRelease { size_t index = 0; TV_EQUAL(ThumbRelease) };
struct MonitorRelease { std::string which; size_t index = 0; TV_EQUAL(MonitorRelease) };
struct PortraitSet { PortraitSpec spec; TV_EQUAL(PortraitSet) };
struct PortraitMonitor { uint32_t width = 0; uint32_t height = 0; TV_EQUAL(PortraitMonitor) };
struct PortraitCaption {
  std::string data;
  uint32_t w = 0;
  uint32_t h = 0;
  std::array<float, 4> dst{};
  uint8_t slot = 0;
  TV_EQUAL(PortraitCaption)
};
struct AudioDevices { TV_EQUAL(AudioDevices) };
struct GpuProbe { uint32_t width = 0; uint32_t height = 0; uint32_t fps = 60; uint32_t frames = 120; TV_EQUAL(GpuProbe) };
struct SoundOutput { std::optional<std::string> device; TV_EQUAL(SoundOutput) };
struct CaptureOpen { std::string id; std::string device; uint32_t pair = 0; TV_EQUAL(CaptureOpen) };
struct CaptureClose { std::string id; TV_EQUAL(CaptureClose) };
struct PluginScan { TV_EQUAL(PluginScan) };
struct PluginOpen {
  std::string slot;
  std::string path;
  std::string id;
  std::optional<std::string> state;
  TV_EQUAL(PluginOpen)
};
struct PluginClose { std::string slot; TV_EQUAL(PluginClose) };
struct PluginEditor { std::string slot; TV_EQUAL(PluginEditor) };
struct PluginSaveState { std::string slot; TV_EQUAL(PluginSaveState) };
struct SourceFx {
  std::string id;
  std::optional<Fx> fx;
  std::vector<Region> regions;
  std::optional<Look> look;
  // The picture shown this many milliseconds after it came, to meet sound that comes late.
  uint32_t delay_ms = 0;
  TV_EQUAL(SourceFx)
};
struct SourceBg { std::string id; std::string blur; float touch = 0.0f; TV_EQUAL(SourceBg) };
struct SourceBgMask { std::string id; uint32_t w = 0; uint32_t h = 0; std::string data; TV_EQUAL(SourceBgMask) };
struct Quit { TV_EQUAL(Quit) };
// The size the main program shows a monitor at ("program" or "preview"; 0 x 0: the ring's own size).
struct MonitorSize { std::string which; uint32_t width = 0; uint32_t height = 0; TV_EQUAL(MonitorSize) };

#undef TV_EQUAL

// Alternative i is command number i; the dispatch switches on index().
using Command = std::variant<
    StartParams, Stop, TextureFrame, SourceParams, SourceClose, SourceHalt, Previews,       // 0-6
    SwitcherStart, SwitcherSet, Take, Tbar, SourceOverlays, FitMode, PreviewOverlay,        // 7-13
    CompositeSet, ProgramShot, OverlayTexture, FeedTexture, FeedLane, NdiProgram,           // 14-19
    CallReturn, Squeeze, DecklinkProgram, DisplayOpen, DisplayClose, SourceAlias, Inspect,  // 20-26
    MonitorTextures, ThumbTextures, ThumbRelease, MonitorRelease, PortraitSet,              // 27-31
    PortraitMonitor, PortraitCaption, AudioDevices, GpuProbe, SoundOutput, CaptureOpen,    // 32-37
    CaptureClose, PluginScan, PluginOpen, PluginClose, PluginEditor, PluginSaveState,       // 38-43
    SourceFx, SourceBg, SourceBgMask, Quit, MonitorSize>;                                   // 44-48
inline constexpr size_t command_count = 49;
static_assert(std::variant_size_v<Command> == command_count);

// The wire tag of command number `index` ("start" ... "monitor_size"); "" past the end.
const char* command_tag(size_t index);

}  // namespace protocol
