/*
 * Turns changes on Program and Preview and the ends of inputs into actions. Each call compares the
 * show with the state kept in TriggerWatch; an edge reads the input's rules afresh and queues the
 * matching ones in TriggerRuntime with a due time. A separate step takes out what is due, in order
 * and limited in rate, and runs it through the action table. An edited rule therefore changes
 * later events, not those already waiting. Both steps must use the same millisecond clock.
 */
#include "app/control/triggers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel::control {

using nlohmann::json;

std::string scalarText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Asked before the signed case because is_number_integer is true for unsigned values too, and
  // one above the int64_t range would come out wrong there.
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // Values that are not finite must leave before the clamp, which lets NaN through to a cast
    // that has no defined result. Otherwise 3.9 gives "3" and 1e12 gives "2147483647".
    if (!std::isfinite(d)) return {};
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return std::to_string(static_cast<int32_t>(std::clamp(d, lo, hi)));
  }
  return {};
}

const std::vector<TriggerActionRow>& triggerActions() { return action_rows::triggerActionRows(); }

namespace {

const TriggerActionRow* findTriggerAction(const std::string& id) { return action_rows::findTriggerActionRow(id); }

bool isTriggerEvent(const std::string& e) {
  return e == "program" || e == "offProgram" || e == "preview" || e == "end";
}

// Gives an empty id for an index outside the list, such as -1, or 7 with four inputs; the callers
// take that as no input.
std::string inputIdAt(const AppState& app, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < app.inputs.size() ? app.inputs[static_cast<size_t>(index)].id
                                                                     : std::string();
}

}  // namespace

std::string triggerTargetKind(const std::string& action) {
  const TriggerActionRow* r = findTriggerAction(action);
  const action_rows::ActionRow* a = r ? action_rows::findActionRow(r->action) : nullptr;
  return a ? a->parameter : "";
}

std::vector<Trigger> readTriggers(const json& value) {
  std::vector<Trigger> out;
  if (!value.is_array()) return out;
  for (const json& e : value) {
    if (out.size() >= 32) break;
    if (!e.is_object()) continue;
    // A member of the wrong type reads as missing: a project written elsewhere must not stop the frame.
    Trigger t;
    t.event = jsonStr(e, "event");
    t.action = jsonStr(e, "action");
    if (!isTriggerEvent(t.event) || !findTriggerAction(t.action)) continue;
    t.id = scalarText(jsonMember(e, "id"));
    // Counts the rules kept, not the places in the list: after one good and one bad entry the next
    // good one is t1.
    if (t.id.empty()) t.id = "t" + std::to_string(out.size());
    if (!triggerTargetKind(t.action).empty()) t.target = scalarText(jsonMember(e, "target")).substr(0, 40);
    const json& delay = jsonMember(e, "delayMs");
    if (delay.is_number()) t.delayMs = std::clamp(std::round(delay.get<double>()), 0.0, 600000.0);
    out.push_back(std::move(t));
  }
  return out;
}

int runTriggers(TriggerRuntime& rt, const json& settings, const std::string& inputId, const std::string& inputName,
                const std::string& event, double nowMs) {
  if (!settings.is_object() || !settings.contains("triggers")) return 0;
  int queued = 0;
  for (Trigger& t : readTriggers(settings["triggers"])) {
    if (t.event != event) continue;
    const double due = nowMs + t.delayMs;
    rt.pending.push_back({{std::move(t), inputId, inputName}, due, rt.nextSequence++});
    ++queued;
  }
  return queued;
}

void fireInputTriggers(TriggerRuntime& rt, const AppState& app, double nowMs, const std::string& inputId,
                       const std::string& event) {
  if (inputId.empty()) return;
  const int32_t i = app.findInput(inputId);
  if (i < 0 || static_cast<size_t>(i) >= app.inputs.size()) return;
  const Input& in = app.inputs[static_cast<size_t>(i)];
  runTriggers(rt, in.settings, in.id, in.name, event, nowMs);
}

std::vector<FiredTrigger> takeDueTriggers(TriggerRuntime& rt, double nowMs, std::string* message) {
  std::vector<PendingTrigger> due;
  std::vector<PendingTrigger> later;
  for (PendingTrigger& p : rt.pending) (p.dueMs <= nowMs ? due : later).push_back(std::move(p));
  rt.pending = std::move(later);
  // std::sort does not keep equal elements in order, so the sequence number decides between rules
  // due at the same moment; with equal delays offProgram, queued before program, also runs before
  // it.
  std::sort(due.begin(), due.end(), [](const PendingTrigger& a, const PendingTrigger& b) {
    return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.sequence < b.sequence;
  });
  std::vector<FiredTrigger> out;
  for (PendingTrigger& p : due) {
    // The window is the last 1000 ms without its far end: eight runs at 50000 still block a ninth
    // at 50999 and are gone at 51000.
    rt.recentRuns.erase(std::remove_if(rt.recentRuns.begin(), rt.recentRuns.end(),
                                       [nowMs](double t) { return t <= nowMs - 1000; }),
                        rt.recentRuns.end());
    if (rt.recentRuns.size() >= 8) {
      if (message && nowMs - rt.lastStop > 5000) *message = kTriggerLoopMessage;
      // A refused rule is dropped for good, and each refusal moves lastStop, so a loop that keeps
      // going is told once, until more than 5 s pass without one. Refusals at 100000, 102000 and
      // 108000 give a message, none, and a message.
      rt.lastStop = nowMs;
      continue;
    }
    rt.recentRuns.push_back(nowMs);
    out.push_back(std::move(p.fired));
  }
  return out;
}

