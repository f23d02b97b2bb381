#pragma once
// The switcher actions a MIDI control can drive: 22 fixed rows, in the order the settings page's
// chooser lists them. A row's id is the id of the action table's row the control runs
// (app/host/actions.h); its label, whether it follows a position 0..1 (faders, the T-bar) or fires once
// per press, and which kind of value its mapping holds ("input", "transition", "slot", "channel" or
// none) are the action's own, read from the described actions (app/models/actions/rows.h).
//
//   actionCatalogue ()   the rows, built once on first use (from any thread)
//   findAction (id)      the row of an id (exact, case-sensitive), or null for an unknown action
#include <string>
#include <vector>

namespace tavonel::platform {

struct ActionInfo {
  std::string id;
  std::string label;
  bool continuous = false;
  std::string parameter;  // "" (none), "input", "transition", "slot" or "channel"
};

const std::vector<ActionInfo>& actionCatalogue();
const ActionInfo* findAction(const std::string& id);

}  // namespace tavonel::platform
