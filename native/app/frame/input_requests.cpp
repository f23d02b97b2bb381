/*
 * Takes the frame's queued input requests and sends each to whoever can act on it. The owner
 * callback is asked first. What it leaves goes by the input's kind: a clip to its transport, a
 * playlist as a text command appended for its runner. Marks on a playlist are worked out here
 * instead, because they change two records that must agree: the item in the session and the trim
 * values of the input now playing it. The runner hears of a mark only when the playhead no longer
 * fits.
 */
#include "app/frame/input_requests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/kinds/kinds.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"

namespace tavonel {
namespace {

using nlohmann::json;

void warn(AppState& app, const std::string& text) { postNotice(app.notices, "marks", 2, text, "", 5.0f); }

// The running item of a playlist input in the session: the last item of that playlist with the id.
json* runningItem(AppState& app, const Input& in) {
  // The pointer returned leads into `app.setup` itself, so use it before anything changes the
  // playlists.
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
    // The search ends at the first playlist with this id, even when the item is not in it.
    return found;
  }
  return nullptr;
}

// Mark In / Out of the clip a playlist input is playing.
void markPlaylistClip(AppState& app, Input& in, const std::string& kind, double value,
                      std::vector<std::pair<std::string, std::string>>& commands) {
  const double len = in.duration;
  if (!(len > 0) || in.currentItemId.empty()) {
    warn(app, "Mark In / Out works once the clip's length is known.");
    return;
  }
  json* item = runningItem(app, in);
  if (!item) return;
  const double markIn = std::min(len, in.trimIn);
  // An Out of 0, or one not after In, means the clip's end: with length 60, In 10 and Out 0,
  // `markOut` is 60.
  const double markOut = markIn < in.trimOut ? std::min(len, in.trimOut) : len;
  // A negative value stands for the playhead. `playPosition` counts from Mark In, so In 10 and
  // position 5 give 15 in the clip.
  const double pos = std::clamp(value >= 0 ? value : in.trimIn + in.playPosition, 0.0, len);
  double newIn = in.trimIn, newOut = in.trimOut;
  if (kind == "in") {
    if (pos >= markOut - 0.5) return warn(app, "Mark In must be before Mark Out.");
    newIn = pos <= 0.05 ? 0 : roundToTenth(pos);
  } else if (kind == "out") {
    if (pos <= markIn + 0.5) return warn(app, "Mark Out must be after Mark In.");
    // An Out within 0.05 s of the end is stored as 0, so the clip counts as unmarked there.
    newOut = pos >= len - 0.05 ? 0 : roundToTenth(pos);
  } else {
    newIn = newOut = 0;
  }
  (*item)["trimIn"] = newIn;
  (*item)["trimOut"] = newOut;
  if (!(jsonNum(*item, "duration", 0) > 0)) (*item)["duration"] = len;
  // Taken before the marks change below, since `playPosition` still counts from the old Mark In.
  const double played = in.trimIn + in.playPosition;
  in.trimIn = newIn;
  in.trimOut = newOut;
  // A playhead outside the new marks starts over: played 15 with a new In of 20 sends "seek:0".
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
    const std::string refused = setClipMark(in, r.kind, r.value, now, io);
    if (!refused.empty()) postNotice(app.notices, "marks", 3, refused, "", 5.0f);
  }
}

}  // namespace

void serveInputRequests(AppState& app, std::vector<std::pair<std::string, std::string>>& commands,
                        double now, player::PlayerIO* clips, const OwnedRequest& owned) {
  // Serving may queue requests of its own for the next frame; those wait.
  const std::vector<AppState::InputRequest> queue = std::exchange(app.inputRequests, {});
  for (const AppState::InputRequest& r : queue) {
    // The owner is asked before the index is checked, so it must cope with an index that names no
    // input.
    if (owned && owned(app, r.index, r.kind, r.value)) continue;
    if (r.index < 0 || static_cast<size_t>(r.index) >= app.inputs.size()) continue;
    Input& in = app.inputs[static_cast<size_t>(r.index)];
    const KindRow& kind = kindOf(in);
    if (kind.clip && clips) serveClip(app, in, r, now, *clips);
    if (!kind.playlist) continue;
    if (r.kind == "in" || r.kind == "out" || r.kind == "clear") {
      markPlaylistClip(app, in, r.kind, r.value, commands);
    } else if (r.kind == "seek") {
      char buf[64];
      // Infinity or NaN would print as a word; 0 is sent instead, and 12.5 becomes
      // "seek:12.500000".
      std::snprintf(buf, sizeof buf, "seek:%f", std::isfinite(r.value) ? r.value : 0.0);
      commands.emplace_back(in.id, buf);
    } else {
      commands.emplace_back(in.id, r.kind);
    }
  }
}

}  // namespace tavonel
