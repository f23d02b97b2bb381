/*
 * Once a frame, runScheduleStep first serves what earlier frames left waiting (a cut, a seek, a
 * start held by a break, "Play now"), then compares the wall clock with lastTick to choose between
 * starts, a join and nothing. Starts and joins meet in startScheduleBlock, which gets an input
 * from scheduleBlockInput and queues work for the playout and the inputs. Delays are measured on
 * the interface clock f.now, programme times on the wall clock f.epochMs; the two must not be
 * mixed. ScheduleRuntime holds what has to last between frames.
 */
#include "app/scheduler/schedule_runtime.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "app/services/playout/playout.h"
#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_log.h"
#include "app/scheduler/schedule_week.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/session/settings.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/shell/text.h"

namespace tavonel::scheduler {

using nlohmann::json;

namespace {

constexpr double kTakeDelay = 0.1;
constexpr double kSeekDelay = 1.2;
constexpr double kJoinAfter = 8;     // interface seconds before the start-up join and the source check
// A gap of up to 60 s still starts what fell in it; from 61 s on, the programme on now is joined
// instead.
constexpr int64_t kPauseSeconds = 61;
const char* const kDash = " \xe2\x80\x94 ";

// Refers to the live document or to a shared empty object, so callers need no null check. A start
// writes its log entry into the same document, which is why code that starts programmes works on
// copies of the blocks.
const json& scheduleOf(const Settings& settings) {
  static const json empty = json::object();
  const json& d = settings.document;
  if (!d.is_object()) return empty;
  const auto it = d.find("schedule");
  return it != d.end() && it->is_object() ? *it : empty;
}

const json& blocksOrNone(const json& schedule) {
  static const json none = json::array();
  const auto it = schedule.find("blocks");
  return it != schedule.end() && it->is_array() ? *it : none;
}

bool enabledOf(const json& schedule) {
  const auto it = schedule.find("enabled");
  return it != schedule.end() && it->is_boolean() && it->get<bool>();
}

json sourceOf(const json& block) {
  if (!block.is_object()) return json::object();
  const auto it = block.find("source");
  return it != block.end() && it->is_object() ? *it : json::object();
}

std::string titleOf(const json& block) {
  const std::string t = scheduleStr(block, "title");
  return t.empty() ? "Programme" : t;
}

// A programme without a source type counts as manual: its start is announced and logged but
// switches nothing.
std::string typeOf(const json& source) {
  const std::string t = scheduleStr(source, "type");
  return t.empty() ? "manual" : t;
}

// Rounds down for negative times too: -1 ms belongs to second -1, not 0.
int64_t floorSeconds(int64_t ms) { return ms / 1000 - ((ms % 1000 != 0) && ms < 0); }

bool breakHolds(const playout::Playout& p) { return p.activeBreak.has_value() || p.breakOnAir || p.pendingBreak.is_object(); }

// For comparison alone: "C:\Clips\A.mp4" and "c:/clips/a.mp4" become the same text. The path that
// gets opened keeps its own form.
std::string samePathForm(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return lowerAscii(path);
}

// May return null or a value of another type, so callers test is_array before walking it.
const json& sessionPlaylists(const AppState& app) {
  static const json none;
  if (!app.setup.is_object()) return none;
  const auto it = app.setup.find("playlists");
  return it != app.setup.end() ? *it : none;
}

json findBreak(const AppState& app, const std::string& id) {
  if (!app.setup.is_object() || !app.setup.contains("breaks")) return nullptr;
  const json& breaks = app.setup["breaks"];
  if (!breaks.is_object() || !breaks.contains("list") || !breaks["list"].is_array()) return nullptr;
  for (const json& b : breaks["list"])
    if (jsonStr(b, "id") == id) return b;
  return nullptr;
}

// When saving fails, the entry still stands in the document in memory, and the start goes on.
void writeScheduleLog(ScheduleFrame& f, const json& block, const std::string& status, const std::string& note) {
  appendScheduleLog(f.settings.document, block, status, note, f.epochMs);
  if (!f.settings.save()) logWarn("settings could not be saved: " + f.settings.lastError);
}

// The source check: titles of the programmes whose input or playlist the open project lacks.
std::vector<std::string> programmesWithoutSource(const AppState& app, const json& blocks) {
  std::vector<std::string> titles;
  const json& playlists = sessionPlaylists(app);
  for (const json& b : blocks) {
    const json source = sourceOf(b);
    const std::string type = scheduleStr(source, "type"), id = scheduleStr(source, "id");
    bool missing = false;
    if (type == "input") {
      missing = app.findInput(id) < 0;
    } else if (type == "playlist") {
      missing = !playlists.is_array() ||
                std::none_of(playlists.begin(), playlists.end(), [&](const json& p) { return jsonStr(p, "id") == id; });
    }
    const std::string title = titleOf(b);
    // A title is listed once, so several programmes of the same title count as one in the warning.
    if (missing && std::find(titles.begin(), titles.end(), title) == titles.end()) titles.push_back(title);
  }
  return titles;
}

// The log line is written even with the schedule off; the notice needs it on. Six titles give four
// names and "(+2)".
void checkSources(ScheduleFrame& f, const json& blocks, bool enabled) {
  const std::vector<std::string> titles = programmesWithoutSource(f.app, blocks);
  if (titles.empty()) return;
  std::string list;
  for (size_t i = 0; i < titles.size() && i < 4; ++i) list += (i ? ", " : "") + titles[i];
  if (titles.size() > 4) list += " (+" + std::to_string(titles.size() - 4) + ")";
  logWarn("Schedule: " + std::to_string(titles.size()) +
          " programme(s) point to an input or playlist this project does not have: " + list +
          ". The schedule belongs to this PC, not to a project.");
  if (enabled)
    postNotice(f.app.notices, "schedule-sources", 2, "Some scheduled programmes have no source in this project",
               list + "\nThe schedule belongs to this PC and stays when you open another project. Give these "
                      "programmes a source in the Scheduler, or they will be missed.",
               30.0f, "Open the Scheduler");
}

}  // namespace

// `reason` is filled in before the search, so it means something only when -1 comes back. The call
// may append to app.inputs: take references to an input after it, as startScheduleBlock does.
int scheduleBlockInput(AppState& app, const json& block, std::string& reason) {
  const json source = sourceOf(block);
  const std::string type = typeOf(source), id = scheduleStr(source, "id"), path = scheduleStr(source, "path");
  const std::string title = titleOf(block);
  if (type == "input") {
    reason = "its input was removed";
    return app.findInput(id);
  }
  if (type == "playlist") {
    reason = "its playlist was deleted";
    // An input that already plays this playlist is reused, so repeated starts do not add it again.
    for (size_t i = 0; i < app.inputs.size(); ++i)
      if (kindOf(app.inputs[i]).playlist && jsonStr(app.inputs[i].settings, "playlistId") == id)
        return static_cast<int>(i);
    const json& playlists = sessionPlaylists(app);
    if (!playlists.is_array()) return -1;
    for (const json& p : playlists) {
      if (jsonStr(p, "id") != id) continue;
      const std::string name = jsonStringOr(p, "name", "Playlist");
      app.addPlaylistInput(id, name);
      logInfo("Schedule: playlist \"" + name + "\" added to the inputs for \"" + title + "\".");
      return static_cast<int>(app.inputs.size()) - 1;
    }
    return -1;
  }
  if (type == "file") {
    reason = "its video file is missing";
    // The id is tried first, then the path. An empty id must not match, and the input found has to
    // be a clip still.
    for (size_t i = 0; i < app.inputs.size(); ++i)
      if (!id.empty() && app.inputs[i].id == id && kindOf(app.inputs[i]).clip) return static_cast<int>(i);
    if (path.empty()) return -1;
    const std::string wanted = samePathForm(path);
    for (size_t i = 0; i < app.inputs.size(); ++i)
      if (kindOf(app.inputs[i]).clip && samePathForm(jsonStr(app.inputs[i].settings, "url")) == wanted)
        return static_cast<int>(i);
    // The disk is asked just before a new input is added; a clip found among the inputs above is
    // returned without this test.
    if (!pathExists(path)) return -1;
    Input* in = app.addFileInput(path);
    in->mediaMissing = false;
    // Loop and name are each held in a field and in the input's settings, so both places are
    // written together.
    in->loop = false;
    in->settings["loop"] = false;
    const std::string name = scheduleStr(source, "name");
    if (!name.empty()) {
      in->name = name;
      in->settings["name"] = name;
    }
    logInfo("Schedule: video \"" + path + "\" added to the inputs for \"" + title + "\".");
    return static_cast<int>(app.inputs.size()) - 1;
  }
  reason = "it has no source";
  return -1;
}

// The order of the tests decides the outcome: a manual programme is logged at once even during a
// break, a break holds the others before any input is looked up or added, and a programme without
// an input is logged as missed.
void startScheduleBlock(ScheduleRuntime& r, ScheduleFrame& f, const json& block, bool byOperator, int64_t join) {
  AppState& app = f.app;
  const std::string title = titleOf(block);
  const std::string type = typeOf(sourceOf(block));
  // Limited to 0 to 1440 minutes, one whole day, before the conversion to int, so a wild number in
  // the document cannot overflow it. It serves the texts alone.
  const std::string startText = formatMinutesOfDay(static_cast<int>(std::clamp(scheduleNum(block, "start", 0), 0.0, 1440.0)));

  if (type == "manual") {
    if (!byOperator)
      postNotice(app.notices, "", 2, "Scheduler", startText + kDash + "\"" + title + "\" (live / manual) is on now.", 8.0f);
    logInfo("Schedule: \"" + title + "\" starts (live / manual" + kDash + "nothing switched).");
    writeScheduleLog(f, block, "played", "live / manual");
    return;
  }
  if (breakHolds(f.playout)) {
    // Keeps one start: a later one during the same break takes its place. The block is stored
    // whole, with its join, and nothing enters the schedule log until the start is made.
    r.deferredBlock = json{{"block", block}, {"join", join}};
    logInfo("Schedule: \"" + title + "\" starts when the advert break ends.");
    return;
  }
  std::string reason;
  const int i = scheduleBlockInput(app, block, reason);
  if (i < 0) {
    postNotice(app.notices, "", 2, "Scheduler", "\"" + title + "\" did not start: " + reason + ".", 8.0f);
    logWarn("Schedule: \"" + title + "\" did not start" + kDash + reason + ".");
    writeScheduleLog(f, block, "missed", reason);
    return;
  }
  Input& in = app.inputs[static_cast<size_t>(i)];
  const KindRow& kind = kindOf(in);
  const bool onProgram = app.programIndex == i;
  // From its beginning: an input that is not on air starts over.
  if (!onProgram) {
    // Playlists are stopped through the playout's commands, clips through the input requests. On
    // Program neither is sent, as a stop would interrupt what is being shown.
    if (kind.playlist) f.playout.commands.emplace_back(in.id, "stop");
    else if (kind.clip) app.inputRequests.push_back({i, "stop", -1});
  }
  // Graphics on air that are tied to something through overlayOf are taken off; those with an
  // empty overlayOf stay.
  for (size_t k = 0; k < app.gfxSlots.size(); ++k)
    if (app.gfxSlots[k].onAir && !app.gfxSlots[k].overlayOf.empty()) app.setGraphicOn(static_cast<int32_t>(k), false);

  bool identFirst = false;
  // An ident belongs to a start on time. joinCurrentScheduleBlock passes at least 1, so a joined
  // programme skips it.
  if (join < 1) {
    const std::string identId = scheduleIdentFor(scheduleOf(f.settings), block);
    if (!identId.empty()) {
      const json brk = findBreak(app, identId);
      if (brk.is_null()) {
        logWarn("Schedule: the ident of \"" + title + "\" was deleted" + kDash + "straight to the programme.");
      } else if (!playout::playableClips(brk).empty()) {
        logInfo("Schedule: \"" + title + "\"" + kDash + "ident \"" + jsonStr(brk, "name") + "\" first.");
        f.playout.identRequest.breakId = identId;
        // The break step brings the programme on after the ident, so no pendingTake is set below;
        // a cut 0.1 s later would interrupt the ident.
        f.playout.identRequest.returnTo = in.id;
        identFirst = true;
      }
    }
  }
  if (!identFirst) {
    // Already on Program: there is nothing to cut to, but a playlist that stands still has to be
    // set going.
    if (onProgram) {
      if (kind.playlist && !in.playing) f.playout.commands.emplace_back(in.id, "play");
    } else {
      // Just one cut can wait: another start before it is due replaces it. Set at 50.0, it is
      // carried out in the first frame at 50.1 or later.
      r.pendingTake.input = in.id;
      r.pendingTake.at = f.now + kTakeDelay;
    }
  }
  // At 5 s in or less the video simply plays from its beginning.
  if (join > 5 && type == "file") {
    r.pendingSeek.input = in.id;
    r.pendingSeek.position = static_cast<double>(join);
    r.pendingSeek.at = f.now + kSeekDelay;
  }
  logInfo("Schedule: \"" + title + "\" on Program (" + startText + ").");
  // Written as soon as the cut or the ident is queued, not when it is seen on air.
  writeScheduleLog(f, block, "played", "");
}

void joinCurrentScheduleBlock(ScheduleRuntime& r, ScheduleFrame& f, const std::string& reason) {
  const json& blocks = blocksOrNone(scheduleOf(f.settings));
  const int64_t nowS = floorSeconds(f.epochMs);
  const int b = scheduleBlockAt(blocks, nowS);
  if (b < 0) return;
  // A copy, because the start below writes to the document `blocks` refers to.
  const json block = blocks[static_cast<size_t>(b)];
  const json source = sourceOf(block);
  if (source.empty() || typeOf(source) == "manual") return;
  std::string why;
  // An index at or above this count was added by the lookup: with 4 inputs before, a new one gets
  // index 4.
  const size_t known = f.app.inputs.size();
  const int i = scheduleBlockInput(f.app, block, why);
  // The joins of the first seconds are the start-up's (the first enabled frame's, and the one 8 s in),
  // made while the triggers do not run yet.
  if (i >= 0 && (reason == "start" || !r.joinedOnce))
    f.playout.startUpProgramme = {f.app.inputs[static_cast<size_t>(i)].id, titleOf(block)};
  // An input the lookup has just added is not on air yet, even where Program's index points at it.
  if (i >= 0 && static_cast<size_t>(i) < known && f.app.programIndex == i) return;
  const int64_t s = scheduleSecondsIntoBlock(blocks, b, nowS);
  logInfo("Schedule: \"" + titleOf(block) + "\" should be on now (" + reason + ")" + kDash + "joining it " +
          std::to_string(s / 60) + " min in.");
  // Less than 2 s in is passed as 1: enough to skip the ident, too little to seek. 300 s in is
  // passed as 300 and sought.
  startScheduleBlock(r, f, block, false, s >= 2 ? s : 1);
}

// Waiting cuts and seeks are looked at before new starts are made, so what a start queues in this
// frame is served in a later one.
void runScheduleStep(ScheduleRuntime& r, ScheduleFrame& f) {
  AppState& app = f.app;
  const json& schedule = scheduleOf(f.settings);
  const bool enabled = enabledOf(schedule);
  const int64_t nowS = floorSeconds(f.epochMs);

  if (!r.pendingTake.input.empty() && f.now >= r.pendingTake.at) {
    // Emptied as it is read, so the cut is tried once, even when its input has been removed
    // meanwhile.
    const int i = app.findInput(std::exchange(r.pendingTake.input, {}));
    if (i >= 0 && i != app.programIndex) {
      app.previewIndex = i;
      app.cutRequested = true;
    }
  }
  if (r.pendingSeek.at >= 0 && r.pendingSeek.at <= f.now) {
    const int i = app.findInput(r.pendingSeek.input);
    const double late = f.now - r.pendingSeek.at;
    // A video the engine has not opened yet has no known length; the seek waits for it a while, and
    // then goes to where the programme has got to by now.
    if (i >= 0 && app.inputs[static_cast<size_t>(i)].duration <= 0 && late < kSeekWaitSeconds) {
      // waiting
    } else {
      r.pendingSeek.at = -1;
      // The programme went on while the seek waited: joined 300 s in and served 4 s late, it goes
      // to 304.
      const double position = r.pendingSeek.position + late;
      if (i >= 0) {
        const double length = app.inputs[static_cast<size_t>(i)].duration;
        // No seek into the last 5 s or past the end: a video of 600 s is sought below 595. One
        // whose length is still unknown after the wait is left where it is.
        if (length > 0 && length - 5 > position) app.inputRequests.push_back({i, "seek", position});
      }
    }
  }
  if (r.deferredBlock.is_object() && !breakHolds(f.playout)) {
    const json d = std::exchange(r.deferredBlock, nullptr);
    startScheduleBlock(r, f, d.contains("block") ? d["block"] : json::object(), false,
                       static_cast<int64_t>(scheduleNum(d, "join", 0)));
  }
  // Runs whether or not the schedule is on. A join of 0 makes it a start from the beginning, ident
  // included.
  if (!r.playRequest.empty()) {
    const std::string id = std::exchange(r.playRequest, {});
    const json blocks = blocksOrNone(schedule);  // a copy: a start saves the settings
    for (const json& b : blocks)
      if (scheduleStr(b, "id") == id) startScheduleBlock(r, f, b, true, 0);
  }
  if (!r.checkedOnce && f.now > kJoinAfter) {
    r.checkedOnce = true;
    checkSources(f, blocksOrNone(schedule), enabled);
  }

  if (enabled) {
    // On the first step the gap to the last one is then 0, not the whole time since 1970.
    if (r.lastTick == 0) r.lastTick = nowS;
    // One branch runs per frame, so a join and the timed starts cannot both act in the same one
    // and start a programme twice.
    if (!r.joinedOnce && f.now > kJoinAfter) {
      r.joinedOnce = true;
      joinCurrentScheduleBlock(r, f, "start");
    } else if (!r.enabledBefore) {
      // enabledBefore begins as false, so a schedule already on at start-up comes here in the
      // first frame and is joined again after 8 s; that second join returns early if the programme
      // is on Program.
      joinCurrentScheduleBlock(r, f, "switched on");
    } else if (nowS < r.lastTick) {
      // The clock went back: what starts before the furthest second seen has started already.
      if (r.lastTick - nowS > kLongestWindow) {
        r.lastTick = nowS;
        joinCurrentScheduleBlock(r, f, "after a pause");
      } else if (!r.clockBehind && r.lastTick - nowS >= kPauseSeconds) {
        r.clockBehind = true;
        logInfo("Schedule: the clock went back " + std::to_string((r.lastTick - nowS) / 60) + " min" + kDash +
                "programmes that started already are not started again.");
      }
    } else if (nowS - r.lastTick < kPauseSeconds) {
      const json blocks = blocksOrNone(schedule);
      // The span runs from the last second seen to this one, so a start that fell in a slow frame
      // is still found. The index refers to the copy above.
      for (const ScheduledStart& s : scheduleStartsBetween(blocks, r.lastTick, nowS))
        startScheduleBlock(r, f, blocks[static_cast<size_t>(s.index)], false, 0);
    } else {
      joinCurrentScheduleBlock(r, f, "after a pause");
    }
  }
  // Kept up with the schedule off as well, so switching it on joins the current programme and does
  // not start those that passed meanwhile.
  r.enabledBefore = enabled;
  if (nowS >= r.lastTick) r.clockBehind = false;
  // Stays put just while the clock is behind by no more than kLongestWindow; otherwise it follows
  // the clock.
  r.lastTick = r.lastTick == 0 || nowS > r.lastTick || nowS < r.lastTick - kLongestWindow ? nowS : r.lastTick;
}

}  // namespace tavonel::scheduler