void fireTriggerEvents(TriggerWatch& w, TriggerRuntime& rt, const AppState& app,
                       const std::map<std::string, int>& changeCounts, double nowMs) {
  // Compared by id, not by index, since removing or moving an input shifts the indexes without a
  // take.
  const std::string program = inputIdAt(app, app.programIndex);
  const std::string preview = inputIdAt(app, app.previewIndex);
  if (!w.started) {
    w.started = true;
    w.programId = program;
    w.previewId = preview;
    w.startUpProgramId = program;
    return;
  }
  if (program != w.programId) {
    w.startUpProgramId.clear();
    // Only a change between two inputs fires: nothing fires for the first input taken onto an empty
    // Program, nor when the Program input was removed while on air.
    if (!w.programId.empty() && app.findInput(w.programId) >= 0) {
      fireInputTriggers(rt, app, nowMs, w.programId, "offProgram");
      fireInputTriggers(rt, app, nowMs, program, "program");
    }
    w.programId = program;
  }
  if (preview != w.previewId) {
    if (w.previewId.empty() || app.findInput(w.previewId) >= 0) fireInputTriggers(rt, app, nowMs, preview, "preview");
    w.previewId = preview;
  }
  for (const Input& in : app.inputs) {
    // A new id starts as false, and only the step from false to true fires, so a flag that stays
    // set gives one end.
    bool& was = w.ended[in.id];
    if (in.restartFromStart && !was) fireInputTriggers(rt, app, nowMs, in.id, "end");
    was = in.restartFromStart;
    const auto count = changeCounts.find(in.id);
    if (count == changeCounts.end()) continue;
    const auto seen = w.reportedChanges.find(in.id);
    if (seen == w.reportedChanges.end()) {
      // The first count seen is only noted, or a playlist already at 4 would fire four ends; going
      // on to 6 then fires two.
      w.reportedChanges[in.id] = count->second;
      continue;
    }
    for (; seen->second < count->second; ++seen->second) fireInputTriggers(rt, app, nowMs, in.id, "end");
  }
}

void tellRulesStartUpKept(TriggerWatch& w, AppState& app, const std::string& inputId, const std::string& programme) {
  // Applies only as long as Program has shown the same input since the first call of
  // fireTriggerEvents; that call must come first, as it fills startUpProgramId.
  if (inputId.empty() || w.startUpProgramId != inputId) return;
  w.startUpProgramId.clear();  // said once
  const int32_t i = app.findInput(inputId);
  if (i < 0 || static_cast<size_t>(i) >= app.inputs.size()) return;
  const nlohmann::json& settings = app.inputs[static_cast<size_t>(i)].settings;
  if (!settings.is_object() || !settings.contains("triggers")) return;
  std::string list;
  for (const Trigger& t : readTriggers(settings["triggers"])) {
    if (t.event != "program") continue;
    list += (list.empty() ? "" : ", ") + t.action + (t.target.empty() ? "" : " " + t.target);
  }
  if (list.empty()) return;
  logWarn("triggers: \"" + programme + "\" went on Program while the program was starting; not run: " + list);
  postNotice(app.notices, "", 2,
             "\"" + programme + "\" went on air while Tavonel was starting: its triggers did not run",
             "Not run: " + list + ". Do by hand what the show needs of them.", 15);
}

void runDueTriggers(TriggerRuntime& rt, AppState& app, double nowMs, const host::ActionRunner& run) {
  std::string message;
  for (const FiredTrigger& f : takeDueTriggers(rt, nowMs, &message)) {
    const bool wantsInput = triggerTargetKind(f.trigger.action) == "input";
    int32_t target = -1;
    if (wantsInput && !f.trigger.target.empty()) {
      // The number is looked up when the rule is due, not when it was queued, so inputs renumbered
      // or removed during the delay are taken as they are now; the action then gets the input's
      // id.
      for (size_t i = 0; i < app.inputs.size(); ++i) {
        if (std::to_string(app.inputs[i].num) == f.trigger.target) target = static_cast<int32_t>(i);
      }
    }
    const std::string name = (f.inputName.empty() ? std::string("Input") : f.inputName) + " trigger";
    if (wantsInput && target < 0) {
      // The rule has already taken one of the loop guard's eight places, although nothing runs.
      postNotice(app.notices, "", 2, name + ": input " + f.trigger.target + " no longer exists.", "", 5);
      continue;
    }
    const TriggerActionRow* row = findTriggerAction(f.trigger.action);
    if (row && run)
      run(row->action, {wantsInput ? app.inputs[static_cast<size_t>(target)].id : f.trigger.target, 1,
                        host::kFromTrigger});
    logInfo(name + ": " + f.trigger.event + " \xE2\x86\x92 " + f.trigger.action +
            (f.trigger.target.empty() ? std::string() : " " + f.trigger.target));
  }
  if (!message.empty()) {
    logWarn(message);
    postNotice(app.notices, "", 2, message, "", 8);
  }
}

}  // namespace tavonel::control
