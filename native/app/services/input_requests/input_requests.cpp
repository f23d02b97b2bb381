/*
 * Takes the frame's queued input requests and routes each by the kind of input it names: clip
 * transport, guest links, web pages, Mix takes, slides or playlist commands. Handlers change the
 * input and its settings at once, and leave slower work in queues, in the commands list or in the
 * maps the world points to. Slide shows feed the same queue: advanceSlideShows posts a "slide"
 * request, and serving it opens the slide and restarts the timer if the world carries the time
 * map.
 */
#include "app/services/input_requests/input_requests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/kinds.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "sys/process.h"

namespace tavonel {
namespace {

using nlohmann::json;

void warn(AppState& app, const std::string& text) { postNotice(app.notices, "marks", 2, text, "", 5.0f); }

// The running item of a playlist input in the session: the last item of that playlist with the id.
json* runningItem(AppState& app, const Input& in) {
  // The result points into app.setup, so it must be used before the playlists are changed. Missing
  // or oddly typed parts of the session give null.
  if (!app.setup.is_object()) return nullptr;
  auto lists = app.setup.find("playlists");
  if (lists == app.setup.end() || !lists->is_array()) return nullptr;
  const std::string playlistId = jsonStr(in.settings, "playlistId");
  for (json& pl : *lists) {
    if (!pl.is_object() || jsonStr(pl, "id") != playlistId) continue;
    auto items = pl.find("items");
    if (items == pl.end() || !items->is_array()) continue;
    json* found = nullptr;
    for (json& item : *items)
      if (item.is_object() && jsonStr(item, "id") == in.currentItemId) found = &item;
    return found;
  }
  return nullptr;
}

// Mark In / Out of the clip a playlist input is playing.
void markPlaylistClip(AppState& app, Input& in, const std::string& kind, double value,
                      std::vector<std::pair<std::string, std::string>>& commands) {
  // Written so that a NaN length is refused along with zero and negative ones.
  const double len = in.duration;
  if (!(len > 0) || in.currentItemId.empty()) {
    warn(app, "Mark In / Out works once the clip's length is known.");
    return;
  }
  json* item = runningItem(app, in);
  if (!item) return;
  const double markIn = std::min(len, in.trimIn);
  // A trimOut not above Mark In, such as the 0 of an unset mark, means the clip's end: with trimIn
  // 5, trimOut 0 and a length of 60, Mark Out is 60.
  const double markOut = markIn < in.trimOut ? std::min(len, in.trimOut) : len;
  // A negative value asks for the playhead. playPosition counts from Mark In, so trimIn is added
  // to get a time in the whole file: 5 + 10 gives 15.
  const double pos = std::clamp(value >= 0 ? value : in.trimIn + in.playPosition, 0.0, len);
  double newIn = in.trimIn, newOut = in.trimOut;
  if (kind == "in") {
    // The marks stay more than half a second apart: with Mark Out at 60, a Mark In at 59.5 is
    // refused and one at 59.4 is taken.
    if (pos >= markOut - 0.5) return warn(app, "Mark In must be before Mark Out.");
    newIn = pos <= 0.05 ? 0 : roundToTenth(pos);
  } else if (kind == "out") {
    if (pos <= markIn + 0.5) return warn(app, "Mark Out must be after Mark In.");
    // A mark within 0.05 s of the end is stored as 0, the value for no Mark Out, just as a Mark In
    // that close to the start becomes 0.
    newOut = pos >= len - 0.05 ? 0 : roundToTenth(pos);
  } else {
    newIn = newOut = 0;
  }
  (*item)["trimIn"] = newIn;
  (*item)["trimOut"] = newOut;
  // Fills in the item's length only where it has none, so a stored one is kept.
  if (!(jsonNum(*item, "duration", 0) > 0)) (*item)["duration"] = len;
  // Has to be worked out before trimIn is overwritten, since playPosition is relative to the old
  // Mark In.
  const double played = in.trimIn + in.playPosition;
  in.trimIn = newIn;
  in.trimOut = newOut;
  // Seeks only when the playhead falls outside the new marks: at 15, a new Mark In of 20 sends
  // "seek:0", while one of 12 lets the clip play on.
  if (newIn > played || (newOut > 0 && played >= newOut - 0.05)) commands.emplace_back(in.id, "seek:0");
}

// The transport of a media file input; marks refused are told as an error notice.
void serveClip(AppState& app, Input& in, const AppState::InputRequest& r, double now, player::PlayerIO& io) {
  constexpr double kSkip = 10.0;
  if (r.kind == "toggle") togglePlay(in, now, io);
  else if (r.kind == "stop") rewindClip(in, now, io);
  else if (r.kind == "back") skipClip(in, -kSkip, now, io);
  else if (r.kind == "fwd") skipClip(in, kSkip, now, io);
  else if (r.kind == "seek") seekClip(in, r.value, now, io);
  else if (r.kind == "loop") {
    toggleLoop(in, now, io);
    } else if (r.kind == "in" || r.kind == "out" || r.kind == "clear") {
    // setClipMark answers with the reason for a refusal, or an empty text when the mark was taken.
    const std::string refused = setClipMark(in, r.kind, r.value, now, io);
    if (!refused.empty()) postNotice(app.notices, "marks", 3, refused, "", 5.0f);
  }
}


void warnLink(AppState& app, const std::string& title, const std::string& body) {
  postNotice(app.notices, "guestlink", 3, title, body, 6.0f);
}

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

// Only a secure web address goes to the browser: a link is the far side's text, never a program.
bool isSecureLink(const std::string& url) {
  // Something must follow the eight characters of the prefix, which is matched in lower case only.
  if (url.size() <= 8 || url.compare(0, 8, "https://") != 0) return false;
  // Spaces, control characters and DEL are refused. Taking each char as unsigned keeps bytes from
  // 0x80 up from comparing as negative, so they pass.
  return std::none_of(url.begin(), url.end(), [](unsigned char ch) { return ch < 0x21 || ch == 0x7f; });
}

// Handles three kinds: "zoomcopy" reads joinUrl, while "callcopy" and "callopen" read guestUrl. An
// empty link ends in a notice that carries the input's status text.
void serveGuestLink(AppState& app, Input& in, const std::string& kind, const InputRequestWorld& w) {
  const bool zoom = kind == "zoomcopy";
  const std::string url = jsonStr(in.settings, zoom ? "joinUrl" : "guestUrl");
  if (url.empty()) {
    if (zoom)
      warnLink(app, "Zoom " + inQuotes(in.name) + " has no meeting link yet", in.statusText);
    else
      warnLink(app, "Call " + inQuotes(in.name) + " has no link",
               in.statusText.empty() ? "This Call input has no link yet." : in.statusText);
    return;
  }
  if (kind == "callopen") {
    // Checked before either way of opening, so the openLink hook gets https addresses only, as its
    // declaration promises.
    if (!isSecureLink(url)) {
      warnLink(app, "Call " + inQuotes(in.name) + " has no link", "The guest link is not an https address.");
      return;
    }
    if (w.openLink) w.openLink(url);
    else openInBrowser(url);
    return;
  }
  if (w.copyText) w.copyText(url);
  if (zoom)
    postNotice(app.notices, "guestlink", 1, "Zoom guest link copied",
               url + "\nGuests join with the normal Zoom link, from the Zoom app or a browser.", 10.0f);
  else
    postNotice(app.notices, "guestlink", 1, "Guest link copied",
               url + "\nSend it to your guest: they open it in a browser, nothing to install.", 10.0f);
}

// Only queues the script; the page runs nothing during this call.
void runPageScript(AppState& app, const Input& in, const std::string& code) {
  app.webPageRequests.push_back({{"id", in.id}, {"kind", "js"}, {"code", code}});
}

void serveWebPage(AppState& app, Input& in, const std::string& kind) {
  if (kind == "webshow") {
    // Names the input before the page is opened, so that the page has its input from the start.
    app.webPageInput = in.id;
    app.requests.open("webpage");
  } else if (kind == "webreload") {
    app.webPageRequests.push_back({{"id", in.id}, {"kind", "reload"}});
  } else if (kind == "webrestart") {
    runPageScript(app, in, "(()=>{const v=document.querySelector('video');if(v){v.currentTime=0;v.play();}})();");
    in.playing = true;
  } else if (kind == "webplay") {
    // The flag flips first and the script follows its new value: an input that was playing becomes
    // false here and gets "v.pause();".
    in.playing = !in.playing;
    runPageScript(app, in,
                  std::string("(()=>{const v=document.querySelector('video');if(v){") +
                      (in.playing ? "v.play();" : "v.pause();") + "}})();");
  }
}

void serveMixTake(Input& in, const std::string& kind, const InputRequestWorld& w) {
  if (!in.settings.is_object()) in.settings = json::object();
  json& settings = in.settings;
  // A missing or malformed mix gets defaults with a null preview, so the check below then returns:
  // there is nothing to take until a preview layout is chosen.
  if (!settings.contains("mix") || !settings["mix"].is_object())
    settings["mix"] = {{"program", nullptr}, {"preview", nullptr}, {"fx", "fade"}, {"ms", 1000}};
  json& mix = settings["mix"];
  if (!mix.contains("preview") || !mix["preview"].is_string()) return;
  // While a take is running, further takes and cuts for this Mix input are dropped, so the layouts
  // it will swap stay put.
  if (w.mixTakes && w.mixTakes->count(in.id)) return;
  const std::string fx = jsonStringOr(mix, "fx", "fade");
  if (kind == "mixcut" || fx == "cut") {
    // Program is copied out before it is overwritten, then becomes the preview. A mix without one
    // leaves null there, and the next take does nothing.
    json program = mix.contains("program") ? mix["program"] : json();
    mix["program"] = mix["preview"];
    mix["preview"] = std::move(program);
    return;
  }
  if (!w.mixTakes) return;
  // A timed take only records its start here; program and preview keep their places until it has
  // run.
  MixTake take;
  take.from = jsonStr(mix, "program");
  take.target = mix["preview"].get<std::string>();
  take.start = w.now;
  const double ms = jsonNum(mix, "ms", 1000);
  // Milliseconds are held to 100 to 5000 and turned into seconds: 50 gives 0.1 and 9000 gives 5. A
  // value that is not finite counts as 1000, because clamp would let NaN through.
  take.duration = std::clamp(std::isfinite(ms) ? ms : 1000.0, 100.0, 5000.0) / 1000.0;
  take.fx = fx;
  (*w.mixTakes)[in.id] = std::move(take);
}

// The slide a request names goes up: the input opens again on its file.
void serveSlide(AppState& app, Input& in, double value, const InputRequestWorld& w) {
  if (!app.builders.stepSlideIndex || !std::isfinite(value)) return;
  // Limited before the cast, as converting a double outside int's range is undefined. 2.7 becomes
  // 2, and any negative value becomes -1.
  const int explicitIndex = value < 0 ? -1 : value > 1e6 ? 1000000 : static_cast<int>(value);
  const int index = app.builders.stepSlideIndex(in.settings, 0, explicitIndex);
  if (index < 0) return;
  const json* current = in.settings.is_object() && in.settings.contains("index") ? &in.settings["index"] : nullptr;
  // Asking for the slide already up does nothing, so its file is not opened again and its timer
  // keeps running.
  if (current && current->is_number() && current->get<double>() == index) return;
  in.settings["index"] = index;
  // Relies on stepSlideIndex to return an index inside slides, since the entry is read without a
  // further check.
  const json& slides = in.settings["slides"];
  const json& entry = slides[static_cast<size_t>(index)];
  const std::string file = entry.is_string() ? entry.get<std::string>() : std::string();
  // The file is only named to the engine here: whatever it is, the frame never opens it.
  Args args = !file.empty() && app.builders.mediaSourceArgs ? app.builders.mediaSourceArgs(file) : Args{};
  if (args.empty() && !file.empty()) args = {"-i", file};
  // For ffmpeg -re is an input option that reads at the native rate, so it must stand before the
  // -i it applies to.
  if (!args.empty()) args.insert(args.begin(), "-re");
  in.mediaPath = file;
  in.ffmpegArgs = args;
  in.hasSource = !file.empty();
  // Restarts the automatic interval from this slide, also when it was chosen by hand.
  if (w.slideShownAt) (*w.slideShownAt)[in.id] = w.now;
  if (w.clips && in.hasSource) w.clips->open(in, in.ffmpegArgs);
}

}  // namespace

void openInBrowser(const std::string& url) {
  // Repeats the link test because this function can be called from outside the request path.
  if (!isSecureLink(url)) return;
  const std::string opener = sys::findProgram("xdg-open");
  if (opener.empty()) {
    logWarn("no web browser to open the guest link");
    return;
  }
  sys::SpawnOptions o{.err = sys::Stdio::Null};
  auto child = sys::spawn({opener, url}, o);
  // A detached thread owns the child and waits for it, so the finished process is reaped without
  // holding up the main thread.
  if (child) std::thread([c = std::move(*child)]() mutable { c->wait(); }).detach();
}

int nextAutoSlide(const json& settings) {
  if (!settings.is_object()) return -1;
  const auto slides = settings.find("slides");
  const int count = slides != settings.end() && slides->is_array() ? static_cast<int>(slides->size()) : 0;
  const double at = jsonNum(settings, "index", 0);
  // An index that is not finite or lies outside the list counts as 0: with three slides and index
  // 7, the next is 1.
  const int index = std::isfinite(at) && at >= 0 && at < count ? static_cast<int>(at) : 0;
  if (index + 1 < count) return index + 1;
  const auto loop = settings.find("slideLoop");
  // Only a boolean false turns looping off; a missing value or one of another type loops.
  const bool loops = loop == settings.end() || !(loop->is_boolean() && !loop->get<bool>());
  // After the last of three slides comes 0. A single slide gives -1, so it is not queued again and
  // again.
  return count >= 2 && loops ? 0 : -1;
}

void advanceSlideShows(AppState& app, std::map<std::string, double>& shownAt, double now) {
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    const Input& in = app.inputs[i];
    if (!kindOf(in).slideShow) continue;
    const double every = jsonNum(in.settings, "slideAuto", 0);
    if (!(every > 0) || app.programIndex != static_cast<int32_t>(i)) {
      // Forgetting the time off Program gives the slide a full interval when the show returns.
      shownAt.erase(in.id);
      continue;
    }
    // The first pass on Program only starts the timer. With slideAuto 5 and a start at 100, a pass
    // at 103 does nothing and one at 105 queues the next slide.
    auto [it, made] = shownAt.try_emplace(in.id, now);
    if (made || now - it->second < every) continue;
    // Reset even when no slide follows, so a show that has ended is looked at once per interval
    // rather than each frame.
    it->second = now;
    const int next = nextAutoSlide(in.settings);
    if (next >= 0) app.inputRequests.push_back({static_cast<int32_t>(i), "slide", static_cast<double>(next)});
  }
}

