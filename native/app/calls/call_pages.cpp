/*
 * Keeps track of which guest pages are live and passes on what follows from it to the engine and
 * the renderer. takePageReports fills pages.live, liveCallSources reads it, and driveCallReturn
 * acts on that answer, so reports have to be taken first for a change to reach the engine in the
 * same frame. The two drive functions run every frame but send only on a change, which they detect
 * from flags kept in CallPages. Losing the engine resets those flags, so one that comes back is
 * told again.
 */
#include "app/calls/call_pages.h"

#include <algorithm>
#include <cmath>

#include "app/session/kinds.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel::call {

void takePageReports(CallPages& pages, AppState& app, const std::vector<std::pair<std::string, nlohmann::json>>& reports) {
  for (const auto& [view, data] : reports) {
    // Anything but an object is dropped here, because the field reads below need one.
    if (view.rfind("yt:", 0) == 0 || !data.is_object()) continue;  // players are the renderer's own
    const auto found = std::find_if(app.inputs.begin(), app.inputs.end(), [&](const Input& i) { return i.id == view; });
    if (found == app.inputs.end()) continue;
    Input& in = *found;
    const std::string state = jsonStr(data, "state"), note = jsonStr(data, "note");
    const std::string label = (kindOf(in).guest == Guest::Phone ? "Phone camera \"" : "Call \"") + in.name + "\"";
    // Any state other than "live", a missing one included, takes the input out of the live set.
    in.pageLive = state == "live";
    if (in.pageLive) pages.live.insert(in.id);
    else pages.live.erase(in.id);
    // A page may repeat its note with each report; comparing with the shown text logs it once. An
    // empty note leaves the old text standing.
    if (!note.empty() && note != in.statusText) {
      logInfo(label + ": " + state + " - " + note);
      in.statusText = note;
    }
    // Sent with each live report, not only on a change. An input that is both program and preview
    // gets "program", one that is neither gets an empty string, and the && in the script skips a
    // page that has not defined the function.
    if (state == "live" && pages.runScript) {
      const int32_t index = static_cast<int32_t>(found - app.inputs.begin());
      const char* tally = index == app.programIndex ? "program" : index == app.previewIndex ? "preview" : "";
      pages.runScript(in.id, std::string("window.tavonelTally&&window.tavonelTally('") + tally + "');");
    }
    const std::string callLabel = "Call \"" + in.name + "\"";
    if (state == "joined") logInfo(callLabel + ": " + jsonStringOr(data, "guest", "guest") + " joined");
    if (data.contains("left")) logInfo(callLabel + ": " + jsonStringOr(data, "left", "the guest") + " left");
    if (state == "error") logWarn(callLabel + ": " + note);
  }
}

// Phone pages also enter pages.live, so the kind is checked again here. Walking app.inputs means
// an id whose input is gone adds nothing, and the result follows the input order.
std::vector<std::string> liveCallSources(const CallPages& pages, const AppState& app) {
  std::vector<std::string> sources;
  for (const Input& in : app.inputs)
    if (kindOf(in).guest == Guest::Call && in.hasSource && !in.mediaMissing && pages.live.count(in.id)) sources.push_back(in.sourceId);
  return sources;
}

void driveCallReturn(CallPages& pages, const AppState& app, bool engineReady) {
  if (!engineReady) {
    pages.returnSent = false;
    return;
  }
  const bool anyLive = !liveCallSources(pages, app).empty();
  // Compares only whether any call is live: a second guest joining, or one of two leaving, sends
  // nothing.
  if (anyLive == pages.returnSent) return;
  pages.returnSent = anyLive;
  if (pages.sendEngine) {
    pages.sendEngine(anyLive ? nlohmann::json{{"cmd", "call_return"}, {"width", 1280}, {"height", 720}}
                             : nlohmann::json{{"cmd", "call_return"}, {"width", 0}, {"height", 0}});
  }
}

void driveCallSection(CallPages& pages, const nlohmann::json& announced, bool engineReady, bool rendererReady) {
  if (!engineReady) {
    // Forgetting the section keeps a renderer from being handed one that belonged to an engine no
    // longer there.
    pages.section.clear();
    pages.rendererTold = false;
    return;
  }
  if (announced.is_object()) {
    pages.section = jsonStr(announced, "os_name");
    pages.sectionWidth = jsonInt(announced, "width", 0);
    pages.sectionHeight = jsonInt(announced, "height", 0);
    // Even an announcement with the same name and size counts as new and is handed over again.
    pages.rendererTold = false;
  }
  if (!rendererReady) {
    // The section itself is kept, so a renderer that becomes ready again gets it without a new
    // announcement.
    pages.rendererTold = false;
    return;
  }
  if (pages.rendererTold || pages.section.empty()) return;
  pages.rendererTold = true;
  if (pages.startCallReturn) pages.startCallReturn(pages.section, pages.sectionWidth, pages.sectionHeight);
}

void sendCallSound(CallPages& pages, const AppState& app, const std::map<std::string, std::vector<float>>& taps,
                   bool rendererReady) {
  if (!rendererReady || !pages.sendCallAudio) return;
  for (const auto& [source, samples] : taps) {
    if (samples.empty() || source.empty()) continue;
    for (const Input& in : app.inputs)
      if (kindOf(in).guest == Guest::Call && in.sourceId == source) {
        pages.sendCallAudio(in.id, callAudioText(samples));
        // Only the first Call input with this source gets the sound; the outer loop goes on with
        // the next tap.
        break;
      }
  }
}

// One sample of 1.0 becomes 32767, bytes ff 7f, and the text "/38=".
std::string callAudioText(const std::vector<float>& samples) {
  std::string bytes;
  bytes.reserve(samples.size() * 2);
  for (float x : samples) {
    // NaN would pass through clamp unchanged and has no defined rounding, so it becomes silence.
    // Infinities clamp to full scale, and -1.0 gives -32767, so -32768 does not occur.
    const double clamped = std::isnan(x) ? 0.0 : std::clamp(static_cast<double>(x), -1.0, 1.0);
    const auto v = static_cast<int16_t>(std::lround(clamped * 32767.0));
    bytes += static_cast<char>(static_cast<uint16_t>(v) & 0xff);
    bytes += static_cast<char>(static_cast<uint16_t>(v) >> 8);
  }
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t a = static_cast<unsigned char>(bytes[i]);
    const uint32_t b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const uint32_t c = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const uint32_t n = (a << 16) | (b << 8) | c;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    // A last group of one byte ends in "==", of two bytes in "=". Three samples make six bytes and
    // need no padding.
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

}  // namespace tavonel::call
