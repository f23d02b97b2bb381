#pragma once
// The event records: what one line from the engine to the main program carries, and their lines.
//
// Each event is one JSON object on one line: "event" with the tag first, then the members in the
// order of the record's table, no white space. The engine writes them with `event_line`; the main
// program reads them by the same tags and member names (`tag_of`, `field`).
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "protocol/json_text.h"
#include "protocol/wire.h"

namespace protocol {

namespace event {

struct Device { std::string id, name; uint32_t channels = 0; };
struct Plugin { std::string path, id, name, vendor; };

struct Ready {
  std::string shm, os_name;
  uint64_t bytes = 0;
  uint32_t version = 1, width = 0, height = 0, slots = 0, audio_rate = 0, audio_channels = 0, audio_capacity = 0;
  std::string feeds_os_name;
  uint64_t feeds_bytes = 0;
  std::string audio_os_name;
  uint64_t audio_bytes = 0;
};
struct Started { std::string id; std::vector<std::string> args; };
struct Stats { std::string id; uint64_t frames = 0, fresh = 0, late = 0, behind_ms = 0; };
struct SwitcherStats {
  uint64_t frames = 0, late = 0;
  double render_ms = 0, worst_ms = 0;
  uint64_t repeats = 0, skips = 0, gfx_new = 0, gfx_repeats = 0, gfx_dropped = 0, vram_mb = 0, vram_budget_mb = 0;
};
struct Log { std::string id, line; };
// How the one "log" line begins with which an output says it fell behind; the main program tells the
// operator when it reads it.
inline constexpr const char* kOutputBehind = "engine: this output is falling behind";
struct DirectEncodeReady { std::string id; };
struct Ended { std::string id; std::optional<int32_t> code; };  // null code: ended without an exit code
struct Error { std::string message; };
struct Gpu { std::optional<std::string> adapter, error; };
struct Sink { std::string id, path; };
// The duration is in seconds, null on the line when it is not finite.
struct SourceOpened { std::string id; uint32_t width = 0, height = 0; double duration = 0; };
struct SourceEnded { std::string id, reason; };
struct ProgramShot { std::string path; uint32_t width = 0, height = 0; std::optional<std::string> error; };
struct PreviewsReady { std::string os_name; uint64_t bytes = 0; uint32_t width = 0, height = 0, slots = 0; };
struct PreviewSlot { std::string id; uint32_t slot = 0; };
struct NdiReady { std::string os_name; uint64_t bytes = 0; uint32_t width = 0, height = 0; };
struct NdiFrame { uint32_t slot = 0; };
struct CallReady { std::string os_name; uint64_t bytes = 0; uint32_t width = 0, height = 0; };
// Handles are handle texts (handle.h).
struct MonitorTextures { std::vector<std::string> handles; uint32_t width = 0, height = 0; };
struct ThumbTextures { std::vector<std::string> handles; uint32_t width = 0, height = 0, cols = 0, rows = 0; };
struct ThumbFrame { uint32_t index = 0; std::vector<uint32_t> slots; };
struct PortraitTextures { std::vector<std::string> handles; uint32_t width = 0, height = 0; };
struct MonitorFrame { uint32_t index = 0; std::string which; };
struct AudioDevices { std::vector<Device> render, capture; };
struct SoundOutput { std::string device; bool ok = false; std::optional<std::string> error; };
struct GpuProbe {
  uint32_t width = 0, height = 0;
  bool ok = false;
  uint32_t encode_width = 0, encode_height = 0;
  double fps = 0;
  std::string codec;
  std::optional<std::string> error;
};
struct Capture { std::string id; bool ok = false; std::optional<std::string> error; };
struct DisplayClosed { std::string id; };
struct PluginList { std::vector<Plugin> plugins; };
struct PluginOpened { std::string slot, name, os_name; uint64_t bytes = 0; uint32_t block = 0; };
struct PluginFailed { std::string slot, error; };
struct PluginState { std::string slot; std::optional<std::string> state; };

}  // namespace event

#define TV_EVENT(S, tag, ...) TV_WIRE(event::S, tag, #S, __VA_ARGS__)
#define M TV_MEMBER

TV_EVENT(Device, nullptr, M(id), M(name), M(channels))
TV_EVENT(Plugin, nullptr, M(path), M(id), M(name), M(vendor))
TV_EVENT(Ready, "ready", M(shm), M(os_name), M(bytes), M(version), M(width), M(height), M(slots), M(audio_rate),
         M(audio_channels), M(audio_capacity), M(feeds_os_name), M(feeds_bytes), M(audio_os_name), M(audio_bytes))
TV_EVENT(Started, "started", M(id), M(args))
TV_EVENT(Stats, "stats", M(id), M(frames), M(fresh), M(late), M(behind_ms))
TV_EVENT(SwitcherStats, "switcher_stats", M(frames), M(late), M(render_ms), M(worst_ms), M(repeats), M(skips),
         M(gfx_new), M(gfx_repeats), M(gfx_dropped), M(vram_mb), M(vram_budget_mb))
TV_EVENT(Log, "log", M(id), M(line))
TV_EVENT(DirectEncodeReady, "direct_encode_ready", M(id))
TV_EVENT(Ended, "ended", M(id), M(code))
TV_EVENT(Error, "error", M(message))
TV_EVENT(Gpu, "gpu", M(adapter), M(error))
TV_EVENT(Sink, "sink", M(id), M(path))
TV_EVENT(SourceOpened, "source_opened", M(id), M(width), M(height), M(duration))
TV_EVENT(SourceEnded, "source_ended", M(id), M(reason))
TV_EVENT(ProgramShot, "program_shot", M(path), M(width), M(height), M(error))
TV_EVENT(PreviewsReady, "previews_ready", M(os_name), M(bytes), M(width), M(height), M(slots))
TV_EVENT(PreviewSlot, "preview_slot", M(id), M(slot))
TV_EVENT(NdiReady, "ndi_ready", M(os_name), M(bytes), M(width), M(height))
TV_EVENT(NdiFrame, "ndi_frame", M(slot))
TV_EVENT(CallReady, "call_ready", M(os_name), M(bytes), M(width), M(height))
TV_EVENT(MonitorTextures, "monitor_textures", M(handles), M(width), M(height))
TV_EVENT(ThumbTextures, "thumb_textures", M(handles), M(width), M(height), M(cols), M(rows))
TV_EVENT(ThumbFrame, "thumb_frame", M(index), M(slots))
TV_EVENT(PortraitTextures, "portrait_textures", M(handles), M(width), M(height))
TV_EVENT(MonitorFrame, "monitor_frame", M(index), M(which))
TV_EVENT(AudioDevices, "audio_devices", M(render), M(capture))
TV_EVENT(SoundOutput, "wasapi_output", M(device), M(ok), M(error))
TV_EVENT(GpuProbe, "gpu_probe", M(width), M(height), M(ok), M(encode_width), M(encode_height), M(fps), M(codec),
         M(error))
TV_EVENT(Capture, "capture", M(id), M(ok), M(error))
TV_EVENT(DisplayClosed, "display_closed", M(id))
TV_EVENT(PluginList, "plugin_list", M(plugins))
TV_EVENT(PluginOpened, "plugin_opened", M(slot), M(name), M(os_name), M(bytes), M(block))
TV_EVENT(PluginFailed, "plugin_failed", M(slot), M(error))
TV_EVENT(PluginState, "plugin_state", M(slot), M(state))

#undef M
#undef TV_EVENT

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class E>
void append_members(std::string& out, const E& e, bool first);

template <class T>
void append_value(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    append_quoted(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    append_json_f64(out, v);
  } else if constexpr (is_optional<T>::value) {
    if (v) append_value(out, *v);
    else out += "null";
  } else if constexpr (is_vector<T>::value) {
    out.push_back('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      append_value(out, v[i]);
    }
    out.push_back(']');
  } else {
    out.push_back('{');
    append_members(out, v, true);
    out.push_back('}');
  }
}

template <class E>
void append_members(std::string& out, const E& e, bool first) {
  std::apply(
      [&](const auto&... f) {
        ((out += first ? "" : ",", first = false, append_quoted(out, f.name), out += ':', append_value(out, e.*(f.member))),
         ...);
      },
      Record<E>::fields);
}

}  // namespace detail

// The line of one event, without its line feed.
template <class E>
std::string event_line(const E& e) {
  std::string out = "{";
  append_quoted(out, kEventTagKey);
  out += ':';
  append_quoted(out, tag_of<E>);
  detail::append_members(out, e, false);
  out.push_back('}');
  return out;
}

}  // namespace protocol
