/*
 * Translates between the program's state and the JSON of the remote's pages, in both directions.
 * One way, the app state and a few values from its context become one state document; the other
 * way, queued page commands are looked up in a table and become a list of calls. Both ways only
 * read the app state: the calls are returned in command order for the caller to carry out. Fader
 * positions run against levels, so each direction applies 1 - x, and a position shown to a page
 * leads back to the same level within the rounding. Values from settings and pages are
 * type-checked before use, because they can hold any JSON.
 */
#include "app/web/remote_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/session/app_state.h"
#include "app/session/phone_zones.h"
#include "app/session/session_doc.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel {

using Json = nlohmann::json;

namespace {

// An index outside the list, such as -1 for no input, becomes JSON null.
Json uidAt(const AppState& app, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(app.inputs.size())) return nullptr;
  return app.inputs[static_cast<size_t>(index)].id;
}

// Fader positions as the mixer stores them: 1 - level, to four decimals (a float level of 0.7 reads 0.3).
double faderPos(float level) { return std::round((1.0 - static_cast<double>(level)) * 10000.0) / 10000.0; }

// The first portrait destination with a platform named here decides, and others are passed over. A
// list with portrait "twitch" before portrait "youtube" therefore gives "shorts". Missing or
// malformed settings give "tiktok".
std::string safeSetOf(const Json* settings) {
  if (settings == nullptr || !settings->is_object()) return "tiktok";
  auto d = settings->find("destinations");
  if (d == settings->end() || !d->is_array()) return "tiktok";
  for (const auto& dest : *d) {
    if (!dest.is_object()) continue;
    auto picture = dest.find("picture");
    if (picture == dest.end() || *picture != Json("portrait")) continue;
    Json platform = dest.value("platform", Json());
    if (!platform.is_string()) continue;
    std::string p = platform.get<std::string>();
    if (p == "tiktok") return "tiktok";
    if (p == "youtube") return "shorts";
    if (p == "facebook" || p == "instagram") return "reels";
  }
  return "tiktok";
}

}  // namespace

// Hours are not wrapped at a day: 3725 gives "01:02:05" and 360000 gives "100:00:00". Negative
// times count as 0.
std::string clockText(long long seconds) {
  if (seconds < 0) seconds = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  return text;
}

Json buildRemoteState(const AppState& app, const RemoteStateContext& c) {
  // Built on the first call and copied into each later document.
  static const Json zones = appZonesJson();
  Json inputs = Json::array();
  Json channels = Json::array();
  for (const Input& in : app.inputs) {
    inputs.push_back(Json{{"uid", in.id}, {"num", in.num}, {"name", in.name}, {"kind", in.kind}});
    if (in.hasAudio)
      channels.push_back(Json{{"id", in.id}, {"name", in.name}, {"pos", faderPos(in.fader)},
                              {"mute", in.mute}, {"afv", in.afv}});
  }
  Json labels = Json::object();
  for (const auto& row : transitionTable()) labels[row.id] = row.label;
  Json keys = Json::array();
  for (int n = 1; n <= 4; ++n) {
    // Each of the four keys is listed even when no slot has its number, so the pages can count on
    // n = 1 to 4. If several slots share a number, the last one is shown.
    Json k{{"n", n}, {"on", false}, {"empty", true}, {"name", ""}};
    for (const auto& item : app.gfxSlots)
      if (item.slot == n) k = Json{{"n", n}, {"on", item.onAir}, {"empty", item.name.empty()}, {"name", item.name}};
    keys.push_back(std::move(k));
  }
  // Stays at zero off air, or while the start is unknown, which a negative streamStartedAt marks.
  // The max covers a frame time that lies before the start.
  std::string clock = "00:00:00";
  if (app.onAir && c.streamStartedAt >= 0)
    clock = clockText(static_cast<long long>(std::floor(std::max(0.0, c.frameTime - c.streamStartedAt))));

  const Json* settings = c.settings;
  // Each later read of portrait tests for an object again, because the setting may hold another
  // type and value() throws on anything but an object.
  Json portrait = settings && settings->is_object() ? settings->value("portrait", Json::object()) : Json::object();
  // The first value() call looks at the type and the second reads it as bool; reading a string
  // such as "yes" as bool directly would throw.
  bool portraitOn = portrait.is_object() && portrait.value("enabled", Json(false)).is_boolean() &&
                    portrait.value("enabled", false);
  Json sizeSetting = portrait.is_object() ? portrait.value("size", Json()) : Json();
  // The size may be stored as text or as a number. Anything but 720 gives 1080 x 1920.
  bool small = (sizeSetting.is_string() && sizeSetting.get<std::string>() == "720") ||
               (sizeSetting.is_number() && sizeSetting.get<double>() == 720);
  std::string lang = "en";
  if (settings && settings->is_object()) {
    auto l = settings->find("language");
    if (l != settings->end() && l->is_string()) lang = l->get<std::string>();
  }
  // Rounds to whole milliseconds and turns a missing time into null.
  auto since = [](const std::optional<double>& v) -> Json { return v ? Json(std::llround(*v)) : Json(nullptr); };
  // The two start times are sent only while their output runs, so a time left in the context after
  // a stop does not reach the pages.
  Json creator{{"on", portraitOn},
               {"size", small ? Json::array({720, 1280}) : Json::array({1080, 1920})},
               {"streaming", app.onAir},
               {"portraitLive", c.portraitLive},
               {"recording", app.recording},
               {"streamSince", app.onAir ? since(c.streamSinceMs) : Json(nullptr)},
               {"recordSince", app.recording ? since(c.recordSinceMs) : Json(nullptr)},
               {"safe", safeSetOf(settings)},
               {"zones", zones},
               {"marks", c.highlightMarks},
               {"lang", lang}};
  // "live" and "streaming" carry the same flag, app.onAir. The effect is held as a label in the
  // app, so it is turned into its id here, the form that also keys fxLabels.
  return Json{{"config", true},
              {"creator", std::move(creator)},
              {"inputs", std::move(inputs)},
              {"programUid", uidAt(app, app.programIndex)},
              {"previewUid", uidAt(app, app.previewIndex)},
              {"fx", transitionIdFromLabel(app.fx)},
              {"fxMs", app.fxMs},
              {"fxLabels", std::move(labels)},
              {"keys", std::move(keys)},
              {"live", app.onAir},
              {"clock", clock},
              {"recording", app.recording},
              {"streaming", app.onAir},
              {"transP", app.tbarPosition},
              {"audio", Json{{"master", Json{{"pos", faderPos(app.masterFader)}, {"mute", false}}},
                             {"channels", std::move(channels)}}}};
}

