#pragma once
// The engine's command lines: one JSON value per line, read strictly into one `Command`.
//
// Offers the 48 command records (their `Command` index is the dispatch number), the payload
// records they carry, the 34 transition kinds, and `read_command`, which either gives the
// command with every default filled in or the reason the line cannot be read. The reasons are
// the texts the main program shows after "bad command: "; they are exact and stable.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

enum class TransitionKind : uint8_t {
  cut = 0,
  fade,
  wipe_left,
  wipe_right,
  wipe_up,
  wipe_down,
  slide_left,
  slide_right,
  slide_up,
  slide_down,
  push_left,
  push_right,
  push_up,
  push_down,
  zoom,
  cross_zoom,
  fly,
  fly_rotate,
  cube,
  cube_zoom,
  merge,
  barn_door,
  roller_door,
  alpha_fade,
  blur,
  dip,
  stinger1,
  stinger2,
  stinger3,
  stinger4,
  stinger5,
  stinger6,
  stinger7,
  stinger8,
};
inline constexpr size_t transition_kind_count = 34;

// The kind's wire name ("cut", "fade", ...); "" for a value outside the list.
const char* transition_kind_name(TransitionKind kind);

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
};

struct CompPart {
  std::string src;
  std::array<float, 4> rect{};
  float opacity = 1.0f;
  bool fit = true;
  bool stretch = false;
  std::array<float, 4> clip{0.0f, 0.0f, 1.0f, 1.0f};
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
};

struct Effect {
  std::string type;
  std::array<float, 4> p{};
  std::string key;
  std::array<uint32_t, 2> size{};
  std::string data;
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
};

struct PortraitPart {
  std::array<float, 4> src{};
  std::array<float, 4> dst{};
};

struct PortraitSpec {
  std::vector<PortraitPart> parts;
  std::optional<std::array<float, 4>> blur;
  std::vector<std::array<float, 4>> bars;
};

// ---- Commands (fields in the order the positional form uses) ----

struct Stop { std::string id; };
struct TextureFrame { std::string id; std::string handle; };
struct SourceClose { std::string id; };
struct SourceHalt { std::string id; };
struct Previews { uint32_t width = 0; uint32_t height = 0; uint32_t fps = 0; };
struct SwitcherStart { uint32_t fps_num = 0; uint32_t fps_den = 0; uint32_t monitor_fps = 15; };
struct SwitcherSet {
  std::optional<std::string> program;
  std::optional<std::string> preview;
  std::optional<bool> overlay;
};
struct Take {
  std::string to;
  TransitionKind kind = TransitionKind::cut;
  uint64_t ms = 0;
  std::optional<std::string> stinger;
  uint64_t cut_ms = 0;
};
struct Tbar { std::string to; TransitionKind kind = TransitionKind::cut; float p = 0.0f; };
struct SourceOverlays { std::vector<std::string> ids; };
struct FitMode { std::string mode; };
struct PreviewOverlay { std::optional<std::string> id; };
struct CompositeSet {
  std::string id;
  std::optional<std::vector<CompPart>> parts;
  std::optional<std::array<float, 4>> bg;
};
struct ProgramShot { std::string path; };
struct OverlayTexture { std::string handle; };
struct FeedTexture { size_t lane = 0; std::string handle; };
struct FeedLane { std::string id; std::optional<size_t> lane; };
struct NdiProgram { uint32_t width = 0; uint32_t height = 0; };
struct CallReturn { uint32_t width = 0; uint32_t height = 0; };
struct Squeeze {
  std::optional<std::array<float, 4>> rect;
  std::optional<std::array<float, 4>> target;
  double start = 0.0;
  double out = 0.0;
  double ms = 0.0;
};
struct DecklinkProgram { uint32_t width = 0; uint32_t height = 0; };
struct DisplayOpen {
  std::string id;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool preview = false;
};
struct DisplayClose { std::string id; };
struct SourceAlias { std::string id; std::optional<std::string> to; };
struct Inspect { std::string id; bool bars = false; bool feed = false; };
struct MonitorTextures {};
struct ThumbTextures {};
struct ThumbRelease { size_t index = 0; };
struct MonitorRelease { std::string which; size_t index = 0; };
struct PortraitSet { PortraitSpec spec; };
struct PortraitMonitor { uint32_t width = 0; uint32_t height = 0; };
struct PortraitCaption {
  std::string data;
  uint32_t w = 0;
  uint32_t h = 0;
  std::array<float, 4> dst{};
  uint8_t slot = 0;
};
struct AudioDevices {};
struct GpuProbe { uint32_t width = 0; uint32_t height = 0; uint32_t fps = 60; uint32_t frames = 120; };
struct WasapiOutput { std::optional<std::string> device; };
struct CaptureOpen { std::string id; std::string device; uint32_t pair = 0; };
struct CaptureClose { std::string id; };
struct PluginScan {};
struct PluginOpen { std::string slot; std::string path; std::string id; std::optional<std::string> state; };
struct PluginClose { std::string slot; };
struct PluginEditor { std::string slot; };
struct PluginSaveState { std::string slot; };
struct SourceFx {
  std::string id;
  std::optional<Fx> fx;
  std::vector<Region> regions;
  std::optional<Look> look;
};
struct SourceBg { std::string id; std::string blur; float touch = 0.0f; };
struct SourceBgMask { std::string id; uint32_t w = 0; uint32_t h = 0; std::string data; };
struct Quit {};

// Alternative i is command number i; the dispatch switches on index().
using Command = std::variant<
    StartParams, Stop, TextureFrame, SourceParams, SourceClose, SourceHalt, Previews,       // 0-6
    SwitcherStart, SwitcherSet, Take, Tbar, SourceOverlays, FitMode, PreviewOverlay,        // 7-13
    CompositeSet, ProgramShot, OverlayTexture, FeedTexture, FeedLane, NdiProgram,           // 14-19
    CallReturn, Squeeze, DecklinkProgram, DisplayOpen, DisplayClose, SourceAlias, Inspect,  // 20-26
    MonitorTextures, ThumbTextures, ThumbRelease, MonitorRelease, PortraitSet,              // 27-31
    PortraitMonitor, PortraitCaption, AudioDevices, GpuProbe, WasapiOutput, CaptureOpen,    // 32-37
    CaptureClose, PluginScan, PluginOpen, PluginClose, PluginEditor, PluginSaveState,       // 38-43
    SourceFx, SourceBg, SourceBgMask, Quit>;                                                // 44-47
inline constexpr size_t command_count = 48;
static_assert(std::variant_size_v<Command> == command_count);

// The wire tag of command number `index` ("start" ... "quit"); "" past the end.
const char* command_tag(size_t index);

struct ReadResult {
  std::optional<Command> command;
  std::string reason;  // set when command is empty; the caller prefixes "bad command: "
};

// Reads one line (without its line end). Keeps no state between calls; never throws for bad input.
ReadResult read_command(std::string_view line);

}  // namespace engine
