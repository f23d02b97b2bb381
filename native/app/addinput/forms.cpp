// The add-input forms: reading the form values, checking them, building the input documents and the
// two add requests.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "app/addinput/add_input.h"
#include "app/pages/bible_form.h"
#include "app/platform/capture/web_urls.h"
#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/session/kinds.h"
#include "app/shell/helpers.h"
#include "app/shell/notice.h"
#include "app/shell/text.h"

namespace tavonel::addinput {

using nlohmann::json;

namespace {

// Longest texts the forms take; anything longer is a paste gone wrong, not an address or a name.
constexpr size_t kMaxAddress = 2048;
constexpr size_t kMaxName = 200;
constexpr size_t kMaxHost = 253;
constexpr size_t kMaxStreamId = 512;

// Shows the message without closing the page. Returning void lets a handler write `return
// formError(...)` and stop there, with no add requested and the typed values still in the form.
void formError(PageContext& ctx, const std::string& message) { postNotice(ctx.app.notices, "", 3, message, "", 4); }

// Guards the reads below: operator[] on a const json must not be asked for a missing key, so
// formIndex, formSwitch and formText ask this first.
bool formHas(const HtmlPage& page, const std::string& id) { return page.form.is_object() && page.form.contains(id); }

// A select or segmented field's index; `fallback` when the operator never touched it.
int64_t formIndex(const HtmlPage& page, const std::string& id, int64_t fallback) {
  // The index is not range-checked; callers that use it to index a table clamp it first. A
  // fractional number is cut toward zero.
  if (!formHas(page, id)) return fallback;
  const json& v = page.form[id];
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number()) return static_cast<int64_t>(v.get<double>());
  return fallback;
}

bool formSwitch(const HtmlPage& page, const std::string& id, bool fallback) {
  if (!formHas(page, id) || !page.form[id].is_boolean()) return fallback;
  return page.form[id].get<bool>();
}

// atoi without its undefined overflow: the sign and digits, saturated.
int64_t integerOf(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // The cap is applied at each digit, so v * 10 stays near 10^13 and cannot overflow. "12ab"
    // gives 12; "" and "ab" give 0, which addSrt reads as not filled in.
    v = std::min<int64_t>(v * 10 + (text[i] - '0'), 1'000'000'000'000LL);
  }
  return negative ? -v : v;
}

// atof accepts "inf" and "nan" and gives 0 for text without a number; all of these come out as 0,
// which the callers replace by their default.
double numberOf(const std::string& text) {
  const double v = std::atof(text.c_str());
  return std::isfinite(v) ? v : 0;
}

int64_t countKind(const AppState& app, const char* kind) {
  int64_t n = 0;
  for (const Input& in : app.inputs) {
    if (in.settings.is_object() && in.settings.value("kind", std::string()) == kind) ++n;
  }
  return n;
}

// Host names and addresses only: the host goes into an srt:// address, where "?", "&" or "@" would
// smuggle in options of their own.
bool isHostText(const std::string& host) {
  if (host.empty() || host.size() > kMaxHost) return false;
  for (unsigned char c : host) {
    // Colon and brackets are let through for IPv6 addresses such as [::1].
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_')) return false;
  }
  return true;
}

// With the page kept open, adding at position 3 makes the next add go to 4, so inputs added in a
// row keep their order. 0 and below are left as they are.
void advancePosition(AddInputPage& state) {
  if (state.addPosition > 0) ++state.addPosition;
}

}  // namespace

std::string randomText(const std::string& alphabet, size_t count) {
  std::string out;
  if (alphabet.empty()) return out;
  std::random_device source;
  for (size_t i = 0; i < count; ++i) out += alphabet[source() % alphabet.size()];
  return out;
}

// A field that was emptied by hand returns "", not the fallback, so callers with a default must
// handle the empty text as well.
std::string formText(const HtmlPage& page, const std::string& id, const std::string& fallback) {
  if (formHas(page, id) && page.form[id].is_string()) return page.form[id].get<std::string>();
  return fallback;
}

// A pick field keeps the chosen id under its own name plus "#id"; an empty result means nothing is
// picked.
std::string pickedId(const HtmlPage& page, const std::string& fieldId) {
  return formText(page, fieldId + "#id", "");
}