void serveInputRequests(AppState& app, std::vector<std::pair<std::string, std::string>>& commands,
                        double now, player::PlayerIO* clips, const OwnedRequest& owned) {
  // Leaves the maps and hooks of the world unset, so through this overload fading Mix takes are
  // skipped and slide times are not recorded.
  InputRequestWorld w;
  w.now = now;
  w.clips = clips;
  w.owned = owned;
  serveInputRequests(app, commands, w);
}

void serveInputRequests(AppState& app, std::vector<std::pair<std::string, std::string>>& commands,
                        const InputRequestWorld& w) {
  const double now = w.now;
  player::PlayerIO* clips = w.clips;
  const OwnedRequest& owned = w.owned;
  // Serving may queue requests of its own for the next frame; those wait.
  const std::vector<AppState::InputRequest> queue = std::exchange(app.inputRequests, {});
  for (const AppState::InputRequest& r : queue) {
    // The owner is asked before the index is checked, so it must cope with an index that names no
    // input.
    if (owned && owned(app, r.index, r.kind, r.value)) continue;
    if (r.index < 0 || static_cast<size_t>(r.index) >= app.inputs.size()) continue;
    Input& in = app.inputs[static_cast<size_t>(r.index)];
    const KindRow& kind = kindOf(in);
    // No continue here: a clip input's request is still tested against the rules below.
    if (kind.clip && clips) serveClip(app, in, r, now, *clips);
    // Both the request and the input's kind must match. A request that fits no special rule falls
    // through, and is dropped below unless the input is a playlist.
    if (((r.kind == "callcopy" || r.kind == "callopen") && kind.guest == Guest::Call) ||
        (r.kind == "zoomcopy" && kind.guest == Guest::Meeting)) {
      serveGuestLink(app, in, r.kind, w);
      continue;
    }
    if (r.kind.rfind("web", 0) == 0 && kind.webPage) {
      serveWebPage(app, in, r.kind);
      continue;
    }
    if ((r.kind == "mixtake" || r.kind == "mixcut") && kind.composite == Composite::Mix) {
      serveMixTake(in, r.kind, w);
      continue;
    }
    if (r.kind == "slide" && kind.slideShow) {
      serveSlide(app, in, r.value, w);
      continue;
    }
    if (!kind.playlist) continue;
    if (r.kind == "in" || r.kind == "out" || r.kind == "clear") {
      // Marks are handled here because they change the session's playlist item as well as the
      // input.
      markPlaylistClip(app, in, r.kind, r.value, commands);
    } else if (r.kind == "seek") {
      char buf[64];
      // The runner takes text, so 12.5 is sent as "seek:12.500000"; a value that is not finite
      // becomes 0.
      std::snprintf(buf, sizeof buf, "seek:%f", std::isfinite(r.value) ? r.value : 0.0);
      commands.emplace_back(in.id, buf);
    } else {
      // Other kinds go to the runner word for word.
      commands.emplace_back(in.id, r.kind);
    }
  }
}

}  // namespace tavonel