namespace {

// A missing key and a value of the wrong type both give the fallback, so a malformed command still
// yields a number.
double numberOf(const Json& c, const char* key, double fallback) {
  auto it = c.find(key);
  return it != c.end() && it->is_number() ? it->get<double>() : fallback;
}

}  // namespace

// The pointer leads into app.inputs and is good only until that list changes. An empty or unknown
// id gives null.
Input* inputRecordById(AppState& app, const std::string& id) {
  if (id.empty()) return nullptr;
  int32_t i = app.findInput(id);
  if (i < 0 || i >= static_cast<int32_t>(app.inputs.size())) return nullptr;
  return &app.inputs[static_cast<size_t>(i)];
}

namespace {

using Calls = std::vector<RemoteCall>;

// The page's id of an input; empty when no input has it.
std::string inputIdOf(const AppState& app, const Json& c, const char* key) {
  // The id is returned as the page sent it, once the lookup has found an input for it.
  const std::string id = jsonStr(c, key);
  const int32_t i = id.empty() ? -1 : app.findInput(id);
  return i >= 0 && static_cast<size_t>(i) < app.inputs.size() ? id : std::string();
}

// Every call built here is marked as coming from the web remote. Actions that need no number carry
// the value 1.
RemoteCall call(const char* action, std::string target = {}, double value = 1) {
  return {action, {std::move(target), value, host::kFromWebRemote}};
}

// A slot number as the action's target: a fraction names no slot.
std::string slotText(double n) {
  // 3 gives "3" and 2.5 gives an empty text. NaN fails the first test and infinity the second, and
  // the limit keeps the cast within range.
  return n == std::floor(n) && std::fabs(n) < 1e6 ? std::to_string(static_cast<long long>(n)) : std::string();
}

// Most commands are one call, for the input the command names when it names one by key; the others
// read their values from the command.
struct CommandRow {
  // Matched exactly, including case.
  const char* text;  // the command's "action", as the pages send it
  // The action of the single call; ignored when calls is set.
  const char* oneCall = nullptr;
  // The command's key that holds the input id. With null the call goes out without a target.
  const char* inputKey = nullptr;
  // Builds the calls from the command's values and may add none. It takes precedence over the
  // other two fields.
  void (*calls)(const AppState&, const Json&, Calls&) = nullptr;
};

// A row with a text alone, like manualStart, makes the command known: it produces no call, but no
// log line either.
const CommandRow kCommands[] = {
    {"cue", "preview", "uid"},
    {"cutTo", "cutDirect", "uid"},
    {"cut", "cut"},
    {"take", "take"},
    {"fx", nullptr, nullptr,
     [](const AppState&, const Json& c, Calls& out) {
       // A command without a usable "fx" asks for "fade".
       auto it = c.find("fx");
       const std::string fx = it != c.end() && it->is_string() ? it->get<std::string>() : "fade";
       // An unknown or empty id selects Fade, as the transition table reads it.
       out.push_back(call("transition", transitionIdFromLabel(transitionLabel(fx))));
     }},
    {"fxMs", nullptr, nullptr,
     [](const AppState&, const Json& c, Calls& out) {
       // Without a number the duration is 600 ms. The value is passed on as sent, with no range
       // applied here.
       out.push_back(call("transitionDuration", "", numberOf(c, "ms", 600)));
     }},
    {"toggleKey", nullptr, nullptr,
     [](const AppState&, const Json& c, Calls& out) { out.push_back(call("toggleKey", slotText(numberOf(c, "n", 0)))); }},
    {"toggleRecord", nullptr, nullptr,
     [](const AppState& app, const Json&, Calls& out) {
       // The direction follows the recording flag as it stands while the calls are being built,
       // before any of them is carried out.
       out.push_back(call(app.recording ? "stopRecording" : "startRecording"));
     }},
    {"toggleStream", "stream"},
    {"manualMove", nullptr, nullptr,
     [](const AppState&, const Json& c, Calls& out) {
       // Held to 0..1 whatever the page sends; without a number the bar goes to 0.
       out.push_back(call("tbar", "", std::clamp(numberOf(c, "p", 0), 0.0, 1.0)));
     }},
    {"manualEnd", "tbarRelease"},
    {"manualStart"},
    {"setChannelPos", nullptr, nullptr,
     [](const AppState& app, const Json& c, Calls& out) {
       // Undoes faderPos: position 0.3 gives level 0.7, which is also the result when "pos" is
       // missing. The clamp comes first, so the level stays within 0..1.
       const double level = 1.0 - std::clamp(numberOf(c, "pos", 0.3), 0.0, 1.0);
       // "master" is tested before the inputs, so it always means the master fader. A channel id
       // that no input has adds no call.
       if (jsonStr(c, "id") == "master") out.push_back(call("masterFader", "", level));
       else if (std::string id = inputIdOf(app, c, "id"); !id.empty()) out.push_back(call("channelFader", id, level));
     }},
    {"toggleMute", "muteChannel", "id"},
    {"toggleAfv", "afvChannel", "id"},
    {"punchIn", "punchIn"},
    {"markHighlight", "markHighlight"},
    // The remote answers a Mix function as accepted, so it must act: Cut and Take go the way of the
    // Input Settings buttons, Preview names the mix's next picture by input number.
    {"mix", nullptr, nullptr,
     [](const AppState& app, const Json& c, Calls& out) {
       const std::string id = inputIdOf(app, c, "uid");
       // With no such input, or an "op" not listed below, the command adds no call.
       if (id.empty()) return;
       const std::string op = jsonStr(c, "op");
       if (op == "cut") out.push_back(call("mixCut", id));
       if (op == "take") out.push_back(call("mixTake", id));
       // "value" is the input number; it is sent as 0 when missing.
       if (op == "preview") out.push_back(call("mixPreview", id, numberOf(c, "value", 0)));
     }},
};

// A command that must name an input is dropped without a log line when the input is not found, for
// instance because it was removed while the command waited in the queue.
void runCommand(const CommandRow& row, const AppState& app, const Json& c, Calls& out) {
  if (row.calls) row.calls(app, c, out);
  else if (!row.oneCall) return;
  else if (!row.inputKey) out.push_back(call(row.oneCall));
  else if (std::string id = inputIdOf(app, c, row.inputKey); !id.empty()) out.push_back(call(row.oneCall, id));
}

}  // namespace

// Works through the commands in the order they were queued. An entry that is not an object is
// skipped, and one bad entry does not stop those after it.
RemoteActions remoteActionCalls(const AppState& app, const std::vector<Json>& commands) {
  RemoteActions a;
  for (const Json& c : commands) {
    if (!c.is_object()) continue;
    const std::string action = jsonStr(c, "action");
    // Points into the static table; null after the search means an unknown action.
    const CommandRow* row = nullptr;
    for (const CommandRow& r : kCommands)
      if (action == r.text) row = &r;
    if (row) {
      runCommand(*row, app, c, a.calls);
      continue;
    }
    // The action comes from a page: keep the log line one line of printable text.
    std::string shown;
    // At most 80 bytes are kept and each control byte below 0x20 becomes "?", so a line break in
    // the action cannot start a second log line. The cast keeps bytes of 0x80 and above from
    // counting as negative, which would turn UTF-8 text into question marks.
    for (char ch : action.substr(0, 80)) shown.push_back(static_cast<unsigned char>(ch) < 0x20 ? '?' : ch);
    logInfo("web remote: \"" + shown + "\" is not in this version yet");
  }
  return a;
}

}  // namespace tavonel
