/*
 * Turns plain values into the JSON command objects sent to the engine, and an object into its text
 * line. Builders get their tag from `command`, either directly or through `byId`, `bySlot` or
 * `sized`, and some then add members before handing the object back; `commandLine` does the last
 * step to text. Member names are taken from the protocol's record members, so a member that is
 * renamed or removed there shows up here when compiling. No state is kept between calls: the order
 * in which commands reach the engine is up to the callers. How a member is left unset matters
 * throughout, since a missing key, a null and an empty list are three different messages.
 */
#include "app/session/engine_client/engine_commands.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "protocol/command_wire.h"
#include "protocol/handle.h"

namespace tavonel {

namespace {

// The records of the commands built here; their tags and member names come from the protocol's
// tables, so a line is spelled as the engine's reader reads it. ProgramShot is spelled out where it is
// used, since the client has a ProgramShot of its own (engine_client.h).
using protocol::AudioDevices, protocol::CallReturn, protocol::CaptureClose, protocol::CaptureOpen,
    protocol::CompositeSet, protocol::CompPart, protocol::DecklinkProgram, protocol::DisplayClose,
    protocol::DisplayOpen, protocol::FeedLane, protocol::FeedTexture, protocol::FitMode, protocol::Inspect,
    protocol::MonitorRelease, protocol::MonitorSize, protocol::MonitorTextures, protocol::NdiProgram, protocol::OverlayTexture,
    protocol::PluginClose, protocol::PluginEditor, protocol::PluginOpen, protocol::PluginSaveState,
    protocol::PluginScan, protocol::PortraitCaption, protocol::PortraitMonitor, protocol::PortraitSet,
    protocol::PreviewOverlay, protocol::Previews, protocol::Quit, protocol::SourceAlias,
    protocol::SourceBg, protocol::SourceBgMask, protocol::SourceClose, protocol::SourceFx, protocol::SourceHalt,
    protocol::SourceOverlays, protocol::SourceParams, protocol::Squeeze, protocol::StartParams, protocol::Stop,
    protocol::SwitcherSet, protocol::SwitcherStart, protocol::Take, protocol::Tbar, protocol::ThumbRelease,
    protocol::ThumbTextures, protocol::SoundOutput;
using protocol::name_of;

// Command C with the members given.
template <class C>
Json command(Json members = Json::object()) {
  // The braced lists the builders pass become an object because each element is a pair that starts
  // with a string. The tag is written after them, so it wins over a member of the same name.
  members[protocol::kCommandTagKey] = protocol::tag_of<C>;
  return members;
}

template <class C>
Json byId(const std::string& id) {
  // For commands whose whole payload is an id. The record C must have a member `id`, or this does
  // not compile.
  return command<C>({{name_of<&C::id>, id}});
}

template <class C>
Json bySlot(const std::string& slot) {
  return command<C>({{name_of<&C::slot>, slot}});
}

template <class C>
Json sized(int32_t width, int32_t height) {
  // Callers add further members to the result; the tag is already in place by then. Zero sizes are
  // written like others.
  return command<C>({{name_of<&C::width>, width}, {name_of<&C::height>, height}});
}

// Fractions of a rectangle: whole values such as 0 and 1 go out as integers.
Json fractions(const std::vector<double>& v) {
  // Starts as an array, so an empty vector goes out as [] and not as null.
  Json a = Json::array();
  for (double x : v) {
    // {0, 0, 0.5, 1} becomes [0,0,0.5,1]. The 1e9 bound keeps the cast within int64_t and turns
    // infinity away, which equals its own floor; NaN fails the first test. Both then stay doubles.
    if (x == std::floor(x) && std::fabs(x) < 1e9) a.push_back(static_cast<int64_t>(x));
    else a.push_back(x);
  }
  return a;
}

// A member a sender may leave out: written only when set.
template <class T>
void putOpt(Json& j, const char* name, const std::optional<T>& v) {
  // The test is on the optional, not on its value: a set false, 0 or empty text is still written.
  if (v) j[name] = *v;
}

// Unlike `putOpt`, this keeps the member in the line, with null standing for "none".
Json nullOr(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

// Indent -1 keeps the object on one line, and a line feed inside a text is escaped, so it cannot
// split the command in two. The library's default error handler would throw on bad UTF-8.
std::string commandLine(const Json& command) {
  // A text a user typed may carry bytes that are not UTF-8; one bad name must not stop the show.
  return command.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- Outputs ----

Json cmdStart(const OutputStart& o) {
  using C = StartParams;
  // These six are written even when they still hold their defaults, so an unset frame rate goes
  // out as 0 over 0.
  Json j = command<C>({{name_of<&C::id>, o.id}, {name_of<&C::ffmpeg>, o.ffmpeg}, {name_of<&C::fps_num>, o.fpsNum},
                       {name_of<&C::fps_den>, o.fpsDen}, {name_of<&C::encode>, o.encode},
                       {name_of<&C::output>, o.output}});
  // From here on a member appears only when the sender set it: `noAudio` unset and `noAudio` false
  // give different lines.
  putOpt(j, name_of<&C::file>, o.file);
  putOpt(j, name_of<&C::source>, o.source);
  putOpt(j, name_of<&C::width>, o.width);
  putOpt(j, name_of<&C::height>, o.height);
  putOpt(j, name_of<&C::d3d11_encode>, o.d3d11Encode);
  putOpt(j, name_of<&C::out_pix_fmt>, o.outPixFmt);
  putOpt(j, name_of<&C::gpu>, o.gpu);
  putOpt(j, name_of<&C::video_delay_ms>, o.videoDelayMs);
  putOpt(j, name_of<&C::no_audio>, o.noAudio);
  putOpt(j, name_of<&C::audio_input>, o.audioInput);
  return j;
}

Json cmdStop(const std::string& outputId) { return byId<Stop>(outputId); }

// ---- Sources ----

Json cmdSourceOpen(const SourceOpen& s) {
  using C = SourceParams;
  Json j = command<C>({{name_of<&C::id>, s.id}, {name_of<&C::ffmpeg>, s.ffmpeg}, {name_of<&C::input>, s.input},
                       {name_of<&C::max_width>, s.maxWidth}, {name_of<&C::max_height>, s.maxHeight},
                       {name_of<&C::audio>, s.audio}, {name_of<&C::alpha>, s.alpha}});
  putOpt(j, name_of<&C::audio_only>, s.audioOnly);
  return j;
}

Json cmdSourceClose(const std::string& id) { return byId<SourceClose>(id); }
Json cmdSourceHalt(const std::string& id) { return byId<SourceHalt>(id); }

// `id` carries the new name and `to` the source it stands for; swapping the two would still
// compile, as both are strings.
Json cmdSourceAlias(const std::string& alias, const std::string& to) {
  return command<SourceAlias>({{name_of<&SourceAlias::id>, alias}, {name_of<&SourceAlias::to>, to}});
}

// ---- Switcher ----

int32_t monitorFps(int32_t fpsNum, int32_t fpsDen) {
  if (fpsDen <= 0) return 30;
  // Divided as doubles: 30000/1001 is 29.97 and rounds to 30, where an integer division would give
  // 29.
  double rate = static_cast<double>(fpsNum) / static_cast<double>(fpsDen);
  long r = std::lround(rate);
  // 60/1 is held to 30, and a numerator of 0 or below comes out as 1.
  return static_cast<int32_t>(std::clamp<long>(r, 1, 30));
}

Json cmdSwitcherStart(int32_t fpsNum, int32_t fpsDen) {
  using C = SwitcherStart;
  // The exact fraction goes out beside the rounded monitor rate, so 30000/1001 is not lost to the
  // 30 derived from it.
  return command<C>(
      {{name_of<&C::fps_num>, fpsNum}, {name_of<&C::fps_den>, fpsDen}, {name_of<&C::monitor_fps>, monitorFps(fpsNum, fpsDen)}});
}

Json cmdSwitcherProgram(const std::string& sourceId) {
  // One SwitcherSet carries one member here, as in the two builders below, so setting Program says
  // nothing about Preview or the overlay.
  return command<SwitcherSet>({{name_of<&SwitcherSet::program>, sourceId}});
}
Json cmdSwitcherPreview(const std::string& sourceId) {
  return command<SwitcherSet>({{name_of<&SwitcherSet::preview>, sourceId}});
}
Json cmdSwitcherOverlay(bool on) { return command<SwitcherSet>({{name_of<&SwitcherSet::overlay>, on}}); }

Json cmdTake(const std::string& to, const std::string& kind, int64_t ms) {
  return command<Take>({{name_of<&Take::to>, to}, {name_of<&Take::kind>, kind}, {name_of<&Take::ms>, ms}});
}

int64_t stingerLengthMs(double clipSeconds) {
  // Written as a negated comparison so that NaN also takes the 2000 path.
  if (!(clipSeconds > 0.1)) return 2000;
  return static_cast<int64_t>(std::llround(clipSeconds * 1000.0));
}

Json cmdStingerTake(const std::string& to, const std::string& stingerSourceId, double clipSeconds, int64_t cutMs) {
  // A stinger is a "cut" take whose `ms` is the clip's length instead of 0: a clip of 3.2 s gives
  // 3200, one of 0.05 s gives 2000. `cutMs` goes out as given and is not compared with that
  // length.
  Json j = cmdTake(to, "cut", stingerLengthMs(clipSeconds));
  j[name_of<&Take::stinger>] = stingerSourceId;
  j[name_of<&Take::cut_ms>] = cutMs;
  return j;
}

double tbarPosition(double position, bool released) {
  // Catches NaN as well as negative positions. It has to come first, since NaN would pass through
  // the `std::min` below.
  if (!(position >= 0.0)) position = 0.0;
  // Snapping waits for the release: at 0.98 a moving bar sends 0.98, a released one 1. A bar
  // released between the two limits, say at 0.5, keeps its position.
  if (released) {
    if (position >= 0.97) return 1.0;
    if (position <= 0.03) return 0.0;
  }
  // Exactly 1 is therefore returned only for a released bar; a moving one pushed to 1 or beyond
  // gives 0.999.
  return std::min(position, 0.999);
}

// `p` is not limited here; `tbarPosition` holds that rule.
Json cmdTbar(const std::string& to, const std::string& kind, double p) {
  return command<Tbar>({{name_of<&Tbar::to>, to}, {name_of<&Tbar::kind>, kind}, {name_of<&Tbar::p>, p}});
}

Json cmdSourceOverlays(const std::vector<std::string>& sourceIds) {
  return command<SourceOverlays>({{name_of<&SourceOverlays::ids>, sourceIds}});
}

Json cmdPreviewOverlay(const std::optional<std::string>& sourceId) {
  return command<PreviewOverlay>({{name_of<&PreviewOverlay::id>, nullOr(sourceId)}});
}

Json cmdFitMode(const std::string& mode) {
  // Only the empty mode is replaced; other texts pass unchecked.
  return command<FitMode>({{name_of<&FitMode::mode>, mode.empty() ? std::string("fill") : mode}});
}

Json cmdCompositeSet(const std::string& id, const std::vector<CompositePart>& parts, bool blackBackground) {
  using P = CompPart;
  // With no parts this stays [], which differs from the null that `cmdCompositeClear` sends.
  Json arr = Json::array();
  for (const auto& p : parts) {
    Json o = {{name_of<&P::src>, p.src}, {name_of<&P::rect>, fractions(p.rect)}};
    putOpt(o, name_of<&P::fit>, p.fit);
    putOpt(o, name_of<&P::stretch>, p.stretch);
    // `putOpt` would write the doubles as they are; the clip needs `fractions` to be spelled like
    // `rect`.
    if (p.clip) o[name_of<&P::clip>] = fractions(*p.clip);
    putOpt(o, name_of<&P::opacity>, p.opacity);
    arr.push_back(std::move(o));
  }
  Json j = command<CompositeSet>({{name_of<&CompositeSet::id>, id}, {name_of<&CompositeSet::parts>, std::move(arr)}});
  // Without a black background the member is left out altogether, not sent as null.
  if (blackBackground) j[name_of<&CompositeSet::bg>] = Json::array({0, 0, 0, 1});
  return j;
}

Json cmdCompositeClear(const std::string& id) {
  // Same tag as setting a composite; the null `parts` is what tells the two apart.
  return command<CompositeSet>({{name_of<&CompositeSet::id>, id}, {name_of<&CompositeSet::parts>, nullptr}});
}

Json cmdSqueeze(const Json& target, double start, double out, std::optional<double> animMs) {
  using C = Squeeze;
  // The default is applied before the lower limit: unset gives 700, while a set 0 or negative time
  // gives 1.
  return command<C>({{name_of<&C::target>, target},
                     {name_of<&C::start>, start},
                     {name_of<&C::out>, out},
                     {name_of<&C::ms>, std::max(animMs.value_or(700.0), 1.0)}});
}

// Ends with the same tag but a null `rect`, a member the running form above does not send.
Json cmdSqueezeEnd() { return command<Squeeze>({{name_of<&Squeeze::rect>, nullptr}}); }

Json cmdProgramShot(const std::string& path) {
  return command<protocol::ProgramShot>({{name_of<&protocol::ProgramShot::path>, path}});
}

// ---- Input effects ----

Json cmdSourceFx(const std::string& id, const Json& fx, const Json& regions, const Json& look, uint32_t delayMs) {
  using C = SourceFx;
  // The three JSON values are copied in as they stand, so a null one goes out as null.
  Json j = command<C>({{name_of<&C::id>, id}, {name_of<&C::fx>, fx}, {name_of<&C::regions>, regions}, {name_of<&C::look>, look}});
  // No delay leaves the member out, so the line is the same as for a caller that gives no
  // `delayMs`.
  if (delayMs > 0) j[name_of<&C::delay_ms>] = delayMs;
  return j;
}

Json cmdSourceBg(const std::string& id, const std::string& blur, int32_t touch) {
  using C = SourceBg;
  // The match is exact and case-sensitive: "Light" or an empty text ends up as "off". `touch` is
  // sent either way.
  const bool known = blur == "light" || blur == "strong";
  return command<C>({{name_of<&C::id>, id}, {name_of<&C::blur>, known ? blur : std::string("off")}, {name_of<&C::touch>, touch}});
}

Json cmdSourceBgMask(const std::string& id, int32_t w, int32_t h, const std::string& data) {
  using C = SourceBgMask;
  // `data` is not measured against `w` and `h` here; the caller must keep the three in step.
  return command<C>({{name_of<&C::id>, id}, {name_of<&C::w>, w}, {name_of<&C::h>, h}, {name_of<&C::data>, data}});
}

// ---- Monitors, previews, thumbnails and texture lanes ----

Json cmdPreviews() {
  Json j = sized<Previews>(480, 270);
  j[name_of<&Previews::fps>] = 15;
  return j;
}

Json cmdMonitorTextures() { return command<MonitorTextures>(); }
Json cmdThumbTextures() { return command<ThumbTextures>(); }

Json cmdMonitorRelease(const std::string& which, int32_t index) {
  return command<MonitorRelease>({{name_of<&MonitorRelease::which>, which}, {name_of<&MonitorRelease::index>, index}});
}

Json cmdMonitorSize(const std::string& which, int32_t width, int32_t height) {
  Json j = sized<MonitorSize>(width, height);
  j[name_of<&MonitorSize::which>] = which;
  return j;
}

Json cmdThumbRelease(int32_t index) { return command<ThumbRelease>({{name_of<&ThumbRelease::index>, index}}); }

Json cmdInspect(const std::string& sourceId, bool bars, bool feed) {
  using C = Inspect;
  return command<C>({{name_of<&C::id>, sourceId}, {name_of<&C::bars>, bars}, {name_of<&C::feed>, feed}});
}

Json cmdOverlayTexture(uint64_t handle) {
  // Sent as text because a JSON number above 2^53 loses digits in a reader that holds numbers as
  // doubles.
  return command<OverlayTexture>({{name_of<&OverlayTexture::handle>, protocol::handle_text(handle)}});
}

Json cmdFeedTexture(int32_t lane, uint64_t handle) {
  using C = FeedTexture;
  return command<C>({{name_of<&C::lane>, lane}, {name_of<&C::handle>, protocol::handle_text(handle)}});
}

Json cmdFeedLane(const std::string& id, std::optional<int32_t> lane) {
  // Lane 0 is a real value, so "no lane" has to be null. Both branches are made Json to give the
  // conditional one type.
  return command<FeedLane>({{name_of<&FeedLane::id>, id}, {name_of<&FeedLane::lane>, lane ? Json(*lane) : Json(nullptr)}});
}

// ---- Portrait ----

Json cmdPortraitMonitor() { return sized<PortraitMonitor>(360, 640); }

Json cmdPortraitSet(const Json& spec) { return command<PortraitSet>({{name_of<&PortraitSet::spec>, spec}}); }

Json cmdPortraitCaption(std::optional<int32_t> slot, const std::string& data, int32_t w, int32_t h,
                        const std::vector<int32_t>& dst) {
  using C = PortraitCaption;
  // Only a `dst` of exactly four numbers is used; other lengths are replaced as a whole by zeros,
  // not padded or cut.
  Json j = command<C>({{name_of<&C::data>, data},
                       {name_of<&C::w>, w},
                       {name_of<&C::h>, h},
                       {name_of<&C::dst>, dst.size() == 4 ? dst : std::vector<int32_t>{0, 0, 0, 0}}});
  putOpt(j, name_of<&C::slot>, slot);
  return j;
}

Json cmdPortraitCaptionClear(std::optional<int32_t> slot) {
  // Goes out under the caption's own tag, without size or `dst`. `slot` follows the same rule as
  // when setting, so pass the same one to clear what was set.
  Json j = command<PortraitCaption>({{name_of<&PortraitCaption::data>, ""}});
  putOpt(j, name_of<&PortraitCaption::slot>, slot);
  return j;
}

// ---- Feeds of Program and display outputs ----

Json cmdNdiProgram(int32_t width, int32_t height) { return sized<NdiProgram>(width, height); }
Json cmdDecklinkProgram(int32_t width, int32_t height) { return sized<DecklinkProgram>(width, height); }
// The end of a call is told by the zero size under the same tag; there is no separate stop
// command.
Json cmdCallReturn(bool callLive) { return callLive ? sized<CallReturn>(1280, 720) : sized<CallReturn>(0, 0); }

Json cmdDisplayOpen(const std::string& id, int32_t x, int32_t y, int32_t width, int32_t height, bool preview) {
  using C = DisplayOpen;
  Json j = sized<C>(width, height);
  // `update` merges into the sized object, leaving its tag, width and height in place.
  j.update(Json{{name_of<&C::id>, id}, {name_of<&C::x>, x}, {name_of<&C::y>, y}, {name_of<&C::preview>, preview}});
  return j;
}

Json cmdDisplayClose(const std::string& id) { return byId<DisplayClose>(id); }

// ---- Sound devices and plug-ins ----

Json cmdAudioDevices() { return command<AudioDevices>(); }

Json cmdSoundOutput(const std::optional<std::string>& device) {
  // No device is sent as an explicit null, so the line still has its `device` member.
  return command<SoundOutput>({{name_of<&SoundOutput::device>, nullOr(device)}});
}

Json cmdCaptureOpen(const std::string& id, const std::string& device, int32_t pair) {
  using C = CaptureOpen;
  return command<C>({{name_of<&C::id>, id}, {name_of<&C::device>, device}, {name_of<&C::pair>, pair}});
}

Json cmdCaptureClose(const std::string& id) { return byId<CaptureClose>(id); }

Json cmdPluginScan() { return command<PluginScan>(); }

Json cmdPluginOpen(const std::string& slot, const std::string& path, const std::string& pluginId,
                   const std::optional<std::string>& state) {
  using C = PluginOpen;
  // `slot` names the place the plug-in is opened in, `id` the plug-in itself. Closing, the editor
  // and saving state go by `slot` alone, so callers must keep using the same text.
  Json j = command<C>({{name_of<&C::slot>, slot}, {name_of<&C::path>, path}, {name_of<&C::id>, pluginId}});
  // Without a saved state the member is missing; an empty but set one is still written.
  putOpt(j, name_of<&C::state>, state);
  return j;
}

Json cmdPluginClose(const std::string& slot) { return bySlot<PluginClose>(slot); }
Json cmdPluginEditor(const std::string& slot) { return bySlot<PluginEditor>(slot); }
Json cmdPluginSaveState(const std::string& slot) { return bySlot<PluginSaveState>(slot); }

Json cmdQuit() { return command<Quit>(); }

}  // namespace tavonel
