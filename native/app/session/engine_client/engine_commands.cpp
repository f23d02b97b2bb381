#include "app/session/engine_client/engine_commands.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace tavonel {

namespace {

Json cmd(const char* tag) {
  Json j = Json::object();
  j["cmd"] = tag;
  return j;
}

// Fractions of a rectangle: whole values such as 0 and 1 go out as integers.
Json fractions(const std::vector<double>& v) {
  Json a = Json::array();
  for (double x : v) {
    if (x == std::floor(x) && std::fabs(x) < 1e9) a.push_back(static_cast<int64_t>(x));
    else a.push_back(x);
  }
  return a;
}

template <class T>
void putOpt(Json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

}  // namespace

std::string commandLine(const Json& command) {
  // A text a user typed may carry bytes that are not UTF-8; one bad name must not stop the show.
  return command.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- Outputs ----

Json cmdStart(const OutputStart& o) {
  Json j = cmd("start");
  j["id"] = o.id;
  j["ffmpeg"] = o.ffmpeg;
  j["fps_num"] = o.fpsNum;
  j["fps_den"] = o.fpsDen;
  j["encode"] = o.encode;
  j["output"] = o.output;
  putOpt(j, "file", o.file);
  putOpt(j, "source", o.source);
  putOpt(j, "width", o.width);
  putOpt(j, "height", o.height);
  putOpt(j, "d3d11_encode", o.d3d11Encode);
  putOpt(j, "out_pix_fmt", o.outPixFmt);
  putOpt(j, "gpu", o.gpu);
  putOpt(j, "video_delay_ms", o.videoDelayMs);
  putOpt(j, "no_audio", o.noAudio);
  putOpt(j, "audio_input", o.audioInput);
  return j;
}

Json cmdStop(const std::string& outputId) {
  Json j = cmd("stop");
  j["id"] = outputId;
  return j;
}

// ---- Sources ----

Json cmdSourceOpen(const SourceOpen& s) {
  Json j = cmd("source_open");
  j["id"] = s.id;
  j["ffmpeg"] = s.ffmpeg;
  j["input"] = s.input;
  j["max_width"] = s.maxWidth;
  j["max_height"] = s.maxHeight;
  j["audio"] = s.audio;
  j["alpha"] = s.alpha;
  putOpt(j, "audio_only", s.audioOnly);
  return j;
}

Json cmdSourceClose(const std::string& id) {
  Json j = cmd("source_close");
  j["id"] = id;
  return j;
}

Json cmdSourceHalt(const std::string& id) {
  Json j = cmd("source_halt");
  j["id"] = id;
  return j;
}

Json cmdSourceAlias(const std::string& alias, const std::string& to) {
  Json j = cmd("source_alias");
  j["id"] = alias;
  j["to"] = to;
  return j;
}

// ---- Switcher ----

int32_t monitorFps(int32_t fpsNum, int32_t fpsDen) {
  if (fpsDen <= 0) return 30;
  double rate = static_cast<double>(fpsNum) / static_cast<double>(fpsDen);
  long r = std::lround(rate);
  return static_cast<int32_t>(std::clamp<long>(r, 1, 30));
}

Json cmdSwitcherStart(int32_t fpsNum, int32_t fpsDen) {
  Json j = cmd("switcher_start");
  j["fps_num"] = fpsNum;
  j["fps_den"] = fpsDen;
  j["monitor_fps"] = monitorFps(fpsNum, fpsDen);
  return j;
}

Json cmdSwitcherProgram(const std::string& sourceId) {
  Json j = cmd("switcher_set");
  j["program"] = sourceId;
  return j;
}

Json cmdSwitcherPreview(const std::string& sourceId) {
  Json j = cmd("switcher_set");
  j["preview"] = sourceId;
  return j;
}

Json cmdSwitcherOverlay(bool on) {
  Json j = cmd("switcher_set");
  j["overlay"] = on;
  return j;
}

Json cmdTake(const std::string& to, const std::string& kind, int64_t ms) {
  Json j = cmd("take");
  j["to"] = to;
  j["kind"] = kind;
  j["ms"] = ms;
  return j;
}

int64_t stingerLengthMs(double clipSeconds) {
  if (!(clipSeconds > 0.1)) return 2000;
  return static_cast<int64_t>(std::llround(clipSeconds * 1000.0));
}

Json cmdStingerTake(const std::string& to, const std::string& stingerSourceId, double clipSeconds, int64_t cutMs) {
  Json j = cmdTake(to, "cut", stingerLengthMs(clipSeconds));
  j["stinger"] = stingerSourceId;
  j["cut_ms"] = cutMs;
  return j;
}

double tbarPosition(double position, bool released) {
  if (!(position >= 0.0)) position = 0.0;
  if (released) {
    if (position >= 0.97) return 1.0;
    if (position <= 0.03) return 0.0;
  }
  return std::min(position, 0.999);
}

Json cmdTbar(const std::string& to, const std::string& kind, double p) {
  Json j = cmd("tbar");
  j["to"] = to;
  j["kind"] = kind;
  j["p"] = p;
  return j;
}

Json cmdSourceOverlays(const std::vector<std::string>& sourceIds) {
  Json j = cmd("source_overlays");
  j["ids"] = sourceIds;
  return j;
}

Json cmdPreviewOverlay(const std::optional<std::string>& sourceId) {
  Json j = cmd("preview_overlay");
  j["id"] = sourceId ? Json(*sourceId) : Json(nullptr);
  return j;
}

Json cmdFitMode(const std::string& mode) {
  Json j = cmd("fit_mode");
  j["mode"] = mode.empty() ? std::string("fill") : mode;
  return j;
}

Json cmdCompositeSet(const std::string& id, const std::vector<CompositePart>& parts, bool blackBackground) {
  Json j = cmd("composite_set");
  j["id"] = id;
  Json arr = Json::array();
  for (const auto& p : parts) {
    Json o = Json::object();
    o["src"] = p.src;
    o["rect"] = fractions(p.rect);
    putOpt(o, "fit", p.fit);
    putOpt(o, "stretch", p.stretch);
    if (p.clip) o["clip"] = fractions(*p.clip);
    putOpt(o, "opacity", p.opacity);
    arr.push_back(std::move(o));
  }
  j["parts"] = std::move(arr);
  if (blackBackground) j["bg"] = Json::array({0, 0, 0, 1});
  return j;
}

Json cmdCompositeClear(const std::string& id) {
  Json j = cmd("composite_set");
  j["id"] = id;
  j["parts"] = nullptr;
  return j;
}

Json cmdSqueeze(const Json& target, double start, double out, std::optional<double> animMs) {
  Json j = cmd("squeeze");
  j["target"] = target;
  j["start"] = start;
  j["out"] = out;
  j["ms"] = std::max(animMs.value_or(700.0), 1.0);
  return j;
}

Json cmdSqueezeEnd() {
  Json j = cmd("squeeze");
  j["rect"] = nullptr;
  return j;
}

Json cmdProgramShot(const std::string& path) {
  Json j = cmd("program_shot");
  j["path"] = path;
  return j;
}

// ---- Input effects ----

Json cmdSourceFx(const std::string& id, const Json& fx, const Json& regions, const Json& look) {
  Json j = cmd("source_fx");
  j["id"] = id;
  j["fx"] = fx;
  j["regions"] = regions;
  j["look"] = look;
  return j;
}

Json cmdSourceBg(const std::string& id, const std::string& blur, int32_t touch) {
  Json j = cmd("source_bg");
  j["id"] = id;
  j["blur"] = (blur == "light" || blur == "strong") ? blur : std::string("off");
  j["touch"] = touch;
  return j;
}

Json cmdSourceBgMask(const std::string& id, int32_t w, int32_t h, const std::string& data) {
  Json j = cmd("source_bg_mask");
  j["id"] = id;
  j["w"] = w;
  j["h"] = h;
  j["data"] = data;
  return j;
}

// ---- Monitors, previews, thumbnails and texture lanes ----

Json cmdPreviews() {
  Json j = cmd("previews");
  j["width"] = 480;
  j["height"] = 270;
  j["fps"] = 15;
  return j;
}

Json cmdMonitorTextures() { return cmd("monitor_textures"); }
Json cmdThumbTextures() { return cmd("thumb_textures"); }

Json cmdMonitorRelease(const std::string& which, int32_t index) {
  Json j = cmd("monitor_release");
  j["which"] = which;
  j["index"] = index;
  return j;
}

Json cmdThumbRelease(int32_t index) {
  Json j = cmd("thumb_release");
  j["index"] = index;
  return j;
}

Json cmdInspect(const std::string& sourceId, bool bars, bool feed) {
  Json j = cmd("inspect");
  j["id"] = sourceId;
  j["bars"] = bars;
  j["feed"] = feed;
  return j;
}

Json cmdOverlayTexture(uint64_t handle) {
  Json j = cmd("overlay_texture");
  j["handle"] = std::to_string(handle);
  return j;
}

Json cmdFeedTexture(int32_t lane, uint64_t handle) {
  Json j = cmd("feed_texture");
  j["lane"] = lane;
  j["handle"] = std::to_string(handle);
  return j;
}

Json cmdFeedLane(const std::string& id, std::optional<int32_t> lane) {
  Json j = cmd("feed_lane");
  j["id"] = id;
  j["lane"] = lane ? Json(*lane) : Json(nullptr);
  return j;
}

// ---- Portrait ----

Json cmdPortraitMonitor() {
  Json j = cmd("portrait_monitor");
  j["width"] = 360;
  j["height"] = 640;
  return j;
}

Json cmdPortraitSet(const Json& spec) {
  Json j = cmd("portrait_set");
  j["spec"] = spec;
  return j;
}

Json cmdPortraitCaption(std::optional<int32_t> slot, const std::string& data, int32_t w, int32_t h,
                        const std::vector<int32_t>& dst) {
  Json j = cmd("portrait_caption");
  putOpt(j, "slot", slot);
  j["data"] = data;
  j["w"] = w;
  j["h"] = h;
  j["dst"] = dst.size() == 4 ? dst : std::vector<int32_t>{0, 0, 0, 0};
  return j;
}

Json cmdPortraitCaptionClear(std::optional<int32_t> slot) {
  Json j = cmd("portrait_caption");
  putOpt(j, "slot", slot);
  j["data"] = "";
  return j;
}

// ---- Feeds of Program and display outputs ----

namespace {
Json sized(const char* tag, int32_t width, int32_t height) {
  Json j = cmd(tag);
  j["width"] = width;
  j["height"] = height;
  return j;
}
}  // namespace

Json cmdNdiProgram(int32_t width, int32_t height) { return sized("ndi_program", width, height); }
Json cmdDecklinkProgram(int32_t width, int32_t height) { return sized("decklink_program", width, height); }
Json cmdCallReturn(bool callLive) { return callLive ? sized("call_return", 1280, 720) : sized("call_return", 0, 0); }

Json cmdDisplayOpen(const std::string& id, int32_t x, int32_t y, int32_t width, int32_t height, bool preview) {
  Json j = sized("display_open", width, height);
  j["id"] = id;
  j["x"] = x;
  j["y"] = y;
  j["preview"] = preview;
  return j;
}

Json cmdDisplayClose(const std::string& id) {
  Json j = cmd("display_close");
  j["id"] = id;
  return j;
}

// ---- Sound devices and plug-ins ----

Json cmdAudioDevices() { return cmd("audio_devices"); }

Json cmdWasapiOutput(const std::optional<std::string>& device) {
  Json j = cmd("wasapi_output");
  j["device"] = device ? Json(*device) : Json(nullptr);
  return j;
}

Json cmdCaptureOpen(const std::string& id, const std::string& device, int32_t pair) {
  Json j = cmd("capture_open");
  j["id"] = id;
  j["device"] = device;
  j["pair"] = pair;
  return j;
}

Json cmdCaptureClose(const std::string& id) {
  Json j = cmd("capture_close");
  j["id"] = id;
  return j;
}

Json cmdPluginScan() { return cmd("plugin_scan"); }

Json cmdPluginOpen(const std::string& slot, const std::string& path, const std::string& pluginId,
                   const std::optional<std::string>& state) {
  Json j = cmd("plugin_open");
  j["slot"] = slot;
  j["path"] = path;
  j["id"] = pluginId;
  putOpt(j, "state", state);
  return j;
}

namespace {
Json slotCmd(const char* tag, const std::string& slot) {
  Json j = cmd(tag);
  j["slot"] = slot;
  return j;
}
}  // namespace

Json cmdPluginClose(const std::string& slot) { return slotCmd("plugin_close", slot); }
Json cmdPluginEditor(const std::string& slot) { return slotCmd("plugin_editor", slot); }
Json cmdPluginSaveState(const std::string& slot) { return slotCmd("plugin_save_state", slot); }

Json cmdQuit() { return cmd("quit"); }

}  // namespace tavonel