// Any missing or mistyped step on the way to addInput.keepOpen counts as false, so by default the
// page closes after an add.
bool keepOpen(const PageContext& ctx) {
  if (!ctx.settings || !ctx.settings->is_object()) return false;
  const auto a = ctx.settings->find("addInput");
  if (a == ctx.settings->end() || !a->is_object()) return false;
  const auto k = a->find("keepOpen");
  return k != a->end() && k->is_boolean() && k->get<bool>();
}

void addInputDoc(AddInputPage& state, PageContext& ctx, const json& doc, const std::string& label) {
  const json payload = {{"doc", doc}, {"label", label}, {"position", state.addPosition}};
  if (ctx.request) {
    // The replace handler turns invalid UTF-8 in a text into the replacement character, where the
    // default handler would throw. The position in the payload is the one from before
    // advancePosition runs.
    ctx.request("action:addInputDoc:" + payload.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  const std::string kind = doc.is_object() ? doc.value("kind", std::string()) : std::string();
  // Only kinds that take a place in the list move the position on; another kind would leave a gap.
  if (kindOf(kind).takesListPlace) advancePosition(state);
  if (!keepOpen(ctx)) ctx.close = true;
}

void addMediaFile(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  const std::string path = ctx.app.pages.pickedMediaPath;
  if (path.empty()) return;
  const json payload = {{"loop", formSwitch(page, "fileLoop", true)}, {"path", path}, {"position", state.addPosition}};
  if (ctx.request) ctx.request("action:addMedia:" + payload.dump(-1, ' ', false, json::error_handler_t::replace));
  advancePosition(state);
  if (!keepOpen(ctx)) ctx.close = true;
}

void addAudioSource(PageContext& ctx, const std::string& kind, const std::string& device, int32_t pair,
                    const std::string& name) {
  // The channel is added at once rather than requested, and a non-empty return is the error text.
  // On error the page stays open and settingsChanged is not called.
  const std::string error = ctx.app.addMixerChannel(kind, device, pair, name);
  const char* fixed = channelKindOf(kind).fixedName;
  const std::string shown = !name.empty() ? name : fixed ? std::string(fixed) : device;
  if (!error.empty()) {
    postNotice(ctx.app.notices, "", 2, error, "", 6);
    return;
  }
  if (ctx.settingsChanged) ctx.settingsChanged("setup");
  if (keepOpen(ctx)) {
    postNotice(ctx.app.notices, "", 1, "Added " + shown, "", 4);
  } else {
    ctx.close = true;
  }
}

bool isStreamUrl(const std::string& text) {
  const size_t p = text.find("://");
  if (p == std::string::npos || p == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < p; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// Returns an empty string for an acceptable address, else the text to show. isStreamUrl has to
// hold before the scheme is cut out further down, which relies on "://" being there.
std::string streamAddressProblem(const std::string& url) {
  if (url.empty() || url.size() > kMaxAddress || !isStreamUrl(url)) {
    return "Enter a full URL, e.g. rtsp://… or https://…/index.m3u8";
  }
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f || c == ' ') return "A stream address has no spaces or line breaks.";
  }
  // ffmpeg opens far more than streams (local files, pipes, lists of other addresses): only the
  // network protocols a stream arrives by are handed to it.
  static const char* const allowed[] = {"rtmp", "rtmps", "rtmpt", "rtmpe", "rtsp", "rtsps", "srt",
                                        "udp",  "rtp",   "http",  "https", "tcp",  "mms",  "mmsh"};
  const std::string scheme = lowerAscii(url.substr(0, url.find("://")));
  for (const char* s : allowed) {
    if (scheme == s) return {};
  }
  return "Tavonel opens network streams only (rtmp, rtsp, srt, udp, rtp, http and https addresses).";
}

std::string streamInputName(const std::string& url) {
  std::string rest = url;
  const size_t p = rest.find("://");
  if (p != std::string::npos) rest = rest.substr(p + 3);
  // User and password stay out of every name the operator sees.
  const size_t slash = rest.find_first_of("/?#");
  // The last "@" before the path is taken, so one inside a password goes too; an "@" after the
  // first slash belongs to the path and stays.
  const size_t at = rest.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) rest = rest.substr(at + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.size() > 60) rest = rest.substr(0, 60);
  return rest.empty() ? "Stream" : rest;
}

void addSrt(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  const bool caller = formHas(page, "srtMode") && formIndex(page, "srtMode", 0) == 1;
  std::string host = trimSpace(formText(page, "srtHost", ""));
  // A listener without a host listens on all interfaces. A caller needs a real one, which is
  // checked below before isHostText so that the more exact message is shown.
  if (!caller && host.empty()) host = "0.0.0.0";
  int64_t port = integerOf(formText(page, "srtPort", "9000"));
  // 0 stands for empty or unreadable text here, so it becomes the default before the clamp;
  // otherwise an empty field would give port 1. 70000 becomes 65535.
  if (port == 0) port = 9000;
  port = std::clamp<int64_t>(port, 1, 65535);
  int64_t latency = integerOf(formText(page, "srtLatency", "200"));
  if (latency == 0) latency = 200;
  latency = std::max<int64_t>(latency, 20);
  const std::string pass = formText(page, "srtPass", "");
  if (caller && host.empty()) return formError(ctx, "Enter the remote host to call.");
  if (!isHostText(host)) return formError(ctx, "Enter a host name or an IP address, e.g. 203.0.113.5.");
  // An empty passphrase means none and is let through. The text is not trimmed, so spaces count
  // toward the length.
  if ((!pass.empty() && pass.size() < 10) || pass.size() >= 80) {
    return formError(ctx, "SRT passphrases must be 10–79 characters.");
  }
  const std::string streamid = trimSpace(formText(page, "srtStreamId", ""));
  if (streamid.size() > kMaxStreamId) return formError(ctx, "SRT stream ids can be at most 512 characters.");
  std::string name = trimSpace(formText(page, "srtName", ""));
  if (name.size() > kMaxName) return formError(ctx, "Input names can be at most 200 characters.");
  if (name.empty()) name = "SRT :" + std::to_string(port);
  const json doc = {{"kind", "srt"},
                    {"name", name},
                    {"srt",
                     {{"mode", caller ? "caller" : "listener"},
                      {"host", host},
                      {"port", port},
                      {"latency", latency},
                      {"streamid", streamid},
                      {"passphrase", pass}}}};
  addInputDoc(state, ctx, doc, name);
}

void addStreamUrl(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  const std::string url = trimSpace(formText(page, "urlValue", ""));
  if (!isStreamUrl(url) || url.size() > kMaxAddress) {
    return formError(ctx, "Enter a full URL, e.g. rtsp://… or https://…/index.m3u8");
  }
  const bool listen = formSwitch(page, "urlListen", false);
  const std::string low = lowerAscii(url);
  if (listen && !startsWith(low, "rtmp:") && !startsWith(low, "rtmps:")) {
    return formError(ctx, "Listen mode works with rtmp:// URLs. For SRT use the SRT tab.");
  }
  // Runs after the listen check so that listen mode with another scheme gets its own message.
  if (const std::string problem = streamAddressProblem(url); !problem.empty()) return formError(ctx, problem);
  std::string name = formText(page, "urlName", "");
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  if (name.size() > kMaxName) return formError(ctx, "Input names can be at most 200 characters.");
  if (name.empty()) name = streamInputName(url);
  json doc = {{"kind", "url"}, {"name", name}, {"url", url}, {"listen", listen}};
  // 1 and 2 write a netBuffer; any other index, the untouched -1 included, leaves the key out of
  // the document.
  const int64_t buffer = formIndex(page, "urlBuffer", -1);
  if (buffer == 1) doc["netBuffer"] = "low";
  if (buffer == 2) doc["netBuffer"] = "smooth";
  addInputDoc(state, ctx, doc, name);
}

void addWebPage(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  const std::string typed = formText(page, "webUrl", "");
  const std::string url = typed.size() > kMaxAddress ? std::string() : platform::normalizeWebUrl(typed);
  if (url.empty()) return formError(ctx, "Enter a web address, e.g. https://… or a YouTube link");
  const std::string youtube = platform::normalizeYouTubeUrl(url);
  static const int sizes[3][2] = {{1920, 1080}, {1280, 720}, {1080, 1920}};
  // Clamped because the value indexes sizes: 2 is the upright 1080 by 1920, and anything higher
  // also lands there.
  const int64_t index = std::clamp<int64_t>(formIndex(page, "webSize", 0), 0, 2);
  std::string name = trimSpace(formText(page, "webName", ""));
  if (name.size() > kMaxName) return formError(ctx, "Input names can be at most 200 characters.");
  // `youtube` is empty for any other site, which decides the default name here and the loop key
  // below.
  if (name.empty()) name = !youtube.empty() ? "YouTube" : platform::webSiteLabel(url);
  if (name.empty()) name = "Web";
  json doc = {{"kind", "web"},         {"name", name},
              {"url", url},            {"youtube", youtube},
              {"width", sizes[index][0]}, {"height", sizes[index][1]}};
  if (!youtube.empty()) doc["loop"] = formSwitch(page, "webLoop", true);
  addInputDoc(state, ctx, doc, name);
}

void addZoomMeeting(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  if (!state.zoomReady) return formError(ctx, "Connect your Zoom account first.");
  std::string name = trimSpace(formText(page, "zoomName", ""));
  if (name.size() > kMaxName) return formError(ctx, "Input names can be at most 200 characters.");
  if (name.empty()) name = "Zoom";
  const bool small = formIndex(page, "zoomSize", 0) == 1;
  const json doc = {{"kind", "zoom"}, {"name", name}, {"width", small ? 1280 : 1920}, {"height", small ? 720 : 1080}};
  addInputDoc(state, ctx, doc, name);
}

void addCallGuest(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  std::string server = formText(page, "callServer", "");
  while (!server.empty() && std::isspace(static_cast<unsigned char>(server.front()))) server.erase(0, 1);
  while (!server.empty() && (std::isspace(static_cast<unsigned char>(server.back())) || server.back() == '/')) {
    server.pop_back();
  }
  if (!server.empty()) {
    const std::string low = lowerAscii(server);
    // The length of the scheme doubles as the index of the first host character; 0 means neither
    // scheme was found.
    const size_t scheme = startsWith(low, "https://") ? 8 : startsWith(low, "http://") ? 7 : 0;
    if (scheme == 0 || low.size() == scheme || low[scheme] == '/' || low.find(' ') != std::string::npos ||
        server.size() > kMaxAddress) {
      return formError(ctx, "The call server address starts with https://");
    }
    // The server lives in the settings, not in the input document. It is written before the name
    // is checked, so it is kept even when the name is refused. An empty field leaves the stored
    // server alone.
    if (ctx.settings && ctx.settings->is_object()) {
      json& call = (*ctx.settings)["call"];
      if (!call.is_object()) call = json::object();
      const std::string stored = call.contains("server") && call["server"].is_string() ? call["server"].get<std::string>() : "";
      if (stored != server) {
        call["server"] = server;
        if (ctx.settingsChanged) ctx.settingsChanged("settings");
      }
    }
  }
  std::string name = trimSpace(formText(page, "callName", ""));
  if (name.size() > kMaxName) return formError(ctx, "Input names can be at most 200 characters.");
  if (name.empty()) name = "Guest";
  const json doc = {{"kind", "call"}, {"name", name}, {"quality", formIndex(page, "callQuality", 0) == 1 ? "1080p" : "720p"}};
  addInputDoc(state, ctx, doc, name);
}

void addGenerator(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  static const char* const types[] = {"countdown", "clock", "bars", "color"};
  static const char* const names[] = {"Countdown", "Clock", "Colour bars", "Colour"};
  // The index picks from both tables, which must stay in the same order. The tests below rely on
  // it too: 0 is the countdown, 1 the clock, 2 the bars.
  const int64_t index = std::clamp<int64_t>(formIndex(page, "genType", 0), 0, 3);
  const std::string bg = formText(page, "genBg", "#000000");
  const std::string fg = formText(page, "genFg", "#ffffff");
  json gen = {{"type", types[index]}, {"style", {{"bg", bg}, {"fg", fg}}}, {"color", bg}};
  const std::string text = trimSpace(formText(page, "genText", ""));
  if (index <= 1) gen["text"] = text;
  if (index == 0) {
    gen["countMode"] = formIndex(page, "genCountMode", 0) == 1 ? "time" : "duration";
    double minutes = numberOf(formText(page, "genMinutes", "5"));
    if (!(minutes > 0)) minutes = 5;
    // 0.01 minutes becomes 0.1, so 6 seconds; 1.5 gives 90. Both seconds and time are stored
    // whichever countMode is chosen.
    minutes = std::clamp(minutes, 0.1, 600.0);
    gen["seconds"] = static_cast<int64_t>(std::llround(minutes * 60));
    std::string time = trimSpace(formText(page, "genTime", "10:00"));
    gen["time"] = time.empty() ? "10:00" : time;
  }
  if (index == 2) gen["tone"] = true;
  const std::string name = index <= 1 && !text.empty() ? text : names[index];
  addInputDoc(state, ctx, {{"kind", "gen"}, {"name", name}, {"gen", gen}}, names[index]);
}

void addDelay(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  const std::string source = pickedId(page, "delaySource");
  const int32_t index = source.empty() ? -1 : ctx.app.findInput(source);
  // The picked input may have been removed since; nothing is added then.
  if (index < 0) return;
  double seconds = numberOf(formText(page, "delaySecs", "2"));
  if (!(seconds > 0)) seconds = 2;
  seconds = std::clamp(seconds, 0.1, 10.0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", seconds);
  const std::string name = ctx.app.inputs[static_cast<size_t>(index)].name + " (" + buf + " s delay)";
  // A delay is a layers input with the source as its single layer, and delayOf is what
  // listInputChoices looks for to leave such inputs out. 2.5 seconds is stored as 2500 ms.
  const json doc = {{"kind", "layers"},
                    {"name", name},
                    {"layers", json::array({{{"src", "i:" + source}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"visible", true}}})},
                    {"delayOf", source},
                    {"videoDelayMs", static_cast<int64_t>(std::llround(seconds * 1000))}};
  addInputDoc(state, ctx, doc, name);
}

void addMix(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  const std::string name = "Mix " + std::to_string(1 + countKind(ctx.app, "mix"));
  // No source is needed: without one the mix starts with a null program.
  const std::string source = pickedId(page, "mixSource");
  const json doc = {{"kind", "mix"},
                    {"name", name},
                    {"mix", {{"program", source.empty() ? json(nullptr) : json(source)}, {"preview", nullptr}, {"fx", "fade"}, {"ms", 1000}}}};
  addInputDoc(state, ctx, doc, name);
}

void addGraphicsInput(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  const std::string id = pickedId(page, "gfxInputPick");
  if (id.empty()) return;
  // Stays "Graphic" when the id is no longer in the setup or its entry has no name.
  std::string name = "Graphic";
  const json& setup = ctx.app.setup;
  if (setup.is_object() && setup.contains("graphics") && setup["graphics"].is_array()) {
    for (const json& g : setup["graphics"]) {
      if (g.is_object() && g.value("id", std::string()) == id && g.contains("name") && g["name"].is_string() &&
          !g["name"].get<std::string>().empty()) {
        name = g["name"].get<std::string>();
      }
    }
  }
  const json doc = {{"kind", "gfxin"}, {"name", name}, {"gfxId", id}, {"bg", formIndex(page, "gfxInputBg", 0) == 1 ? "transparent" : "black"}};
  addInputDoc(state, ctx, doc, name);
}

void addBibleShow(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  const std::string translation = pickedId(page, "bibleTranslation");
  const std::string tpl = pickedId(page, "bibleTpl");
  const int64_t segment = formIndex(page, "bibleLayoutSeg", 0);
  // The template layout needs a picked template; segment 2 without one falls back to "lower", and
  // tplId is then left out as well.
  const char* layout = segment == 1 ? "full" : segment == 2 && !tpl.empty() ? "template" : "lower";
  const char* theme = ui::bibleThemeTable()[static_cast<size_t>(ui::bibleThemeOf(page))].id;
  json doc = {{"kind", "bible"},  {"name", "Bible"},  {"translation", translation},
              {"layout", layout}, {"theme", theme},   {"voice", formSwitch(page, "bibleVoice", false)}};
  if (segment == 2 && !tpl.empty()) doc["tplId"] = tpl;
  addInputDoc(state, ctx, doc, "Bible show");
}

void addPhoneCamera(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  std::string name = trimSpace(formText(page, "phoneName", ""));
  if (name.size() > kMaxName) return formError(ctx, "Input names can be at most 200 characters.");
  if (name.empty()) name = "Phone " + std::to_string(1 + countKind(ctx.app, "phone"));
  // The alphabet leaves out i, l, o, 0 and 1, which are easily mixed up when a code is read or
  // typed. Code and token are drawn anew for each phone.
  const json doc = {{"code", randomText("abcdefghjkmnpqrstuvwxyz23456789", 10)},
                    {"kind", "phone"},
                    {"name", name},
                    {"token", randomText("0123456789abcdef", 32)}};
  // Sends the same request as addInputDoc but never sets ctx.close, so the page stays open
  // whatever keepOpen says.
  const json payload = {{"doc", doc}, {"label", name}, {"position", state.addPosition}};
  if (ctx.request) ctx.request("action:addInputDoc:" + payload.dump(-1, ' ', false, json::error_handler_t::replace));
  advancePosition(state);
  // Cleared so the next press does not reuse the name; an empty field gives "Phone 3" when two
  // phone inputs exist.
  page.form["phoneName"] = "";
}

// Returns true when the id is one of the add buttons, also when the press is swallowed because the
// button is disabled, and false for an id it does not know, which addEnabled lets through.
bool pressAddButton(AddInputPage& state, HtmlPage& page, PageContext& ctx, const std::string& actionId) {
  using Handler = void (*)(AddInputPage&, HtmlPage&, PageContext&);
  // All handlers share one signature. A new add button needs an entry here, and a line in
  // addEnabled if it depends on a choice.
  static const std::pair<const char*, Handler> handlers[] = {
      {"fileAdd", addMediaFile},       {"srtAdd", addSrt},         {"urlAdd", addStreamUrl},
      {"webAdd", addWebPage},          {"zoomAdd", addZoomMeeting}, {"callAdd", addCallGuest},
      {"genAdd", addGenerator},        {"delayAdd", addDelay},     {"mixAdd", addMix},
      {"gfxInputAdd", addGraphicsInput}, {"bibleAdd", addBibleShow}, {"phoneAdd", addPhoneCamera},
      {"squeezeAdd", addPickedSqueezeback},
  };
  if (!addEnabled(state, page, ctx, actionId)) return true;
  if (actionId == "replayAdd") {
    addInputDoc(state, ctx, {{"kind", "replay"}, {"name", "Instant Replay"}, {"clips", json::array()}, {"current", -1}},
                "Instant Replay");
    return true;
  }
  for (const auto& [id, handler] : handlers) {
    if (actionId == id) {
      handler(state, page, ctx);
      return true;
    }
  }
  return false;
}

// Judges only buttons that need a pick or a ready account; the rest return true, and bad fields
// are reported by their handlers after the press.
bool addEnabled(const AddInputPage& state, const HtmlPage& page, const PageContext& ctx, const std::string& actionId) {
  if (actionId == "fileAdd") return !ctx.app.pages.pickedMediaPath.empty();
  if (actionId == "delayAdd") return !pickedId(page, "delaySource").empty();
  if (actionId == "gfxInputAdd") return !pickedId(page, "gfxInputPick").empty();
  if (actionId == "bibleAdd") return !pickedId(page, "bibleTranslation").empty();
  if (actionId == "zoomAdd") return state.zoomReady;
  if (actionId == "squeezeAdd") {
    const json& v = page.form.is_object() && page.form.contains("squeezePick") ? page.form["squeezePick"] : json();
    // The sign is checked before the value is read as size_t, where -1 would become a huge number.
    // The list is asked for again because it may have become shorter since the pick.
    return v.is_number_integer() && v.get<int>() >= 0 &&
           v.get<size_t>() < listSqueezebacks(ctx.app).size();
  }
  return true;
}

// Appends to both vectors without clearing them; ids[i] belongs to labels[i].
void listInputChoices(const PageContext& ctx, bool leaveOutDelayed, std::vector<std::string>& ids,
                      std::vector<std::string>& labels) {
  for (const Input& in : ctx.app.inputs) {
    if (in.id.empty()) continue;
    const std::string kind = in.settings.is_object() ? in.settings.value("kind", in.kind) : in.kind;
    if (!kindOf(kind).inputChoice) continue;
    if (leaveOutDelayed && in.settings.is_object() && in.settings.contains("delayOf")) continue;
    ids.push_back(in.id);
    labels.push_back(std::to_string(in.num) + ". " + in.name);
  }
}

}  // namespace tavonel::addinput
