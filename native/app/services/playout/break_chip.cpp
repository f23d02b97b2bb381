// The break chip of the main window and the next due times the chip and the playlists page show.
#include <algorithm>
#include <cmath>

#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel::playout {

using nlohmann::json;

namespace {

const char* kDot = " \u00b7 ";

json arrayMember(const json& block, const char* key) {
  auto it = block.find(key);
  return it != block.end() && it->is_array() ? *it : json::array();
}

// Seconds still to play of the break on air: the rest of the current clip and every later clip.
double breakRemaining(Playout& p, PlayoutFrame& f) {
  // A 10 second clip at position 4 with a 20 second clip after it gives 6 + 20 = 26. The floor at
  // zero keeps a position past the stated length from eating into the later clips.
  const RunState::Status st = p.breakPlayer.run.status(f.times.now, f.times.epochMs);
  double left = std::max(0.0, st.length - st.position);
  bool after = false;
  for (const json& clip : playableClips(p.activeBreak->brk)) {
    if (after) left += clipPlayLength(clip);
    else if (jsonStr(clip, "id") == st.id) after = true;
  }
  return left;
}

}  // namespace

// Fills the app's break flags, due times and one status line. The first state that applies wins:
// break on air, break waiting for a clip, squeezeback, breaks off, then the next due item.
void runBreakChipStep(Playout& p, PlayoutFrame& f, const SqueezeChip* squeeze) {
  AppState& app = f.app;
  const json block = app.setup.is_object() && app.setup.contains("breaks") && app.setup["breaks"].is_object()
                         ? app.setup["breaks"]
                         : json::object();
  const json list = arrayMember(block, "list");
  const json squeezes = arrayMember(block, "squeezes");
  const int64_t now = f.times.epochSeconds;

  // The schedule is worked out once a second rather than each frame. Starting or finishing a break
  // sets dueTimesDirty, which forces it sooner.
  if (now != p.lastDueSecond || p.dueTimesDirty) {
    p.dueTimesDirty = false;
    p.lastDueSecond = now;
    // Cleared first so entries deleted from the session do not linger.
    app.dueTimes.clear();
    for (const json& b : list)
      if (b.is_object()) app.dueTimes[jsonStr(b, "id")] = p.breakTimes.nextDue(b, now);
    for (const json& s : squeezes)
      if (s.is_object()) app.dueTimes[jsonStr(s, "id")] = nextScheduledStart(s, now);
  }

  // These flags are set before the early returns below, so they are current whichever status is
  // shown.
  const bool armed = jsonBool(block, "armed", false);
  app.breaksArmed = armed;
  app.breakOnAir = p.activeBreak.has_value();
  app.breakPending = p.pendingBreak.is_object();
  app.breakOnAirId = p.activeBreak ? jsonStr(p.activeBreak->brk, "id") : "";

  if (p.activeBreak) {
    app.breakStatus = "On air: " + jsonStr(p.activeBreak->brk, "name") + kDot + formatDuration(breakRemaining(p, f));
    return;
  }
  if (p.pendingBreak.is_object()) {
    const json br = p.pendingBreak.contains("br") ? p.pendingBreak["br"] : json::object();
    app.breakStatus = "After this clip: " + jsonStr(br, "name");
    return;
  }
  if (squeeze) {
    app.breakStatus = "Squeezeback: " + squeeze->name +
                      (squeeze->fromGraphic ? std::string(" \u00b7 from GFX")
                                            : kDot + formatDuration(std::floor(squeeze->secondsLeft)));
    return;
  }
  if (!armed) {
    app.breakStatus = "Breaks off";
    return;
  }
  int64_t due = 0;
  std::string name;
  // Zero means no due time. The comparison is strict, so on a tie the entry met first stays, and
  // breaks are met before squeezes.
  for (const json* group : {&list, &squeezes}) {
    for (const json& e : *group) {
      if (!e.is_object()) continue;
      auto it = app.dueTimes.find(jsonStr(e, "id"));
      const int64_t d = it == app.dueTimes.end() ? 0 : it->second;
      if (d != 0 && (due == 0 || d < due)) {
        due = d;
        name = jsonStr(e, "name");
      }
    }
  }
  const std::string announcement = due != 0 ? name + " at " + formatStartTime(due, now) : "nothing";
  // Runs each frame, so only a changed announcement is logged.
  if (announcement != p.lastAnnouncement) {
    p.lastAnnouncement = announcement;
    logInfo("Next on time: " + announcement);
  }
  if (due == 0) {
    app.breakStatus = "Nothing scheduled";
    return;
  }
  const bool live = app.onAir || app.recording;
  // With "onlyLive" on, which is the default, the name gives way to the waiting text until the app
  // is on air or recording.
  const std::string prefix = !jsonBool(block, "onlyLive", true) || live ? "Next: " + name + " " : "Waits for live" + std::string(kDot);
  // The countdown is shown up to 86399 seconds, 23:59:59; from a full day on only the time of day
  // remains.
  const std::string suffix = due - now > 86399 ? "" : kDot + formatDuration(static_cast<double>(due - now));
  app.breakStatus = prefix + formatTimeOfDay(secondOfDay(due)) + suffix;
}

}  // namespace tavonel::playout
