#pragma once
// Input triggers: rules an input carries in its settings ("triggers"): when it comes on Program,
// leaves Program, comes on Preview or its video ends, do one action, optionally after a delay.
//
//   readTriggers (value)          the accepted rules: at most 32, unknown events and actions skipped,
//                                 wrong-typed members read as missing, delays rounded into 0..600000 ms
//   runTriggers / fireInputTriggers   queue an input's rules for one event
//   takeDueTriggers (runtime, now, message)  the rules due now, in due order; the loop guard lets at
//                                 most 8 run in any second and asks once per 5 s to tell the operator
//   fireTriggerEvents             the frame's Program, Preview and end edges (TriggerWatch remembers
//                                 the last frame's)
//   tellRulesStartUpKept          once: the rules of a scheduled programme on Program since start-up
//   runDueTriggers                carries out the due rules through the action table: a rule's action
//                                 text names its row (triggerActions), an input target is sent as the
//                                 input's id
// Main thread only. Times are the interface clock in milliseconds.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/host/actions.h"
#include "app/models/actions/rows.h"

namespace tavonel {
struct AppState;
}  // namespace tavonel

namespace tavonel::control {

std::string scalarText(const nlohmann::json& value);

// The actions a rule can run: the text it stores and the action table's row that text runs
// (app/models/actions/rows.h); a rule's target kind is its action's parameter ("input", "slot" or "").
using action_rows::TriggerActionRow;
const std::vector<TriggerActionRow>& triggerActions();
std::string triggerTargetKind(const std::string& action);

struct Trigger {
  std::string id, event, action, target;
  double delayMs = 0;
};
std::vector<Trigger> readTriggers(const nlohmann::json& value);

struct FiredTrigger {
  Trigger trigger;
  std::string inputId, inputName;
};

struct PendingTrigger {
  FiredTrigger fired;
  double dueMs = 0;
  int64_t sequence = 0;
};

struct TriggerRuntime {
  std::vector<PendingTrigger> pending;
  std::vector<double> recentRuns;
  double lastStop = -1e18;
  int64_t nextSequence = 0;
};

inline constexpr const char* kTriggerLoopMessage =
    "Triggers stopped: they were setting each other off in a loop. Check the inputs\xE2\x80\x99 Triggers.";

int runTriggers(TriggerRuntime& runtime, const nlohmann::json& settings, const std::string& inputId,
                const std::string& inputName, const std::string& event, double nowMs);
void fireInputTriggers(TriggerRuntime& runtime, const AppState& app, double nowMs, const std::string& inputId,
                       const std::string& event);
std::vector<FiredTrigger> takeDueTriggers(TriggerRuntime& runtime, double nowMs, std::string* message);

// What the last frame saw: the Program and Preview inputs, each input's ended flag and how many
// playlist item changes were already answered.
struct TriggerWatch {
  bool started = false;
  std::string programId, previewId;
  // The Program input start-up found, whose "program" rules never ran, while it stays on Program.
  std::string startUpProgramId;
  std::map<std::string, bool> ended;
  std::map<std::string, int> reportedChanges;
};
void fireTriggerEvents(TriggerWatch& watch, TriggerRuntime& runtime, const AppState& app,
                       const std::map<std::string, int>& changeCounts, double nowMs);

// Start-up takes the Program input without running its "program" rules. When `inputId` is that input
// and it has stayed on Program since, the operator is told once which of its rules did not run (a
// scheduled programme `programme` that went on air while the program was starting).
void tellRulesStartUpKept(TriggerWatch& watch, AppState& app, const std::string& inputId, const std::string& programme);

void runDueTriggers(TriggerRuntime& runtime, AppState& app, double nowMs, const host::ActionRunner& run);

}  // namespace tavonel::control
